#!/bin/bash
# Writes SAMPLE.DAT: a small stand-in for a game archive, with three
# Standard MIDI Files (format 0, and format 1 with two and three tracks)
# among filler bytes, a broken file whose header declares more tracks than
# it has, and a trailer.
set -euo pipefail
cd "$(dirname "$0")"

hex() { printf "$(echo "$1" | sed 's/\([0-9A-Fa-f][0-9A-Fa-f]\)/\\x\1/g; s/ //g')"; }
filler() { head -c "$1" /dev/zero | tr '\0' "$2"; }

{
  printf 'ARCHIVE1'; filler 40 '.'
  # Format 0, one track: tempo, a note on and off, end of track.
  printf 'MThd'; hex '00000006 0000 0001 0060'
  printf 'MTrk'; hex '00000013 00FF5103 07A120 00903C64 60803C40 00FF2F00'
  filler 100 '\001'
  # Format 1, two tracks, with a text event in the first.
  printf 'MThd'; hex '00000006 0001 0002 01E0'
  printf 'MTrk'; hex '0000000D 00FF0105'; printf 'Intro'; hex '00FF2F00'
  printf 'MTrk'; hex '00000010 00C01A 00904060 8360804040'; hex '00FF2F00'
  printf 'PADDING!'
  # A header that declares two tracks but is cut after the first.
  printf 'MThd'; hex '00000006 0001 0002 0060'
  printf 'MTrk'; hex '00000004 00FF2F00'
  filler 64 ' '
  # Format 1, three tracks.
  printf 'MThd'; hex '00000006 0001 0003 0060'
  printf 'MTrk'; hex '0000000C 00FF5804 04021808 00FF2F00'
  printf 'MTrk'; hex '0000000C 00903C64 60803C40'; hex '00FF2F00'
  printf 'MTrk'; hex '0000000C 00904364 60804340'; hex '00FF2F00'
  printf 'TRAILER.'; filler 32 '\377'
} > SAMPLE.DAT
