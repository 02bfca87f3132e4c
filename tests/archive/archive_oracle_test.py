"""The WARC file and the WACZ package of ArchiveWriter against independent
readers. A few cached objects (a page with a TITLE in windows-1252, a GIF,
an object given HTTP headers, two records of one URL, an empty file, a
page with a Ctrl-Z, a payload larger than the writer's buffer) go through
archive_driver; then
- npm's warcio parses the WARC: every record's type, URI, date, content
  type, payload bytes as cached, both digests recomputed, the record IDs
  the name-based UUIDs of Python's uuid module;
- Python's zipfile opens the WACZ: every CRC, the hashes and sizes of
  datapackage.json and datapackage-digest.json, the index sorted as bytes
  with each offset and length reaching its record in data.warc, its lines
  the ones warcio's own indexer makes, the page list with its titles;
- a WACZ written alone holds the same data.warc, and a second run gives
  the same bytes.

Run by CTest with VESKA_ARCHIVE_DRIVER set; NODE names node (default: the
one on PATH). warcio is installed into tests/archive/node_modules with
npm ci when missing."""

import base64
import hashlib
import json
import os
import shutil
import subprocess
import tempfile
import unittest
import uuid
import zipfile

DRIVER = os.environ.get("VESKA_ARCHIVE_DRIVER", "")
NODE = os.environ.get("NODE") or shutil.which("node") or ""
HERE = os.path.dirname(os.path.abspath(__file__))
ORACLE = os.path.join(HERE, "warc_oracle.mjs")
CREATED = 1766340000  # 2025-12-21T18:00:00Z
HOLD_AT_MOST = 1 << 20  # ArchiveWriter::kHoldAtMost: larger payloads are read twice


def sha1_b32(data):
    return base64.b32encode(hashlib.sha1(data).digest()).decode()


def iso(seconds):
    import datetime
    return datetime.datetime.fromtimestamp(
        seconds, datetime.timezone.utc).strftime("%Y-%m-%dT%H:%M:%SZ")


def install_warcio():
    if not NODE:
        raise AssertionError("node is missing: the archive oracle test needs "
                             "Node.js (scripts/install-deps installs it)")
    if os.path.isdir(os.path.join(HERE, "node_modules", "warcio")):
        return
    npm = shutil.which("npm")
    if not npm:
        raise AssertionError("npm is missing: the archive oracle test "
                             "installs warcio with it (scripts/install-deps "
                             "installs npm)")
    result = subprocess.run(
        [npm, "ci", "--no-audit", "--no-fund", "--loglevel=error"],
        cwd=HERE, capture_output=True, timeout=600)
    if result.returncode != 0:
        raise AssertionError("npm ci in %s failed: %s" % (
            HERE, result.stderr.decode("utf-8", "replace")[-2000:]))


# (url, date, content type, HTTP headers or None, is_html, payload, title)
RECORDS = [
    ("http://www.example.com/index.html", 820454400, "text/html", None, True,
     b"<HTML><HEAD><TITLE>Caf\xe9  &amp;\r\n Bar</TITLE></HEAD>"
     b"<BODY><IMG SRC=\"logo.gif\"></BODY></HTML>", "Caf\u00e9 & Bar"),
    ("http://www.example.com/logo.gif", 820454401, "image/gif", None, False,
     b"GIF89a\x01\x00\x01\x00\x80\x00\x00\xff\xff\xff\x00\x00\x00!\xf9\x04"
     b"\x01\x00\x00\x00\x00,\x00\x00\x00\x00\x01\x00\x01\x00\x00\x02\x02D"
     b"\x01\x00;", None),
    # Headers without their blank line: the writer adds it.
    ("http://example.com:8080/cgi-bin/q?b=2&a=1", 820454402, "text/plain",
     b"HTTP/1.0 404 Not Found\r\nContent-Type: text/plain\r\n"
     b"Server: NCSA/1.5\r\n", False, b"no such page\n", None),
    # Two records of one URL, the later one newer.
    ("http://example.com/news.htm", 820454403, "text/html", None, True,
     b"<title>Old news</title>", "Old news"),
    ("http://example.com/news.htm", 820540800, "text/html",
     b"HTTP/1.0 200 OK\r\nContent-Type: text/html\r\n\r\n", True,
     b"<title>New news</title>\x1a after the Ctrl-Z", "New news"),
    ("http://example.com/empty.txt", 820454405, "text/plain", None, False,
     b"", None),
    # A page without a title, and a type the index did not give.
    ("http://example.com/notitle.htm", 820454406, "text/html", None, True,
     b"<p>no title here", None),
    ("http://example.com/blob", 820454407, "", None, False,
     bytes(range(256)) * 9000, None),  # more than the buffer: read twice
]


class ArchiveOracleTest(unittest.TestCase):

    @classmethod
    def setUpClass(cls):
        if not DRIVER or not os.path.exists(DRIVER):
            raise AssertionError("VESKA_ARCHIVE_DRIVER does not name the "
                                 "built archive_driver (run through ctest)")
        install_warcio()
        cls.folder = tempfile.TemporaryDirectory()
        cls.dir = cls.folder.name
        lines = []
        for i, (url, date, ctype, headers, html, payload, _) in enumerate(
                RECORDS):
            path = os.path.join(cls.dir, "M%04d" % i)
            with open(path, "wb") as f:
                f.write(payload)
            hpath = "-"
            if headers is not None:
                hpath = path + ".hdr"
                with open(hpath, "wb") as f:
                    f.write(headers)
            lines.append("\t".join([url, str(i + 1), str(date), ctype or "-",
                                    hpath, "1" if html else "0", path]))
        cls.manifest = ("\n".join(lines) + "\n").encode()
        assert len(RECORDS[-1][5]) > HOLD_AT_MOST
        cls.warc_path = os.path.join(cls.dir, "out.warc")
        cls.wacz_path = os.path.join(cls.dir, "out.wacz")
        cls.run_driver(cls.warc_path, cls.wacz_path)
        with open(cls.warc_path, "rb") as f:
            cls.warc = f.read()
        result = subprocess.run(
            [NODE, ORACLE, cls.warc_path] + [r[0] for r in RECORDS],
            capture_output=True, timeout=600, cwd=HERE)
        if result.returncode != 0:
            raise AssertionError("warc_oracle.mjs failed: %s" %
                                 result.stderr.decode("utf-8", "replace"))
        out = [json.loads(line) for line in result.stdout.decode().splitlines()]
        cls.records, cls.warcio_cdxj, cls.warcio_surt = (
            out[:-2], out[-2]["cdxj"], out[-1]["surt"])

    @classmethod
    def tearDownClass(cls):
        cls.folder.cleanup()

    @classmethod
    def run_driver(cls, warc, wacz):
        result = subprocess.run(
            [DRIVER, warc, wacz, str(CREATED), "/cache/fat"],
            input=cls.manifest, capture_output=True, timeout=600)
        if result.returncode != 0:
            raise AssertionError("archive_driver failed: %s" %
                                 result.stderr.decode())

    def test_warcio_reads_every_record_as_cached(self):
        self.assertEqual(len(self.records), 1 + len(RECORDS))
        info = self.records[0]
        self.assertEqual(info["type"], "warcinfo")
        self.assertEqual(info["warc"]["content-type"], "application/warc-fields")
        self.assertEqual(info["warc"]["warc-date"], iso(CREATED))
        fields = base64.b64decode(info["payload"]).decode()
        self.assertIn("software: veska test\r\n", fields)
        self.assertIn("format: WARC File Format 1.1\r\n", fields)
        self.assertIn("cache-index: /cache/fat\r\n", fields)
        info_id = info["warc"]["warc-record-id"]
        ids = {info_id}
        for i, ((url, date, ctype, headers, _, payload, _), got) in enumerate(
                zip(RECORDS, self.records[1:])):
            w = got["warc"]
            with self.subTest(url=url, record=i + 1):
                self.assertEqual(w["warc-target-uri"], url)
                self.assertEqual(w["warc-date"], iso(date))
                self.assertEqual(w["warc-warcinfo-id"], info_id)
                self.assertEqual(base64.b64decode(got["payload"]), payload)
                self.assertEqual(w["warc-payload-digest"],
                                 "sha1:" + sha1_b32(payload))
                if headers is None:
                    self.assertEqual(got["type"], "resource")
                    self.assertEqual(w["content-type"],
                                     ctype or "application/octet-stream")
                    block = payload
                else:
                    self.assertEqual(got["type"], "response")
                    self.assertEqual(w["content-type"],
                                     "application/http; msgtype=response")
                    self.assertEqual(got["status"],
                                     int(headers.split(b" ")[1]))
                    self.assertEqual(got["http"]["content-type"], ctype)
                    if not headers.endswith(b"\r\n\r\n"):
                        headers += b"\r\n"
                    block = headers + payload
                self.assertEqual(int(w["content-length"]), len(block))
                self.assertEqual(w["warc-block-digest"],
                                 "sha1:" + sha1_b32(block))
                name = "%s %d sha1:%s" % (url, i + 1, sha1_b32(payload))
                self.assertEqual(w["warc-record-id"], "<urn:uuid:%s>" %
                                 uuid.uuid5(uuid.NAMESPACE_URL, name))
                ids.add(w["warc-record-id"])
        self.assertEqual(len(ids), 1 + len(RECORDS))

    def test_wacz_package_index_and_pages(self):
        with zipfile.ZipFile(self.wacz_path) as z:
            self.assertIsNone(z.testzip())
            self.assertEqual(z.namelist(), [
                "archive/data.warc", "indexes/index.cdxj",
                "pages/pages.jsonl", "datapackage.json",
                "datapackage-digest.json"])
            data = {name: z.read(name) for name in z.namelist()}
        self.assertEqual(data["archive/data.warc"], self.warc)

        package = json.loads(data["datapackage.json"])
        self.assertEqual(package["profile"], "data-package")
        self.assertEqual(package["wacz_version"], "1.1.1")
        self.assertEqual(package["created"], iso(CREATED))
        self.assertEqual([r["path"] for r in package["resources"]],
                         ["archive/data.warc", "indexes/index.cdxj",
                          "pages/pages.jsonl"])
        for r in package["resources"]:
            self.assertEqual(r["name"], r["path"].rsplit("/", 1)[1])
            self.assertEqual(r["hash"], "sha256:" +
                             hashlib.sha256(data[r["path"]]).hexdigest())
            self.assertEqual(r["bytes"], len(data[r["path"]]))
        digest = json.loads(data["datapackage-digest.json"])
        self.assertEqual(digest["path"], "datapackage.json")
        self.assertEqual(digest["hash"], "sha256:" + hashlib.sha256(
            data["datapackage.json"]).hexdigest())

        lines = data["indexes/index.cdxj"].decode().splitlines(keepends=True)
        self.assertEqual(len(lines), len(RECORDS))
        self.assertEqual(lines, sorted(lines, key=lambda s: s.encode()))
        by_key = {}
        for line in lines:
            key, ts, body = line.split(" ", 2)
            entry = json.loads(body)
            by_key[(entry["url"], ts)] = (key, entry)
            record = self.warc[int(entry["offset"]):][:int(entry["length"])]
            self.assertTrue(record.startswith(b"WARC/1.1\r\n"), line)
            self.assertTrue(record.endswith(b"\r\n\r\n"), line)
            self.assertIn(b"\r\nWARC-Target-URI: %s\r\n" % entry["url"].encode(),
                          record)
            self.assertIn(b"\r\nWARC-Payload-Digest: sha1:%s\r\n" %
                          entry["digest"].encode(), record)
            self.assertEqual(entry["filename"], "data.warc")
        # warcio's indexer agrees on every key, field and offset; its
        # length leaves out the record's closing CR LF CR LF.
        self.assertEqual(len(self.warcio_cdxj), len(RECORDS))
        for line in self.warcio_cdxj:
            key, ts, body = line.split(" ", 2)
            theirs = json.loads(body)
            ours_key, ours = by_key[(theirs["url"], ts)]
            self.assertEqual(ours_key, key)
            theirs["length"] = str(int(theirs["length"]) + 4)
            self.assertEqual(ours, theirs, line)
        # warcio's SURT of each URL is the key of its line.
        self.assertEqual(self.warcio_surt, [
            by_key[(r[0], iso(r[1]).translate({45: None, 58: None, 84: None,
                                               90: None}))][0]
            for r in RECORDS])

        pages = [json.loads(l) for l in data["pages/pages.jsonl"].splitlines()]
        self.assertEqual(pages[0], {"format": "json-pages-1.0", "id": "pages",
                                    "title": "All Pages"})
        expected = [{"url": r[0], "ts": iso(r[1]),
                     **({"title": r[6]} if r[6] else {})}
                    for r in RECORDS if r[4]]
        self.assertEqual([{k: v for k, v in p.items() if k != "id"}
                          for p in pages[1:]], expected)

    def test_wacz_alone_and_a_second_run_give_the_same_bytes(self):
        alone = os.path.join(self.dir, "alone.wacz")
        self.run_driver("-", alone)
        with open(alone, "rb") as f, open(self.wacz_path, "rb") as g:
            self.assertEqual(f.read(), g.read())
        again = os.path.join(self.dir, "again.warc")
        self.run_driver(again, "-")
        with open(again, "rb") as f:
            self.assertEqual(f.read(), self.warc)


if __name__ == "__main__":
    unittest.main()
