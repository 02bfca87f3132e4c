"""RELOCATE (cached files found by name in CACHEDIR) and REPORT (the run
report), on the built program."""

import os
import unittest

from veska_e2e import CaseTest

START = b"Log making in progress.\n\n"


class RelocateTest(CaseTest):
    def setUp(self):
        super().setUp()
        self.case.cached("m0abc123.htm", "<A HREF=\"b.gif\">b</A>\n")
        self.case.cached("M0B.GIF", b"GIF89a")
        self.case.cached("m0twin.gif", b"1")
        self.case.cached("M0TWIN.GIF", b"2")
        self.case.fat([
            ("C:\\NETSCAPE\\CACHE\\M0ABC123.HTM", "http://h/a.html"),
            ("C:\\NETSCAPE\\CACHE\\m0b.gif", "http://h/b.gif"),
            ("C:\\NETSCAPE\\CACHE\\M0TWIN.GIF", "http://h/t.gif"),
        ])

    def test_off_by_default_and_at_zero(self):
        self.case.ini(PRTFLUG=1)
        plain = self.case.run()
        self.case.ini(PRTFLUG=1, RELOCATE=0)
        self.assertEqual(self.case.run().stdout, plain.stdout)
        www = self.case.www.encode()
        self.assertOutput(plain, START + b"".join(
            b"Can't open file for [ %s/H/%s ]\n" % (www, n)
            for n in (b"A.HTM", b"B.GIF", b"T.GIF")) + b"Done.\n")
        self.assertEqual(self.case.tree(), ["H/"])

    def test_moved_cache_is_found_once_per_unique_name(self):
        self.case.ini(PRTFLUG=1, RELOCATE=1)
        r = self.case.run()
        www = self.case.www.encode()
        cache = self.case.cache.encode()
        self.assertOutput(r, START +
                          b"Found    [ C:/NETSCAPE/CACHE/M0ABC123.HTM ]\n"
                          b"   as    [ %s/m0abc123.htm ]\n"
                          b"Convert  [ %s/m0abc123.htm ]\n"
                          b"   to    [ %s/H/A.HTM ]\n"
                          b"Found    [ C:/NETSCAPE/CACHE/m0b.gif ]\n"
                          b"   as    [ %s/M0B.GIF ]\n"
                          b"Copy     [ %s/M0B.GIF ]\n"
                          b"   to    [ %s/H/B.GIF ]\n"
                          b"Can't open file for [ %s/H/T.GIF ]\n"
                          b"Done.\n" % (cache, cache, www, cache, cache, www,
                                        www))
        self.assertEqual(self.case.read("www/H/B.GIF"), b"GIF89a")
        self.assertEqual(self.case.tree(), ["H/", "H/A.HTM", "H/B.GIF"])


class ReportTest(CaseTest):
    maxDiff = None
    def test_report_names_collisions_missing_targets_and_skips(self):
        page = self.case.cached("P.HTM",
                                "<a href=\"img/logo.gif\"><img src=\"/x/gone.gif\">"
                                "<a href=\"#top\"><a href=\"page.html\">"
                                "<a href=\"http://other/missing.html#s\">\n")
        gif = self.case.cached("L.GIF", b"GIF89a")
        self.case.write("cache/fat", "\n".join([
            "header",
            "1\t2\t3\t%s\thttp://h/page.html\t6" % page,
            "1\t2\t3\t%s\thttp://h/img/logo.gif\t6" % gif,
            "too\tfew",
            "1\t2\t3\t%s\thttp://h/../../up.gif\t6" % gif,
            "1\t2\t3\t%s\thttp://h/none.gif\t6" % self.case.path("cache", "NONE"),
            "1\t2\t3\t%s\thttp://h/page.htm\t6" % page,
        ]) + "\n")
        report = self.case.path("out", "report.txt")
        os.makedirs(os.path.dirname(report))
        self.case.ini(REPORT=report)
        r = self.case.run()
        self.assertEqual(r.returncode, 0, r.stdout)
        www = self.case.www
        self.assertEqual(self.case.read_written(report).decode(), "\n".join([
            "VESKA run report",
            "",
            "Records: 6 read, 2 converted, 1 copied, 0 found by RELOCATE, "
            "3 not transferred, 1 collisions",
            "Files in CACHEDIR no record names: 0",
            "",
            "Collisions: 1",
            "  %s/H/PAGE.HTM" % www,
            "    http://h/page.html",
            "    http://h/page.htm",
            "",
            # Grouped by target; the page written twice counts once.
            "Missing targets: 2 (2 links)",
            "  %s/H/X/GONE.GIF" % www,
            "    1 link, the first from %s/H/PAGE.HTM" % www,
            "  %s/OTHER/MISSING.HTM" % www,
            "    1 link, the first from %s/H/PAGE.HTM" % www,
            "",
            "Skipped records: 3",
            "  line 4: : fewer than five fields",
            "  line 5: http://h/../../up.gif: its path climbs above LOGDIR",
            "  line 6: http://h/none.gif: the cached file cannot be opened",
            "",
            "Pages that ended inside a tag (written in part): 0",
            "",
            "Pages cut at a Ctrl-Z (the bytes after it are not in the copy): 0",
            "",
            "Hostlist entries refused (over 65,000 bytes): 0",
            "",
            "Records refused for an unsafe path: 1",
            "  line 5: http://h/../../up.gif: its path climbs above LOGDIR",
            "",
            "Temporaries of stopped runs removed: 0",
            "",
            "Files in CACHEDIR no record names: 0 (0 bytes)",
            ""]))

    def test_report_tells_why_pages_came_through_in_part(self):
        broken = self.case.cached("B.HTM", "<p>text<a href=\"x")
        cut = self.case.cached("C.HTM", b"<p>kept\r\n\x1a<p>lost\r\n")
        at_end = self.case.cached("E.HTM", b"<p>ends in a Ctrl-Z\r\n\x1a")
        new = self.case.cached("N.HTM", "<p>new")
        self.case.fat([(broken, "http://h/b.html"), (cut, "http://h/c.html"),
                       (at_end, "http://h/e.html"), (new, "http://h/n.html")])
        # A hostlist already over its limit refuses every new page.
        listed = self.case.path("list")
        self.case.write(listed, b"".join(b"+OLD/P%05d.HTM\r\n" % i
                                         for i in range(4400)))
        report = self.case.path("report.txt")
        self.case.ini(REPORT=report, BOOKM=1, BMLIST=listed,
                      BMDIR=self.case.path("bm.htm"))
        r = self.case.run()
        self.assertEqual(r.returncode, 0, r.stdout)
        text = self.case.read_written(report).decode()
        www = self.case.www
        self.assertIn("Records: 4 read, 4 converted, 0 copied, 0 found by "
                      "RELOCATE, 0 not transferred, 0 collisions\n", text)
        self.assertIn("Pages that ended inside a tag (written in part): 1\n"
                      "  %s/H/B.HTM\n    http://h/b.html\n" % www, text)
        # A Ctrl-Z that is the last byte cuts nothing off.
        self.assertIn("Pages cut at a Ctrl-Z (the bytes after it are not in "
                      "the copy): 1\n  %s/H/C.HTM\n    http://h/c.html\n"
                      % www, text)
        self.assertIn("Hostlist entries refused (over 65,000 bytes): 4\n"
                      "  +H/B.HTM\n  +H/C.HTM\n  +H/E.HTM\n  +H/N.HTM\n", text)
        self.assertEqual(r.stderr, b"veska: 4 records: 4 converted, 0 copied, "
                         b"0 not found, 0 refused; REPORT: %s\n"
                         b"veska: 4 pages were refused by the "
                         b"hostlist, which is over 65,000 bytes; REPORT lists "
                         b"them\n" % self.case.to_program(report.encode()))

    def test_missing_targets_grouped_most_linked_first_and_bounded(self):
        p1 = self.case.cached("P1.HTM", '<a href="a.gif"><img src="a.gif">'
                              '<a href="b.gif">')
        p2 = self.case.cached("P2.HTM", '<img src="../h/a.gif">')
        # Written twice: only the links of the last version count.
        old = self.case.cached("P3A.HTM", '<img src="c.gif">')
        new = self.case.cached("P3B.HTM", '<img src="d.gif">')
        many = self.case.cached("M.HTM", "".join(
            '<img src="m/%04d.gif">' % i for i in range(1003)))
        self.case.fat([(p1, "http://h/p1.html"), (p2, "http://h/p2.html"),
                       (old, "http://h/p3.html"), (many, "http://h/m.html"),
                       (new, "http://h/p3.htm")])
        report = self.case.path("report.txt")
        self.case.ini(REPORT=report)
        r = self.case.run()
        self.assertEqual(r.returncode, 0, r.stdout)
        text = self.case.read_written(report).decode()
        section = text[text.index("\nMissing targets"):
                       text.index("\nSkipped records")]
        lines = section.splitlines()[1:]
        h = self.case.www + "/H"
        self.assertEqual(lines[0], "Missing targets: 1006 (1008 links)")
        self.assertEqual(lines[1:7], [
            "  %s/A.GIF" % h, "    3 links, the first from %s/P1.HTM" % h,
            "  %s/B.GIF" % h, "    1 link, the first from %s/P1.HTM" % h,
            "  %s/D.GIF" % h, "    1 link, the first from %s/P3.HTM" % h])
        self.assertEqual(lines[7:9], [
            "  %s/M/0000.GIF" % h, "    1 link, the first from %s/M.HTM" % h])
        # 1,000 listed, two lines each, then the rest counted.
        self.assertEqual(len(lines), 1 + 2 * 1000 + 1)
        self.assertEqual(lines[-3], "  %s/M/0996.GIF" % h)
        self.assertEqual(lines[-1], "  and 6 more targets (6 links)")
        self.assertNotIn("C.GIF", section)
        # Nothing of the scratch runs is left beside the report.
        self.assertEqual(sorted(n for n in os.listdir(self.case.root)
                                if n.startswith("report")), ["report.txt"])

    def test_files_no_record_names(self):
        page = self.case.cached("P.HTM", "<p>named")
        self.case.cached("index.db", b"\x00\x06\x15\x61")  # an index too
        self.case.cached("zz.bin", b"")
        orphans = [  # (path below the cache, bytes, type)
            ("M1.GIF", b"GIF89a\x01\x00", "GIF"),
            ("SUB/M2.JPG", b"\xff\xd8\xff\xe0JFIF", "JPEG"),
            ("SUB/M3.PNG", b"\x89PNG\r\n\x1a\n....", "PNG"),
            ("SUB/M4", b"\r\n  <HTML><BODY>x", "HTML"),
            ("SUB/M5", b"\xef\xbb\xbf<!DOCTYPE html>", "HTML"),
            ("SUB/M6", b"< not a tag", "other"),
            ("SUB/fat", b"GIF87a", "GIF"),  # an index name only at the top
            ("zz.bin", b"", "other")]
        for name, data, _ in orphans:
            self.case.write(os.path.join("cache", name), data)
        os.symlink(page, self.case.path("cache", "LINK.HTM"))
        self.case.fat([(page, "http://h/p.html"),
                       (self.case.path("cache", "GONE"), "http://h/g.gif")])
        report = self.case.path("cache", "report.txt")  # in CACHEDIR itself
        self.case.ini(REPORT=report)
        r = self.case.run()
        self.assertEqual(r.returncode, 0, r.stdout)
        text = self.case.read_written(report).decode()
        self.assertIn("collisions\nFiles in CACHEDIR no record names: 8\n",
                      text)
        cache = self.case.cache
        self.assertIn("\n".join(
            ["\nFiles in CACHEDIR no record names: 8 (%d bytes)"
             % sum(len(d) for _, d, _ in orphans)] +
            ["  %s/%s: %d bytes, %s" % (cache, n, len(d), t)
             for n, d, t in sorted(orphans)]) + "\n", text)

    def test_run_that_fails_leaves_no_scratch_file(self):
        # Over 1 MB of link targets go to a scratch run before a copy fails
        # at the file-size limit; the run ends and takes the run with it.
        page = self.case.cached("P.HTM", "".join(
            '<img src="images/picture-%05d.gif">' % i for i in range(30000)))
        big = self.case.cached("B.GIF", b"GIF89a" + b"." * 2000000)
        self.case.fat([(page, "http://h/p.html"), (big, "http://h/b.gif")])
        report = self.case.path("report.txt")
        self.case.ini(REPORT=report, RESOLVE=0)
        r = self.case.run()
        self.assertEqual(r.returncode, 0, r.stdout)
        self.assertIn(b"Missing targets: 30000 (30000 links)",
                      self.case.read(report))
        os.remove(report)
        r = self.case.run(file_size_limit=1500000)
        self.assertEqual(r.returncode, 1, r.stdout)
        self.assertTrue(r.stdout.endswith(b"file write error\n"))
        self.assertEqual(os.listdir(self.case.root).count("report.txt"), 0)
        self.assertEqual([n for n in os.listdir(self.case.root)
                          if n.startswith("report")], [])

    def test_report_that_cannot_be_written_is_error_5(self):
        self.case.fat([])
        self.case.ini(REPORT=self.case.path("no", "such", "dir", "r.txt"))
        r = self.case.run()
        self.assertOutput(r, START + b"file write error\n", exit_status=1)


if __name__ == "__main__":
    unittest.main()
