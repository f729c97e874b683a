#!/usr/bin/env bash
# Real SMFs from Debian packages, packed into every kind of container a
# user meets them in (tar, zip, cpio, ISO, ext4, FAT32, and a fragmented
# FAT32 volume): smfcarve must give back, byte for byte, every file each
# container holds intact and contiguously. The damaged volumes are built
# and measured too, but what a carver can recover there is a measurement
# (bench/recall.sh), not a requirement.
#
# Usage: real_corpus_test.sh PYTHON SMFCARVE_BINARY
#
# A dozen files of two small packages (SMFCARVE_CORPUS_PACKAGES and
# SMFCARVE_CORPUS_LIMIT change that), downloaded once into the cache of
# real_corpus.sh (SMFCARVE_CORPUS_CACHE). SMFCARVE_LAUNCHER runs the tool.
#
# Exit status: 0 every such file found, 1 one was missed or a step failed,
# 77 the packages cannot be had, or a tool that builds the containers is
# missing (an error instead when CI is set: .ci/run installs them).
# REAL_CORPUS_KEEP=1 keeps the scratch directory.
set -euo pipefail

if [[ $# -ne 2 ]]; then
  echo "usage: $0 PYTHON SMFCARVE_BINARY" >&2
  exit 2
fi
python=$1
tool=$2
support=$(cd "$(dirname "$0")/../support" && pwd)
scratch=$(mktemp -d)
if [[ ${REAL_CORPUS_KEEP:-} == 1 ]]; then
  echo "scratch directory: $scratch" >&2
else
  trap 'rm -rf "$scratch"' EXIT
fi

small_packages="planetblupi-music-midi openttd-openmsx"
export SMFCARVE_CORPUS_PACKAGES=${SMFCARVE_CORPUS_PACKAGES:-$small_packages}
export SMFCARVE_CORPUS_LIMIT=${SMFCARVE_CORPUS_LIMIT:-12}
status=0
bash "$support/real_corpus.sh" "$scratch/corpus" || status=$?
((status == 0)) || exit "$status"

"$python" "$support/real_containers.py" "$scratch/corpus" \
  "$scratch/containers" || status=$?
if ((status == 77)) && [[ -n ${CI:-} ]]; then
  echo "a tool the containers need is missing under CI" >&2
  exit 1
fi
((status == 0)) || exit "$status"

"$python" "$support/recall.py" --smfcarve "$tool" --check plain,fragmented \
  "$scratch/containers" "$scratch/corpus"
