"""What the end-to-end runs of the desktop program share (e2e_app.py,
e2e_window.py, e2e_settings.py, e2e_session.py): checks, waits, an Xvfb
server, the program's environment in a fresh home, windows found and
measured through xdotool and xwininfo, the close box, keys, screenshots and
their pixels."""

import ctypes
import os
import shutil
import subprocess
import time

SKIP = 77

# Under the sanitizers the program runs several times slower: every pause of
# the scripted person grows with it, so a key press is not sent before the
# menu it belongs to is open.
SLOWDOWN = 4.0 if os.environ.get("ASAN_OPTIONS") or os.environ.get("TSAN_OPTIONS") else 1.0


def pause(seconds):
    time.sleep(seconds * SLOWDOWN)


class Failure(Exception):
    pass


def check(condition, message):
    if not condition:
        raise Failure(message)
    print("ok:", message, flush=True)


def skipped_without(*tools):
    """True, with the skip said, when one of the tools is not installed."""
    for tool in tools:
        if shutil.which(tool) is None:
            print("skipped: %s is not installed" % tool)
            return True
    return False


def failed(failure, log=None, last=None):
    """Says the failure, then the program's log (its last `last` characters)
    when there is one; the exit status of a failed run."""
    print("FAILED:", failure, flush=True)
    if log is not None and os.path.exists(log):
        with open(log) as f:
            text = f.read()
        print(text[-last:] if last else text)
    return 1


def run(argv, env, **kwargs):
    return subprocess.run(argv, env=env, capture_output=True, text=True, **kwargs)


def wait_for(predicate, timeout=10):
    deadline = time.time() + timeout * SLOWDOWN
    while time.time() < deadline:
        if predicate():
            return True
        time.sleep(0.1)
    return False


def stop(process):
    """Ends a process of the run that is still there."""
    if process is not None and process.poll() is None:
        process.kill()
    if process is not None:
        process.wait()


def battery_cartridge(first):
    """iNES, one 16 KB program bank, one 8 KB character bank, battery RAM,
    mapper 0; the program stores `first`, 0x17 at $6000 and loops."""
    image = bytearray(16 + 16384 + 8192)
    image[0:8] = b"NES\x1a\x01\x01\x02\x00"
    program = bytes([0x78, 0xA9, first, 0x8D, 0x00, 0x60, 0xA9, 0x17, 0x8D, 0x01, 0x60, 0x4C, 0x0B, 0xC0])
    image[16:16 + len(program)] = program
    for v in range(3):   # NMI, reset and IRQ all at $C000
        image[16 + 0x3FFA + 2 * v] = 0x00
        image[16 + 0x3FFB + 2 * v] = 0xC0
    return bytes(image)


# ---- the X side -------------------------------------------------------------

def start_xvfb():
    """An Xvfb server on a free display; (process, display name)."""
    read_end, write_end = os.pipe()
    server = subprocess.Popen(
        ["Xvfb", "-displayfd", str(write_end), "-screen", "0", "1024x768x24", "-nolisten", "tcp"],
        pass_fds=(write_end,), stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    os.close(write_end)
    number = b""
    deadline = time.time() + 20
    while time.time() < deadline and not number.endswith(b"\n"):
        chunk = os.read(read_end, 16)
        if not chunk:
            break
        number += chunk
    os.close(read_end)
    if not number.strip():
        server.kill()
        raise Failure("Xvfb did not start")
    return server, ":" + number.decode().strip()


def terminate(helper):
    """Asks a helper of the run (the X server, the window manager) to end."""
    if helper is not None:
        helper.terminate()
        helper.wait()


def sanitizer_options(env):
    """Under LeakSanitizer, leave the system libraries' own leaks out."""
    supp = os.path.join(os.path.dirname(os.path.abspath(__file__)), "e2e_lsan.supp")
    options = env.get("LSAN_OPTIONS", "")
    env["LSAN_OPTIONS"] = (options + ":" if options else "") + "suppressions=" + supp + ":print_suppressions=0"


def program_env(display, home, work, **more):
    """The program's environment on the display: a fresh home with its
    settings and data folders, the run folder, Qt on X, no desktop theme,
    SDL's dummy sound unless `more` says otherwise, the sanitizers' options."""
    env = dict(os.environ)
    env.update({
        "DISPLAY": display, "HOME": home,
        "XDG_CONFIG_HOME": os.path.join(home, "config"), "XDG_DATA_HOME": os.path.join(home, "data"),
        "XDG_RUNTIME_DIR": work, "QT_QPA_PLATFORM": "xcb", "SDL_AUDIODRIVER": "dummy",
    })
    env.update(more)
    env.pop("QT_QPA_PLATFORMTHEME", None)
    sanitizer_options(env)
    return env


def shipped_document(vesk):
    """The settings document installed beside the program, or None (said)."""
    document = os.path.join(os.path.dirname(vesk), "vesk.xcf")
    if not os.path.exists(document):
        print("no settings document beside the program: %s" % document)
        return None
    return document


def settings_document(home):
    """Where the program keeps its settings document in a home."""
    return os.path.join(home, "config", "vesk", "vesk.xcf")


def find_window(env, name, timeout=20):
    deadline = time.time() + timeout * SLOWDOWN
    while time.time() < deadline:
        result = run(["xdotool", "search", "--onlyvisible", "--name", "^%s$" % name], env)
        ids = result.stdout.split()
        if ids:
            return int(ids[0])
        pause(0.2)
    return None


def windows_named(env, name):
    result = run(["xdotool", "search", "--onlyvisible", "--name", name], env)
    return [int(w) for w in result.stdout.split()]


def geometry(env, window):
    """(x, y, width, height) of the window's client area on the screen."""
    out = run(["xwininfo", "-id", str(window)], env).stdout
    values = {}
    for line in out.splitlines():
        line = line.strip()
        for key in ("Absolute upper-left X", "Absolute upper-left Y", "Width", "Height"):
            if line.startswith(key + ":"):
                values[key] = int(line.split(":")[1])
    return (values["Absolute upper-left X"], values["Absolute upper-left Y"], values["Width"], values["Height"])


def close_box(display, window):
    """What a window manager's close box sends: WM_DELETE_WINDOW."""
    x11 = ctypes.cdll.LoadLibrary("libX11.so.6")
    x11.XOpenDisplay.restype = ctypes.c_void_p
    x11.XOpenDisplay.argtypes = [ctypes.c_char_p]
    x11.XInternAtom.restype = ctypes.c_ulong
    x11.XInternAtom.argtypes = [ctypes.c_void_p, ctypes.c_char_p, ctypes.c_int]
    x11.XSendEvent.argtypes = [ctypes.c_void_p, ctypes.c_ulong, ctypes.c_int, ctypes.c_long, ctypes.c_void_p]
    x11.XFlush.argtypes = [ctypes.c_void_p]
    x11.XCloseDisplay.argtypes = [ctypes.c_void_p]

    class ClientMessage(ctypes.Structure):
        _fields_ = [("type", ctypes.c_int), ("serial", ctypes.c_ulong), ("send_event", ctypes.c_int),
                    ("display", ctypes.c_void_p), ("window", ctypes.c_ulong), ("message_type", ctypes.c_ulong),
                    ("format", ctypes.c_int), ("data", ctypes.c_long * 5)]

    class Event(ctypes.Union):
        _fields_ = [("xclient", ClientMessage), ("pad", ctypes.c_long * 24)]

    connection = x11.XOpenDisplay(display.encode())
    if not connection:
        raise Failure("cannot open the X display for the close box")
    event = Event()
    event.xclient.type = 33   # ClientMessage
    event.xclient.window = window
    event.xclient.message_type = x11.XInternAtom(connection, b"WM_PROTOCOLS", 0)
    event.xclient.format = 32
    event.xclient.data[0] = x11.XInternAtom(connection, b"WM_DELETE_WINDOW", 0)
    event.xclient.data[1] = 0   # CurrentTime
    x11.XSendEvent(connection, window, 0, 0, ctypes.byref(event))
    x11.XFlush(connection)
    x11.XCloseDisplay(connection)


def hold(env, key, seconds):
    """A key held long enough for the once-per-frame poll to see it."""
    run(["xdotool", "keydown", key], env)
    time.sleep(seconds)  # game time: the game runs at 60 frames a second either way
    run(["xdotool", "keyup", key], env)


def screenshot(env, path):
    subprocess.run(["import", "-window", "root", path], env=env, check=True)


def pixels(path, x, y, width, height):
    """Rows of (r, g, b) of a region of a PNG, read through ImageMagick."""
    raw = subprocess.run(["convert", path, "-crop", "%dx%d+%d+%d" % (width, height, x, y), "+repage",
                          "-depth", "8", "rgb:-"], capture_output=True, check=True).stdout
    rows = []
    for row in range(height):
        line = raw[row * width * 3:(row + 1) * width * 3]
        rows.append([tuple(line[i:i + 3]) for i in range(0, len(line), 3)])
    return rows


def count(region, test):
    return sum(1 for row in region for p in row if test(p))
