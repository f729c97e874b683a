#!/usr/bin/env python3
"""Measures how many of the files each container still holds intact and
contiguously (real_containers.py) each carver gives back byte for byte.

Usage: recall.py [--smfcarve BIN] [--report BIN] [--photorec BIN]
                 [--check KINDS] [--keep DIR] CONTAINERS_DIR CORPUS_DIR

Each tool runs on each container in a scratch directory of its own:
  smfcarve IMAGE                        (in the scratch directory)
  smfcarve-report --extract DIR IMAGE   and again with --salvage, each
                                        only where --help names the option
  photorec /d DIR /cmd IMAGE partition_none,...,mid,enable,wholespace,search
                                        (only the MIDI file type)
Every file a tool writes is digested: "found" counts the intact files of
the container whose sha256 one of them has, "extra" the outputs that have
the sha256 of no file of the corpus. SMFCARVE_LAUNCHER, when set, runs
smfcarve and smfcarve-report (words split on blanks).

Prints a table, one row per container. With --check KINDS (comma-separated
kinds of containers.tsv: plain, damaged, fragmented), every intact file of
a container of those kinds must be found by smfcarve; the files it missed
are listed. --keep DIR keeps every tool's outputs under DIR.

Exit status: 0 measured (and checked), 1 a tool failed or missed a file
under --check, 2 usage.
"""
import hashlib
import os
import shutil
import subprocess
import sys
import tempfile
import time


def read_rows(path, columns):
    """The lines of the tab-separated file PATH, each split into COLUMNS
    fields."""
    with open(path) as f:
        return [line.rstrip("\n").split("\t", columns - 1) for line in f]


def digests_under(directory, ignore=()):
    """The sha256 of every file under DIRECTORY whose name is not in
    IGNORE, one per file (duplicates kept)."""
    digests = []
    for root, _, names in os.walk(directory):
        for name in names:
            if name in ignore:
                continue
            with open(os.path.join(root, name), "rb") as f:
                digests.append(hashlib.sha256(f.read()).hexdigest())
    return digests


def run_tool(command, cwd):
    """Runs COMMAND in CWD, its standard output discarded; returns None or
    a one-line error."""
    done = subprocess.run(command, cwd=cwd, stdin=subprocess.DEVNULL,
                          stdout=subprocess.DEVNULL, stderr=subprocess.PIPE)
    if done.returncode == 0:
        return None
    lines = done.stderr.decode(errors="replace").strip().splitlines()
    return "%s exited %d: %s" % (os.path.basename(command[0]) if command
                                 else "?", done.returncode,
                                 lines[-1] if lines else "")


def launcher():
    """The words of SMFCARVE_LAUNCHER, which run the project's programs."""
    return os.environ.get("SMFCARVE_LAUNCHER", "").split()


def carve_smfcarve(binary, image, scratch):
    """smfcarve IMAGE run in SCRATCH; returns (error, output digests)."""
    error = run_tool(launcher() + [binary, image], scratch)
    return error, digests_under(scratch)


def carve_report(binary, image, scratch, salvage):
    """smfcarve-report --extract SCRATCH/extract [--salvage] IMAGE; returns
    (error, output digests)."""
    extract = os.path.join(scratch, "extract")
    os.mkdir(extract)
    command = launcher() + [binary, "--extract", extract]
    command += ["--salvage"] if salvage else []
    error = run_tool(command + [image], scratch)
    return error, digests_under(extract)


def carve_photorec(binary, image, scratch):
    """PhotoRec over the whole of IMAGE, MIDI files only, into
    SCRATCH/recup.N; returns (error, output digests)."""
    script = ("partition_none,options,mode_ext2,fileopt,everything,disable,"
              "mid,enable,wholespace,search")
    command = [binary, "/log", "/d", os.path.join(scratch, "recup"), "/cmd",
               image, script]
    error = run_tool(command, scratch)
    return error, digests_under(scratch, ignore=("report.xml",
                                                 "photorec.log"))


def help_names(binary, option):
    """Whether BINARY --help names OPTION."""
    done = subprocess.run(launcher() + [binary, "--help"],
                          stdin=subprocess.DEVNULL, capture_output=True)
    return option in done.stdout.decode(errors="replace")


def tools_to_run(smfcarve, report, photorec):
    """[(column title, function(image, scratch) -> (error, digests))] for
    the tools given and the options they have."""
    smfcarve, report = (os.path.abspath(b) if b and os.sep in b else b
                        for b in (smfcarve, report))
    tools = []
    if smfcarve:
        tools.append(("smfcarve",
                      lambda image, scratch: carve_smfcarve(smfcarve, image,
                                                            scratch)))
    if report and help_names(report, "--extract"):
        tools.append(("report --extract",
                      lambda image, scratch: carve_report(report, image,
                                                          scratch, False)))
        if help_names(report, "--salvage"):
            tools.append(("report --extract --salvage",
                          lambda image, scratch: carve_report(
                              report, image, scratch, True)))
    if photorec:
        tools.append(("photorec",
                      lambda image, scratch: carve_photorec(photorec, image,
                                                            scratch)))
    return tools


def score(digests, intact, originals):
    """(found, extra): intact files among DIGESTS, and DIGESTS that are of
    no file in ORIGINALS."""
    found = intact.intersection(digests)
    extra = [d for d in digests if d not in originals]
    return len(found), len(extra)


def measure(containers_dir, corpus_dir, tools, keep):
    """Runs every tool on every container; returns the rows [(container,
    kind, intact count, [(tool, error, found, extra, missed names,
    seconds)])]."""
    originals = {row[2] for row in
                 read_rows(os.path.join(corpus_dir, "manifest.tsv"), 3)}
    rows = []
    for name, kind, image, _, _ in read_rows(
            os.path.join(containers_dir, "containers.tsv"), 5):
        image = os.path.abspath(os.path.join(containers_dir, image))
        truth = read_rows(os.path.join(containers_dir, name + ".truth.tsv"),
                          4)
        intact = {row[2] for row in truth}
        cells = []
        for title, carve in tools:
            scratch = tempfile.mkdtemp(prefix="recall-")
            start = time.monotonic()
            error, digests = carve(image, scratch)
            seconds = time.monotonic() - start
            if error:
                print("%s on %s: %s" % (title, name, error), file=sys.stderr)
            found, extra = score(digests, intact, originals)
            missed = sorted(row[0] for row in truth
                            if row[2] not in set(digests))
            cells.append((title, error, found, extra, missed, seconds))
            if keep:
                shutil.copytree(scratch, os.path.join(
                    keep, name, title.replace(" ", "_")), dirs_exist_ok=True)
            shutil.rmtree(scratch)
        rows.append((name, kind, len(intact), cells))
    return rows


def print_table(rows, tools):
    """Prints ROWS as a Markdown table: per tool, files found and extra
    outputs; a tool that failed on a container shows "failed"."""
    header = ["container", "intact"]
    for title, _ in tools:
        header += [title + " found", title + " extra"]
    print("| " + " | ".join(header) + " |")
    print("|" + "---|" + "---:|" * (len(header) - 1))
    for name, _, intact, cells in rows:
        line = [name, str(intact)]
        for _, error, found, extra, _, _ in cells:
            line += (["failed", "-"] if error
                     else [str(found), str(extra)])
        print("| " + " | ".join(line) + " |")
    for title, _ in tools:
        total = sum(cell[5] for _, _, _, cells in rows for cell in cells
                    if cell[0] == title)
        print("%s: %.2f s over all containers" % (title, total))


def check(rows, kinds):
    """Whether smfcarve ran cleanly everywhere and found every intact file
    of the containers of KINDS; prints what it missed."""
    ok = True
    for name, kind, _, cells in rows:
        for title, error, _, _, missed, _ in cells:
            if error:
                ok = False
            elif title == "smfcarve" and kind in kinds and missed:
                print("smfcarve missed %d intact files of %s: %s"
                      % (len(missed), name, ", ".join(missed)),
                      file=sys.stderr)
                ok = False
    return ok


def parse_arguments(argv):
    """Reads the options and the two directories; returns a dict or
    None."""
    options = {"--smfcarve": None, "--report": None, "--photorec": None,
               "--check": None, "--keep": None}
    rest = []
    arguments = iter(argv)
    for argument in arguments:
        if argument in options:
            options[argument] = next(arguments, None)
            if options[argument] is None:
                return None
        else:
            rest.append(argument)
    if len(rest) != 2:
        return None
    options["containers"], options["corpus"] = rest
    return options


def main(argv):
    options = parse_arguments(argv)
    if options is None:
        print(__doc__.split("\n\n")[1], file=sys.stderr)
        return 2
    tools = tools_to_run(options["--smfcarve"], options["--report"],
                         options["--photorec"])
    rows = measure(options["containers"], options["corpus"], tools,
                   options["--keep"])
    print_table(rows, tools)
    kinds = (options["--check"] or "").split(",")
    if options["--check"] is not None and not check(rows, kinds):
        return 1
    failed = any(cell[1] for _, _, _, cells in rows for cell in cells)
    return 1 if failed else 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
