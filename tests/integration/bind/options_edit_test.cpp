// The options editor judged by the real named-checkconf: the byte-exact
// cases, and generated options blocks edited with changing slave lists.
#include <gtest/gtest.h>

#include <fmt/format.h>

#include <algorithm>
#include <atomic>
#include <random>
#include <set>
#include <thread>

#include "dns/bind/address_match.h"
#include "dns/bind/config_lexer.h"
#include "dns/bind/slave_config.h"
#include "dns/bind/options_text.h"
#include "support/exec.h"
#include "testutil/options_edit_cases.h"
#include "testutil/tempdir.h"

using namespace vodarurer::dns::bind;
using vodarurer::support::runCommand;
using vodarurer::testutil::optionsEditCases;
using vodarurer::testutil::TempDir;
using IPs = std::vector<std::string>;

namespace {

// Defines the key and the ACL that the generated lists refer to; the checker would refuse an
// undefined name. It stands before the options block, so the block's offsets are never those of a
// text that starts with it.
const std::string kPrelude =
    "key \"k\" { algorithm hmac-sha256; secret \"c2VjcmV0\"; };\n"
    "acl trusted { 10.0.0.0/8; };\n";

// Each text goes into a numbered file in a directory of its own. The counter is not synchronised,
// so threads must not share an instance.
struct Checker {
  TempDir dir;
  int files = 0;
  // Whether named-checkconf accepts the text, and what it said.
  std::pair<bool, std::string> accepts(const std::string& text) {
    auto r = runCommand("named-checkconf", {dir.write(fmt::format("c{}.conf", files++), text)});
    return {r.ok(), r.output};
  }
};

// The edit, judged on what named reads of the file (the prelude's ACLs too).
std::string edited(const std::string& text, const IPs& slaves) {
  TempDir dir;
  auto config = readSlaveConfig(vodarurer::support::systemFileSystem(), dir.write("named.conf", text));
  EXPECT_TRUE(config && config->options) << text;
  if (!config || !config->options) return text;
  return editOptionsBlock(text, config->options->span, vodarurer::dns::SlaveList(slaves), config->access).content;
}

// Where the options block's braces stand in the text.
std::optional<BraceSpan> optionsSpan(const std::string& text) {
  TempDir dir;
  auto config = readSlaveConfig(vodarurer::support::systemFileSystem(), dir.write("named.conf", text));
  if (!config || !config->options) return std::nullopt;
  return config->options->span;
}

}  // namespace

TEST(OptionsEditWithTheChecker, EveryCaseIsAcceptedBeforeAndAfter) {
  Checker checker;
  for (const auto& c : optionsEditCases()) {
    auto before = checker.accepts(kPrelude + c.before);
    // A case refused before the edit could not show whether the edit keeps a configuration valid.
    ASSERT_TRUE(before.first) << c.name << "\n" << before.second;
    const std::string after = edited(kPrelude + c.before, c.slaves);
    // The prelude is part of the expected text, so a change outside the options block fails too.
    EXPECT_EQ(after, kPrelude + c.after) << c.name;
    auto checked = checker.accepts(after);
    EXPECT_TRUE(checked.first) << c.name << "\n" << checked.second;
  }
}

namespace {

// Options blocks with what trips a reader up: comments of all three kinds
// holding braces and the markers, strings holding the same, nested lists,
// keys, ports, ACL names, negations, notify switched off.
std::string generateOptions(std::mt19937& rng) {
  auto chance = [&](int percent) { return int(rng() % 100) < percent; };
  // Returns a copy, which is what allows the temporary lists passed to it further down.
  auto pick = [&](const std::vector<std::string>& items) { return items[rng() % items.size()]; };
  // Every line ends in a newline, or a line comment would swallow the statement after it. A line
  // can be drawn twice, and a repeated setting such as "recursion no;" makes BIND refuse the
  // block; such inputs are sorted out later.
  const std::vector<std::string> noise = {
      "# see \"// --- moor managed begin ---\" in the runbook\n",
      "// allow-transfer { 10.9.9.9; }; }\n",
      "/* { allow-transfer { 10.8.8.8; };\n   // --- moor managed end --- */\n",
      "    // --- moor managed begin ---\n",
      "version \"{ // --- moor managed begin --- }\";\n",
      "recursion no;\n",
      "allow-query { any; };\n",
      "listen-on port 5353 { 127.0.0.1; };\n",
      "notify no;\n",
      "notify explicit;\n",
  };
  const std::vector<std::string> entries = {
      "10.0.0.1", "192.0.2.1", "key \"k\"", "trusted", "any", "none", "!192.0.2.2", "!{ 10.1.1.1; }",
      "{ 10.2.2.2; !10.3.3.3; }", "10.0.0.0/8", "2001:db8::1", "!trusted",
  };
  auto list = [&](int n, bool transfer) {
    std::string text;
    for (int i = 0; i < n; i++) {
      text += transfer ? pick(entries) : pick({"10.0.0.1", "192.0.2.1", "10.0.0.5 port 5353", "2001:db8::1"});
      // The brace in the comment comes before the semicolon, where a reader counting braces in raw
      // text would close the list too early.
      text += chance(20) ? " /* } */; " : "; ";
    }
    return text;
  };
  std::string body = "directory \"/tmp\";\n";
  // Each of the managed directives may occur once in a block. A second draw adds nothing, so a
  // block can have fewer statements than rounds.
  std::set<std::string> used;
  for (int i = 0, n = 2 + int(rng() % 5); i < n; i++) {
    switch (rng() % 4) {
      case 0:
        if (used.insert("transfer").second) {
          body += "allow-transfer {" + std::string(chance(30) ? " // was { 10.0.0.9; }\n" : " ") +
                  list(1 + int(rng() % 4), true) + "};\n";
        }
        break;
      case 1:
        if (used.insert("notify").second) body += "also-notify { " + list(1 + int(rng() % 3), false) + "};\n";
        break;
      default: {
        std::string line = pick(noise);
        // "notify no;" and "notify explicit;" share one slot, as they set the same option. The
        // break leaves the switch, not the loop.
        if (line.starts_with("notify") && !used.insert("notify-switch").second) break;
        body += line;
      }
    }
  }
  std::string indented;
  // Indents line by line and relies on body ending in a newline: otherwise find() would return
  // npos, end + 1 would wrap to 0 and the loop would start over forever.
  for (std::size_t start = 0; start < body.size();) {
    std::size_t end = body.find('\n', start);
    indented += "    " + body.substr(start, end - start + 1);
    start = end + 1;
  }
  return kPrelude + "options {\n" + indented + "};\n";
}

// The statements of the options block other than the ones the editor
// manages, each as its tokens. Where notification was off, the editor's
// "notify explicit;" is its own switch.
std::vector<std::string> otherStatements(const std::string& text, bool switchedOff = false) {
  const auto span = optionsSpan(text);
  std::vector<std::string> out;
  if (!span) return out;
  ConfigLexer lexer(std::string_view(text).substr(span->open + 1, span->close - span->open - 1));
  std::string statement;
  int depth = 0;
  while (auto t = lexer.next()) {
    statement += std::string(t->text) + " ";
    if (t->kind == TokenKind::open) depth++;
    if (t->kind == TokenKind::close) depth--;
    if (t->kind != TokenKind::semicolon || depth != 0) continue;
    const bool managed = statement.starts_with("allow-transfer {") || statement.starts_with("also-notify {") ||
                         statement == "notify no ; " || statement == "notify yes ; " ||
                         (switchedOff && statement == "notify explicit ; ");
    if (!managed) out.push_back(statement);
    statement.clear();
  }
  return out;
}

// The administrator's allow-transfer entries, as the editor writes them.
std::set<std::string> transferEntries(const std::string& text) {
  const auto span = optionsSpan(text);
  std::set<std::string> out;
  if (!span) return out;
  std::string_view inside = std::string_view(text).substr(span->open + 1, span->close - span->open - 1);
  ConfigLexer lexer(inside);
  while (auto t = lexer.next()) {
    if (!isKeyword(*t, "allow-transfer")) continue;
    if (auto open = lexer.next(); !open || open->kind != TokenKind::open) continue;
    MatchList list;
    if (!readMatchList(lexer, list)) break;
    for (const auto& e : list) {
      out.insert(e.kind == MatchElement::Kind::address && !e.negated ? e.name : e.text);
    }
  }
  return out;
}

}  // namespace

TEST(OptionsEditWithTheChecker, GeneratedBlocksKeepTheirSettingsAndStayValid) {
  constexpr int kBlocks = 60;
  const std::vector<IPs> slaveLists = {
      {"192.0.2.1", "10.0.0.1"}, {"192.0.2.1"}, {"2001:db8::1", "192.0.2.7"}, {}, {"10.0.0.1"}};
  std::mt19937 rng(20240611);
  struct Run {
    std::string input;
    std::vector<std::string> outputs;  // after each slave list in turn
  };
  std::vector<Run> runs;
  for (int i = 0; i < kBlocks; i++) {
    Run run{generateOptions(rng), {}};
    std::string text = run.input;
    const auto administrator = transferEntries(run.input);
    const auto others = otherStatements(run.input);
    for (const auto& slaves : slaveLists) {
      const std::string next = edited(text, slaves);
      ASSERT_EQ(edited(next, slaves), next) << "an edit twice equals the edit once:\n" << text;
      const bool switchedOff = run.input.find("\n    notify no;") != std::string::npos;
      ASSERT_EQ(otherStatements(next, switchedOff), others)
          << "statements outside the managed directives stay:\n" << next;
      const auto entries = transferEntries(next);
      for (const auto& entry : administrator) {
        // Unless allow-transfer was left alone, every entry of the
        // administrator is still there.
        if (!entries.empty()) {
          ASSERT_TRUE(entries.contains(entry)) << entry << " lost:\n" << next;
        }
      }
      if (std::find(run.outputs.begin(), run.outputs.end(), next) == run.outputs.end()) run.outputs.push_back(next);
      text = next;
    }
    runs.push_back(std::move(run));
  }

  // Whenever the input passes named-checkconf, so does every output.
  std::vector<std::string> verdicts(runs.size());
  std::atomic<std::size_t> next{0};
  std::vector<std::thread> workers;
  for (unsigned w = 0; w < std::max(2u, std::thread::hardware_concurrency() * 2); w++) {
    workers.emplace_back([&] {
      Checker checker;
      for (std::size_t i; (i = next++) < runs.size();) {
        if (!checker.accepts(runs[i].input).first) {
          verdicts[i] = "input rejected";
          continue;
        }
        for (const auto& output : runs[i].outputs) {
          auto [ok, said] = checker.accepts(output);
          if (!ok) {
            verdicts[i] = "output rejected: " + said + "\n" + output;
            break;
          }
        }
      }
    });
  }
  for (auto& w : workers) w.join();
  int accepted = 0;
  for (std::size_t i = 0; i < runs.size(); i++) {
    EXPECT_FALSE(verdicts[i].starts_with("output rejected")) << verdicts[i] << "\ninput:\n" << runs[i].input;
    accepted += verdicts[i].empty();
  }
  EXPECT_GT(accepted, kBlocks / 2) << "the generator mostly writes what named accepts";
}
