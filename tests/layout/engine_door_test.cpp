// The engines stay behind src/dns/: code outside it reaches BIND and PowerDNS
// only through the engine interface and its factory, so a new engine is a
// folder and a line, and no caller grows an engine switch of its own.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <regex>
#include <sstream>

namespace fs = std::filesystem;

TEST(EngineDoor, NothingOutsideDnsIncludesAnEnginesFolder) {
  const fs::path src = fs::path(VODARURER_SOURCE_DIR) / "src";
  const std::regex engineInclude(R"re(#\s*include\s*"dns/(bind|powerdns|checkconf)/)re");
  std::vector<std::string> offenders;
  int scanned = 0;
  for (const auto& entry : fs::recursive_directory_iterator(src)) {
    if (!entry.is_regular_file()) continue;
    const fs::path rel = fs::relative(entry.path(), src);
    if (*rel.begin() == "dns") continue;
    std::ifstream in(entry.path());
    std::stringstream text;
    text << in.rdbuf();
    scanned++;
    std::string content = text.str();
    if (std::regex_search(content, engineInclude)) offenders.push_back(rel.string());
  }
  EXPECT_GT(scanned, 20) << "the source tree was not found at " << src;
  EXPECT_TRUE(offenders.empty()) << "include an engine's folder: " << ::testing::PrintToString(offenders);
}
