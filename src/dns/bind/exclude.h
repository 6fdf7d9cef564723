#pragma once

#include <string>
#include <string_view>
#include <vector>

// Zones that are never reported: the built-in list of special-use and
// local zones, plus the configured names and patterns.
namespace vodarurer::dns::bind {

// The 40 built-in entries, in order ("." first, which normalises to nothing).
const std::vector<std::string>& defaultExcludedZones();

// Trimmed, lower-cased, one trailing "." removed.
std::string normalizeExcludedName(std::string_view name);

// The built-in entries followed by the configured ones, each normalised;
// empty results dropped; the first occurrence of each text kept.
std::vector<std::string> mergeExcluded(const std::vector<std::string>& configured);

// The zones, in order and as given, without those whose normalised name
// equals an entry (trimmed, lower-cased) or matches it as a shell file-name
// pattern.
std::vector<std::string> filterExcluded(std::vector<std::string> zones, const std::vector<std::string>& excluded);

}  // namespace vodarurer::dns::bind
