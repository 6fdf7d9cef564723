/*
 * Hands the arguments after the program name to runAgent and turns its result, or an exception
 * that escapes it, into the exit status.
 */
#include <cstdio>
#include <exception>
#include <string>
#include <vector>

#include "cmd/buildinfo.h"
#include "cmd/entry.h"
#include "logging/logging.h"
#include "support/textfmt.h"

int main(int argc, char** argv) {
  // Anything unexpected that escapes is reported, never a silent abort.
  try {
    std::vector<std::string> args(argv + 1, argv + argc);
    int status = vodarurer::cmd::runAgent(args, argc > 0 ? argv[0] : "vodarurer", vodarurer::cmd::kBuildInfo);
    std::fflush(nullptr);
    return status;
  } catch (const std::exception& e) {
    vodarurer::logging::write("fatal: panic: " + vodarurer::support::logText(e.what()));
  } catch (...) {
    vodarurer::logging::write("fatal: panic: unknown exception");
  }
  // An exception ends with status 2, after the same flush of stdio's output streams as a normal
  // return.
  std::fflush(nullptr);
  return 2;
}
