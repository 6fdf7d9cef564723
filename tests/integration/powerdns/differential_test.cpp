// Generated pdns.conf files in the shapes real ones take (continuations,
// comments, "=", " = " and "+=", bare keys, CRLF, repeated keys, refusals,
// bracketed and mapped addresses) with include-dir layouts (absolute and
// relative, hidden and foreign files, names in mixed case), each read as
// pdns_server reads it (`--config=current`) and then edited: every address
// the lists allowed or refused, or notified, keeps what the server does for
// it but the slaves', unless the edit says an include-dir file lets it in.
#include <gtest/gtest.h>

#include <fmt/format.h>

#include <algorithm>
#include <atomic>
#include <filesystem>
#include <map>
#include <memory>
#include <random>
#include <set>
#include <thread>

#include "dns/powerdns/access_list.h"
#include "dns/powerdns/conf_syntax.h"
#include "dns/powerdns/managed_block.h"
#include "dns/powerdns/server_defaults.h"
#include "support/exec.h"
#include "support/runner.h"
#include "testutil/tempdir.h"

namespace pdns = vodarurer::dns::powerdns;
namespace support = vodarurer::support;
using vodarurer::testutil::readAll;
using vodarurer::testutil::TempDir;

namespace {

// setting() draws an index with pick(4), so a key added here is only generated once that number
// grows too.
constexpr std::string_view kListKeys[] = {"allow-axfr-ips", "allow-notify-from", "also-notify", "forward-notify"};

// Access lists take networks and "!" entries, the notify lists plain targets. This split picks the
// item generator, decides where "+=" may start, and picks the kind of verdict compared at the end.
bool isAccessKey(std::string_view key) { return key == "allow-axfr-ips" || key == "allow-notify-from"; }

// Makes one configuration per object from one seed. Lines have to be drawn in the order the server
// reads them, because cleared_ records what has been set so far and later lines depend on it.
class PdnsConfGenerator {
 public:
  PdnsConfGenerator(unsigned seed, const TempDir& dir) : rng_(seed), dir_(dir) {}

  // Writes pdns.conf and its include-dir; the server is to be started in
  // dir, where a relative include-dir starts.
  void generate() {
    // Drawn once, so pdns.conf and its include-dir files share one kind of line ending.
    crlf_ = chance(15);
    std::vector<std::string> lines;
    // Gives 3 to 10 lines, as pick(8) returns 0 to 7.
    for (int n = 3 + pick(8); n > 0; n--) lines.push_back(line());
    if (chance(60)) {
      // Four spellings of the same folder. The last goes through x, which has to exist for the
      // path to resolve and is therefore created at the end of generate().
      const std::string where = std::vector<std::string>{dir_.file("conf.d"), "conf.d", "./conf.d/", "x/../conf.d"}
          [std::size_t(pick(4))];
      // The + 1 lets the line also land after the last one. Wherever it lands, the included files
      // are generated after all main lines, matching the order of reading.
      lines.insert(lines.begin() + pick(int(lines.size()) + 1), "include-dir=" + where + "\n");
      includeFiles();
    }
    std::string conf;
    for (const auto& l : lines) conf += l;
    // A continuation nothing follows, which the server drops.
    if (chance(15)) conf += setting(false) + "\\" + (chance(50) ? "\n" : "");
    dir_.write("pdns.conf", withEndings(conf));
    std::filesystem::create_directories(dir_.file("x"));
  }

 private:
  // Takes the remainder of the raw generator output, so chance(15) holds for 0 to 14. The standard
  // fixes the sequence of mt19937, so a seed always starts from the same numbers.
  bool chance(int percent) { return int(rng_() % 100) < percent; }
  // Returns 0 to n - 1; n must be above zero, or the remainder divides by zero.
  int pick(int n) { return int(rng_() % unsigned(n)); }
  template <typename T>
  const T& oneOf(const std::vector<T>& v) {
    // The reference points into v, which callers pass as a temporary list. It is valid only until
    // the end of the calling expression, so the result has to be copied there. The list must not
    // be empty.
    return v[std::size_t(pick(int(v.size())))];
  }

  // Works on the finished text, so a continuation becomes backslash, CR, LF, with the CR between
  // the backslash and the line's end.
  std::string withEndings(const std::string& text) const {
    if (!crlf_) return text;
    std::string out;
    for (char c : text) {
      if (c == '\n') out.push_back('\r');
      out.push_back(c);
    }
    return out;
  }

  // The include-dir's files, made in the order the server reads them, so
  // that "+=" only follows a key's setting where the server needs one.
  void includeFiles() {
    std::vector<std::string> names = {"a.conf", "B.conf", "c.conf", "Zeta.conf", "10-slaves.conf"};
    std::shuffle(names.begin(), names.end(), rng_);
    names.resize(std::size_t(pick(4)));
    // Sorts without regard to case: a.conf, B.conf, Zeta.conf, where byte order would put a.conf
    // last. The unsigned char matters because tolower is undefined for negative values.
    std::sort(names.begin(), names.end(), [](const std::string& a, const std::string& b) {
      return std::lexicographical_compare(a.begin(), a.end(), b.begin(), b.end(),
                                          [](unsigned char x, unsigned char y) { return tolower(x) < tolower(y); });
    });
    for (const auto& name : names) {
      std::string text;
      for (int n = 1 + pick(3); n > 0; n--) text += line();
      dir_.write("conf.d/" + name, withEndings(text));
    }
    // Files the server passes by.
    dir_.write("conf.d/.hidden.conf", "allow-axfr-ips=10.9.9.9\n");
    dir_.write("conf.d/notes.txt", "also-notify=10.9.9.9\n");
    dir_.write("conf.d/old.conf.bak", "forward-notify=10.9.9.9\n");
  }

  std::string line() {
    // Cases 0 to 3 are fillers, and 4 to 9 make a setting, six lines in ten.
    switch (pick(10)) {
      case 0:
        return "\n";
      case 1:
        // Starts like a real setting, so a reader that misses the comment sign would take in
        // 10.9.9.8.
        return "# allow-axfr-ips=10.9.9.8\n";
      case 2:
        // A comment continued onto a setting swallows it.
        return "# disabled: \\\n" + setting(false) + "\n";
      case 3:
        return oneOf<std::string>({"launch=\n", "local-port = 5300\n", "  query-cache-ttl=7 # short\n"});
      default:
        return setting(true) + "\n";
    }
  }

  // A setting of a managed key; `counts`: the server will read it.
  std::string setting(bool counts) {
    const std::string key(kListKeys[std::size_t(pick(4))]);
    if (chance(8)) {
      const std::string switchKey = oneOf<std::string>({"primary", "disable-axfr", "allow-unsigned-notify"});
      // One in five switches is written bare, with neither sign nor value.
      return chance(20) ? switchKey : switchKey + "=" + oneOf<std::string>({"yes", "no", "off"});
    }
    if (chance(4)) {
      // A bare key counts as set, so a later "+=" on it is allowed. A swallowed setting must not
      // be recorded, or a "+=" could follow that the server refuses.
      if (counts) cleared_.insert(key);
      return key;  // bare: set empty
    }
    // "+=" on a key that is empty and was never set stops the server.
    const bool canAdd = isAccessKey(key) || cleared_.contains(key);
    const bool add = canAdd && chance(30);
    if (counts && !add) cleared_.insert(key);
    std::string text = oneOf<std::string>({"", " ", "\t"}) + key + (add ? oneOf<std::string>({"+=", " += "}) :
                                                                         oneOf<std::string>({"=", " = ", "= "}));
    const int n = 1 + pick(4);
    for (int i = 0; i < n; i++) {
      if (i > 0) {
        text += oneOf<std::string>({", ", ",", " ", "\t", " ,  "});
        // A continuation comes only after a separator, so it never splits an address in two.
        if (chance(10)) text += "\\\n  ";
      }
      text += isAccessKey(key) ? accessItem() : notifyItem();
    }
    if (chance(20)) text += oneOf<std::string>({" # nodes", "\t# old"});
    return text;
  }

  std::string accessItem() {
    const int n = 1 + pick(9);
    switch (pick(9)) {
      case 0:
        return fmt::format("!10.0.0.{}", n);
      case 1:
        return fmt::format("10.0.{}.0/24", n % 4);
      case 2:
        return fmt::format("!10.0.{}.0/24", n % 4);
      case 3:
        return fmt::format("2001:db8::{}", n);
      case 4:
        return fmt::format("[2001:db8::{}]", n);
      case 5:
        return oneOf<std::string>({"!2001:db8::/64", "[2001:db8::]/64", "::ffff:127.0.0.2", "0.0.0.0/0"});
      case 6:
        return fmt::format("{}192.0.2.{}", chance(50) ? "!" : "", 1 + n % 2);  // the slaves' own
      default:
        return fmt::format("10.0.0.{}", n);
    }
  }

  std::string notifyItem() {
    const int n = 1 + pick(9);
    switch (pick(5)) {
      case 0:
        return fmt::format("10.0.0.{}:5300", n);
      case 1:
        return fmt::format("[2001:db8::{}]:53", n);
      case 2:
        return fmt::format("2001:db8::{}", n);
      default:
        return fmt::format("192.0.2.{}", n);
    }
  }

  std::mt19937 rng_;
  const TempDir& dir_;
  bool crlf_ = false;
  // Keys that a counted line has already set, to a value or to nothing.
  std::set<std::string> cleared_;
};

// What the server reads from the configuration in dir, started there.
struct ServerRead {
  bool ok = false;
  std::string output;
  pdns::SettingValues values;
};

ServerRead readByServer(const std::string& dir) {
  // env -C changes the folder in the child only. The working directory belongs to the whole
  // process, so a chdir here would disturb the other reading threads.
  auto run = support::runCommand("env", {"-C", dir, "pdns_server", "--config-dir=" + dir, "--config=current"},
                                 {.deadline = std::chrono::seconds(30)});
  // The output is parsed even after a failed run, so callers must look at ok before they use
  // values.
  return {run.ok(), run.output, pdns::listedValues(run.output)};
}

// Runs the reading of every directory, several at once.
std::vector<ServerRead> readAllByServer(const std::vector<std::unique_ptr<TempDir>>& dirs) {
  // Sized beforehand so that each thread writes only to its own elements and needs no lock.
  std::vector<ServerRead> reads(dirs.size());
  std::atomic<std::size_t> next{0};
  std::vector<std::thread> workers;
  for (unsigned w = 0; w < 4; w++) {
    workers.emplace_back([&] {
      // The atomic next++ hands out each index once, and a worker ends when its index reaches
      // dirs.size().
      for (std::size_t i; (i = next++) < dirs.size();) reads[i] = readByServer(dirs[i]->path());
    });
  }
  // The workers hold references to the locals here, so they must be finished before the function
  // returns.
  for (auto& w : workers) w.join();
  return reads;
}

// Every address the lists name, and the slaves: where a verdict can change.
std::vector<support::IPAddress> probes(const pdns::SettingValues& before, const pdns::SettingValues& after,
                                       const std::vector<support::IPAddress>& slaves) {
  std::vector<support::IPAddress> out(slaves);
  for (const auto* values : {&before, &after}) {
    for (auto key : kListKeys) {
      for (const auto& item : pdns::splitItems(values->at(std::string(key)))) {
        if (auto entry = pdns::accessEntry(item)) out.push_back(entry->network.address());
        if (auto target = pdns::notifyTarget(item); target && target->address) out.push_back(*target->address);
      }
    }
  }
  return out;
}

bool isSlave(const support::IPAddress& address, const std::vector<support::IPAddress>& slaves) {
  return std::find(slaves.begin(), slaves.end(), address) != slaves.end();
}

// What the server does for an address with the settings it read.
struct Verdicts {
  const pdns::SettingValues& values;

  bool transfers(const support::IPAddress& address) const {
    const std::string& list = values.at("allow-axfr-ips");
    return !pdns::pdnsSwitchOn(values.at("disable-axfr")) && !list.empty() && pdns::AccessList(list).allows(address);
  }
  bool notifies(const support::IPAddress& address) const {
    const bool primary = pdns::pdnsSwitchOn(values.at("primary")) || pdns::pdnsSwitchOn(values.at("master"));
    return primary && pdns::NotifyTargets(values.at("also-notify")).notifies(address);
  }
};

}  // namespace

TEST(PowerDNSDifferential, GeneratedFilesReadAndEditAsPdnsServerReadsThem) {
  constexpr unsigned kConfigurations = 150;
  const pdns::ServerDefaults defaults = pdns::askServerDefaults(support::systemRunner());
  ASSERT_EQ(defaults.of("allow-axfr-ips"), "127.0.0.0/8,::1") << "pdns_server --config=default answered";
  std::vector<std::unique_ptr<TempDir>> dirs;
  for (unsigned seed = 1; seed <= kConfigurations; seed++) {
    dirs.push_back(std::make_unique<TempDir>());
    PdnsConfGenerator(seed, *dirs.back()).generate();
  }
  auto ours = [&](std::size_t i) {
    const pdns::ServerReading reading{
        .files = support::systemFileSystem(), .defaults = defaults, .startDirectory = dirs[i]->path()};
    return pdns::readEffectiveSettings(dirs[i]->file("pdns.conf"), reading).value();
  };
  auto sameAsServer = [&](std::size_t i, const ServerRead& server, const char* when) {
    ASSERT_TRUE(server.ok) << "seed " << i + 1 << " " << when << "\n" << server.output;
    const pdns::EffectiveSettings read = ours(i);
    for (auto key : pdns::kManagedKeys) {
      ASSERT_EQ(read.valueOf(key), server.values.at(std::string(key)))
          << "seed " << i + 1 << " " << when << ", " << key << "\n" << readAll(dirs[i]->file("pdns.conf"));
    }
  };

  const std::vector<ServerRead> before = readAllByServer(dirs);
  const std::vector<support::IPAddress> slaves = {*support::IPAddress::parse("192.0.2.1"),
                                                  *support::IPAddress::parse("2001:db8::53")};
  std::vector<pdns::ConfEdit> edits;
  for (std::size_t i = 0; i < dirs.size(); i++) {
    sameAsServer(i, before[i], "before the edit");
    const std::string conf = dirs[i]->file("pdns.conf");
    const pdns::ServerReading reading{
        .files = support::systemFileSystem(), .defaults = defaults, .startDirectory = dirs[i]->path()};
    edits.push_back(pdns::editedConf(readAll(conf), {"192.0.2.1", "2001:db8::53"}, defaults,
                                     [&](std::string_view text) { return pdns::withIncludes(text, reading); }));
    dirs[i]->write("pdns.conf", edits.back().content);
  }

  const std::vector<ServerRead> after = readAllByServer(dirs);
  for (std::size_t i = 0; i < dirs.size(); i++) {
    sameAsServer(i, after[i], "after the edit");
    const Verdicts was{before[i].values}, is{after[i].values};
    const pdns::EffectiveSettings read = ours(i);
    // Set by an include-dir file, which the block cannot outweigh.
    auto overridden = [&](std::initializer_list<std::string_view> keys) {
      return std::any_of(keys.begin(), keys.end(), [&](auto key) { return read.includedSetter.contains(key); });
    };
    const std::string where = fmt::format("seed {}\n{}", i + 1, readAll(dirs[i]->file("pdns.conf")));
    // What an include-dir file, read after the block, lets through once a
    // switch is on is said by the edit.
    auto widened = [&](std::string_view key) {
      const auto& said = edits[i].widened;
      return std::any_of(said.begin(), said.end(), [&](const std::string& w) {
        return w.find(" sets " + std::string(key) + " after") != std::string::npos;
      });
    };
    for (const auto& probe : probes(before[i].values, after[i].values, slaves)) {
      if (isSlave(probe, slaves)) {
        EXPECT_TRUE(is.transfers(probe) || overridden({"disable-axfr", "allow-axfr-ips"})) << probe.str() << " " << where;
        EXPECT_TRUE(is.notifies(probe) || overridden({"primary", "master", "also-notify"})) << probe.str() << " " << where;
        continue;
      }
      if (was.transfers(probe) != is.transfers(probe)) {
        EXPECT_TRUE(!was.transfers(probe) && widened("allow-axfr-ips")) << probe.str() << " transfers " << where;
      }
      if (was.notifies(probe) != is.notifies(probe)) {
        EXPECT_TRUE(!was.notifies(probe) && widened("also-notify")) << probe.str() << " notified " << where;
      }
      EXPECT_EQ(pdns::AccessList(before[i].values.at("allow-notify-from")).allows(probe),
                pdns::AccessList(after[i].values.at("allow-notify-from")).allows(probe) )
          << probe.str() << " allow-notify-from " << where;
      if (pdns::NotifyTargets(before[i].values.at("forward-notify")).notifies(probe)) {
        EXPECT_TRUE(pdns::NotifyTargets(after[i].values.at("forward-notify")).notifies(probe))
            << probe.str() << " forward-notify " << where;
      }
    }
  }
}
