#pragma once

#include <initializer_list>
#include <map>
#include <string>

#include "testutil/fake_runner.h"
#include "testutil/memory_files.h"

namespace vodarurer::testutil {

// A process table for tests: `pgrep -x <name>` lists the processes of a
// name, and /proc tells the words each was started with, the folder it
// works in and its root.
class FakeProcesses {
 public:
  FakeProcesses(FakeRunner& runner, MemoryFiles& files) : runner_(runner), files_(files) {}

  void add(const std::string& name, int pid, std::initializer_list<std::string> args, const std::string& cwd,
           const std::string& root = "/");

 private:
  FakeRunner& runner_;
  MemoryFiles& files_;
  std::map<std::string, std::string> pids_;  // by name, as pgrep prints them
};

}  // namespace vodarurer::testutil
