#pragma once

#include <chrono>
#include <string>
#include <vector>

namespace vodarurer::testutil {

struct ProcessResult {
  int exitCode = -1;  // -1 when killed by a signal or not started
  std::string out;
  std::string err;
};

// Runs a program with separate standard output and error, killing it after
// the timeout.
ProcessResult runProgram(const std::vector<std::string>& argv,
                         std::chrono::seconds timeout = std::chrono::seconds(60));

// The vodarurer executable of this build.
std::string programPath();

// argv that runs a shell script as root in a private mount namespace with
// fresh tmpfs over /run and /var/log, so nothing of the host is touched.
std::vector<std::string> inPrivateMounts(const std::string& script);

// Single-quotes a word for a shell script.
std::string shellQuote(const std::string& word);

bool runningAsRoot();

}  // namespace vodarurer::testutil
