/*
 * Runs one HTTP request at a time over libcurl, working out which phase it is in so that the right
 * time limit applies and failures can be described. A request goes through start, awaitHeaders and
 * readBody; the last two drive step, during which libcurl calls the static callbacks that fill the
 * status, the body buffer and the socket list. This state has no lock, so a transfer belongs to
 * one caller at a time. Finished connections stay in the multi handle's cache, and the pool hands
 * whole transfers on to reuse them.
 */
#include "netx/transfer.h"

#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <new>

#include <fmt/format.h>

#include "netx/key_pins.h"
#include "netx/url.h"
#include "support/utf8.h"

namespace vodarurer::netx {

using namespace std::chrono_literals;

namespace {

// libcurl keeps looked-up names this long (CURLOPT_DNS_CACHE_TIMEOUT's
// default); names given through CURLOPT_RESOLVE are refreshed as often.
constexpr auto kResolveRefresh = 60s;
// Body bytes held before libcurl is asked to pause the transfer, so that a
// large reply is not read faster than its reader takes it.
constexpr std::size_t kBodyBufferHigh = 256 << 10;
// Keep-alive probes and the age beyond which an idle connection is not reused.
constexpr long kKeepAliveSeconds = 30;
constexpr long kMaxIdleConnectionSeconds = 30;
// Matters only when the caller sets an Expect header, since applyOptions removes libcurl's own:
// the body is sent after this wait even if no 100 reply came.
constexpr long kExpectContinueMillis = 1000;

// The first caller initialises libcurl for the whole process, and concurrent callers wait until
// that is done.
void initCurl() {
  static std::once_flag once;
  std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

// A colon in the host marks an IPv6 address, which needs brackets to keep the port apart: "::1"
// and 443 give "[::1]:443", while "localhost" and 80 give "localhost:80".
std::string hostPort(const std::string& host, long port) {
  if (host.find(':') != std::string::npos) return fmt::format("[{}]:{}", host, port);
  return fmt::format("{}:{}", host, port);
}

// Returns an empty string while libcurl knows no address, for instance when no connection was
// made; dialTarget relies on that to fall back to the URL's host.
std::string infoAddress(CURL* easy, CURLINFO ipInfo, CURLINFO portInfo) {
  char* ip = nullptr;
  long port = 0;
  if (curl_easy_getinfo(easy, ipInfo, &ip) != CURLE_OK || !ip || !*ip) return "";
  curl_easy_getinfo(easy, portInfo, &port);
  return hostPort(ip, port);
}

// Whether libcurl will take a proxy for an https URL from the environment.
// NO_PROXY is not weighed: a host it exempts is then resolved by libcurl
// itself, as before.
bool proxyFromEnvironment() {
  for (const char* name : {"https_proxy", "HTTPS_PROXY", "all_proxy", "ALL_PROXY"}) {
    const char* v = std::getenv(name);
    if (v && *v) return true;
  }
  return false;
}

// What the client checks of the server and shows of itself. Nothing the
// request carries may reach another host: no redirect is followed, and a
// proxy sees only the tunnel's opening, never the caller's headers.
void applyTLS(CURL* e, const TLSOptions& tls) {
  // This value sets the lowest version accepted, so TLS 1.3 can still be negotiated.
  curl_easy_setopt(e, CURLOPT_SSLVERSION, long(CURL_SSLVERSION_TLSv1_2));
  curl_easy_setopt(e, CURLOPT_PROXY_SSLVERSION, long(CURL_SSLVERSION_TLSv1_2));
  curl_easy_setopt(e, CURLOPT_FOLLOWLOCATION, 0L);
  curl_easy_setopt(e, CURLOPT_HEADEROPT, long(CURLHEADER_SEPARATE));
  // The server's certificate is kept, so that its key's pin can be shown
  // (-v, a pin mismatch); the pin check itself is libcurl's, before any
  // byte of the request is sent.
  curl_easy_setopt(e, CURLOPT_CERTINFO, 1L);
  if (tls.insecure) {
    curl_easy_setopt(e, CURLOPT_SSL_VERIFYPEER, 0L);
    curl_easy_setopt(e, CURLOPT_SSL_VERIFYHOST, 0L);
  }
  // Set apart from the insecure switch, so given pins are still checked when certificate
  // verification is off.
  if (!tls.pinnedKeys.empty()) curl_easy_setopt(e, CURLOPT_PINNEDPUBLICKEY, tls.pinnedKeys.c_str());
  if (tls.identity) {
    // With CURL_BLOB_COPY libcurl takes its own copy, so the TLS options need not outlive start.
    curl_blob cert{const_cast<char*>(tls.identity->certificate.data()), tls.identity->certificate.size(),
                   CURL_BLOB_COPY};
    curl_blob key{const_cast<char*>(tls.identity->key.data()), tls.identity->key.size(), CURL_BLOB_COPY};
    curl_easy_setopt(e, CURLOPT_SSLCERTTYPE, "PEM");
    curl_easy_setopt(e, CURLOPT_SSLCERT_BLOB, &cert);
    curl_easy_setopt(e, CURLOPT_SSLKEYTYPE, "PEM");
    curl_easy_setopt(e, CURLOPT_SSLKEY_BLOB, &key);
  }
}

bool hasHeader(const Request& request, std::string_view name) {
  return std::any_of(request.headers.begin(), request.headers.end(), [&](const Header& h) {
    return support::toLowerUnicode(h.name) == support::toLowerUnicode(name);
  });
}

}  // namespace

// libcurl is given this object's address for its callbacks, so a transfer must stay where it was
// built; the pool therefore passes it around by pointer.
Transfer::Transfer() {
  initCurl();
  easy_ = curl_easy_init();
  multi_ = curl_multi_init();
  if (!easy_ || !multi_) throw std::bad_alloc();
}

// The easy handle is detached before either handle is cleaned up. The lists go last because
// libcurl keeps pointers to them rather than copies.
Transfer::~Transfer() {
  finish();
  curl_multi_cleanup(multi_);
  curl_easy_cleanup(easy_);
  curl_slist_free_all(headerList_);
  curl_slist_free_all(resolveList_);
}

// Can be called again on a used transfer, whatever state the last request left. When it fails, the
// easy handle is not attached, and there is nothing to drive.
Status Transfer::start(const Request& request, const URLParts& url, const TransferConfig& config) {
  finish();
  // Clears every option but keeps live connections. It comes before the lists are freed, so the
  // handle no longer points to them.
  curl_easy_reset(easy_);
  curl_slist_free_all(headerList_);
  curl_slist_free_all(resolveList_);
  headerList_ = resolveList_ = nullptr;
  errorBuffer_[0] = '\0';
  url_ = url;
  limits_ = config.limits;
  showsClientCertificate_ = config.tls->identity.has_value();
  // The clock starts before the lookup, which is how name resolution counts towards the connect
  // and overall limits.
  started_ = Clock::now();
  connectedAt_.reset();
  secureAt_.reset();
  sentAt_.reset();
  headersDone_ = finished_ = paused_ = false;
  result_ = CURLE_OK;
  status_ = 0;
  body_.clear();
  bodyPos_ = 0;
  bodyError_.reset();
  // A kept connection's socket from the last request would otherwise pass at once for a new
  // connect.
  newSockets_.clear();

  if (Status st = resolveIfNeeded(url, config); !st) return st;
  applyOptions(request, url, config);
  if (CURLMcode mc = curl_multi_add_handle(multi_, easy_); mc != CURLM_OK) {
    return fail(curl_multi_strerror(mc));
  }
  attached_ = true;
  return {};
}

// Leaves the name to libcurl when there is no resolver, when the host is already an address, or
// when a proxy will resolve it. Loopback hosts are looked up here even with a proxy set, because
// applyOptions makes them bypass it.
Status Transfer::resolveIfNeeded(const URLParts& url, const TransferConfig& config) {
  if (!config.resolver || isIPLiteral(url.host)) return {};
  if (config.resolver->yieldsToProxy() && proxyFromEnvironment() && !isLoopbackHost(url.host)) return {};
  std::string key = fmt::format("{}:{}", url.host, url.port);
  auto now = Clock::now();
  // The time is kept per host and port across requests on this transfer. A lookup 59 seconds old
  // is still good; at 60 seconds the name is asked for again.
  if (auto it = resolvedAt_.find(key); it != resolvedAt_.end() && now - it->second < kResolveRefresh) {
    return {};
  }
  auto deadline = started_ + std::min(limits_.connect, limits_.overall);
  auto addresses = config.resolver->lookupHost(url.host, deadline);
  if (!addresses) return failWrap("dial tcp", addresses.error());
  std::string entry = key + ":";
  for (std::size_t i = 0; i < addresses->size(); i++) {
    const std::string& a = (*addresses)[i];
    entry += (i ? "," : "") + (a.find(':') != std::string::npos ? "[" + a + "]" : a);
  }
  resolveList_ = curl_slist_append(resolveList_, entry.c_str());
  // Noted only after a successful lookup, so a failed one is tried again on the next request.
  resolvedAt_[key] = now;
  return {};
}

// Sets every option afresh, since start has just reset the handle. The order matters in places:
// resolveIfNeeded must already have filled resolveList_, and the header list must be complete
// before it is handed over at the end.
void Transfer::applyOptions(const Request& request, const URLParts& url, const TransferConfig& config) {
  CURL* e = easy_;
  curl_easy_setopt(e, CURLOPT_URL, request.url.c_str());
  // Keeps libcurl from using signals, which would be unsafe in a program with several threads.
  curl_easy_setopt(e, CURLOPT_NOSIGNAL, 1L);
  curl_easy_setopt(e, CURLOPT_ERRORBUFFER, errorBuffer_);
  curl_easy_setopt(e, CURLOPT_HEADERFUNCTION, &Transfer::onHeader);
  curl_easy_setopt(e, CURLOPT_HEADERDATA, this);
  curl_easy_setopt(e, CURLOPT_WRITEFUNCTION, &Transfer::onWrite);
  curl_easy_setopt(e, CURLOPT_WRITEDATA, this);
  curl_easy_setopt(e, CURLOPT_OPENSOCKETFUNCTION, &Transfer::onOpenSocket);
  curl_easy_setopt(e, CURLOPT_OPENSOCKETDATA, this);
  curl_easy_setopt(e, CURLOPT_CLOSESOCKETFUNCTION, &Transfer::onCloseSocket);
  curl_easy_setopt(e, CURLOPT_CLOSESOCKETDATA, this);
  curl_easy_setopt(e, CURLOPT_PROTOCOLS_STR, "http,https");
  // Offers HTTP/2 over TLS only; plain http requests stay on HTTP/1.1.
  curl_easy_setopt(e, CURLOPT_HTTP_VERSION, long(CURL_HTTP_VERSION_2TLS));
  // Transparent compression as other HTTP clients ask for it: gzip only.
  curl_easy_setopt(e, CURLOPT_ACCEPT_ENCODING, "gzip");
  curl_easy_setopt(e, CURLOPT_TCP_KEEPALIVE, 1L);
  curl_easy_setopt(e, CURLOPT_TCP_KEEPIDLE, kKeepAliveSeconds);
  curl_easy_setopt(e, CURLOPT_TCP_KEEPINTVL, kKeepAliveSeconds);
  curl_easy_setopt(e, CURLOPT_MAXAGE_CONN, kMaxIdleConnectionSeconds);
  curl_easy_setopt(e, CURLOPT_EXPECT_100_TIMEOUT_MS, kExpectContinueMillis);
  // A proxy's own "200 Connection established" must not pass for the reply.
  curl_easy_setopt(e, CURLOPT_SUPPRESS_CONNECT_HEADERS, 1L);
  if (config.localAddress) {
    // The "host!" prefix makes libcurl read the text as an address or host name, not as the name
    // of a network interface. libcurl copies the string, so the temporary is enough.
    curl_easy_setopt(e, CURLOPT_INTERFACE, ("host!" + *config.localAddress).c_str());
  }
  applyTLS(e, *config.tls);
  if (!config.caFile.empty()) curl_easy_setopt(e, CURLOPT_CAINFO, config.caFile.c_str());
  if (!config.caPath.empty()) curl_easy_setopt(e, CURLOPT_CAPATH, config.caPath.c_str());
  // Without a proxy setting of its own libcurl takes https_proxy,
  // HTTPS_PROXY and NO_PROXY from the environment; like other clients,
  // never send loopback traffic through a proxy.
  if (isLoopbackHost(url.host)) curl_easy_setopt(e, CURLOPT_NOPROXY, "*");
  if (resolveList_) curl_easy_setopt(e, CURLOPT_RESOLVE, resolveList_);

  uploadSize_ = 0;
  // Methods that carry a body announce an empty one rather than none.
  bool sendsBody = request.body || request.method == "POST" || request.method == "PUT" || request.method == "PATCH";
  if (sendsBody) {
    // libcurl does not copy POSTFIELDS, so the body lives in a member until the next request
    // replaces it.
    requestBody_ = request.body.value_or("");
    uploadSize_ = curl_off_t(requestBody_.size());
    // The explicit size lets the body hold zero bytes, which would otherwise end it early.
    curl_easy_setopt(e, CURLOPT_POSTFIELDSIZE_LARGE, uploadSize_);
    curl_easy_setopt(e, CURLOPT_POSTFIELDS, requestBody_.c_str());
    // POSTFIELDS turns the request into a POST; this changes only the method word, so a PUT is
    // sent with the same body handling.
    if (request.method != "POST") curl_easy_setopt(e, CURLOPT_CUSTOMREQUEST, request.method.c_str());
  } else if (request.method == "GET") {
    curl_easy_setopt(e, CURLOPT_HTTPGET, 1L);
  } else if (request.method == "HEAD") {
    // NOBODY also tells libcurl not to wait for a body, which a changed method word alone would
    // not do.
    curl_easy_setopt(e, CURLOPT_NOBODY, 1L);
  } else {
    curl_easy_setopt(e, CURLOPT_CUSTOMREQUEST, request.method.c_str());
  }

  for (const Header& h : request.headers) {
    // libcurl takes "Name:" as an order to remove a header and "Name;" as one to send it empty. A
    // header with an empty value therefore needs the semicolon.
    std::string line = h.value.empty() ? h.name + ";" : h.name + ": " + h.value;
    headerList_ = curl_slist_append(headerList_, line.c_str());
  }
  // Only what the caller asked for: no "Accept: */*", no "Expect:
  // 100-continue" on large bodies, no form type the caller did not set.
  if (!hasHeader(request, "Accept")) headerList_ = curl_slist_append(headerList_, "Accept:");
  if (!hasHeader(request, "Expect")) headerList_ = curl_slist_append(headerList_, "Expect:");
  if (sendsBody && !hasHeader(request, "Content-Type")) {
    headerList_ = curl_slist_append(headerList_, "Content-Type:");
  }
  curl_easy_setopt(e, CURLOPT_HTTPHEADER, headerList_);
}

std::optional<std::string> Transfer::header(const std::string& name) const {
  curl_header* found = nullptr;
  // Request -1: the final response, after any interim one.
  if (curl_easy_header(easy_, name.c_str(), 0, CURLH_HEADER, -1, &found) != CURLHE_OK || !found) {
    return std::nullopt;
  }
  return std::string(found->value);
}

// Called by libcurl for each header line, the status line and the closing blank line included. It
// must return the full byte count, or libcurl aborts the transfer.
size_t Transfer::onHeader(char* data, size_t size, size_t count, void* self) {
  auto* t = static_cast<Transfer*>(self);
  size_t n = size * count;
  if (t->headersDone_) return n;  // trailers
  std::string_view line(data, n);
  while (!line.empty() && (line.back() == '\n' || line.back() == '\r')) line.remove_suffix(1);
  if (line.starts_with("HTTP/")) {
    // A new status line: interim (1xx) answers are followed by another one.
    std::size_t sp = line.find(' ');
    // Takes the three characters after the first space: "HTTP/1.1 204 No Content" gives 204, and
    // "HTTP/2 200" gives 200. A line without a space counts as status 0.
    t->status_ = sp == std::string_view::npos ? 0 : std::atoi(std::string(line.substr(sp + 1, 3)).c_str());
  } else if (line.empty() && t->status_ >= 200) {
    t->headersDone_ = true;
  }
  return n;
}

// The limit is tested before appending, so the buffer can pass 256 KiB by one delivery. When
// paused, nothing has been taken, and libcurl delivers the same bytes again after readBody resumes
// it.
size_t Transfer::onWrite(char* data, size_t size, size_t count, void* self) {
  auto* t = static_cast<Transfer*>(self);
  if (t->buffered() >= kBodyBufferHigh) {
    t->paused_ = true;
    return CURL_WRITEFUNC_PAUSE;
  }
  t->body_.append(data, size * count);
  return size * count;
}

curl_socket_t Transfer::onOpenSocket(void* self, curlsocktype, curl_sockaddr* address) {
  auto* t = static_cast<Transfer*>(self);
  // SOCK_CLOEXEC keeps the connection from leaking into programs this process starts.
  curl_socket_t fd = ::socket(address->family, address->socktype | SOCK_CLOEXEC, address->protocol);
  if (fd != CURL_SOCKET_BAD) t->newSockets_.push_back(fd);
  return fd;
}

int Transfer::onCloseSocket(void* self, curl_socket_t socket) {
  auto* t = static_cast<Transfer*>(self);
  // Dropped before closing, since the system may give the same number to an unrelated socket that
  // newSocketConnected would then test.
  std::erase(t->newSockets_, socket);
  return ::close(socket);
}

// getpeername fails until a socket is connected. One success is enough, because libcurl may try
// IPv4 and IPv6 addresses side by side.
bool Transfer::newSocketConnected() const {
  return std::any_of(newSockets_.begin(), newSockets_.end(), [](curl_socket_t fd) {
    sockaddr_storage peer{};
    socklen_t len = sizeof peer;
    return ::getpeername(fd, reinterpret_cast<sockaddr*>(&peer), &len) == 0;
  });
}

void Transfer::step() {
  int running = 0;
  curl_multi_perform(multi_, &running);
  int queued = 0;
  while (CURLMsg* msg = curl_multi_info_read(multi_, &queued)) {
    if (msg->msg == CURLMSG_DONE) {
      finished_ = true;
      result_ = msg->data.result;
    }
  }
  // The phase times are zero until the phase has ended; a reused connection
  // goes straight to PRETRANSFER.
  curl_off_t connectT = 0, secureT = 0, pretransferT = 0, uploaded = 0;
  curl_easy_getinfo(easy_, CURLINFO_CONNECT_TIME_T, &connectT);
  curl_easy_getinfo(easy_, CURLINFO_APPCONNECT_TIME_T, &secureT);
  curl_easy_getinfo(easy_, CURLINFO_PRETRANSFER_TIME_T, &pretransferT);
  curl_easy_getinfo(easy_, CURLINFO_SIZE_UPLOAD_T, &uploaded);
  auto now = Clock::now();
  // Each mark is set once, at the first step that sees its phase ended, so later limits count from
  // when the change was noticed.
  if (!connectedAt_ && (connectT > 0 || pretransferT > 0 || newSocketConnected())) connectedAt_ = now;
  // Plain http has no TLS time, so there the pretransfer time ends this phase.
  if (!secureAt_ && (secureT > 0 || pretransferT > 0)) secureAt_ = now;
  // Without a body uploadSize_ is 0, so the request counts as sent as soon as the pretransfer
  // phase ends.
  if (!sentAt_ && pretransferT > 0 && uploaded >= uploadSize_) sentAt_ = now;
}

// Tests the marks from the latest phase back to the earliest, so the furthest point reached wins.
Phase Transfer::phase() const {
  if (headersDone_) return Phase::readingBody;
  if (sentAt_) return Phase::awaitingHeaders;
  if (secureAt_) return Phase::sendingRequest;
  if (connectedAt_) return Phase::tlsHandshake;
  return Phase::connecting;
}

// With 10 seconds to connect and 5 overall, the overall limit comes first and the flag is true;
// equal times also count as overall. Sending the request and reading the body have no limit of
// their own.
std::pair<Transfer::Clock::time_point, bool> Transfer::nextLimit() const {
  auto overall = started_ + limits_.overall;
  std::optional<Clock::time_point> own;
  switch (phase()) {
    case Phase::connecting: own = started_ + limits_.connect; break;
    // phase returns this value only when connectedAt_ is set, so the dereference holds; the same
    // goes for sentAt_ below.
    case Phase::tlsHandshake: own = *connectedAt_ + limits_.tlsHandshake; break;
    case Phase::awaitingHeaders: own = *sentAt_ + limits_.responseHeader; break;
    default: break;
  }
  if (own && *own < overall) return {*own, false};
  return {overall, true};
}

void Transfer::waitUntil(Clock::time_point until) {
  // Rounding up turns 0.4 ms into 1 ms rather than 0, which would make the caller's loop spin.
  auto left = std::chrono::ceil<std::chrono::milliseconds>(until - Clock::now()).count();
  // A wait lasts at most a second: with 2500 ms left it sleeps up to 1000, and the caller then
  // steps and checks again.
  int ms = int(std::clamp<std::int64_t>(left, 0, 1000));
  curl_multi_poll(multi_, nullptr, 0, ms, nullptr);
}

Status Transfer::awaitHeaders() {
  for (;;) {
    step();
    // Tested before finished_, since a short reply can complete in the same step. An error after
    // the headers is left for readBody to report.
    if (headersDone_) return {};
    if (finished_) return fail(result_ == CURLE_OK ? Error("EOF") : failure(result_));
    // Asked anew each round, because the step may have moved the transfer into a phase with
    // another limit.
    auto [limit, overall] = nextLimit();
    if (Clock::now() >= limit) return fail(describeTimeout(phase(), overall, dialTarget()));
    waitUntil(limit);
  }
}

// Returns up to n bytes, or 0 once the body has ended. Bytes already buffered are handed out
// before an error or the deadline is looked at; after that the error is remembered, and each later
// call repeats it.
Result<std::size_t> Transfer::readBody(char* buf, std::size_t n) {
  if (bodyError_) return fail(*bodyError_);
  auto deadline = started_ + limits_.overall;
  while (buffered() == 0) {
    if (finished_) {
      if (result_ == CURLE_OK) return 0;
      bodyError_ = failure(result_);
      return fail(*bodyError_);
    }
    if (Clock::now() >= deadline) {
      bodyError_ = describeTimeout(Phase::readingBody, true, dialTarget());
      return fail(*bodyError_);
    }
    if (paused_) {
      // Cleared before resuming, because libcurl may deliver held data inside the call and onWrite
      // may pause again. The loop then looks at the buffer first.
      paused_ = false;
      curl_easy_pause(easy_, CURLPAUSE_CONT);
      continue;
    }
    step();
    if (buffered() > 0 || finished_) continue;
    waitUntil(deadline);
  }
  n = std::min(n, buffered());
  std::memcpy(buf, body_.data() + bodyPos_, n);
  bodyPos_ += n;
  if (bodyPos_ == body_.size()) {
    body_.clear();
    bodyPos_ = 0;
  }
  return n;
}

// Harmless to repeat: attached_ guards the removal. start and the destructor both rely on this.
void Transfer::finish() {
  if (attached_) {
    curl_multi_remove_handle(multi_, easy_);
    attached_ = false;
  }
  body_ = std::string();
  bodyPos_ = 0;
}

std::string Transfer::dialTarget() const {
  std::string remote = infoAddress(easy_, CURLINFO_PRIMARY_IP, CURLINFO_PRIMARY_PORT);
  return remote.empty() ? hostPort(url_.host, url_.port) : remote;
}

std::optional<std::string> Transfer::serverKeyPin() const {
  curl_certinfo* chain = nullptr;
  if (curl_easy_getinfo(easy_, CURLINFO_CERTINFO, &chain) != CURLE_OK || !chain || chain->num_of_certs < 1) {
    return std::nullopt;
  }
  constexpr std::string_view kCert = "Cert:";
  // Entry 0 is the server's own certificate. Its fields read "Name:value", and what follows
  // "Cert:" is the certificate text the pin is computed from.
  for (curl_slist* item = chain->certinfo[0]; item; item = item->next) {
    std::string_view field = item->data;
    if (field.starts_with(kCert)) return keyPinOf(field.substr(kCert.size()));
  }
  return std::nullopt;
}

Error Transfer::failure(CURLcode code) const {
  FailureFacts f;
  f.code = code;
  f.phase = phase();
  long osErrno = 0;
  curl_easy_getinfo(easy_, CURLINFO_OS_ERRNO, &osErrno);
  f.osErrno = int(osErrno);
  curl_easy_getinfo(easy_, CURLINFO_SSL_VERIFYRESULT, &f.verifyResult);
  // The error buffer holds libcurl's specific message when it wrote one; otherwise the general
  // text for the code serves.
  f.detail = errorBuffer_[0] ? errorBuffer_ : curl_easy_strerror(code);
  f.host = url_.host;
  f.dialTarget = dialTarget();
  f.local = infoAddress(easy_, CURLINFO_LOCAL_IP, CURLINFO_LOCAL_PORT);
  f.remote = infoAddress(easy_, CURLINFO_PRIMARY_IP, CURLINFO_PRIMARY_PORT);
  f.serverKeyPin = serverKeyPin().value_or("");
  // A handshake of this transfer's own: a kept connection's was answered.
  long connects = 0;
  curl_off_t handshakeEnd = 0;
  curl_easy_getinfo(easy_, CURLINFO_NUM_CONNECTS, &connects);
  curl_easy_getinfo(easy_, CURLINFO_APPCONNECT_TIME_T, &handshakeEnd);
  // In TLS 1.3 a server can refuse the client's certificate after the client sees the handshake as
  // done. A new connection that got no status line after its handshake may be such a refusal.
  f.clientCertificateUnanswered = showsClientCertificate_ && connects > 0 && handshakeEnd > 0 && status_ == 0;
  return describeFailure(f);
}

// Takes the transfer released last, whose connection has been idle for the shortest time and is
// likeliest to be reusable. A new one is built outside the lock, so others need not wait for it.
std::unique_ptr<Transfer> TransferPool::acquire() {
  {
    std::lock_guard lock(mu_);
    if (!idle_.empty()) {
      auto t = std::move(idle_.back());
      idle_.pop_back();
      return t;
    }
  }
  return std::make_unique<Transfer>();
}

// With 10 transfers already idle this one is destroyed, and its connections close with it.
void TransferPool::release(std::unique_ptr<Transfer> transfer) {
  std::lock_guard lock(mu_);
  if (idle_.size() < kMaxIdle) idle_.push_back(std::move(transfer));
}

}  // namespace vodarurer::netx
