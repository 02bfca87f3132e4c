#!/usr/bin/env python3
"""Writes the IE sample cache examples/ie-cache/Content.IE5/: the cache
folder of Internet Explorer 5 to 9, its index index.dat and the cached files
in its eight-character folders, written by Wine's WinINet. A small program
(scripts/ie_cache_write.c, built with mingw-w64) calls CreateUrlCacheEntryA
and CommitUrlCacheEntryA for each object under wine in a fresh WINEPREFIX;
then the signature Wine writes ("WINE URLCache Ver 0.2012001") is replaced by
the browser's "Client UrlCache MMF Ver 5.2", the only difference a reader of
the browser's files sees.

The objects are the coffee and tea sites of the text sample cache
(examples/sample-cache, records 1 to 14): the same pages, pictures, URLs and
visit times, each with the HTTP response headers a server of the time sent
(its real content type), so that a run over either cache gives the same tree.

Run once; the output is committed. Needs x86_64-w64-mingw32-gcc and wine
(scripts/install-deps test). Usage:
    make_ie_sample.py [--out examples/ie-cache]
"""

import argparse
import calendar
import email.utils
import os
import shutil
import subprocess
import sys
import tempfile
import time

ROOT = os.path.abspath(os.path.join(os.path.dirname(__file__), ".."))
TEXT_CACHE = os.path.join(ROOT, "examples", "sample-cache")
SOURCE = os.path.join(ROOT, "scripts", "ie_cache_write.c")
RECORDS = 14  # the coffee and tea sites
SIGNATURE = b"Client UrlCache MMF Ver 5.2\0"

INI_EXAMPLE = """\
; An example veska.ini for the IE sample cache: the run finds index.dat in
; CACHEDIR by itself (CACHEINDEX would name it explicitly). Copied into a
; folder as veska.ini, it runs from the repository root as
; `build-run/veska FOLDER/`; its paths are relative to the current folder,
; and LOGDIR must exist first.
CACHEDIR examples/ie-cache/Content.IE5
LOGDIR   examples/out/ie-www
PRTFLUG  1
; The same objects are records 1 to 14 of examples/sample-cache/fat.
"""


def text_records():
    """(file, date, size, path, url, type) of the text index, in order."""
    with open(os.path.join(TEXT_CACHE, "fat"), encoding="latin-1") as f:
        lines = f.read().splitlines()[1:]
    return [line.split("\t") for line in lines if line.strip()]


def headers(number, content_type, size, accessed):
    """The response as a server of 1995 sent it; "|" for CR LF."""
    date = email.utils.formatdate(accessed, usegmt=True)
    modified = email.utils.formatdate(accessed - 86400, usegmt=True)
    status = "HTTP/1.0 200 OK" if number % 2 else "HTTP/1.1 200 OK"
    if content_type == "text/html" and number % 3 == 0:
        content_type += "; charset=iso-8859-1"
    fields = [status, "Date: " + date, "Server: NCSA/1.4.2",
              "Content-Type: " + content_type, "Content-Length: " + size,
              "Last-Modified: " + modified]
    # The browser keeps the user it cached the object for after the
    # response; Wine's WinINet stores what it is given.
    return "|".join(fields) + "||~U:veska|"


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    parser.add_argument("--out", default=os.path.join(ROOT, "examples",
                                                      "ie-cache"))
    args = parser.parse_args()
    for tool in ("x86_64-w64-mingw32-gcc", "wine"):
        if shutil.which(tool) is None:
            sys.exit("make_ie_sample: %s is missing (scripts/install-deps "
                     "test installs it)" % tool)

    with tempfile.TemporaryDirectory() as scratch:
        exe = os.path.join(scratch, "ie_cache_write.exe")
        subprocess.run(["x86_64-w64-mingw32-gcc", "-O2", "-Wall", "-Wextra",
                        "-o", exe, SOURCE, "-lwininet"], check=True)
        lines = []
        for number, record in enumerate(text_records()[:RECORDS], start=1):
            _, date, size, path, url, content_type = record[:6]
            accessed = calendar.timegm(time.strptime(date, "%d-%b-%y %H:%M"))
            extension = os.path.splitext(path)[1].lower().lstrip(".")
            source = "Z:" + os.path.join(ROOT, path).replace("/", "\\")
            lines.append("\t".join([
                url, source, extension, str(accessed),
                headers(number, content_type, size, accessed)]))
        listing = os.path.join(scratch, "list")
        with open(listing, "w", encoding="latin-1", newline="\n") as f:
            f.write("\n".join(lines) + "\n")

        prefix = os.path.join(scratch, "prefix")
        env = dict(os.environ, WINEPREFIX=prefix, WINEDEBUG="-all",
                   WINEDLLOVERRIDES="mscoree,mshtml=")
        subprocess.run(["wine", exe, "Z:" + listing.replace("/", "\\")],
                       check=True, env=env)
        subprocess.run(["wineserver", "-w"], check=True, env=env)
        found = []
        for folder, _, files in os.walk(prefix):
            if os.path.basename(folder) == "Content.IE5" and \
                    "index.dat" in files:
                found.append(folder)
        if len(found) != 1:
            sys.exit("make_ie_sample: %d Content.IE5 folders with an "
                     "index.dat in the prefix" % len(found))
        content = os.path.join(args.out, "Content.IE5")
        if os.path.isdir(args.out):
            shutil.rmtree(args.out)
        shutil.copytree(found[0], content)

    index = os.path.join(content, "index.dat")
    with open(index, "r+b") as f:
        if not f.read(28).startswith(b"WINE URLCache Ver "):
            sys.exit("make_ie_sample: index.dat has no Wine signature")
        f.seek(0)
        f.write(SIGNATURE)
    with open(os.path.join(args.out, "veska.ini.example"), "w") as f:
        f.write(INI_EXAMPLE)
    print("make_ie_sample: %d objects in %s" % (RECORDS, content))


if __name__ == "__main__":
    main()
