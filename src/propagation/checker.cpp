/*
 * Runs the rounds of a check that compares the serials slaves serve with the local server's. A
 * round picks the zones that are due, adds a sweep of others for their local serial alone, learns
 * the local serials from the server or the zone files, and spends the time left on the slaves.
 * That order matters, as a slave's answer is judged against the serial just learned. The table
 * keeps zones, pairs and slaves between rounds, while the lines about problems and recoveries
 * gather as zones are settled and are cleared before the round ends.
 */
#include "propagation/checker.h"

#include <algorithm>

#include <fmt/format.h>

#include "logging/logging.h"
#include "propagation/judge.h"
#include "propagation/schedule.h"
#include "support/textfmt.h"

namespace vodarurer::propagation {

namespace {

using std::chrono::milliseconds;

std::string forText(TimePoint since, TimePoint now) {
  return support::formatDuration(std::chrono::duration_cast<std::chrono::seconds>(now - since));
}

}  // namespace

std::vector<dns::ServerAddress> slaveServers(const dns::SlaveList& slaves) {
  std::vector<dns::ServerAddress> out;
  for (const auto& ip : slaves.distinct()) out.push_back({ip.str(), dns::kDnsPort});
  return out;
}

// The optionals carry the table's flags over, so that a serial not known is left out of the text.
// The reason is passed whatever the state, but pairText uses it for missing and unreachable ones
// alone.
std::string describePair(const ZoneRecord& zone, const PairRecord& pair) {
  return pairText(pair.state, pair.hasSerial ? std::optional(pair.serial) : std::nullopt,
                  zone.hasLocal ? std::optional(zone.localSerial) : std::nullopt, answerText({pair.reason}));
}

// An interval of 60 s gives 6 s, cut to 5 s; 30 s gives 3 s; 5 s gives 500 ms, raised to 1 s.
std::chrono::milliseconds roundTimeFor(std::chrono::seconds interval) {
  return std::clamp<milliseconds>(std::chrono::duration_cast<milliseconds>(interval) / 10, std::chrono::seconds(1),
                                  std::chrono::seconds(5));
}

// A round of 5 s allows a query the full 2 s, one of 3 s allows 1.2 s and one of 1 s allows 400
// ms.
QueryLimits queryLimitsFor(std::chrono::milliseconds roundTime) {
  return {.timeout = std::min<milliseconds>(std::chrono::seconds(2), roundTime * 2 / 5)};
}

Checker::Checker(SoaAsker& asker, CheckerOptions options, const support::System& system)
    : asker_(asker), options_(options), system_(system) {}

void Checker::setZones(const dns::ZoneList& zones) { table_.setZones(zones); }

void Checker::setSlaves(const std::vector<dns::ServerAddress>& slaves) { table_.setSlaves(slaves); }

// Starts the wait that settleZone ends once the zone is in sync at every slave. Names the table
// does not hold are passed over. awaitingUpload lets takeSlaveAnswer time a slave even where its
// lag was only presumed.
void Checker::noteUploaded(const std::vector<std::string>& zones) {
  const TimePoint now = system_.clock.now();
  for (const auto& name : zones) {
    auto z = table_.find(name);
    if (!z) continue;
    ZoneRecord& zone = table_.record(*z);
    zone.awaiting = now;
    zone.awaitingUpload = true;
  }
}

void Checker::runRound(dns::LocalServer& local, std::chrono::milliseconds time) {
  const TimePoint start = system_.clock.now();
  roundQueries_ = 0;
  // With nothing to compare, the round ends here: the time of the last check and the other results
  // stay as they were, and the query count is 0.
  if (table_.slaveCount() == 0 || table_.zoneCount() == 0) return;
  const std::size_t slaves = table_.slaveCount();
  const std::size_t forSlaves = options_.maxQueries > options_.localSweep ? options_.maxQueries - options_.localSweep
                                                                          : options_.maxQueries;
  // A checked zone costs one local query and one per slave, hence slaves + 1: with the defaults
  // and three slaves, (4096 - 512) / 4 = 896 zones. The floor of 1 keeps the check going when
  // there are more slaves than queries to spend.
  const std::size_t room = std::max<std::size_t>(1, forSlaves / (slaves + 1));
  // Rounds come an interval apart, each a little earlier or later in its
  // tick than the one before: a zone due before the next round's half-way
  // is asked now, not a whole interval late.
  std::vector<std::size_t> picked = pickZones(table_, start + milliseconds(options_.interval) / 2, room);
  std::vector<std::size_t> asked = picked;
  const std::vector<std::size_t> swept = sweepZones(picked);
  asked.insert(asked.end(), swept.begin(), swept.end());

  std::vector<std::size_t> changed;
  learnLocalSerials(local, asked, time / 2, changed);
  // A change the sweep saw is asked about at once, room allowing; the rest
  // have priority next round.
  for (std::size_t z : changed) {
    if (picked.size() >= room) break;
    // Changed zones that were picked are in the list already, so taking swept ones alone keeps a
    // zone from being asked twice. The binary search relies on sweepZones returning its result
    // sorted.
    if (!std::binary_search(swept.begin(), swept.end(), z)) continue;
    picked.push_back(z);
  }
  // What the local server did not use goes to the slaves; the floor of 0 keeps a late round from
  // handing on a negative time.
  const auto spent = std::chrono::duration_cast<milliseconds>(system_.clock.now() - start);
  askSlaves(picked, std::max(time - spent, milliseconds(0)));
  logTransitions();
  checkedAt_ = system_.wallClock.now();
  roundSeconds_ = std::chrono::duration<double>(system_.clock.now() - start).count();
  queriesTotal_ += roundQueries_;
}

// The zones after the sweep's place that are not checked this round
// anyway, in byte order; the place moves on past them.
std::vector<std::size_t> Checker::sweepZones(const std::vector<std::size_t>& picked) {
  std::vector<std::size_t> sorted = picked;
  std::sort(sorted.begin(), sorted.end());
  const std::size_t zones = table_.zoneCount();
  std::vector<std::size_t> out;
  for (std::size_t seen = 0; seen < zones && out.size() < options_.localSweep; seen++) {
    // The modulo also brings the place back into range after the table has shrunk. With five
    // zones, the place at 3, zone 4 picked and a sweep of two, zone 3 is taken, 4 passed over and
    // 0 taken, and the place becomes 1.
    const std::size_t z = (sweepCursor_ + seen) % zones;
    if (!std::binary_search(sorted.begin(), sorted.end(), z)) out.push_back(z);
    if (seen + 1 == zones || out.size() == options_.localSweep) sweepCursor_ = (z + 1) % zones;
  }
  std::sort(out.begin(), out.end());
  return out;
}

void Checker::learnLocalSerials(dns::LocalServer& local, const std::vector<std::size_t>& zones,
                                std::chrono::milliseconds time, std::vector<std::size_t>& changed) {
  const TimePoint now = system_.clock.now();
  const std::size_t slaves = table_.slaveCount();
  auto take = [&](std::size_t z, std::uint32_t serial) {
    // One span covers the zone's pairs at all slaves, which needs them to lie side by side in the
    // table from slave 0 on. There is at least one, as runRound returns early without slaves.
    auto pairs = std::span<PairRecord>(&table_.pair(z, 0), slaves);
    if (takeLocalSerial(table_.record(z), pairs, serial, now)) changed.push_back(z);
  };
  // Starts as all the zones, so that with no address to ask, the zone files are read for every
  // one. Once the server was asked, it is refilled with those that got no serial.
  std::vector<std::size_t> unanswered = zones;
  const std::vector<dns::ServerAddress> addresses = local.Addresses();
  if (addresses.empty()) {
    noteLocalState(LocalState::noAddress, "", "");
  } else {
    std::vector<SoaQuery> queries;
    for (std::size_t z : zones) queries.push_back({std::string(table_.zone(z)), 0});
    const AskOutcome outcome = asker_.ask({addresses.front()}, queries, time);
    roundQueries_ += outcome.sent;
    unanswered.clear();
    for (std::size_t i = 0; i < zones.size(); i++) {
      const SoaAnswer& answer = outcome.answers[i];
      if (answer.reply == Reply::serial) {
        take(zones[i], answer.serial);
      } else {
        unanswered.push_back(zones[i]);
      }
    }
    const std::string why = outcome.answers.empty() ? "" : answerText(outcome.answers.front());
    noteLocalState(outcome.givenUp.front() ? LocalState::silent : LocalState::answering, addresses.front().endpoint(),
                   why);
  }
  // Must follow noteLocalState: the state is answering only when an address was found and asked
  // this round, so front() exists here.
  localSource_ = localState_ == LocalState::answering ? addresses.front().endpoint() : "zone files";
  if (unanswered.empty()) return;
  std::vector<std::string> names;
  for (std::size_t z : unanswered) names.emplace_back(table_.zone(z));
  const auto fromFiles = local.FileSerials(names);
  for (std::size_t z : unanswered) {
    // A zone the files do not give either keeps the serial learned before, if it had one.
    if (auto it = fromFiles.find(std::string(table_.zone(z))); it != fromFiles.end()) take(z, it->second);
  }
  if (localState_ == LocalState::answering && !fromFiles.empty()) localSource_ += " and zone files";
}

void Checker::noteLocalState(LocalState state, const std::string& where, const std::string& why) {
  // A state that lasts is logged once, not every round. It is stored even with logging off, since
  // localSource_ is derived from it.
  if (state == localState_) return;
  const LocalState before = localState_;
  localState_ = state;
  if (!options_.logTransitions) return;
  if (state == LocalState::noAddress) {
    logging::write(
        "[propagation] the DNS server's configuration names no address this host can ask — local serials are read "
        "from the zone files");
  } else if (state == LocalState::silent) {
    logging::print("[propagation] the DNS server at {} does not answer ({}) — local serials are read from the zone "
                   "files",
                   where, why);
  } else if (before != LocalState::unknown) {
    logging::print("[propagation] the DNS server at {} answers again", where);
  }
}

void Checker::askSlaves(const std::vector<std::size_t>& zones, std::chrono::milliseconds time) {
  const std::size_t slaves = table_.slaveCount();
  const std::vector<dns::ServerAddress> addresses = table_.slaveAddresses();
  std::vector<SoaQuery> queries;
  queries.reserve(zones.size() * slaves);
  // The queries run zone by zone and slave by slave within a zone, so zone i's answers begin at i
  // * slaves: with three slaves, those of the third zone are 6, 7 and 8.
  for (std::size_t z : zones) {
    for (std::size_t s = 0; s < slaves; s++) queries.push_back({std::string(table_.zone(z)), s});
  }
  const AskOutcome outcome = asker_.ask(addresses, queries, time);
  roundQueries_ += outcome.sent;
  // Comes before the zones are settled, because settleZone reads the unreachable flags set here to
  // tell one lost query from a slave that is down.
  noteSlaves(outcome, queries);
  for (std::size_t i = 0; i < zones.size(); i++) settleZone(zones[i], outcome.answers, i * slaves);
}

// A slave given up is unreachable from now; one that answered anything is
// reachable again.
void Checker::noteSlaves(const AskOutcome& outcome, const std::vector<SoaQuery>& queries) {
  const TimePoint now = system_.clock.now();
  std::vector<std::string> why(table_.slaveCount());
  std::vector<bool> answered(table_.slaveCount(), false);
  for (std::size_t i = 0; i < queries.size(); i++) {
    const Reply reply = outcome.answers[i].reply;
    // An answer that the zone is not served still proves that the slave is up.
    if (reply == Reply::serial || servesNot(reply)) answered[queries[i].server] = true;
    if (unanswered(reply) && why[queries[i].server].empty()) why[queries[i].server] = answerText(outcome.answers[i]);
  }
  for (std::size_t s = 0; s < table_.slaveCount(); s++) {
    SlaveRecord& slave = table_.slave(s);
    // The time is set only on the way into unreachable, so further silent rounds do not restart
    // what summary measures against the grace.
    if (outcome.givenUp[s] && !slave.unreachable) {
      slave.unreachable = true;
      slave.since = now;
      slave.why = why[s];
      if (options_.logTransitions) {
        logging::print("[propagation] slave {} does not answer ({}) — its zones count as unreachable until it does",
                       slave.address.shown(), slave.why);
      }
    } else if (answered[s] && slave.unreachable) {
      slave.unreachable = false;
      slave.why.clear();
      if (options_.logTransitions) logging::print("[propagation] slave {} answers again", slave.address.shown());
    }
  }
}

void Checker::settleZone(std::size_t z, const std::vector<SoaAnswer>& answers, std::size_t first) {
  const TimePoint now = system_.clock.now();
  ZoneRecord& zone = table_.record(z);
  bool asked = false, lost = false, inSync = true, problem = false;
  std::vector<std::string> problems;
  for (std::size_t s = 0; s < table_.slaveCount(); s++) {
    const SoaAnswer& answer = answers[first + s];
    PairRecord& pair = table_.pair(z, s);
    asked = asked || answer.reply != Reply::notAsked;
    lost = lost || (answer.reply == Reply::timedOut && !table_.slave(s).unreachable);
    if (takeSlaveAnswer(zone, pair, answer, now)) recordPropagation(z, s);
    inSync = inSync && pair.state == PairState::inSync;
    if (isProblem(pair, now, options_.grace)) {
      problem = true;
      problems.push_back(describePair(zone, pair) + " at " + table_.slave(s).address.shown() +
                         (pair.state == PairState::ahead ? "" : " for " + forText(pair.since, now)));
    }
  }
  if (!asked) return;  // the round's time ran out first: still due
  // Cleared after the loop, not in it: takeSlaveAnswer and recordPropagation need the start of the
  // wait for the slaves that follow.
  if (inSync) zone.awaiting.reset();
  scheduleNext(zone, z, inSync, now, cadenceFor(table_.zoneCount(), options_.interval));
  // A time-out at a slave that is not down is taken as a lost query. This overrides the time
  // scheduleNext set, so that the zone is due again at once.
  if (lost) zone.nextDue = now;
  const std::string name = support::logText(table_.zone(z));
  // A zone can be neither a problem nor in sync everywhere, say with one slave behind for a
  // minute. The flag then stays as it is, so a zone told of as a problem is not told of again
  // before it has recovered.
  if (problem && !zone.problem) {
    zone.problem = true;
    becameProblems_.push_back(name + ": " + support::join(problems, "; "));
  } else if (inSync && zone.problem) {
    zone.problem = false;
    recovered_.push_back(fmt::format("{}: in sync again at every slave (serial {})", name, zone.localSerial));
  }
}

// Needs awaiting to be set, as it is dereferenced here; takeSlaveAnswer returns true only while it
// is. A call adds one entry, so dropping one from the back is enough to keep the newest
// kKeptPropagations.
void Checker::recordPropagation(std::size_t z, std::size_t s) {
  const TimePoint now = system_.clock.now();
  const double seconds = std::chrono::duration<double>(now - *table_.record(z).awaiting).count();
  const std::string slave = table_.slave(s).address.shown();
  lags_[slave].add(seconds);
  latest_.push_front({std::string(table_.zone(z)), slave, seconds, wallOf(now)});
  if (latest_.size() > kKeptPropagations) latest_.pop_back();
}

void Checker::logTransitions() {
  // With 25 lines, 20 are written and one more tells of the other 5. The list is cleared with
  // logging off too, or it would grow from round to round.
  auto log = [&](std::vector<std::string>& lines, const char* more) {
    if (options_.logTransitions) {
      for (std::size_t i = 0; i < lines.size() && i < kLoggedZonesPerRound; i++) {
        logging::write("[propagation] " + lines[i]);
      }
      if (lines.size() > kLoggedZonesPerRound) {
        logging::print("[propagation] {} more zones {} this round", lines.size() - kLoggedZonesPerRound, more);
      }
    }
    lines.clear();
  };
  log(becameProblems_, "became problems");
  log(recovered_, "came in sync again at every slave");
}

// The table's times come from the other clock, so t is turned into an age and taken off the wall
// clock: 90 s ago at 12:00:00 gives 11:58:30.
WallTime Checker::wallOf(TimePoint t) const {
  return system_.wallClock.now() - std::chrono::duration_cast<WallTime::duration>(system_.clock.now() - t);
}

}  // namespace vodarurer::propagation
