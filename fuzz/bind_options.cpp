// The BIND options editor over one named.conf: the first line of the input is
// the slave list (comma-separated), the rest is the file. Inputs without an
// options block in the file itself are not run (the editor would look for
// one in the files it includes).
//
// A failed or empty edit leaves the file as it was; an edit changes nothing
// before the block's opening brace or from its closing brace on, keeps every
// statement of the administrator's other than the transfer and notify ones,
// and leaves exactly one managed block, whatever marker texts the input held
// in its comments and strings; and the same edit again changes nothing.
//
// With VODARURER_FUZZ_CHECKCONF set, the real named-checkconf judges every
// edit: an input it accepts must never be turned into one it rejects.
#include <cctype>
#include <cstdlib>

#include "dns/bind/ensure.h"
#include "dns/bind/options_text.h"
#include "fuzz_support.h"
#include "logging/logging.h"
#include "scratch_folder.h"

using namespace vodarurer;
using namespace vodarurer::dns::bind;
using fuzz::shown;

namespace {

// Whether the line is exactly one of the program's marker lines, as it
// writes them (surrounding blanks aside).
bool isMarkerLine(std::string_view line, std::string_view marker) {
  const auto first = line.find_first_not_of(" \t\r");
  const auto last = line.find_last_not_of(" \t\r");
  return first != std::string_view::npos && line.substr(first, last - first + 1) == marker;
}

// Where the program's own block lies in the inside: from a line that is just
// the begin marker to the next line that is just the end marker (or to the
// end when there is none). Nothing when there is no such line.
std::pair<std::size_t, std::size_t> ownBlock(std::string_view inside) {
  std::size_t begin = std::string_view::npos;
  for (std::size_t at = 0; at < inside.size();) {
    std::size_t end = inside.find('\n', at);
    if (end == std::string_view::npos) end = inside.size();
    const std::string_view line = inside.substr(at, end - at);
    if (begin == std::string_view::npos && isMarkerLine(line, kManagedBegin)) begin = at;
    if (begin != std::string_view::npos && isMarkerLine(line, kManagedEnd)) return {begin, end};
    at = end + 1;
  }
  return {begin, inside.size()};
}

// The administrator's statements in the inside of `options`: each runs from
// its first character outside comments to its ";" at the block's own level,
// comments and strings within it included. Left out are the statements the
// editor owns (allow-transfer, also-notify, notify) and those in the
// program's own block.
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
    std::size_t wordEnd = start;
    while (wordEnd < i && (std::isalnum(static_cast<unsigned char>(masked[wordEnd])) || masked[wordEnd] == '-' ||
                           masked[wordEnd] == '_')) {
      wordEnd++;
    }
    std::string word = masked.substr(start, wordEnd - start);
    for (char& w : word) w = char(std::tolower(static_cast<unsigned char>(w)));
    const bool owned = word == "allow-transfer" || word == "also-notify" || word == "notify";
    const bool inOwnBlock = ownFrom != std::string::npos && start >= ownFrom && start <= ownTo;
    if (!owned && !inOwnBlock) out.emplace_back(inside.substr(start, i + 1 - start));
    start = std::string::npos;
  }
  return out;
}

std::size_t count(std::string_view text, std::string_view what) {
  std::size_t n = 0;
  for (std::size_t at = text.find(what); at != std::string_view::npos; at = text.find(what, at + 1)) n++;
  return n;
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  if (!std::getenv("VODARURER_FUZZ_CHECKCONF")) checkBindConfig = [](const std::string&) -> Status { return {}; };
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static const fuzz::ScratchFolder folder;
  std::string_view input = fuzz::asText(data, size);
  std::vector<std::string> slaves;
  for (auto s : fuzz::splitParts(fuzz::takeLine(input), ",")) slaves.emplace_back(s);
  const std::string old(input);
  const auto span = optionsSpan(old);
  if (!span) return -1;

  folder.clear();
  const std::string conf = folder.write("named.conf", old);
  clearRejected(conf);
  logging::Capture quiet;
  const EnsureOutcome first = EnsureBindOptionsSlaves(conf, slaves);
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

  const std::string before = old.substr(0, span->open + 1), after = old.substr(span->close);
  FUZZ_CHECK(edited.size() >= before.size() + after.size() && edited.starts_with(before) && edited.ends_with(after),
             "bytes outside the options block changed:\n" + edited);
  const std::string_view inside =
      std::string_view(edited).substr(before.size(), edited.size() - before.size() - after.size());
  FUZZ_CHECK(count(inside, kManagedBegin) == 1 && count(inside, kManagedEnd) == 1,
             "the options block holds other than one managed block:\n" + edited);
  const std::string_view oldInside = std::string_view(old).substr(span->open + 1, span->close - span->open - 1);
  for (const auto& statement : adminStatements(oldInside)) {
    FUZZ_CHECK(inside.find(statement) != std::string_view::npos,
               "the administrator's statement " + shown(statement) + " is lost:\n" + edited);
  }

  const EnsureOutcome second = EnsureBindOptionsSlaves(conf, slaves);
  FUZZ_CHECK(!second.error && !second.changed && folder.read("named.conf") == edited,
             "the edit applied twice differs from once:\n" + edited + "\nthen\n" + folder.read("named.conf") +
                 (second.error ? "\nerror: " + second.error->message() : ""));
  return 0;
}
