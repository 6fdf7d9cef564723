#pragma once

#include <functional>
#include <string>
#include <vector>

#include "support/error.h"

namespace vodarurer::dns::manage {

// The steps of one operation that changed files, each with the way back.
// When a later step fails, the files are put back as they were, newest
// change first, so that a failed command leaves nothing half-done behind.
class UndoJournal {
 public:
  void add(std::string what, std::function<Status()> undo);

  // Undoes every recorded step and gives the failure to report: the cause,
  // followed by any step that could not be undone.
  Error rollBack(const Error& cause);

 private:
  struct Step {
    std::string what;
    std::function<Status()> undo;
  };
  std::vector<Step> steps_;
};

}  // namespace vodarurer::dns::manage
