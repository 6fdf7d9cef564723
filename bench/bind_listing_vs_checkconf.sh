#!/usr/bin/env bash
# The zone listing (view selection included, as a tick runs it) beside its
# peers on the same generated configurations: "named-checkconf -l" and a raw
# read of the same files (every file read into memory, its lines counted).
# Both shapes of the generator: "simple" (one statement per zone, one include
# per file) and "varied" (what panels and people write: pattern includes in
# two views, multi-line bodies, nested lists, comments everywhere, the
# statements around the zones). Prints time and memory of each and the
# ratios, at 1k, 10k and 100k zones,
# and at 1M zones when asked (about 270 MB of configuration written to a
# temporary directory, a few minutes, and named-checkconf needs about 4.5 GB
# of memory there).
#   bench/bind_listing_vs_checkconf.sh [--with-1m] [build dir]   (default: build)
set -euo pipefail
cd "$(dirname "$0")/.."
sizes=(1000 10000 100000)
if [ "${1:-}" = "--with-1m" ]; then
  sizes+=(1000000)
  shift
fi
build=${1:-build}
bench="$build/bench/bench_bind_listing"
[ -x "$bench" ] || { echo "build $bench first (scripts/build)" >&2; exit 1; }
command -v named-checkconf >/dev/null || { echo "named-checkconf is not installed" >&2; exit 1; }
[ -x /usr/bin/time ] || { echo "/usr/bin/time (GNU time) is needed for the checker's figures" >&2; exit 1; }

work=$(mktemp -d "${TMPDIR:-/tmp}/bind-listing-vs-checkconf-XXXXXX")
trap 'rm -rf "$work"' EXIT

printf '%-7s %-8s %-9s | %-9s %-9s %-9s %-9s | %-10s %-10s | %-9s %-11s | %-12s %-9s\n' \
  shape zones config tick_ms first_ms peak_rss raw_ms checkconf checkc_rss x_faster tick_vs_raw first_vs_raw  mem_ratio
for shape in simple varied; do
  for zones in "${sizes[@]}"; do
    conf=$("$bench" --generate="$work/$shape-$zones" --zones="$zones" --shape="$shape")
    runs=9
    [ "$zones" -ge 1000000 ] && runs=3
    figures=$("$bench" --list="$conf" --runs="$runs")
    value() { tr ' ' '\n' <<<"$figures" | sed -n "s/^$1=//p"; }
    # Best of three runs of the checker (one at 1M), like the listing's best of several.
    tries=3
    [ "$zones" -ge 1000000 ] && tries=1
    best_s="" best_kb=""
    for _ in $(seq "$tries"); do
      /usr/bin/time -f '%e %M' -o "$work/time" named-checkconf -l "$conf" >/dev/null
      read -r s kb <"$work/time"
      if [ -z "$best_s" ] || awk -v a="$s" -v b="$best_s" 'BEGIN{exit !(a<b)}'; then best_s=$s best_kb=$kb; fi
    done
    awk -v shape="$shape" -v z="$zones" -v b="$(value config_bytes)" -v ls="$(value seconds)" \
        -v fs="$(value first_seconds)" -v rss="$(value peak_rss_bytes)" -v raw="$(value raw_seconds)" \
        -v cs="$best_s" -v ck="$best_kb" 'BEGIN {
      mib = 1048576
      printf "%-7s %-8d %-9s | %-9.1f %-9.1f %-9s %-9.1f | %-10.1f %-10s | %-9s %-11.2f | %-12.2f %-9.3f\n",
        shape, z, sprintf("%.1fMiB", b/mib), ls*1000, fs*1000, sprintf("%.1fMiB", rss/mib), raw*1000,
        cs*1000, sprintf("%.1fMiB", ck*1024/mib), (ls > 0 ? sprintf("%.1f", cs/ls) : "n/a"), ls/raw, fs/raw,
        rss/(ck*1024)
    }'
    rm -rf "${work:?}/$shape-$zones"
  done
done
echo "tick_ms: a steady tick's view selection and listing (best of several); first_ms: the first tick's, when the"
echo "view is not known yet; peak_rss: the benchmark process (listings and raw reads); raw_ms: reading every file"
echo "and counting its lines; x_faster = checkconf time / tick time; mem_ratio = peak_rss / checkconf RSS."
echo "(the checker's time has 10 ms resolution; its RSS includes the program itself)"
