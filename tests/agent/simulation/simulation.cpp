/*
 * Plays a schedule of zone edits, damaged configuration reads, request faults and delays against
 * an Agent with the BIND engine, on a fake clock and in-memory files, and reports the sync rules
 * it broke. A schedule comes from a seed or from text, and both forms run the same way. For each
 * tick the run writes the configuration, arms the simulated controller with that tick's faults,
 * lets the agent work, and then judges the recorded calls and the store. The order matters: files
 * and faults must be in place before the agent ticks, and the checks build on what earlier ticks
 * sent and had acknowledged. A failing schedule is shrunk by running it again with events left
 * out.
 */
#include "simulation.h"

#include <algorithm>
#include <charconv>
#include <map>
#include <memory>
#include <random>
#include <set>

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include "agent/agent.h"
#include "controller/chunked_upload.h"
#include "dns/bind/backend.h"
#include "logging/logging.h"
#include "status/document.h"
#include "support/quiet_reading.h"
#include "testutil/fake_clock.h"
#include "testutil/fake_folder_watch.h"
#include "testutil/fake_runner.h"
#include "testutil/memory_files.h"

namespace vodarurer::agent::simulation {

namespace {

using Kind = Event::Kind;

// Zones are named z0 to z29. About half of them start out local, so some 15 zones, or four chunks
// of kChunk, are usual at the start.
constexpr int kLocalZones = 30;
// Ticks without any event after the last scheduled one. They are the time the agent has to bring
// the controller in line before converged() judges the end state.
constexpr int kQuietTicks = 3;
constexpr std::chrono::seconds kInterval{60};
constexpr std::size_t kChunk = 4;  // small, so that a few dozen zones make several chunks
constexpr const char* kNamedConf = "/etc/named/named.conf";
constexpr const char* kIncluded = "/etc/named/internal-zones.conf";
// Zones of the "external" view. The engine is set up for "internal", so sending one of these is a
// violation unless the fallback view may have been listed.
const std::vector<std::string> kOtherView = {"d0", "d1", "d2"};

// Schedules and local_ use short names such as "z3"; the configuration, the controller and the
// other sets of the run use "z3.example". Convert before comparing across the two.
std::string fqdn(const std::string& name) { return name + ".example"; }

// ---- the text of a schedule ----

const std::map<Listing, std::string> kListingWords = {{Listing::whole, "whole"},
                                                      {Listing::empty, "empty"},
                                                      {Listing::includeMissing, "include-missing"},
                                                      {Listing::viewMissing, "view-missing"},
                                                      {Listing::torn, "torn"}};
// These words are read by parseEvent and written by formatEvent and record, so changing one alters
// the transcripts and their digests and makes schedules noted down earlier unreadable.
const std::map<Endpoint, std::string> kEndpointWords = {{Endpoint::heartbeat, "heartbeat"},
                                                        {Endpoint::zoneList, "zone-list"},
                                                        {Endpoint::upload, "upload"},
                                                        {Endpoint::removal, "removal"}};
// A word must not contain a space, ':' or '#', because those separate the parts of a schedule;
// describe() also puts these words into the error messages the agent gets.
const std::map<Fault, std::string> kFaultWords = {
    {Fault::refused, "refused"},       {Fault::timedOut, "timed-out"},      {Fault::serverError, "5xx"},
    {Fault::tooMany, "429"},           {Fault::unauthorized, "401"},        {Fault::answerLost, "answer-lost"},
    {Fault::partial, "partial"},       {Fault::slow, "slow"}};

// Looks a word up backwards, from text to value, by walking the map; an unknown word gives
// nullopt, which parseEvent turns into its error.
template <typename T>
std::optional<T> wordOf(const std::map<T, std::string>& words, std::string_view word) {
  for (const auto& [value, text] : words) {
    if (text == word) return value;
  }
  return std::nullopt;
}

// Takes the text only if all of it is one int: "12" gives 12, while "", "12x" and a number too
// large for an int give nullopt. A minus sign is accepted, so callers that need a positive number
// check for it themselves.
std::optional<int> number(std::string_view text) {
  int value = 0;
  auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (ec != std::errc() || end != text.data() + text.size()) return std::nullopt;
  return value;
}

// Keeps empty parts: n separators give n+1 parts, so "a::b" gives "a", "" and "b", and an empty
// text gives one empty part. The parts point into `text`, which must outlive them.
std::vector<std::string_view> split(std::string_view text, char separator) {
  std::vector<std::string_view> parts;
  std::size_t start = 0;
  for (std::size_t at; (at = text.find(separator, start)) != std::string_view::npos; start = at + 1) {
    parts.push_back(text.substr(start, at - start));
  }
  parts.push_back(text.substr(start));
  return parts;
}

// The counterpart of parseEvent: what is written here must be read back there as the same event. A
// slow fault on the second upload request of tick 3 becomes "t3:fault:upload#1:slow:25", and a
// rewrite that drops a zone "t4:rewrite:3:z7".
std::string formatEvent(const Event& e) {
  const std::string tick = fmt::format("t{}:", e.tick);
  switch (e.kind) {
    case Kind::local:
      return "local:" + e.zone;
    case Kind::stored:
      return "stored:" + e.zone;
    case Kind::add:
      return tick + "add:" + e.zone;
    case Kind::remove:
      return tick + "remove:" + e.zone;
    case Kind::listing:
      return tick + "listing:" + kListingWords.at(e.listing);
    case Kind::fault:
      // Only a slow fault carries seconds, and parseEvent insists on exactly that.
      return tick + fmt::format("fault:{}#{}:{}", kEndpointWords.at(e.endpoint), e.request, kFaultWords.at(e.fault)) +
             (e.fault == Fault::slow ? fmt::format(":{}", e.seconds) : "");
    case Kind::recheck:
      return tick + "recheck";
    case Kind::delay:
      return tick + fmt::format("delay:{}", e.seconds);
    case Kind::slowdown:
      return tick + fmt::format("slowdown:{}", e.seconds);
    case Kind::rewrite:
      return tick + fmt::format("rewrite:{}", e.seconds) + (e.zone.empty() ? "" : ":" + e.zone);
  }
  return "";
}

// Tells the events apart by their first or second part and by the number of parts, so a part too
// many or too few is an error rather than being ignored. Zone names are copied out of `word` and
// not checked against those that generate() uses.
Result<Event> parseEvent(std::string_view word) {
  auto bad = [&] { return fail(fmt::format("not an event: {}", word)); };
  auto parts = split(word, ':');
  Event e;
  // The starting state has no tick, so these two are dealt with before a "t<number>" is asked for.
  if (parts.size() == 2 && (parts[0] == "local" || parts[0] == "stored")) {
    e.kind = parts[0] == "local" ? Kind::local : Kind::stored;
    e.zone = parts[1];
    return e;
  }
  if (parts.size() < 2 || !parts[0].starts_with('t')) return bad();
  auto tick = number(parts[0].substr(1));
  if (!tick) return bad();
  e.tick = *tick;
  const std::string_view what = parts[1];
  if (what == "recheck" && parts.size() == 2) {
    e.kind = Kind::recheck;
  } else if ((what == "add" || what == "remove") && parts.size() == 3) {
    e.kind = what == "add" ? Kind::add : Kind::remove;
    e.zone = parts[2];
  } else if (what == "listing" && parts.size() == 3) {
    auto listing = wordOf(kListingWords, parts[2]);
    if (!listing) return bad();
    e.kind = Kind::listing;
    e.listing = *listing;
  } else if (what == "rewrite" && (parts.size() == 3 || parts.size() == 4)) {
    auto seconds = number(parts[2]);
    // A rewrite spreads over its seconds, so it needs at least one; delay and slowdown have no
    // such lower bound here.
    if (!seconds || *seconds < 1) return bad();
    e.kind = Kind::rewrite;
    e.seconds = *seconds;
    if (parts.size() == 4) e.zone = parts[3];
  } else if ((what == "delay" || what == "slowdown") && parts.size() == 3) {
    auto seconds = number(parts[2]);
    if (!seconds) return bad();
    e.kind = what == "delay" ? Kind::delay : Kind::slowdown;
    e.seconds = *seconds;
  } else if (what == "fault" && (parts.size() == 4 || parts.size() == 5)) {
    auto target = split(parts[2], '#');
    if (target.size() != 2) return bad();
    auto endpoint = wordOf(kEndpointWords, target[0]);
    auto request = number(target[1]);
    auto fault = wordOf(kFaultWords, parts[3]);
    // The last condition compares two truths: a fifth part must be there if the fault is slow and
    // must be absent otherwise. "slow" without seconds is refused, and so is "refused:5".
    if (!endpoint || !request || !fault || (*fault == Fault::slow) != (parts.size() == 5)) return bad();
    e.kind = Kind::fault;
    e.endpoint = *endpoint;
    e.request = *request;
    e.fault = *fault;
    if (parts.size() == 5) {
      auto seconds = number(parts[4]);
      if (!seconds) return bad();
      e.seconds = *seconds;
    }
  } else {
    return bad();
  }
  return e;
}

// ---- the local side: named.conf as the schedule has it read ----

std::string zoneLines(const std::vector<std::string>& zones, const std::string& indent) {
  std::string out;
  for (const auto& z : zones) {
    out += fmt::format("{}zone \"{}\" {{ type primary; file \"{}.db\"; }};\n", indent, fqdn(z), z);
  }
  return out;
}

// Every other local zone stands in the include.
struct Split {
  std::vector<std::string> direct, included;
};

// Goes by position in the sorted set, not by name: of z1, z10, z2 and z3, z1 and z2 are direct,
// z10 and z3 included. Adding or removing one zone can therefore move the zones sorted after it to
// the other file, which changes both files at once.
Split split(const std::set<std::string>& local) {
  Split s;
  for (const auto& z : local) (s.direct.size() <= s.included.size() ? s.direct : s.included).push_back(z);
  return s;
}

// Writes named.conf and the include as the tick has them read; a file that
// changed was written at `writtenAt`, a while before the tick.
void writeConfiguration(testutil::MemoryFiles& files, const std::set<std::string>& local, Listing listing, int tick,
                        support::WallClock::TimePoint writtenAt) {
  // Copied before anything is written, because the comparison at the end needs the old texts to
  // tell which files changed.
  const std::map<std::string, std::string> before = files.files;
  const auto [direct, included] = split(local);
  const std::string external =
      "view \"external\" {\n  match-clients { any; };\n" + zoneLines(kOtherView, "  ") + "};\n";
  const std::string internal = "view \"internal\" {\n  match-clients { 127.0.0.1; };\n  include \"" +
                               std::string(kIncluded) + "\";\n" + zoneLines(direct, "  ") + "};\n";
  const std::string head = "options {\n  directory \"/var/named\";\n};\n";
  std::string conf = head + external + internal;
  // Written anew at each call, so it also replaces whatever an in-place rewrite left there since
  // the last tick.
  files.files[kIncluded] = zoneLines(included, "");
  switch (listing) {
    case Listing::whole:
      break;
    case Listing::empty:
      conf.clear();
      break;
    case Listing::includeMissing:
      files.files.erase(kIncluded);
      break;
    case Listing::viewMissing:
      conf = head + external;
      break;
    case Listing::torn:
      // A panel's rewrite caught half-way: somewhere past the options.
      conf.resize(head.size() + std::size_t(tick * 7919) % (conf.size() - head.size()));
      break;
  }
  files.files[kNamedConf] = conf;
  for (const auto& [path, text] : files.files) {
    // A file with unchanged text keeps its old modification time, as it would on a disk nobody
    // wrote to; stamping it anyway would make it look freshly edited on each tick.
    auto was = before.find(path);
    if (was == before.end() || was->second != text) files.modified[path] = writtenAt;
  }
}

// ---- the controller ----

// What one request did, in the order the tick made them.
struct Call {
  // Whether the agent saw an answer and what happened in the store are kept apart: after a lost
  // answer `ok` is false, though `deleted` may list zones, or the store may hold the chunk's
  // zones.
  Endpoint endpoint;
  bool ok = true;
  bool recheck = false;
  std::vector<std::string> zones{};         // sent in an upload chunk, asked to be removed
  std::vector<std::string> acknowledged{};  // of an upload chunk
  std::vector<std::string> deleted{};       // removed from the store by a removal
};

// Holds the stored zones as a plain set, fails requests on order and writes each judged request
// into `calls`. Requests are numbered per endpoint from 0, starting over at beginTick.
class SimController : public controller::API {
 public:
  explicit SimController(testutil::FakeClock& clock) : clock_(clock) {}

  std::set<std::string> stored;
  std::vector<Call> calls;  // of the tick under way

  // Must come before the agent's tick. What it sets stays in force until the next call, so syncs
  // started by the change watch between two ticks go on with the same request numbers and can
  // still meet this tick's faults.
  void beginTick(std::vector<Event> faults, bool recheck, std::chrono::seconds chunkTakes) {
    faults_ = std::move(faults);
    recheck_ = recheck;
    chunkTakes_ = chunkTakes;
    calls.clear();
    counts_.clear();
  }

  Result<std::string> SendLastSeenMsg() override {
    Call call{Endpoint::heartbeat};
    auto fault = take(Endpoint::heartbeat);
    call.ok = !fault;
    // A failed heartbeat brings no answer, so the recheck asked for is not delivered with it;
    // check() must then not expect a full upload on its account.
    call.recheck = call.ok && recheck_;
    calls.push_back(call);
    if (fault) return fail(describe(*fault));
    return std::string(call.recheck ? "recheck" : "");
  }
  Status SendVersion(const std::string&) override { return {}; }
  Status SendPanelInfo(const std::string&) override { return {}; }
  Status SendDNSServerType(const std::string&) override { return {}; }
  Result<std::vector<std::string>> FetchSlaveIPs() override { return fail("no slaves in the simulation"); }

  // The same object while nothing stored changed, as a controller that
  // answers 304 gives it.
  Result<controller::ControllerZones> FetchControllerZones(std::size_t) override {
    auto fault = take(Endpoint::zoneList);
    calls.push_back({Endpoint::zoneList, !fault});
    if (fault) return fail(describe(*fault));
    // The test for null makes the first fetch build a list even when the store is empty, since
    // `stored` then equals the empty `listedFrom_`.
    if (!listed_ || stored != listedFrom_) {
      listedFrom_ = stored;
      listed_ = std::make_shared<const dns::ZoneList>(stored.begin(), stored.end());
    }
    return listed_;
  }

  Status SendZonesRemoval(const std::vector<std::string>& zones) override {
    Call call{Endpoint::removal};
    call.zones = zones;
    auto fault = take(Endpoint::removal);
    // A lost answer means the work was done and only the reply failed, so the zones go although
    // the agent is told of an error. With the other faults the store stays as it was.
    if (!fault || *fault == Fault::answerLost) {
      for (const auto& z : zones) {
        // Only zones that were really stored count as deleted. When the agent repeats a removal
        // whose answer was lost, the second call deletes nothing and gives check() nothing to
        // object to.
        if (stored.erase(z) > 0) call.deleted.push_back(z);
      }
    }
    call.ok = !fault;
    calls.push_back(call);
    if (fault) return fail(describe(*fault));
    return {};
  }

  controller::UploadOutcome bulkInsert(const std::vector<std::string>& zones, const controller::OwnerMap*,
                                       support::Clock::TimePoint until,
                                       const controller::UploadProgress& progress) override {
    // Sends the zones from `first` on, `count` of them, as one request. Its errors go back to
    // uploadInChunks, which decides whether to carry on.
    auto send = [&](std::size_t first, std::size_t count) -> Result<controller::Acknowledgement> {
      Call call{Endpoint::upload};
      call.zones.assign(zones.begin() + std::ptrdiff_t(first), zones.begin() + std::ptrdiff_t(first + count));
      const auto fault = take(Endpoint::upload);
      // The time passes before the answer, for failed chunks as well, on the same clock that
      // uploadInChunks gets along with `until`; this is how slow chunks use up the time for the
      // upload. take() has just set slowSeconds_ for this request.
      clock_.advance(fault == Fault::slow ? std::chrono::seconds(slowSeconds_) : chunkTakes_);
      std::size_t taken = count;
      // A partial chunk stores and acknowledges its first half, rounded down: two zones of four,
      // one of three, none of one.
      if (fault == Fault::partial) taken = count / 2;
      // `acts` says whether the store changes, call.ok whether the agent hears of it. They differ
      // for a lost answer: the zones are stored but not acknowledged, so the agent may send them
      // again without breaking a rule.
      const bool acts = !fault || fault == Fault::answerLost || fault == Fault::partial || fault == Fault::slow;
      if (acts) stored.insert(call.zones.begin(), call.zones.begin() + std::ptrdiff_t(taken));
      call.ok = !fault || fault == Fault::partial || fault == Fault::slow;
      if (call.ok) call.acknowledged.assign(call.zones.begin(), call.zones.begin() + std::ptrdiff_t(taken));
      calls.push_back(call);
      if (!call.ok) return fail(describe(*fault));
      return controller::Acknowledgement{.acknowledged = std::int64_t(taken)};
    };
    return controller::uploadInChunks(zones.size(), until, clock_, send, progress, kChunk);
  }

 private:
  // The fault scheduled for this request of the endpoint, if any.
  std::optional<Fault> take(Endpoint endpoint) {
    // Counts the request whether or not a fault hits it, so upload#2 means the third chunk of the
    // tick even if the first two went well. If two faults name the same request, the first in the
    // schedule wins.
    const int request = counts_[endpoint]++;
    for (const auto& e : faults_) {
      if (e.endpoint == endpoint && e.request == request) {
        slowSeconds_ = e.seconds;
        return e.fault;
      }
    }
    return std::nullopt;
  }

  static std::string describe(Fault fault) { return "simulated " + kFaultWords.at(fault); }

  testutil::FakeClock& clock_;
  std::vector<Event> faults_;
  bool recheck_ = false;
  int slowSeconds_ = 0;
  std::chrono::seconds chunkTakes_{1};
  std::map<Endpoint, int> counts_;
  controller::ControllerZones listed_;
  std::set<std::string> listedFrom_;
};

// ---- the engine, as the run sees its readings ----

// One listing the engine made: when it began, what it listed, and whether
// the files it read had stood still (as the run wrote them).
struct Reading {
  // Full names, as the engine listed them.
  std::set<std::string> zones;
  bool quiet = false;
};

// The BIND engine, each listing of it written down.
class SeenEngine final : public dns::Engine {
 public:
  SeenEngine(dns::EnginePtr engine, std::function<bool()> quietNow) : engine_(std::move(engine)), quietNow_(quietNow) {}
  std::vector<Reading> readings;

  Status HealthCheck() override { return engine_->HealthCheck(); }
  bool LastListingComplete() override { return engine_->LastListingComplete(); }
  dns::ZoneList ListLocalZones() override {
    // Asked before the listing is made, so that it describes the files as the engine found them
    // when it began.
    Reading reading{.quiet = quietNow_()};
    dns::ZoneList zones = engine_->ListLocalZones();
    for (const auto zone : zones) reading.zones.emplace(zone);
    readings.push_back(std::move(reading));
    return zones;
  }
  void Reload() override { engine_->Reload(); }
  dns::EngineKind Kind() const override { return engine_->Kind(); }
  Status Validate() override { return engine_->Validate(); }
  bool EnsureSlaves(const dns::SlaveList& slaves) override { return engine_->EnsureSlaves(slaves); }
  void ReloadAfterEdit() override { engine_->ReloadAfterEdit(); }
  bool ReloadPending() const override { return engine_->ReloadPending(); }
  dns::CoverageVerdict CheckCoverage(const dns::SlaveList& slaves, dns::CoverageLog& log) override {
    return engine_->CheckCoverage(slaves, log);
  }
  std::shared_ptr<const support::WatchList> ListingSources() override { return engine_->ListingSources(); }
  dns::HealthReport Audit(const dns::SlaveList& nodes) override { return engine_->Audit(nodes); }
  Result<bool> RemoveManagedBlock() override { return engine_->RemoveManagedBlock(); }
  std::unique_ptr<dns::LocalServer> OpenLocalServer() override { return engine_->OpenLocalServer(); }

 private:
  dns::EnginePtr engine_;
  std::function<bool()> quietNow_;
};

// ---- the run ----

// The include's lines appear this long after the tick before, one by one.
constexpr std::chrono::seconds kRewriteAfterTick{5};

// One run of one schedule: the constructor builds the world before tick 0, and go() plays it
// through once. Callbacks hold `this`, so the object must stay where it is, and it keeps only a
// reference to the schedule, which must outlive it.
class Run {
 public:
  explicit Run(const Schedule& schedule) : schedule_(schedule) {
    for (const auto& e : schedule) {
      if (e.kind == Kind::local) local_.insert(e.zone);
      if (e.kind == Kind::stored) controller_->stored.insert(fqdn(e.zone));
      // Zones that a later tick adds count as known from the start, so everLocal_ answers whether
      // a zone is local at any time in the schedule.
      if (e.kind == Kind::add) everLocal_.insert(fqdn(e.zone));
      watching_ = watching_ || e.kind == Kind::rewrite;
      lastTick_ = std::max(lastTick_, e.tick);
    }
    for (const auto& z : local_) everLocal_.insert(fqdn(z));
    // Zones found at the controller at the start need no upload from here to explain them.
    before_ = controller_->stored;
    // The files must exist before the engine is built on them; the hour puts their last change
    // well before the first tick.
    write(Listing::whole, 0, wall_.now() - std::chrono::hours(1));
    config::Config cfg;
    cfg.Interval = kInterval.count();
    // The propagation check would ask real name servers; what is simulated
    // here is the zone sync.
    cfg.CheckPropagation = false;
    cfg.WatchChanges = watching_;
    const support::System system{
        .runner = runner_, .clock = clock_, .files = files_, .wallClock = wall_, .folderWatcher = watcher_};
    // Quiet means that the newest write is at least kQuietMoment old. It is worked out from the
    // run's own writes and not from the daemon's judgement, so the two can be held against each
    // other.
    engine_ = std::make_shared<SeenEngine>(dns::bind::New(kNamedConf, "internal", {}, system),
                                           [this] { return lastWrite_ + support::kQuietMoment <= wall_.now(); });
    auto engines = std::make_unique<backendManager>(engine_, cfg, system);
    // This and the two hooks below answer with fixed values, so that the outcome does not depend
    // on the machine the simulation runs on.
    engines->detectFn = [](int, std::chrono::nanoseconds) { return std::optional<dns::EngineKind>(); };
    agent_ = std::make_unique<Agent>(controller_, std::move(engines), Metadata{"sim", "sim", "sim"}, cfg, system);
    agent_->detectPanel = [] { return std::string("N/A"); };
    agent_->buildOwners = [](const std::vector<std::string>&, const std::string&) { return controller::OwnerMap{}; };
    // What each pass (the tick, and the syncs of changes after it) asked of
    // the controller, and what the status file says after it.
    agent_->watch.ticked = [this](const status::TickSummary& tick) {
      progress_.recordTick(tick);
      Pass pass{
          .status = status::tickMembers(progress_), .log = quietLog_.lines(), .readings = engine_->readings.size()};
      quietLog_.clear();
      // Takes only the calls made since the pass before: if the tick made three and a sync two
      // more, the first pass gets calls 0 to 2 and the second 3 and 4. The log is cleared for the
      // same reason.
      pass.calls.assign(controller_->calls.begin() + std::ptrdiff_t(callsTaken_), controller_->calls.end());
      callsTaken_ = controller_->calls.size();
      passes_.push_back(std::move(pass));
    };
  }

  Outcome go() {
    // With the last event in tick 5 this is 9: ticks 0 to 5 follow the schedule, and 6 to 8 are
    // quiet. The first tick with a violation ends the run, because later ones would mostly report
    // its consequences.
    const int ticks = lastTick_ + 1 + kQuietTicks;
    for (int t = 0; t < ticks && outcome_.clean(); t++) tick(t, t > lastTick_);
    if (outcome_.clean()) converged();
    return outcome_;
  }

 private:
  struct Pass {
    std::vector<Call> calls{};
    nlohmann::json status;
    std::vector<std::string> log;
    std::size_t readings = 0;  // the engine's listings up to its end
  };

  // Keeps lastWrite_ at the newest modification time of all the files, on which the quiet flag of
  // each reading rests.
  void write(Listing listing, int t, support::WallClock::TimePoint writtenAt) {
    writeConfiguration(files_, local_, listing, t, writtenAt);
    for (const auto& [path, at] : files_.modified) lastWrite_ = std::max(lastWrite_, at);
  }

  // Gathers the events of this tick, sets the scene, lets the agent run up to the next tick and
  // then judges. Several delays add up, whereas of several listings or slowdowns the last one
  // counts; adds and removes apply in schedule order.
  void tick(int t, bool quiet) {
    Listing listing = Listing::whole;
    std::vector<Event> faults;
    bool recheck = false;
    std::chrono::seconds delay{0};
    std::chrono::seconds chunkTakes{1};
    std::vector<Event> rewrites;
    for (const auto& e : schedule_) {
      if (e.tick != t) continue;
      if (e.kind == Kind::add) local_.insert(e.zone), everLocal_.insert(fqdn(e.zone));
      if (e.kind == Kind::remove) local_.erase(e.zone);
      if (e.kind == Kind::listing) listing = e.listing;
      if (e.kind == Kind::fault) faults.push_back(e);
      if (e.kind == Kind::recheck) recheck = true;
      if (e.kind == Kind::delay) delay += std::chrono::seconds(e.seconds);
      if (e.kind == Kind::slowdown) chunkTakes = std::chrono::seconds(e.seconds);
      if (e.kind == Kind::rewrite) rewrites.push_back(e);
    }
    if (quiet) {
      listing = Listing::whole, faults.clear(), recheck = false;
      delay = {}, chunkTakes = std::chrono::seconds(1);
    }
    // A read that surely met the configured view; before one, a read
    // without it lists the fallback view.
    if (listing == Listing::whole || listing == Listing::includeMissing) viewRead_ = true;
    if (!viewRead_) {
      for (const auto& z : kOtherView) fallbackListed_.insert(fqdn(z));
    }
    // What the tick reads was written during the interval, half of it ago.
    write(listing, t, wall_.now() + delay - kInterval / 2);
    controller_->beginTick(std::move(faults), recheck, chunkTakes);
    callsTaken_ = 0;
    passes_.clear();
    clock_.advance(delay);
    agent_->tick();
    betweenTicks(rewrites);
    // Recorded before the checks, so the transcript of a failing run includes the tick that
    // failed.
    record(t);
    // The passes are judged only after the time between the ticks has gone by, so local_ already
    // lacks a zone that a rewrite dropped in that time.
    for (const Pass& pass : passes_) check(t, pass);
    // Needs sent_ as check() has just filled it; run earlier, it would report the zones uploaded
    // in this very tick.
    for (const auto& z : controller_->stored) {
      if (!before_.contains(z) && !sent_.contains(z)) violation(t, z + " is stored but was never sent");
    }
  }

  // Until the next tick; the watch, when on, sees the rewrites of the
  // include and the syncs they start.
  void betweenTicks(const std::vector<Event>& rewrites) {
    // The beat is counted from the end of the tick's work, so time spent on slow chunks pushes the
    // next tick back and does not shorten the wait.
    const auto next = clock_.now() + kInterval;
    if (!watching_) {
      clock_.advance(kInterval);
      return;
    }
    for (const auto& e : rewrites) scheduleRewrite(e);
    support::CancelToken never;
    agent_->waitForBeat(never, next);
    // Tops up the clock if the wait ended early. If a sync ran past the beat, the clock is left as
    // it is, since it must not go back.
    if (clock_.now() < next) clock_.advance(next - clock_.now());
  }

  // A panel regenerating the include in place: truncated, then one line
  // after another over the rewrite's seconds (at most a fifth of a second
  // apart: a writer that leaves its file alone for a second has finished,
  // as far as the daemon can tell), ending as it began or without the zone
  // the rewrite leaves out (which goes when the file is whole).
  void scheduleRewrite(const Event& e) {
    std::vector<std::string> zones = split(local_).included;
    // True only if the zone stands in the include at this moment. A zone that is not local, or is
    // listed directly in named.conf, leaves the rewrite to end as it began, and local_ stays
    // untouched.
    const bool drops = std::erase(zones, e.zone) > 0;
    std::vector<std::string> lines;
    for (const auto& z : zones) lines.push_back(zoneLines({z}, ""));
    const auto start = clock_.now() + kRewriteAfterTick;
    const auto step = std::min<support::Clock::TimePoint::duration>(
        std::chrono::duration_cast<support::Clock::TimePoint::duration>(std::chrono::seconds(e.seconds) /
                                                                        std::max<std::size_t>(lines.size(), 1)),
        std::chrono::milliseconds(200));
    const support::FolderEvent event{"/etc/named", "internal-zones.conf"};
    // One change more than there are lines: change i writes the first i lines, so three lines give
    // an empty file, then one, two and three lines. The changes run after this function has
    // returned, which is why they hold copies of the lines and the event.
    for (std::size_t i = 0; i <= lines.size(); i++) {
      const bool last = i == lines.size();
      watcher_.script.push_back({.at = start + step * std::ptrdiff_t(i),
                                 .change =
                                     [this, lines, i, last, drops, e] {
                                       std::string text;
                                       for (std::size_t j = 0; j < i; j++) text += lines[j];
                                       files_.files[kIncluded] = text;
                                       files_.modified[kIncluded] = wall_.now();
                                       // Kept in step with the modification time, so that readings
                                       // made in the middle of a rewrite are not taken for quiet
                                       // ones.
                                       lastWrite_ = wall_.now();
                                       if (last && drops) local_.erase(e.zone);
                                     },
                                 .events = {event}});
    }
  }

  // Adds the tick to the transcript: the first pass under "tick", later ones under "sync", each
  // with its calls, status and log. The digest covers this text, so a change of its layout changes
  // the digest of each seed.
  void record(int t) {
    std::string& out = outcome_.decisions;
    for (std::size_t p = 0; p < passes_.size(); p++) {
      const Pass& pass = passes_[p];
      out += p == 0 ? fmt::format("tick {}\n", t) : "sync\n";
      for (const Call& call : pass.calls) {
        out += fmt::format("  {} {}{} [{}] acknowledged [{}] deleted [{}]\n", kEndpointWords.at(call.endpoint),
                           call.ok ? "ok" : "failed", call.recheck ? " recheck" : "", fmt::join(call.zones, " "),
                           fmt::join(call.acknowledged, " "), fmt::join(call.deleted, " "));
      }
      out += "  status " + pass.status.dump() + "\n";
      for (const auto& line : pass.log) out += "  log " + line + "\n";
    }
    // What was logged after the last pass (the watch, while it waited).
    for (const auto& line : quietLog_.lines()) out += "  log " + line + "\n";
    quietLog_.clear();
  }

  void violation(int t, const std::string& what) { outcome_.violations.push_back(fmt::format("tick {}: {}", t, what)); }

  // Whether the zone was listed by either of the last two quiet readings up
  // to the pass.
  bool inLastQuietReadings(const std::string& zone, std::size_t readings) const {
    // Walks back from the newest reading the pass could know and skips those made while files were
    // changing. If of readings 0 to 4 only 1, 2 and 4 were quiet, it looks at 4 and 2. With fewer
    // than two quiet ones it settles for those there are.
    int quietSeen = 0;
    for (std::size_t i = readings; i-- > 0 && quietSeen < 2;) {
      const Reading& r = engine_->readings[i];
      if (!r.quiet) continue;
      quietSeen++;
      if (r.zones.contains(zone)) return true;
    }
    return false;
  }

  // Goes through the calls in the order they were made, because each one changes what the next may
  // do: acknowledgements forbid sending again, while rechecks, recovered heartbeats and removals
  // permit it. Call it once per pass, in order.
  void check(int t, const Pass& pass) {
    std::set<std::string> local;
    for (const auto& z : local_) local.insert(fqdn(z));
    // The status as it stood after the pass is applied to all of its calls; a status without this
    // member counts as not holding.
    const bool holding = pass.status.value("holding_removals", false);
    for (const Call& call : pass.calls) {
      switch (call.endpoint) {
        case Endpoint::heartbeat:
          // A full upload follows a recheck, and the first heartbeat answered after one that failed.
          if (call.recheck || (call.ok && heartbeatFailed_)) acknowledged_.clear();
          // Comes after the line above, which needs to know how the heartbeat before this one
          // went. The value ends up being whether this one failed.
          heartbeatFailed_ = !call.ok || (heartbeatFailed_ && !call.ok);
          break;
        case Endpoint::zoneList:
          break;
        case Endpoint::upload:
          for (const auto& z : call.zones) {
            if (!everLocal_.contains(z) && !fallbackListed_.contains(z)) {
              violation(t, z + " was sent, but is no zone of the configured view");
            }
            if (acknowledged_.contains(z)) violation(t, z + " was sent again after the controller acknowledged it");
            // Counts failed chunks too, since one whose answer was lost may have been stored all
            // the same.
            sent_.insert(z);
          }
          // Added only after the loop, so that a chunk is measured against earlier
          // acknowledgements and not against its own.
          acknowledged_.insert(call.acknowledged.begin(), call.acknowledged.end());
          break;
        case Endpoint::removal:
          if (holding) violation(t, "a removal was asked for while removals are held: " + call.zones.front());
          // Done for failed removals as well: once the agent has asked for a zone to go, it may
          // send it again if it comes back.
          for (const auto& z : call.zones) acknowledged_.erase(z);
          // Only what really left the store is judged. Asking for a zone that is not stored does
          // no damage and passes here.
          for (const auto& z : call.deleted) {
            if (local.contains(z)) violation(t, z + " was removed at the controller while it exists locally");
            if (!everLocal_.contains(z) && !sent_.contains(z)) {
              violation(t, z + " was removed at the controller, but it was never local nor sent from here");
            }
            if (inLastQuietReadings(z, pass.readings)) {
              violation(t, z + " was removed at the controller, but one of the last two quiet readings listed it");
            }
          }
          break;
      }
    }
  }

  void converged() {
    // The number of the last tick played: with the last event in tick 5 it is 8.
    const int t = lastTick_ + kQuietTicks;
    for (const auto& z : local_) {
      if (!controller_->stored.contains(fqdn(z))) violation(t, fqdn(z) + " never reached the controller");
    }
    for (const auto& z : controller_->stored) {
      // Only zones sent from here have to be gone. One that was stored at the start and never
      // sent, such as f0, may stay. The suffix is cut off because local_ has short names:
      // "z3.example" is looked up as "z3".
      if (sent_.contains(z) && !local_.contains(z.substr(0, z.size() - std::string_view(".example").size()))) {
        violation(t, z + " stays at the controller though it is gone locally");
      }
    }
  }

  // The order of the members matters: the wall clock, the folder watcher and the controller are
  // built from clock_, which therefore has to be declared before them.
  const Schedule& schedule_;
  logging::Capture quietLog_;
  testutil::FakeClock clock_;
  testutil::FollowingWallClock wall_{clock_};
  testutil::FakeFolderWatcher watcher_{clock_};
  testutil::FakeRunner runner_;
  testutil::MemoryFiles files_;
  std::shared_ptr<SimController> controller_ = std::make_shared<SimController>(clock_);
  std::shared_ptr<SeenEngine> engine_;
  std::unique_ptr<Agent> agent_;
  status::Progress progress_{.version = "sim"};
  // The passes of the tick under way and after it; the calls they took.
  std::vector<Pass> passes_;
  // How many of the controller's calls already belong to a pass; set back to 0 in tick() together
  // with the list it counts.
  std::size_t callsTaken_ = 0;
  // With a rewrite scheduled, the change watch is on.
  bool watching_ = false;
  support::WallClock::TimePoint lastWrite_{};
  // Starts at -1 so that an empty schedule still plays its three quiet ticks, 0 to 2.
  int lastTick_ = -1;
  std::set<std::string> local_;      // short names, as the schedule writes them
  std::set<std::string> everLocal_;  // full names
  std::set<std::string> before_;     // stored before the first tick
  // Full names of zones that were in any upload request, answered or not; nothing is taken out
  // again.
  std::set<std::string> sent_;
  // Full names the controller has confirmed and the agent must not send again until something
  // clears them in check().
  std::set<std::string> acknowledged_;
  bool heartbeatFailed_ = false;
  // Until the configured view has been read, a read without it is taken for
  // a setting naming a view that is not there, which the fallback stands in
  // for; after, for a torn read.
  bool viewRead_ = false;
  std::set<std::string> fallbackListed_;  // full names
  Outcome outcome_;
};

}  // namespace

std::string format(const Schedule& schedule) {
  std::string out;
  for (const auto& e : schedule) out += (out.empty() ? "" : " ") + formatEvent(e);
  return out;
}

// Accepts what format() writes; extra spaces are skipped, and an empty text gives an empty
// schedule. The first word that is no event fails the whole text, so a typing error cannot quietly
// weaken a replay.
Result<Schedule> parse(std::string_view text) {
  Schedule schedule;
  for (auto word : split(text, ' ')) {
    if (word.empty()) continue;
    auto e = parseEvent(word);
    if (!e) return fail(e.error());
    schedule.push_back(*e);
  }
  return schedule;
}

// The same seed must give the same schedule everywhere. That is why it uses std::mt19937, whose
// sequence the standard fixes, with plain remainders in place of the library's distributions,
// whose results may differ between implementations. Each draw shifts those after it, so adding or
// reordering one changes the schedules of existing seeds.
Schedule generate(unsigned seed) {
  std::mt19937 rng(seed);
  auto chance = [&](int percent) { return int(rng() % 100) < percent; };
  auto pick = [&](int n) { return int(rng() % unsigned(n)); };
  auto zone = [&] { return fmt::format("z{}", pick(kLocalZones)); };
  Schedule s;
  for (int i = 0; i < kLocalZones; i++) {
    const std::string z = fmt::format("z{}", i);
    if (chance(50)) s.push_back({.kind = Kind::local, .zone = z});
    if (chance(15)) s.push_back({.kind = Kind::stored, .zone = z});
  }
  // Zones that are never local, so removing one is a violation: the agent must leave alone what it
  // neither had nor sent.
  for (const char* foreign : {"f0", "f1"}) {
    if (chance(50)) s.push_back({.kind = Kind::stored, .zone = foreign});
  }
  const std::vector<Fault> requestFaults = {Fault::refused, Fault::timedOut, Fault::serverError, Fault::tooMany,
                                            Fault::unauthorized};
  const std::vector<Fault> actingFaults = {Fault::refused, Fault::timedOut,   Fault::serverError, Fault::tooMany,
                                           Fault::unauthorized, Fault::answerLost, Fault::partial, Fault::slow};
  // Between 6 and 24 ticks, before the quiet ones that the run adds.
  const int ticks = 6 + pick(19);
  for (int t = 0; t < ticks; t++) {
    if (chance(25)) s.push_back({.kind = Kind::add, .tick = t, .zone = zone()});
    if (chance(20)) s.push_back({.kind = Kind::remove, .tick = t, .zone = zone()});
    if (chance(5)) {
      // A burst of 5 to 14 additions; the same zone may be drawn twice, which the set of local
      // zones absorbs.
      for (int n = 5 + pick(10); n > 0; n--) s.push_back({.kind = Kind::add, .tick = t, .zone = zone()});
    }
    if (chance(5)) {
      for (int n = 5 + pick(20); n > 0; n--) s.push_back({.kind = Kind::remove, .tick = t, .zone = zone()});
    }
    if (chance(30)) {
      // The whole listing is not among them, as that is what a tick reads when nothing else is
      // scheduled.
      const Listing listings[] = {Listing::empty, Listing::includeMissing, Listing::viewMissing, Listing::torn};
      s.push_back({.kind = Kind::listing, .tick = t, .listing = listings[pick(4)]});
    }
    for (Endpoint endpoint : {Endpoint::heartbeat, Endpoint::zoneList, Endpoint::upload, Endpoint::removal}) {
      const bool acting = endpoint == Endpoint::upload || endpoint == Endpoint::removal;
      // An upload may take several chunks, so its first four requests can each meet a fault; for
      // the other endpoints only the first request of a tick can.
      for (int request = 0; request < (endpoint == Endpoint::upload ? 4 : 1); request++) {
        if (!chance(12)) continue;
        const auto& kinds = acting ? actingFaults : requestFaults;
        Fault fault = kinds[std::size_t(pick(int(kinds.size())))];
        // SendZonesRemoval has no half-done or slow form. The fault is replaced after the draw, so
        // the number of draws stays the same.
        if (endpoint == Endpoint::removal && (fault == Fault::partial || fault == Fault::slow)) fault = Fault::refused;
        s.push_back({.kind = Kind::fault,
                     .tick = t,
                     .endpoint = endpoint,
                     .request = request,
                     .fault = fault,
                     .seconds = fault == Fault::slow ? 20 + pick(31) : 0});
      }
    }
    if (chance(5)) s.push_back({.kind = Kind::recheck, .tick = t});
    if (chance(10)) s.push_back({.kind = Kind::delay, .tick = t, .seconds = 1 + pick(90)});
    if (chance(5)) s.push_back({.kind = Kind::slowdown, .tick = t, .seconds = 15 + pick(46)});
  }
  // In-place rewrites of the include, drawn apart, so that the rest of the
  // schedule is what it was before they came.
  std::mt19937 panel(seed ^ 0x9e3779b9u);
  if (panel() % 100 < 15) {
    for (unsigned n = 1 + panel() % 2; n > 0; n--) {
      // Lasts 2 to 4 seconds. These events go to the end of the schedule, out of tick order, which
      // does no harm because the run picks events by their tick number.
      Event e{.kind = Kind::rewrite, .tick = int(panel() % unsigned(ticks)), .seconds = 2 + int(panel() % 3)};
      if (panel() % 2 == 0) e.zone = fmt::format("z{}", panel() % kLocalZones);
      s.push_back(e);
    }
  }
  return s;
}

// Builds a fresh world each time, so runs share no state and a schedule can be played again for a
// replay or while shrinking.
Outcome run(const Schedule& schedule) { return Run(schedule).go(); }

// Mixes in one byte after another, so the order counts, and wraps at 64 bits as unsigned
// arithmetic does. Reading the bytes as unsigned keeps the result the same where char is signed.
// The output always has 16 hex digits; it serves to compare transcripts, not to protect them.
std::string digest(std::string_view decisions) {
  std::uint64_t hash = 14695981039346656037ull;
  for (const unsigned char c : decisions) hash = (hash ^ c) * 1099511628211ull;
  return fmt::format("{:016x}", hash);
}

// Expects a schedule that fails. It tries leaving out each event in turn, keeps the shorter
// schedule if that still fails, and starts over until a whole round removes nothing, so no single
// event of the result can be spared. The violation left may differ from the first one, and each
// try costs a full run.
Schedule shrink(Schedule failing) {
  for (bool smaller = true; smaller;) {
    smaller = false;
    for (std::size_t i = 0; i < failing.size(); i++) {
      Schedule without = failing;
      without.erase(without.begin() + std::ptrdiff_t(i));
      if (!run(without).clean()) {
        failing = std::move(without);
        smaller = true;
        // The next event has moved into this place, so the same index is tried again. At index 0
        // the unsigned value wraps around, and the loop's increment brings it back to 0.
        i--;
      }
    }
  }
  return failing;
}

}  // namespace vodarurer::agent::simulation
