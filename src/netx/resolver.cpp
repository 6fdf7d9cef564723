#include "netx/resolver.h"

#include <ares.h>
#include <netdb.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/stat.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <mutex>

#include <fmt/format.h>

#include "netx/random.h"
#include "netx/system_resolver.h"
#include "support/ipaddr.h"

namespace vodarurer::netx {

using Clock = std::chrono::steady_clock;
using namespace std::chrono_literals;

namespace {

// The stub resolver this replaces makes two attempts over two name servers,
// each through a fresh connection; four tries, each to a newly drawn server,
// give the same reach. A single try waits at most 5s, like that resolver.
constexpr int kLookupTries = 4;
constexpr auto kTryTimeout = 5s;

// ares_library_init is not thread-safe, so concurrent first lookups have to pass through
// call_once.
void initAres() {
  static std::once_flag once;
  std::call_once(once, [] { ares_library_init(ARES_LIB_INIT_ALL); });
}

struct LookupOutcome {
  bool done = false;
  int status = ARES_SUCCESS;
  std::vector<std::string> addresses;
};

void onAddrInfo(void* arg, int status, int /*timeouts*/, struct ares_addrinfo* result) {
  auto* out = static_cast<LookupOutcome*>(arg);
  out->done = true;
  out->status = status;
  if (!result) return;
  for (auto* node = result->nodes; node; node = node->ai_next) addAddressText(out->addresses, node->ai_addr);
  ares_freeaddrinfo(result);
}

class Channel {
 public:
  ~Channel() {
    if (ch_) ares_destroy(ch_);
  }
  // The system's configuration (name servers, search domains, time limits,
  // the hosts file) and nothing else.
  int initSystem() {
    ares_options opts{};
    int rc = ares_init_options(&ch_, &opts, 0);
    if (rc != ARES_SUCCESS) ch_ = nullptr;
    return rc;
  }
  int init(std::chrono::milliseconds timeout, const std::string& server) {
    ares_options opts{};
    opts.tries = 1;
    opts.timeout = int(std::max<std::int64_t>(timeout.count(), 1));
    int rc = ares_init_options(&ch_, &opts, ARES_OPT_TRIES | ARES_OPT_TIMEOUTMS);
    if (rc != ARES_SUCCESS) {
      ch_ = nullptr;
      return rc;
    }
    return ares_set_servers_ports_csv(ch_, server.c_str());
  }
  ares_channel get() const { return ch_; }

 private:
  ares_channel ch_ = nullptr;
};

// Runs the channel's sockets until the lookup completes or the deadline
// passes (then the lookup is cancelled).
void pump(ares_channel ch, const LookupOutcome& outcome, Clock::time_point deadline) {
  while (!outcome.done) {
    auto now = Clock::now();
    if (now >= deadline) {
      // Cancelling runs the callback with ARES_ECANCELLED, so the outcome is filled in on this
      // path too.
      ares_cancel(ch);
      return;
    }
    ares_socket_t socks[ARES_GETSOCK_MAXNUM];
    int bits = ares_getsock(ch, socks, ARES_GETSOCK_MAXNUM);
    std::vector<pollfd> fds;
    for (int i = 0; i < ARES_GETSOCK_MAXNUM; i++) {
      short events = 0;
      if (ARES_GETSOCK_READABLE(bits, i)) events |= POLLIN;
      if (ARES_GETSOCK_WRITABLE(bits, i)) events |= POLLOUT;
      if (events) fds.push_back({socks[i], events, 0});
    }
    // Rounded up so that a remainder under a millisecond does not become a zero wait and a busy
    // loop: 0.4 ms gives 1 ms.
    auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - now);
    timeval maxWait{left.count() / 1000, long(left.count() % 1000) * 1000};
    timeval wait{};
    // Yields the shorter of maxWait and the time to the next query time-out, so poll wakes for
    // whichever comes first.
    timeval* tv = ares_timeout(ch, &maxWait, &wait);
    // Microseconds are rounded up as well: 1500 become 2 ms.
    int waitMs = int(tv->tv_sec * 1000 + (tv->tv_usec + 999) / 1000);
    int ready = ::poll(fds.data(), fds.size(), waitMs);
    if (ready <= 0) {
      ares_process_fd(ch, ARES_SOCKET_BAD, ARES_SOCKET_BAD);  // lets c-ares see its time-outs
      continue;
    }
    for (const pollfd& p : fds) {
      if (!p.revents) continue;
      // Errors and hang-ups count as readable, so that c-ares reads the socket and finds the
      // failure itself.
      bool in = p.revents & (POLLIN | POLLERR | POLLHUP);
      bool out = p.revents & POLLOUT;
      ares_process_fd(ch, in ? p.fd : ARES_SOCKET_BAD, out ? p.fd : ARES_SOCKET_BAD);
    }
  }
}

bool isNotFound(int status) {
  return status == ARES_ENOTFOUND || status == ARES_ENODATA || status == ARES_EBADNAME ||
         status == ARES_ENONAME;
}

Error lookupError(const std::string& host, const std::string& server, int status) {
  std::string prefix = fmt::format("lookup {} on {}", host, server);
  if (isNotFound(status)) return Error(prefix + ": no such host");
  // A cancelled query is reported as a time-out, since pump cancels only when the deadline has
  // passed.
  if (status == ARES_ETIMEOUT || status == ARES_ECANCELLED) {
    return Error::wrap(prefix, Error("i/o timeout", ETIMEDOUT));
  }
  std::string reason = ares_strerror(status);
  if (!reason.empty()) reason[0] = char(std::tolower(static_cast<unsigned char>(reason[0])));
  return Error::wrap(prefix, Error("server misbehaving: " + reason, EAGAIN));
}

}  // namespace

AddrInfoAnswer systemAddrInfo(const std::string& host) {
  initAres();
  Channel channel;
  if (channel.initSystem() != ARES_SUCCESS) return {.code = EAI_SYSTEM, .sysErrno = ENOMEM};
  LookupOutcome outcome;
  ares_addrinfo_hints hints{};
  hints.ai_family = AF_UNSPEC;
  hints.ai_socktype = SOCK_STREAM;
  ares_getaddrinfo(channel.get(), host.c_str(), nullptr, &hints, onAddrInfo, &outcome);
  // c-ares ends the lookup at the configuration's own time limits, long
  // before this bound.
  pump(channel.get(), outcome, Clock::now() + 10min);
  AddrInfoAnswer answer{.addresses = std::move(outcome.addresses)};
  if (outcome.status == ARES_SUCCESS) return answer;
  if (isNotFound(outcome.status)) {
    answer.code = EAI_NONAME;
  } else if (outcome.status == ARES_ETIMEOUT || outcome.status == ARES_ESERVFAIL ||
             outcome.status == ARES_ECONNREFUSED || outcome.status == ARES_EREFUSED) {
    answer.code = EAI_AGAIN;
  } else {
    answer.code = EAI_FAIL;
  }
  return answer;
}

// An empty file counts as absent.
bool resolvConfExists(const std::string& path) {
  struct stat st {};
  return ::stat(path.c_str(), &st) == 0 && st.st_size > 0;
}

Result<std::vector<std::string>> FallbackResolver::lookupHost(const std::string& host,
                                                              Clock::time_point deadline) const {
  // A literal address is its own answer, as getaddrinfo gives it; c-ares
  // would still ask the name servers about an IPv4 one.
  if (auto literal = support::IPAddress::parse(host)) return std::vector<std::string>{literal->str()};
  initAres();
  Error last = Error::wrap("lookup " + host, Error("i/o timeout", ETIMEDOUT));
  for (int attempt = 0; attempt < kLookupTries && !servers_.empty(); attempt++) {
    auto now = Clock::now();
    if (now >= deadline) break;
    const std::string& server = servers_[std::size_t(seededIntn(int(servers_.size())))];
    auto tryDeadline = std::min(deadline, now + kTryTimeout);
    Channel channel;
    if (int rc = channel.init(std::chrono::ceil<std::chrono::milliseconds>(tryDeadline - now), server);
        rc != ARES_SUCCESS) {
      return fail(fmt::format("lookup {}: name server {}: {}", host, server, ares_strerror(rc)));
    }
    LookupOutcome outcome;
    ares_addrinfo_hints hints{};
    hints.ai_family = AF_UNSPEC;
    hints.ai_socktype = SOCK_STREAM;
    ares_getaddrinfo(channel.get(), host.c_str(), nullptr, &hints, onAddrInfo, &outcome);
    pump(channel.get(), outcome, tryDeadline);
    if (outcome.status == ARES_SUCCESS && !outcome.addresses.empty()) return outcome.addresses;
    int status = outcome.status == ARES_SUCCESS ? ARES_ENODATA : outcome.status;
    last = lookupError(host, server, status);
    if (isNotFound(status)) break;
  }
  return fail(last);
}

std::shared_ptr<const Resolver> NewResolverWithFallback(std::vector<std::string> servers,
                                                        const std::string& resolvConfPath) {
  // Servers passed by the caller win: the configuration file is looked at only when the list is
  // empty.
  if (servers.empty() && resolvConfExists(resolvConfPath)) return std::make_shared<const SystemResolver>();
  if (servers.empty()) servers.assign(kFallbackNameServers.begin(), kFallbackNameServers.end());
  return std::make_shared<const FallbackResolver>(std::move(servers));
}

}  // namespace vodarurer::netx
