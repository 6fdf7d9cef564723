/*
 * Puts an nghttpx process between HTTP/2 clients and the fake controller. The constructor picks a
 * free loopback port, passes all settings on the command line and launches the program without
 * waiting for it, so ready() has to succeed before the first request is sent. The log and pid
 * files live in the object's own temporary directory, from which log() gathers the text that
 * explains a failed start.
 */
#include "http2_frontend.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <filesystem>
#include <thread>

#include "testutil/free_port.h"

namespace vodarurer::testutil {

namespace {

constexpr const char* kProgram = "/usr/sbin/nghttpx";

bool accepts(int port) {
  int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_port = htons(std::uint16_t(port));
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  // A completed TCP connection is enough; no TLS handshake is tried.
  bool ok = ::connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0;
  ::close(fd);
  return ok;
}

}  // namespace

bool HTTP2Frontend::available() { return std::filesystem::exists(kProgram); }

HTTP2Frontend::HTTP2Frontend(const MockServer& backend) : port_(freeLoopbackPort()) {
  const auto& pki = backend.pki();
  // The backend is verified against the test authority; its certificate
  // names localhost, which nghttpx checks rather than the IP address.
  program_ = std::make_unique<BackgroundProgram>(
      std::vector<std::string>{kProgram, "--conf=/dev/null", "--single-process", "--workers=1",
                               "--frontend=127.0.0.1," + std::to_string(port_),
                               "--backend=127.0.0.1," + std::to_string(backend->port()) + ";;tls;sni=localhost",
                               "--cacert=" + pki.caFile, "--errorlog-file=" + dir_.file("error.log"),
                               "--pid-file=" + dir_.file("nghttpx.pid"), pki.keyFile, pki.certFile},
      dir_.file("output"));
}

bool HTTP2Frontend::ready() const {
  // 100 tries with pauses of 50 ms: about 5 seconds before giving up.
  for (int i = 0; i < 100; i++) {
    if (accepts(port_)) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  return false;
}

std::string HTTP2Frontend::log() const { return readAll(dir_.file("error.log")) + readAll(dir_.file("output")); }

}  // namespace vodarurer::testutil
