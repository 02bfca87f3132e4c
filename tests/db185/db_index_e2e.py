"""The DB cache index of the browser's versions 2 to 4, end to end: a cache
whose index.db libdb1 wrote converts to the same tree, pages, hostlist and
bookmark page as the same objects listed in a text fat, in the same order;
the index is found by its names and told by its content; content types and
unreadable parts act as they should. On the built program."""

import os
import shutil
import subprocess
import sys
import unittest

sys.path.insert(0, os.path.join(os.path.dirname(__file__), ".."))
from veska_e2e import BINARY, CaseTest  # noqa: E402

WRITER = os.environ.get("VESKA_DB185_WRITE") or os.path.join(
    os.path.dirname(BINARY), "db185_write")

PAGES = {
    "index": b'<HTML><BODY BACKGROUND="bg.gif">\r\n'
             b'<A HREF="docs/a.html">a</A> <IMG SRC="logo.gif">\r\n'
             b'<A HREF="http://other.example.org/">other</A>\r\n',
    "a": b'<A HREF="../index.html#top">back</A>\r\n',
    "other": b'<P>the other host\r\n',
}


def snapshot(top):
    found = {}
    for dirpath, dirnames, filenames in os.walk(top):
        for name in dirnames:
            found[os.path.relpath(os.path.join(dirpath, name), top) + "/"] = b""
        for name in filenames:
            full = os.path.join(dirpath, name)
            with open(full, "rb") as f:
                found[os.path.relpath(full, top)] = f.read()
    return found


class DbIndexTest(CaseTest):
    def setUp(self):
        super().setUp()
        if not os.path.exists(WRITER):
            self.fail("%s is missing: the DB oracle needs libdb1-compat and "
                      "libdb5.3-dev (scripts/install-deps test)" % WRITER)

    def write_cache(self, folder, records, options="", extra=""):
        """Writes the cached files and, through libdb1, folder/index.db and
        the same objects as folder/fat.txt; records are (url, relative file
        name, bytes, content type or None, last accessed)."""
        os.makedirs(folder, exist_ok=True)
        lines = []
        if options:
            lines.append("options\t" + options)
        for url, name, data, ctype, accessed in records:
            path = os.path.join(folder, name)
            os.makedirs(os.path.dirname(path), exist_ok=True)
            with open(path, "wb") as f:
                f.write(data)
            fields = ["record", "url=" + url, "file=" + name, "relative=1",
                      "accessed=%d" % accessed, "version=3"]
            if ctype is not None:
                fields.append("type=" + ctype)
            lines.append("\t".join(fields))
        lines.append("pair\tkey=INT_DiskCacheSize\tvalue=1234")
        description = os.path.join(folder, "description.txt")
        with open(description, "w") as f:
            f.write("\n".join(lines) + "\n" + extra)
        r = subprocess.run([WRITER, description, os.path.join(folder, "index.db"),
                            "--fat", os.path.join(folder, "fat.txt"),
                            "--fat-prefix", folder + "/"],
                           stdout=subprocess.PIPE, stderr=subprocess.PIPE)
        self.assertEqual(r.returncode, 0, r.stderr)
        os.remove(description)
        return r.stdout

    def run_on(self, run_dir, cache, **keys):
        os.makedirs(os.path.join(run_dir, "www"))
        values = {"CACHEDIR": cache, "LOGDIR": run_dir + "/www", "PRTFLUG": 1,
                  "BOOKM": 1, "BMDIR": run_dir + "/bm.htm",
                  "BMLIST": run_dir + "/list",
                  "REPORT": run_dir + "/report.txt"}
        values.update(keys)
        with open(os.path.join(run_dir, "veska.ini"), "w") as f:
            f.write("".join("%s %s\n" % kv for kv in values.items()))
        r = subprocess.run([BINARY, run_dir + "/"], stdout=subprocess.PIPE,
                           stderr=subprocess.PIPE, cwd=run_dir)
        os.remove(os.path.join(run_dir, "veska.ini"))
        return r

    def records(self):
        # Written in an order the last-accessed times undo; two records of
        # one local name, the later visit staying.
        return [
            ("http://www.example.com/docs/a.html", "12/cacheA.html",
             PAGES["a"], "text/html", 300),
            ("http://www.example.com/", "11/cache0", PAGES["index"],
             "text/html", 100),
            ("http://www.example.com/logo.gif", "13/cacheL.gif", b"GIF89a1",
             "image/gif", 200),
            ("http://www.example.com/bg.gif", "13/cacheB.gif", b"GIF89a2",
             "image/gif", 250),
            ("http://other.example.org/", "14/cacheO", PAGES["other"],
             "text/html", 400),
            ("http://www.example.com/logo.gif?v=2", "13/cacheL2.gif",
             b"GIF89a3", "image/gif", 350),
        ]

    def test_same_copy_as_the_text_index(self):
        c = self.case
        cache = c.path("dbcache")
        self.write_cache(cache, self.records())
        shutil.move(os.path.join(cache, "fat.txt"), c.path("fat.txt"))
        # Once with the DB index found by its name, once with the same
        # objects in a text index named by CACHEINDEX.
        db = self.run_on(c.path("run-db"), cache)
        text = self.run_on(c.path("run-text"), cache,
                           CACHEINDEX=c.path("fat.txt"))
        for r in (db, text):
            self.assertEqual(r.returncode, 0, r.stdout + r.stderr)
        self.assertEqual(db.stdout.replace(c.path("run-db").encode(), b"RUN"),
                         text.stdout.replace(c.path("run-text").encode(),
                                             b"RUN"))
        a = snapshot(c.path("run-db"))
        b = snapshot(c.path("run-text"))
        for tree in (a, b):
            tree.pop("report.txt")
        self.assertEqual(sorted(a), sorted(b))
        for name in a:
            self.assertEqual(
                a[name].replace(c.path("run-db").encode(), b"RUN"),
                b[name].replace(c.path("run-text").encode(), b"RUN"), name)
        # The later visit of the shared name stays.
        self.assertEqual(a["www/EXAMPLE/LOGO.GIF"], b"GIF89a3")
        self.assertIn("www/EXAMPLE/DOCS/A.HTM", a)

    def test_index_names_and_the_content_decides(self):
        c = self.case
        for name in ("fat.db", "FAT.DB", "index.db", "Index.DB"):
            with self.subTest(name):
                cache = c.path("c-" + name)
                self.write_cache(cache, self.records()[:2])
                if name != "index.db":
                    os.rename(os.path.join(cache, "index.db"),
                              os.path.join(cache, name))
                r = self.run_on(c.path("r-" + name), cache)
                self.assertEqual(r.returncode, 0, r.stdout + r.stderr)
                self.assertIn(b"Convert  [ ", r.stdout)
        # A text index named fat.db is read as text: the content decides.
        cache = c.path("text-named-db")
        self.write_cache(cache, self.records()[:1])
        os.remove(os.path.join(cache, "index.db"))
        os.rename(os.path.join(cache, "fat.txt"), os.path.join(cache, "FAT"))
        r = self.run_on(c.path("r-text"), cache)
        self.assertEqual(r.returncode, 0, r.stdout + r.stderr)
        self.assertIn(b"DOCS/A.HTM ]", r.stdout)
        # Nothing found: the error names the failed open of CACHEDIR/fat.
        r = self.run_on(c.path("r-none"), c.path("empty-cache"))
        self.assertEqual(r.returncode, 1)
        self.assertTrue(r.stdout.endswith(b"Can't open netscape's fat file\n"))
        self.assertTrue(r.stderr.startswith(
            b"system:: No such file or directory\nveska: "), r.stderr)

    def test_content_type_decides_what_is_a_page(self):
        c = self.case
        cache = c.path("types")
        # A style sheet whose local name the directory rule makes a page.
        sheet = b"<A HREF=x.html> looks like a tag\r\n"
        self.write_cache(cache, [
            ("http://h.com/style.css", "1/c1", sheet, "text/css", 1),
            ("http://h.com/page.dir", "1/c2", sheet, "text/html; charset=x", 2),
            ("http://h.com/notype.dir", "1/c3", sheet, None, 3)])
        r = self.run_on(c.path("r"), cache)
        self.assertEqual(r.returncode, 0, r.stdout + r.stderr)
        www = c.path("r", "www", "H")
        with open(os.path.join(www, "STYLE.CSS", "INDEX.HTM"), "rb") as f:
            self.assertEqual(f.read(), sheet)  # copied byte for byte
        with open(os.path.join(www, "PAGE.DIR", "INDEX.HTM"), "rb") as f:
            self.assertNotEqual(f.read(), sheet)  # converted
        with open(os.path.join(www, "NOTYPE.DIR", "INDEX.HTM"), "rb") as f:
            self.assertNotEqual(f.read(), sheet)  # no type: by its name

    def test_unreadable_records_end_the_run_after_the_bookmark_work(self):
        c = self.case
        cache = c.path("broken")
        self.write_cache(cache, self.records()[:2], extra=(
            "record\turl=http://h.com/cut.gif\tfile=1/x\trelative=1\t"
            "accessed=5\tversion=3\tcut=20\n"))
        r = self.run_on(c.path("r"), cache)
        self.assertEqual(r.returncode, 1, r.stdout)
        self.assertTrue(r.stdout.endswith(b"file read error\n"), r.stdout)
        self.assertTrue(os.path.exists(c.path("r", "bm.htm")))
        with open(c.path("r", "report.txt"), "rb") as f:
            report = f.read()
        self.assertIn(b"Unreadable parts of the DB index: 1\n  record ", report)


if __name__ == "__main__":
    unittest.main()
