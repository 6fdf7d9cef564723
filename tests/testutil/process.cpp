/*
 * Runs child programs for tests in three ways: to completion with captured output, in the
 * background with one output file, or as a forked server. The first two share a spawn helper that
 * gives the child a process group of its own, so that killing the negated pid also reaches
 * whatever the child started in that group. A child is polled with a non-blocking waitpid, and
 * once reaped its pid is not used again.
 */
#include "testutil/process.h"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <thread>

#include "testutil/tempdir.h"

extern char** environ;

namespace vodarurer::testutil {

namespace {

// Starts argv in a process group of its own with standard input from
// /dev/null, standard output to outPath and standard error to errPath (or to
// standard output when errPath is empty); -1 when it cannot be started.
pid_t spawn(const std::vector<std::string>& argv, const std::string& outPath, const std::string& errPath) {
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
  // Append mode keeps what the file already holds.
  posix_spawn_file_actions_addopen(&actions, 1, outPath.c_str(), O_WRONLY | O_CREAT | O_APPEND, 0600);
  if (errPath.empty()) {
    // File actions run in the order they were added, so descriptor 1 is already the output file
    // here and both streams share it.
    posix_spawn_file_actions_adddup2(&actions, 1, 2);
  } else {
    posix_spawn_file_actions_addopen(&actions, 2, errPath.c_str(), O_WRONLY | O_CREAT | O_APPEND, 0600);
  }
  posix_spawnattr_t attr;
  posix_spawnattr_init(&attr);
  // Group 0 means a new group whose id is the child's own pid.
  posix_spawnattr_setpgroup(&attr, 0);
  posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETPGROUP);
  std::vector<char*> args;
  for (const auto& a : argv) args.push_back(const_cast<char*>(a.c_str()));
  args.push_back(nullptr);
  pid_t pid = 0;
  // Searches PATH for the program and returns an error number instead of setting errno.
  int rc = ::posix_spawnp(&pid, args[0], &actions, &attr, args.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  posix_spawnattr_destroy(&attr);
  return rc == 0 ? pid : -1;
}

}  // namespace

ProcessResult runProgram(const std::vector<std::string>& argv, std::chrono::seconds timeout) {
  TempDir dir;
  std::string outPath = dir.file("out"), errPath = dir.file("err");
  ProcessResult result;
  pid_t pid = spawn(argv, outPath, errPath);
  // The untouched result has exit code -1 and empty output.
  if (pid < 0) return result;
  auto deadline = std::chrono::steady_clock::now() + timeout;
  int status = 0;
  for (;;) {
    pid_t w = ::waitpid(pid, &status, WNOHANG);
    if (w == pid) break;
    if (std::chrono::steady_clock::now() > deadline) {
      ::kill(-pid, SIGKILL);
      ::waitpid(pid, &status, 0);
      break;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  // A program killed by a signal, as after the timeout, did not exit, so the code stays -1.
  if (WIFEXITED(status)) result.exitCode = WEXITSTATUS(status);
  // Read before returning, because the temporary directory goes away with this scope.
  result.out = readAll(outPath);
  result.err = readAll(errPath);
  return result;
}

BackgroundProgram::BackgroundProgram(const std::vector<std::string>& argv, const std::string& outputFile)
    : pid_(spawn(argv, outputFile, "")) {}

BackgroundProgram::~BackgroundProgram() {
  // A set exit_ means the child was reaped and its pid may by now belong to another process.
  if (pid_ > 0 && !exit_) {
    ::kill(-pid_, SIGKILL);
    int status = 0;
    ::waitpid(pid_, &status, 0);
  }
}

std::optional<int> BackgroundProgram::wait(std::chrono::milliseconds timeout) {
  // A second waitpid on a reaped child would fail, and one on pid -1 would wait for any child.
  if (exit_ || pid_ <= 0) return exit_;
  auto deadline = std::chrono::steady_clock::now() + timeout;
  for (;;) {
    int status = 0;
    if (::waitpid(pid_, &status, WNOHANG) == pid_) {
      exit_ = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
      return exit_;
    }
    if (std::chrono::steady_clock::now() > deadline) return std::nullopt;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
}

void BackgroundProgram::signal(int sig) {
  // Reaches the program alone, not its group, unlike the kill in the destructor.
  if (pid_ > 0 && !exit_) ::kill(pid_, sig);
}

int startServer(const std::vector<std::string>& argv, const std::string& logPath, const std::string& workingDirectory) {
  std::vector<const char*> args;
  // Built before the fork, since allocating memory in the child is not async-signal-safe.
  for (const auto& a : argv) args.push_back(a.c_str());
  args.push_back(nullptr);
  const pid_t pid = ::fork();
  if (pid != 0) return pid;
  // Only async-signal-safe calls until exec.
  ::prctl(PR_SET_PDEATHSIG, SIGKILL);
  int in = ::open("/dev/null", O_RDONLY);
  int out = ::open(logPath.c_str(), O_WRONLY | O_CREAT | O_APPEND, 0644);
  // _exit skips the exit handlers and buffered output copied from the parent.
  if (in < 0 || out < 0 || ::chdir(workingDirectory.c_str()) != 0) ::_exit(127);
  ::dup2(in, 0);
  ::dup2(out, 1);
  ::dup2(out, 2);
  ::execv(args[0], const_cast<char* const*>(args.data()));
  ::_exit(127);
}

std::string programPath() {
  // The release checks run the whole-binary tests against the release build.
  if (const char* release = std::getenv("VODARURER_PROGRAM"); release && *release) return release;
  return std::string(VODARURER_BINARY_DIR) + "/vodarurer";
}

std::string shellQuote(const std::string& word) {
  std::string out = "'";
  for (char c : word) {
    // Nothing can be escaped inside single quotes, so the quote is closed, an escaped one added
    // and a new one opened: it's becomes 'it'\''s'.
    if (c == '\'') out += "'\\''";
    else out.push_back(c);
  }
  return out + "'";
}

std::vector<std::string> inPrivateMounts(const std::string& script) {
  return {"unshare", "--mount", "--propagation", "private", "sh", "-c",
          "mount -t tmpfs tmpfs /run && mount -t tmpfs tmpfs /var/log && " + script};
}

bool runningAsRoot() { return ::geteuid() == 0; }

}  // namespace vodarurer::testutil
