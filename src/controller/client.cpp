/*
 * Turns a method, path and form into an HTTPS request, repeats it while the failure looks passing,
 * and hands back a reply or a diagnosed error. Calls run from request, or an operation with its
 * own reader, through exchange to attempts. The last does the sending and the back-off; exchange
 * settles an unasked 304, takes the token out of the final error and tells the listener once per
 * request. The HTTP client is built once, by NewFromConfig or at the first request, so later
 * changes to the address bound, TLS or time-limit fields do not reach it, while host, token and
 * user agent are read anew for every request.
 */
#include "controller/client.h"

#include <cerrno>
#include <iterator>
#include <limits>
#include <mutex>

#include <fmt/format.h>

#include "controller/diagnosis.h"
#include "controller/redaction.h"
#include "controller/reply.h"
#include "controller/tls_options.h"
#include "logging/logging.h"
#include "netx/backoff.h"
#include "netx/transient.h"
#include "support/textfmt.h"
#include "support/utf8.h"

namespace vodarurer::controller {

using namespace std::chrono_literals;

namespace {

// Counts the first try, so at most three repeats follow it.
constexpr int kAttempts = 4;
constexpr auto kBackoffBase = 150ms;
constexpr auto kBackoffCap = 3s;

constexpr std::size_t kSmallReply = 256 << 10;
constexpr std::size_t kSlaveListReply = 1 << 20;
constexpr std::size_t kDefaultReply = 2 << 20;

using support::trimmed;

// Whole seconds from the configuration, or the fallback when not positive.
std::chrono::nanoseconds secondsOr(std::int64_t seconds, std::chrono::nanoseconds fallback) {
  if (seconds <= 0) return fallback;
  // The largest count of seconds that still fits in 64-bit nanoseconds, 9,223,372,036. A larger
  // setting is cut to it, since the conversion on return would otherwise overflow.
  constexpr std::int64_t maxSeconds = std::numeric_limits<std::int64_t>::max() / 1'000'000'000;
  return std::chrono::seconds(std::min(seconds, maxSeconds));
}

// Any other status outside 2xx ends the request at the first answer; a 500, for example, is not
// repeated.
bool isRetriedStatus(int status) { return status == 429 || status == 502 || status == 503 || status == 504; }

}  // namespace

// Paths are compared whole, so one with a query string gets the default limit. It is consulted
// only when the caller of exchange gives no limit of its own.
std::size_t replyLimitFor(std::string_view path) {
  if (path == "/api/version" || path == "/api/last_seen" || path == "/api/zones/count" ||
      path == "/api/servers/send-panel-info" || path == "/api/servers/send-dns-server-type") {
    return kSmallReply;
  }
  if (path == "/api/zones/nodes_ips/raw") return kSlaveListReply;
  return kDefaultReply;
}

Result<Client> NewFromConfig(const config::Config& cfg, const support::System& system) {
  auto tls = tlsOptionsFor(cfg, system.files);
  if (!tls) return std::unexpected(tls.error());
  Client c;
  c.ControllerHost = trimmed(cfg.Controller);
  c.Token = trimmed(cfg.Token);
  c.BindIP = trimmed(cfg.BindIP);
  c.AllowInsecureTLS = tls->insecure;
  c.PinnedKeys = tls->pinnedKeys;
  c.Identity = std::move(tls->identity);
  // The read setting bounds both the whole attempt and the wait for the
  // header, each with its own fallback.
  c.Timeout = secondsOr(cfg.HTTPReadTimeout, 10s);
  c.ConnectTimeout = secondsOr(cfg.HTTPConnectTimeout, 5s);
  // A setting of 20 gives 20 s to both the attempt and the header wait; a setting of 0 gives 10 s
  // to the attempt and 30 s to the header wait.
  c.ReadTimeout = secondsOr(cfg.HTTPReadTimeout, 30s);
  c.WriteTimeout = secondsOr(cfg.HTTPWriteTimeout, 30s);
  if (c.AllowInsecureTLS && c.PinnedKeys.empty()) {
    logging::print(
        "[tls][WARNING] ALLOW_INSECURE_CERTS=TRUE — TLS certificate verification is DISABLED for controller "
        "traffic; the auth token can be intercepted by a man-in-the-middle. Use a valid certificate instead.");
  } else if (c.AllowInsecureTLS) {
    logging::print(
        "[tls][WARNING] ALLOW_INSECURE_CERTS=TRUE — TLS certificate verification is DISABLED for controller "
        "traffic; the pinned public key is the only check of the controller's identity.");
  }
  // Comes last because it takes its values from the fields filled in above.
  c.httpc = netx::NewHTTPClientWithPhases(c.BindIP, c.tlsOptions(), c.ConnectTimeout, c.ReadTimeout, c.WriteTimeout,
                                          c.Timeout);
  return c;
}

void Client::SetUserAgent(std::string_view value) {
  std::string v = trimmed(value);
  if (!v.empty()) UserAgent = std::move(v);
}

std::string Client::userAgent() const { return UserAgent.empty() ? std::string(kDefaultUserAgent) : UserAgent; }

// The check and the assignment are not locked. SendZonesRemoval therefore calls this before it
// starts its threads, which would otherwise race to build the client.
netx::HTTPClient& Client::httpClient() {
  if (!httpc) {
    httpc = netx::NewHTTPClientWithPhases(BindIP, tlsOptions(), ConnectTimeout, ReadTimeout, WriteTimeout, Timeout);
  }
  return *httpc;
}

netx::TLSOptions Client::tlsOptions() const { return {AllowInsecureTLS, PinnedKeys, Identity}; }

// An error without the token comes back as it was; a changed one is rebuilt from its new text and
// errno alone.
Error Client::withoutToken(const Error& error) const {
  std::string text = controller::withoutToken(error.message(), Token);
  if (text == error.message()) return error;
  return Error(text, error.sysErrno());
}

Result<std::string> Client::request(const std::string& method, const std::string& path, const Form* form,
                                    Retry retry) {
  std::string body;
  auto read = [&body](std::istream& in) -> Status {
    // Replaces the text instead of appending: after a reply that broke off the reader runs again,
    // and the first half must not stay in front of the full body.
    body.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    return {};
  };
  if (auto st = exchange(method, path, form, std::nullopt, read, retry); !st) return fail(st.error());
  return body;
}

Status Client::exchange(const std::string& method, const std::string& path, const Form* form,
                        std::optional<std::size_t> limit, const ReplyReader& read, Retry retry,
                        Conditional* conditional) {
  Status outcome = attempts(method, path, form, limit, read, retry, conditional);
  if (outcome && conditional && conditional->notModified && conditional->asked.empty()) {
    // A 304 to a question never asked stands for no list at all: a cache
    // on the way, or a controller that remembers what it sent before this
    // process started. Asked once more past every cache; a second one is
    // the controller's failure, counted and told like any other, since
    // without the list the stale-zone clean-up cannot run.
    conditional->notModified = false;
    // The flag is cleared first because attempts only ever sets it; left true, a 200 in this
    // second round would pass for another 304. The round has its own four attempts.
    conditional->pastCaches = true;
    outcome = attempts(method, path, form, limit, read, retry, conditional);
    if (outcome && conditional->notModified) {
      outcome = fail(fmt::format("[api] controller answered {} {} with 304 Not Modified to a request that asked for "
                                 "the whole list, also past caches — the stale-zone clean-up waits for a list",
                                 method, path));
    }
  }
  // A controller may quote what it was sent in its refusal, and the
  // diagnosis quotes the reply.
  if (!outcome) outcome = fail(withoutToken(outcome.error()));
  if (afterRequest) {
    // Removals run several requests at once; the listener hears them one
    // at a time.
    static std::mutex listenerMu;
    // The mutex is shared by all clients, and the callback runs while it is held, so a callback
    // must not make a request itself: that would come back for the same lock. The error it is
    // given lives only until this function returns.
    std::lock_guard lock(listenerMu);
    afterRequest(outcome ? nullptr : &outcome.error());
  }
  return outcome;
}

Status Client::attempts(const std::string& method, const std::string& path, const Form* form,
                        std::optional<std::size_t> limit, const ReplyReader& read, Retry retry,
                        Conditional* conditional) {
  // "api/version" and "/api/version" both become "/api/version", the form replyLimitFor compares.
  std::string_view rest = path;
  if (rest.starts_with('/')) rest.remove_prefix(1);
  std::string fullPath = "/" + std::string(rest);
  std::string url = fmt::format("https://{}{}", ControllerHost, fullPath);
  std::string formText = form ? encodeForm(*form) : "";
  if (!limit) limit = replyLimitFor(fullPath);
  netx::HTTPClient& http = httpClient();

  // The latest failure worth repeating; it becomes the result once the attempts are used up.
  Error pending("");
  for (int attempt = 0; attempt < kAttempts; attempt++) {
    std::optional<std::string> body;
    // A POST without fields still carries an empty body, while a GET without fields carries none.
    if (method == "POST" || !formText.empty()) body = formText;
    auto req = netx::NewRequest(method, url, body);
    if (!req) return fail(req.error());
    req->headers = {{"Authorization", Token}, {"User-Agent", userAgent()}};
    if (method == "POST") req->headers.push_back({"Content-Type", "application/x-www-form-urlencoded"});
    if (conditional) {
      for (auto& header : conditionalHeaders(conditional->asked)) req->headers.push_back(std::move(header));
      if (conditional->pastCaches) req->headers.push_back({"Cache-Control", "no-cache"});
    }

    auto response = http.Do(*req);
    if (!response) {
      Error diagnosis = *classifyNetError(&response.error(), ControllerHost, method, path);
      // Judged on the transport's own error, because the diagnosis is a new error holding only
      // text, without the errno that the time-out check needs.
      if (!netx::IsTransientNet(&response.error())) return fail(diagnosis);
      if (retry == Retry::notAfterATimeOut && response.error().is(ETIMEDOUT)) return fail(diagnosis);
      pending = diagnosis;
    } else {
      const int status = (*response)->StatusCode();
      // Without a conditional, a 304 goes on to classifyHTTPError and fails like any other
      // unwelcome status.
      if (conditional && status == 304) {
        netx::DrainAndClose(response->get());
        conditional->notModified = true;
        return {};
      }
      const bool success = status >= 200 && status <= 299;
      ReplyStream stream(**response, *limit, url, success);
      Status taken;
      std::string unwelcome;
      if (success) {
        if (conditional) conditional->received = validatorsOf(**response);
        std::istream in(&stream);
        taken = read(in);
      } else {
        unwelcome.assign(std::istreambuf_iterator<char>(&stream), std::istreambuf_iterator<char>());
      }
      stream.drain();
      (*response)->close();
      // A broken read outranks both the reader's verdict and the status: a decoding error caused
      // by a cut-off body is dropped and the attempt repeated, and so is a 404 whose body broke
      // off. An over-long reply is repeated too.
      if (const auto& failed = stream.failure()) {
        logging::print("[controller] response read failed for {} {}: {}", method, support::logText(url),
                       support::logText(failed->message()));
        // A connection that broke mid-reply is diagnosed like one that broke
        // before it; an over-long reply says so itself.
        pending = stream.overLimit() ? *failed : *classifyNetError(&*failed, ControllerHost, method, path);
      } else if (success) {
        return taken;
      } else if (isRetriedStatus(status)) {
        // shortDiagnosis recognises this wording by its start, so the two must change together.
        pending = Error(fmt::format("controller http {}", status));
      } else {
        return fail(classifyHTTPError(status, unwelcome, ControllerHost, path));
      }
    }
    // Reached only with pending set; every final outcome has returned by now.
    netx::Backoff(attempt, kBackoffBase, kBackoffCap, *clock);
  }
  return fail(pending);
}

}  // namespace vodarurer::controller
