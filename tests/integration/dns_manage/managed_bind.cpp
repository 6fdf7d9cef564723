/*
 * Runs a named of the test's own and the program's dns commands against it, then reads back what
 * the server answers and what the files hold. SetUp fills in the paths the other methods share, so
 * it has to succeed before they are called. dns() hands those paths to the program through its
 * environment and configuration, while the query methods ask the server directly with dig.
 * failedWith() judges the result of a dns() call that is expected to fail.
 */
#include "managed_bind.h"

#include <grp.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <thread>

#include "testutil/dig_answers.h"

namespace vodarurer::testutil {

using namespace std::chrono_literals;

void ManagedBind::SetUp() {
  if (!runningAsRoot()) GTEST_SKIP() << "needs root";
  if (!::getgrnam("bind")) GTEST_SKIP() << "needs the bind user of the bind9 package";
  named = std::make_unique<NamedSandbox>(NamedConfig{.user = "bind"});
  const std::string d = named->dir();
  include = d + "/managed/zones.managed.conf";
  zoneDir = d + "/primary";
  actionLog = d + "/log/actions.log";
  config = configDir.file("vodarurer.conf");
  // The include's path lies in the sandbox's folder, which is known only once the sandbox exists,
  // so the configuration is written again here, before the server starts.
  named->rewrite(NamedConfig{.user = "bind", .topLevel = "include \"" + include + "\";",
                             .zones = {{.name = "existing.test"}, {.name = "hidden.test"}}});
  std::filesystem::create_directories(d + "/managed");
  std::filesystem::create_directories(d + "/log");
  {
    // Creates the include empty: named does not start when an included file is missing.
    std::ofstream(include).flush();
  }
  ::chmod(include.c_str(), 0644);
  {
    std::ofstream(config) << "named_conf_path=" << named->confPath() << "\nrndc_path=" << named->wrapperDir()
                          << "/rndc\npath_strict_mode=false\nexclude_zones=hidden.test\n";
  }
  ::chmod(config.c_str(), 0600);
  // The zone folder as a server keeps it: root's, the server's group, 0770.
  std::filesystem::create_directories(zoneDir);
  ::chown(zoneDir.c_str(), 0, ::getgrnam("bind")->gr_gid);
  ::chmod(zoneDir.c_str(), 0770);
  ASSERT_TRUE(named->start()) << named->log();
}

// env comes after the three settings, so an assignment in it overrides them. It is not quoted, so
// the caller must pass valid shell text.
ProcessResult ManagedBind::dns(const std::string& args, const std::string& env, const std::string& outputFile) const {
  std::string command = shellQuote(programPath()) + " -c " + shellQuote(config) + " dns " + args;
  if (!outputFile.empty()) {
    // The command is quoted as a whole because script hands it to another shell. -e passes on the
    // command's exit status, which failedWith() relies on.
    command = "script -qefc " + shellQuote(command + " > " + shellQuote(outputFile)) + " /dev/null";
  }
  // Log lines go to standard error as well when not run by systemd.
  const std::string script = "unset INVOCATION_ID; cd " + shellQuote(configDir.path()) +
                             " && MOOR_MANAGED_INCLUDE=" + shellQuote(include) +
                             " MOOR_ZONE_DIR=" + shellQuote(zoneDir) +
                             " MOOR_DNS_ACTION_LOG=" + shellQuote(actionLog) + " " + env + " " + command;
  return runProgram(inPrivateMounts(script));
}

// Asks up to 50 times, 100 ms apart, as the server may take up a change only after the command has
// returned.
bool ManagedBind::answers(const std::string& zone) const {
  for (int i = 0; i < 50; i++) {
    if (named->servesZone(zone)) return true;
    std::this_thread::sleep_for(100ms);
  }
  return false;
}

std::string ManagedBind::status(const std::string& zone) const {
  // +norec asks for no recursion, so the status tells what the server itself holds for the zone.
  return digStatus(named->dig({"+norec", zone, "SOA"}).output);
}

std::int64_t ManagedBind::servedSerial(const std::string& zone) const {
  return soaSerial(named->dig({"+short", zone, "SOA"}).output);
}

// Keyed by path, so comparing two results shows files added or removed as well as changed
// contents.
std::map<std::string, std::string> ManagedBind::files() const {
  std::map<std::string, std::string> out{{named->confPath(), readAll(named->confPath())}, {include, readAll(include)}};
  for (const auto& e : std::filesystem::directory_iterator(zoneDir)) out[e.path()] = readAll(e.path());
  return out;
}

::testing::AssertionResult failedWith(const ProcessResult& r, const std::string& message) {
  if (r.exitCode != 1) return ::testing::AssertionFailure() << "exit status " << r.exitCode << "\n" << r.out << r.err;
  const std::string line = " dns command failed: " + message + "\n";
  // Only the end is compared, so earlier log lines and whatever precedes the message on its own
  // line do not matter.
  if (!r.err.ends_with(line)) return ::testing::AssertionFailure() << "output:\n" << r.out << r.err;
  return ::testing::AssertionSuccess();
}

}  // namespace vodarurer::testutil
