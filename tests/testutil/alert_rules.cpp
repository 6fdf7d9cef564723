/*
 * Turns metrics text into a promtool rule test and reads from promtool's output which alerts fire.
 * The test expects every alert asked about to be clear, so a passing run means that none fires and
 * a failing one names those that do. A failing run that names none is returned as a failure, with
 * the generated test added to the output.
 */
#include "testutil/alert_rules.h"

#include <regex>
#include <sstream>

#include <fmt/format.h>

#include "testutil/process.h"
#include "testutil/tempdir.h"

namespace vodarurer::testutil {

namespace {

// The samples of the exposition text as promtool's input series: the name
// and labels with instance="a" among them, and the value held.
std::string inputSeries(const std::string& metricsText) {
  std::string out;
  std::istringstream in(metricsText);
  for (std::string line; std::getline(in, line);) {
    if (line.empty() || line[0] == '#') continue;
    // The value follows the last blank, since label values may hold blanks themselves.
    const auto blank = line.rfind(' ');
    if (blank == std::string::npos) continue;
    std::string series = line.substr(0, blank);
    const double value = std::stod(line.substr(blank + 1));
    const auto brace = series.find('{');
    // A bare up becomes up{instance="a"}, and x{l="b"} becomes x{instance="a",l="b"}.
    series = brace == std::string::npos ? series + "{instance=\"a\"}"
                                        : series.substr(0, brace + 1) + "instance=\"a\"," + series.substr(brace + 1);
    // A value of 1 is written 1.000000+0x30: the first sample and 30 more with a step of 0, one a
    // minute, which reaches the evaluation at 30m.
    out += fmt::format("      - series: '{}'\n        values: '{:f}+0x30'\n", series, value);
  }
  return out;
}

}  // namespace

FiringAlerts firingAlerts(const std::string& metricsText, const std::vector<std::string>& alerts) {
  std::string test = fmt::format(
      "rule_files:\n  - {}/monitoring/vodarurer-alerts.yml\nevaluation_interval: 1m\ntests:\n"
      "  - interval: 1m\n    input_series:\n{}    alert_rule_test:\n",
      VODARURER_SOURCE_DIR, inputSeries(metricsText));
  for (const auto& alert : alerts) {
    test += fmt::format("      - eval_time: 30m\n        alertname: {}\n        exp_alerts: []\n", alert);
  }
  TempDir dir;
  auto r = runProgram({"promtool", "test", "rules", dir.write("alerts_test.yml", test)});
  FiringAlerts out;
  if (r.exitCode == 0) return out;
  // Each alert expected clear that fires is a failure of its own.
  static const std::regex failed(R"(alertname: (\w+), time: 30m)");
  const std::string said = r.out + r.err;
  for (std::sregex_iterator it(said.begin(), said.end(), failed), end; it != end; ++it) out.names.insert((*it)[1]);
  if (out.names.empty()) out.failure = said + "\n" + test;
  return out;
}

}  // namespace vodarurer::testutil
