"""Start-up, configuration, fatal errors and the cache index walk, on the
built program."""

import os
import unittest

from veska_e2e import BANNER, CaseTest

USAGE = (b"Usage  : VESKA path_for_inifile\nExample: VESKA d:\\netscape\\\n"
         b"         veska ~/netscape/\n")
START = b"Log making in progress.\n\n"


class StartUpTest(CaseTest):
    def test_usage_without_argument(self):
        r = self.case.run(argument=None)
        self.assertEqual(r.returncode, 2)
        self.assertTrue(r.stdout.startswith(BANNER))
        self.assertTrue(r.stdout.endswith(USAGE), r.stdout)

    def test_help_lists_every_key(self):
        r = self.case.run(argument="--help")
        self.assertEqual(r.returncode, 0)
        for key in (b"CACHEDIR", b"LOGDIR", b"LINKCHG", b"PRTFLUG", b"SEPPOS",
                    b"DIRLINK", b"BOOKM", b"BMDIR", b"BMLIST", b"BGCOL",
                    b"TEXTCOL", b"LINKCOL", b"VLINKCOL", b"ALINKCOL",
                    b"LSTMODE", b"RELOCATE", b"REPORT", b"CACHEINDEX", b"RESOLVE",
                    b"JOBS"):
            self.assertIn(b"\n  " + key + b" ", r.stdout)
        self.assertEqual(self.case.run(argument="--version").returncode, 0)

    def test_short_options(self):
        for short, long in (("-h", "--help"), ("-V", "--version")):
            with self.subTest(short):
                a = self.case.run(argument=short)
                b = self.case.run(argument=long)
                self.assertEqual(a.returncode, 0)
                self.assertEqual(a.stdout, b.stdout)
        version = self.case.run(argument="-V").stdout.split(b"\n")[-2]
        self.assertRegex(version, rb"^veska \d+\.\d+\.\d+$")

    def test_links_of_schemes_without_a_host_stay(self):
        links = [b"mailto:joe@x.org", b"news:comp.lang.c",
                 b"javascript:history.back()", b"telnet:host"]
        page = b"".join(b'<A HREF="%s">x</A>\r\n' % u for u in links)
        htm = self.case.cached("P.HTM", page + b'<A HREF="c:x.gif">d</A>\r\n')
        self.case.fat([(htm, "http://h/p.html")])
        for linkchg in (0, 1):
            with self.subTest(linkchg=linkchg):
                self.case.ini(LINKCHG=linkchg)
                r = self.case.run()
                self.assertEqual(r.returncode, 0, r.stdout)
                self.assertEqual(self.case.read_written("www/H/P.HTM"),
                                 page.replace(b"\r\n", b"\n") +
                                 b'<A HREF="C_X.GIF">d</A>\n')

    def test_fatal_configuration_errors(self):
        # (veska.ini text or None, stdout after the banner)
        cases = [
            (None, b"Can't open veska.ini\n"),
            ("bookm 1\n", b"Don't support bookm variable\nini file error\n"),
            ("BOOKM\n", b"Don't support BOOKM\n variable\nini file error\n"),
            ("BOOKM\t1\n",
             b"Don't support BOOKM\t1\n variable\nini file error\n"),
            # An error after BOOKM 1 has nothing of the hostlist to release.
            ("BOOKM 1\r\nWHAT 2\r\n",
             b"Don't support WHAT variable\nini file error\n"),
        ]
        for text, want in cases:
            with self.subTest(text=text):
                ini = self.case.path("veska.ini")
                if os.path.exists(ini):
                    os.remove(ini)
                if text is not None:
                    self.case.ini(text)
                r = self.case.run()
                self.assertOutput(r, want, exit_status=1)
                self.assertTrue(r.stderr.startswith(b"system:: "), r.stderr)

    def test_argument_without_separator_misses_the_file(self):
        self.case.ini()
        r = self.case.run(argument=self.case.root)
        self.assertOutput(r, b"Can't open veska.ini\n", exit_status=1)

    def test_missing_cache_index(self):
        self.case.ini(BOOKM=1, BMLIST=self.case.path("list"),
                      BMDIR=self.case.path("bm.htm"))
        r = self.case.run()
        self.assertOutput(r, b"Can't open netscape's fat file\n", 1)
        # The hint that follows is the hints test's.
        self.assertTrue(r.stderr.startswith(
            b"system:: No such file or directory\nveska: "), r.stderr)
        self.assertFalse(os.path.exists(self.case.path("list")))

    def test_backslash_folder_in_ini(self):
        self.case.ini("CACHEDIR %s\\cache\\\r\nLOGDIR %s\\www\r\n" %
                      (self.case.root, self.case.root))
        self.case.fat([])
        self.assertOutput(self.case.run(), START + b"Done.\n")


class WalkTest(CaseTest):
    def setUp(self):
        super().setUp()
        self.case.ini(PRTFLUG=1)
        self.gif = self.case.cached("A.GIF", b"GIF89a\x01\x00\r\n\x1a\xff")

    def run_index(self, raw):
        self.case.write("cache/fat", raw)
        return self.case.run()

    def copied(self, name="A.GIF"):
        return ("Copy     [ %s ]\n   to    [ %s/H/%s ]\n" %
                (self.gif, self.case.www, name)).encode()

    def test_index_shapes(self):
        rec = "1\t2\t3\t%s\thttp://h/%%s\t6" % self.gif
        cases = [
            ("", b""),
            ("header only\n", b""),
            ("header\n" + rec % "a.gif" + "\n", self.copied()),
            # Runs of tabs and leading tabs do not shift the fields.
            ("h\n\t\t1\t\t2\t3\t\t\t%s\thttp://h/a.gif\t6\n" % self.gif,
             self.copied()),
            # Five fields: the URL ends at the line end.
            ("h\r\n1\t2\t3\t%s\thttp://h/a.gif\r\n" % self.gif, self.copied()),
            # Short lines and empty lines are skipped.
            ("h\n\n1\t2\n" + rec % "a.gif" + "\n\n", self.copied()),
            # The header is never a record, whatever it holds.
            (rec % "b.gif" + "\n" + rec % "a.gif" + "\n", self.copied()),
            # A Ctrl-Z ends the walk.
            ("h\n" + rec % "a.gif" + "\n\x1a" + rec % "b.gif" + "\n",
             self.copied()),
            # A 300-character line is two pieces; neither is a record.
            ("h\n" + "x" * 300 + "\n" + rec % "a.gif" + "\n", self.copied()),
        ]
        for raw, want in cases:
            with self.subTest(raw=raw[:60]):
                r = self.run_index(raw.encode("latin-1"))
                self.assertOutput(r, START + want + b"Done.\n")

    def test_binary_garbage_index(self):
        garbage = bytes(range(256)) * 40 + b"\t" * 300 + b"\0" * 300
        before = sorted(os.listdir(self.case.root))
        cache_before = sorted(os.listdir(self.case.cache) + ["fat"])
        r = self.run_index(b"h\n" + garbage + b"\n")
        self.assertEqual(r.returncode, 0, r.stdout)
        self.assertTrue(r.stdout.endswith(b"Done.\n"))
        # Whatever the bytes made of their paths, nothing lies outside LOGDIR.
        self.assertEqual(sorted(os.listdir(self.case.root)), before)
        self.assertEqual(sorted(os.listdir(self.case.cache)), cache_before)

    def test_read_error_in_the_index_is_reported_after_the_run_end(self):
        # Reading /proc/self/mem at offset 0 fails with EIO.
        os.symlink("/proc/self/mem", self.case.path("cache", "fat"))
        self.case.ini(BOOKM=1, BMLIST=self.case.path("list"),
                      BMDIR=self.case.path("bm.htm"))
        r = self.case.run()
        self.assertOutput(r, START + b"file read error\n", exit_status=1)
        self.assertEqual(r.stderr, b"system:: Input/output error\n")
        self.assertTrue(os.path.exists(self.case.path("bm.htm")))

    def test_same_url_twice_is_copied_twice(self):
        self.case.fat([(self.gif, "http://h/a.gif")] * 2)
        r = self.case.run()
        self.assertOutput(r, START + self.copied() * 2 + b"Done.\n")


if __name__ == "__main__":
    unittest.main()
