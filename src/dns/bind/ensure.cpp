#include "dns/bind/ensure.h"

#include <fmt/format.h>

#include "dns/bind/checkconf.h"
#include "dns/bind/options_text.h"
#include "logging/logging.h"
#include "support/files.h"
#include "support/textfmt.h"
#include "support/utf8.h"

namespace vodarurer::dns::bind {

EnsureTools systemEnsureTools(const support::System& system, const NamedPlaces& places,
                              fileutil::RejectedContents& rejected) {
  return {
      .system = system,
      .startDirectory = places.startDirectory,
      .checkBindConfig = [runner = &system.runner, root = places.root](const std::string& path) {
        return checkNamedConf(*runner, path, root);
      },
      .rejected = &rejected,
  };
}

EnsureOutcome EnsureBindOptionsSlaves(const std::string& namedConfPath, const SlaveList& slaves,
                                      const EnsureTools& tools) {
  // An empty path is refused before the reading is looked at.
  const ServerView view(tools.system.files, tools.startDirectory);
  return EnsureBindOptionsSlaves(namedConfPath, readSlaveConfig(view, support::trimmed(namedConfPath)), slaves, tools);
}

EnsureOutcome EnsureBindOptionsSlaves(const std::string& namedConfPath, const Result<SlaveConfig>& reading,
                                      const SlaveList& slaves, const EnsureTools& tools) {
  EnsureOutcome out;
  const std::string configured(support::trimUnicodeSpace(namedConfPath));
  auto failed = [&](Error e) {
    out.error = std::move(e);
    return out;
  };
  if (configured.empty()) return failed(Error("named_conf_path is empty"));

  out.path = configured;
  if (!reading) return failed(reading.error());
  if (reading->optionsUnreadable) return failed(*reading->optionsUnreadable);
  if (!reading->options) {
    return failed(Error(fmt::format("options block not found in named.conf (searched {} and includes)", configured)));
  }
  const OptionsBlock& block = *reading->options;
  out.path = block.path;
  tools.system.files.removeStaleTemps(support::dirName(out.path));

  const OptionsEdit edit = editOptionsBlock(block.content, block.span, slaves, reading->access);
  if (edit.content == block.content) return out;

  auto file = fileutil::GuardedFile::open(tools.system, out.path);
  if (!file) return failed(file.error());
  // The edit was worked out on what the search read; a file changed since
  // is left for the next pass, which reads it afresh.
  if (file->content() != block.content) return failed(Error(out.path + " changed while it was being edited"));
  if (edit.strayBeginMarker) {
    logging::print("[bind][ensure] begin marker without its end marker in {} — only the marker line is removed",
                   support::logText(out.path));
  }
  const fileutil::CheckedEdit checked{
      .checker = kCheckconf,
      .refusedBy = "",
      .check = [&] { return tools.checkBindConfig(configured); },
      .before =
          [&]() -> Status {
        if (auto valid = tools.checkBindConfig(configured); !valid) {
          return failWrap("named.conf is already invalid; skipping auto-edit", valid.error());
        }
        return {};
      },
      .rejected = tools.rejected,
  };
  if (auto applied = fileutil::applyChecked(*file, edit.content, checked); !applied) return failed(applied.error());
  out.changed = true;
  out.notifyWoken = edit.notifyWoken;
  return out;
}

}  // namespace vodarurer::dns::bind
