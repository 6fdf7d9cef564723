// The BIND options editor over one named.conf: the first line of the input is
// the slave list (comma-separated), the rest is the file. Inputs without an
// options block in the file itself are not run, nor are those that mention
// "include" (the editor would follow it out of the scratch folder).
//
// A failed or empty edit leaves the file as it was; an edit changes nothing
// before the block's opening brace or from its closing brace on, keeps every
// statement of the administrator's other than the transfer and notify ones,
// inside the program's own block too, whatever marker texts the input held
// in its comments and strings; and the same edit again changes nothing.
//
// With VODARURER_FUZZ_CHECKCONF set, the real named-checkconf judges every
// edit: an input it accepts must never be turned into one it rejects.
#include <algorithm>
#include <cctype>
#include <cstdlib>

#include "dns/bind/config_lexer.h"
#include "dns/bind/ensure.h"
#include "dns/bind/slave_config.h"
#include "dns/bind/options_text.h"
#include "dns/bind/checkconf.h"
#include "fuzz_support.h"
#include "logging/logging.h"
#include "scratch_folder.h"
#include "support/runner.h"
#include "support/utf8.h"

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
      std::size_t close = i + 1;
      while (close < text.size() && text[close] != '"') close += text[close] == '\\' ? 2 : 1;
      to = std::min(close + 1, text.size());
      out.push_back({Region::string, i, to});
    }
    i = to;
  }
  return out;
}

// The text with its comments and strings blanked, line ends kept.
std::string masked(std::string_view text) {
  std::string out(text);
  for (const Region& r : commentsAndStrings(text)) {
    for (std::size_t i = r.from; i < r.to; i++) {
      if (out[i] != '\n') out[i] = ' ';
    }
  }
  return out;
}

// The statements of the inside of `options`, as [begin, end) spans: each
// starts at a byte that is not blank, comment or string, and ends with its
// ";" at the block's own level, comments and strings within it included (one
// left without it at the end is none, as the editor reads it).
std::vector<std::pair<std::size_t, std::size_t>> statementSpans(std::string_view inside) {
  const std::string blanked = masked(inside);
  std::vector<std::pair<std::size_t, std::size_t>> out;
  std::size_t start = std::string::npos;
  int depth = 0;
  for (std::size_t i = 0; i < blanked.size(); i++) {
    const char c = blanked[i];
    if (start == std::string::npos && !isConfigSpace(c)) start = i;
    if (c == '{') depth++;
    if (c == '}') depth--;
    if (c != ';' || depth != 0 || start == std::string::npos) continue;
    out.emplace_back(start, i + 1);
    start = std::string::npos;
  }
  return out;
}

// Whether the (masked) text names one of the directives the editor takes
// over, wherever in it: the editor's patterns find them anywhere.
bool mentionsNotifyOrTransfer(std::string_view text) {
  std::string lower(text);
  for (char& c : lower) c = char(std::tolower(static_cast<unsigned char>(c)));
  return lower.find("allow-transfer") != std::string::npos || lower.find("notify") != std::string::npos;
}

// The administrator's statements in the inside of `options`, comments and
// strings within them included, wherever they stand, the program's own block
// included. Left out are the statements that mention what the editor owns
// (allow-transfer, also-notify, notify).
std::vector<std::string> adminStatements(std::string_view inside) {
  const std::string blanked = masked(inside);
  std::vector<std::string> out;
  for (const auto& [begin, end] : statementSpans(inside)) {
    if (!mentionsNotifyOrTransfer(std::string_view(blanked).substr(begin, end - begin))) {
      out.emplace_back(inside.substr(begin, end - begin));
    }
  }
  return out;
}

bool namedAccepts(const fuzz::ScratchFolder& folder, const std::string& text) {
  return dns::bind::checkNamedConf(support::systemRunner(), folder.write("judged.conf", text)).has_value();
}

// The real checker and writer, or the writer alone with a checker that
// accepts everything (the default: fast, and no program is run).
EnsureTools tools() {
  static fileutil::RejectedContents rejected;
  EnsureTools t = systemEnsureTools({}, {}, rejected);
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
  if (support::toUpperASCII(old).find("INCLUDE") != std::string::npos) return -1;

  folder.clear();
  const std::string conf = folder.write("named.conf", old);
  const auto located = readSlaveConfig(support::systemFileSystem(), conf);
  if (!located || !located->options || located->options->path != conf) return -1;
  const BraceSpan span = located->options->span;
  *editTools.rejected = {};
  logging::Capture quiet;
  const dns::SlaveList slaveList(slaves);
  const EnsureOutcome first = EnsureBindOptionsSlaves(conf, slaveList, editTools);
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
  for (const auto& statement : adminStatements(oldInside)) {
    FUZZ_CHECK(inside.find(statement) != std::string_view::npos,
               "the administrator's statement " + shown(statement) + " is lost:\n" + edited);
  }

  const EnsureOutcome again = EnsureBindOptionsSlaves(conf, slaveList, editTools);
  const bool twiceIsOnce = !again.error && !again.changed && folder.read("named.conf") == edited;
  // The daemon edits only what named accepts: the stand-in checker lets
  // anything through, so a configuration named would refuse is let go here.
  if (!twiceIsOnce && !namedAccepts(folder, old)) return 0;
  FUZZ_CHECK(twiceIsOnce,
             "the edit applied twice differs from once:\n" + edited + "\nthen\n" + folder.read("named.conf") +
                 (again.error ? "\nerror: " + again.error->message() : ""));
  return 0;
}
