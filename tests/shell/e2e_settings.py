#!/usr/bin/env python3
"""End-to-end runs of the desktop program under Xvfb with a damaged settings
document, and with the shipped one cut short (half of it, and its last line
lost): standard error names the file and the parser's error code and byte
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
                         settings_document, shipped_document, skipped_without, start_xvfb, stop, terminate)

DAMAGED = b'<?xml version="1.0"?>\n<xconfig><locale name="en" default="true"><options'
WHY = "not a document the parser reads: error 104 at byte 71 (a tag has no '>')"
CUT_SHORT = "not a document the parser reads: error 111 at byte %d (the text ends inside an element: it is cut short)"


def refused(vesk, display, home, work, text, why):
    """One start with `text` as the settings document: the alert, standard
    error's line, status 1 after the button, the document untouched."""
    document = settings_document(home)
    folder = os.path.dirname(document)
    os.makedirs(folder, exist_ok=True)
    with open(document, "wb") as f:
        f.write(text)
    os.chmod(document, 0o640)
    before = os.stat(document)

    env = program_env(display, home, work)
    program = None
    try:
        errors = open(os.path.join(work, "stderr.txt"), "w+")
        program = subprocess.Popen([vesk], cwd=work, env=env, stdout=subprocess.DEVNULL, stderr=errors)

        alert = find_window(env, "Can not open the settings")
        check(alert is not None, "an alert about the settings opens")
        pause(0.5)
        check(program.poll() is None, "the program waits for the alert's button")
        errors.seek(0)
        said = errors.read()
        check("BeVESK: can not open xcf: %s: %s\n" % (document, why) in said,
              "standard error names the file and why: %s" % said.strip().splitlines()[-1:])

        run(["xdotool", "windowfocus", "--sync", str(alert)], env)
        run(["xdotool", "key", "--window", str(alert), "Return"], env)
        try:
            status = program.wait(timeout=20)
        except subprocess.TimeoutExpired:
            raise Failure("the program did not end after the alert's button")
        program = None
        check(status == 1, "the program then ends with status 1 (got %d)" % status)
    finally:
        stop(program)

    after = os.stat(document)
    with open(document, "rb") as f:
        check(f.read() == text, "the document is unchanged")
    check((after.st_ino, after.st_mtime_ns, after.st_mode) == (before.st_ino, before.st_mtime_ns, before.st_mode),
          "the document was not written, moved or changed in mode")
    check(sorted(os.listdir(folder)) == ["vesk.xcf"], "nothing else is left in the settings folder")


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--vesk", required=True)
    args = parser.parse_args()
    if skipped_without("Xvfb", "xdotool"):
        return SKIP
    vesk = os.path.abspath(args.vesk)
    shipped = shipped_document(vesk)
    if shipped is None:
        return 1
    with open(shipped, "rb") as f:
        whole = f.read()
    # Half of it, cut at a line's end (elements still open, no tag cut), and
    # the document without its last line, the root's end tag.
    half = whole.index(b"\n", len(whole) // 2) + 1
    last_line = whole.rindex(b"\n", 0, len(whole) - 1) + 1
    cases = [
        ("damaged", DAMAGED, WHY),
        ("cut in half", whole[:half], CUT_SHORT % half),
        ("its last line lost", whole[:last_line], CUT_SHORT % last_line),
    ]
    work = tempfile.mkdtemp(prefix="vesk-e2e-settings-")
    server = None
    try:
        server, display = start_xvfb()
        for name, text, why in cases:
            try:
                refused(vesk, display, os.path.join(work, name.replace(" ", "-")), work, text, why)
            except Failure as failure:
                raise Failure("%s: %s" % (name, failure))
        return 0
    except Failure as failure:
        return failed(failure)
    finally:
        terminate(server)
        shutil.rmtree(work, ignore_errors=True)


if __name__ == "__main__":
    sys.exit(main())
