"""Runs killed with SIGKILL at random moments (kill -9: nothing of the
program runs after it), on a generated cache in bookmark mode with a
REPORT, with one worker and with eight, as first runs and over an earlier
tree. After each kill every file under a final name (the tree, BMLIST, the
bookmark page and its pictures, REPORT) is the earlier file or the whole new
one, byte for byte as a complete run writes it, and no earlier file is gone;
after a complete rerun the state is exactly that of a complete run, and no
temporary of a live process is left anywhere.

The moments come from a seeded generator over the length of a complete run:
where a kill lands depends on the machine, what is checked after it does
not. The sweep is bounded by its counts (KILLS kills in cycles of CYCLE,
each cycle then rerun to the end) and prints its figures."""

import hashlib
import os
import random
import re
import signal
import statistics
import subprocess
import sys
import time
import unittest

from veska_e2e import BINARY, Case, CaseTest

INPUTS = Case.INPUTS

GEN = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..",
                   "scripts", "gen_cache.py")
RECORDS = 40
SEED = 24
KILLS = 52   # per shape; four shapes
CYCLE = 4    # kills in a row before a complete rerun
TEMPORARY = re.compile(r"\.veska(\d+)-\d+$")


# A run counts in its report the temporaries of killed runs it removed: the
# one figure by which a whole report after kills differs from the reference.
REMOVED = re.compile(rb"Temporaries of stopped runs removed: \d+")


def digest(path):
    with open(path, "rb") as f:
        data = f.read()
    if os.path.basename(path) == "report.txt":
        data = REMOVED.sub(b"Temporaries of stopped runs removed: N", data)
    return hashlib.sha256(data).hexdigest()


class KillSweepTest(CaseTest):

    def setUp(self):
        super().setUp()
        subprocess.run([sys.executable, GEN, self.case.cache, "--records",
                        str(RECORDS), "--seed", str(SEED)], check=True,
                       stdout=subprocess.DEVNULL)
        self.figures = {"kills": 0, "killed while running": 0,
                        "files checked": 0, "temporaries after a kill": 0,
                        "temporaries after a rerun": 0}

    def ini(self, jobs):
        self.case.ini(BOOKM=1, BMLIST=self.case.path("hostlist.txt"),
                      BMDIR=self.case.path("bookmark.htm"),
                      REPORT=self.case.path("report.txt"), PRTFLUG=0,
                      JOBS=jobs)

    def state(self):
        """{path below the case: digest} of every output file, and the list
        of temporaries, with their owners, apart."""
        files, temporaries = {}, []
        for dirpath, dirnames, filenames in os.walk(self.case.root):
            rel_dir = os.path.relpath(dirpath, self.case.root)
            if rel_dir == ".":
                dirnames[:] = [d for d in dirnames if d not in INPUTS]
            for name in filenames:
                rel = os.path.normpath(os.path.join(rel_dir, name))
                if rel in INPUTS:
                    continue
                match = TEMPORARY.search(name)
                if match:
                    temporaries.append((rel, int(match.group(1))))
                else:
                    files[rel] = digest(os.path.join(dirpath, name))
        return files, temporaries

    def complete_run(self):
        started = time.perf_counter()
        r = subprocess.run([BINARY, self.case.root + "/"],
                           stdout=subprocess.PIPE, stderr=subprocess.PIPE,
                           stdin=subprocess.DEVNULL, cwd=self.case.root,
                           timeout=120)
        took = time.perf_counter() - started
        self.assertEqual(r.returncode, 0, r.stdout + r.stderr)
        self.assertTrue(r.stdout.endswith(b"Done.\n"), r.stdout[-300:])
        return took

    def make_earlier_tree(self, new):
        """Every file of a complete run, each with other bytes, as an
        earlier run of another cache would have left them; the hostlist with
        an entry of its own."""
        for rel in new:
            with open(self.case.path(rel), "wb") as f:
                f.write(b"earlier run's " + rel.encode() + b"\n")
        with open(self.case.path("hostlist.txt"), "wb") as f:
            f.write(b"+EARLIER/INDEX.HTM\n")

    def save(self):
        """The outputs as they are now, to put back with restore()."""
        saved = {}
        for rel in self.state()[0]:
            saved[rel] = self.case.read(rel)
        return saved

    def restore(self, saved):
        self.case.clear_outputs()
        for rel, data in saved.items():
            self.case.write(rel, data)

    def check_after_kill(self, old, new, what):
        files, temporaries = self.state()
        self.figures["files checked"] += len(files)
        self.figures["temporaries after a kill"] += len(temporaries)
        for rel, found in files.items():
            self.assertIn(found, (old.get(rel), new.get(rel)),
                          "%s: %s is neither the earlier file nor the new "
                          "one" % (what, rel))
        for rel in old:
            self.assertIn(rel, files, "%s: the earlier %s is gone" %
                          (what, rel))

    def check_after_rerun(self, new, killed, what):
        files, temporaries = self.state()
        self.assertEqual(files, new, "%s: the rerun's result" % what)
        self.figures["temporaries after a rerun"] += len(temporaries)
        # The rerun removes what killed runs left in the folders it writes.
        self.assertEqual(temporaries, [], "%s: temporaries after the rerun"
                         % what)

    def sweep(self, jobs, earlier, rng):
        what = "JOBS %d, %s" % (jobs, "over an earlier tree" if earlier
                                else "first runs")
        self.ini(jobs)
        self.case.clear_outputs()
        if earlier:
            self.complete_run()
            self.make_earlier_tree(self.state()[0])
        start = self.save()
        old = self.state()[0]
        durations = [self.complete_run() for _ in range(3)]
        new = self.state()[0]
        self.assertEqual(set(new) - set(old) if earlier else set(), set(),
                         "the earlier tree holds every file of a run")
        length = statistics.median(durations)
        killed = set()
        for kill in range(KILLS):
            if kill % CYCLE == 0:
                self.restore(start)
            # Up to a little past the end: a few runs finish first.
            delay = rng.uniform(0, length * 1.05)
            proc = subprocess.Popen(
                [BINARY, self.case.root + "/"], stdout=subprocess.DEVNULL,
                stderr=subprocess.DEVNULL, stdin=subprocess.DEVNULL,
                cwd=self.case.root)
            time.sleep(delay)
            proc.send_signal(signal.SIGKILL)
            proc.wait()
            killed.add(proc.pid)
            self.figures["kills"] += 1
            if proc.returncode == -signal.SIGKILL:
                self.figures["killed while running"] += 1
            self.check_after_kill(old, new, "%s, kill %d at %.1f ms" % (
                what, kill, delay * 1000))
            if kill % CYCLE == CYCLE - 1:
                self.complete_run()
                self.check_after_rerun(new, killed, "%s, after kill %d" %
                                       (what, kill))
        return length

    def test_every_kill_leaves_old_or_whole_new_files(self):
        rng = random.Random(SEED)
        started = time.perf_counter()
        lengths = {}
        for jobs in (1, 8):
            for earlier in (False, True):
                lengths[(jobs, earlier)] = self.sweep(jobs, earlier, rng)
        sys.stderr.write(
            "kill sweep: %s; complete runs %s; %.0f s\n" % (
                ", ".join("%s %d" % kv for kv in self.figures.items()),
                ", ".join("JOBS %d %s %.0f ms" % (j, "over" if e else "first",
                                                 1000 * t)
                          for (j, e), t in lengths.items()),
                time.perf_counter() - started))


if __name__ == "__main__":
    unittest.main()
