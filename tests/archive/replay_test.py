"""A WACZ written by ArchiveWriter plays back in ReplayWeb.page 2.5.3: two
pages of one site with their images (one named by an absolute URL, one
relative, one GIF stored once and used by both pages) and a page given
HTTP headers, each opened by replay.mjs in headless Chromium with no
request leaving the machine; each page's title and every image checked.

Run by CTest with VESKA_ARCHIVE_DRIVER set; CHROMIUM names the browser
(default: chromium on PATH). playwright-core is installed into
tests/archive/node_modules with npm ci when missing."""

import os
import shutil
import subprocess
import tempfile
import unittest

from archive_oracle_test import DRIVER, HERE, NODE, install_warcio

CHROMIUM = os.environ.get("CHROMIUM") or shutil.which("chromium") or ""

# The smallest GIF: one white pixel.
GIF = (b"GIF89a\x01\x00\x01\x00\x80\x00\x00\xff\xff\xff\x00\x00\x00!\xf9\x04"
       b"\x01\x00\x00\x00\x00,\x00\x00\x00\x00\x01\x00\x01\x00\x00\x02\x02D"
       b"\x01\x00;")

# (url, content type, HTTP headers or None, is_html, payload, title)
RECORDS = [
    ("http://www.univ-west.edu/", "text/html", None, True,
     b"<HTML><HEAD><TITLE>Univ West</TITLE></HEAD><BODY>"
     b"<IMG SRC=\"images/logo.gif\"><A HREF=\"dept/cs.html\">CS</A>"
     b"</BODY></HTML>", "Univ West"),
    ("http://www.univ-west.edu/images/logo.gif", "image/gif", None, False,
     GIF, None),
    ("http://www.univ-west.edu/dept/cs.html", "text/html", None, True,
     b"<html><title>Computer Science</title><body>"
     b"<img src=\"http://www.univ-west.edu/images/logo.gif\">"
     b"<img src=\"../images/dot.gif\"></body></html>", "Computer Science"),
    ("http://www.univ-west.edu/images/dot.gif", "image/gif",
     b"HTTP/1.0 200 OK\r\nContent-Type: image/gif\r\n\r\n", False, GIF, None),
    ("http://home.example.com/~smith/", "text/html",
     b"HTTP/1.0 200 OK\r\nContent-Type: text/html\r\n"
     b"Last-Modified: Mon, 01 Jan 1996 00:00:00 GMT\r\n\r\n", True,
     b"<title>Smith's page</title><p>Hello</p>", "Smith's page"),
]


class ReplayTest(unittest.TestCase):

    def test_pages_play_back_with_their_images(self):
        if not DRIVER or not os.path.exists(DRIVER):
            raise AssertionError("VESKA_ARCHIVE_DRIVER does not name the "
                                 "built archive_driver (run through ctest)")
        if not CHROMIUM:
            raise AssertionError("chromium is missing (scripts/install-deps "
                                 "installs it)")
        install_warcio()
        with tempfile.TemporaryDirectory() as folder:
            lines = []
            for i, (url, ctype, headers, html, payload, _) in enumerate(
                    RECORDS):
                path = os.path.join(folder, "M%04d" % i)
                with open(path, "wb") as f:
                    f.write(payload)
                hpath = "-"
                if headers is not None:
                    hpath = path + ".hdr"
                    with open(hpath, "wb") as f:
                        f.write(headers)
                lines.append("\t".join([url, str(i + 1), str(820454400 + i),
                                        ctype, hpath, "1" if html else "0",
                                        path]))
            wacz = os.path.join(folder, "sample.wacz")
            result = subprocess.run(
                [DRIVER, "-", wacz, "1766340000", "/cache/fat"],
                input=("\n".join(lines) + "\n").encode(),
                capture_output=True, timeout=600)
            self.assertEqual(result.returncode, 0, result.stderr.decode())
            pages = [r for r in RECORDS if r[3]]
            args = [NODE, os.path.join(HERE, "replay.mjs"),
                    "--chromium", CHROMIUM]
            for url, _, _, _, _, title in pages:
                args += ["--title", "%s=%s" % (url, title)]
            args += [wacz] + [r[0] for r in pages]
            result = subprocess.run(args, capture_output=True, timeout=600,
                                    cwd=HERE)
            output = (result.stdout + result.stderr).decode("utf-8",
                                                             "replace")
            self.assertEqual(result.returncode, 0, output)
            self.assertEqual(output.count("replay: ok "), len(pages), output)
            # Images per page: 1, 2 and 0.
            for url, count in [(pages[0][0], 1), (pages[1][0], 2),
                               (pages[2][0], 0)]:
                self.assertIn("replay: ok %s: " % url, output)
                self.assertIn(", %d images" % count,
                              output.split("replay: ok %s: " % url)[1]
                              .split("\n")[0])


if __name__ == "__main__":
    unittest.main()
