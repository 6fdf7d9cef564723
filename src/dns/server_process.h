#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "support/accounts.h"
#include "support/error.h"
#include "support/file_system.h"

// Whether a process of the DNS server's name is the real server. Any user
// can start a program of that name, with options of its choosing; only the
// real server may tell the program where the server reads its files and as
// whom the server's checkers run. Both engines' lookups judge by this one
// rule.
namespace vodarurer::dns {

// A running server as the process table tells of it.
struct ServerProcess {
  int pid = 0;
  // When it started: with the id, which process it is (processStartTime).
  std::uint64_t started = 0;
  // Who it runs as: its effective user and group and every group it is in,
  // named as the password file names the user (else by the id's digits).
  support::Account user;
  // The words it was started with.
  std::vector<std::string> args;
  // Its root folder and the folder it works in, as this machine names them.
  std::string root = "/";
  std::string workingDirectory = "/";

  bool operator==(const ServerProcess&) const = default;
};

// The process with the id when it is the real server, else why it is not.
// The real server:
// - runs as root or as the server's own account (`server`, the engine's
//   account on this machine, when it has one), by its real and its
//   effective user;
// - in this process's user namespace, so that its ids mean what they mean
//   here;
// - from a program (the file /proc/<pid>/exe leads to, whatever path
//   named it) that is root's alone to change (support::rootsProgramFault);
// - with a root folder and a working folder that are the very folders this
//   machine has at those paths, and in which no one but root and the
//   server's account could put a file (config::folderOpenToOthers).
// Its mount namespace may be another: the service manager gives both this
// daemon and the servers sandboxes of their own (ProtectSystem=,
// PrivateTmp=), which see the machine's files at the machine's paths. What
// matters is that the folders this program would read by path are the
// ones the server has, and that is judged by the folders themselves. A
// server in a container has another root folder and is passed over.
//
// Reasons read "it runs as uid 1000, not as root or bind", "it runs in
// another user namespace", "its program \"/home/u/named\": owner uid is
// 1000 (expected 0)", "its working folder /srv/x: folder /srv/x has mode
// 0777", "its root folder is not this machine's /", "it has ended".
Result<ServerProcess> realServerProcess(const support::FileSystem& files, int pid,
                                        const std::optional<support::Account>& server);

}  // namespace vodarurer::dns
