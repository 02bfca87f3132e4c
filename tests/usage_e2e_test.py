"""The usage text as a user meets it (--help in 80 columns, each key with the
default the README and the man page give, "/?" on Windows) and a veska.ini
saved with a byte order mark. On the built program."""

import os
import re
import unittest

from veska_e2e import WINDOWS, CaseTest

SOURCE = os.environ.get("VESKA_SOURCE_DIR",
                        os.path.join(os.path.dirname(__file__), ".."))
BOM = b"\xef\xbb\xbf"


def documented_defaults():
    """{key: default} from the key table of README.md and from the man
    page, each as --help writes it ("(empty)" for an empty text)."""
    with open(os.path.join(SOURCE, "README.md"), encoding="utf-8") as f:
        readme = {m.group(1): m.group(2).strip("`") for m in re.finditer(
            r"^\| `([A-Z]+)` \| [a-z]+ \| ([^|]+?) \|", f.read(), re.M)}
    with open(os.path.join(SOURCE, "doc", "veska.1"), encoding="utf-8") as f:
        man = dict(re.findall(r'^\.BR ([A-Z]+) " \([a-z]+; default (\S+)\)"',
                              f.read(), re.M))
    return ({k: "(empty)" if v == "empty" else v for k, v in table.items()}
            for table in (readme, man))


class UsageTest(CaseTest):
    def test_help_fits_80_columns_and_gives_every_default(self):
        r = self.case.run(argument="--help")
        self.assertEqual(r.returncode, 0)
        lines = r.stdout.decode("latin-1").split("\n")
        for line in lines:
            self.assertLessEqual(len(line), 80, line)
        helped = dict(re.findall(r"^  ([A-Z]+) +default (\S+)$",
                                 "\n".join(lines), re.M))
        readme, man = documented_defaults()
        self.assertEqual(len(helped), 22, helped)
        self.assertEqual(helped, readme)
        self.assertEqual(helped, man)

    def test_slash_question_mark(self):
        r = self.case.run(argument="/?")
        if WINDOWS:
            # Every command there answers "/?" with its usage.
            self.assertEqual(r.returncode, 0)
            self.assertEqual(r.stdout,
                             self.case.run(argument="--help").stdout)
        else:
            # Elsewhere it is a folder name like any other.
            self.assertEqual(r.returncode, 1)
            self.assertTrue(r.stdout.endswith(b"Can't open veska.ini\n"))

    def test_byte_order_mark_keeps_the_first_line(self):
        gif = self.case.cached("A.GIF", b"GIF89a")
        self.case.fat([(gif, "http://h/a.gif")])
        logdir = b"LOGDIR %s\r\n" % self.case.www.encode()
        cachedir = b"CACHEDIR %s\r\n" % self.case.cache.encode()
        for first, second in ((logdir, cachedir), (cachedir, logdir)):
            with self.subTest(first=first):
                self.case.write("veska.ini", BOM + first + second)
                r = self.case.run()
                self.assertEqual(r.returncode, 0, r.stdout + r.stderr)
                self.assertEqual(r.stderr, b"")
                self.assertEqual(self.case.read("www/H/A.GIF"), b"GIF89a")
                os.remove(self.case.path("www", "H", "A.GIF"))
        # The mark opens the file only: on a later line it is a comment's.
        self.case.write("veska.ini", logdir + BOM + cachedir)
        r = self.case.run()
        self.assertEqual(r.returncode, 1)
        self.assertTrue(r.stdout.endswith(b"Can't open netscape's fat file\n"))


if __name__ == "__main__":
    unittest.main()
