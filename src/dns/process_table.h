#pragma once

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

}  // namespace vodarurer::dns
