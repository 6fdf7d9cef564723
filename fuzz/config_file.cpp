// The configuration file: any text loads (warnings and defaults, never a
// failure), and what it yields is in the shape the rest of the program
// relies on. Lines not of the controller address lose everything from "//"
// on when they hold no quotes.
#include "config/config.h"
#include "fuzz_support.h"
#include "logging/logging.h"
#include "support/utf8.h"

using namespace vodarurer;
using fuzz::shown;

namespace {

constexpr std::int64_t kLongestInterval = 3153600000;  // a century

bool trimmedAndNotEmpty(const std::string& s) { return !s.empty() && support::trimUnicodeSpace(s) == s; }

bool isControllerAddressLine(std::string_view line) {
  std::size_t eq = line.find('=');
  if (eq == std::string_view::npos) return false;
  std::string key = support::toLowerUnicode(support::trimUnicodeSpace(line.substr(0, eq)));
  return key == "controller_url" || key == "server_hostname";
}

void checkLine(std::string_view line) {
  const std::string once = config::stripInlineComment(line);
  FUZZ_CHECK(config::stripInlineComment(once) == once, "comment removal is not stable on " + shown(line));
  if (line.find('"') == std::string_view::npos && !isControllerAddressLine(line)) {
    FUZZ_CHECK(once.find("//") == std::string::npos, "\"//\" survived in " + shown(line) + " as " + shown(once));
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  logging::Capture quiet;
  const std::string_view text = fuzz::asText(data, size);
  static const config::LoadProbes probes = [] {
    config::LoadProbes p;
    p.pdnsUtilDefault = [] { return std::string("/nonexistent/pdnsutil"); };
    return p;
  }();
  const config::Config cfg = config::parseConfig(text, probes);

  FUZZ_CHECK(cfg.Interval <= kLongestInterval, "interval " + std::to_string(cfg.Interval) + " kept");
  FUZZ_CHECK(support::trimUnicodeSpace(cfg.Token) == cfg.Token, "token not trimmed: " + shown(cfg.Token));
  const std::string host(support::trimUnicodeSpace(cfg.Controller));
  if (host.find_first_of("/\"") == std::string::npos) {  // else no host at all, see controller_address
    FUZZ_CHECK(support::trimUnicodeSpace(config::sanitizeController(host)) == host,
               "controller address not stable: " + shown(cfg.Controller));
  }
  FUZZ_CHECK(config::normalizeDNSServer(cfg.DNSServer) == cfg.DNSServer, "engine name " + shown(cfg.DNSServer));
  for (const auto* list : {&cfg.Nameservers, &cfg.ExcludeZones}) {
    for (const auto& item : *list) FUZZ_CHECK(trimmedAndNotEmpty(item), "list item " + shown(item));
  }
  FUZZ_CHECK(!cfg.RndcPath.empty() && !cfg.PDNSUtilPath.empty(), "a path without its default");

  std::string_view rest = text;
  for (std::size_t lines = 0; !rest.empty() && lines < 64; lines++) checkLine(fuzz::takeLine(rest));
  return 0;
}
