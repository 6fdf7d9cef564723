#include <sys/prctl.h>

#include <cstdio>
#include <exception>
#include <string>
#include <vector>

#include "cmd/buildinfo.h"
#include "cmd/entry.h"
#include "logging/logging.h"
#include "support/textfmt.h"

int main(int argc, char** argv) {
  // No core dump and no tracing by anyone but root: the process holds the
  // controller's token, and the watchdog's SIGABRT would leave it in a core.
  ::prctl(PR_SET_DUMPABLE, 0, 0, 0, 0);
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
  std::fflush(nullptr);
  return 2;
}
