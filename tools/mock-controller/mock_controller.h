#pragma once

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <fstream>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include <nlohmann/json.hpp>

#include "support/error.h"

namespace httplib {
class SSLServer;
struct Request;
struct Response;
}  // namespace httplib

// A stand-in for the controller: every API endpoint the agent calls, served
// over HTTPS on a loopback address, with the per-server token checked, the
// zones it receives kept with their owners, and answers that tests (or, at
// run time, the control endpoints under /_mock/) can change.
namespace vodarurer::mock {

struct MockOptions {
  std::string host = "127.0.0.1";
  int port = 0;  // 0: a free port chosen by the system
  std::string certFile;
  std::string keyFile;
  // Authorities whose client certificates are required of every client;
  // empty: none is asked for.
  std::string clientCAFile;
  std::string token;
  std::string recordFile;  // one JSON line per request; empty: kept in memory only
  std::vector<std::string> slaveIPs;
  std::string heartbeat = "ok";
  // How long every API request waits before it is answered, as if the
  // controller were that far away.
  std::chrono::milliseconds latency{0};
  // "etag" or "last-modified": the zone list carries that validator, and a
  // request asking about the list it names, unchanged since, is answered
  // 304 Not Modified. Empty: neither, as a controller that knows none.
  std::string zoneListValidator;
};

// How a scripted reply stops after its first cutAfter body bytes (the
// header announced the whole body).
enum class Cut {
  close,  // the connection is closed in order
  reset,  // the connection is reset (RST)
  stall,  // nothing more is sent for `stall`, then the connection is closed
};

// An answer to one request of a path, taken before the endpoint's own
// behaviour. Without a body, a 2xx status lets the endpoint answer as usual
// (its work done, its body sent), any other status is sent with an empty
// body and the request is otherwise ignored; with a body, that body is sent
// and the request ignored.
struct ScriptedReply {
  int status = 200;
  std::optional<std::string> body;
  std::map<std::string, std::string> headers;  // sent besides the usual ones (e.g. Location)
  std::chrono::milliseconds delay{0};   // before the header is sent
  std::optional<std::size_t> cutAfter;  // body bytes sent before the reply stops
  Cut cut = Cut::close;
  std::chrono::milliseconds stall{0};
  // Only for a request whose form names this zone ("zone" field); others
  // of the path pass it by.
  std::optional<std::string> zone;
};

// Shorthands for the common scripted replies.
ScriptedReply statusReply(int status);
ScriptedReply bodyReply(std::string body, int status = 200);
ScriptedReply delayedReply(std::chrono::milliseconds delay);
ScriptedReply cutReply(std::string body, std::size_t cutAfter, Cut how = Cut::close);

class MockController {
 public:
  explicit MockController(MockOptions options);
  ~MockController();
  MockController(const MockController&) = delete;
  MockController& operator=(const MockController&) = delete;

  // Binds and starts serving on a thread of its own.
  Status start();
  void stop();

  // Faults of the whole server. Connections are dropped and the port is
  // closed, so that connecting is refused, until acceptConnections listens
  // on the same port again.
  void refuseConnections();
  Status acceptConnections();
  // Drops every connection and serves with this certificate from now on.
  Status useCertificate(const std::string& certFile, const std::string& keyFile);
  // Drops every connection and from now on requires a client certificate
  // from the authorities of the file (none asked for when empty).
  Status requireClientCertificates(const std::string& caFile);
  int port() const { return port_; }
  // "host:port", the controller address a configuration names.
  std::string address() const;

  // The next `times` requests of path get this reply, after any queued before.
  void script(const std::string& path, ScriptedReply reply, int times = 1);
  void setHeartbeat(std::string message);
  void setSlaveIPs(std::vector<std::string> ips);
  // Bulk uploads take at most this many zones of each chunk (the first
  // ones); nullopt takes all.
  void setAckLimit(std::optional<std::size_t> limit);
  void setLatency(std::chrono::milliseconds latency);
  void setZoneListValidator(std::string validator);

  std::map<std::string, std::string> zones() const;  // zone -> owner
  // When an upload holding the zone was received, waiting for one until the
  // deadline; none when none came.
  std::optional<std::chrono::steady_clock::time_point> waitForZone(const std::string& zone,
                                                                   std::chrono::steady_clock::time_point deadline);
  std::vector<nlohmann::json> requests() const;      // as recorded
  nlohmann::json state() const;                      // settings and reported facts

 private:
  struct Outcome {
    int status = 200;
    std::string body;
    std::string contentType = "application/json";
    std::map<std::string, std::string> headers;
  };

  using Form = std::map<std::string, std::string>;

  void handle(const httplib::Request& req, httplib::Response& res, const std::string& body);
  // Sends the outcome, stopping early as the scripted reply says.
  void send(const httplib::Request& req, httplib::Response& res, const Outcome& out, const ScriptedReply* scripted);
  Status listen();
  // Stops serving (connections dropped, the port closed) but keeps the state.
  void halt();
  void dropConnections() const;
  Outcome answerApi(const httplib::Request& req, const Form& form);
  Outcome answerControl(const httplib::Request& req, const std::string& body);
  Outcome bulkInsert(const Form& form);
  // The zone list as served; mu_ held.
  const std::string& zoneList();
  // The zone list's answer to this request: the list with its validator, or
  // 304 when the request names the list as it stands; mu_ held.
  Outcome zoneListReply(const httplib::Request& req);
  // The zones changed: a new list, a new version; mu_ held.
  void zonesChanged();
  std::optional<ScriptedReply> takeScript(const std::string& path, const Form& form);
  // `arrived`: when the request came in; recorded as milliseconds since the server was made.
  void record(const httplib::Request& req, const Form& form, bool authorized, int status, bool scripted,
              std::chrono::steady_clock::time_point arrived);
  std::chrono::milliseconds latency() const;
  // Waits, unless the server is being stopped.
  void pause(std::chrono::milliseconds delay);

  MockOptions options_;
  const std::chrono::steady_clock::time_point made_ = std::chrono::steady_clock::now();
  std::unique_ptr<httplib::SSLServer> server_;
  std::thread thread_;
  int port_ = 0;

  mutable std::mutex mu_;
  std::condition_variable stopping_;
  bool stopped_ = false;
  bool halting_ = false;
  std::size_t inFlight_ = 0, mostInFlight_ = 0;
  std::map<std::string, std::deque<ScriptedReply>> scripts_;
  std::optional<std::size_t> ackLimit_;
  std::map<std::string, std::string> zones_;
  std::map<std::string, std::chrono::steady_clock::time_point> received_;  // when each zone was stored last
  std::condition_variable stored_;
  std::optional<std::string> zoneList_;
  std::uint64_t zoneListVersion_ = 1;
  // Seconds since the epoch; a change moves it on by at least a second, so
  // that a Last-Modified date never names two lists.
  std::int64_t zoneListModified_ = 0;
  std::map<std::string, std::string> reported_;  // version, panel, dns_server_type
  std::vector<nlohmann::json> requests_;
  std::ofstream recordStream_;
};

}  // namespace vodarurer::mock
