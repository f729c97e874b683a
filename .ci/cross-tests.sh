#!/bin/bash
# Cross-builds smfcarve for other Linux hosts and runs the unit,
# differential and end-to-end tests there through qemu-user; then checks
# that each host's tool carves the bundled sample exactly as this host's
# does, and that its Debian package is labelled with the host's
# architecture and passes lintian.
#   .ci/cross-tests.sh [NATIVE_BUILD_DIR [HOST...]]
#   (default: build, and the hosts i686 aarch64 s390x)
# Each HOST has a toolchain file cmake/HOST-linux-gnu.cmake and builds in
# build-HOST. s390x is big-endian.
# Needs: g++-HOST-linux-gnu, qemu-user, googletest, dpkg-dev and lintian
# (Debian).
set -euo pipefail

cd "$(dirname "$0")/.."
root=$PWD
native_build=${1:-build}
shift || true
hosts=("$@")
((${#hosts[@]})) || hosts=(i686 aarch64 s390x)
jobs=$(nproc)
# What dpkg calls each host's architecture.
declare -A debian_architecture=([i686]=i386 [aarch64]=arm64 [s390x]=s390x)
# And the folder Debian keeps its libraries and headers in.
declare -A debian_multiarch=([i686]=i386-linux-gnu [aarch64]=aarch64-linux-gnu
                             [s390x]=s390x-linux-gnu)

# Unpacks Debian's libssl-dev for architecture $1 into folder $2, for the
# report's digests: its static libcrypto and its headers, installed
# nowhere, so that no package of the host changes. Needs the architecture
# known to apt (dpkg --add-architecture, then apt-get update).
unpack_libcrypto() {
  local architecture=$1 folder=$2
  [[ -f $folder/usr/include/openssl/evp.h ]] && return 0
  mkdir -p "$folder"
  (cd "$folder" && apt-get download "libssl-dev:$architecture") || return 1
  dpkg -x "$folder"/libssl-dev_*_"$architecture".deb "$folder"
}

native_tool=$root/$native_build/smfcarve
if [[ ! -x $native_tool ]]; then
  echo "missing $native_tool: build $native_build first" >&2
  exit 1
fi
scratch=$(mktemp -d "${TMPDIR:-/tmp}/smfcarve-cross.XXXXXX")
trap 'rm -rf "$scratch"' EXIT

# What this host's tool makes of the sample, to hold the others against.
mkdir "$scratch/native"
(cd "$scratch/native" && "$native_tool" "$root/examples/SAMPLE.DAT") \
  2>"$scratch/native.stderr"

host_times=()
for host in "${hosts[@]}"; do
  host_start=$SECONDS
  build=build-$host
  echo "== $host: build"
  # The toolchain is fixed at the first configure; an existing dir is reused.
  if [[ ! -f $build/CMakeCache.txt ]]; then
    crypto=$root/$build/libcrypto
    multiarch=${debian_multiarch[$host]}
    unpack_libcrypto "${debian_architecture[$host]}" "$crypto"
    cmake -S . -B "$build" -DCMAKE_TOOLCHAIN_FILE="cmake/$host-linux-gnu.cmake" \
      -DOPENSSL_INCLUDE_DIR="$crypto/usr/include" \
      -DOPENSSL_CRYPTO_LIBRARY="$crypto/usr/lib/$multiarch/libcrypto.a" \
      -DCMAKE_CXX_FLAGS="-isystem $crypto/usr/include/$multiarch"
  fi
  cmake --build "$build" -j"$jobs"
  [[ -x $build/smfcarve-report ]] ||
    { echo "$host: smfcarve-report is not built" >&2; exit 1; }

  # The qemu-user program the toolchain file found.
  emulator=$(sed -n 's/^LINUX_CROSS_EMULATOR_PROGRAM:[A-Z]*=//p' \
    "$build/CMakeCache.txt")
  [[ -x $emulator ]] || { echo "$host: no emulator found" >&2; exit 1; }
  description=$(file -b "$build/smfcarve")
  echo "$host: $description"
  [[ $description == *"statically linked"* ]] ||
    { echo "$host: smfcarve is not statically linked" >&2; exit 1; }

  echo "== $host: tests under $(basename "$emulator")"
  # The nearly-full-disk comparison runs natively (.ci/run): under the
  # emulator's pace one fill level has been seen to end an output apart.
  ctest --test-dir "$build" --output-on-failure --no-tests=error -j"$jobs" \
    -E 'NearlyFullDisk'

  echo "== $host: the sample, held against this host's outputs"
  mkdir "$scratch/$host"
  (cd "$scratch/$host" && "$emulator" "$root/$build/smfcarve" \
    "$root/examples/SAMPLE.DAT") 2>"$scratch/$host.stderr"
  # The banner names the program, which both runs call smfcarve.
  cmp "$scratch/native.stderr" "$scratch/$host.stderr"
  diff -r "$scratch/native" "$scratch/$host"
  echo "$host: $(ls "$scratch/$host" | tr '\n' ' ')identical"

  echo "== $host: Debian package"
  rm -f "$build"/smfcarve_*.deb
  (cd "$build" && cpack -G DEB >/dev/null)
  deb=$(ls "$build"/smfcarve_*.deb)
  architecture=$(dpkg-deb --field "$deb" Architecture)
  echo "$deb: Architecture: $architecture"
  if [[ $architecture != "${debian_architecture[$host]}" ]]; then
    echo "$host package says $architecture," \
      "expected ${debian_architecture[$host]}" >&2
    exit 1
  fi
  if ! lintian --fail-on error,warning "$deb" 2>/dev/null; then
    echo "lintian reports errors or warnings for $deb" >&2
    exit 1
  fi
  host_times+=("$host $((SECONDS - host_start)) s")
done
echo "cross hosts: $(IFS=,; echo "${host_times[*]}" | sed 's/,/, /g')"
