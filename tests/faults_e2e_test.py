"""Faults on the built program, on real files: a full disk at every size,
folders and files that cannot be had, climbing URLs and hostile bytes in
every input. Whatever fails, nothing is written outside LOGDIR, the old
hostlist survives byte for byte, and a failed run never says "Done."."""

import os
import re
import shutil
import subprocess
import sys
import unittest

from veska_e2e import BookmarkCaseTest

START = b"Log making in progress.\n\n"
DONE = b"Done.\n"
WRITE_ERROR = b"file write error\n"
TOO_LARGE = b"system:: File too large\n"
NO_SPACE = b"system:: No space left on device\n"
# The hint after a write that found no room: the file and the free bytes.
WRITE_HINT = re.compile(
    rb"veska: writing (.+) failed with ([0-9,]+) bytes free on its file "
    rb"system: make room there \(or lift the file-size limit, ulimit -f\), "
    rb"or set LOGDIR to a folder on another disk\n")

# Faults injected in this run, by kind; printed at the end for RELIABILITY.md.
injected = {}


def tearDownModule():
    total = sum(injected.values())
    detail = ", ".join("%s %d" % kv for kv in sorted(injected.items()))
    sys.stderr.write("faults_e2e_test: %d runs with an injected fault "
                     "(%s)\n" % (total, detail))


def count(kind, runs=1):
    injected[kind] = injected.get(kind, 0) + runs


def page_bytes(links, filler=0):
    """An HTML page with an A tag for each link and `filler` bytes of text
    between them, CR LF line ends."""
    body = b"".join(b'<A HREF="%s">%s</A>\r\n' % (u, b"t" * filler)
                    for u in links)
    return b"<HTML><BODY>\r\n" + body + b"</BODY></HTML>\r\n"


def files_below(top):
    """{relative path: bytes} of every file below `top`."""
    found = {}
    for dirpath, _, filenames in os.walk(top):
        for name in filenames:
            full = os.path.join(dirpath, name)
            with open(full, "rb") as f:
                found[os.path.relpath(full, top)] = f.read()
    return found


def limits(size, step, boundaries=()):
    """File-size limits from 0 up to `size` - 1: every `step` bytes, and
    one byte either side of each boundary (buffer and chunk sizes)."""
    values = set(range(0, size, step))
    for b in boundaries:
        values.update(x for x in (b - 1, b, b + 1) if 0 <= x < size)
    values.add(size - 1)
    return sorted(values)


class FaultCase(BookmarkCaseTest):

    def outside(self, logdir=None, skip=()):
        """Every file and folder of the case's folder outside LOGDIR (and the
        folders in `skip`), with the size of each file."""
        logdir = os.path.realpath(logdir or self.case.www)
        skipped = {logdir} | {os.path.realpath(p) for p in skip}
        found = {}
        for dirpath, dirnames, filenames in os.walk(self.case.root):
            if os.path.realpath(dirpath) in skipped:
                dirnames[:] = []
                continue
            for name in filenames:
                full = os.path.join(dirpath, name)
                found[os.path.relpath(full, self.case.root)] = \
                    os.lstat(full).st_size
            for name in dirnames:
                full = os.path.join(dirpath, name)
                if os.path.realpath(full) not in skipped:
                    found[os.path.relpath(full, self.case.root) + "/"] = 0
        return found

    def leftovers(self, folder=None):
        folder = folder or self.case.root
        return [n for n in os.listdir(folder) if n.startswith("hostlist.txt.")]

    def assertFailed(self, r, message, stderr=None, written=None):
        """A fatal run: exit 1, `message` as its last line, no "Done.".
        After a write that found no room, stderr is `stderr` and the hint
        naming the file, one of `written` (paths) when given; the free bytes
        it tells come back."""
        self.assertEqual(r.returncode, 1, r.stdout + r.stderr)
        self.assertTrue(r.stdout.endswith(message), r.stdout[-300:])
        self.assertNotIn(DONE, r.stdout)
        if stderr is None:
            return None
        if stderr not in (TOO_LARGE, NO_SPACE):
            self.assertEqual(r.stderr, stderr)
            return None
        self.assertTrue(r.stderr.startswith(stderr), r.stderr)
        hint = WRITE_HINT.fullmatch(r.stderr[len(stderr):])
        self.assertIsNotNone(hint, r.stderr)
        if written is not None:
            self.assertIn(hint.group(1).decode(), written)
        return int(hint.group(2).replace(b",", b""))


class FileSizeLimitTest(FaultCase):
    """A full disk at every size: RLIMIT_FSIZE with SIGXFSZ ignored, so a
    write past the limit stores what fits and the next one fails."""

    def test_hostlist_survives_every_limit(self):
        # A list under the 65,000 bytes that one more page may join, and one
        # past it (refused pages) that takes three buffered writes.
        def listed(n):
            return b"".join(b"+HOST%03d/DIR%02d/PAGE%04d.HTM\r\n" %
                            (i % 97, i % 13, i) for i in range(n))
        small, large = listed(2100), listed(5000)
        cached = [self.case.cached("P%d" % i, page_bytes([b"x.html"]))
                  for i in range(3)]
        self.case.fat([(cached[0], "http://www.new.com/"),
                       (cached[1], "http://host005.org/dir01/a.html"),
                       (cached[2], "http://aaa.net/b.htm")])
        self.bookmark_ini(PRTFLUG=1)
        for name, old, step in (("small", small, 257), ("large", large, 1021)):
            with self.subTest(name):
                self.case.write(self.list, old)
                r = self.case.run()
                self.assertEqual(r.returncode, 0, r.stdout + r.stderr)
                new_list = self.case.read(self.list)
                # The run's largest file, at which the sweep ends in success.
                largest = max(os.path.getsize(p) for p in
                              [self.list, self.page] + self.outputs())
                added = 3 if name == "small" else 0
                self.assertEqual(new_list.count(b"\n"),
                                 old.count(b"\n") + added)
                tried = limits(len(new_list), step,
                               (65536, 2 * 65536, len(old)))
                stages = set()
                for limit in tried:
                    self.case.write(self.list, old)
                    r = self.case.run(file_size_limit=limit)
                    self.assertFailed(r, WRITE_ERROR, TOO_LARGE,
                                      ["%s or %s" % (self.page, self.list)] +
                                      self.outputs())
                    stages.add(r.stdout.count(b"   to    ["))
                    self.assertEqual(self.case.read(self.list), old, limit)
                    self.assertEqual(self.leftovers(), [], limit)
                # Small limits stop the pages, the rest the run end.
                self.assertEqual(stages, {0, 3})
                count("file-size limit, bookmark run end", len(tried))
                self.case.write(self.list, old)
                r = self.case.run(file_size_limit=largest)
                self.assertEqual(r.returncode, 0, r.stdout)
                self.assertTrue(r.stdout.endswith(DONE))
                self.assertEqual(self.case.read(self.list), new_list)

    def outputs(self):
        return [os.path.join(self.case.www, p) for p in self.case.tree()
                if not p.endswith("/")]

    def test_copied_file_and_converted_page_at_every_limit(self):
        data = bytes(range(256)) * 781 + b"\x1a\r\n"   # 199,939 bytes
        gif = self.case.cached("BIG.GIF", data)
        links = [b"pics/p%04d.gif" % i for i in range(1700)]
        page = self.case.cached("BIG.HTM", page_bytes(links, filler=60))
        for what, record, out, step, boundaries in (
                ("copy", (gif, "http://h/big.gif"), "H/BIG.GIF", 997,
                 (65280, 2 * 65280, 3 * 65280)),
                ("page", (page, "http://h/big.html"), "H/BIG.HTM", 1009,
                 (65536, 2 * 65536))):
            with self.subTest(what):
                self.case.ini(PRTFLUG=1)
                self.case.fat([record])
                r = self.case.run()
                self.assertTrue(r.stdout.endswith(DONE), r.stdout)
                out = os.path.join(self.case.www, out)
                size = os.path.getsize(out)
                self.assertGreater(size, 2 * 65536)
                tried = limits(size, step, boundaries)
                # Each limit twice: over an earlier run's file, which must
                # come through whole, and where no file was yet, which must
                # not be left half-written.
                earlier = b"an earlier run's file"
                folder = os.path.dirname(out)
                others = set(os.listdir(folder)) - {os.path.basename(out)}
                for limit in tried:
                    for before in (earlier, None):
                        if before is None:
                            os.remove(out)
                        else:
                            self.case.write(out, before)
                        r = self.case.run(file_size_limit=limit)
                        self.assertFailed(r, START + WRITE_ERROR, TOO_LARGE,
                                          [out])
                        self.assertEqual(set(os.listdir(folder)) - others,
                                         set() if before is None else
                                         {os.path.basename(out)}, limit)
                        if before is not None:
                            self.assertEqual(self.case.read(out), before)
                count("file-size limit, " + what, 2 * len(tried))
                r = self.case.run(file_size_limit=size)
                self.assertTrue(r.stdout.endswith(DONE), r.stdout)
                if what == "copy":
                    self.assertEqual(self.case.read(out), data)


class TmpfsTest(FaultCase):
    """A really full disk: a 1 MiB tmpfs of the test's own as LOGDIR and as
    the folder of BMLIST. Needs root; without it the test says so and the
    file-size-limit sweeps above stand in for it."""

    def mount(self, *options):
        mnt = self.case.path("tmpfs")
        os.makedirs(mnt, exist_ok=True)
        why = None
        if os.geteuid() != 0:
            why = "not running as root"
        else:
            argv = ["mount", "-t", "tmpfs", "-o",
                    ",".join(("size=1m",) + options), "tmpfs", mnt]
            r = subprocess.run(argv, stdout=subprocess.PIPE,
                               stderr=subprocess.STDOUT)
            if r.returncode != 0:
                why = r.stdout.decode(errors="replace").strip()
        if why:
            sys.stderr.write("faults_e2e_test: cannot mount a tmpfs (%s): no "
                             "full-disk run on a real file system here; the "
                             "file-size-limit sweeps still run\n" % why)
            return None
        self.addCleanup(subprocess.run, ["umount", "-l", mnt])
        return mnt

    def test_full_tmpfs_at_every_free_size(self):
        mnt = self.mount()
        if mnt is None:
            return
        logdir = os.path.join(mnt, "www")
        bm_list = os.path.join(mnt, "hostlist.txt")
        old = b"".join(b"+HOST%02d/PAGE%04d.HTM\r\n" % (i % 37, i)
                       for i in range(900))
        gif = self.case.cached("G", os.urandom(150000))
        links = [b"p%d.gif" % k for k in range(400)]
        pages = [self.case.cached("P%d" % i, page_bytes(links, filler=20))
                 for i in range(3)]
        self.case.fat([(pages[0], "http://a.com/"),
                       (gif, "http://a.com/g.gif"),
                       (pages[1], "http://b.com/x/y.html"),
                       (pages[2], "http://c.com/z.htm")])
        self.bookmark_ini(LOGDIR=logdir, BMLIST=bm_list,
                          BMDIR=os.path.join(mnt, "bookmark.htm"), PRTFLUG=1)
        outside = self.outside(logdir, skip=[mnt])
        allowed = {"www", "hostlist.txt", "filler", "bookmark.htm", "cup.gif",
                   "pot.gif"}

        def reset(free_pages):
            for name in os.listdir(mnt):
                path = os.path.join(mnt, name)
                if os.path.isdir(path):
                    subprocess.run(["rm", "-rf", path], check=True)
                else:
                    os.remove(path)
            os.makedirs(logdir)
            self.case.write(bm_list, old)
            st = os.statvfs(mnt)
            fill = (st.f_bavail - free_pages) * st.f_frsize
            if fill > 0:
                self.case.write(os.path.join(mnt, "filler"), b"f" * fill)
            return os.statvfs(mnt).f_bavail

        # The disk fills up at each of the four records and at the run end:
        # the progress lines printed before the error tell which.
        stages = set()
        failures = successes = 0
        partial_trees = []
        for free_pages in range(0, 200, 2):
            free = reset(free_pages)
            r = self.case.run()
            if r.returncode == 0:
                successes += 1
                self.assertTrue(r.stdout.endswith(DONE), r.stdout)
                self.assertEqual(self.case.read(bm_list).count(b"\n"), 903)
                break
            failures += 1
            stages.add(r.stdout.count(b"   to    ["))
            # The free space told is the tmpfs's, after the run filled it.
            told = self.assertFailed(r, WRITE_ERROR, NO_SPACE)
            self.assertLessEqual(told, free * os.statvfs(mnt).f_frsize)
            self.assertEqual(self.case.read(bm_list), old, free)
            self.assertLessEqual(set(os.listdir(mnt)), allowed, free)
            self.assertEqual(self.outside(logdir, skip=[mnt]), outside)
            partial_trees.append((free, files_below(logdir)))
        count("full tmpfs", failures)
        self.assertEqual(successes, 1, "the run never fitted")
        # Every file a failed run left is the whole file the run makes.
        whole = files_below(logdir)
        for free, tree in partial_trees:
            for name, data in tree.items():
                self.assertEqual(data, whole[name], "%s, %d free" % (name, free))
        # With one worker the disk fills at each record in turn; with
        # several, records after the first failing one may have taken the
        # room already, so some stages may not come up.
        if os.environ.get("VESKA_E2E_JOBS") == "1":
            self.assertEqual(stages, {0, 1, 2, 3, 4})
        else:
            self.assertLessEqual(stages, {0, 1, 2, 3, 4})

    def test_read_only_file_system(self):
        mnt = self.mount("ro")
        if mnt is None:
            return
        gif = self.case.cached("G", b"GIF89a")
        self.case.fat([(gif, "http://h/x.gif")])
        self.case.ini(LOGDIR=mnt)
        r = self.case.run()
        self.assertFailed(r, START + b"[ %s/H ] Can't make directory\n" %
                          mnt.encode(), b"system:: Read-only file system\n")
        count("read-only file system")


class PathFaultTest(FaultCase):
    def setUp(self):
        super().setUp()
        self.gif = self.case.cached("A.GIF", b"GIF89a\x01\x00")
        self.htm = self.case.cached("A.HTM", page_bytes([b"a.gif"]))
        self.old = b"+OLD/A.HTM\r\n+OLD/B.HTM\r\n"
        self.case.write(self.list, self.old)
        self.bookmark_ini(PRTFLUG=1)

    def run_failing(self, records, message, stderr_start, before=None):
        self.case.fat(records)
        if before:
            before()
        outside = self.outside()
        r = self.case.run()
        self.assertFailed(r, message)
        self.assertTrue(r.stderr.startswith(stderr_start), r.stderr)
        self.assertEqual(self.case.read(self.list), self.old)
        self.assertEqual(self.leftovers(), [])
        self.assertFalse(os.path.exists(self.page))
        self.assertEqual(self.outside(), outside)
        count("path fault")
        return r

    def test_folder_that_cannot_be_made(self):
        www = self.case.www.encode()

        def file_in_the_way():
            self.case.write("www/H", b"a file")

        # A link in the way (dangling or not) is refused, never followed:
        # exact_e2e_test.py.
        for key, what, url, before, folder in (
                ("file", "a file in the way", "http://h/a/x.gif",
                 file_in_the_way, b"H"),):
            if not self.applies(key):
                continue
            with self.subTest(what):
                shutil.rmtree(self.case.www)
                os.makedirs(self.case.www)
                self.run_failing([(self.gif, url)], START + b"[ %s/%s ] "
                                 b"Can't make directory\n" % (www, folder),
                                 b"system:: ", before)

    def test_cached_path_that_names_a_folder(self):
        # A folder is no cached file: that record's line, and the walk goes
        # on; the hostlist keeps what it had.
        www = self.case.www.encode()
        for url, local in (("http://h/x.gif", b"H/X.GIF"),
                           ("http://h/x.html", b"H/X.HTM")):
            with self.subTest(url):
                self.case.fat([(self.case.cache, url)])
                r = self.case.run()
                self.assertEqual(r.returncode, 0, r.stdout + r.stderr)
                self.assertIn(b"Can't open file for [ %s/%s ]\n"
                              % (www, local), r.stdout)
                self.assertEqual([n for n in self.case.tree()
                                  if not n.endswith("/")], [])
                count("path fault")

    def test_input_that_names_a_folder(self):
        # veska.ini and the cache index open as folders but are no files:
        # the run stops as if they could not be opened.
        os.makedirs(self.case.path("ini", "veska.ini"))
        r = self.case.run(argument=self.case.path("ini") + "/")
        self.assertFailed(r, b"Can't open veska.ini\n",
                          b"system:: Is a directory\n")
        os.makedirs(self.case.path("cache", "fat"))
        r = self.case.run()
        self.assertFailed(r, b"Can't open netscape's fat file\n")
        # The hint that follows is the hints test's.
        self.assertTrue(r.stderr.startswith(b"system:: Is a directory\n"))
        self.assertEqual(self.case.read(self.list), self.old)
        count("path fault", 2)

    def test_output_path_that_names_a_folder(self):
        for first, second in (("http://h/d/x.gif", "http://h/d"),
                              ("http://h/d.htm/x.gif", "http://h/d.htm")):
            with self.subTest(second):
                self.bookmark_ini(DIRLINK=0, PRTFLUG=1)
                r = self.run_failing([(self.gif, first), (self.htm, second)],
                                     b"Can't open file\n",
                                     b"system:: Is a directory")
                self.assertIn(b"Copy     [", r.stdout)


class ClimbingUrlTest(FaultCase):
    def test_nothing_outside_logdir(self):
        # LOGDIR three levels down, so that every climb lands in the case.
        logdir = self.case.path("a", "b", "c", "www")
        os.makedirs(logdir)
        gif = self.case.cached("C.GIF", b"GIF89a")
        htm = self.case.cached("C.HTM", page_bytes([b"../../../../x.gif"]))
        # (URL, whether its path climbs above LOGDIR at some point)
        urls = [
            ("http://h/../../../../x.gif", True), ("http://../x.gif", True),
            ("http://../", True), ("http://..\\..\\x.gif", True),
            ("http://h/a/..\\..\\..\\x.gif", True),
            ("http:\\\\..\\x.gif", True), ("..\\..\\x.gif", True),
            ("/../x.gif", True), ("ftp://www.../x.gif", True),
            # Slot 0 of a relative URL is no part of the local path.
            ("../x.gif", False), ("\\..\\x.gif", False),
            # Climbs that come back down to LOGDIR or below stay inside.
            ("http://h/../x.gif", False), ("http://h/./../x.gif", False),
            ("http://h/a/./../../x.htm", False),
            ("http://h/a/b/../../../x.html", False),
            ("http://h/a/../b.gif", False), ("http://h/.../x.gif", False),
            # Percent forms are names, not climbs.
            ("http://h/%2e%2e/%2E%2E/x.gif", False),
            ("http://h/..%2f..%2fx.gif", False),
            ("http://h/%2e./.%2e/x.gif", False),
            ("http://%2e%2e/x.gif", False),
        ]
        records = []
        for url, _ in urls:
            records.append((gif, url))
            records.append((htm, url.replace(".gif", ".html")))
        self.case.fat(records)
        self.bookmark_ini(LOGDIR=logdir)
        outside = self.outside(logdir)
        r = self.case.run()
        self.assertEqual(r.returncode, 0, r.stdout + r.stderr)
        self.assertTrue(r.stdout.endswith(DONE))
        self.assertEqual(r.stdout.count(b"climbs above LOGDIR"),
                         2 * sum(climbs for _, climbs in urls))
        now = self.outside(logdir)
        grown = {k for k in now if k not in outside}
        self.assertEqual(grown, {"bookmark.htm", "cup.gif", "pot.gif",
                                 "hostlist.txt"})
        for entry in self.case.read_written(self.list).split(b"\n")[:-1]:
            depth = 0
            for part in entry.lstrip(b"+").split(b"/"):
                depth += -1 if part == b".." else 1
                self.assertGreaterEqual(depth, 0, entry)
        self.assertIn("H/%2E%2E/%2E%2E/X.GIF", self.case.tree(logdir))
        count("climbing URL", len(records))


class HostileBytesTest(FaultCase):
    """Over-long lines (300, 254 and 255 characters), a Ctrl-Z in the
    middle, CR LF and LF line ends, lines of NUL bytes and of bytes
    0x80-0xFF, in each of the four text inputs."""

    HOSTILE = [b"\0" * 40, bytes(range(0x80, 0x100)), b"\xe9t\xe9"]

    def test_veska_ini(self):
        c = self.case
        keys = b"CACHEDIR %s\nLOGDIR %s\n" % (c.cache.encode(), c.www.encode())
        gif = c.cached("A.GIF", b"GIF89a")
        c.fat([(gif, "http://h/a.gif")])
        progress = b"Copy     ["
        unknown_x = b"Don't support x\n variable\nini file error\n"
        for what, ini, outcome in (
                ("LF", keys + b"PRTFLUG 1\n", progress),
                ("CR LF", keys.replace(b"\n", b"\r\n") + b"PRTFLUG 1\r\n",
                 progress),
                # The piece after 254 characters is a line of its own.
                ("300", keys + b";" + b"x" * 253 + b"PRTFLUG 1" + b"y" * 37 +
                 b"\n", progress),
                ("254", keys + b";" + b"x" * 253 + b"\nPRTFLUG 1\n", progress),
                # So a comment of 255 characters ending in a letter is a key.
                ("255", keys + b";" + b"x" * 254 + b"\nPRTFLUG 1\n",
                 unknown_x),
                ("255 ending in a dot", keys + b";" + b"x" * 253 + b".\n",
                 DONE),
                ("Ctrl-Z", keys + b"PRTFLUG 1\n\x1aWHAT 1\n", progress),
                ("Ctrl-Z in a line", keys + b"PRTFLUG 1\x1a2\n", progress),
                ("hostile lines", keys + b"\n".join(self.HOSTILE) +
                 b"\nPRTFLUG 1\n", progress),
                # A key with a NUL or high bytes in it is unknown.
                ("NUL in a key", keys + b"PRTFLUG\0 1\n",
                 b"Don't support PRTFLUG\0 variable\nini file error\n"),
                ("high byte in a key", keys + b"PRTFLUG\xe9 1\n",
                 b"Don't support PRTFLUG\xe9 variable\nini file error\n")):
            with self.subTest(what):
                c.ini(ini)
                r = c.run()
                if outcome.endswith(b"ini file error\n"):
                    self.assertFailed(r, outcome)
                    continue
                self.assertEqual(r.returncode, 0, r.stdout)
                self.assertTrue(r.stdout.endswith(DONE))
                self.assertEqual(progress in r.stdout, outcome == progress,
                                 r.stdout)
        count("hostile veska.ini", 11)

    def test_cache_index(self):
        c = self.case
        c.ini(PRTFLUG=1)
        gif = c.cached("A.GIF", b"GIF89a").encode()

        def rec(url, end=b"\t6"):
            return b"1\t2\t3\t%s\t%s%s" % (gif, url, end)
        # A record of exactly 254 characters, its URL ending at a tab.
        url = b"http://h/" + b"d" * (200 - len(rec(b"", b""))) + b".gif"
        line254 = rec(url, b"\t") + b"6" * (254 - len(rec(url, b"\t")))
        self.assertEqual(len(line254), 254)
        # One whose URL the 254-character cut falls into.
        cut = rec(b"http://h/" + b"e" * 300 + b".gif")
        b_gif = rec(b"http://h/b.gif")
        for what, index, transferred in (
                ("LF", b"H\n" + rec(b"http://h/a.gif") + b"\n", [b"H/A.GIF"]),
                ("CR LF", b"H\r\n" + rec(b"http://h/a.gif") + b"\r\n",
                 [b"H/A.GIF"]),
                ("254", b"H\n" + line254 + b"\n" + b_gif,
                 [b"H/DDDDDDDD.GIF", b"H/B.GIF"]),
                ("255", b"H\n" + line254 + b"7\n" + b_gif,
                 [b"H/DDDDDDDD.GIF", b"H/B.GIF"]),
                ("300", b"H\n" + line254 + b"6" * 46 + b"\n" + b_gif,
                 [b"H/DDDDDDDD.GIF", b"H/B.GIF"]),
                # The URL is what the first piece holds of it.
                ("URL cut at 254", b"H\n" + cut + b"\n" + b_gif,
                 [b"H/EEEEEEEE/INDEX.HTM", b"H/B.GIF"]),
                ("Ctrl-Z", b"H\n" + rec(b"http://h/a.gif") + b"\n" +
                 rec(b"http://h/b\x1a.gif") + b"\n",
                 [b"H/A.GIF", b"H/B/INDEX.HTM"]),
                ("hostile lines", b"H\n" + b"\n".join(self.HOSTILE) + b"\n" +
                 rec(b"http://h/caf\xe9\0.gif") + b"\n", [b"H/CAF^^.GIF"]),
                # A NUL in the cached path: that file cannot be opened.
                ("NUL in a path", b"H\n1\t2\t3\t%s\0\thttp://h/n.gif\t6\n"
                 % gif + b_gif, [b"H/B.GIF"])):
            with self.subTest(what):
                c.write("cache/fat", index)
                r = c.run()
                self.assertEqual(r.returncode, 0, r.stdout)
                self.assertTrue(r.stdout.endswith(DONE))
                for name in transferred:
                    self.assertIn(b"/%s ]\n" % name, r.stdout)
                self.assertEqual(r.stdout.count(b"   to    ["),
                                 len(transferred))
                self.assertEqual(b"Can't open file for" in r.stdout,
                                 what == "NUL in a path")
        count("hostile cache index", 9)

    def test_pages(self):
        c = self.case
        c.ini()
        tail = b"x" * 300 + b"\r\n" + b"y" * 254 + b"\n" + b"z" * 255 + \
            b"\r\n" + b"\r\n".join(self.HOSTILE) + b"\r\n"
        # Text enough that the NUL bytes further on do not make the page a
        # binary file: only the first 65,280 bytes decide.
        text = b"<P>" + b"t" * 65280 + b"\n"
        for what, page, want, status in (
                # No recognised tag: as read, DOS line ends aside.
                ("plain", text + tail, text + tail.replace(b"\r\n", b"\n"),
                 0),
                ("Ctrl-Z", b"<P>a\r\n\x1a<A HREF=x>", b"<P>a\n", 0),
                ("value of 300", text + b'<A HREF="' + b"v" * 300 + b'">' +
                 tail, text + b'<A HREF="VVVVVVVV/INDEX.HTM">' +
                 tail.replace(b"\r\n", b"\n"), 0),
                ("hostile value", text + b'<IMG SRC="\0\x80\xff.gif">',
                 text + b'<IMG SRC="^^^.GIF">', 0),
                ("ends inside a tag", text + tail + b"<A HREF=\"x", None,
                 1),
                # A NUL byte early on: no HTML page, copied byte for byte.
                ("NUL at the start", b"<P>" + tail, b"<P>" + tail, 0),
                ("NUL and Ctrl-Z", b"FWS\x1a\0\r\n" * 100,
                 b"FWS\x1a\0\r\n" * 100, 0)):
            with self.subTest(what):
                c.fat([(c.cached("P.HTM", page), "http://h/p.html")])
                r = c.run()
                self.assertEqual(r.returncode, 0, r.stdout)
                self.assertTrue(r.stdout.endswith(DONE))
                self.assertEqual(b"Can't open file for" in r.stdout,
                                 status == 1, r.stdout)
                if want is None:
                    continue
                # A page with a NUL byte is copied, not written as text.
                read = c.read if what.startswith("NUL") else c.read_written
                self.assertEqual(read("www/H/P.HTM"), want)
        count("hostile page", 7)

    def test_hostlist_file(self):
        c = self.case
        c.fat([(c.cached("P", page_bytes([b"x"])), "http://h.com/new.html")])
        self.bookmark_ini()
        lines = [b"+A/" + b"L" * 300, b"+B/" + b"M" * 251, b"+C/" + b"N" * 252,
                 b"\0" * 10, bytes(range(0x80, 0x100)), b"+\xe9/x", b""]
        for what, old, kept in (
                ("LF", b"\n".join(lines) + b"\n", lines),
                ("CR LF", b"\r\n".join(lines) + b"\r\n", lines),
                # What follows a Ctrl-Z is no part of the file.
                ("Ctrl-Z", b"+A/X.HTM\n+B/\x1aY.HTM\n+C/Z.HTM\n",
                 [b"+A/X.HTM", b"+B/"]),
                ("last line without newline", b"+Z/X.HTM\n+A\r", [b"+Z/X.HTM",
                                                                  b"+A\r"])):
            with self.subTest(what):
                c.write(self.list, old)
                r = c.run()
                self.assertEqual(r.returncode, 0, r.stdout)
                self.assertTrue(r.stdout.endswith(DONE))
                # Read back as the next run reads it: every kept line once,
                # in its order, and the new page once.
                new = c.read_written(self.list).replace(b"\r\n",
                                                      b"\n").split(b"\n")
                new = new[:-1] if new[-1] == b"" else new
                self.assertEqual([x for x in new if x != b"+H/NEW.HTM"], kept)
                self.assertEqual(new.count(b"+H/NEW.HTM"), 1)
        count("hostile hostlist", 4)


if __name__ == "__main__":
    unittest.main()
