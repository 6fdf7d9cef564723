// The BIND options editor over one named.conf: the first line of the input is
// the slave list (comma-separated), the rest is the file. Inputs without an
// options block in the file itself are not run (the editor would look for
// one in the files it includes).
//
// A failed or empty edit leaves the file as it was; an edit changes nothing
// before the block's opening brace or from its closing brace on, keeps every
// statement of the administrator's other than the transfer and notify ones,
// and writes a managed block that a later edit takes for its own, whatever
// marker texts the input held in its comments and strings; and the same edit
// again changes nothing.
//
// With VODARURER_FUZZ_CHECKCONF set, the real named-checkconf judges every
// edit: an input it accepts must never be turned into one it rejects.
#include <algorithm>
#include <cctype>
#include <cstdlib>

#include <re2/re2.h>

#include "dns/bind/config_lexer.h"
#include "dns/bind/ensure.h"
#include "dns/bind/options_locate.h"
#include "dns/bind/options_text.h"
#include "fuzz_support.h"
#include "logging/logging.h"
#include "scratch_folder.h"
#include "support/runner.h"

using namespace vodarurer;
using namespace vodarurer::dns::bind;
using fuzz::shown;

namespace {

// A comment or quoted string of BIND text, found by the rules the editor
// masks them by.
struct Region {
  enum Kind { lineComment, blockComment, string } kind;
  std::size_t from, to;  // to: one past its last byte
};

std::vector<Region> commentsAndStrings(std::string_view text) {
  std::vector<Region> out;
  for (std::size_t i = 0; i < text.size();) {
    std::size_t to = i + 1;
    if (text[i] == '#' || text.substr(i, 2) == "//") {
      to = std::min(text.find('\n', i), text.size());
      out.push_back({Region::lineComment, i, to});
    } else if (text.substr(i, 2) == "/*") {
      const std::size_t close = text.find("*/", i + 2);
      to = close == std::string_view::npos ? text.size() : close + 2;
      out.push_back({Region::blockComment, i, to});
    } else if (text[i] == '"') {
      const std::size_t close = text.find('"', i + 1);
      to = close == std::string_view::npos ? text.size() : close + 1;
      out.push_back({Region::string, i, to});
    }
    i = to;
  }
  return out;
}

std::string_view trimmedBlanks(std::string_view s) {
  const auto first = s.find_first_not_of(" \t\r");
  if (first == std::string_view::npos) return {};
  return s.substr(first, s.find_last_not_of(" \t\r") - first + 1);
}

// The program's marker lines in the inside of `options`: a line comment that
// is the whole line and is exactly a marker text (the inside's first line
// starts after the brace, so it is none). Their starts, each with whether it
// begins a block.
std::vector<std::pair<std::size_t, bool>> markerLines(std::string_view inside) {
  std::vector<std::pair<std::size_t, bool>> out;
  for (const Region& r : commentsAndStrings(inside)) {
    if (r.kind != Region::lineComment) continue;
    const std::size_t lineEnd = inside.rfind('\n', r.from);
    if (lineEnd == std::string_view::npos || !trimmedBlanks(inside.substr(lineEnd + 1, r.from - lineEnd - 1)).empty()) {
      continue;
    }
    const std::string_view comment = trimmedBlanks(inside.substr(r.from, r.to - r.from));
    if (comment == kManagedBegin || comment == kManagedEnd) out.emplace_back(r.from, comment == kManagedBegin);
  }
  return out;
}

std::size_t count(std::string_view text, std::string_view what) {
  std::size_t n = 0;
  for (std::size_t at = text.find(what); at != std::string_view::npos; at = text.find(what, at + 1)) n++;
  return n;
}

// Where the program's own block lies: from its begin marker line to the next
// end marker line (or to the end when there is none). Nothing when there is
// no begin marker line.
std::pair<std::size_t, std::size_t> ownBlock(std::string_view inside) {
  std::size_t begin = std::string_view::npos;
  for (const auto& [at, isBegin] : markerLines(inside)) {
    if (begin == std::string_view::npos && isBegin) begin = at;
    if (begin != std::string_view::npos && !isBegin) return {begin, at};
  }
  return {begin, inside.size()};
}

// Whether the (masked) text names one of the directives the editor takes
// over, wherever in it: the editor's patterns find them anywhere.
bool mentionsNotifyOrTransfer(std::string_view text) {
  std::string lower(text);
  for (char& c : lower) c = char(std::tolower(static_cast<unsigned char>(c)));
  return lower.find("allow-transfer") != std::string::npos || lower.find("notify") != std::string::npos;
}

// The administrator's statements in the inside of `options`: each runs from
// its first character outside comments to its ";" at the block's own level,
// comments and strings within it included. Left out are the statements that
// mention what the editor owns (allow-transfer, also-notify, notify) and
// those in the program's own block.
std::vector<std::string> adminStatements(std::string_view inside) {
  const std::string masked = maskCommentsAndStrings(inside);
  const auto [ownFrom, ownTo] = ownBlock(inside);
  std::vector<std::string> out;
  std::size_t start = std::string::npos;
  int depth = 0;
  for (std::size_t i = 0; i < masked.size(); i++) {
    const char c = masked[i];
    if (start == std::string::npos && c != ' ' && c != '\t' && c != '\r' && c != '\n') start = i;
    if (c == '{') depth++;
    if (c == '}') depth--;
    if (c != ';' || depth != 0 || start == std::string::npos) continue;
    const bool owned = mentionsNotifyOrTransfer(std::string_view(masked).substr(start, i + 1 - start));
    const bool inOwnBlock = ownFrom != std::string::npos && start >= ownFrom && start <= ownTo;
    if (!owned && !inOwnBlock) out.emplace_back(inside.substr(start, i + 1 - start));
    start = std::string::npos;
  }
  return out;
}

// Faults of the editor that are still open, each with its reproducer in
// fuzz/findings/bind_options/. Their conditions keep the same fault from
// stopping every run, so that the fuzzer goes on looking for others; a
// condition goes when its fault is mended (and its reproducer moves to
// fuzz/regressions/).
struct OpenFaults {
  // marker-text-in-a-comment-swallows-later-statements,
  // marker-text-in-a-string-cuts-the-string: marker texts that are not
  // marker lines are taken for the managed block.
  bool markerTextElsewhere = false;
  // transfer-list-text-inside-a-string-is-taken-as-entries: the editor's
  // patterns do not know quoted strings.
  bool directiveTextInAString = false;
  // nested-list-in-allow-transfer-leaves-a-stray-brace: a list holding a
  // nested list passes for a simple statement and is cut at the inner "}".
  bool nestedList = false;
  // notify-switch-written-then-dropped-with-no-slaves,
  // reorders-admin-slave-when-transfer-unmanaged: when the options cannot
  // cover the slaves, the next edit may rewrite the block once more; it is
  // stable from then on.
  bool settlesOnSecondEdit = false;
};

OpenFaults openFaults(std::string_view oldInside, std::string_view newInside, const std::vector<std::string>& slaves) {
  OpenFaults f;
  f.markerTextElsewhere =
      count(oldInside, kManagedBegin) + count(oldInside, kManagedEnd) != markerLines(oldInside).size();
  for (const Region& r : commentsAndStrings(oldInside)) {
    if (r.kind == Region::string && mentionsNotifyOrTransfer(oldInside.substr(r.from, r.to - r.from))) {
      f.directiveTextInAString = true;
    }
  }
  static const RE2 nested(R"((?is)\b(?:allow-transfer|also-notify)\s*\{[^}]*\{)");
  f.nestedList = RE2::PartialMatch(re2::StringPiece(oldInside.data(), oldInside.size()), nested);
  const auto normalized = normalizeIPs(slaves);
  f.settlesOnSecondEdit = !optionsCoverSlaves(newInside, normalized, parseOwnedSlaves(newInside, kTransferTag),
                                              parseOwnedSlaves(newInside, kNotifyTag));
  return f;
}

// The real checker and writer, or the writer alone with a checker that
// accepts everything (the default: fast, and no program is run).
EnsureTools tools() {
  EnsureTools t = systemEnsureTools(support::systemRunner());
  if (!std::getenv("VODARURER_FUZZ_CHECKCONF")) t.checkBindConfig = [](const std::string&) -> Status { return {}; };
  return t;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static const fuzz::ScratchFolder folder;
  static const EnsureTools editTools = tools();
  std::string_view input = fuzz::asText(data, size);
  std::vector<std::string> slaves;
  for (auto s : fuzz::splitParts(fuzz::takeLine(input), ",")) slaves.emplace_back(s);
  const std::string old(input);

  folder.clear();
  const std::string conf = folder.write("named.conf", old);
  const auto located = locateOptionsBlock(conf, systemFileReader());
  if (!located || !*located || (*located)->path != conf) return -1;
  const BraceSpan span = (*located)->span;
  clearRejected(conf);
  logging::Capture quiet;
  const EnsureOutcome first = EnsureBindOptionsSlaves(conf, slaves, editTools);
  const std::string edited = folder.read("named.conf");
  FUZZ_CHECK(first.path == conf, "worked on " + shown(first.path));
  if (first.error) {
    FUZZ_CHECK(edited == old, "a failed edit changed the file: " + first.error->message());
    FUZZ_CHECK(!first.error->message().starts_with("named-checkconf rejected update"),
               "a valid configuration edited into one the checker rejects: " + first.error->message());
    return 0;
  }
  if (!first.changed) {
    FUZZ_CHECK(edited == old, "an edit reported as none changed the file");
    return 0;
  }

  const std::string before = old.substr(0, span.open + 1), after = old.substr(span.close);
  FUZZ_CHECK(edited.size() >= before.size() + after.size() && edited.starts_with(before) && edited.ends_with(after),
             "bytes outside the options block changed:\n" + edited);
  const std::string_view inside =
      std::string_view(edited).substr(before.size(), edited.size() - before.size() - after.size());
  const std::string_view oldInside = std::string_view(old).substr(span.open + 1, span.close - span.open - 1);
  const OpenFaults open = openFaults(oldInside, inside, slaves);
  if (open.markerTextElsewhere || open.nestedList) return 0;
  // A later edit must take exactly the block just written for its own.
  const std::size_t written = inside.rfind("    " + std::string(kManagedBegin));
  FUZZ_CHECK(written != std::string_view::npos && stripManagedBlock(inside) == inside.substr(0, written),
             "a later edit would not find the managed block just written:\n" + edited);
  for (const auto& statement : open.directiveTextInAString ? std::vector<std::string>() : adminStatements(oldInside)) {
    FUZZ_CHECK(inside.find(statement) != std::string_view::npos,
               "the administrator's statement " + shown(statement) + " is lost:\n" + edited);
  }

  std::string settled = edited;
  EnsureOutcome again = EnsureBindOptionsSlaves(conf, slaves, editTools);
  if (open.settlesOnSecondEdit && again.changed && !again.error) {
    settled = folder.read("named.conf");
    again = EnsureBindOptionsSlaves(conf, slaves, editTools);
  }
  FUZZ_CHECK(!again.error && !again.changed && folder.read("named.conf") == settled,
             "the edit applied twice differs from once:\n" + settled + "\nthen\n" + folder.read("named.conf") +
                 (again.error ? "\nerror: " + again.error->message() : ""));
  return 0;
}
