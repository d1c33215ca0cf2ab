#!/usr/bin/env python3
"""End-to-end checks of vesk-headless with the demo game: captures read back
by ImageMagick and by a BMP reader of our own (standard library only),
recordings read back by Python's wave module and soxi, the pad script from
the title to a score, and the command line.

The host is named by the environment variable VESK_HEADLESS (CTest sets it).
Expected colours are worked out by hand from the demo's palette: picture row
0 is background entry 128 (0x7C00, blue 31), row 120 entry 144 (0x3C00, blue
15), row 239 entry 159 (black); column 0 never holds a star, a sprite or text.
"""
import os
import re
import shutil
import struct
import subprocess
import sys
import tempfile
import unittest
import wave

from cards import pc_engine_card

HOST = os.environ.get("VESK_HEADLESS", "")
SAMPLES_PER_FRAME = 735
LAST_LINE = re.compile(r"^frames (\d+) in (\d+\.\d\d) s: (\d+) fps$")


def run_host(*args, cwd=None):
    return subprocess.run([HOST, *args], cwd=cwd, capture_output=True, text=True, timeout=120)


class Bmp:
    """A BMP file as this system writes it: BITMAPINFOHEADER, no compression."""

    def __init__(self, path):
        with open(path, "rb") as f:
            self.data = f.read()
        d = self.data
        if d[0:2] != b"BM":
            raise ValueError("not a BMP file")
        (self.file_size, _, self.offset, self.info_size, self.width, self.height, self.planes,
         self.bits, self.compression) = struct.unpack_from("<IIIIiiHHI", d, 2)
        self.row_bytes = ((self.bits * self.width + 31) // 32) * 4
        self.table = []
        if self.bits == 8:
            for j in range(256):
                b, g, r, zero = struct.unpack_from("<BBBB", d, 54 + 4 * j)
                self.table.append((r, g, b, zero))

    def raw(self, x, y):
        """The stored pixel value at (x, y) counted from the top row."""
        row = self.height - 1 - y          # rows are stored bottom row first
        at = self.offset + row * self.row_bytes + x * self.bits // 8
        return int.from_bytes(self.data[at:at + self.bits // 8], "little")

    def rgb(self, x, y):
        """Red, green, blue at (x, y); 16-bit pixels as their 5-bit components."""
        v = self.raw(x, y)
        if self.bits == 8:
            return self.table[v][:3]
        if self.bits == 16:
            return ((v >> 10) & 31, (v >> 5) & 31, v & 31)
        return ((v >> 16) & 255, (v >> 8) & 255, v & 255)


# Depth -> file size of a 320 x 240 capture, and the colours of rows 0, 120, 239.
EXPECTED = {
    8: (1078 + 320 * 240, (0, 0, 255), (0, 0, 102), (0, 0, 0)),       # cube: blue level 5, 2
    16: (54 + 640 * 240, (0, 0, 31), (0, 0, 15), (0, 0, 0)),           # 5-5-5 components
    24: (54 + 960 * 240, (0, 0, 0xF8), (0, 0, 0x78), (0, 0, 0)),       # 5 bits at the top of a byte
    32: (54 + 1280 * 240, (0, 0, 0xF8), (0, 0, 0x78), (0, 0, 0)),
}
# What ImageMagick reports for the same points (it scales 5-bit values to 8 bits).
IDENTIFY = {
    8: ("srgb(0,0,255)", "srgb(0,0,102)"),
    16: ("srgb(0,0,255)", "srgb(0,0,123)"),
    24: ("srgb(0,0,248)", "srgb(0,0,120)"),
    32: ("srgb(0,0,248)", "srgb(0,0,120)"),
}


@unittest.skipUnless(HOST and os.path.exists(HOST), "VESK_HEADLESS does not name the host")
class HostTest(unittest.TestCase):
    def setUp(self):
        self.dir = tempfile.mkdtemp(prefix="vesk-headless-")

    def tearDown(self):
        shutil.rmtree(self.dir, ignore_errors=True)

    def path(self, name):
        return os.path.join(self.dir, name)

    def run_ok(self, *args):
        result = run_host("--base", self.path("demo"), *args, cwd=self.dir)
        self.assertEqual(0, result.returncode, result.stdout + result.stderr)
        return result


class Captures(HostTest):
    def test_every_depth_and_size(self):
        for depth in (8, 16, 24, 32):
            for size, scale in (("1x", 1), ("2x", 2), ("2xs", 2)):
                with self.subTest(depth=depth, screen=size):
                    name = self.path("d%d-%s.bmp" % (depth, size))
                    self.run_ok("--frames", "300", "--pad", "10:1:8", "--capture", "300:" + name,
                                "--depth", str(depth), "--screen", size)
                    bmp = Bmp(name)
                    width, height = 320 * scale, 240 * scale
                    size_1x, top, middle, bottom = EXPECTED[depth]
                    row_bytes = ((depth * width + 31) // 32) * 4
                    self.assertEqual((width, height, 1, depth, 0, 40),
                                     (bmp.width, bmp.height, bmp.planes, bmp.bits, bmp.compression,
                                      bmp.info_size))
                    self.assertEqual(1078 if depth == 8 else 54, bmp.offset)
                    self.assertEqual(bmp.offset + row_bytes * height, bmp.file_size)
                    self.assertEqual(bmp.file_size, len(bmp.data))
                    if scale == 1:
                        self.assertEqual(size_1x, len(bmp.data))
                    if depth == 8:
                        for j in range(256):
                            want = ((51 * (j % 6), 51 * (j // 6 % 6), 51 * (j // 36 % 6), 0)
                                    if j < 216 else (0, 0, 0, 0))
                            self.assertEqual(want, bmp.table[j], "colour table entry %d" % j)
                    for x, y, want in ((0, 0, top), (0, 120, middle), (0, 239, bottom)):
                        self.assertEqual(want, bmp.rgb(x * scale, y * scale), (x, y))
                        if size == "2x":
                            self.assertEqual(want, bmp.rgb(x * scale + 1, y * scale + 1))
                        if size == "2xs":
                            self.assertEqual((0, 0, 0), bmp.rgb(x * scale, y * scale + 1),
                                             "scan lines leave the second line alone")
                    out = subprocess.run(
                        ["identify", "-format", "%m %w %h %[pixel:p{0,0}] %[pixel:p{0," + str(120 * scale) + "}]\n",
                         name], capture_output=True, text=True, check=True).stdout.split()
                    self.assertEqual(["BMP3", str(width), str(height), *IDENTIFY[depth]], out)

    def test_bottom_up_buffer_gives_the_same_file(self):
        self.run_ok("--frames", "120", "--pad", "1:1:8", "--capture", "120:" + self.path("a.bmp"), "--depth", "24")
        self.run_ok("--frames", "120", "--pad", "1:1:8", "--capture", "120:" + self.path("b.bmp"), "--depth", "24",
                    "--bottom-up")
        with open(self.path("a.bmp"), "rb") as a, open(self.path("b.bmp"), "rb") as b:
            self.assertEqual(a.read(), b.read())

    def test_capture_waits_for_a_drawn_frame(self):
        # With two frames of three dropped the capture asked for frame 50 comes with frame 51.
        self.run_ok("--frames", "60", "--skip", "2", "--capture", "50:" + self.path("s.bmp"))
        self.assertEqual(320, Bmp(self.path("s.bmp")).width)

    def test_capture_to_the_default_name_stays(self):
        self.run_ok("--frames", "10", "--capture", "5:" + self.path("demo.bmp"))
        self.assertTrue(os.path.exists(self.path("demo.bmp")))

    def test_capture_touches_only_its_own_file(self):
        # The base path's own .bmp (a file of the player's, or a link to
        # one) is left as it is; FILE gets the picture and keeps its mode.
        other = self.path("elsewhere.bmp")
        for kind in ("file", "link"):
            with self.subTest(kind=kind):
                for name in ("demo.bmp", "elsewhere.bmp", "shot.bmp"):
                    if os.path.lexists(self.path(name)):
                        os.remove(self.path(name))
                with open(other if kind == "link" else self.path("demo.bmp"), "wb") as f:
                    f.write(b"the player's own picture")
                if kind == "link":
                    os.symlink("elsewhere.bmp", self.path("demo.bmp"))
                with open(self.path("shot.bmp"), "wb") as f:
                    f.write(b"old capture")
                os.chmod(self.path("shot.bmp"), 0o640)
                self.run_ok("--frames", "10", "--capture", "5:" + self.path("shot.bmp"))
                self.assertEqual(320, Bmp(self.path("shot.bmp")).width)
                self.assertEqual(0o640, os.stat(self.path("shot.bmp")).st_mode & 0o777)
                with open(self.path("demo.bmp"), "rb") as f:
                    self.assertEqual(b"the player's own picture", f.read())
                self.assertEqual(kind == "link", os.path.islink(self.path("demo.bmp")))
                expected = {"demo.bmp", "shot.bmp"} | ({"elsewhere.bmp"} if kind == "link" else set())
                self.assertEqual(expected, set(os.listdir(self.dir)))

    def test_capture_to_a_link_writes_its_target(self):
        # FILE is what the player named: a link to a picture stays a link and
        # the picture it leads to is the one replaced.
        with open(self.path("target.bmp"), "wb") as f:
            f.write(b"old")
        os.symlink("target.bmp", self.path("shot.bmp"))
        self.run_ok("--frames", "10", "--capture", "5:" + self.path("shot.bmp"))
        self.assertTrue(os.path.islink(self.path("shot.bmp")))
        self.assertEqual(320, Bmp(self.path("target.bmp")).width)

    def test_capture_onto_the_game_is_refused(self):
        game = self.path("game.pce")
        with open(game, "wb") as f:
            f.write(bytes(8192))
        result = run_host("--frames", "10", "--base", self.path("g"), "--capture", "5:" + game, game, cwd=self.dir)
        self.assertEqual(1, result.returncode, result.stdout + result.stderr)
        self.assertIn("VESK: can not write %s" % game, result.stderr)
        with open(game, "rb") as f:
            self.assertEqual(bytes(8192), f.read())


class PadScript(HostTest):
    SCORE = [(80 + i, 8 + j) for i in range(56) for j in range(8)]   # the seven score digits

    def frames(self, *frames):
        args = ["--frames", "200", "--pad", "20:1:8", "--pad", "21:1:0", "--depth", "8"]
        for f in frames:
            args += ["--capture", "%d:%s" % (f, self.path("f%d.bmp" % f))]
        self.run_ok(*args)
        return {f: Bmp(self.path("f%d.bmp" % f)) for f in frames}

    def test_title_play_hit_score_reproducibly(self):
        first = self.frames(19, 20, 40, 200)
        # Frames before 20 show the title (black); the run button read in frame
        # 20 starts the game, so frame 20 is the first picture of play.
        self.assertEqual((0, 0, 0), first[19].rgb(0, 0))
        self.assertEqual((0, 0, 255), first[20].rgb(0, 0))
        self.assertEqual((0, 0, 255), first[40].rgb(0, 0))
        digits = {f: [first[f].raw(x, y) for x, y in self.SCORE] for f in (20, 40, 200)}
        self.assertEqual(digits[20], digits[40], "no enemy destroyed by frame 40")
        self.assertNotEqual(digits[40], digits[200], "the score changed by frame 200")
        again = self.frames(19, 20, 40, 200)
        for f in first:
            self.assertEqual(first[f].data, again[f].data, "frame %d differs between two runs" % f)


class Recording(HostTest):
    def test_wav(self):
        self.run_ok("--frames", "120", "--record", "10:110:.wav")
        name = self.path("demo.wav")
        with wave.open(name) as w:
            self.assertEqual((2, 2, 44100, 100 * SAMPLES_PER_FRAME),
                             (w.getnchannels(), w.getsampwidth(), w.getframerate(), w.getnframes()))
            self.assertEqual(b"\0" * 400, w.readframes(100), "the demo game is silent")
        self.assertEqual(44 + 4 * 100 * SAMPLES_PER_FRAME, os.path.getsize(name))
        if shutil.which("soxi"):
            def soxi(flag):
                return subprocess.run(["soxi", flag, name], capture_output=True, text=True,
                                      check=True).stdout.strip()
            self.assertEqual(["44100", "2", "16", str(100 * SAMPLES_PER_FRAME)],
                             [soxi("-r"), soxi("-c"), soxi("-b"), soxi("-s")])

    def test_wav_ended_by_quit(self):
        # A recording still running at the last frame is closed with valid sizes.
        self.run_ok("--frames", "50", "--record", "20:500:.wav")
        with wave.open(self.path("demo.wav")) as w:
            self.assertEqual(30 * SAMPLES_PER_FRAME, w.getnframes())

    def test_wav_with_sound_lag(self):
        # The audio thread may fall behind, but catches up before the recording
        # starts and ends, so the file holds exactly the frames asked for.
        for lag in ("1", "4", "60"):
            self.run_ok("--frames", "120", "--sound-lag", lag, "--record", "10:110:.wav")
            with wave.open(self.path("demo.wav")) as w:
                self.assertEqual(100 * SAMPLES_PER_FRAME, w.getnframes(), "lag " + lag)

    def test_raw(self):
        self.run_ok("--frames", "40", "--record", "5:25:.raw")
        self.assertEqual(20 * SAMPLES_PER_FRAME * 4, os.path.getsize(self.path("demo.raw")))

    def test_requests_at_the_last_frame_run_no_frame_more(self):
        # A recording, or a state save, due at the last frame: the run counts
        # exactly the frames asked for, and a recording ending at the last
        # frame is the same file as one ending at that frame of a longer run.
        with open(self.path("g.pce"), "wb") as f:
            f.write(pc_engine_card())
        for ext in (".wav", ".snd"):
            for lag in ("0", "3"):
                with self.subTest(ext=ext, lag=lag):
                    files = []
                    for frames in ("40", "50"):
                        result = self.run_ok("--frames", frames, "--sound-lag", lag, "--record", "5:40:" + ext,
                                             self.path("g.pce"))
                        self.assertEqual(frames, LAST_LINE.match(result.stdout.splitlines()[-1]).group(1))
                        self.assertEqual("", result.stderr)
                        with open(self.path("demo" + ext), "rb") as f:
                            files.append(f.read())
                    self.assertEqual(files[0], files[1])
                    if ext == ".wav":
                        self.assertEqual(44 + 35 * SAMPLES_PER_FRAME * 4, len(files[0]))
        # Two requests at the last frame: the second is still made.
        result = self.run_ok("--frames", "10", "--save-state", "10:.st1", "--save-state", "10:.st2",
                             self.path("g.pce"))
        self.assertEqual("10", LAST_LINE.match(result.stdout.splitlines()[-1]).group(1))
        self.assertEqual("vesk-headless: request of frame 10 made at frame 11 (one request per frame)\n",
                         result.stderr)
        for ext in (".st1", ".st2"):
            self.assertTrue(os.path.exists(self.path("demo" + ext)), ext)

    def test_files_opened_inside_a_recording_end_it_with_a_warning(self):
        with open(self.path("g.pce"), "wb") as f:
            f.write(pc_engine_card())
        ends = "ends the .wav recording of frames 11 to 110 there: it holds frames 11 to %d (one file is open at a time)"
        cases = [
            # (requests besides --record 10:110:.wav, warning or None, WAV frames, raw frames)
            (["--save-state", "50:.st1"], "the state save after frame 50 " + ends % 50, 40, None),
            (["--load-state", "60:.st1"], "the state load after frame 60 " + ends % 60, 50, None),
            (["--capture", "30:" + self.path("c.bmp")], "the capture of frame 30 " + ends % 30, 20, None),
            (["--record", "50:150:.raw"], "the .raw recording starting after frame 50 " + ends % 50, 40, 100),
            (["--capture", "110:" + self.path("c.bmp")], None, 100, None),
            (["--capture", "10:" + self.path("c.bmp")], None, 100, None),
            (["--save-state", "9:.st1"], None, 100, None),
        ]
        for extra, warning, wav_frames, raw_frames in cases:
            with self.subTest(requests=extra):
                for name in ("demo.wav", "demo.raw"):
                    if os.path.exists(self.path(name)):
                        os.remove(self.path(name))
                result = run_host("--base", self.path("demo"), "--frames", "200", "--record", "10:110:.wav",
                                  *extra, self.path("g.pce"), cwd=self.dir)
                self.assertEqual(0, result.returncode, result.stdout + result.stderr)
                lines = [line for line in result.stderr.splitlines() if "recording" in line]
                self.assertEqual(["vesk-headless: " + warning] if warning else [], lines)
                with wave.open(self.path("demo.wav")) as w:
                    self.assertEqual(wav_frames * SAMPLES_PER_FRAME, w.getnframes())
                if raw_frames:
                    self.assertEqual(raw_frames * SAMPLES_PER_FRAME * 4, os.path.getsize(self.path("demo.raw")))

    def test_sound_file(self):
        self.run_ok("--frames", "40", "--record", "5:25:.snd")
        with open(self.path("demo.snd"), "rb") as f:
            data = f.read()
        self.assertEqual(b"VESK Sound File ", data[:16])
        self.assertEqual(0, (len(data) - 16) % 3, "3-byte records after the tag")


def battery_cartridge(first):
    """An iNES image with battery RAM (mapper 0) whose program stores `first`
    and 0x17 at $6000 and then loops."""
    image = bytearray(16 + 16384 + 8192)
    image[0:8] = b"NES\x1a\x01\x01\x02\x00"
    program = bytes([0x78, 0xA9, first, 0x8D, 0x00, 0x60, 0xA9, 0x17, 0x8D, 0x01, 0x60, 0x4C, 0x0B, 0xC0])
    image[16:16 + len(program)] = program
    for vector in range(3):   # NMI, reset, IRQ: $C000
        image[16 + 0x3FFA + 2 * vector:16 + 0x3FFC + 2 * vector] = b"\x00\xc0"
    return bytes(image)


class SideFiles(unittest.TestCase):
    """Without --base the side files are named after the game's own file and
    land beside it, wherever the host was started; --base still wins."""

    @unittest.skipUnless(HOST and os.path.exists(HOST), "VESK_HEADLESS does not name the host")
    def test_side_files_beside_the_game(self):
        with tempfile.TemporaryDirectory() as d:
            started = os.path.join(d, "started-here")
            os.makedirs(started)
            games = {}
            for folder, first in (("one", 0x42), ("two", 0x99)):
                os.makedirs(os.path.join(d, folder))
                games[folder] = os.path.join(d, folder, "battery.nes")
                with open(games[folder], "wb") as f:
                    f.write(battery_cartridge(first))
            result = run_host("--frames", "20", "--save-state", "10:.st1", games["one"], cwd=started)
            self.assertEqual(0, result.returncode, result.stdout + result.stderr)
            if "Initialize Family Computer" not in result.stdout:
                self.skipTest("the Famicom machine is not built into this core")
            # A path relative to the folder the host runs in works the same.
            result = run_host("--frames", "20", os.path.join("..", "two", "battery.nes"), cwd=started)
            self.assertEqual(0, result.returncode, result.stdout + result.stderr)
            for folder, first in (("one", 0x42), ("two", 0x99)):
                with open(games[folder] + ".sav", "rb") as f:
                    data = f.read()
                self.assertEqual(8192, len(data))
                self.assertEqual(bytes([first, 0x17]), data[:2], folder)
            self.assertTrue(os.path.exists(games["one"] + ".st1"))
            self.assertFalse(os.path.exists(games["two"] + ".st1"))
            self.assertEqual([], os.listdir(started))
            # --base overrides the name.
            result = run_host("--frames", "20", "--base", os.path.join(started, "mine"), games["two"], cwd=d)
            self.assertEqual(0, result.returncode, result.stdout + result.stderr)
            self.assertEqual(["mine.sav"], os.listdir(started))


class CommandLine(unittest.TestCase):
    @unittest.skipUnless(HOST and os.path.exists(HOST), "VESK_HEADLESS does not name the host")
    def test_last_line(self):
        with tempfile.TemporaryDirectory() as d:
            result = run_host("--frames", "123", "--base", os.path.join(d, "x"), cwd=d)
        self.assertEqual(0, result.returncode, result.stderr)
        match = LAST_LINE.match(result.stdout.splitlines()[-1])
        self.assertIsNotNone(match, result.stdout.splitlines()[-1])
        self.assertEqual("123", match.group(1))

    @unittest.skipUnless(HOST and os.path.exists(HOST), "VESK_HEADLESS does not name the host")
    def test_bad_arguments_exit_2_with_usage(self):
        cases = [
            ["--frames", "0"], ["--frames", "x"], ["--frames"], ["--frames", "-5"], ["--machine", "6"],
            ["--machine", "0"], ["--pad", "1:5:8"], ["--pad", "1:1"], ["--pad", "1:1:zz"], ["--depth", "15"],
            ["--screen", "3x"], ["--capture", "1:a.bmp"], ["--capture", "5"], ["--capture", "700:a.bmp"],
            ["--record", "5:5:.wav"], ["--record", "1:5:.mp3"], ["--record", "0:5:.wav"],
            ["--save-state", "0:.sta"], ["--bogus"], ["game1", "game2"],
        ]
        for args in cases:
            with self.subTest(args=args):
                result = run_host(*args)
                self.assertEqual(2, result.returncode, result.stdout)
                self.assertIn("usage: vesk-headless", result.stderr)

    @unittest.skipUnless(HOST and os.path.exists(HOST), "VESK_HEADLESS does not name the host")
    def test_help(self):
        result = run_host("--help")
        self.assertEqual(0, result.returncode)
        self.assertIn("usage: vesk-headless", result.stdout)
        for option in ("--frames", "--machine", "--base", "--pad", "--capture", "--depth", "--screen",
                       "--save-state", "--load-state", "--record"):
            self.assertIn(option, result.stdout)

    @unittest.skipUnless(HOST and os.path.exists(HOST), "VESK_HEADLESS does not name the host")
    def test_game_that_cannot_be_built_exits_1(self):
        with tempfile.TemporaryDirectory() as d:
            # A forced machine with no game to build it from.
            result = run_host("--machine", "3", "--frames", "5", "--base", os.path.join(d, "x"), cwd=d)
            self.assertEqual(1, result.returncode, result.stdout)
            self.assertNotRegex(result.stdout, r"frames \d+ in")
            # A file whose name says Famicom but holds no iNES image.
            bad = os.path.join(d, "bad.nes")
            with open(bad, "wb") as f:
                f.write(b"\x00" * 64)
            result = run_host(bad, "--frames", "5", cwd=d)
            self.assertEqual(1, result.returncode, result.stdout)

    @unittest.skipUnless(HOST and os.path.exists(HOST), "VESK_HEADLESS does not name the host")
    def test_file_that_can_not_be_a_game_is_refused_with_its_reason(self):
        # The demo game must not run in its place as if all were well.
        with tempfile.TemporaryDirectory() as d:
            os.mkdir(os.path.join(d, "folder.nes"))
            os.mkfifo(os.path.join(d, "pipe.gb"))
            for name, size in (("empty.nes", 0), ("header.nes", 16)):
                with open(os.path.join(d, name), "wb") as f:
                    f.write(b"N" * size)
            with open(os.path.join(d, "huge.pce"), "wb") as f:
                f.truncate(1 << 31)        # sparse: 2 GiB that take no room
            cases = [
                ("missing.gb", "No such file or directory"),
                ("folder.nes", "is a folder"),
                ("pipe.gb", "is not a file"),  # and never waited on
                ("empty.nes", "empty file"),
                ("header.nes", "the file is too short to be a game (16 bytes)"),
                ("huge.pce", "File too large"),
            ]
            for name, reason in cases:
                with self.subTest(game=name):
                    result = run_host("--frames", "5", name, cwd=d)
                    self.assertEqual(1, result.returncode, result.stdout + result.stderr)
                    self.assertEqual("vesk-headless: %s: %s\n" % (name, reason), result.stderr)
                    self.assertNotIn("Demo Game", result.stdout)
                    self.assertNotRegex(result.stdout, r"frames \d+ in")
            self.assertEqual(sorted(["folder.nes", "pipe.gb", "empty.nes", "header.nes", "huge.pce"]),
                             sorted(os.listdir(d)), "no side file was made")


if __name__ == "__main__":
    unittest.main()
