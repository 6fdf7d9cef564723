// The BIND options editor over one named.conf: the first line of the input is
// the slave list (comma-separated), the rest is the file. Inputs without an
// options block in the file itself are not run (the editor would look for
// one in the files it includes).
//
// A failed or empty edit leaves the file as it was; an edit changes nothing
// before the block's opening brace or from its closing brace on; the block
// then holds exactly one managed block, whatever markers the input held in
// its comments and strings; and the same edit again changes nothing.
//
// With VODARURER_FUZZ_CHECKCONF set, the real named-checkconf judges every
// edit: an input it accepts must never be turned into one it rejects.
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

  const EnsureOutcome second = EnsureBindOptionsSlaves(conf, slaves);
  FUZZ_CHECK(!second.error && !second.changed && folder.read("named.conf") == edited,
             "the edit applied twice differs from once:\n" + edited + "\nthen\n" + folder.read("named.conf") +
                 (second.error ? "\nerror: " + second.error->message() : ""));
  return 0;
}
