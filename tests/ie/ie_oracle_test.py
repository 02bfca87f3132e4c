#!/usr/bin/env python3
"""The index.dat reader against libmsiecf (Debian's python3-libmsiecf).

libmsiecf reads every file: the sample cache Wine's WinINet wrote
(examples/ie-cache) and the fixtures ie_dump writes with our own writer
(both versions, a history index, damaged files). Its items are the oracle:
our records are its URL items of allocated blocks, field by field (URL, file
name, folder index and folder, both dates, file size, headers), in the
order of their last access with ties in file order; our redirects are its
redirected items, our leaked and recovered counts its leak items and
recovered URL items; an item whose values it cannot read is a record we
count unreadable. libmsiecf never returns on a hash-table chain that loops:
it runs under a time limit, and for that file its reading of the intact
file is the oracle.

Environment: IE_DUMP (the driver), MSIECF_PYTHON (a Python with pymsiecf),
VESKA_SOURCE_DIR.
"""

import json
import os
import subprocess
import sys
import tempfile
import unittest

HERE = os.path.dirname(os.path.abspath(__file__))
SOURCE = os.environ.get("VESKA_SOURCE_DIR", os.path.join(HERE, "..", ".."))
SAMPLE = os.path.join(SOURCE, "examples", "ie-cache", "Content.IE5",
                      "index.dat")
ORACLE_SECONDS = 20
FILETIME_PER_SECOND = 10_000_000
FILETIME_TO_1970 = 11_644_473_600


def tool(name):
    value = os.environ.get(name)
    if not value:
        sys.exit("ie_oracle_test: %s is not set (run it through ctest)" % name)
    return value


def ours(path):
    out = subprocess.run([tool("IE_DUMP"), "read", path], check=True,
                         capture_output=True, text=True).stdout
    return json.loads(out)


def oracle(path):
    """libmsiecf's reading, or None when it does not return in time."""
    try:
        done = subprocess.run(
            [tool("MSIECF_PYTHON"), os.path.join(HERE, "msiecf_items.py"),
             path], check=True, capture_output=True, text=True,
            timeout=ORACLE_SECONDS)
    except subprocess.TimeoutExpired:
        return None
    return json.loads(done.stdout)


def seconds(filetime):
    return filetime // FILETIME_PER_SECOND - FILETIME_TO_1970


class OracleTest(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.scratch = tempfile.TemporaryDirectory()
        cls.dir = cls.scratch.name
        subprocess.run([tool("IE_DUMP"), "write", cls.dir], check=True)
        with open(os.path.join(cls.dir, "manifest.json")) as f:
            cls.manifest = json.load(f)

    @classmethod
    def tearDownClass(cls):
        cls.scratch.cleanup()

    def compare(self, path, truth=None, lost=()):
        """Our reading of `path` against libmsiecf's (of `truth` when given,
        with the URL records at the offsets `lost` broken); returns ours and
        the broken items."""
        got = ours(path)
        want = oracle(truth or path)
        self.assertIsNotNone(want, "libmsiecf did not return on " + path)
        for item in want["items"]:
            if item["offset"] in lost:
                item["error"] = "damaged"
        self.assertEqual(got["error"], 0, got["problems"])
        self.assertEqual(got["version"], want["version"])
        self.assertEqual(got["folders"], want["folders"])

        urls = [i for i in want["items"] if i["type"] == "url"]
        good = [i for i in urls if "error" not in i]
        broken = [i for i in urls if "error" in i]
        by_offset = {r["offset"]: r for r in got["records"]}
        self.assertEqual(sorted(by_offset), [i["offset"] for i in good],
                         "the URL records of allocated blocks")
        for item in good:
            record = by_offset[item["offset"]]
            index = item["folder_index"] % 256  # libmsiecf: signed
            folder = (want["folders"][index]
                      if index < len(want["folders"]) else "")
            self.assertEqual(
                (record["url"], record["file_name"], record["folder_index"],
                 record["folder"], record["last_accessed"],
                 record["last_modified"], record["file_size"],
                 record["headers"]),
                (item["url"], item["file_name"] or "", index, folder,
                 seconds(item["accessed"]), seconds(item["modified"]),
                 item["file_size"], item["headers"] or ""),
                "the record at %d" % item["offset"])
        # Oldest access first, ties in file order.
        order = sorted(good, key=lambda i: (i["accessed"], i["offset"]))
        self.assertEqual([r["offset"] for r in got["records"]],
                         [i["offset"] for i in order])
        self.assertEqual(got["unreadable_records"], len(broken))

        redirects = [(i["offset"], i.get("url")) for i in want["items"]
                     if i["type"] == "redirected"]
        self.assertEqual([(r["offset"], r["url"]) for r in got["redirects"]],
                         redirects)
        targets = {i["url"] for i in good}
        for r in got["redirects"]:
            self.assertTrue(r["target"] == "" or r["target"] in targets,
                            r["target"])
        self.assertEqual(got["leaked"],
                         sum(i["type"] == "leak" for i in want["items"]))
        self.assertEqual(got["recovered"], want["recovered"].count("url"))
        return got, broken

    def test_sample_written_by_wine(self):
        got, _ = self.compare(SAMPLE)
        self.assertEqual(got["problems"], [])
        self.assertFalse(got["history"])
        # The objects of the text sample's first records, in their order.
        with open(os.path.join(SOURCE, "examples", "sample-cache", "fat"),
                  encoding="latin-1") as f:
            fat = [line.split("\t")[4] for line in f.read().splitlines()[1:]]
        self.assertEqual([r["url"] for r in got["records"]],
                         fat[:len(got["records"])])
        self.assertEqual(len(got["records"]), 14)

    def test_both_versions_of_our_writer(self):
        for name in ("v52.dat", "v47.dat"):
            with self.subTest(name):
                got, _ = self.compare(os.path.join(self.dir, name))
                self.assertEqual(got["problems"], [])
                self.assertEqual(len(got["records"]), 8)
                self.assertEqual(got["recovered"], 2)
                self.assertEqual(got["leaked"], 1)
                self.assertGreater(got["hash_tables"], 1)
                self.assertEqual(
                    [r["target"] for r in got["redirects"]],
                    ["http://www.example.com/", ""])

    def test_history_index(self):
        got, _ = self.compare(os.path.join(self.dir, "history.dat"))
        self.assertTrue(got["history"])

    def test_damaged_files(self):
        # Ours go on past a broken record, libmsiecf may stop there: its
        # reading of the intact file, less the records the damage broke, is
        # the oracle; what it reads of the damaged file must agree.
        for name, entry in sorted(self.manifest.items()):
            with self.subTest(name):
                path = os.path.join(self.dir, name)
                got, broken = self.compare(
                    path, os.path.join(self.dir, entry["intact"]),
                    set(entry["lost"]))
                self.assertEqual([i["offset"] for i in broken], entry["lost"])
                self.assertTrue(got["problems"], "a damaged file is named")
                direct = oracle(path)
                if direct is None:  # libmsiecf's known hang
                    self.assertEqual(name, "hash-loop.dat")
                    self.assertIn("the loop is cut",
                                  "\n".join(got["problems"]))
                    continue
                by_offset = {r["offset"]: r for r in got["records"]}
                for item in direct["items"]:
                    if item["type"] != "url":
                        continue
                    if "error" in item:
                        self.assertIn(item["offset"], entry["lost"])
                    else:
                        self.assertEqual(by_offset[item["offset"]]["url"],
                                         item["url"])


if __name__ == "__main__":
    unittest.main()
