#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json_fwd.hpp>

#include "config/config.h"
#include "controller/api.h"
#include "controller/form.h"
#include "netx/http_client.h"
#include "support/clock.h"
#include "support/error.h"

// The only way the program talks to the controller: form-encoded requests
// under /api/ with the server's token, bounded attempts with back-off, a
// size limit on every reply, and plain-language errors.
namespace vodarurer::controller {

inline constexpr std::string_view kDefaultUserAgent = "vodaRurer-Go/1.0";

// The reply limit of a request path (with its one leading slash).
std::size_t replyLimitFor(std::string_view path);

// Reads the whole body when it holds at most limit bytes; a longer one is
// an error, never returned in part.
Result<std::string> readBodyWithLimit(netx::Response& response, std::size_t limit, const std::string& url);

// A decoded reply's integer member: a JSON number (its fraction dropped) or
// a string holding a base-10 integer with optional blanks around it.
std::optional<std::int64_t> getIntField(const nlohmann::json& reply, const std::string& key);

// Not locked: one thread of control at a time uses it.
class Client : public API {
 public:
  std::string ControllerHost;  // host, optionally ":port"
  std::string Token;           // never written to a log line or an error
  std::string BindIP;
  bool AllowInsecureTLS = false;
  std::chrono::nanoseconds Timeout{0};         // one whole attempt
  std::chrono::nanoseconds ConnectTimeout{0};  // the TCP connect
  std::chrono::nanoseconds ReadTimeout{0};     // the wait for the response header
  std::chrono::nanoseconds WriteTimeout{0};    // the TLS handshake
  std::string UserAgent;
  std::shared_ptr<netx::HTTPClient> httpc;  // built on first use when absent
  // The clock of the back-off between attempts and of the bulk upload's
  // deadline.
  const support::Clock* clock = &support::systemClock();

  // Replaces the user agent with the trimmed value unless that is empty.
  void SetUserAgent(std::string_view value);
  std::string userAgent() const;

  // One request of method ("GET" or "POST") to https://<ControllerHost>/<path>,
  // up to 4 attempts; returns the reply body of a 2xx status.
  Result<std::string> request(const std::string& method, const std::string& path, const Form* form = nullptr);

  // The heartbeat: the reply's "message" trimmed and lower-cased ("recheck"
  // asks for a full re-upload); empty when it is not a string.
  Result<std::string> SendLastSeenMsg() override;
  Status SendVersion(const std::string& version) override;
  Status SendPanelInfo(const std::string& panel) override;
  Status SendDNSServerType(const std::string& engine) override;
  Result<std::vector<std::string>> FetchSlaveIPs() override;
  Result<std::set<std::string>> FetchControllerZones() override;
  // One request per zone; failures are logged and the loop goes on. The
  // error is that of the last failed zone.
  Status SendZonesRemoval(const std::vector<std::string>& zones) override;
  // Uploads the zones with their owners (owners may be absent) in chunks of
  // 1000 until the controller has acknowledged every one.
  Status bulkInsert(const std::vector<std::string>& zones, const OwnerMap* owners = nullptr) override;

 private:
  Status post(const std::string& path, const std::string& field, const std::string& value);
};

// A client for the configured controller. Logs a warning at once when
// certificate verification is switched off.
Client NewFromConfig(const config::Config& cfg);

}  // namespace vodarurer::controller
