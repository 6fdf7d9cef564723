// The transfer/notify maintenance against the real named-checkconf and named:
// a slave that was refused a zone transfer gets it after the edit and a reload.
#include "dns/bind/ensure.h"

#include <gtest/gtest.h>

#include "dns/bind/coverage.h"
#include "dns/bind/reload.h"
#include "logging/logging.h"
#include "testutil/bind_verdict.h"
#include "testutil/named_sandbox.h"
#include "testutil/scoped_env.h"

namespace bind = vodarurer::dns::bind;
using namespace vodarurer::testutil;

namespace {

// dig sends the AXFR from the given source address, which is what named matches against
// allow-transfer. A clean exit alone does not count: the output must also lack "Transfer failed"
// and contain the zone's name, so an empty answer is a failure too.
bool transferWorksFrom(const NamedSandbox& named, const std::string& source) {
  auto r = named.dig({"-b", source, "example.com", "AXFR", "+nostats"});
  return r.ok() && r.output.find("Transfer failed") == std::string::npos &&
         r.output.find("example.com.") != std::string::npos;
}

// The real checker, and a memory of what it refused for this test alone.
bind::EnsureTools tools() {
  // Static, so it outlives this call for whoever holds the returned tools. It is emptied on each
  // call, so a refusal remembered by one test, or by an earlier call in the same test, cannot
  // decide the next edit.
  static vodarurer::fileutil::RejectedContents rejected;
  rejected = {};
  return bind::systemEnsureTools({}, {}, rejected);
}

}  // namespace

TEST(EnsureWithRealBind, TheSlaveCanTransferAfterTheEditAndAReload) {
  NamedSandbox named({.options = "allow-transfer { 127.0.0.1; };\nnotify no;\n", .zones = {{.name = "example.com"}}});
  ASSERT_TRUE(named.start()) << named.log();
  // Both results before the edit matter: the first shows that transfers work at all, the second
  // that the slave's later success comes from the edit and reload.
  ASSERT_TRUE(transferWorksFrom(named, "127.0.0.1"));
  ASSERT_FALSE(transferWorksFrom(named, "127.0.0.2"));

  // With the sandbox's wrappers first in PATH, the reload below runs their rndc and reaches this
  // named rather than one installed on the machine.
  ScopedEnv path("PATH", pathWithFirst(named.wrapperDir()));
  vodarurer::logging::Capture log;
  auto edited = bind::EnsureBindOptionsSlaves(named.confPath(), {"127.0.0.2"}, tools());
  ASSERT_FALSE(edited.error) << edited.error->message();
  ASSERT_TRUE(edited.changed);
  auto checked = vodarurer::support::runCommand("named-checkconf", {named.confPath()});
  EXPECT_TRUE(checked.ok()) << checked.output;

  ASSERT_TRUE(bind::reloadBind(vodarurer::support::systemRunner())) << log.text();
  EXPECT_TRUE(transferWorksFrom(named, "127.0.0.2")) << named.log();
  EXPECT_TRUE(transferWorksFrom(named, "127.0.0.1"));

  // A second run over its own result must find nothing to do, otherwise every run would rewrite
  // the file and call for another reload.
  auto again = bind::EnsureBindOptionsSlaves(named.confPath(), {"127.0.0.2"}, tools());
  EXPECT_FALSE(again.changed);
  EXPECT_FALSE(again.error);
}

TEST(EnsureWithRealBind, AConfigurationTheCheckerRejectsIsNeverEdited) {
  NamedSandbox named({.options = "this-is-not-an-option yes;\n", .zones = {{.name = "example.com"}}});
  const std::string before = readAll(named.confPath());
  auto r = bind::EnsureBindOptionsSlaves(named.confPath(), {"127.0.0.2"}, tools());
  ASSERT_TRUE(r.error);
  // Only the start of the message is compared, since the text after the exit status is the
  // checker's own.
  EXPECT_TRUE(r.error->message().starts_with(
      "named.conf is already invalid; skipping auto-edit: named-checkconf rejected the configuration: exit status 1: "))
      << r.error->message();
  EXPECT_EQ(readAll(named.confPath()), before);
}

// named stops at the first element that matches: after the edit the slave
// stands before anything that could refuse it, also when the administrator
// wrote "NONE" or listed the slave behind "none" themselves.
TEST(EnsureWithRealBind, AnAllowTransferNoneNoLongerShutsOutTheSlaves) {
  // In the last list the slave is already present but refused, because "none" matches first. An
  // edit that only looked for the address would change nothing here.
  for (const char* list : {"none;", "NONE;", "none; 127.0.0.2;"}) {
    SCOPED_TRACE(list);
    NamedSandbox named(
        {.options = std::string("allow-transfer { ") + list + " };\n", .zones = {{.name = "example.com"}}});
    ASSERT_TRUE(named.start()) << named.log();
    ASSERT_FALSE(transferWorksFrom(named, "127.0.0.2"));

    ScopedEnv path("PATH", pathWithFirst(named.wrapperDir()));
    vodarurer::logging::Capture log;
    auto edited = bind::EnsureBindOptionsSlaves(named.confPath(), {"127.0.0.2"}, tools());
    ASSERT_FALSE(edited.error) << edited.error->message();
    ASSERT_TRUE(edited.changed);
    ASSERT_TRUE(bind::reloadBind(vodarurer::support::systemRunner())) << log.text();
    EXPECT_TRUE(transferWorksFrom(named, "127.0.0.2")) << readAll(named.confPath());
    EXPECT_FALSE(transferWorksFrom(named, "127.0.0.3")) << "everyone else is still refused";
    EXPECT_EQ(bindServed(named.confPath(), {"127.0.0.2", "127.0.0.3"}), (std::vector<bool>{true, false}));
    EXPECT_FALSE(bind::EnsureBindOptionsSlaves(named.confPath(), {"127.0.0.2"}, tools()).changed);
  }
}

TEST(CoverageWithRealBind, ASlaveIsCoveredExactlyWhenNamedLetsItTransfer) {
  struct Case {
    const char* list;
    bool allowed;
  } cases[] = {
      {"none; 127.0.0.2;", false},
      {"127.0.0.2; none;", true},
      {"!127.0.0.0/8; 127.0.0.2;", false},
      {"!loopback; 127.0.0.2;", false},
      {"!denying; 127.0.0.2;", true},  // an ACL's own denial is no match
      {"127.0.0.0/8; !127.0.0.2; 127.0.0.2;", true},
      {"!{ 127.0.0.2; }; 127.0.0.2;", false},
  };
  const std::string acls = "acl loopback { 127.0.0.0/8; };\nacl denying { !127.0.0.2; any; };\n";
  NamedSandbox named({.topLevel = acls, .zones = {{.name = "example.com"}}});
  ASSERT_TRUE(named.start()) << named.log();
  // One named serves all the cases; each rewrite replaces the whole configuration, so the ACLs are
  // given again, and the reload must succeed before the transfer is tried.
  for (const auto& c : cases) {
    // Notified in every case, so that the verdict is the transfer's alone.
    named.rewrite({.options = std::string("allow-transfer { ") + c.list + " };\nalso-notify { 127.0.0.2; };\n",
                   .topLevel = acls,
                   .zones = {{.name = "example.com"}}});
    auto reloaded = named.rndc({"reload"});
    ASSERT_TRUE(reloaded.ok()) << reloaded.output;
    EXPECT_EQ(transferWorksFrom(named, "127.0.0.2"), c.allowed) << c.list;
    EXPECT_EQ(bindServed(named.confPath(), {"127.0.0.2"}), std::vector<bool>{c.allowed}) << c.list;
  }
}
