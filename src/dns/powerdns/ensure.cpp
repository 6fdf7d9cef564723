/*
 * Brings pdns.conf in line with the slave list and hands back what changed.
 * EnsurePDNSPrimaryAndSlaves picks the path, opens the file guarded, has editedConf compute the
 * new text and applies it only when it differs from the old. The check run on the new text comes
 * from EnsureTools; systemEnsureTools binds it to checkPDNSConf. Nothing here restarts the server:
 * a successful change is returned as a WrittenEdit.
 */
#include "dns/powerdns/ensure.h"

#include "dns/engine_kind.h"
#include "support/checked_run.h"
#include "support/files.h"
#include "support/utf8.h"

namespace vodarurer::dns::powerdns {

std::string FindPDNSConfPath(const std::vector<std::string>& candidates, const support::FileSystem& files) {
  for (const auto& candidate : candidates) {
    if (files.exists(candidate)) return candidate;
  }
  return "";
}

Status checkPDNSConf(const support::ProcessRunner& runner, const std::string& confPath,
                     const std::optional<support::Account>& server) {
  auto program = runner.lookPath("pdns_server");
  if (!program) return {};
  const std::vector<std::string>& accounts = engineServerAccounts(EngineKind::powerdns);
  auto checked = support::runChecked(runner, *program, {"--config-dir=" + support::dirName(confPath), "--config=check"},
                                     {.deadline = kConfigCheckDeadline,
                                      .runAs = support::RunAs{.accounts = accounts, .account = server}},
                                     support::toolWording("pdns_server", kConfigCheckDeadline));
  if (!checked) return fail(checked.error());
  // A file it cannot read it passes over with a line of its own and still
  // accepts: as the server's user that is a file the server may not read.
  const std::string_view output = *checked;
  if (const auto at = output.find("Unable to open"); at != std::string_view::npos) {
    // When the message ends the output without a newline, find gives npos, and npos - at is still
    // at least what is left, so substr stops at the end.
    const std::string_view line = output.substr(at, output.find('\n', at) - at);
    const std::string& user = server ? server->name : accounts.front();
    return fail("pdns_server cannot read its configuration as " + user + ": " + std::string(line));
  }
  return {};
}

// The tools keep pointers to the runner and to rejected, so both must outlive them. serverUser is
// asked anew at each check; when it is empty, checkPDNSConf falls back to the usual accounts.
EnsureTools systemEnsureTools(const support::System& system, fileutil::RejectedContents& rejected,
                              ServerUserOf serverUser) {
  return {
      .system = system,
      .checkConf =
          [runner = &system.runner, serverUser = std::move(serverUser)](const std::string& path) {
            return checkPDNSConf(*runner, path, serverUser ? serverUser(path) : std::nullopt);
          },
      .rejected = &rejected,
  };
}

EnsureOutcome EnsurePDNSPrimaryAndSlaves(const SlaveList& slaves, const EnsureTools& tools,
                                         const ReadingOf& readingOf) {
  EnsureOutcome out;
  // The outcome keeps the path already chosen, so a failure still tells which file it concerns,
  // and changed stays false.
  auto failed = [&](Error e) {
    out.error = std::move(e);
    return out;
  };
  const support::FileSystem& files = tools.system.files;
  out.path = FindPDNSConfPath(tools.confCandidates, files);
  if (support::trimUnicodeSpace(out.path).empty()) out.path = tools.defaultConfPath;
  const std::string& path = out.path;
  auto file = fileutil::GuardedFile::open(tools.system, path, {}, "pdns.conf");
  if (!file) return failed(file.error());
  files.removeStaleTemps(support::dirName(path));
  // A missing pdns.conf is an error and is not created. The second stat only finds the reason: if
  // it succeeds, something other than a file is at the path.
  if (!file->existed()) {
    auto missing = files.stat(path);
    return failed(Error::wrap("pdns.conf not found at " + path,
                              missing ? Error("stat " + path + ": not a file") : missing.error()));
  }

  const ServerReading reading = readingOf(path);
  const ConfEdit edit = editedConf(file->content(), slaves, reading.defaults,
                                   [&](std::string_view text) { return withIncludes(text, reading); });
  const std::string& updated = edit.content;
  // An unchanged text returns before the server check, with changed false and none of the edit's
  // remarks (yielded, widened) passed on.
  if (updated == file->content()) return out;
  // The server reads the file only when it starts: a content it refuses
  // goes back before anything restarts it.
  const fileutil::CheckedEdit checked{
      .checker = "pdns_server --config=check",
      .refusedBy = "PowerDNS",
      .check = [&] { return tools.checkConf(path); },
      .rejected = tools.rejected,
  };
  if (auto applied = fileutil::applyChecked(*file, updated, checked); !applied) return failed(applied.error());
  out.changed = true;
  out.yielded = edit.yielded;
  out.switchedOn = edit.switchedOn;
  out.widened = edit.widened;
  out.olderBlock = edit.olderBlock;
  // The guarded file is moved out here, so nothing may use it afterwards; updated refers to the
  // edit's own text and stays valid.
  out.edit = WrittenEdit{.file = std::move(*file), .written = updated};
  return out;
}

}  // namespace vodarurer::dns::powerdns
