"""Record transfer and the file copier on the built program: the local tree,
the messages and the exit status for every failure."""

import os
import unittest

from veska_e2e import CaseTest

START = b"Log making in progress.\n\n"


class TransferTest(CaseTest):
    def setUp(self):
        super().setUp()
        self.data = bytes(range(256)) * 3 + b"\r\n\x1a\r"
        self.gif = self.case.cached("M0001.GIF", self.data)

    def test_tree_and_progress_lines(self):
        self.case.ini(PRTFLUG=1)
        empty = self.case.cached("EMPTY", b"")
        self.case.fat([
            (self.gif, "http://www.example.com/images/logo.gif"),
            (self.gif, "http://www.example.com/images/other.gif"),
            (empty, "http://example.org/a/b/empty.txt"),
            (self.gif, "/root.gif"),       # one slot below LOGDIR: no folder
        ])
        r = self.case.run()
        www = self.case.www
        want = b"".join(
            b"Copy     [ %s ]\n   to    [ %s ]\n" % (src.encode(), dst.encode())
            for src, dst in [
                (self.gif, www + "/EXAMPLE/IMAGES/LOGO.GIF"),
                (self.gif, www + "/EXAMPLE/IMAGES/OTHER.GIF"),
                (empty, www + "/EXAMPLE/A/B/EMPTY.TXT"),
                (self.gif, www + "/ROOT.GIF"),
            ])
        self.assertOutput(r, START + want + b"Done.\n")
        self.assertEqual(self.case.tree(), [
            "EXAMPLE/", "EXAMPLE/A/", "EXAMPLE/A/B/", "EXAMPLE/A/B/EMPTY.TXT",
            "EXAMPLE/IMAGES/", "EXAMPLE/IMAGES/LOGO.GIF",
            "EXAMPLE/IMAGES/OTHER.GIF", "ROOT.GIF"])
        self.assertEqual(self.case.read(www + "/EXAMPLE/IMAGES/LOGO.GIF"),
                         self.data)

    def test_quiet_unless_prtflug_is_exactly_one(self):
        for value in (0, 2):
            with self.subTest(prtflug=value):
                self.case.ini(PRTFLUG=value)
                self.case.fat([(self.gif, "http://h/x.gif")])
                self.assertOutput(self.case.run(), START + b"Done.\n")

    def test_cached_file_that_cannot_be_opened(self):
        self.case.ini(PRTFLUG=1)
        self.case.fat([(self.case.path("cache", "GONE"), "http://h/gone.gif"),
                       (self.gif, "http://h/x.gif")])
        r = self.case.run()
        self.assertOutput(r, START + b"Can't open file for [ %s/H/GONE.GIF ]\n"
                          % self.case.www.encode() +
                          b"Copy     [ %s ]\n   to    [ %s/H/X.GIF ]\n" %
                          (self.gif.encode(), self.case.www.encode()) +
                          b"Done.\n")
        self.assertEqual(self.case.tree(), ["H/", "H/X.GIF"])

    def test_missing_logdir(self):
        self.case.ini(LOGDIR=self.case.path("nowhere"))
        self.case.fat([(self.gif, "http://h/x.gif")])
        r = self.case.run()
        self.assertOutput(r, START + b"[ %s/H ] Can't make directory\n" %
                          self.case.path("nowhere").encode(), exit_status=1)
        # The hint that follows is hints_e2e_test's.
        self.assertTrue(r.stderr.startswith(
            b"system:: No such file or directory\nveska: LOGDIR "), r.stderr)

    def test_file_where_a_folder_must_go(self):
        self.case.ini()
        self.case.fat([(self.gif, "http://h/a"),      # DIRLINK 1: H/A/INDEX.HTM
                       (self.gif, "http://h/a.gif"),
                       (self.gif, "http://h/a.gif/b.gif")])
        os.makedirs(self.case.path("www", "H"))
        self.case.write("www/H/A.GIF", b"file")
        r = self.case.run()
        self.assertEqual(r.returncode, 1)
        self.assertTrue(r.stdout.endswith(b"[ %s/H/A.GIF ] Can't make directory\n"
                                          % self.case.www.encode()), r.stdout)

    def test_existing_destination_is_replaced(self):
        self.case.ini()
        os.makedirs(self.case.path("www", "H"))
        self.case.write("www/H/X.GIF", b"o" * 5000)
        self.case.fat([(self.gif, "http://h/x.gif")])
        self.assertOutput(self.case.run(), START + b"Done.\n")
        self.assertEqual(self.case.read("www/H/X.GIF"), self.data)

    def test_climbing_urls_stay_inside_logdir(self):
        self.case.ini(PRTFLUG=1)
        outside = sorted(os.listdir(self.case.root))
        urls = ["http://h/../../x.gif", "http://../x.gif", "http://h/..\\..\\x.gif",
                "../../x.gif", "http://h/a/../../../x.gif", "..\\..\\x.gif"]
        self.case.fat([(self.gif, u) for u in urls] +
                      [(self.gif, "http://h/a/../b.gif")])
        r = self.case.run()
        want = b"".join(b"Not transferred [ %s ]: its path climbs above LOGDIR\n"
                        % u.encode() for u in urls)
        want += b"Copy     [ %s ]\n   to    [ %s/H/A/../B.GIF ]\n" % (
            self.gif.encode(), self.case.www.encode())
        self.assertOutput(r, START + want + b"Done.\n")
        self.assertEqual(sorted(os.listdir(self.case.root)), outside)
        self.assertEqual(self.case.tree(), ["H/", "H/A/", "H/B.GIF"])


if __name__ == "__main__":
    unittest.main()
