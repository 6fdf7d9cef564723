#pragma once

#include <atomic>
#include <string>

#include <nlohmann/json.hpp>

#include "support/system.h"

namespace vodarurer::status {

inline constexpr const char* kStatusDir = "/run/gridmoor";
// The daemon's status name: its file is /run/gridmoor/vodarurer-status.json.
inline constexpr const char* kDaemonStatusName = "vodarurer";

// "<dir>/<name>-status.json".
std::string statusFilePath(const std::string& dir, const std::string& name);

// Writes "<dir>/<name>-status.json": the members plus "updated_at" and
// "pid", keys sorted, two-blank indent; "updated_at" is the system's wall
// clock. Never fails towards the caller: the first failure is logged once,
// later ones stay silent.
class Writer {
 public:
  explicit Writer(std::string dir, const support::System& system = {}) : dir_(std::move(dir)), system_(system) {}
  void write(const std::string& name, nlohmann::json members);

 private:
  void warnOnce(const std::string& message);
  std::string dir_;
  support::System system_;
  std::atomic<bool> warned_{false};
};

}  // namespace vodarurer::status
