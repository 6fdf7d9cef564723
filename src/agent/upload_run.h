#pragma once

#include <cstddef>
#include <optional>

#include "status/progress.h"
#include "support/clock.h"

namespace vodarurer::agent {

// Uploads of at least this many zones (a first upload, a full re-upload of
// a large server) log how far they got.
inline constexpr std::size_t kLongUploadZones = 5000;

// One upload, from the first zone offered until none is left to upload; it
// may go on over several ticks, and zones found in the meantime join it. A
// long one logs its progress each time both a tenth of it and ten seconds
// have passed since the last line, and its end.
class UploadRun {
 public:
  explicit UploadRun(const support::Clock& clock) : clock_(clock) {}

  // How many zones are still to upload: an upload begins when none was
  // under way, and ends when none is left.
  void pending(std::size_t zones);
  // More zones acknowledged, in addition to those before.
  void acknowledged(std::size_t zones);

  // The upload under way, if any.
  std::optional<status::UploadCount> count() const;

 private:
  bool isLong() const { return count_.total >= kLongUploadZones; }

  const support::Clock& clock_;
  bool running_ = false;
  status::UploadCount count_;
  support::Clock::TimePoint startedAt_{};
  // Where the last progress line (or the start) left it.
  std::size_t loggedDone_ = 0;
  support::Clock::TimePoint loggedAt_{};
};

}  // namespace vodarurer::agent
