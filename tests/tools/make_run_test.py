#!/usr/bin/env python3
"""`make run GAME=...` as a user types it, without a display, so that the
Makefile's recipe starts the headless host: the game's name reaches the host
as one argument, letter for letter, whatever it holds.

The source and build folders come from the environment (CTest sets VESK_SOURCE
and VESK_BUILD). The steps that install packages and configure the build are
taken as done (make -o), so only the recipe of `run` itself is run.
"""
import os
import shutil
import subprocess
import tempfile
import unittest

from cards import pc_engine_card

SOURCE = os.environ.get("VESK_SOURCE", "")
BUILD = os.environ.get("VESK_BUILD", "")

NAMES = [
    "My Game (USA).pce",
    "My Game.pce",
    "it's \"quoted\" $HOME $(echo x) `echo y` a;b&c|d *.pce",
    "Spiel \u00e9t\u00e9 \u30b2\u30fc\u30e0 #1.pce",
]


@unittest.skipUnless(SOURCE and BUILD and shutil.which("make"), "VESK_SOURCE, VESK_BUILD or make missing")
class MakeRun(unittest.TestCase):
    def make_run(self, game, home):
        env = {k: v for k, v in os.environ.items() if k not in ("DISPLAY", "WAYLAND_DISPLAY", "MAKEFLAGS", "MFLAGS")}
        env["HOME"] = home
        return subprocess.run(["make", "-s", "-C", SOURCE, "-o", "deps", "-o", "configure", "run", "BUILD=" + BUILD,
                               "GAME=" + game], capture_output=True, text=True, env=env, timeout=300)

    def test_the_game_name_passes_unchanged(self):
        for name in NAMES:
            for home_relative in (False, True):
                with self.subTest(name=name, home_relative=home_relative), \
                        tempfile.TemporaryDirectory(prefix="vesk-make-run-") as d:
                    path = os.path.join(d, name)
                    with open(path, "wb") as f:
                        f.write(pc_engine_card())
                    done = self.make_run("~/" + name if home_relative else path, d)
                    self.assertEqual(0, done.returncode, done.stdout + done.stderr)
                    self.assertIn("running the headless host", done.stdout)
                    self.assertIn("  Reading from %s\n" % path, done.stdout)
                    self.assertIn("Initialize PC-Engine", done.stdout)
                    self.assertRegex(done.stdout.splitlines()[-1], r"^frames 600 in ")
                    # The battery file lands beside the game, named after it.
                    self.assertEqual(sorted([name, name + ".sav"]), sorted(os.listdir(d)))

    def test_no_game_runs_the_demo_game(self):
        with tempfile.TemporaryDirectory(prefix="vesk-make-run-") as d:
            done = self.make_run("", d)
            self.assertEqual(0, done.returncode, done.stdout + done.stderr)
            self.assertIn("Initialize Demo Game\n", done.stdout)
            self.assertNotIn("more than one game", done.stderr)
            self.assertRegex(done.stdout.splitlines()[-1], r"^frames 600 in ")


if __name__ == "__main__":
    unittest.main()
