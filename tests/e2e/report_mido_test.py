#!/usr/bin/env python3
"""smfcarve-report's `chunks` and `events` held against mido, on real SMFs
from Debian packages (real_corpus.sh) and on what the report finds in the
damaged ext4 and FAT32 images built of them (real_containers.py).

Usage: report_mido_test.py REPORT_BINARY

For each real file, and for each accepted extent and each salvaged extent
of the damaged images, the report's verdict (both checks "ok") is set
beside whether mido reads the bytes: mido.MidiFile(file=..., clip=False)
without an exception, the strict reading a player library gives. Every
disagreement is listed with its cause; one whose cause is not among the
known ones below fails the test. On the damaged images, `--salvage` must
give an extent for every intact file the carve rejects, and every
salvaged extent mido cannot read must be flagged by `chunks` or `events`.

Environment: SMFCARVE_CORPUS_PACKAGES, SMFCARVE_CORPUS_LIMIT and
SMFCARVE_CORPUS_CACHE as real_corpus.sh reads them; SMFCARVE_LAUNCHER runs
the binary. Exit status: 0 agreed (or every disagreement explained), 1 not,
77 skipped: mido, the packages or a tool the images need is missing.
"""
import hashlib
import io
import json
import os
import shutil
import subprocess
import sys
import tempfile

SKIP = 77
SUPPORT = os.path.join(os.path.dirname(os.path.abspath(__file__)),
                       "..", "support")

# Where mido reads what the events check flags: SMF 1.0 rules mido does
# not hold a track to. Keyed by the report's problem.
MIDO_TOLERATES = {
    "no end of track": "mido does not require an end of track",
    "events after the end of track":
        "mido reads on after an end of track up to the chunk's length",
    "end of track with data": "mido takes an end of track with data",
    "delta time longer than 4 bytes":
        "mido reads variable-length numbers of any length",
    "meta length longer than 4 bytes":
        "mido reads variable-length numbers of any length",
    "system exclusive length longer than 4 bytes":
        "mido reads variable-length numbers of any length",
    "status byte not allowed in a file":
        "mido reads system common and real-time messages in a track",
}


def import_mido():
    """mido, or None. Debian's python3-mido lives in the system's Python;
    another interpreter running this test is swapped for that one."""
    try:
        import mido
        return mido
    except ImportError:
        system = "/usr/bin/python3"
        if (os.path.exists(system) and
                os.path.realpath(sys.executable) != os.path.realpath(system)
                and not os.environ.get("REPORT_MIDO_REEXEC")):
            os.environ["REPORT_MIDO_REEXEC"] = "1"
            os.execv(system, [system] + sys.argv)
        return None


def skip(reason):
    print("report_mido: skipped: " + reason)
    sys.exit(SKIP)


def run_report(binary, image):
    """The report's records on IMAGE with --salvage, summary dropped."""
    launcher = os.environ.get("SMFCARVE_LAUNCHER", "").split()
    done = subprocess.run(launcher + [binary, "--salvage", image],
                          capture_output=True)
    if done.returncode != 0:
        sys.exit("report failed on %s: %s" %
                 (image, done.stderr.decode(errors="replace")))
    records = [json.loads(line) for line in done.stdout.decode().splitlines()]
    return [r for r in records if "summary" not in r]


def mido_reads(mido, data):
    """None where mido reads DATA, else its complaint."""
    try:
        mido.MidiFile(file=io.BytesIO(data), clip=False)
        return None
    except Exception as error:  # mido raises many kinds
        return "%s: %s" % (type(error).__name__, error)


def cause(checks, complaint):
    """The known cause of a disagreement between CHECKS (the report's
    chunks, events and notes of one extent) and mido's COMPLAINT (None: it
    reads the bytes), or None where none is known."""
    ok = checks["chunks"] == "ok" and checks["events"] == "ok"
    notes = [n["note"] for n in checks.get("notes", [])]
    if ok and complaint is not None:
        if any("system exclusive" in n for n in notes):
            return ("mido takes a data byte after system exclusive for "
                    "another system exclusive message")
        if complaint.startswith(("KeySignatureError", "ValueError")):
            return "mido refuses a meta event's data"
        return None
    if not ok and complaint is None:
        if checks["chunks"] != "ok":
            return None  # mido follows the lengths: it must disagree
        return MIDO_TOLERATES.get(checks["events"]["problem"])
    return None


class Tally:
    """The extents compared, the agreements and the disagreements."""

    def __init__(self):
        self.rows = {}
        self.disagreements = []

    def add(self, where, label, checks, complaint):
        ok = checks["chunks"] == "ok" and checks["events"] == "ok"
        key = (where, ok, complaint is None)
        self.rows[key] = self.rows.get(key, 0) + 1
        if ok != (complaint is None):
            self.disagreements.append((label, checks, complaint,
                                       cause(checks, complaint)))


def compare_files(binary, mido, corpus, tally):
    """Each real file alone as the input: its record at offset 0."""
    files = os.path.join(corpus, "files")
    for name in sorted(os.listdir(files)):
        path = os.path.join(files, name)
        with open(path, "rb") as f:
            data = f.read()
        first = [r for r in run_report(binary, path) if r["offset"] == 0]
        if not first:
            continue
        record = first[0]
        if record["status"] == "accepted":
            checks = record
        elif "salvage" in record:
            checks = record["salvage"]
        else:
            tally.add("files, not carved", name, {"chunks": "-",
                                                  "events": "-"}, None)
            continue
        tally.add("files", name, checks, mido_reads(mido, data))


def extents_of(records):
    """(offset, end, checks, salvaged) of every accepted and salvaged
    extent."""
    for record in records:
        if record["status"] == "accepted":
            yield record["offset"], record["end"], record, False
        elif "salvage" in record:
            salvage = record["salvage"]
            yield record["offset"], salvage["end"], salvage, True


def compare_damaged(binary, mido, containers, tally, failures):
    """Each accepted and salvaged extent of the damaged images; every
    intact file recovered; every salvaged extent mido refuses flagged."""
    for row in open(os.path.join(containers, "containers.tsv")):
        name, kind = row.split("\t")[:2]
        if kind != "damaged":
            continue
        image = os.path.join(containers, name + ".img")
        truth = [line.rstrip("\n").split("\t")
                 for line in open(os.path.join(containers,
                                               name + ".truth.tsv"))]
        with open(image, "rb") as f:
            data = f.read()
        found = {}
        for start, end, checks, salvaged in extents_of(run_report(binary,
                                                                  image)):
            extent = data[start:end]
            complaint = mido_reads(mido, extent)
            digest = hashlib.sha256(extent).hexdigest()
            found.setdefault(digest, salvaged)
            where = "%s, %s" % (name, "salvaged" if salvaged else "accepted")
            tally.add(where, "%s@%d" % (name, start), checks, complaint)
            flagged = checks["chunks"] != "ok" or checks["events"] != "ok"
            if salvaged and complaint is not None and not flagged:
                failures.append("%s@%d: salvaged, mido cannot read it (%s), "
                                "and neither check flags it"
                                % (name, start, complaint))
        missed = [t[0] for t in truth if t[2] not in found]
        by_salvage = sum(1 for t in truth if found.get(t[2]) is True)
        print("%-14s intact %3d  accepted %3d  salvaged %2d  missed %d"
              % (name, len(truth), len(truth) - by_salvage - len(missed),
                 by_salvage, len(missed)))
        for missing in missed:
            failures.append("%s: intact %s neither accepted nor salvaged"
                            % (name, missing))


def print_tally(tally):
    print("%-34s %-9s %-9s %s" % ("extents", "report", "mido", "count"))
    for (where, ok, reads), count in sorted(tally.rows.items()):
        print("%-34s %-9s %-9s %d" % (where, "ok" if ok else "flagged",
                                       "reads" if reads else "refuses",
                                       count))
    for label, checks, complaint, known in tally.disagreements:
        verdict = "ok" if checks["chunks"] == "ok" and \
            checks["events"] == "ok" else json.dumps(
                {k: checks[k] for k in ("chunks", "events")})
        print("disagreement: %s: report %s, mido %s: %s"
              % (label, verdict, complaint or "reads it",
                 known or "UNEXPLAINED"))


def build_corpus(scratch):
    """The corpus and its containers under SCRATCH; skips where they
    cannot be had."""
    corpus = os.path.join(scratch, "corpus")
    containers = os.path.join(scratch, "containers")
    os.environ.setdefault("SMFCARVE_CORPUS_PACKAGES",
                          "planetblupi-music-midi openttd-openmsx "
                          "freedink-data")
    status = subprocess.run(["bash", os.path.join(SUPPORT, "real_corpus.sh"),
                             corpus]).returncode
    if status == SKIP:
        skip("the corpus packages cannot be had")
    if status != 0:
        sys.exit("real_corpus.sh failed (%d)" % status)
    status = subprocess.run([sys.executable,
                             os.path.join(SUPPORT, "real_containers.py"),
                             "--partial", corpus, containers]).returncode
    if status == SKIP:
        skip("a tool the containers need is missing")
    if status != 0:
        sys.exit("real_containers.py failed (%d)" % status)
    return corpus, containers


def main():
    if len(sys.argv) != 2:
        sys.exit("usage: report_mido_test.py REPORT_BINARY")
    mido = import_mido()
    if mido is None:
        skip("mido is not installed (python3-mido)")
    scratch = tempfile.mkdtemp()
    try:
        corpus, containers = build_corpus(scratch)
        tally, failures = Tally(), []
        compare_files(sys.argv[1], mido, corpus, tally)
        compare_damaged(sys.argv[1], mido, containers, tally, failures)
        print_tally(tally)
        failures += ["%s: unexplained disagreement" % d[0]
                     for d in tally.disagreements if d[3] is None]
        for failure in failures:
            print("report_mido: " + failure)
        return 1 if failures else 0
    finally:
        shutil.rmtree(scratch)


sys.exit(main())
