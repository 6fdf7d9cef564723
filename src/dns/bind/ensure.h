#pragma once

#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "dns/bind/named_server.h"
#include "dns/bind/slave_config.h"
#include "dns/slave_list.h"
#include "fileutil/guarded_edit.h"
#include "support/error.h"
#include "support/system.h"

namespace vodarurer::dns::bind {

struct EnsureOutcome {
  bool changed = false;  // true only after a written and validated edit
  std::string path;      // the file holding `options` (or the configured path)
  std::optional<Error> error;
  // The administrator's also-notify targets that the edit's notify switch
  // lets NOTIFY reach again (see OptionsEdit).
  std::vector<std::string> notifyWoken{};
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

// Keeps BIND's `options` block covering the slaves in allow-transfer and
// also-notify (and notification on), through a managed block that records
// which addresses the program added; the administrator's entries stay. The
// file is changed only through the guarded edit: backed up, written whole
// with its owner and mode, checked with named-checkconf and rolled back when
// refused; a refused content is not tried again. A configuration the
// checker already refuses is never edited.
EnsureOutcome EnsureBindOptionsSlaves(const std::string& namedConfPath, const SlaveList& slaves,
                                      const EnsureTools& tools);

// The same on a reading of the configuration at `namedConfPath` made
// before (through the tools' file system), so that the edit and the
// coverage check go by one reading.
EnsureOutcome EnsureBindOptionsSlaves(const std::string& namedConfPath, const Result<SlaveConfig>& reading,
                                      const SlaveList& slaves, const EnsureTools& tools);

}  // namespace vodarurer::dns::bind
