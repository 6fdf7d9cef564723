#pragma once

#include <string>
#include <string_view>

namespace vodarurer::dns {

// The one place where an engine's spellings (display names included) map to
// the engine names "bind" and "powerdns"; anything else is lower-cased.
std::string CanonicalType(std::string_view name);

}  // namespace vodarurer::dns
