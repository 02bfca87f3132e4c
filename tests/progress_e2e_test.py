"""The progress line and the summary on a terminal: standard error on a
pseudo-terminal (Python's pty module), as a user running veska in a shell
has it. The line is drawn, cleared before any line of the run and at the
end, and what the terminal shows after the run is the run's lines and the
summary. On the built program."""

import os
import pty
import re
import subprocess
import unittest

from veska_e2e import BINARY, CaseTest

SOURCE = os.path.abspath(os.path.join(os.path.dirname(__file__), ".."))
PROGRESS = re.compile(
    rb"veska: records (\d+)( of (\d+))?, \d+(\.\d)? (bytes|KB|MB), "
    rb"\d+:\d\d so far(, about \d+:\d\d left)?")


def screen(data):
    """The lines a terminal shows after `data`: a CR goes back to the first
    column, later characters overwrite earlier ones, trailing blanks go."""
    lines, line, column = [], bytearray(), 0
    for byte in data:
        if byte == ord("\r"):
            column = 0
        elif byte == ord("\n"):
            lines.append(bytes(line).rstrip(b" "))
            line, column = bytearray(), 0
        else:
            if column < len(line):
                line[column] = byte
            else:
                line.append(byte)
            column += 1
    if line.rstrip(b" "):
        lines.append(bytes(line).rstrip(b" "))
    return lines


class ProgressTest(CaseTest):
    def run_on_terminal(self, stdout_too=False):
        """Runs veska with stderr (and stdout, with `stdout_too`) on a
        pseudo-terminal; (exit status, bytes of the terminal, stdout)."""
        master, slave = pty.openpty()
        try:
            p = subprocess.Popen(
                [BINARY, self.case.root + "/"], cwd=self.case.root,
                stdin=subprocess.DEVNULL, stderr=slave,
                stdout=slave if stdout_too else subprocess.PIPE)
        finally:
            os.close(slave)
        shown = bytearray()
        while True:
            try:
                chunk = os.read(master, 65536)
            except OSError:  # EIO: every writer has closed the terminal
                break
            if not chunk:
                break
            shown += chunk
        out = b"" if stdout_too else p.stdout.read()
        if p.stdout:
            p.stdout.close()
        status = p.wait(timeout=300)
        os.close(master)
        return status, bytes(shown), out

    def records(self, n):
        gif = self.case.cached("A.GIF", b"GIF89a" + b"." * 2000)
        htm = self.case.cached("P.HTM", b'<a href="a.gif">a</a>')
        return [(gif if i % 2 else htm, "http://h/%d.%s" %
                 (i, "gif" if i % 2 else "html")) for i in range(n)]

    def assertProgress(self, shown, total):
        """`shown` holds progress lines, each with `total` (None: none)
        records of all, counting up."""
        drawn = PROGRESS.findall(shown)
        self.assertTrue(drawn, shown)
        done = [int(d[0]) for d in drawn]
        self.assertEqual(done, sorted(done))
        for d in drawn:
            self.assertEqual(d[2], b"%d" % total if total else b"")
            # The time left only where the count of all is known.
            self.assertEqual(bool(d[5]), total is not None and int(d[0]) > 0)

    def test_line_counts_up_and_is_cleared_for_the_summary(self):
        # (keys, the count of all the line shows)
        for keys, total in (({}, None), ({"RESOLVE": 1}, 40)):
            with self.subTest(keys=keys):
                self.case.fat(self.records(40))
                self.case.ini(**keys)
                status, shown, out = self.run_on_terminal()
                self.assertEqual(status, 0, shown)
                self.assertTrue(out.endswith(b"Done.\n"), out)
                self.assertProgress(shown, total)
                # Once the run ends the terminal shows the summary alone.
                self.assertEqual(screen(shown), [
                    b"veska: 40 records: 20 converted, 20 copied, 0 not "
                    b"found, 0 refused"])

    def test_db_index_gives_the_count_of_all(self):
        self.case.ini(CACHEDIR=os.path.join(SOURCE, "examples", "db-cache"))
        status, shown, out = self.run_on_terminal()
        self.assertEqual(status, 0, shown)
        records = re.search(rb"veska: (\d+) records: ", shown)
        self.assertIsNotNone(records, shown)
        self.assertProgress(shown, int(records.group(1)))

    def test_run_lines_start_in_the_first_column(self):
        # stdout on the same terminal: a line of the run never lands after
        # the progress line, and the line is gone when the run ends.
        records = self.records(6)
        records.insert(3, (self.case.path("cache", "GONE"), "http://h/g.gif"))
        self.case.fat(records)
        self.case.ini()
        status, shown, _ = self.run_on_terminal(stdout_too=True)
        self.assertEqual(status, 0, shown)
        self.assertIn(b"veska: records 1, ", shown)
        lines = screen(shown)
        start = lines.index(b"Log making in progress.")
        self.assertEqual(lines[start:], [
            b"Log making in progress.", b"",
            b"Can't open file for [ %s/H/G.GIF ]" % self.case.www.encode(),
            b"Done.",
            b"veska: 7 records: 3 converted, 3 copied, 1 not found, 0 "
            b"refused",
            b"veska: 1 of 7 cached files could not be opened; the first: "
            b"%s" % self.case.path("cache", "GONE").encode(),
            b"veska: those files are not where the index says: RELOCATE 1 "
            b"looks them up by name in CACHEDIR"])

    def test_no_line_with_prtflug_1(self):
        self.case.fat(self.records(4))
        self.case.ini(PRTFLUG=1, REPORT=self.case.path("r.txt"))
        status, shown, out = self.run_on_terminal()
        self.assertEqual(status, 0, shown)
        self.assertIn(b"Convert  [ ", out)
        # The summary is all: PRTFLUG 1 prints its own lines.
        self.assertEqual(shown, b"veska: 4 records: 2 converted, 2 copied, "
                         b"0 not found, 0 refused; REPORT: %s\r\n"
                         % self.case.path("r.txt").encode())


if __name__ == "__main__":
    unittest.main()
