/*
 * Turns a watch list into lines of text, folders in the list's own order, that a test can compare
 * whole.
 */
#include "testutil/watch_layout.h"

#include <algorithm>

namespace vodarurer::testutil {

std::vector<std::string> watchLayout(const support::WatchList& list) {
  std::vector<std::string> out;
  for (const auto& f : list.folders()) {
    std::string line = f.path + ":";
    // In byte order, whatever order the names were added in.
    std::vector<std::string> names;
    for (const auto& [name, read] : f.names) names.push_back(" " + std::string(name) + (read.identity ? "+" : "-"));
    std::sort(names.begin(), names.end());
    for (const auto& name : names) line += name;
    // Without patterns there is no bar: b read and a missing in /etc give "/etc: a- b+".
    if (!f.patterns.empty()) line += " |";
    for (const auto& p : f.patterns) line += " " + p;
    out.push_back(line);
  }
  return out;
}

}  // namespace vodarurer::testutil
