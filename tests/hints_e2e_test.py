"""The hints on standard error: each with its trigger, after the run's own
lines (after the error line of a run that ends on an error), and none on a
clean run. On the built program."""

import os
import unittest

from veska_e2e import SEPARATOR, CaseTest

SYSTEM_ENOENT = b"system:: No such file or directory\n"
MAKE_DIR_FAILED = b" ] Can't make directory\n"


class HintTest(CaseTest):
    def shown(self, path):
        """`path` (below the case's folder) as the hints name it."""
        return self.case.to_program(path.encode())

    def hint(self, text, *paths):
        """The hint line `text` with each "%s" the path shown."""
        return b"veska: " + text % tuple(self.shown(p) for p in paths) + b"\n"

    def assertHints(self, r, hints):
        """stderr holds exactly `hints`, after the one error line of a run
        that ended on an error."""
        lines = r.stderr.splitlines(keepends=True)
        if r.returncode == 1:
            self.assertTrue(lines and lines[0].startswith(b"system:: "),
                            r.stderr)
            lines = lines[1:]
        self.assertEqual(b"".join(lines), b"".join(hints))

    def test_clean_runs_have_no_hint(self):
        gif = self.case.cached("A.GIF", b"GIF89a")
        htm = self.case.cached("P.HTM", b'<A HREF="a.gif">a</A>')
        self.case.fat([(gif, "http://h/a.gif"), (htm, "http://h/p.html")])
        bookmark = {"BOOKM": 1, "BMLIST": self.case.path("list"),
                    "BMDIR": self.case.path("bm.htm")}
        for name, keys in (
                ("default", {}),
                ("bookmark", dict(bookmark, PRTFLUG=1)),
                ("resolve", dict(bookmark, RESOLVE=1, RELOCATE=1,
                                 REPORT=self.case.path("report.txt"))),
                ("relative LOGDIR", {"LOGDIR": "www/"})):
            with self.subTest(name):
                self.case.ini(**keys)
                r = self.case.run()
                self.assertEqual(r.returncode, 0, r.stdout + r.stderr)
                self.assertTrue(r.stdout.endswith(b"Done.\n"))
                self.assertEqual(r.stderr, b"")
        # "LOGDIR /" is the root, a folder; the run ends at the index.
        self.case.ini(LOGDIR="/", CACHEINDEX=self.case.path("nothing"))
        r = self.case.run()
        self.assertEqual(r.returncode, 1)
        self.assertEqual(r.stderr, SYSTEM_ENOENT)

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

    def test_arguments(self):
        self.case.fat([])
        ini = self.case.ini()
        root = self.case.root + "/"
        path = self.case.path
        names_file = b"the argument names the file %s, not a folder: give the " \
            b"folder that holds it: veska "
        clean = self.case.run()
        self.assertEqual(clean.stderr, b"")
        only_first = b"only the first argument is read (veska.ini is read " \
            b"at %s); ignored: "
        no_option = b"veska has no option -q: it knows --help (-h) and " \
            b"--version (-V), and any other argument is the folder that " \
            b"holds veska.ini"
        # (argument, further arguments, hints; None: the run is the clean
        # one, its stdout unchanged)
        for argument, extra, hint in (
                (ini, [], self.hint(names_file + b"%s", ini, root)),
                (ini + "/", [], self.hint(names_file + b"%s", ini, root)),
                # A bare name is in the current folder, the case's.
                ("veska.ini", [], self.hint(
                    names_file + (".%s" % SEPARATOR).encode(), ini)),
                (root, ["-q", "x"], None),
                ("-q", [], self.hint(no_option)),
                # The further arguments as given.
                ("-q", [root], self.hint(no_option) + self.hint(
                    only_first + root.encode(), path("-qveska.ini")))):
            with self.subTest(argument=argument, extra=extra):
                r = self.case.run(*extra, argument=argument)
                if hint is None:
                    self.assertEqual(r.stdout, clean.stdout)
                    self.assertEqual(r.stderr,
                                 self.hint(only_first + b"-q x", ini))
                    continue
                self.assertEqual(r.returncode, 1)
                self.assertTrue(r.stdout.endswith(b"Can't open veska.ini\n"))
                self.assertHints(r, [hint])
        # A folder of that name is read like any other.
        os.makedirs(path("-q"))
        self.case.write(os.path.join("-q", "veska.ini"), self.case.read(ini))
        r = self.case.run(argument="-q/")
        self.assertEqual(r.stdout, clean.stdout)
        self.assertEqual(r.stderr, b"")

    def test_keys_that_were_meant(self):
        upper = b"veska: did you mean BOOKM? Keys are upper case\n"
        space = (b"veska: did you mean BOOKM? A key ends only at a space, not "
                 b"at a tab or the line end\n")

        def joined(line, by):
            return (b"veska: did you mean `%s`? A key and its value are "
                    b"parted by a space, not \"%s\"\n" % (line, by))

        def misspelt(key, meant):
            return (b"veska: did you mean %s? %s is no key of veska.ini "
                    b"(veska --help lists them)\n" % (meant, key))

        # (veska.ini, the key "Don't support" names, hint)
        for text, key, hint in (
                ("bookm 1\n", "bookm", upper),
                ("BOOKM\t1\n", "BOOKM\t1\n", space),
                ("BOOKM\n", "BOOKM\n", space),
                ("bOoKm\t1\n", "bOoKm\t1\n", space),
                ("CACHEDIR=/x\n", "CACHEDIR=/x\n", joined(b"CACHEDIR /x", b"=")),
                ("LOGDIR: /x y\n", "LOGDIR:", joined(b"LOGDIR /x", b":")),
                ("resolve=1\r\n", "resolve=1\n", joined(b"RESOLVE 1", b"=")),
                ("RESOVLE 1\n", "RESOVLE", misspelt(b"RESOVLE", b"RESOLVE")),
                ("CASHEDIR /x\n", "CASHEDIR", misspelt(b"CASHEDIR", b"CACHEDIR")),
                ("RSLVE 1\n", "RSLVE", misspelt(b"RSLVE", b"RESOLVE")),
                ("rlocated 1\n", "rlocated", misspelt(b"rlocated", b"RELOCATE")),
                # Three edits away, and no key at all: no hint.
                ("RSLV 1\n", "RSLV", b""),
                ("WHAT 1\n", "WHAT", b""),
                ("X=1\n", "X=1\n", b"")):
            with self.subTest(text=text):
                self.case.ini(text)
                r = self.case.run()
                self.assertEqual(r.returncode, 1)
                self.assertTrue(r.stdout.endswith(
                    b"Don't support " + key.encode() +
                    b" variable\nini file error\n"), r.stdout)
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
                self.assertHints(r, [
                    b"veska: bookmark mode is on (BOOKM 1), but " + missing +
                    b" not set: set it in veska.ini, or turn bookmark mode off "
                    b"(BOOKM 0)\n"])
                for name in ("list", "bm.htm"):
                    if os.path.exists(self.case.path(name)):
                        os.remove(self.case.path(name))

    def test_bookmark_files_without_bookmark_mode(self):
        gif = self.case.cached("A.GIF", b"GIF89a")
        self.case.fat([(gif, "http://h/a.gif")])
        self.case.ini()
        clean = self.case.run()
        ini = self.case.path("veska.ini")
        page, hostlist = self.case.path("bm.htm"), self.case.path("list")
        for keys, which in (({"BMDIR": page}, b"BMDIR is"),
                            ({"BMLIST": hostlist}, b"BMLIST is"),
                            ({"BMDIR": page, "BMLIST": hostlist, "BOOKM": 2},
                             b"BMDIR and BMLIST are")):
            with self.subTest(keys=keys):
                self.case.ini(**keys)
                r = self.case.run()
                self.assertEqual(r.stdout, clean.stdout)
                bookm = str(keys.get("BOOKM", 0)).encode()
                self.assertHints(r, [self.hint(
                    b"bookmark mode is off (BOOKM " + bookm + b"), so " +
                    which + b" ignored: BOOKM 1 in %s turns it on", ini)])
                self.assertFalse(os.path.exists(page))
                self.assertFalse(os.path.exists(hostlist))

    def test_logdir_that_is_no_folder(self):
        gif = self.case.cached("A.GIF", b"GIF89a")
        path = self.case.path
        does_not_exist = b"LOGDIR %s does not exist: make it first: mkdir %s"
        with open(path("file"), "wb") as f:
            f.write(b"x")
        bookmark = {"BOOKM": 1, "BMLIST": path("new", "list"),
                    "BMDIR": path("new", "bm.htm")}
        def failed(folder):
            return b"[ " + folder + b"/H" + MAKE_DIR_FAILED

        # (LOGDIR as written, further keys, records, the end of stdout, hint)
        for logdir, keys, records, end, hint in (
                (path("new"), {}, True,
                 failed(path("new").encode()),
                 self.hint(does_not_exist, path("new"), path("new"))),
                # The run that writes nothing into LOGDIR still ends well.
                (path("new"), {}, False, b"Done.\n",
                 self.hint(does_not_exist, path("new"), path("new"))),
                # Relative to the current folder, the case's.
                ("new/", {}, True, failed(b"new"),
                 self.hint(does_not_exist, path("new"), path("new"))),
                (path("new", "a"), {}, True,
                 failed(path("new", "a").encode()),
                 self.hint(b"LOGDIR %s does not exist: make it first: mkdir %s "
                           b"&& mkdir %s", path("new", "a"), path("new"),
                           path("new", "a"))),
                (path("new"), bookmark, False, b"Can't open file\n",
                 self.hint(does_not_exist, path("new"), path("new"))),
                (path("file"), {}, True,
                 failed(path("file").encode()),
                 self.hint(b"LOGDIR %s is not a folder: move that file away "
                           b"and make the folder (mkdir %s), or set LOGDIR "
                           b"to a folder", path("file"), path("file")))):
            with self.subTest(logdir=logdir, keys=keys, records=records):
                self.case.fat([(gif, "http://h/a.gif")] if records else [])
                self.case.ini(LOGDIR=logdir, **keys)
                r = self.case.run()
                self.assertEqual(r.returncode, 0 if end == b"Done.\n" else 1)
                self.assertTrue(r.stdout.endswith(end), r.stdout)
                self.assertHints(r, [hint])
                self.assertFalse(os.path.exists(path("new")))


if __name__ == "__main__":
    unittest.main()
