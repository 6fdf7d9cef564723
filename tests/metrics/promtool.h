#pragma once

#include <string>

#include "testutil/process.h"
#include "testutil/tempdir.h"

namespace vodarurer::testutil {

// promtool's verdict on the text: empty when it accepts it without a lint.
inline std::string promtoolFindings(const std::string& text) {
  TempDir dir;
  std::string file = dir.write("vodarurer.prom", text);
  auto r = runProgram({"sh", "-c", "promtool check metrics < \"$0\" 2>&1", file});
  if (r.exitCode == 0 && r.out.empty()) return "";
  return "exit " + std::to_string(r.exitCode) + ": " + r.out + r.err;
}

}  // namespace vodarurer::testutil
