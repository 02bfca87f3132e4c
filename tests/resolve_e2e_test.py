"""RESOLVE 1 on the built program: the tokenizer's hard cases as they land in
the output, distinct local names for distinct URLs, links resolved as a
browser resolves them, and the default mode left byte for byte as it is by
RESOLVE 0.

Every expectation below is written by hand and checked again against a
browser's reading: Node's URL class resolves the original link against the
page's URL (or its BASE), the result is looked up among the index's URLs
(normalised by Node too), and the link as written must then lead from the
page's local file to that object's local file (Node again resolving it
against the page's file: URL), or be the absolute URL when nothing cached
holds it. Node is required: the test fails, saying so, when it is missing
(NODE may name it)."""

import html
import json
import os
import re
import shutil
import subprocess
import unittest

from veska_e2e import CaseTest

NODE = os.environ.get("NODE") or shutil.which("node") or ""
SOURCE_DIR = os.environ.get("VESKA_SOURCE_DIR") or os.path.abspath(
    os.path.join(os.path.dirname(__file__), ".."))

# Requests [op, a, b]: "resolve" (value, base) gives new URL(value, base)
# .href or null; a base is null (none), a string, [value, base] (resolved
# first) or {"file": path} (its file: URL). "local" (value, base) resolves
# the same way and gives [the path of that file: URL, its fragment], or null
# for a URL of another scheme.
NODE_SCRIPT = r"""
const { fileURLToPath, pathToFileURL } = require('node:url');
const requests = JSON.parse(require('node:fs').readFileSync(0, 'utf8'));
function base(b) {
  if (b === null || typeof b === 'string') return b ?? undefined;
  if (Array.isArray(b)) return new URL(b[0], base(b[1])).href;
  return pathToFileURL(b.file).href;
}
process.stdout.write(JSON.stringify(requests.map(([op, a, b]) => {
  try {
    const url = new URL(a, base(b));
    if (op === 'resolve') return url.href;
    if (url.protocol !== 'file:') return null;
    const hash = url.hash;
    url.hash = '';
    return [fileURLToPath(url), hash];
  } catch {
    return null;
  }
})));
"""

CACHED_SCHEMES = ("http:", "https:", "ftp:", "file:")
PROGRESS = re.compile(rb"^(?:Convert|Copy) +\[ (.*) \]\n {3}to {4}\[ (.*) \]$",
                      re.M)


def node(requests):
    if not NODE:
        raise AssertionError(
            "Node.js is needed as the reference URL parser of this test: "
            "install it (scripts/install-deps test) or name it in NODE")
    r = subprocess.run([NODE, "-e", NODE_SCRIPT], input=json.dumps(
        requests).encode(), stdout=subprocess.PIPE, stderr=subprocess.PIPE,
        timeout=120, check=False)
    if r.returncode != 0:
        raise AssertionError("node failed: %s" % r.stderr.decode())
    return json.loads(r.stdout)


def without_fragment(href):
    return href.split("#", 1)[0]


def fragment_of(href):
    return href[href.index("#"):] if "#" in href else ""


class Link:
    """One link of a converted page: `value` and `written` as the browser
    reads them (character references decoded), the page's URL and local
    path, the BASE HREF of the page, if any, and the LINKCHG of the run."""

    def __init__(self, label, page_url, page_local, value, written,
                 base=None, linkchg=1, href=None):
        self.label = label
        self.href = href  # the URL the browser made of it, when not Node's
        self.page_url = page_url
        self.page_local = page_local
        self.value = value
        self.written = written
        self.base = base
        self.linkchg = linkchg


class ResolveTest(CaseTest):
    def setUp(self):
        super().setUp()
        if not NODE:
            self.fail("Node.js is needed as the reference URL parser of this "
                      "test: install it (scripts/install-deps test) or name "
                      "it in NODE")
        self.serial = 0

    def record(self, url, data=None, name=None):
        """A cached file of its own for `url`: (path, url)."""
        self.serial += 1
        if data is None:
            data = b"object %d: %s\n" % (self.serial, url.encode("latin-1"))
        return self.case.cached(name or "M%07d.DAT" % self.serial, data), url

    def run_resolve(self, records, **keys):
        """Runs RESOLVE 1 on `records`; returns {cached path: local path
        below LOGDIR}."""
        self.case.fat(records)
        values = {"RESOLVE": 1, "PRTFLUG": 1}
        values.update(keys)
        self.case.ini(**values)
        r = self.case.run()
        self.assertEqual(r.returncode, 0, r.stdout + r.stderr)
        self.assertTrue(r.stdout.endswith(b"Done.\n"), r.stdout)
        www = self.case.www.encode() + b"/"
        placed = {}
        for src, dst in PROGRESS.findall(r.stdout):
            self.assertTrue(dst.startswith(www), dst)
            placed[src.decode("latin-1")] = dst[len(www):].decode("latin-1")
        return placed

    def local_of(self, records, placed):
        """{URL as Node serialises it, without fragment: local path}; the
        last record of a URL is its object."""
        keys = node([["resolve", r[1], None] for r in records])
        return {without_fragment(k): placed[r[0]]
                for k, r in zip(keys, records) if k is not None}

    def check_links(self, links, url_to_local):
        """Each link leads where the browser went from the original page:
        to the local file of the object it named, or to its absolute URL,
        or stays as written."""
        www = self.case.www
        first = []
        for link in links:
            base = link.page_url if link.base is None else [link.base,
                                                            link.page_url]
            first.append(["resolve", link.value, base])
        targets = [link.href or t for link, t in zip(links, node(first))]
        landed = node([["local", link.written,
                        {"file": os.path.join(www, link.page_local)}]
                       for link in links])
        for link, target, got in zip(links, targets, landed):
            with self.subTest(link.label):
                value = link.value.strip()
                keep = (target is None or not target.startswith(
                    CACHED_SCHEMES) or value == "" or value.startswith("#") or
                    (link.linkchg == 0 and re.match(
                        r"[A-Za-z][A-Za-z0-9+.-]*:", value)))
                if keep:
                    self.assertEqual(link.written, link.value,
                                     "stays as written")
                    continue
                local = url_to_local.get(without_fragment(target))
                if local is None:
                    self.assertEqual(link.written, target,
                                     "not cached: the absolute URL")
                    continue
                self.assertNotRegex(link.written, r"^([A-Za-z][A-Za-z0-9+.-]*:|/)",
                                    "a relative path")
                self.assertEqual(got, [os.path.join(www, local),
                                       fragment_of(target)],
                                 "leads to the local file of %s" % target)


# The tokenizer's hard cases, one page: (input, output, links as the browser
# reads them in the input and in the output).
TOKENIZER_ROWS = [
    (b'<A\nHREF="doc1.html">', b'<A\nHREF="DOC1.HTM">',
     [("doc1.html", "DOC1.HTM")]),
    (b"<IMG\r\nSRC=pic.gif>", b"<IMG\r\nSRC=PIC.GIF>", [("pic.gif", "PIC.GIF")]),
    (b"<A\tHREF=doc1.html>", b"<A\tHREF=DOC1.HTM>", [("doc1.html", "DOC1.HTM")]),
    # "Backgrounds" is text of ALT, BORDER a value that must stay.
    (b'<IMG SRC="pic.gif" ALT="Backgrounds" BORDER=0>',
     b'<IMG SRC="PIC.GIF" ALT="Backgrounds" BORDER=0>', [("pic.gif", "PIC.GIF")]),
    (b'<IMG ALT="Backgrounds"BORDER=0 SRC=pic.gif>',
     b'<IMG ALT="Backgrounds"BORDER=0 SRC=PIC.GIF>', [("pic.gif", "PIC.GIF")]),
    (b'<A HREF=doc3.html#x TARGET="w">', b'<A HREF=DOC3.HTM#x TARGET="w">',
     [("doc3.html#x", "DOC3.HTM#x")]),
    (b"<A HREF='doc1.html'>", b"<A HREF='DOC1.HTM'>", [("doc1.html", "DOC1.HTM")]),
    (b"<A HREF = ' doc1.html '>", b"<A HREF = 'DOC1.HTM'>",
     [(" doc1.html ", "DOC1.HTM")]),
    (b"<A HREF  =doc2.html>", b"<A HREF  =DOC2.HTM>", [("doc2.html", "DOC2.HTM")]),
    (b'<a hReF="doc1.html">', b'<a hReF="DOC1.HTM">', [("doc1.html", "DOC1.HTM")]),
    (b'<A HREF="&#100;oc1.html">', b'<A HREF="DOC1.HTM">',
     [("doc1.html", "DOC1.HTM")]),
    # New text holding "=" is quoted where the value was not, and "&"
    # becomes a character reference.
    (b"<A HREF=doc1.html?a=1&b=2>",
     b'<A HREF="http://h/dir/doc1.html?a=1&amp;b=2">',
     [("doc1.html?a=1&b=2", "http://h/dir/doc1.html?a=1&b=2")]),
    # The "/" belongs to an unquoted value, not to the tag.
    (b"<A HREF=doc2.html/>", b"<A HREF=http://h/dir/doc2.html/>",
     [("doc2.html/", "http://h/dir/doc2.html/")]),
    (b'<A HREF="doc2.html"/>', b'<A HREF="DOC2.HTM"/>', [("doc2.html", "DOC2.HTM")]),
    # Only the first of an attribute given twice counts.
    (b'<A HREF="doc1.html" HREF="doc2.html">',
     b'<A HREF="DOC1.HTM" HREF="doc2.html">', [("doc1.html", "DOC1.HTM")]),
    (b'<A DATA-HREF="doc1.html" HREF="doc2.html">',
     b'<A DATA-HREF="doc1.html" HREF="DOC2.HTM">', [("doc2.html", "DOC2.HTM")]),
    (b'<P HREF="doc1.html"><A NAME="doc1.html">',
     b'<P HREF="doc1.html"><A NAME="doc1.html">', []),
    # "<" after a quoted value starts an attribute name, not a tag.
    (b'<IMG SRC="pic.gif"<A HREF="doc1.html">',
     b'<IMG SRC="PIC.GIF"<A HREF="doc1.html">', [("pic.gif", "PIC.GIF")]),
    # Comments, script and raw text are left alone.
    (b'<!-- <A HREF="doc1.html"> -->', b'<!-- <A HREF="doc1.html"> -->', []),
    (b'<!--> <A HREF="doc1.html">', b'<!--> <A HREF="DOC1.HTM">',
     [("doc1.html", "DOC1.HTM")]),
    (b'<!-- a -- b > <A HREF="doc1.html"> -->',
     b'<!-- a -- b > <A HREF="doc1.html"> -->', []),
    # The HTML that document.write literals write, escaped for the literal.
    (b"<SCRIPT>document.write('<A HREF=\"doc1.html\">')</SCRIPT>",
     b"<SCRIPT>document.write('<A HREF=\"DOC1.HTM\">')</SCRIPT>",
     [("doc1.html", "DOC1.HTM")]),
    (b"<SCRIPT>document.writeln(\"<FRAME SRC='\" +\n 'doc2.html\\'>');"
     b" document.write('<IMG SRC=pic.gif?a=1>')</SCRIPT>",
     b"<SCRIPT>document.writeln(\"<FRAME SRC='\" +\n 'DOC2.HTM\\'>');"
     b" document.write('<IMG SRC=\"http://h/dir/pic.gif?a=1\">')</SCRIPT>",
     [("doc2.html", "DOC2.HTM"), ("pic.gif?a=1", "http://h/dir/pic.gif?a=1")]),
    # An escape inside the value, a name, or a call of other arguments:
    # left as written.
    (b"<SCRIPT>document.write('<A HREF=doc\\x31.html>'); mydocument.write("
     b"'<A HREF=doc1.html>'); document.write(x + '<A HREF=doc1.html>')</SCRIPT>",
     b"<SCRIPT>document.write('<A HREF=doc\\x31.html>'); mydocument.write("
     b"'<A HREF=doc1.html>'); document.write(x + '<A HREF=doc1.html>')</SCRIPT>",
     []),
    (b"<SCRIPT><!-- document.write('</SCRIPT><IMG SRC=pic.gif>') --></SCRIPT>",
     b"<SCRIPT><!-- document.write('</SCRIPT><IMG SRC=PIC.GIF>') --></SCRIPT>",
     [("pic.gif", "PIC.GIF")]),
    (b'<TITLE><A HREF="doc1.html"></TITLE><TEXTAREA><IMG SRC="pic.gif">'
     b'</TEXTAREA><XMP><A HREF="doc1.html"></XMP>',
     b'<TITLE><A HREF="doc1.html"></TITLE><TEXTAREA><IMG SRC="pic.gif">'
     b'</TEXTAREA><XMP><A HREF="doc1.html"></XMP>', []),
    (b'<IFRAME SRC="doc2.html"><A HREF="doc1.html"></IFRAME>',
     b'<IFRAME SRC="DOC2.HTM"><A HREF="doc1.html"></IFRAME>',
     [("doc2.html", "DOC2.HTM")]),
    # The other link attributes (a LINK that reads a page as a style sheet
    # is TypedTest's).
    (b'<FRAME SRC="doc1.html"><AREA HREF="doc2.html"><LINK REL=next '
     b'HREF="doc3.html"><EMBED SRC="pic.gif"><TD BACKGROUND="pic.gif">'
     b'<FORM ACTION="doc1.html"><INPUT TYPE=image SRC="pic.gif">'
     b'<SCRIPT SRC="pic.gif"></SCRIPT><IMG LOWSRC="pic.gif" SRC="doc1.html">',
     b'<FRAME SRC="DOC1.HTM"><AREA HREF="DOC2.HTM"><LINK REL=next '
     b'HREF="DOC3.HTM"><EMBED SRC="PIC.GIF"><TD BACKGROUND="PIC.GIF">'
     b'<FORM ACTION="DOC1.HTM"><INPUT TYPE=image SRC="PIC.GIF">'
     b'<SCRIPT SRC="PIC.GIF"></SCRIPT><IMG LOWSRC="PIC.GIF" SRC="DOC1.HTM">',
     [("doc1.html", "DOC1.HTM"), ("doc2.html", "DOC2.HTM"),
      ("doc3.html", "DOC3.HTM"), ("pic.gif", "PIC.GIF")]),
    (b'<META HTTP-EQUIV="refresh" CONTENT="0; URL=doc1.html">',
     b'<META HTTP-EQUIV="refresh" CONTENT="0; URL=DOC1.HTM">',
     [("doc1.html", "DOC1.HTM")]),
    (b"<META HTTP-EQUIV=Refresh CONTENT=\"5;url='doc2.html#top'\">",
     b"<META HTTP-EQUIV=Refresh CONTENT=\"5;url='DOC2.HTM#top'\">",
     [("doc2.html#top", "DOC2.HTM#top")]),
    # url(...) in style sheets and style attributes, CSS escapes read.
    (b"<STYLE>P { background: url(pic.gif) } Q { background: url( 'pic.gif' ) }"
     b"</STYLE>",
     b"<STYLE>P { background: url(PIC.GIF) } Q { background: url( 'PIC.GIF' ) }"
     b"</STYLE>", [("pic.gif", "PIC.GIF")]),
    # A STYLE element's bytes are windows-1252 text, as the page's are.
    (b"<STYLE>P { background: url(caf\xe9.gif) }</STYLE>",
     b"<STYLE>P { background: url(CAFC3%25A9.GIF) }</STYLE>",
     [("caf\u00e9.gif", "CAFC3%25A9.GIF")]),
    (b"<STYLE>P { background: url(p\\69 c.gif) }</STYLE>",
     b"<STYLE>P { background: url(PIC.GIF) }</STYLE>", [("pic.gif", "PIC.GIF")]),
    (b"<P STYLE=\"background: url('pic.gif')\">",
     b"<P STYLE=\"background: url('PIC.GIF')\">", [("pic.gif", "PIC.GIF")]),
    (b'<P STYLE="background: url(&quot;pic.gif&quot;)">',
     b'<P STYLE="background: url(&quot;PIC.GIF&quot;)">', [("pic.gif", "PIC.GIF")]),
]


class TokenizerTest(ResolveTest):
    SEPARATOR = b"\n<HR>\n"

    def test_hard_cases_as_they_land(self):
        page = self.SEPARATOR.join(row[0] for row in TOKENIZER_ROWS)
        # A tag cut off by the end of the page is no tag.
        page += self.SEPARATOR + b'<IMG SRC="pic.gif"'
        records = [self.record("http://h/dir/page.html", page)]
        for name in ("doc1.html", "doc2.html", "doc3.html", "pic.gif",
                     "caf%C3%A9.gif"):
            records.append(self.record("http://h/dir/" + name))
        placed = self.run_resolve(records)
        self.assertEqual(placed[records[0][0]], "H/DIR/PAGE.HTM")
        out = self.case.read("www/H/DIR/PAGE.HTM").split(self.SEPARATOR)
        self.assertEqual(len(out), len(TOKENIZER_ROWS) + 1)
        self.assertEqual(out[-1], b'<IMG SRC="pic.gif"')
        links = []
        for (given, want, pairs), got in zip(TOKENIZER_ROWS, out):
            with self.subTest(given):
                self.assertEqual(got, want)
            for value, written in pairs:
                links.append(Link(given.decode("latin-1"), "http://h/dir/page.html",
                                  "H/DIR/PAGE.HTM", value, written))
        self.check_links(links, self.local_of(records, placed))

    def test_line_ends_and_bytes_after_ctrl_z_kept(self):
        page = (b'<A HREF="doc1.html">\r\n<A HREF="doc1.html">\r'
                b'<A HREF="doc1.html">\n\x1a<A HREF="doc1.html">\x1a\r\n')
        records = [self.record("http://h/page.html", page),
                   self.record("http://h/doc1.html")]
        self.run_resolve(records)
        self.assertEqual(self.case.read("www/H/PAGE.HTM"),
                         page.replace(b"doc1.html", b"DOC1.HTM"))

    def test_page_holding_nul_is_copied_byte_for_byte(self):
        page = b'<A HREF="doc1.html">\x00\xff<IMG SRC="pic.gif">'
        records = [self.record("http://h/page.html", page),
                   self.record("http://h/doc1.html")]
        self.run_resolve(records)
        self.assertEqual(self.case.read("www/H/PAGE.HTM"), page)


class UniqueNameTest(ResolveTest):
    # (what, URLs in index order, their local files). A page on another
    # host links to every URL; each link must reach its own file.
    ROWS = [
        ("two long names, one 8.3 name",
         ["http://h/jamcentralframes.html", "http://h/jamcentralnoframes.html",
          "http://h/jamcentralxframes.html"],
         ["H/JAMRAMES.HTM", "H/JAMRAM~1.HTM", "H/JAMRAM~2.HTM"]),
        ("a name that already ends ~1",
         ["http://h/jamcentralframes.html", "http://h/jamram~1.html",
          "http://h/jamcentralnoframes.html"],
         ["H/JAMRAMES.HTM", "H/JAMRAM~1.HTM", "H/JAMRAM~2.HTM"]),
        ("a file where another URL needs a folder",
         ["http://h/a.gif", "http://h/a.gif/b.gif", "http://h/a.gif/c/d.gif"],
         ["H/A.GIF", "H/A~1.GIF/B.GIF", "H/A~1.GIF/C/D.GIF"]),
        ("a folder where another URL needs a file",
         ["http://h/a.gif/b.gif", "http://h/a.gif"],
         ["H/A.GIF/B.GIF", "H/A~1.GIF"]),
        # DIRLINK 1 puts INDEX.HTM below a name without a known extension.
        ("a name, its folder and its index",
         ["http://h/docs", "http://h/docs/", "http://h/docs/index.html",
          "http://h/DOCS"],
         ["H/DOCS/INDEX.HTM", "H/DOCS/INDEX~1.HTM", "H/DOCS/INDEX~2.HTM",
          "H/DOCS/INDEX~3.HTM"]),
        # Folders of one 8.3 name are one folder; the files in it differ.
        ("long folder names that share one 8.3 name",
         ["http://h/documentation/a.gif", "http://h/docsummation/a.gif",
          "http://h/docsummation/b.gif"],
         ["H/DOCATION/A.GIF", "H/DOCATION/A~1.GIF", "H/DOCATION/B.GIF"]),
        ("one URL written three ways is one object",
         ["http://h/x.html", "HTTP://H:80/./x.html", "http://h/y/../x.html"],
         ["H/X.HTM", "H/X.HTM", "H/X.HTM"]),
    ]

    def check_row(self, urls, want):
        records = [self.record(url) for url in urls]
        page = b"".join(b'<A HREF="%s">%d</A>\n' % (u.encode(), k)
                        for k, u in enumerate(urls))
        records.append(self.record("http://links.example/", page))
        placed = self.run_resolve(records, REPORT=self.case.path("report.txt"))
        self.assertEqual([placed[path] for path, _ in records[:-1]], want)
        page_local = placed[records[-1][0]]
        # Each file holds the last record of its URL.
        for path, local in zip(records[:-1], want):
            last = [p for p, l in zip(records[:-1], want) if l == local][-1]
            self.assertEqual(self.case.read(os.path.join("www", local)),
                             self.case.read(last[0]), local)
        written = [html.unescape(v.decode("latin-1")) for v in re.findall(
            rb'<A HREF="([^"]*)">', self.case.read(
                os.path.join("www", page_local)))]
        self.check_links([Link(u, "http://links.example/", page_local, u, w)
                          for u, w in zip(urls, written)],
                         self.local_of(records, placed))
        report = self.case.read_written("report.txt").decode("latin-1")
        renamed = report.split("\nRenamed")[1] if "\nRenamed" in report else ""
        renamed = renamed.split("\n\n")[0] + "\n"
        for url, local in zip(urls, want):
            self.assertEqual(
                "  %s/%s\n    %s\n" % (self.case.www, local, url) in renamed,
                "~" in local and "~" not in url, url)

    def test_distinct_urls_get_distinct_names(self):
        for what, urls, want in self.ROWS:
            with self.subTest(what):
                self.setUp()
                self.check_row(urls, want)

    def test_many_names_in_one_folder(self):
        urls = ["http://h/jamcentral%dframes.html" % k for k in range(101)]
        want = (["H/JAMRAMES.HTM"] +
                ["H/JAMRAM~%d.HTM" % k for k in range(1, 10)] +
                ["H/JAMRA~%d.HTM" % k for k in range(10, 100)] +
                ["H/JAMR~100.HTM"])
        self.check_row(urls, want)


# Links on http://www.h.com/dir/sub/page.html (H/DIR/SUB/PAGE.HTM):
# (value as the browser reads it, the link written).
RESOLUTION_ROWS = [
    ("doc.html", "DOC.HTM"),
    ("./doc.html", "DOC.HTM"),
    ("  doc.html  ", "DOC.HTM"),
    ("doc\n.ht\tml", "DOC.HTM"),  # the browser drops tabs and line ends
    ("../up.html", "../UP.HTM"),
    ("../../../../top.html", "../../TOP.HTM"),  # ".." stops at the root
    ("/top.html", "../../TOP.HTM"),
    ("/dir/sub/../up.html", "../UP.HTM"),
    ("..\\up.html", "../UP.HTM"),  # "\" is "/" in http
    ("\\top.html", "../../TOP.HTM"),
    ("//other.org/x.html", "../../../OTHER/X.HTM"),
    ("http://other.org/x.html", "../../../OTHER/X.HTM"),
    ("HTTP://Other.ORG:80/./x.html", "../../../OTHER/X.HTM"),
    ("http://other.org", "../../../OTHER/INDEX.HTM"),
    ("ftp://ftp.h.com/pub/file.txt", "../../../FTP/PUB/FILE.TXT"),
    ("doc.html#part", "DOC.HTM#part"),
    ("doc.html#a b", "DOC.HTM#a%20b"),
    ("#part", "#part"),
    ("", ""),
    ("doc.html?q=1", "DOC~1.HTM"),
    ("?q=1", "PAGE~1.HTM"),
    ("page.html", "PAGE.HTM"),
    ("a b.html", "A%2520B.HTM"),
    ("caf\u00e9.html", "CAFC3%25A9.HTM"),
    ("doc.html?q=2", "http://www.h.com/dir/sub/doc.html?q=2"),
    ("missing.html#x", "http://www.h.com/dir/sub/missing.html#x"),
    ("http://nowhere.example/a b.html", "http://nowhere.example/a%20b.html"),
    ("https://www.h.com/dir/sub/doc.html", "https://www.h.com/dir/sub/doc.html"),
    ("http://www.h.com:8080/dir/sub/doc.html",
     "http://www.h.com:8080/dir/sub/doc.html"),
    ("DOC.HTML", "http://www.h.com/dir/sub/DOC.HTML"),  # paths keep their case
    ("%64oc.html", "http://www.h.com/dir/sub/%64oc.html"),  # not "doc.html"
    ("mailto:joe@h.com", "mailto:joe@h.com"),
    ("javascript:history.back()", "javascript:history.back()"),
    ("news:comp.infosystems.www", "news:comp.infosystems.www"),
    ("http://[bad/x.html", "http://[bad/x.html"),  # no URL: kept
]
RESOLUTION_RECORDS = [
    "http://www.h.com/dir/sub/doc.html", "http://www.h.com/dir/up.html",
    "http://www.h.com/top.html", "http://other.org/x.html", "http://other.org/",
    "ftp://ftp.h.com/pub/file.txt", "http://www.h.com/dir/sub/doc.html?q=1",
    "http://www.h.com/dir/sub/page.html?q=1",
    "http://www.h.com/dir/sub/a%20b.html",
    "http://www.h.com/dir/sub/caf%C3%A9.html",
]


class ResolutionTest(ResolveTest):
    PAGE_URL = "http://www.h.com/dir/sub/page.html"
    PAGE_LOCAL = "H/DIR/SUB/PAGE.HTM"

    def page_of(self, values, head=b""):
        """A page with one A per value, "&" and '"' written as references
        and the rest in windows-1252."""
        return head + b"".join(
            b'<A HREF="%s">%d</A>\n' % (
                v.replace("&", "&amp;").replace('"', "&quot;").encode(
                    "cp1252"), k) for k, v in enumerate(values))

    def written(self, local):
        text = self.case.read(os.path.join("www", local)).decode("cp1252")
        return [html.unescape(v) for v in re.findall(r'<A HREF="([^"]*)">', text)]

    def run_table(self, rows, extra_records=(), **keys):
        values = [v for v, _ in rows]
        records = [self.record(self.PAGE_URL, self.page_of(values))]
        records += [self.record(u) for u in RESOLUTION_RECORDS]
        records += [self.record(u) for u in extra_records]
        placed = self.run_resolve(records, **keys)
        self.assertEqual(placed[records[0][0]], self.PAGE_LOCAL)
        got = self.written(self.PAGE_LOCAL)
        self.assertEqual(len(got), len(rows))
        for (value, want), written in zip(rows, got):
            with self.subTest(value):
                self.assertEqual(written, want)
        self.check_links(
            [Link(repr(v), self.PAGE_URL, self.PAGE_LOCAL, v, w,
                  linkchg=keys.get("LINKCHG", 1))
             for (v, _), w in zip(rows, got)], self.local_of(records, placed))
        return records, placed

    def test_links_resolve_as_the_browser_resolved_them(self):
        self.run_table(RESOLUTION_ROWS)

    def test_query_in_the_pages_encoding(self):
        # A browser encodes the query of a link on a windows-1252 page in
        # windows-1252, and a character that windows-1252 lacks as "&#N;"
        # percent-encoded; Node's URL class encodes queries in UTF-8. So the
        # URL each link names is here Chromium's answer for this page, served
        # as text/html at PAGE_URL: (link as written, Chromium's href, the
        # link written into the copy).
        rows = [
            (b"search?q=caf\xe9", "http://www.h.com/dir/sub/search?q=caf%E9",
             "SEAAF%25E9/INDEX.HTM"),
            (b"search?q=caf&eacute;", "http://www.h.com/dir/sub/search?q=caf%E9",
             "SEAAF%25E9/INDEX.HTM"),
            (b"search?q=\x80\x81", "http://www.h.com/dir/sub/search?q=%80%81",
             "SEA80%2581/INDEX.HTM"),
            (b"search?q=&#x263A;",
             "http://www.h.com/dir/sub/search?q=%26%239786%3B",
             "http://www.h.com/dir/sub/search?q=%26%239786%3B"),
            (b"caf\xe9.html?q=\xe9#\xe9",
             "http://www.h.com/dir/sub/caf%C3%A9.html?q=%E9#%C3%A9",
             "CAFC3%25A9.HTM#%C3%A9"),
            (b"&#x263A;.html?q=&#x263A;#&#x263A;",
             "http://www.h.com/dir/sub/%E2%98%BA.html?q=%26%239786%3B#%E2%98%BA",
             "http://www.h.com/dir/sub/%E2%98%BA.html?q=%26%239786%3B#%E2%98%BA"),
        ]
        page = b"".join(b'<A HREF="%s">%d</A>\n' % (v, k)
                        for k, (v, _, _) in enumerate(rows))
        records = [self.record(self.PAGE_URL, page)]
        records += [self.record("http://www.h.com/dir/sub/" + u) for u in (
            "search?q=caf%E9", "search?q=%80%81", "caf%C3%A9.html?q=%E9",
            "caf%C3%A9.html")]
        placed = self.run_resolve(records)
        got = self.written(self.PAGE_LOCAL)
        self.assertEqual(got, [w for _, _, w in rows])
        self.check_links(
            [Link(repr(v), self.PAGE_URL, self.PAGE_LOCAL, v.decode("latin-1"),
                  w, href=href) for (v, href, _), w in zip(rows, got)],
            self.local_of(records, placed))

    def test_scheme_links_kept_under_linkchg_0(self):
        rows = [
            ("http://other.org/x.html", "http://other.org/x.html"),
            ("HTTP://www.h.com/top.html", "HTTP://www.h.com/top.html"),
            ("ftp://ftp.h.com/pub/file.txt", "ftp://ftp.h.com/pub/file.txt"),
            ("//other.org/x.html", "../../../OTHER/X.HTM"),  # no scheme
            ("/top.html", "../../TOP.HTM"),
            ("doc.html#part", "DOC.HTM#part"),
            ("missing.html", "http://www.h.com/dir/sub/missing.html"),
        ]
        self.run_table(rows, LINKCHG=0)

    def test_base_href(self):
        # The first BASE HREF is the base of every link, those before it
        # too; it becomes the page's own file name, so that the links written
        # relative to the page's folder still resolve. "#..." stays a link
        # into the page (a browser on the original went to the base's page).
        page_url = "http://www.h.com/a/b/page.html"
        head = (b'<A HREF="doc.html">before</A>\n<BASE HREF="../other/">\n'
                b'<BASE HREF="http://elsewhere.example/">\n')
        rows = [
            ("doc.html", "../OTHER/DOC.HTM"),
            ("/doc.html", "../../DOC.HTM"),
            ("../b/page.html", "PAGE.HTM"),
            ("..\\other\\doc.html#x", "../OTHER/DOC.HTM#x"),
            ("http://www.h.com/a/other/", "../OTHER/INDEX.HTM"),
            ("#x", "#x"),
            ("pic.gif", "http://www.h.com/a/other/pic.gif"),
        ]
        records = [self.record(page_url, self.page_of([v for v, _ in rows],
                                                      head))]
        records += [self.record(u) for u in (
            "http://www.h.com/a/other/doc.html", "http://www.h.com/doc.html",
            "http://www.h.com/a/other/")]
        placed = self.run_resolve(records)
        local = placed[records[0][0]]
        self.assertEqual(local, "H/A/B/PAGE.HTM")
        out = self.case.read(os.path.join("www", local))
        self.assertTrue(out.startswith(
            b'<A HREF="../OTHER/DOC.HTM">before</A>\n<BASE HREF="PAGE.HTM">\n'
            b'<BASE HREF="http://elsewhere.example/">\n'), out)
        got = self.written(local)[1:]
        self.assertEqual(got, [w for _, w in rows])
        links = [Link(v, page_url, local, v, w, base="../other/")
                 for (v, _), w in zip(rows, got)]
        links.append(Link("before the BASE", page_url, local, "doc.html",
                          self.written(local)[0], base="../other/"))
        # The page's own file is the base of the copy.
        links.append(Link("the BASE itself", page_url, local, "../b/page.html",
                          "PAGE.HTM"))
        self.check_links(links, self.local_of(records, placed))


class TypedTest(ResolveTest):
    """Every object typed as the browser saw it: the index's field 6, else
    its URL's extension, decides its local name and whether it is a page
    (converted, in the hostlist), a style sheet (its links rewritten) or
    anything else (copied byte for byte)."""

    def typed(self, url, type_, data=None):
        path, url = self.record(url, data)
        return path, url, type_

    def test_local_names_keep_the_type(self):
        others = [
            ("http://h/s/house.css", "text/css", "H/S/HOUSE.CSS"),
            ("http://h/i/logo", "image/gif", "H/I/LOGO.GIF"),
            ("http://h/i/pic.cgi?n=1", "image/png; name=x", "H/I/PIC.PNG"),
            ("http://h/j/nav.js", "", "H/J/NAV.JS"),
            ("http://h/m/shoot.dir", "application/x-director", "H/M/SHOOT.DIR"),
            ("http://h/readme", "text/plain", "H/README.TXT"),
            ("http://h/search.cgi?q=1", "text/html", "H/SEARCH.CGI/INDEX.HTM"),
            # Unknown: the naming rules' name, and a page by that name.
            ("http://h/data", "", "H/DATA/INDEX.HTM"),
        ]
        page = b"".join(b'<A HREF="%s">x</A>\n' % u.encode() for u, _, _ in others)
        records = [self.typed("http://h/p.html", "text/html", page)]
        records += [self.typed(u, t, b"object of %s\n" % u.encode())
                    for u, t, _ in others]
        placed = self.run_resolve(records, BOOKM=1,
                                  BMDIR=self.case.path("bm.htm"),
                                  BMLIST=self.case.path("hostlist.txt"))
        for (path, _, _), (url, _, local) in zip(records[1:], others):
            with self.subTest(url):
                self.assertEqual(placed[path], local)
        # Only HTML is converted and listed; the rest is copied as it is.
        hostlist = self.case.read("hostlist.txt").split()
        self.assertEqual(sorted(hostlist), [b"+H/DATA/INDEX.HTM", b"+H/P.HTM",
                                            b"+H/SEARCH.CGI/INDEX.HTM"])
        for path, url, type_ in records[1:]:
            if not type_.startswith(("text/html", "text/css")) and type_ != "":
                self.assertEqual(self.case.read("www/" + placed[path]),
                                 self.case.read(path), url)
        links = [Link(u, "http://h/p.html", "H/P.HTM", u,
                      re.findall(rb'HREF="([^"]*)"',
                                 self.case.read("www/H/P.HTM"))[k].decode())
                 for k, (u, _, _) in enumerate(others)]
        self.check_links(links, self.local_of(records, placed))

    def test_style_sheets_are_rewritten_against_their_own_url(self):
        sheet = (b'@import "b.css";\n@import url(../c);\n'
                 b'P { background: url("../i/logo#a)b") }\n'
                 b'Q { background: url(../i/logo#c\\)d) }\n'
                 b'R { background: url(/never.gif) }\n')
        records = [
            self.typed("http://h/s/a.css", "text/css", sheet),
            self.typed("http://h/s/b.css", "text/css"),
            self.typed("http://h/c", "text/css"),
            self.typed("http://h/i/logo", "image/gif"),
        ]
        placed = self.run_resolve(records)
        self.assertEqual(placed[records[2][0]], "H/C.CSS")
        self.assertEqual(
            self.case.read("www/H/S/A.CSS"),
            b'@import "B.CSS";\n@import url(../C.CSS);\n'
            b'P { background: url("../I/LOGO.GIF#a)b") }\n'
            b'Q { background: url(../I/LOGO.GIF#c\\)d) }\n'
            b'R { background: url(http://h/never.gif) }\n')

    def test_a_page_read_as_a_style_sheet_gets_a_css_sibling(self):
        records = [
            self.typed("http://h/p.html", "text/html",
                       b'<LINK REL=stylesheet HREF="d/cs.htm">'
                       b'<A HREF="d/cs.htm">the page</A>'),
            self.typed("http://h/d/cs.htm", "text/html",
                       b"P { background: url(../i/logo) }\n"),
            # The sibling's name is taken: it gets another.
            self.typed("http://h/d/cs.css", "text/css"),
            self.typed("http://h/i/logo", "image/gif"),
        ]
        placed = self.run_resolve(records)
        self.assertEqual(placed[records[1][0]], "H/D/CS.HTM")
        self.assertEqual(self.case.read("www/H/P.HTM"),
                         b'<LINK REL=stylesheet HREF="D/CS~1.CSS">'
                         b'<A HREF="D/CS.HTM">the page</A>')
        self.assertEqual(self.case.read("www/H/D/CS~1.CSS"),
                         b"P { background: url(../I/LOGO.GIF) }\n")
        self.assertEqual(self.case.read("www/H/D/CS.HTM"),
                         self.case.read(records[1][0]))

    def test_a_link_to_a_missing_cached_file_reaches_the_web(self):
        missing = (self.case.path("cache/GONE.GIF"), "http://h/gone.gif",
                   "image/gif")
        records = [self.typed("http://h/p.html", "text/html",
                              b'<IMG SRC="gone.gif"><IMG SRC="here.gif">'),
                   missing, self.typed("http://h/here.gif", "image/gif")]
        self.run_resolve(records)
        self.assertEqual(self.case.read("www/H/P.HTM"),
                         b'<IMG SRC="http://h/gone.gif"><IMG SRC="HERE.GIF">')

    def test_the_page_encoding_decodes_links_and_encodes_queries(self):
        link = b'<A HREF="caf\xc3\xa9.html?q=\xc3\xa9">'
        rows = [
            (b"<META CHARSET=utf-8>" + link, "text/html",
             "http://h/caf%C3%A9.html?q=%C3%A9"),
            (b"\xef\xbb\xbf" + link, "text/html",
             "http://h/caf%C3%A9.html?q=%C3%A9"),
            (link, "text/html; charset=utf-8",
             "http://h/caf%C3%A9.html?q=%C3%A9"),
            # windows-1252: two characters, the query in the page's bytes.
            (link, "text/html", "http://h/caf%C3%83%C2%A9.html?q=%C3%A9"),
        ]
        for page, type_, want in rows:
            with self.subTest(page=page, type=type_):
                records = [self.typed("http://h/p.html", type_, page)]
                self.run_resolve(records)
                got = re.search(rb'HREF="([^"]*)"',
                                self.case.read("www/H/P.HTM")).group(1)
                self.assertEqual(got.decode(), want)


class DefaultModeTest(CaseTest):
    """RESOLVE 0 and RESOLVE 2 are the default mode, byte for byte: the tree,
    every file, the hostlist, the bookmark page, the report and what the
    run prints, on the bundled sample cache."""

    def snapshot(self, resolve):
        sample = os.path.join(self.case.root, "examples")
        if not os.path.isdir(sample):
            shutil.copytree(os.path.join(SOURCE_DIR, "examples", "sample-cache"),
                            os.path.join(sample, "sample-cache"))
        shutil.rmtree(self.case.www)
        os.makedirs(self.case.www)
        for name in ("hostlist.txt", "bookmark.htm", "report.txt"):
            if os.path.exists(self.case.path(name)):
                os.remove(self.case.path(name))
        self.case.ini(CACHEDIR=os.path.join(sample, "sample-cache"), BOOKM=1,
                      BMDIR=self.case.path("bookmark.htm"),
                      BMLIST=self.case.path("hostlist.txt"), PRTFLUG=1,
                      REPORT=self.case.path("report.txt"), RESOLVE=resolve)
        r = self.case.run()
        self.assertEqual(r.returncode, 0, r.stdout + r.stderr)
        files = {rel: None if rel.endswith("/") else self.case.read(
            os.path.join(self.case.www, rel)) for rel in self.case.tree()}
        for name in ("hostlist.txt", "bookmark.htm", "report.txt"):
            files[name] = self.case.read(name)
        return r.stdout, r.stderr, files

    def test_resolve_0_is_the_default_mode(self):
        default = self.snapshot(None)
        # 19 of records 1-28 (house.css and the SWF among them), the three
        # pages of 29-37 and six more objects the naming rules make
        # INDEX.HTM files (sheets, the script, the movie, the tile).
        self.assertEqual(len([f for f in default[2] if f.endswith(".HTM")]), 28)
        for value in (0, 2):
            with self.subTest(resolve=value):
                self.assertEqual(self.snapshot(value), default)
        # And the key is read: RESOLVE 1 writes another tree.
        self.assertNotEqual(self.snapshot(1)[2], default[2])


if __name__ == "__main__":
    unittest.main()
