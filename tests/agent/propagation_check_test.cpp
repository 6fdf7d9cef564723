// The propagation check as the loop runs it: the controller's slaves and
// the zones the sync knows, a round at the end of each tick within what is
// left of the interval, the zones found new timed from their upload, and
// what it found in the tick's record.
#include <gtest/gtest.h>

#include "agent/agent.h"
#include "fakes.h"
#include "logging/logging.h"
#include "propagation/status_member.h"
#include "metrics/propagation.h"
#include "status/check.h"
#include "status/document.h"
#include "status/rfc3339.h"
#include "status/snapshot.h"
#include "testutil/alert_rules.h"
#include "testutil/fake_clock.h"
#include "testutil/fake_soa_servers.h"
#include "testutil/memory_files.h"

using namespace vodarurer;
using namespace vodarurer::agent;
using namespace vodarurer::agent::testing;
using namespace std::chrono_literals;
using propagation::PairState;
using propagation::Reply;

namespace {

const dns::ServerAddress kLocal{"127.0.0.1", 53};
const dns::ServerAddress kSlave1{"192.0.2.1", 53}, kSlave2{"192.0.2.2", 53};

// The stand-in servers, and the time each question was given.
class TimedAsker : public testutil::FakeAsker {
 public:
  using FakeAsker::FakeAsker;
  std::vector<std::chrono::milliseconds> times;

  propagation::AskOutcome ask(const std::vector<dns::ServerAddress>& servers,
                              const std::vector<propagation::SoaQuery>& queries,
                              std::chrono::milliseconds time) override {
    times.push_back(time);
    return FakeAsker::ask(servers, queries, time);
  }
};

struct PropagationFixture : ::testing::Test {
  std::shared_ptr<FakeController> ctrl = std::make_shared<FakeController>();
  std::shared_ptr<FakeBackend> backend = std::make_shared<FakeBackend>();
  testutil::FakeClock clock;
  testutil::FixedWallClock wallClock;
  testutil::MemoryFiles files;
  std::shared_ptr<TimedAsker> asker = std::make_shared<TimedAsker>(clock);
  std::unique_ptr<Agent> agent;
  std::vector<status::TickSummary> ticks;
  logging::Capture log;

  void SetUp() override {
    ctrl->slaveIPs = std::vector<std::string>{"192.0.2.2", "192.0.2.1", "192.0.2.2", "not-an-address"};
    backend->localServer = [] { return std::make_unique<testutil::FakeLocal>(); };
    asker->setAll(kLocal, {Reply::serial, 5});
    make(true);
  }

  void make(bool checkPropagation) {
    config::Config cfg;
    cfg.Interval = 60;
    cfg.Controller = "controller.example.net";
    cfg.CheckPropagation = checkPropagation;
    const support::System system{.clock = clock, .files = files, .wallClock = wallClock};
    agent = std::make_unique<Agent>(ctrl, keptEngine(backend, cfg, system), Metadata{"v", "b", "c"}, cfg, system);
    agent->detectPanel = [] { return std::string("N/A"); };
    agent->buildOwners = [](const std::vector<std::string>&, const std::string&) { return controller::OwnerMap{}; };
    agent->askPropagationWith(asker);
    agent->watch.ticked = [this](const status::TickSummary& t) { ticks.push_back(t); };
  }

  // A tick at its beat, the next one an interval on.
  void tick() {
    const auto beat = clock.now();
    agent->tick();
    clock.advance(beat + 60s - clock.now());
  }
  const propagation::Summary& found() const { return *ticks.back().propagation; }
  std::size_t pairs(PairState state) const { return propagation::countOf(found().pairs, state); }
  std::vector<std::string> timed() const {
    std::vector<std::string> out;
    for (const auto& p : found().latest) out.push_back(p.zone + " " + p.slave);
    return out;
  }
};

}  // namespace

TEST_F(PropagationFixture, EachTickAsksTheControllersSlavesAboutTheZonesItKnows) {
  backend->zones = {"a.example", "B.Example."};
  asker->setAll(kSlave1, {Reply::serial, 5});
  asker->set(kSlave2, "a.example", {Reply::serial, 4});
  tick();
  // The local server first, then each slave once, on the DNS port.
  ASSERT_EQ(asker->calls.size(), 2u);
  EXPECT_EQ(asker->calls[0], (std::vector<std::string>{"127.0.0.1:53 a.example", "127.0.0.1:53 b.example"}));
  EXPECT_EQ(asker->calls[1], (std::vector<std::string>{"192.0.2.1:53 a.example", "192.0.2.2:53 a.example",
                                                       "192.0.2.1:53 b.example", "192.0.2.2:53 b.example"}));
  EXPECT_EQ(found().zones, 2u);
  EXPECT_EQ(found().checkedAt, wallClock.now());
  EXPECT_EQ(pairs(PairState::inSync), 2u);
  EXPECT_EQ(pairs(PairState::behind), 1u);
  EXPECT_EQ(pairs(PairState::missing), 1u);
  EXPECT_EQ(found().localSource, "127.0.0.1:53");

  // What the status file says of it.
  status::Progress progress{.version = "v"};
  progress.recordTick(ticks.back());
  EXPECT_EQ(status::statusDocument(progress)[propagation::kStatusKey]["pairs"]["missing"], 1);

  // A tick without the slave list asks the slaves it knows; the zones follow
  // the sync's: a zone gone from one listing is known until the next one
  // misses it too.
  ctrl->slaveIPs = fail("unreachable");
  backend->zones = {"a.example"};
  tick();
  asker->calls.clear();
  tick();
  ASSERT_EQ(asker->calls.size(), 2u);
  EXPECT_EQ(asker->calls[1], (std::vector<std::string>{"192.0.2.1:53 a.example", "192.0.2.2:53 a.example"}));
  EXPECT_EQ(found().zones, 1u);
}

// The time to the slaves is told of zones uploaded for the first time: not
// of the first listing's (which may have been served for long), nor of a
// full upload's, and of a zone whose upload went on at a later tick from
// that upload.
TEST_F(PropagationFixture, ZonesFoundNewAreTimedFromTheirUpload) {
  backend->zones = {"a.example"};
  tick();  // not served yet: the slaves refuse it
  asker->setAll(kSlave1, {Reply::serial, 5});
  asker->setAll(kSlave2, {Reply::serial, 5});
  tick();
  EXPECT_EQ(pairs(PairState::inSync), 2u);
  EXPECT_TRUE(found().latest.empty()) << "the first listing's zones are not timed";

  ctrl->heartbeats = {"recheck"};
  asker->setAll(kSlave2, {Reply::refused});
  tick();
  ASSERT_EQ(ctrl->uploads.size(), 2u) << "a full upload";
  EXPECT_EQ(pairs(PairState::missing), 1u);
  asker->setAll(kSlave2, {Reply::serial, 5});
  tick();
  EXPECT_EQ(pairs(PairState::inSync), 2u);
  EXPECT_TRUE(found().latest.empty()) << "a full upload's zones are not timed";

  // Two zones found new, the controller takes one this tick, the other the
  // next; neither is served at first.
  ctrl->acknowledgeAtMost = 1;
  backend->zones = {"a.example", "c.example", "d.example"};
  asker->defaults.clear();
  asker->setAll(kLocal, {Reply::serial, 5});
  asker->set(kSlave1, "a.example", {Reply::serial, 5});
  asker->set(kSlave2, "a.example", {Reply::serial, 5});
  tick();
  EXPECT_EQ(pairs(PairState::missing), 4u);
  clock.advance(30s);
  asker->setAll(kSlave1, {Reply::serial, 5});
  asker->setAll(kSlave2, {Reply::serial, 5});
  tick();
  EXPECT_EQ(ctrl->uploads.back(), std::vector<std::string>{"d.example"});
  EXPECT_EQ(pairs(PairState::inSync), 6u);
  EXPECT_EQ(timed(), (std::vector<std::string>{"d.example 192.0.2.2", "d.example 192.0.2.1", "c.example 192.0.2.2",
                                               "c.example 192.0.2.1"}));
  EXPECT_EQ(found().latest[3].seconds, 90);  // from the upload a tick and 30 s before
  EXPECT_EQ(found().latest[0].seconds, 0);
  EXPECT_EQ(found().lags.at("192.0.2.1").count, 2u);
}

// The round takes its time (a tenth of the interval, half of it for the
// local server) and never more than is left before the next beat.
TEST_F(PropagationFixture, TheRoundEndsBeforeTheNextBeat) {
  backend->zones = {"a.example"};
  asker->silent = {kSlave2.endpoint()};
  tick();
  EXPECT_EQ(asker->times, (std::vector<std::chrono::milliseconds>{2500ms, 5000ms}));
  EXPECT_EQ(ticks.back().duration, 2s) << "one time-out for the slave that answers nothing";
  EXPECT_FALSE(found().slaves[1].reachable);

  // An upload that takes most of the interval leaves the round the rest.
  ctrl->clock = &clock;
  ctrl->chunkTakes = 58s;
  backend->zones = {"a.example", "b.example"};
  asker->times.clear();
  tick();
  EXPECT_EQ(asker->times, (std::vector<std::chrono::milliseconds>{1000ms, 2000ms}));
  EXPECT_LE(ticks.back().duration, 60s);

  // One that takes all of it leaves none: no round, and what was found
  // before stays in the record.
  ctrl->chunkTakes = 60s;
  backend->zones = {"a.example", "b.example", "c.example"};
  asker->times.clear();
  tick();
  EXPECT_TRUE(asker->times.empty());
  ASSERT_TRUE(ticks.back().propagation);
  EXPECT_EQ(found().zones, 3u);
  EXPECT_FALSE(found().slaves[1].reachable);
}

// A slave that misses a zone is told of at once and warned of once it has
// missed it for the grace, five minutes: by --check on the status file and
// by the alert on the metrics the tick's record makes.
TEST_F(PropagationFixture, AZoneMissingBeyondTheGraceIsWarnedOf) {
  backend->zones = {"a.example"};
  asker->setAll(kSlave1, {Reply::serial, 5});
  status::Progress progress{.version = "v", .interval = 60s};
  const auto check = [&] {
    // The fake engine's coverage verdict is not what is looked at here.
    status::TickSummary tick = ticks.back();
    tick.slavesCoverage = dns::CoverageVerdict{};
    progress.recordTick(tick);
    nlohmann::json file = status::statusDocument(progress);
    file["updated_at"] = status::rfc3339(wallClock.now());
    file["pid"] = 77;
    auto snapshot = status::readSnapshot(file.dump());
    EXPECT_TRUE(snapshot) << snapshot.error().message();
    return status::checkSnapshot(*snapshot, true, wallClock.now(), {});
  };
  const auto alerts = [&] {
    const auto firing = testutil::firingAlerts(metrics::renderPropagation(found()), {"VodarurerZonesNotPropagated"});
    EXPECT_EQ(firing.failure, "");
    return firing.names;
  };
  for (int minute = 0; minute < 5; minute++) {
    tick();
    ASSERT_EQ(pairs(PairState::missing), 1u);
    const status::CheckResult within = check();
    EXPECT_EQ(within.state, status::CheckState::ok) << within.line;
  }
  EXPECT_EQ(alerts(), std::set<std::string>{});
  tick();
  EXPECT_EQ(found().problemZones, 1u);
  const status::CheckResult warned = check();
  EXPECT_EQ(warned.state, status::CheckState::warning);
  EXPECT_TRUE(warned.line.starts_with("VODARURER WARNING - 1 zone not served current by every slave; ")) << warned.line;
  EXPECT_EQ(alerts(), std::set<std::string>{"VodarurerZonesNotPropagated"});
  EXPECT_TRUE(log.contains("[propagation] a.example: missing (REFUSED) at 192.0.2.2 for 5m0s")) << log.text();
}

TEST_F(PropagationFixture, NothingIsAskedOrToldWithTheCheckOff) {
  make(false);
  backend->zones = {"a.example"};
  tick();
  tick();
  EXPECT_TRUE(asker->calls.empty());
  EXPECT_EQ(backend->localServersOpened, 0);
  EXPECT_FALSE(ticks.back().propagation);
  status::Progress progress{.version = "v"};
  progress.recordTick(ticks.back());
  EXPECT_FALSE(status::statusDocument(progress).contains(propagation::kStatusKey));
}

// Without a slave or a zone there is nothing to ask: the local server is not
// even opened, and the record says the check has not run.
TEST_F(PropagationFixture, NothingToAskIsNoRound) {
  ctrl->slaveIPs = std::vector<std::string>{};
  backend->zones = {"a.example"};
  tick();
  // Gone from two listings in a row: no zone is known any more.
  backend->zones = {};
  tick();
  tick();
  ctrl->slaveIPs = std::vector<std::string>{"192.0.2.1"};
  tick();
  EXPECT_EQ(backend->localServersOpened, 0);
  EXPECT_TRUE(asker->calls.empty());
  ASSERT_TRUE(ticks.back().propagation);
  EXPECT_FALSE(found().checkedAt);
}
