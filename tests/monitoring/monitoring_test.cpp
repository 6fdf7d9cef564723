// The alert rules and the dashboard that the package ships, read by
// Prometheus's own tool: the rules load, each alert fires and clears on a
// synthetic series, and every query of the dashboard parses.
#include <gtest/gtest.h>

#include <map>
#include <regex>

#include <nlohmann/json.hpp>

#include "testutil/process.h"
#include "testutil/tempdir.h"

using namespace vodarurer::testutil;

namespace {

const std::string kRules = VODARURER_SOURCE_DIR "/monitoring/vodarurer-alerts.yml";
const std::string kRulesTest = VODARURER_SOURCE_DIR "/tests/monitoring/alerts_test.yml";
const std::string kDashboard = VODARURER_SOURCE_DIR "/monitoring/vodarurer-dashboard.json";

std::vector<std::string> matches(const std::string& text, const std::regex& pattern) {
  std::vector<std::string> out;
  for (std::sregex_iterator it(text.begin(), text.end(), pattern), end; it != end; ++it) out.push_back((*it)[1]);
  return out;
}

}  // namespace

TEST(AlertRules, PromtoolAcceptsThem) {
  auto r = runProgram({"promtool", "check", "rules", kRules});
  EXPECT_EQ(r.exitCode, 0) << r.out << r.err;
}

// promtool runs the cases; this makes sure that there is, for every alert, a
// moment when it is expected to fire and one when it is expected to be clear.
TEST(AlertRules, EachFiresAndClearsOnASyntheticSeries) {
  auto r = runProgram({"promtool", "test", "rules", kRulesTest});
  EXPECT_EQ(r.exitCode, 0) << r.out << r.err;

  const auto alerts = matches(readAll(kRules), std::regex(R"(- alert: (\w+))"));
  EXPECT_GE(alerts.size(), 7u);
  std::map<std::string, std::pair<int, int>> seen;  // fired, clear
  for (const auto& expectation : matches(readAll(kRulesTest), std::regex(R"(alertname: (\w+\n\s+exp_alerts:.*))"))) {
    const std::string name = expectation.substr(0, expectation.find('\n'));
    (expectation.ends_with("[]") ? seen[name].second : seen[name].first)++;
  }
  for (const auto& alert : alerts) {
    EXPECT_GT(seen[alert].first, 0) << alert << " is never expected to fire";
    EXPECT_GT(seen[alert].second, 0) << alert << " is never expected to be clear";
  }
}

// Grafana's variables stand for what a query needs: a range and a server
// pattern. Each query becomes a recording rule that promtool parses.
TEST(Dashboard, EveryPanelHasQueriesThatParse) {
  const auto dashboard = nlohmann::json::parse(readAll(kDashboard), nullptr, false);
  ASSERT_TRUE(dashboard.is_object()) << kDashboard << " is not JSON";
  std::string rules = "groups:\n  - name: dashboard\n    rules:\n";
  int queries = 0;
  for (const auto& panel : dashboard["panels"]) {
    EXPECT_FALSE(panel.value("title", "").empty()) << panel.dump();
    EXPECT_FALSE(panel["targets"].empty()) << panel["title"];
    for (const auto& target : panel["targets"]) {
      std::string expr = target["expr"];
      expr = std::regex_replace(expr, std::regex(R"(\$__rate_interval)"), "5m");
      expr = std::regex_replace(expr, std::regex(R"(\$instance)"), ".*");
      rules += "      - record: dashboard_query_" + std::to_string(++queries) + "\n        expr: " +
               nlohmann::json(expr).dump() + "\n";
    }
  }
  EXPECT_GE(queries, 7);
  TempDir dir;
  auto r = runProgram({"promtool", "check", "rules", dir.write("dashboard.yml", rules)});
  EXPECT_EQ(r.exitCode, 0) << r.out << r.err << rules;
}
