#!/usr/bin/python3
"""Reads every file named on the command line with a MIDI library (mido) and
fails unless each one parses as a complete Standard MIDI File."""
import sys

import mido

failed = False
for path in sys.argv[1:]:
    try:
        song = mido.MidiFile(path)
        print(f"{path}: type {song.type}, {len(song.tracks)} track(s), "
              f"{song.length:.2f} s")
    except Exception as error:  # mido raises several kinds on bad data
        print(f"{path}: not a valid MIDI file: {error!r}", file=sys.stderr)
        failed = True
sys.exit(1 if failed or len(sys.argv) < 2 else 0)
