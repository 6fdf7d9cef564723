/*
 * Generates BIND configurations from seeds, runs a real named on each, and compares what the
 * coverage engine says about the slaves with the transfers and NOTIFY messages observed. A case is
 * observed before the edit and again after each tick of editing and reloading, and each verdict is
 * held against the observation just made. Other hosts are watched too, so that serving the slaves
 * does not alter what they get unannounced. Workers share a seed counter but keep their own
 * network, listeners and figures, which are added up under a lock at the end. Fixed cases go
 * through the same judging in a thread of their own.
 */
#include "coverage_differential.h"

#include <fmt/format.h>

#include <algorithm>
#include <atomic>
#include <fstream>
#include <functional>
#include <mutex>
#include <random>
#include <thread>

#include "dns/bind/backend.h"
#include "logging/logging.h"
#include "support/exec.h"
#include "testutil/dns_notify_catcher.h"
#include "testutil/named_sandbox.h"
#include "testutil/private_network.h"

namespace vodarurer::testutil {

namespace {

// The hosts the engine is asked to serve. They are loopback addresses, so dig can send from them
// and the listeners can stand on them on one machine.
const std::vector<std::string> kSlaves = {"127.0.0.2", "127.0.0.3"};
// Other hosts: the server's own address, two the lists may name, the one a
// zone's second name server has, and one nothing names.
const std::vector<std::string> kBystanders = {"127.0.0.1", "127.0.0.4", "127.0.0.5", "127.0.0.6", "127.0.0.7"};
// Must stay among the bystanders: only addresses in the two lists are listened on, and a NOTIFY to
// a zone's second name server would go unseen otherwise.
constexpr const char* kNameServerHost = "127.0.0.6";

std::vector<std::string> everyAddress() {
  std::vector<std::string> all = kSlaves;
  all.insert(all.end(), kBystanders.begin(), kBystanders.end());
  return all;
}

struct GeneratedCase {
  NamedConfig config;
  std::string activeView;          // empty without views
  // Filled in by judgeCase from the configuration, not by the generator or the maker of a fixed
  // case.
  std::vector<std::string> zones;  // those of the active view
  std::vector<std::pair<std::string, std::string>> files;  // included files: path, content
  std::string shape;               // what the case holds, for a finding
};

// Configurations named takes, in the shapes real ones have. Each choice is
// drawn from the seed alone.
class CaseGenerator {
 public:
  CaseGenerator(unsigned seed, std::string dir, int port) : rng_(seed), dir_(std::move(dir)), port_(port) {}

  // The ACLs come first because the later steps draw on the names they leave in aclNames_ and
  // shared_. A generator is meant for one case, since these names are not reset. An added or
  // removed draw changes what the seeds after it stand for.
  GeneratedCase generate() {
    GeneratedCase c;
    c.config.topLevel = "key \"tk\" { algorithm hmac-sha256; secret \"c2VjcmV0\"; };\n";
    c.config.options.clear();
    acls(c);
    options(c);
    if (chance(30)) {
      views(c);
    } else {
      c.config.zones = zones("global", 2 + pick(3));
    }
    return c;
  }

 private:
  // True for that many of the hundred remainders: chance(30) holds for 0 to 29.
  bool chance(int percent) { return int(rng_() % 100) < percent; }
  int pick(int n) { return int(rng_() % unsigned(n)); }
  // The vector must not be empty, as the remainder would then be a division by zero; callers with
  // ACL names check that first.
  template <class T>
  const T& oneOf(const std::vector<T>& items) { return items[rng_() % items.size()]; }
  std::string oneOf(std::initializer_list<const char*> items) { return *(items.begin() + rng_() % items.size()); }

  std::string address() {
    return chance(55) ? oneOf(kSlaves) : oneOf({"127.0.0.1", "127.0.0.4", "127.0.0.5", "127.0.0.6"});
  }
  std::string builtIn() {
    return oneOf({"any", "ANY", "Any", "none", "NONE", "localhost", "localnets", "LocalNets"});
  }

  // One element of an address match list. Plain addresses hold three of the nine choices and also
  // serve as the fallback, where the negation drawn above is dropped.
  std::string element(int depth) {
    const std::string bang = chance(20) ? "!" : "";
    switch (pick(9)) {
      case 0:
      case 1:
      case 2:
        return bang + address();
      case 3:
        return bang + oneOf({"127.0.0.0/30", "127.0.0.4/30", "127.0.0.0/29", "127.0.0.2/31", "10.0.0.0/8"});
      case 4:
        return bang + builtIn();
      case 5:
        // Names only ACLs that are already defined: acls() adds a name after its list is made, so
        // a2 may hold a1 but no ACL can refer to itself in a circle.
        if (!aclNames_.empty()) return bang + (chance(20) ? "\"" + oneOf(aclNames_) + "\"" : oneOf(aclNames_));
        return address();
      case 6:
        // Depth starts at 0 and grows by one per brace, so lists nest two deep at most and the
        // recursion ends.
        if (depth < 2) return bang + "{ " + list(1 + pick(2), depth + 1) + "}";
        return address();
      case 7:
        return chance(50) ? "key \"tk\"" : "::ffff:" + oneOf(kSlaves);
      default:
        return address();
    }
  }

  // With n at 0 the result is empty and the statement around it becomes an empty list, which named
  // accepts and which matches nobody.
  std::string list(int n, int depth = 0) {
    std::string out;
    for (int i = 0; i < n; i++) out += element(depth) + "; ";
    return out;
  }

  // Unlike an address match list, also-notify takes targets to send to, so negations, networks and
  // built-in names have no place here.
  std::string notifyList(int n) {
    std::string out;
    for (int i = 0; i < n; i++) {
      out += address();
      if (chance(15)) out += oneOf({" port 53", " port 5300"});
      out += "; ";
    }
    return out;
  }

  std::string notifyValue() { return oneOf({"yes", "no", "explicit", "primary-only", "false", "0", "yes"}); }

  std::string transferStatement() {
    std::string options;
    // About one statement in 25 names the sandbox's own port and as many name 5300. A list tied to
    // a port named does not serve transfers on allows nothing, however well the addresses match.
    if (chance(8)) options = chance(50) ? fmt::format(" port {}", port_) : " port 5300";
    return "allow-transfer" + options + " { " + list(1 + pick(3)) + "};\n";
  }
  std::string notifyStatement() {
    return std::string("also-notify") + (chance(8) ? " port 5300" : "") + " { " + notifyList(1 + pick(3)) + "};\n";
  }

  void acls(GeneratedCase& c) {
    std::string text;
    const int n = pick(4);
    for (int i = 0; i < n; i++) {
      const std::string name = "a" + std::to_string(i + 1);
      text += "acl " + (chance(30) ? "\"" + name + "\"" : name) + " { " + list(pick(3)) + "};\n";
      aclNames_.push_back(name);
    }
    // As Plesk writes them: one ACL that every zone's allow-transfer names.
    if (chance(25)) {
      shared_ = chance(50) ? "common-allow-transfer" : "xfer";
      // Either empty or holding one bystander, never a slave, so the slaves can only be served
      // after an edit.
      text += "acl " + shared_ + " { " + (chance(60) ? oneOf({"127.0.0.4", "127.0.0.5"}) + "; " : "") + "};\n";
      if (chance(30)) c.config.options += "allow-query { " + shared_ + "; any; };\n";  // it decides more than transfers
    }
    // An included file is only recorded here; judgeCase writes it to disk before named or the
    // checker looks for it.
    if (!text.empty() && chance(40)) {
      const std::string path = dir_ + "/acls.conf";
      c.files.emplace_back(path, text);
      c.config.topLevel += "include \"" + path + "\";\n";
      c.shape += "acls included; ";
    } else {
      c.config.topLevel += text;
    }
  }

  void options(GeneratedCase& c) {
    if (chance(60)) c.config.options += transferStatement();
    if (chance(60)) c.config.options += notifyStatement();
    if (chance(35)) c.config.options += "notify " + notifyValue() + ";\n";
  }

  // Names start at z1.test in each view, so two views hold zones of the same name. The TXT record
  // tells the copies apart when one is transferred.
  std::vector<NamedZone> zones(const std::string& view, int n) {
    std::vector<NamedZone> out;
    for (int i = 0; i < n; i++) {
      NamedZone z{.name = fmt::format("z{}.test", i + 1)};
      z.records = "@ IN TXT \"view-" + view + "\"\n";
      if (chance(30)) z.records += fmt::format("@ IN NS ns2\nns2 IN A {}\n", kNameServerHost);
      // Once a shared ACL exists, each zone refers to it and draws no list of its own, so that one
      // ACL decides the transfers of them all.
      if (!shared_.empty()) {
        z.statements += "allow-transfer { " + shared_ + "; };\n";
      } else if (chance(35)) {
        z.statements += transferStatement();
      }
      if (chance(30)) z.statements += notifyStatement();
      if (chance(20)) z.statements += "notify " + notifyValue() + ";\n";
      out.push_back(std::move(z));
    }
    return out;
  }

  void views(GeneratedCase& c) {
    NamedView first{.name = "v1"}, second{.name = "v2"};
    // named gives a client the first view that matches it. These lists catch some of the tested
    // addresses and leave the rest to the second view, so a slave may land in the view that is not
    // being judged.
    first.matchClients = oneOf({"127.0.0.2;", "!127.0.0.3; 127.0.0.0/29;", "localhost;", "none;", "127.0.0.4/30;",
                                "key \"tk\";", "10.0.0.0/8;"});
    second.matchClients = "any;";
    std::string extra;
    if (chance(15)) extra += "match-recursive-only yes;\n";
    if (chance(10)) extra += oneOf({"match-destinations { 127.0.0.1; };\n", "match-destinations { !127.0.0.1; any; };\n"});
    const bool secondActive = chance(80);
    // Mostly the second view is judged, as it is the one whose clients the first can take away.
    c.activeView = secondActive ? "v2" : "v1";
    first.zones = zones("v1", 1 + pick(3));
    second.zones = zones("v2", 2 + pick(2));
    for (NamedView* v : {&first, &second}) {
      if (chance(30)) v->statements += transferStatement();
      if (chance(30)) v->statements += notifyStatement();
      if (chance(20)) v->statements += "notify " + notifyValue() + ";\n";
    }
    // The extra match conditions go to the first view alone: the second has to stay open to
    // whoever the first turns away.
    first.statements += extra;
    c.config.views = {first, second};
    c.shape += "views; ";
  }

  std::mt19937 rng_;
  std::string dir_;
  int port_;
  std::vector<std::string> aclNames_;
  std::string shared_;
};

// A runner that reaches this sandbox's named through its rndc wrapper and
// never the machine's service manager or panel.
class SandboxRunner final : public support::ProcessRunner {
 public:
  SandboxRunner(std::string rndc, std::string plesk, int rndcFailures)
      : rndc_(std::move(rndc)), plesk_(std::move(plesk)), rndcFailures_(rndcFailures) {}
  // The engine asks for programs by name, so answering here decides what it can reach. Without a
  // plesk path the panel counts as not installed, even on a machine that has it; names not listed
  // here go to the real lookup.
  Result<std::string> lookPath(const std::string& name) const override {
    if (name == "rndc") return rndc_;
    if (name == "plesk" && !plesk_.empty()) return plesk_;
    if (name == "systemctl" || name == "plesk") return fail("not here: " + name);
    return support::systemRunner().lookPath(name);
  }
  support::CommandResult run(const std::string& program, const std::vector<std::string>& args,
                             const support::CommandOptions& options) const override {
    auto path = lookPath(program);
    // The counter goes down only for calls of rndc, thanks to the order of the conditions. With 2,
    // the first two calls fail and the third reaches the sandbox's named.
    if (!path || (*path == rndc_ && rndcFailures_-- > 0)) {
      support::CommandResult refused;
      refused.error = path ? Error("exit status 1") : path.error();
      refused.output = "rndc: connect failed: connection refused";
      return refused;
    }
    return support::systemRunner().run(*path, args, options);
  }

 private:
  std::string rndc_, plesk_;
  mutable int rndcFailures_;  // calls of rndc that fail first, as a broken rndc does
};

// Holds only what did happen: a pair that is absent means that the address did not get that zone,
// or was not told of it.
struct Matrix {
  std::set<std::pair<std::string, std::string>> transfers;  // address, zone
  NotifyCatcher::Told notified;
};

// Asks the running server directly rather than through the engine or its runner, so these calls do
// not use up the failures set for rndc.
Matrix observe(const NamedSandbox& named, NotifyCatcher& catcher, const GeneratedCase& c) {
  Matrix m;
  const std::string copy = "\"view-" + (c.activeView.empty() ? std::string("global") : c.activeView) + "\"";
  for (const auto& address : everyAddress()) {
    for (const auto& zone : c.zones) {
      // The source address makes the query come from that host, which is what named's lists and
      // views judge.
      auto r = named.dig({"+norec", "-b", address, zone, "AXFR"});
      // dig can exit with 0 after a refused transfer, so its text is read as well. The view's TXT
      // record must be there too: a slave that lands in v1 gets v1's z1.test, which must not count
      // as a transfer of v2's.
      if (r.ok() && r.output.find("Transfer failed") == std::string::npos &&
          r.output.find(copy) != std::string::npos) {
        m.transfers.emplace(address, zone);
      }
    }
  }
  catcher.collect(std::chrono::milliseconds(300), std::chrono::seconds(2));  // what came before
  for (const auto& zone : c.zones) {
    std::vector<std::string> args{"notify", zone};
    // rndc takes the class before the view, so IN has to be given whenever a view is.
    if (!c.activeView.empty()) args.insert(args.end(), {"IN", c.activeView});
    named.rndc(args);
  }
  m.notified = catcher.collect();
  return m;
}

// A slave without a verdict counts as not served. A zoneCount of 0 stands for a gap that concerns
// each zone; otherwise the gap holds only for the zones it names, and only on the side asked
// about.
bool gapCovers(const dns::SlaveVerdict* v, const std::string& zone, bool transfer) {
  if (!v) return true;
  return std::any_of(v->gaps.begin(), v->gaps.end(), [&](const dns::CoverageGap& g) {
    const bool side = transfer ? g.transfer : g.notify;
    return side && (g.zoneCount == 0 || std::find(g.zones.begin(), g.zones.end(), zone) != g.zones.end());
  });
}

class CaseJudge {
 public:
  CaseJudge(DifferentialFigures& figures, unsigned seed, const GeneratedCase& c) : f_(figures), seed_(seed), c_(c) {}

  void finding(const std::string& what) {
    // The list is capped so that one systematic fault does not flood the report; the counters are
    // raised apart from it and stay exact.
    if (f_.findings.size() < 60) f_.findings.push_back(fmt::format("seed {} ({}): {}", seed_, c_.shape, what));
  }

  // Whether the verdict says of every slave and zone what the server does.
  bool verdictMatches(const dns::CoverageVerdict& verdict, const Matrix& m, const char* stage) {
    bool matches = true;
    for (const auto& slave : kSlaves) {
      const dns::SlaveVerdict* v = verdict.find(slave);
      for (const auto& zone : c_.zones) {
        for (bool transfer : {true, false}) {
          const bool does = transfer ? m.transfers.contains({slave, zone}) : m.notified.contains({slave, zone});
          const bool says = !gapCovers(v, zone, transfer);
          // Agreement in either direction is fine: an honest "not served" is no error. Saying
          // served when named does not is a lie, the reverse a false alarm.
          if (does == says) continue;
          matches = false;
          (says ? f_.lies : f_.falseAlarms)++;
          std::string gaps;
          for (const auto& line : dns::coverageGapLines(verdict)) gaps += "\n  " + line;
          finding(fmt::format("{}: the verdict says {} {} {} {}, named {}{}", stage, slave, says ? "gets" : "lacks",
                              transfer ? "transfer of" : "notify of", zone, does ? "does" : "does not", gaps));
        }
      }
    }
    return matches;
  }

  // The audit gives one answer per check, so it is compared with the whole set: one slave lacking
  // one zone is enough to make "all served" a lie.
  void auditMatches(const dns::HealthReport& audit, const Matrix& m) {
    for (const auto& [check, transfer] : {std::pair{"allow-transfer", true}, std::pair{"also-notify", false}}) {
      bool all = true;
      for (const auto& slave : kSlaves) {
        for (const auto& zone : c_.zones) {
          all = all && (transfer ? m.transfers.contains({slave, zone}) : m.notified.contains({slave, zone}));
        }
      }
      // Only a failed result counts as a no; a report without that check is taken to say that all
      // is served.
      const bool says = std::none_of(audit.Results.begin(), audit.Results.end(),
                                     [&](const dns::HealthResult& r) { return r.Check == check && !r.OK; });
      if (says == all) continue;
      (says ? f_.lies : f_.falseAlarms)++;
      finding(fmt::format("the audit's {} says {}, named {}", check, says ? "all served" : "not all",
                          all ? "serves all" : "does not"));
    }
  }

  // Transfers must stay as they were and no NOTIFY may be lost. A bystander may begin to get
  // NOTIFY only if a log line names the configuration file and that address, as switching notify
  // on also wakes targets the administrator had listed.
  void bystandersKept(const Matrix& before, const Matrix& after, const logging::Capture& log,
                      const std::string& conf) {
    bool woken = false;
    for (const auto& address : kBystanders) {
      for (const auto& zone : c_.zones) {
        const std::pair key{address, zone};
        const bool transferChanged = before.transfers.contains(key) != after.transfers.contains(key);
        const bool lost = before.notified.contains(key) && !after.notified.contains(key);
        const bool gained = !before.notified.contains(key) && after.notified.contains(key);
        bool told = false;
        // The log is searched only for a gain; otherwise the loop runs over an empty list and told
        // stays false.
        for (const auto& line : gained ? log.lines() : std::vector<std::string>{}) {
          told = told || (line.find(conf) != std::string::npos && line.find("sends NOTIFY again to") != std::string::npos &&
                          line.find(address) != std::string::npos);
        }
        if (!transferChanged && !lost && (!gained || told)) {
          woken = woken || gained;
          continue;
        }
        f_.bystandersChanged++;
        finding(fmt::format("bystander {} for {}: transfer {}→{}, notify {}→{}{}", address, zone,
                            before.transfers.contains(key), after.transfers.contains(key),
                            before.notified.contains(key), after.notified.contains(key),
                            gained ? " (not told in the log)" : ""));
        // One change is enough: a case adds at most one to bystandersChanged and is then not
        // counted as a told awakening.
        return;
      }
    }
    if (woken) f_.notifyWokenTold++;
  }

 private:
  DifferentialFigures& f_;
  unsigned seed_;
  const GeneratedCase& c_;
};

// The zones named-checkconf lists (its warnings left out), or why it refused.
std::string checkconfListing(const std::string& conf) {
  auto r = support::runCommand("named-checkconf", {"-l", conf}, {.deadline = std::chrono::seconds(30)});
  if (!r.ok()) return "refused: " + r.output;
  std::string zones;
  for (std::size_t start = 0; start < r.output.size();) {
    // The last line may lack its line break: find then gives npos, which the minimum turns into
    // the end of the text.
    const std::size_t end = std::min(r.output.find('\n', start), r.output.size());
    const std::string line = r.output.substr(start, end - start);
    // A listed zone reads like "z1.test IN v1 primary", while a warning has ": " after its file
    // and line. Warnings are dropped because an edit shifts their line numbers without changing
    // the zones.
    if (line.find(" IN ") != std::string::npos && line.find(": ") == std::string::npos) zones += line + "\n";
    start = end + 1;
  }
  return zones;
}

std::string readText(const std::string& path) {
  std::ifstream in(path);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

// One case; false when named would not take the configuration.
// The case judged on a sandbox that holds it; false when named would not
// take it.
bool judgeCase(NamedSandbox& named, GeneratedCase& c, const std::string& plesk, int rndcFailures, unsigned seed,
               NotifyCatcher& catcher, DifferentialFigures& f, bool show, bool showConfigs,
               const logging::Capture& log, dns::CoverageVerdict* last) {
  // Each stream is a temporary that closes at the end of the statement, so the content is on disk
  // before the checker runs.
  for (const auto& [path, content] : c.files) std::ofstream(path) << content;
  // NOTIFY at once when asked for, so that the listeners hear it in time.
  c.config.options = "notify-delay 0;\nstartup-notify-rate 1000;\nnotify-rate 1000;\n" + c.config.options;
  named.rewrite(c.config);
  c.zones.clear();
  // A name other than the first view's selects the second, so a case with views needs a second one
  // unless its active view is the first.
  const auto& zones = c.config.views.empty() ? c.config.zones
                                             : (c.activeView == c.config.views[0].name ? c.config.views[0]
                                                                                       : c.config.views[1])
                                                   .zones;
  for (const auto& z : zones) c.zones.push_back(z.name);
  // Taken before the edit as the standard for later. The checker goes first, and named is started
  // only on a configuration it accepts; a false return leaves the figures untouched.
  const std::string listed = checkconfListing(named.confPath());
  if (listed.starts_with("refused") || !named.start()) return false;

  CaseJudge judge(f, seed, c);
  const std::size_t findingsBefore = f.findings.size();
  const std::string original = readText(named.confPath());
  const SandboxRunner runner(named.wrapperDir() + "/rndc", plesk, rndcFailures);
  const support::System system{.runner = runner};
  auto engine = dns::bind::New(named.confPath(), c.activeView, {}, system);
  if (auto valid = engine->Validate(); !valid) judge.finding("not valid: " + valid.error().message());
  const dns::SlaveList slaves(kSlaves);
  dns::CoverageLog memory;
  // The server is observed before the engine has edited anything. This matrix serves both the
  // first verdict and the later comparison for the bystanders.
  const Matrix before = observe(named, catcher, c);
  judge.verdictMatches(engine->CheckCoverage(slaves, memory), before, "before the edit");

  // The agent's slave step, tick after tick while a reload is owed.
  Matrix after;
  dns::CoverageVerdict verdict;
  for (int tick = 0; tick < 4; tick++) {
    // EnsureSlaves runs on each tick, and a reload follows if it reports a change or one is still
    // owed from a failed attempt.
    if (engine->EnsureSlaves(slaves) || engine->ReloadPending()) engine->ReloadAfterEdit();
    // Observed anew before each verdict: while the reload is owed, the file is already edited but
    // named still serves by the old one, and the verdict must tell of the server and not of the
    // file.
    after = observe(named, catcher, c);
    verdict = engine->CheckCoverage(slaves, memory);
    judge.verdictMatches(verdict, after, engine->ReloadPending() ? "while the reload is owed" : "after the edit");
    if (!engine->ReloadPending()) break;
    f.ticksReloadOwed++;
  }
  if (engine->ReloadPending()) judge.finding("the reload failed");
  // The edit may touch lists but not zones, so the listing must be the same text as before. A
  // refusal differs from it too and is counted in the same figure.
  if (checkconfListing(named.confPath()) != listed) {
    f.editsRefused++;
    judge.finding("named-checkconf -l after the edit:\n" + checkconfListing(named.confPath()));
  }
  judge.auditMatches(engine->Audit(slaves), after);
  judge.bystandersKept(before, after, log, named.confPath());
  if (show && !verdict.covered()) {
    std::string gaps;
    for (const auto& line : dns::coverageGapLines(verdict)) gaps += "\n  " + line;
    judge.finding("not served:" + gaps);
  }
  // The configurations are added only if this case found something, as they are long. Once the
  // list is full its size no longer grows, and they are left out.
  if ((show || showConfigs) && f.findings.size() > findingsBefore) {
    judge.finding("named.conf before:\n" + original + "\nafter:\n" + readText(named.confPath()));
  }

  f.cases++;
  if (verdict.covered()) {
    f.served++;
  } else {
    // A set, so that a reason counts once per case however many slaves or zones it affects. A case
    // with two reasons adds to both, so their sum can exceed the number of cases not served.
    std::set<std::string> reasons;
    for (const auto& sl : verdict.slaves) {
      for (const auto& g : sl.gaps) reasons.insert(std::string(dns::coverageReasonName(g.reason)));
    }
    for (const auto& r : reasons) f.notServedBy[r]++;
  }
  if (last) *last = verdict;
  return true;
}

bool runCase(unsigned seed, NotifyCatcher& catcher, DifferentialFigures& f, bool show, const logging::Capture& log) {
  NamedSandbox named;
  // The sandbox is made first because its folder and port go into the generated text.
  GeneratedCase c = CaseGenerator(seed, named.dir(), named.port()).generate();
  return judgeCase(named, c, "", 0, seed, catcher, f, show, show, log, nullptr);
}

}  // namespace

// Adds another worker's figures to these. Findings are appended without the cap of 60, which holds
// for each worker alone.
void DifferentialFigures::add(const DifferentialFigures& o) {
  cases += o.cases;
  skipped += o.skipped;
  served += o.served;
  for (const auto& [reason, n] : o.notServedBy) notServedBy[reason] += n;
  lies += o.lies;
  falseAlarms += o.falseAlarms;
  bystandersChanged += o.bystandersChanged;
  notifyWokenTold += o.notifyWokenTold;
  editsRefused += o.editsRefused;
  ticksReloadOwed += o.ticksReloadOwed;
  findings.insert(findings.end(), o.findings.begin(), o.findings.end());
}

std::string DifferentialFigures::summary() const {
  std::string reasons;
  for (const auto& [reason, n] : notServedBy) reasons += fmt::format("{}{}: {}", reasons.empty() ? "" : ", ", reason, n);
  return fmt::format(
      "cases: {} (skipped: {}), served: {}, truthfully not served: {} ({}), lies: {}, false alarms: {}, "
      "bystanders changed: {}, administrator's notify targets woken and told in the log: {}, edits refused or "
      "listing changed: {}",
      cases, skipped, served, cases - served, reasons.empty() ? "none" : reasons, lies, falseAlarms,
      bystandersChanged, notifyWokenTold, editsRefused);
}

DifferentialFigures runCoverageDifferential(const DifferentialRun& run) {
  DifferentialFigures total;
  std::mutex lock;
  // Shared by the workers: who gets which seed varies from run to run, but a finding's seed can be
  // run again by itself.
  std::atomic<unsigned> nextSeed{run.firstSeed};
  std::atomic<int> judged{0};
  // With firstSeed 1 and 100 cases, the seeds 1 to 300 may be tried, so a generator that named
  // mostly refuses ends the run with fewer cases instead of looping for ever.
  const unsigned lastSeed = run.firstSeed + unsigned(run.cases) * 3;  // generated ones named refuses are skipped
  logging::Capture quiet;  // the engine's lines, for every worker
  std::vector<std::thread> workers;
  for (int w = 0; w < std::max(1, run.workers); w++) {
    workers.emplace_back([&] {
      DifferentialFigures mine;
      // Made inside the thread and before the catcher and named, as both must open their sockets
      // in this worker's network. There the workers can use the same loopback addresses side by
      // side.
      PrivateNetwork net;
      if (!net.entered()) {
        mine.findings.push_back("no private network: " + net.why());
      } else if (NotifyCatcher catcher(everyAddress()); !catcher.why().empty()) {
        mine.findings.push_back("no NOTIFY listeners: " + catcher.why());
      } else {
        // Each case taken is judged on the first seed named takes.
        while (judged++ < run.cases) {
          // A turn ends at the first seed named takes. When the seeds run out, the remaining turns
          // pass without a case.
          for (unsigned seed; (seed = nextSeed++) < lastSeed;) {
            if (runCase(seed, catcher, mine, run.showConfigurations, quiet)) break;
            mine.skipped++;
          }
        }
      }
      // The lock is needed only here, since until now the worker wrote to figures of its own.
      std::lock_guard guard(lock);
      total.add(mine);
    });
  }
  for (auto& w : workers) w.join();
  return total;
}

}  // namespace vodarurer::testutil

namespace vodarurer::testutil {

DifferentialFigures judgeFixedCase(const std::function<FixedCase(const NamedSandbox&)>& make,
                                   dns::CoverageVerdict* verdict) {
  DifferentialFigures f;
  logging::Capture log;
  // The network is entered in a separate thread so that the caller's stays as it is. The figures
  // are written by that thread alone and read after the join.
  std::thread worker([&] {
    PrivateNetwork net;
    if (!net.entered()) {
      f.findings.push_back("no private network: " + net.why());
      return;
    }
    NotifyCatcher catcher(everyAddress());
    if (!catcher.why().empty()) {
      f.findings.push_back("no NOTIFY listeners: " + catcher.why());
      return;
    }
    NamedSandbox named;
    // The maker gets the sandbox because a configuration may need its folder or port, which are
    // not known earlier.
    FixedCase fixed = make(named);
    GeneratedCase c{.config = fixed.config, .activeView = fixed.activeView, .files = fixed.files, .shape = "fixed"};
    // Being not served is no finding here, as the caller can look at the verdict; the
    // configurations are shown whenever something else is found.
    if (!judgeCase(named, c, fixed.plesk, fixed.rndcFailures, 0, catcher, f, false, true, log, verdict)) {
      f.findings.push_back("named refused the configuration:\n" + named.log());
    } else if (fixed.afterwards) {
      // Runs while the sandbox still exists, so it can look at the edited files or the server
      // before they go.
      fixed.afterwards(named);
    }
  });
  worker.join();
  return f;
}

}  // namespace vodarurer::testutil
