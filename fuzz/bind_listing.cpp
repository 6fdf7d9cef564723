// BIND zone listing, view detection and the health check, over a small tree
// of files: the first line of the input is the configured view, the rest is
// named.conf and further files "1.conf", "2.conf" ... separated by lines
// "%%". The readers see the folder as the root of the file system, so
// includes and `directory` statements never lead outside it.
//
// The listing holds each name once and no excluded one, lists the same again
// with the view it settled, keeps to a view the detection found, and a
// second view selection of an unchanged tree logs no choice again.
#include <algorithm>
#include <set>

#include "dns/bind/backend.h"
#include "dns/exclude.h"
#include "fuzz_support.h"
#include "logging/logging.h"
#include "scratch_folder.h"
#include "support/rooted_file_system.h"
#include "support/system.h"

using namespace vodarurer;
using fuzz::shown;

namespace {

constexpr std::size_t kMostFiles = 8;

std::string joined(const std::vector<std::string>& names) {
  std::string out;
  for (const auto& n : names) out += shown(n) + " ";
  return out;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static const fuzz::ScratchFolder folder;
  std::string_view input = fuzz::asText(data, size);
  const std::string view(fuzz::takeLine(input));
  const auto files = fuzz::splitParts(input, "\n%%\n");
  if (files.size() > kMostFiles) return -1;
  folder.clear();
  folder.write("named.conf", files[0]);
  for (std::size_t i = 1; i < files.size(); i++) folder.write(std::to_string(i) + ".conf", files[i]);

  logging::Capture log;
  static const support::RootedFileSystem root(support::systemFileSystem(), folder.path());
  // The files were just written: read as a server's that stood still (a
  // reading of files still being written keeps the view it had).
  struct Later final : support::WallClock {
    TimePoint now() const override { return support::systemWallClock().now() + std::chrono::hours(1); }
  };
  static const Later later;
  static const support::System system{.files = root, .wallClock = later};
  dns::bind::Backend backend("/named.conf", view, {"*.excluded", "Skip.Example."}, system);
  const auto zones = backend.ListLocalZones().strings();
  const std::string settled = backend.ActiveView;

  std::set<std::string> unique(zones.begin(), zones.end());
  FUZZ_CHECK(unique.size() == zones.size(), "a zone listed twice: " + joined(zones));
  FUZZ_CHECK(dns::filterExcluded(dns::ZoneList(zones), backend.ExcludeZones) == zones,
             "an excluded zone: " + joined(zones));
  for (const auto& z : zones) FUZZ_CHECK(!z.empty(), "an empty zone name");

  const auto detected = backend.detectViews();
  if (!settled.empty()) {
    FUZZ_CHECK(std::find(detected.names.begin(), detected.names.end(), settled) != detected.names.end(),
               "listing kept to view " + shown(settled) + " that the detection did not find");
  }
  log.clear();
  const auto selection = backend.EnsureViewSelection();
  for (const auto& line : log.lines()) {
    // A file that cannot be read is reported on every scan; the choice is not.
    FUZZ_CHECK(line.starts_with("[bind][parse_error] parser=detect_views "),
               "an unchanged tree logged again: " + shown(line));
  }
  FUZZ_CHECK(selection.view == settled && backend.ActiveView == settled, "the view moved from " + shown(settled));

  const auto again = backend.ListLocalZones().strings();
  FUZZ_CHECK(again == zones, "a second listing differs: " + joined(zones) + "then " + joined(again));
  (void)backend.HealthCheck();
  return 0;
}
