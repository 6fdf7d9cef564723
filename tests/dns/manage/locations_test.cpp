/*
 * Checks where zone management puts its include, zone folder and action log, and which paths it
 * refuses. Locations picks each place from the environment first, then the configuration, then the
 * defaults of the system's layout. In strict mode a path must also be absolute and lie under one
 * of the allowed base directories. The tests set the environment through scoped variables, so
 * values end with their scope, and the last one calls the path check directly on a real directory
 * tree with links.
 */
#include "dns/manage/locations.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include "testutil/scoped_env.h"
#include "testutil/tempdir.h"

namespace manage = vodarurer::dns::manage;
using vodarurer::testutil::ScopedEnv;
using vodarurer::testutil::TempDir;

TEST(Locations, EachFamilysDefaultsWhateverTheStrictMode) {
  // A variable that is empty or holds only blanks counts as not set. Setting all three also keeps
  // values from the machine's own environment out of the test.
  ScopedEnv a(manage::kManagedIncludeEnv, "");
  ScopedEnv b(manage::kZoneDirEnv, "  \t");
  ScopedEnv c(manage::kActionLogEnv, "");
  for (bool strict : {false, true}) {
    manage::Locations el(strict, {}, manage::Layout::el);
    EXPECT_EQ(*el.managedIncludePath(), "/etc/vodarurer/zones.managed.conf");
    EXPECT_EQ(*el.zoneDir(), "/var/named");
    EXPECT_EQ(*el.actionLogPath(), "/var/log/vodarurer-dns-actions.log");
    // Inside named's AppArmor profile.
    manage::Locations debian(strict, {.managedInclude = " ", .zoneDir = ""}, manage::Layout::debian);
    EXPECT_EQ(*debian.managedIncludePath(), "/etc/bind/zones.managed.conf");
    EXPECT_EQ(*debian.zoneDir(), "/var/lib/bind");
    EXPECT_EQ(*debian.actionLogPath(), "/var/log/vodarurer-dns-actions.log");
  }
  TempDir dir;
  // The Debian layout is told by the file debian_version; a path to a file that does not exist
  // gives the other one.
  EXPECT_EQ(manage::systemLayout(dir.write("debian_version", "12.8\n")), manage::Layout::debian);
  EXPECT_EQ(manage::systemLayout(dir.file("redhat-release")), manage::Layout::el);
}

TEST(Locations, TheConfigurationMovesThePlacesAndTheEnvironmentWins) {
  ScopedEnv a(manage::kManagedIncludeEnv, "");
  ScopedEnv b(manage::kZoneDirEnv, "");
  const manage::Places configured{.managedInclude = "/etc/named/zones.conf", .zoneDir = "/var/named/primary/"};
  manage::Locations places(true, configured, manage::Layout::debian);
  EXPECT_EQ(*places.managedIncludePath(), "/etc/named/zones.conf");
  EXPECT_EQ(*places.zoneDir(), "/var/named/primary");
  // The error names zone_dir, the setting the value came from, and not the environment variable.
  EXPECT_EQ(manage::Locations(true, {.managedInclude = "", .zoneDir = "/srv/zones"}).zoneDir().error().message(),
            "zone_dir path is outside allowed base directories (/var/named, /etc/bind, /var/lib/bind, "
            "/var/cache/bind): /srv/zones");
  // places was built, and already asked, before this variable is set, and still returns the new
  // folder: the environment is read at each call and not kept from construction.
  ScopedEnv moved(manage::kZoneDirEnv, "/var/cache/bind/zones");
  EXPECT_EQ(*places.zoneDir(), "/var/cache/bind/zones");
}

TEST(Locations, EnvironmentMovesThePlaces) {
  // Blanks around the value and the slash at its end are removed, and the error below shows the
  // shortened path.
  ScopedEnv zoneDir(manage::kZoneDirEnv, "  zones/primary/ ");
  EXPECT_EQ(*manage::Locations(false).zoneDir(), "zones/primary");
  EXPECT_EQ(manage::Locations(true).zoneDir().error().message(),
            "MOOR_ZONE_DIR must be an absolute path in strict mode: zones/primary");

  // The path is tidied first: the double slash goes and dns/.. cancels out, which leaves
  // /var/log/actions.log.
  ScopedEnv log(manage::kActionLogEnv, "/var/log//dns/../actions.log");
  EXPECT_EQ(*manage::Locations(true).actionLogPath(), "/var/log/actions.log");
  ScopedEnv include(manage::kManagedIncludeEnv, "/srv/zones.conf");
  EXPECT_EQ(manage::Locations(true).managedIncludePath().error().message(),
            "MOOR_MANAGED_INCLUDE path is outside allowed base directories (/etc/vodarurer, /etc/bind, /etc/named, "
            "/etc): "
            "/srv/zones.conf");
}

TEST(ValidateConfiguredPath, StrictRules) {
  TempDir dir;
  const std::string base = dir.path() + "/named";
  dir.write("named/zones/keep", "");
  dir.write("elsewhere/zones/keep", "");
  // Two links inside the allowed base: link leads out to elsewhere, inner to a folder within the
  // base.
  ASSERT_EQ(::symlink((dir.path() + "/elsewhere").c_str(), (base + "/link").c_str()), 0);
  ASSERT_EQ(::symlink((base + "/zones").c_str(), (base + "/inner").c_str()), 0);
  const std::vector<std::string> bases = {base, dir.path() + "/bind"};
  // The base is compared by whole path parts, so named followed by an x is outside although the
  // text begins the same. Parts with .. are resolved before that comparison. A link as the last
  // part is refused as a link; one further up is followed, even when the rest does not exist yet,
  // and the place it leads to decides. An accepted path comes back as written, not as the link's
  // target.
  struct Case {
    std::string value;
    std::string want;  // the path, or the error
    bool ok;
  } cases[] = {
      {base, base, true},
      {base + "/zones/", base + "/zones", true},
      {base + "/not/there/yet", base + "/not/there/yet", true},
      {base + "x", "MOOR_ZONE_DIR path is outside allowed base directories (" + base + ", " + dir.path() +
                       "/bind): " + base + "x",
       false},
      {base + "/../../etc", "MOOR_ZONE_DIR path is outside allowed base directories (" + base + ", " + dir.path() +
                                "/bind): " + dir.path().substr(0, dir.path().rfind('/')) + "/etc",
       false},
      {base + "/link", "MOOR_ZONE_DIR must not be a symlink: " + base + "/link", false},
      // A link planted further up leads out, whether the rest exists or not.
      {base + "/link/zones", "MOOR_ZONE_DIR leads outside allowed base directories (" + base + ", " + dir.path() +
                                 "/bind): " + base + "/link/zones is " + dir.path() + "/elsewhere/zones",
       false},
      {base + "/link/new/deeper", "MOOR_ZONE_DIR leads outside allowed base directories (" + base + ", " +
                                      dir.path() + "/bind): " + base + "/link/new/deeper is " + dir.path() +
                                      "/elsewhere/new/deeper",
       false},
      {base + "/inner/sub", base + "/inner/sub", true},  // a link that stays inside
      {"named", "MOOR_ZONE_DIR must be an absolute path in strict mode: named", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.value);
    auto got = manage::validateConfiguredPath("MOOR_ZONE_DIR", c.value, bases, true);
    // An assertion and not an expectation, because the next line reads the value or the error
    // depending on ok, and reading the wrong one is undefined.
    ASSERT_EQ(got.has_value(), c.ok);
    EXPECT_EQ(c.ok ? *got : got.error().message(), c.want);
  }
  // Without strict mode links and relative paths are taken as they are.
  EXPECT_EQ(*manage::validateConfiguredPath("MOOR_ZONE_DIR", base + "/link", bases, false), base + "/link");
}
