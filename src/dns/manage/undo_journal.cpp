/*
 * Records how to reverse each file change and, on failure, runs those reversals last to first,
 * logging each outcome. A step is to be added once its change is made, and whatever its function
 * refers to must still exist at roll-back.
 */
#include "dns/manage/undo_journal.h"

#include <fmt/format.h>

#include "logging/logging.h"
#include "support/textfmt.h"

namespace vodarurer::dns::manage {

void UndoJournal::add(std::string what, std::function<Status()> undo) {
  steps_.push_back(Step{std::move(what), std::move(undo)});
}

Error UndoJournal::rollBack(const Error& cause) {
  std::string stuck;
  for (auto step = steps_.rbegin(); step != steps_.rend(); ++step) {
    const std::string details = fmt::format("for={} zone={} path={} err={}", request_, zone_, step->what,
                                            support::logQuoted(cause.message()));
    // A failed undo is noted and the loop goes on, so the older changes still get their turn.
    if (auto undone = step->undo(); !undone) {
      logging::print("[dns-manage] could not undo {}: {}", support::logText(step->what),
                     support::logText(undone.error().message()));
      actionLog_->logAction("undo-failed", details + " undo_err=" + support::logQuoted(undone.error().message()));
      stuck += "; could not undo " + step->what + ": " + undone.error().message();
    } else {
      logging::print("[dns-manage] undone after failure: {}", support::logText(step->what));
      actionLog_->logAction("undo", details);
    }
  }
  // Emptied so that a second roll-back does not undo the same steps again.
  steps_.clear();
  if (stuck.empty()) return cause;
  return Error::withCause(cause.message() + stuck, cause);
}

}  // namespace vodarurer::dns::manage
