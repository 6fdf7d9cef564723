#pragma once

#include <string>

// A network of the test's own: only the loopback interface, up, with
// 127.0.0.0/8 and ::1. Probes of any address in it cannot leave the
// machine, and a listener on a privileged port (53) collides with nothing
// of the host's.
//
//   PrivateNetwork net;
//   if (!net.entered()) GTEST_SKIP() << net.why();
//   LoopbackListener dns("127.0.0.1", 53);
namespace vodarurer::testutil {

// Moves the calling thread into a new network namespace while it lives.
// Threads it starts and programs it runs meanwhile share that namespace,
// and sockets made in it stay there.
class PrivateNetwork {
 public:
  PrivateNetwork();
  ~PrivateNetwork();
  PrivateNetwork(const PrivateNetwork&) = delete;
  PrivateNetwork& operator=(const PrivateNetwork&) = delete;

  bool entered() const { return entered_; }
  const std::string& why() const { return why_; }

 private:
  int original_ = -1;
  bool entered_ = false;
  std::string why_;
};

// A TCP listener on an address and port that completes connections
// through its backlog and never reads.
class LoopbackListener {
 public:
  LoopbackListener(const std::string& ip, int port);
  ~LoopbackListener();
  LoopbackListener(const LoopbackListener&) = delete;
  LoopbackListener& operator=(const LoopbackListener&) = delete;

  bool listening() const { return fd_ >= 0; }
  const std::string& why() const { return why_; }

 private:
  int fd_ = -1;
  std::string why_;
};

}  // namespace vodarurer::testutil
