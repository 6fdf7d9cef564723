#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "controller/api.h"
#include "support/clock.h"
#include "support/error.h"

// How a long list of zones goes to the controller: in chunks, each taken
// up to what the controller acknowledges, within a time budget.
namespace vodarurer::controller {

inline constexpr std::size_t kChunkSize = 1000;
inline constexpr int kMaxRoundsWithoutProgress = 4;

// What the controller says it took of a chunk of n zones, before clamping to
// the chunk. A reply that is not a JSON object counts the whole chunk.
struct Acknowledgement {
  std::int64_t acknowledged;
  std::int64_t rejected = 0;
};

// Sends zones[first, first + count) as one chunk.
using ChunkSender = std::function<Result<Acknowledgement>(std::size_t first, std::size_t count)>;

// Sends the zones chunk by chunk. Acknowledged zones are always the first
// ones of a chunk, so the next chunk starts after them; a chunk that takes
// none is sent again, up to kMaxRoundsWithoutProgress times in a row. A
// chunk starts only when one that takes as long as the last ends by `until`
// (the first always starts); a failed chunk ends the upload. What is not
// acknowledged is the caller's to offer again. `progress` is told after
// every chunk that the controller took zones of.
UploadOutcome uploadInChunks(std::size_t zones, support::Clock::TimePoint until, const support::Clock& clock,
                             const ChunkSender& send, const UploadProgress& progress = {},
                             std::size_t chunkSize = kChunkSize);

}  // namespace vodarurer::controller
