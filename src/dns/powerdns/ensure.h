#pragma once

#include <chrono>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "dns/powerdns/conf_syntax.h"
#include "dns/powerdns/managed_block.h"
#include "dns/slave_list.h"
#include "fileutil/guarded_edit.h"
#include "support/error.h"
#include "support/file_system.h"
#include "support/runner.h"
#include "support/system.h"

// Keeps pdns.conf serving the controller's slaves through the managed block
// (managed_block.h): finds the file, and changes it through the guarded edit,
// checked by the server before anything restarts.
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
//
// The check loads what the configuration names (launch= backends from
// module-dir=, load-modules=) from files the server's user may be able to
// write, so it runs with no more rights than the server has: as the
// running server's own user, group and groups (`server`; as root with no
// capability left when the server runs as root), else as PowerDNS's usual
// account; with no new privileges.
Status checkPDNSConf(const support::ProcessRunner& runner, const std::string& confPath,
                     const std::optional<support::Account>& server = std::nullopt);

// How the edit finds and checks pdns.conf.
struct EnsureTools {
  support::System system;
  std::vector<std::string> confCandidates = kPDNSConfCandidates;
  std::string defaultConfPath = kDefaultPDNSConfPath;
  std::function<Status(const std::string& confPath)> checkConf;
  // What the server refused before; kept by the engine between edits.
  fileutil::RejectedContents* rejected = nullptr;
};

// Who the running server that reads a pdns.conf runs as, when one does.
using ServerUserOf = std::function<std::optional<support::Account>(const std::string& confPath)>;

// The real places and pdns_server's own check, as the server's user.
EnsureTools systemEnsureTools(const support::System& system, fileutil::RejectedContents& rejected,
                              ServerUserOf serverUser = {});

// An edit in place, kept until the server has taken it up so that it can
// be undone.
struct WrittenEdit {
  fileutil::GuardedFile file;  // as it was before
  std::string written;
};

struct EnsureOutcome {
  bool changed = false;  // only after the new content is written whole, with its owner and mode, and checked
  std::string path;
  std::optional<Error> error;
  std::optional<WrittenEdit> edit;  // present when changed
  // When changed, what the edit did beyond adding the slaves (managed_block.h).
  std::vector<std::string> yielded;
  SwitchedOn switchedOn;
  std::vector<std::string> widened;
  bool olderBlock = false;
};

// Keeps pdns.conf serving the slaves through the guarded edit: backed up,
// written whole with its owner and mode, checked by the server and rolled
// back when refused; a refused content is not tried again. What a list
// holds where pdns.conf sets none is the server's default; what the server
// had before and reads after the block comes with how it reads the file
// found (the include-dir).
EnsureOutcome EnsurePDNSPrimaryAndSlaves(const SlaveList& slaves, const EnsureTools& tools,
                                         const ReadingOf& readingOf);

}  // namespace vodarurer::dns::powerdns
