#pragma once

#include <ostream>
#include <string>

#include "dns/manage/service.h"
#include "support/clock.h"

namespace vodarurer::cmd {

// A progress line for the zone commands' long runs, drawn on standard
// error only when that is a terminal, so that pipes, files and scripts see
// exactly the commands' results. Redrawn at most ten times a second (and
// whenever a count is complete), and wiped before anything else is printed
// and when the bar goes.
class ProgressBar {
 public:
  ProgressBar(std::ostream& err, bool terminal, const support::Clock& clock = support::systemClock())
      : err_(err), terminal_(terminal), clock_(clock) {}
  ~ProgressBar() { clear(); }
  ProgressBar(const ProgressBar&) = delete;
  ProgressBar& operator=(const ProgressBar&) = delete;

  // The callbacks that draw the bar; empty when nothing is drawn, so that
  // the work does not even count for it. `what` names the command.
  dns::manage::ProgressWatch watch(const std::string& what);

  // "check-soa [#########---------------------]  300/1000 zones"
  void count(const std::string& what, std::size_t done, std::size_t total);
  // "reading the configuration: 12 files, 26.5 MiB"
  void reading(std::size_t files, std::size_t bytes);
  void clear();

 private:
  void draw(const std::string& line, bool now);

  std::ostream& err_;
  const bool terminal_;
  const support::Clock& clock_;
  bool shown_ = false;
  support::Clock::TimePoint drawnAt_{};
};

}  // namespace vodarurer::cmd
