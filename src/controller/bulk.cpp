/*
 * Uploads zones with their owners as numbered form fields and reads how many the controller took.
 * bulkInsert supplies the sender, and uploadInChunks calls it with the range of each chunk;
 * readAcknowledgement turns a reply into counts, which getIntField accepts as numbers or as text.
 * A failed request or a refusal comes back as the sender's error.
 */
#include <cmath>
#include <limits>

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include "controller/chunked_upload.h"
#include "controller/client.h"
#include "controller/reply.h"
#include "panel/owner_map.h"
#include "support/integer_text.h"
#include "support/textfmt.h"
#include "support/utf8.h"

namespace vodarurer::controller {

using nlohmann::json;

namespace {

std::int64_t truncateToInt64(double d) {
  constexpr double lo = double(std::numeric_limits<std::int64_t>::min());
  // This rounds up to 2^63, one more than the largest int64, so the test below must be >= to keep
  // the cast in range.
  constexpr double hi = double(std::numeric_limits<std::int64_t>::max());
  if (d <= lo) return std::numeric_limits<std::int64_t>::min();
  if (d >= hi) return std::numeric_limits<std::int64_t>::max();
  return std::int64_t(std::trunc(d));
}

std::int64_t saturatingAdd(std::int64_t a, std::int64_t b) {
  std::int64_t sum = 0;
  if (!__builtin_add_overflow(a, b, &sum)) return sum;
  // Two numbers overflow only when their signs agree, so b alone tells which limit was passed.
  return b > 0 ? std::numeric_limits<std::int64_t>::max() : std::numeric_limits<std::int64_t>::min();
}

}  // namespace

Result<Acknowledgement> readAcknowledgement(const std::string& body, std::size_t n) {
  Acknowledgement ack{std::int64_t(n)};
  // Read leniently: a stray invalid byte must not turn a refusal into a
  // reply that is not JSON, which would count the whole chunk as taken.
  auto decoded = decodeLenient(body);
  // A body that is not JSON, or is an array or a plain value, counts all n zones. A null goes on
  // with an empty message and fails.
  if (!decoded || !(decoded->is_object() || decoded->is_null())) return ack;
  const json& reply = *decoded;
  std::string message;
  if (reply.is_object()) {
    auto it = reply.find("message");
    if (it != reply.end() && it->is_string()) message = it->get<std::string>();
  }
  if (support::toLowerUnicode(message) != "ok") return fail("bulk_insert message: " + message);
  auto accepted = getIntField(reply, "accepted");
  auto skipped = getIntField(reply, "skipped");
  // Both counts are needed: accepted 990 and skipped 10 give 1000. With one missing, received is
  // used, and without that n stands.
  if (accepted && skipped) {
    ack.acknowledged = saturatingAdd(*accepted, *skipped);
  } else if (auto received = getIntField(reply, "received")) {
    ack.acknowledged = *received;
  }
  ack.rejected = getIntField(reply, "rejected").value_or(0);
  return ack;
}

std::optional<std::int64_t> getIntField(const json& reply, const std::string& key) {
  if (!reply.is_object()) return std::nullopt;
  auto it = reply.find(key);
  if (it == reply.end()) return std::nullopt;
  if (it->is_number_integer() && !it->is_number_unsigned()) return it->get<std::int64_t>();
  // A parsed non-negative integer is unsigned in nlohmann and comes here: 1000 stays exact, and
  // one beyond int64 is capped instead of wrapping.
  if (it->is_number()) return truncateToInt64(it->get<double>());
  if (it->is_string()) {
    auto n = support::parseDecimal(support::trimUnicodeSpace(it->get_ref<const std::string&>()));
    return n ? std::optional(*n) : std::nullopt;
  }
  return std::nullopt;
}

UploadOutcome Client::bulkInsert(const std::vector<std::string>& zones, const OwnerMap* owners,
                                support::Clock::TimePoint until, const UploadProgress& progress) {
  auto send = [&](std::size_t first, std::size_t count) -> Result<Acknowledgement> {
    Form form;
    for (std::size_t i = 0; i < count; i++) {
      const std::string& zone = zones[first + i];
      // Numbering restarts at 1 in each chunk: with first at 1000, zone[1] is zones[1000].
      form[fmt::format("zone[{}]", i + 1)] = zone;
      form[fmt::format("owner[{}]", i + 1)] = panel::ownerIn(owners, zone);
    }
    auto reply = request("POST", "/api/zones/bulk_insert", &form, Retry::notAfterATimeOut);
    if (!reply) return fail(reply.error());
    // A refusal's "message" is quoted in the error.
    auto taken = readAcknowledgement(*reply, count);
    if (!taken) return fail(withoutToken(taken.error()));
    return taken;
  };
  return uploadInChunks(zones.size(), until, *clock, send, progress);
}

}  // namespace vodarurer::controller
