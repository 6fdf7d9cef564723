/*
 * Compares the SOA serials that slaves serve with those of the local DNS server, in one round, and
 * reports each pair of zone and slave. runPropagation reads the flags, settles the slaves and the
 * zones, opens the local server and hands all of it to a propagation::Checker. The checker's table
 * and summary then feed either the text or the JSON report, and the summary also decides the
 * returned status. The outside world is reached through PropagationSources, which
 * propagationSources fills from the configuration with functions that do their work when called.
 */
#include "cmd/propagation_command.h"

#include <limits>

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include "config/token_source.h"
#include "controller/client.h"
#include "dns/engine_factory.h"
#include "dns/slave_list.h"
#include "propagation/checker.h"
#include "support/flags.h"
#include "support/ipaddr.h"
#include "support/textfmt.h"
#include "support/utf8.h"
#include "zonevalidate/normalize.h"

namespace vodarurer::cmd {

namespace {

using Args = std::vector<std::string>;
using propagation::PairState;
using propagation::ZoneTable;

void printUsage(const support::FlagSet& flags) {
  std::ostream& err = flags.output();
  err << "Usage: vodarurer dns zones propagation [<zone>] [--json] [--slave ADDR ...]\n"
      << "\n"
      << "Ask every slave now for the SOA serial of each local zone (or of the one\n"
      << "named) and compare it with the serial the local DNS server serves: one line\n"
      << "per zone and slave, in sync, behind, ahead (the local serial went\n"
      << "backwards), missing (NXDOMAIN, REFUSED, NOTAUTH, SERVFAIL, no SOA record) or\n"
      << "unreachable. The slaves are the controller's unless --slave names them.\n"
      << "Exits 0 when every zone is in sync at every slave, 1 otherwise.\n"
      << "\n"
      << "Flags:\n";
  flags.printDefaults();
}

// Addresses given with --slave replace the controller's list entirely. The controller is then not
// asked, so the command works without its token.
Result<std::vector<dns::ServerAddress>> slavesToAsk(const Args& named, const PropagationSources& sources) {
  std::vector<dns::ServerAddress> slaves;
  if (!named.empty()) {
    for (const auto& text : named) {
      // One bad address fails the whole command before anything is asked, so a typing mistake
      // cannot silently shrink the check.
      auto address = dns::parseServerAddress(support::trimmed(text));
      if (!address) return fail("propagation: not a slave address: " + support::quote(text));
      // Parsed addresses are compared, not their text, so the same address typed twice, once with
      // blanks around it, is kept once. A repeat would otherwise inflate the zones times slaves
      // count that decides the result.
      if (std::find(slaves.begin(), slaves.end(), *address) == slaves.end()) slaves.push_back(*address);
    }
    return slaves;
  }
  auto listed = sources.controllerSlaves();
  if (!listed) {
    return failWrap("propagation: the controller's slave list (name the slaves with --slave)", listed.error());
  }
  slaves = propagation::slaveServers(dns::SlaveList(std::move(*listed)));
  // An empty list must be an error: with no slaves there are 0 pairs, 0 of them in sync, and
  // runPropagation would report success without having asked anyone.
  if (slaves.empty()) return fail("propagation: the controller lists no slaves (name them with --slave)");
  return slaves;
}

// A zone named by the user must normalize, or the command fails, but it is not looked up among the
// local zones. Local zones whose names do not normalize are left out without a message.
Result<dns::ZoneList> zonesToAsk(const Args& rest, const PropagationSources& sources) {
  dns::ZoneList zones;
  if (!rest.empty()) {
    auto zone = zonevalidate::Normalize(rest[0]);
    if (!zone) return failWrap("propagation: " + support::quote(rest[0]), zone.error());
    zones.push_back(*zone);
    return zones;
  }
  for (std::string_view listed : sources.localZones()) {
    if (auto zone = zonevalidate::Normalize(listed)) zones.push_back(*zone);
  }
  return zones;
}

// What one pair says: its state with what shows it, or why it was not
// judged.
std::string pairLine(const ZoneTable& table, std::size_t z, std::size_t s) {
  const propagation::PairRecord& pair = table.pair(z, s);
  const PairState state = table.effectiveState(z, s);
  // Tested first because the reason belongs to the slave as a whole and is kept there, not in the
  // pair.
  if (state == PairState::unreachable) return propagation::pairText(state, {}, {}, table.slave(s).why);
  if (state != PairState::unchecked) return propagation::describePair(table.record(z), pair);
  // The slave answered but there was nothing to hold its serial against, so the line reads, for
  // example, "serial 7, not compared: no local serial".
  if (pair.hasSerial) return fmt::format("serial {}, not compared: no local serial", pair.serial);
  return "no answer";
}

// Builds one object per zone with its slaves nested inside. A serial nobody supplied is left out
// instead of being written as 0, so a reader must test whether the key exists.
nlohmann::json jsonReport(const ZoneTable& table, const propagation::Summary& summary) {
  nlohmann::json zones = nlohmann::json::array();
  for (std::size_t z = 0; z < table.zoneCount(); z++) {
    const propagation::ZoneRecord& zone = table.record(z);
    nlohmann::json entry = {{"zone", table.zone(z)}, {"slaves", nlohmann::json::array()}};
    if (zone.hasLocal) entry["local_serial"] = zone.localSerial;
    for (std::size_t s = 0; s < table.slaveCount(); s++) {
      const propagation::PairRecord& pair = table.pair(z, s);
      const PairState state = table.effectiveState(z, s);
      nlohmann::json at = {{"slave", table.slave(s).address.shown()}, {"state", propagation::stateKey(state)}};
      if (pair.hasSerial) at["serial"] = pair.serial;
      // A reason is given for two states: a missing zone has it from the pair's own answer, an
      // unreachable slave from the slave's record.
      if (state == PairState::missing) at["reason"] = propagation::answerText({pair.reason});
      if (state == PairState::unreachable) at["reason"] = table.slave(s).why;
      entry["slaves"].push_back(std::move(at));
    }
    zones.push_back(std::move(entry));
  }
  nlohmann::json counts = nlohmann::json::object();
  // Every state in kPairStates gets a key even when its count is 0, so scripts can rely on the
  // same keys. The text report drops the zeros.
  for (auto state : propagation::kPairStates) {
    counts[std::string(propagation::stateKey(state))] = propagation::countOf(summary.pairs, state);
  }
  return {{"local_source", summary.localSource}, {"zones", std::move(zones)}, {"counts", std::move(counts)}};
}

void printReport(const ZoneTable& table, const propagation::Summary& summary, std::ostream& out) {
  // One line per pair, grouped by zone: 2 zones at 3 slaves give 6 lines and then the totals.
  for (std::size_t z = 0; z < table.zoneCount(); z++) {
    for (std::size_t s = 0; s < table.slaveCount(); s++) {
      out << support::logText(table.zone(z)) << " " << table.slave(s).address.shown() << ": " << pairLine(table, z, s)
          << "\n";
    }
  }
  std::vector<std::string> counts;
  for (auto state : propagation::kPairStates) {
    if (const std::size_t n = propagation::countOf(summary.pairs, state)) {
      counts.push_back(fmt::format("{} {}", n, propagation::stateText(state)));
    }
  }
  out << fmt::format("checked {} zone(s) at {} slave(s) against {}: {}\n", table.zoneCount(), table.slaveCount(),
                     summary.localSource.empty() ? "nothing" : summary.localSource,
                     counts.empty() ? "nothing to check" : support::join(counts, ", "));
}

}  // namespace

Status runPropagation(const Args& args, const PropagationSources& sources, std::ostream& out, std::ostream& err) {
  support::FlagSet flags("propagation", err);
  bool json = false;
  Args named;
  flags.boolVar(&json, "json", false, "print one line of JSON instead of a line per zone and slave");
  flags.stringsVar(&named, "slave",
                   "ask the slave at this `address` (with :port for another port than 53) instead of the "
                   "controller's slaves; again for more");
  flags.setUsage([&] { printUsage(flags); });
  // The zone may stand before the flags or after them.
  auto parsed = flags.parse(args);
  Args rest = flags.args();
  // The first parse stops at the zone, so flags behind it need a second one. With "example.org
  // --json", rest holds both words, the second parse takes --json, and rest is cut back to the
  // zone. Anything still left over is a second zone, which is refused.
  if (parsed && !rest.empty()) {
    parsed = flags.parse(Args(rest.begin() + 1, rest.end()));
    if (parsed && !flags.args().empty()) {
      printUsage(flags);
      return fail("propagation: expected at most one <zone>");
    }
    rest.resize(1);
  }
  // A request for help comes back as a parse error but ends the command successfully.
  if (!parsed) return support::FlagSet::isHelpRequested(parsed.error()) ? Status{} : parsed;

  auto slaves = slavesToAsk(named, sources);
  if (!slaves) return std::unexpected(slaves.error());
  auto zones = zonesToAsk(rest, sources);
  if (!zones) return std::unexpected(zones.error());
  auto local = sources.openLocalServer();
  if (!local) return fail("propagation: no local DNS server to compare with");

  // There is a single round, so a limit on queries would leave pairs unasked with no later round
  // to pick them up. The time passed to runRound is what bounds the work.
  propagation::Checker checker(sources.asker(), {.maxQueries = std::numeric_limits<std::size_t>::max(),
                                                 .localSweep = 0,
                                                 .grace = std::chrono::seconds(0),
                                                 .logTransitions = false});
  // Zones and slaves have to be set before the round, and the table and summary are read after it.
  checker.setZones(*zones);
  checker.setSlaves(*slaves);
  checker.runRound(*local, kPropagationCommandTime);
  const propagation::Summary summary = checker.summary();
  if (json) {
    out << jsonReport(checker.table(), summary).dump() << "\n";
  } else {
    printReport(checker.table(), summary, out);
  }
  // Whatever is not in sync counts against the result, unreachable and unchecked pairs included.
  // With 3 zones, 2 slaves and 5 pairs in sync, the error says 1 of 6. The report has been written
  // by then, so a failure does not hide it.
  const std::size_t pairs = zones->size() * slaves->size();
  const std::size_t inSync = propagation::countOf(summary.pairs, PairState::inSync);
  if (inSync == pairs) return {};
  return fail(fmt::format("propagation: {} of {} zone/slave pair(s) not in sync", pairs - inSync, pairs));
}

// The engine is settled here, so an unknown name fails at once. Choosing the token and building
// the client wait until the controller's list is requested.
Result<PropagationSources> propagationSources(const config::Config& cfg) {
  dns::EngineKind kind = dns::EngineKind::bind;
  if (!cfg.DNSServer.empty()) {
    auto named = dns::engineNamed(cfg.DNSServer);
    if (!named) return std::unexpected(named.error());
    kind = *named;
  }
  PropagationSources sources;
  sources.controllerSlaves = [cfg]() -> Result<std::vector<std::string>> {
    // The captured configuration is const inside the lambda, so the token goes into a copy.
    config::Config withToken = cfg;
    auto token = config::chooseToken(cfg, support::System{});
    if (!token) return std::unexpected(token.error());
    withToken.Token = token->token;
    auto client = controller::NewFromConfig(withToken);
    if (!client) return std::unexpected(client.error());
    return client->FetchSlaveIPs();
  };
  // Shared by the two lambdas below, which keep the engine alive after this function returns.
  // std::function needs copyable callables, which rules out a unique_ptr capture.
  std::shared_ptr<dns::Engine> engine = dns::NewEngine(kind, cfg, {});
  sources.localZones = [engine] { return engine->ListLocalZones(); };
  sources.openLocalServer = [engine] { return engine->OpenLocalServer(); };
  auto asker = std::make_shared<propagation::AresSoaAsker>();
  // The reference stays valid as long as this function object or a copy of it exists, since the
  // lambda owns the asker.
  sources.asker = [asker]() -> propagation::SoaAsker& { return *asker; };
  return sources;
}

}  // namespace vodarurer::cmd
