/*
 * Walks through a list of zones by index, moving on by what each reply acknowledges rather than by
 * what was sent, so a chunk of 1000 of which 600 are taken is followed by one starting at offset
 * 600.
 */
#include "controller/chunked_upload.h"

#include <algorithm>
#include <optional>

#include <fmt/format.h>

#include "logging/logging.h"

namespace vodarurer::controller {

UploadOutcome uploadInChunks(std::size_t zones, support::Clock::TimePoint until, const support::Clock& clock,
                             const ChunkSender& send, const UploadProgress& progress, std::size_t chunkSize) {
  UploadOutcome out;
  std::size_t& next = out.acknowledged;
  int roundsWithoutProgress = 0;
  std::optional<support::Clock::TimePoint::duration> lastChunkTook;
  while (next < zones) {
    const std::size_t pending = zones - next;
    const auto started = clock.now();
    // Running out of time is not an error: the loop ends and the caller sees acknowledged below
    // zones.
    if (lastChunkTook && (until - started) < *lastChunkTook) break;
    const std::size_t n = std::min(chunkSize, pending);
    auto ack = send(next, n);
    if (!ack) {
      out.error = ack.error();
      return out;
    }
    lastChunkTook = clock.now() - started;
    // Without the upper bound a reply claiming 1500 of 1000 zones could push next past zones,
    // ending the loop with too high a count.
    const std::int64_t acknowledged = std::clamp<std::int64_t>(ack->acknowledged, 0, std::int64_t(n));
    if (ack->rejected > 0) {
      logging::print("[controller] bulk_insert partial failure chunk={} acknowledged={} rejected={} pending={}", n,
                     acknowledged, ack->rejected, pending);
    }
    if (acknowledged > 0) {
      next += std::size_t(acknowledged);
      roundsWithoutProgress = 0;
      if (progress) progress(next);
      continue;
    }
    if (++roundsWithoutProgress >= kMaxRoundsWithoutProgress) {
      out.error = Error(fmt::format(
          "bulk_insert made no progress: pending={} last_acknowledged=0 no_progress_rounds={}", pending,
          roundsWithoutProgress));
      return out;
    }
  }
  return out;
}

}  // namespace vodarurer::controller
