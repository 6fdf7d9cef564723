// mock-controller: the fake controller for the demo and the whole-binary
// tests. It serves the controller API over HTTPS until SIGINT or SIGTERM and
// prints where it listens:
//
//   port=<port>
//   address=<host>:<port>
//   ca=<authority file a client must trust>
//
// (also written to -info-file when given, a file a shell can source).
//
// Every request under /api/ must carry the token in its Authorization
// header. The answers can be changed at run time through control endpoints
// on the same server (same token, JSON bodies, never recorded):
//
//   POST /_mock/state   {"heartbeat": "recheck", "slave_ips": ["192.0.2.1"],
//                        "ack_limit": 500,     (ack_limit null: take all)
//                        "latency_ms": 20}     (every API request waits that long)
//   POST /_mock/script  {"path": "/api/last_seen", "status": 503, "times": 2,
//                        "body": "...", "body_bytes": 300000,
//                        "delay_ms": 5000, "cut_after": 10}
//   GET  /_mock/state   settings, reported version/panel/engine, counts
//   GET  /_mock/zones   {"zone": "owner", ...}
//   POST /_mock/reset   forget zones, scripts, reports and requests
#include <signal.h>
#include <unistd.h>

#include <cstdio>
#include <fstream>
#include <iostream>

#include "mock_controller.h"
#include "pki.h"
#include "support/flags.h"

using namespace vodarurer;

namespace {

std::vector<std::string> splitList(const std::string& text) {
  std::vector<std::string> out;
  std::size_t start = 0;
  while (!text.empty() && start <= text.size()) {
    std::size_t comma = text.find(',', start);
    if (comma == std::string::npos) comma = text.size();
    out.push_back(text.substr(start, comma - start));
    start = comma + 1;
  }
  return out;
}

Status writeInfo(const std::string& path, const std::string& info) {
  std::string tmp = path + ".tmp";
  {
    std::ofstream out(tmp, std::ios::trunc);
    out << info;
    if (!out.flush()) return fail("write " + tmp);
  }
  if (std::rename(tmp.c_str(), path.c_str()) != 0) return failErrno("rename " + tmp, errno);
  return {};
}

}  // namespace

int main(int argc, char** argv) {
  std::string listen, dir, cert, key, ca, token, recordFile, slaveIPs, heartbeat, infoFile, zoneListValidator;
  std::int64_t port = 0, latencyMs = 0;
  support::FlagSet flags("mock-controller", std::cerr);
  flags.stringVar(&listen, "listen", "127.0.0.1", "address to listen on");
  flags.intVar(&port, "port", 0, "port to listen on (0: a free port)");
  flags.stringVar(&dir, "dir", "", "directory for a generated authority and server certificate");
  flags.stringVar(&cert, "cert", "", "server certificate (PEM); with -key instead of -dir");
  flags.stringVar(&key, "key", "", "server private key (PEM)");
  flags.stringVar(&ca, "ca", "", "authority of -cert, printed for clients");
  flags.stringVar(&token, "token", "", "the token every request must carry (required)");
  flags.stringVar(&recordFile, "record", "", "file to append one JSON line per request to");
  flags.stringVar(&slaveIPs, "slave-ips", "", "comma-separated slave IP list to serve");
  flags.stringVar(&heartbeat, "heartbeat", "ok", "message of the heartbeat reply");
  flags.intVar(&latencyMs, "latency-ms", 0, "milliseconds every API request waits before its answer");
  flags.stringVar(&zoneListValidator, "zone-list-validator", "",
                  "etag or last-modified: the zone list carries it and an unchanged list is answered 304");
  flags.stringVar(&infoFile, "info-file", "", "file to write port, address and ca to once listening");
  std::vector<std::string> args(argv + 1, argv + argc);
  if (auto parsed = flags.parse(args); !parsed) {
    return support::FlagSet::isHelpRequested(parsed.error()) ? 0 : 2;
  }
  if (token.empty() || (cert.empty() != key.empty()) || (cert.empty() && dir.empty())) {
    std::cerr << "mock-controller: -token and either -dir or -cert with -key are required\n";
    return 2;
  }
  if (!zoneListValidator.empty() && zoneListValidator != "etag" && zoneListValidator != "last-modified") {
    std::cerr << "mock-controller: -zone-list-validator is etag or last-modified\n";
    return 2;
  }
  if (cert.empty()) {
    auto pki = mock::generateTestPKI(dir, {listen, "localhost"});
    if (!pki) {
      std::cerr << "mock-controller: " << pki.error().message() << "\n";
      return 1;
    }
    cert = pki->certFile;
    key = pki->keyFile;
    ca = pki->caFile;
  }

  // The server's threads inherit the blocked signals; only sigwait sees them.
  sigset_t stopSignals;
  sigemptyset(&stopSignals);
  sigaddset(&stopSignals, SIGINT);
  sigaddset(&stopSignals, SIGTERM);
  pthread_sigmask(SIG_BLOCK, &stopSignals, nullptr);

  mock::MockOptions options;
  options.host = listen;
  options.port = int(port);
  options.certFile = cert;
  options.keyFile = key;
  options.token = token;
  options.recordFile = recordFile;
  options.slaveIPs = splitList(slaveIPs);
  options.heartbeat = heartbeat;
  options.latency = std::chrono::milliseconds(latencyMs);
  options.zoneListValidator = zoneListValidator;
  mock::MockController server(options);
  if (auto st = server.start(); !st) {
    std::cerr << st.error().message() << "\n";
    return 1;
  }
  std::string info = "port=" + std::to_string(server.port()) + "\naddress=" + server.address() + "\nca=" + ca + "\n";
  std::cout << info << std::flush;
  if (!infoFile.empty()) {
    if (auto st = writeInfo(infoFile, info); !st) {
      std::cerr << "mock-controller: " << st.error().message() << "\n";
      return 1;
    }
  }
  int sig = 0;
  sigwait(&stopSignals, &sig);
  server.stop();
  return 0;
}
