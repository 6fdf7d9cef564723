#include <charconv>
#include <cmath>
#include <limits>

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include "controller/client.h"
#include "logging/logging.h"
#include "panel/panel.h"
#include "support/textfmt.h"
#include "support/utf8.h"

namespace vodarurer::controller {

using nlohmann::json;
using namespace std::chrono_literals;

namespace {

constexpr std::size_t kChunkSize = 1000;
constexpr auto kUploadDeadline = 120s;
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

struct Acknowledgement {
  std::int64_t acknowledged;
  std::int64_t rejected = 0;
};

// What the controller says it took of a chunk of n zones. A reply that is
// not a JSON object counts the whole chunk as taken.
Result<Acknowledgement> readAcknowledgement(const std::string& body, std::size_t n) {
  Acknowledgement ack{std::int64_t(n)};
  json reply = json::parse(body, nullptr, false);
  if (reply.is_discarded() || !(reply.is_object() || reply.is_null())) return ack;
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

}  // namespace

std::optional<std::int64_t> getIntField(const json& reply, const std::string& key) {
  if (!reply.is_object()) return std::nullopt;
  auto it = reply.find(key);
  if (it == reply.end()) return std::nullopt;
  if (it->is_number_integer() && !it->is_number_unsigned()) return it->get<std::int64_t>();
  if (it->is_number()) return truncateToInt64(it->get<double>());
  if (it->is_string()) return parseInteger(support::trimUnicodeSpace(it->get_ref<const std::string&>()));
  return std::nullopt;
}

Status Client::bulkInsert(const std::vector<std::string>& zones, const OwnerMap* owners) {
  // Acknowledged zones are always the first ones of a chunk, so the pending
  // zones are the caller's list from `next` on; the list itself is not touched.
  std::size_t next = 0;
  const auto deadline = clock->now() + kUploadDeadline;
  std::int64_t lastAcknowledged = 0;
  int roundsWithoutProgress = 0;
  while (next < zones.size()) {
    std::size_t pending = zones.size() - next;
    if (clock->now() > deadline) {
      return fail(fmt::format("bulk_insert timed out after {}: pending={} last_acknowledged={} no_progress_rounds={}",
                              support::formatDuration(kUploadDeadline), pending, lastAcknowledged,
                              roundsWithoutProgress));
    }
    std::size_t n = std::min(kChunkSize, pending);
    Form form;
    for (std::size_t i = 0; i < n; i++) {
      const std::string& zone = zones[next + i];
      form[fmt::format("zone[{}]", i + 1)] = zone;
      form[fmt::format("owner[{}]", i + 1)] = ownerOf(owners, zone);
    }
    auto reply = request("POST", "/api/zones/bulk_insert", &form);
    if (!reply) return fail(reply.error());
    auto ack = readAcknowledgement(*reply, n);
    if (!ack) return fail(ack.error());
    std::int64_t acknowledged = std::clamp<std::int64_t>(ack->acknowledged, 0, std::int64_t(n));
    if (ack->rejected > 0) {
      logging::print("[controller] bulk_insert partial failure chunk={} acknowledged={} rejected={} pending={}", n,
                     acknowledged, ack->rejected, pending);
    }
    if (acknowledged > 0) {
      next += std::size_t(acknowledged);
      lastAcknowledged = acknowledged;
      roundsWithoutProgress = 0;
      continue;
    }
    lastAcknowledged = 0;
    if (++roundsWithoutProgress >= kMaxRoundsWithoutProgress) {
      return fail(fmt::format("bulk_insert made no progress: pending={} last_acknowledged={} no_progress_rounds={}",
                              pending, lastAcknowledged, roundsWithoutProgress));
    }
  }
  return {};
}

}  // namespace vodarurer::controller
