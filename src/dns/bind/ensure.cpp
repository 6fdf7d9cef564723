#include "dns/bind/ensure.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <map>
#include <mutex>
#include <set>

#include <fmt/format.h>

#include "dns/bind/options_locate.h"
#include "dns/bind/options_text.h"
#include "dns/checkconf/checkconf.h"
#include "fileutil/atomic_write.h"
#include "fileutil/prune_backups.h"
#include "support/files.h"
#include "support/textfmt.h"
#include "support/utf8.h"

namespace vodarurer::dns::bind {

EnsureTools systemEnsureTools(const support::ProcessRunner& runner) {
  return {
      .checkBindConfig = [&runner](const std::string& path) { return checkconf::Run(runner, path); },
      .writeBindConfig = fileutil::AtomicWrite,
  };
}

namespace {

constexpr int kBackupsKept = 5;

struct RejectionMemory {
  std::mutex mu;
  std::map<std::string, std::string> contents;
};
RejectionMemory& rejections() {
  static RejectionMemory memory;
  return memory;
}

// The backup is a plain new file, but never written through a link planted
// under its name.
Status writeBackup(const std::string& path, const std::string& content, mode_t mode) {
  int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW | O_CLOEXEC, mode);
  if (fd < 0) return failErrno("open " + path, errno);
  std::string_view rest = content;
  while (!rest.empty()) {
    ssize_t n = ::write(fd, rest.data(), rest.size());
    if (n < 0) {
      if (errno == EINTR) continue;
      int e = errno;
      ::close(fd);
      return failErrno("write " + path, e);
    }
    rest.remove_prefix(std::size_t(n));
  }
  if (::close(fd) != 0) return failErrno("close " + path, errno);
  return {};
}

// The lines between the markers, in their fixed order.
std::vector<std::string> managedLines(bool notifySwitch, const std::vector<std::string>& slaves,
                                      const std::vector<std::string>& transfer, const std::vector<std::string>& notify) {
  const std::string owned = support::join(slaves, ",");
  std::vector<std::string> lines;
  if (notifySwitch) lines.push_back("    notify yes;");
  if (!transfer.empty()) {
    lines.push_back("    // moor:transfer-slaves=" + owned);
    lines.push_back("    allow-transfer { " + joinEntries(transfer) + " };");
  }
  if (!notify.empty()) {
    lines.push_back("    // moor:also-slaves=" + owned);
    lines.push_back("    also-notify { " + joinEntries(notify) + " };");
  }
  return lines;
}

// The managed list of a directive: every entry the inside holds, less the
// addresses the program put there last time, plus the current slaves. The
// statements themselves leave the rest, to be written into the block.
std::vector<std::string> takeOverList(std::string_view inside, std::string& rest, std::string_view directive,
                                      const AddressSet& owned, const std::vector<std::string>& slaves) {
  if (!canManageDirective(rest, directive)) return {};
  std::vector<std::string> list = mergeEntries(subtractOwned(parseBraceList(inside, directive), owned), slaves);
  rest = stripOptionsDirective(rest, directive);
  return list;
}

std::string trimEnds(std::string text) {
  while (!text.empty() && (text.back() == ' ' || text.back() == '\t' || text.back() == '\r' || text.back() == '\n')) {
    text.pop_back();
  }
  std::size_t start = 0;
  while (start < text.size() && (text[start] == '\r' || text[start] == '\n')) start++;
  return text.substr(start);
}

}  // namespace

bool rejectedBefore(const std::string& path, const std::string& content) {
  auto& m = rejections();
  std::lock_guard lock(m.mu);
  auto it = m.contents.find(path);
  return it != m.contents.end() && it->second == content;
}

void markRejected(const std::string& path, const std::string& content) {
  auto& m = rejections();
  std::lock_guard lock(m.mu);
  m.contents[path] = content;
}

void clearRejected(const std::string& path) {
  auto& m = rejections();
  std::lock_guard lock(m.mu);
  m.contents.erase(path);
}

Status validateBindWriteDestination(const std::string& rawPath) {
  std::string trimmed(support::trimUnicodeSpace(rawPath));
  if (trimmed.empty()) return fail("named.conf path is empty");
  std::string path = support::cleanPath(trimmed);
  struct stat st {};
  if (::lstat(path.c_str(), &st) == 0) {
    if (S_ISLNK(st.st_mode)) return fail("refusing write to symlink destination: " + path);
    if (!S_ISREG(st.st_mode)) return fail("refusing write to non-regular destination: " + path);
  } else if (errno != ENOENT) {
    return failWrap("stat named.conf destination", Error::fromErrno("lstat " + path, errno));
  }
  std::string dir = support::dirName(path);
  if (::lstat(dir.c_str(), &st) != 0) {
    return failWrap("stat named.conf directory", Error::fromErrno("lstat " + dir, errno));
  }
  if (S_ISLNK(st.st_mode)) return fail("refusing write through symlink directory: " + dir);
  if (!S_ISDIR(st.st_mode)) return fail("named.conf parent is not a directory: " + dir);
  return {};
}

EnsureOutcome EnsureBindOptionsSlaves(const std::string& namedConfPath, const std::vector<std::string>& slaveIPs,
                                      const EnsureTools& tools) {
  EnsureOutcome out;
  const std::string configured(support::trimUnicodeSpace(namedConfPath));
  auto failed = [&](Error e) {
    out.error = std::move(e);
    return out;
  };
  if (configured.empty()) return failed(Error("named_conf_path is empty"));

  out.path = configured;
  auto located = locateOptionsBlock(configured, systemFileReader());
  if (!located) return failed(located.error());
  if (!*located) {
    return failed(Error(fmt::format("options block not found in named.conf (searched {} and includes)", configured)));
  }
  const OptionsBlock& block = **located;
  out.path = block.path;
  const std::string& old = block.content;

  const std::vector<std::string> slaves = normalizeIPs(slaveIPs);
  const bool hadBlock = old.find(kManagedBegin) != std::string::npos;
  if (slaves.empty() && !hadBlock) return out;

  const std::string inside = old.substr(block.span.open + 1, block.span.close - block.span.open - 1);
  std::string rest = stripManagedBlock(inside);
  const AddressSet ownedTransfer = parseOwnedSlaves(inside, kTransferTag);
  const AddressSet ownedNotify = parseOwnedSlaves(inside, kNotifyTag);
  if (optionsCoverSlaves(inside, slaves, ownedTransfer, ownedNotify)) return out;

  const auto transfer = takeOverList(inside, rest, "allow-transfer", ownedTransfer, slaves);
  const auto notify = takeOverList(inside, rest, "also-notify", ownedNotify, slaves);
  const bool notifySwitch = notifyDisabled(rest);
  if (notifySwitch) rest = removeNotifyDisabled(rest);
  const std::string remainder = trimEnds(rest);

  const auto lines = managedLines(notifySwitch, slaves, transfer, notify);
  if (lines.empty() && !hadBlock) return out;

  std::string managed = "    " + std::string(kManagedBegin) + "\n";
  for (const auto& line : lines) managed += line + "\n";
  managed += "    " + std::string(kManagedEnd);
  const std::string newInside = remainder.empty() ? "\n" + managed + "\n" : "\n" + remainder + "\n" + managed + "\n";
  const std::string updated = old.substr(0, block.span.open + 1) + newInside + old.substr(block.span.close);
  if (updated == old) return out;

  if (rejectedBefore(out.path, updated)) {
    return failed(Error("skipping update previously rejected by named-checkconf for " + out.path));
  }
  if (auto st = validateBindWriteDestination(out.path); !st) return failed(st.error());
  if (auto st = tools.checkBindConfig(configured); !st) {
    return failed(Error::wrap("named.conf is already invalid; skipping auto-edit", st.error()));
  }

  mode_t perms = 0644;
  bool haveOwner = false;
  uid_t uid = 0;
  gid_t gid = 0;
  struct stat st {};
  if (::lstat(out.path.c_str(), &st) == 0) {
    perms = st.st_mode & 0777;
    haveOwner = true;
    uid = st.st_uid;
    gid = st.st_gid;
  }

  const std::string backup = support::cleanPath(out.path + "." + support::formatLocalNow("%Y%m%d-%H%M%S") + ".bak");
  if (auto written = writeBackup(backup, old, perms); !written) return failed(Error::wrap("backup failed", written.error()));
  fileutil::PruneBackups(out.path + ".*.bak", kBackupsKept);

  if (auto written = tools.writeBindConfig(out.path, updated, perms); !written) return failed(written.error());
  if (auto restored = fileutil::ChownChmodNoFollow(out.path, haveOwner, uid, gid, true, perms); !restored) {
    return failed(Error::wrap("restore named.conf ownership/mode failed", restored.error()));
  }

  auto checked = tools.checkBindConfig(configured);
  if (checked) {
    clearRejected(out.path);
    out.changed = true;
    return out;
  }
  markRejected(out.path, updated);
  if (auto rolledBack = tools.writeBindConfig(out.path, old, perms); !rolledBack) {
    return failed(Error(fmt::format("named-checkconf rejected update and rollback failed: {} (rollback: {})",
                                    checked.error().message(), rolledBack.error().message())));
  }
  (void)fileutil::ChownChmodNoFollow(out.path, haveOwner, uid, gid, true, perms);
  return failed(Error::wrap("named-checkconf rejected update (rolled back)", checked.error()));
}

}  // namespace vodarurer::dns::bind
