#!/usr/bin/env python3
"""Writes a synthetic browser cache for the benchmarks: the cache index `fat`
(a header line, then one tab-separated record per object) and the cached
files it names, deterministic from a seed.

The mix, by record: about 60% images (GIF, JPEG, PNG) of 2 KB to 200 KB of
random bytes, 35% HTML pages of 2 KB to 100 KB dense with A, IMG and BODY
links of every kind (relative, "../", from the root, with a scheme,
fragments, quoted, unquoted and single-quoted), 5% other files (text,
archives, documents, sound). The URLs spread over a dozen hosts, several
directory levels deep. Sizes are log-uniform in their range (many small
files, few large ones, as in a real cache); --uniform draws them uniformly.

Standard library only. Usage:
    gen_cache.py DIR --records N [--seed S] [--uniform]
    gen_cache.py DIR --single-page BYTES [--seed S]
DIR gets DIR/fat and the cached files in DIR/00 to DIR/1F; field 4 of every
record is the absolute path of its file. --single-page writes one HTML page
of about BYTES bytes (never less) and an index with that one record.
"""

import argparse
import os
import random
import sys

KB = 1024
# The index is read in pieces of 254 characters, newline included: a longer
# line would split into two records.
MAX_LINE = 253
SUBFOLDERS = 32

HOSTS = [
    # (host, weight): a few big sites and a long tail.
    ("www.example.com", 20),
    ("home.netscape-fans.org", 12),
    ("www.univ-west.edu", 10),
    ("news.daily-planet.org", 9),
    ("www.acme-widgets.com", 7),
    ("www.gallery-of-art.co.uk", 6),
    ("ftp.archive.net", 5),
    ("www.weather-now.com", 4),
    ("users.isp-online.net:8080", 3),
    ("www.music-library.de", 3),
    ("research.lab42.gov", 2),
    ("www.tiny-site.fi", 1),
]

WORDS = (
    "about archive art banner beach bullet button chapter computer contact "
    "course department docs download faq gallery guide help history holiday "
    "home icons images img index info intro issue journal lecture library "
    "links list logo manual map museum music network news notes paper people "
    "photo pictures press product project public release report research "
    "science search server software sport staff summer team today tool "
    "update weather welcome week").split()

LONG_WORDS = (
    "departments computer-science international photographs documentation "
    "lecture-notes announcements conference-1995 mathematics "
    "image_gallery_old").split()

IMAGE_KINDS = [  # (extension, magic)
    (".gif", b"GIF89a"), (".gif", b"GIF87a"), (".jpg", b"\xff\xd8\xff\xe0"),
    (".jpeg", b"\xff\xd8\xff\xe0"), (".png", b"\x89PNG\r\n\x1a\n"),
]

OTHER_KINDS = [".txt", ".zip", ".pdf", ".ps", ".wav", ".mov", ".tar.gz",
               ".doc", ".exe"]

TEXT_TAGS = ["<B>", "</B>", "<I>", "</I>", "<BR>", "<HR>", "<TT>", "</TT>"]


def log_size(rng, lo, hi, uniform):
    if uniform:
        return rng.randint(lo, hi)
    return int(lo * (hi / lo) ** rng.random())


class Site:
    """The directory tree of one host; it grows with the number of records,
    so folders hold a few dozen files each whatever N is."""

    def __init__(self, rng, host, folders):
        self.host = host
        self.folders = [""]
        for _ in range(folders):
            depth = rng.choice((1, 1, 2, 2, 2, 3, 3, 4))
            parts = []
            for _ in range(depth):
                word = rng.choice(LONG_WORDS if rng.random() < 0.15 else WORDS)
                if rng.random() < 0.3:
                    word += str(rng.randint(1, 99))
                parts.append(word)
            while len(parts) > 1 and len("/".join(parts)) > 48:
                parts.pop()  # keeps every record line under 254 characters
            self.folders.append("/".join(parts) + "/")

    def folder(self, rng):
        return rng.choice(self.folders)


class Generator:
    def __init__(self, seed, records, uniform=False):
        self.rng = random.Random(seed)
        self.uniform = uniform
        folders = max(4, records // (len(HOSTS) * 20))
        self.sites = [Site(self.rng, h, folders) for h, _ in HOSTS]
        self.weights = [w for _, w in HOSTS]
        # Random bytes for the images and archives: one pool, sliced at
        # random offsets; every file gets a header of its own.
        self.pool = self.rng.randbytes(4 * 1024 * KB)
        self.sentences = [self._sentence() for _ in range(400)]
        self.serial = 0

    # -- names -------------------------------------------------------------

    def _name(self):
        self.serial += 1
        word = self.rng.choice(WORDS + LONG_WORDS)
        style = self.rng.random()
        if style < 0.5:
            return "%s%d" % (word, self.serial)
        if style < 0.8:
            return "%s-%s%d" % (word, self.rng.choice(WORDS), self.serial)
        return "%s_%d" % (word.upper(), self.serial)

    def _site(self):
        return self.rng.choices(self.sites, weights=self.weights)[0]

    def page_url(self):
        site = self._site()
        folder = site.folder(self.rng)
        r = self.rng.random()
        if r < 0.08:
            tail = ""  # the folder itself: INDEX.HTM
        elif r < 0.12:
            tail = "index.html"
        elif r < 0.14:
            tail = "cgi-bin/query.cgi?id=%d" % self.serial
            self.serial += 1
        else:
            tail = self._name() + self.rng.choice((".html", ".html", ".htm"))
        return "http://%s/%s%s" % (site.host, folder, tail), site

    def file_url(self, extension):
        site = self._site()
        return "http://%s/%s%s%s" % (site.host, site.folder(self.rng),
                                     self._name(), extension)

    # -- contents ----------------------------------------------------------

    def _sentence(self):
        rng = self.rng
        words = [rng.choice(WORDS) for _ in range(rng.randint(5, 16))]
        if rng.random() < 0.3:
            words.insert(rng.randrange(len(words)), rng.choice(TEXT_TAGS))
        if rng.random() < 0.05:
            words.append("caf\xe9 na\xefve")  # bytes above 0x7F
        return " ".join(words).capitalize() + ". "

    def _link_value(self, site):
        rng = self.rng
        r = rng.random()
        name = rng.choice(WORDS) + str(rng.randint(1, 500))
        if r < 0.30:  # relative, in this folder or below
            return rng.choice(("", rng.choice(WORDS) + "/")) + name + ".html"
        if r < 0.42:  # up the tree
            return "../" * rng.randint(1, 3) + rng.choice(WORDS) + "/" + \
                name + rng.choice((".html", ".htm", "/"))
        if r < 0.57:  # from the root of this host
            return "/" + site.folder(rng) + name + ".html"
        if r < 0.72:  # with a scheme: this host or another
            other = rng.choice(self.sites)
            host = rng.choice((site.host, other.host))
            return "http://%s/%s%s" % (host, other.folder(rng),
                                       rng.choice((name + ".html", "")))
        if r < 0.80:
            return "#" + rng.choice(WORDS)
        if r < 0.88:
            return name + ".html#" + rng.choice(WORDS)
        if r < 0.91:
            return "mailto:%s@%s" % (rng.choice(WORDS), site.host)
        if r < 0.94:
            return "ftp://ftp.archive.net/pub/%s/%s.zip" % (
                rng.choice(WORDS), name)
        if r < 0.97:
            return rng.choice(WORDS) + "/"  # a folder: INDEX.HTM below it
        return "./" + name + ".html"

    def _image_value(self, site):
        rng = self.rng
        name = rng.choice(WORDS) + str(rng.randint(1, 300)) + \
            rng.choice((".gif", ".gif", ".jpg", ".jpeg", ".png"))
        r = rng.random()
        if r < 0.4:
            return rng.choice(("", "images/", "img/", "pics/")) + name
        if r < 0.6:
            return "../" * rng.randint(1, 2) + "icons/" + name
        if r < 0.85:
            return "/images/" + name
        return "http://%s/%s%s" % (rng.choice(self.sites).host,
                                   site.folder(rng), name)

    def _quote(self, value):
        r = self.rng.random()
        if r < 0.70:
            return '"%s"' % value
        if r < 0.95:
            return value  # unquoted: runs to the next '"' or '>'
        return "'%s'" % value  # single quotes belong to the value

    def _anchor(self, site):
        rng = self.rng
        tag = rng.choice(("A HREF", "a href", "A HREF", "A Href"))
        value = self._quote(self._link_value(site))
        text = " ".join(rng.choice(WORDS) for _ in range(rng.randint(1, 4)))
        extra = rng.random()
        if extra < 0.1:
            return '<%s = %s TARGET="_top">%s</A>' % (tag, value, text)
        if extra < 0.2:
            return '<A NAME="%s" %s=%s>%s</A>' % (
                rng.choice(WORDS), tag[2:], value, text)
        return "<%s=%s>%s</A>" % (tag, value, text)

    def _image(self, site):
        rng = self.rng
        value = self._image_value(site)
        if rng.random() < 0.25:
            return "<img src=%s width=%d height=%d>" % (
                value, rng.randint(8, 400), rng.randint(8, 300))
        tag = rng.choice(("IMG", "IMG", "img", "IMAGE"))
        return '<%s SRC="%s" ALT="%s" WIDTH=%d HEIGHT=%d BORDER=0>' % (
            tag, value, rng.choice(WORDS), rng.randint(8, 400),
            rng.randint(8, 300))

    def _block(self, site, eol):
        """One paragraph, list or table: text with links and images."""
        rng = self.rng
        r = rng.random()
        parts = []
        if r < 0.35:  # a list of links, the densest part of a page
            parts.append("<UL>" + eol)
            for _ in range(rng.randint(3, 12)):
                parts.append("<LI>" + self._anchor(site) + " " +
                             rng.choice(self.sentences)[:40] + eol)
            parts.append("</UL>" + eol)
        elif r < 0.75:  # a paragraph with links in its text
            parts.append("<P>")
            for _ in range(rng.randint(1, 4)):
                parts.append(rng.choice(self.sentences))
                if rng.random() < 0.6:
                    parts.append(self._anchor(site) + " ")
                if rng.random() < 0.2:
                    parts.append(self._image(site) + " ")
            parts.append(eol)
        elif r < 0.9:  # a table of pictures
            parts.append('<TABLE BORDER=0 CELLPADDING=2 BACKGROUND="tile.gif">'
                         + eol + "<TR>")
            for _ in range(rng.randint(2, 5)):
                parts.append("<TD>" + self._anchor(site).replace(
                    "</A>", self._image(site) + "</A>") + "</TD>" + eol)
            parts.append("</TR></TABLE>" + eol)
        else:  # markup whose links are not rewritten
            parts.append(rng.choice((
                '<FRAME SRC="frame%d.html">' % rng.randint(1, 9),
                '<AREA SHAPE=rect COORDS="0,0,80,20" HREF="map.html">',
                '<LINK REL=stylesheet HREF="/style.css">',
                "<HR SIZE=3 NOSHADE>",
                '<FONT FACE="Arial" SIZE=-1>%s</FONT>' %
                rng.choice(self.sentences))) + eol)
        return "".join(parts)

    def _page_head(self, site, url, eol):
        rng = self.rng
        head = ["<HTML>", eol, "<HEAD>", eol, "<TITLE>",
                rng.choice(self.sentences).strip(), "</TITLE>", eol]
        if rng.random() < 0.05:
            head += ['<BASE HREF="', url, '">', eol]
        head += ["</HEAD>", eol]
        body = rng.random()
        if body < 0.6:
            head.append('<BODY BACKGROUND=%s BGCOLOR="#FFFFFF" TEXT="#000000">'
                        % self._quote(self._image_value(site)))
        elif body < 0.9:
            head.append('<body bgcolor=#ffffff link="#0000ff">')
        else:
            head.append("<BODY>")
        head.append(eol)
        return "".join(head)

    def page(self, url, site, size):
        """An HTML page of about `size` bytes (never less)."""
        eol = "\r\n" if self.rng.random() < 0.6 else "\n"
        parts = [self._page_head(site, url, eol)]
        length = len(parts[0])
        tail = "<ADDRESS>%s</ADDRESS>%s</BODY>%s</HTML>%s" % (
            self.rng.choice(WORDS), eol, eol, eol)
        while length + len(tail) < size:
            block = self._block(site, eol)
            parts.append(block)
            length += len(block)
        parts.append(tail)
        return "".join(parts).encode("latin-1")

    def binary(self, magic, size):
        size = max(size, len(magic) + 4)
        start = self.rng.randrange(len(self.pool) - size) \
            if size < len(self.pool) else 0
        body = self.pool[start:start + size - len(magic) - 4]
        while len(body) < size - len(magic) - 4:
            body += self.pool[:size - len(magic) - 4 - len(body)]
        return magic + self.serial.to_bytes(4, "little") + body

    def other(self, extension, size):
        if extension == ".txt":
            text = []
            length = 0
            while length < size:
                s = self.rng.choice(self.sentences) + "\r\n"
                text.append(s)
                length += len(s)
            return "".join(text).encode("latin-1")
        return self.binary(extension.encode() + b"\0", size)


def cached_path(root, index):
    return os.path.join(root, "%02X" % (index % SUBFOLDERS), "M%07X" % index)


def write_record(index_file, number, path, url, size, kind):
    line = "%d\t%d\t%s\t%s\t%s\t%d" % (
        number, size, kind, path, url, 814536000 + number)
    if len(line) > MAX_LINE:
        raise SystemExit("gen_cache: record line too long (%d): %s" %
                         (len(line), line))
    index_file.write(line + "\n")


def write_file(path, data):
    with open(path, "wb") as f:
        f.write(data)


def generate(root, records, seed, uniform):
    gen = Generator(seed, records, uniform)
    counts = {"image": 0, "page": 0, "other": 0}
    total = 0
    with open(os.path.join(root, "fat"), "w", encoding="latin-1",
              newline="") as index:
        index.write("VESKA-BENCH-CACHE seed=%d records=%d\n" % (seed, records))
        for number in range(records):
            r = gen.rng.random()
            path = cached_path(root, number)
            if r < 0.60:
                ext, magic = gen.rng.choice(IMAGE_KINDS)
                data = gen.binary(magic, log_size(gen.rng, 2 * KB, 200 * KB,
                                                  uniform))
                url, kind = gen.file_url(ext), "image/" + ext[1:]
                counts["image"] += 1
            elif r < 0.95:
                url, site = gen.page_url()
                data = gen.page(url, site, log_size(gen.rng, 2 * KB, 100 * KB,
                                                    uniform))
                kind = "text/html"
                counts["page"] += 1
            else:
                ext = gen.rng.choice(OTHER_KINDS)
                data = gen.other(ext, log_size(gen.rng, 2 * KB, 200 * KB,
                                               uniform))
                url, kind = gen.file_url(ext), "app/binary"
                counts["other"] += 1
            write_file(path, data)
            write_record(index, number, path, url, len(data), kind)
            total += len(data)
    return counts, total


def generate_single_page(root, size, seed):
    gen = Generator(seed, 1000)
    url = "http://www.example.com/big/page.html"
    site = gen.sites[0]
    path = cached_path(root, 0)
    if size <= 256 * KB:
        data = gen.page(url, site, size)
    else:
        # One page of many blocks: a body of 1 MB of blocks is built once and
        # repeated, so that 200 MB take seconds, not minutes.
        eol = "\r\n"
        head = gen._page_head(site, url, eol).encode("latin-1")
        blocks = []
        length = 0
        while length < 1024 * KB:
            b = gen._block(site, eol).encode("latin-1")
            blocks.append(b)
            length += len(b)
        body = b"".join(blocks)
        tail = b"</BODY>\r\n</HTML>\r\n"
        repeat = max(1, -(-(size - len(head) - len(tail)) // len(body)))
        with open(path, "wb") as f:
            f.write(head)
            for _ in range(repeat):
                f.write(body)
            f.write(tail)
        data = None
    if data is not None:
        write_file(path, data)
    length = os.path.getsize(path)
    with open(os.path.join(root, "fat"), "w", encoding="latin-1",
              newline="") as index:
        index.write("VESKA-BENCH-CACHE single page\n")
        write_record(index, 0, path, url, length, "text/html")
    return length


def main(argv):
    parser = argparse.ArgumentParser(description=__doc__.split("\n")[0])
    parser.add_argument("dir", help="folder to write (made if missing)")
    parser.add_argument("--records", type=int, help="number of records")
    parser.add_argument("--single-page", type=int, metavar="BYTES",
                        help="one HTML page of about BYTES bytes")
    parser.add_argument("--seed", type=int, default=1995)
    parser.add_argument("--uniform", action="store_true",
                        help="uniform sizes instead of log-uniform")
    args = parser.parse_args(argv)
    if (args.records is None) == (args.single_page is None):
        parser.error("give exactly one of --records and --single-page")

    root = os.path.abspath(args.dir)
    for k in range(SUBFOLDERS):
        os.makedirs(os.path.join(root, "%02X" % k), exist_ok=True)
    if args.single_page is not None:
        length = generate_single_page(root, args.single_page, args.seed)
        print("gen_cache: one page of %d bytes in %s" % (length, root))
        return 0
    counts, total = generate(root, args.records, args.seed, args.uniform)
    print("gen_cache: %d records (%d images, %d pages, %d other), %.1f MB in %s"
          % (args.records, counts["image"], counts["page"], counts["other"],
             total / 1e6, root))
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
