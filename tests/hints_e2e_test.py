"""The hints on standard error: each with its trigger, after the run's own
lines, and none on a clean run. On the built program."""

import os
import unittest

from veska_e2e import SEPARATOR, CaseTest

SYSTEM_ENOENT = b"system:: No such file or directory\n"


class HintTest(CaseTest):
    def test_clean_run_has_no_hint(self):
        gif = self.case.cached("A.GIF", b"GIF89a")
        self.case.fat([(gif, "http://h/a.gif")])
        self.case.ini(BOOKM=1, BMLIST=self.case.path("list"),
                      BMDIR=self.case.path("bm.htm"), PRTFLUG=1)
        r = self.case.run()
        self.assertEqual(r.returncode, 0, r.stdout)
        self.assertEqual(r.stderr, b"")

    def test_cached_files_that_cannot_be_opened(self):
        gif = self.case.cached("A.GIF", b"GIF89a")
        self.case.fat([(gif, "http://h/a.gif"),
                       ("C:\\NETSCAPE\\CACHE\\M1.GIF", "http://h/b.gif"),
                       ("C:\\NETSCAPE\\CACHE\\M2.GIF", "http://h/c.gif")])
        first = (b"veska: 2 of 3 cached files could not be opened; the first: "
                 b"C:\\NETSCAPE\\CACHE\\M1.GIF\n")
        for relocate, want in (
                (0, first + b"veska: those files are not where the index "
                 b"says: RELOCATE 1 looks them up by name in CACHEDIR\n"),
                (1, first)):
            with self.subTest(relocate=relocate):
                self.case.ini(RELOCATE=relocate)
                r = self.case.run()
                self.assertEqual(r.returncode, 0, r.stdout)
                self.assertTrue(r.stdout.endswith(b"Done.\n"))
                self.assertEqual(r.stderr, want)

    def test_argument_without_its_separator(self):
        self.case.ini()
        r = self.case.run(argument=self.case.root)
        self.assertEqual(r.returncode, 1)
        self.assertTrue(r.stdout.endswith(b"Can't open veska.ini\n"))
        # The argument as given, with the separator of the system.
        given = self.case.to_program(self.case.root.encode()).decode()
        self.assertEqual(r.stderr, SYSTEM_ENOENT + (
            "veska: the argument is joined to \"veska.ini\", so it must end "
            "with \"%s\": veska %s%s\n" % (SEPARATOR, given, SEPARATOR)).encode())
        # No such hint when no veska.ini is there either.
        r = self.case.run(argument=self.case.path("nowhere"))
        self.assertEqual(r.stderr, SYSTEM_ENOENT)

    def test_keys_that_were_meant(self):
        upper = b"veska: did you mean BOOKM? Keys are upper case\n"
        space = (b"veska: did you mean BOOKM? A key ends only at a space, not "
                 b"at a tab or the line end\n")
        for text, hint in (("bookm 1\n", upper), ("BOOKM\t1\n", space),
                           ("BOOKM\n", space), ("bOoKm\t1\n", space),
                           ("WHAT 1\n", b"")):
            with self.subTest(text=text):
                self.case.ini(text)
                r = self.case.run()
                self.assertEqual(r.returncode, 1)
                self.assertTrue(r.stdout.endswith(b"ini file error\n"))
                self.assertEqual(r.stderr, b"system:: Success\n" + hint)

    def test_bookmark_mode_without_its_files(self):
        self.case.fat([])
        for keys, missing in (({"BMLIST": self.case.path("list")}, b"BMDIR is"),
                              ({"BMDIR": self.case.path("bm.htm")},
                               b"BMLIST is"),
                              ({}, b"BMDIR and BMLIST are")):
            with self.subTest(missing=missing):
                self.case.ini(BOOKM=1, **keys)
                r = self.case.run()
                # The run still stops where and as it always did.
                self.assertEqual(r.returncode, 1)
                self.assertTrue(r.stderr.startswith(
                    b"veska: bookmark mode is on (BOOKM 1), but " + missing +
                    b" not set: set it in veska.ini, or turn bookmark mode off "
                    b"(BOOKM 0)\n"
                    b"system:: "), r.stderr)
                for name in ("list", "bm.htm"):
                    if os.path.exists(self.case.path(name)):
                        os.remove(self.case.path(name))


if __name__ == "__main__":
    unittest.main()
