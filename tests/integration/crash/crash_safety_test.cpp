// Edits killed with SIGKILL at random moments, a few hundred times each: the
// file is always whole (the old or the new content), the next pass leaves
// no temporary file behind, and there are never more than five backups.
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <functional>
#include <random>
#include <set>
#include <thread>

#include "dns/bind/ensure.h"
#include "dns/powerdns/ensure.h"
#include "fileutil/atomic_write.h"
#include "fileutil/guarded_edit.h"
#include "logging/logging.h"
#include "support/exec.h"
#include "support/file_system.h"
#include "support/files.h"
#include "support/runner.h"
#include "testutil/tempdir.h"
#include "zonefile/soa_locate.h"
#include "zonefile/soa_serial.h"

using namespace vodarurer;
using namespace vodarurer::testutil;
namespace fs = std::filesystem;

namespace {

struct Folder {
  std::size_t temps = 0, backups = 0;
};

Folder look(const std::string& dir) {
  Folder f;
  for (const auto& entry : fs::directory_iterator(dir)) {
    const std::string name = entry.path().filename();
    if (name.starts_with(".vodarurer-")) f.temps++;
    if (name.find(".bak") != std::string::npos) f.backups++;
  }
  return f;
}

// Runs `edit` over and over in a child process and kills it after a random
// time up to `most`, `rounds` times. After each kill, `whole` judges the
// file, `next` is the pass a restarted program makes, and the folder is
// checked.
void killWhileEditing(const std::string& dir, int rounds, std::chrono::microseconds most,
                      const std::function<void(int)>& edit, const std::function<void(int round)>& whole,
                      const std::function<void()>& next) {
  std::mt19937 random(20261215);
  for (int round = 0; round < rounds; round++) {
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
      logging::Capture quiet;
      for (int i = 0;; i++) edit(i);
    }
    std::this_thread::sleep_for(std::chrono::microseconds(random() % most.count()));
    ::kill(child, SIGKILL);
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFSIGNALED(status)) << "the editing process ended on its own";
    ASSERT_NO_FATAL_FAILURE(whole(round));
    ASSERT_LE(look(dir).backups, 5u) << "round " << round;
    logging::Capture quiet;
    next();
    ASSERT_EQ(look(dir).temps, 0u) << "round " << round;
  }
}

// The file's content before and after each of three edits: all it may hold
// while the edits alternate.
std::set<std::string> contentsOverEdits(const std::string& path, const std::function<void(int)>& edit) {
  std::set<std::string> contents = {support::systemFileSystem().readText(path).value()};
  logging::Capture quiet;
  for (int i = 0; i < 3; i++) {
    edit(i);
    contents.insert(support::systemFileSystem().readText(path).value());
  }
  return contents;
}

const std::vector<std::vector<std::string>> kSlaveLists = {{"192.0.2.1"}, {"192.0.2.2", "2001:db8::2"}};

}  // namespace

TEST(CrashSafety, NamedConfIsWholeAndAcceptedAfterEveryKill) {
  TempDir dir;
  const std::string conf = dir.file("named.conf");
  dir.write("named.conf", "options {\n\tdirectory \"" + dir.path() +
                              "\";\n\trecursion no;\n\tallow-transfer { 10.0.0.1; };\n};\n"
                              "zone \"example.com\" { type master; file \"example.com.db\"; };\n");
  fileutil::RejectedContents rejected;
  const auto tools = dns::bind::systemEnsureTools({}, {}, rejected);
  auto edit = [&](int i) { (void)dns::bind::EnsureBindOptionsSlaves(conf, dns::SlaveList(kSlaveLists[std::size_t(i) % 2]), tools); };

  // Every content the file may hold, each accepted by named-checkconf.
  const auto contents = contentsOverEdits(conf, edit);
  ASSERT_EQ(contents.size(), 3u);
  for (const auto& c : contents) {
    TempDir check;
    check.write("named.conf", c);
    ASSERT_TRUE(support::runCommand("named-checkconf", {check.file("named.conf")}).ok()) << c;
  }

  killWhileEditing(
      dir.path(), 200, std::chrono::milliseconds(60), edit,
      [&](int round) {
        ASSERT_TRUE(contents.contains(support::systemFileSystem().readText(conf).value())) << "round " << round;
      },
      [&] { edit(0); });
}

TEST(CrashSafety, PdnsConfIsWholeAfterEveryKill) {
  TempDir dir;
  const std::string conf = dir.file("pdns.conf");
  dir.write("pdns.conf", "launch=gsqlite3\ngsqlite3-database=/var/lib/powerdns/pdns.sqlite3\n"
                         "allow-axfr-ips=127.0.0.1\n");
  fileutil::RejectedContents rejected;
  dns::powerdns::EnsureTools tools{.system = {},
                                   .confCandidates = {conf},
                                   .defaultConfPath = conf,
                                   .checkConf = [](const std::string&) -> Status { return {}; },
                                   .rejected = &rejected};
  const auto defaults = dns::powerdns::ServerDefaults::builtIn();
  auto edit = [&](int i) {
    (void)dns::powerdns::EnsurePDNSPrimaryAndSlaves(
        dns::SlaveList(kSlaveLists[std::size_t(i) % 2]), tools, [&](const std::string&) {
          return dns::powerdns::ServerReading{.files = support::systemFileSystem(), .defaults = defaults};
        });
  };

  const auto contents = contentsOverEdits(conf, edit);
  ASSERT_EQ(contents.size(), 3u);

  killWhileEditing(
      dir.path(), 300, std::chrono::milliseconds(5), edit,
      [&](int round) {
        ASSERT_TRUE(contents.contains(support::systemFileSystem().readText(conf).value())) << "round " << round;
      },
      [&] { edit(0); });
}

// What the SOA commands do to a zone file: a backup, then the new text in
// place of the old.
TEST(CrashSafety, ZoneFileIsWholeAfterEveryKill) {
  TempDir dir;
  const std::string zone = dir.file("example.com.db");
  const std::string first =
      "$TTL 3600\n@ IN SOA ns1.example.com. hostmaster.example.com. (\n"
      "        2026121501 ; serial\n        7200 3600 1209600 300 )\n@ IN NS ns1.example.com.\n";
  dir.write("example.com.db", first);
  auto serialOf = [](const std::string& text) -> std::optional<std::uint32_t> {
    auto layout = zonefile::locateSOA(text);
    if (!layout || layout->soa.empty()) return std::nullopt;
    return layout->soa[0].value;
  };
  auto bump = [&](int) {
    const std::string text = support::systemFileSystem().readText(zone).value();
    auto bumped = zonefile::bumpMarkedSerial(text, zone);
    auto file = fileutil::GuardedFile::open({}, zone);
    if (!bumped || !file || !file->backUp(fileutil::BackupNames::utcStampLast)) return;
    (void)file->write(bumped->text);
  };

  std::uint32_t lastSerial = *serialOf(first);
  killWhileEditing(
      dir.path(), 300, std::chrono::milliseconds(5), bump,
      [&](int round) {
        const std::string text = support::systemFileSystem().readText(zone).value();
        const auto serial = serialOf(text);
        ASSERT_TRUE(serial) << "round " << round << ": the zone file no longer reads:\n" << text;
        ASSERT_GE(*serial, lastSerial) << "round " << round;
        std::string expected = first;
        expected.replace(expected.find("2026121501"), 10, std::to_string(*serial));
        ASSERT_EQ(text, expected) << "round " << round;
        lastSerial = *serial;
      },
      [&] { bump(0); });
}
