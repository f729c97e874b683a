#!/usr/bin/env python3
"""smfcarve-report's DFXML read by a real XML parser and held against its
JSON lines: the same files, rejections and counts, in the same order; and
each document validated against the DFXML schema by xmllint.

Usage: report_dfxml_test.py REPORT_BINARY EXAMPLES_DIR [SCHEMA]
SMFCARVE_LAUNCHER, when set, runs the binary (words split on blanks).
Without SCHEMA, where it is absent or where xmllint is missing, the
documents are only parsed, and the test says so.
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


def name_bytes(element):
    """The bytes of the name `element` holds: its hex where it has one."""
    if element.get(OURS + "hex") is not None:
        return bytes.fromhex(element.get(OURS + "hex"))
    return element.text.encode()


def validate(schema, document, name):
    """xmllint's verdict on `document` against `schema`; exits on a fault."""
    if schema is None:
        return
    done = subprocess.run(["xmllint", "--noout", "--schema", schema, "-"],
                          input=document, capture_output=True)
    if done.returncode != 0:
        sys.exit("DFXML of %r does not validate:\n%s" %
                 (name, done.stderr.decode(errors="replace")))


def compare(binary, directory, name, schema, options=()):
    lines = run([binary, "--salvage", "--hash", "sha256,md5", *options, name],
                directory)
    records = [json.loads(line) for line in lines.decode().splitlines()]
    summary = records.pop()["summary"]
    text = run([binary, "--salvage", "--format", "dfxml", "--hash",
                "sha256,md5", *options, name], directory)
    validate(schema, text, name)
    document = ElementTree.fromstring(text)
    assert document.tag == DFXML + "dfxml", document.tag
    source = document.find(DFXML + "source")
    image = source.find(DFXML + "image_filename")
    expected_name = summary["input"]
    if "input_hex" in summary:
        assert image.get(OURS + "hex") == summary["input_hex"]
    if image.get(OURS + "hex") is not None:
        # Byte for byte from the hex, whatever the text had to replace.
        assert bytes.fromhex(image.get(OURS + "hex")) == os.fsencode(name)
    else:
        assert image.text == expected_name, (image.text, expected_name)
    assert int(source.get(OURS + "image_size")) == summary["size"]
    # Foreign elements only after the last fileobject, as the schema says.
    tags = [child.tag for child in document]
    last_file = max((i for i, tag in enumerate(tags)
                     if tag == DFXML + "fileobject"), default=-1)
    first_rejected = min((i for i, tag in enumerate(tags)
                          if tag == OURS + "rejected"), default=len(tags))
    assert last_file < first_rejected, tags
    # A plain reader sees each salvaged extent as a file.
    salvaged = [child for child in document
                if child.tag == DFXML + "fileobject"
                and child.get(OURS + "salvaged") is not None]
    expected = [r for r in records if "salvage" in r]
    assert len(salvaged) == len(expected), (len(salvaged), len(expected))
    for element, record in zip(salvaged, expected):
        salvage = record["salvage"]
        assert element.get(OURS + "salvaged") == salvage["rule"]
        run_ = element.find(DFXML + "byte_runs").find(DFXML + "byte_run")
        assert int(run_.get("img_offset")) == record["offset"]
        assert int(run_.get("len")) == salvage["length"]
        digests = {d.get("type"): d.text
                   for d in element.findall(DFXML + "hashdigest")}
        assert digests == {"sha256": salvage["sha256"],
                           "md5": salvage["md5"]}, digests
        ours = element.find(OURS + "salvage")
        assert (ours.get("chunks") == "ok") == (salvage["chunks"] == "ok")
        assert (ours.get("events") == "ok") == (salvage["events"] == "ok")
    # The records in input order: each kind keeps its own.
    found = ([child for child in document if child.tag == DFXML + "fileobject"
              and child.get(OURS + "salvaged") is None]
             + [child for child in document if child.tag == OURS + "rejected"])
    records = ([r for r in records if r["status"] == "accepted"]
               + [r for r in records if r["status"] != "accepted"])
    assert len(found) == len(records), (len(found), len(records))
    for element, record in zip(found, records):
        if record["status"] == "accepted":
            assert element.tag == DFXML + "fileobject", record
            assert name_bytes(element.find(DFXML + "filename")) == (
                bytes.fromhex(record["output_hex"]) if "output_hex" in record
                else record["output"].encode()), record
            assert int(element.find(DFXML + "filesize").text) == record["length"]
            run_ = element.find(DFXML + "byte_runs").find(DFXML + "byte_run")
            assert int(run_.get("file_offset")) == 0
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
    return len(records), len(salvaged)


# Names XML cannot carry as they are, or that a parser would change: each
# must leave the document well-formed and valid, its bytes in the hex.
ODD_NAMES = [
    b"a<&>b.bin",
    b"not-utf8-\xff\xfe.bin",
    b"nonchar-\xef\xbf\xbe-\xef\xbf\xbf.bin",
    b"nonchar-\xef\xb7\x90.bin",
    b"ctrl-\x01\x1f.bin",
    b"cr-\r-lf-\n.bin",
]


def schema_or_reason(argv):
    """The schema's path, or None and why it is not used."""
    if len(argv) < 4 or not argv[3]:
        return None, "no schema given"
    if not os.path.isfile(argv[3]):
        return None, "no schema at %s" % argv[3]
    if shutil.which("xmllint") is None:
        return None, "xmllint is missing (libxml2-utils)"
    return argv[3], None


def main():
    binary, examples = sys.argv[1], sys.argv[2]
    schema, reason = schema_or_reason(sys.argv)
    if reason:
        print("report_dfxml: not validating against the schema: " + reason)
    scratch = tempfile.mkdtemp()
    try:
        shutil.copy(os.path.join(examples, "SAMPLE.DAT"), scratch)
        # Accepted, rejected (header, surplus-track, salvaged) and cut.
        stray = smf(1)[14:]
        mixed = (b"junk" + smf(2) + b"MThd\0\0\0\6\0\2\0\1\0\x60" + smf(1, 99)
                 + smf(2) + stray + b"pad" * 4 + smf(3)[:40] + smf(1))
        count, salvaged = compare(binary, scratch, "SAMPLE.DAT", schema)
        for raw in ODD_NAMES:
            with open(os.path.join(os.fsencode(scratch), raw), "wb") as out:
                out.write(mixed)
            more = compare(binary, scratch, os.fsdecode(raw), schema)
            count, salvaged = count + more[0], salvaged + more[1]
        for options in (["--range=20:"], ["--shard=1/3"]):
            more = compare(binary, scratch, "SAMPLE.DAT", schema, options)
            count, salvaged = count + more[0], salvaged + more[1]
        more = compare(binary, scratch, os.fsdecode(ODD_NAMES[0]), schema,
                       ["--range=20:"])
        count, salvaged = count + more[0], salvaged + more[1]
        assert salvaged >= len(ODD_NAMES), salvaged
        print("report_dfxml: %d records (%d salvaged) agree%s" %
              (count, salvaged,
               "" if schema is None else ", every document valid"))
    finally:
        shutil.rmtree(scratch)


main()
