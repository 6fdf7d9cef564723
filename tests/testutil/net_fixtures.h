#pragma once

#include <atomic>
#include <string>
#include <thread>
#include <vector>

// Loopback peers that misbehave in one particular way, for the network
// client's failure paths. Everything listens on 127.0.0.1 only.
namespace vodarurer::testutil {

// A listener whose accept queue is full and never drained: a further
// connect gets no answer to its SYN and never completes.
class UnansweredConnectListener {
 public:
  UnansweredConnectListener();
  ~UnansweredConnectListener();
  int port() const { return port_; }

 private:
  int fd_ = -1;
  int port_ = 0;
  std::vector<int> fillers_;
};

// A listener that completes TCP connections and never sends a byte (a TLS
// handshake against it never ends).
class SilentListener {
 public:
  SilentListener();
  ~SilentListener();
  int port() const { return port_; }

 private:
  int fd_ = -1;
  int port_ = 0;
};

// A UDP name server answering every query the same way.
class FakeDNSServer {
 public:
  enum class Answer {
    address,   // A queries get ipv4, others an empty answer
    nxdomain,  // the name does not exist
    servfail,  // the server fails
    silence,   // no answer at all
  };
  // With standardPort, it listens on port 53 of an address of its own in
  // 127.53.0.0/16, so that a resolv.conf (which cannot name a port) can
  // point at it; otherwise on a free port of 127.0.0.1.
  explicit FakeDNSServer(Answer answer, std::string ipv4 = "127.0.0.1", bool standardPort = false);
  ~FakeDNSServer();
  // "<ip>:<port>"
  std::string address() const;
  const std::string& ip() const { return ip_; }
  int queries() const { return queries_; }
  void setAnswer(Answer answer) { answer_ = answer; }

 private:
  void serve();

  std::atomic<Answer> answer_;
  std::string ipv4_;
  std::string ip_ = "127.0.0.1";
  int fd_ = -1;
  int port_ = 0;
  int stopPipe_[2] = {-1, -1};
  std::atomic<int> queries_{0};
  std::thread thread_;
};

// A proxy that reads one request, remembers its first line and refuses it.
class RefusingProxy {
 public:
  RefusingProxy();
  ~RefusingProxy();
  int port() const { return port_; }
  // The first line of the request received, once one has been.
  std::string firstLine();

 private:
  int fd_ = -1;
  int port_ = 0;
  std::thread thread_;
  std::string firstLine_;
};

}  // namespace vodarurer::testutil
