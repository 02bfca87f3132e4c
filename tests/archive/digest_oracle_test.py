"""The archive's SHA-1, SHA-256, CRC-32 and base32 against Python's hashlib,
zlib and base64: every length from 0 to 300 (all the padding cases of a
64-byte block, several times over), then seeded random lengths up to
1 MiB and one of 4 MiB, each fed in pieces of a random size, so that every split of a block
between updates is met.

The SHA instructions of the processor (where it has them) and the plain
C++ code are both checked; the driver names on stderr the one it used.

Run by CTest with VESKA_DIGEST_DRIVER naming the built digest_driver."""

import base64
import hashlib
import os
import random
import sys
import subprocess
import tempfile
import unittest
import zlib

DRIVER = os.environ.get("VESKA_DIGEST_DRIVER", "")
SEED = int(os.environ.get("VESKA_DIGEST_SEED", "1996"))


class DigestOracleTest(unittest.TestCase):

    def test_fastest_against_python(self):
        self.compare([])

    def test_plain_code_against_python(self):
        self.compare(["--portable"])

    def compare(self, options):
        if not DRIVER or not os.path.exists(DRIVER):
            raise AssertionError("VESKA_DIGEST_DRIVER does not name the built "
                                 "digest_driver (run this test through ctest)")
        rng = random.Random(SEED)
        data = rng.randbytes(4 << 20)
        requests = [(rng.randrange(0, 1000), n, rng.choice([1, 7, 64, 1 << 20]))
                    for n in range(301)]
        for i in range(300):
            n = rng.randrange(0, 1 << 20 if i % 30 == 0 else 65536)
            requests.append((rng.randrange(0, len(data) - n), n,
                             rng.randrange(1, 9000)))
        # One piece of all the bytes, as a large payload goes.
        requests.append((0, len(data), 65536))
        with tempfile.TemporaryDirectory() as folder:
            path = os.path.join(folder, "data")
            with open(path, "wb") as f:
                f.write(data)
            result = subprocess.run(
                [DRIVER] + options + [path], capture_output=True, timeout=600,
                input="".join("%d %d %d\n" % r for r in requests).encode())
        self.assertEqual(result.returncode, 0, result.stderr.decode())
        sys.stderr.write(result.stderr.decode())
        answers = result.stdout.decode().split("\n")[:-1]
        self.assertEqual(len(answers), len(requests))
        for (offset, length, chunk), answer in zip(requests, answers):
            piece = data[offset:offset + length]
            expected = "%s %s %08x %s" % (
                hashlib.sha1(piece).hexdigest(),
                hashlib.sha256(piece).hexdigest(), zlib.crc32(piece),
                base64.b32encode(piece).decode() or "-")
            self.assertEqual(answer, expected,
                             "length %d in pieces of %d" % (length, chunk))


if __name__ == "__main__":
    unittest.main()
