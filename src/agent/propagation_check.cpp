/*
 * Passes what a tick learns on to the propagation checker: slave lists and zone-sync results fill
 * its table, and a round then queries from it. Members initialise in declaration order, so asker_
 * must stay declared before checker_, which is built from *asker_.
 */
#include "agent/propagation_check.h"

#include <algorithm>

namespace vodarurer::agent {

PropagationCheck::PropagationCheck(std::shared_ptr<propagation::SoaAsker> asker, std::chrono::seconds interval,
                                   const support::System& system)
    : asker_(std::move(asker)),
      roundTime_(propagation::roundTimeFor(interval)),
      checker_(*asker_, {.interval = interval}, system) {}

std::shared_ptr<propagation::SoaAsker> PropagationCheck::nameServers(std::chrono::seconds interval) {
  return std::make_shared<propagation::AresSoaAsker>(
      propagation::queryLimitsFor(propagation::roundTimeFor(interval)));
}

void PropagationCheck::slavesFetched(const dns::SlaveList& slaves) {
  if (slaves.refusal()) return;
  checker_.setSlaves(propagation::slaveServers(slaves));
}

void PropagationCheck::synced(const ZoneSync& sync) {
  // zonesVersion_ starts empty, so the first pass hands the zones over whatever their version;
  // later the set is copied only when the version differs.
  if (zonesVersion_ != sync.knownVersion()) {
    zonesVersion_ = sync.knownVersion();
    const ZoneSet& known = sync.knownSet();
    checker_.setZones(dns::ZoneList(known.begin(), known.end()));
  }
  if (!sync.uploadedNew().empty()) checker_.noteUploaded(sync.uploadedNew());
}

void PropagationCheck::round(dns::Engine& engine, std::chrono::nanoseconds left) {
  // Rounded down, so the round never outlasts `left`: 0.4 ms becomes 0 and, like a negative rest,
  // starts no round.
  const auto time = std::min(roundTime_, std::chrono::floor<std::chrono::milliseconds>(left));
  const propagation::ZoneTable& table = checker_.table();
  if (time <= std::chrono::milliseconds(0) || table.slaveCount() == 0 || table.zoneCount() == 0) return;
  // Opened afresh for every round: where the server listens is read where
  // the latest listing found its configuration.
  if (auto local = engine.OpenLocalServer()) checker_.runRound(*local, time);
}

}  // namespace vodarurer::agent
