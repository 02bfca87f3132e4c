"""WARC and WACZ on the built program, checked against the cache by
independent readers: npm's warcio parses the WARC (tests/archive/
warc_oracle.mjs), Python's zipfile opens the WACZ, Node's URL class
serialises each URL, libmsiecf (pymsiecf) reads the IE sample's index.dat.

The caches: the text sample (examples/sample-cache), the DB and IE samples,
and a small text cache with two URLs of one local name, a missing cached
file, two records of one URL, a page with a Ctrl-Z, objects the index gave
no type, a URL a browser serialises otherwise. Every record read is in the
WARC, in index order, with its URL, type, date, bytes exactly as cached and
both digests; none other. The text index's dates are local time: the test
runs with TZ naming a zone 5:30 east of UTC. The WACZ's hashes, index
offsets and page list hold; JOBS 1, 8 and the default and a second run give
the same archive but for the time of the run; the tree, stdout, stderr and
exit status are those of a run without WARC and WACZ. A WARC that cannot be
written ends the run with the write error and leaves nothing under its name
or a temporary name, an earlier archive as it was; an output naming an
input is refused before the walk."""

import base64
import calendar
import hashlib
import html
import json
import os
import re
import shutil
import subprocess
import sys
import time
import unittest
import zipfile

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, HERE)
sys.path.insert(0, os.path.join(HERE, "archive"))
from veska_e2e import CaseTest  # noqa: E402
from archive_oracle_test import (  # noqa: E402
    NODE, ORACLE, install_warcio, iso, sha1_b32)

# A zone east of UTC by a fraction of an hour: a date read as UTC, or
# shifted the wrong way, shows.
os.environ["TZ"] = "Asia/Kolkata"
time.tzset()
if time.timezone != -19800:
    raise SystemExit("archive_e2e_test: TZ Asia/Kolkata is not known here "
                     "(scripts/install-deps test installs tzdata)")

SOURCE = os.environ.get("VESKA_SOURCE_DIR", os.path.join(HERE, ".."))
EXAMPLES = os.path.join(SOURCE, "examples")
MSIECF_PYTHON = os.environ.get("MSIECF_PYTHON", "/usr/bin/python3")
FILETIME_1970 = 116444736000000000
EXTENSION_TYPES = {".gif": "image/gif"}  # those of the generated cache

# Node's reading of each URL: its href without the fragment.
URL_SCRIPT = r"""
const urls = JSON.parse(require('node:fs').readFileSync(0, 'utf8'));
console.log(JSON.stringify(urls.map((u) => {
  try { const x = new URL(u); x.hash = ''; return x.href; }
  catch (e) { return u; }
})));
"""

MSIECF_SCRIPT = r"""
import json, sys, pymsiecf
f = pymsiecf.file()
f.open(sys.argv[1])
folders = [f.get_cache_directory(i) for i in
           range(f.number_of_cache_directories)]
out = []
for i in range(f.number_of_items):
    e = f.get_item(i)
    if type(e).__name__ != "url":
        continue
    text = lambda v: v.decode("latin-1") if isinstance(v, bytes) else v
    out.append({"url": text(e.location), "file": text(e.filename),
                "folder": text(folders[e.cache_directory_index]),
                "accessed": e.get_primary_time_as_integer(),
                "modified": e.get_secondary_time_as_integer(),
                "headers": text(e.data)})
print(json.dumps(out))
"""


def node_hrefs(urls):
    result = subprocess.run([NODE, "-e", URL_SCRIPT],
                            input=json.dumps(urls).encode(),
                            capture_output=True, timeout=120, check=True)
    return json.loads(result.stdout)


def read_warc(path):
    """warcio's records of the WARC at `path`, and the raw record blocks
    by this file's own reading (Content-Length after the header)."""
    result = subprocess.run([NODE, ORACLE, path], capture_output=True,
                            timeout=600, cwd=os.path.join(HERE, "archive"))
    if result.returncode != 0:
        raise AssertionError("warc_oracle.mjs failed: %s" %
                             result.stderr.decode("utf-8", "replace"))
    records = [json.loads(l) for l in result.stdout.decode().splitlines()]
    with open(path, "rb") as f:
        data = f.read()
    blocks, at = [], 0
    while at < len(data):
        end = data.index(b"\r\n\r\n", at) + 4
        length = int(re.search(rb"\r\nContent-Length: (\d+)\r\n",
                               data[at:end]).group(1))
        blocks.append(data[end:end + length])
        at = end + length + 4
    return records[:-2], blocks


def title_of(data):
    m = re.search(rb"<title[^>]*>(.*?)</title", data, re.I | re.S)
    if not m:
        return None
    return " ".join(html.unescape(m.group(1).decode("cp1252")).split())


class Expected:
    """One record the WARC must hold."""

    def __init__(self, url, ctype, date, payload, headers=None):
        self.url, self.ctype, self.date = url, ctype, date
        self.payload, self.headers = payload, headers


def text_cache_expected(fat, run_time=None):
    """The records of the text index `fat` whose cached file is there:
    field 2 as local time (else `run_time`), field 6 as the type."""
    with open(fat, "rb") as f:
        lines = f.read().decode("latin-1").splitlines()[1:]
    out = []
    for line in lines:
        fields = line.split("\t")
        path, url, ctype = fields[3], fields[4], fields[5]
        if not os.path.isfile(path):
            continue
        try:
            date = int(time.mktime(time.strptime(fields[1], "%d-%b-%y %H:%M")))
        except ValueError:
            date = run_time
        # The index gave no type: the extension's, else none known.
        ctype = ctype or EXTENSION_TYPES.get(os.path.splitext(url)[1],
                                             "application/octet-stream")
        with open(path, "rb") as f:
            out.append(Expected(url, ctype, date, f.read()))
    hrefs = node_hrefs([e.url for e in out])
    for e, href in zip(out, hrefs):
        e.url = href
    return out


class ArchiveTest(CaseTest):

    @classmethod
    def setUpClass(cls):
        if not NODE:
            raise AssertionError("node is missing (scripts/install-deps test)")
        install_warcio()

    # -- the caches ---------------------------------------------------------

    def sample_cache(self):
        """The text sample with its index naming the copies' paths."""
        folder = self.case.path("sample")
        shutil.copytree(os.path.join(EXAMPLES, "sample-cache"), folder)
        fat = os.path.join(folder, "fat")
        with open(fat, "rb") as f:
            data = f.read().replace(b"examples/sample-cache/",
                                    folder.encode() + b"/")
        with open(fat, "wb") as f:
            f.write(data)
        return folder, fat

    def generated_cache(self):
        """Collisions, a missing file, two records of one URL, a Ctrl-Z."""
        c = self.case
        page = b"<HTML><TITLE>Two &amp; one</TITLE><A HREF=b.gif>b</A>\x1a" \
               b"after the Ctrl-Z</HTML>"
        rows = [
            ("a1", "01-Jan-96 09:30", c.cached("a1", page),
             "HTTP://WWW.Example.COM:80/docs/longname1.html#top", "text/html"),
            ("a2", "01-Jan-96 09:31", c.cached("a2", b"<title>second</title>"),
             "http://www.example.com/docs/longname2.html", "text/html"),
            ("b", "02-Jan-96 23:59", c.cached("b", b"GIF89a\x00\xff"),
             "http://www.example.com/docs/b.gif", ""),
            ("x", "not a date", c.cached("x", bytes(range(256))),
             "http://www.example.com/data.xyz", ""),
            ("gone", "03-Jan-96 10:00", c.path("cache", "missing"),
             "http://www.example.com/gone.html", "text/html"),
            ("again1", "04-Jan-96 10:00", c.cached("n1", b"<title>old</title>"),
             "http://www.example.com/news.html", "text/html"),
            ("again2", "05-Jan-96 10:00", c.cached("n2", b"<title>new</title>"),
             "http://www.example.com/news.html", "text/html"),
        ]
        lines = ["NETSCAPE-CACHE-INDEX"] + [
            "%d\t%s\t3\t%s\t%s\t%s" % (i + 1, date, path, url, ctype)
            for i, (_, date, path, url, ctype) in enumerate(rows)]
        return c.write("cache/fat", "\n".join(lines) + "\n")

    # -- runs -----------------------------------------------------------------

    def run_archive(self, logdir, cachedir, index, **keys):
        warc = self.case.path("out.warc")
        wacz = self.case.path("out.wacz")
        self.case.ini(CACHEDIR=cachedir, LOGDIR=logdir, CACHEINDEX=index,
                      WARC=warc, WACZ=wacz, **keys)
        before = int(time.time())
        result = self.case.run()
        self.assertEqual(result.returncode, 0, result.stdout + result.stderr)
        return result, warc, wacz, (before, int(time.time()))

    def check_warc(self, warc, expected, run_times):
        records, blocks = read_warc(warc)
        self.assertEqual(records[0]["type"], "warcinfo")
        info_id = records[0]["warc"]["warc-record-id"]
        self.assertEqual(len(records) - 1, len(expected),
                         [r["warc"].get("warc-target-uri") for r in records])
        for i, (e, got, block) in enumerate(zip(expected, records[1:],
                                                blocks[1:])):
            w = got["warc"]
            with self.subTest(record=i + 1, url=e.url):
                self.assertEqual(w["warc-target-uri"], e.url)
                if e.date is None:
                    low, high = run_times
                    self.assertIn(w["warc-date"],
                                  [iso(t) for t in range(low, high + 1)])
                else:
                    self.assertEqual(w["warc-date"], iso(e.date))
                self.assertEqual(base64.b64decode(got["payload"]), e.payload)
                self.assertEqual(w["warc-payload-digest"],
                                 "sha1:" + sha1_b32(e.payload))
                self.assertEqual(w["warc-block-digest"],
                                 "sha1:" + sha1_b32(block))
                self.assertEqual(int(w["content-length"]), len(block))
                self.assertEqual(w["warc-warcinfo-id"], info_id)
                if e.headers is None:
                    self.assertEqual(got["type"], "resource")
                    self.assertEqual(w["content-type"], e.ctype)
                    self.assertEqual(block, e.payload)
                else:
                    self.assertEqual(got["type"], "response")
                    self.assertEqual(w["content-type"],
                                     "application/http; msgtype=response")
                    self.assertEqual(block, e.headers + e.payload)
        return records

    def check_wacz(self, wacz, warc):
        with zipfile.ZipFile(wacz) as z:
            self.assertIsNone(z.testzip())
            data = {name: z.read(name) for name in z.namelist()}
        with open(warc, "rb") as f:
            warc_bytes = f.read()
        self.assertEqual(data["archive/data.warc"], warc_bytes)
        package = json.loads(data["datapackage.json"])
        self.assertEqual(package["wacz_version"], "1.1.1")
        self.assertEqual(sorted(r["path"] for r in package["resources"]),
                         ["archive/data.warc", "indexes/index.cdxj",
                          "pages/pages.jsonl"])
        for r in package["resources"]:
            self.assertEqual(r["hash"], "sha256:" + hashlib.sha256(
                data[r["path"]]).hexdigest())
            self.assertEqual(r["bytes"], len(data[r["path"]]))
        digest = json.loads(data["datapackage-digest.json"])
        self.assertEqual(digest["hash"], "sha256:" + hashlib.sha256(
            data["datapackage.json"]).hexdigest())
        lines = data["indexes/index.cdxj"].decode().splitlines()
        self.assertEqual(lines, sorted(lines, key=str.encode))
        records, _ = read_warc(warc)
        self.assertEqual(len(lines), len(records) - 1)
        for line in lines:
            entry = json.loads(line.split(" ", 2)[2])
            record = warc_bytes[int(entry["offset"]):][:int(entry["length"])]
            self.assertTrue(record.startswith(b"WARC/1.1\r\n"), line)
            self.assertTrue(record.endswith(b"\r\n\r\n"), line)
            self.assertIn(b"\r\nWARC-Target-URI: %s\r\n" % entry["url"].encode(),
                          record)
            self.assertIn(b"\r\nWARC-Payload-Digest: sha1:%s\r\n"
                          % entry["digest"].encode(), record)
        return data, records

    def check_pages(self, data, records):
        pages = [json.loads(l) for l in data["pages/pages.jsonl"].splitlines()]
        self.assertEqual(pages[0]["format"], "json-pages-1.0")
        expected = []
        for r in records[1:]:
            is_page = (r.get("http", {}).get("content-type", r["warc"].get(
                "content-type", "")).split(";")[0].strip() == "text/html")
            if is_page:
                page = {"url": r["warc"]["warc-target-uri"],
                        "ts": r["warc"]["warc-date"]}
                title = title_of(base64.b64decode(r["payload"]))
                if title:
                    page["title"] = title
                expected.append(page)
        self.assertEqual([{k: v for k, v in p.items() if k != "id"}
                          for p in pages[1:]], expected)
        self.assertTrue(expected)

    # -- the tests ------------------------------------------------------------

    def test_text_sample_and_generated_cache(self):
        folder, fat = self.sample_cache()
        for name, cachedir, index in (("sample", folder, fat),
                                      ("generated", self.case.cache,
                                       self.generated_cache())):
            with self.subTest(cache=name):
                logdir = self.case.path("www-" + name)
                os.makedirs(logdir)
                _, warc, wacz, times = self.run_archive(logdir, cachedir, index)
                expected = text_cache_expected(index, run_time=None)
                records = self.check_warc(warc, expected, times)
                data, _ = self.check_wacz(wacz, warc)
                self.check_pages(data, records)
                if name == "generated":
                    uris = [r["warc"]["warc-target-uri"] for r in records[1:]]
                    self.assertEqual(uris, [
                        "http://www.example.com/docs/longname1.html",
                        "http://www.example.com/docs/longname2.html",
                        "http://www.example.com/docs/b.gif",
                        "http://www.example.com/data.xyz",
                        "http://www.example.com/news.html",
                        "http://www.example.com/news.html"])
                    types = [r["warc"]["content-type"] for r in records[1:]]
                    self.assertEqual(types[2:4], ["image/gif",
                                                  "application/octet-stream"])
                    self.assertIn(b"\x1aafter the Ctrl-Z",
                                  base64.b64decode(records[1]["payload"]))
                    # 1 January 1996 09:30 in Kolkata is 04:00 UTC.
                    self.assertEqual(records[1]["warc"]["warc-date"],
                                     "1996-01-01T04:00:00Z")

    def test_db_sample(self):
        """The DB index keeps the last accessed time; its records are the
        text sample's first 14, with their files found by their bytes."""
        db = self.case.path("db-cache")
        shutil.copytree(os.path.join(EXAMPLES, "db-cache"), db)
        by_bytes = {}
        for top, _, files in os.walk(db):
            for name in files:
                with open(os.path.join(top, name), "rb") as f:
                    by_bytes.setdefault(f.read(), True)
        _, text_fat = self.sample_cache()
        with open(text_fat, "rb") as f:
            lines = f.read().decode("latin-1").splitlines()[1:15]
        expected = []
        for line in lines:
            fields = line.split("\t")
            with open(fields[3], "rb") as f:
                payload = f.read()
            self.assertIn(payload, by_bytes)
            expected.append(Expected(
                fields[4], fields[5],
                calendar.timegm(time.strptime(fields[1], "%d-%b-%y %H:%M")),
                payload))
        for e, href in zip(expected, node_hrefs([e.url for e in expected])):
            e.url = href
        _, warc, wacz, times = self.run_archive(
            self.case.www, db, os.path.join(db, "index.db"))
        records = self.check_warc(warc, expected, times)
        data, _ = self.check_wacz(wacz, warc)
        self.check_pages(data, records)

    def test_ie_sample_response_records(self):
        ie = self.case.path("Content.IE5")
        shutil.copytree(os.path.join(EXAMPLES, "ie-cache", "Content.IE5"), ie)
        index = os.path.join(ie, "index.dat")
        result = subprocess.run([MSIECF_PYTHON, "-c", MSIECF_SCRIPT, index],
                                capture_output=True, timeout=120)
        self.assertEqual(result.returncode, 0,
                         "pymsiecf (python3-libmsiecf): %s" % result.stderr)
        expected = []
        for item in json.loads(result.stdout):
            with open(os.path.join(ie, item["folder"], item["file"]),
                      "rb") as f:
                payload = f.read()
            headers = "".join(l + "\r\n" for l in
                              item["headers"].rstrip("\0").split("\r\n")
                              if l and not l.startswith("~U:")) + "\r\n"
            ftime = item["modified"] or item["accessed"]
            date = (ftime - FILETIME_1970) // 10**7
            ctype = re.search(r"(?im)^content-type:\s*(.*?)\s*$",
                              item["headers"]).group(1)
            expected.append(Expected(item["url"], ctype, date, payload,
                                     headers.encode("latin-1")))
        for e, href in zip(expected, node_hrefs([e.url for e in expected])):
            e.url = href
        self.assertTrue(expected)
        _, warc, wacz, times = self.run_archive(self.case.www, ie, index)
        records = self.check_warc(warc, expected, times)
        for r in records[1:]:
            self.assertNotIn("~u", {k.lower() for k in r["http"]})
        data, _ = self.check_wacz(wacz, warc)
        self.check_pages(data, records)

    def normalised(self, warc, wacz):
        """The WARC and the WACZ's entries with the time of the run (the
        warcinfo record's date and ID, the package's date and the hash
        of the WARC that holds them) taken out."""
        with open(warc, "rb") as f:
            data = f.read()
        info_id = re.search(rb"WARC-Record-ID: (<[^>]*>)", data).group(1)
        date = re.search(rb"WARC-Date: [^\r]*", data).group(0)
        data = data.replace(info_id, b"<ID>").replace(date, b"WARC-Date: X", 1)
        with zipfile.ZipFile(wacz) as z:
            entries = {name: z.read(name) for name in z.namelist()}
            names = z.namelist()
        self.assertEqual(entries["archive/data.warc"].replace(
            info_id, b"<ID>").replace(date, b"WARC-Date: X", 1), data)
        package = json.loads(entries.pop("datapackage.json"))
        package.pop("created")
        for r in package["resources"]:
            if r["path"] == "archive/data.warc":
                r.pop("hash")
        del entries["archive/data.warc"], entries["datapackage-digest.json"]
        return data, names, package, entries

    def test_same_archive_whatever_jobs_and_nothing_else_changes(self):
        folder, fat = self.sample_cache()
        logdir = self.case.path("www-run")
        # Without WARC and WACZ first, into the same LOGDIR (pages name it).
        os.makedirs(logdir)
        self.case.ini(CACHEDIR=folder, LOGDIR=logdir, CACHEINDEX=fat)
        plain = self.case.run()
        plain_tree = self.case.tree(logdir)
        plain_files = {rel: self.case.read(os.path.join(logdir, rel))
                       for rel in plain_tree if not rel.endswith("/")}
        runs = []
        for jobs in ("1", "8", None, None):
            shutil.rmtree(logdir)
            os.makedirs(logdir)
            result, warc, wacz, _ = self.run_archive(logdir, folder, fat,
                                                     JOBS=jobs)
            runs.append(self.normalised(warc, wacz))
            os.rename(warc, warc + ".%d" % len(runs))
            with self.subTest(jobs=jobs, run=len(runs)):
                self.assertEqual(runs[-1], runs[0])
                self.assertEqual(self.case.tree(logdir), plain_tree)
                for rel, data in plain_files.items():
                    self.assertEqual(self.case.read(os.path.join(logdir, rel)),
                                     data, rel)
                self.assertEqual(result.returncode, plain.returncode)
                self.assertEqual(result.stdout, plain.stdout)
                self.assertEqual(result.stderr, plain.stderr)

    def test_unwritable_warc_leaves_nothing(self):
        fat = self.generated_cache()
        warc = self.case.path("out.warc")
        wacz = self.case.path("out.wacz")
        leftovers = lambda: sorted(n for n in os.listdir(self.case.root)
                                   if n.startswith("out."))
        # A folder in the way.
        os.makedirs(warc)
        self.case.ini(CACHEINDEX=fat, WARC=warc, WACZ=wacz)
        result = self.case.run()
        self.assertEqual(result.returncode, 1, result.stdout + result.stderr)
        self.assertIn(b"Is a directory", result.stderr)
        self.assertEqual(leftovers(), ["out.warc"])
        os.rmdir(warc)
        # A full disk (every file of the tree is smaller than the limit, the
        # WARC is not): earlier archives stay as they were.
        with open(warc, "wb") as f:
            f.write(b"earlier warc")
        with open(wacz, "wb") as f:
            f.write(b"earlier wacz")
        result = self.case.run(file_size_limit=2000)
        self.assertEqual(result.returncode, 1, result.stdout + result.stderr)
        self.assertIn(b"File too large", result.stderr)
        self.assertIn(b"veska: writing %s or %s failed" % (
            warc.encode(), wacz.encode()), result.stderr)
        self.assertEqual(leftovers(), ["out.wacz", "out.warc"])
        self.assertEqual(self.case.read(warc), b"earlier warc")
        self.assertEqual(self.case.read(wacz), b"earlier wacz")

    def test_many_lines_spilled_and_devices_as_targets(self):
        # More index lines than one sorted run of scratch holds (1 MiB).
        c = self.case
        rows = ["NETSCAPE-CACHE-INDEX"]
        for i in range(3000):
            url = "http://h%d.example.com/%s/%d.txt" % (i % 7, "p" * 300, i)
            rows.append("%d\t01-Jan-96 09:30\t3\t%s\t%s\ttext/plain" % (
                i + 1, c.cached("f%d" % i, b"%d" % i), url))
        fat = c.write("cache/fat", "\n".join(rows) + "\n")
        logdir = c.path("www-run")
        os.makedirs(logdir)
        _, _, wacz, _ = self.run_archive(logdir, c.path("cache"), fat)
        with zipfile.ZipFile(wacz) as z:
            lines = z.read("indexes/index.cdxj").split(b"\n")[:-1]
        self.assertEqual(len(lines), 3000)
        self.assertEqual(lines, sorted(lines))
        self.assertEqual(sorted(n for n in os.listdir(c.root)
                                if n.startswith("out.")),
                         ["out.wacz", "out.warc"])
        # Both to /dev/null: written as they are, nothing to sync, no
        # scratch file beside them.
        shutil.rmtree(logdir)
        os.makedirs(logdir)
        before = sorted(os.listdir("/dev"))
        c.ini(CACHEDIR=c.path("cache"), LOGDIR=logdir, CACHEINDEX=fat,
              WARC="/dev/null", WACZ="/dev/null")
        result = c.run()
        self.assertEqual(result.returncode, 0, result.stdout + result.stderr)
        self.assertEqual(sorted(os.listdir("/dev")), before)

    def test_an_output_naming_an_input_is_refused(self):
        fat = self.generated_cache()
        ini = self.case.path("veska.ini")
        other = self.case.path("out.other")
        cases = [
            ("WARC", {"WARC": ini}, "WARC names veska.ini " + ini),
            ("WACZ", {"WACZ": fat}, "WACZ names the cache index " + fat),
            ("WARC", {"WARC": other, "WACZ": other},
             "WACZ names WARC " + other),
            ("WARC", {"WARC": other, "REPORT": other},
             "WARC names REPORT " + other),
            ("WACZ", {"WACZ": self.case.path("b.htm"), "BOOKM": 1,
                      "BMLIST": self.case.path("l.txt"),
                      "BMDIR": self.case.path("b.htm")},
             "WACZ names BMDIR " + self.case.path("b.htm")),
            ("WARC", {"WARC": os.path.join(self.case.www, "a.warc")},
             "WARC lies in LOGDIR " + self.case.www),
        ]
        for key, keys, message in cases:
            with self.subTest(message=message):
                before = self.case.read(fat)
                self.case.ini(CACHEINDEX=fat, **keys)
                result = self.case.run()
                self.assertEqual(result.returncode, 1, result.stdout)
                self.assertIn(("veska: %s: choose another file\n" % message)
                              .encode(), result.stderr)
                self.assertNotIn(b"Log making", result.stdout)
                self.assertEqual(self.case.read(fat), before)
                self.assertEqual(self.case.tree(), [])


if __name__ == "__main__":
    unittest.main()
