/*
 * Rewrites a BIND configuration so that slave servers may transfer zones, or takes such edits out
 * again. Both public edits end in editFiles, which differs only in the options editor, slaves and
 * decisions it is given. It plans new texts from an earlier reading, compares the files on disk
 * with the texts the plan started from, and hands them all to one checked edit. An error at any
 * stage ends the run with the outcome still marked unchanged.
 */
#include "dns/bind/ensure.h"

#include <fmt/format.h>

#include "dns/bind/checkconf.h"
#include "dns/bind/list_edits.h"
#include "dns/bind/options_text.h"
#include "logging/logging.h"
#include "support/files.h"
#include "support/textfmt.h"
#include "support/utf8.h"

namespace vodarurer::dns::bind {

namespace {

// The new text of every file to change: the options block's edit and the
// list edits, which never overlap (zones, views and ACLs stand outside
// `options`), with the text each started from.
struct PlannedFile {
  std::string path, was, content;
};
// `files` stays empty when nothing would change, which is how editFiles knows to stop. The other
// two are kept for the marker warning and for the counts reported after a successful edit.
struct PlannedFiles {
  std::vector<PlannedFile> files;  // the options file first
  OptionsEdit options;
  ListEditPlan lists;
};

// The options block edited by `editor`, and, with `decisions`, the lists
// outside it: the slaves added where they decide, and the marked entries of
// slaves no longer in the list taken out.
Result<PlannedFiles> planFiles(const SlaveConfig& reading, const OptionsEditor& editor, const SlaveList& slaves,
                               const std::vector<SlaveDecisions>* decisions, const support::FileSystem& files) {
  PlannedFiles out;
  // The reading must hold an options block here; editFiles checks that before planning.
  const OptionsBlock& block = *reading.options;
  ReadingTexts texts(reading, files);
  out.options = editor(block.content, block.span, reading.access);
  if (decisions) out.lists = planListEdits(reading, *decisions, slaves, false, texts);
  std::vector<Replacement> inOptionsFile;
  if (out.options.content != block.content) {
    // The editor returns the whole file, but only the part between the braces is taken, so that it
    // can be combined with list edits placed by offsets in the same original text. With 100 bytes,
    // braces at 10 and 60 and an edited text of 120, the tail is 40 and the new body is 120 - 40 -
    // 10 - 1 = 69 bytes from offset 11, replacing the old 49. This holds only while the editor
    // leaves everything outside the braces alone.
    const std::size_t tail = block.content.size() - block.span.close;
    inOptionsFile.push_back({block.span.open + 1, block.span.close,
                             out.options.content.substr(block.span.open + 1,
                                                        out.options.content.size() - tail - block.span.open - 1)});
  }
  // Lists can stand in the same file as the options. Their edits join the block's in one pass,
  // since both count offsets from the unedited text.
  if (auto lists = out.lists.files.find(block.path); lists != out.lists.files.end()) {
    inOptionsFile.insert(inOptionsFile.end(), lists->second.begin(), lists->second.end());
  }
  if (!inOptionsFile.empty()) {
    out.files.push_back({block.path, block.content, applyReplacements(block.content, inOptionsFile)});
  }
  for (const auto& [path, replacements] : out.lists.files) {
    // Already merged above; a second entry would make the same file be opened and updated twice.
    if (path == block.path) continue;
    const std::string* text = texts.text(path);
    // The edit goes by what the reading read; a file changed since is left
    // for the next pass, which reads it afresh.
    if (!text) return fail(path + " changed while it was being edited");
    out.files.push_back({path, *text, applyReplacements(*text, replacements)});
  }
  return out;
}

}  // namespace

// The checker keeps a pointer to the runner, and the tools one to `rejected`, so both must outlive
// the returned tools. The places are copied into the checker.
EnsureTools systemEnsureTools(const support::System& system, const NamedPlaces& places,
                              fileutil::RejectedContents& rejected) {
  return {
      .system = system,
      .startDirectory = places.startDirectory,
      .checkBindConfig = [runner = &system.runner, places](const std::string& path) {
        return checkNamedConf(*runner, path, places);
      },
      .rejected = &rejected,
  };
}

EnsureOutcome EnsureBindOptionsSlaves(const std::string& namedConfPath, const SlaveList& slaves,
                                      const EnsureTools& tools) {
  // An empty path is refused before the reading is looked at.
  const ServerView view(tools.system.files, tools.startDirectory);
  const auto reading = readSlaveConfig(view, support::trimmed(namedConfPath));
  std::vector<SlaveDecisions> decisions;
  // After a failed reading the decisions stay empty, which does no harm: editFiles returns the
  // reading's error before it uses them.
  if (reading) {
    const support::LocalAddresses local = tools.system.interfaces.local();
    decisions = decideCoverage(reading->access, {.view = preferredView(declaredViews(reading->access), "")}, slaves,
                               {.localAddresses = local.addresses, .localNetworks = local.networks});
  }
  return EnsureBindOptionsSlaves(namedConfPath, reading, slaves, decisions, tools);
}

namespace {

// Every file of one edit through the guarded edit, together.
EnsureOutcome editFiles(const std::string& namedConfPath, const Result<SlaveConfig>& reading,
                        const EnsureTools& tools, const OptionsEditor& editor, const SlaveList& slaves,
                        const std::vector<SlaveDecisions>* decisions) {
  EnsureOutcome out;
  const std::string configured(support::trimUnicodeSpace(namedConfPath));
  // Returns the outcome as filled so far, so a failure carries the path known at that stage: none,
  // then the configured one, then the options file's.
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
  out.path = reading->options->path;
  tools.system.files.removeStaleTemps(support::dirName(out.path));

  auto plan = planFiles(*reading, editor, slaves, decisions, tools.system.files);
  if (!plan) return failed(plan.error());
  const PlannedFiles& planned = *plan;
  // Nothing to change is a success with `changed` false, and named-checkconf is not run for it.
  if (planned.files.empty()) return out;

  std::vector<fileutil::GuardedFile> files;
  for (const auto& f : planned.files) {
    auto file = fileutil::GuardedFile::open(tools.system, f.path, {}, "named.conf");
    if (!file) return failed(file.error());
    // Catches a change made between planning and opening, which writing the planned content would
    // overwrite. All files are compared before any update is applied, so one mismatch stops the
    // whole edit.
    if (file->content() != f.was) return failed(Error(f.path + " changed while it was being edited"));
    files.push_back(std::move(*file));
  }
  std::vector<fileutil::FileUpdate> updates;
  // Updates point into `files`, so this waits until that vector is complete: growing it would move
  // its elements. Both vectors share one order, which pairs each file with its content.
  for (std::size_t i = 0; i < files.size(); i++) updates.push_back({&files[i], planned.files[i].content});
  if (planned.options.strayBeginMarker) {
    logging::print("[bind][ensure] begin marker without its end marker in {} — only the marker line is removed",
                   support::logText(out.path));
  }
  // The check runs on the configured top-level file, even when only included files change, because
  // the configuration is judged as a whole.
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
  if (auto applied = fileutil::applyChecked(updates, checked); !applied) return failed(applied.error());
  // Set only once the edit was applied, as are the paths and counts below; after a failure they
  // keep their defaults.
  out.changed = true;
  for (const auto& f : planned.files) out.paths.push_back(f.path);
  out.zones = planned.lists.zones;
  out.views = planned.lists.views;
  out.acls = planned.lists.acls;
  return out;
}

}  // namespace

EnsureOutcome EnsureBindOptionsSlaves(const std::string& namedConfPath, const Result<SlaveConfig>& reading,
                                      const SlaveList& slaves, const std::vector<SlaveDecisions>& decisions,
                                      const EnsureTools& tools, const std::set<std::string>* pleskAcl) {
  const OptionsEditor editor = [&](std::string_view content, BraceSpan span, const AccessSettings& named) {
    return editOptionsBlock(content, span, slaves, named, pleskAcl);
  };
  return editFiles(namedConfPath, reading, tools, editor, slaves, &decisions);
}

EnsureOutcome editBindOptions(const std::string& namedConfPath, const Result<SlaveConfig>& reading,
                              const EnsureTools& tools, const OptionsEditor& editor) {
  // With no slaves and nothing decided, the lists' marked entries all go.
  const std::vector<SlaveDecisions> none;
  // The pointer must not be null, even with nothing decided: planFiles would then skip the lists
  // and leave their marked entries in place.
  return editFiles(namedConfPath, reading, tools, editor, SlaveList(), &none);
}

}  // namespace vodarurer::dns::bind
