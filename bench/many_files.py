#!/usr/bin/env python3
"""The many-small-files content shared by the listing, saving and free-space
benchmarks: what goes in, and a check of what came out.

  many_files.py write ROOT FILES PER_DIR   fill ROOT (a mounted volume)
  many_files.py check ROOT FILES PER_DIR   check a saved copy below ROOT
  many_files.py listed KIND FILES PER_DIR  check a listing on stdin

File i of folder d is "d<d>/file <i>.txt"; its size cycles through 40 B to
about 6 KiB, so most files are resident in their MFT record and every fourth
one has clusters of its own. Its bytes start with its path, then a fixed
filler. `check` exits 1 (naming the first few faults) when a file is
missing, has other bytes, or when a file that was never written is there.
`listed` reads a recursive listing (KIND "tessaly-json": `tessaly ls -r
--json`; "fls": `fls -r -p`) and exits 1 unless it names every folder and
file written, each once, and no other entry inside those folders.
"""
import os
import sys

SIZES = (40, 300, 700, 6000)
FILLER = bytes(range(33, 127)) * 70


def files(count, per_dir):
    for n in range(count):
        d, i = divmod(n, per_dir)
        yield n, "d%d" % d, "file %d.txt" % i


def content(n, folder, name):
    head = ("%s/%s\n" % (folder, name)).encode()
    size = max(SIZES[n % len(SIZES)], len(head))
    return head + FILLER[:size - len(head)]


def write(root, count, per_dir):
    for n, folder, name in files(count, per_dir):
        path = os.path.join(root, folder)
        if n % per_dir == 0:
            os.mkdir(path)
        with open(os.path.join(path, name), "wb") as f:
            f.write(content(n, folder, name))


def check(root, count, per_dir):
    faults = []
    expected = set()
    for n, folder, name in files(count, per_dir):
        rel = folder + "/" + name
        expected.add(rel)
        try:
            with open(os.path.join(root, folder, name), "rb") as f:
                got = f.read()
        except OSError:
            faults.append("missing: " + rel)
            continue
        if got != content(n, folder, name):
            faults.append("other bytes: " + rel)
    for folder in sorted(os.listdir(root)):
        if not folder.startswith("d") or not os.path.isdir(os.path.join(root, folder)):
            continue
        for name in os.listdir(os.path.join(root, folder)):
            if folder + "/" + name not in expected:
                faults.append("not written to the volume: " + folder + "/" + name)
    if faults:
        print("%d faults in %s, e.g.: %s" % (len(faults), root, "; ".join(faults[:5])), file=sys.stderr)
        return 1
    return 0


def listed_paths(kind, lines):
    """The paths of a listing below the volume's root, as "d0/file 0.txt"."""
    import json
    for line in lines:
        line = line.rstrip("\n")
        if kind == "tessaly-json":
            entry = json.loads(line)
            path = entry["path"]
            if not path.startswith("Root/") or entry["kind"] not in ("File", "Directory"):
                continue
            # "/" inside a name is written %2F and "%" as %25; the names here hold neither.
            yield path[len("Root/"):]
        elif kind == "fls":
            if "\t" in line:
                yield line.split("\t", 1)[1]


def check_listing(kind, count, per_dir, lines):
    expected = {}
    for _, folder, name in files(count, per_dir):
        expected[folder] = 0
        expected[folder + "/" + name] = 0
    others = 0
    for path in listed_paths(kind, lines):
        if path in expected:
            expected[path] += 1
        elif path.split("/", 1)[0] in expected:
            others += 1
    missing = [p for p, seen in expected.items() if seen == 0]
    twice = [p for p, seen in expected.items() if seen > 1]
    if missing or twice or others:
        print("%s listing: %d of %d entries missing (e.g. %s), %d listed more than once, %d unknown inside the folders"
              % (kind, len(missing), len(expected), "; ".join(missing[:3]), len(twice), others), file=sys.stderr)
        return 1
    return 0


def main(argv):
    if len(argv) == 4 and argv[0] in ("write", "check"):
        root, count, per_dir = argv[1], int(argv[2]), int(argv[3])
        if argv[0] == "write":
            write(root, count, per_dir)
            return 0
        return check(root, count, per_dir)
    if len(argv) == 4 and argv[0] == "listed":
        return check_listing(argv[1], int(argv[2]), int(argv[3]), sys.stdin)
    print(__doc__, file=sys.stderr)
    return 2


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
