/*
 * Runs the fake controller in a forked child and gives the parent clients that reach it over TLS.
 * The child sends its address back through a pipe, then waits for SIGTERM, which stop() sends.
 * start() must come first, as client() and control() use the address and authority file it stores.
 */
#include "support/mock_process.h"

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <iostream>

#include <benchmark/benchmark.h>

#include "mock_controller.h"
#include "pki.h"

namespace vodarurer::bench {

bool MockProcess::start() {
  char tmpl[] = "/tmp/vodarurer-bench-XXXXXX";
  if (!::mkdtemp(tmpl)) return false;
  dir_ = tmpl;
  auto pki = mock::generateTestPKI(dir_);
  if (!pki) return false;
  caFile_ = pki->caFile;
  int fds[2];
  if (::pipe(fds) != 0) return false;
  sigset_t term;
  sigemptyset(&term);
  sigaddset(&term, SIGTERM);
  pid_t pid = ::fork();
  if (pid == 0) {
    // Blocked before the server starts, so threads it creates inherit the mask and SIGTERM stays
    // pending for sigwait instead of killing the child.
    pthread_sigmask(SIG_BLOCK, &term, nullptr);
    mock::MockOptions options;
    options.certFile = pki->certFile;
    options.keyFile = pki->keyFile;
    options.token = kBenchToken;
    mock::MockController server(options);
    std::string address = server.start() ? server.address() : "";
    (void)!::write(fds[1], address.data(), address.size());
    ::close(fds[1]);
    int sig = 0;
    sigwait(&term, &sig);
    server.stop();
    ::_exit(0);
  }
  ::close(fds[1]);
  char buf[128] = {};
  // Waits for the address or for end of file. A server that fails to start writes nothing, so n is
  // 0 and start() returns false.
  ssize_t n = ::read(fds[0], buf, sizeof buf - 1);
  ::close(fds[0]);
  // Kept even on failure, because that child still waits for its signal; stop() is needed then
  // too.
  pid_ = pid;
  address_ = n > 0 ? std::string(buf, std::size_t(n)) : "";
  return !address_.empty();
}

void MockProcess::stop() {
  if (pid_ > 0) {
    ::kill(pid_, SIGTERM);
    ::waitpid(pid_, nullptr, 0);
    pid_ = -1;
  }
  std::error_code ec;
  if (!dir_.empty()) std::filesystem::remove_all(dir_, ec);
}

controller::Client MockProcess::client() const {
  config::Config cfg;
  cfg.Controller = address_;
  cfg.Token = kBenchToken;
  controller::Client client = controller::NewFromConfig(cfg).value();
  // Copies the client's own time limits, so replacing its HTTP client to trust caFile_ leaves them
  // unchanged.
  netx::ClientSettings s;
  s.caFile = caFile_;
  s.connectTimeout = client.ConnectTimeout;
  s.responseHeaderTimeout = client.ReadTimeout;
  s.tlsHandshakeTimeout = client.WriteTimeout;
  s.overallTimeout = client.Timeout;
  client.httpc = netx::NewHTTPClient(s);
  return client;
}

std::string MockProcess::control(const std::string& method, const std::string& path, const std::string& body) const {
  netx::ClientSettings s;
  s.caFile = caFile_;
  s.overallTimeout = std::chrono::seconds(60);
  auto req = netx::NewRequest(method, "https://" + address_ + path,
                              method == "POST" ? std::optional<std::string>(body) : std::nullopt);
  req->headers = {{"Authorization", kBenchToken}};
  auto resp = netx::HTTPClient(s).Do(*req);
  if (!resp) return "";
  std::string reply;
  char buf[64 << 10];
  // A failed read ends the loop as well, returning what had arrived.
  while (auto n = (*resp)->read(buf, sizeof buf)) {
    if (*n == 0) break;
    reply.append(buf, *n);
  }
  return reply;
}

int runBenchmarksWithMock(int argc, char** argv, MockProcess& mock) {
  if (!mock.start()) {
    std::cerr << "cannot start the fake controller\n";
    mock.stop();
    return 1;
  }
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  mock.stop();
  return 0;
}

}  // namespace vodarurer::bench
