#!/usr/bin/env bash
# Gathers real Standard MIDI Files from Debian packages that ship them, so
# that carving can be measured on music people wrote rather than on files
# the tests generate.
#
# Usage: real_corpus.sh OUT_DIR
#
# Each package is fetched with `apt-get download` (Debian's registry, no
# other network) and unpacked with `dpkg-deb -x` into a cache kept between
# runs, so a machine downloads each package once. Every regular file of a
# package that starts with MThd is kept, and so is every gzip-compressed
# one whose contents do (Debian compresses documentation); files with the
# same bytes are kept once, the first in path order.
#
# Writes OUT_DIR/files/NAME, NAME being the package's name, a dash and the
# file's base name (made unique with -2, -3, ...), and OUT_DIR/manifest.tsv:
# one line per file, sorted by name, of name, size and sha256, separated by
# tabs.
#
# Environment:
#   SMFCARVE_CORPUS_CACHE     the cache (default:
#                             ${XDG_CACHE_HOME:-$HOME/.cache}/smfcarve-corpus)
#   SMFCARVE_CORPUS_PACKAGES  the packages, separated by blanks (default:
#                             every package listed below)
#   SMFCARVE_CORPUS_LIMIT     keep at most this many files, taken from the
#                             packages in turn (default: all)
#
# Exit status: 0 done, 2 usage, 77 a package cannot be had (one line on
# standard error says which and why).
set -euo pipefail
export LC_ALL=C

# Packages of Debian 12 that ship SMFs: game music, examples of a MIDI
# arranger, lessons of a piano tutor.
default_packages="planetblupi-music-midi openttd-openmsx freedink-data
  simutrans-data kobodeluxe-data pianobooster mma"

if [[ $# -ne 1 ]]; then
  echo "usage: $0 OUT_DIR" >&2
  exit 2
fi
out=$1
user_cache=${XDG_CACHE_HOME:-${HOME:-/tmp}/.cache}
cache=${SMFCARVE_CORPUS_CACHE:-$user_cache/smfcarve-corpus}
packages_text=${SMFCARVE_CORPUS_PACKAGES:-$default_packages}
read -r -d '' -a packages <<<"$packages_text" || true
limit=${SMFCARVE_CORPUS_LIMIT:-0}

# skip REASON: the corpus cannot be built here; not a failure.
skip() {
  echo "real_corpus: skipped: $1" >&2
  exit 77
}

for tool in apt-get dpkg-deb sha256sum gzip flock; do
  command -v "$tool" >/dev/null || skip "$tool is not installed"
done

mkdir -p "$cache/debs" "$cache/trees"
# Runs sharing the cache (several builds' tests) take turns on it.
exec 9>"$cache/.lock"
flock 9

# fetch PACKAGE: the package's .deb in the cache, downloaded if missing.
fetch() {
  local package=$1 staging log
  local debs=("$cache/debs/${package}_"*.deb)
  [[ -e ${debs[0]} ]] && return
  staging=$(mktemp -d "$cache/debs/.download.XXXXXX")
  log=$staging/log
  if ! (cd "$staging" && apt-get download -q \
      -o Acquire::Retries=1 -o Acquire::http::Timeout=30 \
      "$package") >"$log" 2>&1; then
    local reason
    reason=$(grep -E '^E:' "$log" | head -1)
    rm -rf "$staging"
    skip "cannot download $package: ${reason:-apt-get download failed}"
  fi
  mv "$staging/${package}_"*.deb "$cache/debs/"
  rm -rf "$staging"
}

# unpack PACKAGE: its files under $cache/trees/PACKAGE, unpacked once.
unpack() {
  local package=$1 tree=$cache/trees/$1
  [[ -e $tree/.unpacked ]] && return
  rm -rf "$tree"
  local debs=("$cache/debs/${package}_"*.deb)
  dpkg-deb -x "${debs[0]}" "$tree" ||
    skip "cannot unpack ${debs[0]##*/}"
  touch "$tree/.unpacked"
}

# starts_with_mthd FILE: whether FILE's first four bytes are MThd, read
# without a process for the files that plainly are not.
starts_with_mthd() {
  local magic=
  IFS= read -r -N 4 magic <"$1" 2>/dev/null || true
  [[ $magic == MThd ]] && [[ $(head -c 4 "$1" | od -An -c | tr -d ' ') \
    == MThd ]]
}

# list_candidates PACKAGE: "rank<TAB>package<TAB>path" for each file of the
# package that holds an SMF, rank counting them within the package; a
# gzip file's path keeps its .gz.
list_candidates() {
  local package=$1 path rank=0
  while IFS= read -r -d '' path; do
    if [[ $path == *.gz ]]; then
      [[ $(gzip -dc "$path" 2>/dev/null | head -c 4 | od -An -c |
        tr -d ' ') == MThd ]] || continue
    else
      starts_with_mthd "$path" || continue
    fi
    rank=$((rank + 1))
    printf '%d\t%s\t%s\n' "$rank" "$package" "$path"
  done < <(find "$cache/trees/$package" -type f -print0 | sort -z)
}

for package in "${packages[@]}"; do
  fetch "$package"
  unpack "$package"
done

rm -rf "$out/files"
mkdir -p "$out/files"
declare -A seen_digest=()
declare -A taken_name=()
kept=0
# The packages in turn, so that a limited corpus draws on each of them.
while IFS=$'\t' read -r _ package path; do
  ((limit == 0 || kept < limit)) || break
  base=${path##*/}
  base=${base%.gz}
  name=$package-$base
  suffix=1
  while [[ -n ${taken_name[$name]:-} ]]; do
    suffix=$((suffix + 1))
    if [[ $base == *.* ]]; then
      name=$package-${base%.*}-$suffix.${base##*.}
    else
      name=$package-$base-$suffix
    fi
  done
  target=$out/files/$name
  if [[ $path == *.gz ]]; then
    gzip -dc "$path" >"$target"
  else
    cp "$path" "$target"
  fi
  digest=$(sha256sum "$target" | cut -d' ' -f1)
  if [[ -n ${seen_digest[$digest]:-} ]]; then
    rm "$target"
    continue
  fi
  seen_digest[$digest]=1
  taken_name[$name]=1
  kept=$((kept + 1))
done < <(for package in "${packages[@]}"; do list_candidates "$package"; done |
  sort -t$'\t' -k1,1n -s)

((kept > 0)) || skip "no SMF in ${packages[*]}"
(cd "$out/files" && for name in *; do
  printf '%s\t%s\t%s\n' "$name" "$(stat -c %s "$name")" \
    "$(sha256sum "$name" | cut -d' ' -f1)"
done) >"$out/manifest.tsv"
echo "real_corpus: $kept files from ${#packages[@]} packages in $out" >&2
