#include "logging/logging.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <mutex>

#include "support/textfmt.h"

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
// symbolic link.
Result<int> openLog(const std::string& path) {
  int fd = ::open(path.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
  if (fd >= 0) return fd;
  if (errno == ELOOP) return fail("open " + path + ": refusing to write the log through a symbolic link");
  return failErrno("open " + path, errno);
}

}  // namespace

void write(std::string_view message) {
  std::string line = support::formatLocalNow("%Y/%m/%d %H:%M:%S ");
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
  } else {
    writeToStderr(s, line);
  }
}

void fatal(std::string_view message) {
  write(message);
  std::fflush(nullptr);
  ::_exit(1);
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
