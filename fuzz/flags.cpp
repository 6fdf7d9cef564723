// The command-line flag parser: arguments are the input cut at NUL bytes.
// A successful parse leaves the positional arguments as a tail of the input
// and writes nothing; the values it found, written out again in one
// canonical form, parse to the same values. A failure writes its message
// and then the usage.
#include <sstream>

#include "fuzz_support.h"
#include "support/flags.h"

using namespace vodarurer;
using fuzz::shown;

namespace {

struct Parsed {
  std::string config;
  bool verbose = false, version = false, unsafe = false;
  std::int64_t ttl = 0;
  std::vector<std::string> rest;
  std::string output;
  Status status;

  bool sameValues(const Parsed& o) const {
    return config == o.config && verbose == o.verbose && version == o.version && unsafe == o.unsafe &&
           ttl == o.ttl && rest == o.rest;
  }
};

// The agent's flags (without -h, so that the parser's own help path runs too)
// and an integer one.
Parsed parse(const std::vector<std::string>& args) {
  Parsed p;
  std::ostringstream out;
  support::FlagSet fs("prog", out);
  fs.stringVar(&p.config, "c", "", "Path to configuration file");
  fs.stringVar(&p.config, "config", "", "Path to configuration file");
  fs.boolVar(&p.verbose, "v", false, "Verbose");
  fs.boolVar(&p.version, "version", false, "Print version information and exit");
  fs.boolVar(&p.unsafe, "allow-unsafe-config-path", false, "Allow config files outside safe directories");
  fs.intVar(&p.ttl, "ttl", 900, "$TTL `seconds`");
  p.status = fs.parse(args);
  p.rest = fs.args();
  p.output = out.str();
  return p;
}

std::string joined(const std::vector<std::string>& args) {
  std::string out;
  for (const auto& a : args) out += shown(a) + " ";
  return out;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::vector<std::string> args;
  if (size > 0) {
    for (auto part : fuzz::splitParts(fuzz::asText(data, size), std::string_view("\0", 1))) args.emplace_back(part);
  }
  const Parsed first = parse(args);
  if (!first.status) {
    const std::string& message = first.status.error().message();
    if (support::FlagSet::isHelpRequested(first.status.error())) {
      FUZZ_CHECK(first.output.starts_with("Usage of prog:\n"), "help without usage for " + joined(args));
    } else {
      FUZZ_CHECK(first.output.starts_with(message + "\nUsage of prog:\n"),
                 "message and usage not written for " + joined(args) + ": " + shown(first.output));
    }
    return 0;
  }
  FUZZ_CHECK(first.output.empty(), "output on success for " + joined(args));
  FUZZ_CHECK(first.rest.size() <= args.size() &&
                 std::equal(first.rest.begin(), first.rest.end(), args.end() - std::ptrdiff_t(first.rest.size())),
             "positional arguments are not the tail of " + joined(args));
  const std::size_t flagCount = args.size() - first.rest.size();
  for (std::size_t i = 0; i < flagCount; i++) {
    // Everything before the tail is a flag, a flag's value, or the "--" ending them.
    const bool flagLike = args[i].size() >= 2 && args[i][0] == '-';
    const bool value = i > 0 && (args[i - 1] == "-c" || args[i - 1] == "--c" || args[i - 1] == "-config" ||
                                 args[i - 1] == "--config" || args[i - 1] == "-ttl" || args[i - 1] == "--ttl");
    FUZZ_CHECK(flagLike || value, "argument " + shown(args[i]) + " taken as a flag in " + joined(args));
  }

  std::vector<std::string> canonical = {"-config=" + first.config,
                                        std::string("--v=") + (first.verbose ? "true" : "false"),
                                        std::string("-version=") + (first.version ? "1" : "0"),
                                        std::string("--allow-unsafe-config-path=") + (first.unsafe ? "T" : "F"),
                                        "-ttl", std::to_string(first.ttl), "--"};
  canonical.insert(canonical.end(), first.rest.begin(), first.rest.end());
  const Parsed second = parse(canonical);
  FUZZ_CHECK(second.status && second.sameValues(first), "values do not survive a round trip for " + joined(args));
  return 0;
}
