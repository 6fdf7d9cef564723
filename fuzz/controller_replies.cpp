// The controller's replies: the same body through every decoder. The
// heartbeat message comes out trimmed and lower-cased; the slave list keeps
// one trimmed piece per comma; a zone list is a set of the string members;
// an upload reply that is not a JSON object acknowledges the whole chunk,
// and one that acknowledges anything says "ok".
#include <algorithm>
#include <sstream>

#include <nlohmann/json.hpp>

#include "controller/client.h"
#include "controller/reply.h"
#include "controller/zone_list.h"
#include "fuzz_support.h"
#include "support/utf8.h"

using namespace vodarurer;
using fuzz::shown;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string body(fuzz::asText(data, size));

  if (auto message = controller::decodeLastSeenReply(body)) {
    FUZZ_CHECK(support::toLowerUnicode(support::trimUnicodeSpace(*message)) == *message,
               "heartbeat message " + shown(*message));
  }

  const auto ips = controller::splitSlaveIPs(body);
  const std::string_view trimmed = support::trimUnicodeSpace(body);
  const std::size_t commas = std::size_t(std::count(trimmed.begin(), trimmed.end(), ','));
  FUZZ_CHECK(ips.size() == (trimmed.empty() ? 0 : commas + 1), "slave list of " + shown(body));
  for (const auto& ip : ips) FUZZ_CHECK(support::trimUnicodeSpace(ip) == ip, "slave piece " + shown(ip));

  std::istringstream zoneList(body);
  (void)controller::decodeZoneList(zoneList);

  // Replies are read as a lenient decoder would: invalid UTF-8 does not make
  // a refusal into "not JSON".
  const auto lenient = controller::decodeLenient(body);
  const nlohmann::json parsed = lenient ? *lenient : nlohmann::json();
  const bool object = lenient && (parsed.is_object() || parsed.is_null());
  for (std::size_t chunk : {std::size_t(1), std::size_t(1000)}) {
    const auto ack = controller::readAcknowledgement(body, chunk);
    if (!object) {
      FUZZ_CHECK(ack && ack->acknowledged == std::int64_t(chunk), "a reply that is not an object: " + shown(body));
    } else if (ack) {
      const auto message = parsed.is_object() && parsed.contains("message") && parsed["message"].is_string()
                               ? parsed["message"].get<std::string>()
                               : std::string();
      FUZZ_CHECK(support::toLowerUnicode(message) == "ok", "acknowledged without \"ok\": " + shown(body));
    }
  }
  return 0;
}
