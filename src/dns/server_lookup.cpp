#include "dns/server_lookup.h"

#include <algorithm>

#include "dns/process_table.h"
#include "logging/logging.h"
#include "support/textfmt.h"

namespace vodarurer::dns {

ServerLookup::ServerLookup(const support::System& system, EngineKind engine) : system_(system), engine_(engine) {}

const std::optional<ServerProcess>& ServerLookup::find(const Choice& chosen) {
  if (found_) {
    if (holds(chosen)) return found_;
    found_.reset();
  } else if (lookedAt_ && system_.clock.now() - *lookedAt_ < kRelook) {
    return found_;
  }
  look(chosen);
  return found_;
}

bool ServerLookup::holds(const Choice& chosen) {
  auto again = realServerProcess(system_.files, found_->pid, account_);
  if (!again || again->started != found_->started) return false;
  auto mine = chosen(*again);
  if (!mine || !*mine) return false;
  found_ = std::move(*again);
  return true;
}

void ServerLookup::look(const Choice& chosen) {
  lookedAt_ = system_.clock.now();
  const std::string_view name = engineProcessName(engine_);
  const std::vector<int> pids = runningProcessIds(system_.runner, name);
  if (!pids.empty()) account_ = support::lookupAccount(engineServerAccounts(engine_), system_.files);
  // Those no longer running are forgotten: their ids may come back as others.
  std::erase_if(toldOf_, [&](const auto& told) { return !std::binary_search(pids.begin(), pids.end(), told.first); });
  unsigned closest = 0;
  for (int pid : pids) {
    const auto started = processStartTime(system_.files, pid);
    if (!started) continue;  // it has ended since
    auto process = realServerProcess(system_.files, pid, account_);
    auto mine = process ? chosen(*process) : Result<unsigned>(std::unexpected(process.error()));
    if (mine && *mine > closest) {
      closest = *mine;
      found_ = std::move(*process);
    }
    if (mine || !toldOf_.insert({pid, *started}).second) continue;
    // One that ended while it was looked at is no server to tell of.
    if (processStartTime(system_.files, pid) != started) {
      toldOf_.erase({pid, *started});
      continue;
    }
    logging::print("{} passing over process {} named {}: {}", engineLogTag(engine_), pid, support::quote(name),
                   mine.error().message());
  }
}

}  // namespace vodarurer::dns
