#!/usr/bin/env bash
# The zone listing beside "named-checkconf -l" on the same generated
# configurations (1k, 10k and 100k zones): time and peak memory of each,
# and their ratios.
#   bench/bind_listing_vs_checkconf.sh [build dir]   (default: build)
set -euo pipefail
cd "$(dirname "$0")/.."
build=${1:-build}
bench="$build/bench/bench_bind_listing"
[ -x "$bench" ] || { echo "build $bench first (scripts/build)" >&2; exit 1; }
command -v named-checkconf >/dev/null || { echo "named-checkconf is not installed" >&2; exit 1; }
[ -x /usr/bin/time ] || { echo "/usr/bin/time (GNU time) is needed for the checker's figures" >&2; exit 1; }

work=$(mktemp -d "${TMPDIR:-/tmp}/bind-listing-vs-checkconf-XXXXXX")
trap 'rm -rf "$work"' EXIT

printf '%-8s %-10s | %-12s %-14s | %-12s %-14s | %-10s %-10s\n' \
  zones config listing_ms listing_peak checkconf_ms checkconf_rss time_ratio mem_ratio
for zones in 1000 10000 100000; do
  conf=$("$bench" --generate="$work/$zones" --zones="$zones")
  read -r _ seconds peak bytes < <("$bench" --list="$conf" | tr '=' ' ' | awk '{print $2, $4, $6, $8}')
  # Best of three runs of the checker, like the listing's best of five.
  best_s="" best_kb=""
  for _ in 1 2 3; do
    /usr/bin/time -f '%e %M' -o "$work/time" named-checkconf -l "$conf" >/dev/null
    read -r s kb <"$work/time"
    if [ -z "$best_s" ] || awk -v a="$s" -v b="$best_s" 'BEGIN{exit !(a<b)}'; then best_s=$s best_kb=$kb; fi
  done
  awk -v z="$zones" -v b="$bytes" -v ls="$seconds" -v lp="$peak" -v cs="$best_s" -v ck="$best_kb" 'BEGIN {
    mib = 1048576
    printf "%-8d %-10s | %-12.1f %-14s | %-12.1f %-14s | %-10s %-10s\n",
      z, sprintf("%.1fMiB", b/mib), ls*1000, sprintf("%.1fMiB", lp/mib), cs*1000, sprintf("%.1fMiB", ck*1024/mib),
      (cs > 0 ? sprintf("%.3f", ls/cs) : "n/a"), sprintf("%.2f", lp/(ck*1024))
  }'
done
echo "time_ratio = listing time / checker time; mem_ratio = listing peak heap / checker peak RSS."
echo "(the checker's time has 10 ms resolution; its RSS includes the program itself)"
