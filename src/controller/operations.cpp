#include <nlohmann/json.hpp>

#include "controller/client.h"
#include "logging/logging.h"
#include "support/utf8.h"

namespace vodarurer::controller {

using nlohmann::json;

namespace {

Result<json> decode(const std::string& body) {
  try {
    return json::parse(body);
  } catch (const json::exception& e) {
    return fail(std::string("decode reply: ") + e.what());
  }
}

}  // namespace

Status Client::post(const std::string& path, const std::string& field, const std::string& value) {
  Form form{{field, value}};
  auto reply = request("POST", path, &form);
  if (!reply) return fail(reply.error());
  return {};
}

Result<std::string> decodeLastSeenReply(const std::string& body) {
  auto decoded = decode(body);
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

Result<std::set<std::string>> decodeControllerZones(const std::string& body) {
  auto decoded = decode(body);
  if (!decoded) return fail(decoded.error());
  std::set<std::string> zones;
  if (decoded->is_null()) return zones;
  if (!decoded->is_array()) return fail("decode reply: the zone list is not a JSON array");
  for (const json& item : *decoded) {
    if (item.is_null()) continue;
    if (!item.is_object()) return fail("decode reply: a zone list entry is not a JSON object");
    auto zone = item.find("zone");
    if (zone != item.end() && zone->is_string()) zones.insert(zone->get<std::string>());
  }
  return zones;
}

Result<std::string> Client::SendLastSeenMsg() {
  auto reply = request("GET", "/api/last_seen");
  if (!reply) return fail(reply.error());
  return decodeLastSeenReply(*reply);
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

Result<std::set<std::string>> Client::FetchControllerZones() {
  auto reply = request("GET", "/api/zones/agent");
  if (!reply) return fail(reply.error());
  return decodeControllerZones(*reply);
}

Status Client::SendZonesRemoval(const std::vector<std::string>& zones) {
  std::optional<Error> last;
  for (const std::string& zone : zones) {
    Form form{{"zone", zone}};
    if (auto reply = request("POST", "/api/zones/delete", &form); !reply) {
      logging::print("[controller] zones/delete {}: {}", zone, reply.error().message());
      last = reply.error();
    }
  }
  if (last) return fail(*last);
  return {};
}

}  // namespace vodarurer::controller
