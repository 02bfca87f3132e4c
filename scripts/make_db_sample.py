#!/usr/bin/env python3
"""Writes the DB sample cache examples/db-cache/: the cache folder of the
browser's versions 2 to 4, with its index index.db (a DB 1.85 hash file
written by the original library through tests/db185/db185_write) and the
cached files in numbered subfolders under names that carry no meaning
(14/cache2F8C1B3A0000001, 19/cache2F8C1B6E0000004.gif).

The objects are the coffee and tea sites of the text sample cache
(examples/sample-cache, records 1 to 14): the same pages, pictures, URLs,
content types and times, so that a run over either cache gives the same
tree. The index also holds one bookkeeping key, INT_DiskCacheSize.

Run once; the output is committed. Standard library only. Usage:
    make_db_sample.py [--writer build/db185_write] [--out examples/db-cache]
"""

import argparse
import calendar
import os
import shutil
import subprocess
import sys
import tempfile
import time

ROOT = os.path.abspath(os.path.join(os.path.dirname(__file__), ".."))
TEXT_CACHE = os.path.join(ROOT, "examples", "sample-cache")
RECORDS = 14  # the coffee and tea sites

INI_EXAMPLE = """\
; An example veska.ini for the DB sample cache: the run finds index.db in
; CACHEDIR by itself (CACHEINDEX would name it explicitly). Copied into a
; folder as veska.ini, it runs from the repository root as
; `build-run/veska FOLDER/`; its paths are relative to the current folder,
; and LOGDIR must exist first.
CACHEDIR examples/db-cache
LOGDIR   examples/out/db-www
PRTFLUG  1
; The same objects are records 1 to 14 of examples/sample-cache/fat.
; Exact links, resolved as the browser did (frames, image maps, styles):
; RESOLVE 1
"""


def text_records():
    """(file, date, size, path, url, type) of the text index, in order."""
    with open(os.path.join(TEXT_CACHE, "fat"), encoding="latin-1") as f:
        lines = f.read().splitlines()[1:]
    return [line.split("\t") for line in lines if line.strip()]


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    parser.add_argument("--writer", default=os.path.join(ROOT, "build",
                                                         "db185_write"))
    parser.add_argument("--out", default=os.path.join(ROOT, "examples",
                                                      "db-cache"))
    args = parser.parse_args()
    if not os.access(args.writer, os.X_OK):
        sys.exit("make_db_sample: no %s (build the project with libdb1-compat "
                 "and libdb5.3-dev installed)" % args.writer)

    lines = ["options\tpage=4096\tlorder=1234",
             "pair\tkey=INT_DiskCacheSize\tvaluehex=00a00000"]
    copies = []
    for number, record in enumerate(text_records()[:RECORDS], start=1):
        _, date, size, path, url, content_type = record[:6]
        accessed = calendar.timegm(time.strptime(date, "%d-%b-%y %H:%M"))
        extension = os.path.splitext(path)[1].lower()
        # Pages without an extension, pictures with theirs, as the browser
        # names them; folders spread like its numbered ones.
        name = "%d/cache%08X%07X%s" % (
            (number * 5) % 32, accessed, number,
            extension if extension in (".gif", ".png") else "")
        lines.append("\t".join([
            "record", "url=" + url, "file=" + name, "relative=1",
            "type=" + content_type, "accessed=%d" % accessed, "version=3",
            "length=" + size]))
        copies.append((os.path.join(ROOT, path), name))

    if os.path.isdir(args.out):
        shutil.rmtree(args.out)
    os.makedirs(args.out)
    with tempfile.TemporaryDirectory() as scratch:
        description = os.path.join(scratch, "description")
        with open(description, "w", encoding="latin-1") as f:
            f.write("\n".join(lines) + "\n")
        subprocess.run([args.writer, description,
                        os.path.join(args.out, "index.db")],
                       check=True, stdout=subprocess.DEVNULL)
    for source, name in copies:
        target = os.path.join(args.out, name)
        os.makedirs(os.path.dirname(target), exist_ok=True)
        shutil.copyfile(source, target)
    with open(os.path.join(args.out, "veska.ini.example"), "w") as f:
        f.write(INI_EXAMPLE)
    print("make_db_sample: %d objects in %s" % (len(copies), args.out))


if __name__ == "__main__":
    main()
