#pragma once

#include <functional>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "dns/bind/coverage.h"
#include "dns/bind/named_server.h"
#include "dns/bind/options_text.h"
#include "dns/bind/slave_config.h"
#include "dns/slave_list.h"
#include "fileutil/guarded_edit.h"
#include "support/error.h"
#include "support/system.h"

namespace vodarurer::dns::bind {

struct EnsureOutcome {
  bool changed = false;  // true only after a written and validated edit
  std::string path;      // the file holding `options` (or the configured path)
  std::vector<std::string> paths{};  // every file written, the options' first when it is one
  std::size_t zones = 0, views = 0, acls = 0;  // lists outside the options the slaves were added to
  std::optional<Error> error;
};

// How the edit reads, checks and writes a configuration.
struct EnsureTools {
  // Its file system as named sees it.
  support::System system;
  std::string startDirectory = "/";  // named's, for relative paths before `directory`
  // Judges the whole configuration (the top-level file).
  std::function<Status(const std::string& confPath)> checkBindConfig;
  // What named-checkconf refused before; kept by the engine between edits.
  fileutil::RejectedContents* rejected = nullptr;
};

// named-checkconf through the system's runner (in named's root), when it is
// installed.
EnsureTools systemEnsureTools(const support::System& system, const NamedPlaces& places,
                              fileutil::RejectedContents& rejected);

// Lets the slaves transfer every zone the daemon uploads and notifies them,
// where named decides (coverage.h): in the `options` block through a
// managed block that records which addresses the program added (the
// administrator's entries stay; options_text.h), and in the zone, view and
// ACL lists that decide instead, through marked entries of their own
// (list_edits.h). The files are changed only through the guarded edit,
// together: backed up, written whole with their owner and mode, checked
// with named-checkconf and all rolled back when refused; a refused content
// is not tried again. A configuration the checker already refuses is never
// edited.
//
// On the reading of the configuration at `namedConfPath` made before
// (through the tools' file system), with the decisions made on it, so that
// the edit and the coverage verdict go by one reading; `pleskAcl` is what
// the block is to record as added to Plesk's transfer restrictions (as it
// recorded before when null).
EnsureOutcome EnsureBindOptionsSlaves(const std::string& namedConfPath, const Result<SlaveConfig>& reading,
                                      const SlaveList& slaves, const std::vector<SlaveDecisions>& decisions,
                                      const EnsureTools& tools, const std::set<std::string>* pleskAcl = nullptr);

// The same on a reading made now, for the zones of the view the listing
// would keep without a configured one.
EnsureOutcome EnsureBindOptionsSlaves(const std::string& namedConfPath, const SlaveList& slaves,
                                      const EnsureTools& tools);

// The one guarded edit that the removal of the program's edit (unmanage.h)
// goes through too, on a reading of the configuration at `namedConfPath`:
// the editor gives the options file's new content from its text, the
// block's braces and the settings named takes from the configuration, and
// every marked entry of the zones', views' and ACLs' lists goes with it.
using OptionsEditor = std::function<OptionsEdit(std::string_view content, BraceSpan span, const AccessSettings& named)>;
EnsureOutcome editBindOptions(const std::string& namedConfPath, const Result<SlaveConfig>& reading,
                              const EnsureTools& tools, const OptionsEditor& editor);

}  // namespace vodarurer::dns::bind
