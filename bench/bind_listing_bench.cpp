// The BIND zone listing on generated configurations, in every shape of
// support/generated_named_conf.h. Prints the time per listing beside a raw
// read of the same files as cat reads them (one buffer, reused), and the
// resident memory a listing adds at its peak beside the size of the
// configuration.
//
//   bench_bind_listing [--shape=NAME]           Google Benchmark figures at 1k, 10k and 100k zones, of
//                                               every shape or of the one named
//   bench_bind_listing --generate=DIR --zones=N [--shape=NAME]
//                                               writes a configuration, prints named.conf's path
//   bench_bind_listing --dump=CONF              the log lines and the zones of one listing, to compare
//                                               listings of two builds
//   bench_bind_listing --list=CONF              one line of figures for that configuration: the
//                                               listing (view selection included, as a tick runs
//                                               it: best of --runs steady ticks, default 7, and the
//                                               first tick, whose backend looks for the running
//                                               named first) beside a raw read of the same files
//                                               (best of as many, taken in turns), the peak memory
//                                               a listing adds, and the load average before and
//                                               after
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
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include <benchmark/benchmark.h>
#include <fmt/format.h>

#include "dns/bind/backend.h"
#include "logging/logging.h"
#include "support/generated_named_conf.h"
#include "support/process_memory.h"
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
using vodarurer::bench::statusBytes;

double cpuSeconds() {
  timespec t{};
  ::clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
  return double(t.tv_sec) + double(t.tv_nsec) / 1e9;
}

struct Figures {
  std::size_t zones = 0;
  double seconds = 0;
  double cpuSeconds = 0;
  std::size_t peakMemory = 0;  // resident memory added at the peak
};

// The machine's load average over the last minute, as /proc/loadavg gives it.
std::string loadAverage() {
  std::ifstream in("/proc/loadavg");
  std::string oneMinute;
  in >> oneMinute;
  return oneMinute;
}

// Times the work and the memory it adds at its peak. Every run starts from
// a heap given back to the system, as the daemon leaves it after each tick;
// otherwise a listing would fill the free memory the one before left
// behind, which no tick finds.
template <class Work>
Figures measured(Work&& work) {
  ::malloc_trim(0);
  Figures f;
  std::ofstream("/proc/self/clear_refs") << "5";  // the peak starts again from now
  const std::size_t base = statusBytes("VmRSS");
  auto start = std::chrono::steady_clock::now();
  const double cpuStart = cpuSeconds();
  f.zones = work();
  f.cpuSeconds = cpuSeconds() - cpuStart;
  f.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  f.peakMemory = statusBytes("VmHWM") - std::min(base, statusBytes("VmHWM"));
  return f;
}

Figures listOnce(bind::Backend& backend) {
  return measured([&] { return backend.ListLocalZones().size(); });
}

std::vector<std::string> configFiles(const std::string& conf) {
  std::vector<std::string> files;
  for (const auto& e : fs::recursive_directory_iterator(fs::path(conf).parent_path())) {
    if (e.is_regular_file()) files.push_back(e.path().string());
  }
  std::sort(files.begin(), files.end());
  return files;
}

std::size_t configBytes(const std::vector<std::string>& files) {
  std::size_t total = 0;
  for (const auto& f : files) total += fs::file_size(f);
  return total;
}

// The peer of the listing: every file of the configuration opened and read
// as cat reads it, through one buffer of cat's size, reused; nothing kept.
Figures rawRead(const std::vector<std::string>& files) {
  static const auto buffer = std::make_unique<char[]>(128 << 10);
  return measured([&] {
    std::size_t bytes = 0;
    for (const auto& path : files) {
      const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
      if (fd < 0) continue;
      for (ssize_t n; (n = ::read(fd, buffer.get(), 128 << 10)) > 0;) bytes += std::size_t(n);
      ::close(fd);
    }
    return bytes;
  });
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

void listLocalZones(benchmark::State& state, int zones, ConfShape shape) {
  TempTree tree;
  const auto conf = vodarurer::bench::generateNamedConf(tree.path(), zones, shape);
  const auto files = configFiles(conf.path);
  vodarurer::logging::Capture quiet;  // the view selection announces itself once
  auto backend = bind::New(conf.path, "", {}, kSettled);
  Figures f, raw;
  for (auto _ : state) {
    f = listOnce(*backend);
    state.PauseTiming();
    if (Figures r = rawRead(files); raw.seconds == 0 || r.seconds < raw.seconds) raw = r;
    state.ResumeTiming();
  }
  state.counters["zones_listed"] = double(f.zones);
  state.counters["files"] = double(files.size());
  state.counters["config_MiB"] = double(conf.bytes) / (1 << 20);
  state.counters["raw_read_ms"] = raw.seconds * 1000;
  state.counters["peak_added_MiB"] = double(f.peakMemory) / (1 << 20);
  state.counters["peak_per_config"] = double(f.peakMemory) / double(conf.bytes);
}

std::string flagValue(int argc, char** argv, const std::string& name) {
  for (int i = 1; i < argc; i++) {
    std::string a = argv[i];
    if (a.starts_with(name + "=")) return a.substr(name.size() + 1);
  }
  return "";
}

// Every shape, or the one named, at 1k, 10k and 100k zones.
bool registerListings(const std::string& shapeName) {
  std::vector<ConfShape> shapes = vodarurer::bench::allConfShapes();
  if (!shapeName.empty()) {
    auto shape = vodarurer::bench::confShapeNamed(shapeName);
    if (!shape) return false;
    shapes = {*shape};
  }
  for (ConfShape shape : shapes) {
    for (int zones : {1000, 10000, 100000}) {
      benchmark::RegisterBenchmark(fmt::format("BM_ListLocalZones/{}/zones:{}", nameOf(shape), zones).c_str(),
                                   [zones, shape](benchmark::State& state) { listLocalZones(state, zones, shape); })
          ->Unit(benchmark::kMillisecond);
    }
  }
  return true;
}

std::string shapeNames() {
  std::string names;
  for (ConfShape shape : vodarurer::bench::allConfShapes()) {
    if (!names.empty()) names += ", ";
    names += nameOf(shape);
  }
  return names;
}

int generate(const std::string& dir, int argc, char** argv) {
  const int zones = std::atoi(flagValue(argc, argv, "--zones").c_str());
  const std::string shapeName = flagValue(argc, argv, "--shape");
  auto shape = vodarurer::bench::confShapeNamed(shapeName.empty() ? "simple" : shapeName);
  if (!shape) {
    std::fprintf(stderr, "unknown shape %s (%s)\n", shapeName.c_str(), shapeNames().c_str());
    return 2;
  }
  std::printf("%s\n", vodarurer::bench::generateNamedConf(dir, zones > 0 ? zones : 1000, *shape).path.c_str());
  return 0;
}

int dump(const std::string& conf) {
  vodarurer::logging::Capture log;
  auto backend = bind::New(conf, "", {}, kSettled);
  auto zones = backend->ListLocalZones();
  std::printf("%scomplete=%d\n", log.text().c_str(), int(backend->LastListingComplete()));
  for (std::string_view z : zones) std::printf("%.*s\n", int(z.size()), z.data());
  return 0;
}

int list(const std::string& conf, int runs) {
  const std::string loadBefore = loadAverage();
  const auto files = configFiles(conf);
  vodarurer::logging::Capture quiet;
  Figures best, first, raw;
  double bestCpu = 0, bestRawCpu = 0;
  // A listing first, so that the first tick is not also the process's
  // first work. Then the first tick's listing by fresh backends, which look
  // for the running named and do not know the view yet: the best of three,
  // as the steady ticks' is the best of several.
  listOnce(*bind::New(conf, "", {}, kSettled));
  for (int i = 0; i < 3; i++) {
    Figures f = listOnce(*bind::New(conf, "", {}, kSettled));
    if (i == 0 || f.seconds < first.seconds) first = f;
  }
  // One backend, as the daemon keeps it, for the steady ticks.
  auto backend = bind::New(conf, "", {}, kSettled);
  listOnce(*backend);
  for (int i = 0; i < runs; i++) {
    Figures f = listOnce(*backend);
    if (i == 0 || f.seconds < best.seconds) best = f;
    if (i == 0 || f.cpuSeconds < bestCpu) bestCpu = f.cpuSeconds;
    Figures r = rawRead(files);
    if (i == 0 || r.seconds < raw.seconds) raw = r;
    if (i == 0 || r.cpuSeconds < bestRawCpu) bestRawCpu = r.cpuSeconds;
  }
  struct rusage usage {};
  ::getrusage(RUSAGE_SELF, &usage);
  std::printf("zones=%zu seconds=%.6f raw_seconds=%.6f cpu_seconds=%.6f raw_cpu_seconds=%.6f first_seconds=%.6f "
              "peak_added_bytes=%zu first_peak_added_bytes=%zu peak_rss_bytes=%ld config_bytes=%zu files=%zu "
              "load_before=%s load_after=%s\n",
              best.zones, best.seconds, raw.seconds, bestCpu, bestRawCpu, first.seconds, best.peakMemory,
              first.peakMemory, usage.ru_maxrss * 1024L, configBytes(files), files.size(), loadBefore.c_str(),
              loadAverage().c_str());
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  if (auto dir = flagValue(argc, argv, "--generate"); !dir.empty()) return generate(dir, argc, argv);
  if (auto conf = flagValue(argc, argv, "--dump"); !conf.empty()) return dump(conf);
  if (auto conf = flagValue(argc, argv, "--list"); !conf.empty()) {
    const std::string runs = flagValue(argc, argv, "--runs");
    return list(conf, runs.empty() ? 7 : std::max(1, std::atoi(runs.c_str())));
  }
  const std::string shape = flagValue(argc, argv, "--shape");
  if (!registerListings(shape)) {
    std::fprintf(stderr, "unknown shape %s (%s)\n", shape.c_str(), shapeNames().c_str());
    return 2;
  }
  std::vector<char*> args;
  for (int i = 0; i < argc; i++) {
    if (!std::string_view(argv[i]).starts_with("--shape=")) args.push_back(argv[i]);
  }
  int count = int(args.size());
  benchmark::Initialize(&count, args.data());
  std::printf("load average before: %s\n", loadAverage().c_str());
  benchmark::RunSpecifiedBenchmarks();
  std::printf("load average after: %s\n", loadAverage().c_str());
  benchmark::Shutdown();
  return 0;
}
