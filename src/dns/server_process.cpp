#include "dns/server_process.h"

#include <algorithm>

#include <fmt/format.h>

#include "config/private_file.h"
#include "dns/process_table.h"
#include "support/textfmt.h"
#include "support/trusted_program.h"

namespace vodarurer::dns {

namespace {

using support::Account;

bool sameFile(const support::FileInfo& a, const support::FileInfo& b) {
  return a.identity.device == b.identity.device && a.identity.inode == b.identity.inode;
}

bool mayRunTheServer(uid_t uid, const std::optional<Account>& server) {
  return uid == 0 || (server && uid == server->uid);
}

Status ownerFault(const ProcessCredentials& ids, const std::optional<Account>& server) {
  for (uid_t uid : {ids.effectiveUid, ids.realUid}) {
    if (!mayRunTheServer(uid, server)) {
      return fail(fmt::format("it runs as uid {}, not as root{}", uid, server ? " or " + server->name : ""));
    }
  }
  return {};
}

Status namespaceFault(const support::FileSystem& files, int pid) {
  auto theirs = files.stat(procPath(pid, "ns/user"));
  auto ours = files.stat("/proc/self/ns/user");
  if (!theirs || !ours) return fail("its user namespace cannot be read");
  if (!sameFile(*theirs, *ours)) return fail("it runs in another user namespace");
  return {};
}

// Judged on the file the process runs, which /proc leads to even when its
// path has been taken away or replaced since.
Status programFault(const support::FileSystem& files, int pid) {
  const std::string exe = procPath(pid, "exe");
  auto info = files.stat(exe);
  if (!info) return failWrap("its program cannot be inspected", info.error());
  if (auto fault = support::rootsProgramFault(*info)) {
    return fail(fmt::format("its program {}: {}", support::quote(files.resolve(exe)), *fault));
  }
  return {};
}

// The machine's path of the folder the process has under that name in
// /proc ("root", "cwd"), when it is the very folder at that path and only
// root and the server's account could put a file in it.
Result<std::string> trustedFolder(const support::FileSystem& files, int pid, const char* name, std::string_view what,
                                  const std::optional<Account>& server) {
  const std::string link = procPath(pid, name);
  auto held = files.stat(link);
  if (!held) return failWrap(fmt::format("its {} cannot be read", what), held.error());
  const std::string path = files.resolve(link);
  auto here = files.stat(path);
  if (!here || !sameFile(*here, *held)) return fail(fmt::format("its {} is not this machine's {}", what, path));
  if (auto open = config::folderOpenToOthers(path, files, server ? &*server : nullptr)) {
    return fail(fmt::format("its {} {}: {}", what, path, *open));
  }
  return path;
}

// Its effective ids, the primary group first.
Account accountOf(const ProcessCredentials& ids, const std::optional<Account>& server) {
  Account user{.name = ids.effectiveUid == 0 ? "root" : server->name,
               .uid = ids.effectiveUid,
               .gid = ids.effectiveGid,
               .groups = {ids.effectiveGid}};
  for (gid_t gid : ids.groups) {
    if (std::find(user.groups.begin(), user.groups.end(), gid) == user.groups.end()) user.groups.push_back(gid);
  }
  return user;
}

}  // namespace

Result<ServerProcess> realServerProcess(const support::FileSystem& files, int pid,
                                        const std::optional<Account>& server) {
  const auto started = processStartTime(files, pid);
  const auto ids = processCredentials(files, pid);
  if (!started || !ids) return fail("it has ended");
  if (auto st = ownerFault(*ids, server); !st) return std::unexpected(st.error());
  if (auto st = namespaceFault(files, pid); !st) return std::unexpected(st.error());
  if (auto st = programFault(files, pid); !st) return std::unexpected(st.error());
  auto root = trustedFolder(files, pid, "root", "root folder", server);
  if (!root) return std::unexpected(root.error());
  auto cwd = trustedFolder(files, pid, "cwd", "working folder", server);
  if (!cwd) return std::unexpected(cwd.error());
  ServerProcess process{.pid = pid,
                        .started = *started,
                        .user = accountOf(*ids, server),
                        .args = processArguments(files, pid),
                        .root = std::move(*root),
                        .workingDirectory = std::move(*cwd)};
  // An id is used again only after its process ended: the same start now
  // means that everything read was of the one process.
  if (processStartTime(files, pid) != started) return fail("it has ended");
  return process;
}

}  // namespace vodarurer::dns
