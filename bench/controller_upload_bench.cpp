// A first full upload of 100k and 1M zones with their owners, over TLS on
// 127.0.0.1, to the fake controller running in a child process, so that the
// peak memory reported is the client's own (the zone list and owner map
// the upload is given included).
#include <sys/resource.h>

#include <benchmark/benchmark.h>


#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include "controller/client.h"
#include "logging/logging.h"
#include "support/mock_process.h"

using namespace vodarurer;

namespace {

bench::MockProcess mockProcess;

void BM_FirstFullUploadWithOwners(benchmark::State& state) {
  const std::size_t zoneCount = std::size_t(state.range(0));
  std::vector<std::string> zones;
  controller::OwnerMap owners;
  for (std::size_t i = 0; i < zoneCount; i++) {
    zones.push_back(fmt::format("zone-{:07}.example.com", i));
    owners[zones.back()] = fmt::format("user{}", i % 997);
  }
  for (auto _ : state) {
    state.PauseTiming();
    mockProcess.control("POST", "/_mock/reset");
    controller::Client client = mockProcess.client();
    state.ResumeTiming();
    if (auto sent = client.bulkInsert(zones, &owners); sent.error) {
      state.SkipWithError(sent.error->message().c_str());
      return;
    }
  }
  rusage usage{};
  ::getrusage(RUSAGE_SELF, &usage);
  state.counters["client_peak_rss_MiB"] = double(usage.ru_maxrss) / 1024.0;

  // The owners each zone arrived with are the upload tests' business; here
  // the count tells that the upload went through whole.
  auto after = nlohmann::json::parse(mockProcess.control("GET", "/_mock/state"), nullptr, false);
  std::size_t recorded = after.is_object() ? after["zones"].get<std::size_t>() : 0;
  state.counters["zones_recorded"] = double(recorded);
  if (recorded != zoneCount) state.SkipWithError("the controller did not record every zone");
}

BENCHMARK(BM_FirstFullUploadWithOwners)->Arg(100000)->Iterations(3)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_FirstFullUploadWithOwners)->Arg(1000000)->Iterations(1)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

int main(int argc, char** argv) { return bench::runBenchmarksWithMock(argc, argv, mockProcess); }
