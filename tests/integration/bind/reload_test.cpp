// The reload sequence against a running named, reached through plain "rndc".
#include "dns/bind/reload.h"

#include <gtest/gtest.h>

#include "dns/bind/backend.h"
#include "logging/logging.h"
#include "testutil/named_sandbox.h"
#include "testutil/scoped_env.h"

namespace bind = vodarurer::dns::bind;
using vodarurer::logging::Capture;
using vodarurer::testutil::NamedConfig;
using vodarurer::testutil::NamedSandbox;
using vodarurer::testutil::pathWithFirst;
using vodarurer::testutil::ScopedEnv;

TEST(ReloadBind, RndcReconfigTakesUpANewZone) {
  NamedConfig config{.zones = {{.name = "first.example"}}};
  NamedSandbox named(config);
  ASSERT_TRUE(named.start()) << named.log();
  ASSERT_TRUE(named.servesZone("first.example"));
  // The new zone must be absent before the rewrite; otherwise the later lookup would pass even if
  // the reload did nothing.
  EXPECT_FALSE(named.servesZone("second.example"));

  config.zones.push_back({.name = "second.example"});
  named.rewrite(config);
  // The wrapper directory comes first on PATH, so the plain "rndc" that reloadBind runs is the
  // sandbox's own and talks to the sandboxed server.
  ScopedEnv path("PATH", pathWithFirst(named.wrapperDir()));
  Capture log;
  EXPECT_TRUE(bind::reloadBind(vodarurer::support::systemRunner()));
  EXPECT_EQ(log.lines().at(0), "[bind][reload] [rndc reconfig] succeeded");
  EXPECT_TRUE(named.servesZone("second.example")) << named.log();

  // The backend's own Reload runs the same sequence.
  config.zones.push_back({.name = "third.example"});
  named.rewrite(config);
  bind::New(named.confPath(), "", {})->Reload();
  EXPECT_TRUE(named.servesZone("third.example"));
}

TEST(ReloadBind, UnreachableServerFailsEveryMethod) {
  NamedSandbox named;  // never started: rndc cannot connect
  // Only the wrapper directory: no systemctl that could reach the host's
  // service manager.
  ScopedEnv path("PATH", named.wrapperDir());
  Capture log;
  EXPECT_FALSE(bind::reloadBind(vodarurer::support::systemRunner()));
  auto lines = log.lines();
  // Each failed rndc method logs one line and the summary comes last. Any other count stops the
  // test here, before the indexing below could run past the end.
  ASSERT_EQ(lines.size(), 3u) << log.text();
  // Only the start is compared, because the text rndc prints inside the parentheses is not fixed
  // here.
  EXPECT_TRUE(lines[0].starts_with("[bind][reload] [rndc reconfig] failed: exit status 1 (output: ")) << lines[0];
  EXPECT_TRUE(lines[1].starts_with("[bind][reload] [rndc reload] failed: exit status 1 (output: ")) << lines[1];
  EXPECT_EQ(lines[2], "[bind][reload] all reload methods failed; manual reload may be required");
}
