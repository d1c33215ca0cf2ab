#!/usr/bin/env python3
"""End-to-end run of the desktop program under Xvfb, used as a person would.

First the start-up failures: no settings document, a first game that cannot
be built, no display. Then starts `vesk` without a game in a fresh home, with
SDL's disk audio driver,
then: screenshot of the demo's title below the menu bar; Enter starts the
demo and the arrow keys move the ship (second screenshot differs); File ->
Save State -> slot 1 through the menus shows "Save Error" over the picture
and leaves no state file; the screen-size menu's 2x item doubles the window;
the window is moved and closed with the close-box message, and an alert
names the state file that could not be saved (status 1); the settings
document written back holds the new screen size and window place; the
sound file holds 44,100 Hz 16-bit stereo silence.

Exit status 0 on success, 77 when Xvfb, xdotool or ImageMagick are missing
(CTest reports a skip), 1 on failure. Screenshots go to --shots.
"""

import argparse
import os
import shutil
import subprocess
import sys
import tempfile
import time
import xml.etree.ElementTree as ET

sys.dont_write_bytecode = True   # nothing written beside the sources
sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from e2e_support import (SKIP, SLOWDOWN, Failure, check, close_box, count, failed, find_window, geometry, hold,  # noqa: E402
                         pause, pixels, program_env, run, sanitizer_options, screenshot, settings_document,
                         shipped_document, skipped_without, start_xvfb, stop, terminate, wait_for, windows_named)


def bright(p):
    return min(p) >= 200


def red(p):
    return p[0] >= 200 and p[1] <= 60 and p[2] <= 60


def lit(p):
    return max(p) >= 60


# ---- the menus --------------------------------------------------------------

class MenuPath:
    """Keys that reach a menu item by its action code, from the document."""

    def __init__(self, document):
        root = ET.parse(document).getroot()
        locales = root.findall("locale")
        default = [l for l in locales if l.get("default") == "true"]
        self.locale = default[-1] if default else locales[0]
        self.locale_names = [l.get("name") for l in locales]
        self.disabled = set()
        notimpl = self.locale.find("notimpl")
        if notimpl is not None:
            self.disabled = {item.get("action") for item in notimpl.iter("menuitem")}
        self.bar = self.locale.find("menubar")

    def entries(self, menu):
        """Navigable entries of a menu: (action or None, submenu or None)."""
        result = []
        for child in menu:
            if child.tag == "menuitem":
                if child.get("action") not in self.disabled:
                    result.append((child.get("action"), None))
            elif child.tag == "menu":
                result.append((None, child))
            elif child.tag == "menulanguage":
                result.extend((child.get("action"), None) for _ in self.locale_names)
        return result

    def find(self, menu, action, nth):
        """Path to the nth item (0-based) with the action; the language list
        repeats one action for every locale."""
        for index, (code, submenu) in enumerate(self.entries(menu)):
            if code == action:
                if nth == 0:
                    return [index]
                nth -= 1
            if submenu is not None:
                inner = self.find(submenu, action, nth)
                if inner is not None:
                    return [index] + inner
        return None

    def keys(self, action, nth=0):
        for title, menu in enumerate(self.bar.findall("menu")):
            inner = self.find(menu, action, nth)
            if inner is not None:
                return title, inner
        raise Failure("no menu item with action %s in the document" % action)


def popups(env):
    """How many of the program's menus are open: each is a window of its own
    on the root window, named and classed "vesk"."""
    out = run(["xwininfo", "-root", "-children"], env).stdout
    return sum(1 for line in out.splitlines() if '"vesk": ("vesk" "vesk")' in line)


def pick(env, window, menus, action, nth=0):
    """Opens the menu bar with a click on its first title, then walks to the
    item with the keyboard (Qt opens a menu reached by keys with its first
    item active) and picks it. Each key that opens or closes a menu waits
    until it has: a key sent before the menu shows goes elsewhere."""
    title, path = menus.keys(action, nth)
    x, y, _, _ = geometry(env, window)
    # Without a window manager the window does not become active again by
    # itself after another window (a dialog) closed: a click into the
    # picture makes it active, then a click on the first title opens the bar.
    run(["xdotool", "windowfocus", str(window)], env)
    run(["xdotool", "mousemove", str(x + 100), str(y + 100), "click", "1"], env)
    pause(0.3)
    run(["xdotool", "mousemove", str(x + 12), str(y + 8), "click", "1"], env)
    wait_for(lambda: popups(env) == 1, timeout=3)
    pause(0.2)

    def key(name, menus_open=None):
        run(["xdotool", "key", name], env)
        if menus_open is not None:
            wait_for(lambda: popups(env) == menus_open, timeout=3)
        pause(0.2)

    key("Escape", 0)           # the bar stays active with its first title
    for _ in range(title):
        key("Right")
    key("Down", 1)
    for depth, index in enumerate(path):
        for _ in range(index):
            key("Down")
        if depth + 1 < len(path):
            key("Right", depth + 2)
        else:
            key("Return", 0)


def pick_until(env, window, menus, action, done, nth=0, attempts=3):
    """Picks the item, and again while `done` does not come true (five
    seconds each): on a loaded machine a key may reach a menu before it shows
    and the walk ends on another item or none."""
    for _ in range(attempts):
        pick(env, window, menus, action, nth)
        if wait_for(done, timeout=5):
            return True
        for _ in range(3):
            run(["xdotool", "key", "Escape"], env)
            pause(0.2)
    return False


# ---- the run ----------------------------------------------------------------

def exit_statuses(vesk, work):
    """Start-up failures end with status 1 and their message."""
    home = os.path.join(work, "failing-home")
    env = dict(os.environ)
    env.update({"HOME": home, "XDG_CONFIG_HOME": os.path.join(home, "config"),
                "XDG_DATA_HOME": os.path.join(home, "data"), "XDG_RUNTIME_DIR": work,
                "QT_QPA_PLATFORM": "offscreen", "SDL_AUDIODRIVER": "dummy"})
    sanitizer_options(env)
    # No settings document in the settings folder nor beside the program.
    lonely = os.path.join(work, "lonely")
    os.makedirs(lonely)
    shutil.copy(vesk, lonely)
    result = run([os.path.join(lonely, os.path.basename(vesk))], env, cwd=work, timeout=60)
    check(result.returncode == 1 and "BeVESK: can not open xcf" in result.stderr,
          "without a settings document: \"can not open xcf\" and status 1 (got %d)" % result.returncode)
    # A first game that cannot be built: its name says Famicom, its bytes do not.
    broken = os.path.join(work, "broken.nes")
    with open(broken, "wb") as f:
        f.write(bytes(range(64)))
    result = run([vesk, broken], env, cwd=work, timeout=60)
    check(result.returncode == 1, "a first game that cannot be built ends with status 1 (got %d)" % result.returncode)
    check("BeVESK: The game can not be started: " + broken in result.stderr,
          "the game that cannot be built is named on standard error")
    # Games named on the command line that can not be started at all, and a
    # damaged one: status 1, and standard error says why, on a line of its own.
    games = os.path.join(work, "games")
    os.makedirs(os.path.join(games, "x.nes"))
    open(os.path.join(games, "empty.nes"), "wb").close()
    header = b"NES\x1a\x04\x01" + bytes(10)   # 4 x 16 KB program, 1 x 8 KB character
    with open(os.path.join(games, "header.nes"), "wb") as f:
        f.write(header)
    with open(os.path.join(games, "short.nes"), "wb") as f:
        f.write(header + bytes(48))
    for leaf, reason in (("nonexist.gb", "No such file or directory"), ("x.nes", "is a folder"),
                         ("empty.nes", "empty file"),
                         ("header.nes", "the file is too short to be a game (16 bytes)"),
                         ("short.nes", "the file is shorter than its header says (64 bytes for 73,744)")):
        game = os.path.join(games, leaf)
        result = run([vesk, game], env, cwd=work, timeout=60)
        line = "BeVESK: The game can not be started: %s: %s\n" % (game, reason)
        check(result.returncode == 1 and line in result.stderr and "Initialize Demo Game" not in result.stdout,
              "%s: status 1 and \"%s\" (got %d: %s)" % (leaf, reason, result.returncode, result.stderr.strip()))
    # Standard output and standard error into one file, as on a terminal: the
    # message starts a line of its own after the loader's steps (a PC Engine
    # image shorter than the banks its header byte announces, whose step
    # "  Allocate 4 x 8k Bank Memory " waits on its line for its result).
    tiny = os.path.join(games, "tiny.pce")
    with open(tiny, "wb") as f:
        f.write(bytes([4]) + bytes(599))
    merged = subprocess.run([vesk, tiny], env=env, cwd=work, timeout=60,
                            stdout=subprocess.PIPE, stderr=subprocess.STDOUT, text=True).stdout
    lines = merged.splitlines()
    check(any(l.startswith("BeVESK: The game can not be started: " + tiny) for l in lines),
          "the message is a line of its own (%s)" % [l for l in lines if "BeVESK" in l])
    # No display at all (over ssh, say): a plain message, status 1.
    bare = dict(env)
    for name in ("DISPLAY", "WAYLAND_DISPLAY", "QT_QPA_PLATFORM"):
        bare.pop(name, None)
    result = run([vesk], bare, cwd=work, timeout=60)
    check(result.returncode == 1 and "BeVESK: no display found" in result.stderr
          and "Reinstalling" not in result.stderr,
          "without a display: \"no display found\" and status 1 (got %d: %s)" % (result.returncode, result.stderr.strip()))


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--vesk", required=True)
    parser.add_argument("--shots", required=True)
    args = parser.parse_args()

    if skipped_without("Xvfb", "xdotool", "xwininfo", "import", "convert", "sox"):
        return SKIP
    vesk = os.path.abspath(args.vesk)
    document = shipped_document(vesk)
    if document is None:
        return 1
    os.makedirs(args.shots, exist_ok=True)

    work = tempfile.mkdtemp(prefix="vesk-e2e-")
    server = None
    program = None
    try:
        exit_statuses(vesk, work)

        server, display = start_xvfb()
        home = os.path.join(work, "home")
        rundir = os.path.join(work, "run")
        os.makedirs(rundir)
        sound = os.path.join(work, "sound.raw")
        env = program_env(display, home, work, SDL_AUDIODRIVER="disk", SDL_DISKAUDIOFILE=sound)
        menus = MenuPath(document)

        log = open(os.path.join(work, "vesk.log"), "w")
        started = time.time()
        program = subprocess.Popen([vesk], cwd=rundir, env=env, stdout=log, stderr=subprocess.STDOUT)
        window = find_window(env, "VESK")
        check(window is not None, "a window titled VESK opens")
        pause(2.0)

        x, y, width, height = geometry(env, window)
        bar = height - 240   # the client area is the menu bar and the 240 picture rows, no more
        check(width == 320 and 10 <= bar <= 60, "window is 1x: %dx%d, menu bar %d rows" % (width, height, bar))
        shot = os.path.join(args.shots, "e2e-1-title.png")
        screenshot(env, shot)
        menu_bar = pixels(shot, x, y, width, bar)
        check(count(menu_bar, lambda p: min(p) >= 150) > width * bar // 2, "the menu bar is drawn at the top")
        # "Press RUN Button" at picture (96, 120), eight-pixel letters.
        def title_shown(path):
            # "Press RUN Button" at picture (96, 120), eight-pixel letters.
            return count(pixels(path, x + 96, y + bar + 120, 128, 8), bright) > 40

        check(title_shown(shot), "the demo's title text shows below the menu bar")

        # Enter is "run": the game starts; the left arrow moves the ship.
        run(["xdotool", "mousemove", str(x + 160), str(y + bar + 120)], env)
        run(["xdotool", "windowfocus", str(window)], env)
        hold(env, "Return", 0.2)
        time.sleep(0.5)  # game time, as the ship test below measures it
        shot = os.path.join(args.shots, "e2e-2a-play.png")
        screenshot(env, shot)
        ship_before = pixels(shot, x, y + bar + 150, 320, 90)
        check(count(pixels(shot, x + 96, y + bar + 120, 128, 8), bright) < 20, "the title text is gone: the game runs")
        hold(env, "Left", 0.8)
        time.sleep(0.1)
        shot = os.path.join(args.shots, "e2e-2b-ship-moved.png")
        screenshot(env, shot)
        ship_after = pixels(shot, x, y + bar + 150, 320, 90)

        def ship_column(region):
            # Rows 190-230 of the picture hold the ship, where its shots start
            # in warm colours (the background is blue, enemy shots magenta);
            # the median column of those pixels is the ship's.
            columns = sorted(c for row in region[40:80] for c, p in enumerate(row) if p[0] >= 150 and p[2] <= 120)
            return columns[len(columns) // 2] if columns else None

        before, after = ship_column(ship_before), ship_column(ship_after)
        check(before is not None and after is not None and after < before - 20,
              "the ship moved left (mean column %s -> %s)" % (before, after))

        # File -> Reset (its Ctrl+R shortcut): back to the title.
        run(["xdotool", "key", "ctrl+r"], env)
        pause(0.5)
        shot = os.path.join(args.shots, "e2e-3-reset.png")
        screenshot(env, shot)
        check(title_shown(shot), "Ctrl+R resets the demo to its title")
        hold(env, "Return", 0.2)
        pause(0.3)

        # File -> Save State -> slot 1: the demo game cannot save.
        shot = os.path.join(args.shots, "e2e-4-save-error.png")

        # The message lasts 100 frames: look for it until it shows.
        def save_error_shown():
            screenshot(env, shot)
            return count(pixels(shot, x + 8, y + bar + 8, 80, 8), red) > 20

        check(pick_until(env, window, menus, "SS_1", save_error_shown), '"Save Error" shows over the picture')
        leftovers = [name for name in os.listdir(rundir)]
        check(not any(name.endswith(".st1") for name in leftovers), "no .st1 file is left behind (%s)" % leftovers)

        # Help -> About: a separate, non-modal box; OK closes it.
        check(pick_until(env, window, menus, "ABUT", lambda: windows_named(env, "^About$")), 'an "About" box opens')
        pause(0.5)
        screenshot(env, os.path.join(args.shots, "e2e-5-about.png"))
        about = windows_named(env, "^About$")[0]
        ax, ay, aw, ah = geometry(env, about)
        run(["xdotool", "mousemove", str(ax + aw // 2), str(ay + ah // 2), "click", "1"], env)
        run(["xdotool", "key", "Return"], env)
        check(wait_for(lambda: not windows_named(env, "^About$")), "OK closes the About box")

        # File -> Open: the file panel; a file that is no game reloads the demo.
        notagame = os.path.join(work, "notagame.txt")
        with open(notagame, "w") as f:
            f.write("hello\n")
        check(pick_until(env, window, menus, "OPEN", lambda: windows_named(env, "^Open$")),
              "File -> Open shows the file panel")
        pause(0.8)
        screenshot(env, os.path.join(args.shots, "e2e-6-open-panel.png"))
        run(["xdotool", "type", "--delay", "20", notagame], env)
        run(["xdotool", "key", "Return"], env)
        check(wait_for(lambda: not windows_named(env, "^Open$")), "the panel hides when a file is chosen")
        check(wait_for(lambda: ("Reading from " + notagame) in open(os.path.join(work, "vesk.log")).read()),
              "the chosen file is loaded in place of the running game")
        # The name completion's list went with the panel: the next Ctrl+O,
        # with no click in between, opens the panel again; Escape closes it.
        pause(0.5)
        run(["xdotool", "key", "ctrl+o"], env)
        check(wait_for(lambda: windows_named(env, "^Open$"), timeout=5), "a second Ctrl+O shows the panel again")
        pause(0.5)
        run(["xdotool", "key", "Escape"], env)
        check(wait_for(lambda: not windows_named(env, "^Open$")), "Escape closes the panel")

        # Option -> Screen Size -> 2x: the window grows. (Each change is
        # waited for rather than given a fixed time: a loaded machine may be
        # slow to show it.)
        pick_until(env, window, menus, "Sc2x", lambda: geometry(env, window)[2:] == (640, bar + 480))
        pause(1.0)
        _, _, width2, height2 = geometry(env, window)
        shot = os.path.join(args.shots, "e2e-7-double.png")
        screenshot(env, shot)
        check(width2 == 640 and height2 == bar + 480, "2x doubles the picture: %dx%d" % (width2, height2))

        def menu_bar_rows(path):
            return count(pixels(path, x, y, width2, bar), lambda p: min(p) >= 150)

        # Full screen (Ctrl+F) hides the menu bar; Ctrl+W brings the window back.
        run(["xdotool", "mousemove", str(x + 300), str(y + bar + 300), "click", "1"], env)
        run(["xdotool", "key", "ctrl+f"], env)
        shot = os.path.join(args.shots, "e2e-8-full-screen.png")

        def menu_bar_gone():
            screenshot(env, shot)
            return menu_bar_rows(shot) < width2 * bar // 10

        check(wait_for(menu_bar_gone, timeout=5), "full screen: the menu bar is gone")
        pause(1.0)
        run(["xdotool", "key", "ctrl+w"], env)
        wait_for(lambda: geometry(env, window)[2:] == (width2, height2), timeout=5)
        shot = os.path.join(args.shots, "e2e-9-window-again.png")

        def menu_bar_back():
            screenshot(env, shot)
            return menu_bar_rows(shot) > width2 * bar // 2

        check(geometry(env, window)[2:] == (width2, height2), "Ctrl+W: back in the 2x window")
        check(wait_for(menu_bar_back, timeout=5), "the menu bar is back")
        # The window settles (a new bitmap, the menu bar laid out again)
        # before a menu is opened.
        pause(1.0)

        # Option -> Language -> the second locale: the menus change language.
        before_bar = pixels(shot, x, y, width2, bar)
        shot = os.path.join(args.shots, "e2e-10-language.png")

        def rebuilt():
            # A pick that ended on the first language rebuilds the same bar:
            # it does not count.
            screenshot(env, shot)
            rows = geometry(env, window)[3] - 480
            return pixels(shot, x, y, width2, min(rows, len(before_bar))) != before_bar[:rows]

        check(pick_until(env, window, menus, "LANG", rebuilt, nth=1),
              "the menu bar is rebuilt in %s" % menus.locale_names[1])
        pause(1.0)
        _, _, width3, height3 = geometry(env, window)
        bar = height3 - 480

        # Move the window, then close it with the close box.
        run(["xdotool", "windowmove", str(window), "40", "60"], env)
        pause(0.8)
        moved_x, moved_y, _, _ = geometry(env, window)
        close_box(display, window)
        # The demo game's state could not be saved: before it ends, the
        # program names that file in an alert, and ends with status 1.
        alert = find_window(env, "Some files were not written")
        check(alert is not None, "at quit an alert names the file that could not be written")
        screenshot(env, os.path.join(args.shots, "e2e-11-not-written.png"))
        ax, ay, aw, ah = geometry(env, alert)
        run(["xdotool", "mousemove", str(ax + aw // 2), str(ay + ah // 2), "click", "1"], env)
        run(["xdotool", "key", "Return"], env)
        try:
            status = program.wait(timeout=20 * SLOWDOWN)
        except subprocess.TimeoutExpired:
            raise Failure("the program did not end after the close box and the alert")
        elapsed = time.time() - started
        program = None
        check(status == 1, "the program ends with status 1 (got %d)" % status)
        with open(os.path.join(work, "vesk.log")) as f:
            check("default.rom.st1: the machine can not save its state" in f.read(),
                  "the state file and why are on standard error")

        written = settings_document(home)
        check(os.path.exists(written), "the settings document is written back into the settings folder")
        root = ET.parse(written).getroot()
        locale = [l for l in root.findall("locale") if l.get("default") == "true"][-1]
        screensize = locale.find("options/screensize")
        check(screensize is not None and screensize.get("type") == "2", "screensize 2 is stored")
        position = locale.find("window[@name='main']/position")
        size = locale.find("window[@name='main']/size")
        check(position is not None and (int(position.get("x")), int(position.get("y"))) == (moved_x, moved_y),
              "the window position %s,%s is stored" % (moved_x, moved_y))
        # Rectangles are inclusive: a window of 640 pixels is 639 wide.
        check(size is not None and int(size.get("width")) == 639 and int(size.get("height")) == bar + 479,
              "the window size is stored: %sx%s" % (size.get("width"), size.get("height")))
        language = locale.find("options/language")
        check(language is not None and language.get("content") == menus.locale_names[1],
              "the language %s is stored" % menus.locale_names[1])

        # Sound: raw 16-bit stereo at 44,100 Hz, silence for the demo.
        data = os.path.getsize(sound)
        check(data > 0 and data % 4 == 0, "the sound output holds whole 16-bit stereo frames (%d bytes)" % data)
        seconds = data / (44100 * 4)
        check(0.5 * elapsed <= seconds <= 1.5 * elapsed + 1,
              "the output lasts as long as the run at 44,100 Hz (%.1f s of %.1f s)" % (seconds, elapsed))
        stat = run(["sox", "-t", "raw", "-r", "44100", "-e", "signed-integer", "-b", "16", "-c", "2", sound,
                    "-n", "stat"], env).stderr
        values = dict((k.strip(), v.strip()) for k, v in
                      (line.split(":", 1) for line in stat.splitlines() if ":" in line))
        check(float(values.get("Maximum amplitude", "1")) == 0.0 and float(values.get("Minimum amplitude", "1")) == 0.0,
              "sox reads silence: %s" % values.get("Maximum amplitude"))
        print("all checks passed")
        return 0
    except Failure as failure:
        return failed(failure, os.path.join(work, "vesk.log"))
    finally:
        stop(program)
        terminate(server)
        shutil.rmtree(work, ignore_errors=True)


if __name__ == "__main__":
    sys.exit(main())
