#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <istream>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json_fwd.hpp>

#include "config/config.h"
#include "controller/api.h"
#include "controller/chunked_upload.h"
#include "controller/conditional.h"
#include "controller/form.h"
#include "netx/http_client.h"
#include "support/clock.h"
#include "support/error.h"
#include "support/system.h"

// The only way the program talks to the controller: form-encoded requests
// under /api/ with the server's token, bounded attempts with back-off, a
// size limit on every reply, and plain-language errors.
namespace vodarurer::controller {

inline constexpr std::string_view kDefaultUserAgent = "vodaRurer-Go/1.0";

// The reply limit of a request path (with its one leading slash).
std::size_t replyLimitFor(std::string_view path);

// A decoded reply's integer member: a JSON number (its fraction dropped) or
// a string holding a base-10 integer with optional blanks around it.
std::optional<std::int64_t> getIntField(const nlohmann::json& reply, const std::string& key);

// What the operations make of a reply body, apart from the requests, so that
// any body can be put through them.
Result<std::string> decodeLastSeenReply(const std::string& body);
std::vector<std::string> splitSlaveIPs(std::string_view body);

// What a bulk_insert reply says the controller took of a chunk of n zones.
Result<Acknowledgement> readAcknowledgement(const std::string& body, std::size_t n);

// Not locked: one thread of control at a time uses it, except that
// SendZonesRemoval makes several requests at once through the one HTTP
// client (which is safe to share) and changes nothing else.
class Client : public API {
 public:
  std::string ControllerHost;  // host, optionally ":port"
  std::string Token;           // never written to a log line or an error
  std::string BindIP;
  bool AllowInsecureTLS = false;
  std::string PinnedKeys;  // as netx::TLSOptions takes them; empty: none
  std::optional<netx::ClientIdentity> Identity;
  std::chrono::nanoseconds Timeout{0};         // one whole attempt
  std::chrono::nanoseconds ConnectTimeout{0};  // the TCP connect
  std::chrono::nanoseconds ReadTimeout{0};     // the wait for the response header
  std::chrono::nanoseconds WriteTimeout{0};    // the TLS handshake
  std::string UserAgent;
  std::shared_ptr<netx::HTTPClient> httpc;  // built on first use when absent
  // The clock of the back-off between attempts and of the bulk upload's
  // deadline.
  const support::Clock* clock = &support::systemClock();
  // Told of every finished request, with its error when it failed: the
  // daemon counts failures and takes each answer as a sign of progress.
  std::function<void(const Error* failure)> afterRequest;

  // Replaces the user agent with the trimmed value unless that is empty.
  void SetUserAgent(std::string_view value);
  // What its HTTP client checks of the controller and shows of itself.
  netx::TLSOptions tlsOptions() const;
  std::string userAgent() const;

  // Which failures another attempt may mend.
  enum class Retry {
    transient,         // every transient failure
    notAfterATimeOut,  // none after a time-out: the request may have done its work
  };
  // One request of method ("GET" or "POST") to https://<ControllerHost>/<path>,
  // up to 4 attempts; returns the reply body of a 2xx status.
  Result<std::string> request(const std::string& method, const std::string& path, const Form* form = nullptr,
                              Retry retry = Retry::transient);

  // The heartbeat: the reply's "message" trimmed and lower-cased ("recheck"
  // asks for a full re-upload); empty when it is not a string.
  Result<std::string> SendLastSeenMsg() override;
  Status SendVersion(const std::string& version) override;
  Status SendPanelInfo(const std::string& panel) override;
  Status SendDNSServerType(const std::string& engine) override;
  Result<std::vector<std::string>> FetchSlaveIPs() override;
  // The reply may take zoneListLimit(knownZones) bytes. A reply with an
  // ETag or Last-Modified is kept, and the next request asks whether the
  // list changed since: a 304 Not Modified gives the kept list again,
  // nothing decoded. A 304 to a request that asked nothing is asked again
  // at once past every cache (Cache-Control: no-cache); a second one is an
  // error, told to afterRequest like any failed request.
  Result<ControllerZones> FetchControllerZones(std::size_t knownZones) override;
  // One request per zone, up to 16 of them in flight at once; failures are
  // logged and the others go on. The error is that of the last zone, in the
  // order given, whose request failed.
  Status SendZonesRemoval(const std::vector<std::string>& zones) override;
  // Chunks of 1000 (chunked_upload.h); each one bounded by the request's own
  // time limits, and not repeated when its reply is late (the controller may
  // have stored it already): the zones stay the caller's to offer on a later
  // pass.
  UploadOutcome bulkInsert(const std::vector<std::string>& zones, const OwnerMap* owners = nullptr,
                           support::Clock::TimePoint until = support::Clock::TimePoint::max(),
                           const UploadProgress& progress = {}) override;

 private:
  // Takes the body of a 2xx reply as it arrives, invalid UTF-8 already
  // replaced; an error it returns is final (a read failure under it is
  // not: the attempt is repeated, and the reader called again).
  using ReplyReader = std::function<Status(std::istream& body)>;

  // httpc, built first when absent.
  netx::HTTPClient& httpClient();
  // The error with the token, in every form a controller may quote it in,
  // replaced (redaction.h): the token goes no further than the request.
  Error withoutToken(const Error& error) const;
  Status post(const std::string& path, const std::string& field, const std::string& value);
  // One request with its attempts, then the listener told.
  // A conditional request asks with its validators and takes a 304 as an
  // answer (the reader not called).
  Status exchange(const std::string& method, const std::string& path, const Form* form,
                  std::optional<std::size_t> limit, const ReplyReader& read, Retry retry = Retry::transient,
                  Conditional* conditional = nullptr);
  Status attempts(const std::string& method, const std::string& path, const Form* form,
                  std::optional<std::size_t> limit, const ReplyReader& read, Retry retry, Conditional* conditional);

  // The last zone list, and how its reply can be asked about again (no
  // validators: it cannot).
  struct KeptZoneList {
    Validators validators;
    ControllerZones zones;
  };
  std::optional<KeptZoneList> keptZoneList_;
};

// A client for the configured controller, its TLS as tlsOptionsFor reads
// it from the system's files (whose error it returns). Logs a warning at
// once when certificate verification is switched off.
Result<Client> NewFromConfig(const config::Config& cfg, const support::System& system = {});

}  // namespace vodarurer::controller
