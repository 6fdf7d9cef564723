#!/usr/bin/env bash
# Every scale figure in one run, each beside its peer, with the machine's
# load average before and after each program:
#   - the BIND listing, on every shape of the generator, beside
#     named-checkconf -l and cat of the same files (100k zones, the tree at
#     1M; every shape at 1M too with --with-1m);
#   - a steady tick beside the listing alone, and the memory it grows by over
#     1000 ticks (10k, 100k), a few ticks at 1M;
#   - a first upload of 100k and 1M zones, with the client's peak memory;
#   - 10k removals at 20 ms latency, and 500 of the same requests one by one;
#   - a fleet of 1000 servers against one controller, the beat offset on and
#     off, ETags on the zone list on and off;
#   - a zone added the way panels add one, to the controller, beside a
#     tick's own time to bring one, and the idle daemon's CPU with and
#     without the watch;
#   - the propagation check's rounds at 100k zones and 3 slaves.
# Takes half an hour and more (an hour and a quarter with --with-1m).
#   bench/run-all.sh [--with-1m] [build dir]   (default: build)
set -euo pipefail
cd "$(dirname "$0")/.."
with1m=()
if [ "${1:-}" = "--with-1m" ]; then
  with1m=(--with-1m)
  shift
fi
build=${1:-build}

load() { echo "load average: $(cut -d' ' -f1-3 /proc/loadavg)"; }

echo "== BIND listing beside named-checkconf -l and cat"
load
bench/bind_listing_vs_checkconf.sh "${with1m[@]}" "$build"
load
for program in bench_agent_tick bench_controller_upload bench_controller_removal bench_fleet bench_change_latency bench_propagation; do
  echo
  echo "== $program"
  load
  "$build/bench/$program"
  load
done
