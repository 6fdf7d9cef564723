#pragma once

#include <string>

// Which coverage lines reach the log. An engine judges its configuration on
// every tick; an unchanged good verdict is said once, while errors (and,
// for some engines, gaps) are said every time. The engine gives each line
// its rule; this memory, which outlives a change of engine, applies it.
namespace vodarurer::dns {

// When a coverage line is logged, and whether it is remembered as the last
// line logged (an unchanged remembered line is not logged again).
enum class CoverageLogRule {
  onChange,            // logged when it differs from the remembered line; remembered
  always,              // logged every time; remembered
  alwaysThenForget,    // logged every time; the memory is cleared, so the next good line shows
  alwaysUnremembered,  // logged every time; the memory is left as it was
};

// The verdict of a coverage check as log lines (one text, the lines
// separated by line feeds), said or held back together.
struct CoverageLine {
  std::string text;
  CoverageLogRule rule = CoverageLogRule::onChange;
};

// The coverage lines last logged, for whichever engine logged them.
class CoverageLog {
 public:
  // Logs the lines unless their rule holds them back.
  void report(const CoverageLine& line);

 private:
  std::string last_;
};

}  // namespace vodarurer::dns
