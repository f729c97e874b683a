#!/bin/bash
# Writes the fuzzer's seed corpus into fuzz/corpus/: a handful of tiny
# inputs, each one opening a different road through the evaluation.
set -eu
out="$(cd "$(dirname "$0")" && pwd)/corpus"
mkdir -p "$out"

header() {  # format, track count (two bytes each, as \x escapes)
  printf 'MThd\x00\x00\x00\x06%b%b\x00\x60' "$1" "$2"
}
track() {  # a short track ending in its end-of-track event
  printf 'MTrk\x00\x00\x00\x0c\x00\x90\x3c\x40\x60\x80\x3c\x40\x00\xff\x2f\x00'
}
valid() { header '\x00\x00' '\x00\x01'; track; }
valid2() { header '\x00\x01' '\x00\x02'; track; track; }

valid >"$out/valid"
{ valid; valid2; } >"$out/two_joined"
valid | head -c 30 >"$out/truncated"
for _ in 1 2 3 4 5 6; do header '\x00\x01' '\x00\x01'; done >"$out/header_flood"
{ header '\x00\x01' '\x00\x03'; printf 'MTrkMTrkMTrk'; } >"$out/tracks_no_end"
{ header '\x00\x01' '\x00\x01'; track; track; valid; } >"$out/surplus_track"
{ header '\x00\x01' '\x00\x02'; track; valid; } >"$out/missing_track"
{ printf 'junk\x01\x02MT'; valid; printf 'MMThd\xff\x2f'; } >"$out/junk_around"
{ header '\x00\x02' '\x00\x01'; header '\x00\x01' '\x80\x00'; valid; } \
  >"$out/odd_headers"
