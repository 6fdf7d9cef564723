#pragma once

#include <chrono>
#include <set>
#include <string>
#include <utility>
#include <vector>

// Stands in for slaves and other hosts that a DNS server may send NOTIFY
// to: a UDP socket on each address (port 53 by default, inside a private
// network), answering every NOTIFY as a secondary does so the server does
// not send it again, and remembering which zones each address was told of.
//
//   PrivateNetwork net;
//   NotifyCatcher catcher({"127.0.0.2", "127.0.0.3"});
//   named.rndc({"notify", "example.com"});
//   auto told = catcher.collect();  // {("127.0.0.2", "example.com"), ...}
namespace vodarurer::testutil {

class NotifyCatcher {
 public:
  explicit NotifyCatcher(const std::vector<std::string>& addresses, int port = 53);
  ~NotifyCatcher();
  NotifyCatcher(const NotifyCatcher&) = delete;
  NotifyCatcher& operator=(const NotifyCatcher&) = delete;

  // Empty when every address is bound; else why one is not.
  const std::string& why() const { return why_; }

  using Told = std::set<std::pair<std::string, std::string>>;  // address, zone (lower case, no final dot)
  // The NOTIFYs that come until none has come for `quiet` (at most `most`
  // in all).
  Told collect(std::chrono::milliseconds quiet = std::chrono::milliseconds(700),
               std::chrono::milliseconds most = std::chrono::seconds(6));

 private:
  std::vector<std::pair<int, std::string>> sockets_;  // fd, address
  std::string why_;
};

}  // namespace vodarurer::testutil
