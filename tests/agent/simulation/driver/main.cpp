// Runs the zone sync simulation for as long as asked:
//   sync_simulator [--schedules N] [--first-seed S]   seeded schedules, S to S+N-1
//   sync_simulator --replay "local:z1 t0:..."         one schedule, its violations
//   sync_simulator --replay-transcript "local:z1 ..."  one schedule, its decisions in full
//   sync_simulator --decisions N                       "seed digest" of the decisions of seeds 1 to N
//   sync_simulator --transcript S                      the decisions of seed S in full
// Prints how many ran clean and how fast; a failing one with its seed and
// a shrunk schedule, and exits 1.
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>

#include "simulation.h"

using namespace vodarurer::agent::simulation;

int main(int argc, char** argv) {
  unsigned long schedules = 100000, first = 1, decisions = 0, transcript = 0;
  std::string replay;
  bool replayTranscript = false;
  for (int i = 1; i + 1 < argc; i += 2) {
    const std::string_view flag = argv[i];
    if (flag == "--schedules") schedules = std::strtoul(argv[i + 1], nullptr, 10);
    else if (flag == "--first-seed") first = std::strtoul(argv[i + 1], nullptr, 10);
    else if (flag == "--replay") replay = argv[i + 1];
    else if (flag == "--replay-transcript")
      replay = argv[i + 1], replayTranscript = true;
    else if (flag == "--decisions") decisions = std::strtoul(argv[i + 1], nullptr, 10);
    else if (flag == "--transcript") transcript = std::strtoul(argv[i + 1], nullptr, 10);
    else {
      std::fprintf(stderr,
                   "usage: sync_simulator [--schedules N] [--first-seed S] [--replay SCHEDULE] "
                   "[--replay-transcript SCHEDULE] [--decisions N] [--transcript SEED]\n");
      return 2;
    }
  }
  if (decisions > 0) {
    for (unsigned long seed = 1; seed <= decisions; seed++) {
      std::printf("%lu %s\n", seed, digest(run(generate(unsigned(seed))).decisions).c_str());
    }
    return 0;
  }
  if (transcript > 0) {
    std::fputs(run(generate(unsigned(transcript))).decisions.c_str(), stdout);
    return 0;
  }
  if (!replay.empty()) {
    auto schedule = parse(replay);
    if (!schedule) {
      std::fprintf(stderr, "%s\n", schedule.error().message().c_str());
      return 2;
    }
    const Outcome outcome = run(*schedule);
    if (replayTranscript) std::fputs(outcome.decisions.c_str(), stdout);
    for (const auto& v : outcome.violations) std::printf("%s\n", v.c_str());
    return outcome.clean() ? 0 : 1;
  }
  const auto start = std::chrono::steady_clock::now();
  for (unsigned long seed = first; seed < first + schedules; seed++) {
    const Schedule schedule = generate(unsigned(seed));
    const Outcome outcome = run(schedule);
    if (!outcome.clean()) {
      std::printf("seed %lu: %s\n  shrunk: %s\n", seed, outcome.violations.front().c_str(),
                  format(shrink(schedule)).c_str());
      return 1;
    }
  }
  const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  std::printf("%lu schedules clean (seeds %lu to %lu) in %.1f s: %.0f schedules/s\n", schedules, first,
              first + schedules - 1, seconds, double(schedules) / seconds);
  return 0;
}
