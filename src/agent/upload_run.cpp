/*
 * Tracks an upload that may span several calls, and logs the long ones. pending() opens and closes
 * the run and sets its total, while acknowledged() adds finished zones and decides whether a
 * progress line is due. Acknowledgements outside a run are dropped, so pending() has to come
 * first.
 */
#include "agent/upload_run.h"

#include <chrono>

#include "logging/logging.h"
#include "support/textfmt.h"

namespace vodarurer::agent {

namespace {

constexpr std::chrono::seconds kLogEvery{10};

// Zero elapsed time gives a rate of 0 instead of a division by zero.
double perSecond(std::size_t zones, std::chrono::nanoseconds took) {
  const double seconds = std::chrono::duration<double>(took).count();
  return seconds > 0 ? double(zones) / seconds : 0.0;
}

}  // namespace

void UploadRun::pending(std::size_t zones) {
  if (!running_) {
    if (zones == 0) return;
    running_ = true;
    count_ = {};
    startedAt_ = loggedAt_ = clock_.now();
    loggedDone_ = 0;
  }
  // With 2000 zones done, pending(5000) makes the total 7000. pending(0) makes it equal to done,
  // so the finish line depends on what was really acknowledged.
  count_.total = count_.done + zones;
  if (zones > 0) return;
  running_ = false;
  if (!isLong()) return;
  const auto took = clock_.now() - startedAt_;
  logging::print("[zones] upload finished: {} zones in {}, {:.0f} zones/s", count_.done,
                 support::formatDuration(std::chrono::duration_cast<std::chrono::seconds>(took)),
                 perSecond(count_.done, took));
}

void UploadRun::acknowledged(std::size_t zones) {
  if (!running_) return;
  count_.done += zones;
  if (!isLong()) return;
  const auto now = clock_.now();
  // Whichever of the two comes later, so that neither a fast upload nor a
  // slow one fills the log.
  if ((count_.done - loggedDone_) * 10 < count_.total || now - loggedAt_ < kLogEvery) return;
  logging::print("[zones] upload progress: {} of {} zones ({}%), {:.0f} zones/s", count_.done, count_.total,
                 count_.done * 100 / count_.total, perSecond(count_.done - loggedDone_, now - loggedAt_));
  loggedDone_ = count_.done;
  loggedAt_ = now;
}

std::optional<status::UploadCount> UploadRun::count() const {
  if (!running_) return std::nullopt;
  return count_;
}

}  // namespace vodarurer::agent
