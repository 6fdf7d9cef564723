/*
 * Runs a real named out of a temporary folder. The constructor finds the programs and ports and
 * writes the key, the rndc set-up and named.conf; start() then hands the folder over if needed,
 * launches the server and polls it with rndc until it answers. pid_ ties start(), running() and
 * stop() together: it is above 0 from the launch until the process is reaped, and -1 otherwise.
 * The rndc and dig helpers reach the server through the two ports, so they are of use only after
 * start() has succeeded.
 */
#include "testutil/named_sandbox.h"

#include <fcntl.h>
#include <pwd.h>
#include <signal.h>
#include <sys/random.h>
#include <sys/wait.h>
#include <unistd.h>

#include <array>
#include <atomic>
#include <filesystem>
#include <stdexcept>
#include <thread>

#include <fmt/format.h>

#include "testutil/free_port.h"
#include "testutil/process.h"

namespace vodarurer::testutil {

namespace {

using namespace std::chrono_literals;

// rndc.key, rndc.conf and the controls block must all use this one name, or rndc is turned away.
constexpr const char* kKeyName = "sandbox-rndc-key";

// Packs three bytes into 24 bits and writes them as four 6-bit digits, with '=' for digits that
// have no byte behind them. The single byte 0x4D gives the digits 19 and 16, so "TQ=="; a 32-byte
// key gives 44 characters, the last one '='.
std::string base64(const unsigned char* data, std::size_t n) {
  static const char* table = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  std::string out;
  for (std::size_t i = 0; i < n; i += 3) {
    unsigned v = unsigned(data[i]) << 16;
    if (i + 1 < n) v |= unsigned(data[i + 1]) << 8;
    if (i + 2 < n) v |= data[i + 2];
    out.push_back(table[(v >> 18) & 63]);
    out.push_back(table[(v >> 12) & 63]);
    out.push_back(i + 1 < n ? table[(v >> 6) & 63] : '=');
    out.push_back(i + 2 < n ? table[v & 63] : '=');
  }
  return out;
}

std::string newSecret() {
  std::array<unsigned char, 32> key{};
  // A short count is an error as well, since the rest of the key would stay zero.
  if (::getrandom(key.data(), key.size(), 0) != ssize_t(key.size())) throw std::runtime_error("getrandom failed");
  return base64(key.data(), key.size());
}

std::string defaultZoneFile(const NamedZone& zone) {
  return fmt::format(
      "$TTL 300\n"
      "@ IN SOA ns1.{0}. hostmaster.{0}. ( 1 3600 600 86400 300 )\n"
      "@ IN NS ns1.{0}.\n"
      "ns1 IN A 127.0.0.1\n"
      "{1}\n",
      zone.name, zone.records);
}

// Throws when the program is not found, so a missing tool shows at construction rather than at
// start().
std::string required(const std::string& program) {
  auto path = support::lookPath(program);
  if (!path) throw std::runtime_error(path.error().message());
  return *path;
}

}  // namespace

// inside_ is built from dir_, so dir_ must stay declared before it.
NamedSandbox::NamedSandbox(NamedConfig config)
    : user_(config.user), inItsOwnRoot_(config.inItsOwnRoot), inside_(config.inItsOwnRoot ? "" : dir_.path()) {
  port_ = freeLoopbackPort();
  // The first port is not bound yet, so the kernel could hand it out again; passing it keeps the
  // two apart.
  controlPort_ = freeLoopbackPort(LoopbackFamilies::ipv4, port_);
  const std::string key = fmt::format("key \"{}\" {{\n  algorithm hmac-sha256;\n  secret \"{}\";\n}};\n", kKeyName,
                                      newSecret());
  shareWithGroup(dir_.write("rndc.key", key, 0600), "bind");
  dir_.write("rndc.conf", fmt::format("include \"{}\";\noptions {{\n  default-key \"{}\";\n  default-server "
                                      "127.0.0.1;\n  default-port {};\n}};\n",
                                      dir_.file("rndc.key"), kKeyName, controlPort_));
  // Resolved now, so that the wrapper never finds itself through PATH.
  rndcProgram_ = required("rndc");
  digProgram_ = required("dig");
  namedProgram_ = required("named");
  // The real program's full path, so that the wrapper never finds itself.
  dir_.write("bin/rndc", fmt::format("#!/bin/sh\nexec {} -c {} \"$@\"\n", rndcProgram_, rndcConfPath()), 0755);
  // Last, because named.conf contains both ports.
  writeFiles(config);
}

NamedSandbox::~NamedSandbox() { stop(); }

void NamedSandbox::writeFiles(const NamedConfig& config) {
  const std::string& d = inside_;
  // In its own root inside_ is empty, so "{0}/named.pid" becomes /named.pid as named sees it. The
  // two directory settings stand without a slash of their own and need "/" instead.
  std::string conf = config.head + fmt::format(
      "include \"{0}/rndc.key\";\n"
      "options {{\n"
      "  directory \"{6}\";\n"
      "  pid-file \"{0}/named.pid\";\n"
      "  lock-file \"{0}/named.lock\";\n"
      "  session-keyfile \"{0}/session.key\";\n"
      "  managed-keys-directory \"{6}\";\n"
      "  dump-file \"{0}/named_dump.db\";\n"
      "  statistics-file \"{0}/named.stats\";\n"
      "  memstatistics-file \"{0}/named.memstats\";\n"
      "  listen-on port {1} {{ 127.0.0.1; }};\n"
      "  listen-on-v6 {{ none; }};\n"
      "  recursion no;\n"
      "  dnssec-validation no;\n"
      "{2}\n"
      "}};\n"
      "controls {{\n"
      "  inet 127.0.0.1 port {3} allow {{ 127.0.0.1; }} keys {{ \"{4}\"; }};\n"
      "}};\n"
      "{5}\n",
      d, port_, config.options, controlPort_, kKeyName, config.topLevel, d.empty() ? "/" : d);
  for (const auto& zone : config.zones) conf += zoneStatement(zone);
  for (const auto& view : config.views) {
    conf += fmt::format("view \"{}\" {{\n  match-clients {{ {} }};\n{}\n", view.name, view.matchClients,
                        view.statements);
    for (const auto& zone : view.zones) conf += zoneStatement(zone);
    conf += "};\n";
  }
  dir_.write("named.conf", conf);
}

std::string NamedSandbox::zoneStatement(const NamedZone& zone) const {
  // One file per statement: views may declare the same zone with other data.
  static std::atomic<int> counter = 0;  // sandboxes may be written from several threads
  // The same file is written relative to dir_ but named through inside_. The counter never
  // restarts, so rewrite() writes new files, such as zones/example.com.7.zone, and leaves those
  // the running server loaded untouched.
  std::string file = fmt::format("zones/{}.{}.zone", zone.name, ++counter);
  dir_.write(file, zone.zoneFile.empty() ? defaultZoneFile(zone) : zone.zoneFile);
  return fmt::format("zone \"{}\" {{\n  type primary;\n  file \"{}/{}\";\n  {}\n}};\n", zone.name, inside_, file,
                     zone.statements);
}

void NamedSandbox::rewrite(const NamedConfig& config) { writeFiles(config); }

Status NamedSandbox::start(std::chrono::seconds timeout) {
  if (pid_ > 0) return fail("named already started");
  // The handover comes at start so that it covers everything written so far, zone files included.
  if (user_ != "root") {
    const passwd* pw = ::getpwnam(user_.c_str());
    if (!pw) return fail("no user " + user_);
    std::error_code ec;
    // The walk does not yield the top folder, which is therefore changed after it. An error ends
    // the loop and is seen in ec below. lchown changes a link itself, not what it points to.
    for (auto it = std::filesystem::recursive_directory_iterator(dir_.path(), ec);
         !ec && it != std::filesystem::recursive_directory_iterator(); it.increment(ec)) {
      ::lchown(it->path().c_str(), pw->pw_uid, pw->pw_gid);
    }
    if (ec || ::chown(dir_.path().c_str(), pw->pw_uid, pw->pw_gid) != 0) {
      return fail("cannot hand the sandbox to " + user_);
    }
  }
  const std::string& named = namedProgram_;
  const std::string logPath = dir_.file("named.log");
  // With -g named stays in the foreground, so the pid from startServer remains the server's own.
  // The configuration path is the one seen after the change of root.
  std::vector<std::string> argv{named, "-c", inItsOwnRoot_ ? "/named.conf" : confPath(), "-u", user_, "-g", "-n", "1"};
  if (inItsOwnRoot_) argv.insert(argv.end(), {"-t", dir_.path()});
  const pid_t pid = startServer(argv, logPath, dir_.path());
  if (pid < 0) return failErrno("fork", errno);
  pid_ = pid;

  const auto until = std::chrono::steady_clock::now() + timeout;
  while (std::chrono::steady_clock::now() < until) {
    // Asked before each try, so a server that refuses its configuration is reported at once and
    // not after the whole timeout.
    if (!running()) return fail("named exited during start-up; see " + logPath);
    if (rndc({"status"}).ok()) return {};
    std::this_thread::sleep_for(100ms);
  }
  // Leaves no process behind, and lets start() be called again.
  stop();
  return fail("named did not answer rndc within the start-up time; see " + logPath);
}

bool NamedSandbox::running() {
  if (pid_ <= 0) return false;
  int status = 0;
  // Reaps the process if it has ended; until then an ended child still holds its pid. Clearing
  // pid_ keeps later signals from reaching a process that was given the same number.
  if (::waitpid(pid_, &status, WNOHANG) == pid_) {
    pid_ = -1;
    return false;
  }
  return true;
}

void NamedSandbox::stop() {
  // Also guards the kill below: with a pid of -1 it would signal every process it may.
  if (!running()) return;
  ::kill(pid_, SIGTERM);
  const auto until = std::chrono::steady_clock::now() + 10s;
  while (std::chrono::steady_clock::now() < until) {
    if (!running()) return;
    std::this_thread::sleep_for(50ms);
  }
  ::kill(pid_, SIGKILL);
  ::waitpid(pid_, nullptr, 0);
  // SIGKILL cannot be caught, so the blocking wait above ends and the pid is free for reuse.
  pid_ = -1;
}

std::string NamedSandbox::log() const { return readAll(dir_.file("named.log")); }

support::CommandResult NamedSandbox::rndc(const std::vector<std::string>& args) const {
  std::vector<std::string> full = {"-c", rndcConfPath()};
  full.insert(full.end(), args.begin(), args.end());
  return support::runCommand(rndcProgram_, full, {.deadline = 10s});
}

support::CommandResult NamedSandbox::dig(const std::vector<std::string>& args) const {
  // One try of two seconds makes an unanswered query fail well before the ten-second deadline.
  std::vector<std::string> full = {"@127.0.0.1", "-p", std::to_string(port_), "+time=2", "+tries=1"};
  full.insert(full.end(), args.begin(), args.end());
  return support::runCommand(digProgram_, full, {.deadline = 10s});
}

// dig exits with 0 for any reply, even SERVFAIL, so its text must also show NOERROR, the aa flag
// and exactly one answer.
bool NamedSandbox::servesZone(const std::string& zone) const {
  auto r = dig({"+norec", zone, "SOA"});
  return r.ok() && r.output.find("status: NOERROR") != std::string::npos &&
         r.output.find(" aa") != std::string::npos && r.output.find("ANSWER: 1") != std::string::npos;
}

}  // namespace vodarurer::testutil
