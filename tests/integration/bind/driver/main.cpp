// The coverage differential at any length:
//   build/tests/bind_differential --cases 300 [--first-seed 1] [--workers 4] [--show]
// Prints the figures and every finding with its seed; exits 1 on a finding.
#include <iostream>
#include <string>

#include "coverage_differential.h"

int main(int argc, char** argv) {
  vodarurer::testutil::DifferentialRun run{.firstSeed = 1, .cases = 200, .workers = 4};
  for (int i = 1; i < argc; i += 2) {
    std::string flag = argv[i];
    if (flag == "--show") {
      run.showConfigurations = true;
      i--;
      continue;
    }
    if (i + 1 >= argc) flag.clear();
    const int value = flag.empty() ? 0 : std::stoi(argv[i + 1]);
    if (flag == "--cases") {
      run.cases = value;
    } else if (flag == "--first-seed") {
      run.firstSeed = unsigned(value);
    } else if (flag == "--workers") {
      run.workers = value;
    } else {
      std::cerr << "usage: bind_differential [--cases N] [--first-seed S] [--workers W] [--show]\n";
      return 2;
    }
  }
  const auto figures = vodarurer::testutil::runCoverageDifferential(run);
  for (const auto& finding : figures.findings) std::cout << finding << "\n";
  std::cout << figures.summary() << "\n";
  return figures.findings.empty() ? 0 : 1;
}
