"""Page conversion on the built program: a small site under two hosts is
converted, and every link in every converted page must lead, as a browser
would read it, to a file of the local tree."""

import os
import re
import unittest
import urllib.parse

from veska_e2e import CaseTest

GIF = b"GIF89a\x01\x00\x01\x00\x80\x00\x00\x00\x00\x00\xff\xff\xff!" \
      b"\xf9\x04\x00\x00\x00\x00\x00,\x00\x00\x00\x00\x01\x00\x01\x00\x00" \
      b"\x02\x02D\x01\x00;"

# (URL, cached content). Pages mix quoting, case, relative, "../", root and
# absolute links; some local names hold "#" or "%".
SITE = [
    ("http://www.alpha.com/", (
        "<HTML><BODY BACKGROUND=\"images/bg.gif\">\r\n"
        "<a name=top></a><A HREF=\"docs/intro.html\">Intro</A>\r\n"
        "<a href=docs/>Docs</a>\r\n"
        "<img src=\"/images/logo.gif\" alt=\"logo\"> "
        "<a href=\"http://beta.org/b.html#sec\">Beta</a>\r\n"
        "<a href=\"my%20file.html\">Mine</a> <a href=\"#top\">Up</a>\r\n"
        "</BODY></HTML>\r\n")),
    ("http://www.alpha.com/docs/intro.html", (
        "<html><body>\r\n"
        "<a href=\"../\">Home</a> <img src=../images/logo.gif>\r\n"
        "<a href=\"/docs/c++faq.html\">FAQ</a> "
        "<a href=\"what?.htm\">What</a>\r\n"
        "<a href=\"http://www.alpha.com/docs/intro.html#part2\">Self</a>\r\n"
        "</body></html>\r\n")),
    ("http://www.alpha.com/docs/", (
        "<a href=\"intro.html\">Intro</a> <a href=\"../index.html\">Up</a>"
        "\r\n")),
    ("http://www.alpha.com/docs/c++faq.html",
     "<a href=\"intro.html\">Intro</a> <img src=\"/images/logo.gif\">\r\n"),
    ("http://www.alpha.com/docs/what?.htm",
     "<a href=\"c++faq.html\">FAQ</a>\r\n"),
    ("http://www.alpha.com/my%20file.html",
     "<a href=\"/\">Home</a> <img src=\"images/logo.gif\">\r\n"),
    ("http://www.alpha.com/images/logo.gif", GIF),
    ("http://www.alpha.com/images/bg.gif", GIF),
    ("http://beta.org/b.html", (
        "<body background=bg.gif><a name=\"sec\"></a>\r\n"
        "<a href=\"http://www.alpha.com/\">Alpha</a> "
        "<IMG SRC=\"pics/p.gif\"> <a href=\"/b.html#sec\">Again</a>\r\n"
        "<image src=\"pics/p.gif\"> <a href=\"pics/\">Pics</a>\r\n"
        "</body>\r\n")),
    ("http://beta.org/pics/p.gif", GIF),
    ("http://beta.org/bg.gif", GIF),
    ("http://beta.org/pics/", "<a href=\"../b.html\">Back</a>\r\n"),
]

# The links of SITE other than "#" links, each one checked.
LINKS = 25

LINK = re.compile(rb"(?i)\b(?:href|src|background)=\"([^\"]*)\"")


def local_file(page, link):
    """The file a browser opens for `link` in the local file `page`: the
    path part ends at the first "?" or "#", a file URL names its path from
    the root (host empty), any other link is relative to the page's folder;
    its "%" escapes are decoded."""
    path = re.split(r"[?#]", link, maxsplit=1)[0]
    if path.startswith("file:"):
        assert path.startswith("file:///"), link
        full = urllib.parse.unquote(path[len("file://"):], "latin-1")
    else:
        assert re.match(r"^[A-Za-z][A-Za-z0-9+.-]*:", path) is None, link
        full = os.path.join(os.path.dirname(page),
                            urllib.parse.unquote(path, "latin-1"))
    return os.path.normpath(full)


class ConvertSiteTest(CaseTest):
    def convert_site(self, logdir):
        records = []
        for number, (url, content) in enumerate(SITE):
            records.append((self.case.cached("M%04d" % number, content), url))
        self.case.fat(records)
        self.case.ini(LOGDIR=logdir)
        result = self.case.run()
        self.assertEqual(result.returncode, 0, result.stdout + result.stderr)
        self.assertNotIn(b"Can't open file", result.stdout)

    def pages(self, logdir):
        found = []
        for folder, _, names in os.walk(logdir):
            found += [os.path.join(folder, n) for n in names
                      if n.endswith(".HTM")]
        return sorted(found)

    def check_links(self, logdir):
        """Every link of every page names an existing file; returns the
        number of links checked."""
        checked = 0
        for page in self.pages(logdir):
            text = self.case.read_written(page)
            self.assertNotIn(b"\r", text, page)
            for raw in LINK.findall(text):
                link = raw.decode("latin-1")
                with self.subTest(page=page, link=link):
                    if link.startswith("#"):
                        continue
                    self.assertTrue(os.path.isfile(local_file(page, link)))
                    checked += 1
        return checked

    def test_every_link_leads_to_a_local_file(self):
        self.convert_site(self.case.www)
        self.assertEqual(len(self.pages(self.case.www)), 8)
        self.assertEqual(self.check_links(self.case.www), LINKS)

        alpha = os.path.join(self.case.www, "ALPHA")
        index = self.case.read_written(os.path.join(alpha, "INDEX.HTM"))
        # Case, "#" links and fragments as written; local "%" escaped.
        self.assertIn(b"<A HREF=\"DOCS/INTRO.HTM\">", index)
        self.assertIn(b"<a href=\"#top\">Up</a>\n", index)
        self.assertIn(b"/BETA/B.HTM#sec\">", index)
        self.assertIn(b"<a href=\"MY%250FILE.HTM\">", index)

    def test_links_hold_when_logdir_needs_escaping(self):
        logdir = self.case.path("lo%41g#dir")
        os.makedirs(logdir)
        self.convert_site(logdir)
        self.assertEqual(self.check_links(logdir), LINKS)


if __name__ == "__main__":
    unittest.main()
