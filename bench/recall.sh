#!/usr/bin/env bash
# Recall on real data: how many of the real SMFs that each container holds
# intact and contiguously smfcarve, smfcarve-report --extract (with and
# without --salvage, where it has them) and PhotoRec give back byte for
# byte. Run by hand, never by the tests.
#
# Usage: bench/recall.sh   (from anywhere; needs cmake, c++, python3, apt
#   access to Debian's packages, and the tools of
#   tests/support/real_containers.py: tar, zip, cpio, xorriso or
#   genisoimage, e2fsprogs, dosfstools, mtools; PhotoRec from the Debian
#   package testdisk is measured where it is installed)
#
# It builds both programs (Release) in build-bench/, gathers every SMF of
# the packages of tests/support/real_corpus.sh (about 200 files, 5 MB),
# packs them into each container (plain, damaged, fragmented) and prints
# tests/support/recall.py's table: per container the intact files, and per
# tool those found and the outputs that are of no original.
#
# Environment: BENCH_DIR keeps the corpus and the containers there (default:
# a fresh directory under /tmp, removed at the end), BENCH_SEED draws the
# damage and the fragmentation (default 1), SMFCARVE and SMFCARVE_REPORT
# (binaries to measure instead of building them), SMFCARVE_CORPUS_* as for
# real_corpus.sh, RECALL_KEEP (a directory to keep every tool's outputs in).
set -euo pipefail

root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
seed=${BENCH_SEED:-1}
build="$root/build-bench"
if [[ -n ${BENCH_DIR:-} ]]; then
  work=$BENCH_DIR
  keep_work=1
  mkdir -p "$work"
else
  work=$(mktemp -d /tmp/smfcarve-recall.XXXXXX)
  keep_work=0
fi
work=$(cd "$work" && pwd)
cleanup() {
  cd /
  if ((keep_work == 0)); then rm -rf "$work"; fi
}
trap cleanup EXIT
log() { echo "recall: $*" >&2; }

smfcarve=${SMFCARVE:-}
report=${SMFCARVE_REPORT:-}
if [[ -z $smfcarve || -z $report ]]; then
  log "building smfcarve and smfcarve-report (Release) in $build"
  if ! { cmake -S "$root" -B "$build" -DCMAKE_BUILD_TYPE=Release \
    -DSMFCARVE_BUILD_TESTS=OFF && cmake --build "$build" -j8 \
    --target smfcarve smfcarve-report; } >"$work/build.log" 2>&1; then
    cat "$work/build.log" >&2
    exit 1
  fi
  rm -f "$work/build.log"
  smfcarve=${smfcarve:-$build/smfcarve}
  [[ -n $report || ! -x $build/smfcarve-report ]] ||
    report=$build/smfcarve-report
fi

bash "$root/tests/support/real_corpus.sh" "$work/corpus"
log "packing the corpus into containers (seed $seed)"
python3 "$root/tests/support/real_containers.py" --partial --seed "$seed" \
  "$work/corpus" "$work/containers"

tools=(--smfcarve "$smfcarve")
[[ -z $report ]] || tools+=(--report "$report")
if command -v photorec >/dev/null; then
  tools+=(--photorec "$(command -v photorec)")
else
  log "PhotoRec is not installed (Debian package testdisk): left out"
fi
[[ -z ${RECALL_KEEP:-} ]] || tools+=(--keep "$RECALL_KEEP")
python3 "$root/tests/support/recall.py" "${tools[@]}" \
  "$work/containers" "$work/corpus"
