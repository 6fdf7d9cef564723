#pragma once

#include <atomic>
#include <cstdint>
#include <map>
#include <mutex>
#include <string>
#include <thread>

#include "dns/local_server.h"

// A stand-in name server on a loopback address: it answers SOA queries for
// the zones it is told of, over UDP and TCP, on a thread of its own, and
// counts what it was asked. Names it does not serve get REFUSED, as an
// authoritative BIND without recursion answers them.
//
//   FakeDnsServer slave;
//   slave.serve("example.com", 2026010101);
//   asker.ask({slave.address()}, {{"example.com", 0}}, 1s);
namespace vodarurer::testutil {

class FakeDnsServer {
 public:
  // Port 0: a free one. The address must be configured on an interface.
  explicit FakeDnsServer(std::string ip = "127.0.0.1", int port = 0);
  ~FakeDnsServer();
  FakeDnsServer(const FakeDnsServer&) = delete;
  FakeDnsServer& operator=(const FakeDnsServer&) = delete;

  bool listening() const { return udp_ >= 0 && tcp_ >= 0; }
  const std::string& why() const { return why_; }
  dns::ServerAddress address() const { return {ip_, std::uint16_t(port_)}; }

  // Authoritative answers with the zone's SOA record at this serial.
  void serve(const std::string& zone, std::uint32_t serial);
  // Answers for the zone with this response code and nothing else; with
  // code 0 (NOERROR), authoritative but without the SOA record.
  void answerWith(const std::string& zone, int rcode);
  // The zone's SOA record in an answer that is not authoritative.
  void answerUnauthoritative(const std::string& zone, std::uint32_t serial);
  void forget(const std::string& zone);

  // Every answer over UDP comes back truncated, so that only TCP gets it.
  void truncateOverUdp(bool on) { truncate_ = on; }
  // Reads queries and answers none.
  void silence(bool on) { silent_ = on; }
  // The next n queries over UDP go unanswered, as datagrams lost on the way.
  void dropNext(int n) { drop_ = n; }

  std::size_t udpQueries() const { return udpQueries_; }
  std::size_t tcpQueries() const { return tcpQueries_; }

 private:
  struct Zone {
    enum class Kind { serial, rcode, unauthoritative } kind = Kind::serial;
    std::uint32_t serial = 0;
    int rcode = 0;
  };
  void loop();
  // The answer to one query; empty for one that is not read as a query.
  std::string respond(const std::string& query, bool overUdp);
  void serveTcp(int connection);

  std::string ip_;
  int port_ = 0;
  int udp_ = -1, tcp_ = -1, wake_ = -1;
  std::string why_;
  std::mutex mu_;
  std::map<std::string, Zone> zones_;
  std::atomic<bool> truncate_{false}, silent_{false}, stop_{false};
  std::atomic<int> drop_{0};
  std::atomic<std::size_t> udpQueries_{0}, tcpQueries_{0};
  std::thread thread_;
};

}  // namespace vodarurer::testutil
