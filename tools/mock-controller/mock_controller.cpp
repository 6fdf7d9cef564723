/*
 * Plays the controller over HTTPS from zones, settings and scripted replies held in memory. Each
 * request passes through one handler, which checks the token, branches off control calls, waits
 * out the latency, applies a matching script or answers from the stored state, then sends and
 * records the result. The library's threads run handlers in parallel, so the state they change is
 * guarded by one mutex. Changing certificates takes a halt, new options and a fresh listen on the
 * same port, while zones, scripts and recorded requests stay.
 */
#include "mock_controller.h"

#include <httplib.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/stat.h>

#include <algorithm>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <functional>

#include <fmt/format.h>

namespace vodarurer::mock {

using nlohmann::json;

namespace {

std::string joinComma(const std::vector<std::string>& items) {
  std::string out;
  for (std::size_t i = 0; i < items.size(); i++) out += (i ? "," : "") + items[i];
  return out;
}

// Returns -1 for any other character, which the caller tests before it decodes an escape.
int hexValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// Decodes form text: + is a space and %2E is 2 * 16 + 14 = 46, a dot. A broken escape such as %zz,
// or one cut off at the end, is copied as it stands.
std::string unescape(std::string_view s) {
  std::string out;
  for (std::size_t i = 0; i < s.size(); i++) {
    if (s[i] == '+') {
      out.push_back(' ');
    } else if (s[i] == '%' && i + 2 < s.size() && hexValue(s[i + 1]) >= 0 && hexValue(s[i + 2]) >= 0) {
      out.push_back(char(hexValue(s[i + 1]) * 16 + hexValue(s[i + 2])));
      i += 2;
    } else {
      out.push_back(s[i]);
    }
  }
  return out;
}

// The server library refuses form bodies above 8 KiB, far below a chunk of
// a thousand zones, so forms are read as plain bodies and decoded here.
std::map<std::string, std::string> parseForm(std::string_view body) {
  std::map<std::string, std::string> form;
  while (!body.empty()) {
    std::size_t amp = body.find('&');
    // With no & left, npos makes this the whole rest of the body.
    std::string_view pair = body.substr(0, amp);
    body = amp == std::string_view::npos ? std::string_view() : body.substr(amp + 1);
    if (pair.empty()) continue;
    std::size_t eq = pair.find('=');
    // The pair is split before it is decoded, so an encoded = or & stays inside its value: a=b%26c
    // gives "b&c". A repeated key keeps its last value, and a key without = gets an empty one.
    form[unescape(pair.substr(0, eq))] = eq == std::string_view::npos ? "" : unescape(pair.substr(eq + 1));
  }
  return form;
}

// Finds without inserting; a missing key and an empty value look the same to the caller.
std::string valueOf(const std::map<std::string, std::string>& form, const std::string& key) {
  auto it = form.find(key);
  return it == form.end() ? "" : it->second;
}

std::string message(const std::string& text) { return json{{"message", text}}.dump(); }

// Null keeps an absent header apart from one that was sent empty.
json headerOrNull(const httplib::Request& req, const std::string& name) {
  return req.has_header(name) ? json(req.get_header_value(name)) : json(nullptr);
}

// An HTTP date (RFC 9110's IMF-fixdate) of seconds since the epoch.
std::string httpDate(std::int64_t seconds) {
  const std::time_t t = seconds;
  std::tm tm{};
  ::gmtime_r(&t, &tm);
  char text[64];
  // Day and month names follow the process's locale; the C locale a program starts in gives the
  // English ones that HTTP needs. Zero seconds gives "Thu, 01 Jan 1970 00:00:00 GMT".
  std::strftime(text, sizeof text, "%a, %d %b %Y %H:%M:%S GMT", &tm);
  return text;
}

bool isSuccess(int status) { return status >= 200 && status <= 299; }

// Ends a connection with a reset rather than an orderly close: a TCP socket
// "connected" to nothing aborts its connection.
void resetConnection(int fd) {
  sockaddr unspecified{};
  unspecified.sa_family = AF_UNSPEC;
  ::connect(fd, &unspecified, sizeof unspecified);
}

// Empty for a socket that is neither IPv4 nor IPv6, such as a Unix socket.
std::optional<int> localPort(int fd) {
  sockaddr_storage addr{};
  socklen_t len = sizeof addr;
  if (::getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &len) != 0) return std::nullopt;
  if (addr.ss_family == AF_INET) return ntohs(reinterpret_cast<sockaddr_in*>(&addr)->sin_port);
  if (addr.ss_family == AF_INET6) return ntohs(reinterpret_cast<sockaddr_in6*>(&addr)->sin6_port);
  return std::nullopt;
}

// A listening socket has no peer, so this keeps the listener itself out of dropConnections.
bool isConnected(int fd) {
  sockaddr_storage peer{};
  socklen_t len = sizeof peer;
  return ::getpeername(fd, reinterpret_cast<sockaddr*>(&peer), &len) == 0;
}

}  // namespace

// Sets no body: with a success status handle still computes the real answer, while an error status
// goes out with an empty body.
ScriptedReply statusReply(int status) {
  ScriptedReply r;
  r.status = status;
  return r;
}

ScriptedReply bodyReply(std::string body, int status) {
  ScriptedReply r;
  r.status = status;
  r.body = std::move(body);
  return r;
}

ScriptedReply delayedReply(std::chrono::milliseconds delay) {
  ScriptedReply r;
  r.delay = delay;
  return r;
}

// A cutAfter at or beyond the body's length has no effect, and send then delivers the whole body.
ScriptedReply cutReply(std::string body, std::size_t cutAfter, Cut how) {
  ScriptedReply r = bodyReply(std::move(body));
  r.cutAfter = cutAfter;
  r.cut = how;
  return r;
}

MockController::MockController(MockOptions options) : options_(std::move(options)) {}

// Destroying a thread that is still joinable would terminate the program.
MockController::~MockController() { stop(); }

Status MockController::start() {
  if (!options_.recordFile.empty()) {
    // Opened once here and not in listen, so the stream lives on through every halt and restart.
    recordStream_.open(options_.recordFile, std::ios::app);
    if (!recordStream_) return fail("mock controller: cannot open record file " + options_.recordFile);
  }
  port_ = options_.port;
  return listen();
}

// Builds a new server object on each call, since halt discards the old one; the certificate files
// are read at this point.
Status MockController::listen() {
  server_ = std::make_unique<httplib::SSLServer>(options_.certFile.c_str(), options_.keyFile.c_str(),
                                                 options_.clientCAFile.empty() ? nullptr : options_.clientCAFile.c_str());
  if (!server_->is_valid()) {
    return fail(fmt::format("mock controller: cannot load certificate {} and key {}", options_.certFile,
                            options_.keyFile));
  }
  // Both methods match every path, so handle does the routing itself and can record requests for
  // unknown paths too.
  server_->Get(".*", [this](const httplib::Request& req, httplib::Response& res) { handle(req, res, ""); });
  server_->Post(".*", [this](const httplib::Request& req, httplib::Response& res,
                             const httplib::ContentReader& reader) {
    std::string body;
    // The body arrives in pieces; returning true asks for the next one.
    reader([&](const char* data, std::size_t n) {
      body.append(data, n);
      return true;
    });
    handle(req, res, body);
  });
  server_->set_keep_alive_timeout(60);
  // Like a web server in front of a real controller: a connection serves
  // many requests, and many connections are served at once (each kept-alive
  // connection holds one of these threads).
  server_->set_keep_alive_max_count(1000);
  server_->new_task_queue = [] { return new httplib::ThreadPool(64); };
  // The header and the body go out in separate writes; without this the
  // body waits for the client's delayed acknowledgement.
  server_->set_tcp_nodelay(true);
  // Once a port is chosen it is kept, so that the server comes back where
  // its clients expect it.
  int bound = port_ == 0 ? server_->bind_to_any_port(options_.host)
                         : (server_->bind_to_port(options_.host, port_) ? port_ : -1);
  if (bound <= 0) {
    // An empty server_ means not listening, which is what acceptConnections tests.
    server_.reset();
    return fail(fmt::format("mock controller: cannot listen on {}:{}", options_.host, port_));
  }
  port_ = bound;
  thread_ = std::thread([this] { server_->listen_after_bind(); });
  // The server can be stopped only once it runs: a halt right after this
  // would otherwise leave its thread waiting in accept for good.
  for (int i = 0; i < 5000 && !server_->is_running(); i++) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  return {};
}

// The order matters: waiting handlers are woken, connections cut and accepting stopped before the
// join, and the server is freed only after it, because its thread still uses it. The mutex is not
// held during the join, since handlers need it to finish.
void MockController::halt() {
  {
    std::lock_guard lock(mu_);
    // Set under the lock so that a handler about to sleep in pause cannot miss the wake-up.
    halting_ = true;
  }
  stopping_.notify_all();
  // Idle kept-alive connections would otherwise hold the server's threads
  // (and be served once more) until the client next speaks.
  dropConnections();
  if (server_) server_->stop();
  // Not joinable before the first start or after an earlier halt, so halting twice does no harm.
  if (thread_.joinable()) thread_.join();
  server_.reset();
  std::lock_guard lock(mu_);
  // Cleared so that pauses work again if the server comes back.
  halting_ = false;
}

void MockController::dropConnections() const {
  // The server library keeps no list of its connections; every connected
  // socket of this process on the server's port is one.
  for (const auto& entry : std::filesystem::directory_iterator("/proc/self/fd")) {
    int fd = std::atoi(entry.path().filename().c_str());
    struct stat st {};
    // Skips files and directories, and descriptors closed since the folder was listed.
    if (::fstat(fd, &st) != 0 || !S_ISSOCK(st.st_mode)) continue;
    // A client in this same process has the server's port as its peer's port, not its local one,
    // so it is left alone. Shutdown rather than close leaves the descriptor to the library thread
    // that owns it.
    if (localPort(fd) == port_ && isConnected(fd)) ::shutdown(fd, SHUT_RDWR);
  }
}

void MockController::stop() {
  {
    std::lock_guard lock(mu_);
    // Unlike halting_, this is not cleared again, so later pauses end at once.
    stopped_ = true;
  }
  halt();
}

// Zones, scripts and the chosen port are kept, so acceptConnections can carry on where this left
// off.
void MockController::refuseConnections() { halt(); }

Status MockController::acceptConnections() {
  if (server_) return {};
  return listen();
}

Status MockController::useCertificate(const std::string& certFile, const std::string& keyFile) {
  // Halting first means no handler is running while the options change.
  halt();
  options_.certFile = certFile;
  options_.keyFile = keyFile;
  return listen();
}

Status MockController::requireClientCertificates(const std::string& caFile) {
  halt();
  options_.clientCAFile = caFile;
  return listen();
}

std::string MockController::address() const {
  // An IPv6 host needs brackets to set it apart from the port: ::1 and 8443 give [::1]:8443.
  if (options_.host.find(':') != std::string::npos) return fmt::format("[{}]:{}", options_.host, port_);
  return fmt::format("{}:{}", options_.host, port_);
}

void MockController::script(const std::string& path, ScriptedReply reply, int times) {
  std::lock_guard lock(mu_);
  // Replies queue up behind earlier ones for the path, one copy for each time; zero times adds
  // nothing.
  for (int i = 0; i < times; i++) scripts_[path].push_back(reply);
}

void MockController::setHeartbeat(std::string message) {
  std::lock_guard lock(mu_);
  options_.heartbeat = std::move(message);
}

void MockController::setSlaveIPs(std::vector<std::string> ips) {
  std::lock_guard lock(mu_);
  options_.slaveIPs = std::move(ips);
}

void MockController::setAckLimit(std::optional<std::size_t> limit) {
  std::lock_guard lock(mu_);
  ackLimit_ = limit;
}

void MockController::setLatency(std::chrono::milliseconds latency) {
  std::lock_guard lock(mu_);
  options_.latency = latency;
}

void MockController::setZoneListValidator(std::string validator) {
  std::lock_guard lock(mu_);
  options_.zoneListValidator = std::move(validator);
}

std::map<std::string, std::string> MockController::zones() const {
  std::lock_guard lock(mu_);
  return zones_;
}

std::optional<std::chrono::steady_clock::time_point> MockController::waitForZone(
    const std::string& zone, std::chrono::steady_clock::time_point deadline) {
  std::unique_lock lock(mu_);
  // Looks at received_, not zones_, so a zone that was stored and then deleted still counts. One
  // that came before the call returns at once.
  if (!stored_.wait_until(lock, deadline, [&] { return received_.contains(zone); })) return std::nullopt;
  // The time of the latest insert that carried the zone, taken by bulkInsert.
  return received_.at(zone);
}

std::vector<json> MockController::requests() const {
  std::lock_guard lock(mu_);
  return requests_;
}

json MockController::state() const {
  std::lock_guard lock(mu_);
  json ack = ackLimit_ ? json(*ackLimit_) : json(nullptr);
  return {{"heartbeat", options_.heartbeat}, {"slave_ips", options_.slaveIPs}, {"ack_limit", ack},
          {"latency_ms", options_.latency.count()}, {"reported", reported_},  {"zones", zones_.size()},
          {"requests", requests_.size()},           {"most_in_flight", mostInFlight_},
          {"zone_list_validator", options_.zoneListValidator}};
}

std::optional<ScriptedReply> MockController::takeScript(const std::string& path, const Form& form) {
  std::lock_guard lock(mu_);
  auto it = scripts_.find(path);
  if (it == scripts_.end()) return std::nullopt;
  auto& queue = it->second;
  // Takes the first reply that fits, not simply the first in the queue: with one for zone a ahead
  // of one for any zone, a request for zone b gets the second and the first stays.
  auto found = std::find_if(queue.begin(), queue.end(), [&](const ScriptedReply& r) {
    return !r.zone || valueOf(form, "zone") == *r.zone;
  });
  if (found == queue.end()) return std::nullopt;
  // Copied before the erase, which destroys the element.
  ScriptedReply reply = *found;
  queue.erase(found);
  return reply;
}

std::chrono::milliseconds MockController::latency() const {
  std::lock_guard lock(mu_);
  return options_.latency;
}

void MockController::pause(std::chrono::milliseconds delay) {
  if (delay <= std::chrono::milliseconds(0)) return;
  std::unique_lock lock(mu_);
  // The wait releases the mutex, so other requests go on meanwhile, and it ends early when the
  // server halts or stops.
  stopping_.wait_for(lock, delay, [this] { return stopped_ || halting_; });
}

void MockController::send(const httplib::Request& req, httplib::Response& res, const Outcome& out,
                          const ScriptedReply* scripted) {
  res.status = out.status;
  for (const auto& [name, value] : out.headers) res.set_header(name, value);
  if (out.status == 304) return;  // no body, not even an empty one
  if (scripted) {
    for (const auto& [name, value] : scripted->headers) res.set_header(name, value);
  }
  // For a body of 10 bytes, a cut after 10 is no cut.
  if (!scripted || !scripted->cutAfter || *scripted->cutAfter >= out.body.size()) {
    res.set_content(out.body, out.contentType);
    return;
  }
  // The provider below runs after this function has returned, so it shares ownership of a copy of
  // the body and takes the descriptor and script by value.
  auto body = std::make_shared<std::string>(out.body);
  int fd = req.ssl ? SSL_get_fd(req.ssl) : -1;
  // The full size is announced although less is sent: with 100 bytes cut after 10, the client is
  // told 100 and receives 10.
  res.set_content_provider(body->size(), out.contentType,
                           [this, body, fd, reply = *scripted](std::size_t offset, std::size_t, httplib::DataSink& sink) {
                             std::size_t cut = *reply.cutAfter;
                             if (offset < cut) sink.write(body->data() + offset, cut - offset);
                             if (reply.cut == Cut::reset && fd >= 0) resetConnection(fd);
                             if (reply.cut == Cut::stall) pause(reply.stall);
                             // False makes the library give up on the reply and end the
                             // connection.
                             return false;
                           });
}

void MockController::handle(const httplib::Request& req, httplib::Response& res, const std::string& body) {
  // Taken before any pause, so the record tells when the client asked and not when it was
  // answered.
  const auto arrived = std::chrono::steady_clock::now();
  // The whole header value must equal the token; no scheme word is split off.
  bool authorized = req.get_header_value("Authorization") == options_.token;
  if (req.path.starts_with("/_mock/")) {
    // Control calls skip latency, scripts and the record, so a test can steer the server without
    // using up its scripts.
    Outcome out = authorized ? answerControl(req, body) : Outcome{401, message("Unauthenticated.")};
    send(req, res, out, nullptr);
    return;
  }
  Form form;
  // Matches the beginning only, since a charset may follow. Any other type leaves the form empty.
  if (req.get_header_value("Content-Type").starts_with("application/x-www-form-urlencoded")) form = parseForm(body);
  if (!authorized) {
    send(req, res, {401, message("Unauthenticated.")}, nullptr);
    // Recorded as refused, but without using up a scripted reply.
    record(req, form, false, 401, false, arrived);
    return;
  }
  {
    std::lock_guard lock(mu_);
    mostInFlight_ = std::max(mostInFlight_, ++inFlight_);
  }
  // The general latency comes first and the script's delay is added: 20 ms and 5000 ms make 5020.
  // The script is looked up in between, so one added during the latency still applies.
  pause(latency());
  auto scripted = takeScript(req.path, form);
  if (scripted) pause(scripted->delay);
  Outcome out;
  // A scripted body or error status replaces the real answer and leaves the state alone: a bulk
  // insert scripted as 503 stores no zones. A success status without a body runs the real answer
  // and changes only its status, so delays and cuts can be tried on genuine replies.
  if (scripted && (scripted->body || !isSuccess(scripted->status))) {
    out = {scripted->status, scripted->body.value_or(""), "application/json"};
  } else {
    out = answerApi(req, form);
    if (scripted) out.status = scripted->status;
  }
  {
    std::lock_guard lock(mu_);
    inFlight_--;
  }
  send(req, res, out, scripted ? &*scripted : nullptr);
  // The library writes the reply after this handler returns, so a client that has its answer finds
  // the request already recorded.
  record(req, form, true, out.status, scripted.has_value(), arrived);
}

MockController::Outcome MockController::answerApi(const httplib::Request& req, const Form& form) {
  using Handler = std::function<Outcome()>;
  // Makes a handler that stores one form field as reported. The key is captured by value because
  // it is gone when the handler runs; the form outlives the handlers.
  auto reportParam = [this, &form](const std::string& key) {
    return [this, &form, key] {
      std::lock_guard lock(mu_);
      reported_[key] = valueOf(form, key);
      return Outcome{200, message("ok")};
    };
  };
  // This table and the handlers below must list the same paths: a path found only here would make
  // the final lookup throw.
  static const std::map<std::string, std::string> methods = {
      {"/api/last_seen", "GET"},
      {"/api/version", "POST"},
      {"/api/servers/send-panel-info", "POST"},
      {"/api/servers/send-dns-server-type", "POST"},
      {"/api/zones/nodes_ips/raw", "GET"},
      {"/api/zones/agent", "GET"},
      {"/api/zones/count", "GET"},
      {"/api/zones/delete", "POST"},
      {"/api/zones/bulk_insert", "POST"},
      {"/login", "GET"},
  };
  // Built anew for each call, because the handlers refer to this request and its form.
  const std::map<std::string, Handler> handlers = {
      {"/api/last_seen",
       [this] {
         std::lock_guard lock(mu_);
         return Outcome{200, message(options_.heartbeat)};
       }},
      {"/api/version", reportParam("version")},
      {"/api/servers/send-panel-info", reportParam("panel")},
      {"/api/servers/send-dns-server-type", reportParam("dns_server_type")},
      {"/api/zones/nodes_ips/raw",
       [this] {
         std::lock_guard lock(mu_);
         return Outcome{200, joinComma(options_.slaveIPs), "text/plain"};
       }},
      {"/api/zones/agent",
       [this, &req] {
         std::lock_guard lock(mu_);
         return zoneListReply(req);
       }},
      {"/api/zones/count",
       [this] {
         std::lock_guard lock(mu_);
         return Outcome{200, json{{"count", zones_.size()}}.dump()};
       }},
      {"/api/zones/delete",
       [this, &form] {
         std::lock_guard lock(mu_);
         // Deleting an unknown zone is answered ok as well, but leaves the list's version and date
         // as they were.
         if (zones_.erase(valueOf(form, "zone"))) zonesChanged();
         return Outcome{200, message("ok")};
       }},
      {"/api/zones/bulk_insert", [this, &form] { return bulkInsert(form); }},
      {"/login", [] { return Outcome{200, "<html><body>login</body></html>", "text/html"}; }},
  };
  auto method = methods.find(req.path);
  if (method == methods.end()) return {404, message("Not Found")};
  if (method->second != req.method) return {405, message("Method Not Allowed")};
  return handlers.at(req.path)();
}

// The caller must hold the mutex, and the reference is good only until the zones next change.
const std::string& MockController::zoneList() {
  // Kept until the zones change: a real controller answers a large list in
  // a moment, and the benchmarks measure the client, not this server.
  if (!zoneList_) {
    std::string list = "[";
    for (const auto& [zone, owner] : zones_) {
      if (list.size() > 1) list += ',';
      // Dumping each string as JSON adds the quotes and any escapes.
      list += R"({"zone":)" + json(zone).dump() + R"(,"owner":)" + json(owner).dump() + "}";
    }
    zoneList_ = list + "]";
  }
  return *zoneList_;
}

MockController::Outcome MockController::zoneListReply(const httplib::Request& req) {
  const std::string& validator = options_.zoneListValidator;
  // Any other setting sends the list without a validator, so it is never answered 304.
  if (validator != "etag" && validator != "last-modified") return {200, zoneList()};
  const bool etag = validator == "etag";
  const std::string name = etag ? "ETag" : "Last-Modified";
  const std::string value = etag ? fmt::format("\"v{}\"", zoneListVersion_) : httpDate(zoneListModified_);
  const std::string asked = req.get_header_value(etag ? "If-None-Match" : "If-Modified-Since");
  // Compares exact text and does not weigh dates: the client must send back the value it was
  // given. Version 3, for example, is "v3" with its quotes.
  Outcome out = asked == value ? Outcome{304, ""} : Outcome{200, zoneList()};
  out.headers[name] = value;
  return out;
}

// Called with the mutex held after any change to zones_, or clients would go on getting the old
// list.
void MockController::zonesChanged() {
  zoneList_.reset();
  zoneListVersion_++;
  // HTTP dates count whole seconds, so the date moves by at least one: after 1000, a change at
  // 1000 gives 1001 and one at 1005 gives 1005.
  zoneListModified_ = std::max(zoneListModified_ + 1, std::int64_t(std::time(nullptr)));
}

MockController::Outcome MockController::bulkInsert(const Form& form) {
  const auto now = std::chrono::steady_clock::now();
  // Counts zone[1], zone[2] and on up to the first gap, so zone[1] with zone[3] counts as one.
  std::size_t received = 0;
  while (form.count(fmt::format("zone[{}]", received + 1))) received++;
  std::lock_guard lock(mu_);
  // With a limit of 500, a form of 1000 zones has its first 500 stored and 500 reported as
  // rejected.
  std::size_t taken = ackLimit_ ? std::min(received, *ackLimit_) : received;
  for (std::size_t i = 1; i <= taken; i++) {
    const std::string zone = valueOf(form, fmt::format("zone[{}]", i));
    // A zone already known gets the new owner, and a missing owner field is stored as empty.
    zones_[zone] = valueOf(form, fmt::format("owner[{}]", i));
    received_[zone] = now;
  }
  if (taken > 0) zonesChanged();
  // Wakes all waiters, as each may be waiting for a different zone.
  stored_.notify_all();
  json reply = {{"message", "ok"},
                {"accepted", taken},
                {"skipped", 0},
                {"rejected", received - taken},
                {"received", received}};
  return {200, reply.dump()};
}

MockController::Outcome MockController::answerControl(const httplib::Request& req, const std::string& body) {
  try {
    // An empty body counts as an empty object, so calls that need no settings can leave it out.
    json in = body.empty() ? json::object() : json::parse(body);
    if (req.path == "/_mock/script" && req.method == "POST") {
      ScriptedReply reply;
      reply.status = in.value("status", 200);
      if (in.contains("body")) reply.body = in["body"].get<std::string>();
      // Wins over "body" when both are given.
      if (in.contains("body_bytes")) reply.body = std::string(in["body_bytes"].get<std::size_t>(), 'x');
      reply.delay = std::chrono::milliseconds(in.value("delay_ms", 0));
      if (in.contains("cut_after")) reply.cutAfter = in["cut_after"].get<std::size_t>();
      static const std::map<std::string, Cut> cuts = {{"close", Cut::close}, {"reset", Cut::reset}, {"stall", Cut::stall}};
      // An unknown word throws here and is answered 400 by the catch below, as is a script without
      // a path.
      reply.cut = cuts.at(in.value("cut", "close"));
      reply.stall = std::chrono::milliseconds(in.value("stall_ms", 0));
      if (in.contains("headers")) reply.headers = in["headers"].get<std::map<std::string, std::string>>();
      if (in.contains("zone")) reply.zone = in["zone"].get<std::string>();
      script(in.at("path").get<std::string>(), reply, in.value("times", 1));
      return {200, message("ok")};
    }
    if (req.path == "/_mock/state" && req.method == "POST") {
      // Keys left out keep their current setting. The mutex is not held here because each setter
      // takes it.
      if (in.contains("heartbeat")) setHeartbeat(in["heartbeat"].get<std::string>());
      if (in.contains("slave_ips")) setSlaveIPs(in["slave_ips"].get<std::vector<std::string>>());
      if (in.contains("zone_list_validator")) setZoneListValidator(in["zone_list_validator"].get<std::string>());
      if (in.contains("latency_ms")) setLatency(std::chrono::milliseconds(in["latency_ms"].get<std::int64_t>()));
      if (in.contains("ack_limit")) {
        // A null lifts the limit, whereas leaving the key out keeps it.
        setAckLimit(in["ack_limit"].is_null() ? std::nullopt
                                              : std::optional<std::size_t>(in["ack_limit"].get<std::size_t>()));
      }
      return {200, state().dump()};
    }
    if (req.path == "/_mock/state" && req.method == "GET") return {200, state().dump()};
    if (req.path == "/_mock/zones" && req.method == "GET") return {200, json(zones()).dump()};
    if (req.path == "/_mock/reset" && req.method == "POST") {
      std::lock_guard lock(mu_);
      zones_.clear();
      received_.clear();
      // Moves the version on instead of restarting it, so a validator handed out before the reset
      // does not match the emptied list.
      zonesChanged();
      scripts_.clear();
      reported_.clear();
      requests_.clear();
      // The limit on accepted zones goes as well, but heartbeat, slave IPs, latency and validator
      // keep their settings.
      ackLimit_.reset();
      mostInFlight_ = 0;
      return {200, message("ok")};
    }
    return {404, message("Not Found")};
  } catch (const std::exception& e) {  // malformed JSON, or a value of the wrong kind
    return {400, message(e.what())};
  }
}

void MockController::record(const httplib::Request& req, const Form& form, bool authorized, int status,
                            bool scripted, std::chrono::steady_clock::time_point arrived) {
  json line = {{"method", req.method},
               {"path", req.path},
               {"authorized", authorized},
               {"user_agent", req.get_header_value("User-Agent")},
               {"content_type", req.get_header_value("Content-Type")},
               {"content_length", req.has_header("Content-Length") ? json(req.get_header_value("Content-Length"))
                                                                   : json(nullptr)},
               {"form", form},
               {"status", status},
               {"scripted", scripted},
               {"remote_addr", req.remote_addr},
               {"via", req.get_header_value("Via")},
               {"if_none_match", headerOrNull(req, "If-None-Match")},
               {"if_modified_since", headerOrNull(req, "If-Modified-Since")},
               {"cache_control", headerOrNull(req, "Cache-Control")},
               {"remote_port", req.remote_port},
               {"arrived_ms", std::chrono::duration_cast<std::chrono::milliseconds>(arrived - made_).count()}};
  std::lock_guard lock(mu_);
  // Numbered under the same lock that guards the file and the list, so all three agree on the
  // order. Numbers start at 1 again after a reset.
  line["seq"] = requests_.size() + 1;
  if (recordStream_.is_open()) {
    recordStream_ << line.dump() << '\n';
    // Flushed line by line so that a test can read the file while the server runs.
    recordStream_.flush();
  }
  requests_.push_back(std::move(line));
}

}  // namespace vodarurer::mock
