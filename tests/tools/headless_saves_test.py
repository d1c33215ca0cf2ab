#!/usr/bin/env python3
"""Saves through vesk-headless, run as users run it: a save or battery file
that cannot be written is warned about on standard error and makes the exit
status 1 (the old file stays), and a host killed while it saves leaves no
file behind but its own.

The host is named by the environment variable VESK_HEADLESS (CTest sets it).
The games are built here: a Famicom card with battery RAM and a PC Engine
card, each a loop of one jump.
"""
import os
import random
import resource
import signal
import subprocess
import tempfile
import time
import unittest

from cards import pc_engine_card

HOST = os.environ.get("VESK_HEADLESS", "")


def famicom_with_battery():
    """iNES, one 16 KB program bank (JMP $C000 at $C000, every vector there),
    one 8 KB character bank, battery-backed RAM (header byte 6 bit 1)."""
    program = bytearray(16384)
    program[0:3] = b"\x4c\x00\xc0"
    program[0x3FFA:0x4000] = b"\x00\xc0" * 3
    return b"NES\x1a\x01\x01\x02\x00" + bytes(8) + bytes(program) + bytes(8192)


def file_size_limit(size):
    def apply():
        signal.signal(signal.SIGXFSZ, signal.SIG_IGN)
        resource.setrlimit(resource.RLIMIT_FSIZE, (size, resource.RLIM_INFINITY))
    return apply


class Saves(unittest.TestCase):
    def setUp(self):
        if not HOST:
            self.skipTest("VESK_HEADLESS is not set")
        self.folder = tempfile.TemporaryDirectory(prefix="vesk-saves-")
        self.dir = self.folder.name

    def tearDown(self):
        self.folder.cleanup()

    def path(self, name):
        return os.path.join(self.dir, name)

    def write(self, name, data):
        with open(self.path(name), "wb") as f:
            f.write(data)

    def read(self, name):
        with open(self.path(name), "rb") as f:
            return f.read()

    def run_host(self, *args, limit=None, user=None):
        return subprocess.run([HOST, *args], capture_output=True, text=True, timeout=120,
                              preexec_fn=file_size_limit(limit) if limit else None, user=user, group=user,
                              extra_groups=[] if user is not None else None)

    def test_side_file_links_to_other_kinds_of_file_are_neither_read_nor_written(self):
        os.mkdir(self.path("games"))
        os.mkdir(self.path("home"))
        self.write("games/evil.nes", famicom_with_battery())
        self.write("home/.bashrc", b"export PATH=/bin\n")
        os.symlink("../home/.bashrc", self.path("games/evil.sav"))
        os.symlink("../home/new-autostart.desktop", self.path("games/evil.st1"))   # dangling
        home = os.path.realpath(self.path("home"))
        done = self.run_host("--frames", "3", "--base", self.path("games/evil"), "--save-state", "1:.st1",
                             self.path("games/evil.nes"))
        self.assertEqual(done.returncode, 1)
        self.assertIn("VESK: can not write %s: a link to %s/.bashrc, which is not a .sav file: not read or written\n"
                      % (self.path("games/evil.sav"), home), done.stderr)
        self.assertIn("VESK: can not write %s: a link to %s/new-autostart.desktop, which is not a .st1 file: "
                      "not read or written\n" % (self.path("games/evil.st1"), home), done.stderr)
        self.assertEqual(self.read("home/.bashrc"), b"export PATH=/bin\n")
        self.assertEqual(os.listdir(self.path("home")), [".bashrc"])

    def test_battery_file_that_cannot_be_read_is_kept_and_fails_the_run(self):
        # Root reads every file: the host then runs as "nobody".
        user = 65534 if os.geteuid() == 0 else None
        os.chmod(self.dir, 0o777)
        self.write("g.nes", famicom_with_battery())
        os.chmod(self.path("g.nes"), 0o644)
        old = random.Random(4).randbytes(8192)
        self.write("g.sav", old)
        os.chmod(self.path("g.sav"), 0)
        done = self.run_host("--frames", "3", "--base", self.path("g"), self.path("g.nes"), user=user)
        os.chmod(self.path("g.sav"), 0o600)
        self.assertEqual(done.returncode, 1, done.stderr)
        self.assertIn("VESK: can not write %s: could not be read (Permission denied); it is kept as it is and "
                      "not written over\n" % self.path("g.sav"), done.stderr)
        self.assertEqual(self.read("g.sav"), old)
        self.assertEqual(sorted(os.listdir(self.dir)), ["g.nes", "g.sav"])

    def test_game_with_a_name_of_245_bytes_saves_every_time(self):
        # Its side files are named after the whole name: 249 bytes of 255.
        name = "g" * 241 + ".nes"
        self.assertEqual(len(name), 245)
        self.write(name, famicom_with_battery())
        for run in range(3):
            done = self.run_host("--frames", "3", "--save-state", "1:.st1", self.path(name))
            self.assertEqual(done.returncode, 0, "run %d: %s" % (run, done.stderr))
        self.assertEqual(sorted(os.listdir(self.dir)), sorted([name, name + ".sav", name + ".st1"]))

    def test_battery_file_written_at_quit(self):
        self.write("g.nes", famicom_with_battery())
        done = self.run_host("--frames", "3", "--base", self.path("g"), self.path("g.nes"))
        self.assertEqual(done.returncode, 0, done.stderr)
        self.assertEqual(self.read("g.sav"), bytes(8192))
        self.assertEqual(sorted(os.listdir(self.dir)), ["g.nes", "g.sav"])

    def test_battery_file_on_a_full_disk_fails_the_run_and_keeps_the_old_file(self):
        self.write("g.nes", famicom_with_battery())
        old = bytes(range(256)) * 32
        self.write("g.sav", old)
        done = self.run_host("--frames", "3", "--base", self.path("g"), self.path("g.nes"), limit=4096)
        self.assertEqual(done.returncode, 1)
        self.assertIn("VESK: can not write %s: File too large" % self.path("g.sav"), done.stderr)
        self.assertIn("  ... Failed\n", done.stdout)
        self.assertEqual(self.read("g.sav"), old)
        self.assertEqual(sorted(os.listdir(self.dir)), ["g.nes", "g.sav"])

    def test_state_save_that_cannot_be_written_fails_the_run(self):
        base = self.path("missing/g")
        done = self.run_host("--frames", "3", "--base", base, "--save-state", "1:.st1")
        self.assertEqual(done.returncode, 1)
        self.assertIn("VESK: can not write %s.st1: No such file or directory" % base, done.stderr)
        self.assertRegex(done.stdout.splitlines()[-1], r"^frames 3 in ")

    def test_saves_that_work_leave_status_0(self):
        done = self.run_host("--frames", "3", "--base", self.path("d"), "--save-state", "1:.st1")
        self.assertEqual(done.returncode, 1)   # the demo game saves no state: "Save Error"
        self.write("g.pce", pc_engine_card())
        done = self.run_host("--frames", "3", "--base", self.path("g"), "--save-state", "1:.st1", self.path("g.pce"))
        self.assertEqual(done.returncode, 0, done.stderr)
        self.assertEqual(done.stderr, "")

    def test_file_size_limit_fails_the_save_instead_of_killing_the_host(self):
        # Only the limit is set here: the host itself must keep SIGXFSZ from
        # ending it, so the save fails with a warning and the battery file,
        # small enough, is still written at the end.
        self.write("g.pce", pc_engine_card())
        done = subprocess.run([HOST, "--frames", "3", "--base", self.path("g"), "--save-state", "1:.st1",
                               self.path("g.pce")], capture_output=True, text=True, timeout=120,
                              preexec_fn=lambda: resource.setrlimit(resource.RLIMIT_FSIZE,
                                                                    (40 * 1024, resource.RLIM_INFINITY)))
        self.assertEqual(done.returncode, 1, done.stderr)
        self.assertIn("VESK: can not write %s.st1: File too large" % self.path("g"), done.stderr)
        self.assertRegex(done.stdout.splitlines()[-1], r"^frames 3 in ")
        self.assertEqual(sorted(os.listdir(self.dir)), ["g.pce", "g.sav"])

    def test_killed_while_saving_leaves_no_temporary_file(self):
        self.write("g.pce", pc_engine_card())
        saves = []
        for frame in range(1, 400):
            saves += ["--save-state", "%d:.st%d" % (frame, frame % 5 + 1)]
        expected = {"g.pce", "g.sav"} | {"g.st%d" % n for n in range(1, 6)}
        rng = random.Random(15)
        # Files are unnamed while written. Only the instant in which a
        # finished one is linked in under a temporary name before it is
        # renamed over the slot can leave a name behind, and the next save
        # of that slot removes it.
        for _ in range(30):
            host = subprocess.Popen([HOST, "--frames", "400", "--base", self.path("g"), *saves, self.path("g.pce")],
                                    stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
            time.sleep(rng.uniform(0.02, 0.3))
            host.send_signal(signal.SIGKILL)
            host.wait()
            left = set(os.listdir(self.dir)) - expected
            self.assertTrue(all(".vesk-" in name for name in left), sorted(left))
        done = self.run_host("--frames", "6", "--base", self.path("g"), *saves[:10], self.path("g.pce"))
        self.assertEqual(done.returncode, 0, done.stderr)
        self.assertEqual(set(os.listdir(self.dir)), expected)
        for n in range(1, 6):
            name = "g.st%d" % n
            if os.path.exists(self.path(name)):
                self.assertTrue(self.read(name).startswith(b"VESK PC-Engine state file Version 0.27"))


if __name__ == "__main__":
    unittest.main()
