/*
 * Makes a process visible by filling the fake runner's pgrep answer and the in-memory /proc
 * entries together.
 */
#include "testutil/fake_processes.h"

namespace vodarurer::testutil {

void FakeProcesses::add(const std::string& name, int pid, std::initializer_list<std::string> args,
                        const std::string& cwd, const std::string& root) {
  const std::string proc = "/proc/" + std::to_string(pid) + "/";
  std::string cmdline;
  // Each word ends in a NUL, as in the kernel's cmdline files.
  for (const auto& arg : args) cmdline += arg + '\0';
  files_.files[proc + "cmdline"] = cmdline;
  files_.links[proc + "cwd"] = cwd;
  files_.links[proc + "root"] = root;
  pids_[name] += std::to_string(pid) + "\n";
  // Answers again with the grown list: 10, then 20, gives "10\n20\n".
  runner_.answer("pgrep -x " + name, exited(0, pids_[name]));
}

}  // namespace vodarurer::testutil
