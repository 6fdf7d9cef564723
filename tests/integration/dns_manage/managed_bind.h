#pragma once

#include <gtest/gtest.h>

#include <map>
#include <memory>
#include <string>

#include "testutil/named_sandbox.h"
#include "testutil/process.h"
#include "testutil/tempdir.h"

namespace vodarurer::testutil {

// A private named running as the unprivileged user "bind", whose
// named.conf includes the managed include file, and the real program run
// as root in a private mount namespace, in the folder of its own
// configuration, with its three places moved into the server's folder.
class ManagedBind : public ::testing::Test {
 public:
  void SetUp() override;

  // vodarurer -c <its configuration> dns <args>; the environment first.
  // With a file for standard output, the program runs on a pseudo-terminal
  // (through script(1)), and the result's output is what the terminal
  // showed: its standard error.
  ProcessResult dns(const std::string& args, const std::string& env = "", const std::string& outputFile = "") const;
  // The zone answers authoritatively, within a few seconds.
  bool answers(const std::string& zone) const;
  // dig's status for the zone's SOA, such as "REFUSED".
  std::string status(const std::string& zone) const;
  // The SOA serial the server gives, or 0.
  std::int64_t servedSerial(const std::string& zone) const;

  // named.conf, the managed include and everything in the zone folder.
  std::map<std::string, std::string> files() const;

  std::unique_ptr<NamedSandbox> named;
  // The program's configuration is root's, in a folder of root's: never one
  // the server's user could replace.
  TempDir configDir;
  std::string include, zoneDir, actionLog, config;
};

// What the program logged on standard error ends with "dns command failed: <msg>".
::testing::AssertionResult failedWith(const ProcessResult& r, const std::string& message);

}  // namespace vodarurer::testutil
