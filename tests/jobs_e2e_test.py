"""Several workers give what one gives: the tree, every page, the hostlist,
the bookmark page, the report and standard output, byte for byte, on a
generated cache with collisions, a cached file that cannot be opened and a
page that ends inside a tag. On the built program."""

import os
import subprocess
import sys
import unittest

from veska_e2e import BINARY, CaseTest

ROOT = os.path.abspath(os.path.join(os.path.dirname(__file__), ".."))


def snapshot(top):
    found = {}
    for dirpath, dirnames, filenames in os.walk(top):
        for name in dirnames:
            found[os.path.relpath(os.path.join(dirpath, name), top) + "/"] = b""
        for name in filenames:
            full = os.path.join(dirpath, name)
            with open(full, "rb") as f:
                found[os.path.relpath(full, top)] = f.read()
    return found


class JobsTest(CaseTest):
    def test_several_workers_give_what_one_gives(self):
        c = self.case
        cache = c.path("gen")
        subprocess.run([sys.executable, os.path.join(ROOT, "scripts",
                                                     "gen_cache.py"),
                        "--records", "700", "--seed", "7", cache],
                       check=True, stdout=subprocess.DEVNULL)
        with open(os.path.join(cache, "fat"), "ab") as f:
            f.write(b"1\t2\t3\t%s\thttp://h/open/not.gif\t6\n"
                    % c.path("nowhere").encode())
            broken = c.cached("B.HTM", b"<p>cut <A HREF=\"x.html")
            f.write(b"1\t2\t3\t%s\thttp://h/broken.html\t6\n" % broken.encode())
            # The same page twice: the later one is written last.
            f.write(b"1\t2\t3\t%s\thttp://h/broken.html\t6\n" % broken.encode())
        for mode in ("default", "resolve"):
            with self.subTest(mode):
                results = []
                for jobs in (1, 8):
                    run_dir = c.path("%s-%d" % (mode, jobs))
                    os.makedirs(os.path.join(run_dir, "www"))
                    with open(os.path.join(run_dir, "veska.ini"), "w") as f:
                        f.write("CACHEDIR %s\nLOGDIR %s/www\nPRTFLUG 1\n"
                                "BOOKM 1\nBMDIR %s/bm.htm\nBMLIST %s/list\n"
                                "REPORT %s/report.txt\nJOBS %d\nRESOLVE %d\n"
                                % (cache, run_dir, run_dir, run_dir, run_dir,
                                   jobs, mode == "resolve"))
                    r = subprocess.run([BINARY,
                                        run_dir + "/"], stdout=subprocess.PIPE,
                                       stderr=subprocess.PIPE, cwd=run_dir)
                    self.assertEqual(r.returncode, 0, r.stdout[-500:])
                    os.remove(os.path.join(run_dir, "veska.ini"))
                    # The runs lie in folders of their own names: compare
                    # with the folder's name taken out.
                    tree = {k: v.replace(run_dir.encode(), b"RUN")
                            for k, v in snapshot(run_dir).items()}
                    # stderr's summary names REPORT as the program spells
                    # it: under wine with backslashes.
                    stderr = r.stderr.replace(run_dir.encode(), b"RUN")
                    stderr = stderr.replace(
                        run_dir.replace("/", "\\").encode(), b"RUN")
                    results.append((r.stdout.replace(run_dir.encode(), b"RUN"),
                                    stderr, tree))
                self.assertEqual(results[0][0], results[1][0])
                self.assertEqual(results[0][1], results[1][1])
                self.assertEqual(sorted(results[0][2]), sorted(results[1][2]))
                for name, data in results[0][2].items():
                    self.assertEqual(data, results[1][2][name], name)
                self.assertIn(b"Can't open file for", results[0][0])
                self.assertGreater(len(results[0][2]), 700)


if __name__ == "__main__":
    unittest.main()
