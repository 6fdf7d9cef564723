#include "logging/logging.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <chrono>
#include <cstdlib>
#include <mutex>

#include "support/textfmt.h"
#include "support/wall_clock.h"

namespace vodarurer::logging {

namespace {

struct Sinks {
  std::mutex mu;
  int fileFd = -1;
  bool toStderr = false;
  // Standard error is a terminal: a progress line the zone commands draw
  // there is wiped before a log line, and drawn again at its next step.
  const bool stderrTerminal = ::isatty(STDERR_FILENO) == 1;
  bool capturing = false;
  std::vector<std::string> captured;
};

Sinks& sinks() {
  static Sinks s;
  return s;
}

// Goes on after a short write or an interrupting signal; on another error the rest of the line is
// dropped, since the logger has nowhere to report it.
void writeAll(int fd, std::string_view data) {
  while (!data.empty()) {
    ssize_t n = ::write(fd, data.data(), data.size());
    if (n < 0) {
      if (errno == EINTR) continue;
      return;
    }
    data.remove_prefix(std::size_t(n));
  }
}

// Back to the start of the line, then erase to its end.
constexpr std::string_view kWipeLine = "\r\x1b[K";

void writeToStderr(const Sinks& s, const std::string& line) {
  writeAll(STDERR_FILENO, s.stderrTerminal ? std::string(kWipeLine) + line : line);
}

// Appends, creating the file with mode 0600 when missing; never through a
// symbolic link, and only to a regular file: opened without waiting (a FIFO
// put in its place would hold the open until someone reads it) and judged
// on the descriptor before a line is written, then made to wait again on
// writes, as a file does anyway.
Result<int> openLog(const std::string& path) {
  int fd = ::open(path.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY, 0600);
  if (fd < 0) {
    if (errno == ELOOP) return fail("open " + path + ": refusing to write the log through a symbolic link");
    if (errno == ENXIO) return fail("open " + path + ": refusing to write the log to something other than a file");
    return failErrno("open " + path, errno);
  }
  struct stat st {};
  const bool statted = ::fstat(fd, &st) == 0;
  const int err = errno;
  if (!statted || !S_ISREG(st.st_mode)) {
    ::close(fd);
    if (!statted) return failErrno("stat " + path, err);
    return fail("open " + path + ": refusing to write the log to something other than a file");
  }
  ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) & ~O_NONBLOCK);
  return fd;
}

// One line to the sinks; `fatal` also to standard error when the log file
// is the only sink (under systemd), so that the service manager's journal
// and status show why the process ended.
void writeLine(std::string_view message, bool fatal) {
  std::string line =
      support::formatLocal(std::chrono::system_clock::to_time_t(support::systemWallClock().now()), "%Y/%m/%d %H:%M:%S ");
  line += message;
  if (line.back() != '\n') line.push_back('\n');
  Sinks& s = sinks();
  std::lock_guard lock(s.mu);
  if (s.capturing) {
    std::string_view body = message;
    if (!body.empty() && body.back() == '\n') body.remove_suffix(1);
    s.captured.emplace_back(body);
    return;
  }
  if (s.fileFd >= 0) {
    if (s.toStderr) writeToStderr(s, line);
    writeAll(s.fileFd, line);
    if (fatal && !s.toStderr) writeToStderr(s, line);
  } else {
    writeToStderr(s, line);
  }
}

}  // namespace

void write(std::string_view message) { writeLine(message, false); }

void fatal(std::string_view message, int status) {
  writeLine(message, true);
  std::fflush(nullptr);
  ::_exit(status);
}

LogFile::~LogFile() {
  Sinks& s = sinks();
  std::lock_guard lock(s.mu);
  if (s.fileFd == fd_) {
    s.fileFd = -1;
    s.toStderr = false;
  }
  ::close(fd_);
}

// The new file is opened before anything changes, so a failure leaves the old one in use. The old
// descriptor is closed after the swap, when no writer can still hold it.
Status LogFile::reopen() {
  auto fd = openLog(path_);
  if (!fd) return std::unexpected(fd.error());
  int old;
  {
    Sinks& s = sinks();
    std::lock_guard lock(s.mu);
    old = fd_;
    fd_ = *fd;
    if (s.fileFd == old) s.fileFd = fd_;
  }
  ::close(old);
  return {};
}

Result<std::unique_ptr<LogFile>> SetupOutput(const std::string& path) {
  auto fd = openLog(path);
  if (!fd) return std::unexpected(fd.error());
  const char* invocation = std::getenv("INVOCATION_ID");
  Sinks& s = sinks();
  std::lock_guard lock(s.mu);
  s.fileFd = *fd;
  s.toStderr = !(invocation && *invocation);
  return std::make_unique<LogFile>(path, *fd);
}

// The captured lines belong to the process, not to the object: a second Capture would clear the
// first one's lines, and the end of either stops the capturing. Use one at a time.
Capture::Capture() {
  Sinks& s = sinks();
  std::lock_guard lock(s.mu);
  s.capturing = true;
  s.captured.clear();
}

Capture::~Capture() {
  Sinks& s = sinks();
  std::lock_guard lock(s.mu);
  s.capturing = false;
  s.captured.clear();
}

std::vector<std::string> Capture::lines() const {
  Sinks& s = sinks();
  std::lock_guard lock(s.mu);
  return s.captured;
}

std::string Capture::text() const {
  std::string out;
  // lines() returns a copy, so the mutex is not held while the text is joined.
  for (const auto& l : lines()) out += l + "\n";
  return out;
}

bool Capture::contains(std::string_view fragment) const {
  for (const auto& l : lines()) {
    if (l.find(fragment) != std::string::npos) return true;
  }
  return false;
}

void Capture::clear() {
  Sinks& s = sinks();
  std::lock_guard lock(s.mu);
  s.captured.clear();
}

}  // namespace vodarurer::logging
