#!/usr/bin/env python3
"""End-to-end run of the desktop program under Xvfb with a damaged settings
document: standard error names the file and the parser's error code and byte
offset, an alert says the same and waits for its button, the program then
ends with status 1, and the document is left exactly as it was.

Exit status 0 on success, 77 when Xvfb or xdotool are missing (CTest reports
a skip), 1 on failure. Uses the helpers of e2e_support.py beside it.
"""

import argparse
import os
import shutil
import subprocess
import sys
import tempfile

sys.dont_write_bytecode = True   # nothing written beside the sources
sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from e2e_support import (SKIP, Failure, check, failed, find_window, pause, program_env, run,  # noqa: E402
                         settings_document, skipped_without, start_xvfb, stop, terminate)

DAMAGED = b'<?xml version="1.0"?>\n<xconfig><locale name="en" default="true"><options'
WHY = "not a document the parser reads: error 104 at byte 71 (a tag has no '>')"


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--vesk", required=True)
    args = parser.parse_args()
    if skipped_without("Xvfb", "xdotool"):
        return SKIP
    vesk = os.path.abspath(args.vesk)
    work = tempfile.mkdtemp(prefix="vesk-e2e-settings-")
    server = None
    program = None
    try:
        home = os.path.join(work, "home")
        document = settings_document(home)
        folder = os.path.dirname(document)
        os.makedirs(folder)
        with open(document, "wb") as f:
            f.write(DAMAGED)
        os.chmod(document, 0o640)
        before = os.stat(document)

        server, display = start_xvfb()
        env = program_env(display, home, work)
        errors = open(os.path.join(work, "stderr.txt"), "w+")
        program = subprocess.Popen([vesk], cwd=work, env=env, stdout=subprocess.DEVNULL, stderr=errors)

        alert = find_window(env, "Can not open the settings")
        check(alert is not None, "an alert about the settings opens")
        pause(0.5)
        check(program.poll() is None, "the program waits for the alert's button")
        errors.seek(0)
        said = errors.read()
        check("BeVESK: can not open xcf: %s: %s\n" % (document, WHY) in said,
              "standard error names the file and why: %s" % said.strip().splitlines()[-1:])

        run(["xdotool", "windowfocus", "--sync", str(alert)], env)
        run(["xdotool", "key", "--window", str(alert), "Return"], env)
        try:
            status = program.wait(timeout=20)
        except subprocess.TimeoutExpired:
            raise Failure("the program did not end after the alert's button")
        program = None
        check(status == 1, "the program then ends with status 1 (got %d)" % status)

        after = os.stat(document)
        with open(document, "rb") as f:
            check(f.read() == DAMAGED, "the document is unchanged")
        check((after.st_ino, after.st_mtime_ns, after.st_mode) == (before.st_ino, before.st_mtime_ns, before.st_mode),
              "the document was not written, moved or changed in mode")
        check(sorted(os.listdir(folder)) == ["vesk.xcf"], "nothing else is left in the settings folder")
        return 0
    except Failure as failure:
        return failed(failure)
    finally:
        stop(program)
        terminate(server)
        shutil.rmtree(work, ignore_errors=True)


if __name__ == "__main__":
    sys.exit(main())
