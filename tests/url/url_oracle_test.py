"""Our URL parser against Node's URL class, pair by pair: links as 1990s
pages wrote them, and many thousands of seeded random (base, link) pairs
built from the pieces where URL parsers go wrong, for a windows-1252 page
and for a UTF-8 one. Every answer must be Node's, failure for failure,
except:
- a host that needs the Unicode IDNA tables: there ours must say
  "unsupported", and only for such a host;
- a known fault of Node 20's parser (node_erratum names each), where ours
  must be what the standard's reference implementation gives.
Every answer must also be the reference implementation's (the whatwg-url
package, pinned to the version of the standard that Node 20 follows),
but for the unsupported hosts and one fault of its own (a user name with a
character beyond U+FFFF), where ours must be Node's.

Run by CTest with VESKA_URL_DRIVER set; NODE names node (default: the one
on PATH). whatwg-url is installed into tests/url/node_modules with npm ci
when missing. VESKA_URL_SEED and VESKA_URL_PAIRS change the random pairs;
the counts of each run go to stderr."""

import codecs
import os
import random
import re
import shutil
import subprocess
import sys
import unittest

DRIVER = os.environ.get("VESKA_URL_DRIVER", "")
NODE = os.environ.get("NODE") or shutil.which("node") or ""
HERE = os.path.dirname(os.path.abspath(__file__))
ORACLE = os.path.join(HERE, "url_oracle.mjs")
SEED = int(os.environ.get("VESKA_URL_SEED", "1995"))
PAIRS = int(os.environ.get("VESKA_URL_PAIRS", "40000"))

NO_BASE = None

# Links as pages of the time wrote them, against the pages they were on.
REAL_BASES = [
    b"http://www.univ-west.edu/departments/cs/index.html",
    b"http://WWW.ABC.COM:80/~smith/Home%20Page/links.htm?from=top#list",
    b"file:///C:/NETSCAPE/CACHE/M0XYZ123.HTM",
    b"file:///C|/WWW/INDEX.HTM",
    b"ftp://ftp.funet.fi/pub/",
    b"http://127.0.0.1:8080/a/b/",
    b"https://user:pw@secure.example.com/shop/cart.cgi?id=7",
]
REAL_LINKS = [
    b"../images/a.gif", b"/", b"//other.host/x", b"page.html#sec",
    b"HTTP://WWW.X.COM:80/A/../B", b"mailto:a@b", b"javascript:history.back()",
    b"file:///C|/WWW/INDEX.HTM", b"c:\\x.gif", b"  /x ", b"news:comp.lang.c",
    b"#top", b"?q=1", b"", b"./", b"..", b"../../../../x.html",
    b"images\\logo.gif", b"\\images\\logo.gif", b"http:/path/only",
    b"http:relative.html", b"HTTP://www.x.com", b"http://www.x.com:/",
    b"http://www.x.com:0080/", b"http://www.x.com./", b"telnet://bbs.x.com",
    b"gopher://gopher.tc.umn.edu/11/", b"news:alt.fan.x", b"nntp://news/x",
    b"wais://x/y", b"mailto:Bob Smith <bob@x.com>", b"MAILTO:webmaster@x.com",
    b"javascript:void(0)", b"javascript:window.open('a b.html')",
    b"about:blank", b"data:image/gif;base64,R0lGOD", b"cgi-bin/search?a=b c",
    b"search?q=caf\xe9&x=\"y\"", b"Caf\xe9 Menu.html", b"%7Esmith/",
    b"~smith/home.html", b"a%2fb", b"%2e%2e/x", b".%2E/x", b"x/%2e/y",
    b"http://www.x.com/a/./b/../../c", b"//www.x.com", b"///x", b"////x",
    b"http://[::1]:80/", b"http://0x7f.1/", b"http://127.1/", b"http://2130706433/",
    b"file:c:/x", b"file:/c|/x", b"file://localhost/c:/x", b"file://server/share",
    b"C|/x.gif", b"/c:/x.gif", b"\tindex\n.html\r", b"index.html\x00",
    b"\x01index.html\x1f", b"http://a b/", b"http://a%20b/", b"http://x.com/a b",
    b"http://x.com/a?b c#d e", b"http://x.com/\xe9", b"http://x.com/#\x80\x9f",
    b"http://\xe9.com/", b"http://x.com@y.com/", b"http://u:p@x.com/",
    b"http://@x.com/", b"http://:@x.com/", b"http://x.com:65536/",
    b"http://x.com:65535/", b"http://x.com:8o/", b"http://999.0.0.1/",
    b"http://1.2.3.4.5/", b"http://09.1/", b"http://x.09/", b"http://a.b.0x/",
    b"foo://h/p/../q", b"foo:/a/..//b", b"foo:a/../b", b"foo://", b"foo:",
    b"http:", b"http://", b"file:", b"file://", b"ws://x.com:80/", b"wss:x",
]

# Pieces of random URLs: the hard parts of parsing, and bytes of all kinds.
PIECES = [
    # schemes
    b"http:", b"HTTP:", b"hTtPs:", b"https:", b"ftp:", b"file:", b"FILE:",
    b"mailto:", b"javascript:", b"news:", b"telnet:", b"data:", b"foo:",
    b"ws:", b"wss:", b"a+b-c.d:", b"1a:", b"c:", b"C:", b"C|", b"c|", b"z:",
    # separators and dots
    b"/", b"/", b"/", b"//", b"//", b"\\", b"\\\\", b"///", b".", b"..",
    b"%2e", b"%2E", b".%2e", b"%2E%2e", b"%2e.", b"...", b"/./", b"/../",
    # hosts
    b"www.x.com", b"WWW.X.COM", b"h", b"127.1", b"0x7f.1", b"999.0.0.1",
    b"0x7F.0.0.1", b"1.2.3.4", b"1.2.3.4.5", b"4294967295", b"4294967296",
    b"09", b"0", b"08.1", b"0x", b"1.0x", b"a.1", b"1.", b"[::1]",
    b"[1:0:0:0:0:0:0:1]", b"[::ffff:1.2.3.4]", b"[1::2::3]", b"[1:2]",
    b"[0:0::1]", b"[::1.2.3.04]", b"[", b"]", b"localhost", b"LOCALHOST",
    b"loc%61lhost", b"xn--a-", b"xn--", b"xn--zca", b"XN--MNCHEN-3YA",
    b"xn--a*", b"a..b", b"%41", b"ex%C3%A9", b"%80", b"%2E", b"%00",
    # ports and user info
    b":80", b":0080", b":65536", b":65535", b":", b":443", b":21", b":8080",
    b":0", b":x", b":99999999999", b"@", b"user@", b"u:p@", b":@", b"a@b@",
    b"%40@", b"u::p@",
    # queries and fragments
    b"?", b"?", b"#", b"#", b"?a=b", b"#sec", b"?'", b"#`", b"&", b"=",
    # characters of every kind
    b" ", b" ", b"\t", b"\n", b"\r", b"\x00", b"\x01", b"\x1f", b"\x7f",
    b"%", b"%zz", b"%4", b"%41", b"%7e", b"|", b"<", b">", b"\"", b"`",
    b"{", b"}", b"^", b"'", b";", b"+", b"~", b"!", b"$", b"(", b"*", b",",
    # non-ASCII bytes: windows-1252 and (valid or broken) UTF-8
    b"\x80", b"\x81", b"\x8d", b"\x9f", b"\xa0", b"\xad", b"\xe9", b"\xff",
    b"\xc3\xa9", b"\xe2\x82\xac", b"\xf0\x9f\x98\x80", b"\xed\xa0\x80",
    b"\xef\xbb\xbf", b"\xc3", b"\xe2\x82",
    # names
    b"a", b"b", b"x", b"index.html", b"images", b"a.gif", b"cgi-bin",
]

FIXED_BASES = REAL_BASES + [
    b"http://h/a/b", b"http://h", b"https://h/", b"foo://h/p/q", b"foo:/a/b",
    b"foo:", b"foo://", b"mailto:a@b", b"about:blank", b"data:,x",
    b"file:///", b"file://host/share/x", b"file:///C:/", b"file:///c|",
    b"http://[::1]/x", b"web+demo:/.//p", b"sc://x/", b"ws://h/w",
    b"javascript:x", b"http://h/?q#f",
]


# windows-1252 as browsers read it: the five bytes that Microsoft leaves
# undefined are the C1 controls of the same value. Python decodes it here,
# because Node 20's TextDecoder("windows-1252") reads ISO-8859-1 instead
# (0x80 as U+0080, not U+20AC); Node is then given the text as UTF-8.
codecs.register_error("veska-c1", lambda e: (chr(e.object[e.start]),
                                             e.start + 1))


def windows_1252_to_utf8(data):
    return data.decode("cp1252", errors="veska-c1").encode("utf-8")


def escape(data):
    out = []
    for b in data:
        if 0x20 < b < 0x7F and b != 0x5C:
            out.append(chr(b))
        else:
            out.append("\\%02X" % b)
    return "".join(out)


def unescape(text):
    out = bytearray()
    i = 0
    while i < len(text):
        if text[i] == "\\":
            out.append(int(text[i + 1:i + 3], 16))
            i += 3
        else:
            out.append(ord(text[i]))
            i += 1
    return bytes(out)


def percent_decode(data):
    out = bytearray()
    i = 0
    hexdigits = b"0123456789abcdefABCDEF"
    while i < len(data):
        if (data[i] == 0x25 and i + 2 < len(data) and
                data[i + 1] in hexdigits and data[i + 2] in hexdigits):
            out.append(int(data[i + 1:i + 3], 16))
            i += 3
        else:
            out.append(data[i])
            i += 1
    return bytes(out)


def random_url(rng):
    if rng.random() < 0.3:
        return structured_url(rng)
    return b"".join(rng.choice(PIECES) for _ in range(rng.randint(0, 10)))


def maybe(rng, choices, p=0.5):
    return rng.choice(choices) if rng.random() < p else b""


def structured_url(rng):
    """scheme://user@host:port/path?query#fragment, each part drawn from
    its own list and perhaps left out, then a piece or two spliced in."""
    url = b"".join([
        maybe(rng, [b"http:", b"HTTPS:", b"ftp:", b"file:", b"foo:", b"ws:"]),
        maybe(rng, [b"//", b"\\", b"/", b"///", b"/\\"], 0.7),
        maybe(rng, [b"u@", b"u:p@", b":p@", b"a@b@", b"%zz@", b"\xe9@"], 0.2),
        rng.choice([b"www.x.com", b"X.COM.", b"127.1", b"0x7f.1", b"0177.1",
                    b"1.2.3.4", b"0.0.0x100", b"256.1", b"1.256", b"1.65536",
                    b"1.2.65536", b"0xffffffff", b"0x100000000", b"[::1]",
                    b"[::]", b"[1:2:3:4:5:6:7:8]", b"[1:2:3:4:5:6:7::]",
                    b"[::1:2:3:4:5:6:7]", b"[1:0:0:2::3:0]", b"[0:0:1:0:0:1:0:0]",
                    b"[1:2:3:4:5:6:1.2.3.4]", b"[::1.2.3]", b"[::01.2.3.4]",
                    b"[::1.2.3.256]", b"[1:2:3:4:5:6:7:1.2.3.4]", b"[:1]",
                    b"[1:]", b"[1::2::3]", b"[g::1]", b"[12345::]", b"[::1]]",
                    b"%31%32%37.1", b"%5B::1%5D", b"a%2Eb", b"a%25b", b"%7F",
                    b"xn--zca.com", b"xn--a-.com", b"a.xn--", b"loc%61lhost",
                    b"h", b"", b"a b", b"a<b", b"a^b", b"a|b", b"ex%C3%A9.com"]),
        maybe(rng, [b":80", b":443", b":21", b":0", b":65535", b":65536",
                    b":", b":08080", b":8x", b":-1"], 0.4),
        maybe(rng, [b"/", b"/a/b", b"/a/../b", b"/./", b"/%2e%2E/x",
                    b"/C|/x", b"/c:", b"/a\\b", b"/a%2fb", b"/ x", b"/\xe9",
                    b"/..", b"/.", b"//", b"/a/.", b"/a/.."], 0.7),
        maybe(rng, [b"?", b"?a=b&c", b"?'\"<>`", b"?\xe9", b"?#"], 0.3),
        maybe(rng, [b"#", b"#x", b"#\"<>`", b"# x", b"#\xe9", b"##"], 0.3),
    ])
    for _ in range(rng.randint(0, 2)):
        at = rng.randint(0, len(url))
        url = url[:at] + rng.choice(PIECES) + url[at:]
    return url


def random_pairs(rng, count):
    pairs = []
    for _ in range(count):
        r = rng.random()
        if r < 0.15:
            base = NO_BASE
        elif r < 0.55:
            base = rng.choice(FIXED_BASES)
        else:
            # Mostly a base that parses: a scheme and "//" in front.
            prefix = rng.choice([b"http://h", b"file://", b"foo://", b"", b""])
            base = prefix + random_url(rng)
        pairs.append((base, random_url(rng)))
    return pairs


def real_pairs():
    pairs = [(NO_BASE, link) for link in REAL_LINKS]
    for base in REAL_BASES:
        pairs += [(base, link) for link in REAL_LINKS]
    return pairs


def needs_idna_tables(host):
    """A host that only the Unicode IDNA tables can judge: non-ASCII after
    percent-decoding, or a label "xn--"."""
    decoded = percent_decode(host)
    if any(b >= 0x80 for b in decoded):
        return True
    return any(label.lower().startswith(b"xn--")
               for label in decoded.split(b"."))


SPECIAL = {b"http", b"https", b"ftp", b"file", b"ws", b"wss"}


def cleaned(data):
    """The input as the parser reads it: C0 controls and spaces cut at both
    ends, tabs and newlines removed."""
    data = data.strip(bytes(range(0x21)))
    return bytes(b for b in data if b not in b"\t\n\r")


def scheme_of(data):
    """The lower-case scheme of `data`, or None when it has none."""
    m = re.match(rb"([A-Za-z][A-Za-z0-9+.-]*):", data)
    return m.group(1).lower() if m else None


DOT_SEGMENTS = {".", "..", "%2e", ".%2e", "%2e.", "%2e%2e"}


def dot_segment_left(answer):
    """Whether an answer "ok HREF" has a "." or ".." segment in its path,
    which the standard always removes."""
    if not answer.startswith("ok "):
        return False
    m = re.match(r"[a-z][a-z0-9+.-]*:(//[^/?#]*)?([^?#]*)", answer[3:])
    path = m.group(2)
    if m.group(1) is None and path.startswith("/.//"):
        path = path[2:]  # the "/." that keeps "//" from reading as a host
    return path.startswith("/") and any(
        segment.lower() in DOT_SEGMENTS for segment in path[1:].split("/"))


def node_erratum(base, link, ours, node, node_base, reference_base):
    """Which known fault of Node 20's URL class (ada 2.9) explains that
    Node's answer differs from ours, when ours is the reference
    implementation's; None when none does. A fault in parsing the base
    alone explains any difference of what is resolved against it."""
    if node_base != reference_base:
        kind = node_erratum(None, base, reference_base, node_base, "-", "-")
        if kind:
            return "in the base: " + kind
    link = cleaned(link)
    # A base with an opaque path (mailto:a@b) resolves only "#...": Node
    # also takes a link with a "#" further on ("x#y" gives mailto:a@b/x#y).
    if (ours == "failure" and node.startswith("ok ") and base is not None and
            scheme_of(link) is None and not link.startswith(b"#") and
            b"#" in link):
        scheme = scheme_of(cleaned(base))
        rest = cleaned(base)[len(scheme or b"") + 1:]
        if scheme is not None and scheme not in SPECIAL and \
                not rest.startswith(b"/"):
            return "opaque base and a later #"
    # Dot segments left in the path where it holds "//" or other segments
    # starting with "." ("http://h//.x/." gives http://h//.x/.).
    if dot_segment_left(node):
        return "dot segment left"
    if not (ours.startswith("ok ") and node.startswith("ok ")):
        return None
    ours, node = ours[3:], node[3:]
    if len(ours) == len(node) + 1:
        k = next((i for i in range(len(node)) if ours[i] != node[i]),
                 len(node))
        scheme = ours.split(":", 1)[0].encode()
        one_more = ours[:k] + ours[k + 1:] == node
        # A path ending in ".." in a URL that is not special: the empty last
        # segment is missing ("foo://h/a/.." gives foo://h, not foo://h/).
        if (one_more and ours[k] == "/" and scheme not in SPECIAL and
                ours[k + 1:k + 2] in ("", "?", "#")):
            return "trailing .. not special"
        # An empty query of the base is lost by a link that keeps it (""
        # or "#x" against "http://h/?" give http://h/ and http://h/#x).
        rest = link[len(scheme) + 1:] if scheme_of(link) == scheme else link
        if (one_more and ours[k] == "?" and ours[k + 1:k + 2] in ("", "#") and
                (rest == b"" or rest.startswith(b"#"))):
            return "empty base query lost"
    # A file: path whose first segment starts with a drive letter and goes
    # on ("/z:x", "/u:p@h"): Node takes it for a drive letter that ".." and
    # relative links keep ("1" against file:///z:x gives file:///z:x/1).
    m = re.match(r"file://[^/?#]*(/([A-Za-z]:[^/?#]+))", node)
    if m and node[:m.start(1)] + node[m.end(1):] == ours:
        return "drive letter prefix kept"
    return None


def astral_before_at(*texts):
    """Whether a text holds a character beyond U+FFFF (a UTF-8 sequence of
    four bytes) somewhere before an "@"."""
    for text in texts:
        if text is None:
            continue
        lead = next((i for i, b in enumerate(text) if 0xF0 <= b <= 0xF4), None)
        if lead is not None and b"@" in text[lead:]:
            return True
    return False


def run(command, lines):
    result = subprocess.run(command, input=lines, capture_output=True,
                            timeout=600)
    if result.returncode != 0:
        raise AssertionError("%s failed (%d): %s" % (
            " ".join(command), result.returncode,
            result.stderr.decode("utf-8", "replace")[:2000]))
    return result.stdout.decode("ascii").split("\n")[:-1]


class UrlOracleTest(unittest.TestCase):

    @classmethod
    def setUpClass(cls):
        if not DRIVER or not os.path.exists(DRIVER):
            raise AssertionError("VESKA_URL_DRIVER does not name the built "
                                 "url_driver (run this test through ctest)")
        if not NODE:
            raise AssertionError("node is missing: the URL oracle test needs "
                                 "Node.js (scripts/install-deps installs it)")
        if not os.path.isdir(os.path.join(HERE, "node_modules", "whatwg-url")):
            npm = shutil.which("npm")
            if not npm:
                raise AssertionError("npm is missing: the URL oracle test "
                                     "installs whatwg-url with it "
                                     "(scripts/install-deps installs npm)")
            result = subprocess.run(
                [npm, "ci", "--no-audit", "--no-fund", "--loglevel=error"],
                cwd=HERE, capture_output=True, timeout=600)
            if result.returncode != 0:
                raise AssertionError("npm ci in %s failed: %s" % (
                    HERE, result.stderr.decode("utf-8", "replace")[-2000:]))

    def compare(self, pairs, windows_1252, label):
        def lines(convert):
            return "".join(
                "%s\t%s\n" % ("-" if base is None else escape(convert(base)),
                              escape(convert(link)))
                for base, link in pairs).encode("ascii")
        if windows_1252:
            ours = run([DRIVER, "--utf8-query"], lines(lambda b: b))
            theirs = run([NODE, ORACLE], lines(windows_1252_to_utf8))
        else:
            ours = run([DRIVER, "--utf8"], lines(lambda b: b))
            theirs = run([NODE, ORACLE], lines(lambda b: b))
        self.assertEqual(len(ours), len(pairs))
        self.assertEqual(len(theirs), len(pairs))
        wrong = []
        unsupported = {"ok": 0, "failure": 0}
        errata = {}
        off_reference = []
        reference_errata = 0
        for (base, link), our, their in zip(pairs, ours, theirs):
            node, reference, node_base, reference_base = their.split("\t")
            if our != reference and not our.startswith("unsupported "):
                if our == node and astral_before_at(base, link):
                    # whatwg-url 14 cuts a user name after a character
                    # beyond U+FFFF; Node and ours agree.
                    reference_errata += 1
                else:
                    off_reference.append((base, link, our, reference))
            if our == node:
                continue
            if our.startswith("unsupported "):
                host = unescape(our[len("unsupported "):])
                if needs_idna_tables(host):
                    unsupported[node.split(" ")[0]] += 1
                    continue
            kind = our == reference and node_erratum(
                base, link, our, node, node_base, reference_base)
            if kind:
                errata[kind] = errata.get(kind, 0) + 1
                continue
            wrong.append("base %s link %s\n    ours: %s\n    node: %s\n"
                         "    whatwg-url: %s" % (
                             "(none)" if base is None else escape(base),
                             escape(link), our, node, reference))
        agreed = (len(pairs) - len(wrong) - sum(unsupported.values()) -
                  sum(errata.values()))
        sys.stderr.write(
            "url_oracle_test: %s: %d pairs, %d equal to node, %d unsupported "
            "hosts (node: %d ok, %d failure), %d where node errs (%s), "
            "%d different; %d not as whatwg-url (and %d where it errs)\n" % (
                label, len(pairs), agreed, sum(unsupported.values()),
                unsupported["ok"], unsupported["failure"],
                sum(errata.values()),
                ", ".join("%s %d" % kv for kv in sorted(errata.items()))
                or "none", len(wrong), len(off_reference), reference_errata))
        if wrong:
            self.fail("%d of %d pairs differ from node, first ones:\n%s" % (
                len(wrong), len(pairs), "\n".join(wrong[:25])))
        if off_reference:
            self.fail("%d of %d pairs differ from whatwg-url, first ones:\n%s"
                      % (len(off_reference), len(pairs), "\n".join(
                          "base %s link %s\n    ours: %s\n    whatwg-url: %s" % (
                              "(none)" if base is None else escape(base),
                              escape(link), our, reference)
                          for base, link, our, reference in off_reference[:25])))

    def test_real_links_windows_1252(self):
        self.compare(real_pairs(), True, "real links, windows-1252")

    def test_real_links_utf8(self):
        self.compare(real_pairs(), False, "real links, utf-8")

    def test_random_pairs_windows_1252(self):
        rng = random.Random(SEED)
        self.compare(random_pairs(rng, PAIRS), True,
                     "random pairs (seed %d), windows-1252" % SEED)

    def test_random_pairs_utf8(self):
        rng = random.Random(SEED + 1)
        self.compare(random_pairs(rng, PAIRS), False,
                     "random pairs (seed %d), utf-8" % (SEED + 1))


if __name__ == "__main__":
    unittest.main()
