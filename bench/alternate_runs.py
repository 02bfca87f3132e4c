#!/usr/bin/env python3
"""Alternating whole runs of veska binaries on one cache, each a first run
into a fresh tree; the first round warms up and is dropped. Prints the
median, min and max wall time of each variant.

    alternate_runs.py CACHEDIR FAT PAIRS NAME=BINARY:JOBS ...
    alternate_runs.py --one-file DIR N   # N records of 2 KB, one local file

Standard library only."""

import os
import shutil
import statistics
import subprocess
import sys
import tempfile
import time


def one_file(folder, count):
    os.makedirs(os.path.join(folder, "files"), exist_ok=True)
    with open(os.path.join(folder, "fat"), "w") as f:
        f.write("index\n")
        for i in range(count):
            path = os.path.abspath(os.path.join(folder, "files",
                                                "%05d.gif" % i))
            with open(path, "wb") as g:
                g.write(b"GIF89a" + os.urandom(2000))
            f.write("1\t2\t3\t%s\thttp://h/one.gif\t6\n" % path)


def main(argv):
    if argv[1] == "--one-file":
        one_file(argv[2], int(argv[3]))
        return
    cachedir, fat, pairs = argv[1], argv[2], int(argv[3])
    variants = [v.split("=", 1) for v in argv[4:]]
    work = tempfile.mkdtemp(prefix="veska-alternate-")
    times = {name: [] for name, _ in variants}
    for round_ in range(pairs + 1):
        for name, variant in variants:
            binary, jobs = variant.rsplit(":", 1)
            shutil.rmtree(os.path.join(work, "www"), ignore_errors=True)
            os.makedirs(os.path.join(work, "www"))
            with open(os.path.join(work, "veska.ini"), "w") as f:
                f.write("CACHEDIR %s\nCACHEINDEX %s\nLOGDIR %s/www\nJOBS %s\n"
                        "PRTFLUG 0\n" % (cachedir, fat, work, jobs))
            start = time.perf_counter()
            r = subprocess.run([binary, work + "/"], stdout=subprocess.DEVNULL)
            elapsed = time.perf_counter() - start
            if r.returncode != 0:
                sys.exit("%s: exit %d" % (name, r.returncode))
            if round_:
                times[name].append(elapsed)
    shutil.rmtree(work)
    for name, ts in times.items():
        print("%-10s median %.3f s (%.3f-%.3f), %d runs"
              % (name, statistics.median(ts), min(ts), max(ts), len(ts)))


if __name__ == "__main__":
    main(sys.argv)
