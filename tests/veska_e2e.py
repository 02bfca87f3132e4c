"""Helpers for end-to-end tests: a veska.ini, a cache index and cached files
in a temporary folder, and runs of the built binary on them."""

import os
import resource
import shutil
import signal
import subprocess
import tempfile
import unittest

BINARY = os.path.abspath(os.environ.get("VESKA_BINARY", os.path.join(
    os.path.dirname(__file__), "..", "build", "veska")))

BANNER = (b"VESKA. Make Local WWW with cache files of Netscape.\n"
          b"Version 1.3  24 October 1995\n")


def _limit_file_size(limit):
    def apply():
        signal.signal(signal.SIGXFSZ, signal.SIG_IGN)
        resource.setrlimit(resource.RLIMIT_FSIZE, (limit, limit))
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

    def cleanup(self):
        shutil.rmtree(self.root, ignore_errors=True)

    def path(self, *parts):
        return os.path.join(self.root, *parts)

    def write(self, rel, data):
        """Writes `data` (bytes or str) at root/rel and returns its path."""
        full = rel if os.path.isabs(rel) else os.path.join(self.root, rel)
        os.makedirs(os.path.dirname(full), exist_ok=True)
        with open(full, "wb") as f:
            f.write(data.encode("latin-1") if isinstance(data, str) else data)
        return full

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
        """Writes cache/fat from (cached_path, url) pairs, with six
        tab-separated fields each."""
        lines = [header]
        for cached_path, url in records:
            lines.append("1\t2\t3\t%s\t%s\t6" % (cached_path, url))
        return self.write(os.path.join("cache", "fat"),
                          "\n".join(lines) + "\n")

    def run(self, *args, file_size_limit=None, argument=""):
        """Runs veska on this case's folder, or on `argument` (None: with no
        argument at all)."""
        if argument == "":
            argument = self.root + "/"
        argv = [BINARY] + ([argument] if argument is not None else []) + \
            list(args)
        return subprocess.run(
            argv, stdout=subprocess.PIPE, stderr=subprocess.PIPE,
            stdin=subprocess.DEVNULL, cwd=self.root, timeout=300,
            preexec_fn=_limit_file_size(file_size_limit)
            if file_size_limit is not None else None)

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
        self.case = Case()
        self.addCleanup(self.case.cleanup)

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
