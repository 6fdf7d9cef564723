/*
 * Parses PowerDNS's settings listings into key and value maps, and asks the installed pdns_server
 * for its defaults. Whenever the asking fails, a built-in table takes the place of the whole
 * answer; the two are not mixed.
 */
#include "dns/powerdns/server_defaults.h"

#include <algorithm>

#include "dns/powerdns/conf_syntax.h"

namespace vodarurer::dns::powerdns {

namespace {

// A key as the listings write it: lower-case words joined by dashes. The
// description lines ("# key<TAB>what it does") hold no such key before "=".
bool isListedKey(std::string_view key) {
  return !key.empty() && std::all_of(key.begin(), key.end(), [](char c) {
    return (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' || c == '_';
  });
}

}  // namespace

SettingValues listedValues(std::string_view listing) {
  SettingValues own, byDefault;
  for (std::string_view line : splitLines(listing)) {
    if (line.ends_with('\r')) line.remove_suffix(1);
    // With "# local-port=53" and "local-port=5300" in one listing, 53 goes to byDefault and 5300
    // to own, and the merge below keeps 5300 whichever line came first.
    SettingValues* into = &own;
    if (line.starts_with("# ")) {
      line.remove_prefix(2);
      into = &byDefault;
    }
    const auto eq = line.find('=');
    if (eq == std::string_view::npos || !isListedKey(line.substr(0, eq))) continue;
    // Splits at the first "=", so a value may hold more of them. Of repeated lines of the same
    // sort, emplace keeps the first.
    into->emplace(line.substr(0, eq), line.substr(eq + 1));
  }
  own.merge(byDefault);  // keeps a key's own line
  return own;
}

ServerDefaults ServerDefaults::builtIn() {
  return ServerDefaults({
      {"allow-axfr-ips", "127.0.0.0/8,::1"},
      {"allow-notify-from", "0.0.0.0/0,::/0"},
      {"allow-unsigned-notify", "yes"},
      {"also-notify", ""},
      {"config-dir", "/etc/powerdns"},
      {"disable-axfr", "no"},
      {"forward-notify", ""},
      {"include-dir", ""},
      {"local-address", "0.0.0.0, ::"},
      {"local-port", "53"},
      {"master", "no"},
      {"only-notify", "0.0.0.0/0,::/0"},
      {"primary", "no"},
  });
}

// The view points into values_: copy it if it has to outlive this object.
std::string_view ServerDefaults::of(std::string_view key) const {
  auto it = values_.find(key);
  return it == values_.end() ? std::string_view() : std::string_view(it->second);
}

ServerDefaults askServerDefaults(const support::ProcessRunner& runner) {
  auto program = runner.lookPath("pdns_server");
  if (!program) return ServerDefaults::builtIn();
  auto listing = runner.run(*program, {"--config=default"},
                            {.deadline = kDefaultsDeadline, .capture = support::Capture::stdoutOnly});
  if (!listing.ok()) return ServerDefaults::builtIn();
  SettingValues values = listedValues(listing.output);
  // A run can succeed and still print something that is no listing; without this test, of() would
  // then answer "" for the keys callers rely on.
  if (!values.contains("allow-axfr-ips")) return ServerDefaults::builtIn();
  return ServerDefaults(std::move(values));
}

}  // namespace vodarurer::dns::powerdns
