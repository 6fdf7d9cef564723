#pragma once

#include <map>
#include <string>
#include <vector>

// What BIND itself reads from a configuration: "named-checkconf -l", run
// from "/" as the service manager starts named (or from the folder given,
// in the root given), so that relative paths mean the same to it as to the
// listing.
namespace vodarurer::testutil {

struct CheckconfZones {
  bool accepted = false;
  std::string output;
  std::vector<std::string> views;  // as listed, "_default" for zones outside views
  std::map<std::string, std::vector<std::string>> zones;  // per view, in order
};

CheckconfZones checkconfZones(const std::string& conf, const std::string& startDirectory = "/",
                              const std::string& root = "/");

// What the listing must report of BIND's zone names: one trailing dot
// removed, the built-in exclusions left out.
std::vector<std::string> listable(const std::vector<std::string>& bindNames);

}  // namespace vodarurer::testutil
