#pragma once

#include <vector>

#include "support/ipaddr.h"

namespace vodarurer::support {

// The machine's interface addresses and the networks they stand in: what a
// DNS server means by its own addresses ("localhost") and its local
// networks ("localnets").
struct LocalAddresses {
  std::vector<IPAddress> addresses;
  std::vector<IPNetwork> networks;
};

// How the program learns them; tests pass a fixed answer.
class NetworkInterfaces {
 public:
  virtual ~NetworkInterfaces() = default;
  // Empty when the machine cannot be asked.
  virtual LocalAddresses local() const = 0;
};

// getifaddrs(3): the interfaces that are up.
const NetworkInterfaces& systemInterfaces();

}  // namespace vodarurer::support
