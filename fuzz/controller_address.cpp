// Controller address sanitising: what comes out is what the client will use
// as host (trimmed), and a host without "/" or quotes is stable: sanitising
// it again changes nothing.
#include "config/config.h"
#include "fuzz_support.h"
#include "logging/logging.h"
#include "support/utf8.h"

using namespace vodarurer;
using fuzz::shown;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  logging::Capture quiet;
  const std::string_view input = fuzz::asText(data, size);
  const std::string host(support::trimUnicodeSpace(config::sanitizeController(input)));
  const std::string again(support::trimUnicodeSpace(config::sanitizeController(host)));
  // A "/" or a quote stays only in what is no host at all (one trailing "/"
  // and one pair of quotes go each time).
  if (host.find_first_of("/\"") == std::string::npos) {
    FUZZ_CHECK(again == host, shown(input) + " gave " + shown(host) + ", then " + shown(again));
  }
  if (support::trimUnicodeSpace(input).empty()) FUZZ_CHECK(host.empty(), "a blank address gave " + shown(host));
  // Through a configuration line the address reaches the same result, as
  // long as nothing in it looks like a comment or ends the line.
  if (input.find_first_of("\"#/*\r\n") == std::string_view::npos) {
    const auto cfg = config::parseConfig("controller_url=" + std::string(input) + "\n", config::LoadProbes{});
    FUZZ_CHECK(support::trimUnicodeSpace(cfg.Controller) == host,
               shown(input) + " in a file gave " + shown(cfg.Controller) + ", alone " + shown(host));
  }
  return 0;
}
