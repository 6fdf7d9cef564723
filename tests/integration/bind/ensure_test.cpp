// The transfer/notify maintenance against the real named-checkconf and named:
// a slave that was refused a zone transfer gets it after the edit and a reload.
#include "dns/bind/ensure.h"

#include <gtest/gtest.h>

#include "dns/bind/reload.h"
#include "logging/logging.h"
#include "testutil/named_sandbox.h"
#include "testutil/scoped_env.h"

namespace bind = vodarurer::dns::bind;
using namespace vodarurer::testutil;

namespace {

bool transferWorksFrom(const NamedSandbox& named, const std::string& source) {
  auto r = named.dig({"-b", source, "example.com", "AXFR", "+nostats"});
  return r.ok() && r.output.find("Transfer failed") == std::string::npos &&
         r.output.find("example.com.") != std::string::npos;
}

}  // namespace

TEST(EnsureWithRealBind, TheSlaveCanTransferAfterTheEditAndAReload) {
  NamedSandbox named({.options = "allow-transfer { 127.0.0.1; };\nnotify no;\n", .zones = {{.name = "example.com"}}});
  ASSERT_TRUE(named.start()) << named.log();
  ASSERT_TRUE(transferWorksFrom(named, "127.0.0.1"));
  ASSERT_FALSE(transferWorksFrom(named, "127.0.0.2"));

  ScopedEnv path("PATH", pathWithFirst(named.wrapperDir()));
  vodarurer::logging::Capture log;
  auto edited = bind::EnsureBindOptionsSlaves(named.confPath(), {"127.0.0.2"}, bind::systemEnsureTools(vodarurer::support::systemRunner()));
  ASSERT_FALSE(edited.error) << edited.error->message();
  ASSERT_TRUE(edited.changed);
  auto checked = vodarurer::support::runCommand("named-checkconf", {named.confPath()});
  EXPECT_TRUE(checked.ok()) << checked.output;

  ASSERT_TRUE(bind::reloadBind(vodarurer::support::systemRunner())) << log.text();
  EXPECT_TRUE(transferWorksFrom(named, "127.0.0.2")) << named.log();
  EXPECT_TRUE(transferWorksFrom(named, "127.0.0.1"));

  auto again = bind::EnsureBindOptionsSlaves(named.confPath(), {"127.0.0.2"}, bind::systemEnsureTools(vodarurer::support::systemRunner()));
  EXPECT_FALSE(again.changed);
  EXPECT_FALSE(again.error);
}

TEST(EnsureWithRealBind, AConfigurationTheCheckerRejectsIsNeverEdited) {
  NamedSandbox named({.options = "this-is-not-an-option yes;\n", .zones = {{.name = "example.com"}}});
  const std::string before = readAll(named.confPath());
  auto r = bind::EnsureBindOptionsSlaves(named.confPath(), {"127.0.0.2"}, bind::systemEnsureTools(vodarurer::support::systemRunner()));
  ASSERT_TRUE(r.error);
  EXPECT_TRUE(r.error->message().starts_with(
      "named.conf is already invalid; skipping auto-edit: named-checkconf rejected the configuration: exit status 1: "))
      << r.error->message();
  EXPECT_EQ(readAll(named.confPath()), before);
}
