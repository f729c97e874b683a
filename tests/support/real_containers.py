#!/usr/bin/env python3
"""Packs a corpus of real SMFs (real_corpus.sh) into the containers a user
meets them in, and tells for each which files a carver can hope to recover:
those whose bytes the container still holds contiguously, at some offset.

Usage: real_containers.py [--partial] [--seed N] CORPUS_DIR OUT_DIR

Containers, each OUT_DIR/NAME.img:
  tar, zip (stored, zip -0), cpio (newc), iso (xorriso or genisoimage,
  Rock Ridge and Joliet), ext4 (mkfs.ext4 -d) and fat32 (mkfs.vfat and
  mcopy), all built without mounting anything;
  ext4-damaged, fat32-damaged: copies of those two with a few scattered
  4 KiB blocks overwritten by random bytes, one in the file system's
  metadata, one inside each of some files, the rest anywhere;
  fat32-fragmented: random filler files written, every other one deleted,
  then the corpus written, so that files larger than the holes they start
  in are split into clusters apart.

Beside each image: NAME.damage.tsv for a damaged one (the blocks
overwritten: offset, length), and NAME.truth.tsv, the files it holds
contiguously (name, size, sha256, offset; tab-separated, in offset order).
OUT_DIR/containers.tsv lists name, kind (plain, damaged, fragmented),
image, intact files, corpus files. Damaged and fragmented images are drawn
from --seed (default 1).

A plain container that does not hold every file contiguously, a damaged
or fragmented one that holds all or none, or a fragmented volume whose
files do not read back through mtools, is an error. A missing tool leaves
its containers out: with --partial the others are still built, without it
the run stops.

Exit status: 0 built, 1 a container is not as it must be, 2 usage, 77 a
tool is missing (one line on standard error names it).
"""
import os
import random
import shutil
import struct
import subprocess
import sys
import tempfile

BLOCK = 4096
# 4 KiB clusters, what mkfs.vfat itself picks for a FAT32 volume this size,
# which takes 65525 clusters or more.
FAT_CLUSTER_SECTORS = 8
FAT_MIN_BYTES = 272 << 20
PLAIN_KINDS = ("tar", "zip", "cpio", "iso", "ext4", "fat32")


def read_manifest(corpus):
    """Reads CORPUS/manifest.tsv; returns [(name, size, sha256, bytes)] in
    name order, each file's bytes read from CORPUS/files."""
    files = []
    with open(os.path.join(corpus, "manifest.tsv")) as manifest:
        for line in manifest:
            name, size, digest = line.rstrip("\n").split("\t")
            with open(os.path.join(corpus, "files", name), "rb") as f:
                files.append((name, int(size), digest, f.read()))
    return files


def run(command, cwd=None, stdin_text=None):
    """Runs COMMAND; returns None, or its error output when it failed."""
    done = subprocess.run(command, cwd=cwd, capture_output=True,
                          input=stdin_text.encode() if stdin_text else None,
                          stdin=None if stdin_text else subprocess.DEVNULL)
    if done.returncode == 0:
        return None
    return "%s: %s" % (" ".join(command[:2]),
                       done.stderr.decode(errors="replace").strip())


def contiguous_files(image_path, files):
    """The files whose bytes IMAGE_PATH holds contiguously somewhere:
    [(name, size, sha256, offset)] in offset order. Every copy starts with
    MThd, so only the offsets of that tag are compared."""
    with open(image_path, "rb") as f:
        image = f.read()
    by_prefix = {}
    for name, size, digest, data in files:
        by_prefix.setdefault(data[:64], []).append((name, size, digest, data))
    found = {}
    offset = image.find(b"MThd")
    while offset >= 0:
        for name, size, digest, data in by_prefix.get(
                image[offset:offset + 64], []):
            if name not in found and image[offset:offset + size] == data:
                found[name] = (name, size, digest, offset)
        offset = image.find(b"MThd", offset + 1)
    return sorted(found.values(), key=lambda entry: entry[3])


def build_tar(files_dir, names, image):
    """IMAGE: a tar archive of NAMES in FILES_DIR."""
    return run(["tar", "--format=gnu", "-cf", image, "--"] + names,
               cwd=files_dir)


def build_zip(files_dir, names, image):
    """IMAGE: a zip archive of NAMES, stored without compression."""
    return run(["zip", "-0", "-q", "-X", image, "--"] + names, cwd=files_dir)


def build_cpio(files_dir, names, image):
    """IMAGE: a cpio archive (newc) of NAMES."""
    return run(["cpio", "-o", "-H", "newc", "--quiet", "-F", image],
               cwd=files_dir, stdin_text="".join(n + "\n" for n in names))


def build_iso(files_dir, names, image):
    """IMAGE: an ISO 9660 image of FILES_DIR with Rock Ridge and Joliet
    names, by xorriso or else genisoimage."""
    if shutil.which("xorriso"):
        command = ["xorriso", "-as", "mkisofs"]
    else:
        command = ["genisoimage"]
    return run(command + ["-quiet", "-R", "-J", "-joliet-long", "-o", image,
                          files_dir])


def build_ext4(files_dir, names, image):
    """IMAGE: an ext4 volume of 4 KiB blocks holding FILES_DIR, made
    without mounting it, with room to spare."""
    used = sum(-(-os.path.getsize(os.path.join(files_dir, n)) // BLOCK)
               for n in names) * BLOCK
    size = (used + used // 2 + (32 << 20)) // BLOCK * BLOCK
    return run(["mkfs.ext4", "-q", "-F", "-b", str(BLOCK), "-d", files_dir,
                "-U", "5a3d1c2e-0000-4000-8000-000000000001",
                "-E", "root_owner=0:0", image, str(size // 1024) + "k"])


def make_fat32(image, used_bytes):
    """IMAGE: an empty FAT32 volume of 4 KiB clusters with room for
    USED_BYTES and more."""
    size = max(FAT_MIN_BYTES, 2 * used_bytes + (16 << 20))
    return run(["mkfs.vfat", "-F", "32", "-S", "512", "-s",
                str(FAT_CLUSTER_SECTORS), "-i", "5a3d1c2e", "-C", image,
                str(size // 1024)])


def mtools(command, image, *arguments, cwd=None):
    """Runs an mtools COMMAND on IMAGE, answering no question."""
    return run([command, "-i", image] + list(arguments), cwd=cwd)


def build_fat32(files_dir, names, image):
    """IMAGE: a FAT32 volume holding NAMES, copied in by mcopy."""
    used = sum(os.path.getsize(os.path.join(files_dir, n)) for n in names)
    return (make_fat32(image, used)
            or mtools("mcopy", image, "-D", "o", "--", *names, "::/",
                      cwd=files_dir))


def damage(source, image, files, seed):
    """IMAGE: a copy of SOURCE with scattered 4 KiB blocks overwritten by
    random bytes drawn from SEED: one among the first 64 (the volume's
    metadata), one inside each of a fifth of the FILES (at least one), and
    six anywhere. Writes NAME.damage.tsv beside it (offset, length);
    returns None or an error."""
    error = run(["cp", "--sparse=always", source, image])
    if error:
        return error
    rng = random.Random("%s:%s" % (seed, os.path.basename(image)))
    size = os.path.getsize(image)
    placed = contiguous_files(source, files)
    blocks = {rng.randrange(64)}
    for _, file_size, _, offset in rng.sample(placed,
                                              max(1, len(placed) // 5)):
        blocks.add((offset + rng.randrange(file_size)) // BLOCK)
    for _ in range(6):
        blocks.add(rng.randrange(size // BLOCK))
    log_path = image[:-len(".img")] + ".damage.tsv"
    with open(image, "r+b") as f, open(log_path, "w") as log:
        for block in sorted(blocks):
            f.seek(block * BLOCK)
            f.write(rng.randbytes(BLOCK))
            log.write("%d\t%d\n" % (block * BLOCK, BLOCK))
    return None


def clear_next_free_hint(image):
    """Sets the next-free-cluster hint of IMAGE's FSInfo sector and of its
    backup to unknown, so that mtools allocates from the volume's start,
    as a driver that ignores the hint does, and fills the holes first."""
    with open(image, "r+b") as f:
        boot = f.read(512)
        sector_bytes = struct.unpack_from("<H", boot, 11)[0]
        fsinfo = struct.unpack_from("<H", boot, 48)[0]
        backup = struct.unpack_from("<H", boot, 50)[0]
        for sector in (fsinfo, backup + fsinfo):
            f.seek(sector * sector_bytes + 492)
            f.write(struct.pack("<I", 0xFFFFFFFF))


def write_fillers(image, scratch, total, rng):
    """Writes into IMAGE filler files of random bytes, alternately to be
    deleted (1 to 24 clusters) and kept (1 to 4), until those to delete
    add up to about half of TOTAL bytes; returns (error, names to delete)."""
    fillers, holes, hole_bytes = [], [], 0
    while hole_bytes < total // 2:
        for keep in (False, True):
            name = "FILL%04d.BIN" % len(fillers)
            length = BLOCK * rng.randint(1, 4 if keep else 24)
            with open(os.path.join(scratch, name), "wb") as f:
                f.write(rng.randbytes(length))
            fillers.append(name)
            if not keep:
                holes.append(name)
                hole_bytes += length
    error = mtools("mcopy", image, "--", *fillers, "::/", cwd=scratch)
    return error, holes


def build_fragmented(files_dir, names, image, seed):
    """IMAGE: a FAT32 volume on which fillers were written and every other
    one deleted before NAMES were copied in, so that files spill from one
    hole into the next; checks that every file reads back whole."""
    rng = random.Random("%s:fragmented" % seed)
    used = sum(os.path.getsize(os.path.join(files_dir, n)) for n in names)
    with tempfile.TemporaryDirectory() as scratch:
        error = make_fat32(image, 2 * used)
        if error:
            return error
        error, holes = write_fillers(image, scratch, used, rng)
        error = error or mtools("mdel", image, *["::/" + h for h in holes])
        if error:
            return error
        clear_next_free_hint(image)
        error = mtools("mcopy", image, "-D", "o", "--", *names, "::/",
                       cwd=files_dir)
        if error:
            return error
        back = os.path.join(scratch, "back")
        os.mkdir(back)
        error = mtools("mcopy", image, "-n", "::/*", back)
        if error:
            return error
        for name in names:
            with open(os.path.join(back, name), "rb") as copy, \
                    open(os.path.join(files_dir, name), "rb") as original:
                if copy.read() != original.read():
                    return "fat32-fragmented: %s reads back wrong" % name
    return None


def needed_tools(name):
    """The programs the container NAME is made with; an entry of several
    names, separated by |, is met by any of them."""
    return {
        "tar": ["tar"], "zip": ["zip"], "cpio": ["cpio"],
        "iso": ["xorriso|genisoimage"], "ext4": ["mkfs.ext4"],
        "fat32": ["mkfs.vfat", "mcopy"],
        "ext4-damaged": ["mkfs.ext4"],
        "fat32-damaged": ["mkfs.vfat", "mcopy"],
        "fat32-fragmented": ["mkfs.vfat", "mcopy", "mdel"],
    }[name]


def missing_tool(name):
    """The first tool the container NAME needs that is not installed, or
    None."""
    for entry in needed_tools(name):
        if not any(shutil.which(tool) for tool in entry.split("|")):
            return entry
    return None


def build(name, files_dir, names, out, files, seed):
    """Builds the container NAME into OUT/NAME.img; returns None or an
    error."""
    image = os.path.join(out, name + ".img")
    # zip adds to an archive that is there, mkfs keeps a larger file's tail.
    if os.path.exists(image):
        os.remove(image)
    plain = {"tar": build_tar, "zip": build_zip, "cpio": build_cpio,
             "iso": build_iso, "ext4": build_ext4, "fat32": build_fat32}
    if name in plain:
        return plain[name](files_dir, names, image)
    if name.endswith("-damaged"):
        source = os.path.join(out, name[:-len("-damaged")] + ".img")
        return damage(source, image, files, seed)
    return build_fragmented(files_dir, names, image, seed)


def kind_of(name):
    """plain, damaged or fragmented: what was done to the container NAME."""
    if name.endswith("-damaged"):
        return "damaged"
    if name.endswith("-fragmented"):
        return "fragmented"
    return "plain"


def write_truth(out, name, files):
    """Writes OUT/NAME.truth.tsv; returns (error, number of intact files).
    A plain container must hold every file contiguously; a damaged or
    fragmented one some, and not all."""
    intact = contiguous_files(os.path.join(out, name + ".img"), files)
    with open(os.path.join(out, name + ".truth.tsv"), "w") as truth:
        for entry in intact:
            truth.write("%s\t%d\t%s\t%d\n" % entry)
    count = len(intact)
    if kind_of(name) == "plain" and count != len(files):
        return ("%s holds %d of the %d files contiguously"
                % (name, count, len(files)), count)
    if kind_of(name) != "plain" and not 0 < count < len(files):
        return ("%s holds %d of the %d files contiguously: neither some "
                "broken nor some whole" % (name, count, len(files)), count)
    return None, count


def parse_arguments(argv):
    """Reads [--partial] [--seed N] CORPUS_DIR OUT_DIR; returns (partial,
    seed, corpus, out) or None."""
    partial, seed, rest = False, 1, []
    arguments = iter(argv)
    for argument in arguments:
        if argument == "--partial":
            partial = True
        elif argument == "--seed":
            seed = int(next(arguments, "1"))
        else:
            rest.append(argument)
    if len(rest) != 2:
        return None
    return partial, seed, rest[0], rest[1]


def main(argv):
    parsed = parse_arguments(argv)
    if parsed is None:
        print(__doc__.split("\n\n")[1], file=sys.stderr)
        return 2
    partial, seed, corpus, out = parsed
    # mtools would otherwise refuse a volume whose geometry it doubts.
    os.environ["MTOOLS_SKIP_CHECK"] = "1"
    files = read_manifest(corpus)
    files_dir = os.path.join(corpus, "files")
    names = [entry[0] for entry in files]
    os.makedirs(out, exist_ok=True)
    order = list(PLAIN_KINDS) + ["ext4-damaged", "fat32-damaged",
                                 "fat32-fragmented"]
    rows = []
    for name in order:
        tool = missing_tool(name)
        if tool:
            print("real_containers: %s skipped: %s is not installed"
                  % (name, tool.replace("|", " or ")), file=sys.stderr)
            if not partial:
                return 77
            continue
        error = build(name, files_dir, names, out, files, seed)
        if not error:
            error, intact = write_truth(out, name, files)
        if error:
            print("real_containers: %s" % error, file=sys.stderr)
            return 1
        rows.append((name, kind_of(name), name + ".img", intact, len(files)))
    with open(os.path.join(out, "containers.tsv"), "w") as index:
        for row in rows:
            index.write("%s\t%s\t%s\t%d\t%d\n" % row)
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
