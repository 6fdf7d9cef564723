#pragma once

#include <sys/types.h>

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "support/file_system.h"
#include "support/runner.h"

// What the process table tells of the DNS servers that run: whether they
// run, and with which words and folders they were started.
namespace vodarurer::dns {

// Whether a process of that exact name runs.
bool isProcessRunningExactly(const support::ProcessRunner& runner, std::string_view name);
// The ids of the processes of that exact name, in ascending order.
std::vector<int> runningProcessIds(const support::ProcessRunner& runner, std::string_view name);

// The words it was started with (/proc/<pid>/cmdline); none when they
// cannot be read.
std::vector<std::string> processArguments(const support::FileSystem& files, int pid);

// Its root folder and the folder it works in, as this process sees them
// (/proc/<pid>/root and /proc/<pid>/cwd); nothing when they cannot be read.
std::optional<std::string> processRoot(const support::FileSystem& files, int pid);
std::optional<std::string> processWorkingDirectory(const support::FileSystem& files, int pid);

// Who it runs as (/proc/<pid>/status): its real and effective user and
// group, and its supplementary groups.
struct ProcessCredentials {
  uid_t realUid = 0;
  uid_t effectiveUid = 0;
  gid_t realGid = 0;
  gid_t effectiveGid = 0;
  std::vector<gid_t> groups;
};
// Nothing when its status cannot be read or is not of the kernel's form.
std::optional<ProcessCredentials> processCredentials(const support::FileSystem& files, int pid);

// When it started, in clock ticks after the machine's start (the 22nd
// field of /proc/<pid>/stat): with its id, which process it is, as an id
// is used again only by a later process. Nothing when it cannot be read
// or the process has exited (a zombie waiting for its parent).
std::optional<std::uint64_t> processStartTime(const support::FileSystem& files, int pid);

// The path of a file of the process under /proc: "/proc/<pid>/<name>".
std::string procPath(int pid, std::string_view name);

}  // namespace vodarurer::dns
