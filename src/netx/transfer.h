#pragma once

#include <curl/curl.h>

#include <chrono>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "netx/failure.h"
#include "netx/url.h"
#include "netx/http_client.h"

// One request at a time on one libcurl easy handle, driven through a multi
// handle of its own so that the client can watch the phases (see
// HTTPClient). The multi handle's connection cache keeps the connection
// between requests.
namespace vodarurer::netx {

struct TransferConfig {
  PhaseLimits limits;
  std::optional<std::string> localAddress;
  const TLSOptions* tls = nullptr;  // read while the transfer starts
  std::string caFile;
  std::string caPath;
  const Resolver* resolver = nullptr;  // nullptr: libcurl resolves
};

class Transfer {
 public:
  Transfer();
  ~Transfer();
  Transfer(const Transfer&) = delete;
  Transfer& operator=(const Transfer&) = delete;

  // Sets the request up and starts it; the resolver looks the host up first
  // (that time counts towards the connect limit). Errors are causes,
  // without the method and URL.
  Status start(const Request& request, const URLParts& url, const TransferConfig& config);
  // Drives the transfer until the response header is complete.
  Status awaitHeaders();
  Result<std::size_t> readBody(char* buf, std::size_t n);
  // Ends the transfer; an unfinished one closes its connection.
  void finish();

  int status() const { return status_; }
  // The last value of a header of the final response; nullopt when absent.
  std::optional<std::string> header(const std::string& name) const;
  // The pin of the key the server showed at this connection's handshake,
  // from the certificate libcurl gathered then.
  std::optional<std::string> serverKeyPin() const;

 private:
  using Clock = std::chrono::steady_clock;

  static size_t onHeader(char* data, size_t size, size_t count, void* self);
  static size_t onWrite(char* data, size_t size, size_t count, void* self);
  static curl_socket_t onOpenSocket(void* self, curlsocktype purpose, curl_sockaddr* address);
  static int onCloseSocket(void* self, curl_socket_t socket);
  bool newSocketConnected() const;

  Status resolveIfNeeded(const URLParts& url, const TransferConfig& config);
  void applyOptions(const Request& request, const URLParts& url, const TransferConfig& config);
  // One round of libcurl's work; notes finished transfers and phase ends.
  void step();
  Phase phase() const;
  // The nearest limit still running, and whether it is the overall one.
  std::pair<Clock::time_point, bool> nextLimit() const;
  void waitUntil(Clock::time_point until);
  std::string dialTarget() const;
  Error failure(CURLcode code) const;
  std::size_t buffered() const { return body_.size() - bodyPos_; }

  CURL* easy_ = nullptr;
  CURLM* multi_ = nullptr;
  bool attached_ = false;
  char errorBuffer_[CURL_ERROR_SIZE] = {};
  curl_slist* headerList_ = nullptr;
  curl_slist* resolveList_ = nullptr;
  // When each "host:port" was last handed to libcurl's DNS cache through
  // CURLOPT_RESOLVE; it is looked up again after libcurl's cache time.
  std::map<std::string, Clock::time_point> resolvedAt_;

  // Per request.
  URLParts url_;
  PhaseLimits limits_{};
  bool showsClientCertificate_ = false;
  std::string requestBody_;
  curl_off_t uploadSize_ = 0;
  Clock::time_point started_;
  std::optional<Clock::time_point> connectedAt_, secureAt_, sentAt_;
  // Sockets opened for this request. libcurl records no connect time until
  // the whole connection, TLS included, is up, so the end of the TCP
  // connect is seen on the sockets themselves.
  std::vector<curl_socket_t> newSockets_;
  bool headersDone_ = false;
  bool finished_ = false;
  CURLcode result_ = CURLE_OK;
  int status_ = 0;
  std::string body_;
  std::size_t bodyPos_ = 0;
  bool paused_ = false;
  std::optional<Error> bodyError_;
};

// Idle transfers kept for reuse, so that their connections stay alive.
class TransferPool {
 public:
  std::unique_ptr<Transfer> acquire();
  void release(std::unique_ptr<Transfer> transfer);

 private:
  static constexpr std::size_t kMaxIdle = 10;
  std::mutex mu_;
  std::vector<std::unique_ptr<Transfer>> idle_;
};

}  // namespace vodarurer::netx
