"""Memory on the built program: under an address-space limit (RLIMIT_AS, as
prlimit --as sets it) a 2 GiB cached file is copied as it streams, whatever
the mode; a page four times larger than the limit is converted whole in
both modes, its output the same as that of a small page of the same tags,
and so is one that is nearly all one comment, TITLE or DOCTYPE in RESOLVE 1;
and a page element too large for memory (a SCRIPT) ends the run with the
program's own memory error, exit status 1 and no half file, instead of an
abort. The cached files are sparse, so they cost no disk; the outputs do,
and are removed at once."""

import os
import subprocess
import unittest

from veska_e2e import CaseTest

START = b"Log making in progress.\n\n"
BIG = 2 << 30
LIMIT = 256 << 20
URL = "http://h.com/big.html"
OUTPUT = os.path.join("www", "H", "BIG.HTM")
SMALL_OUTPUT = os.path.join("www", "H", "SMALL.HTM")
# Between the pieces of the small page that stands for a large one.
RUN = b"\0" * 16
# The first piece of such a page: no NUL among its first 65,280 bytes.
FIRST = (b"<HTML><HEAD><TITLE>big</TITLE></HEAD><BODY>"
         b"<A HREF=\"a.html\">a</A> <IMG SRC=pic.gif>\r\n" +
         b"text text text text text text text text text\r\n" * 1600)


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

    def sparse_pages(self, pieces):
        """cache/small: `pieces` with short runs of NUL bytes between them;
        cache/big: the same with holes between them, a piece straddling
        each multiple of 64 MiB, and so the edge of any window of a power
        of two up to that. Returns the holes' lengths."""
        self.case.cached("small", RUN.join(pieces))
        big = self.case.path("cache", "big")
        holes = []
        with open(big, "wb") as f:
            for k, piece in enumerate(pieces):
                if k > 0:
                    # Up to 40 bytes before the next multiple of 64 MiB.
                    hole = (k << 26) - 40 - f.tell()
                    holes.append(hole)
                    f.seek(hole, os.SEEK_CUR)
                f.write(piece)
        self.assertGreater(os.path.getsize(big), 4 * LIMIT)
        self.case.fat([(self.case.path("cache", "small"),
                        "http://h.com/small.html"), (big, URL)])
        return holes

    def assert_converted_as_small(self, pieces, holes):
        """The small page's output, with the runs made long again, is the
        output the large page must give."""
        converted = self.case.read(SMALL_OUTPUT).split(RUN)
        self.assertEqual(len(converted), len(pieces))
        # The small page's own name, where its BASE was rewritten.
        converted[-1] = converted[-1].replace(b"SMALL.HTM", b"BIG.HTM")
        expected = self.case.path("expected")
        with open(expected, "wb") as f:
            for k, piece in enumerate(converted):
                if k > 0:
                    f.seek(holes[k - 1], os.SEEK_CUR)
                f.write(piece)
        output = self.case.path(OUTPUT)
        same = subprocess.run(["cmp", expected, output],
                              stdout=subprocess.PIPE)
        self.assertEqual(same.returncode, 0, same.stdout)
        os.remove(output)
        os.remove(expected)

    def test_page_larger_than_memory_is_converted_whole(self):
        # Pieces of HTML with runs of NUL bytes between them; the first
        # 65,280 bytes hold none, so it is a page. The BASE at the end sets
        # the base of every link before it.
        pieces = [FIRST]
        for k in range(1, 16):
            pieces.append(b"<A HREF=\"link%d.html\">link</A><SCRIPT>"
                          b"document.write('<A HREF=w%d.html>w</A>')</SCRIPT>"
                          b"<P STYLE=\"background: url(bg%d.gif)\">" %
                          (k, k, k))
        pieces[5] += b"<A HREF=../small.html>a cached page</A>"
        pieces.append(b"<BASE HREF=\"http://h.com/base/\">"
                      b"<A HREF=last.html>last</A></BODY></HTML>\r\n")
        holes = self.sparse_pages(pieces)
        for resolve in (0, 1):
            with self.subTest(resolve=resolve):
                self.case.ini(RESOLVE=resolve, JOBS=1)
                r = self.case.run(address_space_limit=LIMIT)
                self.assertOutput(r, START + b"Done.\n")
                self.assert_converted_as_small(pieces, holes)

    def test_page_of_one_element_larger_than_memory_is_converted_whole(self):
        # Nearly all of the page is one comment, or the text of one TITLE,
        # which RESOLVE 1 passes through window by window without holding
        # it (a SCRIPT it holds: the test below). What would end it, near
        # misses, stands in each piece; the links around it are rewritten.
        for opening, inside, closing in (
                (b"<!-- ", b" - -- --!-> <A HREF=no.html> --! > -", b"-->"),
                (b"<TITLE>", b" </TITLEX </TITL <A HREF=no.html> </",
                 b"</title>"),
                (b"<!DOCTYPE x ", b" <A HREF=no.html ", b">")):
            with self.subTest(element=opening):
                pieces = [FIRST + opening] + [inside] * 15 + [
                    closing + b"<A HREF=last.html>last</A></BODY></HTML>\r\n"]
                holes = self.sparse_pages(pieces)
                self.case.ini(RESOLVE=1, JOBS=1)
                r = self.case.run(address_space_limit=LIMIT)
                self.assertOutput(r, START + b"Done.\n")
                self.assert_converted_as_small(pieces, holes)

    def test_element_too_large_for_memory_is_the_memory_error(self):
        # No NUL in the first bytes: a page, and its SCRIPT never ends: a
        # single element is held whole, which RESOLVE 1 cannot.
        self.big_page(b"<HTML><A HREF=x.html>x</A><SCRIPT>" + b"text " * 14000)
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

    def test_index_too_large_to_plan_is_the_memory_error(self):
        # RESOLVE 1 plans every record before the first file: 300,000
        # records take more than 64 MB, which the run is given.
        gif = self.case.cached("one.gif", b"GIF89a")
        lines = ["NETSCAPE-CACHE-INDEX\n"]
        lines += ["1\t2\t3\t%s\thttp://h%d.example/d%d/f%d.gif\t6\n"
                  % (gif, i % 1000, i % 77, i) for i in range(300000)]
        self.case.write(os.path.join("cache", "fat"), "".join(lines))
        self.case.ini(RESOLVE=1, JOBS=1)
        r = self.case.run(address_space_limit=64 << 20)
        self.assertOutput(r, START + b"Memmory allocate error\n", 1)
        self.assertEqual(r.stderr, b"system:: Cannot allocate memory\n")
        self.assertEqual(os.listdir(self.case.www), [])


if __name__ == "__main__":
    unittest.main()
