#pragma once

#include <initializer_list>
#include <map>
#include <string>

#include "testutil/fake_runner.h"
#include "testutil/memory_files.h"

namespace vodarurer::testutil {

// A process table for tests: `pgrep -x <name>` lists the processes of a
// name (and finds none of a name it does not hold), and /proc tells the
// words each was started with, the folder it works in and its root. Unit
// tests never see the machine's own table, which changes with whatever
// else runs there; code that looks at it is given this one.
class FakeProcesses {
 public:
  // A table with no process in it, answering on the runner.
  explicit FakeProcesses(FakeRunner& runner);
  // A table whose processes add() puts in /proc of the files.
  FakeProcesses(FakeRunner& runner, MemoryFiles& files);
  FakeProcesses(const FakeProcesses&) = delete;
  FakeProcesses& operator=(const FakeProcesses&) = delete;

  void add(const std::string& name, int pid, std::initializer_list<std::string> args, const std::string& cwd,
           const std::string& root = "/");

 private:
  MemoryFiles* files_ = nullptr;
  std::map<std::string, std::string> pids_;  // by name, as pgrep prints them
};

// A runner over a process table in which nothing runs, for code that only
// looks at the table (the BIND engine asks where named runs before it
// reads named.conf); any other program exits 0 without a word.
struct NoProcesses {
  FakeRunner runner;
  FakeProcesses table{runner};
};

}  // namespace vodarurer::testutil
