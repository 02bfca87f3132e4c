"""Runs stopped by SIGINT, SIGTERM and SIGHUP in the middle of their
records, with one worker and with eight, in both modes, as first runs and
over an earlier tree, in bookmark mode with a REPORT and a WARC.

The moment is made, not timed: the run prints two lines a record on a pipe
that the test leaves unread, so it blocks on a full pipe with most of its
records still to come; the signal is sent then, and the pipe drained. After
it the run must have ended with 128 + the signal's number and its message,
printed the records it finished and no more, left each of their files whole
and every other file as the earlier run left it, and no temporary, no new
BMLIST, bookmark page, report or archive."""

import fcntl
import os
import re
import signal
import subprocess
import termios
import time
import unittest

from veska_e2e import BANNER, BINARY, CaseTest

RECORDS = 1500
PIPE_CAPACITY = 65536  # Linux's default
TEMPORARY = re.compile(r"\.veska\d+-\d+$")
STOPPED = re.compile(
    rb"veska: stopped by signal (SIG[A-Z]+): the records after (\d+) were "
    rb"not transferred; nothing half-written was left\n")
PAIR = re.compile(rb"(Copy|Convert)  +\[ (.*) \]\n   to    \[ (.*) \]\n")


def cached_name(i):
    return "c%04d" % i


def url(i):
    suffix = "htm" if i % 5 == 0 else "gif"
    return "http://host%d.example/d%d/f%d.%s" % (i % 7, i % 13, i, suffix)


def body(i):
    if i % 5 == 0:
        return (b"<html><body><a href=\"f%d.gif\">next</a> %s</body></html>\n"
                % (i + 1, b"text " * (i % 40)))
    return b"GIF89a" + bytes([i % 256]) * (i % 300 + 1)


class StopTest(CaseTest):

    def setUp(self):
        super().setUp()
        for i in range(RECORDS):
            self.case.cached(cached_name(i), body(i))
        self.case.fat([(self.case.path("cache", cached_name(i)), url(i))
                       for i in range(RECORDS)])

    def ini(self, jobs, resolve, bookmark):
        keys = {"PRTFLUG": 1, "JOBS": jobs, "RESOLVE": resolve}
        if bookmark:
            keys.update(BOOKM=1, BMLIST=self.case.path("hostlist.txt"),
                        BMDIR=self.case.path("bookmark.htm"),
                        REPORT=self.case.path("report.txt"),
                        WARC=self.case.path("cache.warc"))
        self.case.ini(**keys)

    def outputs(self):
        """{path below the case: bytes} of every file but the inputs."""
        found = {}
        for dirpath, dirnames, filenames in os.walk(self.case.root):
            rel_dir = os.path.relpath(dirpath, self.case.root)
            if rel_dir == ".":
                dirnames.remove("cache")
            for name in filenames:
                rel = os.path.normpath(os.path.join(rel_dir, name))
                if rel != "veska.ini":
                    found[rel] = self.case.read(rel)
        return found

    def stopped_run(self, number):
        proc = subprocess.Popen([BINARY, self.case.root + "/"],
                                stdout=subprocess.PIPE, stderr=subprocess.PIPE,
                                stdin=subprocess.DEVNULL, cwd=self.case.root)
        try:
            # The run cannot end before the pipe is full: its lines are
            # more than the pipe holds.
            waiting = bytearray(4)
            while True:
                fcntl.ioctl(proc.stdout, termios.FIONREAD, waiting)
                if int.from_bytes(waiting, "little") >= PIPE_CAPACITY:
                    break
                self.assertIsNone(proc.poll(), "the run ended unstopped")
                time.sleep(0.01)
            proc.send_signal(number)
            out, err = proc.communicate(timeout=120)
        finally:
            if proc.poll() is None:
                proc.kill()
                proc.wait()
        return proc.returncode, out, err

    def check_stopped(self, number, jobs, resolve, second, bookmark):
        self.ini(jobs, resolve, bookmark)
        complete = subprocess.run([BINARY, self.case.root + "/"],
                                  stdout=subprocess.PIPE,
                                  stderr=subprocess.PIPE, cwd=self.case.root)
        self.assertEqual(complete.returncode, 0, complete.stderr)
        reference = self.outputs()
        self.case.clear_outputs()
        earlier = {}
        if second:
            for rel, data in reference.items():
                earlier[rel] = b"earlier run's " + rel.encode() + b"\n"
                self.case.write(rel, earlier[rel])

        status, out, err = self.stopped_run(number)
        name = signal.Signals(number).name
        self.assertEqual(status, 128 + number, err)
        told = STOPPED.search(err)
        self.assertIsNotNone(told, err)
        self.assertEqual(told.group(1).decode(), name)
        done = int(told.group(2))
        self.assertTrue(0 < done < RECORDS, done)

        # The records it finished, in order, and nothing after them.
        self.assertTrue(out.startswith(BANNER), out[:200])
        head, _, lines = out.partition(b"Log making in progress.\n\n")
        self.assertTrue(head, out[:300])
        pairs = PAIR.findall(lines)
        self.assertEqual(b"".join(m.group(0) for m in PAIR.finditer(lines)),
                         lines, "stdout holds only whole record lines")
        self.assertEqual(len(pairs), done)
        self.assertEqual([os.path.basename(p[1]).decode() for p in pairs],
                         [cached_name(i) for i in range(done)])
        written = {os.path.relpath(p[2].decode(), self.case.root)
                   for p in pairs}

        after = self.outputs()
        for rel, data in after.items():
            self.assertIsNone(TEMPORARY.search(rel), rel)
            if rel in written:
                self.assertEqual(data, reference[rel], rel)
            else:
                self.assertEqual(data, earlier.get(rel), rel)
        for rel in written:
            self.assertIn(rel, after)
        for rel in earlier:
            self.assertIn(rel, after, "an earlier file is gone")
        # A folder is left only with a file in it.
        for dirpath, dirnames, filenames in os.walk(self.case.www):
            if dirpath != self.case.www:
                self.assertTrue(dirnames or filenames, dirpath)

    def test_stopped_runs(self):
        cases = [
            # signal, JOBS, RESOLVE, over an earlier tree, bookmark mode
            (signal.SIGINT, 1, 0, False, False),
            (signal.SIGTERM, 8, 0, False, True),
            (signal.SIGHUP, 8, 1, True, False),
            (signal.SIGINT, 8, 1, False, True),
            (signal.SIGTERM, 1, 1, True, True),
            (signal.SIGHUP, 1, 0, True, False),
        ]
        for number, jobs, resolve, second, bookmark in cases:
            with self.subTest(signal=number.name, jobs=jobs, resolve=resolve,
                              second=second, bookmark=bookmark):
                self.case.clear_outputs()
                self.check_stopped(number, jobs, resolve, second, bookmark)


if __name__ == "__main__":
    unittest.main()
