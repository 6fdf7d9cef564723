// The propagation check's rounds on a fake clock, against servers that
// answer from a table: the states a zone goes through at each slave, what
// is logged of them, what is recorded of the time a zone takes, and which
// zones a round asks about.
#include <gtest/gtest.h>

#include <map>

#include "logging/logging.h"
#include "propagation/checker.h"
#include "propagation/judge.h"
#include "propagation/schedule.h"
#include "testutil/fake_soa_servers.h"

using namespace std::chrono_literals;
using namespace vodarurer;
using namespace vodarurer::propagation;
using vodarurer::testutil::FakeAsker;
using vodarurer::testutil::FakeLocal;

namespace {

const dns::ServerAddress kLocal{"127.0.0.1", 53};
const dns::ServerAddress kSlaveA{"192.0.2.1", 53}, kSlaveB{"192.0.2.2", 53}, kSlaveC{"192.0.2.3", 53};

// The checker with its clock, servers and zone files faked. The members are initialised in the
// order declared, so the clocks and the asker must stand before the checker that is built from
// them. The log capture comes last and sees what is written from then on.
class Rounds : public ::testing::Test {
 protected:
  Rounds() : asker(clock), checker(asker, options(), {.clock = clock, .wallClock = wall}) {}

  // A zone that is behind or missing may stay so for 300 s, which is five rounds, before it counts
  // as a problem.
  static CheckerOptions options() { return {.interval = 60s, .grace = 300s}; }

  void zones(const std::vector<std::string>& names) { checker.setZones(dns::ZoneList(names)); }
  // The clock moves on after the round, so a summary read next is taken 60 s later than the round
  // it describes.
  void round() {
    checker.runRound(local, 5s);
    clock.advance(60s);
  }
  std::size_t count(PairState state) { return countOf(checker.summary().pairs, state); }
  std::vector<std::string> propagationLines() {
    std::vector<std::string> out;
    for (const auto& line : log.lines()) {
      if (line.starts_with("[propagation]")) out.push_back(line);
    }
    return out;
  }

  testutil::FakeClock clock;
  testutil::FixedWallClock wall;
  FakeAsker asker;
  FakeLocal local;
  Checker checker;
  logging::Capture log;
};

}  // namespace

TEST(PairJudgement, EachAnswerAgainstTheLocalSerial) {
  const TimePoint now = TimePoint(1000h);
  ZoneRecord zone{.hasLocal = true};
  zone.localSerial = 5;
  struct Case {
    SoaAnswer answer;
    PairState state;
  };
  // Serials are compared on a circle of 2^32. 0x80000005 is 5 + 2^31, exactly half way round,
  // where neither is newer by the arithmetic; here it counts as ahead. A refusal or failure of the
  // kinds listed means missing, while silence says nothing about the zone and leaves the new pair
  // unchecked.
  const Case cases[] = {
      {{Reply::serial, 5}, PairState::inSync},   {{Reply::serial, 4}, PairState::behind},
      {{Reply::serial, 6}, PairState::ahead},    {{Reply::serial, 0x80000005u}, PairState::ahead},
      {{Reply::nxdomain}, PairState::missing},   {{Reply::refused}, PairState::missing},
      {{Reply::notauth}, PairState::missing},    {{Reply::servfail}, PairState::missing},
      {{Reply::noSoa}, PairState::missing},      {{Reply::notAuthoritative}, PairState::missing},
      {{Reply::timedOut}, PairState::unchecked}, {{Reply::notAsked}, PairState::unchecked},
  };
  for (const auto& c : cases) {
    PairRecord pair;
    takeSlaveAnswer(zone, pair, c.answer, now);
    EXPECT_EQ(pair.state, c.state) << answerText(c.answer);
  }
  // Past the top of the circle a serial that wrapped is newer.
  zone.localSerial = 2;
  PairRecord pair;
  // 4294967295 is 2^32 - 1, three steps before 2 (to 0, 1 and 2), so the slave is behind though
  // its number is larger.
  takeSlaveAnswer(zone, pair, {Reply::serial, 4294967295u}, now);
  EXPECT_EQ(pair.state, PairState::behind);
}

TEST_F(Rounds, AnUploadedZoneIsTimedUntilEverySlaveServesIt) {
  zones({"new.example", "old.example"});
  checker.setSlaves({kSlaveA, kSlaveB});
  asker.setAll(kLocal, {Reply::serial, 7});
  asker.setAll(kSlaveA, {Reply::serial, 7});
  asker.set(kSlaveB, "old.example", {Reply::serial, 7});
  asker.set(kSlaveB, "new.example", {Reply::nxdomain});
  checker.noteUploaded({"new.example"});
  // The upload is at 0 s and the first round at 2 s, which slave A answers with the new serial.
  // The next round is at 62 s, where B has it too. Hence the lags of 2 and 62 s below.
  clock.advance(2s);
  round();
  EXPECT_EQ(count(PairState::inSync), 3u);
  EXPECT_EQ(count(PairState::missing), 1u);
  // Still on its way: no problem yet.
  EXPECT_EQ(checker.summary().problemZones, 0u);
  EXPECT_EQ(*checker.summary().worstLag, 62s);  // the summary comes a minute after the round

  asker.set(kSlaveB, "new.example", {Reply::serial, 7});
  round();
  const Summary summary = checker.summary();
  EXPECT_EQ(countOf(summary.pairs, PairState::inSync), 4u);
  // Only new.example was noted as uploaded, so it alone is timed: one entry a slave, the latest
  // first.
  ASSERT_EQ(summary.latest.size(), 2u);
  EXPECT_EQ(summary.latest[0].slave, "192.0.2.2");
  EXPECT_EQ(summary.latest[0].seconds, 62);
  EXPECT_EQ(summary.latest[1].slave, "192.0.2.1");
  EXPECT_EQ(summary.latest[1].seconds, 2);
  EXPECT_EQ(summary.lags.at("192.0.2.2").count, 1u);
  EXPECT_EQ(summary.lags.at("192.0.2.2").counts[4], 1u);  // above 60 s, within 120 s
  // The zone was missing for less than the grace, so neither its absence nor its arrival is
  // logged.
  EXPECT_TRUE(propagationLines().empty()) << log.text();
}

TEST_F(Rounds, ASerialBumpedLocallyIsBehindThenInSyncAndLoggedOnceEachWay) {
  zones({"bumped.example"});
  checker.setSlaves({kSlaveA});
  asker.setAll(kLocal, {Reply::serial, 1});
  asker.setAll(kSlaveA, {Reply::serial, 1});
  round();
  EXPECT_EQ(count(PairState::inSync), 1u);

  // The first round was at 0 s; the change is seen at 60 s and the eight rounds end with the one
  // at 480 s. It becomes a problem at 360 s, and the summary at 540 s gives a lag of 480 s.
  asker.setAll(kLocal, {Reply::serial, 2});
  for (int i = 0; i < 8; i++) round();  // eight minutes behind, the grace five
  EXPECT_EQ(count(PairState::behind), 1u);
  Summary summary = checker.summary();
  EXPECT_EQ(summary.problemZones, 1u);
  ASSERT_EQ(summary.problems.size(), 1u);
  EXPECT_EQ(summary.problems[0].zone, "bumped.example");
  EXPECT_EQ(summary.problems[0].state, PairState::behind);
  EXPECT_EQ(*summary.problems[0].serial, 1u);
  EXPECT_EQ(*summary.problems[0].localSerial, 2u);
  EXPECT_EQ(*summary.worstLag, 8min);

  asker.setAll(kSlaveA, {Reply::serial, 2});
  // The first of these rounds finds the slave in sync, at 540 s; the other two must not log it
  // again.
  for (int i = 0; i < 3; i++) round();
  summary = checker.summary();
  EXPECT_EQ(countOf(summary.pairs, PairState::inSync), 1u);
  EXPECT_EQ(summary.problemZones, 0u);
  // The change was seen as it was made, and the slave was seen without it.
  ASSERT_EQ(summary.latest.size(), 1u);
  EXPECT_EQ(summary.latest[0].seconds, 8 * 60);
  EXPECT_EQ(propagationLines(), (std::vector<std::string>{
                                    "[propagation] bumped.example: behind (serial 1, local 2) at 192.0.2.1 for 5m0s",
                                    "[propagation] bumped.example: in sync again at every slave (serial 2)",
                                }));
}

TEST_F(Rounds, ZonesAndSlavesThatStayKeepWhatWasLearnt) {
  zones({"b.example", "a.example"});
  checker.setSlaves({kSlaveA, kSlaveB});
  asker.setAll(kLocal, {Reply::serial, 3});
  asker.setAll(kSlaveA, {Reply::serial, 3});
  asker.setAll(kSlaveB, {Reply::serial, 2});
  round();
  // No round is run after this change, so what the table holds below was carried over. Zones are
  // kept in order of name, whatever order they were given in, and slaves in the order given.
  zones({"c.example", "b.example"});
  checker.setSlaves({kSlaveC, kSlaveB});
  const ZoneTable& table = checker.table();
  ASSERT_EQ(table.zoneCount(), 2u);
  EXPECT_EQ(table.zone(0), "b.example");
  EXPECT_EQ(table.record(0).localSerial, 3u);
  EXPECT_EQ(table.pair(0, 0).state, PairState::unchecked);  // a new slave
  EXPECT_EQ(table.pair(0, 1).state, PairState::behind);
  EXPECT_EQ(table.zone(1), "c.example");
  EXPECT_FALSE(table.record(1).hasLocal);
  EXPECT_EQ(table.pair(1, 1).state, PairState::unchecked);
}

TEST_F(Rounds, ALocalSerialGoneBackwardsIsAheadAtOnce) {
  zones({"back.example"});
  checker.setSlaves({kSlaveA});
  asker.setAll(kLocal, {Reply::serial, 9});
  asker.setAll(kSlaveA, {Reply::serial, 9});
  round();
  asker.setAll(kLocal, {Reply::serial, 3});
  round();
  EXPECT_EQ(count(PairState::ahead), 1u);
  // No grace applies: a slave takes a zone when the local serial is newer, so waiting would not
  // bring this one back in line.
  EXPECT_EQ(checker.summary().problemZones, 1u);
  EXPECT_EQ(propagationLines(),
            std::vector<std::string>{"[propagation] back.example: ahead (serial 9, local 3) at 192.0.2.1"});
}

TEST_F(Rounds, MissingZonesKeepWhatTheSlaveAnswered) {
  zones({"a.example", "b.example", "c.example"});
  checker.setSlaves({kSlaveA});
  asker.setAll(kLocal, {Reply::serial, 1});
  asker.set(kSlaveA, "a.example", {Reply::nxdomain});
  asker.set(kSlaveA, "b.example", {Reply::servfail});
  asker.set(kSlaveA, "c.example", {Reply::noSoa});
  // The rounds fall at 0, 60, up to 300 s. The sixth is exactly at the grace, which is enough to
  // log the zones, "for 5m0s".
  for (int i = 0; i < 6; i++) round();
  const Summary summary = checker.summary();
  EXPECT_EQ(countOf(summary.pairs, PairState::missing), 3u);
  ASSERT_EQ(summary.problems.size(), 3u);
  EXPECT_EQ(summary.problems[0].reason, "NXDOMAIN");
  EXPECT_EQ(summary.problems[1].reason, "SERVFAIL");
  EXPECT_EQ(summary.problems[2].reason, "no SOA record");
  EXPECT_EQ(propagationLines().size(), 3u) << log.text();
  EXPECT_EQ(propagationLines()[0], "[propagation] a.example: missing (NXDOMAIN) at 192.0.2.1 for 5m0s");
}

// A slave that answers nothing is asked once a round, costs one time-out,
// and makes all of its zones unreachable, said once each way.
TEST_F(Rounds, ASilentSlaveIsUnreachableAtTheCostOfOneTimeOutARound) {
  std::vector<std::string> names;
  for (int i = 0; i < 50; i++) names.push_back("z" + std::to_string(i) + ".example");
  zones(names);
  checker.setSlaves({kSlaveA, kSlaveC});
  asker.setAll(kLocal, {Reply::serial, 1});
  asker.setAll(kSlaveA, {Reply::serial, 1});
  asker.setAll(kSlaveC, {Reply::serial, 1});
  // A good round first, so the slave goes from answering to silent and its pairs have a state to
  // lose.
  round();
  asker.silent.insert(kSlaveC.endpoint());
  for (int i = 0; i < 6; i++) {
    const auto before = clock.now();
    checker.runRound(local, 5s);
    // The fake time-out moves the clock by 2 s. Waiting for the 50 zones one after another would
    // take 100 s.
    EXPECT_EQ(clock.now() - before, 2s);  // one time-out
    clock.advance(60s);
  }
  Summary summary = checker.summary();
  EXPECT_EQ(countOf(summary.pairs, PairState::unreachable), 50u);
  EXPECT_EQ(countOf(summary.slaves[1].zones, PairState::unreachable), 50u);
  EXPECT_FALSE(summary.slaves[1].reachable);
  EXPECT_EQ(summary.slaves[1].why, "timed out");
  EXPECT_EQ(summary.problemZones, 50u);   // past the grace
  EXPECT_TRUE(summary.problems.empty());  // the slave is named instead

  asker.silent.clear();
  round();
  summary = checker.summary();
  EXPECT_TRUE(summary.slaves[1].reachable);
  EXPECT_EQ(countOf(summary.pairs, PairState::unreachable), 0u);
  // Two lines for the slave and none for its 50 zones, though they were past the grace.
  EXPECT_EQ(propagationLines(),
            (std::vector<std::string>{
                "[propagation] slave 192.0.2.3 does not answer (timed out) — its zones count as unreachable until it "
                "does",
                "[propagation] slave 192.0.2.3 answers again",
            }));
}

TEST_F(Rounds, TheZoneFilesStandInForALocalServerThatDoesNotAnswer) {
  zones({"a.example", "b.example"});
  checker.setSlaves({kSlaveA});
  asker.silent.insert(kLocal.endpoint());
  local.files = {{"a.example", 4}};
  asker.setAll(kSlaveA, {Reply::serial, 4});
  round();
  const Summary summary = checker.summary();
  EXPECT_EQ(countOf(summary.pairs, PairState::inSync), 1u);
  // Without a local serial the slave's is kept, not judged.
  EXPECT_EQ(countOf(summary.pairs, PairState::unchecked), 1u);
  EXPECT_EQ(summary.localSource, "zone files");
  // One read covers the zones of the round, not one read for each zone.
  ASSERT_EQ(local.fileReads.size(), 1u);
  EXPECT_EQ(local.fileReads[0], (std::vector<std::string>{"a.example", "b.example"}));
  EXPECT_EQ(propagationLines(),
            std::vector<std::string>{"[propagation] the DNS server at 127.0.0.1:53 does not answer (timed out) — local "
                                     "serials are read from the zone files"});
}

TEST_F(Rounds, ManyNewProblemsAreCountedInOneLine) {
  std::vector<std::string> names;
  // Starting at 100 keeps the numbers at three digits, so the order by name is the order by
  // number.
  for (int i = 0; i < 30; i++) names.push_back("z" + std::to_string(100 + i) + ".example");
  zones(names);
  checker.setSlaves({kSlaveA});
  asker.setAll(kLocal, {Reply::serial, 1});
  asker.setAll(kSlaveA, {Reply::refused});
  for (int i = 0; i < 6; i++) round();
  const auto lines = propagationLines();
  // Of 30 zones, 20 get a line of their own and the other 10 share the last one.
  ASSERT_EQ(lines.size(), kLoggedZonesPerRound + 1) << log.text();
  EXPECT_EQ(lines.back(), "[propagation] 10 more zones became problems this round");
  EXPECT_EQ(checker.summary().problems.size(), kListedProblems);
}

TEST(Cadence, GrowsWithTheZonesWithinADay) {
  struct Case {
    std::size_t zones;
    std::chrono::seconds interval, turn;
  };
  // The turn grows by one round for each 256 zones: 100000 / 256 is 390.6, rounded up to 391
  // rounds. It is held to 12 hours, since 1000000 zones would need 3907 rounds of a minute, about
  // 65 hours, and 100000 at 300 s about 33. With no zones and no interval it is 1 s, not zero.
  const Case cases[] = {
      {10, 60s, 60s},      {256, 60s, 60s},     {100000, 60s, 60s * 391},  // 6.5 hours
      {1000000, 60s, 12h}, {100000, 300s, 12h}, {0, 0s, 1s},
  };
  for (const auto& c : cases) EXPECT_EQ(cadenceFor(c.zones, c.interval).turn, c.turn) << c.zones;
}

// At 100k zones and three slaves, every zone is asked at every slave within
// a day of rounds a minute apart, none of them over the bound, and a zone
// uploaded meanwhile is asked in the next round.
TEST(Schedule, EveryZoneAtEverySlaveWithinADay) {
  testutil::FakeClock clock;
  testutil::FixedWallClock wall;
  FakeAsker asker(clock);
  FakeLocal local;
  Checker checker(asker, {.interval = 60s}, {.clock = clock, .wallClock = wall});
  constexpr std::size_t kZones = 100000;
  std::vector<std::string> names;
  for (std::size_t i = 0; i < kZones; i++) names.push_back("zone" + std::to_string(i) + ".example");
  checker.setZones(dns::ZoneList(names));
  checker.setSlaves({kSlaveA, kSlaveB, kSlaveC});
  for (const auto& server : {kLocal, kSlaveA, kSlaveB, kSlaveC}) asker.setAll(server, {Reply::serial, 1});

  // A day and a half: the longest any zone waits, from the start or from its
  // previous turn.
  constexpr std::size_t kDay = 24 * 60, kRounds = kDay * 3 / 2;
  // Round 0 stands for the start, so the wait for the first turn is measured as well.
  std::vector<std::size_t> lastAsked(kZones, 0);
  std::size_t longestWait = 0, mostQueries = 0;
  for (std::size_t r = 1; r <= kRounds; r++) {
    if (r == 700) {
      clock.advance(1s);
      checker.noteUploaded({"zone4242.example"});
    }
    asker.calls.clear();
    checker.runRound(local, 5s);
    std::size_t queries = 0;
    for (const auto& call : asker.calls) queries += call.size();
    mostQueries = std::max(mostQueries, queries);
    ASSERT_EQ(asker.calls.size(), 2u);  // the local server, then the slaves
    if (r == 700) {
      // An upload jumps the queue: its zone is the first the slaves are asked about.
      EXPECT_EQ(asker.calls[1].front(), kSlaveA.endpoint() + " zone4242.example");
    }
    for (const auto& query : asker.calls[1]) {
      // One slave is followed for the waits; the last check below, on 3 * kZones pairs, covers the
      // other two.
      if (!query.starts_with(kSlaveA.endpoint())) continue;
      // Skips the blank and "zone", five characters; stoul stops at the dot, so "zone4242.example"
      // gives 4242.
      const std::size_t zone = std::stoul(query.substr(query.find(' ') + 5));
      longestWait = std::max(longestWait, r - lastAsked[zone]);
      lastAsked[zone] = r;
    }
    clock.advance(60s);
  }
  // Closes the waits still open at the end. A zone that was never asked would otherwise not show;
  // here it counts 2161 rounds, over the day's 1440.
  for (std::size_t z = 0; z < kZones; z++) longestWait = std::max(longestWait, kRounds + 1 - lastAsked[z]);
  EXPECT_LE(longestWait, kDay);
  EXPECT_LE(mostQueries, kMaxQueriesPerRound);
  EXPECT_EQ(countOf(checker.summary().pairs, PairState::inSync), 3 * kZones);
}

// A few zones come round every round; rounds that fall a little earlier in
// their tick than the one before still find them due.
TEST_F(Rounds, AZoneDueEveryRoundIsAskedEveryRoundWhateverItsPlaceInTheTick) {
  zones({"a.example"});
  checker.setSlaves({kSlaveA});
  asker.setAll(kLocal, {Reply::serial, 3});
  asker.setAll(kSlaveA, {Reply::serial, 3});
  // The rounds start at 4, 60, 123 and 181 s. The gaps of 56 and 58 s are shorter than the
  // interval, and the zone must still be due.
  for (auto late : {4s, 0s, 3s, 1s}) {
    clock.advance(late);
    checker.runRound(local, 5s);
    clock.advance(60s - late);
  }
  ASSERT_EQ(asker.calls.size(), 8u);
  for (std::size_t i = 1; i < asker.calls.size(); i += 2) {
    EXPECT_EQ(asker.calls[i], std::vector<std::string>{"192.0.2.1:53 a.example"}) << "round " << i / 2;
  }
}
