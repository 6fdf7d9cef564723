#pragma once

#include <optional>
#include <string>

#include "support/accounts.h"

namespace vodarurer::dns::bind {

// Where the running named reads its configuration from, and as whom.
struct NamedPlaces {
  std::string root = "/";            // its root folder, as this process sees it ("/" unless chrooted)
  std::string startDirectory = "/";  // the folder relative paths start from, as it sees it
  // The user, group and groups it runs as; nothing when no named was
  // found, and BIND's checkers then run as its usual account.
  std::optional<support::Account> runsAs{};

  bool operator==(const NamedPlaces&) const = default;
};

}  // namespace vodarurer::dns::bind
