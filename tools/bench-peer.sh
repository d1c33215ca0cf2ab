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
#   ROW        rows to run (default all): MACHINE-detail, MACHINE-busy,
#              MACHINE-idle for MACHINE famicom, gameboy, pcengine and
#              sfamicom; a machine name selects its three rows, a kind
#              (detail, busy, idle) that row of every machine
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

"$(dirname "$0")/programs/frame-counters.sh" "$work"

# ---- The runs ---------------------------------------------------------------

peer_version=$(dpkg-query -W -f '${Version}' mednafen 2> /dev/null || true)
python3 - "$work" "$headless" "$peer" "$rounds" "$seconds" "$short" "$pin" "$peer_version" "$@" <<'PYTHON'
import glob, os, re, signal, statistics, subprocess, sys, time

work, headless, peer = sys.argv[1], sys.argv[2], sys.argv[3]
rounds, seconds, short = int(sys.argv[4]), float(sys.argv[5]), float(sys.argv[6])
pin, peer_version = sys.argv[7], sys.argv[8]
wanted = sys.argv[9:]

# name, image, our machine type, the peer's module; the tables in order
kinds = ("detail", "busy", "idle")
titles = {"detail": "detailed pictures", "busy": "one-colour pictures", "idle": "one-colour pictures"}
rows = []
for kind in kinds:
    for machine, extension, vm, module in (("famicom", "nes", 2, "nes"), ("gameboy", "gb", 3, "gb"),
                                           ("pcengine", "pce", 1, "pce_fast"), ("sfamicom", "sfc", 4, "snes_faust")):
        # A machine may have variants of a kind (gameboy-detail-mono).
        images = (glob.glob(f"{work}/{machine}-{kind}.{extension}") +
                  sorted(glob.glob(f"{work}/{machine}-{kind}-*.{extension}")))
        if not images:
            print(f"bench-peer: no {kind} program for {machine} (tools/programs/frame-counters.sh)",
                  file=sys.stderr)
        for image in images:
            name = os.path.basename(image)[:-len(extension) - 1]
            if not wanted or name in wanted or machine in wanted or kind in wanted:
                rows.append((name, image, vm, module))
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

def ours(image, vm, frames, pinned, uncounted):
    """Frames per second and cores of a run of `frames`; the program counts
    all but `uncounted` of them (None: at most its first 30)."""
    base = f"{work}/ours"
    # A zeroed battery file of 8 KB: every machine reads it and writes the
    # battery RAM back to it when it is torn down.
    open(base + ".sav", "wb").write(bytes(8192))
    command = [headless, "--frames", str(frames), "--machine", str(vm), "--base", base, image]
    if pinned:
        command = ["taskset", "-c", pin] + command
    before, started = os.times(), time.monotonic()
    result = subprocess.run(command, stdout=subprocess.PIPE, stderr=subprocess.DEVNULL, text=True)
    after, ended = os.times(), time.monotonic()
    match = re.search(r"frames (\d+) in ([\d.]+) s: (\d+) fps", result.stdout)
    if result.returncode != 0 or not match:
        sys.exit(f"bench-peer: {' '.join(command)} failed")
    count = counted(base + ".sav")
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
peer_count(rows[0][1], rows[0][3], short)

results = {}
for name, image, vm, module in rows:
    # Frames for about `seconds` of ours, from a short first run.
    rate, _, uncounted = ours(image, vm, 600, False, None)
    frames = max(600, int(rate * seconds))
    results[name] = {"frames": frames, "uncounted": uncounted, "ours": [], "cores": [], "pinned": [], "peer": []}
for round_number in range(rounds):
    for name, image, vm, module in rows:
        entry = results[name]
        fps, cores, _ = ours(image, vm, entry["frames"], False, entry["uncounted"])
        entry["ours"].append(fps)
        entry["cores"].append(cores)
        if pin != "none":
            entry["pinned"].append(ours(image, vm, entry["frames"], True, entry["uncounted"])[0])
        entry["peer"].append(peer_fps(image, module))
        print(f"round {round_number + 1}: {name}: ours {fps:.0f} fps, peer {entry['peer'][-1]:.0f} fps",
              file=sys.stderr, flush=True)

median = statistics.median
print(f"ours: {headless}; peer: {peer} {peer_version}".rstrip())
print(f"{rounds} rounds, about {seconds:g} s per run; ours/peer per round: minimum median maximum")
header = f"{'row':<20} {'ours fps':>9} {'peer fps':>9} {'ours/peer':>9} {'min':>6} {'max':>6} {'cores':>5}"
if pin != "none":
    header += f" {'pinned fps':>10} {'pinned/peer':>11}"
title = None
for name, *_ in rows:
    if titles[name.split("-")[1]] != title:
        title = titles[name.split("-")[1]]
        print(f"\n{title}:\n{header}")
    entry = results[name]
    ratios = [a / b for a, b in zip(entry["ours"], entry["peer"]) if b > 0]
    line = (f"{name:<20} {median(entry['ours']):9.0f} {median(entry['peer']):9.0f} {median(ratios):8.2f}x "
            f"{min(ratios):5.2f}x {max(ratios):5.2f}x {median(entry['cores']):5.2f}")
    if pin != "none":
        pinned = [a / b for a, b in zip(entry["pinned"], entry["peer"]) if b > 0]
        line += f" {median(entry['pinned']):10.0f} {median(pinned):10.2f}x"
    print(line)
PYTHON
