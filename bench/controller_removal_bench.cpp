// Removing 10k zones from a controller 20 ms away: one delete request per
// zone, as the controller takes them, against the fake controller (in a
// child process, over TLS on 127.0.0.1) answering every request after
// 20 ms. Prints the wall time and the requests per second, the most
// requests the controller saw at once, and beside them the same requests
// one after another, measured on 500 zones (10k of them would take minutes).
#include <benchmark/benchmark.h>

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include "controller/client.h"
#include "logging/logging.h"
#include "support/mock_process.h"

using namespace vodarurer;

namespace {

constexpr int kLatencyMs = 20;

bench::MockProcess mockProcess;

// Removes the zones as the agent does (oneByOne: each in a call of its own,
// one after another), from a controller that holds them.
void removeZones(benchmark::State& state, std::size_t count, bool oneByOne) {
  std::vector<std::string> zones;
  for (std::size_t i = 0; i < count; i++) zones.push_back(fmt::format("zone-{:06}.example.com", i));
  logging::Capture quiet;
  for (auto _ : state) {
    state.PauseTiming();
    mockProcess.control("POST", "/_mock/reset");
    mockProcess.control("POST", "/_mock/state", R"({"latency_ms":0})");
    controller::Client client = mockProcess.client();
    if (auto sent = client.bulkInsert(zones); sent.error) {
      state.SkipWithError(sent.error->message().c_str());
      return;
    }
    mockProcess.control("POST", "/_mock/state", fmt::format(R"({{"latency_ms":{}}})", kLatencyMs));
    state.ResumeTiming();
    for (std::size_t i = 0; i < (oneByOne ? zones.size() : 1); i++) {
      auto st = oneByOne ? client.SendZonesRemoval({zones[i]}) : client.SendZonesRemoval(zones);
      if (!st) {
        state.SkipWithError(st.error().message().c_str());
        return;
      }
    }
  }
  auto after = nlohmann::json::parse(mockProcess.control("GET", "/_mock/state"), nullptr, false);
  if (!after.is_object() || after["zones"] != 0) state.SkipWithError("the controller still holds zones");
  state.counters["zones"] = double(count);
  state.counters["most_in_flight"] = after.is_object() ? after["most_in_flight"].get<double>() : 0;
  state.counters["requests_per_s"] = benchmark::Counter(double(count), benchmark::Counter::kIsRate);
}

void BM_RemoveZonesAtLatency(benchmark::State& state) { removeZones(state, 10000, false); }
void BM_RemoveZonesOneByOne(benchmark::State& state) { removeZones(state, 500, true); }

BENCHMARK(BM_RemoveZonesAtLatency)->Iterations(1)->Unit(benchmark::kSecond)->UseRealTime();
BENCHMARK(BM_RemoveZonesOneByOne)->Iterations(1)->Unit(benchmark::kSecond)->UseRealTime();

}  // namespace

int main(int argc, char** argv) { return bench::runBenchmarksWithMock(argc, argv, mockProcess); }
