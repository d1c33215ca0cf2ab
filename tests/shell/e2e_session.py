#!/usr/bin/env python3
"""The session's end, as the desktop sends it, under Xvfb.

A small X session manager (e2e_session_manager, XSMP through libSM) stands
for the desktop's. `vesk` runs a Famicom game with battery RAM in a fresh
home and registers with the manager through the toolkit. Then:

1. The checkpoint save a manager sends every new client (local, no
   shutdown) is answered and the program keeps running: a checkpoint is not
   the end of the session.
2. The log-out (a global save with shutdown, then Die): the program ends
   with status 0, the settings document is written back into the settings
   folder and the game's battery file holds what the game stored.

Exit status 0 on success, 77 when Xvfb or the session manager helper are
missing (CTest reports a skip), 1 on failure.
"""

import argparse
import os
import select
import shutil
import subprocess
import sys
import tempfile
import time
import xml.etree.ElementTree as ET

sys.dont_write_bytecode = True   # nothing written beside the sources
sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from e2e_support import (SKIP, SLOWDOWN, Failure, battery_cartridge, check, failed, program_env,  # noqa: E402
                         settings_document, skipped_without, start_xvfb, stop, terminate)

class Manager:
    """The session manager helper: commands in, reports out."""

    def __init__(self, program, env):
        env = dict(env)
        # What libICE keeps until the process ends is no finding of this test.
        options = env.get("ASAN_OPTIONS", "")
        env["ASAN_OPTIONS"] = (options + ":" if options else "") + "detect_leaks=0"
        self.process = subprocess.Popen([program], stdin=subprocess.PIPE, stdout=subprocess.PIPE, env=env,
                                        text=True, bufsize=1)
        self.reports = []
        line = self.process.stdout.readline().strip()
        if not line.startswith("listening "):
            raise Failure("the session manager did not start: %r" % line)
        self.ids = line[len("listening "):]

    def send(self, command):
        self.process.stdin.write(command + "\n")
        self.process.stdin.flush()

    def wait_for(self, report, timeout):
        """True when `report` comes (reports seen on the way are kept)."""
        deadline = time.time() + timeout * SLOWDOWN
        while True:
            if report in self.reports:
                self.reports.remove(report)
                return True
            left = deadline - time.time()
            if left <= 0:
                return False
            ready, _, _ = select.select([self.process.stdout], [], [], left)
            if ready:
                line = self.process.stdout.readline()
                if not line:
                    return False
                print("session manager:", line.strip(), flush=True)
                self.reports.append(line.strip())

    def stop(self):
        if self.process.poll() is None:
            try:
                self.send("quit")
                self.process.wait(timeout=5)
            except (BrokenPipeError, subprocess.TimeoutExpired):
                self.process.kill()
                self.process.wait()


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--vesk", required=True)
    parser.add_argument("--manager", required=True)
    args = parser.parse_args()
    if skipped_without("Xvfb"):
        return SKIP
    if not os.path.exists(args.manager):
        print("skipped: no session manager helper")
        return SKIP
    vesk = os.path.abspath(args.vesk)

    work = tempfile.mkdtemp(prefix="vesk-session-")
    server = manager = program = None
    try:
        server, display = start_xvfb()
        home = os.path.join(work, "home")
        env = program_env(display, home, work, ICEAUTHORITY=os.path.join(work, "iceauthority"))
        env.pop("SESSION_MANAGER", None)
        manager = Manager(args.manager, env)

        game = os.path.join(work, "battery.nes")
        with open(game, "wb") as f:
            f.write(battery_cartridge(0x5A))
        env["SESSION_MANAGER"] = manager.ids
        log = open(os.path.join(work, "vesk.log"), "w")
        program = subprocess.Popen([vesk, game], cwd=work, env=env, stdout=log, stderr=subprocess.STDOUT)
        check(manager.wait_for("registered", 20), "the program registers with the session manager")
        time.sleep(1.5 * SLOWDOWN)   # the game runs and stores its bytes
        check(program.poll() is None, "the game runs")

        for kind in ("local", "global"):
            manager.send("save %s checkpoint" % kind)
            check(manager.wait_for("save-yourself-done 1", 10), "the %s checkpoint save is answered" % kind)
            time.sleep(1.0 * SLOWDOWN)
            check(program.poll() is None, "a %s checkpoint does not end the program" % kind)

        settings = settings_document(home)
        battery = game + ".sav"
        manager.send("save global shutdown")
        check(manager.wait_for("save-yourself-done 1", 20), "the log-out's save is answered")
        manager.send("die")
        try:
            status = program.wait(timeout=20 * SLOWDOWN)
        except subprocess.TimeoutExpired:
            raise Failure("the program did not end at the log-out")
        program = None
        check(status == 0, "the program ends with status 0 (got %d)" % status)
        check(os.path.exists(settings), "the settings document is written into the settings folder")
        root = ET.parse(settings).getroot()
        check(root.find("locale") is not None, "the settings document written back is whole")
        with open(battery, "rb") as f:
            saved = f.read()
        check(len(saved) == 8192 and saved[:2] == b"\x5a\x17",
              "the battery file holds what the game stored (%d bytes, %s)" % (len(saved), saved[:2].hex()))
        print("all checks passed")
        return 0
    except Failure as failure:
        return failed(failure, os.path.join(work, "vesk.log"), last=4000)
    finally:
        stop(program)
        if manager is not None:
            manager.stop()
        terminate(server)
        shutil.rmtree(work, ignore_errors=True)


if __name__ == "__main__":
    sys.exit(main())
