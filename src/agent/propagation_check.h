#pragma once

#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>

#include "agent/zone_sync.h"
#include "dns/engine.h"
#include "dns/slave_list.h"
#include "propagation/checker.h"
#include "support/system.h"

namespace vodarurer::agent {

// The propagation check (propagation/checker.h) as the loop runs it: told
// the slaves whenever a tick fetched them, the zones and the new uploads
// after every pass of the zone sync, and one round at the end of each tick.
class PropagationCheck {
 public:
  // The questions go through the asker: the name servers themselves
  // (nameServers), or a fake in tests.
  PropagationCheck(std::shared_ptr<propagation::SoaAsker> asker, std::chrono::seconds interval,
                   const support::System& system);

  // The daemon's asker: over c-ares, each query bounded for rounds of the
  // interval's round time.
  static std::shared_ptr<propagation::SoaAsker> nameServers(std::chrono::seconds interval);

  // The controller's slave list as a tick fetched it; a list refused whole
  // says nothing of the slaves, and the ones known stay.
  void slavesFetched(const dns::SlaveList& slaves);
  // After a pass of the zone sync: the zones it knows, when they changed,
  // and those it has just uploaded for the first time.
  void synced(const ZoneSync& sync);
  // One round, within the round's time and at most `left`; nothing to ask
  // (no slave, no zone, no time left) is no round.
  void round(dns::Engine& engine, std::chrono::nanoseconds left);

  propagation::Summary summary() const { return checker_.summary(); }
  // The most one round takes.
  std::chrono::milliseconds roundTime() const { return roundTime_; }

 private:
  std::shared_ptr<propagation::SoaAsker> asker_;
  std::chrono::milliseconds roundTime_;
  propagation::Checker checker_;
  std::optional<std::uint64_t> zonesVersion_;
};

}  // namespace vodarurer::agent
