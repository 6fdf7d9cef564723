#include "dns/powerdns/ensure.h"

#include <sys/stat.h>

#include <cerrno>

#include <fmt/format.h>

#include "dns/powerdns/managed_block.h"
#include "fileutil/atomic_write.h"
#include "fileutil/prune_backups.h"
#include "support/checked_run.h"
#include "support/files.h"
#include "support/textfmt.h"
#include "support/utf8.h"

namespace vodarurer::dns::powerdns {

namespace {

FileAttributes attributesOf(const std::string& path) {
  FileAttributes attributes;
  struct stat st {};
  if (::lstat(path.c_str(), &st) == 0) {
    attributes = {.mode = mode_t(st.st_mode & 0777), .haveOwner = true, .uid = st.st_uid, .gid = st.st_gid};
  }
  return attributes;
}

Status restoreAttributes(const std::string& path, const FileAttributes& a) {
  return fileutil::ChownChmodNoFollow(path, a.haveOwner, a.uid, a.gid, true, a.mode);
}

}  // namespace

std::string FindPDNSConfPath(const std::vector<std::string>& candidates, const support::FileSystem& files) {
  for (const auto& candidate : candidates) {
    if (files.exists(candidate)) return candidate;
  }
  return "";
}

Status checkPDNSConf(const support::ProcessRunner& runner, const std::string& confPath) {
  auto program = runner.lookPath("pdns_server");
  if (!program) return {};
  auto checked = support::runChecked(runner, *program, {"--config-dir=" + support::dirName(confPath), "--config=check"},
                                     {.deadline = kConfigCheckDeadline});
  if (!checked) return fail(checked.error());
  return {};
}

EnsureTools systemEnsureTools(const support::ProcessRunner& runner) {
  return {
      .writeConf = fileutil::AtomicWrite,
      .checkConf = [&runner](const std::string& path) { return checkPDNSConf(runner, path); },
  };
}

bool RejectedEdits::holds(const std::string& path, const std::string& content) const {
  auto it = contents_.find(path);
  return it != contents_.end() && it->second == content;
}

Status undoEdit(const WrittenEdit& edit, const ConfWriter& write) {
  if (auto written = write(edit.path, edit.previous, edit.attributes.mode); !written) return written;
  return restoreAttributes(edit.path, edit.attributes);
}

Status validatePDNSWriteDestination(const std::string& rawPath) {
  const std::string trimmed = support::trimmed(rawPath);
  if (trimmed.empty()) return fail("pdns.conf path is empty");
  const std::string path = support::cleanPath(trimmed);
  struct stat st {};
  if (::lstat(path.c_str(), &st) == 0) {
    if (S_ISLNK(st.st_mode)) return fail("refusing write to symlink destination: " + path);
    if (!S_ISREG(st.st_mode)) return fail("refusing write to non-regular destination: " + path);
  } else if (errno != ENOENT) {
    return failWrap("stat pdns.conf destination", Error::fromErrno("lstat " + path, errno));
  }
  const std::string dir = support::dirName(path);
  if (::lstat(dir.c_str(), &st) != 0) {
    // Nothing can be written where nothing is; the edit then says which
    // pdns.conf it did not find, which tells the administrator more.
    if (errno == ENOENT) return {};
    return failWrap("stat pdns.conf directory", Error::fromErrno("lstat " + dir, errno));
  }
  if (S_ISLNK(st.st_mode)) return fail("refusing write through symlink directory: " + dir);
  if (!S_ISDIR(st.st_mode)) return fail("pdns.conf parent is not a directory: " + dir);
  return {};
}

EnsureOutcome EnsurePDNSPrimaryAndSlaves(const std::vector<std::string>& slaveIPs, const EnsureTools& tools,
                                         RejectedEdits& rejected) {
  EnsureOutcome out;
  auto failed = [&](Error e) {
    out.error = std::move(e);
    return out;
  };

  out.path = FindPDNSConfPath(tools.confCandidates);
  if (support::trimUnicodeSpace(out.path).empty()) out.path = tools.defaultConfPath;
  const std::string& path = out.path;
  if (auto safe = validatePDNSWriteDestination(path); !safe) return failed(safe.error());
  fileutil::RemoveStaleTemps(support::dirName(path));
  struct stat st {};
  if (::stat(path.c_str(), &st) != 0) {
    return failed(Error::wrap("pdns.conf not found at " + path, Error::fromErrno("stat " + path, errno)));
  }
  auto old = support::readFile(path);
  if (!old) return failed(old.error());
  const FileAttributes attributes = attributesOf(path);

  const std::string updated = editedConf(*old, slaveIPs);
  if (updated == *old) return out;
  if (rejected.holds(path, updated)) return failed(Error("skipping update previously rejected by PowerDNS for " + path));

  const std::string backup = support::cleanPath(path + "." + support::formatLocalNow("%Y%m%d-%H%M%S") + ".bak");
  fileutil::MakeRoomForBackup(path + ".*.bak", backup);
  if (auto saved = fileutil::AtomicWrite(backup, *old, attributes.mode); !saved) {
    return failed(Error::wrap("backup failed", saved.error()));
  }

  if (auto written = tools.writeConf(path, updated, attributes.mode); !written) return failed(written.error());
  if (auto restored = restoreAttributes(path, attributes); !restored) {
    return failed(Error::wrap("restore pdns.conf ownership/mode failed", restored.error()));
  }

  WrittenEdit edit{.path = path, .previous = std::move(*old), .written = updated, .attributes = attributes};
  // The server reads the file only when it starts: a content it refuses
  // goes back before anything restarts it.
  if (auto checked = tools.checkConf(path); !checked) {
    rejected.remember(path, updated);
    if (auto undone = undoEdit(edit, tools.writeConf); !undone) {
      return failed(Error(fmt::format("pdns_server --config=check rejected update and rollback failed: {} (rollback: {})",
                                      checked.error().message(), undone.error().message())));
    }
    return failed(Error::wrap("pdns_server --config=check rejected update (rolled back)", checked.error()));
  }
  out.changed = true;
  out.edit = std::move(edit);
  return out;
}

}  // namespace vodarurer::dns::powerdns
