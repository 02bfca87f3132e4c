"""Every way a record travels gives one copy: a generated cache (collisions,
a missing cached file, a page that ends inside a tag, refused records, a
Ctrl-Z, bookmark mode with an earlier hostlist, REPORT, PRTFLUG 1) runs
through each mode (the default rules, RESOLVE 1) with JOBS 1 and 8 and from
the text index and the same records in a DB index. A mode's four runs give
byte for byte the same tree, standard output and error, exit status,
hostlist, bookmark page and report, and each mode's output equals what the
program gave before its record path was restructured (kept in
tests/data/record_path/, written by that program with --regenerate). On the
built program; under wine (VESKA_WINDOWS=1) from the text index alone.

    record_path_e2e_test.py                      the test
    record_path_e2e_test.py --regenerate VESKA   writes the fixture from a
                                                 run of the program VESKA
"""

import argparse
import hashlib
import os
import re
import shutil
import subprocess
import sys
import unittest

from veska_e2e import BINARY, WINDOWS, Case, CaseTest, windows_path

ROOT = os.path.abspath(os.path.join(os.path.dirname(__file__), ".."))
sys.path.insert(0, os.path.join(ROOT, "scripts"))
import gen_cache  # noqa: E402

FIXTURE = os.path.join(ROOT, "tests", "data", "record_path")
WRITER = os.environ.get("VESKA_DB185_WRITE") or os.path.join(
    os.path.dirname(BINARY), "db185_write")

SEED = 22
ORDINARY = 36  # pages and images drawn by gen_cache's generator
MODES = {"default": 0, "resolve": 1}
# The text index is read in pieces of 254 bytes: a longer line would be two
# records there and one in the DB index.
MAX_LINE = 253


def special_records():
    """(URL, bytes or None for a missing file, content type) of the cases
    that matter; they are mixed into the ordinary records at fixed places."""
    return [
        # Two long names that share one 8.3 name (CHAPART1.HTM), and an image
        # whose query string gives it its neighbour's name: the later record
        # takes the file in the default mode, RESOLVE renames it.
        ("http://www.example.com/docs/chapter-one-part1.html",
         b"<HTML><BODY><H1>One</H1>\r\n<A HREF=\"chapter-two-part1.html\">"
         b"next</A> <IMG SRC=\"../images/logo.gif\">\r\n</BODY></HTML>\r\n",
         "text/html"),
        ("http://www.example.com/docs/chapter-two-part1.html",
         b"<HTML><BODY><H1>Two</H1>\r\n<A HREF=\"chapter-one-part1.html\">"
         b"back</A> <IMG SRC=\"/images/logo.gif?v=2\">\r\n</BODY></HTML>\r\n",
         "text/html"),
        ("http://www.example.com/images/logo.gif",
         b"GIF89a\x01\x00\x01\x00first", "image/gif"),
        ("http://www.example.com/images/logo.gif?v=2",
         b"GIF89a\x01\x00\x01\x00second", "image/gif"),
        # The index names a file the cache does not hold.
        ("http://www.example.com/docs/gone.gif", None, "image/gif"),
        # Broken off inside a tag: written in part, told as not opened.
        ("http://news.daily-planet.org/cut.html",
         b"<HTML><BODY>\r\n<P>cut <A HREF=\"next.html\">next</A> <IMG SRC=\"p",
         "text/html"),
        # The default rules stop the copy at a Ctrl-Z; RESOLVE keeps it.
        ("http://www.univ-west.edu/ctrlz.html",
         b"<P>before <A HREF=\"a.html\">a</A>\r\n"
         b"\x1a<A HREF=\"b.html\">b</A>\r\n",
         "text/html"),
        # Climbs above LOGDIR by the naming rules; a browser's parser drops
        # the dot segments, so RESOLVE writes it.
        ("http://www.example.com/../../up.gif",
         b"GIF89a\x01\x00\x01\x00up", "image/gif"),
        # A port no parser takes: both modes map the URL as written and
        # refuse its ".." parts.
        ("http://www.example.com:99999/../../x.gif",
         b"GIF89a\x01\x00\x01\x00x", "image/gif"),
        # A file that is no image or page: copied in both forms.
        ("http://ftp.archive.net/pub/readme.txt",
         b"Read me.\r\nSecond line.\r\n", "text/plain"),
    ]


def generate(cache):
    """Writes the cached files into `cache` and returns the records, in the
    order they are transferred, as (URL, file name relative to the cache,
    bytes or None, content type); deterministic from SEED."""
    gen = gen_cache.Generator(SEED, ORDINARY)
    rng = gen.rng
    records = []
    used = set()
    while len(records) < ORDINARY:
        if rng.random() < 0.6:
            ext, magic = rng.choice(gen_cache.IMAGE_KINDS)
            url = gen.file_url(ext)
            data = gen.binary(magic, gen_cache.log_size(rng, 64, 2048, False))
            ctype = "image/" + ext[1:]
        else:
            url, site = gen.page_url()
            data = gen.page(url, site,
                            gen_cache.log_size(rng, 200, 1200, False))
            ctype = "text/html"
        if url not in used:  # one URL, one DB key
            used.add(url)
            records.append((url, data, ctype))
    specials = special_records()
    step = len(records) // len(specials)
    for k, (url, data, ctype) in enumerate(specials):
        records.insert(k * (step + 1) + 2, (url, data, ctype))
    # A home page first: it links to every object, so that both modes
    # rewrite links to files that exist, were renamed or were never written.
    links = []
    for url, _, ctype in records:
        tag = '<A HREF="%s">' if ctype == "text/html" else '<IMG SRC="%s">'
        links.append(tag % url.replace("http://www.example.com/", "", 1))
    home = ("<HTML><HEAD><TITLE>Home</TITLE></HEAD><BODY>\r\n" +
            "".join("<LI>%s\r\n" % link for link in links) +
            "</BODY></HTML>\r\n").encode("latin-1")
    records.insert(0, ("http://www.example.com/", home, "text/html"))
    out = []
    for number, (url, data, ctype) in enumerate(records):
        name = "%02X/M%03d" % (number % 4, number)
        if data is not None:
            path = os.path.join(cache, name)
            os.makedirs(os.path.dirname(path), exist_ok=True)
            with open(path, "wb") as f:
                f.write(data)
        out.append((url, name, data, ctype))
    return out


def text_index(cache, records):
    """The text index of `records` (bytes), its cached files named below
    `cache`: a header line, then number, date, length, cached file, URL and
    content type, tab-separated."""
    lines = [b"VESKA record path cache, the same records as index.db"]
    for number, (url, name, data, ctype) in enumerate(records):
        line = ("%d\t%d\t%d\t%s/%s\t%s\t%s" % (
            number + 1, 820000000 + 60 * number,
            0 if data is None else len(data), cache, name, url,
            ctype)).encode("latin-1")
        if len(line) > MAX_LINE:
            raise AssertionError("an index line over %d bytes (a shorter "
                                 "TMPDIR helps): %r" % (MAX_LINE, line))
        lines.append(line)
    return b"\n".join(lines) + b"\n"


def write_db_index(cache, records):
    """cache/index.db through libdb1. The records get increasing
    last-accessed times, so that the DB index transfers them in the order
    the text index lists them."""
    lines = []
    for number, (url, name, _, ctype) in enumerate(records):
        lines.append("\t".join(["record", "url=" + url, "file=" + name,
                                "relative=1", "type=" + ctype,
                                "accessed=%d" % (820000000 + 60 * number),
                                "version=3"]))
    r = subprocess.run([WRITER, "-", os.path.join(cache, "index.db")],
                       input=("\n".join(lines) + "\n").encode("latin-1"),
                       stdout=subprocess.PIPE, stderr=subprocess.PIPE)
    if r.returncode != 0:
        raise AssertionError("db185_write: %s" % r.stderr.decode())
    # What libdb1 reads back, in the order it is transferred.
    got = [line.split(b"\t")[-1].decode("latin-1")
           for line in r.stdout.split(b"\n") if line.startswith(b"record\t")]
    if got != [url for url, _, _, _ in records]:
        raise AssertionError("index.db holds its records in another order: "
                             "%r" % got)


def make_cache(case, forms):
    """The cache (case/cache, with index.db when "db" is in `forms`) and its
    text index case/fat.txt as the program is given it; returns what the
    fixture keeps of them (input_manifest)."""
    cache = case.cache
    records = generate(cache)
    fat = text_index(cache, records)
    case.write("fat.txt", case.to_program(fat))
    if "db" in forms:
        write_db_index(cache, records)
    return input_manifest(cache, fat)


def read_tree(top):
    """{relative path: bytes} of every file below `top`, folders with a
    trailing "/" and None."""
    found = {}
    for dirpath, dirnames, filenames in os.walk(top):
        for name in dirnames:
            folder = os.path.relpath(os.path.join(dirpath, name), top)
            found[folder + "/"] = None
        for name in filenames:
            full = os.path.join(dirpath, name)
            with open(full, "rb") as f:
                found[os.path.relpath(full, top)] = f.read()
    return found


def kept_verbatim(path):
    """True for the files whose text the fixture keeps: the hostlist, the
    bookmark page, the report and every page below LOGDIR."""
    return path in ("list", "bm.htm", "report.txt") or (
        path.startswith("www/") and path.endswith(".HTM"))


def is_text(mode, path):
    """True for what the program writes as text, with the system's line
    ends: the hostlist, the bookmark page, the report and, by the default
    rules, the converted pages (RESOLVE keeps a page's bytes as they are)."""
    return path in ("list", "bm.htm", "report.txt") or (
        mode == "default" and path.endswith(".HTM"))


class Run:
    """One run of `binary` in case/NAME: its exit status, standard output
    and error and every file in its folder (LOGDIR www/, the hostlist list,
    the bookmark page bm.htm and its pictures, report.txt), read back in the
    Linux program's form (veska_e2e.Case) with the paths of the run's folder,
    of the cache and of the case written RUN, CACHE and TOP (a link that
    climbs above LOGDIR may reach TOP)."""

    def __init__(self, binary, case, name, mode, jobs, form):
        top = case.root
        run_dir = os.path.join(top, name)
        cache = case.cache
        os.makedirs(os.path.join(run_dir, "www"))
        # A hostlist of an earlier run: one page this run converts again,
        # one it never sees.
        case.write(os.path.join(run_dir, "list"),
                   b"+EXAMPLE/INDEX.HTM\n+OLDHOST/INDEX.HTM\n")
        values = [("CACHEDIR", cache), ("LOGDIR", run_dir + "/www"),
                  ("PRTFLUG", 1), ("BOOKM", 1), ("BMDIR", run_dir + "/bm.htm"),
                  ("BMLIST", run_dir + "/list"),
                  ("REPORT", run_dir + "/report.txt"), ("JOBS", jobs),
                  ("RESOLVE", MODES[mode])]
        if form == "text":
            values.append(("CACHEINDEX", case.path("fat.txt")))
        ini = case.write(os.path.join(run_dir, "veska.ini"),
                         "".join("%s %s\n" % kv for kv in values))
        argument = case.to_program((run_dir + "/").encode()).decode()
        r = subprocess.run([binary, argument], stdout=subprocess.PIPE,
                           stderr=subprocess.PIPE, stdin=subprocess.DEVNULL,
                           cwd=run_dir, timeout=300)
        os.remove(ini)

        def normal(data):
            return data.replace(run_dir.encode(), b"RUN").replace(
                cache.encode(), b"CACHE").replace(top.encode(), b"TOP")

        def printed(data):
            if WINDOWS:
                data = case.from_program(case.from_crlf(data))
                # The banner names the system; a cached file's path comes
                # back as the index gave it.
                data = data.replace(b"\nFree software for Windows;",
                                    b"\nFree software for Linux;")
                windows_top = windows_path(top).encode()
                data = re.sub(
                    re.escape(windows_top) + rb"[^ \t\n\]]*",
                    lambda m: top.encode() + m.group(0)[len(windows_top):]
                    .replace(b"\\", b"/"), data)
            return normal(data)

        self.returncode = r.returncode
        self.stdout = printed(r.stdout)
        self.stderr = printed(r.stderr)
        self.files = {}
        for path, data in read_tree(run_dir).items():
            if data is not None and is_text(mode, path):
                data = case.read_written(os.path.join(run_dir, path))
            self.files[path] = None if data is None else normal(data)

    def manifest(self):
        """The exit status and every path with the sha256 of its bytes, one
        a line: what the fixture keeps of a run."""
        lines = ["exit %d" % self.returncode,
                 "%s  stdout" % hashlib.sha256(self.stdout).hexdigest(),
                 "%s  stderr" % hashlib.sha256(self.stderr).hexdigest()]
        for path in sorted(self.files):
            data = self.files[path]
            lines.append("%s  %s" % (
                "folder" if data is None else hashlib.sha256(data).hexdigest(),
                path))
        return "\n".join(lines) + "\n"

    def texts(self):
        """The outputs the fixture keeps verbatim: standard output and
        error, the hostlist, the bookmark page, the report and every page
        below LOGDIR."""
        kept = {"stdout.txt": self.stdout, "stderr.txt": self.stderr}
        for path, data in self.files.items():
            if kept_verbatim(path):
                kept[path] = data
        return kept


# The DB report ends with two parts of its own; the cases have neither.
DB_TAIL = (b"\nUnreadable parts of the DB index: 0\n"
           b"\nPOST records (the answers to forms): 0\n")


def as_text_report(report):
    """A DB run's report as the text run writes it. By design the two
    differ in this only: the DB report names a record by its place in the
    transfer order ("record N"), the text report by its line in the index
    ("line N+1", after the header line), and the DB report ends with its
    unreadable parts and POST records."""
    if not report.endswith(DB_TAIL):
        raise AssertionError("the DB report does not end with %r: %r"
                             % (DB_TAIL, report[-300:]))
    report = report[:-len(DB_TAIL)]
    return re.sub(rb"^  record (\d+): ",
                  lambda m: b"  line %d: " % (int(m.group(1)) + 1), report,
                  flags=re.M)


def input_manifest(cache, fat):
    """sha256 of the text index `fat` (its cache folder written CACHE) and
    of every cached file: the cache the fixture was made from."""
    fat = fat.replace(cache.encode(), b"CACHE")
    lines = ["%s  fat.txt" % hashlib.sha256(fat).hexdigest()]
    for path, data in sorted(read_tree(cache).items()):
        if data is not None and path != "index.db":
            lines.append("%s  cache/%s" % (hashlib.sha256(data).hexdigest(),
                                           path))
    return "\n".join(lines) + "\n"


def read_fixture(mode):
    """The committed manifest and verbatim outputs of `mode`."""
    top = os.path.join(FIXTURE, mode)
    texts = {}
    for path, data in read_tree(top).items():
        if data is not None and path != "MANIFEST":
            texts[path] = data
    with open(os.path.join(top, "MANIFEST"), encoding="latin-1") as f:
        return f.read(), texts


# What the cases give in each mode's report.
EXPECTED_IN_REPORT = {
    "default": [b"Collisions: 2\n",
                b"Pages that ended inside a tag (written in part): 1\n",
                b"Pages cut at a Ctrl-Z (the bytes after it are not in the "
                b"copy): 1\n", b"Records refused for an unsafe path: 2\n"],
    "resolve": [b"Renamed (another URL had the name first): 2\n",
                b"Records refused for an unsafe path: 1\n"],
}


class RecordPathTest(CaseTest):
    maxDiff = None

    def assertSameRun(self, a, b, name):
        self.assertEqual(a.returncode, b.returncode, name)
        self.assertEqual(a.stdout.decode("latin-1"),
                         b.stdout.decode("latin-1"), name)
        self.assertEqual(a.stderr.decode("latin-1"),
                         b.stderr.decode("latin-1"), name)
        self.assertEqual(sorted(a.files), sorted(b.files), name)
        for path, data in a.files.items():
            if kept_verbatim(path):
                # Text: a failure shows the lines that differ.
                self.assertEqual(data.decode("latin-1"),
                                 b.files[path].decode("latin-1"),
                                 "%s: %s" % (name, path))
            else:
                self.assertEqual(data, b.files[path], "%s: %s" % (name, path))

    def test_every_way_a_record_travels_gives_one_copy(self):
        # The DB index is written by libdb1 on Linux; under wine the text
        # index alone is run (tests/windows/not-applicable.txt).
        forms = [form for form in ("text", "db") if self.applies(form)]
        if "db" in forms and not os.path.exists(WRITER):
            self.fail("%s is missing: the DB index is written by libdb1 "
                      "(libdb1-compat and libdb5.3-dev, scripts/install-deps "
                      "test)" % WRITER)
        with open(os.path.join(FIXTURE, "INPUT"), encoding="latin-1") as f:
            self.assertEqual(
                make_cache(self.case, forms), f.read(),
                "the generated cache is not the one the fixture was made "
                "from (scripts/gen_cache.py or this test's cases changed)")
        for mode in MODES:
            with self.subTest(mode):
                runs = {}
                for jobs in (1, 8):
                    for form in forms:
                        name = "%s-jobs%d-%s" % (mode, jobs, form)
                        run = Run(BINARY, self.case, name, mode, jobs, form)
                        if form == "db":
                            run.files["report.txt"] = as_text_report(
                                run.files["report.txt"])
                        runs[name] = run
                first_name = "%s-jobs1-text" % mode
                first = runs[first_name]
                for name, run in runs.items():
                    self.assertSameRun(first, run, "%s against %s"
                                       % (name, first_name))
                # Against the landed program: the texts first, so that a
                # failure shows the lines that differ.
                manifest, texts = read_fixture(mode)
                got = first.texts()
                self.assertEqual(sorted(got), sorted(texts))
                for path, data in texts.items():
                    self.assertEqual(got[path].decode("latin-1"),
                                     data.decode("latin-1"), path)
                self.assertEqual(first.manifest(), manifest, first_name)
                # What the cases are there for happened.
                self.assertEqual(first.returncode, 0, first.stdout[-500:])
                self.assertIn(b"Can't open file for [ RUN/www/EXAMPLE/DOCS/"
                              b"GONE.GIF ]", first.stdout)
                report = first.files["report.txt"]
                for part in EXPECTED_IN_REPORT[mode]:
                    self.assertIn(part, report)


def regenerate(binary):
    """Writes tests/data/record_path/ from the runs of `binary` with JOBS 1
    on the text index."""
    case = Case()
    try:
        shutil.rmtree(FIXTURE, ignore_errors=True)
        os.makedirs(FIXTURE)
        with open(os.path.join(FIXTURE, "INPUT"), "w",
                  encoding="latin-1") as f:
            f.write(make_cache(case, ["text"]))
        for mode in MODES:
            run = Run(binary, case, mode, mode, 1, "text")
            folder = os.path.join(FIXTURE, mode)
            for path, data in run.texts().items():
                full = os.path.join(folder, path)
                os.makedirs(os.path.dirname(full), exist_ok=True)
                with open(full, "wb") as f:
                    f.write(data)
            with open(os.path.join(folder, "MANIFEST"), "w",
                      encoding="latin-1") as f:
                f.write(run.manifest())
            print("record_path: %s: exit %d, %d paths" %
                  (mode, run.returncode, len(run.files)))
    finally:
        case.cleanup()


if __name__ == "__main__":
    parser = argparse.ArgumentParser(add_help=False)
    parser.add_argument("--regenerate", metavar="VESKA")
    args, rest = parser.parse_known_args()
    if args.regenerate:
        regenerate(os.path.abspath(args.regenerate))
    else:
        unittest.main(argv=[sys.argv[0]] + rest)
