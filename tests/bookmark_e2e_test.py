"""Bookmark mode on the built program: the hostlist kept across runs, the
bookmark page, and the old hostlist kept whole whenever the run end fails."""

import html
import os
import re
import unittest
import urllib.parse

from veska_e2e import BookmarkCaseTest

START = b"Log making in progress.\n\n"
DONE = START + b"Done.\n"
OVER = b"Over hostlist 65000 byte!\n"
PAGE = b"<HTML><HEAD><TITLE>t</TITLE></HEAD><BODY><A HREF=\"x.html\">x</A>" \
    b"</BODY></HTML>\r\n"


class BookmarkTest(BookmarkCaseTest):

    def pages(self, urls, folder="cache"):
        """Writes one cached page per URL and a cache index naming them."""
        records = []
        for i, url in enumerate(urls):
            name = os.path.join(folder, "P%d" % i)
            records.append((self.case.write(name, PAGE), url))
        return self.case.write(
            os.path.join(folder, "fat"),
            "NETSCAPE-CACHE-INDEX\n" + "".join(
                "1\t2\t3\t%s\t%s\t6\n" % r for r in records))

    def hostlist(self):
        return self.case.read(self.list)

    def written_hostlist(self):
        """The hostlist as the program wrote it (read_written)."""
        return self.case.read_written(self.list)

    def leftovers(self):
        """Files beside the hostlist that a failed rewrite could leave."""
        return [n for n in os.listdir(self.case.root)
                if n.startswith("hostlist.txt.")]

    def assertLinksOpen(self):
        """Every link of the bookmark page names a file that exists, and
        every contents link meets a section anchor."""
        text = self.case.read_written(self.page).decode("latin-1")
        hrefs = [html.unescape(h) for h in re.findall(r'<A HREF="([^"]*)"',
                                                      text)]
        names = {html.unescape(n) for n in re.findall(r'<A NAME="([^"]*)"',
                                                      text)}
        files = [h for h in hrefs if not h.startswith("#")]
        for href in hrefs:
            if href.startswith("#"):
                self.assertIn(href[1:], names)
            else:
                self.assertTrue(href.startswith("file:///"), href)
                path = urllib.parse.unquote(href[len("file:///"):])
                self.assertTrue(os.path.isfile(path), href)
        for picture in ("cup.gif", "pot.gif"):
            with open(self.case.path(picture), "rb") as f:
                self.assertEqual(f.read(6), b"GIF89a")
        return files

    def test_run_without_hostlist_file(self):
        self.bookmark_ini()
        self.pages(["http://www.beta.com/", "http://alpha.org/docs/a.html",
                    "http://alpha.org/"])
        self.case.write("cache/LOGO", b"GIF89a")
        with open(self.case.path("cache", "fat"), "a") as f:
            f.write("1\t2\t3\t%s\thttp://alpha.org/logo.gif\t6\n"
                    % self.case.path("cache", "LOGO"))
        self.assertOutput(self.case.run(), DONE)
        self.assertEqual(self.written_hostlist(), b"+ALPHA/DOCS/A.HTM\n"
                         b"+ALPHA/INDEX.HTM\n+BETA/INDEX.HTM\n")
        self.assertEqual(len(self.assertLinksOpen()), 3)

    def test_page_converted_twice_then_again_is_listed_once(self):
        self.bookmark_ini()
        self.pages(["http://h.com/a.html", "http://h.com/a.html"])
        self.assertOutput(self.case.run(), DONE)
        self.assertEqual(self.written_hostlist(), b"+H/A.HTM\n")
        # Again, in the prefix form: the key is what counts.
        self.bookmark_ini(LSTMODE=0)
        self.assertOutput(self.case.run(), DONE)
        self.assertEqual(self.written_hostlist(), b"+H/A.HTM\n")
        self.assertEqual(len(self.assertLinksOpen()), 1)

    def test_two_runs_over_two_caches_merge_in_key_order(self):
        self.pages(["http://news.com/b.html", "http://zeta.net/",
                    "http://news.com/a.html"], folder="cache")
        self.pages(["http://news-2.com/", "http://news.com/a.html",
                    "http://alpha.org/x.html"], folder="cache2")
        self.bookmark_ini()
        self.assertOutput(self.case.run(), DONE)
        self.bookmark_ini(CACHEDIR=self.case.path("cache2"))
        self.assertOutput(self.case.run(), DONE)
        self.assertEqual(self.written_hostlist(),
                         b"+ALPHA/X.HTM\n+NEWS-2/INDEX.HTM\n+NEWS/A.HTM\n"
                         b"+NEWS/B.HTM\n+ZETA/INDEX.HTM\n")
        self.assertEqual(len(self.assertLinksOpen()), 5)

    def test_bookm_2_touches_no_file(self):
        self.case.write(self.list, b"+OLD/A.HTM\r\n")
        os.utime(self.list, (1000000, 1000000))
        self.bookmark_ini(BOOKM=2)
        self.pages(["http://h.com/a.html"])
        self.assertOutput(self.case.run(), DONE)
        self.assertEqual(self.hostlist(), b"+OLD/A.HTM\r\n")
        self.assertEqual(os.stat(self.list).st_mtime, 1000000)
        for name in ("bookmark.htm", "cup.gif", "pot.gif"):
            self.assertFalse(os.path.exists(self.case.path(name)), name)

    def test_fatal_errors_keep_the_old_hostlist(self):
        # None: a first run, which must leave no hostlist behind.
        olds = (b"+OLD/A.HTM\r\n+OLD/B.HTM\r\n", None)
        # (what, set-up, stdout after the banner)
        missing_fat = b"Can't open netscape's fat file\n"
        folder_blocked = START + b"[ %s/H ] Can't make directory\n" % \
            self.case.www.encode()
        for (what, block_taken, want), old in ((row, old) for row in (
                ("before the block: no cache index", False, missing_fat),
                ("after the block: a file where a folder goes", True,
                 folder_blocked)) for old in olds):
            with self.subTest(what, first_run=old is None):
                if old is not None:
                    self.case.write(self.list, old)
                elif os.path.exists(self.list):
                    os.remove(self.list)
                fat = self.case.path("cache", "fat")
                if os.path.exists(fat):
                    os.remove(fat)
                if block_taken:
                    self.pages(["http://h.com/a.html"])
                    self.case.write("www/H", b"a file")
                self.bookmark_ini()
                r = self.case.run()
                self.assertOutput(r, want, exit_status=1)
                self.assertTrue(r.stderr.startswith(b"system:: "), r.stderr)
                if old is None:
                    self.assertFalse(os.path.exists(self.list))
                else:
                    self.assertEqual(self.hostlist(), old)
                self.assertFalse(os.path.exists(self.page))
                self.assertEqual(self.leftovers(), [])

    def test_hostlist_that_can_be_neither_read_nor_made(self):
        self.pages(["http://h.com/a.html"])
        for bm_list in (self.case.path("missing", "list"), None):
            with self.subTest(bm_list=bm_list):
                self.bookmark_ini(BMLIST=bm_list)  # None: BMLIST stays empty
                r = self.case.run()
                self.assertOutput(r, b"Can't open file\n", exit_status=1)
                self.assertEqual(self.case.tree(), [])

    def test_full_disk_during_the_run_end(self):
        # The list is refused by the size limit while the page, which shows
        # only entries with a "+", still fits; then a list whose page is the
        # larger file. Either way the old list stays as it was.
        notes = b"".join(b"note %03d %s\r\n" % (i, b"." * 90)
                         for i in range(40))
        listed = b"".join(b"+HOST%03d/%s.HTM\r\n" % (i, b"P" * 8)
                          for i in range(300))
        for what, old in (("the list", b"+OLD/A.HTM\r\n" + notes),
                          ("the page", listed)):
            with self.subTest(what):
                for name in ("bookmark.htm", "cup.gif", "pot.gif"):
                    if os.path.exists(self.case.path(name)):
                        os.remove(self.case.path(name))
                self.case.write(self.list, old)
                self.bookmark_ini()
                self.pages(["http://h.com/a.html"])
                r = self.case.run(file_size_limit=2000)
                self.assertOutput(r, START + b"file write error\n", 1)
                # The hint names both files: either may be the one.
                self.assertRegex(r.stderr, re.escape(
                    b"system:: File too large\nveska: writing %s or %s "
                    b"failed with " % (
                        self.case.to_program(self.case.path(
                            "bookmark.htm").encode()),
                        self.case.to_program(self.list.encode()))) +
                    rb"[0-9,]+ bytes free on its file system: ")
                self.assertEqual(self.hostlist(), old)
                self.assertEqual(self.leftovers(), [])
                # The page is complete, or not there at all: a page cut
                # short never takes the place of a file.
                if what == "the list":
                    page = self.case.read_written(self.page)
                    self.assertTrue(page.endswith(b"</HTML>\n"))
                else:
                    self.assertFalse(os.path.exists(self.case.path(self.page)))

    def test_page_that_cannot_be_opened(self):
        old = b"+OLD/A.HTM\r\n"
        self.case.write(self.list, old)
        self.bookmark_ini(BMDIR=self.case.path("missing", "bookmark.htm"))
        self.pages(["http://h.com/a.html"])
        r = self.case.run()
        self.assertOutput(r, START + b"file write error\n", exit_status=1)
        self.assertEqual(r.stderr, b"system:: No such file or directory\n")
        self.assertEqual(self.hostlist(), old)
        self.assertEqual(self.leftovers(), [])

    def test_overflow_message_once(self):
        # 650 lines of 100 bytes in use: one more page still goes in, the
        # next two are refused with one message; the file comes back whole.
        filler = b"".join(b"+FILL/%092d\n" % i for i in range(650))
        self.case.write(self.list, filler)
        self.bookmark_ini()
        self.pages(["http://a.com/", "http://b.com/", "http://a.com/"])
        self.assertOutput(self.case.run(), START + OVER + b"Done.\n")
        self.assertEqual(self.written_hostlist(), b"+A/INDEX.HTM\n" + filler)


if __name__ == "__main__":
    unittest.main()
