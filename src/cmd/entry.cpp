/*
 * Turns the command line into one of the program's modes and returns its exit status. runAgent
 * parses the agent's own flags, then tries the modes in a fixed order: help, version, verbose
 * diagnostics, the status command, and last the dns commands or the daemon. Those last two share
 * the root check, the log file and the configuration load, in that order, and the daemon then
 * needs a controller token as well. The positional arguments choose between them, and the same
 * choice sets the configuration defaults and the exit status of a failed load.
 */
#include "cmd/entry.h"

#include <unistd.h>

#include <cstdio>
#include <iostream>

#include <fmt/format.h>

#include "cmd/daemon.h"
#include "cmd/dnscli.h"
#include "cmd/status_command.h"
#include "cmd/verbose.h"
#include "config/locator.h"
#include "config/token_source.h"
#include "dns/engine_defaults.h"
#include "logging/logging.h"
#include "status/status.h"
#include "support/files.h"
#include "support/flags.h"
#include "support/system.h"
#include "support/textfmt.h"
#include "support/accounts.h"

namespace vodarurer::cmd {

namespace {

// Only root may run the daemon, the dns commands and the diagnostics.
bool requireRoot() {
  const uid_t euid = ::geteuid();
  // The effective user counts, so a run through sudo passes.
  if (euid == 0) return true;
  std::string name = support::accountNameOf(euid).value_or("");
  // An account without a name is shown by its number, such as uid=1000, so the message names a
  // user in either case.
  if (name.empty()) name = fmt::format("uid={}", euid);
  std::fprintf(stderr, "gridmoor requires root (current user: %s). Try running with sudo.\n", name.c_str());
  return false;
}

// Which positional arguments belong to the dns command tree, if any.
std::optional<std::vector<std::string>> dnsCommandArgs(const std::vector<std::string>& positional) {
  if (positional.empty()) return std::nullopt;
  const std::string& first = positional.front();
  // The word dns is dropped while the short forms are kept whole, so "dns zones list" and "zones
  // list" both yield zones, list. A bare "dns" yields an empty list, which still counts as a dns
  // command and does not start the daemon.
  if (first == "dns") return std::vector<std::string>(positional.begin() + 1, positional.end());
  if (first == "zones" || first == "check" || first == "rndc") return positional;
  return std::nullopt;
}

}  // namespace

// This text is written by hand, apart from the flags registered in parseAgentCLIArgs, so a new
// flag or command has to be added here too.
void printAgentUsage(std::ostream& out, const std::string& programName) {
  out << "Usage of " << programName << ":\n"
      << "  -c, --config <path>\n"
      << "      Path to configuration file (e.g. /etc/vodarurer.conf)\n"
      << "  -h, --help\n"
      << "      Show help and exit\n"
      << "  --allow-unsafe-config-path\n"
      << "      Allow config files outside safe directories and bypass symlink restrictions\n"
      << "  -v\n"
      << "      Verbose: print version, detect DNS, check connectivity\n"
      << "  -version\n"
      << "      Print version information and exit\n"
      << "\n"
      << "DNS management commands (Phase 1):\n"
      << "  vodarurer dns zones list\n"
      << "  vodarurer dns zones add <zone> [ns_ip] [ttl]\n"
      << "  vodarurer dns zones add <zone> [ns_ip] [ttl] --force\n"
      << "  vodarurer dns zones remove <zone>\n"
      << "  vodarurer dns zones remove <zone> --force\n"
      << "  vodarurer dns zones bump-serial <zone>\n"
      << "  vodarurer dns zones bump-serial <zone> --force\n"
      << "  vodarurer dns zones set-soa <zone> | --all   (see --help for flags)\n"
      << "  vodarurer dns zones check-soa <zone> | --all\n"
      << "  vodarurer dns zones propagation [<zone>] [--json] [--slave ADDR ...]\n"
      << "  vodarurer dns zones check <zone>\n"
      << "  vodarurer dns zones reload <zone>\n"
      << "  vodarurer dns zones reconfig\n"
      << "  vodarurer dns check conf\n"
      << "  vodarurer dns check zone <zone>\n"
      << "  vodarurer dns rndc <args...>\n"
      << "\n"
      << "Short aliases are supported too:\n"
      << "  vodarurer zones ...\n"
      << "  vodarurer check ...\n"
      << "  vodarurer rndc ...\n"
      << "\n"
      << "Status of the daemon (no root needed):\n"
      << "  vodarurer status [--json | --check]   (see --help for flags)\n";
}

Result<ParsedArgs> parseAgentCLIArgs(const std::vector<std::string>& args, std::ostream& out,
                                     const std::string& programName) {
  ParsedArgs parsed;
  agentCLIOptions& o = parsed.options;
  support::FlagSet flags(programName, out);
  // The short and the long spelling write to the same field, so the code after the parse looks at
  // one value whichever was given.
  flags.stringVar(&o.cfgPath, "c", "", "Path to configuration file (e.g. /etc/vodarurer.conf)");
  flags.stringVar(&o.cfgPath, "config", "", "Path to configuration file (e.g. /etc/vodarurer.conf)");
  flags.boolVar(&o.help, "h", false, "Show help and exit");
  flags.boolVar(&o.help, "help", false, "Show help and exit");
  flags.boolVar(&o.allowUnsafeConfigPath, "allow-unsafe-config-path", false,
                "Allow config files outside safe directories and bypass symlink restrictions");
  flags.boolVar(&o.verbose, "v", false, "Verbose: print version, detect DNS, check connectivity");
  flags.boolVar(&o.version, "version", false, "Print version information and exit");
  flags.setUsage([&] { printAgentUsage(out, programName); });
  if (auto st = flags.parse(args); !st) return std::unexpected(st.error());
  // Parsing stops at the first argument that is not a flag, so whatever follows a command word
  // stays here unread: in "status --json" the --json is left for runStatus.
  parsed.positional = flags.args();
  if (o.help) printAgentUsage(out, programName);
  return parsed;
}

std::string versionLine(const BuildInfo& build) {
  return fmt::format("vodarurer {} (built {}, commit {})\n", build.version, build.buildTime, build.commit);
}

int runAgent(const std::vector<std::string>& args, const std::string& programName, const BuildInfo& build) {
  auto parsed = parseAgentCLIArgs(args, std::cerr, programName);
  if (!parsed) {
    logging::print("invalid flags: {}", support::logText(parsed.error().message()));
    return 2;
  }
  const agentCLIOptions& opts = parsed->options;
  const support::System system;
  // The usage was already printed during the parse, so only the exit status is left to give.
  if (opts.help) return 0;
  if (opts.version) {
    std::cout << versionLine(build) << std::flush;
    return 0;
  }
  if (opts.verbose) {
    // Printed before the root check, so an ordinary user still gets the version before being
    // refused.
    std::cout << versionLine(build) << std::flush;
    if (!requireRoot()) return 1;
    runVerbose(opts.cfgPath, opts.allowUnsafeConfigPath, system);
    return 0;
  }
  // Reads the status file only: no root, no log, no configuration.
  if (!parsed->positional.empty() && parsed->positional.front() == "status") {
    const std::vector<std::string> rest(parsed->positional.begin() + 1, parsed->positional.end());
    return runStatus(rest, std::cout, std::cerr, status::kStatusDir);
  }
  if (!requireRoot()) return 1;

  auto logFile = logging::SetupOutput(kLogFile);
  if (!logFile) {
    logging::write(support::logText(logFile.error().message()));
    return 1;
  }
  const auto dnsArgs = dnsCommandArgs(parsed->positional);
  const auto use = dnsArgs ? dns::ConfigUse::zoneCommands : dns::ConfigUse::daemon;
  auto loaded = config::LoadDefault(opts.cfgPath, opts.allowUnsafeConfigPath, dns::configDefaults(use, system), system);
  // The code below uses loaded without another test, so it relies on logging::fatal not returning.
  // A failed load ends a dns command with status 1 and the daemon with kConfigErrorStatus.
  if (!loaded) {
    logging::fatal("load config: " + support::logText(loaded.error().message()), dnsArgs ? 1 : kConfigErrorStatus);
  }
  config::Config& cfg = loaded->config;
  if (cfg.Daemonize) logging::write("[compat] DAEMONIZE=TRUE is deprecated and ignored in systemd mode");
  // The log names the full path where it can be worked out, and otherwise the path as it was
  // loaded.
  auto abs = support::absolutePath(loaded->path);
  logging::write("[config] Using: " + support::logText(abs ? *abs : loaded->path));

  if (dnsArgs) {
    if (auto st = runDNSCLI(*dnsArgs, cfg); !st) {
      logging::fatal("dns command failed: " + support::logText(st.error().message()));
    }
    return 0;
  }
  // Reached by the daemon alone: the zone commands returned above, so they run without a token
  // being chosen here.
  auto token = config::chooseToken(cfg, system);
  if (!token) logging::fatal("config: " + support::logText(token.error().message()), kConfigErrorStatus);
  // Stored before ValidateForDaemon, so that the check judges the configuration with the token the
  // daemon will really use.
  cfg.Token = token->token;
  if (!token->source.empty()) logging::write("[config] Token: from " + support::logText(token->source));
  if (auto st = cfg.ValidateForDaemon(loaded->path); !st) {
    logging::fatal("config: " + support::logText(st.error().message()), kConfigErrorStatus);
  }
  // The log file's ownership moves on to the daemon, so logFile must not be used after this.
  return runDaemon(cfg, build, std::move(*logFile));
}

}  // namespace vodarurer::cmd
