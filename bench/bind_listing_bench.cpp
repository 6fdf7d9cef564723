// The BIND zone listing on generated configurations of 1k, 10k and 100k
// zones, in both shapes of support/generated_named_conf.h. Prints the time
// per listing and the resident memory a listing adds at its peak beside the
// size of the configuration.
//
//   bench_bind_listing                          Google Benchmark figures
//   bench_bind_listing --generate=DIR --zones=N [--shape=simple|varied]
//                                               writes a configuration, prints named.conf's path
//   bench_bind_listing --dump=CONF              the log lines and the zones of one listing, to compare
//                                               listings of two builds
//   bench_bind_listing --list=CONF              one line of figures for that configuration: the
//                                               listing (view selection included, as a tick runs
//                                               it: best of --runs steady ticks, default 7, and the
//                                               first tick) beside a raw read of the same files
//                                               (best of as many, taken in turns), and the
//                                               process's peak resident memory
#include <fcntl.h>
#include <malloc.h>
#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string_view>
#include <string>
#include <vector>

#include <benchmark/benchmark.h>
#include <fmt/format.h>

#include "dns/bind/backend.h"
#include "logging/logging.h"
#include "support/generated_named_conf.h"
#include "support/system.h"

namespace {

// The configuration was generated a moment ago: it is read as a server's
// that stood still, as the daemon mostly finds it (a reading of files still
// being written keeps to the view it had, and before any, lists nothing).
struct Later final : vodarurer::support::WallClock {
  TimePoint now() const override { return vodarurer::support::systemWallClock().now() + std::chrono::hours(1); }
};
const Later kLater;
const vodarurer::support::System kSettled{.wallClock = kLater};

namespace fs = std::filesystem;
namespace bind = vodarurer::dns::bind;
using vodarurer::bench::ConfShape;

double cpuSeconds() {
  timespec t{};
  ::clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
  return double(t.tv_sec) + double(t.tv_nsec) / 1e9;
}

struct Figures {
  std::size_t zones = 0;
  double seconds = 0;
  double cpuSeconds = 0;
  std::size_t peakMemory = 0;  // resident memory added at the listing's peak
};

// A figure of /proc/self/status in bytes ("VmRSS", "VmHWM").
std::size_t statusBytes(std::string_view key) {
  std::ifstream status("/proc/self/status");
  for (std::string line; std::getline(status, line);) {
    if (line.starts_with(key) && line.size() > key.size() && line[key.size()] == ':') {
      return std::size_t(std::strtoull(line.c_str() + key.size() + 1, nullptr, 10)) * 1024;
    }
  }
  return 0;
}

// Every listing starts from a heap given back to the system, as the daemon
// leaves it after each tick; otherwise a listing would fill the free memory
// the one before left behind, which no tick finds.
Figures listOnce(bind::Backend& backend) {
  ::malloc_trim(0);
  Figures f;
  std::ofstream("/proc/self/clear_refs") << "5";  // the peak starts again from now
  const std::size_t base = statusBytes("VmRSS");
  auto start = std::chrono::steady_clock::now();
  const double cpuStart = cpuSeconds();
  f.zones = backend.ListLocalZones().size();
  f.cpuSeconds = cpuSeconds() - cpuStart;
  f.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  f.peakMemory = statusBytes("VmHWM") - std::min(base, statusBytes("VmHWM"));
  return f;
}

std::vector<std::string> configFiles(const std::string& conf) {
  std::vector<std::string> files;
  for (const auto& e : fs::recursive_directory_iterator(fs::path(conf).parent_path())) {
    if (e.is_regular_file()) files.push_back(e.path().string());
  }
  return files;
}

std::size_t configBytes(const std::string& conf) {
  std::size_t total = 0;
  for (const auto& f : configFiles(conf)) total += fs::file_size(f);
  return total;
}

// The peer of the listing: every file of the configuration read into memory
// and its lines counted, nothing else.
double rawRead(const std::vector<std::string>& files, std::size_t& lines, double& cpu) {
  ::malloc_trim(0);
  auto start = std::chrono::steady_clock::now();
  const double cpuStart = cpuSeconds();
  lines = 0;
  for (const auto& path : files) {
    int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) continue;
    std::string text(std::size_t(fs::file_size(path)), '\0');
    std::size_t got = 0;
    while (got < text.size()) {
      ssize_t n = ::read(fd, text.data() + got, text.size() - got);
      if (n <= 0) break;
      got += std::size_t(n);
    }
    ::close(fd);
    lines += std::size_t(std::count(text.begin(), text.begin() + std::ptrdiff_t(got), '\n'));
  }
  cpu = cpuSeconds() - cpuStart;
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

class TempTree {
 public:
  TempTree() {
    std::string tmpl = (fs::temp_directory_path() / "bind-listing-bench-XXXXXX").string();
    if (!::mkdtemp(tmpl.data())) throw std::runtime_error("mkdtemp failed");
    path_ = tmpl;
  }
  ~TempTree() {
    std::error_code ec;
    fs::remove_all(path_, ec);
  }
  const fs::path& path() const { return path_; }

 private:
  fs::path path_;
};

void BM_ListLocalZones(benchmark::State& state) {
  TempTree tree;
  const int zones = int(state.range(0));
  auto [conf, bytes] = vodarurer::bench::generateNamedConf(tree.path(), zones, ConfShape(state.range(1)));
  vodarurer::logging::Capture quiet;  // the view selection announces itself once
  auto backend = bind::New(conf, "", {}, kSettled);
  Figures f;
  for (auto _ : state) f = listOnce(*backend);
  state.counters["zones_listed"] = double(f.zones);
  state.counters["config_MiB"] = double(bytes) / (1 << 20);
  state.counters["peak_added_MiB"] = double(f.peakMemory) / (1 << 20);
  state.counters["peak_per_config"] = double(f.peakMemory) / double(bytes);
}
BENCHMARK(BM_ListLocalZones)
    ->ArgsProduct({{1000, 10000, 100000}, {int(ConfShape::simple), int(ConfShape::varied)}})
    ->ArgNames({"zones", "shape"})
    ->Unit(benchmark::kMillisecond);

std::string flagValue(int argc, char** argv, const std::string& name) {
  for (int i = 1; i < argc; i++) {
    std::string a = argv[i];
    if (a.starts_with(name + "=")) return a.substr(name.size() + 1);
  }
  return "";
}

}  // namespace

int main(int argc, char** argv) {
  if (auto dir = flagValue(argc, argv, "--generate"); !dir.empty()) {
    int zones = std::atoi(flagValue(argc, argv, "--zones").c_str());
    const std::string shapeName = flagValue(argc, argv, "--shape");
    auto shape = vodarurer::bench::confShapeNamed(shapeName.empty() ? "simple" : shapeName);
    if (!shape) {
      std::fprintf(stderr, "unknown shape %s (simple or varied)\n", shapeName.c_str());
      return 2;
    }
    std::printf("%s\n", vodarurer::bench::generateNamedConf(dir, zones > 0 ? zones : 1000, *shape).path.c_str());
    return 0;
  }
  if (auto conf = flagValue(argc, argv, "--dump"); !conf.empty()) {
    vodarurer::logging::Capture log;
    auto backend = bind::New(conf, "", {}, kSettled);
    auto zones = backend->ListLocalZones();
    std::printf("%scomplete=%d\n", log.text().c_str(), int(backend->LastListingComplete()));
    for (std::string_view z : zones) std::printf("%.*s\n", int(z.size()), z.data());
    return 0;
  }
  if (auto conf = flagValue(argc, argv, "--list"); !conf.empty()) {
    const int runs = std::max(1, std::atoi(flagValue(argc, argv, "--runs").c_str()));
    const auto files = configFiles(conf);
    vodarurer::logging::Capture quiet;
    Figures best, first;
    double bestRaw = 0, bestRawCpu = 0, bestCpu = 0;
    std::size_t lines = 0;
    // A listing first, so that the first tick is not also the process's
    // first work. Then the first tick's listing, when the view is not known
    // yet, by fresh backends: the best of three, as the steady ticks' is the
    // best of several (one sample was at the mercy of a busy moment).
    listOnce(*bind::New(conf, "", {}, kSettled));
    for (int i = 0; i < 3; i++) {
      Figures f = listOnce(*bind::New(conf, "", {}, kSettled));
      if (i == 0 || f.seconds < first.seconds) first = f;
    }
    // One backend, as the daemon keeps it, for the steady ticks.
    auto backend = bind::New(conf, "", {}, kSettled);
    listOnce(*backend);
    for (int i = 0; i < (flagValue(argc, argv, "--runs").empty() ? 7 : runs); i++) {
      Figures f = listOnce(*backend);
      if (i == 0 || f.seconds < best.seconds) best = f;
      if (i == 0 || f.cpuSeconds < bestCpu) bestCpu = f.cpuSeconds;
      double rawCpu = 0;
      double raw = rawRead(files, lines, rawCpu);
      if (i == 0 || raw < bestRaw) bestRaw = raw;
      if (i == 0 || rawCpu < bestRawCpu) bestRawCpu = rawCpu;
    }
    struct rusage usage {};
    ::getrusage(RUSAGE_SELF, &usage);
    std::printf("zones=%zu seconds=%.6f raw_seconds=%.6f cpu_seconds=%.6f raw_cpu_seconds=%.6f first_seconds=%.6f "
                "peak_added_bytes=%zu first_peak_added_bytes=%zu peak_rss_bytes=%ld config_bytes=%zu lines=%zu\n",
                best.zones, best.seconds, bestRaw, bestCpu, bestRawCpu, first.seconds, best.peakMemory, first.peakMemory,
                usage.ru_maxrss * 1024L, configBytes(conf), lines);
    return 0;
  }
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
