#include "dns/process_table.h"

#include <algorithm>
#include <charconv>

#include "support/integer_text.h"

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
  auto text = files.readText(procPath(pid, "cmdline"));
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
  const std::string link = procPath(pid, name);
  if (!files.exists(link)) return std::nullopt;
  return files.resolve(link);
}

}  // namespace

std::optional<std::string> processRoot(const support::FileSystem& files, int pid) { return procLink(files, pid, "root"); }

std::optional<std::string> processWorkingDirectory(const support::FileSystem& files, int pid) {
  return procLink(files, pid, "cwd");
}

std::string procPath(int pid, std::string_view name) { return "/proc/" + std::to_string(pid) + "/" + std::string(name); }

namespace {

// The words of a text separated by blanks or tabs.
std::vector<std::string_view> wordsOf(std::string_view text) {
  std::vector<std::string_view> words;
  std::size_t at = 0;
  while (at < text.size()) {
    const std::size_t start = text.find_first_not_of(" \t", at);
    if (start == std::string_view::npos) break;
    const std::size_t end = std::min(text.find_first_of(" \t", start), text.size());
    words.push_back(text.substr(start, end - start));
    at = end;
  }
  return words;
}

std::optional<std::uint32_t> idOf(std::string_view word) {
  auto n = support::parseDecimal(word);
  if (!n || *n < 0 || *n > 0xffffffffLL) return std::nullopt;
  return std::uint32_t(*n);
}

// The ids after a key of the status ("Uid:\t0\t0\t0\t0"); nothing when
// the line is missing or holds anything but ids.
std::optional<std::vector<std::uint32_t>> statusIds(std::string_view status, std::string_view key) {
  for (std::size_t at = 0; at < status.size();) {
    const std::size_t end = std::min(status.find('\n', at), status.size());
    const std::string_view line = status.substr(at, end - at);
    at = end + 1;
    if (!line.starts_with(key)) continue;
    std::vector<std::uint32_t> ids;
    for (auto word : wordsOf(line.substr(key.size()))) {
      auto id = idOf(word);
      if (!id) return std::nullopt;
      ids.push_back(*id);
    }
    return ids;
  }
  return std::nullopt;
}

}  // namespace

std::optional<ProcessCredentials> processCredentials(const support::FileSystem& files, int pid) {
  auto status = files.readText(procPath(pid, "status"));
  if (!status) return std::nullopt;
  auto uids = statusIds(*status, "Uid:");
  auto gids = statusIds(*status, "Gid:");
  auto groups = statusIds(*status, "Groups:");
  if (!uids || !gids || !groups || uids->size() < 2 || gids->size() < 2) return std::nullopt;
  return ProcessCredentials{.realUid = (*uids)[0],
                            .effectiveUid = (*uids)[1],
                            .realGid = (*gids)[0],
                            .effectiveGid = (*gids)[1],
                            .groups = std::vector<gid_t>(groups->begin(), groups->end())};
}

std::optional<std::uint64_t> processStartTime(const support::FileSystem& files, int pid) {
  auto stat = files.readText(procPath(pid, "stat"));
  if (!stat) return std::nullopt;
  // The name in parentheses may hold blanks and parentheses itself: the
  // fields start after the last ")". The state is the third field.
  const std::size_t close = stat->rfind(')');
  if (close == std::string::npos) return std::nullopt;
  const auto fields = wordsOf(std::string_view(*stat).substr(close + 1));
  constexpr std::size_t kStartTime = 22 - 3;
  if (fields.size() <= kStartTime) return std::nullopt;
  // One that has exited and waits for its parent runs no more.
  if (fields[0] == "Z" || fields[0] == "X") return std::nullopt;
  auto started = support::parseDecimal(fields[kStartTime]);
  if (!started || *started < 0) return std::nullopt;
  return std::uint64_t(*started);
}

}  // namespace vodarurer::dns
