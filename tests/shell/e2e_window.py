#!/usr/bin/env python3
"""The window under a window manager (openbox on Xvfb), used as a person would.

Where a window manager draws a title bar, a window's place is that of its
decorated frame. The checks:
- a window moved, switched to full screen and back with Escape, comes back
  where it was; closed while in full screen, it stores that windowed place;
- started in full screen, Ctrl+W brings it back to the stored place with its
  title bar on the screen, also for a place of 0,0;
- with Escape bound to a pad, Escape does not leave full screen;
- a window size from the settings larger than the screen gives a window on
  the screen;
- the grabbed window is exactly the picture, at 1x and at 2x, the right way
  up; a screen size no menu item offers reads as 1x and is written back so;
- a first game that cannot be built shows an alert, and the program ends
  with status 1 once it is closed, or at once on SIGTERM; the settings
  document's alert ends on SIGINT;
- a battery file that cannot be written at quit (a file-size limit) is
  named in an alert, status 1; ended by SIGTERM the session names it on
  standard error instead, status 1.

Exit status 0 on success, 77 when Xvfb, openbox, xdotool, xprop or ImageMagick are missing
(CTest reports a skip), 1 on failure.
"""

import argparse
import os
import re
import resource
import shutil
import signal
import subprocess
import sys
import tempfile

sys.dont_write_bytecode = True   # nothing written beside the sources
sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from e2e_support import (SKIP, SLOWDOWN, Failure, battery_cartridge, check, close_box, count, failed,  # noqa: E402
                         find_window, geometry, hold, pause, pixels, program_env, run, settings_document,
                         shipped_document, skipped_without, start_xvfb, stop, terminate, wait_for)

SCREEN = (1024, 768)


def start_openbox(env):
    wm = subprocess.Popen(["openbox", "--sm-disable"], env=env, stdout=subprocess.DEVNULL,
                          stderr=subprocess.DEVNULL)

    def managing():
        out = run(["xprop", "-root", "_NET_SUPPORTING_WM_CHECK"], env).stdout
        return "window id" in out

    if not wait_for(managing, timeout=20):
        wm.kill()
        raise Failure("openbox did not start")
    return wm


def extents(env, window):
    """(left, right, top, bottom) of the decorations the window manager draws."""
    out = run(["xprop", "-id", str(window), "_NET_FRAME_EXTENTS"], env).stdout
    numbers = [int(n) for n in re.findall(r"\d+", out.split("=", 1)[1])] if "=" in out else []
    return tuple(numbers) if len(numbers) == 4 else (0, 0, 0, 0)


def outer(env, window):
    """(x, y) of the decorated frame's top-left corner, and the title bar's height."""
    x, y, _, _ = geometry(env, window)
    left, _, top, _ = extents(env, window)
    return (x - left, y - top), top


def full_screen(env, window):
    x, y, w, h = geometry(env, window)
    return (x, y, w, h) == (0, 0) + SCREEN


def activate(env, window):
    run(["xdotool", "windowactivate", "--sync", str(window)], env)
    pause(0.2)


class Program:
    def __init__(self, vesk, env, cwd, log, args=(), file_size_limit=None):
        self.log = log

        def limited():
            resource.setrlimit(resource.RLIMIT_FSIZE, (file_size_limit, file_size_limit))

        with open(log, "w") as out:
            self.process = subprocess.Popen([vesk, *args], cwd=cwd, env=env, stdout=out, stderr=subprocess.STDOUT,
                                            preexec_fn=limited if file_size_limit is not None else None)

    def ended(self, timeout=20):
        """The exit status once the program has ended by itself, else a failure."""
        try:
            return self.process.wait(timeout=timeout * SLOWDOWN)
        except subprocess.TimeoutExpired:
            self.kill()
            raise Failure("the program did not end")

    def answer_alert(self, env, title, what):
        """Finds the alert titled `title` (`what` says it), checks that the
        program waits while it is open, then presses its button; the exit
        status once the program has ended."""
        alert = find_window(env, title)
        check(alert is not None, what)
        pause(1.0)
        check(self.process.poll() is None, "the program waits while the alert is open")
        activate(env, alert)
        run(["xdotool", "key", "Return"], env)
        return self.ended()

    def window(self, env):
        window = find_window(env, "VESK")
        if window is None:
            raise Failure("no window titled VESK")
        pause(1.5)
        return window

    def close(self, display, window):
        close_box(display, window)
        try:
            status = self.process.wait(timeout=20 * SLOWDOWN)
        except subprocess.TimeoutExpired:
            self.kill()
            raise Failure("the program did not end after the close box")
        check(status == 0, "the program ends with status 0 (got %d)" % status)

    def kill(self):
        stop(self.process)


def set_document(path, **changes):
    """Edits the stored settings document in place: position, screenmode,
    size, and an extra input binding."""
    with open(path) as f:
        text = f.read()
    if "position" in changes:
        x, y = changes["position"]
        text = re.sub(r'<position x="-?\d+" y="-?\d+"', '<position x="%d" y="%d"' % (x, y), text, count=1)
    if "size" in changes:
        w, h = changes["size"]
        text = re.sub(r'<size width="\d+" height="\d+"', '<size width="%d" height="%d"' % (w, h), text, count=1)
    if "screensize" in changes:
        text = re.sub(r'<screensize type="-?\d+"', '<screensize type="%d"' % changes["screensize"], text, count=1)
    if "screenmode" in changes:
        text = re.sub(r'<screenmode type="\d+"', '<screenmode type="%d"' % changes["screenmode"], text, count=1)
    if "binding" in changes:
        # The first pad element of the first inputs element gets one more binding.
        text = re.sub(r'(<inputs[^>]*>\s*<[^/>]*id="0"[^>]*>)', r'\1' + changes["binding"], text, count=1)
        check(changes["binding"] in text, "the binding is written into the document")
    with open(path, "w") as f:
        f.write(text)


def stored(path):
    with open(path) as f:
        text = f.read()
    position = re.search(r'<position x="(-?\d+)" y="(-?\d+)"', text)
    mode = re.search(r'<screenmode type="(\d+)"', text)
    return (int(position.group(1)), int(position.group(2))), int(mode.group(1))


def stored_option(path, name):
    with open(path) as f:
        found = re.search(r'<%s type="(-?\d+)"' % name, f.read())
    return int(found.group(1)) if found else None


def grab(env, window, path):
    """The window's client area as a PNG, grabbed from the X server."""
    subprocess.run(["import", "-window", str(window), path], env=env, check=True)
    return path


def image_size(path):
    out = subprocess.run(["identify", "-format", "%w %h", path], capture_output=True, text=True, check=True).stdout
    width, height = out.split()
    return int(width), int(height)


def bright(p):
    return min(p) >= 200


def black(p):
    return max(p) <= 16


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--vesk", required=True)
    args = parser.parse_args()

    if skipped_without("Xvfb", "openbox", "xdotool", "xwininfo", "xprop", "import", "convert", "identify"):
        return SKIP
    vesk = os.path.abspath(args.vesk)
    shipped = shipped_document(vesk)
    if shipped is None:
        return 1

    work = tempfile.mkdtemp(prefix="vesk-e2e-window-")
    server = wm = program = None
    log = os.path.join(work, "vesk.log")
    try:
        server, display = start_xvfb()
        home = os.path.join(work, "home")
        document = settings_document(home)
        os.makedirs(os.path.dirname(document))
        shutil.copy(shipped, document)
        env = program_env(display, home, work)
        wm = start_openbox(env)

        # A window, moved, to full screen and back with Escape.
        set_document(document, position=(64, 64), screenmode=1)
        program = Program(vesk, env, work, log)
        window = program.window(env)
        (x, y), title = outer(env, window)
        check(title > 0, "the window manager draws a title bar (%d rows)" % title)
        check((x, y) == (64, 64), "the window's frame is at the stored place 64,64 (got %d,%d)" % (x, y))
        run(["xdotool", "windowmove", str(window), "200", "150"], env)
        pause(0.8)
        before, _ = outer(env, window)
        activate(env, window)
        run(["xdotool", "key", "ctrl+f"], env)
        check(wait_for(lambda: full_screen(env, window)), "Ctrl+F: full screen")
        pause(0.5)
        run(["xdotool", "key", "Escape"], env)
        check(wait_for(lambda: not full_screen(env, window)), "Escape leaves full screen")
        check(wait_for(lambda: outer(env, window)[0] == before, timeout=5),
              "back at its place %s (got %s)" % (before, outer(env, window)[0]))
        # Closed while in full screen: the windowed place is stored.
        activate(env, window)
        run(["xdotool", "key", "ctrl+f"], env)
        check(wait_for(lambda: full_screen(env, window)), "Ctrl+F: full screen again")
        pause(0.5)
        program.close(display, window)
        program = None
        check(stored(document) == (before, 0),
              "closed in full screen: the place before full screen %s is stored, with full screen (got %s)"
              % (before, stored(document)))

        # Started in full screen; Ctrl+W: the stored place, title bar on the screen.
        program = Program(vesk, env, work, log)
        window = program.window(env)
        check(full_screen(env, window), "the next start is in full screen")
        activate(env, window)
        run(["xdotool", "key", "ctrl+w"], env)
        check(wait_for(lambda: not full_screen(env, window)), "Ctrl+W leaves full screen")
        check(wait_for(lambda: outer(env, window)[0] == before, timeout=5),
              "back at the place before full screen %s (got %s)" % (before, outer(env, window)[0]))
        program.close(display, window)
        program = None
        check(stored(document) == (before, 1), "the place is stored again, as a window (got %s)" % (stored(document),))

        # The same from a stored place of 0,0: the title bar stays on the screen.
        set_document(document, position=(0, 0), screenmode=0)
        program = Program(vesk, env, work, log)
        window = program.window(env)
        activate(env, window)
        run(["xdotool", "key", "ctrl+w"], env)
        check(wait_for(lambda: not full_screen(env, window)), "Ctrl+W leaves full screen")
        check(wait_for(lambda: outer(env, window)[0] == (0, 0), timeout=5),
              "the frame is at 0,0 (got %s)" % (outer(env, window)[0],))
        _, cy, _, _ = geometry(env, window)
        check(cy >= title, "the title bar is on the screen (client area at row %d)" % cy)
        program.close(display, window)
        program = None

        # Escape bound to a pad (key code 1): it stays a pad key.
        set_document(document, screenmode=0,
                     binding='<input name="button 3" device="" type="keyboard" id="1" />')
        program = Program(vesk, env, work, log)
        window = program.window(env)
        activate(env, window)
        run(["xdotool", "key", "Escape"], env)
        pause(1.0)
        check(full_screen(env, window), "with Escape bound to a pad, Escape keeps full screen")
        run(["xdotool", "key", "ctrl+w"], env)
        check(wait_for(lambda: not full_screen(env, window)), "Ctrl+W still leaves full screen")
        program.close(display, window)
        program = None

        # A stored size and place the screen cannot hold.
        set_document(document, position=(5000, 5000), size=(100000, 100000), screenmode=1)
        program = Program(vesk, env, work, log)
        window = program.window(env)
        (ox, oy), _ = outer(env, window)
        cx, cy, cw, ch = geometry(env, window)
        check(0 <= ox and 0 <= oy and cx + cw <= SCREEN[0] and cy + ch <= SCREEN[1],
              "a window of 100000 x 100000 at 5000,5000 from the settings is on the screen (%d,%d %dx%d)"
              % (cx, cy, cw, ch))
        program.close(display, window)
        program = None

        # The picture fills the client area exactly, the right way up. A
        # screen size that no menu item offers reads as 1x, and 1x is what is
        # written back.
        set_document(document, position=(64, 64), size=(320, 240), screenmode=1, screensize=3)
        program = Program(vesk, env, work, log)
        window = program.window(env)
        _, _, width, height = geometry(env, window)
        bar = height - 240
        check(width == 320 and 10 <= bar <= 60,
              "screensize 3 in the settings: a 1x window of 320 x (menu bar + 240) pixels (got %dx%d)" % (width, height))
        shot = grab(env, window, os.path.join(work, "title.png"))
        # The title's "High Score" line is near the top of the picture.
        top = count(pixels(shot, 72, bar + 12, 176, 16), bright)
        bottom = count(pixels(shot, 72, bar + 212, 176, 16), bright)
        check(top > 40 and bottom < 10, "the picture is the right way up (%d bright pixels at the top, %d at the bottom)"
              % (top, bottom))
        program.close(display, window)
        program = None
        check(stored_option(document, "screensize") == 0, "screensize 0 is written back (got %s)"
              % stored_option(document, "screensize"))

        # While the demo game plays its picture has no black column: the
        # grabbed window is exactly the picture at 2x and at 1x.
        set_document(document, screensize=2)
        program = Program(vesk, env, work, log)
        window = program.window(env)
        activate(env, window)
        hold(env, "Return", 0.2)
        pause(0.5)
        for size, keys in ((2, None), (1, "ctrl+1")):
            if keys is not None:
                run(["xdotool", "key", keys], env)
                wait_for(lambda: geometry(env, window)[2] == 320 * size, timeout=5)
                pause(0.5)
            shot = grab(env, window, os.path.join(work, "play-%dx.png" % size))
            got = image_size(shot)
            check(got == (320 * size, bar + 240 * size),
                  "%dx: the grabbed window is %d x %d pixels (got %s)" % (size, 320 * size, bar + 240 * size, got))
            first = count(pixels(shot, 0, bar, 1, 240 * size), black)
            last = count(pixels(shot, 320 * size - 1, bar, 1, 240 * size), black)
            check(last <= first + 4 * size and last < 120 * size,
                  "%dx: the last column is picture like the first (%d and %d black pixels)" % (size, last, first))
        program.close(display, window)
        program = None

        # A first game that cannot be built: an alert, then status 1.
        broken = os.path.join(work, "broken.nes")
        with open(broken, "wb") as f:
            f.write(bytes(range(64)))
        program = Program(vesk, env, work, log, [broken])
        status = program.answer_alert(env, "Can not start the game", "an alert says the game can not be started")
        program = None
        check(status == 1, "then it ends with status 1 (got %d)" % status)
        with open(log) as f:
            check("The game can not be started: " + broken in f.read(), "the reason is on standard error too")

        # The same alert and a signal: the program ends, nobody pressed anything.
        program = Program(vesk, env, work, log, [broken])
        check(find_window(env, "Can not start the game") is not None, "the alert for the game shows again")
        program.process.terminate()
        status = program.ended()
        program = None
        check(status == 1, "SIGTERM ends the program while the alert waits, with status 1 (got %d)" % status)

        # A battery file that can not be written at quit (a file-size limit
        # below its 8 KB; the limit's signal is ignored, so the write fails and
        # is told). Closed by the user: an alert names the file and why, then
        # status 1.
        set_document(document, screensize=0)
        game = os.path.join(work, "battery.nes")
        with open(game, "wb") as f:
            f.write(battery_cartridge(0x5A))
        saved = game + ".sav"
        def closed_with_files_not_written(program, what):
            """Closes the program's window, answers the alert of files not
            written (`what` says it) and checks the exit status 1; the log."""
            close_box(display, program.window(env))
            status = program.answer_alert(env, "Some files were not written", what)
            check(status == 1, "then it ends with status 1 (got %d)" % status)
            return open(log).read()

        program = Program(vesk, env, work, log, [game], file_size_limit=4096)
        text = closed_with_files_not_written(program, "at quit an alert says that files were not written")
        program = None
        check((saved + ": File too large") in text, "the battery file and the reason are named (%s)"
              % [line for line in text.splitlines() if "VESK" in line])
        check(not os.path.exists(saved), "no battery file was left half written")

        # The same session ended by SIGTERM: no alert (nobody may be there),
        # the files on standard error, status 1.
        program = Program(vesk, env, work, log, [game], file_size_limit=4096)
        program.window(env)
        program.process.terminate()
        status = program.ended()
        program = None
        text = open(log).read()
        check(status == 1, "ended by SIGTERM, it ends with status 1 (got %d)" % status)
        check(("BeVESK: not written: " + saved + ": File too large") in text,
              "standard error names the battery file and the reason")
        check(find_window(env, "Some files were not written", timeout=1) is None, "and shows no alert")

        # Settings that can not be saved (where their folder would be is a
        # plain file): the program starts from its shipped settings, and at
        # quit the alert names the settings too; status 1.
        blocked = os.path.join(work, "not-a-folder")
        with open(blocked, "w") as f:
            f.write("a file, not a folder")
        program = Program(vesk, dict(env, XDG_CONFIG_HOME=blocked), work, log)
        text = closed_with_files_not_written(program, "at quit an alert says that the settings were not written")
        program = None
        check(("can not save settings: the settings folder " + blocked + "/vesk can not be made") in text,
              "standard error says why")

        # A settings document that does not open: its alert and a signal.
        with open(document, "w") as f:
            f.write("<xconfig><locale")
        program = Program(vesk, env, work, log)
        check(find_window(env, "Can not open the settings") is not None, "a damaged settings document gets its alert")
        program.process.send_signal(signal.SIGINT)
        status = program.ended()
        program = None
        check(status == 1, "SIGINT ends the program while that alert waits, with status 1 (got %d)" % status)
        print("all checks passed")
        return 0
    except Failure as failure:
        return failed(failure, log)
    finally:
        if program is not None:
            program.kill()
        terminate(wm)
        terminate(server)
        shutil.rmtree(work, ignore_errors=True)


if __name__ == "__main__":
    sys.exit(main())
