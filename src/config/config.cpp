/*
 * Turns the text of a key=value configuration file into a Config. Load reads the file, and
 * parseConfig passes the text through preprocess, which drops comments and blank lines, and
 * parseKV, which builds a map with lower-case keys. A Settings object then reads typed values from
 * that map, with defaults for missing or malformed numbers and booleans and a logged warning for
 * the malformed. Some fields are derived from others, so the order of assignments in parseConfig
 * matters. ValidateForDaemon is a separate check, which neither Load nor parseConfig calls.
 */
#include "config/config.h"

#include <curl/curl.h>

#include <fmt/format.h>

#include "logging/logging.h"
#include "netx/url.h"
#include "support/files.h"
#include "support/integer_text.h"
#include "support/lines.h"
#include "support/textfmt.h"
#include "support/utf8.h"

namespace vodarurer::config {

namespace {

using support::trimmed;
using support::trimUnicodeSpace;

// The ticker waits in nanoseconds on a 64-bit clock, about 292 years; a
// century of seconds leaves room for the clock's own start.
constexpr std::int64_t kMaxIntervalSeconds = std::int64_t(100) * 365 * 24 * 60 * 60;

// The characters a URL scheme may contain; that its first one is a letter is checked by
// isSchemeSeparator.
bool isSchemeChar(char32_t c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '+' || c == '-' ||
         c == '.';
}

// Whether the "//" at position i follows a URL scheme ("https://"), which
// would otherwise be read as the start of a comment and cut the address.
bool isSchemeSeparator(const std::u32string& line, std::size_t i) {
  if (i < 2 || line[i - 1] != ':') return false;
  std::size_t start = i - 1;
  while (start > 0 && isSchemeChar(line[start - 1])) --start;
  // A bare colon, as in "=://", has no scheme before it.
  if (start == i - 1) return false;
  char32_t first = line[start];
  if (!((first >= 'a' && first <= 'z') || (first >= 'A' && first <= 'Z'))) return false;
  if (start == 0) return true;
  char32_t before = line[start - 1];
  return before == '=' || before == ' ' || before == '\t' || before == '"';
}

// The key of a key=value line, in lower case; empty without "=".
std::string lineKey(std::string_view line) {
  std::size_t eq = line.find('=');
  if (eq == std::string_view::npos) return "";
  return support::toLowerUnicode(trimUnicodeSpace(line.substr(0, eq)));
}

// Where "//" in a value is no comment: the controller address may be written
// with a URL scheme, and key pins are "sha256//" and base64, whose alphabet
// holds "/" (so "//" may come again inside a pin, but never after a blank:
// there a note begins, as on every other line). On every other line "//"
// starts a comment, whatever stands before it.
enum class SlashesOnLine { comment, schemeKept, keptInsideWords };

// The key is already in lower case, so CONTROLLER_URL is recognised too. A line without "=" has an
// empty key and falls through to the plain comment rule.
SlashesOnLine slashesOn(std::string_view line) {
  std::string key = lineKey(line);
  if (key == "controller_url" || key == "server_hostname") return SlashesOnLine::schemeKept;
  if (key == "controller_pin_sha256") return SlashesOnLine::keptInsideWords;
  return SlashesOnLine::comment;
}

// Code points let the comment scan look at whole characters on either side of an index. Such an
// index is no byte offset, so a cut line has to be rebuilt with encodeRange.
std::u32string decodeAll(std::string_view s) {
  std::u32string out;
  while (!s.empty()) {
    auto [r, w] = support::decodeRune(s);
    out.push_back(r);
    s.remove_prefix(w);
  }
  return out;
}

// Encodes the first n code points; n must not exceed the size of runes.
std::string encodeRange(const std::u32string& runes, std::size_t n) {
  std::string out;
  for (std::size_t i = 0; i < n; i++) support::appendRune(out, runes[i]);
  return out;
}

// The settings of one file, read the way each kind of value is read.
class Settings {
 public:
  // The map's keys must be in lower case, as parseKV makes them, because lookups compare them
  // exactly.
  explicit Settings(std::map<std::string, std::string> kv) : kv_(std::move(kv)) {}

  // The trimmed value of the current name, or of the older one when the
  // current is absent or blank.
  std::string value(const std::string& key, const std::string& older = "") const {
    std::string v = raw(key);
    if (v.empty() && !older.empty()) v = raw(older);
    return v;
  }

  // A blank or absent value gives the default silently; text that does not parse gives it with a
  // warning. No range is checked here.
  std::int64_t number(const std::string& key, const std::string& older, std::int64_t def) const {
    std::string v = value(key, older);
    if (v.empty()) return def;
    auto n = support::parseDecimal(v);
    if (!n) {
      logging::print("[config] invalid value for {}: {} is not a number — using default {}", warnName(key, older),
                     support::logQuoted(v), def);
      return def;
    }
    return *n;
  }

  // A number that must not exceed max: a larger one is clamped with a warning.
  std::int64_t numberAtMost(const std::string& key, const std::string& older, std::int64_t def,
                            std::int64_t max) const {
    // Text that is no number has already been warned about in number() and arrives here as the
    // default. There is no lower bound.
    std::int64_t n = number(key, older, def);
    if (n <= max) return n;
    logging::print("[config] invalid value for {}: {} is more than {} seconds — using {}", warnName(key, older),
                   support::logQuoted(value(key, older)), max, max);
    return max;
  }

  // Case does not matter: "Yes" is compared as "YES". An unknown word such as "maybe" gives the
  // default and a warning.
  bool yesNo(const std::string& key, bool def) const {
    std::string v = value(key);
    if (v.empty()) return def;
    std::string up = support::toUpperASCII(v);
    if (up == "1" || up == "YES" || up == "ON" || up == "TRUE") return true;
    if (up == "0" || up == "NO" || up == "OFF" || up == "FALSE") return false;
    logging::print("[config] invalid value for {}: {} is not a boolean — using default {}", warnName(key, ""),
                   support::logQuoted(up), def ? "true" : "false");
    return def;
  }

 private:
  // An absent key and a blank value both come back empty, which is what lets value() fall back to
  // the older name and the typed readers to their defaults.
  std::string raw(const std::string& key) const {
    auto it = kv_.find(key);
    return it == kv_.end() ? "" : trimmed(it->second);
  }
  // Where a setting has an older name, warnings use that one, whichever of the two the file
  // contains.
  static std::string warnName(const std::string& key, const std::string& older) {
    return support::toUpperASCII(older.empty() ? key : older);
  }
  std::map<std::string, std::string> kv_;
};

}  // namespace

// Cuts a line at its first comment mark outside double quotes. Blanks before the mark stay, and
// parseKV trims them later. After an unclosed quote the rest of the line counts as quoted, so
// nothing there is cut.
std::string stripInlineComment(std::string_view lineText) {
  std::u32string line = decodeAll(lineText);
  const SlashesOnLine slashes = slashesOn(lineText);
  bool inQuotes = false;
  for (std::size_t i = 0; i < line.size(); i++) {
    char32_t r = line[i];
    // A quote after a backslash does not open or close a quoted part, so a template may contain \"
    // without exposing a later "//" or "#".
    if (r == '"' && (i == 0 || line[i - 1] != '\\')) {
      inQuotes = !inQuotes;
      continue;
    }
    if (inQuotes) continue;
    if (r == '/' && i + 1 < line.size() && line[i + 1] == '/') {
      // "=" counts as a boundary like a blank, so "//" directly after it starts a comment even on
      // a pin line.
      const bool insideWord = i > 0 && line[i - 1] != ' ' && line[i - 1] != '\t' && line[i - 1] != '=';
      if ((slashes == SlashesOnLine::keptInsideWords && insideWord) ||
          (slashes == SlashesOnLine::schemeKept && isSchemeSeparator(line, i))) {
        i++;
        continue;
      }
      return encodeRange(line, i);
    }
    // A "#" starts a comment at the start of the line or after a blank: "token=ab#cd" stays whole,
    // while "token=ab #cd" is cut to "token=ab ".
    if (r == '#') {
      if (i == 0) return "";
      if (line[i - 1] == ' ' || line[i - 1] == '\t') return encodeRange(line, i);
    }
  }
  // With nothing cut, the original bytes are returned instead of a re-encoded copy.
  return std::string(lineText);
}

// Block comments are removed from the whole text before it is split into lines, so they may span
// lines, and quotes do not shield them.
std::string preprocess(std::string_view text) {
  std::string noBlocks;
  noBlocks.reserve(text.size());
  std::size_t pos = 0;
  for (;;) {
    std::size_t open = text.find("/*", pos);
    if (open == std::string_view::npos) break;
    std::size_t close = text.find("*/", open + 2);
    if (close == std::string_view::npos) break;
    // Line breaks inside a block vanish with it, so the text before and after it is joined into
    // one line.
    noBlocks.append(text.substr(pos, open - pos));
    pos = close + 2;
  }
  noBlocks.append(text.substr(pos));

  std::string out;
  support::LineScanner lines(noBlocks, support::kMaxLine1MiB);
  while (auto line = lines.next()) {
    std::string kept = stripInlineComment(*line);
    if (trimUnicodeSpace(kept).empty()) continue;
    out += kept;
    out.push_back('\n');
  }
  // A scan error does not fail the load: the lines read before it are still used.
  if (lines.error()) {
    logging::print("[config][parse_error] parser=preprocess err={}", support::logText(lines.error()->message()));
  }
  return out;
}

// When a key appears twice, in whatever case, the later line wins.
std::map<std::string, std::string> parseKV(std::string_view text) {
  std::map<std::string, std::string> kv;
  support::LineScanner lines(text, support::kMaxLine1MiB);
  while (auto raw = lines.next()) {
    std::string_view line = trimUnicodeSpace(*raw);
    if (line.empty()) continue;
    // Splitting at the first "=" leaves later ones in the value, such as the padding of a base64
    // pin.
    std::size_t eq = line.find('=');
    // A line without "=" is stored as a key with an empty value, which Settings treats like an
    // absent one.
    if (eq == std::string_view::npos) {
      kv[support::toLowerUnicode(line)] = "";
      continue;
    }
    kv[support::toLowerUnicode(trimUnicodeSpace(line.substr(0, eq)))] = trimmed(line.substr(eq + 1));
  }
  if (lines.error()) {
    logging::print("[config][parse_error] parser=parseKV err={}", support::logText(lines.error()->message()));
  }
  return kv;
}

std::vector<std::string> splitList(std::string_view value, char separator) {
  std::vector<std::string> out;
  std::size_t start = 0;
  // "<=" lets the last item, which has no separator after it, go through the same steps; start
  // then becomes size + 1 and ends the loop. "a,,b," gives "a" and "b".
  while (start <= value.size()) {
    std::size_t end = value.find(separator, start);
    if (end == std::string_view::npos) end = value.size();
    std::string item = trimmed(value.substr(start, end - start));
    if (!item.empty()) out.push_back(std::move(item));
    start = end + 1;
  }
  return out;
}

std::vector<std::string> splitCSV(std::string_view value) { return splitList(value, ','); }

std::string normalizeDNSServer(std::string_view value) {
  return support::toLowerUnicode(support::trimUnicodeSpace(value));
}

namespace {

// The host (with its port, without user information) of a URL, or nothing.
std::string urlHost(const std::string& url) {
  netx::CurlURL u;
  // The flag makes libcurl accept schemes it has no support for, since just the host and port are
  // wanted.
  if (!u.set(url, CURLU_NON_SUPPORT_SCHEME)) return "";
  auto host = u.get(CURLUPART_HOST);
  if (!host || host->empty()) return "";
  auto port = u.get(CURLUPART_PORT);
  return port ? *host + ":" + *port : *host;
}

}  // namespace

std::string sanitizeController(std::string_view value) {
  std::string v = trimmed(value);
  // Values keep their quotes, but a quoted controller address is never meant
  // to contain them.
  if (v.size() >= 2 && v.front() == '"' && v.back() == '"') v = trimmed(std::string_view(v).substr(1, v.size() - 2));
  if (v.empty()) return "";
  if (v.find("://") != std::string::npos) {
    if (std::string host = urlHost(v); !host.empty()) return host;
  }
  if (v.find('/') != std::string::npos) {
    // An address with a path but no scheme, such as "ctrl.example/ui", gets a scheme for the
    // parser's sake.
    if (std::string host = urlHost("https://" + v); !host.empty()) return host;
  }
  if (v.back() == '/') v.pop_back();
  return v;
}

// Turns \n, \t and \" into the characters they stand for; other backslashes are copied as they
// are.
std::string unescapeTemplate(std::string_view value) {
  std::string out;
  out.reserve(value.size());
  for (std::size_t i = 0; i < value.size(); i++) {
    std::string_view rest = value.substr(i);
    // A doubled backslash keeps the escape literal. Without this case the first backslash would be
    // copied and the remaining \n would become a real line break. Adding 2 here and 1 in the loop
    // header skips the three characters consumed.
    if (rest.starts_with("\\\\n")) {
      out += "\\n";
      i += 2;
    } else if (rest.starts_with("\\\\t")) {
      out += "\\t";
      i += 2;
    } else if (rest.starts_with("\\n")) {
      out.push_back('\n');
      i += 1;
    } else if (rest.starts_with("\\t")) {
      out.push_back('\t');
      i += 1;
    } else if (rest.starts_with("\\\"")) {
      out.push_back('"');
      i += 1;
    } else {
      out.push_back(value[i]);
    }
  }
  return out;
}

Config parseConfig(std::string_view text, const LoadProbes& probes, const support::FileSystem& files) {
  Settings s(parseKV(preprocess(text)));
  Config cfg;
  cfg.Controller = sanitizeController(s.value("controller_url", "server_hostname"));
  cfg.Token = s.value("token");
  // An interval of 4000000000 is clamped to 3153600000 seconds.
  cfg.Interval = s.numberAtMost("interval", "update_interval", 60, kMaxIntervalSeconds);
  cfg.SpreadBeats = s.yesNo("spread_beats", true);
  cfg.Daemonize = s.yesNo("daemonize", false);
  cfg.AllowInsecureCert = s.yesNo("allow_insecure_certs", false);
  cfg.DNSServer = normalizeDNSServer(s.value("dns_server", "dns_server_type"));

  const std::string zonesFile = s.value("zones_file");
  const std::string zoneFile = s.value("zone_file");
  const std::string zoneTemplate = s.value("zone_template");
  cfg.NamedConfPath = s.value("named_conf_path");
  // zones_file has two meanings. Alone it stands in for named_conf_path; with zone_template and no
  // zone_file it becomes ZoneFile below. An explicit named_conf_path or zone_file takes
  // precedence.
  if (cfg.NamedConfPath.empty() && zoneFile.empty() && zoneTemplate.empty()) cfg.NamedConfPath = zonesFile;

  cfg.BindIP = s.value("bind_ip");
  cfg.ActiveView = s.value("active_view");
  cfg.PDNSUtilPath = s.value("pdnsutil_path", "pdnsutil_binary_path");
  if (cfg.PDNSUtilPath.empty()) cfg.PDNSUtilPath = probes.pdnsUtilDefault();
  cfg.Nameservers = splitCSV(s.value("nameservers_to_inject", "nameservers"));
  cfg.ExcludeZones = splitCSV(s.value("exclude_zones"));
  cfg.ZoneFile = zoneFile;
  if (cfg.ZoneFile.empty() && !zoneTemplate.empty()) cfg.ZoneFile = zonesFile;
  cfg.ZoneTemplate = unescapeTemplate(zoneTemplate);
  cfg.RndcPath = s.value("rndc_path");
  if (cfg.RndcPath.empty()) cfg.RndcPath = "/usr/sbin/rndc";
  cfg.HTTPConnectTimeout = s.number("http_connect_timeout", "", 10);
  cfg.HTTPReadTimeout = s.number("http_read_timeout", "", 30);
  cfg.HTTPWriteTimeout = s.number("http_write_timeout", "", 30);
  cfg.PathStrictMode = s.yesNo("path_strict_mode", true);
  cfg.WatchChanges = s.yesNo("watch_changes", true);
  cfg.ManagedInclude = s.value("managed_include");
  cfg.ZoneDir = s.value("zone_dir");
  cfg.CheckPropagation = s.yesNo("check_propagation", true);
  cfg.MetricsFile = s.value("metrics_file");
  // A blank value already means the default path, so switching metrics off needs a word of its
  // own, which becomes the empty path here.
  if (support::toLowerUnicode(cfg.MetricsFile) == "off") {
    cfg.MetricsFile.clear();
  } else if (cfg.MetricsFile.empty()) {
    // Also when the folder is not there yet: a node exporter installed
    // later makes it, and the daemon writes there from then on.
    cfg.MetricsFile = support::joinPath(probes.metricsDirectory, "vodarurer.prom");
  }

  cfg.TokenFile = s.value("token_file");
  cfg.ControllerPins = splitList(s.value("controller_pin_sha256"), ';');
  cfg.ClientCert = s.value("client_cert");
  cfg.ClientKey = s.value("client_key");

  // This comes last because it needs DNSServer, and because zones_file has to get its chance
  // before the engine's default fills the path.
  if (cfg.NamedConfPath.empty()) cfg.NamedConfPath = probes.namedConfDefault(cfg.DNSServer);
  return cfg;
}

Result<Config> Load(const std::string& path, const LoadProbes& probes, const support::FileSystem& files) {
  auto text = files.readText(path);
  if (!text) return std::unexpected(text.error());
  return parseConfig(*text, probes, files);
}

// Looks at the Token field and not at TokenFile, so a token from another source must be stored in
// Token before this call.
Status Config::ValidateForDaemon(const std::string& path) const {
  if (trimmed(Controller).empty()) {
    return fail(fmt::format("CONTROLLER_URL (or SERVER_HOSTNAME) is not set — edit {} and restart", path));
  }
  if (trimmed(Token).empty()) return fail(fmt::format("TOKEN is not set — edit {} and restart", path));
  return {};
}

}  // namespace vodarurer::config
