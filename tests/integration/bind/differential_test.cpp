// Generated configurations in the shapes real ones take (views quoted or
// not, classes, comments of all three kinds in awkward places, includes
// relative and absolute, patterns, statements sharing lines, CRLF), each
// listed and compared with "named-checkconf -l" for every view.
#include <gtest/gtest.h>

#include <fmt/format.h>

#include <atomic>
#include <memory>
#include <random>
#include <set>
#include <thread>

#include "checkconf_zones.h"
#include "dns/bind/backend.h"
#include "logging/logging.h"
#include "testutil/tempdir.h"

namespace bind = vodarurer::dns::bind;
using vodarurer::logging::Capture;
using vodarurer::testutil::checkconfZones;
using vodarurer::testutil::CheckconfZones;
using vodarurer::testutil::listable;
using vodarurer::testutil::TempDir;

namespace {

// One instance writes one configuration. Choices that later pieces depend on, such as line
// endings, the directory form and names already taken, stay in its fields. All draws come from the
// caller's seed, so the seed printed on a failure leads back to the configuration. The directory
// is held by reference and has to outlive the instance.
class ConfigGenerator {
 public:
  ConfigGenerator(unsigned seed, const TempDir& dir) : rng_(seed), dir_(dir) {}

  // Writes the configuration; returns named.conf's path.
  std::string generate() {
    // Drawn before anything is written: included files reach the disk ahead of named.conf, and
    // write() consults this flag for each of them.
    crlf_ = chance(10);
    std::string conf = comment() + "# generated\n";
    switch (pick(3)) {
      case 0:
        conf += "options {" + gap() + "directory \"" + dir_.path() + "\";" + gap() + "};\n";
        // Has to be set before the first include is built, because include() shortens paths only
        // under a directory option.
        relative_ = true;
        break;
      case 1:  // a relative directory, taken from "/" where named starts
        conf += "options { directory " + comment() + "\"" + dir_.path().substr(1) + "\"; };\n";
        relative_ = true;
        break;
      default:
        break;
    }
    const int views = pick(4);
    if (views == 0) {
      conf += units(2);
    } else {
      const std::vector<std::string> names = {"internal", "external", "guest", "dmz", "v1"};
      std::string shared;
      // Written once, ahead of the views, so that each of them can include the very same file.
      if (views > 1 && chance(40)) shared = newFile(1, "shared");
      for (int v = 0; v < views; v++) {
        // Neighbouring views can draw the same name: v = 0 with a draw of 1 and v = 1 with a draw
        // of 0 both give "external". The second is skipped, since BIND refuses a view declared
        // twice.
        const std::string& name = names[std::size_t(v + pick(2)) % names.size()];
        if (!viewNames_.insert(name).second) continue;
        conf += (chance(30) ? "VIEW" : "view") + std::string(" ") + (chance(50) ? "\"" + name + "\"" : name) +
                (chance(30) ? " IN" : "") + (chance(30) ? "\n" + comment() + "{\n" : " {" + sep());
        conf += "  match-clients { " + std::string(v == 0 ? "10.0.0.0/8" : "any") + "; };" + sep();
        if (!shared.empty()) conf += include(shared);
        conf += units(2);
        conf += "}" + std::string(chance(20) ? " " : "") + ";" + sep();
      }
    }
    return write("named.conf", conf);
  }

 private:
  bool chance(int percent) { return int(rng_() % 100) < percent; }
  int pick(int n) { return int(rng_() % unsigned(n)); }

  std::string sep() {
    switch (pick(4)) {
      case 0:
        return " ";
      case 1:
        return "\t" + comment();
      default:
        return "\n";
    }
  }
  // Always yields some white space, so the tokens on both sides stay apart; a line comment brings
  // its own newline and cannot swallow what follows.
  std::string gap() { return chance(30) ? " " + comment() : " "; }

  // Comments that hold what the listing must not take for statements.
  std::string comment() {
    const int n = counter_++;
    switch (pick(8)) {
      // Doubled braces are fmt's escape for single ones. With n = 7 this holds zone "c7.example"
      // and leaves the brace of "cv7" open, so a reader that looked inside would also lose count
      // of its depth.
      case 0:
        return fmt::format("/* zone \"c{}.example\" {{ type primary; }}; view \"cv{}\" {{ */ ", n, n);
      case 1:
        return fmt::format("// zone \"c{}.example\" {{ include \"nowhere.conf\";\n", n);
      case 2:
        // The odd quote would open a string for a reader that failed to skip the comment.
        return fmt::format("# view \"h{}\" {{ \"\n", n);
      case 3:
        return "/* a \"quote\n across lines */";
      default:
        return "";
    }
  }

  std::string zone() {
    std::string name;
    // Built-in exclusions, each declared once (a shared file reaches every view).
    static const std::vector<std::string> excluded = {"localhost", "0.0.127.in-addr.arpa", "LocalDomain",
                                                      "127.in-addr.arpa", "255.in-addr.arpa"};
    if (chance(5) && excludedUsed_ < excluded.size()) {
      name = excluded[excludedUsed_++];
    } else {
      // The counter runs through all files of the configuration, so no two generated zones share a
      // name, whichever files a view ends up including.
      name = fmt::format("z{}.{}", counter_++, chance(50) ? "example" : "Example.COM");
    }
    if (chance(20)) name += ".";
    std::string head = (chance(20) ? "ZONE" : "zone") + gap() + (chance(60) ? "\"" + name + "\"" : name);
    if (chance(40)) head += chance(50) ? " IN" : " in";
    head += chance(20) ? "\n" + comment() + "{" : " {";
    switch (pick(3)) {
      case 0:
        return head + " type primary;" + gap() + "file \"db/" + name + "\"; };" + sep();
      case 1:
        return head + "\n  type secondary;\n  primaries { 192.0.2.1; };  // transfers\n};" + sep();
      default:
        return head + sep() + "type forward; forwarders { 192.0.2.53; }; }" + (chance(30) ? " " : "") + ";" + sep();
    }
  }

  std::string include(const std::string& path) {
    // Cuts the directory and its slash: "/tmp/t/inc3.conf" becomes "inc3.conf" when the directory
    // is "/tmp/t". The path must therefore lie below dir_.
    std::string target = relative_ && chance(70) ? path.substr(dir_.path().size() + 1) : path;
    return "include" + gap() + "\"" + target + "\"" + (chance(30) ? " " : "") + ";" + sep();
  }

  // Builds one to four statements. The depth falls by one with each nested file, and at 0 every
  // kind turns into a plain zone, which is what ends the recursion through newFile() and the
  // patterns.
  std::string units(int depth) {
    std::string text;
    const int count = 1 + pick(4);
    for (int i = 0; i < count; i++) {
      const int kind = pick(10);
      if (kind < 5 || depth == 0) {
        text += zone();
      } else if (kind < 7) {
        text += include(newFile(depth - 1, "inc"));
      } else if (kind < 8) {
        // A pattern of several files; a comment after it must not swallow it.
        std::string dir = fmt::format("{}/glob{}", dir_.path(), counter_++);
        // The count is drawn once, in the initialiser, and is at least 1, so the pattern always
        // has a file to match. write() wants a name relative to dir_, while the include below gets
        // the absolute one.
        for (int f = 0, files = 1 + pick(3); f < files; f++) {
          write(fmt::format("{}/{}.conf", dir.substr(dir_.path().size() + 1), f), units(depth - 1));
        }
        text += include(dir + "/*.conf") + comment();
      } else if (kind < 9) {
        // The key's name holds the word zone and an opening brace inside a string, where neither
        // may count.
        text += fmt::format("key \"zone k{} {{\" {{ algorithm hmac-sha256; secret \"c2VjcmV0\"; }};", counter_++) +
                sep();
      } else {
        text += comment() + zone();
      }
    }
    return text;
  }

  std::string newFile(int depth, const char* stem) {
    return write(fmt::format("{}{}.conf", stem, counter_++), units(depth));
  }

  // Every file goes through here, so a CRLF configuration has "\r\n" in its included files as well
  // as in named.conf.
  std::string write(const std::string& name, std::string text) {
    if (crlf_) {
      std::string out;
      for (char c : text) {
        if (c == '\n') out.push_back('\r');
        out.push_back(c);
      }
      text = std::move(out);
    }
    return dir_.write(name, text);
  }

  std::mt19937 rng_;
  const TempDir& dir_;
  bool crlf_ = false;
  bool relative_ = false;
  int counter_ = 0;
  std::set<std::string> viewNames_;
  std::size_t excludedUsed_ = 0;
};

}  // namespace

TEST(BindDifferential, GeneratedConfigurationsListAsNamedCheckconfDoes) {
  constexpr unsigned kConfigurations = 200;
  // The directories live until the test ends, because both the checker and the listing read the
  // files after generation.
  std::vector<std::unique_ptr<TempDir>> dirs;
  std::vector<std::string> confs;
  for (unsigned seed = 1; seed <= kConfigurations; seed++) {
    dirs.push_back(std::make_unique<TempDir>());
    confs.push_back(ConfigGenerator(seed, *dirs.back()).generate());
  }
  // The checker's start-up dominates; run several at once.
  std::vector<CheckconfZones> bindZones(kConfigurations);
  // Hands out the indices: next++ gives each worker a number no other gets, and each writes only
  // its own element of the presized vector, so no lock is needed.
  std::atomic<unsigned> next{0};
  std::vector<std::thread> workers;
  // hardware_concurrency() may return 0; the maximum still leaves two workers.
  for (unsigned w = 0; w < std::max(2u, std::thread::hardware_concurrency() * 2); w++) {
    workers.emplace_back([&] {
      for (unsigned i; (i = next++) < kConfigurations;) bindZones[i] = checkconfZones(confs[i]);
    });
  }
  for (auto& w : workers) w.join();

  unsigned compared = 0;
  for (unsigned i = 0; i < kConfigurations; i++) {
    const unsigned seed = i + 1;
    ASSERT_TRUE(bindZones[i].accepted) << "seed " << seed << "\n" << bindZones[i].output;
    for (const auto& view : bindZones[i].views) {
      Capture log;
      // The checker's results call the zones outside any view "_default", while the backend
      // expects an empty name for them.
      auto backend = bind::New(confs[i], view == "_default" ? "" : view, {});
      ASSERT_EQ(backend->ListLocalZones(), listable(bindZones[i].zones[view])) << "seed " << seed << ", view " << view;
      ASSERT_TRUE(backend->LastListingComplete()) << "seed " << seed << "\n" << log.text();
      compared++;
    }
  }
  // Keeps the test from passing on empty results: more than 100 comparisons must have taken place.
  EXPECT_GT(compared, kConfigurations / 2);
}
