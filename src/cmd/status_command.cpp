/*
 * Reports on the daemon from the status file it last wrote, as raw JSON, as one monitoring line or
 * as a description for people. runStatus parses the flags, reads the file once and then branches,
 * and each branch treats a read error in its own way. The last two also ask the system whether the
 * process named in the file is still the daemon, because the file can outlast it.
 */
#include "cmd/status_command.h"

#include <signal.h>

#include <algorithm>
#include <cerrno>
#include <chrono>

#include "proclock/proclock.h"
#include "propagation/report.h"
#include "status/check.h"
#include "status/describe.h"
#include "status/status.h"
#include "support/flags.h"
#include "support/textfmt.h"

namespace vodarurer::cmd {

namespace {

// Exit status for a wrong command line without --check. A monitoring system would read 2 as
// CRITICAL, so check runs use another value.
constexpr int kBadUsage = 2;

// Whether the process the status file names is still the daemon: it exists
// (a root process answers another user with EPERM) and holds the daemon's
// lock, so that a number reused by another program does not pass for it,
// and a daemon installed under another name does.
bool daemonRunning(long pid) {
  // Signal 0 delivers nothing and just tests whether the process exists.
  if (::kill(pid_t(pid), 0) != 0 && errno != EPERM) return false;
  // When the lock's holder cannot be determined, the existing process is taken for the daemon, so
  // a failed lookup alone raises no alarm.
  return proclock::HeldBy(proclock::kDaemonLockName, pid).value_or(true);
}

void printUsage(const support::FlagSet& flags, const std::string& path) {
  std::ostream& err = flags.output();
  err << "Usage: vodarurer status [--json | --check [--warning N] [--critical N] [--stale N]\n"
      << "                        [--problem-zones N]]\n"
      << "\n"
      << "Show what the daemon last wrote to " << path << ".\n"
      << "Reads that file only: needs no root when the file is readable.\n"
      << "\n"
      << "--check prints one line for Nagios, Icinga or Zabbix and exits 0 (OK),\n"
      << "1 (WARNING: removals held, slaves not covered, --problem-zones zones not\n"
      << "served current by every slave, last sync older than --warning intervals),\n"
      << "2 (CRITICAL: daemon not running, or running with its file older than --stale\n"
      << "intervals, last sync older than --critical intervals) or 3 (UNKNOWN: file\n"
      << "missing, unreadable or damaged).\n"
      << "\n"
      << "Flags:\n";
  flags.printDefaults();
}

}  // namespace

int runStatus(const std::vector<std::string>& args, std::ostream& out, std::ostream& err,
              const std::string& statusDir, const support::System& system) {
  const std::string path = status::statusFilePath(statusDir, status::kDaemonStatusName);
  support::FlagSet flags("status", err);
  bool json = false, check = false;
  status::CheckThresholds limits;
  flags.boolVar(&json, "json", false, "print the status file as it is");
  flags.boolVar(&check, "check", false, "one line and an exit status for monitoring");
  // The defaults come from CheckThresholds itself, so they are kept in one place and the help
  // shows the same numbers.
  flags.intVar(&limits.warning, "warning", limits.warning,
               "with --check: WARNING when the last sync is older than this many intervals");
  flags.intVar(&limits.critical, "critical", limits.critical,
               "with --check: CRITICAL when the last sync is older than this many intervals");
  flags.intVar(&limits.stale, "stale", limits.stale,
               "with --check: CRITICAL when the daemon runs but its status file is older than this many intervals");
  flags.intVar(&limits.problemZones, propagation::kProblemZonesFlag, limits.problemZones,
               propagation::kProblemZonesFlagHelp);
  flags.setUsage([&] { printUsage(flags, path); });
  // A monitoring system reads any failure of its check as UNKNOWN.
  const bool asCheck = std::any_of(args.begin(), args.end(), [](const std::string& a) {
    return a == "-check" || a == "--check" || a.starts_with("-check=") || a.starts_with("--check=");
  });
  const int badUsage = asCheck ? int(status::CheckState::unknown) : kBadUsage;
  if (auto parsed = flags.parse(args); !parsed) {
    return support::FlagSet::isHelpRequested(parsed.error()) ? 0 : badUsage;
  }
  if (!flags.args().empty()) {
    err << "status: unexpected argument " << support::quote(flags.args().front()) << "\n";
    printUsage(flags, path);
    return badUsage;
  }
  if (json && check) {
    err << "status: --json and --check do not go together\n";
    return badUsage;
  }

  // Read before the branches, with the error left in text for each of them to report.
  auto text = system.files.readText(path);
  if (json) {
    if (!text) {
      err << "status: " << text.error().message() << "\n";
      return 1;
    }
    // The content is passed on without being parsed, so even a file that readSnapshot would refuse
    // is printed with status 0.
    out << *text;
    return 0;
  }

  if (check) {
    status::CheckResult result;
    // Every failure here becomes an UNKNOWN result instead of a message on err, so monitoring gets
    // its one line on out. The order matters: bad limits are reported before the file is looked
    // at, and the snapshot is used only once it has parsed.
    if (auto problem = status::thresholdsProblem(limits)) {
      result = status::unknownCheck(*problem);
    } else if (!text) {
      result = status::unknownCheck("status file unreadable: " + text.error().message());
    } else if (auto snapshot = status::readSnapshot(*text); !snapshot) {
      result = status::unknownCheck(path + ": " + snapshot.error().message());
    } else {
      result = status::checkSnapshot(*snapshot, daemonRunning(snapshot->pid), system.wallClock.now(), limits);
    }
    out << result.line << "\n";
    // The state's number is the exit status, so the values of CheckState must stay those the usage
    // text promises, 0 to 3.
    return int(result.state);
  }

  if (!text) {
    err << "status: " << text.error().message() << " (is the daemon running?)\n";
    return 1;
  }
  auto snapshot = status::readSnapshot(*text);
  if (!snapshot) {
    err << "status: " << path << ": " << snapshot.error().message() << "\n";
    return 1;
  }
  // The process is tested now, not taken from the file, so a file left by a daemon that has ended
  // is not described as a running one.
  out << status::describe(*snapshot, daemonRunning(snapshot->pid), system.wallClock.now());
  return 0;
}

}  // namespace vodarurer::cmd
