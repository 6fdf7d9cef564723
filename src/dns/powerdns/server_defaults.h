#pragma once

#include <chrono>
#include <functional>
#include <map>
#include <string>
#include <string_view>

#include "support/runner.h"

// The values PowerDNS uses for what its configuration does not set. The
// installed server says which: `pdns_server --config=default` lists every
// key with its default. When it cannot be asked, PowerDNS 4.7's defaults of
// the keys this program reads stand in.
namespace vodarurer::dns::powerdns {

using SettingValues = std::map<std::string, std::string, std::less<>>;

// The values a listing of settings gives. `pdns_server --config=...` and
// `pdns_control current-config` print a key the configuration sets on a
// line of its own ("key=value") and one left at its default commented out
// ("# key=value"); the key's own line wins.
SettingValues listedValues(std::string_view listing);

class ServerDefaults {
 public:
  // PowerDNS 4.7's defaults of the keys this program reads.
  static ServerDefaults builtIn();
  explicit ServerDefaults(SettingValues values) : values_(std::move(values)) {}

  // "" for a key without a default, or one not known.
  std::string_view of(std::string_view key) const;
  const SettingValues& values() const { return values_; }

 private:
  SettingValues values_;
};

// How long `pdns_server --config=default` may take.
inline constexpr std::chrono::seconds kDefaultsDeadline{10};

// What the installed pdns_server lists; the built-in defaults when it is not
// installed, fails, or lists none of the keys this program reads.
ServerDefaults askServerDefaults(const support::ProcessRunner& runner);

}  // namespace vodarurer::dns::powerdns
