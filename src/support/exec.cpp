#include "support/exec.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <thread>
#include <utility>

#include <fmt/format.h>

#include "support/accounts.h"
#include "support/spawn_as.h"
#include "support/textfmt.h"

extern char** environ;

namespace vodarurer::support {

namespace {

// The regular-file test matters because directories usually carry the execute bit as well. stat
// follows links, so a link to a program passes.
bool isExecutableFile(const std::string& path) {
  struct stat st {};
  return ::stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode) && ::access(path.c_str(), X_OK) == 0;
}

std::string lowerFirst(std::string s) {
  if (!s.empty() && s[0] >= 'A' && s[0] <= 'Z') s[0] = char(s[0] - 'A' + 'a');
  return s;
}

Error exitError(int status) {
  if (WIFEXITED(status)) return Error(fmt::format("exit status {}", WEXITSTATUS(status)));
  // strsignal gives "Killed" for SIGKILL, which becomes "signal: killed".
  if (WIFSIGNALED(status)) return Error("signal: " + lowerFirst(::strsignal(WTERMSIG(status))));
  return Error(fmt::format("wait status {}", status));
}

using Clock = std::chrono::steady_clock;

// Rounds down and stops at 0, because poll takes a negative timeout as "wait for ever". Less than
// a whole millisecond left already counts as passed.
int millisLeft(Clock::time_point deadline) {
  auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
  return left < 0 ? 0 : int(left);
}

}  // namespace

Result<std::string> lookPath(const std::string& name) {
  if (name.find('/') != std::string::npos) {
    if (isExecutableFile(name)) return name;
    return fail(fmt::format("exec: {}: not an executable file", quote(name)));
  }
  const char* path = std::getenv("PATH");
  std::string dirs = path ? path : "";
  std::size_t start = 0;
  // With <= a trailing colon still yields its empty last entry: for "/bin:" the second round
  // starts at 5, equal to the size, and looks in ".". An unset PATH likewise gives one round in
  // ".".
  while (start <= dirs.size()) {
    std::size_t colon = dirs.find(':', start);
    if (colon == std::string::npos) colon = dirs.size();
    std::string dir = dirs.substr(start, colon - start);
    start = colon + 1;
    if (dir.empty()) dir = ".";
    std::string candidate = dir + "/" + name;
    if (isExecutableFile(candidate)) return candidate;
  }
  return fail(fmt::format("exec: {}: executable file not found in $PATH", quote(name)));
}

namespace {

void closeFd(int& fd) {
  if (fd >= 0) ::close(fd);
  fd = -1;
}

// A pipe's two ends, each closed when it is let go.
struct Pipe {
  int readEnd = -1;
  int writeEnd = -1;

  Pipe() = default;
  Pipe(const Pipe&) = delete;
  Pipe& operator=(const Pipe&) = delete;
  ~Pipe() {
    closeFd(readEnd);
    closeFd(writeEnd);
  }
  Status open() {
    int fds[2];
    if (::pipe2(fds, O_CLOEXEC) != 0) return failErrno("pipe", errno);
    readEnd = fds[0];
    writeEnd = fds[1];
    return {};
  }
};

// Where the program's standard streams go: input from /dev/null, output to
// the output pipe, errors to it too, to their own pipe, or to /dev/null.
class SpawnActions {
 public:
  SpawnActions(Capture capture, const Pipe& output, const Pipe& errors) {
    posix_spawn_file_actions_init(&actions_);
    posix_spawn_file_actions_addopen(&actions_, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_adddup2(&actions_, output.writeEnd, 1);
    if (capture == Capture::combined) {
      posix_spawn_file_actions_adddup2(&actions_, output.writeEnd, 2);
    } else if (capture == Capture::separate) {
      posix_spawn_file_actions_adddup2(&actions_, errors.writeEnd, 2);
    } else {
      posix_spawn_file_actions_addopen(&actions_, 2, "/dev/null", O_WRONLY, 0);
    }
  }
  SpawnActions(const SpawnActions&) = delete;
  SpawnActions& operator=(const SpawnActions&) = delete;
  ~SpawnActions() { posix_spawn_file_actions_destroy(&actions_); }
  const posix_spawn_file_actions_t* get() const { return &actions_; }

 private:
  posix_spawn_file_actions_t actions_;
};

// A process group of its own (so that a kill reaches what the program
// starts), no blocked signals and default handling of every signal: the
// daemon blocks its stop signals in every thread, and a child must not
// inherit that, or it could not be stopped.
class SpawnAttributes {
 public:
  SpawnAttributes() {
    posix_spawnattr_init(&attr_);
    sigset_t none, all;
    sigemptyset(&none);
    sigfillset(&all);
    posix_spawnattr_setsigmask(&attr_, &none);
    posix_spawnattr_setsigdefault(&attr_, &all);
    posix_spawnattr_setpgroup(&attr_, 0);
    posix_spawnattr_setflags(&attr_, POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF | POSIX_SPAWN_SETPGROUP);
  }
  SpawnAttributes(const SpawnAttributes&) = delete;
  SpawnAttributes& operator=(const SpawnAttributes&) = delete;
  ~SpawnAttributes() { posix_spawnattr_destroy(&attr_); }
  const posix_spawnattr_t* get() const { return &attr_; }

 private:
  posix_spawnattr_t attr_;
};

// One run of a program in three steps, as ninja's Subprocess has them:
// start it with its pipes, drain what it writes until the pipes close or
// the deadline passes, then reap it.
class Subprocess {
 public:
  // The time it may take from its start; zero: no limit.
  explicit Subprocess(std::chrono::milliseconds limit) : limit_(limit) {}
  Subprocess(const Subprocess&) = delete;
  Subprocess& operator=(const Subprocess&) = delete;
  ~Subprocess() {
    closeFd(output_);
    closeFd(errors_);
  }

  // With an account, the program runs with its rights (spawn_as.h).
  Status spawn(const std::string& path, const std::vector<std::string>& args, Capture capture,
               const Account* account = nullptr, bool mayChangeRoot = false);
  void drain(std::string& output, std::string& errors);
  // The wait status.
  Result<int> reap();

  bool timedOut() const { return timedOut_; }

 private:
  bool pastDeadline() const { return deadline_ && millisLeft(*deadline_) == 0; }
  void killGroup() {
    timedOut_ = true;
    ::kill(-pid_, SIGKILL);
    ::kill(pid_, SIGKILL);
  }

  std::chrono::milliseconds limit_;
  std::optional<Clock::time_point> deadline_;  // set at the start
  pid_t pid_ = -1;
  int output_ = -1;
  int errors_ = -1;  // when errors are captured apart
  bool timedOut_ = false;
};

Status Subprocess::spawn(const std::string& path, const std::vector<std::string>& args, Capture capture,
                         const Account* account, bool mayChangeRoot) {
  Pipe output, errors;
  if (Status st = output.open(); !st) return st;
  if (capture == Capture::separate) {
    if (Status st = errors.open(); !st) return st;
  }
  std::vector<char*> argv;
  argv.push_back(const_cast<char*>(path.c_str()));
  for (const auto& a : args) argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(nullptr);

  if (account) {
    const ChildStreams streams{.output = output.writeEnd,
                               .errors = capture == Capture::combined   ? output.writeEnd
                                         : capture == Capture::separate ? errors.writeEnd
                                                                        : -1};
    auto pid = spawnAs(path, argv, streams, *account, mayChangeRoot);
    if (!pid) return std::unexpected(pid.error());
    pid_ = *pid;
  } else {
    int rc = 0;
    {
      SpawnActions actions(capture, output, errors);
      SpawnAttributes attributes;
      rc = ::posix_spawn(&pid_, path.c_str(), actions.get(), attributes.get(), argv.data(), environ);
    }
    if (rc != 0) return failErrno("fork/exec " + path, rc);
  }
  // Only the program writes now, so each pipe ends when it and what it
  // started have closed their copies.
  std::swap(output_, output.readEnd);
  std::swap(errors_, errors.readEnd);
  if (limit_.count() > 0) deadline_ = Clock::now() + limit_;
  return {};
}

void Subprocess::drain(std::string& output, std::string& errors) {
  // Both pipes are read as the program writes, so that neither fills up
  // while the other is waited on.
  pollfd fds[2] = {{output_, POLLIN, 0}, {errors_, POLLIN, 0}};
  std::string* sinks[2] = {&output, &errors};
  int* owned[2] = {&output_, &errors_};
  char buf[16384];
  while (fds[0].fd >= 0 || fds[1].fd >= 0) {
    int n = ::poll(fds, 2, deadline_ ? millisLeft(*deadline_) : -1);
    if (n < 0) {
      if (errno == EINTR) continue;
      break;
    }
    if (n == 0) {  // deadline
      killGroup();
      break;
    }
    for (int i = 0; i < 2; i++) {
      if (fds[i].fd < 0 || fds[i].revents == 0) continue;
      ssize_t got = ::read(fds[i].fd, buf, sizeof buf);
      if (got < 0 && (errno == EINTR || errno == EAGAIN)) continue;
      if (got <= 0) {
        closeFd(*owned[i]);
        fds[i].fd = -1;  // poll skips it from now on
        continue;
      }
      sinks[i]->append(buf, std::size_t(got));
    }
  }
  closeFd(output_);
  closeFd(errors_);
}

Result<int> Subprocess::reap() {
  int status = 0;
  for (;;) {
    pid_t w = ::waitpid(pid_, &status, deadline_ && !timedOut_ ? WNOHANG : 0);
    if (w == pid_) return status;
    if (w < 0) {
      if (errno == EINTR) continue;
      return failErrno("wait", errno);
    }
    // Output closed but the program still runs: wait for it within the deadline.
    if (pastDeadline()) {
      killGroup();
      continue;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
}

}  // namespace

CommandResult runCommand(const std::string& program, const std::vector<std::string>& args,
                         const CommandOptions& options) {
  CommandResult result;
  auto path = lookPath(program);
  if (!path) {
    result.error = path.error();
    return result;
  }
  std::optional<Account> account;
  if (options.runAs) {
    account = options.runAs->account ? options.runAs->account : lookupAccount(options.runAs->accounts);
    if (!account) {
      result.error = Error(fmt::format("run {} as {}: no such account in {}", *path,
                                       join(options.runAs->accounts, " or "), kPasswdFile));
      return result;
    }
  }
  Subprocess child(options.deadline);
  const bool mayChangeRoot = options.runAs && options.runAs->mayChangeRoot;
  if (Status st = child.spawn(*path, args, options.capture, account ? &*account : nullptr, mayChangeRoot); !st) {
    result.error = st.error();
    return result;
  }
  result.started = true;
  child.drain(result.output, result.errors);
  auto status = child.reap();
  result.timedOut = child.timedOut();
  if (!status) {
    result.error = status.error();
  } else if (!(WIFEXITED(*status) && WEXITSTATUS(*status) == 0)) {
    Error e = exitError(*status);
    result.error = result.timedOut ? Error(e.message(), ETIMEDOUT) : e;
  }
  return result;
}

}  // namespace vodarurer::support
