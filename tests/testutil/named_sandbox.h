#pragma once

#include <sys/types.h>

#include <chrono>
#include <string>
#include <vector>

#include "support/error.h"
#include "support/exec.h"
#include "testutil/tempdir.h"

// A private BIND server for tests: its own directory, configuration, rndc
// key and ports on 127.0.0.1, nothing of the host's BIND touched.
//
//   NamedSandbox named({.zones = {{.name = "example.com"}}});
//   ASSERT_TRUE(named.start()) << named.log();
//   named.dig({"example.com", "SOA", "+short"});
//   ScopedEnv path("PATH", pathWithFirst(named.wrapperDir()));  // plain "rndc" reaches it
namespace vodarurer::testutil {

struct NamedZone {
  std::string name{};
  // Statements inside the zone block besides type and file, for example
  // "allow-transfer { 127.0.0.2; };".
  std::string statements{};
  // Records appended to the default zone file (SOA serial 1, NS ns1, ns1 A
  // 127.0.0.1), in zone-file syntax relative to the zone.
  std::string records{};
  // The whole zone file instead of the default one.
  std::string zoneFile{};
};

struct NamedView {
  std::string name{};
  std::string matchClients = "any;";
  // Statements of the view's own after match-clients, for example
  // "allow-transfer { none; };".
  std::string statements{};
  std::vector<NamedZone> zones{};
};

struct NamedConfig {
  // Statements written first, before any `directory`: a relative include
  // here is read from the folder named was started in, which is the
  // sandbox's own.
  std::string head{};
  // named runs with the sandbox's folder as its root (-t): every path the
  // configuration names is written as named sees it inside that root.
  bool inItsOwnRoot = false;
  // The user named switches to (-u). For any other than root the sandbox's
  // folder is handed to that user, as a server's own directory is.
  std::string user = "root";
  // Statements added inside options { }.
  std::string options{};
  // Statements added at the top level, after options and controls.
  std::string topLevel{};
  // Zones outside any view; BIND refuses them when views are given.
  std::vector<NamedZone> zones{};
  std::vector<NamedView> views{};
};

class NamedSandbox {
 public:
  // Writes the configuration, the zone files, the rndc key and the rndc
  // wrapper, and picks the ports; start() runs the server.
  explicit NamedSandbox(NamedConfig config = {});
  // Stops the server if it runs.
  ~NamedSandbox();
  NamedSandbox(const NamedSandbox&) = delete;
  NamedSandbox& operator=(const NamedSandbox&) = delete;

  // Starts "named -c <conf> -u <user> -g" in the sandbox's folder (with -t
  // when it is its root) and waits until rndc reaches it.
  Status start(std::chrono::seconds timeout = std::chrono::seconds(20));
  // SIGTERM, then SIGKILL if it has not ended within ten seconds.
  void stop();
  bool running();

  // Rewrites named.conf and the zone files; the running server does not
  // see the change until it is reloaded.
  void rewrite(const NamedConfig& config);

  const std::string& dir() const { return dir_.path(); }
  std::string confPath() const { return dir_.file("named.conf"); }
  std::string rndcConfPath() const { return dir_.file("rndc.conf"); }
  // A directory holding an executable "rndc" that adds "-c <rndc.conf>".
  std::string wrapperDir() const { return dir_.file("bin"); }
  int port() const { return port_; }
  // The server's process while it runs, else -1.
  pid_t pid() const { return pid_; }
  int controlPort() const { return controlPort_; }
  std::string log() const;

  // rndc with this server's key and port.
  support::CommandResult rndc(const std::vector<std::string>& args) const;
  // dig against this server ("@127.0.0.1 -p <port>" is added in front).
  support::CommandResult dig(const std::vector<std::string>& args) const;
  // Whether the server answers authoritatively for the zone's SOA.
  bool servesZone(const std::string& zone) const;

 private:
  void writeFiles(const NamedConfig& config);
  std::string zoneStatement(const NamedZone& zone) const;

  TempDir dir_;
  std::string user_;
  bool inItsOwnRoot_ = false;
  // The sandbox's folder as the configuration names it: empty for a named
  // whose root it is.
  std::string inside_;
  std::string rndcProgram_, digProgram_, namedProgram_;
  int port_ = 0;
  int controlPort_ = 0;
  pid_t pid_ = -1;
};

}  // namespace vodarurer::testutil
