#pragma once

#include <cstddef>
#include <string>

// Whether the zones missing from a listing are reported as removed now or
// held back. A listing that is incomplete proves nothing about what it
// misses. More than half of at least ten known zones gone at once is more
// likely a read that went wrong than an administrator's work: held until
// the third tick in a row that sees it; a sync of a change between ticks,
// seconds after the last, never counts towards that. Pure: it decides and
// says what to log, the caller logs it.
namespace vodarurer::agent {

inline constexpr std::size_t kMassRemovalMinKnown = 10;
inline constexpr int kMassRemovalConfirmTicks = 3;

// More than half of at least ten known zones gone at once.
bool isMassRemoval(std::size_t known, std::size_t removed);

struct HoldDecision {
  bool hold = false;
  std::string alert;  // the line to log; empty for none
};

class RemovalHold {
 public:
  // known: the zones of the snapshot; removed: those of them the listing
  // misses; complete: the listing's word on itself.
  HoldDecision decide(std::size_t known, std::size_t removed, bool complete, bool betweenTicks);

 private:
  // Ticks in a row that saw a mass removal.
  int streak_ = 0;
};

}  // namespace vodarurer::agent
