/*
 * Runs the real program against a fake controller, with the host's folders covered by private
 * mounts. The constructor prepares the folders, named.conf and vodarurer.conf; start() and
 * verbose() then wrap the program in unshare and a generated shell script that sets up the mounts
 * and finally becomes the program. Tests follow a daemon through its output file, its status file
 * and the requests the controller counted. All daemons of one harness share its folder and
 * controller, and the destructor stops them before either goes away.
 */
#include "testutil/daemon_harness.h"

#include <signal.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <regex>
#include <sstream>
#include <thread>

#include <fmt/format.h>

namespace vodarurer::testutil {

void replaceFile(const std::string& path, const std::string& content) {
  std::string tmp = path + ".next";
  {
    std::ofstream out(tmp, std::ios::trunc);
    out << content;
  }
  // The inner scope has closed the stream, so the whole content is written before the rename. The
  // temporary file lies beside the target, which keeps the rename within one file system.
  std::rename(tmp.c_str(), path.c_str());
}

std::vector<std::string> numberedZones(const std::string& prefix, int n) {
  std::vector<std::string> out;
  for (int i = 0; i < n; i++) out.push_back(prefix + std::to_string(i) + ".example");
  return out;
}

std::string zonesConf(const std::vector<std::string>& zones, const std::string& extra) {
  std::string conf = "options {\n    directory \"/tmp\";\n};\n";
  // The zone a.example gets the file a.example.db, which named looks for in the directory set
  // above. The doubled braces are fmt's way to write single ones.
  for (const auto& z : zones) conf += fmt::format("zone \"{}\" {{ type primary; file \"{}.db\"; }};\n", z, z);
  return conf + extra;
}

DaemonHarness::DaemonHarness(std::string namedConf, DaemonOptions options) : options_(std::move(options)) {
  mock_ = std::make_unique<MockServer>(mock::MockOptions{}, options_.certificateNames);
  // These are the sources of the bind mounts in script(), so they must exist before a daemon
  // starts.
  std::filesystem::create_directories(dir_.file("run"));
  std::filesystem::create_directories(dir_.file("log"));
  std::filesystem::create_directories(dir_.file("named"));
  namedConfPath_ = options_.namedConfPath;
  if (namedConfPath_.empty()) {
    namedConfPath_ = dir_.file("named/named.conf");
    replaceFile(namedConfPath_, namedConf);
    // A server's configuration has stood still long before its daemon
    // starts: the first reading is a quiet one, as on a real host.
    std::filesystem::last_write_time(namedConfPath_,
                                     std::filesystem::file_time_type::clock::now() - std::chrono::minutes(1));
  }
  std::filesystem::create_directories(dir_.file("no-powerdns"));
  // The owners become an ordinary file of the /etc overlay and replace a userdomains the test put
  // in etcFiles.
  if (!options_.cpanelOwners.empty()) options_.etcFiles["userdomains"] = options_.cpanelOwners;
  // Comes last because it writes vodarurer.conf, which needs the controller's address and
  // namedConfPath_.
  setControllerAddress(mock_->address());
}

// The file is written anew as a whole, with the address set last, so earlier additions and a
// changed address both survive.
void DaemonHarness::addConfig(const std::string& lines) {
  options_.extraConfig += lines;
  setControllerAddress(controllerAddress_);
}

void DaemonHarness::setControllerAddress(const std::string& address) {
  controllerAddress_ = address;
  // No metrics file unless the test names one: the host's node-exporter
  // directory is never written.
  std::string conf = fmt::format("controller_url={}\ninterval={}\npdnsutil_path={}\nmetrics_file=off\n", address,
                                 options_.interval, options_.pdnsutilPath);
  if (options_.tokenInConfig) conf += fmt::format("token={}\n", MockServer::kToken);
  if (!options_.dnsServer.empty()) conf += "dns_server=" + options_.dnsServer + "\n";
  if (options_.dnsServer == "bind") conf += "named_conf_path=" + namedConfPath_ + "\n";
  if (!options_.checkPropagation) conf += "check_propagation=no\n";
  // The extra lines come after the generated ones. Mode 0600 keeps the token readable by the owner
  // alone.
  dir_.write("vodarurer.conf", conf + options_.extraConfig, 0600);
}

DaemonHarness::~DaemonHarness() {
  // Runs while the members still exist, so a daemon can finish its work with the controller and
  // its folder in place. Each one is waited for in turn, for up to ten seconds.
  for (auto& d : daemons_) {
    // unshare --fork ignores SIGTERM; its end hands the daemon a SIGTERM.
    d->signal(options_.ownProcesses ? SIGKILL : SIGTERM);
    d->wait(std::chrono::seconds(10));
  }
}

std::string DaemonHarness::script(const std::string& args) const {
  const std::string& d = dir_.path();
  // Status 97 marks a mount that failed, so that the program never runs on the host's own folders.
  // /dev/null laid over systemctl leaves a file that cannot be executed.
  std::string script = fmt::format(
      "mount --bind {0}/run /run && mount --bind {0}/log /var/log || exit 97\n"
      "for p in /usr/bin/systemctl /bin/systemctl; do [ -e $p ] && mount --bind /dev/null $p; done\n",
      shellQuote(d));
  // An overlay shows the test's files on top of the host's /etc and sends writes to etc-upper, so
  // the host's folder stays as it is. The work folder has to be on the same file system as the
  // upper one, hence both are in the test's folder.
  if (!options_.etcFiles.empty()) {
    std::filesystem::create_directories(dir_.file("etc-upper"));
    std::filesystem::create_directories(dir_.file("etc-work"));
    for (const auto& [name, content] : options_.etcFiles) dir_.write("etc-upper/" + name, content);
    script += fmt::format(
        "mount -t overlay overlay -o lowerdir=/etc,upperdir={0}/etc-upper,workdir={0}/etc-work /etc || exit 97\n",
        shellQuote(d));
  }
  if (!options_.cpanelOwners.empty()) {
    // The empty tmpfs hides everything the host has in /usr/local, its programs included.
    script += "mount -t tmpfs tmpfs /usr/local && mkdir /usr/local/cpanel || exit 97\n";
  }
  if (!options_.pleskOwners.empty()) {
    // This code runs for every command line built, so owners the test has rewritten must not be
    // overwritten when another daemon starts.
    if (!std::filesystem::exists(dir_.file("plesk-owners"))) dir_.write("plesk-owners", options_.pleskOwners);
    std::filesystem::create_directories(dir_.file("sbin-work"));
    dir_.write("sbin-upper/plesk",
               fmt::format("#!/bin/sh\necho run >> {}\ncat {}\n", shellQuote(dir_.file("plesk-runs")),
                           shellQuote(dir_.file("plesk-owners"))),
               0755);
    script += fmt::format(
        "mount -t overlay overlay -o lowerdir=/usr/sbin,upperdir={0}/sbin-upper,workdir={0}/sbin-work /usr/sbin "
        "|| exit 97\n",
        shellQuote(d));
  }
  // The host's pdns.conf stays out of reach whatever engine the daemon picks.
  const std::string powerdnsDir = options_.powerdnsDir.empty() ? dir_.file("no-powerdns") : options_.powerdnsDir;
  // Must follow the overlay on /etc, which would hide a mount made below it earlier. Folders the
  // host does not have are skipped.
  script += fmt::format(
      "if [ -d /etc/powerdns ]; then mount --bind {0} /etc/powerdns || exit 97; fi\n"
      "for d in /etc/pdns /usr/local/etc; do [ -e $d/pdns.conf ] && {{ mount --bind {1} $d || exit 97; }}; done\n",
      shellQuote(powerdnsDir), shellQuote(dir_.file("no-powerdns")));
  // Runs after all mounts and so sees what the daemon will see. Its exit status is not checked.
  script += options_.beforeDaemon + "\n";
  std::string path = (options_.pathPrefix.empty() ? "" : options_.pathPrefix + ":") +
                     "/usr/local/sbin:/usr/local/bin:/usr/sbin:/usr/bin:/sbin:/bin";
  std::string env;
  for (const auto& assignment : options_.env) env += shellQuote(assignment) + " ";
  // exec puts the program in the shell's place, so a signal sent to the process reaches the daemon
  // itself. The cd makes the relative vodarurer.conf resolve. INVOCATION_ID, which systemd sets
  // for its services, is removed so that it is not inherited from the test run. The test's own
  // assignments follow PATH and can override it; args is left unquoted so that the shell splits it
  // into words.
  script += fmt::format("cd {} && exec env -u INVOCATION_ID SSL_CERT_FILE={} PATH={} {}{} {}\n", shellQuote(d),
                        shellQuote(mock_->pki().caFile), shellQuote(path), env, shellQuote(programPath()), args);
  return script;
}

std::vector<std::string> DaemonHarness::commandLine(const std::string& args) const {
  // Private propagation keeps the script's mounts from spreading back to the host.
  std::vector<std::string> argv = {"unshare", "--mount", "--propagation", "private"};
  if (options_.ownUserNamespace) argv.insert(argv.end(), {"--user", "--map-root-user"});
  if (options_.ownProcesses) {
    // The daemon's end ends its namespace's processes; unshare's end ends
    // the daemon.
    argv.insert(argv.end(), {"--pid", "--fork", "--mount-proc", "--kill-child=SIGTERM"});
  }
  // Building the script also writes the overlay's files, so even a call that starts nothing
  // touches the test's folder.
  argv.insert(argv.end(), {"sh", "-c", script(args)});
  return argv;
}

BackgroundProgram& DaemonHarness::start() {
  // The number is taken before the daemon is added: the first writes daemon0.out, which output(0)
  // reads.
  std::string out = dir_.file("daemon" + std::to_string(daemons_.size()) + ".out");
  daemons_.push_back(std::make_unique<BackgroundProgram>(commandLine("-c vodarurer.conf"), out));
  return *daemons_.back();
}

ProcessResult DaemonHarness::verbose() { return runProgram(commandLine("-v -c vodarurer.conf")); }

std::string DaemonHarness::output(std::size_t which) const {
  return readAll(dir_.file("daemon" + std::to_string(which) + ".out"));
}

std::vector<std::string> DaemonHarness::logLines(std::size_t which) const {
  static const std::regex prefix(R"(^\d{4}/\d\d/\d\d \d\d:\d\d:\d\d )");
  std::vector<std::string> lines;
  std::istringstream in(output(which));
  for (std::string line; std::getline(in, line);) {
    // The date's ten characters, a blank, the time's eight and another blank make the 20 cut off.
    // Lines without such a prefix are left out.
    if (std::regex_search(line, prefix)) lines.push_back(line.substr(20));
  }
  return lines;
}

bool DaemonHarness::logged(const std::string& line, std::size_t which) const {
  for (const auto& l : logLines(which)) {
    if (l == line) return true;
  }
  return false;
}

bool DaemonHarness::loggedStartingWith(const std::string& prefix, std::size_t which) const {
  for (const auto& line : logLines(which)) {
    if (line.starts_with(prefix)) return true;
  }
  return false;
}

nlohmann::json DaemonHarness::status() const {
  std::string text = readAll(dir_.file("run/gridmoor/vodarurer-status.json"));
  // Text that is not valid JSON gives a discarded value instead of an exception, so a test can
  // poll before the status is written.
  return nlohmann::json::parse(text, nullptr, false);
}

std::size_t DaemonHarness::requestsTo(const std::string& path) const {
  std::size_t n = 0;
  for (const auto& r : (*mock_)->requests()) n += r.value("path", "") == path;
  return n;
}

bool DaemonHarness::waitFor(const std::function<bool()>& condition, std::chrono::seconds timeout) {
#ifdef VODARURER_SLOW_BUILD
  // The default of 30 seconds becomes 120 in a slow build.
  timeout *= 4;
#endif
  auto deadline = std::chrono::steady_clock::now() + timeout;
  while (std::chrono::steady_clock::now() < deadline) {
    if (condition()) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
  }
  // One last look, for a condition that came true during the final sleep; a timeout of zero still
  // gets one check.
  return condition();
}

bool DaemonHarness::waitTicks(int n, std::chrono::seconds timeout) {
  // Counted from the requests already there: with 5 received and n of 2, the wait ends at 7.
  const std::size_t target = requestsTo("/api/last_seen") + std::size_t(n);
  return waitFor([&] { return requestsTo("/api/last_seen") >= target; }, timeout);
}

}  // namespace vodarurer::testutil
