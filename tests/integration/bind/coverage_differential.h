#pragma once

#include <functional>
#include <map>
#include <string>
#include <vector>

#include "dns/coverage_verdict.h"
#include "testutil/named_sandbox.h"

// The slave edit and the coverage verdict judged against the live named.
// Each case is a configuration generated from a seed, in the shapes real
// ones take: lists at options, view and zone level; named, nested and
// shared ACLs; none and any in any case; negations, networks, mapped
// addresses, keys, localhost and localnets; views with match-clients;
// zone-level notify; ports; includes. In a network of its own, a private
// named serves it; from every slave and every bystander address the case
// records which zones it may transfer (dig -b, from the view the zones are
// read from) and which it is notified of (UDP listeners on port 53), before
// and after the program's own edit and reload. Then:
// - the verdict and the audit say, for every slave and zone, what the
//   server does (nothing covered that is not served, nothing missing that
//   is);
// - no bystander gained or lost a transfer, and none lost a NOTIFY; one
//   that gains NOTIFY (an administrator's target that notification
//   switched back on for the slaves reaches again) is named in the log;
// - named-checkconf accepts the edited files and lists the same zones.
namespace vodarurer::testutil {

struct DifferentialRun {
  unsigned firstSeed = 1;
  int cases = 8;
  int workers = 4;
  bool showConfigurations = false;  // a case with findings adds its named.conf before and after the edit
};

struct DifferentialFigures {
  int cases = 0;               // configurations judged (named took them)
  int skipped = 0;             // generated but refused by named-checkconf or named
  int served = 0;              // every slave fully served after the edit
  std::map<std::string, int> notServedBy;  // the rest, by the reasons the verdict gave
  int lies = 0;                // a verdict or audit said served where the server does not serve
  int falseAlarms = 0;         // ... or said not served where it does
  int bystandersChanged = 0;   // cases where some bystander's transfers changed, or its NOTIFYs unannounced
  // Cases where notification switched back on for the slaves woke an
  // administrator's also-notify target, and the log said so.
  int notifyWokenTold = 0;
  int editsRefused = 0;        // edits the checker refused, or that changed named-checkconf -l
  int ticksReloadOwed = 0;     // ticks that ended with the reload after an edit still owed
  std::vector<std::string> findings;  // what went wrong, with the seed to replay it

  void add(const DifferentialFigures& other);
  std::string summary() const;
};

// Needs root (a private network per worker); empty figures and a finding
// when that cannot be had.
DifferentialFigures runCoverageDifferential(const DifferentialRun& run);

// The slaves are 127.0.0.2 and 127.0.0.3; the bystanders 127.0.0.1 (the
// server's own address) and 127.0.0.4 to 127.0.0.7.
struct FixedCase {
  NamedConfig config;
  std::string activeView{};  // with views: the first or the second
  std::vector<std::pair<std::string, std::string>> files{};  // written before named starts: path, content
  std::string plesk{};       // a stand-in for Plesk's command, when the case is Plesk's
  int rndcFailures = 0;      // reloads through rndc that fail first
  std::function<void(const NamedSandbox&)> afterwards{};  // looks at the sandbox once the case is judged
};

// One configuration, made for the sandbox's folder and port, judged as the
// generated ones are (configurations shown with every finding); the
// verdict after the edit in `verdict` when given.
DifferentialFigures judgeFixedCase(const std::function<FixedCase(const NamedSandbox&)>& make,
                                   dns::CoverageVerdict* verdict = nullptr);

}  // namespace vodarurer::testutil
