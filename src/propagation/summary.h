#pragma once

#include <array>
#include <chrono>
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "propagation/pair_state.h"

// What the propagation check has found, as the status file, `vodarurer
// status`, its --check and the metrics tell it. Times are the wall clock's.
namespace vodarurer::propagation {

using WallTime = std::chrono::system_clock::time_point;

// Counts by PairState, in the order of kPairStates.
using StateCounts = std::array<std::size_t, kPairStates.size()>;

inline std::size_t& countOf(StateCounts& counts, PairState state) { return counts[std::size_t(state)]; }
inline std::size_t countOf(const StateCounts& counts, PairState state) { return counts[std::size_t(state)]; }

// The problems the summary names, at most.
inline constexpr std::size_t kListedProblems = 10;
// The latest propagation times it keeps.
inline constexpr std::size_t kKeptPropagations = 10;

// Upper bounds of the histogram of propagation times, in seconds.
inline constexpr std::array<double, 10> kLagBuckets = {5, 15, 30, 60, 120, 300, 600, 1800, 3600, 21600};

struct LagHistogram {
  std::array<std::uint64_t, kLagBuckets.size() + 1> counts{};  // per bucket, the last one above every bound
  double sum = 0;                                              // seconds
  std::uint64_t count = 0;

  void add(double seconds);
};

struct SlaveSummary {
  std::string slave;  // as shown: the address, with its port when not 53
  bool reachable = true;
  std::optional<WallTime> unreachableSince{};
  std::string why{};    // what its queries met while unreachable ("timed out")
  StateCounts zones{};  // its zones in each state
};

struct ProblemPair {
  std::string zone, slave;
  PairState state = PairState::unchecked;
  WallTime since{};
  std::optional<std::uint32_t> serial{}, localSerial{};
  std::string reason{};  // what the slave answered, for missing
};

struct Propagation {
  std::string zone, slave;
  double seconds = 0;
  WallTime at{};  // when the slave was seen serving it
};

struct Summary {
  std::optional<WallTime> checkedAt;  // the end of the latest round; none before the first
  std::size_t zones = 0;
  std::vector<SlaveSummary> slaves;
  StateCounts pairs{};  // every zone at every slave
  // Zones with a problem at some slave: a slave ahead, behind or missing it
  // beyond the grace, or one unreachable as long.
  std::size_t problemZones = 0;
  // The longest a slave has gone without a zone's current serial (behind
  // or missing), grace or not.
  std::optional<std::chrono::seconds> worstLag;
  // The problems that have lasted longest, unreachable slaves left out
  // (they are named among the slaves).
  std::vector<ProblemPair> problems;
  std::vector<Propagation> latest;           // the latest first
  std::map<std::string, LagHistogram> lags;  // by slave, since the daemon started
  // The latest round's work.
  std::size_t roundQueries = 0;
  double roundSeconds = 0;
  std::uint64_t queriesTotal = 0;
  std::string localSource;  // where the local serials came from: "127.0.0.1:53", "zone files" ...
};

}  // namespace vodarurer::propagation
