#pragma once

#include <sys/types.h>

#include <cstdint>
#include <initializer_list>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "testutil/fake_runner.h"
#include "testutil/memory_files.h"

namespace vodarurer::testutil {

// What /proc tells of a process besides its words and folders. By default
// that of a real server: root's, run from a root-owned /usr/sbin/<name>,
// in this process's user namespace.
struct FakeProcess {
  uid_t uid = 0;  // its effective user, and its real one unless given
  std::optional<uid_t> realUid{};
  gid_t gid = 0;
  std::vector<gid_t> groups{};
  // The file /proc/<pid>/exe leads to (/usr/sbin/<name> unless given); its
  // owner and mode are the test's files' (root's, 0644, unless set).
  std::string exe{};
  // Processes with the same name share a user namespace; "here" is this
  // process's own.
  std::string userNamespace = "here";
  // When it started; 1000 times its id unless given.
  std::uint64_t started = 0;
};

// A process table for tests: `pgrep -x <name>` lists the processes of a
// name (and finds none of a name it does not hold), and /proc tells the
// words each was started with, the folder it works in, its root, who it
// runs as and from which program. Unit tests never see the machine's own
// table, which changes with whatever else runs there; code that looks at
// it is given this one.
class FakeProcesses {
 public:
  // A table with no process in it, answering on the runner.
  explicit FakeProcesses(FakeRunner& runner);
  // A table whose processes add() puts in /proc of the files.
  FakeProcesses(FakeRunner& runner, MemoryFiles& files);
  FakeProcesses(const FakeProcesses&) = delete;
  FakeProcesses& operator=(const FakeProcesses&) = delete;

  void add(const std::string& name, int pid, std::initializer_list<std::string> args, const std::string& cwd,
           const std::string& root = "/", const FakeProcess& process = {});
  // The process ends: pgrep lists it no more and /proc has nothing of it.
  void end(int pid);

 private:
  MemoryFiles* files_ = nullptr;
  std::map<int, std::string> names_;  // by id, in the order pgrep prints them
};

// A runner over a process table in which nothing runs, for code that only
// looks at the table (the BIND engine asks where named runs before it
// reads named.conf); any other program exits 0 without a word.
struct NoProcesses {
  FakeRunner runner;
  FakeProcesses table{runner};
};

}  // namespace vodarurer::testutil
