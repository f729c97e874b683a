#!/usr/bin/env bash
# Benchmark of smfcarve against `cat`: run by hand, never by the tests.
#
# Usage: bench/run.sh [--linear] [--cold] [--kernels] [--floors] [--memory]
#   (from anywhere; needs bash 5, cmake, c++, taskset, strace, /usr/bin/time
#   from the Debian package `time`, and about 2 GB of free disk; 11 GB more
#   with --linear)
#
# It builds a Release binary in build-bench/, generates the inputs from a
# seed (a 1 GiB dump of random data holding 1,200 SMFs, a few of them in
# archives; floods of 16, 64 and 256 MiB of acceptable headers without
# "MTrk"; floods of the same sizes of headers and track tags without
# FF 2F 00), reads each input once to warm the page cache, and then, for
# each core setting (taskset -c 0, taskset -c 0,1, all the cores this
# script may use; the first one or two of those when its affinity leaves
# out cores 0 and 1), runs the tool (in an empty scratch directory, outputs
# removed between runs) and `cat FILE > /dev/null` alternately under that
# setting. It prints the ratio of their median wall times per input and
# core setting, and per input: the bytes the tool took from the input over
# the input's size, counted with strace -f -y as
#   scan: bytes returned by read, pread64, readv, preadv and preadv2 on the
#         input plus the lengths of its mmap calls on it (mapped, not
#         necessarily touched);
#   copy: bytes copy_file_range, sendfile and splice took from the input,
#         that is, the outputs copied in the kernel;
# and the peak RSS with all cores (/usr/bin/time -v). On a virtual machine
# the host may take the processors for others while the runs wait (steal
# in /proc/stat), which slows the threaded runs far more than cat: the
# share of busy CPU time so taken during each core setting's runs is
# printed with the ratios. The outputs of the
# dump are checked against what was planted in it under every core
# setting, and every input must give the same outputs under each.
#
#   --linear   also times an 8 GiB dump against the 1 GiB one (all cores)
#              and checks its outputs
#   --cold     also times the dump and the 256 MiB floods with the page
#              cache dropped before every run (sync; echo 3 >
#              /proc/sys/vm/drop_caches) against a cold cat; root only
#   --kernels  also prints each scanning loop's throughput in memory
#              (kernel_bench, 1 GiB buffers)
#   --memory   also measures the peak RSS and wall time on all cores with
#              the page cache dropped before each run, of a 20 GiB sparse
#              file and of one SMF of 6 GiB in two tracks (sparse, so
#              that its 6 GiB output is written from holes); root only,
#              needs about 7 GB of free disk for that output
#   --floors   also times, on 1 core against cat, what the tool cannot do
#              without on the dump (dump_floors): a bare pass over the
#              mapped dump, and its planted SMFs written into outputs from
#              memory with nothing scanned; with one core the tool does
#              both, with two the larger of them bounds it
#
# Environment:
#   BENCH_DIR   work directory for the inputs; kept, and reused on the next
#               run with the same seed. Default: a fresh directory under
#               /tmp, removed at the end.
#   BENCH_SEED  seed of the inputs (default 1).
#   BENCH_RUNS  timed runs of each command per input and setting (default 11;
#               3 for the 8 GiB dump and for cold runs).
#   SMFCARVE    an smfcarve binary to measure instead of building one.
#   BENCH_BASELINE  an older smfcarve binary run in turn with the tool and
#               cat in every round (and in --memory): the table of the
#               tool's median time over its median time is printed too.
#
# Targets (ratios to cat): dump <= 1.3 on 1 core, <= 1.0 on 2, <= 0.7 on
# all (aim 0.6); floods <= 3 on 1 core, <= 1.5 on all; bytes taken over
# size <= 1.05; peak RSS <= 64 MiB; 8 GiB time / 1 GiB time <= 8.5; cold
# <= 1.1 x cold cat. A missed target is marked with "!" (or MISS); the exit
# status is 1 when the tool failed or its outputs were wrong, 0 otherwise
# (a missed target alone does not fail the script).
set -euo pipefail

if ((BASH_VERSINFO[0] < 5)); then
  echo "bench: needs bash 5 or later (for EPOCHREALTIME)" >&2
  exit 1
fi
for program in /usr/bin/time taskset strace; do
  if ! command -v "$program" >/dev/null; then
    echo "bench: $program is missing (Debian: apt-get install -y time util-linux strace)" >&2
    exit 1
  fi
done

linear=0
cold=0
kernels=0
floors=0
memory=0
for arg in "$@"; do
  case $arg in
    --linear) linear=1 ;;
    --cold) cold=1 ;;
    --kernels) kernels=1 ;;
    --floors) floors=1 ;;
    --memory) memory=1 ;;
    *)
      echo "usage: bench/run.sh [--linear] [--cold] [--kernels] [--floors] [--memory]" >&2
      exit 2
      ;;
  esac
done
if ((cold || memory)) && ((EUID != 0)); then
  echo "bench: --cold and --memory drop the page cache and need root" >&2
  exit 1
fi

root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
seed=${BENCH_SEED:-1}
runs=${BENCH_RUNS:-11}
few_runs=$((runs < 3 ? runs : 3))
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
  rm -rf "$scratch" "$work/tool.err" "$work/time.txt" "$work/strace.txt"
  if ((keep_work == 0)); then
    rm -rf "$work"
  fi
}
trap cleanup EXIT
trap 'exit 130' INT TERM

log() { echo "bench: $*" >&2; }

mkdir -p "$build"
targets=()
[[ -n "${SMFCARVE:-}" ]] || targets+=(smfcarve)
((kernels == 0)) || targets+=(kernel_bench)
((floors == 0)) || targets+=(dump_floors)
if ((${#targets[@]})); then
  # Quiet build; the log is shown only when the build fails.
  log "building ${targets[*]} (Release) in $build"
  if ! { cmake -S "$root" -B "$build" -DCMAKE_BUILD_TYPE=Release \
    -DSMFCARVE_BUILD_TESTS=OFF && cmake --build "$build" -j8 --target "${targets[@]}"; } \
    >"$work/build.log" 2>&1; then
    cat "$work/build.log" >&2
    log "build failed"
    exit 1
  fi
  rm -f "$work/build.log"
fi
if [[ -n "${SMFCARVE:-}" ]]; then
  tool=$(cd "$(dirname "$SMFCARVE")" && pwd)/$(basename "$SMFCARVE")
  log "measuring $tool"
else
  tool="$build/smfcarve"
fi
baseline=""
if [[ -n "${BENCH_BASELINE:-}" ]]; then
  baseline=$(cd "$(dirname "$BENCH_BASELINE")" && pwd)/$(basename "$BENCH_BASELINE")
  log "pairing every run with $baseline"
fi
gen="$build/make_inputs"
c++ -std=c++17 -O2 -Wall -Wextra -Wpedantic -o "$gen" "$root/bench/make_inputs.cpp"

inputs=(mixed.bin hdr16.bin hdr64.bin hdr256.bin trk16.bin trk64.bin trk256.bin)
need_free_mb() {
  local free_kb
  free_kb=$(df -Pk "$work" | awk 'NR == 2 { print $4 }')
  if ((free_kb < $1 * 1024)); then
    log "$work has $((free_kb / 1024)) MiB free; this needs about $1 MiB"
    exit 1
  fi
}
stamp="$work/inputs.stamp"
want_stamp="smfcarve bench inputs v2 seed $seed $(cksum <"$root/bench/make_inputs.cpp")"
if [[ ! -f "$stamp" || "$(cat "$stamp")" != "$want_stamp" ]]; then
  rm -f "$stamp" "$work/dump8.stamp"
  need_free_mb 2000
  log "generating inputs (seed $seed) in $work"
  "$gen" write "$seed" "$work"
  echo "$want_stamp" >"$stamp"
else
  log "reusing inputs in $work"
fi
if ((linear)); then
  if [[ ! -f "$work/dump8.stamp" || "$(cat "$work/dump8.stamp")" != "$want_stamp" ]]; then
    rm -f "$work/dump8.stamp"
    need_free_mb 10000
    log "generating the 8 GiB dump"
    "$gen" dump "$seed" "$work" dump8 8
    echo "$want_stamp" >"$work/dump8.stamp"
  fi
fi

# Microseconds since the epoch (the decimal mark depends on the locale).
now_us() {
  local t=$EPOCHREALTIME
  echo $((10#${t/[.,]/}))
}

median() { sort -n | awk '{ v[NR] = $1 } END {
  if (NR % 2) print v[(NR + 1) / 2]; else print (v[NR / 2] + v[NR / 2 + 1]) / 2 }'; }

clear_scratch() { find "$scratch" -mindepth 1 -delete; }

# Core settings: a label and the taskset prefix (none for all cores). The
# one and two cores are the first ones this script may run on.
allowed=()
IFS=, read -ra ranges < <(sed -n 's/^Cpus_allowed_list:[[:space:]]*//p' /proc/self/status)
for range in "${ranges[@]}"; do
  for ((cpu = ${range%-*}; cpu <= ${range#*-}; cpu++)); do allowed+=("$cpu"); done
done
all_cores=$(nproc)
settings=(1 2 all)
declare -A prefix=([1]="taskset -c ${allowed[0]}" [all]="")
if ((${#allowed[@]} >= 2)); then
  prefix[2]="taskset -c ${allowed[0]},${allowed[1]}"
else
  settings=(1 all)
fi
label() { [[ $1 == all ]] && echo "all ($all_cores)" || echo "$1"; }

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

# Runs the tool once on $2 under core setting $1, timing it into $elapsed.
run_tool() {
  local status=0 t0 t1
  t0=$(now_us)
  ${prefix[$1]} "$tool" "$2" 2>"$work/tool.err" || status=$?
  t1=$(now_us)
  elapsed=$((t1 - t0))
  check_run "$2" "$status"
}

# Runs the baseline once on $2 under core setting $1, timing it into
# $elapsed.
run_baseline() {
  local status=0 t0 t1
  t0=$(now_us)
  ${prefix[$1]} "$baseline" "$2" 2>"$work/tool.err" || status=$?
  t1=$(now_us)
  elapsed=$((t1 - t0))
  check_run "$2" "$status"
}

run_cat() {
  local t0 t1
  t0=$(now_us)
  ${prefix[$1]} cat "$2" >/dev/null
  t1=$(now_us)
  elapsed=$((t1 - t0))
}

# Runs dump_floors with the arguments after $1 once under core setting $1,
# timing it into $elapsed.
run_floor() {
  local setting=$1 status=0 t0 t1
  shift
  t0=$(now_us)
  ${prefix[$setting]} "$build/dump_floors" "$@" || status=$?
  t1=$(now_us)
  elapsed=$((t1 - t0))
  return "$status"
}

# Checks the outputs in the scratch directory against the manifest $1.
check_planted() {
  local stem=$2
  if ! planted=$("$gen" check "$1" "$scratch" "$stem"); then
    log "the outputs of $stem.bin differ from the SMFs planted in it"
    failed=1
  fi
}

mkdir -p "$scratch"
cd "$scratch"
declare -A tool_us cat_us base_us outputs scan_ratio copy_ratio rss_kb

log "warming the page cache"
for f in "${inputs[@]}"; do cat "$work/$f" >/dev/null; done

# The machine's CPU time so far (/proc/stat, jiffies): busy, and of that
# what the host took for others (steal), which a virtual machine's timings
# must be read against.
cpu_times() {
  awk '$1 == "cpu" { print $2 + $3 + $4 + $7 + $8 + $9, $9; exit }' \
    /proc/stat 2>/dev/null || echo "0 0"
}
declare -A stolen

for s in "${settings[@]}"; do
  read -r busy_before steal_before < <(cpu_times)
  for f in "${inputs[@]}"; do
    path="$work/$f"
    log "timing $f on $(label "$s") cores"
    clear_scratch
    tool_times=()
    cat_times=()
    base_times=()
    for ((i = 0; i < runs; i++)); do
      if ! run_tool "$s" "$path"; then
        failed=1
        break 3
      fi
      tool_times+=("$elapsed")
      n=$(grep -c '^now output #' "$work/tool.err" || true)
      if ((i == 0)); then
        if [[ -n "${outputs[$f]:-}" && ${outputs[$f]} != "$n" ]]; then
          log "$f gave $n outputs on $(label "$s") cores, ${outputs[$f]} before"
          failed=1
        fi
        outputs[$f]=$n
        if [[ $f == mixed.bin ]]; then
          check_planted "$work/mixed.manifest" mixed
          planted_mixed=$planted
        fi
      fi
      clear_scratch
      run_cat "$s" "$path"
      cat_times+=("$elapsed")
      if [[ -n $baseline ]]; then
        if ! run_baseline "$s" "$path"; then
          failed=1
          break 3
        fi
        base_times+=("$elapsed")
        clear_scratch
      fi
    done
    if [[ -n $baseline ]]; then
      base_us[$s,$f]=$(printf '%s\n' "${base_times[@]}" | median)
    fi
    tool_us[$s,$f]=$(printf '%s\n' "${tool_times[@]}" | median)
    cat_us[$s,$f]=$(printf '%s\n' "${cat_times[@]}" | median)
  done
  read -r busy_after steal_after < <(cpu_times)
  stolen[$s]=$(awk -v b=$((busy_after - busy_before)) \
    -v t=$((steal_after - steal_before)) \
    'BEGIN { if (b > 0) printf "%.0f%%", 100 * t / b; else print "?" }')
done
((failed == 0)) || exit 1

# Bytes taken from the input, counted in an strace log of the run.
count_input_bytes() {
  awk -v path="<$1>" -v size="$2" '
    function add(name, line,   args, value) {
      if (name ~ /^(read|pread64|readv|preadv|preadv2)$/) {
        if (match(line, /\) = [0-9]+/)) scan += substr(line, RSTART + 4, RLENGTH - 4)
      } else if (name == "mmap") {
        split(line, args, ", ")
        if (index(args[5], path) > 0) scan += args[2]
      } else if (name ~ /^(copy_file_range|splice|sendfile)$/) {
        split(substr(line, index(line, "(") + 1), args, ", ")
        if (index(args[name == "sendfile" ? 2 : 1], path) > 0 &&
            match(line, /\) = [0-9]+/)) copy += substr(line, RSTART + 4, RLENGTH - 4)
      }
    }
    {
      pid = $1
      line = substr($0, length(pid) + 1)
      sub(/^ +/, "", line)  # strace pads short process ids
      if (match(line, /^<\.\.\. [a-z0-9_]+ resumed>/)) {
        if (pid in pending) { add(name_of[pid], pending[pid] line); delete pending[pid] }
        next
      }
      name = substr(line, 1, index(line, "(") - 1)
      if (index(line, path) == 0) next
      seen = 1
      if (index(line, "<unfinished ...>")) {
        pending[pid] = substr(line, 1, index(line, "<unfinished ...>") - 1)
        name_of[pid] = name
        next
      }
      add(name, line)
    }
    END {
      if (seen) printf "%.3f %.3f\n", scan / size, copy / size
      else print "? ?"
    }' "$work/strace.txt"
}

for f in "${inputs[@]}"; do
  path="$work/$f"
  size=$(stat -c %s "$path")
  log "counting the bytes taken from $f, and its peak RSS"
  clear_scratch
  # A whole run takes every byte at least once; a log that shows less is
  # taken again, and kept for a look.
  for ((attempt = 1; attempt <= 3; attempt++)); do
    clear_scratch
    strace -f -y -qq -o "$work/strace.txt" \
      -e trace=read,pread64,readv,preadv,preadv2,mmap,copy_file_range,sendfile,splice \
      "$tool" "$path" 2>/dev/null
    read -r "scan_ratio[$f]" "copy_ratio[$f]" < <(count_input_bytes "$path" "$size")
    if [[ ${scan_ratio[$f]} != "?" ]] && awk -v s="${scan_ratio[$f]}" 'BEGIN { exit !(s >= 0.999) }'; then
      break
    fi
    cp "$work/strace.txt" "$work/strace-$f.$attempt.txt"
    log "the strace log of $f shows ${scan_ratio[$f]} of it taken; kept as strace-$f.$attempt.txt"
  done
  clear_scratch
  /usr/bin/time -v -o "$work/time.txt" "$tool" "$path" 2>/dev/null
  rss_kb[$f]=$(awk -F: '/Maximum resident set size/ { gsub(/ /, "", $2); print $2 }' \
    "$work/time.txt")
  clear_scratch
done

if ((linear)); then
  declare -a small_times big_times
  log "timing the 8 GiB dump against the 1 GiB one on all cores"
  cat "$work/dump8.bin" >/dev/null
  for ((i = 0; i < few_runs; i++)); do
    clear_scratch
    run_tool all "$work/dump8.bin" || exit 1
    big_times+=("$elapsed")
    if ((i == 0)); then
      check_planted "$work/dump8.manifest" dump8
      planted8=$planted
    fi
    clear_scratch
    run_tool all "$work/mixed.bin" || exit 1
    small_times+=("$elapsed")
  done
  clear_scratch
  big_us=$(printf '%s\n' "${big_times[@]}" | median)
  small_us=$(printf '%s\n' "${small_times[@]}" | median)
fi

# Peak RSS (kB) and wall time (us) of binary $1 on $2, all cores, with the
# page cache dropped first, into $rss and $elapsed.
cold_memory_run() {
  local status=0 t0 t1
  clear_scratch
  sync
  echo 3 >/proc/sys/vm/drop_caches
  t0=$(now_us)
  /usr/bin/time -v -o "$work/time.txt" "$1" "$2" 2>"$work/tool.err" || status=$?
  t1=$(now_us)
  elapsed=$((t1 - t0))
  rss=$(awk -F: '/Maximum resident set size/ { gsub(/ /, "", $2); print $2 }' \
    "$work/time.txt")
  clear_scratch
  check_run "$2" "$status"
}

# A big-endian 32-bit number as printf escapes.
be32_escapes() {
  printf '\\x%02x\\x%02x\\x%02x\\x%02x' $(($1 >> 24 & 255)) $(($1 >> 16 & 255)) \
    $(($1 >> 8 & 255)) $(($1 & 255))
}

declare -A memory_rss memory_us base_memory_rss base_memory_us
memory_inputs=(sparse20.bin huge6.bin)
if ((memory)); then
  need_free_mb 7000
  truncate -s 20G "$work/sparse20.bin"
  # One SMF of two 3 GiB tracks, each holes but its end-of-track event.
  track=$((3 * 1024 * 1024 * 1024))
  {
    printf 'MThd\x00\x00\x00\x06\x00\x01\x00\x02\x00\x60'
  } >"$work/huge6.bin"
  for t in 1 2; do
    printf "MTrk$(be32_escapes "$track")" >>"$work/huge6.bin"
    truncate -s $(($(stat -c %s "$work/huge6.bin") + track - 4)) "$work/huge6.bin"
    printf '\x00\xff\x2f\x00' >>"$work/huge6.bin"
  done
  for f in "${memory_inputs[@]}"; do
    log "peak RSS on $f with a cold page cache, all cores"
    rss_runs=()
    us_runs=()
    base_rss_runs=()
    base_us_runs=()
    for ((i = 0; i < few_runs; i++)); do
      cold_memory_run "$tool" "$work/$f" || exit 1
      rss_runs+=("$rss")
      us_runs+=("$elapsed")
      if [[ -n $baseline ]]; then
        cold_memory_run "$baseline" "$work/$f" || exit 1
        base_rss_runs+=("$rss")
        base_us_runs+=("$elapsed")
      fi
    done
    memory_rss[$f]=$(printf '%s\n' "${rss_runs[@]}" | sort -n | tail -n 1)
    memory_us[$f]=$(printf '%s\n' "${us_runs[@]}" | median)
    if [[ -n $baseline ]]; then
      base_memory_rss[$f]=$(printf '%s\n' "${base_rss_runs[@]}" | sort -n | tail -n 1)
      base_memory_us[$f]=$(printf '%s\n' "${base_us_runs[@]}" | median)
    fi
  done
  rm -f "$work/sparse20.bin" "$work/huge6.bin"
fi

cold_inputs=(mixed.bin hdr256.bin trk256.bin)
declare -A cold_tool_us cold_cat_us
if ((cold)); then
  drop_caches() { sync && echo 3 >/proc/sys/vm/drop_caches; }
  for f in "${cold_inputs[@]}"; do
    log "timing $f with a cold page cache"
    tool_times=()
    cat_times=()
    for ((i = 0; i < few_runs; i++)); do
      clear_scratch
      drop_caches
      run_tool all "$work/$f" || exit 1
      tool_times+=("$elapsed")
      clear_scratch
      drop_caches
      run_cat all "$work/$f"
      cat_times+=("$elapsed")
    done
    cold_tool_us[$f]=$(printf '%s\n' "${tool_times[@]}" | median)
    cold_cat_us[$f]=$(printf '%s\n' "${cat_times[@]}" | median)
  done
  clear_scratch
fi

# The floors, on 1 core: cat, the bare pass, the outputs alone and the
# tool in turn, so that all four see the same moment of the host.
declare -A floor_us
if ((floors)); then
  log "timing the dump's floors on 1 core"
  dump="$work/mixed.bin"
  declare -A floor_times=()
  for ((i = 0; i < runs; i++)); do
    run_cat 1 "$dump"
    floor_times[cat]+="$elapsed "
    run_floor 1 scan "$dump" || failed=1
    floor_times[scan]+="$elapsed "
    run_floor 1 write "$dump" "$work/mixed.manifest" || failed=1
    floor_times[write]+="$elapsed "
    clear_scratch
    if ! run_tool 1 "$dump"; then
      failed=1
      break
    fi
    floor_times[tool]+="$elapsed "
    clear_scratch
  done
  for part in cat scan write tool; do
    floor_us[$part]=$(printf '%s\n' ${floor_times[$part]} | median)
  done
fi
((failed == 0)) || exit 1

# The tables.
names=()
for f in "${inputs[@]}"; do names+=("${f%.bin}"); done
echo
echo "smfcarve vs cat, median of $runs alternating runs, page cache warm (seed $seed)"
if [[ -n "${SMFCARVE:-}" ]]; then
  echo "binary $tool, $all_cores cores"
else
  echo "commit $(git -C "$root" rev-parse --short HEAD 2>/dev/null || echo unknown)$(
    git -C "$root" diff --quiet HEAD -- src 2>/dev/null || echo ' + uncommitted src'), $all_cores cores"
fi
for s in "${settings[@]}"; do
  [[ $s == all ]] || echo "$s core(s): ${prefix[$s]}, tool and cat alike"
done
echo
echo "tool time / cat time (\"!\": over the target)"
printf '%-9s' cores
printf ' %8s' "${names[@]}"
echo
for s in "${settings[@]}"; do
  printf '%-9s' "$(label "$s")"
  for f in "${inputs[@]}"; do
    awk -v s="$s" -v f="$f" -v t="${tool_us[$s,$f]}" -v c="${cat_us[$s,$f]}" 'BEGIN {
      if (f == "mixed.bin") limit = (s == "1") ? 1.3 : (s == "2") ? 1.0 : 0.7
      else limit = (s == "1") ? 3 : (s == "2") ? 0 : 1.5
      r = t / c
      printf " %7.2f%s", r, (limit > 0 && r > limit) ? "!" : " "
    }'
  done
  echo
done
printf 'busy CPU time the host took for others (steal), by cores:'
for s in "${settings[@]}"; do printf '  %s: %s' "$(label "$s")" "${stolen[$s]}"; done
echo
echo
echo "seconds: tool on each setting, and cat"
for s in "${settings[@]}" cat; do
  if [[ $s == cat ]]; then printf '%-9s' "cat (all)"; else printf '%-9s' "$(label "$s")"; fi
  for f in "${inputs[@]}"; do
    if [[ $s == cat ]]; then us=${cat_us[all,$f]}; else us=${tool_us[$s,$f]}; fi
    awk -v us="$us" 'BEGIN { printf " %8.4f", us / 1e6 }'
  done
  echo
done
if [[ -n $baseline ]]; then
  echo
  echo "paired: tool time / baseline time, medians of the same rounds ($baseline)"
  for s in "${settings[@]}"; do
    printf '%-9s' "$(label "$s")"
    for f in "${inputs[@]}"; do
      awk -v t="${tool_us[$s,$f]}" -v b="${base_us[$s,$f]}" 'BEGIN { printf " %8.2f", t / b }'
    done
    echo
  done
fi
echo
echo "per input: bytes taken from it over its size (strace), peak RSS on all cores"
printf '%-9s %9s %10s %10s %10s %8s  %s\n' input size scan/size copy/size \
  peak_RSS outputs notes
for f in "${inputs[@]}"; do
  size=$(stat -c %s "$work/$f")
  awk -v f="${f%.bin}" -v size="$size" -v scan="${scan_ratio[$f]}" \
    -v copy="${copy_ratio[$f]}" -v rss="${rss_kb[$f]}" -v n="${outputs[$f]}" 'BEGIN {
      notes = ""
      if (scan == "?") notes = notes " not counted"
      else if (scan + copy > 1.05) notes = notes " taken>1.05"
      if (rss > 65536) notes = notes " RSS>64MiB"
      notes = (notes == "") ? "ok" : "MISS" notes
      if (scan != "?") {
        scan = sprintf("%.3f", scan)
        copy = sprintf("%.3f", copy)
      }
      printf "%-9s %5d MiB %10s %10s %6.1f MiB %8d  %s\n",
        f, size / 1048576, scan, copy, rss / 1024, n, notes
    }'
done
echo "mixed: all $planted_mixed planted SMFs written byte for byte, nothing else, on every setting"
if ((linear)); then
  awk -v a="$big_us" -v b="$small_us" -v n="$planted8" 'BEGIN {
    s = a / b
    printf "linear: 8 GiB dump %.3f s / 1 GiB dump %.3f s = %.2f%s (all %d planted SMFs of the 8 GiB dump written)\n",
      a / 1e6, b / 1e6, s, (s > 8.5 ? " MISS" : ""), n
  }'
fi
if ((cold)); then
  for f in "${cold_inputs[@]}"; do
    awk -v f="${f%.bin}" -v t="${cold_tool_us[$f]}" -v c="${cold_cat_us[$f]}" -v n="$few_runs" 'BEGIN {
      r = t / c
      printf "cold %-7s tool %.3f s, cat %.3f s: %.2f x cold cat%s (median of %d)\n",
        f, t / 1e6, c / 1e6, r, (r > 1.1 ? " MISS" : ""), n
    }'
  done
fi
if ((memory)); then
  for f in "${memory_inputs[@]}"; do
    awk -v f="${f%.bin}" -v r="${memory_rss[$f]}" -v t="${memory_us[$f]}" \
      -v br="${base_memory_rss[$f]:-}" -v bt="${base_memory_us[$f]:-}" -v n="$few_runs" 'BEGIN {
      printf "cold %-8s all cores: peak RSS %.1f MiB%s, %.2f s", f, r / 1024,
        (r > 65536 ? " MISS" : ""), t / 1e6
      if (br != "") printf "; baseline %.1f MiB, %.2f s", br / 1024, bt / 1e6
      printf " (largest RSS, median time of %d)\n", n
    }'
  done
fi
echo "targets: dump <= 1.3 / 1.0 / 0.7 x cat on 1 / 2 / all cores; floods <= 3 / - / 1.5;"
echo "         taken (scan + copy) <= 1.05 x size; peak RSS <= 64 MiB; linear <= 8.5; cold <= 1.1"
if ((floors)); then
  awk -v c="${floor_us[cat]}" -v s="${floor_us[scan]}" -v w="${floor_us[write]}" \
    -v t="${floor_us[tool]}" -v n="$runs" 'BEGIN {
    printf "floors of the dump on 1 core (median of %d rounds of cat, each part, the tool):\n", n
    printf "  a bare pass over the mapped dump       %.2f x cat\n", s / c
    printf "  its outputs written, nothing scanned    %.2f x cat\n", w / c
    printf "  the two together                        %.2f x cat (bounds the tool on 1 core)\n", (s + w) / c
    printf "  the larger of the two                   %.2f x cat (bounds it on 2: the scan and the writer do one each)\n", (s > w ? s : w) / c
    printf "  the tool                                %.2f x cat\n", t / c
  }'
fi
if ((kernels)); then
  echo
  "$build/kernel_bench" 1024
fi
