// Which process of the server's name is the real server: any user can
// start one called named, with options of its choosing.
#include "dns/server_process.h"

#include <gtest/gtest.h>

#include <functional>

#include "testutil/fake_processes.h"
#include "testutil/fake_runner.h"
#include "testutil/memory_files.h"

namespace dns = vodarurer::dns;
using vodarurer::support::Account;
using vodarurer::support::FileAttributes;
using namespace vodarurer::testutil;

namespace {

// Group 105 is also the group Host gives /var/cache/bind, a group-writable folder that has to
// pass. A folder of mode 0775 under group 50 is refused further down.
const Account kBind{.name = "bind", .uid = 102, .gid = 105, .groups = {105}};

// A machine with BIND's account, /var/cache/bind as Debian has it, and a
// process table.
struct Host {
  FakeRunner runner;
  MemoryFiles files;
  // Members are initialised in the order they are declared, and this one is built from the two
  // fakes above it, so runner and files have to stay ahead of it.
  FakeProcesses processes{runner, files};
  // Optional because a machine may have no such account. One case resets it, and the reason then
  // names root alone.
  std::optional<Account> account = kBind;
  Host() { files.attributes["/var/cache/bind"] = {.mode = 0775, .haveOwner = true, .uid = 0, .gid = 105}; }
  // The process gets id 300, the same id judge() asks about and ElsewhereRoot matches in its path,
  // so the three have to change together.
  void named(const std::string& cwd, const FakeProcess& process, const std::string& root = "/") {
    processes.add("named", 300, {"/usr/sbin/named", "-u", "bind"}, cwd, root, process);
  }
  // The file system is handed in so that a case can be judged through a view that differs from the
  // host's own files.
  vodarurer::Result<dns::ServerProcess> judge(const vodarurer::support::FileSystem& seen) {
    return dns::realServerProcess(seen, 300, account);
  }
  vodarurer::Result<dns::ServerProcess> judge() { return judge(files); }
  // The defaults describe something root owns and no one else may write, so a case spells out just
  // the property that is to be refused.
  void own(const std::string& path, uid_t uid, mode_t mode = 0755, gid_t gid = 0) {
    files.attributes[path] = FileAttributes{.mode = mode, .haveOwner = true, .uid = uid, .gid = gid};
  }
};

// A process whose root folder is another than the one this machine has at
// that path: a server in a container, whose "/" is not ours.
class ElsewhereRoot : public vodarurer::support::FileSystemWrapper {
 public:
  using FileSystemWrapper::FileSystemWrapper;
  // A raised inode gives /proc/300/root another identity than /, while the path still reads the
  // same. Other paths, and a failed stat, come back unchanged.
  vodarurer::Result<vodarurer::support::FileInfo> stat(const std::string& path) const override {
    auto info = target().stat(path);
    if (info && path == "/proc/300/root") info->identity.inode++;
    return info;
  }
};

}  // namespace

TEST(RealServerProcess, TheServerAsTheProcessTableTellsOfIt) {
  Host host;
  host.named("/var/cache/bind", {.uid = 102, .gid = 105, .groups = {105, 7}});
  auto named = host.judge();
  ASSERT_TRUE(named) << named.error().message();
  // The groups expected are those of the process, 105 and 7, although the account lists 105 alone.
  EXPECT_EQ(*named, (dns::ServerProcess{.pid = 300,
                                        .started = 300000,
                                        .user = {.name = "bind", .uid = 102, .gid = 105, .groups = {105, 7}},
                                        .args = {"/usr/sbin/named", "-u", "bind"},
                                        .root = "/",
                                        .workingDirectory = "/var/cache/bind"}));

  Host asRoot;
  asRoot.named("/var/named", {});
  // Root is accepted although the account handed in is bind's.
  ASSERT_TRUE(asRoot.judge());
  EXPECT_EQ(asRoot.judge()->user, (Account{.name = "root", .uid = 0, .gid = 0, .groups = {0}}));
}

// Each way a process shows it is not the real server, in the words the log
// gives for passing it over.
TEST(RealServerProcess, EveryOtherProcessIsPassedOverWithTheReason) {
  struct Case {
    const char* name;
    std::function<void(Host&)> setUp;
    std::string why;
    bool inAContainer = false;  // judged through ElsewhereRoot
  };
  // The real uid counts too: the second case has uid 0 but real uid 65534, and it is 65534 that
  // the reason names.
  const Case cases[] = {
      {"another user", [](Host& h) { h.named("/var/cache/bind", {.uid = 1000}); },
       "it runs as uid 1000, not as root or bind"},
      {"another real user", [](Host& h) { h.named("/var/cache/bind", {.uid = 0, .realUid = 65534}); },
       "it runs as uid 65534, not as root or bind"},
      {"no server account here",
       [](Host& h) {
         h.account.reset();
         h.named("/", {.uid = 102});
       },
       "it runs as uid 102, not as root"},
      {"another user namespace", [](Host& h) { h.named("/", {.userNamespace = "theirs"}); },
       "it runs in another user namespace"},
      {"a program of the user",
       [](Host& h) {
         h.own("/home/u/named", 1000);
         h.named("/", {.exe = "/home/u/named"});
       },
       "its program \"/home/u/named\": owner uid is 1000 (expected 0)"},
      {"a program others may change",
       [](Host& h) {
         // Root owns this program and its group is 0, yet the group write bit in 0775 is enough to
         // refuse it.
         h.own("/usr/local/sbin/named", 0, 0775);
         h.named("/", {.exe = "/usr/local/sbin/named"});
       },
       "its program \"/usr/local/sbin/named\": file is group/world-writable (mode 0775)"},
      {"a root folder of the user",
       [](Host& h) {
         h.own("/home/u/jail", 1000);
         h.named("/home/u/jail", {}, "/home/u/jail");
       },
       "its root folder /home/u/jail: folder /home/u/jail is owned by uid 1000"},
      {"a root folder that is not this machine's", [](Host& h) { h.named("/", {}); },
       "its root folder is not this machine's /", true},
      {"a working folder anyone may add to",
       [](Host& h) {
         // The sticky bit does not excuse a world-writable folder, and the reason prints it as the
         // leading 1 of 1777.
         h.own("/tmp", 0, 01777);
         h.named("/tmp", {});
       },
       "its working folder /tmp: folder /tmp has mode 1777"},
      {"a working folder below the user's",
       [](Host& h) {
         // Attributes are set on the parent alone, so the refusal shows that the folders above the
         // working folder are judged as well.
         h.own("/home/u", 1000);
         h.named("/home/u/srv", {});
       },
       "its working folder /home/u/srv: folder /home/u is owned by uid 1000"},
      {"a working folder another group may write",
       [](Host& h) {
         // Same mode as /var/cache/bind, but the group is 50 instead of the server's 105, and that
         // alone turns it into a refusal.
         h.own("/srv/dns", 0, 0775, 50);
         h.named("/srv/dns", {});
       },
       "its working folder /srv/dns: folder /srv/dns has mode 0775"},
      {"an ended process",
       [](Host& h) {
         h.named("/", {});
         h.processes.end(300);
       },
       "it has ended"},
      {"a process that has exited and waits for its parent, its program gone from /proc",
       [](Host& h) {
         h.named("/", {});
         std::string& stat = h.files.files["/proc/300/stat"];
         // The state letter follows the parenthesis that closes the command name, and Z marks a
         // zombie. Were the text not found, replace would throw, so the case cannot quietly test a
         // running process.
         stat.replace(stat.find(") S"), 3, ") Z");
         // With the link gone the program cannot be judged either; the reason must still be that
         // the process has ended, not that its program is unreadable.
         h.files.links.erase("/proc/300/exe");
       },
       "it has ended"},
  };
  for (const auto& c : cases) {
    // A new host for each case keeps folders and processes of one from deciding another.
    Host host;
    c.setUp(host);
    const ElsewhereRoot elsewhere(host.files);
    auto judged = c.inAContainer ? host.judge(elsewhere) : host.judge();
    ASSERT_FALSE(judged) << c.name;
    EXPECT_EQ(judged.error().message(), c.why) << c.name;
  }
}
