#pragma once

#include <sys/types.h>

#include <chrono>
#include <string>
#include <vector>

#include "support/error.h"
#include "support/exec.h"
#include "testutil/tempdir.h"

// A private PowerDNS authoritative server for tests: its own directory,
// SQLite database, pdns.conf, control socket and a port on 127.0.0.1 and
// ::1; nothing of the host's PowerDNS touched. Several run at once.
//
//   PdnsSandbox pdns;
//   ASSERT_TRUE(pdns.start()) << pdns.log();
//   ASSERT_TRUE(pdns.createZone("example.test"));
//   auto transfer = pdns.axfr("example.test", "::1");
//   ScopedEnv path("PATH", pathWithFirst(pdns.wrapperDir()));
//
// wrapperDir() holds `pdnsutil` and `pdns_control` reaching this server, and
// a `systemctl` whose "restart" restarts it and, like systemd with the
// packaged unit, returns once it answers or fails when it exits. A server
// is taken as stopped only once it has closed its files (its control
// socket among them): when its process is gone or a zombie.
namespace vodarurer::testutil {

class PdnsSandbox {
 public:
  // Lines appended to the server's own pdns.conf (the administrator's);
  // the backend's lines, when it is not the sandbox's sqlite3 database.
  explicit PdnsSandbox(const std::string& extraConf = "", const std::string& backendConf = "");
  // Stops the server if it runs, whoever started it.
  ~PdnsSandbox();
  PdnsSandbox(const PdnsSandbox&) = delete;
  PdnsSandbox& operator=(const PdnsSandbox&) = delete;

  // Starts `pdns_server --config-dir=<dir>` and waits until it answers.
  Status start(std::chrono::seconds timeout = std::chrono::seconds(10));
  // SIGTERM to the server named in its pid file (only when that process is
  // this sandbox's server), SIGKILL after ten seconds.
  void stop();
  bool answering() const;

  // `pdnsutil create-zone`, which makes a NATIVE zone; then `set-kind` when
  // a kind is given ("primary", "secondary" ...).
  Status createZone(const std::string& zone, const std::string& kind = "") const;
  Status deleteZone(const std::string& zone) const;
  // The zone's transfer asked from the source address (`dig -b`) of the
  // server address; an error when dig fails or the server refuses.
  Result<std::string> axfr(const std::string& zone, const std::string& source,
                           const std::string& server = "::1") const;
  // pdnsutil on this server's backend.
  support::CommandResult pdnsutil(const std::vector<std::string>& args) const;
  // dig against this server ("@127.0.0.1 -p <port>" is added in front).
  support::CommandResult dig(const std::vector<std::string>& args) const;
  // What the running server says: `pdns_control <args>`.
  support::CommandResult control(const std::vector<std::string>& args) const;

  const std::string& dir() const { return dir_.path(); }
  std::string confPath() const { return dir_.file("pdns.conf"); }
  std::string wrapperDir() const { return dir_.file("bin"); }
  std::string pdnsutilWrapper() const { return dir_.file("bin/pdnsutil"); }
  int port() const { return port_; }
  std::string log() const;
  // The pid in the pid file when it names this sandbox's server, else -1.
  pid_t serverPid() const;

 private:
  TempDir dir_;
  std::string pdnsServer_, pdnsutil_, pdnsControl_, dig_;
  int port_ = 0;
  pid_t child_ = -1;  // the server start() ran, until it is reaped
};

}  // namespace vodarurer::testutil
