#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <string_view>
#include <unordered_set>
#include <vector>

#include "dns/zone_list.h"

// Zones that are never reported: the built-in list of special-use and
// local zones, plus the configured names and patterns.
namespace vodarurer::dns {

// The 40 built-in entries, in order ("." first, which normalises to nothing).
const std::vector<std::string>& defaultExcludedZones();

// Trimmed, lower-cased, one trailing "." removed.
std::string normalizeExcludedName(std::string_view name);

// The built-in entries followed by the configured ones, each normalised;
// empty results dropped; the first occurrence of each text kept.
std::vector<std::string> mergeExcluded(const std::vector<std::string>& configured);

// Whether a zone's normalised name equals an entry (trimmed, lower-cased)
// or matches it as a shell file-name pattern. Built once per listing; asks
// for no memory per zone.
class ExclusionMatcher {
 public:
  explicit ExclusionMatcher(const std::vector<std::string>& excluded);
  bool excludes(std::string_view zone);

 private:
  struct Hash {
    using is_transparent = void;
    std::size_t operator()(std::string_view s) const { return std::hash<std::string_view>{}(s); }
  };
  std::unordered_set<std::string, Hash, std::equal_to<>> exact_;
  // For each last byte of an entry, the lengths (modulo 64) of the entries
  // ending in it: most zone names match none, and are let through without
  // being copied or hashed.
  std::array<std::uint64_t, 256> exactShapes_{};
  std::vector<std::string> patterns_;
  std::string normalized_;
};

// The zones, in order and as given, without those the entries exclude.
ZoneList filterExcluded(const ZoneList& zones, const std::vector<std::string>& excluded);

}  // namespace vodarurer::dns
