#!/usr/bin/env bash
# The zone listing beside its peers on the same generated configurations,
# for every shape of the generator (bench/support/generated_named_conf.h):
# simple, varied, and the layouts hosting panels write (plesk: one include
# per zone; cpanel: one file of three views, every zone inline; directadmin:
# one line per zone appended; comments: long comment blocks; tree: 100 zones
# to a file in folders of 100 files; lists: 1000-entry allow-transfer
# lists). Each at 100k zones (the tree at 1M: 10k files), or at the sizes
# asked.
#
# In the benchmark's process: the listing as a steady tick runs it (view
# selection included, best of several) and as the first tick does (a fresh
# backend, which looks for the running named first), a raw read of the same
# files as cat reads them (one buffer, reused), and the memory a listing
# adds at its peak beside the configuration's size.
# Whole processes, median of several runs taken in turns: `vodarurer dns
# zones list`, `named-checkconf -l` and cat of the same files; the peak
# memory of the first two.
# With --compare=BUILD the listing of another build (the code before a
# change, say) is measured beside, in the same turns.
# The machine's load average is printed before and after each shape.
#
#   bench/bind_listing_vs_checkconf.sh [--with-1m] [--shapes=a,b,...] [--zones=N] [--compare=BUILD] [build dir]
#     --with-1m   every shape at 1M zones too (about 1 GB of configuration in all; named-checkconf
#                 needs several GB of memory there, and minutes)
set -euo pipefail
[ "$(id -u)" -eq 0 ] || { echo "vodarurer dns zones list runs as root" >&2; exit 1; }
# The whole listing process writes its log to /var/log: the runs get one of
# their own, so that nothing of the machine's is touched.
if [ -z "${BIND_LISTING_BENCH_PRIVATE:-}" ]; then
  exec env BIND_LISTING_BENCH_PRIVATE=1 unshare --mount --propagation private "$(readlink -f "$0")" "$@"
fi
mount -t tmpfs tmpfs /var/log
cd "$(dirname "$0")/.."

shapes=(simple varied plesk cpanel directadmin comments tree lists)
sizes=(100000)
sized=""  # sizes given: the tree takes them too
compare=""
while [ $# -gt 0 ]; do
  case "$1" in
    --with-1m) sizes+=(1000000) ;;
    --shapes=*) IFS=, read -r -a shapes <<<"${1#--shapes=}" ;;
    --zones=*) IFS=, read -r -a sizes <<<"${1#--zones=}" && sized=1 ;;
    --compare=*) compare=${1#--compare=} ;;
    *) break ;;
  esac
  shift
done
build=${1:-build}
bench="$build/bench/bench_bind_listing"
for program in "$bench" "$build/vodarurer"; do
  [ -x "$program" ] || { echo "build $program first (scripts/build)" >&2; exit 1; }
done
if [ -n "$compare" ]; then
  for program in "$compare/bench/bench_bind_listing" "$compare/vodarurer"; do
    [ -x "$program" ] || { echo "no $program to compare with" >&2; exit 1; }
  done
fi
command -v named-checkconf >/dev/null || { echo "named-checkconf is not installed" >&2; exit 1; }
[ -x /usr/bin/time ] || { echo "/usr/bin/time (GNU time) is needed for the peak memory of whole processes" >&2; exit 1; }

work=$(mktemp -d "${TMPDIR:-/tmp}/bind-listing-vs-checkconf-XXXXXX")
trap 'rm -rf "$work"' EXIT

load() { cut -d' ' -f1 /proc/loadavg; }

# Wall seconds of one run of the command, its output thrown away.
once() {
  local start=$EPOCHREALTIME
  "$@" >/dev/null 2>&1 || { echo "failed: $*" >&2; exit 1; }
  awk -v a="$start" -v b="$EPOCHREALTIME" 'BEGIN { printf "%.6f\n", b - a }'
}
median() { sort -g | awk '{ v[NR] = $1 } END { print v[int((NR + 1) / 2)] }'; }
# Peak resident memory of one run, in KiB.
peak_kib() {
  /usr/bin/time -f '%M' -o "$work/rss" "$@" >/dev/null 2>&1
  cat "$work/rss"
}
field() { tr ' ' '\n' <<<"$1" | sed -n "s/^$2=//p"; }

printf '%-11s %-8s %-6s %-8s %-7s %-15s | %-8s %-8s %-7s %-8s | %-8s %-6s | %-9s %-8s %-10s | %-8s %-8s %-8s | %-8s %-9s | %s\n' \
  shape zones files config build listed/checkc tick_ms first_ms raw_ms tick/raw peak_MiB peak/c \
  list_ms cat_ms checkc_ms list/cat chk/list list/raw list_MiB checkc_MiB load
for shape in "${shapes[@]}"; do
  for zones in "${sizes[@]}"; do
    if [ "$shape" = tree ] && [ -z "$sized" ]; then
      [ "$zones" -lt 1000000 ] || continue
      zones=1000000
    fi
    dir="$work/$shape-$zones"
    conf=$("$bench" --generate="$dir" --zones="$zones" --shape="$shape")
    find "$dir" -type f -print0 | sort -z >"$work/files"
    nfiles=$(tr -cd '\0' <"$work/files" | wc -c)
    printf 'named_conf_path=%s\n' "$conf" >"$work/vodarurer.conf"
    chmod 600 "$work/vodarurer.conf"
    load_before=$(load)
    big=0
    [ "$zones" -ge 1000000 ] && big=1
    runs=$((big ? 3 : 9))
    builds=(after)
    [ -n "$compare" ] && builds+=(before)
    declare -A dirs=([after]="$build" [before]="$compare") inproc=()
    for b in "${builds[@]}"; do inproc[$b]=$("${dirs[$b]}/bench/bench_bind_listing" --list="$conf" --runs="$runs"); done
    # Whole processes in turns, so that a slow spell of the machine falls on each alike.
    cat_cmd=(xargs -0 -a "$work/files" cat)
    [ "$nfiles" -eq 1 ] && cat_cmd=(cat "$conf")
    declare -A times=()
    for _ in $(seq $((big ? 3 : 7))); do
      for b in "${builds[@]}"; do
        times[$b]+="$(once "${dirs[$b]}/vodarurer" --allow-unsafe-config-path -c "$work/vodarurer.conf" dns zones list) "
      done
      times[cat]+="$(once "${cat_cmd[@]}") "
    done
    for _ in $(seq $((big ? 1 : 3))); do times[checkconf]+="$(once named-checkconf -l "$conf") "; done
    checkconf_s=$(tr ' ' '\n' <<<"${times[checkconf]}" | grep . | median)
    cat_s=$(tr ' ' '\n' <<<"${times[cat]}" | grep . | median)
    checkconf_kib=$(peak_kib named-checkconf -l "$conf")
    # The names named-checkconf lists, each once over the views: the listing keeps one view of them.
    checkconf_zones=$(named-checkconf -l "$conf" | awk '{ print $1 }' | sort -u | wc -l)
    for b in "${builds[@]}"; do
      figures=${inproc[$b]}
      list_s=$(tr ' ' '\n' <<<"${times[$b]}" | grep . | median)
      list_kib=$(peak_kib "${dirs[$b]}/vodarurer" --allow-unsafe-config-path -c "$work/vodarurer.conf" dns zones list)
      # A build from before raw_seconds was cat's read, or before first_peak_added_bytes, prints what it has.
      awk -v shape="$shape" -v z="$zones" -v n="$nfiles" -v bytes="$(field "$figures" config_bytes)" -v b="$b" \
          -v tick="$(field "$figures" seconds)" -v first="$(field "$figures" first_seconds)" \
          -v raw="$(field "${inproc[after]}" raw_seconds)" -v peak="$(field "$figures" peak_added_bytes)" \
          -v fpeak="$(field "$figures" first_peak_added_bytes)" \
          -v list="$list_s" -v cat="$cat_s" -v chk="$checkconf_s" -v lk="$list_kib" -v ck="$checkconf_kib" \
          -v listed="$(field "$figures" zones)/$checkconf_zones" \
          -v load="$load_before-$(load)" 'BEGIN {
        mib = 1048576
        if (fpeak > peak) peak = fpeak
        printf "%-11s %-8d %-6d %-8s %-7s %-15s | %-8.1f %-8.1f %-7.1f %-8.2f | %-8.1f %-6.2f | %-9.1f %-8.1f %-10.1f | %-8.2f %-8.1f %-8.2f | %-8.1f %-9.1f | %s\n",
          shape, z, n, sprintf("%.1fM", bytes / mib), b, listed, tick * 1000, first * 1000, raw * 1000, tick / raw,
          peak / mib, peak / bytes, list * 1000, cat * 1000, chk * 1000, list / cat, chk / list, list / raw,
          lk / 1024, ck / 1024, load
      }'
    done
    unset dirs inproc times
    rm -rf "$dir"
  done
done
cat <<'EOF'
listed/checkc: the zones the listing gives (one view, the built-in exclusions left out) and the names
named-checkconf lists, each once over the views. tick_ms: a steady tick's view selection and listing, in the benchmark's process (best of several);
first_ms: the first tick's, by a fresh backend that looks for the running named (pgrep) and does not
know the view yet; raw_ms: every file opened and read as cat reads it (one buffer, reused), same
process, best of as many; peak_MiB: the most resident memory a listing adds (steady or first tick),
peak/c: that over the configuration's size.
Whole processes, medians of runs taken in turns: list_ms `vodarurer dns zones list` (its start, the
configuration, the running-named lookup, the listing, the zones printed), cat_ms cat of the same
files, checkc_ms `named-checkconf -l`; list/cat and chk/list of those; list/raw: the whole listing
process over the raw read in one process. list_MiB and checkc_MiB: their peak resident memory.
load: the load average over a minute before and after the shape.
EOF
