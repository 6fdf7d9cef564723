#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "dns/local_server.h"
#include "dns/zone_list.h"
#include "propagation/pair_state.h"
#include "propagation/soa_answer.h"
#include "support/clock.h"

// What the propagation check knows of every zone at every slave, between
// its rounds: about 130 bytes a zone with three slaves, its name included.
namespace vodarurer::propagation {

using TimePoint = support::Clock::TimePoint;

struct PairRecord {
  // When the state began. For behind and missing: since when the slave has
  // lacked the zone's current serial, as far as the check knows (the upload
  // or the serial change, when it saw that).
  TimePoint since{};
  std::uint32_t serial = 0;                // the slave's, when it answered one
  PairState state = PairState::unchecked;  // never unreachable: that is the slave's own state
  Reply reason = Reply::notAsked;          // the answer that made it missing
  bool hasSerial = false;
  // The state follows from a change of the local serial the check saw, not
  // from an answer since: the slave held the old serial when last asked.
  bool presumed = false;
};

struct ZoneRecord {
  TimePoint nextDue{};  // when the slaves are to be asked next; the epoch: at once, never asked yet
  // Uploaded or changed then, and not yet served current by every slave:
  // the time it takes them is recorded.
  std::optional<TimePoint> awaiting{};
  // Awaiting since an upload, told with its time; otherwise since a change
  // of the serial the check saw, some time after it was made.
  bool awaitingUpload = false;
  std::uint32_t localSerial = 0;
  bool hasLocal = false;
  bool problem = false;  // logged as a problem, not yet as in sync again
};

struct SlaveRecord {
  dns::ServerAddress address;
  bool unreachable = false;  // it answered nothing the last round it was asked
  TimePoint since{};         // of unreachable
  std::string why{};         // what its last query met, when unreachable
};

class ZoneTable {
 public:
  // The zones to check, canonical names in any order. Those known keep what
  // was learnt of them; new ones are to be checked at once.
  void setZones(const dns::ZoneList& zones);
  // The slaves; those known keep what was learnt of them.
  void setSlaves(const std::vector<dns::ServerAddress>& slaves);

  std::size_t zoneCount() const { return zones_.size(); }
  std::size_t slaveCount() const { return slaves_.size(); }
  std::string_view zone(std::size_t i) const { return names_[i]; }
  ZoneRecord& record(std::size_t i) { return zones_[i]; }
  const ZoneRecord& record(std::size_t i) const { return zones_[i]; }
  PairRecord& pair(std::size_t zone, std::size_t slave) { return pairs_[zone * slaves_.size() + slave]; }
  const PairRecord& pair(std::size_t zone, std::size_t slave) const { return pairs_[zone * slaves_.size() + slave]; }
  SlaveRecord& slave(std::size_t i) { return slaves_[i]; }
  const SlaveRecord& slave(std::size_t i) const { return slaves_[i]; }
  std::vector<dns::ServerAddress> slaveAddresses() const;

  std::optional<std::size_t> find(std::string_view zone) const;

  // The state the summary counts: unreachable while the slave is.
  PairState effectiveState(std::size_t zone, std::size_t slave) const {
    return slaves_[slave].unreachable ? PairState::unreachable : pair(zone, slave).state;
  }

 private:
  dns::ZoneList names_;  // in byte order, each once
  std::vector<ZoneRecord> zones_;
  std::vector<PairRecord> pairs_;  // zone by zone, a slave after another
  std::vector<SlaveRecord> slaves_;
};

}  // namespace vodarurer::propagation
