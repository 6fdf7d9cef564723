/*
 * Checks how backendManager settles on a DNS engine at start-up and when it switches later. The
 * manager's callbacks for detecting, building and validating are replaced by scripted ones, so
 * each test sets up the answers, calls Initialize or MaybeReprobe, then reads the recorded calls,
 * the active engine and the captured log. Initialize weighs the configured engine against the
 * detected one, while MaybeReprobe counts ticks and probes again when enough have passed. The last
 * test keeps the manager's own validation to show what it asks of a backend.
 */
#include "agent/backend_manager.h"

#include <gtest/gtest.h>

#include "fakes.h"
#include "logging/logging.h"

using namespace vodarurer;
using namespace vodarurer::agent;
using namespace vodarurer::agent::testing;

namespace {

// A manager whose detection answers from a script and whose backends are
// fakes, each engine healthy unless the test says otherwise.
struct ManagerFixture {
  config::Config cfg;
  std::vector<std::string> detections;  // answers of the detector, in order
  // Recorded even when the script has run out, so its size counts probes, not answers.
  std::vector<std::pair<int, std::chrono::nanoseconds>> detectCalls;
  std::map<std::string, Status> validation;  // per engine; absent means valid
  std::vector<std::string> built;
  logging::Capture log;

  // The callbacks hold a pointer to this fixture, so it must outlive the manager; the tests
  // declare it first for that reason.
  std::unique_ptr<backendManager> make() {
    auto m = std::make_unique<backendManager>(nullptr, cfg);
    m->detectFn = [this](int attempts, std::chrono::nanoseconds wait) -> std::optional<dns::EngineKind> {
      detectCalls.emplace_back(attempts, wait);
      // A script that has run out answers as a host where no engine is found.
      if (detections.empty()) return std::nullopt;
      std::string d = detections.front();
      detections.erase(detections.begin());
      return dns::parseEngineKind(d);
    };
    m->newBackendFn = [this](dns::EngineKind engine) -> BackendPtr {
      // Noted before validation, so an engine that is built and then rejected is listed too.
      built.emplace_back(dns::engineName(engine));
      return std::make_shared<FakeBackend>(engine);
    };
    m->validateFn = [this](dns::EngineKind engine, dns::Engine&) -> Status {
      auto it = validation.find(std::string(dns::engineName(engine)));
      return it == validation.end() ? Status{} : it->second;
    };
    return m;
  }
};

}  // namespace

TEST(BackendManager, InitializeDecisionTable) {
  struct Case {
    std::string configured;
    // One answer is used up per probe. With "bind" configured and a single "powerdns" answer, a
    // probe made before trying bind would take that answer and leave none for the fallback.
    std::vector<std::string> detections;
    std::map<std::string, Status> validation;
    // Rejected attempts count: {"bind", "powerdns"} means bind was built, failed validation and
    // gave way to powerdns. {"bind", "bind"} means the fallback builds the detected engine afresh,
    // even though the same engine has just failed as the configured one.
    std::vector<std::string> builtWant;
    std::string activeWant;
  } cases[] = {
      {"powerdns", {"bind"}, {}, {"bind"}, "bind"},
      {"powerdns", {"bind"}, {{"bind", fail("named_conf_path is empty")}}, {"bind", "powerdns"}, "powerdns"},
      {"powerdns", {""}, {}, {"powerdns"}, "powerdns"},
      {"bind", {}, {}, {"bind"}, "bind"},
      {"bind", {"powerdns"}, {{"bind", fail("bad")}}, {"bind", "powerdns"}, "powerdns"},
      {"knot", {"bind"}, {}, {"bind"}, "bind"},
      {"", {"powerdns"}, {}, {"powerdns"}, "powerdns"},
      {"", {""}, {}, {}, ""},
      {"bind", {"bind"}, {{"bind", fail("bad")}}, {"bind", "bind"}, ""},
  };
  for (const auto& c : cases) {
    ManagerFixture f;
    f.cfg.DNSServer = c.configured;
    f.detections = c.detections;
    f.validation = c.validation;
    auto m = f.make();
    m->Initialize();
    EXPECT_EQ(f.built, c.builtWant) << "configured=" << c.configured;
    EXPECT_EQ(m->ActiveEngine(), c.activeWant) << "configured=" << c.configured;
    // Active() is null exactly when ActiveEngine() is empty, so callers may test either.
    EXPECT_EQ(m->Active() != nullptr, !c.activeWant.empty());
  }
}

TEST(BackendManager, DetectionArgumentsAndLogLines) {
  ManagerFixture f;
  f.cfg.DNSServer = "powerdns";
  // One answer for the probe before the configured engine is tried, one for the fallback after it
  // fails.
  f.detections = {"bind", "bind"};
  // Both engines fail, so a single Initialize passes through each stage down to degraded mode.
  f.validation = {{"bind", fail("named_conf_path is empty")}, {"powerdns", fail("pdnsutil broken")}};
  auto m = f.make();
  m->Initialize();
  ASSERT_EQ(f.detectCalls.size(), 2u);
  // The early probe is a single attempt without waiting; the fallback may try three times, two
  // seconds apart.
  EXPECT_EQ(f.detectCalls[0], std::make_pair(1, std::chrono::nanoseconds(0)));
  EXPECT_EQ(f.detectCalls[1], std::make_pair(3, std::chrono::nanoseconds(std::chrono::seconds(2))));
  // The whole log is compared, so an added, reworded or reordered line fails here.
  EXPECT_EQ(f.log.lines(),
            (std::vector<std::string>{
                "[dns-manager] configured engine=\"powerdns\" but detected running engine=\"bind\"; preferring "
                "autodetected bind",
                "[dns-manager] autodetect-override backend validation failed for \"bind\": named_conf_path is empty",
                "[dns-manager] autodetect override to \"bind\" failed; continuing with configured engine fallback",
                "[dns-manager] configured engine=\"powerdns\" (preferred)",
                "[dns-manager] configured backend validation failed for \"powerdns\": pdnsutil broken",
                "[dns-manager] configured engine \"powerdns\" failed validation; trying autodetect fallback",
                "[dns-manager] autodetected engine=\"bind\"",
                "[dns-manager] autodetect backend validation failed for \"bind\": named_conf_path is empty",
                "[dns-manager] autodetected engine \"bind\" failed validation; entering degraded no-backend mode",
                "[dns-manager] degraded mode: no backend selected (will retry on periodic detect)",
            }));
}

// About every five minutes, counted in ticks: the detector is asked at the
// every-th tick and not before.
TEST(BackendManager, ReprobeCadence) {
  struct Case {
    // Ticks per probe are 300 s divided by the interval, rounded down and at least 1: 45 gives 6,
    // 400 gives 1. An interval of zero or less gives 10.
    std::int64_t interval, every;
  } cases[] = {{60, 5}, {45, 6}, {400, 1}, {0, 10}, {-3, 10}, {300, 1}};
  for (const auto& c : cases) {
    ManagerFixture f;
    f.cfg.Interval = c.interval;
    // Initialize is left out, so the probes counted below all come from MaybeReprobe.
    auto m = f.make();
    for (std::int64_t tick = 1; tick < c.every; tick++) m->MaybeReprobe();
    EXPECT_TRUE(f.detectCalls.empty()) << c.interval;
    m->MaybeReprobe();
    EXPECT_EQ(f.detectCalls.size(), 1u) << c.interval;
    // The count starts over after a probe, so the second takes as many ticks as the first.
    for (std::int64_t tick = 1; tick < c.every; tick++) m->MaybeReprobe();
    EXPECT_EQ(f.detectCalls.size(), 1u) << c.interval;
    m->MaybeReprobe();
    EXPECT_EQ(f.detectCalls.size(), 2u) << c.interval;
  }
}

TEST(BackendManager, ReprobeSwitchesOnlyThroughTheGuardrails) {
  ManagerFixture f;
  f.cfg.Interval = 100;  // every 3rd tick
  f.detections = {""};
  auto m = f.make();
  m->Initialize();
  EXPECT_EQ(m->ActiveEngine(), "");

  f.detections = {"powerdns"};
  m->MaybeReprobe();
  m->MaybeReprobe();
  // The one call so far is the probe Initialize made.
  EXPECT_EQ(f.detectCalls.size(), 1u) << "no probe before the third tick";
  m->MaybeReprobe();
  EXPECT_EQ(m->ActiveEngine(), "powerdns");
  EXPECT_TRUE(f.log.contains("[dns-manager] periodic detect: engine changed detected=\"powerdns\" active=\"\""));
  EXPECT_TRUE(f.log.contains("[dns-manager] switched backend to \"powerdns\""));

  f.validation["bind"] = fail("not healthy");
  f.detections = {"bind"};
  // Three ticks make one probe, which uses up the one scripted answer.
  for (int i = 0; i < 3; i++) m->MaybeReprobe();
  EXPECT_EQ(m->ActiveEngine(), "powerdns");
  EXPECT_TRUE(f.log.contains("[dns-manager] switch to \"bind\" rejected by guardrails; keeping active=\"powerdns\""));

  // Finding nothing is no reason to drop a working backend: powerdns stays active.
  f.detections = {""};
  for (int i = 0; i < 3; i++) m->MaybeReprobe();
  EXPECT_TRUE(f.log.contains("[dns-manager] periodic detect: no engine detected; keeping current backend"));
  // Engine names are matched without regard to case, so this is the active engine and no switch.
  f.detections = {"PowerDNS"};
  for (int i = 0; i < 3; i++) m->MaybeReprobe();
  EXPECT_TRUE(f.log.contains("[dns-manager] periodic detect: engine unchanged (powerdns)"));
  EXPECT_EQ(m->ActiveEngine(), "powerdns");
}

TEST(BackendManager, DegradedLineIsLoggedOncePerDegradation) {
  ManagerFixture f;
  auto m = f.make();
  m->Initialize();
  // Still degraded from the first call, so the line must not be repeated.
  m->Initialize();
  int count = 0;
  for (const auto& l : f.log.lines()) count += l.starts_with("[dns-manager] degraded mode:");
  EXPECT_EQ(count, 1);
}

TEST(BackendManager, DefaultGuardrailsAreTheEnginesValidationAndHealthCheck) {
  config::Config cfg;
  cfg.DNSServer = "bind";
  // The same fake is handed out at each build, so changes made to it between Initialize calls
  // reach the manager.
  auto engine = std::make_shared<FakeBackend>();
  engine->validation = fail("named_conf_path is empty");
  logging::Capture log;
  backendManager m(nullptr, cfg);
  // Detection finds nothing, so no fallback can stand in for the configured engine.
  m.detectFn = [](int, std::chrono::nanoseconds) { return std::optional<dns::EngineKind>(); };
  m.newBackendFn = [&](dns::EngineKind) -> BackendPtr { return engine; };
  m.Initialize();
  EXPECT_TRUE(log.contains("[dns-manager] configured backend validation failed for \"bind\": named_conf_path is empty"));

  // Validation passes now, which leaves the health check as the one ground for refusing bind.
  engine->validation = {};
  engine->health = fail("bind config health check failed: unbalanced braces in /etc/bind/named.conf");
  m.Initialize();
  EXPECT_TRUE(log.contains("[dns-manager] configured backend health check failed for \"bind\": bind config health "
                           "check failed: unbalanced braces in /etc/bind/named.conf"));
  EXPECT_EQ(m.ActiveEngine(), "");

  // The same manager leaves degraded mode once its engine passes both checks; no new one is
  // needed.
  engine->health = {};
  m.Initialize();
  EXPECT_EQ(m.ActiveEngine(), "bind");
}
