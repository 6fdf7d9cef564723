#pragma once

#include <functional>
#include <string>
#include <vector>

#include "dns/manage/action_log.h"
#include "support/error.h"

namespace vodarurer::dns::manage {

// The steps of one operation that changed files, each with the way back.
// When a later step fails, the files are put back as they were, newest
// change first, so that a failed command leaves nothing half-done behind.
//
// The action log has recorded some of those changes already; each step
// undone is a line there too, so that the log tells what the files hold:
// "undo" with "for=<request> zone=<zone> path=<file> err=<the failure>", or
// "undo-failed" with "undo_err=<why not>" added.
class UndoJournal {
 public:
  UndoJournal(const ActionLog& actionLog, std::string request, std::string zone)
      : actionLog_(&actionLog), request_(std::move(request)), zone_(std::move(zone)) {}

  void add(std::string what, std::function<Status()> undo);

  // Undoes every recorded step and gives the failure to report: the cause,
  // followed by any step that could not be undone.
  Error rollBack(const Error& cause);

 private:
  struct Step {
    std::string what;
    std::function<Status()> undo;
  };
  const ActionLog* actionLog_;
  std::string request_, zone_;
  std::vector<Step> steps_;
};

}  // namespace vodarurer::dns::manage
