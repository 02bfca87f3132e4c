"""ZipWriter against Python's zipfile: archives of streamed and whole
entries (empty, one byte, across the 64 KiB write buffer, 1 MiB) open, pass
testzip (every CRC), and give back every entry's bytes under its name in
order; the same entries give the same bytes twice. With the ZIP64 limit
lowered, every size, offset and the directory above it go through the
ZIP64 fields, and zipfile still reads each entry.

Run by CTest with VESKA_ZIP_DRIVER naming the built zip_driver."""

import os
import random
import struct
import subprocess
import tempfile
import unittest
import zipfile

DRIVER = os.environ.get("VESKA_ZIP_DRIVER", "")


def zip64_extra(info):
    """The ZIP64 field of a central header's extra bytes, or None."""
    extra = info.extra
    while len(extra) >= 4:
        tag, size = struct.unpack("<HH", extra[:4])
        if tag == 1:
            return extra[4:4 + size]
        extra = extra[4 + size:]
    return None


class ZipOracleTest(unittest.TestCase):

    def setUp(self):
        if not DRIVER or not os.path.exists(DRIVER):
            raise AssertionError("VESKA_ZIP_DRIVER does not name the built "
                                 "zip_driver (run this test through ctest)")
        self.folder = tempfile.TemporaryDirectory()
        self.dir = self.folder.name
        rng = random.Random(7)
        self.entries = []
        for i, size in enumerate([0, 1, 999, 1000, 65535, 65536, 70001,
                                  1 << 20, 3]):
            path = os.path.join(self.dir, "in%d" % i)
            data = rng.randbytes(size)
            with open(path, "wb") as f:
                f.write(data)
            kind = "stream" if i % 2 == 0 else "whole"
            name = "dir%d/entry%d.bin" % (i % 3, i)
            self.entries.append((kind, name, path, data))

    def tearDown(self):
        self.folder.cleanup()

    def write(self, out, zip64_above=0):
        args = [DRIVER, out, str(zip64_above)] + [
            "%s:%s:%s" % (kind, name, path)
            for kind, name, path, _ in self.entries]
        result = subprocess.run(args, capture_output=True, timeout=600)
        self.assertEqual(result.returncode, 0, result.stderr.decode())
        with open(out, "rb") as f:
            return f.read()

    def check_reads_back(self, out):
        with zipfile.ZipFile(out) as z:
            self.assertIsNone(z.testzip())
            infos = z.infolist()
            self.assertEqual([i.filename for i in infos],
                             [name for _, name, _, _ in self.entries])
            for info, (_, name, _, data) in zip(infos, self.entries):
                self.assertEqual(info.compress_type, zipfile.ZIP_STORED)
                self.assertEqual(info.date_time, (1980, 1, 1, 0, 0, 0))
                self.assertEqual(z.read(name), data, name)
            return infos

    def test_entries_read_back_and_repeat_exactly(self):
        out = os.path.join(self.dir, "a.zip")
        first = self.write(out)
        infos = self.check_reads_back(out)
        # Below 4 GiB only a streamed entry is ZIP64: both its headers hold
        # the sizes there (a reader may take the central header's extra
        # length for the local one's).
        for info, (kind, _, _, _) in zip(infos, self.entries):
            extra = zip64_extra(info)
            if kind == "stream":
                self.assertEqual(extra, struct.pack("<QQ", info.file_size,
                                                    info.file_size))
            else:
                self.assertIsNone(extra, info.filename)
        self.assertEqual(self.write(os.path.join(self.dir, "b.zip")), first)

    def test_zip64_fields_above_the_limit(self):
        out = os.path.join(self.dir, "z64.zip")
        data = self.write(out, zip64_above=1000)
        infos = self.check_reads_back(out)
        for info, (kind, _, _, _) in zip(infos, self.entries):
            big_size = info.file_size > 1000 or kind == "stream"
            big_offset = info.header_offset > 1000
            extra = zip64_extra(info)
            if not big_size and not big_offset:
                self.assertIsNone(extra, info.filename)
                continue
            self.assertEqual(len(extra), 8 * (2 * big_size + big_offset),
                             info.filename)
        # The end of the archive: ZIP64 end record, its locator, the end
        # record with every field at its marker.
        self.assertEqual(data[-22:-18], b"PK\x05\x06")
        self.assertEqual(data[-42:-38], b"PK\x06\x07")
        self.assertEqual(data[-98:-94], b"PK\x06\x06")
        self.assertEqual(struct.unpack("<HHII", data[-14:-2]),
                         (0xFFFF, 0xFFFF, 0xFFFFFFFF, 0xFFFFFFFF))

    def test_empty_archive(self):
        self.entries = []
        out = os.path.join(self.dir, "empty.zip")
        self.assertEqual(self.write(out), b"PK\x05\x06" + bytes(18))
        with zipfile.ZipFile(out) as z:
            self.assertEqual(z.namelist(), [])


if __name__ == "__main__":
    unittest.main()
