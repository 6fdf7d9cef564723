/*
 * Bounds a blocking name lookup by a deadline: the lookup runs on a detached thread while the
 * caller waits on a condition variable for the answer they share. What comes back becomes a list
 * of addresses or an error, with an errno code where the failure is a time-out or temporary.
 * addAddressText builds such a list from socket addresses.
 */
#include "netx/system_resolver.h"

#include <arpa/inet.h>
#include <netdb.h>
#include <netinet/in.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <optional>
#include <thread>

namespace vodarurer::netx {

namespace {

// Owned jointly by the caller and the lookup thread, so it outlives whichever leaves first; mu
// guards answer, which stays empty until the lookup returns.
struct PendingLookup {
  std::mutex mu;
  std::condition_variable done;
  std::optional<AddrInfoAnswer> answer;
};

Error lookupError(const std::string& host, const AddrInfoAnswer& a) {
  const std::string prefix = "lookup " + host;
  switch (a.code) {
    case EAI_NONAME:
#ifdef EAI_NODATA
    case EAI_NODATA:
#endif
#ifdef EAI_ADDRFAMILY
    case EAI_ADDRFAMILY:
#endif
      return Error(prefix + ": no such host");
    case EAI_AGAIN:
      // The EAGAIN code is what marks this failure as worth repeating; "no such host" carries no
      // code.
      return Error::wrap(prefix, Error("server misbehaving: temporary failure in name resolution", EAGAIN));
    case EAI_SYSTEM:
      return Error::fromErrno(prefix, a.sysErrno);
    default: {
      std::string reason = ::gai_strerror(a.code);
      if (!reason.empty()) reason[0] = char(std::tolower(static_cast<unsigned char>(reason[0])));
      return Error(prefix + ": " + reason);
    }
  }
}

}  // namespace

void addAddressText(std::vector<std::string>& addresses, const sockaddr* address) {
  const int family = address->sa_family;
  if (family != AF_INET && family != AF_INET6) return;
  const void* raw = family == AF_INET
                        ? static_cast<const void*>(&reinterpret_cast<const sockaddr_in*>(address)->sin_addr)
                        : static_cast<const void*>(&reinterpret_cast<const sockaddr_in6*>(address)->sin6_addr);
  char text[INET6_ADDRSTRLEN] = {};
  if (!::inet_ntop(family, raw, text, sizeof text)) return;
  if (std::find(addresses.begin(), addresses.end(), text) == addresses.end()) addresses.emplace_back(text);
}

Result<std::vector<std::string>> SystemResolver::lookupHost(const std::string& host,
                                                            std::chrono::steady_clock::time_point deadline) const {
  auto pending = std::make_shared<PendingLookup>();
  // Everything is captured by copy, not through this, because the thread may still be running
  // after lookupHost has returned at its deadline.
  std::thread([pending, host, lookup = lookup_] {
    AddrInfoAnswer answer = lookup(host);
    std::lock_guard lock(pending->mu);
    pending->answer = std::move(answer);
    pending->done.notify_all();
  }).detach();

  std::unique_lock lock(pending->mu);
  // The predicate catches an answer that came before the wait began, and ignores spurious
  // wake-ups.
  if (!pending->done.wait_until(lock, deadline, [&] { return pending->answer.has_value(); })) {
    return fail(Error::wrap("lookup " + host, Error("i/o timeout", ETIMEDOUT)));
  }
  const AddrInfoAnswer& answer = *pending->answer;
  if (answer.code == 0 && !answer.addresses.empty()) return answer.addresses;
  // Success without addresses is an error too, so a caller never receives an empty list.
  if (answer.code == 0) return fail("lookup " + host + ": no such host");
  return fail(lookupError(host, answer));
}

}  // namespace vodarurer::netx
