#pragma once

#include <sys/types.h>

#include <chrono>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "support/error.h"
#include "support/file_system.h"
#include "support/runner.h"

// Keeps pdns.conf serving the controller's slaves through the managed block
// (managed_block.h): finds the file, refuses unsafe destinations, backs the
// old content up (five kept), writes the new one atomically with its owner
// and mode, and has the server check it before anything restarts.
namespace vodarurer::dns::powerdns {

// Where pdns.conf is looked for, in this order, and the path the edit works
// on when none of them exists.
inline const std::vector<std::string> kPDNSConfCandidates{"/etc/powerdns/pdns.conf", "/etc/pdns/pdns.conf",
                                                          "/usr/local/etc/pdns.conf"};
inline constexpr const char* kDefaultPDNSConfPath = "/etc/pdns/pdns.conf";

// The first candidate whose status can be read (following links), or "".
std::string FindPDNSConfPath(const std::vector<std::string>& candidates = kPDNSConfCandidates,
                             const support::FileSystem& files = support::systemFileSystem());

// How long `pdns_server --config=check` may take.
inline constexpr std::chrono::seconds kConfigCheckDeadline{30};

// Passes when the server accepts the configuration directory of the file
// (it catches unknown keys), or when pdns_server is not installed.
Status checkPDNSConf(const support::ProcessRunner& runner, const std::string& confPath);

// The file's owner and permission bits, to be given back after a write.
struct FileAttributes {
  mode_t mode = 0644;
  bool haveOwner = false;
  uid_t uid = 0;
  gid_t gid = 0;
};

using ConfWriter = std::function<Status(const std::string& path, std::string_view content, mode_t mode)>;

// How the edit finds, writes and checks pdns.conf.
struct EnsureTools {
  std::vector<std::string> confCandidates = kPDNSConfCandidates;
  std::string defaultConfPath = kDefaultPDNSConfPath;
  ConfWriter writeConf;
  std::function<Status(const std::string& confPath)> checkConf;
};

// The real places, the atomic write and pdns_server's own check.
EnsureTools systemEnsureTools(const support::ProcessRunner& runner);

// An edit in place, kept until the server has taken it up so that it can
// be undone.
struct WrittenEdit {
  std::string path;
  std::string previous;
  std::string written;
  FileAttributes attributes;
};

struct EnsureOutcome {
  bool changed = false;  // only after the new content is written, checked and has its owner and mode
  std::string path;
  std::optional<Error> error;
  std::optional<WrittenEdit> edit;  // present when changed
};

// Contents the server refused, per file, so that the same edit is not
// written and restarted again on every tick. Any change of the file or of
// the slaves makes a new content, which is tried.
class RejectedEdits {
 public:
  bool holds(const std::string& path, const std::string& content) const;
  void remember(const std::string& path, const std::string& content) { contents_[path] = content; }
  void forget(const std::string& path) { contents_.erase(path); }

 private:
  std::map<std::string, std::string> contents_;
};

EnsureOutcome EnsurePDNSPrimaryAndSlaves(const std::vector<std::string>& slaveIPs, const EnsureTools& tools,
                                         RejectedEdits& rejected);

// Puts the previous content back with its owner and mode.
Status undoEdit(const WrittenEdit& edit, const ConfWriter& write);

// Refuses an empty path, a link or non-regular file, and a file in a
// directory reached through a link or that is no directory. A path that does
// not exist (nor its directory) passes.
Status validatePDNSWriteDestination(const std::string& path);

}  // namespace vodarurer::dns::powerdns
