#!/bin/bash
# Cross-builds smfcarve.exe for 64-bit and 32-bit Windows with MinGW-w64
# and runs the end-to-end and the Windows tests against each under Wine.
#   .ci/windows-tests.sh [NATIVE_BUILD_DIR]   (default: build)
# The native build dir must already hold the Linux test binaries
# (end_to_end_tests, windows_tests, report_tests); they drive the .exe files
# through Wine.
# Needs (Debian): g++-mingw-w64-x86-64 g++-mingw-w64-i686 (for their
# -posix compilers, whose thread model gives std::mutex) wine wine64
# wine32:i386 locales. Both .exe files run in one 64-bit prefix: with
# wine32 there, Wine starts 32-bit programs in it too.
set -euo pipefail

cd "$(dirname "$0")/.."
root=$PWD
native_build=${1:-build}
jobs=${SMFCARVE_JOBS:-$(nproc)}

for test_binary in end_to_end_tests windows_tests report_tests; do
  if [[ ! -x $native_build/tests/$test_binary ]]; then
    echo "missing $native_build/tests/$test_binary: build $native_build first" >&2
    exit 1
  fi
done

# build_exe DIR TOOLCHAIN TRIPLE: builds DIR/smfcarve.exe and
# DIR/smfcarve-report.exe and checks that they run on a bare Windows,
# importing only system DLLs.
build_exe() {
  local dir=$1 toolchain=$2 triple=$3 imports dll exe
  # The toolchain is fixed at the first configure; an existing dir is reused.
  if [[ ! -f $dir/CMakeCache.txt ]]; then
    cmake -S . -B "$dir" -DCMAKE_TOOLCHAIN_FILE="$toolchain" \
      -DCMAKE_BUILD_TYPE=Release
  fi
  cmake --build "$dir" -j"$jobs"
  for exe in smfcarve.exe smfcarve-report.exe; do
    imports=$("$triple-objdump" -p "$dir/$exe" |
      sed -n 's/^\s*DLL Name: //p')
    echo "$dir/$exe imports: $(echo $imports)"
    for dll in $imports; do
      case ${dll,,} in
        kernel32.dll | msvcrt.dll | ucrtbase.dll | api-ms-win-*.dll | \
        advapi32.dll | user32.dll | ntdll.dll | bcrypt.dll) ;;
        *)
          echo "$dir/$exe needs a non-system DLL: $dll" >&2
          exit 1
          ;;
      esac
    done
  done
}
build_exe build-win cmake/mingw-w64-x86_64.cmake x86_64-w64-mingw32
build_exe build-win32 cmake/mingw-w64-i686.cmake i686-w64-mingw32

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

# Wine takes its ANSI code page from the locale, which must exist on the
# host: the name tests run under en_US.UTF-8 (code page 1252) and
# zh_CN.UTF-8 (936). Built here, so nothing on the host changes.
export LOCPATH=$WINEPREFIX/locales
mkdir -p "$LOCPATH"
for locale in en_US zh_CN; do
  localedef -i "$locale" -f UTF-8 "$LOCPATH/$locale.UTF-8" || [[ -d $LOCPATH/$locale.UTF-8 ]]
done

# The first start builds the prefix; that can take minutes on a cold host.
echo "initialising Wine prefix $WINEPREFIX"
if ! timeout 600 wineboot -i >/dev/null 2>&1; then
  echo "wineboot -i failed or timed out" >&2
  exit 1
fi
# wineboot may return before the prefix is written out.
timeout 120 wineserver -w || true
# One wineserver and its system programs for the whole stage, started
# here with no test's pipes: a system program started inside a test run
# would hold that run's standard error open long after it ended.
wineserver -p
timeout 120 wine cmd /c exit </dev/null >/dev/null 2>&1

export SMFCARVE_LAUNCHER=wine
# Wine looks each new name up in the whole directory, without regard to
# case, so tens of thousands of outputs in one directory take minutes
# there; that count is covered on Linux.
e2e_filter=-EndToEnd.MoreThan32768Outputs

status=0
for exe in build-win/smfcarve.exe build-win32/smfcarve.exe; do
  export SMFCARVE_BIN=$root/$exe
  export SMFCARVE_CODE_PAGE_PROBE=$root/${exe%/*}/code_page_probe.exe
  echo "== end_to_end_tests against $exe under wine"
  "$native_build/tests/end_to_end_tests" --gtest_brief=1 \
    --gtest_filter="$e2e_filter" || status=1
  echo "== windows_tests against $exe under wine"
  "$native_build/tests/windows_tests" --gtest_brief=1 || status=1
  echo "== report_tests against ${exe%.exe}-report.exe under wine"
  SMFCARVE_REPORT_BIN=$root/${exe%.exe}-report.exe \
    "$native_build/tests/report_tests" --gtest_brief=1 || status=1
done
exit $status
