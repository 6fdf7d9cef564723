// The engines stay behind src/dns/: code outside it reaches BIND and PowerDNS
// only through the engine interface and its factory, so a new engine is a
// folder and a line, and no caller grows an engine switch of its own. The
// configuration holds what the administrator wrote and knows no engine, the
// controller's client speaks the controller's API and knows no DNS server,
// and neither engine borrows from the other.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <regex>
#include <sstream>

namespace fs = std::filesystem;

namespace {

struct Rule {
  std::string folder;  // under src/; "" for everything outside dns/
  std::regex forbidden;
  std::string what;
};

// The files of src/ that break the rule, relative to src/.
std::vector<std::string> offenders(const Rule& rule, int& scanned) {
  const fs::path src = fs::path(VODARURER_SOURCE_DIR) / "src";
  std::vector<std::string> found;
  for (const auto& entry : fs::recursive_directory_iterator(src)) {
    if (!entry.is_regular_file()) continue;
    const fs::path rel = fs::relative(entry.path(), src);
    const std::string relText = rel.generic_string();
    if (rule.folder.empty() ? *rel.begin() == "dns" : !relText.starts_with(rule.folder + "/")) continue;
    std::ifstream in(entry.path());
    std::stringstream text;
    text << in.rdbuf();
    scanned++;
    if (std::regex_search(text.str(), rule.forbidden)) found.push_back(relText);
  }
  return found;
}

}  // namespace

TEST(EngineDoor, EachFolderIncludesOnlyWhatItMay) {
  const Rule rules[] = {
      {"", std::regex(R"re(#\s*include\s*"dns/(bind|powerdns)/)re"), "outside dns/, an engine's folder"},
      {"config", std::regex(R"re(#\s*include\s*"dns/)re"), "in config/, anything of dns/"},
      {"controller", std::regex(R"re(#\s*include\s*"dns/)re"), "in controller/, anything of dns/"},
      {"dns/bind", std::regex(R"re(#\s*include\s*"dns/powerdns/)re"), "in dns/bind/, PowerDNS's folder"},
      {"dns/powerdns", std::regex(R"re(#\s*include\s*"dns/bind/)re"), "in dns/powerdns/, BIND's folder"},
  };
  for (const auto& rule : rules) {
    int scanned = 0;
    const auto found = offenders(rule, scanned);
    EXPECT_GT(scanned, 3) << "the source tree was not found for " << rule.what;
    EXPECT_TRUE(found.empty()) << "include " << rule.what << ": " << ::testing::PrintToString(found);
  }
}
