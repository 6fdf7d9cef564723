#pragma once

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <set>
#include <string>
#include <thread>
#include <utility>
#include <vector>

// DNS NOTIFY messages caught where a DNS server sends them: a UDP socket
// bound to each address at the port (53, in a private network of the
// test's own), read by a thread of its own. Nothing is answered, so a
// server sends each NOTIFY again a few times; each target and zone is
// recorded once.
//
//   PrivateNetwork net;
//   NotifyListener notified({"127.0.0.2", "::1"});
//   ... the server notifies ...
//   EXPECT_TRUE(notified.waitFor("127.0.0.2", "example.test", 5s));
namespace vodarurer::testutil {

class NotifyListener {
 public:
  using Received = std::set<std::pair<std::string, std::string>>;  // (address listened on, zone)

  explicit NotifyListener(const std::vector<std::string>& addresses, int port = 53);
  ~NotifyListener();
  NotifyListener(const NotifyListener&) = delete;
  NotifyListener& operator=(const NotifyListener&) = delete;

  bool listening() const { return why_.empty(); }
  const std::string& why() const { return why_; }

  Received received() const;
  void clear();
  // Whether the zone's NOTIFY reached the address within the time.
  bool waitFor(const std::string& address, const std::string& zone, std::chrono::milliseconds timeout);

 private:
  void read();

  struct Socket {
    int fd;
    std::string address;
  };
  std::vector<Socket> sockets_;
  int wake_[2] = {-1, -1};
  std::string why_;
  mutable std::mutex mu_;
  std::condition_variable arrived_;
  Received received_;
  std::thread reader_;
};

}  // namespace vodarurer::testutil
