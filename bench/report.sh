#!/usr/bin/env bash
# Benchmark of smfcarve-report against smfcarve on the inputs of
# bench/run.sh: run by hand, never by the tests.
#
# Usage: bench/report.sh   (from anywhere; needs bash 5, cmake, c++,
#   taskset, /usr/bin/time from the Debian package `time`, and about 2 GB
#   of free disk)
#
# It builds both programs (Release) in build-bench/, makes the inputs as
# bench/run.sh does (same seed, same directory rules), reads each once to
# warm the page cache, and for each core setting (1, 2, all) runs smfcarve
# (in an empty scratch directory, outputs removed between runs) and
# smfcarve-report (records into a file in the work directory) alternately.
# It prints per input and setting the median wall times, their ratio
# (target: <= 1.2 on the dump on all cores), the records' size and their
# rate (target: >= 200 MB/s on the floods), and with all cores the median
# peak RSS of 5 runs of both (target: the report's within smfcarve's).
#
# Environment: BENCH_DIR, BENCH_SEED as for bench/run.sh; BENCH_RUNS timed
# runs of each program per input and setting (default 5).
set -euo pipefail

root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
seed=${BENCH_SEED:-1}
runs=${BENCH_RUNS:-5}
build="$root/build-bench"
if [[ -n "${BENCH_DIR:-}" ]]; then
  work=$BENCH_DIR
  keep_work=1
  mkdir -p "$work"
else
  work=$(mktemp -d /tmp/smfcarve-bench.XXXXXX)
  keep_work=0
fi
work=$(cd "$work" && pwd)
scratch="$work/scratch-report"
cleanup() {
  cd /
  rm -rf "$scratch" "$work/report.out" "$work/time.txt"
  if ((keep_work == 0)); then rm -rf "$work"; fi
}
trap cleanup EXIT
log() { echo "bench: $*" >&2; }

log "building smfcarve and smfcarve-report (Release) in $build"
if ! { cmake -S "$root" -B "$build" -DCMAKE_BUILD_TYPE=Release \
  -DSMFCARVE_BUILD_TESTS=OFF && cmake --build "$build" -j8 \
  --target smfcarve smfcarve-report; } >"$work/build.log" 2>&1; then
  cat "$work/build.log" >&2
  exit 1
fi
rm -f "$work/build.log"

gen="$build/make_inputs"
c++ -std=c++17 -O2 -Wall -Wextra -Wpedantic -o "$gen" "$root/bench/make_inputs.cpp"
inputs=(mixed.bin hdr16.bin hdr64.bin hdr256.bin trk16.bin trk64.bin trk256.bin)
stamp="$work/inputs.stamp"
want_stamp="smfcarve bench inputs v2 seed $seed $(cksum <"$root/bench/make_inputs.cpp")"
if [[ ! -f "$stamp" || "$(cat "$stamp")" != "$want_stamp" ]]; then
  rm -f "$stamp"
  log "generating inputs (seed $seed) in $work"
  "$gen" write "$seed" "$work"
  echo "$want_stamp" >"$stamp"
fi

now_us() {
  local t=$EPOCHREALTIME
  echo $((10#${t/[.,]/}))
}
median() { sort -n | awk '{ v[NR] = $1 } END {
  if (NR % 2) print v[(NR + 1) / 2]; else print (v[NR / 2] + v[NR / 2 + 1]) / 2 }'; }

allowed=()
IFS=, read -ra ranges < <(sed -n 's/^Cpus_allowed_list:[[:space:]]*//p' /proc/self/status)
for range in "${ranges[@]}"; do
  for ((cpu = ${range%-*}; cpu <= ${range#*-}; cpu++)); do allowed+=("$cpu"); done
done
declare -A prefix=([1]="taskset -c ${allowed[0]}" [2]="taskset -c ${allowed[0]},${allowed[1]:-${allowed[0]}}" [all]="")

mkdir -p "$scratch"
cd "$scratch"
for input in "${inputs[@]}"; do cat "$work/$input" >/dev/null; done
printf '%-11s %-5s %10s %10s %6s %10s %9s\n' input cores carve_ms report_ms ratio records_MB MB/s
for input in "${inputs[@]}"; do
  for setting in 1 2 all; do
    carve=() report=()
    for ((i = 0; i < runs; i++)); do
      find "$scratch" -mindepth 1 -delete
      t0=$(now_us)
      ${prefix[$setting]} "$build/smfcarve" "$work/$input" 2>/dev/null
      t1=$(now_us)
      carve+=($((t1 - t0)))
      find "$scratch" -mindepth 1 -delete
      t0=$(now_us)
      ${prefix[$setting]} "$build/smfcarve-report" "$work/$input" >"$work/report.out"
      t1=$(now_us)
      report+=($((t1 - t0)))
    done
    c=$(printf '%s\n' "${carve[@]}" | median)
    r=$(printf '%s\n' "${report[@]}" | median)
    bytes=$(stat -c %s "$work/report.out")
    awk -v i="$input" -v s="$setting" -v c="$c" -v r="$r" -v b="$bytes" 'BEGIN {
      printf "%-11s %-5s %10.1f %10.1f %6.2f %10.1f %9.0f\n",
        i, s, c / 1000, r / 1000, r / c, b / 1e6, b / r }'
  done
  # Peak RSS varies from run to run with how far the threads got: the
  # median of 5 runs of each.
  carve_rss=() report_rss=()
  for ((i = 0; i < 5; i++)); do
    find "$scratch" -mindepth 1 -delete
    /usr/bin/time -v "$build/smfcarve" "$work/$input" 2>"$work/time.txt" >/dev/null
    carve_rss+=("$(sed -n 's/.*Maximum resident set size (kbytes): //p' "$work/time.txt")")
    find "$scratch" -mindepth 1 -delete
    /usr/bin/time -v "$build/smfcarve-report" "$work/$input" 2>"$work/time.txt" >/dev/null
    report_rss+=("$(sed -n 's/.*Maximum resident set size (kbytes): //p' "$work/time.txt")")
  done
  carve_kb=$(printf '%s\n' "${carve_rss[@]}" | median)
  report_kb=$(printf '%s\n' "${report_rss[@]}" | median)
  echo "$input peak RSS (all cores, median of 5): smfcarve $((${carve_kb%.*} / 1024)) MiB, smfcarve-report $((${report_kb%.*} / 1024)) MiB"
done
