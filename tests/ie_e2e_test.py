"""Internet Explorer's cache index (index.dat), end to end: the sample cache
Wine's WinINet wrote (examples/ie-cache) converts to the same tree, pages
and messages as the same objects listed in a text index, except where the
stored content type says copy; CACHEDIR naming the Content.IE5 folder and
CACHEINDEX naming index.dat both work; a record without a folder gives the
usual line; a damaged index transfers what it can read and ends with the
read error after the bookmark work; a history index is refused before
anything is written. On the built program."""

import os
import re
import shutil
import sys
import unittest

sys.path.insert(0, os.path.dirname(__file__))
from veska_e2e import BINARY, CaseTest  # noqa: E402,F401

SOURCE = os.environ.get("VESKA_SOURCE_DIR",
                        os.path.join(os.path.dirname(__file__), ".."))
SAMPLE = os.path.join(SOURCE, "examples", "ie-cache", "Content.IE5")
TEXT_SAMPLE = os.path.join(SOURCE, "examples", "sample-cache")
RECORDS = 14  # the objects of the IE sample: the text sample's first ones


class IeIndexTest(CaseTest):
    def setUp(self):
        super().setUp()
        self.ie = self.case.path("Content.IE5")
        shutil.copytree(SAMPLE, self.ie)
        self.index = os.path.join(self.ie, "index.dat")

    def patch(self, old, new, count=1):
        """Replaces `old` by `new` (the same length) in index.dat."""
        self.assertEqual(len(old), len(new))
        data = self.case.read(self.index)
        self.assertEqual(data.count(old), count, old)
        with open(self.index, "wb") as f:
            f.write(data.replace(old, new))

    def text_index(self):
        """Writes text/fat listing the IE cache's own files for the same
        URLs, in the same order, as the text sample lists them."""
        with open(os.path.join(TEXT_SAMPLE, "fat"), encoding="latin-1") as f:
            lines = f.read().splitlines()[1:RECORDS + 1]
        by_bytes = {}
        for folder, _, files in os.walk(self.ie):
            for name in files:
                path = os.path.join(folder, name)
                by_bytes.setdefault(self.case.read(path), path)
        out = ["VESKA sample cache index"]
        for line in lines:
            fields = line.split("\t")
            data = self.case.read(os.path.join(SOURCE, fields[3]))
            fields[3] = by_bytes[data]
            out.append("\t".join(fields))
        return self.case.write("text/fat", "\n".join(out) + "\n")

    def run_into(self, logdir, **keys):
        """Runs on the IE cache into `logdir` (PRTFLUG 1): the result and
        its output with `logdir` written LOGDIR."""
        os.makedirs(logdir)
        self.case.ini(CACHEDIR=self.ie, LOGDIR=logdir, PRTFLUG=1, **keys)
        r = self.case.run()
        return r, r.stdout.replace(logdir.encode(), b"LOGDIR")

    def written(self, logdir):
        """The files below `logdir`, `logdir` in them written LOGDIR."""
        return {name: self.case.read(os.path.join(logdir, name)).replace(
                    logdir.encode(), b"LOGDIR")
                for name in self.case.tree(logdir) if not name.endswith("/")}

    def test_same_copy_as_the_text_index(self):
        c = self.case
        fat = self.text_index()
        ie, ie_out = self.run_into(c.path("www-ie"))
        text, text_out = self.run_into(c.path("www-text"), CACHEINDEX=fat)
        for r in (ie, text):
            self.assertEqual(r.returncode, 0, r.stdout + r.stderr)
        self.assertEqual(ie_out, text_out)
        self.assertEqual(ie.stderr, text.stderr)
        a, b = self.written(c.path("www-ie")), self.written(c.path("www-text"))
        self.assertEqual(sorted(a), sorted(b))
        for name in a:
            self.assertEqual(a[name], b[name], name)
        self.assertEqual(ie_out.count(b"Convert  [ "), 8, ie_out)
        self.assertEqual(ie_out.count(b"Copy     [ "), 6, ie_out)

    def test_cachedir_or_cacheindex_names_the_index(self):
        c = self.case
        by_dir, by_dir_out = self.run_into(c.path("www-dir"))
        by_name, by_name_out = self.run_into(c.path("www-name"),
                                             CACHEINDEX=self.index)
        for r in (by_dir, by_name):
            self.assertEqual(r.returncode, 0, r.stdout + r.stderr)
        self.assertEqual(by_dir_out, by_name_out)
        self.assertEqual(self.written(c.path("www-dir")),
                         self.written(c.path("www-name")))
        # Found by its name in any case, like the other names.
        os.rename(self.index, os.path.join(self.ie, "INDEX.DAT"))
        upper, _ = self.run_into(c.path("www-upper"))
        self.assertEqual(upper.returncode, 0, upper.stdout + upper.stderr)
        self.assertEqual(len(self.written(c.path("www-upper"))), RECORDS)

    def test_content_type_and_a_record_without_a_file(self):
        c = self.case
        # green.html said to be XML: copied as it was cached, not converted.
        self.patch(b"text/html\r\nContent-Length: 530\r\n",
                   b"text/xml \r\nContent-Length: 530\r\n")
        # The home page's record names no folder (0xFF).
        data = bytearray(c.read(self.index))
        home = data.index(b"http://www.coffee.example.com/\0") - 104
        self.assertEqual(data[home:home + 4], b"URL ")
        data[home + 56] = 0xFF
        with open(self.index, "wb") as f:
            f.write(bytes(data))
        r, out = self.run_into(c.path("out"))
        self.assertEqual(r.returncode, 0, r.stdout + r.stderr)
        self.assertIn(b"Can't open file for [ LOGDIR/COFFEE/INDEX.HTM ]", out)
        green = c.read(os.path.join(c.path("out"), "TEA", "LEAVES",
                                    "GREEN.HTM"))
        self.assertEqual(green, c.read(os.path.join(TEXT_SAMPLE,
                                                    "M0000011.HTM")))
        espresso = c.read(os.path.join(c.path("out"), "COFFEE", "MENU",
                                       "ESPRESSO.HTM"))
        self.assertNotEqual(espresso, c.read(os.path.join(TEXT_SAMPLE,
                                                          "M0000003.HTM")))

    def test_damaged_index_ends_with_the_read_error(self):
        c = self.case
        data = c.read(self.index)
        last = data.index(b"http://tea.example.org/pics/pot.png\0") - 104
        with open(self.index, "wb") as f:
            f.write(data[:last + 200])  # inside the last record
        report = c.path("report.txt")
        r, out = self.run_into(c.path("out"), BOOKM=1,
                               BMDIR=c.path("bm.htm"),
                               BMLIST=c.path("list"), REPORT=report)
        self.assertEqual(r.returncode, 1, r.stdout + r.stderr)
        self.assertTrue(out.endswith(b"file read error\n"), out)
        self.assertTrue(os.path.exists(c.path("bm.htm")))
        self.assertEqual(len(self.written(c.path("out"))), RECORDS - 1)
        text = c.read_written(report)
        self.assertIn(b"Unreadable parts of the IE index: 3\n  header: says "
                      b"32768 bytes", text)
        self.assertIn(b"runs past the end of the file", text)

    def test_history_index_is_refused(self):
        c = self.case
        # Every URL starts "Visited:" (its first 8 bytes replaced).
        data, count = re.subn(rb"\0http://.", b"\0Visited:", c.read(self.index))
        self.assertEqual(count, RECORDS)
        with open(self.index, "wb") as f:
            f.write(data)
        r, out = self.run_into(c.path("out"))
        self.assertEqual(r.returncode, 1, r.stdout + r.stderr)
        self.assertTrue(out.endswith(b"Can't open netscape's fat file\n"), out)
        self.assertNotIn(b"Log making in progress", out)
        self.assertIn(b"veska: " + self.index.encode() +
                      b" is a history index, not a cache: it has no cached"
                      b" files", r.stderr)
        self.assertEqual(self.written(c.path("out")), {})


if __name__ == "__main__":
    unittest.main()
