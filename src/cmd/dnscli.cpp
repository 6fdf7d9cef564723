/*
 * Carries out the "dns" commands: the words pass from runDNSCLI through runDNSCommand to a
 * dispatcher, which picks one handler, and the handler calls the zone service and prints what came
 * of it. The dispatchers drop the leading word before passing the rest on, except for handlers
 * that count their positions from the command name. Results go to the output stream, the progress
 * bar to the error stream, and failures travel back as a Status. Unmanaging and propagation branch
 * off before a zone service is made, so they do not depend on one.
 */
#include "cmd/dnscli.h"

#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <iostream>
#include <optional>

#include <fmt/format.h>

#include "cmd/progress_bar.h"
#include "dns/engine_factory.h"
#include "cmd/propagation_command.h"
#include "dns/zone_service_factory.h"
#include "support/flags.h"
#include "support/integer_text.h"
#include "support/textfmt.h"
#include "support/utf8.h"
#include "zonefile/soa_lint.h"

namespace vodarurer::cmd {

namespace {

using dns::manage::Service;
using dns::manage::ZoneScope;
using zonefile::SOAParams;

using Args = std::vector<std::string>;

// A decimal integer with an optional sign, as the TTL argument is read.
Result<std::int64_t> parseTTL(const std::string& text) {
  auto n = support::parseDecimal(text);
  if (n) return *n;
  // A range fault is told apart from every other fault: a number too large to hold is "value out
  // of range", while a word such as 12x is "invalid syntax".
  const char* why = n.error() == support::IntegerFault::range ? "value out of range" : "invalid syntax";
  return fail("parsing " + support::quote(text) + ": " + why);
}

// Force is on when any argument after the zone is exactly "--force".
bool forceAfterZone(const Args& args) {
  // Counting starts at 2 because args[0] is the command name and args[1] the zone. In "remove
  // example.com --force" the match is at index 2; a "--force" standing in the zone's own place is
  // taken as the zone name and does not widen the scope.
  for (std::size_t i = 2; i < args.size(); i++) {
    if (args[i] == "--force") return true;
  }
  return false;
}

// --force is how the administrator reaches zones outside the managed ones.
ZoneScope scopeOf(bool force) { return force ? ZoneScope::wholeConfiguration : ZoneScope::managed; }

// Arguments are read by position: zone at 1, nsIP at 2, TTL at 3. A "--force" in either optional
// place leaves that place at its default and does not shift the others: "add example.com --force
// 300" passes an empty nsIP, a TTL of 300 and the whole configuration as scope.
Status runAdd(Service& service, const Args& args) {
  if (args.size() < 2) return fail("usage: mooragent dns zones add <zone> [ns_ip] [ttl] [--force]");
  const std::string nsIP = args.size() > 2 && args[2] != "--force" ? args[2] : "";
  std::int64_t ttl = 3600;
  if (args.size() > 3 && args[3] != "--force") {
    // Parsed before the service is called, so a TTL that cannot be read ends the command with no
    // zone added.
    auto parsed = parseTTL(support::trimmed(args[3]));
    if (!parsed) return failWrap("invalid ttl", parsed.error());
    ttl = *parsed;
  }
  return service.AddZone(args[1], nsIP, ttl, scopeOf(forceAfterZone(args)));
}

Status runRemove(Service& service, const Args& args, std::ostream& out) {
  if (args.size() < 2) return fail("usage: mooragent dns zones remove <zone> [--force]");
  auto removal = service.RemoveZone(args[1], scopeOf(forceAfterZone(args)));
  if (!removal) return std::unexpected(removal.error());
  // Still a success: KeptFor names what else uses the zone file, and the notice tells the
  // administrator why the file stays after its zone was removed.
  if (!removal->KeptFor.empty()) {
    out << fmt::format("{}: zone file {} kept — still used by {}\n", removal->Zone, support::logText(removal->File),
                       support::logText(support::join(removal->KeptFor, ", ")));
  }
  return {};
}

Status runBumpSerial(Service& service, const Args& args, std::ostream& out) {
  if (args.size() < 2) return fail("usage: mooragent dns zones bump-serial <zone> [--force]");
  auto serial = service.BumpSerial(args[1], scopeOf(forceAfterZone(args)));
  if (!serial) return std::unexpected(serial.error());
  // The serial stands alone on its line, without the zone name; on failure nothing is written to
  // out.
  out << *serial << "\n";
  return {};
}

// The default policy of set-soa, shown in its usage.
const SOAParams kPolicy = zonefile::defaultSOAPolicy();

// Dereferences all five timers of kPolicy, as the flag defaults in runSetSOA do, so the default
// policy must leave none of them unset.
void printSetSOAUsage(const support::FlagSet& flags) {
  std::ostream& err = flags.output();
  err << "Usage: mooragent dns zones set-soa [flags] <zone> | --all\n"
      << "\n"
      << "Rewrite SOA timers (and bump the serial) on one zone or all zones,\n"
      << "validating each with named-checkzone before reloading. A backup of every\n"
      << "changed zone file is kept next to it.\n"
      << "\n"
      << "With no timer flags, the full default policy is applied:\n"
      << fmt::format("  $TTL={} refresh={} retry={} expire={} minimum={} (+serial bump)\n", *kPolicy.TTL,
                     *kPolicy.Refresh, *kPolicy.Retry, *kPolicy.Expire, *kPolicy.Minimum)
      << "Pass specific timer flags to change only those fields.\n"
      << "\n"
      << "Flags:\n";
  flags.printDefaults();
  err << "\n"
      << "Examples:\n"
      << "  # Preview the changes without writing:\n"
      << "  mooragent dns zones set-soa --all --dry-run\n"
      << "\n"
      << "  # Only lower the TTL on one zone (still bumps serial):\n"
      << "  mooragent dns zones set-soa --ttl 300 example.com\n"
      << "\n"
      << "  # Change timers but keep the serial as-is:\n"
      << "  mooragent dns zones set-soa --ttl 300 --no-serial example.com\n"
      << "\n"
      << "  # To bump only the serial, use the dedicated command:\n"
      << "  mooragent dns zones bump-serial example.com\n";
}

// Turns the flags into an SOAParams in which an empty field means "leave as it is", then applies
// it to one zone or to all. Usage mistakes, such as --all together with a zone name, are refused
// before the service is called, so they change no zone.
Status runSetSOA(Service& service, const Args& args, std::ostream& out, std::ostream& err, ProgressBar& progress) {
  support::FlagSet flags("set-soa", err);
  // These have no value yet. They are read after parsing even when their flag was not given, so
  // the code relies on the registrations below to store the defaults.
  std::int64_t ttl, refresh, retry, expire, minimum;
  bool all, noSerial, force, dryRun;
  flags.intVar(&ttl, "ttl", *kPolicy.TTL, "$TTL directive");
  flags.intVar(&refresh, "refresh", *kPolicy.Refresh, "SOA refresh");
  flags.intVar(&retry, "retry", *kPolicy.Retry, "SOA retry");
  flags.intVar(&expire, "expire", *kPolicy.Expire, "SOA expire");
  flags.intVar(&minimum, "minimum", *kPolicy.Minimum, "SOA minimum (negative-cache TTL)");
  flags.boolVar(&all, "all", false, "apply to every local zone");
  flags.boolVar(&noSerial, "no-serial", false, "do not bump the SOA serial");
  flags.boolVar(&force, "force", false, "resolve zone files from the whole named.conf, not just the managed include");
  flags.boolVar(&dryRun, "dry-run", false, "validate and report changes without writing");
  flags.setUsage([&] { printSetSOAUsage(flags); });
  if (auto parsed = flags.parse(args); !parsed) {
    // Asking for help is not a failure, so the command ends with success and touches no zone.
    if (support::FlagSet::isHelpRequested(parsed.error())) return {};
    return parsed;
  }

  SOAParams params;
  const std::pair<const char*, std::int64_t> timers[] = {
      {"ttl", ttl}, {"refresh", refresh}, {"retry", retry}, {"expire", expire}, {"minimum", minimum}};
  // Paired with timers by index: both arrays must keep the same order and length, or a value would
  // land in another timer's field.
  std::optional<std::int64_t>* fields[] = {&params.TTL, &params.Refresh, &params.Retry, &params.Expire,
                                           &params.Minimum};
  bool anyTimer = false;
  for (const auto& [name, value] : timers) anyTimer = anyTimer || flags.wasSet(name);
  for (std::size_t i = 0; i < std::size(timers); i++) {
    // With no timer flag, all five fields take the policy's values. With "--ttl 300" alone,
    // anyTimer is true and only TTL is set, to 300; the other four stay empty. The test is whether
    // the flag was given, not its value, so a timer given with its default value still counts as a
    // choice.
    if (!anyTimer || flags.wasSet(timers[i].first)) *fields[i] = timers[i].second;
  }
  // --no-serial is not a timer flag: given alone it still applies the full default policy, but
  // keeps the serial.
  params.BumpSerial = !noSerial;

  const Args& zones = flags.args();
  if (all) {
    if (!zones.empty()) return fail("set-soa: cannot combine --all with a zone name");
    auto outcome = service.SetSOAAll(params, scopeOf(force), dryRun, progress.watch("set-soa"));
    progress.clear();
    // Printed before the status is returned, so the zones that have a result are shown even when
    // the run as a whole failed.
    for (const auto& result : outcome.results) printSOAResult(out, result);
    return outcome.status;
  }
  if (zones.size() == 1) {
    auto outcome = service.SetSOA(zones[0], params, scopeOf(force), dryRun);
    // For a single zone a failure is returned without a result line, unlike the run over all
    // zones.
    if (!outcome.status) return outcome.status;
    printSOAResult(out, outcome.result);
    return {};
  }
  printSetSOAUsage(flags);
  return fail("set-soa: expected exactly one <zone>, or --all");
}

// Padded to one width, so that the findings line up.
std::string_view severityLabel(zonefile::Severity severity) {
  return severity == zonefile::Severity::danger ? "DANGER" : "WARN ";
}

void printCheckSOAUsage(const support::FlagSet& flags) {
  std::ostream& err = flags.output();
  err << "Usage: mooragent dns zones check-soa [--force] [--strict] <zone> | --all\n"
      << "\n"
      << "Inspect SOA timers and flag unreasonable or dangerous values (RFC 1912 /\n"
      << "RFC 2308) with a suggested value. Read-only; use 'set-soa' to apply fixes.\n"
      << "\n"
      << "Flags:\n";
  flags.printDefaults();
  err << "\n"
      << "Examples:\n"
      << "  mooragent dns zones check-soa example.com\n"
      << "  mooragent dns zones check-soa --all\n"
      << "  mooragent dns zones check-soa --all --strict   # for cron/monitoring\n";
}

// Reads the SOA of one zone or of every listed one, lints it and prints the findings under the
// zone's name. A zone that cannot be read does not stop the run.
Status runCheckSOA(Service& service, const Args& args, std::ostream& out, std::ostream& err,
                   ProgressBar& progress) {
  support::FlagSet flags("check-soa", err);
  bool all, force, strict;
  flags.boolVar(&all, "all", false, "check every local zone");
  flags.boolVar(&force, "force", false, "resolve zone files from the whole named.conf, not just the managed include");
  flags.boolVar(&strict, "strict", false, "exit non-zero if any danger-level issue is found");
  flags.setUsage([&] { printCheckSOAUsage(flags); });
  if (auto parsed = flags.parse(args); !parsed) {
    if (support::FlagSet::isHelpRequested(parsed.error())) return {};
    return parsed;
  }

  Args zones = flags.args();
  if (all) {
    if (!zones.empty()) return fail("check-soa: cannot combine --all with a zone name");
    zones = service.ListZones(progress.watch("check-soa"));
  } else if (zones.size() != 1) {
    printCheckSOAUsage(flags);
    return fail("check-soa: expected exactly one <zone>, or --all");
  }

  // Clean counts zones, but warnings and dangers count findings, so the totals need not add up to
  // the number of zones. Three zones, one without findings, one with two warnings and a danger,
  // and one unreadable, give 1 clean, 2 warnings and 2 dangers.
  int clean = 0, warnings = 0, dangers = 0;
  for (std::size_t i = 0; i < zones.size(); i++) {
    const std::string& zone = zones[i];
    if (all) progress.count("check-soa", i, zones.size());
    auto values = service.ReadSOA(zone, scopeOf(force));
    if (!values) {
      progress.clear();
      out << support::logText(zone) << ": error: " << support::logText(values.error().message()) << "\n";
      // An unreadable zone counts as one danger, so --strict fails on it as well.
      dangers++;
      continue;
    }
    auto findings = zonefile::LintSOA(*values);
    if (findings.empty()) {
      clean++;
      continue;
    }
    // The bar is taken away before findings are written, since both streams may share one
    // terminal; zones without findings leave it standing.
    progress.clear();
    out << values->Zone << ":\n";
    for (const auto& f : findings) {
      (f.Severity == zonefile::Severity::danger ? dangers : warnings)++;
      out << fmt::format("  [{}] {}={} — {}", severityLabel(f.Severity), f.Field, f.Value, f.Message);
      // Only a positive suggestion is shown; zero or less prints the message alone.
      if (f.Suggest > 0) out << "; suggest " << f.Suggest;
      out << "\n";
    }
  }
  if (all) progress.count("check-soa", zones.size(), zones.size());
  progress.clear();
  out << fmt::format("checked {} zone(s): {} clean, {} warning(s), {} danger(s)\n", zones.size(), clean, warnings,
                     dangers);
  // Decided after the summary is printed, so the full report is out either way. Without --strict,
  // dangers and unreadable zones still end in success; warnings do not fail the command even with
  // it.
  if (strict && dangers > 0) return fail(fmt::format("{} danger-level SOA issue(s) found", dangers));
  return {};
}

// The handlers expect two shapes: add, remove and bump-serial get args with the command name at
// index 0, while the flag commands get rest, without it. Passing the wrong one would shift the
// zone by one place. "propagation" has no branch here because runDNSCLI takes it earlier.
Status runZonesCLI(Service& service, const Args& args, std::ostream& out, std::ostream& err, ProgressBar& progress) {
  if (args.empty()) {
    return fail(
        "usage: mooragent dns zones <list|add|remove|bump-serial|set-soa|check-soa|propagation|check|reload|reconfig>");
  }
  const std::string& command = args[0];
  const Args rest(args.begin() + 1, args.end());
  if (command == "list") {
    const std::vector<std::string> zones = service.ListZones(progress.watch("list"));
    progress.clear();
    for (const auto& zone : zones) out << support::logText(zone) << "\n";
    return {};
  }
  if (command == "add") return runAdd(service, args);
  if (command == "remove") return runRemove(service, args, out);
  if (command == "bump-serial") return runBumpSerial(service, args, out);
  if (command == "set-soa") return runSetSOA(service, rest, out, err, progress);
  if (command == "check-soa") return runCheckSOA(service, rest, out, err, progress);
  if (command == "check") {
    if (rest.empty()) return fail("usage: mooragent dns zones check <zone>");
    return service.CheckZone(rest[0]);
  }
  if (command == "reload") {
    if (rest.empty()) return fail("usage: mooragent dns zones reload <zone>");
    return service.ReloadZone(rest[0]);
  }
  if (command == "reconfig") return service.Reconfig();
  return fail("unknown zones command: " + command);
}

Status runCheckCLI(Service& service, const Args& args) {
  if (args.empty()) return fail("usage: mooragent dns check <conf|zone <name>>");
  if (args[0] == "conf") return service.CheckConf();
  if (args[0] == "zone") {
    if (args.size() < 2) return fail("usage: mooragent dns check zone <name>");
    return service.CheckZone(args[1]);
  }
  return fail("unknown check command: " + args[0]);
}

}  // namespace

// Prints one line for a zone, and a second one when a written change did not include the serial.
void printSOAResult(std::ostream& out, const dns::manage::SOAResult& r) {
  const char* dryRun = r.DryRun ? " [dry-run]" : "";
  if (!r.Changed) {
    out << r.Zone << ": no change" << dryRun << "\n";
    return;
  }
  out << r.Zone << ": applied " << support::join(r.Applied, ",");
  // Two zero serials mean there is none to show; one that is not zero is enough to print the pair.
  if (r.OldSerial != 0 || r.NewSerial != 0) out << " serial " << r.OldSerial << "->" << r.NewSerial;
  if (!r.Skipped.empty()) out << " (skipped, not found in SOA: " << support::join(r.Skipped, ",") << ")";
  out << dryRun << "\n";
  // Slaves compare serials to decide whether to transfer a zone, so a change without "serial"
  // among the applied fields would go unnoticed by them. A dry run wrote nothing and gets no
  // warning.
  const bool bumped = std::find(r.Applied.begin(), r.Applied.end(), "serial") != r.Applied.end();
  if (!r.DryRun && !bumped) {
    out << fmt::format("  WARNING: {0} changed without a serial bump; slaves will not pick this up until the serial "
                       "increases (run: mooragent dns zones bump-serial {0})\n",
                       r.Zone);
  }
}

// Here args still holds "unmanage" itself, so a size of 1 means that no further words were given.
Status runUnmanage(const Args& args, const config::Config& cfg, std::ostream& out) {
  if (args.size() != 1) return fail("usage: mooragent dns unmanage");
  auto kind = dns::managedEngine(cfg);
  if (!kind) return std::unexpected(kind.error());
  auto engine = dns::NewEngine(*kind, cfg, {});
  auto removed = engine->RemoveManagedBlock();
  if (!removed) return std::unexpected(removed.error());
  // The check above covers failure; the value tells whether there was a block to take out. Finding
  // none is a success too, so the command can be repeated.
  out << (*removed ? "the managed block is taken out of the " + engine->Name() + " configuration (backed up)\n"
                   : "no managed block in the " + engine->Name() + " configuration\n");
  return {};
}

// Takes its streams and the terminal flag from the caller instead of reaching for the process's
// own. The progress bar lives only as long as a "zones" command.
Status runDNSCommand(Service& service, const Args& args, std::ostream& out, std::ostream& err, bool errIsTerminal) {
  if (args.empty()) return fail("usage: mooragent dns <zones|check|rndc> ...");
  const Args rest(args.begin() + 1, args.end());
  if (args[0] == "rndc") {
    if (rest.empty()) return fail("usage: mooragent dns rndc <args...>");
    return service.RNDC(rest);
  }
  if (args[0] == "check") return runCheckCLI(service, rest);
  if (args[0] == "zones") {
    ProgressBar progress(err, errIsTerminal);
    return runZonesCLI(service, rest, out, err, progress);
  }
  return fail("unknown dns command: " + args[0]);
}

Status runDNSCLI(const Args& args, const config::Config& cfg) {
  // Handled before NewZoneService, so the managed block can be taken out even where no zone
  // service can be made.
  if (!args.empty() && args[0] == "unmanage") return runUnmanage(args, cfg, std::cout);
  // The slaves are asked over the network: no zone management is needed.
  if (args.size() >= 2 && args[0] == "zones" && args[1] == "propagation") {
    auto sources = propagationSources(cfg);
    if (!sources) return std::unexpected(sources.error());
    Status status = runPropagation(Args(args.begin() + 2, args.end()), *sources, std::cout, std::cerr);
    std::cout.flush();
    return status;
  }
  auto service = dns::NewZoneService(cfg);
  if (!service) return std::unexpected(service.error());
  // The bar is drawn on stderr, so it is stderr that is asked about: sending stdout to a file or
  // pipe does not turn the bar off.
  Status status = runDNSCommand(**service, args, std::cout, std::cerr, ::isatty(STDERR_FILENO) == 1);
  std::cout.flush();
  return status;
}

}  // namespace vodarurer::cmd
