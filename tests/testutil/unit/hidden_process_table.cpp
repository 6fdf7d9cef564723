// Linked into the unit test programs only: a unit test never sees the
// machine's processes, whose table changes with whatever else runs there (a
// named another test started, a build). The program asks it through pgrep,
// started with posix_spawn; here that start fails the test that made it and
// finds nothing. A test that needs a process table gives the code the fake
// one (testutil/fake_processes.h). Every other program starts as usual.
#include <dlfcn.h>
#include <spawn.h>

#include <cerrno>
#include <cstring>
#include <string_view>

#include <gtest/gtest.h>

extern "C" int posix_spawn(pid_t* pid, const char* path, const posix_spawn_file_actions_t* actions,
                           const posix_spawnattr_t* attributes, char* const argv[], char* const envp[]) {
  using Spawn = int (*)(pid_t*, const char*, const posix_spawn_file_actions_t*, const posix_spawnattr_t*,
                        char* const[], char* const[]);
  static const auto real = reinterpret_cast<Spawn>(::dlsym(RTLD_NEXT, "posix_spawn"));
  const std::string_view program(path);
  if (program.substr(program.rfind('/') + 1) == "pgrep") {
    ADD_FAILURE() << "a unit test asked the machine's process table (" << path << " "
                  << (argv[0] && argv[1] ? argv[1] : "") << " " << (argv[0] && argv[1] && argv[2] ? argv[2] : "")
                  << "): give it the fake one, testutil/fake_processes.h";
    return ENOENT;
  }
  return real(pid, path, actions, attributes, argv, envp);
}
