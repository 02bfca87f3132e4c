#!/usr/bin/env python3
"""Times a run to its first file: starts `veska FOLDER/`, looks for a
regular file below LOGDIR under its final name every 10 ms, and prints the seconds from the
start to the first one found and the peak resident memory of the run so far
(VmHWM); with --whole it then waits for the end and prints the run's wall
time and peak memory, else it kills the run.

Usage: first_file.py VESKA FOLDER/ LOGDIR [--whole]
"""

import os
import subprocess
import sys
import time


def first_file(root):
    stack = [root]
    while stack:
        try:
            entries = list(os.scandir(stack.pop()))
        except FileNotFoundError:
            continue
        for entry in entries:
            if entry.is_dir(follow_symlinks=False):
                stack.append(entry.path)
            elif entry.is_file(follow_symlinks=False) and \
                    ".veska" not in entry.name:  # not yet a temporary
                return entry.path
    return None


def peak_kb(pid):
    try:
        with open("/proc/%d/status" % pid) as status:
            for line in status:
                if line.startswith("VmHWM:"):
                    return int(line.split()[1])
    except FileNotFoundError:
        pass
    return 0


def main(argv):
    veska, folder, logdir = argv[1:4]
    whole = "--whole" in argv[4:]
    start = time.monotonic()
    run = subprocess.Popen([veska, folder], stdout=subprocess.DEVNULL)
    found = None
    peak = 0
    while found is None and run.poll() is None:
        peak = max(peak, peak_kb(run.pid))
        found = first_file(logdir)
        if found is None:
            time.sleep(0.01)
    print("first file after %.2f s (%s), peak RSS so far %d KB" %
          (time.monotonic() - start, found, peak))
    if not whole:
        run.kill()
        run.wait()
        return 0
    while run.poll() is None:
        peak = max(peak, peak_kb(run.pid))
        time.sleep(0.05)
    print("whole run %.2f s, exit %d, peak RSS %d KB" %
          (time.monotonic() - start, run.returncode, peak))
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
