#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "support/error.h"
#include "support/file_system.h"

namespace vodarurer::config {

// The agent's settings, passed by value to every subsystem that needs them.
struct Config {
  std::string Token;
  std::string Controller;  // host, optionally ":port"
  std::int64_t Interval = 0;
  bool Daemonize = false;
  bool AllowInsecureCert = false;
  std::vector<std::string> Nameservers;
  std::string DNSServer;  // the engine as written, trimmed and in lower case; empty: none configured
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
  // Beats at a place in the interval of this machine's own (beat_schedule.h)
  // rather than at whole intervals from the start.
  bool SpreadBeats = false;
  // A file holding only the token, root's alone (chooseToken says which
  // source wins).
  std::string TokenFile;
  // Pins of the controller's public key, "sha256//<base64>" as curl writes
  // them; any one must match, besides the certificate check.
  std::vector<std::string> ControllerPins;
  // A client certificate and its private key (PEM files) for mutual TLS.
  std::string ClientCert;
  std::string ClientKey;
  // Whether the daemon watches the files its listing reads and syncs a
  // change between ticks; off: only the ticks sync.
  bool WatchChanges = true;
  // Where the dns commands keep the managed include and new zone files;
  // empty: the family's defaults (dns/manage/locations.h).
  std::string ManagedInclude;
  std::string ZoneDir;
  // Whether the daemon asks the slaves for the serials of the zones they
  // serve (check_propagation); off: it never asks them.
  bool CheckPropagation = true;

  // Refuses the daemon without a controller address or a token; the path is
  // only named in the messages.
  Status ValidateForDaemon(const std::string& path) const;
};

// The defaults that only the engines know: where each usually keeps its
// files. The DNS layer supplies the real ones (dns::configDefaults); left
// empty, those settings stay as written.
struct LoadProbes {
  // The default of named_conf_path for the engine dns_server names (as
  // written, lower case); empty when that engine has none.
  std::function<std::string(std::string_view engine)> namedConfDefault = [](std::string_view) { return std::string(); };
  // The default of pdnsutil_path.
  std::function<std::string()> pdnsUtilDefault = [] { return std::string(); };
  // metrics_file defaults to a file in node exporter's textfile collector
  // directory, which the daemon writes once the directory exists.
  std::string metricsDirectory = "/var/lib/prometheus/node-exporter";
};

// Reads a configuration file. Only an unreadable file fails; problems in the
// content give warnings and defaults. The defaults look at the same files.
Result<Config> Load(const std::string& path, const LoadProbes& probes,
                    const support::FileSystem& files = support::systemFileSystem());

// Load's work on the file's text.
Config parseConfig(std::string_view text, const LoadProbes& probes,
                   const support::FileSystem& files = support::systemFileSystem());

// Steps of Load, exposed for tests.
std::string preprocess(std::string_view text);
std::string stripInlineComment(std::string_view line);
std::map<std::string, std::string> parseKV(std::string_view text);
std::vector<std::string> splitCSV(std::string_view value);
// Split at every separator, items trimmed, empty ones dropped.
std::vector<std::string> splitList(std::string_view value, char separator);
std::string normalizeDNSServer(std::string_view value);
std::string sanitizeController(std::string_view value);
std::string unescapeTemplate(std::string_view value);

}  // namespace vodarurer::config
