/*
 * Starts a program with posix_spawn, collects what it writes through pipes and reports how it
 * ended. runCommand resolves the path, sets up the child's descriptors and signals, reads until
 * the pipes close, then reaps the child. One deadline covers both the reading and the reaping, and
 * once it passes the child's process group is killed. Failures before the start return with
 * `started` still false.
 */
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
#include <thread>

#include <fmt/format.h>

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

CommandResult runCommand(const std::string& program, const std::vector<std::string>& args,
                         const CommandOptions& options) {
  CommandResult result;
  auto path = lookPath(program);
  if (!path) {
    result.error = path.error();
    return result;
  }

  int pipeFds[2];
  // O_CLOEXEC keeps the pipe ends out of children that other threads start meanwhile; a stray copy
  // of the write end would hold back the end of output.
  if (::pipe2(pipeFds, O_CLOEXEC) != 0) {
    result.error = Error::fromErrno("pipe", errno);
    return result;
  }
  const bool separate = options.capture == Capture::separate;
  int errFds[2] = {-1, -1};
  if (separate && ::pipe2(errFds, O_CLOEXEC) != 0) {
    // errno is taken before the close calls, which may change it.
    result.error = Error::fromErrno("pipe", errno);
    ::close(pipeFds[0]);
    ::close(pipeFds[1]);
    return result;
  }

  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  // The actions run in the child in the order added. Reading from /dev/null gives end of file at
  // once, so a program that asks for input does not hang.
  posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
  // The copy made by dup2 lacks the close-on-exec flag, so it survives into the program while the
  // original closes.
  posix_spawn_file_actions_adddup2(&actions, pipeFds[1], 1);
  if (options.capture == Capture::combined) {
    posix_spawn_file_actions_adddup2(&actions, pipeFds[1], 2);
  } else if (separate) {
    posix_spawn_file_actions_adddup2(&actions, errFds[1], 2);
  } else {
    posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
  }

  // The daemon blocks its stop signals in every thread; a child must not
  // inherit that, or it could not be stopped.
  posix_spawnattr_t attr;
  posix_spawnattr_init(&attr);
  sigset_t none, all;
  sigemptyset(&none);
  sigfillset(&all);
  posix_spawnattr_setsigmask(&attr, &none);
  // Ignored signals stay ignored across exec, so every signal is put back to its default.
  posix_spawnattr_setsigdefault(&attr, &all);
  // Zero makes the child the leader of a new group whose id is its own pid, which is what lets
  // killGroup reach its descendants through -pid.
  posix_spawnattr_setpgroup(&attr, 0);
  // Without these flags the three settings above would have no effect.
  posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF | POSIX_SPAWN_SETPGROUP);

  // Holds borrowed pointers into `path` and `args`, both alive until the spawn returns. The list
  // must end with a null pointer.
  std::vector<char*> argv;
  argv.push_back(const_cast<char*>(path->c_str()));
  for (const auto& a : args) argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(nullptr);

  pid_t pid = 0;
  int rc = ::posix_spawn(&pid, path->c_str(), &actions, &attr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  posix_spawnattr_destroy(&attr);
  ::close(pipeFds[1]);
  // The parent must give up its write ends; while it held one, read would never report the end of
  // the output.
  if (separate) ::close(errFds[1]);
  if (rc != 0) {
    ::close(pipeFds[0]);
    if (separate) ::close(errFds[0]);
    // posix_spawn returns the error number instead of setting errno.
    result.error = Error::fromErrno("fork/exec " + *path, rc);
    return result;
  }
  result.started = true;

  const bool bounded = options.deadline.count() > 0;
  const auto deadline = Clock::now() + options.deadline;
  // Called only before waitpid has reaped the child, so the pid cannot yet belong to another
  // process.
  auto killGroup = [&] {
    result.timedOut = true;
    ::kill(-pid, SIGKILL);
    ::kill(pid, SIGKILL);
  };

  // Both pipes are read as the program writes, so that neither fills up
  // while the other is waited on.
  pollfd fds[2] = {{pipeFds[0], POLLIN, 0}, {errFds[0], POLLIN, 0}};
  std::string* sinks[2] = {&result.output, &result.errors};
  // With one pipe the second entry, whose descriptor is -1, is never looked at.
  nfds_t open = separate ? 2 : 1;
  char buf[16384];
  // Ends when the pipes close, not when the program exits: a descendant that inherited the output
  // keeps this loop going until it ends or the deadline passes.
  while (fds[0].fd >= 0 || (open == 2 && fds[1].fd >= 0)) {
    int timeout = bounded ? millisLeft(deadline) : -1;
    int n = ::poll(fds, open, timeout);
    if (n < 0) {
      if (errno == EINTR) continue;
      break;
    }
    if (n == 0) {  // deadline
      killGroup();
      break;
    }
    for (nfds_t i = 0; i < open; i++) {
      // Any event leads to a read, a hang-up included, since data may still be waiting in the
      // pipe; read returns 0 once it is drained.
      if (fds[i].fd < 0 || fds[i].revents == 0) continue;
      ssize_t got = ::read(fds[i].fd, buf, sizeof buf);
      if (got < 0 && (errno == EINTR || errno == EAGAIN)) continue;
      if (got <= 0) {
        ::close(fds[i].fd);
        fds[i].fd = -1;  // poll skips it from now on
        continue;
      }
      sinks[i]->append(buf, std::size_t(got));
    }
  }
  // Pipes are still open here after the deadline or a failed poll. What was read so far stays in
  // the result.
  for (nfds_t i = 0; i < open; i++) {
    if (fds[i].fd >= 0) ::close(fds[i].fd);
  }

  int status = 0;
  for (;;) {
    // WNOHANG lets the loop watch the deadline. Without a deadline, or once the group has been
    // killed, blocking is right, so the branches below for a still running child are reached only
    // with a deadline pending.
    pid_t w = ::waitpid(pid, &status, bounded && !result.timedOut ? WNOHANG : 0);
    if (w == pid) break;
    if (w < 0) {
      if (errno == EINTR) continue;
      result.error = Error::fromErrno("wait", errno);
      return result;
    }
    // Output closed but the program still runs: wait for it within the deadline.
    if (millisLeft(deadline) == 0) {
      killGroup();
      continue;
    }
    // Checks again every 5 ms, so an exit is noticed about that much late at worst.
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  if (!(WIFEXITED(status) && WEXITSTATUS(status) == 0)) {
    Error e = exitError(status);
    // Keeps the wording, such as "signal: killed", but adds ETIMEDOUT so that callers can ask for
    // it with Error::is.
    result.error = result.timedOut ? Error(e.message(), ETIMEDOUT) : e;
  }
  return result;
}

}  // namespace vodarurer::support
