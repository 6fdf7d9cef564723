/*
 * Runs named-checkconf -l and sorts the zones it prints by view, then reduces such names to those
 * the listing should report.
 */
#include "checkconf_zones.h"

#include <sstream>

#include "dns/exclude.h"
#include "support/exec.h"

namespace vodarurer::testutil {

CheckconfZones checkconfZones(const std::string& conf, const std::string& startDirectory, const std::string& root) {
  CheckconfZones result;
  // env -C changes the directory for the child alone; the test process keeps its own.
  std::vector<std::string> args{"-C", startDirectory, "named-checkconf", "-l"};
  if (root != "/") args.insert(args.end(), {"-t", root});
  args.push_back(conf);
  auto run = support::runCommand("env", args);
  result.accepted = run.ok();
  result.output = run.output;
  std::istringstream in(run.output);
  std::string line;
  // "name class view type [...]"; warnings start with "file:line:".
  while (std::getline(in, line)) {
    std::istringstream fields(line);
    std::string name, cls, view, type;
    // Lines with fewer than four fields are skipped, and so are warnings, whose first word ends in
    // a colon as in "named.conf:3:".
    if (!(fields >> name >> cls >> view >> type) || name.ends_with(':')) continue;
    // The map sorts its keys, so the order of first appearance is kept separately in views.
    if (!result.zones.contains(view)) result.views.push_back(view);
    result.zones[view].push_back(name);
  }
  return result;
}

std::vector<std::string> listable(const std::vector<std::string>& bindNames) {
  std::vector<std::string> names;
  for (std::string n : bindNames) {
    if (n.ends_with('.')) n.pop_back();
    // The root zone "." is empty once its dot is removed and is left out.
    if (!n.empty()) names.push_back(std::move(n));
  }
  return dns::filterExcluded(dns::ZoneList(names), dns::mergeExcluded({})).strings();
}

}  // namespace vodarurer::testutil
