#pragma once

#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include <fmt/format.h>

#include "support/error.h"

// The process-wide logger. Every line starts with the local date and time
// ("2026/07/25 07:49:03 ") and ends with a line feed (added unless the
// message has one). Lines go to standard error until SetupOutput directs
// them to the log file.
namespace vodarurer::logging {

void write(std::string_view message);

template <class... Args>
void print(fmt::format_string<Args...> format, Args&&... args) {
  write(fmt::format(format, std::forward<Args>(args)...));
}

// Logs the message and ends the process at once with the status (1 unless
// told); nothing is cleaned up (the operating system releases locks and
// files). When the log goes to its file only (under systemd), the line also
// goes to standard error, for the journal.
[[noreturn]] void fatal(std::string_view message, int status = 1);

// The open log file. While it lives the logger writes to it; destroying it
// returns the logger to standard error and closes the file.
class LogFile {
 public:
  LogFile(std::string path, int fd) : path_(std::move(path)), fd_(fd) {}
  ~LogFile();
  LogFile(const LogFile&) = delete;
  LogFile& operator=(const LogFile&) = delete;

  // Opens the path again, as SetupOutput did, and moves the output there:
  // after log rotation has moved the file away, lines go to the new file
  // instead of following the old one. Every line lands whole in one of the
  // two files. When the path cannot be opened (a symbolic link is refused),
  // lines keep going to the file already open and the error is returned.
  // Safe to call from another thread than the one logging.
  Status reopen();

 private:
  std::string path_;
  int fd_;  // replaced by reopen under the logger's lock
};

// Opens the path for appending (created with mode 0600 when missing, never
// through a symbolic link) and directs the log there. Unless the process runs
// as a systemd service (INVOCATION_ID set and not empty), lines also go to
// standard error: standard output carries a command's results alone (zone
// names, serials, reports), so that a script reading them gets nothing else.
Result<std::unique_ptr<LogFile>> SetupOutput(const std::string& path);

// Collects the log lines (without their time prefix) while it lives; for tests.
class Capture {
 public:
  Capture();
  ~Capture();
  Capture(const Capture&) = delete;
  Capture& operator=(const Capture&) = delete;

  std::vector<std::string> lines() const;
  std::string text() const;  // the lines joined, each followed by a line feed
  bool contains(std::string_view fragment) const;
  void clear();
};

}  // namespace vodarurer::logging
