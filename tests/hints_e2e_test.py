"""The hints on standard error: each with its trigger, after the run's own
lines (after the error line of a run that ends on an error), and none on a
clean run. On the built program."""

import os
import re
import shutil
import struct
import unittest

from veska_e2e import SEPARATOR, WINDOWS, CaseTest

SOURCE = os.path.abspath(os.path.join(os.path.dirname(__file__), ".."))

SYSTEM_ENOENT = b"system:: No such file or directory\n"
MAKE_DIR_FAILED = b" ] Can't make directory\n"


class HintTest(CaseTest):
    def shown(self, path):
        """`path` (below the case's folder; a relative one from it) as the
        hints name it."""
        return self.case.to_program(self.case.path(path).encode())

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
                # With REPORT the summary alone; stderr is no terminal here.
                self.assertEqual(r.stderr, self.hint(
                    b"2 records: 1 converted, 1 copied, 0 not found, 0 "
                    b"refused; REPORT: %s", "report.txt")
                    if "REPORT" in keys else b"")
        # "LOGDIR /" is the root, a folder; the run ends at the index, with
        # the index's hint alone.
        self.case.ini(LOGDIR="/", CACHEINDEX=self.case.path("nothing"))
        r = self.case.run()
        self.assertEqual(r.returncode, 1)
        self.assertEqual(r.stderr, SYSTEM_ENOENT + self.hint(
            b"CACHEINDEX %s cannot be opened: set it to the index file, or "
            b"leave it out to look in CACHEDIR", "nothing"))

    def test_cache_index_not_found(self):
        path = self.case.path
        self.case.write("afile", b"x")
        os.makedirs(path("empty"))
        os.makedirs(path("withfat", "fat"))
        os.makedirs(path("folder.db"))
        next_step = (b": set CACHEDIR to the folder that holds the browser's "
                     b"cache index (fat, fat.db, index.db or index.dat)")
        # (keys, errno line, hint)
        for keys, error, hint in (
                ({"CACHEDIR": path("nowhere")}, SYSTEM_ENOENT, self.hint(
                    b"CACHEDIR %s does not exist" + next_step, "nowhere")),
                ({"CACHEDIR": path("afile")}, b"system:: Not a directory\n",
                 self.hint(b"CACHEDIR %s is not a folder" + next_step,
                           "afile")),
                ({"CACHEDIR": path("empty")}, SYSTEM_ENOENT, self.hint(
                    b"no cache index in CACHEDIR %s: tried fat, then FAT, "
                    b"FAT.DB, INDEX.DB and INDEX.DAT in any case; set "
                    b"CACHEINDEX to the index file when it has another name",
                    "empty")),
                ({"CACHEDIR": path("withfat")}, b"system:: Is a directory\n",
                 self.hint(b"%s is a folder, not the cache index: set "
                           b"CACHEDIR to the folder that holds the index, or "
                           b"CACHEINDEX to the index file", "withfat/fat")),
                ({"CACHEINDEX": path("nothing.db")}, SYSTEM_ENOENT, self.hint(
                    b"CACHEINDEX %s cannot be opened: set it to the index "
                    b"file, or leave it out to look in CACHEDIR",
                    "nothing.db")),
                ({"CACHEINDEX": path("folder.db")},
                 b"system:: Is a directory\n", self.hint(
                     b"CACHEINDEX %s is a folder: set it to the index file, "
                     b"or leave it out to look in CACHEDIR", "folder.db"))):
            with self.subTest(keys=keys):
                self.case.ini(**keys)
                r = self.case.run()
                # The run ends as it always did; the hint follows.
                self.assertEqual(r.returncode, 1)
                self.assertTrue(r.stdout.endswith(
                    b"Can't open netscape's fat file\n"), r.stdout)
                # The system's text of the failed open is its own on Windows.
                self.assertEqual(r.stderr.partition(b"\n")[2], hint)
                if not WINDOWS:
                    self.assertEqual(r.stderr, error + hint)

    def test_write_that_found_no_room(self):
        # A file-size limit stands in for a full disk: the copy of the
        # record, then the report, is the file that does not fit.
        gif = self.case.cached("A.GIF", b"GIF89a" + b"." * 3000)
        small = self.case.cached("S.GIF", b"GIF89a")
        free = rb"([0-9,]+)"
        then = (rb" bytes free on its file system: make room there \(or lift "
                rb"the file-size limit, ulimit -f\), or set LOGDIR to a folder "
                rb"on another disk\n")
        for name, record, failed in (
                ("record", (gif, "http://h/a.gif"), "www/H/A.GIF"),
                ("report", (small, "http://h/s.gif"), "report.txt")):
            with self.subTest(name):
                self.case.fat([record])
                self.case.ini(REPORT=self.case.path("report.txt"))
                r = self.case.run(file_size_limit=500)
                self.assertEqual(r.returncode, 1)
                self.assertTrue(r.stdout.endswith(b"file write error\n"))
                lines = r.stderr.splitlines(keepends=True)
                self.assertEqual(lines[0], b"system:: File too large\n")
                # The summary of what was done, then the hint.
                self.assertEqual(lines[1], self.hint(
                    b"1 records: %s 0 not found, 0 refused; REPORT: %%s" %
                    (b"0 converted, 0 copied," if name == "record" else
                     b"0 converted, 1 copied,"), "report.txt"))
                hint = re.fullmatch(
                    rb"veska: writing " + re.escape(self.shown(failed)) +
                    rb" failed with " + free + then, lines[2])
                self.assertIsNotNone(hint, lines)
                st = os.statvfs(self.case.root)
                told = int(hint.group(1).replace(b",", b""))
                self.assertLess(abs(told - st.f_bavail * st.f_frsize),
                                64 << 20)
                self.assertEqual(len(lines), 3)

    def test_damaged_index(self):
        # The sample DB index with a page size that is no power of two.
        cache = self.case.path("dbcache")
        shutil.copytree(os.path.join(SOURCE, "examples", "db-cache"), cache)
        db = os.path.join(cache, "index.db")
        data = bytearray(self.case.read(db))
        data[12:16] = struct.pack(">I", 1000)
        self.case.write(db, bytes(data))
        for report, where in ((None, b"REPORT lists them: set REPORT to a "
                               b"file"),
                              ("report.txt", b"REPORT lists them: %s")):
            with self.subTest(report=report):
                self.case.ini(CACHEDIR=cache,
                              REPORT=report and self.case.path(report))
                r = self.case.run()
                self.assertEqual(r.returncode, 1)
                self.assertTrue(r.stdout.endswith(b"file read error\n"))
                lines = r.stderr.splitlines(keepends=True)
                self.assertEqual(lines[0],
                                 b"system:: Input/output error\n")
                hint = self.hint(
                    b"the DB index %s is damaged, not the disk: its records "
                    b"could not be read, the first: header: page size 1000 "
                    b"(shift 12) is not a power of two from 64 to 65536; " +
                    where, *(["dbcache/index.db"] +
                             ([report] if report else [])))
                if report:
                    self.assertEqual(lines[1:], [self.hint(
                        b"0 records: 0 converted, 0 copied, 0 not found, 0 "
                        b"refused; REPORT: %s", report), hint])
                    self.assertIn(b"header: page size 1000",
                                  self.case.read(report))
                else:
                    self.assertEqual(lines[1:], [hint])

    def test_summary_counts_every_outcome(self):
        gif = self.case.cached("A.GIF", b"GIF89a")
        htm = self.case.cached("P.HTM", b"<p>page")
        self.case.fat([(gif, "http://h/a.gif"), (htm, "http://h/p.html"),
                       (self.case.path("cache", "GONE"), "http://h/g.gif"),
                       (gif, "http://h/../../up.gif")])
        self.case.ini(REPORT=self.case.path("r.txt"), RELOCATE=1)
        r = self.case.run()
        self.assertEqual(r.returncode, 0, r.stdout)
        self.assertHints(r, [self.hint(
            b"4 records: 1 converted, 1 copied, 1 not found, 1 refused; "
            b"REPORT: %s", "r.txt"), self.hint(
            b"1 of 3 cached files could not be opened; the first: %s",
            "cache/GONE")])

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
