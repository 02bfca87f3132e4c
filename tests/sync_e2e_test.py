"""Folder syncs only where they protect a file that was there before the
run: a first run whose records write one local name twice, with one worker
and with eight, syncs nothing (the later file takes the place of the earlier
one without a rename over it), and the tree is what the records say; a
second run over that tree syncs exactly the folders of the files it
replaced. The system calls are read from strace on the built program."""

import os
import re
import subprocess
import unittest

from veska_e2e import BINARY, CaseTest

# More records between the two writers of a name than eight workers keep
# in flight (the executor's window), so that the later finds the earlier
# file in place.
FILLERS = 1100
# The call's first line: with several threads strace may break it off
# ("<unfinished ...>") and end it on a line of its own.
SYNC = re.compile(r"\bf(?:data)?sync\(\d+<([^>]*)>")


class FolderSyncTest(CaseTest):

    def setUp(self):
        super().setUp()
        c = self.case
        records = [(c.cached("first.gif", b"GIF89a first"),
                    "http://h/pics/same.gif"),
                   (c.cached("early.htm", b"<p>early"),
                    "http://h/docs/page.html")]
        records += [(c.cached("f%d.gif" % i, b"GIF89a %d" % i),
                     "http://h/fill/f%d.gif" % i) for i in range(FILLERS)]
        records += [(c.cached("second.gif", b"GIF89a second"),
                     "http://h/pics/same.gif"),
                    (c.cached("late.htm", b"<p>late"),
                     "http://h/docs/page.html")]
        c.fat(records)

    def traced_run(self, jobs):
        trace = self.case.path("trace-%d.txt" % jobs)
        self.case.ini(JOBS=jobs, PRTFLUG=0)
        # LeakSanitizer cannot run under ptrace: a sanitizer build's leak
        # check is left to the other tests.
        env = dict(os.environ)
        env["ASAN_OPTIONS"] = ":".join(
            filter(None, [env.get("ASAN_OPTIONS"), "detect_leaks=0"]))
        r = subprocess.run(
            ["strace", "-f", "-y", "-qq", "-o", trace, "-e",
             "trace=fsync,fdatasync", BINARY, self.case.root + "/"],
            stdout=subprocess.PIPE, stderr=subprocess.PIPE,
            stdin=subprocess.DEVNULL, env=env, timeout=300)
        self.assertEqual(r.returncode, 0, r.stdout + r.stderr)
        self.assertTrue(r.stdout.endswith(b"Done.\n"), r.stdout[-300:])
        with open(trace) as f:
            return sorted(set(SYNC.findall(f.read())))

    def test_first_run_syncs_nothing_and_a_second_run_its_folders(self):
        c = self.case
        for jobs in (1, 8):
            with self.subTest(jobs=jobs):
                for name in os.listdir(c.www):
                    subprocess.run(["rm", "-rf", os.path.join(c.www, name)],
                                   check=True)
                self.assertEqual(self.traced_run(jobs), [], "a first run")
                self.assertEqual(c.read("www/H/PICS/SAME.GIF"),
                                 b"GIF89a second")
                self.assertEqual(c.read("www/H/DOCS/PAGE.HTM"), b"<p>late")
                self.assertEqual(
                    self.traced_run(jobs),
                    [os.path.join(c.www, "H", d) for d in
                     ("DOCS", "FILL", "PICS")], "a second run")


if __name__ == "__main__":
    unittest.main()
