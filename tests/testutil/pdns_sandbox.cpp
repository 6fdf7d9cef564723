/*
 * Runs a private PowerDNS server for tests, with its configuration, database, control socket, pid
 * file and log in one directory. The constructor only prepares that directory and the scripts in
 * its bin; start() launches the server and waits until it answers. The systemctl script can later
 * replace that server with one that is not a child of this process, so the running server is found
 * through the pid file, and child_ stands only for the one start() forked. Control commands reach
 * the server through the directory, dig through the port chosen at construction.
 */
#include "testutil/pdns_sandbox.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <stdexcept>
#include <thread>

#include <fmt/format.h>

#include "testutil/free_port.h"
#include "testutil/process.h"

namespace vodarurer::testutil {

namespace {

using namespace std::chrono_literals;

constexpr const char* kSchema = "/usr/share/pdns-backend-sqlite3/schema/schema.sqlite3.sql";

// Throws when the program is not found, which makes the constructor fail before anything is
// written.
std::string required(const std::string& program) {
  auto path = support::lookPath(program);
  if (!path) throw std::runtime_error(path.error().message());
  return *path;
}

// Whether the process has ended: gone, or a zombie, which has closed its
// files. An exiting process reads an empty command line once it has given
// back its memory, while it may still hold its control socket.
bool ended(pid_t pid) {
  const std::string stat = readAll("/proc/" + std::to_string(pid) + "/stat");
  // The name in parentheses may itself contain spaces and parentheses, so the last ")" counts: in
  // "42 (a) b) S 1" the state is the S two characters after it.
  const auto close = stat.rfind(')');
  // Text too short to hold a state counts as ended, as when the process is gone and nothing could
  // be read.
  if (close == std::string::npos || close + 2 >= stat.size()) return true;
  const char state = stat[close + 2];
  return state == 'Z' || state == 'X';
}

// Whether the process runs a server of this configuration directory (a pid
// file may outlive its process, and its number may have been reused).
bool isServerOf(pid_t pid, const std::string& dir) {
  std::string cmdline = readAll("/proc/" + std::to_string(pid) + "/cmdline");
  // Arguments in cmdline each end in a NUL. Turned into a space, it closes the directory's name in
  // the search below, so that /tmp/a does not match a server of /tmp/ab.
  std::replace(cmdline.begin(), cmdline.end(), '\0', ' ');
  return cmdline.find("pdns_server") != std::string::npos &&
         cmdline.find("--config-dir=" + dir + " ") != std::string::npos;
}

Status ran(const support::CommandResult& result, const std::string& what) {
  if (result.ok()) return {};
  return fail(fmt::format("{}: {}: {}", what, result.error->message(), result.output));
}

}  // namespace

PdnsSandbox::PdnsSandbox(const std::string& extraConf, const std::string& backendConf) {
  pdnsServer_ = required("pdns_server");
  pdnsutil_ = required("pdnsutil");
  pdnsControl_ = required("pdns_control");
  dig_ = required("dig");
  port_ = freeLoopbackPort(LoopbackFamilies::ipv4AndIPv6);
  const std::string& d = dir_.path();

  // A caller's own backend settings replace the SQLite database entirely. They must end in a
  // newline, because local-address follows them directly.
  std::string backend = backendConf;
  if (backend.empty()) {
    const std::string db = dir_.file("pdns.sqlite3");
    if (auto made = ran(support::runCommand(required("sqlite3"), {db, std::string(".read ") + kSchema},
                                            {.deadline = 30s}),
                        "sqlite3 schema");
        !made) {
      throw std::runtime_error(made.error().message());
    }
    backend = "launch=gsqlite3\ngsqlite3-database=" + db + "\n";
  }
  // Some settings carry the rest of the class: daemon=no and guardian=no keep the forked process
  // the server itself, write-pid provides the file serverPid() reads, and socket-dir puts the
  // control socket here. The cache times of 0 let a test see its changes at once.
  const std::string conf = dir_.write("pdns.conf", fmt::format("{0}"
                                      "local-address=127.0.0.1, ::1\n"
                                      "local-port={1}\n"
                                      "socket-dir={2}\n"
                                      "daemon=no\n"
                                      "guardian=no\n"
                                      "write-pid=yes\n"
                                      "disable-syslog=yes\n"
                                      "security-poll-suffix=\n"
                                      "only-notify=\n"
                                      "webserver=no\n"
                                      "api=no\n"
                                      "zone-cache-refresh-interval=0\n"
                                      "cache-ttl=0\n"
                                      "negquery-cache-ttl=0\n"
                                      "query-cache-ttl=0\n"
                                      "xfr-cycle-interval=1\n"
                                      "{3}",
                                      backend, port_, d, extraConf),
             0640);
  shareWithGroup(conf, "pdns");

  // Full paths of the real programs, so that no wrapper finds itself.
  dir_.write("bin/pdnsutil", fmt::format("#!/bin/sh\nexec {} --config-dir={} \"$@\"\n", pdnsutil_, d), 0755);
  dir_.write("bin/pdns_control", fmt::format("#!/bin/sh\nexec {} --config-dir={} \"$@\"\n", pdnsControl_, d), 0755);
  // The doubled braces are for fmt, which turns them into the single ones of the shell. The loops
  // sleep up to 20 s for the old server's end (400 times 0.05 s), 10 s for its control socket to
  // fall silent and 10 s for the new server's answer, not counting the commands they run.
  dir_.write("bin/systemctl",
             fmt::format(R"(#!/bin/sh
# "systemctl restart <unit>" for the private server: stop it, start it
# detached, return once it answers (exit 1 when it exits first).
[ "$1" = restart ] || exit 1
d={0}
ours() {{ {{ tr '\0' ' ' < /proc/$1/cmdline; }} 2>/dev/null | grep -q -- "--config-dir=$d "; }}
# Ended: gone, or a zombie, which has closed its files (the control socket
# too). An exiting server shows an empty command line before that.
ended() {{
  line=$(cat /proc/$1/stat 2>/dev/null) || return 0
  state=${{line##*) }}; state=${{state%% *}}
  [ "$state" = Z ] || [ "$state" = X ]
}}
# The one started here may not have become pdns_server yet (its command line
# is still this script's): it lives while it has not ended.
alive() {{ ! ended "$1"; }}
pid=$(cat "$d/pdns.pid" 2>/dev/null)
if [ -n "$pid" ] && ours "$pid"; then
  kill "$pid"
  for _ in $(seq 400); do ended "$pid" && break; sleep 0.05; done
  # Should a thread of it still hold the control socket, a server started
  # now would find it in use: wait until none answers.
  for _ in $(seq 200); do {2} --config-dir="$d" rping >/dev/null 2>&1 || break; sleep 0.05; done
fi
setsid {1} --config-dir="$d" >>"$d/pdns.log" 2>&1 </dev/null &
server=$!
for _ in $(seq 200); do
  {2} --config-dir="$d" rping >/dev/null 2>&1 && exit 0
  alive $server || {{ echo "pdns_server exited; the end of $d/pdns.log:"; tail -n 15 "$d/pdns.log"; exit 1; }}
  sleep 0.05
done
echo "pdns_server did not answer"
exit 1
)",
                         d, pdnsServer_, pdnsControl_),
             0755);
}

PdnsSandbox::~PdnsSandbox() { stop(); }

Status PdnsSandbox::start(std::chrono::seconds timeout) {
  // A second server would compete for the same port, socket and pid file.
  if (serverPid() > 0) return fail("pdns_server already runs");
  const std::string logPath = dir_.file("pdns.log");
  const std::string configDir = "--config-dir=" + dir_.path();
  const pid_t pid = startServer({pdnsServer_, configDir}, logPath);
  if (pid < 0) return failErrno("fork", errno);
  child_ = pid;
  const auto until = std::chrono::steady_clock::now() + timeout;
  while (std::chrono::steady_clock::now() < until) {
    // Noticing an early exit here saves waiting out the time-out. The call also reaps the child,
    // so its number must be forgotten before it can be reused.
    if (::waitpid(child_, nullptr, WNOHANG) == child_) {
      child_ = -1;
      return fail("pdns_server exited during start-up; see " + logPath);
    }
    if (answering()) return {};
    std::this_thread::sleep_for(50ms);
  }
  // A server that is too slow is ended, so that a failed start leaves none behind.
  stop();
  return fail("pdns_server did not answer within the start-up time; see " + logPath);
}

pid_t PdnsSandbox::serverPid() const {
  const std::string text = readAll(dir_.file("pdns.pid"));
  const pid_t pid = std::atoi(text.c_str());
  // An empty or missing pid file yields 0 from atoi and thus -1, as does a number now held by some
  // other process.
  return pid > 0 && isServerOf(pid, dir_.path()) ? pid : -1;
}

void PdnsSandbox::stop() {
  // The pid file comes first, since after a restart by the script it names a server other than
  // child_. child_ serves while the file names no running server, as early in start-up.
  const pid_t pid = serverPid() > 0 ? serverPid() : child_;
  if (pid > 0) {
    ::kill(pid, SIGTERM);
    const auto until = std::chrono::steady_clock::now() + 10s;
    // Only a child can be waited for; a server started by the script is judged by its state in
    // /proc. The lambda stands before the local variable ended, so the name inside it still means
    // the function.
    auto gone = [&] {
      if (pid == child_) return ::waitpid(child_, nullptr, WNOHANG) == child_;
      return ended(pid);
    };
    bool ended = gone();
    while (!ended && std::chrono::steady_clock::now() < until) {
      std::this_thread::sleep_for(50ms);
      ended = gone();
    }
    if (!ended) ::kill(pid, SIGKILL);
  }
  // After a restart child_ is the first server, already ended but not yet reaped, and this
  // collects it. If gone() has reaped it, waitpid returns -1 and nothing more is signalled.
  if (child_ > 0) {
    if (::waitpid(child_, nullptr, WNOHANG) == 0) {
      ::kill(child_, SIGKILL);
      ::waitpid(child_, nullptr, 0);
    }
    child_ = -1;
  }
}

bool PdnsSandbox::answering() const {
  auto ping = control({"rping"});
  return ping.ok() && ping.output.find("PONG") != std::string::npos;
}

support::CommandResult PdnsSandbox::control(const std::vector<std::string>& args) const {
  std::vector<std::string> full = {"--config-dir=" + dir_.path()};
  full.insert(full.end(), args.begin(), args.end());
  return support::runCommand(pdnsControl_, full, {.deadline = 10s});
}

support::CommandResult PdnsSandbox::pdnsutil(const std::vector<std::string>& args) const {
  std::vector<std::string> full = {"--config-dir=" + dir_.path()};
  full.insert(full.end(), args.begin(), args.end());
  // Standard output and standard error are captured apart here, unlike in control() and dig().
  return support::runCommand(pdnsutil_, full, {.deadline = 30s, .capture = support::Capture::separate});
}

support::CommandResult PdnsSandbox::dig(const std::vector<std::string>& args) const {
  std::vector<std::string> full = {"@127.0.0.1", "-p", std::to_string(port_), "+time=2", "+tries=1"};
  full.insert(full.end(), args.begin(), args.end());
  return support::runCommand(dig_, full, {.deadline = 10s});
}

Status PdnsSandbox::createZone(const std::string& zone, const std::string& kind) const {
  auto created = ran(support::runCommand(pdnsutil_, {"--config-dir=" + dir_.path(), "create-zone", zone, "ns1." + zone},
                                         {.deadline = 30s}),
                     "pdnsutil create-zone " + zone);
  // With an empty kind the zone keeps the one create-zone gave it. A failed creation is returned
  // as it is, without trying set-kind.
  if (!created || kind.empty()) return created;
  return ran(support::runCommand(pdnsutil_, {"--config-dir=" + dir_.path(), "set-kind", zone, kind}, {.deadline = 30s}),
             "pdnsutil set-kind " + zone);
}

Status PdnsSandbox::deleteZone(const std::string& zone) const {
  return ran(support::runCommand(pdnsutil_, {"--config-dir=" + dir_.path(), "delete-zone", zone}, {.deadline = 30s}),
             "pdnsutil delete-zone " + zone);
}

// dig reports a refused transfer in its output and still exits 0.
Result<std::string> PdnsSandbox::axfr(const std::string& zone, const std::string& source,
                                      const std::string& server) const {
  // The source address is the one the server sees, so a test can ask as a permitted or as a
  // refused secondary.
  auto result = support::runCommand(
      dig_, {"-b", source, "@" + server, "-p", std::to_string(port_), zone, "AXFR", "+time=2", "+tries=1"},
      {.deadline = 20s});
  if (!result.ok()) return fail("dig: " + result.error->message() + ": " + result.output);
  // A zone transfer starts and ends with the SOA record, so output without one is taken as a
  // failure too.
  if (result.output.find("; Transfer failed.") != std::string::npos ||
      result.output.find("SOA") == std::string::npos) {
    return fail("transfer of " + zone + " to " + source + " refused: " + result.output);
  }
  return result.output;
}

// The systemctl script appends to this same file, so it also shows what happened across restarts.
std::string PdnsSandbox::log() const { return readAll(dir_.file("pdns.log")); }

}  // namespace vodarurer::testutil
