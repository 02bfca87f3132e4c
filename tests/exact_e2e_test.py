"""Exact whatever the run shape: every table runs with JOBS 1, 8 and the
default (one worker a core) and gets one outcome. A fatal error leaves the
tree one worker leaves (no file or folder of a later record, an earlier
run's file such a record would replace kept); a cached file inside LOGDIR is
read as the earlier records left it, however its path is spelled; no link
inside LOGDIR is followed; a FIFO never blocks a run; two runs never share a
LOGDIR or a BMLIST; the run's own files never name its inputs or each other;
a page whose cached file is missing is still listed. On the built program."""

import fcntl
import os
import re
import shutil
import signal
import socket
import subprocess
import sys
import unittest

from veska_e2e import BINARY, WINDOWS, BookmarkCaseTest, Case

# None: JOBS left out, so the default (0, one worker a core).
JOBS = (1, 8, None)
START = b"Log making in progress.\n\n"
DONE = b"Done.\n"
# A run that blocks never ends; one that works ends in milliseconds.
NO_BLOCK_SECONDS = 5


def snapshot(top):
    """Every folder and file below `top` with its bytes."""
    found = {}
    for dirpath, dirnames, filenames in os.walk(top):
        for name in dirnames:
            full = os.path.join(dirpath, name)
            found[os.path.relpath(full, top) + "/"] = (
                b"-> " + os.readlink(full).encode()
                if os.path.islink(full) else b"")
        for name in filenames:
            full = os.path.join(dirpath, name)
            with open(full, "rb") as f:
                found[os.path.relpath(full, top)] = f.read()
    return found


def fnv1a(data):
    h = 0xcbf29ce484222325
    for b in data:
        h = ((h ^ b) * 0x100000001b3) & 0xFFFFFFFFFFFFFFFF
    return h


def lock_path(tmpdir, name):
    return os.path.join(tmpdir, "veska-%s.lock" % name)


def logdir_lock(tmpdir, logdir):
    st = os.stat(logdir)
    return lock_path(tmpdir, "%x-%x" % (st.st_dev, st.st_ino))


def bmlist_lock(tmpdir, bmlist):
    real = os.path.realpath(bmlist)
    st = os.stat(os.path.dirname(real))
    return lock_path(tmpdir, "%x-%x-%x" % (
        st.st_dev, st.st_ino, fnv1a(os.path.basename(real).encode())))


class ExactCase(BookmarkCaseTest):
    def each_jobs(self):
        """A fresh case for each JOBS value: (jobs, case, ini keys)."""
        for jobs in JOBS:
            case = Case()
            self.addCleanup(case.cleanup)
            yield jobs, case, {"JOBS": jobs}


class FatalErrorTest(ExactCase):
    """Record 20 of 60 ends the run. Records 0-19 are written; records
    21-59 leave no file or folder, and those an earlier run wrote stay as
    it wrote them; stdout, stderr and the exit are one worker's."""

    def make(self, case, failing, earlier_run):
        records = []
        for i in range(60):
            if i == 20:
                records.append(failing(case))
                continue
            data = (b"new %d " % i) * (1 + i * 37)
            gif = case.cached("F%d.GIF" % i, data)
            # The odd ones were in the earlier run; the even ones are new.
            records.append((gif, "http://%s%d/d/f.gif"
                            % ("old" if i % 2 else "new", i)))
        if earlier_run:
            old = []
            for i in range(1, 60, 2):
                gif = case.cached("O%d.GIF" % i, b"old %d" % i)
                old.append((gif, "http://old%d/d/f.gif" % i))
            case.fat(old)
            case.ini(JOBS=1)
            r = case.run()
            self.assertEqual(r.returncode, 0, r.stdout)
        case.fat(records)

    def check_tree(self, case):
        tree = snapshot(case.www)
        for i in range(60):
            host = ("OLD%d" if i % 2 else "NEW%d") % i
            name = host + "/D/F.GIF"
            if i < 20:
                self.assertEqual(tree.get(name), (b"new %d " % i) * (1 + i * 37))
            elif i > 20 and i % 2:
                self.assertEqual(tree.get(name), b"old %d" % i, name)
            elif i > 20:
                self.assertNotIn(host + "/", tree)
        self.assertEqual([n for n in tree if ".veska" in n], [])
        return tree

    def test_fatal_errors_leave_one_workers_tree(self):
        def folder_over_file(case):
            case.write("www/BLOCKED", b"a file where a folder must go")
            return (case.cached("B.GIF", b"GIF89a"), "http://blocked/x/f.gif")

        def file_over_folder(case):
            os.makedirs(case.path("www", "BLOCKED", "F.GIF"))
            return (case.cached("B.GIF", b"GIF89a"), "http://blocked/f.gif")

        def too_large(case):
            return (case.cached("B.GIF", b"GIF89a" + bytes(300000)),
                    "http://blocked/f.gif")

        rows = (("folder-over-file", folder_over_file, None,
                 b"Can't make directory\n"),
                ("file-over-folder", file_over_folder, None,
                 b"Can't open file\n"),
                ("full-disk", too_large, 200000, b"file write error\n"))
        for key, failing, limit, message in rows:
            if not self.applies(key):
                continue
            outcomes = []
            for jobs, case, keys in self.each_jobs():
                self.make(case, failing, earlier_run=True)
                case.ini(PRTFLUG=1, **keys)
                r = case.run(file_size_limit=limit)
                self.assertEqual(r.returncode, 1, r.stdout[-400:])
                self.assertTrue(r.stdout.endswith(message), r.stdout[-400:])
                tree = self.check_tree(case)
                root = case.root.encode()
                # The free room the hint tells changes between the runs.
                stderr = re.sub(rb"[0-9,]+ bytes free", b"N bytes free",
                                r.stderr.replace(root, b"ROOT"))
                outcomes.append((r.stdout.replace(root, b"ROOT"), stderr,
                                 tree))
            with self.subTest(key):
                for other in outcomes[1:]:
                    self.assertEqual(other[0], outcomes[0][0])
                    self.assertEqual(other[1], outcomes[0][1])
                    self.assertEqual(sorted(other[2]), sorted(outcomes[0][2]))
                    self.assertEqual(other[2], outcomes[0][2])


class OneFileTest(ExactCase):
    """300 records of one local file: the last one that wrote it wins, also
    when the last ones write nothing or the run ends between them (workers
    keep a file unplaced while a later record of it is in flight)."""

    def test_the_last_record_that_wrote_wins(self):
        def fat(case, last_missing, failing_at):
            records = []
            for i in range(300):
                if i == failing_at:
                    case.write("www/BLOCKED", b"a file")
                    records.append((case.cached("B.GIF", b"x"),
                                    "http://blocked/x/f.gif"))
                    continue
                gif = (case.path("cache", "gone.gif") if i >= last_missing
                       else case.cached("%d.GIF" % i, b"copy %d" % i))
                records.append((gif, "http://h/one.gif"))
            case.fat(records)

        rows = (("last-wrote", 300, None, b"copy 299", 0),
                ("last-missing", 290, None, b"copy 289", 0),
                ("run-ends", 300, 150, b"copy 149", 1))
        for key, last_missing, failing_at, expected, status in rows:
            for jobs, case, keys in self.each_jobs():
                with self.subTest(key, jobs=jobs):
                    fat(case, last_missing, failing_at)
                    case.ini(**keys)
                    r = case.run()
                    self.assertEqual(r.returncode, status, r.stdout[-300:])
                    self.assertEqual(case.read("www/H/ONE.GIF"), expected)
                    self.assertEqual(os.listdir(case.path("www", "H")),
                                     ["ONE.GIF"])


class CachedInsideLogdirTest(ExactCase):
    """Record 1 replaces LOGDIR/H/SRC.GIF of an earlier run by a large file;
    record 2's cached file is that file, spelled another way: it is copied
    as record 1 left it."""

    def test_every_spelling_reads_what_the_earlier_record_wrote(self):
        big = bytes(range(256)) * 4096  # 1 MiB
        spellings = (
            ("relative", lambda c: "www/H/SRC.GIF"),
            ("dot", lambda c: c.www + "/./H/SRC.GIF"),
            ("double-slash", lambda c: c.www + "//H//SRC.GIF"),
            ("dot-dot", lambda c: c.www + "/H/../H/SRC.GIF"),
            ("linked-folder", lambda c: (os.symlink(c.www, c.path("alias")),
                                         c.path("alias", "H", "SRC.GIF"))[1]),
            ("linked-file", lambda c: (os.symlink(
                c.path("www", "H", "SRC.GIF"), c.path("cache", "L.GIF")),
                c.path("cache", "L.GIF"))[1]),
            # A folder of more links than one read of it keeps track of:
            # each of its files is looked at.
            ("linked-file-among-many", lambda c: (
                [os.symlink(c.path("nowhere"), c.path("cache", "X%03d" % i))
                 for i in range(100)],
                os.symlink(c.path("www", "H", "SRC.GIF"),
                           c.path("cache", "L.GIF")),
                c.path("cache", "L.GIF"))[2]),
        )
        for key, spell in spellings:
            if not self.applies(key):
                continue
            for jobs, case, keys in self.each_jobs():
                with self.subTest(key, jobs=jobs):
                    os.makedirs(case.path("www", "H"))
                    case.write("www/H/SRC.GIF", b"old!")
                    new = case.cached("NEW.GIF", big)
                    case.fat([(new, "http://h/src.gif"),
                              (spell(case), "http://h/copy.gif")])
                    case.ini(**keys)
                    r = case.run()
                    self.assertEqual(r.returncode, 0, r.stdout)
                    self.assertEqual(case.read("www/H/COPY.GIF"), big)


class FolderLinkTest(ExactCase):
    """A link to a folder inside LOGDIR is never followed: the record is
    refused with its line, nothing appears where the link points, and the
    walk goes on."""

    def test_a_folder_link_in_the_tree_is_refused(self):
        for where in ("EXAMPLE", "EXAMPLE/SUB"):
            for jobs, case, keys in self.each_jobs():
                with self.subTest(where, jobs=jobs):
                    elsewhere = case.path("elsewhere")
                    os.makedirs(elsewhere)
                    os.makedirs(os.path.dirname(
                        os.path.join(case.www, where)), exist_ok=True)
                    os.symlink(elsewhere, os.path.join(case.www, where))
                    gif = case.cached("A.GIF", b"GIF89a")
                    url = "http://example/%sa.gif" % (
                        "sub/" if "/" in where else "")
                    case.fat([(gif, url), (gif, "http://other/b.gif")])
                    case.ini(**keys)
                    r = case.run()
                    self.assertEqual(r.returncode, 0, r.stdout)
                    self.assertIn(b"Not transferred [ %s ]: a folder of its "
                                  b"path is a symbolic link\n" % url.encode(),
                                  r.stdout)
                    self.assertEqual(os.listdir(elsewhere), [])
                    self.assertTrue(os.path.islink(
                        os.path.join(case.www, where)))
                    self.assertEqual(case.read("www/OTHER/B.GIF"), b"GIF89a")

    def test_a_dangling_link_is_refused_too(self):
        for jobs, case, keys in self.each_jobs():
            os.symlink(case.path("nowhere"), case.path("www", "H"))
            case.fat([(case.cached("A.GIF", b"x"), "http://h/a/x.gif")])
            case.ini(**keys)
            r = case.run()
            self.assertEqual(r.returncode, 0, r.stdout)
            self.assertIn(b"a folder of its path is a symbolic link", r.stdout)
            self.assertFalse(os.path.exists(case.path("nowhere")))


class NoBlockingTest(ExactCase):
    """A FIFO in each of the seven places ends the run at once with a
    message naming it; a device or a /proc file as a cached file is told or
    copied as read."""

    def run_quickly(self, case, **kwargs):
        return case.run(timeout=NO_BLOCK_SECONDS, **kwargs)

    def test_a_fifo_in_each_place(self):
        def cached_file(case, keys):
            fifo = case.path("cache", "F.GIF")
            os.mkfifo(fifo)
            case.fat([(fifo, "http://h/f.gif")])
            case.ini(REPORT=case.path("report.txt"), **keys)
            r = self.run_quickly(case)
            self.assertEqual(r.returncode, 0, r.stdout)
            self.assertIn(b"Can't open file for [ %s/H/F.GIF ]\n"
                          % case.www.encode(), r.stdout)
            self.assertIn(b"the first: %s" % fifo.encode(), r.stderr)
            self.assertIn(b"the cached file is a FIFO, not a file",
                          case.read("report.txt"))

        def page(case, keys):
            fifo = case.path("cache", "P.HTM")
            os.mkfifo(fifo)
            case.fat([(fifo, "http://h/p.html")])
            case.ini(**keys)
            r = self.run_quickly(case)
            self.assertEqual(r.returncode, 0, r.stdout)
            self.assertIn(b"Can't open file for [ %s/H/P.HTM ]\n"
                          % case.www.encode(), r.stdout)

        def index(case, keys):
            fifo = case.path("cache", "fat")
            os.mkfifo(fifo)
            case.ini(**keys)
            r = self.run_quickly(case)
            self.assertEqual(r.returncode, 1, r.stdout)
            self.assertTrue(r.stdout.endswith(
                b"Can't open netscape's fat file\n"), r.stdout)
            self.assertIn(b"veska: the cache index %s is a FIFO, not a file\n"
                          % fifo.encode(), r.stderr)

        def ini(case, keys):
            fifo = case.path("veska.ini")
            os.mkfifo(fifo)
            r = self.run_quickly(case)
            self.assertEqual(r.returncode, 1, r.stdout)
            self.assertTrue(r.stdout.endswith(b"Can't open veska.ini\n"))
            self.assertIn(b"veska: veska.ini %s is a FIFO, not a file\n"
                          % fifo.encode(), r.stderr)

        def destination(case, keys):
            os.makedirs(case.path("www", "H"))
            fifo = case.path("www", "H", "F.GIF")
            os.mkfifo(fifo)
            case.fat([(case.cached("F.GIF", b"GIF89a"), "http://h/f.gif")])
            case.ini(**keys)
            r = self.run_quickly(case)
            self.assertEqual(r.returncode, 0, r.stdout)
            # Replaced by the file, never written through.
            self.assertEqual(case.read(fifo), b"GIF89a")

        def output(key):
            def check(case, keys):
                fifo = case.path("out.fifo")
                os.mkfifo(fifo)
                case.fat([(case.cached("P.HTM", b"<p>"), "http://h/p.html")])
                values = {"BOOKM": 1, "BMLIST": case.path("list"),
                          "BMDIR": case.path("bm.htm")}
                values[key] = fifo
                case.ini(**values, **keys)
                r = self.run_quickly(case)
                self.assertEqual(r.returncode, 1, r.stdout)
                self.assertIn(b"veska: %s %s is a FIFO, not a file: choose a "
                              b"file\n" % (key.encode(), fifo.encode()),
                              r.stderr)
                self.assertEqual(case.tree(), [])
            return check

        for key, row in (("cached-file", cached_file), ("page", page),
                         ("index", index), ("veska.ini", ini),
                         ("destination", destination),
                         ("BMLIST", output("BMLIST")),
                         ("REPORT", output("REPORT"))):
            if not self.applies(key):
                continue
            for jobs, case, keys in self.each_jobs():
                with self.subTest(key, jobs=jobs):
                    row(case, keys)

    def test_devices_and_proc_files_as_cached_files(self):
        if not self.applies("devices"):
            return
        with open("/proc/version", "rb") as f:
            version = f.read()
        for jobs, case, keys in self.each_jobs():
            sock = socket.socket(socket.AF_UNIX)
            self.addCleanup(sock.close)
            sock.bind(case.path("cache", "S.GIF"))
            case.fat([("/dev/zero", "http://h/zero.gif"),
                      (case.path("cache", "S.GIF"), "http://h/s.gif"),
                      (case.cache, "http://h/folder.gif"),
                      ("/proc/version", "http://h/version.txt")])
            case.ini(REPORT=case.path("report.txt"), BOOKM=1,
                     BMLIST="/dev/null", BMDIR=case.path("bm.htm"), **keys)
            r = self.run_quickly(case)
            self.assertEqual(r.returncode, 0, r.stdout + r.stderr)
            for name in (b"ZERO.GIF", b"S.GIF", b"FOLDER.GIF"):
                self.assertIn(b"Can't open file for [ %s/H/%s ]"
                              % (case.www.encode(), name), r.stdout)
            report = case.read("report.txt")
            for kind in (b"a character device", b"a socket", b"a folder"):
                self.assertIn(b"the cached file is %s, not a file" % kind,
                              report)
            # Size 0 by stat, bytes on reading: copied to its end.
            self.assertEqual(case.read("www/H/VERSION.TXT"), version)


class TwoRunsTest(ExactCase):
    """One run at a time per LOGDIR and per BMLIST; the lock lives outside
    the tree (in TMPDIR) and goes with the run."""

    def setUp(self):
        super().setUp()
        self.tmp = self.case.path("tmp")
        os.makedirs(self.tmp)
        self.env = {"TMPDIR": self.tmp}

    def hold(self, path):
        """Takes the program's lock at `path` as another run would."""
        fd = os.open(path, os.O_RDWR | os.O_CREAT, 0o600)
        self.addCleanup(os.close, fd)
        fcntl.lockf(fd, fcntl.LOCK_EX | fcntl.LOCK_NB)
        return fd

    def test_a_held_lock_stops_the_second_run(self):
        c = self.case
        page = c.cached("P.HTM", b"<p>a page")
        c.fat([(page, "http://h/p.html")])
        self.write_list = c.write("hostlist.txt", b"+http://x/ X\n")
        for key in ("LOGDIR", "BMLIST"):
            with self.subTest(key):
                self.bookmark_ini()
                path = (logdir_lock(self.tmp, c.www) if key == "LOGDIR"
                        else bmlist_lock(self.tmp, self.list))
                fd = self.hold(path)
                r = c.run(env=self.env)
                self.assertEqual(r.returncode, 1, r.stdout)
                named = c.www if key == "LOGDIR" else self.list
                self.assertIn(b"veska: %s %s is in use by another run "
                              b"(process %d)\n" % (key.encode(),
                                                   named.encode(),
                                                   os.getpid()), r.stderr)
                self.assertNotIn(START, r.stdout)
                self.assertEqual(c.tree(), [])
                self.assertEqual(c.read(self.list), b"+http://x/ X\n")
                fcntl.lockf(fd, fcntl.LOCK_UN)
        # Free again: the run is done and leaves no lock file anywhere (it
        # removes the ones this test made, too).
        r = c.run(env=self.env)
        self.assertEqual(r.returncode, 0, r.stdout + r.stderr)
        self.assertEqual(c.tree(), ["H/", "H/P.HTM"])
        self.assertEqual(os.listdir(self.tmp), [])

    def test_the_system_releases_the_lock_of_a_run_that_died(self):
        c = self.case
        c.fat([(c.cached("A.GIF", b"GIF89a"), "http://h/a.gif")])
        c.ini()
        holder = subprocess.Popen(
            [sys.executable, "-c",
             "import fcntl, os, sys, time\n"
             "fd = os.open(sys.argv[1], os.O_RDWR | os.O_CREAT, 0o600)\n"
             "fcntl.lockf(fd, fcntl.LOCK_EX)\n"
             "print('held', flush=True)\n"
             "time.sleep(600)\n", logdir_lock(self.tmp, c.www)],
            stdout=subprocess.PIPE)
        self.assertEqual(holder.stdout.readline(), b"held\n")
        r = c.run(env=self.env)
        self.assertIn(b"(process %d)" % holder.pid, r.stderr)
        holder.send_signal(signal.SIGKILL)
        holder.wait()
        holder.stdout.close()
        self.assertFalse(os.path.exists(c.path("www", "H")))
        r = c.run(env=self.env)
        self.assertEqual(r.returncode, 0, r.stdout + r.stderr)

    def test_two_runs_at_once_on_one_bmlist_lose_no_entry(self):
        c = self.case
        runs = []
        for name in ("a", "b"):
            folder = c.path(name)
            os.makedirs(os.path.join(folder, "www"))
            fat = os.path.join(folder, "fat")
            with open(fat, "w") as f:
                f.write("index\n")
                for i in range(30):
                    page = os.path.join(folder, "p%d.htm" % i)
                    with open(page, "w") as p:
                        p.write("<p>%s %d" % (name, i))
                    f.write("1\t2\t3\t%s\thttp://%s%d/p.html\t6\n"
                            % (page, name, i))
            with open(os.path.join(folder, "veska.ini"), "wb") as f:
                f.write(c.to_program((
                    "CACHEDIR %s\nCACHEINDEX %s\nLOGDIR %s/www\nBOOKM 1\n"
                    "BMLIST %s\nBMDIR %s/bm.htm\n"
                    % (folder, fat, folder, self.list, folder)).encode()))
            with open(fat, "rb") as f:
                index = c.to_program(f.read())
            with open(fat, "wb") as f:
                f.write(index)
            runs.append(folder)
        env = dict(os.environ, TMPDIR=self.tmp)
        for _ in range(20):
            if os.path.exists(self.list):
                os.remove(self.list)
            for folder in runs:
                shutil.rmtree(os.path.join(folder, "www"))
                os.makedirs(os.path.join(folder, "www"))
            started = [subprocess.Popen(
                [BINARY, c.to_program((folder + "/").encode()).decode()],
                stdout=subprocess.PIPE, stderr=subprocess.PIPE, env=env)
                       for folder in runs]
            done = []
            for folder, p in zip(runs, started):
                out, err = p.communicate()
                if WINDOWS:
                    out = c.from_program(c.from_crlf(out))
                    err = c.from_program(c.from_crlf(err))
                if p.returncode == 0:
                    self.assertTrue(out.endswith(DONE), out)
                    done.append(os.path.basename(folder))
                else:
                    self.assertEqual(p.returncode, 1, out + err)
                    self.assertIn(b"veska: BMLIST %s is in use by another run"
                                  % self.list.encode(), err)
                    self.assertEqual(os.listdir(
                        os.path.join(folder, "www")), [])
            self.assertTrue(done)
            listed = c.read_written(self.list)
            for name in done:
                for i in range(30):
                    self.assertIn(b"+%s%d/P.HTM\n" % (name.upper().encode(), i),
                                  listed)
            for name in {"a", "b"} - set(done):
                self.assertNotIn(b"+%s0/" % name.upper().encode(), listed)


class OutputAliasTest(ExactCase):
    """REPORT, BMLIST and BMDIR never name veska.ini, the cache index, a
    cached file or each other, however spelled; the clash stops the run
    before the file is written."""

    def test_each_alias_pair_stops_the_run(self):
        def rows(case):
            ini = case.path("veska.ini")
            fat = case.path("cache", "fat")
            page = case.path("cache", "P.HTM")
            if not WINDOWS:
                os.symlink(ini, case.path("ini-link"))
            return (
                ("REPORT", ini, b"REPORT names veska.ini %s" % ini.encode()),
                ("REPORT", fat, b"REPORT names the cache index %s"
                 % fat.encode()),
                ("REPORT", case.path("ini-link"), b"REPORT names veska.ini"),
                ("BMLIST", case.root + "/./veska.ini",
                 b"BMLIST names veska.ini"),
                ("BMLIST", fat, b"BMLIST names the cache index"),
                ("BMDIR", fat, b"BMDIR names the cache index"),
                ("BMLIST=REPORT", case.path("same.txt"),
                 b"BMLIST names REPORT %s" % case.path("same.txt").encode()),
                ("BMDIR=BMLIST", case.path("same.txt"),
                 b"BMDIR names BMLIST %s" % case.path("same.txt").encode()),
                ("BMDIR", page, b"BMDIR names the cached file %s"
                 % page.encode()),
            )

        for index in range(9):
            if index == 2 and not self.applies("link"):
                continue
            for jobs, case, keys in self.each_jobs():
                case.cached("P.HTM", b"<p>cached page")
                case.fat([(case.path("cache", "P.HTM"), "http://h/p.html")])
                case.ini(**keys)  # so that the alias rows can name it
                key, path, hint = rows(case)[index]
                values = {"BOOKM": 1, "BMLIST": case.path("list"),
                          "BMDIR": case.path("bm.htm")}
                if key == "BMLIST=REPORT":
                    values.update(BMLIST=path, REPORT=path)
                elif key == "BMDIR=BMLIST":
                    values.update(BMDIR=path, BMLIST=path)
                else:
                    values[key] = path
                case.ini(**values, **keys)
                with self.subTest(key=key, path=path, jobs=jobs):
                    before = snapshot(case.root)
                    r = case.run()
                    self.assertEqual(r.returncode, 1, r.stdout)
                    self.assertNotIn(DONE, r.stdout)
                    self.assertIn(b"veska: " + hint, r.stderr)
                    self.assertIn(b": choose another file\n", r.stderr)
                    after = snapshot(case.root)
                    for name, data in before.items():
                        if not name.startswith("www/"):
                            self.assertEqual(after.get(name), data, name)

    def test_a_record_whose_file_is_the_hostlist_is_refused(self):
        for jobs, case, keys in self.each_jobs():
            os.makedirs(case.path("www", "H"))
            bmlist = case.write("www/H/LIST.TXT", b"+http://x/ X\n")
            case.fat([(case.cached("L.TXT", b"not a list"),
                       "http://h/list.txt"),
                      (case.cached("P.HTM", b"<p>"), "http://h/p.html")])
            case.ini(BOOKM=1, BMLIST=bmlist, BMDIR=case.path("bm.htm"),
                     **keys)
            r = case.run()
            self.assertEqual(r.returncode, 0, r.stdout)
            self.assertIn(b"Not transferred [ http://h/list.txt ]: its file "
                          b"is BMLIST %s\n" % bmlist.encode(), r.stdout)
            self.assertEqual(case.read_written(bmlist),
                             b"+H/P.HTM\n+http://x/ X\n")


class MissingPageTest(ExactCase):
    def test_a_missing_page_is_listed_and_a_nul_page_is_not(self):
        for jobs, case, keys in self.each_jobs():
            nul = case.cached("N.HTM", b"<p>\0binary")
            case.fat([(case.path("cache", "GONE.HTM"), "http://gone/p.html"),
                      (nul, "http://binary/p.html")])
            case.ini(BOOKM=1, BMLIST=case.path("list"),
                     BMDIR=case.path("bm.htm"), **keys)
            r = case.run()
            self.assertEqual(r.returncode, 0, r.stdout)
            listed = case.read_written("list")
            self.assertIn(b"+GONE/P.HTM\n", listed, jobs)
            self.assertNotIn(b"BINARY/", listed, jobs)


if __name__ == "__main__":
    unittest.main()
