#!/usr/bin/env python3
"""smfcarve-report's DFXML read by a real XML parser and held against its
JSON lines: the same files, rejections and counts, in the same order.

Usage: report_dfxml_test.py REPORT_BINARY EXAMPLES_DIR
SMFCARVE_LAUNCHER, when set, runs the binary (words split on blanks).
"""
import json
import os
import shutil
import subprocess
import sys
import tempfile
import xml.etree.ElementTree as ElementTree

DFXML = "{http://www.forensicswiki.org/wiki/Category:Digital_Forensics_XML}"
OURS = "{urn:smfcarve:report:1}"


def smf(tracks, length_fix=None):
    events = bytes([0x00, 0x90, 0x3C, 0x40, 0x60, 0x3C, 0x00,
                    0x00, 0xFF, 0x2F, 0x00])
    data = b"MThd" + (6).to_bytes(4, "big") + (1).to_bytes(2, "big")
    data += tracks.to_bytes(2, "big") + (96).to_bytes(2, "big")
    for _ in range(tracks):
        length = len(events) if length_fix is None else length_fix
        data += b"MTrk" + length.to_bytes(4, "big") + events
    return data


def run(command, cwd):
    launcher = os.environ.get("SMFCARVE_LAUNCHER", "").split()
    done = subprocess.run(launcher + command, cwd=cwd, capture_output=True)
    if done.returncode != 0:
        sys.exit("%s failed (%d): %s" % (command, done.returncode,
                                         done.stderr.decode(errors="replace")))
    return done.stdout


def compare(binary, directory, name, options=()):
    lines = run([binary, "--hash", "sha256,md5", *options, name], directory)
    records = [json.loads(line) for line in lines.decode().splitlines()]
    summary = records.pop()["summary"]
    document = ElementTree.fromstring(
        run([binary, "--format", "dfxml", "--hash", "sha256,md5", *options,
             name], directory))
    assert document.tag == DFXML + "dfxml", document.tag
    source = document.find(DFXML + "source")
    image = source.find(DFXML + "image_filename")
    expected_name = summary["input"]
    if "input_hex" in summary:
        assert image.get(OURS + "hex") == summary["input_hex"]
    assert image.text == expected_name, (image.text, expected_name)
    assert int(source.find(DFXML + "image_size").text) == summary["size"]
    found = [child for child in document
             if child.tag in (DFXML + "fileobject", OURS + "rejected")]
    assert len(found) == len(records), (len(found), len(records))
    for element, record in zip(found, records):
        if record["status"] == "accepted":
            assert element.tag == DFXML + "fileobject", record
            assert element.find(DFXML + "filename").text == record["output"]
            assert int(element.find(DFXML + "filesize").text) == record["length"]
            run_ = element.find(DFXML + "byte_runs").find(DFXML + "byte_run")
            assert int(run_.get("img_offset")) == record["offset"]
            assert int(run_.get("len")) == record["length"]
            digests = {d.get("type"): d.text
                       for d in element.findall(DFXML + "hashdigest")}
            assert digests == {"sha256": record["sha256"],
                               "md5": record["md5"]}, digests
            ours = element.find(OURS + "smf")
            assert int(ours.get("number")) == record["number"]
            assert (ours.get("chunks") == "ok") == (record["chunks"] == "ok")
            assert (ours.get("events") == "ok") == (record["events"] == "ok")
            if record["chunks"] != "ok":
                chunks = ours.find(OURS + "chunks")
                for key in ("at", "declared", "implied"):
                    assert int(chunks.get(key)) == record["chunks"][key]
        else:
            assert element.tag == OURS + "rejected", record
            assert int(element.get("offset")) == record["offset"]
            assert element.get("reason") == record["reason"]
            assert int(element.get("at")) == record["at"]
    ours = document.find(OURS + "summary")
    for key in ("candidates", "accepted", "rejected"):
        assert int(ours.get(key)) == summary[key], key
    for key, count in summary["reasons"].items():
        assert int(ours.get(key)) == count, key
    if "range" in summary:
        assert int(ours.get("range_start")) == summary["range"]["start"]
        assert int(ours.get("range_end")) == summary["range"]["end"]
    else:
        assert ours.get("range_start") is None
    return len(records)


def main():
    binary, examples = sys.argv[1], sys.argv[2]
    scratch = tempfile.mkdtemp()
    try:
        shutil.copy(os.path.join(examples, "SAMPLE.DAT"), scratch)
        mixed = (b"junk" + smf(2) + b"MThd\0\0\0\6\0\2\0\1\0\x60" + smf(1, 99)
                 + smf(3)[:40] + smf(1))
        with open(os.path.join(scratch, "a<&>b.bin"), "wb") as out:
            out.write(mixed)
        count = compare(binary, scratch, "SAMPLE.DAT")
        count += compare(binary, scratch, "a<&>b.bin")
        count += compare(binary, scratch, "a<&>b.bin", ["--range=20:"])
        count += compare(binary, scratch, "SAMPLE.DAT", ["--shard=1/3"])
        print("report_dfxml: %d records agree" % count)
    finally:
        shutil.rmtree(scratch)


main()
