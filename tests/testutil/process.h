#pragma once

#include <chrono>
#include <optional>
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

// A program running in the background with its standard output and error
// going to one file; killed (with its process group) when the object goes.
class BackgroundProgram {
 public:
  BackgroundProgram(const std::vector<std::string>& argv, const std::string& outputFile);
  ~BackgroundProgram();
  BackgroundProgram(const BackgroundProgram&) = delete;
  BackgroundProgram& operator=(const BackgroundProgram&) = delete;

  bool started() const { return pid_ > 0; }
  int pid() const { return pid_; }
  // The exit status once it ended within the timeout; -1 on a signal, and
  // nothing while it still runs.
  std::optional<int> wait(std::chrono::milliseconds timeout);
  void signal(int sig);

 private:
  int pid_ = -1;
  std::optional<int> exit_;
};

// Starts a server in the background, in the working directory: standard
// input from /dev/null, output appended to the log. It is killed when this
// process dies, even without its destructors running. -1 (with errno) when
// it cannot be forked.
int startServer(const std::vector<std::string>& argv, const std::string& logPath,
                const std::string& workingDirectory = "/");

// The vodarurer executable of this build, or the one VODARURER_PROGRAM names
// (the release checks run the whole-binary tests against the release build).
std::string programPath();

// argv that runs a shell script as root in a private mount namespace with
// fresh tmpfs over /run and /var/log, so nothing of the host is touched.
std::vector<std::string> inPrivateMounts(const std::string& script);

// Single-quotes a word for a shell script.
std::string shellQuote(const std::string& word);

bool runningAsRoot();

}  // namespace vodarurer::testutil
