#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "support/error.h"

namespace vodarurer::config {

// The agent's settings, passed by value to every subsystem that needs them.
struct Config {
  std::string Token;
  std::string Controller;  // host, optionally ":port"
  std::int64_t Interval = 0;
  bool Daemonize = false;
  bool AllowInsecureCert = false;
  std::vector<std::string> Nameservers;
  std::string DNSServer;  // "bind", "powerdns", another lower-case word, or empty
  std::string NamedConfPath;
  std::string BindIP;
  std::string ActiveView;
  std::string PDNSUtilPath;
  std::vector<std::string> ExcludeZones;
  bool PathStrictMode = false;
  std::string ZoneFile;
  std::string ZoneTemplate;
  std::string RndcPath;
  std::int64_t HTTPConnectTimeout = 0;
  std::int64_t HTTPReadTimeout = 0;
  std::int64_t HTTPWriteTimeout = 0;
  // Where the daemon writes its metrics after every tick; empty: nowhere.
  std::string MetricsFile;

  // Refuses the daemon without a controller address or a token; the path is
  // only named in the messages.
  Status ValidateForDaemon(const std::string& path) const;
};

// Reads a configuration file. Only an unreadable file fails; problems in the
// content give warnings and defaults.
Result<Config> Load(const std::string& path);

// What Load looks up on the running system, replaceable in tests.
struct LoadProbes {
  // The default of named_conf_path: the first that exists, else the first.
  std::vector<std::string> namedConfCandidates{"/etc/named.conf", "/etc/bind/named.conf"};
  // The default of pdnsutil_path.
  std::function<std::string()> findPdnsUtil;
  // metrics_file defaults to a file in node exporter's textfile collector
  // directory when that directory exists.
  std::string metricsDirectory = "/var/lib/prometheus/node-exporter";
  LoadProbes();
};

// Load's work on the file's text.
Config parseConfig(std::string_view text, const LoadProbes& probes);

// True when the path is not empty and a status query on its cleaned form
// succeeds (whatever kind of file it is).
bool fileExists(const std::string& path);

// Steps of Load, exposed for tests.
std::string preprocess(std::string_view text);
std::string stripInlineComment(std::string_view line);
std::map<std::string, std::string> parseKV(std::string_view text);
std::vector<std::string> splitCSV(std::string_view value);
std::string normalizeDNSServer(std::string_view value);
std::string sanitizeController(std::string_view value);
std::string unescapeTemplate(std::string_view value);

}  // namespace vodarurer::config
