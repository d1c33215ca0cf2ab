#!/usr/bin/env bash
# Frames per second of every machine on our headless host against the peer
# emulator (Debian's mednafen), side by side on the same frame-counting
# programs, which are built here from the sources in tools/programs (cc65
# for the 6502, HuC6280 and 65816, Python bytes for the Game Boy).
#
# Each program keeps a 32-bit count in battery RAM, after the mark "VBLK":
# its vertical-blank interrupt adds 1. Three kinds per machine:
#   detail  the headline table: a picture like a game's, a full screen of
#           varied tiles (no two neighbours alike, many palettes) scrolled
#           every frame, bands of sprites at the machine's per-line maximum
#           moving every frame and crossing one another, a busy main loop
#           (the sources' headers say what each machine's program draws)
#   busy    the second table: a picture of one colour (background and
#           sprites on, video memory empty), a main loop of busy arithmetic
#           on work RAM, where no idle-loop skip applies
#   idle    the same picture, a main loop that jumps or branches to itself,
#           where an exact idle-loop skip may apply
# Both sides draw every line of every frame.
#
# A third table, ours alone and only when asked for (ROW "alone" or a row's
# name), times paths that the peer rows do not show, on programs without a
# frame count (each row: the program, and the host options that differ from
# the defaults):
#   demo-32-1x, demo-32-2x, demo-16-2xs, demo-8-1x   the demo game in play
#               (run held) at 32, 16 and 8 bits per pixel, normal and double
#               size, scan lines; demo-32-lag8 with the sound made up to 8
#               frames late
#   famicom-cpu_busy      the processor busy, picture off; famicom-video_bench
#               background over two name tables and 64 sprites, the frame
#               drawn in one batch; famicom-video_scene the same polling the
#               status register for its sprite-0 split, so every line is
#               drawn on its own (tests/famicom/asm, the build's target
#               famicom_test_roms)
#   gameboy-busy-banks    busy with the picture on (background, window, ten
#               sprites), a sound channel, the fastest timer interrupt, a
#               bank switch every loop (programs/gameboy/busy.py)
#   gameboy-mono-batch, gameboy-colour-batch, gameboy-mono-split,
#   gameboy-colour-split  the LCD with both video RAM banks, window, 40
#               sprites of 8 x 16, drawn in one batch or line by line (a BG
#               scroll step in every mode-0 interrupt; programs/gameboy/video.py)
#   pcengine-busycpu, pcengine-busydisp   nested busy loops, the display off
#               or on (programs/pcengine/busy.py)
#   pcengine-batch, pcengine-split   varied tiles on a 64 x 32 map, 64
#               sprites of every size, all 512 palette entries, drawn in one
#               batch or with a raster interrupt stepping the X scroll on
#               lines 63-254; pcengine-batch-skip3 three frames of four
#               dropped, which draw nothing (programs/pcengine/video.py)
#   sfamicom-picture, sfamicom-bench   layer 1 and sprites on every line, the
#               processor waiting for the NMI or busy all frame (tests/
#               sfamicom/asm, the build's target sfamicom_test_roms)
#
# Ours: vesk-headless with its default options (32 bits per pixel, normal
# size, every frame's sound made), unthrottled; its own fps line is the
# figure, and the count it leaves in its battery file must match the frames
# it ran (less the frames the program takes to start counting, the same in
# every run of a program). The peer: unthrottled, sound off, -video.frameskip 0 (every frame
# drawn), SDL's dummy video driver; it runs for a fixed wall time and is
# stopped with SIGTERM, after which it writes the battery file, and the
# frames are what the program counted there. Two runs (SHORT and SHORT +
# SECONDS) give its rate as the difference of the counts over SECONDS, so
# its start-up and shut-down cancel out. Ours runs about SECONDS too; ours
# pinned to one core (taskset) is measured in the same rounds. Runs are
# interleaved ours / ours pinned / peer, round after round; the table gives
# the median fps of each side and the ratio ours / peer per round (minimum,
# median, maximum), and the cores ours used (processor time / wall time).
#
# usage: tools/bench-peer.sh [BUILD_DIR] [ROW...]
#   BUILD_DIR  a built tree with tools/vesk-headless (default: build; a
#              Release build measures what users run); VESK_HEADLESS
#              overrides the host's path
#   ROW        rows to run (default all rows against the peer):
#              MACHINE-detail, MACHINE-busy, MACHINE-idle for MACHINE
#              famicom, gameboy, pcengine and sfamicom; a machine name
#              selects its three rows, a kind (detail, busy, idle) that row
#              of every machine; "alone" the rows of ours alone, or any of
#              them by name
# environment:
#   ROUNDS=3   rounds (interleaved runs of each side)
#   SECONDS_PER_RUN=4   wall time of one measured run of each side
#   SHORT=1    wall time of the peer's short run
#   PIN=0      processor for the pinned runs of ours ("none": no pinned runs)
#   PEER=/usr/games/mednafen   the peer (installed with apt-get when missing)
set -euo pipefail

build=${1:-build}
[ $# -gt 0 ] && shift
headless=${VESK_HEADLESS:-$build/tools/vesk-headless}
peer=${PEER:-/usr/games/mednafen}
rounds=${ROUNDS:-3}
seconds=${SECONDS_PER_RUN:-4}
short=${SHORT:-1}
pin=${PIN:-0}

if [ ! -x "$headless" ]; then
    echo "bench-peer: build vesk-headless in $build first (or set VESK_HEADLESS)" >&2
    echo "  cmake --build $build --target vesk-headless" >&2
    exit 1
fi
for tool in ca65 ld65 python3 timeout; do
    if ! command -v "$tool" > /dev/null; then
        echo "bench-peer: $tool is needed (packages cc65, python3, coreutils)" >&2
        exit 1
    fi
done
if [ ! -x "$peer" ]; then
    echo "bench-peer: installing the peer (Debian package mednafen)" >&2
    sudo=""
    [ "$(id -u)" -ne 0 ] && sudo="sudo"
    $sudo apt-get update -qq
    DEBIAN_FRONTEND=noninteractive $sudo apt-get install -y -qq --no-install-recommends mednafen > /dev/null
    peer=/usr/games/mednafen
fi
if [ "$pin" != none ] && ! command -v taskset > /dev/null; then
    echo "bench-peer: taskset missing (package util-linux); no pinned runs" >&2
    pin=none
fi

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

# ---- The programs ---------------------------------------------------------

programs=$(dirname "$0")/programs
"$programs/frame-counters.sh" "$work"
mkdir -p "$work/alone"
python3 "$programs/gameboy/busy.py" "$work/alone/busy-banks.gb"
python3 "$programs/gameboy/video.py" "$work/alone"
python3 "$programs/pcengine/busy.py" "$work/alone/busycpu.pce" 0x00
python3 "$programs/pcengine/busy.py" "$work/alone/busydisp.pce" 0xC0
python3 "$programs/pcengine/video.py" "$work/alone"
for rom in "$build"/tests/famicom/roms/{cpu_busy,video_bench,video_scene}.nes \
        "$build"/tests/sfamicom/roms/{picture,bench}.sfc; do
    [ ! -f "$rom" ] || cp "$rom" "$work/alone/"
done

# ---- The runs ---------------------------------------------------------------

peer_version=$(dpkg-query -W -f '${Version}' mednafen 2> /dev/null || true)
python3 - "$work" "$headless" "$peer" "$rounds" "$seconds" "$short" "$pin" "$peer_version" "$@" <<'PYTHON'
import glob, os, re, signal, statistics, subprocess, sys, time

work, headless, peer = sys.argv[1], sys.argv[2], sys.argv[3]
rounds, seconds, short = int(sys.argv[4]), float(sys.argv[5]), float(sys.argv[6])
pin, peer_version = sys.argv[7], sys.argv[8]
wanted = sys.argv[9:]

# The rows, table by table: name, image (None: the demo game), our host's
# options, the peer's module (None: ours alone).
machines = (("famicom", "nes", 2, "nes"), ("gameboy", "gb", 3, "gb"),
            ("pcengine", "pce", 1, "pce_fast"), ("sfamicom", "sfc", 4, "snes_faust"))
tables = {"detailed pictures": [], "one-colour pictures": [], "ours alone": []}
for kind, table in (("detail", "detailed pictures"), ("busy", "one-colour pictures"), ("idle", "one-colour pictures")):
    for machine, extension, vm, module in machines:
        # A machine may have variants of a kind (gameboy-detail-mono).
        images = (glob.glob(f"{work}/{machine}-{kind}.{extension}") +
                  sorted(glob.glob(f"{work}/{machine}-{kind}-*.{extension}")))
        if not images:
            print(f"bench-peer: no {kind} program for {machine} (tools/programs/frame-counters.sh)",
                  file=sys.stderr)
        for image in images:
            name = os.path.basename(image)[:-len(extension) - 1]
            if not wanted or name in wanted or machine in wanted or kind in wanted:
                tables[table].append((name, image, ["--machine", str(vm)], module))
alone = [("demo-32-1x", None, ["--pad", "1:1:8", "--depth", "32", "--screen", "1x"]),
         ("demo-32-2x", None, ["--pad", "1:1:8", "--depth", "32", "--screen", "2x"]),
         ("demo-16-2xs", None, ["--pad", "1:1:8", "--depth", "16", "--screen", "2xs"]),
         ("demo-8-1x", None, ["--pad", "1:1:8", "--depth", "8", "--screen", "1x"]),
         ("demo-32-lag8", None, ["--pad", "1:1:8", "--depth", "32", "--screen", "1x", "--sound-lag", "8"])]
alone += [(f"famicom-{name}", f"{work}/alone/{name}.nes", ["--machine", "2"])
          for name in ("cpu_busy", "video_bench", "video_scene")]
alone += [(f"gameboy-{name}", f"{work}/alone/{name}.gb", ["--machine", "3"])
          for name in ("busy-banks", "mono-batch", "colour-batch", "mono-split", "colour-split")]
alone += [(f"pcengine-{name}", f"{work}/alone/{name}.pce", ["--machine", "1"])
          for name in ("busycpu", "busydisp", "batch", "split")]
alone += [("pcengine-batch-skip3", f"{work}/alone/batch.pce", ["--machine", "1", "--skip", "3"])]
alone += [(f"sfamicom-{name}", f"{work}/alone/{name}.sfc", ["--machine", "4"]) for name in ("picture", "bench")]
for name, image, options in alone:
    if "alone" not in wanted and name not in wanted:
        continue
    if image is not None and not os.path.exists(image):
        print(f"bench-peer: no {name}: build the test programs in the build tree (cmake --build BUILD)",
              file=sys.stderr)
        continue
    tables["ours alone"].append((name, image, options, None))
rows = [row for table in tables.values() for row in table]
if not rows:
    sys.exit("bench-peer: no such row: " + " ".join(wanted))

def counted(path):
    """The program's frame count in a battery file, or None."""
    try:
        data = open(path, "rb").read()
    except OSError:
        return None
    at = data.find(b"VBLK")
    return int.from_bytes(data[at + 4:at + 8], "little") if at >= 0 and len(data) >= at + 8 else None

def ours(image, options, frames, pinned, counts, uncounted):
    """Frames per second and cores of a run of `frames`, and the frames
    the program did not count; when it `counts`, it must count all but
    `uncounted` of them (None: at most its first 30)."""
    base = f"{work}/ours"
    # A zeroed battery file of 8 KB: every machine reads it and writes the
    # battery RAM back to it when it is torn down.
    open(base + ".sav", "wb").write(bytes(8192))
    command = [headless, "--frames", str(frames), "--base", base] + options + ([image] if image else [])
    if pinned:
        command = ["taskset", "-c", pin] + command
    before, started = os.times(), time.monotonic()
    result = subprocess.run(command, stdout=subprocess.PIPE, stderr=subprocess.DEVNULL, text=True)
    after, ended = os.times(), time.monotonic()
    match = re.search(r"frames (\d+) in ([\d.]+) s: (\d+) fps", result.stdout)
    if result.returncode != 0 or not match:
        sys.exit(f"bench-peer: {' '.join(command)} failed")
    count = counted(base + ".sav") if counts else frames
    if count is None or (frames - count != uncounted if uncounted is not None else not 0 <= frames - count <= 30):
        sys.exit(f"bench-peer: ours counted {count} frames of {frames} ({image})")
    wall = float(match.group(2))
    cpu = (after.children_user - before.children_user) + (after.children_system - before.children_system)
    return frames / wall if wall > 0 else 0.0, cpu / (ended - started), frames - count

peer_home = f"{work}/peer"
os.makedirs(peer_home, exist_ok=True)
peer_env = dict(os.environ, MEDNAFEN_HOME=peer_home, SDL_VIDEODRIVER="dummy", SDL_AUDIODRIVER="dummy")

def peer_count(image, module, wall):
    saves = f"{peer_home}/sav"
    if os.path.isdir(saves):
        for name in os.listdir(saves):
            os.remove(f"{saves}/{name}")
    command = [peer, "-force_module", module, "-sound", "0", "-nothrottle", "1", "-video.frameskip", "0",
               "-autosave", "0", image]
    process = subprocess.Popen(command, env=peer_env, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    try:
        process.wait(timeout=wall)
        sys.exit(f"bench-peer: the peer stopped by itself on {image}")
    except subprocess.TimeoutExpired:
        process.send_signal(signal.SIGTERM)
        process.wait()
    counts = [counted(f"{saves}/{name}") for name in (os.listdir(saves) if os.path.isdir(saves) else [])]
    count = next((c for c in counts if c is not None), None)
    if count is None:
        sys.exit(f"bench-peer: the peer left no frame count for {image}")
    return count

def peer_fps(image, module):
    first = peer_count(image, module, short)
    second = peer_count(image, module, short + seconds)
    return (second - first) / seconds

# The peer's first start writes its settings file: not part of any figure.
against_peer = [row for row in rows if row[3] is not None]
if against_peer:
    peer_count(against_peer[0][1], against_peer[0][3], short)

results = {}
for name, image, options, module in rows:
    # Frames for about `seconds` of ours, from a short first run.
    rate, _, uncounted = ours(image, options, 600, False, module is not None, None)
    frames = max(600, int(rate * seconds))
    results[name] = {"frames": frames, "uncounted": uncounted, "ours": [], "cores": [], "pinned": [], "peer": []}
for round_number in range(rounds):
    for name, image, options, module in rows:
        entry = results[name]
        run = (image, options, entry["frames"])
        fps, cores, _ = ours(*run, False, module is not None, entry["uncounted"])
        entry["ours"].append(fps)
        entry["cores"].append(cores)
        if pin != "none":
            entry["pinned"].append(ours(*run, True, module is not None, entry["uncounted"])[0])
        report = f"round {round_number + 1}: {name}: ours {fps:.0f} fps"
        if module is not None:
            entry["peer"].append(peer_fps(image, module))
            report += f", peer {entry['peer'][-1]:.0f} fps"
        print(report, file=sys.stderr, flush=True)

median = statistics.median
print(f"ours: {headless}; peer: {peer} {peer_version}".rstrip())
print(f"{rounds} rounds, about {seconds:g} s per run; ours/peer per round: minimum median maximum")
header = f"{'row':<20} {'ours fps':>9} {'peer fps':>9} {'ours/peer':>9} {'min':>6} {'max':>6} {'cores':>5}"
alone_header = f"{'row':<20} {'ours fps':>9} {'min':>9} {'max':>9} {'cores':>5}"
if pin != "none":
    header += f" {'pinned fps':>10} {'pinned/peer':>11}"
    alone_header += f" {'pinned fps':>10}"
for title, table in tables.items():
    if not table:
        continue
    print(f"\n{title}:\n{header if title != 'ours alone' else alone_header}")
    for name, *_ in table:
        entry = results[name]
        if title == "ours alone":
            line = (f"{name:<20} {median(entry['ours']):9.0f} {min(entry['ours']):9.0f} {max(entry['ours']):9.0f} "
                    f"{median(entry['cores']):5.2f}")
            if pin != "none":
                line += f" {median(entry['pinned']):10.0f}"
            print(line)
            continue
        ratios = [a / b for a, b in zip(entry["ours"], entry["peer"]) if b > 0]
        line = (f"{name:<20} {median(entry['ours']):9.0f} {median(entry['peer']):9.0f} {median(ratios):8.2f}x "
                f"{min(ratios):5.2f}x {max(ratios):5.2f}x {median(entry['cores']):5.2f}")
        if pin != "none":
            pinned = [a / b for a, b in zip(entry["pinned"], entry["peer"]) if b > 0]
            line += f" {median(entry['pinned']):10.0f} {median(pinned):10.2f}x"
        print(line)
PYTHON
