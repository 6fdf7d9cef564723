#include "testutil/fake_processes.h"

#include <gtest/gtest.h>

namespace vodarurer::testutil {

FakeProcesses::FakeProcesses(FakeRunner& runner) {
  runner.answerProgram("pgrep", [this](const FakeRunner::Call& call) {
    // pgrep -x <name>: the ids, or exit status 1 when none runs.
    auto it = call.args.size() == 2 && call.args[0] == "-x" ? pids_.find(call.args[1]) : pids_.end();
    return it == pids_.end() ? exited(1) : exited(0, it->second);
  });
}

FakeProcesses::FakeProcesses(FakeRunner& runner, MemoryFiles& files) : FakeProcesses(runner) { files_ = &files; }

void FakeProcesses::add(const std::string& name, int pid, std::initializer_list<std::string> args,
                        const std::string& cwd, const std::string& root) {
  ASSERT_NE(files_, nullptr) << "a process is told of in /proc: the table needs the test's files";
  const std::string proc = "/proc/" + std::to_string(pid) + "/";
  std::string cmdline;
  for (const auto& arg : args) cmdline += arg + '\0';
  files_->files[proc + "cmdline"] = cmdline;
  files_->links[proc + "cwd"] = cwd;
  files_->links[proc + "root"] = root;
  pids_[name] += std::to_string(pid) + "\n";
}

}  // namespace vodarurer::testutil
