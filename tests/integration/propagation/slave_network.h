#pragma once

#include <memory>
#include <string>
#include <vector>

#include "testutil/named_sandbox.h"
#include "testutil/private_network.h"

// A primary named on 127.0.0.1 at a high port and real named secondaries on
// slave addresses at port 53, all in a network of the test's own:
//   127.0.0.2 and 127.0.0.3 may transfer from the primary,
//   127.0.0.4 is refused by the primary's transfer list.
// The primary sends no NOTIFY: a secondary takes up a change when it is told
// to refresh, so that a test sees it behind first.
namespace vodarurer::testing {

inline constexpr const char* kAllowed1 = "127.0.0.2";
inline constexpr const char* kAllowed2 = "127.0.0.3";
inline constexpr const char* kRefused = "127.0.0.4";

class SlaveNetwork {
 public:
  // Why the test cannot run here (not root, no namespace of its own), or
  // what went wrong setting the network up; both empty when it runs.
  std::string skip, failure;

  explicit SlaveNetwork(std::vector<std::string> zones);
  ~SlaveNetwork();

  testutil::NamedSandbox& primary() { return *primary_; }
  testutil::NamedSandbox& secondary(const std::string& ip);

  // A zone added at the primary (reloaded) and at every secondary (each
  // told to take up its configuration, which transfers it at once).
  void addZone(const std::string& zone);
  // The zone's serial raised at the primary, which reloads it.
  void bumpSerial(const std::string& zone, int serial);
  // The secondary asks the primary for the zone's serial now.
  void refresh(const std::string& ip, const std::string& zone);

  // Stopped (SIGSTOP) it keeps its sockets and answers nothing; continued it
  // answers again. False when it could not be stopped.
  bool pause(const std::string& ip);
  void resume(const std::string& ip);

 private:
  testutil::NamedConfig primaryConfig() const;
  testutil::NamedConfig secondaryConfig(const std::string& ip) const;
  void writeZoneFile(const std::string& zone, int serial);
  bool allSecondariesServe(const std::string& zone);

  testutil::PrivateNetwork net_;
  std::vector<std::string> zones_;
  std::unique_ptr<testutil::NamedSandbox> primary_;
  std::vector<std::pair<std::string, std::unique_ptr<testutil::NamedSandbox>>> secondaries_;
  std::vector<std::string> paused_;
};

}  // namespace vodarurer::testing
