#!/bin/bash
# Builds the libFuzzer target in build-fuzz with clang and runs it for
# SECONDS (default 60) on a copy of the seed corpus. Fails on any fault;
# the failing input is kept in build-fuzz/fuzz-artifacts/.
# Usage: fuzz/run.sh [SECONDS]
set -eu
seconds="${1:-60}"
here="$(cd "$(dirname "$0")" && pwd)"
root="$(dirname "$here")"
build="$root/build-fuzz"

CC=clang CXX=clang++ cmake -S "$root" -B "$build" -DSMFCARVE_FUZZ=ON \
  -DSMFCARVE_BUILD_TESTS=OFF -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build "$build" -j4 --target scan_fuzz

work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT
cp -r "$here/corpus" "$work/corpus"
artifacts="$build/fuzz-artifacts"
mkdir -p "$artifacts"

status=0
TMPDIR="$work" "$build/fuzz/scan_fuzz" -max_total_time="$seconds" \
  -timeout=10 -dict="$here/tags.dict" -print_final_stats=1 -artifact_prefix="$artifacts/" \
  "$work/corpus" >"$work/log" 2>&1 || status=$?
tail -n 30 "$work/log"
runs="$(sed -n 's/^stat::number_of_executed_units: *//p' "$work/log")"
echo "executions: ${runs:-unknown} in ${seconds} s"
if [ "$status" -ne 0 ]; then
  echo "fuzzer failed with status $status; inputs in $artifacts" >&2
  exit 1
fi
