#!/usr/bin/env bash
# Frames per second of every machine on our headless host against the peer
# emulator (Debian's mednafen), side by side on the same frame-counting
# programs, which are built here (cc65 for the 6502, HuC6280 and 65816,
# Python bytes for the Game Boy).
#
# Each program keeps a 32-bit count in battery RAM, after the mark "VBLK":
# its vertical-blank interrupt adds 1; the main loop either spins on itself
# ("idle": a jump or branch to itself, where an exact idle-loop skip may
# apply) or does busy arithmetic on work RAM ("busy": no skip applies). The
# picture is on (background and sprites), so both sides draw every line.
#
# Ours: vesk-headless with its default options (32 bits per pixel, normal
# size, every frame's sound made), unthrottled; its own fps line is the
# figure, and the count it leaves in its battery file must match the frames
# it ran. The peer: unthrottled, sound off, -video.frameskip 0 (every frame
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
#   ROW        rows to run (default all): famicom-idle famicom-busy
#              gameboy-idle gameboy-busy pcengine-idle pcengine-busy
#              sfamicom-idle sfamicom-busy; a machine name selects both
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

# Famicom: NROM, 16 KB program, battery RAM at $6000.
cat > "$work/famicom.s" <<'ASM'
.segment "HEADER"
    .byte "NES", $1A, 1, 1, $02, 0, 0, 0, 0, 0, 0, 0, 0, 0
.segment "CODE"
reset:
    sei
    cld
    ldx #$FF
    txs
    lda #0
    sta $2000
    sta $2001
:   bit $2002               ; two vertical blanks: the picture unit is ready
    bpl :-
:   bit $2002
    bpl :-
    ldx #7
:   lda mark,x
    sta $6000,x
    dex
    bpl :-
    lda #$80
    sta $2000               ; vertical-blank interrupt on
    lda #$1E
    sta $2001               ; background and sprites on
main:
.ifdef BUSY
    ldx #$FF
:   lda $10
    clc
    adc #3
    sta $10
    inc $11
    eor $12
    sta $12
    dex
    bne :-
.endif
    jmp main
nmi:
    inc $6004
    bne :+
    inc $6005
    bne :+
    inc $6006
    bne :+
    inc $6007
:   rti
mark:
    .byte "VBLK", 0, 0, 0, 0
.segment "VECTORS"
    .word nmi, reset, nmi
ASM
cat > "$work/famicom.cfg" <<'CFG'
MEMORY {
    HEADER: start = $0000, size = $0010, file = %O, fill = yes;
    PRG:    start = $C000, size = $4000, file = %O, fill = yes, fillval = $FF;
    CHR:    start = $0000, size = $2000, file = %O, fill = yes;
}
SEGMENTS {
    HEADER:  load = HEADER, type = ro;
    CODE:    load = PRG, type = ro;
    VECTORS: load = PRG, type = ro, start = $FFFA;
}
CFG

# PC Engine: one 8 KB bank (repeated to 32 KB), battery RAM (bank $F7) at
# $4000, the processor at its high speed, a 256 x 240 display.
cat > "$work/pcengine.s" <<'ASM'
.setcpu "huc6280"
.segment "CODE"
reset:
    sei
    csh
    cld
    ldx #$FF
    txs
    lda #$FF
    tam #$01                ; $0000: I/O
    lda #$F8
    tam #$02                ; $2000: work RAM (zero page)
    lda #$F7
    tam #$04                ; $4000: battery RAM
    ldx #7
:   lda mark,x
    sta $4000,x
    dex
    bpl :-
    stz $0400               ; colour encoder: 5 MHz dot clock
    ldx #0
:   lda vdc_regs,x
    sta a:$0000
    lda vdc_regs+1,x
    sta a:$0002
    lda vdc_regs+2,x
    sta a:$0003
    inx
    inx
    inx
    cpx #vdc_end - vdc_regs
    bne :-
    lda #$05
    sta $1402               ; display controller interrupt only
    cli
main:
.ifdef BUSY
    ldx #$FF
:   lda $10
    adc #3
    sta $10
    inc $11
    eor $12
    sta $12
    dex
    bne :-
.endif
    bra main
vdc:
    pha
    lda a:$0000             ; acknowledge
    inc $4004
    bne :+
    inc $4005
    bne :+
    inc $4006
    bne :+
    inc $4007
:   pla
    rti
other:
    rti
mark:
    .byte "VBLK", 0, 0, 0, 0
vdc_regs:                   ; register, low byte, high byte
    .byte $09, $10, $00     ; 64 x 32 map
    .byte $0A, $02, $02     ; horizontal sync
    .byte $0B, $1F, $04     ; horizontal display: 256 pixels
    .byte $0C, $02, $0F     ; vertical sync
    .byte $0D, $EF, $00     ; vertical display: 240 lines
    .byte $0E, $03, $00     ; vertical display end
    .byte $05, $C8, $00     ; background, sprites, vertical-blank interrupt
vdc_end:
.segment "VECTORS"
    .word other, vdc, other, other, reset
ASM
cat > "$work/pcengine.cfg" <<'CFG'
MEMORY {
    ROM: start = $E000, size = $2000, file = %O, fill = yes, fillval = $FF;
}
SEGMENTS {
    CODE:    load = ROM, type = ro;
    VECTORS: load = ROM, type = ro, start = $FFF6;
}
CFG

# Super Famicom: 32 KB LoROM with 8 KB battery RAM at $70:0000, layer 1 and
# sprites on the main screen.
cat > "$work/sfamicom.s" <<'ASM'
.p816
.smart
.segment "CODE"
reset:
    sei
    clc
    xce                     ; native mode
    rep #$10
    sep #$20
    ldx #$01FF
    txs
    lda #$80
    sta $2100               ; forced blank while setting up
    ldx #7
:   lda mark,x
    sta $700000,x
    dex
    bpl :-
    lda #$11
    sta $212C               ; layer 1 and sprites on the main screen
    lda #$0F
    sta $2100
    lda #$80
    sta $4200               ; NMI on
    cli
main:
.ifdef BUSY
    rep #$30
    ldx #$0000
:   txa
    clc
    adc $0030
    sta $0030
    sta $1000,x
    inx
    inx
    cpx #$0200
    bne :-
    sep #$20
.endif
    bra main
nmi:
    rep #$20
    pha
    sep #$20
    lda $4210               ; acknowledge
    rep #$20
    lda $700004
    inc
    sta $700004
    bne :+
    lda $700006
    inc
    sta $700006
:   pla
    rti
other:
    rti
mark:
    .byte "VBLK", 0, 0, 0, 0
.segment "HEADER"
    .byte "VBLK BENCH           "
    .byte $20, $02, $05, $03, $01, $00, $00   ; LoROM, ROM + RAM + battery, 32 KB, 8 KB
    .word $FFFF, $0000
.segment "VECTORS"
    .word 0, 0, other, other, other, nmi, 0, other
    .word 0, 0, other, 0, other, other, reset, other
ASM
cat > "$work/sfamicom.cfg" <<'CFG'
MEMORY {
    ROM:    start = $8000, size = $7FC0, file = %O, fill = yes;
    HEADER: start = $FFC0, size = $0020, file = %O, fill = yes;
    VECTOR: start = $FFE0, size = $0020, file = %O, fill = yes;
}
SEGMENTS {
    CODE:    load = ROM, type = ro;
    HEADER:  load = HEADER, type = ro;
    VECTORS: load = VECTOR, type = ro;
}
CFG

assemble() {   # machine cpu extension
    local machine=$1 cpu=$2 extension=$3 loop define
    for loop in idle busy; do
        define=""
        [ $loop = busy ] && define="-D BUSY=1"
        # shellcheck disable=SC2086
        ca65 --cpu "$cpu" $define -o "$work/$machine-$loop.o" "$work/$machine.s"
        ld65 -C "$work/$machine.cfg" -o "$work/$machine-$loop.$extension" "$work/$machine-$loop.o"
    done
}
assemble famicom 6502 nes
assemble pcengine huc6280 bin
assemble sfamicom 65816 sfc
for loop in idle busy; do
    python3 -c 'import sys; d = open(sys.argv[1], "rb").read(); open(sys.argv[2], "wb").write(d * 4)' \
        "$work/pcengine-$loop.bin" "$work/pcengine-$loop.pce"
done

# Game Boy: MBC1 with 8 KB battery RAM at $A000, background on.
python3 - "$work" <<'PYTHON'
import sys
work = sys.argv[1]
for loop in ("idle", "busy"):
    rom = bytearray(32768)
    rom[0x100:0x104] = bytes([0x00, 0xC3, 0x50, 0x01])      # NOP / JP 0150
    rom[0x134:0x13E] = b"VBLK BENCH"
    rom[0x147], rom[0x148], rom[0x149] = 0x03, 0x00, 0x02     # MBC1 + RAM + battery, 32 KB, 8 KB
    rom[0x40:0x43] = bytes([0xC3, 0x00, 0x02])               # v-blank: JP 0200
    rom[0x200:0x215] = bytes([
        0xF5, 0xE5,                      # PUSH AF / PUSH HL
        0x21, 0x04, 0xA0,                # LD HL,A004
        0x34, 0x20, 0x0A,                # INC (HL) / JR NZ,done
        0x23, 0x34, 0x20, 0x06,          # INC HL / INC (HL) / JR NZ,done
        0x23, 0x34, 0x20, 0x02,          # INC HL / INC (HL) / JR NZ,done
        0x23, 0x34,                      # INC HL / INC (HL)
        0xE1, 0xF1, 0xD9,                # done: POP HL / POP AF / RETI
    ])
    code = [
        0xF3, 0x31, 0xFE, 0xFF,          # DI / LD SP,FFFE
        0x3E, 0x0A, 0xEA, 0x00, 0x00,    # RAM on
        0x21, 0x00, 0xA0,                # LD HL,A000
        0x3E, 0x56, 0x22, 0x3E, 0x42, 0x22, 0x3E, 0x4C, 0x22, 0x3E, 0x4B, 0x22,   # "VBLK"
        0xAF, 0x22, 0x22, 0x22, 0x22,    # XOR A / the count: 0
        0x3E, 0x93, 0xE0, 0x40,          # LCDC: on, background and sprites on
        0xAF, 0xE0, 0x0F,                # IF = 0
        0x3E, 0x01, 0xE0, 0xFF,          # IE = v-blank
        0xFB,                            # EI
    ]
    if loop == "busy":
        code += [
            0x21, 0x00, 0xC0, 0x06, 0x40,                          # LD HL,C000 / LD B,64
            0x7E, 0x80, 0x27, 0x22, 0xCB, 0x11, 0x05, 0x20, 0xF7,  # LD A,(HL) / ADD B / DAA / LD (HL+),A / RL C / DEC B / JR NZ
            0x18, 0xF0,                                            # JR to the top
        ]
    else:
        code += [0x18, 0xFE]                                       # JR to itself
    rom[0x150:0x150 + len(code)] = bytes(code)
    check = 0
    for byte in rom[0x134:0x14D]:
        check = (check - byte - 1) & 0xFF
    rom[0x14D] = check
    open(f"{work}/gameboy-{loop}.gb", "wb").write(rom)
PYTHON

# ---- The runs ---------------------------------------------------------------

peer_version=$(dpkg-query -W -f '${Version}' mednafen 2> /dev/null || true)
python3 - "$work" "$headless" "$peer" "$rounds" "$seconds" "$short" "$pin" "$peer_version" "$@" <<'PYTHON'
import os, re, signal, statistics, subprocess, sys, time

work, headless, peer = sys.argv[1], sys.argv[2], sys.argv[3]
rounds, seconds, short = int(sys.argv[4]), float(sys.argv[5]), float(sys.argv[6])
pin, peer_version = sys.argv[7], sys.argv[8]
wanted = sys.argv[9:]

# name, image, our machine type, the peer's module
rows = []
for machine, extension, vm, module in (("famicom", "nes", 2, "nes"), ("gameboy", "gb", 3, "gb"),
                                       ("pcengine", "pce", 1, "pce_fast"), ("sfamicom", "sfc", 4, "snes_faust")):
    for loop in ("idle", "busy"):
        name = f"{machine}-{loop}"
        if not wanted or name in wanted or machine in wanted:
            rows.append((name, f"{work}/{machine}-{loop}.{extension}", vm, module))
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

def ours(image, vm, frames, pinned):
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
    if count is None or not frames - 3 <= count <= frames:
        sys.exit(f"bench-peer: ours counted {count} frames of {frames} ({image})")
    wall = float(match.group(2))
    cpu = (after.children_user - before.children_user) + (after.children_system - before.children_system)
    return frames / wall if wall > 0 else 0.0, cpu / (ended - started)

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
    rate, _ = ours(image, vm, 600, False)
    frames = max(600, int(rate * seconds))
    results[name] = {"frames": frames, "ours": [], "cores": [], "pinned": [], "peer": []}
for round_number in range(rounds):
    for name, image, vm, module in rows:
        entry = results[name]
        fps, cores = ours(image, vm, entry["frames"], False)
        entry["ours"].append(fps)
        entry["cores"].append(cores)
        if pin != "none":
            entry["pinned"].append(ours(image, vm, entry["frames"], True)[0])
        entry["peer"].append(peer_fps(image, module))
        print(f"round {round_number + 1}: {name}: ours {fps:.0f} fps, peer {entry['peer'][-1]:.0f} fps",
              file=sys.stderr, flush=True)

median = statistics.median
print(f"ours: {headless}; peer: {peer} {peer_version}".rstrip())
print(f"{rounds} rounds, about {seconds:g} s per run; ours/peer per round: minimum median maximum")
header = f"{'row':<15} {'ours fps':>9} {'peer fps':>9} {'ours/peer':>9} {'min':>6} {'max':>6} {'cores':>5}"
if pin != "none":
    header += f" {'pinned fps':>10} {'pinned/peer':>11}"
print(header)
for name, *_ in rows:
    entry = results[name]
    ratios = [a / b for a, b in zip(entry["ours"], entry["peer"]) if b > 0]
    line = (f"{name:<15} {median(entry['ours']):9.0f} {median(entry['peer']):9.0f} {median(ratios):8.2f}x "
            f"{min(ratios):5.2f}x {max(ratios):5.2f}x {median(entry['cores']):5.2f}")
    if pin != "none":
        pinned = [a / b for a, b in zip(entry["pinned"], entry["peer"]) if b > 0]
        line += f" {median(entry['pinned']):10.0f} {median(pinned):10.2f}x"
    print(line)
PYTHON
