#include <charconv>
#include <cmath>
#include <limits>

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include "controller/client.h"
#include "controller/reply.h"
#include "logging/logging.h"
#include "panel/panel.h"
#include "support/textfmt.h"
#include "support/utf8.h"

namespace vodarurer::controller {

using nlohmann::json;

namespace {

constexpr std::size_t kChunkSize = 1000;
constexpr int kMaxRoundsWithoutProgress = 4;

std::optional<std::int64_t> parseInteger(std::string_view text) {
  if (text.starts_with('+')) {
    text.remove_prefix(1);
    if (text.starts_with('-')) return std::nullopt;
  }
  std::int64_t value = 0;
  auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (ec != std::errc() || end != text.data() + text.size() || text.empty()) return std::nullopt;
  return value;
}

std::int64_t truncateToInt64(double d) {
  constexpr double lo = double(std::numeric_limits<std::int64_t>::min());
  constexpr double hi = double(std::numeric_limits<std::int64_t>::max());
  if (d <= lo) return std::numeric_limits<std::int64_t>::min();
  if (d >= hi) return std::numeric_limits<std::int64_t>::max();
  return std::int64_t(std::trunc(d));
}

std::int64_t saturatingAdd(std::int64_t a, std::int64_t b) {
  std::int64_t sum = 0;
  if (!__builtin_add_overflow(a, b, &sum)) return sum;
  return b > 0 ? std::numeric_limits<std::int64_t>::max() : std::numeric_limits<std::int64_t>::min();
}

std::string ownerOf(const OwnerMap* owners, const std::string& zone) {
  if (!owners) return std::string(panel::kUnknown);
  auto it = owners->find(zone);
  if (it == owners->end()) return std::string(panel::kUnknown);
  std::string owner(support::trimUnicodeSpace(it->second));
  return owner.empty() ? std::string(panel::kUnknown) : owner;
}

}  // namespace

Result<Acknowledgement> readAcknowledgement(const std::string& body, std::size_t n) {
  Acknowledgement ack{std::int64_t(n)};
  // Read leniently: a stray invalid byte must not turn a refusal into a
  // reply that is not JSON, which would count the whole chunk as taken.
  auto decoded = decodeLenient(body);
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
  if (it->is_number()) return truncateToInt64(it->get<double>());
  if (it->is_string()) return parseInteger(support::trimUnicodeSpace(it->get_ref<const std::string&>()));
  return std::nullopt;
}

UploadOutcome Client::bulkInsert(const std::vector<std::string>& zones, const OwnerMap* owners,
                                support::Clock::TimePoint until) {
  // Acknowledged zones are always the first ones of a chunk, so the pending
  // zones are the caller's list from `next` on; the list itself is not touched.
  UploadOutcome out;
  std::size_t& next = out.acknowledged;
  int roundsWithoutProgress = 0;
  std::optional<support::Clock::TimePoint::duration> lastChunkTook;
  while (next < zones.size()) {
    const std::size_t pending = zones.size() - next;
    // Another chunk only when one like the last ends in time: what remains
    // is offered again on the caller's next pass.
    const auto started = clock->now();
    if (lastChunkTook && (until - started) < *lastChunkTook) break;
    const std::size_t n = std::min(kChunkSize, pending);
    Form form;
    for (std::size_t i = 0; i < n; i++) {
      const std::string& zone = zones[next + i];
      form[fmt::format("zone[{}]", i + 1)] = zone;
      form[fmt::format("owner[{}]", i + 1)] = ownerOf(owners, zone);
    }
    auto reply = request("POST", "/api/zones/bulk_insert", &form, Retry::notAfterATimeOut);
    if (!reply) {
      out.error = reply.error();
      return out;
    }
    lastChunkTook = clock->now() - started;
    auto ack = readAcknowledgement(*reply, n);
    if (!ack) {
      out.error = ack.error();
      return out;
    }
    std::int64_t acknowledged = std::clamp<std::int64_t>(ack->acknowledged, 0, std::int64_t(n));
    if (ack->rejected > 0) {
      logging::print("[controller] bulk_insert partial failure chunk={} acknowledged={} rejected={} pending={}", n,
                     acknowledged, ack->rejected, pending);
    }
    if (acknowledged > 0) {
      next += std::size_t(acknowledged);
      roundsWithoutProgress = 0;
      continue;
    }
    if (++roundsWithoutProgress >= kMaxRoundsWithoutProgress) {
      out.error = Error(fmt::format("bulk_insert made no progress: pending={} last_acknowledged=0 no_progress_rounds={}",
                                    pending, roundsWithoutProgress));
      return out;
    }
  }
  return out;
}

}  // namespace vodarurer::controller
