// A first full upload of 100k zones with their owners, over TLS on
// 127.0.0.1, to the fake controller running in a child process, so that the
// peak memory reported is the client's own.
#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <benchmark/benchmark.h>

#include <cstdlib>
#include <filesystem>
#include <iostream>

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include "controller/client.h"
#include "logging/logging.h"
#include "mock_controller.h"
#include "pki.h"

using namespace vodarurer;

namespace {

constexpr std::size_t kZones = 100000;
constexpr const char* kToken = "bench-token";

struct MockProcess {
  pid_t pid = -1;
  std::string dir;
  std::string address;
  std::string caFile;
};

MockProcess mockProcess;

// Forked before any thread exists; the child serves until SIGTERM.
bool startMockProcess() {
  char tmpl[] = "/tmp/vodarurer-bench-XXXXXX";
  if (!::mkdtemp(tmpl)) return false;
  mockProcess.dir = tmpl;
  auto pki = mock::generateTestPKI(mockProcess.dir);
  if (!pki) return false;
  mockProcess.caFile = pki->caFile;
  int fds[2];
  if (::pipe(fds) != 0) return false;
  sigset_t term;
  sigemptyset(&term);
  sigaddset(&term, SIGTERM);
  pid_t pid = ::fork();
  if (pid == 0) {
    pthread_sigmask(SIG_BLOCK, &term, nullptr);
    mock::MockOptions options;
    options.certFile = pki->certFile;
    options.keyFile = pki->keyFile;
    options.token = kToken;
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
  ssize_t n = ::read(fds[0], buf, sizeof buf - 1);
  ::close(fds[0]);
  mockProcess.pid = pid;
  mockProcess.address = n > 0 ? std::string(buf, std::size_t(n)) : "";
  return !mockProcess.address.empty();
}

void stopMockProcess() {
  if (mockProcess.pid > 0) {
    ::kill(mockProcess.pid, SIGTERM);
    ::waitpid(mockProcess.pid, nullptr, 0);
  }
  std::error_code ec;
  if (!mockProcess.dir.empty()) std::filesystem::remove_all(mockProcess.dir, ec);
}

controller::Client newClient() {
  config::Config cfg;
  cfg.Controller = mockProcess.address;
  cfg.Token = kToken;
  controller::Client client = controller::NewFromConfig(cfg);
  netx::ClientSettings s;
  s.caFile = mockProcess.caFile;
  s.connectTimeout = client.ConnectTimeout;
  s.responseHeaderTimeout = client.ReadTimeout;
  s.tlsHandshakeTimeout = client.WriteTimeout;
  s.overallTimeout = client.Timeout;
  client.httpc = netx::NewHTTPClient(s);
  return client;
}

// A control request to the fake controller; the reply body.
std::string control(const std::string& method, const std::string& path) {
  netx::ClientSettings s;
  s.caFile = mockProcess.caFile;
  s.overallTimeout = std::chrono::seconds(60);
  auto req = netx::NewRequest(method, "https://" + mockProcess.address + path,
                              method == "POST" ? std::optional<std::string>("{}") : std::nullopt);
  req->headers = {{"Authorization", kToken}};
  auto resp = netx::HTTPClient(s).Do(*req);
  if (!resp) return "";
  std::string body;
  char buf[64 << 10];
  while (auto n = (*resp)->read(buf, sizeof buf)) {
    if (*n == 0) break;
    body.append(buf, *n);
  }
  return body;
}

void BM_FirstFullUploadWithOwners(benchmark::State& state) {
  std::vector<std::string> zones;
  zones::OwnerMap owners;
  for (std::size_t i = 0; i < kZones; i++) {
    zones.push_back(fmt::format("zone-{:06}.example.com", i));
    owners[zones.back()] = fmt::format("user{}", i % 997);
  }
  for (auto _ : state) {
    state.PauseTiming();
    control("POST", "/_mock/reset");
    controller::Client client = newClient();
    state.ResumeTiming();
    if (auto st = client.bulkInsert(zones, &owners); !st) {
      state.SkipWithError(st.error().message().c_str());
      return;
    }
  }
  rusage usage{};
  ::getrusage(RUSAGE_SELF, &usage);
  state.counters["client_peak_rss_MiB"] = double(usage.ru_maxrss) / 1024.0;

  auto stored = nlohmann::json::parse(control("GET", "/_mock/zones"), nullptr, false);
  std::size_t matching = 0;
  if (stored.is_object()) {
    for (const auto& zone : zones) {
      auto it = stored.find(zone);
      if (it != stored.end() && *it == owners[zone]) matching++;
    }
  }
  state.counters["zones_recorded_with_owner"] = double(matching);
  if (matching != kZones) state.SkipWithError("the controller did not record every zone with its owner");
}

BENCHMARK(BM_FirstFullUploadWithOwners)->Iterations(3)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

int main(int argc, char** argv) {
  if (!startMockProcess()) {
    std::cerr << "cannot start the fake controller\n";
    stopMockProcess();
    return 1;
  }
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  stopMockProcess();
  return 0;
}
