#include "dns/process_table.h"

#include <algorithm>
#include <charconv>

namespace vodarurer::dns {

namespace {
// pgrep answers at once; the bound only guards the daemon's loop against a
// process table that cannot be read.
constexpr std::chrono::seconds kPgrepDeadline{30};

bool pgrep(const support::ProcessRunner& runner, const std::vector<std::string>& args) {
  return runner.run("pgrep", args, {.deadline = kPgrepDeadline, .capture = support::Capture::stdoutOnly}).ok();
}
}  // namespace

bool isProcessRunningExactly(const support::ProcessRunner& runner, std::string_view name) {
  return pgrep(runner, {"-x", std::string(name)});
}

std::vector<int> runningProcessIds(const support::ProcessRunner& runner, std::string_view name) {
  auto found = runner.run("pgrep", {"-x", std::string(name)},
                          {.deadline = kPgrepDeadline, .capture = support::Capture::stdoutOnly});
  std::vector<int> pids;
  if (!found.ok()) return pids;
  const char* at = found.output.data();
  const char* end = at + found.output.size();
  while (at < end) {
    int pid = 0;
    const auto [next, ec] = std::from_chars(at, end, pid);
    if (ec == std::errc() && pid > 0) pids.push_back(pid);
    at = ec == std::errc() ? next : at + 1;
  }
  std::sort(pids.begin(), pids.end());
  return pids;
}

std::vector<std::string> processArguments(const support::FileSystem& files, int pid) {
  std::vector<std::string> out;
  auto text = files.readText("/proc/" + std::to_string(pid) + "/cmdline");
  if (!text) return out;
  std::size_t start = 0;
  while (start < text->size()) {
    std::size_t end = text->find('\0', start);
    if (end == std::string::npos) end = text->size();
    out.push_back(text->substr(start, end - start));
    start = end + 1;
  }
  return out;
}

namespace {

std::optional<std::string> procLink(const support::FileSystem& files, int pid, const char* name) {
  const std::string link = "/proc/" + std::to_string(pid) + "/" + name;
  if (!files.exists(link)) return std::nullopt;
  return files.resolve(link);
}

}  // namespace

std::optional<std::string> processRoot(const support::FileSystem& files, int pid) { return procLink(files, pid, "root"); }

std::optional<std::string> processWorkingDirectory(const support::FileSystem& files, int pid) {
  return procLink(files, pid, "cwd");
}

}  // namespace vodarurer::dns
