#!/usr/bin/env bash
# Benchmark of smfcarve against `cat`: run by hand, never by the tests.
#
# Usage: bench/run.sh            (from anywhere; needs bash 5, cmake, c++,
#                                 /usr/bin/time from the Debian package
#                                 `time`, and about 1.3 GB of free disk)
#
# It builds a Release binary in build-bench/, generates the inputs from a
# seed (a 1 GiB dump of random data holding 1,200 SMFs, a few of them in
# archives; floods of 16 and 64 MiB of acceptable headers without "MTrk";
# floods of 16 and 64 MiB of headers and track tags without FF 2F 00),
# reads each input once to warm the page cache, and prints for each input
# the median wall time of alternating runs of the tool (in an empty scratch
# directory, outputs removed between runs) and of `cat FILE > /dev/null`,
# their ratio and the tool's peak RSS; then time(64 MiB)/time(16 MiB) for
# each kind of flood. The outputs of the dump are checked against what was
# planted in it.
#
# Environment:
#   BENCH_DIR   work directory for the inputs; kept, and reused on the next
#               run with the same seed. Default: a fresh directory under
#               /tmp, removed at the end.
#   BENCH_SEED  seed of the inputs (default 1).
#   BENCH_RUNS  timed runs of each command per input (default 5).
#   SMFCARVE    an smfcarve binary to measure instead of building one.
#
# Targets: tool/cat <= 2.0 on the dump (aim 1.5), <= 20 on each 64 MiB
# flood; 64 MiB/16 MiB <= 5; peak RSS <= 16 MiB. Misses are marked "MISS";
# the exit status is 1 when the tool failed or its outputs were wrong, 0
# otherwise (a missed target alone does not fail the script).
set -euo pipefail

if ((BASH_VERSINFO[0] < 5)); then
  echo "bench: needs bash 5 or later (for EPOCHREALTIME)" >&2
  exit 1
fi
if [[ ! -x /usr/bin/time ]]; then
  echo "bench: /usr/bin/time is missing; install it: apt-get install -y time" >&2
  exit 1
fi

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
scratch="$work/scratch"

cleanup() {
  cd /
  rm -rf "$scratch" "$work/copy" "$work/tool.err" "$work/time.txt"
  if ((keep_work == 0)); then
    rm -rf "$work"
  fi
}
trap cleanup EXIT
trap 'exit 130' INT TERM

log() { echo "bench: $*" >&2; }

mkdir -p "$build"
if [[ -n "${SMFCARVE:-}" ]]; then
  tool=$(cd "$(dirname "$SMFCARVE")" && pwd)/$(basename "$SMFCARVE")
  log "measuring $tool"
else
  # Quiet build; the log is shown only when the build fails.
  log "building Release binary in $build"
  if ! { cmake -S "$root" -B "$build" -DCMAKE_BUILD_TYPE=Release \
    -DSMFCARVE_BUILD_TESTS=OFF && cmake --build "$build" -j8; } \
    >"$work/build.log" 2>&1; then
    cat "$work/build.log" >&2
    log "build failed"
    exit 1
  fi
  rm -f "$work/build.log"
  tool="$build/smfcarve"
fi
gen="$build/make_inputs"
c++ -std=c++17 -O2 -Wall -Wextra -Wpedantic -o "$gen" "$root/bench/make_inputs.cpp"

inputs=(mixed.bin hdr16.bin hdr64.bin trk16.bin trk64.bin)
stamp="$work/inputs.stamp"
want_stamp="smfcarve bench inputs v1 seed $seed $(cksum <"$root/bench/make_inputs.cpp")"
if [[ ! -f "$stamp" || "$(cat "$stamp")" != "$want_stamp" ]]; then
  rm -f "$stamp"
  free_kb=$(df -Pk "$work" | awk 'NR == 2 { print $4 }')
  if ((free_kb < 1400 * 1024)); then
    log "$work has $((free_kb / 1024)) MiB free; the inputs need about 1.3 GB"
    exit 1
  fi
  log "generating inputs (seed $seed) in $work"
  "$gen" write "$seed" "$work"
  echo "$want_stamp" >"$stamp"
else
  log "reusing inputs in $work"
fi

log "warming the page cache"
for f in "${inputs[@]}"; do cat "$work/$f" >/dev/null; done

# Microseconds since the epoch (the decimal mark depends on the locale).
now_us() {
  local t=$EPOCHREALTIME
  echo $((10#${t/[.,]/}))
}

median() { sort -n | awk '{ v[NR] = $1 } END {
  if (NR % 2) print v[(NR + 1) / 2]; else print (v[NR / 2] + v[NR / 2 + 1]) / 2 }'; }

clear_scratch() { find "$scratch" -mindepth 1 -delete; }

failed=0
# Checks that the last run of the tool on input $1 ended with status $2 = 0
# after "end of file.".
check_run() {
  if (($2 != 0)) || [[ "$(tail -n 1 "$work/tool.err")" != "end of file." ]]; then
    log "smfcarve $(basename "$1") ended with status $2:"
    tail -n 3 "$work/tool.err" >&2
    return 1
  fi
}

mkdir -p "$scratch"
cd "$scratch"
declare -A tool_us cat_us rss_kb outputs
for f in "${inputs[@]}"; do
  path="$work/$f"
  clear_scratch
  log "timing $f"
  tool_times=()
  cat_times=()
  for ((i = 0; i < runs; i++)); do
    status=0
    t0=$(now_us)
    "$tool" "$path" 2>"$work/tool.err" || status=$?
    t1=$(now_us)
    if ! check_run "$path" "$status"; then
      failed=1
      break
    fi
    tool_times+=($((t1 - t0)))
    outputs[$f]=$(grep -c '^now output #' "$work/tool.err" || true)
    if [[ $f == mixed.bin && $i == 0 ]]; then
      if ! planted=$("$gen" check "$work/mixed.manifest" "$scratch" mixed); then
        log "the outputs of $f differ from the SMFs planted in it"
        failed=1
      fi
      # What writing these outputs costs by itself, with large writes.
      copy_times=()
      for ((j = 0; j < 3; j++)); do
        rm -rf "$work/copy"
        t0=$(now_us)
        cp -r "$scratch" "$work/copy"
        t1=$(now_us)
        copy_times+=($((t1 - t0)))
      done
      rm -rf "$work/copy"
      copy_us=$(printf '%s\n' "${copy_times[@]}" | median)
    fi
    clear_scratch
    t0=$(now_us)
    cat "$path" >/dev/null
    t1=$(now_us)
    cat_times+=($((t1 - t0)))
  done
  ((failed == 0)) || break
  tool_us[$f]=$(printf '%s\n' "${tool_times[@]}" | median)
  cat_us[$f]=$(printf '%s\n' "${cat_times[@]}" | median)
  /usr/bin/time -v -o "$work/time.txt" "$tool" "$path" 2>/dev/null
  rss_kb[$f]=$(awk -F: '/Maximum resident set size/ { gsub(/ /, "", $2); print $2 }' \
    "$work/time.txt")
  clear_scratch
done
((failed == 0)) || exit 1

echo
echo "smfcarve vs cat, median of $runs alternating runs, page cache warm (seed $seed)"
if [[ -n "${SMFCARVE:-}" ]]; then
  echo "binary $tool, $(nproc) cores"
else
  echo "commit $(git -C "$root" rev-parse --short HEAD 2>/dev/null || echo unknown)$(
    git -C "$root" diff --quiet HEAD -- src 2>/dev/null || echo ' + uncommitted src'), $(nproc) cores"
fi
printf '%-10s %9s %9s %9s %9s %10s %8s  %s\n' input size tool_s cat_s tool/cat \
  peak_RSS outputs notes
for f in "${inputs[@]}"; do
  size=$(stat -c %s "$work/$f")
  awk -v f="$f" -v size="$size" -v t="${tool_us[$f]}" -v c="${cat_us[$f]}" \
    -v rss="${rss_kb[$f]}" -v n="${outputs[$f]}" 'BEGIN {
      ratio = t / c
      limit = (f == "mixed.bin") ? 2.0 : (f ~ /64/ ? 20 : 0)
      notes = ""
      if (limit > 0 && ratio > limit) notes = notes " ratio>" limit
      if (rss > 16384) notes = notes " RSS>16MiB"
      notes = (notes == "") ? "ok" : "MISS" notes
      printf "%-10s %5d MiB %9.4f %9.4f %9.2f %6.1f MiB %8d  %s\n",
        f, size / 1048576, t / 1e6, c / 1e6, ratio, rss / 1024, n, notes
    }'
done
echo "mixed.bin: all $planted planted SMFs written byte for byte, nothing else"
awk -v c="${cat_us[mixed.bin]}" -v w="$copy_us" 'BEGIN {
  printf "mixed.bin: writing its outputs alone (cp -r) takes %.4f s; cat + that = %.2f x cat\n",
    w / 1e6, (c + w) / c
}'

for kind in hdr trk; do
  awk -v k="$kind" -v a="${tool_us[${kind}64.bin]}" -v b="${tool_us[${kind}16.bin]}" 'BEGIN {
    s = a / b
    printf "scaling %s flood: time(64 MiB)/time(16 MiB) = %.2f%s\n", k, s, (s > 5 ? " MISS" : "")
  }'
done
echo "targets: tool/cat <= 2.0 on mixed.bin (aim 1.5), <= 20 on 64 MiB floods; scaling <= 5; peak RSS <= 16 MiB"
