#pragma once

#include <chrono>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "testutil/mock_fixture.h"
#include "testutil/process.h"
#include "testutil/tempdir.h"

namespace vodarurer::testutil {

struct DaemonOptions {
  int interval = 1;
  // Lines of /etc/userdomains; when set, the host looks like a cPanel server.
  std::string cpanelOwners{};
  // When set, the host looks like a Plesk server: a stand-in /usr/sbin/plesk
  // prints the file plesk-owners of the test's folder, which starts with
  // these lines ("domain<TAB>login") and which the test may rewrite, and
  // adds a line to plesk-runs for every run.
  std::string pleskOwners{};
  // Put in front of PATH (for example a directory with an rndc wrapper).
  std::string pathPrefix{};
  // A named.conf of its own (a running server's) instead of the test's.
  std::string namedConfPath{};
  // dns_server of the configuration. Anything but "bind" leaves
  // named_conf_path out, so that a BIND another test runs cannot pass for
  // this daemon's server.
  std::string dnsServer = "bind";
  std::string pdnsutilPath = "/usr/bin/pdnsutil";
  // What the daemon sees as /etc/powerdns (a private PowerDNS's directory);
  // an empty directory when not given. The host's pdns.conf is never seen.
  std::string powerdnsDir{};
  // The daemon sees only the processes of its own PID namespace, so that
  // engine detection is not misled by other tests' servers.
  bool ownProcesses = false;
  // The daemon runs in a user namespace of its own, root still root, whose
  // limits (/proc/sys/user/max_inotify_watches, say) beforeDaemon may lower
  // for it alone.
  bool ownUserNamespace = false;
  // Shell commands run in the daemon's namespaces just before it starts.
  std::string beforeDaemon{};
  // More lines for the daemon's vodarurer.conf.
  std::string extraConfig{};
  // Whether vodarurer.conf holds the token; without it the test gives the
  // token another way (token_file, a credential) or none.
  bool tokenInConfig = true;
  // More environment for the daemon, as NAME=value.
  std::vector<std::string> env{};
  // Files laid over the daemon's /etc (name in /etc -> content).
  std::map<std::string, std::string> etcFiles{};
  // Names of the fake controller's certificate (127.0.0.1 and localhost
  // unless given).
  std::vector<std::string> certificateNames{};
  // The propagation check asks the slaves on port 53: off (check_propagation=no)
  // unless the test gives the daemon a network of its own
  // (testutil::PrivateNetwork) where only the test's servers answer.
  bool checkPropagation = false;
};

// The real program as a daemon, run as root in a private mount namespace:
// its /run and /var/log are directories of the test (so the lock, status
// and log files can be looked at), systemctl is out of its reach, and it
// talks to the fake controller over TLS, trusting the test's authority.
class DaemonHarness {
 public:
  // namedConf is written as the daemon's named.conf unless the options name one.
  explicit DaemonHarness(std::string namedConf, DaemonOptions options = {});
  ~DaemonHarness();

  MockServer& controller() { return *mock_; }
  // Where daemons started from now on reach the controller ("host:port");
  // the fake controller's own address unless changed.
  void setControllerAddress(const std::string& address);
  // More lines for vodarurer.conf of daemons started from now on (settings
  // that name the fake controller's certificate, made with the harness).
  void addConfig(const std::string& lines);
  const TempDir& dir() const { return dir_; }

  // Starts a daemon (several may be started; they share /run).
  BackgroundProgram& start();
  // Runs `vodarurer -v` with the daemon's configuration and surroundings.
  ProcessResult verbose();
  // The command line that runs the program with these arguments (its
  // configuration is vodarurer.conf) in the daemon's surroundings.
  std::vector<std::string> commandLine(const std::string& args) const;
  std::string output(std::size_t which = 0) const;
  // Lines the daemon logged so far, without their time prefix.
  std::vector<std::string> logLines(std::size_t which = 0) const;
  bool logged(const std::string& line, std::size_t which = 0) const;
  bool loggedStartingWith(const std::string& prefix, std::size_t which = 0) const;

  std::string runDir() const { return dir_.file("run"); }
  nlohmann::json status() const;

  // Requests the controller received for a path.
  std::size_t requestsTo(const std::string& path) const;
  // Waits until n more heartbeats arrived: the tick that began with the
  // first of them saw anything changed before this call, and it has ended.
  bool waitTicks(int n, std::chrono::seconds timeout = std::chrono::seconds(30));
  // Waits until the condition holds, checking a few times a second.
  static bool waitFor(const std::function<bool()>& condition, std::chrono::seconds timeout = std::chrono::seconds(30));

 private:
  // The shell script that runs the program with these arguments in the
  // daemon's private mounts.
  std::string script(const std::string& args) const;

  TempDir dir_;
  std::string namedConfPath_;
  std::string controllerAddress_;
  DaemonOptions options_;
  std::unique_ptr<MockServer> mock_;
  std::vector<std::unique_ptr<BackgroundProgram>> daemons_;
};

// Replaces a file through a rename, so that the daemon never reads it half written.
void replaceFile(const std::string& path, const std::string& content);

// prefix0.example, prefix1.example, … n zone names.
std::vector<std::string> numberedZones(const std::string& prefix, int n);

// named.conf text declaring the zones (type primary), then the extra text.
std::string zonesConf(const std::vector<std::string>& zones, const std::string& extra = "");

}  // namespace vodarurer::testutil
