"""Helpers for end-to-end tests: a veska.ini, a cache index and cached files
in a temporary folder, and runs of the built binary on them.

With VESKA_WINDOWS=1 (scripts/test-windows) the binary is veska.exe under
wine: veska.ini and the cache index name the case's folders as Windows paths
on wine's drive Z: (which is /), what the program prints and the text files
it writes are read back from CR LF line ends and those paths, and the tests
listed in tests/windows/not-applicable.txt are skipped with their reason."""

import atexit
import os
import re
import resource
import shutil
import signal
import subprocess
import sys
import tempfile
import unittest

BINARY = os.path.abspath(os.environ.get("VESKA_BINARY", os.path.join(
    os.path.dirname(__file__), "..", "build", "veska")))

BANNER = (b"VESKA. Make Local WWW with cache files of Netscape.\n"
          b"Version 1.3  24 October 1995\n")


WINDOWS = os.environ.get("VESKA_WINDOWS") == "1"

# wine's drive that holds the root of the Linux file system.
WINE_DRIVE = "Z:"
# The separator the program's messages tell a user to type.
SEPARATOR = "\\" if WINDOWS else "/"


def _read_not_applicable():
    """The e2e names of tests/windows/not-applicable.txt and their reasons."""
    listed = {}
    path = os.path.join(os.path.dirname(os.path.abspath(__file__)),
                        "windows", "not-applicable.txt")
    with open(path, encoding="utf-8") as f:
        for line in f:
            parts = line.split(None, 2)
            if len(parts) == 3 and parts[0] == "e2e":
                listed[parts[1]] = parts[2].strip()
    return listed


NOT_APPLICABLE = _read_not_applicable() if WINDOWS else {}
_not_applied = []


@atexit.register
def _list_not_applied():
    if _not_applied:
        sys.stderr.write("%d not applicable on Windows:\n" % len(_not_applied))
        for name, reason in _not_applied:
            sys.stderr.write("  %s: %s\n" % (name, reason))


def _tell_wine_log(line):
    """A line for the log of wine starts that scripts/test-windows tallies
    (VESKA_WINE_LOG), and for this test's stderr."""
    sys.stderr.write(line + "\n")
    path = os.environ.get("VESKA_WINE_LOG")
    if path:
        with open(path, "a") as f:
            f.write(line + "\n")


def windows_path(path):
    """A Linux path as a Windows program under wine names it."""
    return WINE_DRIVE + path.replace("/", "\\")


def _limit(file_size, address_space):
    def apply():
        if file_size is not None:
            signal.signal(signal.SIGXFSZ, signal.SIG_IGN)
            resource.setrlimit(resource.RLIMIT_FSIZE, (file_size, file_size))
        if address_space is not None:
            resource.setrlimit(resource.RLIMIT_AS,
                               (address_space, address_space))
    return apply


class Case:
    """One temporary folder: root/veska.ini, root/cache/ (with fat) and
    root/www/ (LOGDIR), all removed by cleanup()."""

    def __init__(self):
        self.root = tempfile.mkdtemp(prefix="veska-e2e-")
        self.cache = os.path.join(self.root, "cache")
        self.www = os.path.join(self.root, "www")
        os.makedirs(self.cache)
        os.makedirs(self.www)

    # The files of a case that are the program's input, never its output.
    INPUTS = ("cache", "veska.ini")

    def clear_outputs(self):
        """Removes everything but the inputs and makes LOGDIR afresh."""
        for name in os.listdir(self.root):
            if name not in self.INPUTS:
                path = self.path(name)
                if os.path.isdir(path):
                    shutil.rmtree(path)
                else:
                    os.remove(path)
        os.makedirs(self.www)

    def cleanup(self):
        shutil.rmtree(self.root, ignore_errors=True)

    def path(self, *parts):
        return os.path.join(self.root, *parts)

    def write(self, rel, data):
        """Writes `data` (bytes or str) at root/rel and returns its path. A
        veska.ini or a cache index (fat) names the case's folders in the
        program's own form."""
        full = rel if os.path.isabs(rel) else os.path.join(self.root, rel)
        os.makedirs(os.path.dirname(full), exist_ok=True)
        data = data.encode("latin-1") if isinstance(data, str) else data
        if os.path.basename(full) in ("veska.ini", "fat"):
            data = self.to_program(data)
        with open(full, "wb") as f:
            f.write(data)
        return full

    def to_program(self, data):
        """`data` (bytes) with every path below the case's folder as the
        program is given it: on Windows the path up to the next space, tab,
        line end or NUL as a Windows path."""
        if not WINDOWS:
            return data
        pattern = re.escape(self.root.encode()) + rb"[^ \t\r\n\0]*"
        return re.sub(pattern, lambda m: windows_path(
            m.group(0).decode("latin-1")).encode("latin-1"), data)

    def from_program(self, data):
        """What the program printed or wrote (bytes) in Linux form: its
        paths below the case's folder as on Linux (the file URL "file:///Z|"
        and "Z:" dropped)."""
        if not WINDOWS:
            return data
        root = self.root.encode()
        drive = WINE_DRIVE.encode()
        data = data.replace(b"file:///" + drive.replace(b":", b"|") + root,
                            b"file:///" + root)
        return data.replace(drive + root, root)

    @staticmethod
    def from_crlf(data):
        """Bytes whose every LF Windows sent with a CR before it, each CR LF
        read as a newline; a bare LF fails the test."""
        if b"\n" in data.replace(b"\r\n", b""):
            raise AssertionError("a bare LF in Windows text: %r" % data[:300])
        return data.replace(b"\r\n", b"\n")

    def read_written(self, rel):
        """A text file the program wrote, as the Linux program writes it: on
        Windows every CR LF line end is read back, and a CR that stood before
        the newline gets the CR of its own that the Linux writer gives it."""
        data = self.read(rel)
        if not WINDOWS:
            return data
        text = self.from_crlf(data)
        return self.from_program(text.replace(b"\r\n", b"\r\r\n"))

    def read(self, rel):
        full = rel if os.path.isabs(rel) else os.path.join(self.root, rel)
        with open(full, "rb") as f:
            return f.read()

    def ini(self, text=None, **keys):
        """Writes veska.ini: `text` as given, or KEY VALUE lines with
        CACHEDIR and LOGDIR defaulting to the case's folders, and JOBS from
        the environment's VESKA_E2E_JOBS when it is set (the suite runs the
        fault tests with one worker and with several)."""
        if text is None:
            values = {"CACHEDIR": self.cache, "LOGDIR": self.www}
            if os.environ.get("VESKA_E2E_JOBS"):
                values["JOBS"] = os.environ["VESKA_E2E_JOBS"]
            values.update(keys)
            text = "".join("%s %s\n" % (k, v) for k, v in values.items()
                           if v is not None)
        return self.write("veska.ini", text)

    def cached(self, name, data):
        """Writes a cached file into the cache folder; returns its path."""
        return self.write(os.path.join("cache", name), data)

    def fat(self, records, header="NETSCAPE-CACHE-INDEX"):
        """Writes cache/fat from (cached_path, url) pairs, or triples whose
        third is the content type, with six tab-separated fields each ("6"
        as field 6 of a pair: no content type)."""
        lines = [header]
        for cached_path, url, *rest in records:
            lines.append("1\t2\t3\t%s\t%s\t%s" % (cached_path, url,
                                                  rest[0] if rest else "6"))
        return self.write(os.path.join("cache", "fat"),
                          "\n".join(lines) + "\n")

    def run(self, *args, file_size_limit=None, address_space_limit=None,
            argument="", env=None, timeout=None):
        """Runs veska on this case's folder, or on `argument` (None: with no
        argument at all), under the file-size and address-space limits
        given (bytes; as prlimit --fsize and --as set them); `env` adds to
        the environment, `timeout` (seconds) bounds a run that must not
        block."""
        if argument == "":
            argument = self.root + "/"
        if argument is not None:
            argument = self.to_program(argument.encode()).decode()
        argv = [BINARY] + ([argument] if argument is not None else []) + \
            list(args)
        environment = dict(os.environ, **env) if env else None
        def once(limit):
            return subprocess.run(
                argv, stdout=subprocess.PIPE, stderr=subprocess.PIPE,
                stdin=subprocess.DEVNULL, cwd=self.root, env=environment,
                timeout=timeout or limit,
                preexec_fn=_limit(file_size_limit, address_space_limit)
                if file_size_limit is not None or
                address_space_limit is not None else None)
        if not WINDOWS:
            return once(300)
        # The launcher (tests/windows/wine-run) retries a start that never
        # ran the program and ends with the program. Should a run under wine
        # hang all the same, it is made again once, and the launcher's log
        # counts it; a program that hangs by itself hangs the second time too.
        try:
            result = once(60)
        except subprocess.TimeoutExpired:
            _tell_wine_log("veska_e2e: hung after 60 s, running it again: %s"
                           % " ".join(argv))
            result = once(120)
        if WINDOWS:
            # stdout and stderr are in text mode there: CR LF line ends.
            result.raw_stdout, result.raw_stderr = result.stdout, result.stderr
            result.stdout = self.from_program(self.from_crlf(result.stdout))
            result.stderr = self.from_program(self.from_crlf(result.stderr))
        return result

    def tree(self, top=None):
        """Every file and folder below `top` (default LOGDIR), relative."""
        top = top or self.www
        found = []
        for dirpath, dirnames, filenames in os.walk(top):
            for name in dirnames:
                found.append(os.path.relpath(os.path.join(dirpath, name),
                                             top) + "/")
            for name in filenames:
                found.append(os.path.relpath(os.path.join(dirpath, name),
                                             top))
        return sorted(found)


class CaseTest(unittest.TestCase):
    """A test case with a fresh Case in self.case."""

    def setUp(self):
        reason = NOT_APPLICABLE.get(self.listed_name())
        if reason is not None:
            _not_applied.append((self.listed_name(), reason))
            self.skipTest("not applicable on Windows: " + reason)
        self.case = Case()
        self.addCleanup(self.case.cleanup)

    def listed_name(self):
        """module.Class.test, also when the module runs as a script."""
        module = sys.modules[type(self).__module__]
        stem = os.path.splitext(os.path.basename(module.__file__))[0]
        return "%s.%s.%s" % (stem, type(self).__name__, self._testMethodName)

    def applies(self, case):
        """False, the case counted and listed with its reason, when the case
        `case` of this test cannot apply on this system."""
        name = "%s[%s]" % (self.listed_name(), case)
        reason = NOT_APPLICABLE.get(name)
        if reason is None:
            return True
        _not_applied.append((name, reason))
        return False

    def assertOutput(self, result, lines, exit_status=0):
        """The run printed the banner, then exactly `lines` (bytes)."""
        self.assertEqual(result.returncode, exit_status,
                         result.stdout + result.stderr)
        self.assertTrue(result.stdout.startswith(BANNER), result.stdout)
        body = result.stdout.split(b"\n", 4)[4]
        self.assertEqual(body, lines)


class BookmarkCaseTest(CaseTest):
    """A test case in bookmark mode: the hostlist and the bookmark page in
    the case's folder."""

    def setUp(self):
        super().setUp()
        self.list = self.case.path("hostlist.txt")
        self.page = self.case.path("bookmark.htm")

    def bookmark_ini(self, **keys):
        values = {"BOOKM": 1, "BMLIST": self.list, "BMDIR": self.page}
        values.update(keys)
        self.case.ini(**values)
