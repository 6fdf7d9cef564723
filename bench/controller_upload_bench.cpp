// A first full upload of 100k zones with their owners, over TLS on
// 127.0.0.1, to the fake controller running in a child process, so that the
// peak memory reported is the client's own.
#include <sys/resource.h>

#include <benchmark/benchmark.h>


#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include "controller/client.h"
#include "logging/logging.h"
#include "support/mock_process.h"

using namespace vodarurer;

namespace {

constexpr std::size_t kZones = 100000;

bench::MockProcess mockProcess;

void BM_FirstFullUploadWithOwners(benchmark::State& state) {
  std::vector<std::string> zones;
  controller::OwnerMap owners;
  for (std::size_t i = 0; i < kZones; i++) {
    zones.push_back(fmt::format("zone-{:06}.example.com", i));
    owners[zones.back()] = fmt::format("user{}", i % 997);
  }
  for (auto _ : state) {
    state.PauseTiming();
    mockProcess.control("POST", "/_mock/reset");
    controller::Client client = mockProcess.client();
    state.ResumeTiming();
    if (auto st = client.bulkInsert(zones, &owners); !st) {
      state.SkipWithError(st.error().message().c_str());
      return;
    }
  }
  rusage usage{};
  ::getrusage(RUSAGE_SELF, &usage);
  state.counters["client_peak_rss_MiB"] = double(usage.ru_maxrss) / 1024.0;

  auto stored = nlohmann::json::parse(mockProcess.control("GET", "/_mock/zones"), nullptr, false);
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

int main(int argc, char** argv) { return bench::runBenchmarksWithMock(argc, argv, mockProcess); }
