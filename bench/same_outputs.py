#!/usr/bin/env python3
"""Checks that two veska binaries write the same outputs: for RESOLVE 0
and 1 and JOBS 1 and 8, each binary makes a first run and a second run
over its own tree, both at the same path in WORK, in bookmark mode with
REPORT, WARC and WACZ; after each run the exit status, stdout, stderr and
every output file (the tree, the hostlist, the bookmark page, the report,
the archives: path, permissions, SHA-256) must be the same. The runs see
one fixed clock (faketime, Debian's faketime package), so that the
archives' dates agree. Exits 1 when anything differs.

    same_outputs.py BEFORE AFTER CACHEDIR WORK

Standard library only, but for faketime."""

import hashlib
import os
import shutil
import subprocess
import sys

CLOCK = "2026-12-01 12:00:00"


def manifest(run):
    entries = []
    for folder, dirs, files in os.walk(run):
        dirs.sort()
        for name in sorted(dirs + files):
            path = os.path.join(folder, name)
            rel = os.path.relpath(path, run)
            if rel in ("stdout.txt", "stderr.txt"):
                continue
            mode = oct(os.lstat(path).st_mode)
            if os.path.islink(path):
                entries.append((rel, mode, os.readlink(path)))
            elif os.path.isdir(path):
                entries.append((rel, mode, ""))
            else:
                with open(path, "rb") as f:
                    entries.append((rel, mode,
                                    hashlib.sha256(f.read()).hexdigest()))
    return entries


def one_run(binary, run):
    env = dict(os.environ, FAKETIME_DONT_FAKE_MONOTONIC="1")
    r = subprocess.run(["faketime", CLOCK, binary, run + "/"],
                       stdout=subprocess.PIPE, stderr=subprocess.PIPE,
                       stdin=subprocess.DEVNULL, cwd=run, env=env)
    return r.returncode, r.stdout, r.stderr, manifest(run)


def ini(run, cache, jobs, resolve):
    return ("CACHEDIR {c}\nCACHEINDEX {c}/fat\nLOGDIR {r}/www\nBOOKM 1\n"
            "BMDIR {r}/www/bookmark.htm\nBMLIST {r}/hostlist.txt\n"
            "REPORT {r}/report.txt\nWARC {r}/cache.warc\n"
            "WACZ {r}/cache.wacz\nJOBS {j}\nRESOLVE {m}\n").format(
                c=cache, r=run, j=jobs, m=resolve)


def main():
    if len(sys.argv) != 5:
        sys.exit(__doc__)
    before, after = (os.path.abspath(b) for b in sys.argv[1:3])
    cache, work = sys.argv[3:]
    if shutil.which("faketime") is None:
        sys.exit("same_outputs: faketime is missing (apt-get install faketime)")
    run = os.path.join(os.path.abspath(work), "same-outputs")
    differ = 0
    for resolve in (0, 1):
        for jobs in (1, 8):
            results = []
            for binary in (before, after):
                shutil.rmtree(run, ignore_errors=True)
                os.makedirs(os.path.join(run, "www"))
                with open(os.path.join(run, "veska.ini"), "w") as f:
                    f.write(ini(run, os.path.abspath(cache), jobs, resolve))
                results.append([one_run(binary, run), one_run(binary, run)])
            for i, label in enumerate(("first", "second")):
                a, b = results[0][i], results[1][i]
                what = [name for k, name in enumerate(
                    ("status", "stdout", "stderr", "files")) if a[k] != b[k]]
                differ += bool(what)
                print("RESOLVE %d JOBS %d %s run: %s (%d files and folders)"
                      % (resolve, jobs, label,
                         "differs: " + ", ".join(what) if what else "same",
                         len(a[3])))
    shutil.rmtree(run, ignore_errors=True)
    sys.exit(1 if differ else 0)


if __name__ == "__main__":
    main()
