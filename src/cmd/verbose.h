#pragma once

#include <chrono>
#include <ostream>
#include <string>

#include "config/config.h"
#include "support/runner.h"

namespace vodarurer::cmd {

// `vodarurer -v`: the administrator's quick check of an installation, printed
// to standard output. Nothing it finds stops it.
void runVerbose(const std::string& cfgPath, bool allowUnsafe);

void verboseDNSDetect(const config::Config& cfg, std::ostream& out, const support::ProcessRunner& runner);
void verboseController(const config::Config& cfg, std::ostream& out);

struct HTTPSCheck {
  bool answered = false;
  std::chrono::milliseconds took{0};
};
// Whether https://<host><path> answers with a status below 500.
HTTPSCheck checkHTTPSWithTLS(const std::string& host, const std::string& path, bool skipVerify);

}  // namespace vodarurer::cmd
