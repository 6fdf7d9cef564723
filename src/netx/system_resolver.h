#pragma once

#include <sys/socket.h>

#include <functional>
#include <string>
#include <vector>

#include "netx/resolver.h"

namespace vodarurer::netx {

// What one lookup answered, as getaddrinfo tells it.
struct AddrInfoAnswer {
  int code = 0;      // 0 or an EAI_* code
  int sysErrno = 0;  // with EAI_SYSTEM
  std::vector<std::string> addresses;
};

// A host's addresses (any family) as text, looked up as getaddrinfo looks
// them up (the hosts file and DNS, in the order and with the name servers,
// search domains and time limits of /etc/nsswitch.conf and /etc/resolv.conf)
// but by c-ares: the release build is one static executable, in which
// getaddrinfo would load the name service modules of another glibc.
AddrInfoAnswer systemAddrInfo(const std::string& host);

// An IPv4 or IPv6 address of a lookup's answer, as text, added to the list
// unless it is there already; addresses of other families are left out.
void addAddressText(std::vector<std::string>& addresses, const sockaddr* address);

// The system's own resolver (systemAddrInfo), asked by the program rather
// than inside libcurl, whose failure for a lookup is always "could not
// resolve": a name server failing for a moment (EAI_AGAIN, as after a
// SERVFAIL or a time-out) must not read as a name that does not exist, and
// is worth another attempt.
class SystemResolver : public Resolver {
 public:
  using Lookup = std::function<AddrInfoAnswer(const std::string& host)>;
  explicit SystemResolver(Lookup lookup = systemAddrInfo) : lookup_(std::move(lookup)) {}

  // The lookup runs on a thread of its own, bounded by the system's own
  // time limits; when the deadline passes first, its answer is left to it.
  Result<std::vector<std::string>> lookupHost(const std::string& host,
                                              std::chrono::steady_clock::time_point deadline) const override;
  bool yieldsToProxy() const override { return true; }

 private:
  Lookup lookup_;
};

}  // namespace vodarurer::netx
