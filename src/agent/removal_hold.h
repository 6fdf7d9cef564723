#pragma once

#include <cstddef>
#include <string>
#include <vector>

#include "support/name_set.h"

// Whether the zones missing from a listing are reported as removed now or
// held back. A listing that is incomplete proves nothing about what it
// misses, and neither does one whose files were being written while or just
// before it read them (support/quiet_reading.h): a file rewritten in place
// reads, half-way, as a complete configuration without its later zones.
// A zone is reported only when a second quiet, complete listing misses it
// too. More than half of at least ten known zones gone at once is more
// likely a read that went wrong than an administrator's work: held until
// the third tick in a row that sees it; a sync of a change between ticks,
// seconds after the last, never counts towards that. Pure: it decides and
// says what to log, the caller logs it.
namespace vodarurer::agent {

inline constexpr std::size_t kMassRemovalMinKnown = 10;
inline constexpr int kMassRemovalConfirmTicks = 3;

// More than half of at least ten known zones gone at once.
bool isMassRemoval(std::size_t known, std::size_t removed);

// What one listing shows the hold.
struct ListingSeen {
  std::size_t known = 0;                    // the zones of the snapshot
  const std::vector<std::string>& removed;  // those of them the listing misses, each once
  bool complete = true;                     // the engine's word on its listing
  bool quiet = true;                        // what it read stood still
  bool betweenTicks = false;                // a sync of a change, not a tick
};

// Why a listing's removals are all held.
enum class HoldReason { none, incomplete, unsettled, massRemoval };

struct HoldDecision {
  bool hold = false;  // no zone is reported removed, stale ones neither
  HoldReason reason = HoldReason::none;
  std::string alert;  // the line to log; empty for none
  // Of the removed zones, those to report now (none while held): an earlier
  // quiet, complete listing missed them too.
  std::vector<std::string> removable{};
  // Those missed for the first time: reported when the next quiet,
  // complete listing misses them too.
  std::vector<std::string> unconfirmed{};
};

class RemovalHold {
 public:
  HoldDecision decide(const ListingSeen& seen);

 private:
  // Ticks in a row that saw a mass removal.
  int streak_ = 0;
  // The zones the latest quiet, complete listing missed, less those listed
  // again since.
  support::NameSet missedOnce_;
  // The zones of the mass disappearance held, less those listed again since.
  support::NameSet massHeld_;
};

}  // namespace vodarurer::agent
