// The daemon over a BIND configuration whose included files fail to read at
// random: over a thousand ticks, no zone that still exists is ever reported
// removed, while zones that really go are.
#include <gtest/gtest.h>

#include <fmt/format.h>

#include <random>
#include <set>

#include "agent/agent.h"
#include "agent/fakes.h"
#include "dns/bind/backend.h"
#include "logging/logging.h"
#include "testutil/fake_processes.h"
#include "testutil/memory_files.h"
#include "testutil/tempdir.h"

using namespace vodarurer;
using vodarurer::agent::testing::FakeController;
using vodarurer::agent::testing::keptEngine;
using vodarurer::testutil::MemoryFiles;

namespace {

// Fails reads of included files at random: some cannot be opened, some open
// and then fail, as a flaky disk or a file being replaced does.
class FlakyFiles final : public MemoryFiles {
 public:
  // The root path is kept to exempt it from failures, and the seed makes a run repeatable: the
  // same order of reads meets the same failures.
  FlakyFiles(std::string root, unsigned seed) : root_(std::move(root)), rng_(seed) {}
  // Mutable, like the generator below, because read() is const.
  mutable int failures = 0;

  support::FileRead read(const std::string& path) const override {
    // About 15 reads in 100 fail. The root path is tested first, so reading it neither fails nor
    // draws a number.
    if (path != root_ && rng_() % 100 < 15) {
      failures++;
      // The second draw picks the kind of failure, so that the reader meets both values of opened.
      const bool opened = rng_() % 2 == 0;
      return {opened, fail((opened ? "read " : "open ") + path + ": input/output error")};
    }
    return MemoryFiles::read(path);
  }

 private:
  std::string root_;
  mutable std::mt19937 rng_;
};

}  // namespace

TEST(FlakyReads, NeverReportAZoneRemovedThatStillExists) {
  constexpr int kFiles = 12, kZonesPerFile = 5, kTicks = 1000;
  // In memory, under a folder of the test's own: what the engine does beside
  // its reads (it clears stale temporary files) meets nothing of the machine.
  testutil::TempDir dir;
  const std::string etc = dir.path();
  FlakyFiles files(etc + "/named.conf", 20240611);
  std::string internal, external;
  for (int f = 0; f < kFiles; f++) {
    std::string text;
    for (int z = 0; z < kZonesPerFile; z++) text += fmt::format("zone \"f{}z{}.example\" {{ type primary; }};\n", f, z);
    files.files[fmt::format("{}/zones/{:02}.conf", etc, f)] = text;
    (f % 3 == 0 ? external : internal) += fmt::format("  include \"zones/{:02}.conf\";\n", f);
  }
  files.files[etc + "/zones/shared.conf"] = "zone \"shared.example\" { type primary; };\n";
  files.files[etc + "/named.conf"] =
      "options { directory \"" + etc + "\"; };\n"
      "view \"internal\" {\n" + internal + "  include \"zones/shared.conf\";\n};\n"
      "view \"external\" {\n" + external + "  include \"zones/shared.conf\";\n};\n";

  auto ctrl = std::make_shared<FakeController>();
  config::Config cfg;
  cfg.Interval = 60;
  testutil::NoProcesses none;
  std::shared_ptr<dns::Engine> engine =
      dns::bind::New(etc + "/named.conf", "", {}, {.runner = none.runner, .files = files});
  logging::Capture log;
  // The agent judges what the listing read on the same files.
  agent::Agent agent(ctrl, keptEngine(engine, cfg), {"test", "", ""}, cfg, {.files = files});
  agent.detectPanel = [] { return std::string("N/A"); };
  agent.buildOwners = [](const std::vector<std::string>&, const std::string&) { return controller::OwnerMap{}; };

  // Every hundred ticks a zone of the internal view really goes.
  std::set<std::string> removedForReal, reported;
  for (int tick = 0; tick < kTicks; tick++) {
    if (tick > 0 && tick % 100 == 0) {
      const int f = 1 + (tick / 100) % (kFiles - 1);
      const std::string file = fmt::format("{}/zones/{:02}.conf", etc, f % 3 == 0 ? f + 1 : f);
      std::string& text = files.files[file];
      const std::size_t start = text.find("zone \"");
      const std::size_t end = text.find('\n', start);
      if (start != std::string::npos) {
        removedForReal.insert(text.substr(start + 6, text.find('"', start + 6) - start - 6));
        text.erase(start, end - start + 1);
      }
    }
    agent.tick();
    for (const auto& removal : ctrl->removals) reported.insert(removal.begin(), removal.end());
    for (const auto& zone : reported) {
      ASSERT_TRUE(removedForReal.contains(zone)) << zone << " reported removed at tick " << tick << "\n"
                                                 << log.text().substr(log.text().size() > 4000 ? log.text().size() - 4000 : 0);
    }
  }
  EXPECT_GT(files.failures, kTicks / 2) << "the reads really failed";
  EXPECT_EQ(reported, removedForReal) << "zones that really went are reported in the end";
  EXPECT_FALSE(removedForReal.empty());
}
