#include "support/spawn_as.h"

#include <fcntl.h>
#include <grp.h>
#include <linux/capability.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

extern char** environ;

namespace vodarurer::support {

namespace {

// The steps the child takes, named in the error when one fails.
enum class Step : int { streams, group, keepCaps, groups, gid, uid, caps, ambient, noNewPrivs, exec };

const char* stepName(Step step) {
  switch (step) {
    case Step::streams: return "standard streams";
    case Step::group: return "process group";
    case Step::keepCaps: return "keep capabilities";
    case Step::groups: return "setgroups";
    case Step::gid: return "setgid";
    case Step::uid: return "setuid";
    case Step::caps: return "capabilities";
    case Step::ambient: return "ambient capability";
    case Step::noNewPrivs: return "no new privileges";
    case Step::exec: return "exec";
  }
  return "start";
}

struct ChildFailure {
  Step step;
  int error;
};

// A descriptor made the standard one; dup2 onto itself would keep its
// close-on-exec flag, so that case clears the flag instead.
bool placeAt(int fd, int target) {
  if (fd == target) return ::fcntl(fd, F_SETFD, 0) == 0;
  return ::dup2(fd, target) == target;
}

bool placeStreams(const ChildStreams& streams) {
  const int null = ::open("/dev/null", O_RDWR | O_CLOEXEC);
  if (null < 0) return false;
  return placeAt(null, 0) && placeAt(streams.output >= 0 ? streams.output : null, 1) &&
         placeAt(streams.errors >= 0 ? streams.errors : null, 2);
}

// No capability but CAP_SYS_CHROOT when asked, in every set that exec
// carries over; the ambient set then hands it to the program, which has no
// file capabilities. With no new privileges, exec gives a program of user
// 0 no more than this either.
bool onlyChroot(bool mayChangeRoot) {
  __user_cap_header_struct header{.version = _LINUX_CAPABILITY_VERSION_3, .pid = 0};
  __user_cap_data_struct data[2] = {};
  const unsigned bit = mayChangeRoot ? 1u << CAP_SYS_CHROOT : 0u;
  data[0] = {.effective = bit, .permitted = bit, .inheritable = bit};
  return ::syscall(SYS_capset, &header, data) == 0;
}

// Tells the parent which step failed and why, and ends the child.
[[noreturn]] void childFailed(int report, Step step) {
  const ChildFailure failure{step, errno};
  (void)!::write(report, &failure, sizeof failure);
  ::_exit(127);
}

// Runs in the child: every call here is a plain system call.
[[noreturn]] void becomeAndRun(const std::string& path, const std::vector<char*>& argv, const ChildStreams& streams,
                               const Account& account, bool mayChangeRoot, int report) {
  auto failed = [report](Step step) { childFailed(report, step); };
  sigset_t none;
  sigemptyset(&none);
  struct sigaction standard {};
  standard.sa_handler = SIG_DFL;
  for (int sig = 1; sig < NSIG; sig++) ::sigaction(sig, &standard, nullptr);
  ::sigprocmask(SIG_SETMASK, &none, nullptr);
  if (::setpgid(0, 0) != 0) failed(Step::group);
  if (!placeStreams(streams)) failed(Step::streams);
  // Root's own ids are kept: only the capabilities go.
  const bool asRoot = account.uid == 0;
  if (!asRoot) {
    if (mayChangeRoot && ::prctl(PR_SET_KEEPCAPS, 1, 0, 0, 0) != 0) failed(Step::keepCaps);
    // Raw calls: in a forked child, the C library's versions would try to
    // reach threads that are not there.
    if (::syscall(SYS_setgroups, account.groups.size(), account.groups.data()) != 0) failed(Step::groups);
    if (::syscall(SYS_setresgid, account.gid, account.gid, account.gid) != 0) failed(Step::gid);
    if (::syscall(SYS_setresuid, account.uid, account.uid, account.uid) != 0) failed(Step::uid);
  }
  if (asRoot || mayChangeRoot) {
    if (!onlyChroot(mayChangeRoot)) failed(Step::caps);
  }
  if (mayChangeRoot && ::prctl(PR_CAP_AMBIENT, PR_CAP_AMBIENT_RAISE, CAP_SYS_CHROOT, 0, 0) != 0) failed(Step::ambient);
  if (::prctl(PR_SET_NO_NEW_PRIVS, 1, 0, 0, 0) != 0) failed(Step::noNewPrivs);
  ::execve(path.c_str(), argv.data(), environ);
  childFailed(report, Step::exec);
}

}  // namespace

Result<pid_t> spawnAs(const std::string& path, const std::vector<char*>& argv, const ChildStreams& streams,
                      const Account& account, bool mayChangeRoot) {
  int report[2];
  if (::pipe2(report, O_CLOEXEC) != 0) return failErrno("pipe", errno);
  const pid_t pid = ::fork();
  if (pid < 0) {
    const int err = errno;
    ::close(report[0]);
    ::close(report[1]);
    return failErrno("fork/exec " + path, err);
  }
  if (pid == 0) becomeAndRun(path, argv, streams, account, mayChangeRoot, report[1]);
  ::close(report[1]);
  // The pipe closes unread when exec succeeded.
  ChildFailure failure{};
  ssize_t got;
  do {
    got = ::read(report[0], &failure, sizeof failure);
  } while (got < 0 && errno == EINTR);
  ::close(report[0]);
  if (got != ssize_t(sizeof failure)) return pid;
  while (::waitpid(pid, nullptr, 0) < 0 && errno == EINTR) {
  }
  if (failure.step == Step::exec) return failErrno("fork/exec " + path, failure.error);
  return failErrno("fork/exec " + path + ": " + stepName(failure.step), failure.error);
}

}  // namespace vodarurer::support
