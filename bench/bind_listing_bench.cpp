// The BIND zone listing on generated configurations of 1k, 10k and 100k
// zones: zones spread over included files, inside two views, with comments
// of all three kinds. Prints the time per listing and the peak heap during
// one listing beside the size of the configuration.
//
//   bench_bind_listing                          Google Benchmark figures
//   bench_bind_listing --generate=DIR --zones=N writes a configuration, prints named.conf's path
//   bench_bind_listing --list=CONF              one line of figures for that configuration
#include <malloc.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <new>
#include <string>

#include <benchmark/benchmark.h>
#include <fmt/format.h>

#include "dns/bind/backend.h"
#include "logging/logging.h"

namespace {

// Heap accounting: the bytes in use now and the most since the last reset.
std::atomic<std::size_t> heapNow{0}, heapPeak{0};

void noteAlloc(void* p) {
  if (!p) return;
  std::size_t now = heapNow.fetch_add(malloc_usable_size(p)) + malloc_usable_size(p);
  std::size_t peak = heapPeak.load();
  while (now > peak && !heapPeak.compare_exchange_weak(peak, now)) {
  }
}

void noteFree(void* p) {
  if (p) heapNow.fetch_sub(malloc_usable_size(p));
}

}  // namespace

// The replacements pair malloc with free themselves; the compiler only sees
// a pointer from operator new reaching free.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wmismatched-new-delete"
void* operator new(std::size_t n) {
  void* p = std::malloc(n ? n : 1);
  if (!p) throw std::bad_alloc();
  noteAlloc(p);
  return p;
}
void operator delete(void* p) noexcept {
  noteFree(p);
  std::free(p);
}
void operator delete(void* p, std::size_t) noexcept { operator delete(p); }
#pragma GCC diagnostic pop

namespace {

namespace fs = std::filesystem;
namespace bind = vodarurer::dns::bind;

constexpr int kZonesPerFile = 500;

std::string zoneStatement(int i) {
  return fmt::format(
      "// zone number {0}\n"
      "zone \"z{0}.example.com\" IN {{\n"
      "    type primary;  # served from disk\n"
      "    file \"/var/lib/bind/z{0}.example.com.db\";\n"
      "    /* transfers go to the\n"
      "       secondary servers */\n"
      "    allow-transfer {{ 192.0.2.1; 2001:db8::53; }};\n"
      "    also-notify {{ 192.0.2.1; }};\n"
      "}};\n\n",
      i);
}

// Nine in ten zones in view "internal", the rest in "external"; every file
// holds kZonesPerFile zones. Returns named.conf's path and the total size.
std::pair<std::string, std::size_t> generateConfig(const fs::path& dir, int zones) {
  fs::create_directories(dir / "zones");
  std::size_t bytes = 0;
  std::string internalIncludes, externalIncludes;
  for (int first = 0, file = 0; first < zones; first += kZonesPerFile, file++) {
    fs::path path = dir / "zones" / fmt::format("zones-{:04}.conf", file);
    std::string text = "/* generated zones */\n";
    for (int i = first; i < std::min(zones, first + kZonesPerFile); i++) text += zoneStatement(i);
    std::ofstream(path) << text;
    bytes += text.size();
    bool external = file % 10 == 9;
    (external ? externalIncludes : internalIncludes) += fmt::format("  include \"{}\";\n", path.string());
  }
  std::string conf = fmt::format(
      "// generated configuration\n"
      "options {{\n"
      "  directory \"/var/cache/bind\";  # working directory\n"
      "  listen-on {{ 127.0.0.1; }};\n"
      "  allow-transfer {{ none; }};\n"
      "}};\n"
      "/* two views, split by client address */\n"
      "view \"internal\" {{\n"
      "  match-clients {{ 10.0.0.0/8; }};\n"
      "{}"
      "}};\n"
      "view \"external\" {{\n"
      "  match-clients {{ any; }};\n"
      "{}"
      "}};\n",
      internalIncludes, externalIncludes);
  std::ofstream(dir / "named.conf") << conf;
  bytes += conf.size();
  return {(dir / "named.conf").string(), bytes};
}

struct Figures {
  std::size_t zones = 0;
  double seconds = 0;
  std::size_t peakHeap = 0;
};

Figures listOnce(bind::Backend& backend) {
  Figures f;
  heapPeak.store(heapNow.load());
  std::size_t base = heapNow.load();
  auto start = std::chrono::steady_clock::now();
  f.zones = backend.ListLocalZones().size();
  f.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  f.peakHeap = heapPeak.load() - base;
  return f;
}

std::size_t configBytes(const std::string& conf) {
  std::size_t total = 0;
  for (const auto& e : fs::recursive_directory_iterator(fs::path(conf).parent_path())) {
    if (e.is_regular_file()) total += e.file_size();
  }
  return total;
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
  auto [conf, bytes] = generateConfig(tree.path(), zones);
  vodarurer::logging::Capture quiet;  // the view selection announces itself once
  auto backend = bind::New(conf, "", {});
  Figures f;
  for (auto _ : state) f = listOnce(*backend);
  state.counters["zones_listed"] = double(f.zones);
  state.counters["config_MiB"] = double(bytes) / (1 << 20);
  state.counters["peak_heap_MiB"] = double(f.peakHeap) / (1 << 20);
  state.counters["peak_per_config"] = double(f.peakHeap) / double(bytes);
}
BENCHMARK(BM_ListLocalZones)->Arg(1000)->Arg(10000)->Arg(100000)->Unit(benchmark::kMillisecond);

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
    std::printf("%s\n", generateConfig(dir, zones > 0 ? zones : 1000).first.c_str());
    return 0;
  }
  if (auto conf = flagValue(argc, argv, "--list"); !conf.empty()) {
    vodarurer::logging::Capture quiet;
    auto backend = bind::New(conf, "", {});
    Figures best;
    for (int i = 0; i < 5; i++) {
      Figures f = listOnce(*backend);
      if (i == 0 || f.seconds < best.seconds) best = f;
    }
    std::printf("zones=%zu seconds=%.6f peak_heap_bytes=%zu config_bytes=%zu\n", best.zones, best.seconds,
                best.peakHeap, configBytes(conf));
    return 0;
  }
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
