#pragma once

#include <chrono>
#include <cstdint>
#include <string>
#include <vector>

// What the health check found: the engine audit's judgements and how each
// slave node answered, and the framed text the log and `-v` show.
namespace vodarurer::dns {

// One named check of an engine audit.
struct HealthResult {
  std::string Check;  // "config-file", "notify", "allow-query" ...
  bool OK = false;
  std::string Message;
  bool Advisory = false;  // informational only; meaningful with OK
};

// How one node answered the probes.
struct NodeConnResult {
  std::string IP;  // trimmed
  bool PingOK = false;
  std::int64_t PingMs = -1;
  bool TCP53OK = false;
  std::int64_t TCP53Ms = -1;
  std::string Summary;  // the display line
};

struct HealthReport {
  std::string ServerType;  // "bind", "powerdns", or the name that was not recognised
  std::string ConfPath;    // "(unknown)" when no engine was recognised
  std::vector<std::string> NodeIPs;
  std::vector<HealthResult> Results;  // in the order the checks ran
  std::vector<NodeConnResult> NodeConns;  // in the order of NodeIPs
  // Whether no audit check failed; the node probes never change it.
  bool Healthy = false;

  void addPass(std::string check, std::string message);
  // A passed check that is only informational.
  void addNote(std::string check, std::string message);
  // A failed check; the report is no longer healthy.
  void addFailure(std::string check, std::string message);

  // The framed report, every line ending with a line feed.
  std::string String() const;
};

// How long a program run by the health check (ping, named-checkconf) may take.
inline constexpr std::chrono::seconds kHealthCommandTimeout{12};

}  // namespace vodarurer::dns
