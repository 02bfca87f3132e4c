"""Memory on the built program: under an address-space limit (RLIMIT_AS, as
prlimit --as sets it) a 2 GiB cached file is copied as it streams, whatever
the mode, and a page too large for memory ends the run with the program's
own memory error, exit status 1 and no half file, instead of an abort. The
cached files are sparse, so they cost no disk; the copies do, and are
removed at once."""

import os
import subprocess
import unittest

from veska_e2e import CaseTest

START = b"Log making in progress.\n\n"
BIG = 2 << 30
LIMIT = 256 << 20
URL = "http://h.com/big.html"
OUTPUT = os.path.join("www", "H", "BIG.HTM")


class MemoryLimitTest(CaseTest):

    def big_page(self, head):
        """cache/big: `head`, then holes up to BIG bytes."""
        path = self.case.cached("big", head)
        os.truncate(path, BIG)
        self.case.fat([(path, URL)])
        return path

    def test_big_file_with_a_nul_is_copied_in_both_modes(self):
        # The NUL is among the first 65,280 bytes: no page, whatever its name.
        source = self.big_page(b"<HTML><BODY>\0")
        for resolve in (0, 1):
            with self.subTest(resolve=resolve):
                self.case.ini(RESOLVE=resolve, JOBS=1)
                r = self.case.run(address_space_limit=LIMIT)
                self.assertOutput(r, START + b"Done.\n")
                output = self.case.path(OUTPUT)
                self.assertEqual(os.path.getsize(output), BIG)
                same = subprocess.run(["cmp", "-s", source, output])
                self.assertEqual(same.returncode, 0, "the copy differs")
                os.remove(output)

    def test_page_too_large_for_memory_is_the_memory_error(self):
        # No NUL in the first bytes: a page, which RESOLVE 1 reads whole.
        self.big_page(b"<HTML><A HREF=x.html>x</A> " + b"text " * 14000)
        self.case.ini(RESOLVE=1, JOBS=1)
        folder = self.case.path("www", "H")
        for earlier in (None, b"the earlier run's page"):
            with self.subTest(earlier=earlier):
                if earlier is not None:
                    self.case.write(OUTPUT, earlier)
                r = self.case.run(address_space_limit=LIMIT)
                self.assertOutput(r, START + b"Memmory allocate error\n", 1)
                self.assertEqual(r.stderr, b"system:: Cannot allocate memory\n")
                # Nothing half-written, and no temporary beside it.
                self.assertEqual(os.listdir(folder),
                                 [] if earlier is None else ["BIG.HTM"])
                if earlier is not None:
                    self.assertEqual(self.case.read(OUTPUT), earlier)


if __name__ == "__main__":
    unittest.main()
