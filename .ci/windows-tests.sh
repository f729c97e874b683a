#!/bin/bash
# Cross-builds smfcarve.exe with MinGW-w64 and runs the end-to-end tests
# against it under Wine.
#   .ci/windows-tests.sh [NATIVE_BUILD_DIR]   (default: build)
# The native build dir must already hold the Linux test binaries
# (end_to_end_tests, windows_tests); they drive the .exe through Wine.
# Needs: g++-mingw-w64-x86-64 wine wine64 (Debian).
set -euo pipefail

cd "$(dirname "$0")/.."
root=$PWD
native_build=${1:-build}
win_build=build-win

# The toolchain is fixed at the first configure; an existing dir is reused.
if [[ ! -f $win_build/CMakeCache.txt ]]; then
  cmake -S . -B "$win_build" \
    -DCMAKE_TOOLCHAIN_FILE=cmake/mingw-w64-x86_64.cmake \
    -DCMAKE_BUILD_TYPE=Release
fi
cmake --build "$win_build" -j8
exe=$root/$win_build/smfcarve.exe

# The .exe must run on a bare Windows: only system DLLs may be imported.
imports=$(x86_64-w64-mingw32-objdump -p "$exe" | sed -n 's/^\s*DLL Name: //p')
echo "smfcarve.exe imports: $(echo $imports)"
for dll in $imports; do
  case ${dll,,} in
    kernel32.dll | msvcrt.dll | ucrtbase.dll | api-ms-win-*.dll | \
    advapi32.dll | user32.dll | ntdll.dll) ;;
    *)
      echo "smfcarve.exe needs a non-system DLL: $dll" >&2
      exit 1
      ;;
  esac
done

export WINEDEBUG=-all
export WINEARCH=win64
WINEPREFIX=$(mktemp -d "${TMPDIR:-/tmp}/smfcarve-wine.XXXXXX")
export WINEPREFIX
cleanup() {
  # Stop this prefix's wineserver before its directory goes away.
  wineserver -k >/dev/null 2>&1 || true
  rm -rf "$WINEPREFIX"
}
trap cleanup EXIT

# The first start builds the prefix; that can take minutes on a cold host.
echo "initialising Wine prefix $WINEPREFIX"
if ! timeout 600 wineboot -i >/dev/null 2>&1; then
  echo "wineboot -i failed or timed out" >&2
  exit 1
fi
# wineboot may return before the prefix is written out.
timeout 120 wineserver -w || true

export SMFCARVE_BIN=$exe
export SMFCARVE_LAUNCHER=wine

status=0
for test_binary in end_to_end_tests windows_tests; do
  path=$native_build/tests/$test_binary
  if [[ ! -x $path ]]; then
    echo "missing $path: build $native_build first" >&2
    exit 1
  fi
  echo "== $test_binary against $exe under wine"
  "$path" --gtest_brief=1 || status=1
done
exit $status
