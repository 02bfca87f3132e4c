"""What a run must never do to files it did not create: replace them with
half-written ones, write through their links, lose their permissions or
clobber the names its temporary files take. On the built program."""

import os
import stat
import unittest

from veska_e2e import BookmarkCaseTest, CaseTest

START = b"Log making in progress.\n\n"
DONE = b"Done.\n"


def files_below(top):
    """{relative path: bytes} of every file below `top`."""
    found = {}
    for dirpath, _, filenames in os.walk(top):
        for name in filenames:
            full = os.path.join(dirpath, name)
            with open(full, "rb") as f:
                found[os.path.relpath(full, top)] = f.read()
    return found


class BookmarkFilesTest(BookmarkCaseTest):
    def setUp(self):
        super().setUp()
        self.htm = self.case.cached("P.HTM", b"<P>page\r\n")
        self.case.fat([(self.htm, "http://h.com/new.html")])

    def test_names_like_temporary_files_are_never_touched(self):
        mine = {self.list + ".new" + s: b"mine " + s.encode()
                for s in [""] + [str(d) for d in range(1, 10)]}
        mine[self.case.path("report.txt.tmp")] = b"my report notes"
        for path, data in mine.items():
            self.case.write(path, data)
        self.case.write(self.list, b"+OLD/A.HTM\r\n")
        self.bookmark_ini(REPORT=self.case.path("report.txt"))
        r = self.case.run()
        self.assertEqual(r.returncode, 0, r.stdout)
        for path, data in mine.items():
            self.assertEqual(self.case.read(path), data, path)
        self.assertEqual(self.case.read_written(self.list),
                         b"+H/NEW.HTM\n+OLD/A.HTM\n")
        self.assertEqual([n for n in os.listdir(self.case.root)
                          if ".veska" in n], [])

    def test_temporaries_of_gone_runs_are_removed_and_counted(self):
        # No process has the number 4194305 (above Linux's largest); the
        # process running the test is alive, and "veska-x" is no process.
        os.makedirs(self.case.path("www", "H"))
        gone = [self.case.path("www", "H", "NEW.HTM.veska4194305-0"),
                self.case.path("www", "X.GIF.veska4194305-3"),
                self.list + ".veska4194305-1"]
        kept = [self.case.path("www", "H", "NEW.HTM.veska%d-0" % os.getpid()),
                self.case.path("www", "H", "NEW.HTM.veska-x")]
        for path in gone + kept:
            self.case.write(path, b"left behind")
        report = self.case.path("report.txt")
        self.bookmark_ini(REPORT=report)
        r = self.case.run()
        self.assertEqual(r.returncode, 0, r.stdout + r.stderr)
        for path in gone:
            self.assertFalse(os.path.exists(path), path)
        for path in kept:
            self.assertEqual(self.case.read(path), b"left behind", path)
        self.assertIn(b"Temporaries of stopped runs removed: 3\n",
                      self.case.read_written(report))

    def test_links_are_followed_and_permissions_kept(self):
        # BMLIST, BMDIR and REPORT each a link to a private file elsewhere.
        os.makedirs(self.case.path("real"))
        targets = {}
        for key, name, data in (("BMLIST", "list", b"+OLD/A.HTM\r\n"),
                                ("BMDIR", "bm.htm", b"old page"),
                                ("REPORT", "report.txt", b"old report")):
            real = self.case.path("real", name)
            self.case.write(real, data)
            os.chmod(real, 0o600)
            link = self.case.path(name + ".link")
            os.symlink(os.path.join("real", name), link)
            targets[key] = (link, real)
        self.case.ini(BOOKM=1, BMLIST=targets["BMLIST"][0],
                      BMDIR=targets["BMDIR"][0], REPORT=targets["REPORT"][0])
        r = self.case.run()
        self.assertEqual(r.returncode, 0, r.stdout + r.stderr)
        for key, (link, real) in targets.items():
            with self.subTest(key):
                self.assertTrue(os.path.islink(link))
                self.assertEqual(stat.S_IMODE(os.stat(real).st_mode), 0o600)
        self.assertEqual(self.case.read(targets["BMLIST"][1]),
                         b"+H/NEW.HTM\n+OLD/A.HTM\n")
        self.assertTrue(self.case.read(targets["BMDIR"][1]).startswith(
            b"<HTML>"))
        self.assertTrue(self.case.read(targets["REPORT"][1]).startswith(
            b"VESKA run report"))
        self.assertEqual(sorted(os.listdir(self.case.path("real"))),
                         ["bm.htm", "list", "report.txt"])

    def test_pictures_never_go_through_a_dangling_link(self):
        os.makedirs(self.case.path("elsewhere"))
        os.symlink(self.case.path("elsewhere", "cup.gif"),
                   self.case.path("cup.gif"))
        self.bookmark_ini()
        r = self.case.run()
        self.assertEqual(r.returncode, 0, r.stdout)
        self.assertEqual(os.listdir(self.case.path("elsewhere")), [])
        self.assertTrue(os.path.islink(self.case.path("cup.gif")))
        self.assertTrue(self.case.read("pot.gif").startswith(b"GIF89a"))


class EarlierRunTest(CaseTest):
    """A second run over the tree of a first one."""

    def setUp(self):
        super().setUp()
        self.gif = self.case.cached("A.GIF", b"GIF89a" + bytes(range(256)) * 40)
        self.htm = self.case.cached("P.HTM", b"<A HREF=\"a.gif\">a</A>\r\n" * 400)
        self.case.ini()
        self.case.fat([(self.gif, "http://h/a.gif"),
                       (self.htm, "http://h/p.html")])
        r = self.case.run()
        self.assertEqual(r.returncode, 0, r.stdout)
        self.first = files_below(self.case.www)

    def test_a_source_that_is_a_folder_leaves_the_earlier_copy(self):
        for url in ("http://h/a.gif", "http://h/p.html"):
            with self.subTest(url):
                self.case.fat([(self.case.cache, url)])
                r = self.case.run()
                # No cached file: that record's line, and nothing replaced.
                self.assertEqual(r.returncode, 0)
                self.assertIn(b"Can't open file for", r.stdout)
                self.assertEqual(files_below(self.case.www), self.first)

    def test_a_full_disk_never_leaves_a_partial_file(self):
        # Different content this time, so a replaced file is told apart.
        gif = self.case.cached("B.GIF", b"GIF87a" + os.urandom(30000))
        htm = self.case.cached("Q.HTM", b"<IMG SRC=\"b.gif\">\r\n" * 2000)
        self.case.fat([(gif, "http://h/a.gif"), (htm, "http://h/p.html")])
        second = {"H/A.GIF": self.case.read(gif),
                  "H/P.HTM": b"<IMG SRC=\"B.GIF\">\n" * 2000}
        outside = sorted(os.listdir(self.case.root))
        for limit in range(0, 40000, 997):
            r = self.case.run(file_size_limit=limit)
            now = files_below(self.case.www)
            self.assertEqual(sorted(now), sorted(self.first), limit)
            for name, data in now.items():
                self.assertIn(data, (self.first[name], second[name]),
                              "%s at %d" % (name, limit))
            self.assertEqual(sorted(os.listdir(self.case.root)), outside)
            # Put the first run back for the next limit.
            for name, data in self.first.items():
                self.case.write(os.path.join(self.case.www, name), data)
            if r.returncode == 0:
                self.assertTrue(r.stdout.endswith(DONE))
            else:
                self.assertTrue(r.stdout.endswith(b"file write error\n"))

    def test_a_link_in_the_tree_is_replaced_not_followed(self):
        outside = self.case.write("outside.gif", b"not yours")
        os.remove(self.case.path("www", "H", "A.GIF"))
        os.symlink(outside, self.case.path("www", "H", "A.GIF"))
        self.case.fat([(self.gif, "http://h/a.gif")])
        r = self.case.run()
        self.assertEqual(r.returncode, 0, r.stdout)
        self.assertEqual(self.case.read(outside), b"not yours")
        self.assertFalse(os.path.islink(self.case.path("www", "H", "A.GIF")))
        self.assertEqual(self.case.read("www/H/A.GIF"), self.first["H/A.GIF"])


class MendsTest(CaseTest):
    def test_no_logdir_stops_before_the_walk(self):
        # No record: a run that went on would write below "/".
        self.case.fat([])
        self.case.write("veska.ini", "CACHEDIR %s\n" % self.case.cache)
        r = self.case.run()
        self.assertEqual(r.returncode, 1)
        self.assertTrue(r.stdout.endswith(
            b"\nLOGDIR is not set\nini file error\n"), r.stdout)
        self.assertNotIn(START, r.stdout)

    def test_logdir_of_the_root_is_kept(self):
        # The walk starts: the record is refused, nothing is written.
        self.case.fat([(self.case.cached("A.GIF", b"x"),
                        "http://h/../../a.gif")])
        self.case.write("veska.ini", "CACHEDIR %s\nLOGDIR /\n" % self.case.cache)
        r = self.case.run()
        self.assertEqual(r.returncode, 0, r.stdout)
        self.assertIn(b"its path climbs above LOGDIR", r.stdout)

    def test_a_bad_record_is_refused_and_the_walk_goes_on(self):
        gif = self.case.cached("A.GIF", b"GIF89a")
        urls = [("http://h/x.g\0f", 1, b"its path holds a NUL byte"),
                ("http://h/d.a\0b/x.gif", 1, b"its path holds a NUL byte"),
                ("http://h/..", 0, b"the URL names a folder, not a file"),
                ("http://h/#top", 0, b"the URL names a folder, not a file")]
        for url, dirlink, reason in urls:
            with self.subTest(url):
                self.case.ini(DIRLINK=dirlink)
                self.case.fat([(gif, url), (gif, "http://h/b.gif")])
                r = self.case.run()
                self.assertEqual(r.returncode, 0, r.stdout)
                self.assertIn(b"Not transferred [ %s ]: %s\n"
                              % (url.encode(), reason), r.stdout)
                self.assertTrue(r.stdout.endswith(DONE))
                self.assertEqual(self.case.read("www/H/B.GIF"), b"GIF89a")

    def test_report_knows_a_relocated_page_that_ended_inside_a_tag(self):
        self.case.cached("M1.HTM", b"<A HREF=\"a.html\">a</A><IMG SRC=")
        self.case.fat([("/nowhere/M1.HTM", "http://h/p.html")])
        self.case.ini(RELOCATE=1, REPORT=self.case.path("report.txt"))
        r = self.case.run()
        self.assertEqual(r.returncode, 0, r.stdout)
        report = self.case.read_written("report.txt")
        self.assertNotIn(b"cannot be opened", report)
        self.assertIn(b"Missing targets: 1 (1 link)\n  %s/H/A.HTM\n    1 link, "
                      b"the first from %s/H/P.HTM\n"
                      % (self.case.www.encode(), self.case.www.encode()),
                      report)


if __name__ == "__main__":
    unittest.main()
