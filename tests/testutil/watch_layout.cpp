#include "testutil/watch_layout.h"

namespace vodarurer::testutil {

std::vector<std::string> watchLayout(const support::WatchList& list) {
  std::vector<std::string> out;
  for (const auto& f : list.folders()) {
    std::string line = f.path + ":";
    for (const auto& [name, read] : f.names) line += " " + name + (read.identity ? "+" : "-");
    if (!f.patterns.empty()) line += " |";
    for (const auto& p : f.patterns) line += " " + p;
    out.push_back(line);
  }
  return out;
}

}  // namespace vodarurer::testutil
