"""The launcher of the Windows leg (tests/windows/wine-run) against a stand-in
for wine that fails its starts the ways wine does: a start that prints
nothing and ends is retried and logged, a program's own failure passes
through untouched, a session process that keeps the pipes open does not hold
the caller, the program runs without address space randomisation and dies
with a killed launcher. The stand-in is first on PATH; the real wine is not
used."""

import os
import select
import signal
import subprocess
import sys
import tempfile
import unittest

HERE = os.path.dirname(os.path.abspath(__file__))
LAUNCHER = os.path.join(HERE, "wine-run")

# The stand-in: FAKE_MODE says what it does, FAKE_DIR holds its state.
FAKE_WINE = r'''#!/usr/bin/env python3
import os, signal, subprocess, sys
mode, state = os.environ["FAKE_MODE"], os.environ["FAKE_DIR"]
count = os.path.join(state, "starts")
starts = int(open(count).read()) if os.path.exists(count) else 0
open(count, "w").write(str(starts + 1))
if mode.startswith("silent-starts-"):
    if starts < int(mode.rsplit("-", 1)[1]):
        sys.exit(1)
    sys.stderr.write("note\n")
    sys.stderr.flush()
    print("BANNER " + " ".join(sys.argv[1:]))
    sys.exit(3)
if mode == "own-failure":
    sys.stderr.write("Can't open\n")
    sys.stderr.flush()
    print("BANNER")
    sys.exit(1)
if mode == "signalled":
    signal.signal(signal.SIGXFSZ, signal.SIG_DFL)  # Python ignores it
    os.kill(os.getpid(), signal.SIGXFSZ)
if mode == "never":
    sys.stderr.write("wine: failed\n")
    sys.exit(1)
if mode == "holder":
    # A session process that inherits the pipes and outlives the program:
    # it ends when the test closes stdin.
    subprocess.Popen([sys.executable, "-c", "import sys; sys.stdin.read()"])
    print("BANNER")
    sys.exit(0)
if mode == "personality":
    print(open("/proc/self/personality").read().strip())
    sys.exit(0)
if mode == "wait":
    open(os.path.join(state, "pid"), "w").write(str(os.getpid()))
    print("BANNER", flush=True)
    sys.stdin.read()
'''

ADDR_NO_RANDOMIZE = 0x0040000
BANNER_X = b"BANNER PROGRAM.exe -x\n"


class LauncherTest(unittest.TestCase):
    def setUp(self):
        self.dir = tempfile.mkdtemp(prefix="veska-wine-run-")
        self.addCleanup(subprocess.run, ["rm", "-rf", self.dir])
        bin_dir = os.path.join(self.dir, "bin")
        os.makedirs(bin_dir)
        fake = os.path.join(bin_dir, "wine")
        with open(fake, "w") as f:
            f.write(FAKE_WINE)
        os.chmod(fake, 0o755)
        self.log = os.path.join(self.dir, "wine-run.log")
        self.env = dict(os.environ, PATH=bin_dir + os.pathsep +
                        os.environ["PATH"], FAKE_DIR=self.dir,
                        VESKA_WINE_LOG=self.log)

    def launch(self, mode, *args):
        """The launcher on the stand-in; every stand-in process that waits
        for the end of stdin ends at the test's end."""
        self.env["FAKE_MODE"] = mode
        r = subprocess.Popen([LAUNCHER, "PROGRAM.exe"] + list(args),
                             stdin=subprocess.PIPE, stdout=subprocess.PIPE,
                             stderr=subprocess.PIPE, env=self.env)
        self.addCleanup(r.stdin.close)
        return r

    @staticmethod
    def output(r):
        """stdout and stderr to their ends, with stdin left open."""
        out = {r.stdout: b"", r.stderr: b""}
        while True:
            open_ones = [f for f in out if not f.closed]
            if not open_ones:
                break
            readable, _, _ = select.select(open_ones, [], [], 120)
            if not readable:
                raise AssertionError("the launcher's output never ended")
            for f in readable:
                data = os.read(f.fileno(), 65536)
                if data:
                    out[f] += data
                else:
                    f.close()
        r.wait()
        return out[r.stdout], out[r.stderr]

    def log_lines(self):
        with open(self.log) as f:
            return [line.split(": ", 1)[1] for line in f]

    def test_outcomes(self):
        # mode, stdout, stderr, status, starts, retries
        cases = [
            # wine failed twice before the program ran
            ("silent-starts-2", BANNER_X, b"note\n", 3, 3, 2),
            ("silent-starts-0", BANNER_X, b"note\n", 3, 1, 0),
            # the program's own failure, stderr before stdout: no retry
            ("own-failure", b"BANNER\n", b"Can't open\n", 1, 1, 0),
            # never runs: the last start's stderr and status pass on
            ("never", b"", b"wine: failed\n", 1, 4, 3),
            # killed before it printed: it ran, no retry
            ("signalled", b"", b"", -signal.SIGXFSZ, 1, 0),
        ]
        for mode, out, err, status, starts, retries in cases:
            with self.subTest(mode):
                if os.path.exists(self.log):
                    os.remove(self.log)
                count = os.path.join(self.dir, "starts")
                if os.path.exists(count):
                    os.remove(count)
                r = self.launch(mode, "-x")
                got_out, got_err = self.output(r)
                self.assertEqual((got_out, got_err, r.returncode),
                                 (out, err, status))
                with open(count) as f:
                    self.assertEqual(int(f.read()), starts)
                lines = self.log_lines()
                self.assertEqual(
                    sum(line.startswith("retry ") for line in lines), retries)
                self.assertEqual(lines[-1], "ran PROGRAM.exe -x (attempts %d,"
                                 " status %d)\n" % (starts, status))

    def test_a_process_that_keeps_the_pipes_does_not_hold_the_caller(self):
        r = self.launch("holder")
        # The launcher ends with the program; its pipes then close although
        # the holder still has the program's.
        out, err = self.output(r)
        self.assertEqual((out, err, r.returncode), (b"BANNER\n", b"", 0))

    def test_the_program_runs_without_randomisation(self):
        r = self.launch("personality")
        out, _ = self.output(r)
        self.assertTrue(int(out, 16) & ADDR_NO_RANDOMIZE, out)

    def test_the_program_dies_with_a_killed_launcher(self):
        r = self.launch("wait")
        self.assertEqual(r.stdout.readline(), b"BANNER\n")
        with open(os.path.join(self.dir, "pid")) as f:
            pid = int(f.read())
        ended = os.pidfd_open(pid)
        r.kill()
        r.wait()
        # Readable once the program has ended; never, if it lives on.
        readable, _, _ = select.select([ended], [], [], 120)
        os.close(ended)
        self.assertEqual(readable, [ended], "the program outlived us")
        self.output(r)

    def test_a_signal_reaches_the_program(self):
        r = self.launch("wait")
        self.assertEqual(r.stdout.readline(), b"BANNER\n")
        r.send_signal(signal.SIGTERM)
        self.output(r)
        self.assertEqual(r.returncode, -signal.SIGTERM)


if __name__ == "__main__":
    unittest.main()
