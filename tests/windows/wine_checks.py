r"""Checks of veska.exe under wine against the Linux program, for the Windows
leg (scripts/test-windows):

1. The sample cache (examples/sample-cache with examples/veska.ini) converts
   to the same tree with the same bytes as on Linux, except that Windows
   writes CR LF line ends in its text files and stdout, and that its file
   URLs name wine's drive Z: ("file:///Z|/tmp/..." for "file:////tmp/...").
2. LOGDIR written as a Windows user writes it (absolute with a drive,
   relative, drive-relative, rooted without a drive) puts the tree in the one
   folder it names, and the bookmark page's file URLs lead to its files.
3. A disk that is full: Linux's /dev/full seen through drive Z:, so that
   ERROR_DISK_FULL reaches the error line as on Linux (wine only).
4. The README's Windows steps: examples/windows/veska.ini in C:\NETSCAPE\
   (wine's drive C: of WINEPREFIX), the sample cache in C:\NETSCAPE\CACHE,
   `veska.exe C:\NETSCAPE\`, and every link of C:\WWW\BOOKMARK.HTM opens.

Usage: wine_checks.py LINUX_VESKA WINDOWS_LAUNCHER SOURCE_DIR
"""

import os
import shutil
import subprocess
import sys
import tempfile
import urllib.parse

BANNER_LINES = 4
TEXT_SUFFIXES = (".HTM", ".htm", ".txt")
DRIVE_URL = (b"file:///Z|/", b"file:////")


def fail(message):
    sys.stderr.write("wine_checks: FAILED: %s\n" % message)
    sys.exit(1)


def windows_path(path):
    return "Z:" + path.replace("/", "\\")


def from_crlf(data, what):
    if b"\n" in data.replace(b"\r\n", b""):
        fail("%s: a line end without its CR" % what)
    return data.replace(b"\r\n", b"\n")


def as_linux_text(data, what):
    """A text file written on Windows as the Linux program writes it."""
    text = from_crlf(data, what).replace(b"\r\n", b"\r\r\n")
    return text.replace(*DRIVE_URL)


def run(argv, cwd):
    r = subprocess.run(argv, cwd=cwd, stdin=subprocess.DEVNULL,
                       stdout=subprocess.PIPE, stderr=subprocess.PIPE,
                       timeout=120)
    return r


def files_below(top):
    found = {}
    for folder, dirs, names in os.walk(top):
        for d in dirs:
            found[os.path.relpath(os.path.join(folder, d), top) + "/"] = None
        for n in names:
            full = os.path.join(folder, n)
            with open(full, "rb") as f:
                found[os.path.relpath(full, top)] = f.read()
    return found


def sample_cache(linux, windows, source, work):
    """Check 1: the same tree and bytes, but for the line ends and drive."""
    outputs = {}
    for name, argv in (("linux", [linux, "examples/"]),
                       ("windows", [windows, "examples\\"])):
        top = os.path.join(work, "sample")  # one folder: the same file URLs
        shutil.rmtree(top, ignore_errors=True)
        shutil.copytree(os.path.join(source, "examples"),
                        os.path.join(top, "examples"),
                        ignore=shutil.ignore_patterns("out"))
        os.makedirs(os.path.join(top, "examples", "out", "www"))
        r = run(argv, top)
        if r.returncode != 0:
            fail("sample cache on %s: exit %d\n%s%s" % (
                name, r.returncode, r.stdout.decode(errors="replace"),
                r.stderr.decode(errors="replace")))
        outputs[name] = (r.stdout, files_below(os.path.join(top, "examples",
                                                            "out")))
    linux_out, linux_files = outputs["linux"]
    windows_out, windows_files = outputs["windows"]
    windows_out = from_crlf(windows_out, "stdout")
    # The banner names the system; the rest is the run.
    if (linux_out.split(b"\n", BANNER_LINES)[BANNER_LINES] !=
            windows_out.split(b"\n", BANNER_LINES)[BANNER_LINES]):
        fail("sample cache: the runs print different lines")
    if sorted(linux_files) != sorted(windows_files):
        fail("sample cache: different trees: only Linux %s, only Windows %s"
             % (sorted(set(linux_files) - set(windows_files)),
                sorted(set(windows_files) - set(linux_files))))
    text_files = urls = 0
    for rel, data in sorted(linux_files.items()):
        theirs = windows_files[rel]
        if data is None:
            continue
        if rel.endswith(TEXT_SUFFIXES):
            text_files += 1
            urls += theirs.count(DRIVE_URL[0])
            if as_linux_text(theirs, rel) != data:
                fail("sample cache: %s differs beyond its line ends" % rel)
        elif theirs != data:
            fail("sample cache: %s differs" % rel)
    print("wine_checks: sample cache: %d files and folders alike; %d text "
          "files alike but for CR LF and %d file URLs on drive Z:"
          % (len(linux_files), text_files, urls))


def logdir_forms(windows, source, work):
    """Check 2: every way of writing LOGDIR names the same folder."""
    case = os.path.join(work, "forms")
    shutil.copytree(os.path.join(source, "examples", "sample-cache"),
                    os.path.join(case, "examples", "sample-cache"))
    www = os.path.join(case, "www")
    forms = [("absolute", windows_path(www) + "\\"),
             ("relative", "www"),
             ("drive-relative", "Z:www"),
             ("rooted", windows_path(www)[2:])]
    pages = set()
    for what, logdir in forms:
        shutil.rmtree(www, ignore_errors=True)
        os.makedirs(www)
        with open(os.path.join(case, "veska.ini"), "wb") as f:
            f.write(b"CACHEDIR examples\\sample-cache\r\nLOGDIR %s\r\n"
                    b"BOOKM 1\r\nBMDIR bookmark.htm\r\nBMLIST list.txt\r\n"
                    % logdir.encode())
        if os.path.exists(os.path.join(case, "list.txt")):
            os.remove(os.path.join(case, "list.txt"))
        r = run([windows, windows_path(case) + "\\"], case)
        if r.returncode != 0 or not os.listdir(www):
            fail("LOGDIR %s (%s): exit %d, %d names in the folder\n%s" % (
                logdir, what, r.returncode, len(os.listdir(www)),
                r.stdout.decode(errors="replace")))
        with open(os.path.join(case, "bookmark.htm"), "rb") as f:
            page = f.read()
        pages.add(page)
        prefix = b'HREF="file:///Z|'
        links = [chunk.split(b'"', 1)[0].decode()
                 for chunk in page.split(prefix)[1:]]
        if not links:
            fail("LOGDIR %s: no file URL in the bookmark page" % what)
        for link in links:
            local = urllib.parse.unquote(link)
            if not os.path.isfile(local):
                fail("LOGDIR %s: %s names no file" % (what, link))
    if len(pages) != 1:
        fail("the LOGDIR forms give different bookmark pages")
    print("wine_checks: LOGDIR absolute, relative, drive-relative and rooted "
          "name one folder; the bookmark page's file URLs lead to its files")


def full_disk(windows, source, work):
    """Check 3: ERROR_DISK_FULL is "No space left on device"."""
    case = os.path.join(work, "full")
    os.makedirs(case)
    gif = os.path.join(case, "A.GIF")
    with open(gif, "wb") as f:
        f.write(b"GIF89a" + bytes(1000))
    with open(os.path.join(case, "fat"), "wb") as f:
        f.write(b"index\r\n1\t2\t3\t%s\t/full\t6\r\n" %
                windows_path(gif).encode())
    with open(os.path.join(case, "veska.ini"), "wb") as f:
        # REPORT Z:\dev\full, which wine finds as /dev/full: a device named
        # on purpose is written as it is (one in the tree would be replaced).
        f.write(b"CACHEDIR %s\r\nLOGDIR %s\r\nREPORT Z:\\dev\\full\r\n" %
                (windows_path(case).encode(),
                 windows_path(os.path.join(case, "www")).encode()))
    os.makedirs(os.path.join(case, "www"))
    r = run([windows, windows_path(case) + "\\"], case)
    out = from_crlf(r.stdout, "stdout")
    err = from_crlf(r.stderr, "stderr")
    # The hints after it (the summary, the file and its free space) are the
    # hints tests' to check.
    if (r.returncode != 1 or not out.endswith(b"file write error\n") or
            not err.startswith(b"system:: No space left on device\n")):
        fail("full disk: exit %d\n%s%s" % (r.returncode, out.decode(),
                                           err.decode()))
    print("wine_checks: a full disk ends the run with \"file write error\" "
          "and \"system:: No space left on device\"")


def readme_steps(windows, source):
    """Check 4: the example veska.ini on drive C:."""
    drive_c = os.path.join(os.environ["WINEPREFIX"], "drive_c")
    netscape = os.path.join(drive_c, "NETSCAPE")
    www = os.path.join(drive_c, "WWW")
    for folder in (netscape, www):
        shutil.rmtree(folder, ignore_errors=True)
    sample = os.path.join(source, "examples", "sample-cache")
    shutil.copytree(sample, os.path.join(netscape, "CACHE"))
    with open(os.path.join(sample, "fat"), "rb") as f:
        index = f.read()
    # The sample's index names its files relative to the repository.
    with open(os.path.join(netscape, "CACHE", "fat"), "wb") as f:
        f.write(index.replace(b"examples/sample-cache/",
                              b"C:\\NETSCAPE\\CACHE\\"))
    shutil.copy(os.path.join(source, "examples", "windows", "veska.ini"),
                netscape)
    os.makedirs(www)
    r = run([windows, "C:\\NETSCAPE\\"], drive_c)
    if r.returncode != 0:
        fail("the README's steps: exit %d\n%s" % (r.returncode,
                                                  r.stdout.decode()))
    with open(os.path.join(www, "BOOKMARK.HTM"), "rb") as f:
        page = f.read()
    links = [chunk.split(b'"', 1)[0].decode()
             for chunk in page.split(b'HREF="file:///C|/')[1:]]
    for link in links:
        if not os.path.isfile(os.path.join(drive_c,
                                           urllib.parse.unquote(link))):
            fail("the README's steps: %s names no file" % link)
    if not links:
        fail("the README's steps: no file URL on drive C: in BOOKMARK.HTM")
    for folder in (netscape, www):
        shutil.rmtree(folder, ignore_errors=True)
    print("wine_checks: the README's steps with examples/windows/veska.ini: "
          "%d bookmark links on drive C: open" % len(links))


def main():
    if len(sys.argv) != 4:
        fail("usage: wine_checks.py LINUX_VESKA WINDOWS_LAUNCHER SOURCE_DIR")
    linux, windows, source = (os.path.abspath(a) for a in sys.argv[1:])
    work = tempfile.mkdtemp(prefix="veska-wine-")
    try:
        sample_cache(linux, windows, source, work)
        logdir_forms(windows, source, work)
        full_disk(windows, source, work)
        readme_steps(windows, source)
    finally:
        shutil.rmtree(work, ignore_errors=True)


if __name__ == "__main__":
    main()
