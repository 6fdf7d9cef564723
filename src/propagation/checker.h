#pragma once

#include <chrono>
#include <cstdint>
#include <deque>
#include <map>
#include <string>
#include <vector>

#include "dns/local_server.h"
#include "dns/slave_list.h"
#include "dns/zone_list.h"
#include "propagation/soa_client.h"
#include "propagation/summary.h"
#include "propagation/zone_table.h"
#include "support/system.h"

// The propagation check: whether every slave serves every zone at the
// serial the local server serves. The daemon runs one round at the end of
// each tick, on the loop's thread, within the time it gives the round (so
// that the heartbeat and the zone sync never wait for it): a round
// asks the local server and the slaves about a bounded set of zones (the
// schedule in schedule.h says which), judges the answers, logs the zones
// that become problems and those that recover, and records how long each
// upload or change took to reach each slave.
//
// The bound of one round, all of it within the time the caller gives:
//   - at most kMaxQueriesPerRound queries, local ones included: with three
//     slaves, 896 zones at the slaves and 512 more at the local server;
//   - at most 64 queries awaiting an answer at once, 32 at one server;
//   - a query waits 2 s for its answer (less with short intervals: half
//     the round's time; as long again over TCP after a truncated one), and
//     a slave that lets one time out answering nothing else is not asked
//     again that round: a slave that is down costs one time-out a round,
//     however many zones it has;
//   - the local server's answers take up to half the round's time, the
//     slaves' the rest.
namespace vodarurer::propagation {

inline constexpr std::size_t kMaxQueriesPerRound = 4096;
// Zones whose local serial alone is asked each round besides those checked
// at the slaves, so that a change is seen well before their turn comes: at
// 100k zones, every zone within about three hours of ticks a minute.
inline constexpr std::size_t kLocalSweepPerRound = 512;
// A slave behind or missing a zone for less is taken as still on its way:
// a notified slave transfers within seconds, one that waits for its
// refresh timer takes longer and is worth telling about.
inline constexpr std::chrono::minutes kProblemGrace{5};
// Zones a round logs as become problems, and as in sync again; the rest
// are counted in one line.
inline constexpr std::size_t kLoggedZonesPerRound = 20;

// The time a daemon's round may take: a tenth of the interval, between 1 s
// and 5 s.
std::chrono::milliseconds roundTimeFor(std::chrono::seconds interval);
// The queries' bound for rounds of that time: each waits 2 s at most, and
// at most two fifths of the round, so that the local server and the slaves
// can each cost a time-out within it.
QueryLimits queryLimitsFor(std::chrono::milliseconds roundTime);

// The slaves of the controller's list as the check asks them: each address
// once, on the DNS port.
std::vector<dns::ServerAddress> slaveServers(const dns::SlaveList& slaves);

// pairText of what the table holds.
std::string describePair(const ZoneRecord& zone, const PairRecord& pair);

struct CheckerOptions {
  std::chrono::seconds interval{60};  // between two rounds
  std::size_t maxQueries = kMaxQueriesPerRound;
  std::size_t localSweep = kLocalSweepPerRound;
  std::chrono::seconds grace = kProblemGrace;
  bool logTransitions = true;  // the "[propagation]" lines; off for a command's one round
};

class Checker {
 public:
  Checker(SoaAsker& asker, CheckerOptions options, const support::System& system = {});

  // The local zones, canonical names; when the listing changed.
  void setZones(const dns::ZoneList& zones);
  // The slaves, in the order the report names them.
  void setSlaves(const std::vector<dns::ServerAddress>& slaves);
  // Zones uploaded now: they are asked first until every slave serves them,
  // and the time that takes is recorded. Not for zones uploaded again in a
  // full upload, which may have been served for long.
  void noteUploaded(const std::vector<std::string>& zones);

  // One round within the time given; the local server is asked for its
  // serials first.
  void runRound(dns::LocalServer& local, std::chrono::milliseconds time);

  Summary summary() const;
  const ZoneTable& table() const { return table_; }

 private:
  // How the local serials were had in the latest round, for its log lines.
  enum class LocalState { unknown, answering, silent, noAddress };

  std::vector<std::size_t> sweepZones(const std::vector<std::size_t>& picked);
  // The local serials of the zones: asked of the server, read from the zone
  // files where it gives none. Appends the zones whose serial changed.
  void learnLocalSerials(dns::LocalServer& local, const std::vector<std::size_t>& zones,
                         std::chrono::milliseconds time, std::vector<std::size_t>& changed);
  void noteLocalState(LocalState state, const std::string& where, const std::string& why);
  void askSlaves(const std::vector<std::size_t>& zones, std::chrono::milliseconds time);
  void noteSlaves(const AskOutcome& outcome, const std::vector<SoaQuery>& queries);
  // After its slaves were asked: the schedule, the time it took them, and a
  // log line when it became a problem or came in sync again.
  void settleZone(std::size_t zone, const std::vector<SoaAnswer>& answers, std::size_t first);
  void recordPropagation(std::size_t zone, std::size_t slave);
  void logTransitions();
  WallTime wallOf(TimePoint t) const;

  SoaAsker& asker_;
  CheckerOptions options_;
  support::System system_;
  ZoneTable table_;
  std::size_t sweepCursor_ = 0;
  LocalState localState_ = LocalState::unknown;
  std::string localSource_;
  // This round's transitions, logged at its end.
  std::vector<std::string> becameProblems_, recovered_;
  std::optional<WallTime> checkedAt_;
  std::size_t roundQueries_ = 0;
  double roundSeconds_ = 0;
  std::uint64_t queriesTotal_ = 0;
  std::deque<Propagation> latest_;
  std::map<std::string, LagHistogram> lags_;
};

}  // namespace vodarurer::propagation
