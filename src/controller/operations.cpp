#include <atomic>
#include <thread>

#include <nlohmann/json.hpp>

#include "controller/client.h"
#include "controller/reply.h"
#include "controller/zone_list.h"
#include "logging/logging.h"
#include "support/textfmt.h"
#include "support/utf8.h"

namespace vodarurer::controller {

using nlohmann::json;

namespace {

// Delete requests in flight at once.
constexpr std::size_t kRemovalsInFlight = 16;

}  // namespace

Status Client::post(const std::string& path, const std::string& field, const std::string& value) {
  Form form{{field, value}};
  auto reply = request("POST", path, &form);
  if (!reply) return fail(reply.error());
  return {};
}

Result<std::string> decodeLastSeenReply(const std::string& body) {
  auto decoded = decodeLenient(body);
  if (!decoded) return fail(decoded.error());
  if (decoded->is_null()) return std::string();
  if (!decoded->is_object()) return fail("decode reply: the heartbeat reply is not a JSON object");
  auto it = decoded->find("message");
  if (it == decoded->end() || !it->is_string()) return std::string();
  return support::toLowerUnicode(support::trimUnicodeSpace(it->get_ref<const std::string&>()));
}

std::vector<std::string> splitSlaveIPs(std::string_view body) {
  std::string_view text = support::trimUnicodeSpace(body);
  std::vector<std::string> ips;
  if (text.empty()) return ips;
  // Empty pieces stay: the list is passed on exactly as the controller sent it.
  std::size_t start = 0;
  for (;;) {
    std::size_t comma = text.find(',', start);
    std::string_view piece = text.substr(start, comma == std::string_view::npos ? text.npos : comma - start);
    ips.emplace_back(support::trimUnicodeSpace(piece));
    if (comma == std::string_view::npos) return ips;
    start = comma + 1;
  }
}

Result<std::string> Client::SendLastSeenMsg() {
  auto reply = request("GET", "/api/last_seen");
  if (!reply) return fail(reply.error());
  // A reply that does not decode is quoted in the error.
  auto message = decodeLastSeenReply(*reply);
  if (!message) return fail(withoutToken(message.error()));
  return message;
}

Status Client::SendVersion(const std::string& version) { return post("/api/version", "version", version); }

Status Client::SendPanelInfo(const std::string& panel) {
  return post("/api/servers/send-panel-info", "panel", panel);
}

Status Client::SendDNSServerType(const std::string& engine) {
  return post("/api/servers/send-dns-server-type", "dns_server_type", engine);
}

Result<std::vector<std::string>> Client::FetchSlaveIPs() {
  auto reply = request("GET", "/api/zones/nodes_ips/raw");
  if (!reply) return fail(reply.error());
  return splitSlaveIPs(*reply);
}

Result<ControllerZones> Client::FetchControllerZones(std::size_t knownZones) {
  Conditional conditional;
  if (keptZoneList_) conditional.asked = keptZoneList_->validators;
  ControllerZones zones;
  auto read = [&zones](std::istream& body) -> Status {
    auto decoded = decodeZoneList(body);
    if (!decoded) return fail(decoded.error());
    zones = std::make_shared<const support::NameList>(std::move(*decoded));
    return {};
  };
  auto st = exchange("GET", "/api/zones/agent", nullptr, zoneListLimit(knownZones), read, Retry::transient,
                     &conditional);
  if (!st) return fail(st.error());
  // Only a question asked about the kept list gets a 304 through (exchange).
  if (conditional.notModified) return keptZoneList_->zones;
  // A list sent again unchanged is the object given before, so that what the
  // caller worked out from it stands, with or without validators.
  if (keptZoneList_ && *keptZoneList_->zones == *zones) zones = keptZoneList_->zones;
  keptZoneList_ = KeptZoneList{conditional.received, zones};
  return zones;
}

Status Client::SendZonesRemoval(const std::vector<std::string>& zones) {
  // The controller takes one zone per request; with a controller some way
  // off, thousands of them one after another would keep the loop (and its
  // heartbeat) waiting for minutes. So a few go at once, each on a kept-alive
  // connection of its own, and each with its own attempts.
  std::vector<std::optional<Error>> failures(zones.size());
  std::atomic<std::size_t> next{0};
  auto removeNext = [&] {
    for (std::size_t i; (i = next.fetch_add(1)) < zones.size();) {
      Form form{{"zone", zones[i]}};
      if (auto reply = request("POST", "/api/zones/delete", &form); !reply) {
        logging::print("[controller] zones/delete {}: {}", zones[i], support::logText(reply.error().message()));
        failures[i] = reply.error();
      }
    }
  };
  httpClient();  // built before the requests share it
  {
    std::vector<std::jthread> helpers;
    for (std::size_t n = 1; n < std::min(kRemovalsInFlight, zones.size()); n++) helpers.emplace_back(removeNext);
    removeNext();
  }
  // The error of the last zone, in the order given, that failed.
  for (auto it = failures.rbegin(); it != failures.rend(); ++it) {
    if (*it) return fail(**it);
  }
  return {};
}

}  // namespace vodarurer::controller
