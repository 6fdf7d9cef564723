#include "dns/bind/ensure.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <map>
#include <mutex>
#include <set>

#include <fmt/format.h>

#include "dns/bind/checkconf.h"
#include "dns/bind/options_locate.h"
#include "dns/bind/options_text.h"
#include "fileutil/atomic_write.h"
#include "fileutil/prune_backups.h"
#include "logging/logging.h"
#include "support/files.h"
#include "support/textfmt.h"
#include "support/utf8.h"

namespace vodarurer::dns::bind {

EnsureTools systemEnsureTools(const support::ProcessRunner& runner) {
  return {
      .checkBindConfig = [&runner](const std::string& path) { return checkNamedConf(runner, path); },
      .writeBindConfig = fileutil::AtomicWrite,
  };
}

namespace {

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
  auto located = locateOptionsBlock(configured, *tools.files);
  if (!located) return failed(located.error());
  if (!*located) {
    return failed(Error(fmt::format("options block not found in named.conf (searched {} and includes)", configured)));
  }
  const OptionsBlock& block = **located;
  out.path = block.path;
  fileutil::RemoveStaleTemps(support::dirName(out.path));
  const std::string& old = block.content;

  const OptionsEdit edit = editOptionsBlock(old, block.span, normalizeIPs(slaveIPs));
  const std::string& updated = edit.content;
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

  if (edit.strayBeginMarker) {
    logging::print("[bind][ensure] begin marker without its end marker in {} — only the marker line is removed",
                   out.path);
  }
  const std::string backup = support::cleanPath(out.path + "." + support::formatLocalNow("%Y%m%d-%H%M%S") + ".bak");
  fileutil::MakeRoomForBackup(out.path + ".*.bak", backup);
  if (auto written = fileutil::AtomicWrite(backup, old, perms); !written) return failed(Error::wrap("backup failed", written.error()));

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
