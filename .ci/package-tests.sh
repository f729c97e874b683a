#!/bin/bash
# Lints the manual page, checks the install layout, builds the Debian
# package, lints it (lintian: any error or warning fails), installs it,
# runs the installed tool on the bundled sample and removes the package
# again.
#   .ci/package-tests.sh [BUILD_DIR]   (default: build-pkg)
# Needs: mandoc (or groff), dpkg-dev (for dpkg-shlibdeps), lintian, and
# root for dpkg -i / dpkg -r.
set -euo pipefail

cd "$(dirname "$0")/.."
root=$PWD
build=${1:-build-pkg}

# Any warning fails the lint, not only errors.
for page in man/smfcarve.1 man/smfcarve-report.1; do
  if command -v mandoc >/dev/null; then
    lint=$(mandoc -Tlint -W warning "$page" 2>&1) || true
  else
    lint=$(groff -man -ww -z "$page" 2>&1) || true
  fi
  if [[ -n $lint ]]; then
    echo "$page has warnings:" >&2
    echo "$lint" >&2
    exit 1
  fi
done
echo "man page lint: clean"

# An existing build dir is used as configured; a new one is a Release build.
if [[ ! -f $build/CMakeCache.txt ]]; then
  cmake -S . -B "$build" -DCMAKE_BUILD_TYPE=Release
fi
cmake --build "$build" -j8

scratch=$(mktemp -d "${TMPDIR:-/tmp}/smfcarve-pkg.XXXXXX")
installed=0
cleanup() {
  if [[ $installed == 1 ]]; then dpkg -r smfcarve >/dev/null 2>&1 || true; fi
  rm -rf "$scratch"
}
trap cleanup EXIT

# Staged install into a prefix of our own.
prefix=$scratch/prefix
cmake --install "$build" --prefix "$prefix"
doc=share/doc/smfcarve
for file in bin/smfcarve share/man/man1/smfcarve.1.gz $doc/copyright \
  bin/smfcarve-report share/man/man1/smfcarve-report.1.gz \
  $doc/changelog.Debian.gz share/lintian/overrides/smfcarve; do
  if [[ ! -f $prefix/$file ]]; then
    echo "install did not create $prefix/$file" >&2
    exit 1
  fi
done
for program in smfcarve smfcarve-report; do
  [[ -x $prefix/bin/$program ]] || { echo "bin/$program not executable" >&2; exit 1; }
  gzip -dc "$prefix/share/man/man1/$program.1.gz" | cmp "man/$program.1" -
done
# gzip -9n: no name, no time stamp (bytes 3 to 7 zero), best compression.
for file in share/man/man1/smfcarve.1.gz share/man/man1/smfcarve-report.1.gz \
  $doc/changelog.Debian.gz; do
  header=$(head -c 9 "$prefix/$file" | od -An -tx1 | tr -d ' \n')
  if [[ $header != 1f8b08000000000002 ]]; then
    echo "$file is not compressed with gzip -9n (header $header)" >&2
    exit 1
  fi
done
# The copyright file carries the licence word for word.
head -n 1 "$prefix/$doc/copyright" |
  grep -qx 'Format: https://www.debian.org/doc/packaging-manuals/copyright-format/1.0/'
awk '/^License: Expat$/ { text = ""; next } { text = text $0 "\n" }
     END { printf "%s", text }' "$prefix/$doc/copyright" |
  sed 's/^ //; s/^\.$//' | cmp LICENSE -
# Debian's hardening, seen in the binary itself: a position-independent
# executable, a read-only GOT bound at start-up, the stack protector
# (lintian checks the fortified calls).
# (Each listing is read whole first: grep -q ending a pipe early would
# fail the pipe under pipefail.)
for program in smfcarve smfcarve-report; do
  tool=$prefix/bin/$program
  grep -q 'Type: *DYN' <<<"$(readelf -h "$tool")" ||
    { echo "$program is not position-independent" >&2; exit 1; }
  grep -q GNU_RELRO <<<"$(readelf -lW "$tool")" ||
    { echo "$program has no RELRO segment" >&2; exit 1; }
  grep -q 'FLAGS.*NOW' <<<"$(readelf -dW "$tool")" ||
    { echo "$program is not linked with -z now" >&2; exit 1; }
  grep -q ' __stack_chk_fail' <<<"$(nm -D "$tool")" ||
    { echo "$program is not built with the stack protector" >&2; exit 1; }
done
echo "staged install: ok"

# The Debian package.
rm -f "$build"/smfcarve_*.deb
(cd "$build" && cpack -G DEB)
deb=$(ls "$build"/smfcarve_*.deb)
dpkg-deb --info "$deb"
dpkg-deb --contents "$deb"
architecture=$(dpkg-deb --field "$deb" Architecture)
if [[ $architecture != "$(dpkg --print-architecture)" ]]; then
  echo "package architecture $architecture, expected" \
    "$(dpkg --print-architecture)" >&2
  exit 1
fi
# lintian's exit status only counts errors; any warning fails here too.
lintian_output=$(lintian --display-info "$deb" 2>&1 |
  grep -v '^running with root privileges' || true)
echo "lintian: ${lintian_output:-no tags}"
if ! lintian --fail-on error,warning "$deb" >/dev/null 2>&1 ||
  grep -q '^[EW]:' <<<"$lintian_output"; then
  echo "lintian reports errors or warnings for $deb" >&2
  exit 1
fi
if dpkg -s smfcarve >/dev/null 2>&1; then
  echo "smfcarve is already installed; not touching it" >&2
  exit 1
fi
dpkg -i "$deb"
installed=1
for program in smfcarve smfcarve-report; do
  [[ -x /usr/bin/$program ]] || { echo "/usr/bin/$program missing" >&2; exit 1; }
  ls /usr/share/man/man1/$program.1*
done

sample=$root/examples/SAMPLE.DAT
if [[ ! -f $sample ]]; then
  echo "missing $sample" >&2
  exit 1
fi
run_dir=$scratch/run
mkdir "$run_dir"
cp "$sample" "$scratch/SAMPLE.DAT"
set +e
(cd "$run_dir" && /usr/bin/smfcarve ../SAMPLE.DAT) 2>"$scratch/stderr"
status=$?
set -e
cat "$scratch/stderr"
if [[ $status != 0 ]]; then
  echo "installed smfcarve exited with $status" >&2
  exit 1
fi
if [[ $(tail -n 1 "$scratch/stderr") != "end of file." ]]; then
  echo "installed smfcarve did not end with 'end of file.'" >&2
  exit 1
fi
outputs=$(cd "$run_dir" && ls)
if [[ -z $outputs ]]; then
  echo "installed smfcarve wrote no output" >&2
  exit 1
fi
announced=$(grep -c '^now output #' "$scratch/stderr" || true)
count=$(echo "$outputs" | wc -l)
if [[ $announced != "$count" ]]; then
  echo "announced $announced outputs but wrote $count" >&2
  exit 1
fi
for name in $outputs; do
  case $name in
    SAMPLE[0-9][0-9]*.MID) ;;
    *) echo "unexpected output name $name" >&2; exit 1 ;;
  esac
  # Every output must begin with the header tag.
  [[ $(head -c 4 "$run_dir/$name") == MThd ]] || {
    echo "$name does not begin with MThd" >&2
    exit 1
  }
done
echo "installed smfcarve wrote: $(echo $outputs)"

# The installed report names the same outputs, and its summary comes last.
report_dir=$scratch/report
mkdir "$report_dir"
(cd "$report_dir" && /usr/bin/smfcarve-report ../SAMPLE.DAT) >"$scratch/report.jsonl"
listed=$(jq -r 'select(.status == "accepted") | .output' "$scratch/report.jsonl")
if [[ $(echo $listed) != "$(echo $outputs)" ]]; then
  echo "installed smfcarve-report lists '$(echo $listed)', smfcarve wrote '$(echo $outputs)'" >&2
  exit 1
fi
tail -n 1 "$scratch/report.jsonl" | jq -e .summary >/dev/null
[[ -z $(ls "$report_dir") ]] || { echo "smfcarve-report wrote files" >&2; exit 1; }
echo "installed smfcarve-report lists: $(echo $listed)"

dpkg -r smfcarve
installed=0
for program in smfcarve smfcarve-report; do
  if [[ -e /usr/bin/$program ]]; then
    echo "/usr/bin/$program left behind after dpkg -r" >&2
    exit 1
  fi
done
echo "package tests: ok"
