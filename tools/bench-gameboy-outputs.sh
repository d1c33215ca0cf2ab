#!/usr/bin/env bash
# The companion of the Game Boy benchmarks: everything a player or a test can
# observe of a set of runs, kept as files, so that a speed change can be shown
# to change none of it. The programs are built here (python3): the busy
# program of bench-gameboy.sh, the four of bench-gameboy-video.sh, programs
# for the machine's timing corners (HALT loops with VBlank, LCD status, LYC
# and timer interrupts; LY and DIV polling; LY written every slice or once a
# frame; colour with double speed, H-blank and general VRAM transfers,
# palette writes, VRAM and work RAM banks; every sound channel with PCM bursts
# and serial transfers; EI, DI, HALT and RETI corners; the LCD switched off
# and on with DIV, TIMA and TMA writes and OAM DMA), and RANDOM programs of
# random register writes, interrupt control, STOP and bank writes. Each of
# the first set runs four ways through vesk-headless:
#   a  300 frames with pad changes: a WAV recording (frames 20-280); again
#      with state saves after frames 100, 250 and 251
#   c  300 frames: captures at frames 30, 150 and 299
#   b  260 frames, 8 bits per pixel, one frame skipped in two: a state saved
#      after frame 50 and loaded after 120, saved again after 150, a sound
#      file (.snd) recorded over frames 160-255, a capture at 258
#   d  100 frames, 16 bits per pixel, double size with scan lines: a capture
# and each random program 200 frames with states after frames 50, 120 and
# 199 and a capture at 150; plus battery files and the host's log (its fps
# line left out). With a reference folder made the same way by another build
# (the one before the change), every file is compared byte for byte.
#
# usage: tools/bench-gameboy-outputs.sh BUILD_DIR OUT_DIR [REFERENCE_DIR]
#   BUILD_DIR      a built tree with the target vesk-headless; VESK_HEADLESS
#                  overrides the host's path
#   OUT_DIR        made anew for this run's files
#   REFERENCE_DIR  an OUT_DIR of an earlier run: exit status 1 when any file
#                  differs, is missing or is new
# environment: RANDOM_PROGRAMS=100 (how many random programs)
set -euo pipefail
if [ $# -lt 2 ]; then
    sed -n '2,/^set -e/p' "$0" | sed '$d; s/^# \{0,1\}//'
    exit 2
fi
build=$1
out=$(realpath -m "$2")
reference=${3:-}
headless=$(realpath "${VESK_HEADLESS:-$build/tools/vesk-headless}")
randoms=${RANDOM_PROGRAMS:-100}
tools_dir=$(cd "$(dirname "$0")" && pwd)
if [ ! -x "$headless" ]; then
    echo "bench-gameboy-outputs: build vesk-headless in $build first" >&2
    echo "  cmake --build $build --target vesk-headless" >&2
    exit 1
fi
rm -rf "$out"
mkdir -p "$out"
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
mkdir -p "$work/roms" "$work/random"

# The benchmark programs, taken from the benchmark scripts.
sed -n "/^python3 - \"\$work\/busy.gb\" <<'PY'\$/,/^PY\$/p" "$tools_dir/bench-gameboy.sh" | sed '1d;$d' > "$work/busy.py"
python3 "$work/busy.py" "$work/roms/busy.gb"
sed -n "/^python3 - \"\$work\" <<'PY'\$/,/^PY\$/p" "$tools_dir/bench-gameboy-video.sh" | sed '1d;$d' > "$work/video.py"
python3 "$work/video.py" "$work/roms"

python3 - "$work/roms" <<'PY'
# Programs for the timing corners, from bytes with labels for the jumps.
import sys
out = sys.argv[1]

def assemble(items, base):
    # items: ints (bytes), ('L', name), ('jr', opcode, name), ('jp', opcode, name) (3-byte abs)
    labels = {}
    for pass_ in (0, 1):
        pc = base
        code = []
        for it in items:
            if isinstance(it, int):
                code.append(it); pc += 1
            elif it[0] == 'L':
                labels[it[1]] = pc
            elif it[0] == 'jr':
                target = labels.get(it[2], pc)
                off = (target - (pc + 2)) & 0xFF if pass_ else 0
                code += [it[1], off]; pc += 2
            elif it[0] == 'jp':
                target = labels.get(it[2], 0)
                code += [it[1], target & 0xFF, target >> 8]; pc += 3
    return bytes(code), labels

def rom(name, main, handlers={}, colour=False, mbc=0x03, banks=2, ram=0x02):
    r = bytearray(banks * 16384)
    r[0x100:0x104] = bytes([0x00, 0xC3, 0x50, 0x01])
    r[0x134:0x13C] = b"REGRESS "
    r[0x143] = 0x80 if colour else 0
    r[0x147], r[0x148], r[0x149] = mbc, {2: 0, 4: 1, 8: 2}[banks], ram
    code, labels = assemble(main, 0x150)
    r[0x150:0x150 + len(code)] = code
    for vector, items in handlers.items():
        # each handler lives at 0x1000 + 0x100 * k, the vector jumps there
        k = {0x40: 0, 0x48: 1, 0x50: 2, 0x58: 3, 0x60: 4}[vector]
        at = 0x1000 + 0x100 * k
        hc, _ = assemble(items, at)
        r[at:at + len(hc)] = hc
        r[vector:vector + 3] = bytes([0xC3, at & 0xFF, at >> 8])
    for b in range(1, banks):
        r[b * 16384] = b
    s = 0
    for b in r[0x134:0x14D]:
        s = (s - b - 1) & 0xFF
    r[0x14D] = s
    open(f"{out}/{name}.gb", "wb").write(r)

# handler that records LY, STAT, DIV, TIMA, IF into a ring at C100-C1FF (pointer FF90)
def recorder(tag):
    return [0xF5, 0xE5,                    # PUSH AF / PUSH HL
            0x26, 0xC1, 0xF0, 0x90, 0x6F,  # LD H,C1 / LDH A,(90) / LD L,A
            0x3E, tag, 0x22,               # tag
            0xF0, 0x44, 0x22,              # LY
            0xF0, 0x41, 0x22,              # STAT
            0xF0, 0x04, 0x22,              # DIV
            0xF0, 0x05, 0x22,              # TIMA
            0xF0, 0x0F, 0x22,              # IF
            0x7D, 0xE0, 0x90,              # LDH (90),A  (L)
            0xF0, 0x91, 0x3C, 0xE0, 0x91,  # count FF91
            ]
def ret():
    return [0xE1, 0xF1, 0xD9]              # POP HL / POP AF / RETI

init = [0xF3, 0x31, 0xFE, 0xFF, 0x3E, 0x0A, 0xEA, 0x00, 0x00, 0xAF, 0xE0, 0x90, 0xE0, 0x91, 0xE0, 0x0F,
        # VRAM 8000-9FFF: L xor H xor C-count pattern, then 40 sprites in OAM
        0x21, 0x00, 0x80, 0x01, 0x00, 0x20,
        ('L', 'fv'), 0x7D, 0xAC, 0xA9, 0x22, 0x0B, 0x78, 0xB1, ('jr', 0x20, 'fv'),
        0x21, 0x00, 0xFE, 0x06, 0xA0,
        ('L', 'fo'), 0x78, 0x07, 0x07, 0x80, 0x22, 0x05, ('jr', 0x20, 'fo'),
        0x3E, 0xE4, 0xE0, 0x47, 0x3E, 0xD2, 0xE0, 0x48, 0x3E, 0x1B, 0xE0, 0x49]

# 1. HALT main loop, VBlank + timer + STAT (mode 0, LYC) interrupts, LYC moved each frame
halt = init + [0x3E, 0x04, 0xE0, 0x07,     # TAC 4096 Hz on
               0x3E, 0xF0, 0xE0, 0x06,     # TMA F0
               0x3E, 0x48, 0xE0, 0x41,     # STAT: LYC select + mode 0? (0x40|0x08)
               0x3E, 0x10, 0xE0, 0x45,     # LYC 16
               0x3E, 0x07, 0xE0, 0xFF,     # IE VBlank|STAT|timer
               0x3E, 0x93, 0xE0, 0x40,
               0xFB,
               ('L', 'top'), 0x76, 0x00,   # HALT / NOP
               0xF0, 0x80, 0x3C, 0xE0, 0x80,  # count wakeups FF80
               ('jr', 0x18, 'top')]
rom("halt", halt, {
    0x40: recorder(1) + [0xF0, 0x45, 0xC6, 0x07, 0xFE, 0x90, 0x38, 0x02, 0x3E, 0x03, 0xE0, 0x45] + ret(),
    0x48: recorder(2) + [0xF0, 0x42, 0x3C, 0xE0, 0x42] + ret(),
    0x50: recorder(3) + [0xF0, 0x07, 0xEE, 0x01, 0xE0, 0x07] + ret(),   # flip TAC rate bit 0
})

# 2. polling loops: wait LY==144 by polling, read DIV/TIMA; busy ALU between; fast timer with interrupts
poll = init + [0x3E, 0x05, 0xE0, 0x07,      # TAC 262144
               0x3E, 0x04, 0xE0, 0xFF, 0x3E, 0x93, 0xE0, 0x40, 0xFB,
               ('L', 'w'), 0xF0, 0x44, 0xFE, 0x90, ('jr', 0x20, 'w'),   # wait LY 144
               0xF0, 0x04, 0xEA, 0x00, 0xC2, 0xF0, 0x41, 0xEA, 0x01, 0xC2,
               ('L', 'w2'), 0xF0, 0x44, 0xFE, 0x90, ('jr', 0x28, 'w2'),  # wait LY != 144
               0x21, 0x00, 0xC3, 0x06, 0x20,
               ('L', 'b'), 0x7E, 0x80, 0x27, 0x22, 0xCB, 0x11, 0x05, ('jr', 0x20, 'b'),
               0xF0, 0x42, 0x3C, 0xE0, 0x42,
               ('jr', 0x18, 'w')]
rom("poll", poll, {0x50: recorder(4) + ret()})

# 3. LY written all the time (fallback frame call), DIV read
lyw = init + [0x3E, 0x01, 0xE0, 0xFF, 0xFB, ('L', 'l'), 0xAF, 0xE0, 0x44, 0xF0, 0x04, 0xEA, 0x10, 0xC2, ('jr', 0x18, 'l')]
rom("lywrite", lyw, {0x40: recorder(5) + ret()})

# 4. LY written once per frame from the STAT LYC handler at line 100
lyonce = init + [0x3E, 0x40, 0xE0, 0x41, 0x3E, 0x64, 0xE0, 0x45, 0x3E, 0x03, 0xE0, 0xFF, 0x3E, 0x93, 0xE0, 0x40, 0xFB,
                 ('L', 'l'), 0x76, ('jr', 0x18, 'l')]
rom("lyonce", lyonce, {0x48: recorder(6) + [0xAF, 0xE0, 0x44] + ret(), 0x40: recorder(7) + ret()})

# 5. colour: double speed, HDMA in H-blank mode every frame, palette writes in the STAT mode 0 handler, banks
cgb = init + [0x3E, 0x01, 0xE0, 0x4D, 0x10, 0x00,          # KEY1 prepare, STOP: double speed
              0x3E, 0x03, 0xE0, 0x70,                      # WRAM bank 3
              0x21, 0x00, 0xD0, 0x3E, 0x5A, 0x22, 0x22,
              0x3E, 0x01, 0xE0, 0x4F,                      # VRAM bank 1
              0x21, 0x00, 0x98, 0x3E, 0x21, 0x22, 0x3E, 0x08, 0x22,
              0xAF, 0xE0, 0x4F,
              0x3E, 0x08, 0xE0, 0x41, 0x3E, 0x03, 0xE0, 0xFF, 0x3E, 0xE3, 0xE0, 0x40,
              0x3E, 0x40, 0xE0, 0x4A, 0x3E, 0x20, 0xE0, 0x4B,
              0xFB,
              ('L', 'm'), 0x21, 0x00, 0xC0, 0x06, 0x80,
              ('L', 'b'), 0x7E, 0x80, 0x27, 0x22, 0x05, ('jr', 0x20, 'b'),
              ('jr', 0x18, 'm')]
rom("cgb", cgb, {
    0x40: recorder(8) + [0x3E, 0x40, 0xE0, 0x51, 0x3E, 0x00, 0xE0, 0x52,   # src 4000
                         0x3E, 0x80, 0xE0, 0x53, 0x3E, 0x00, 0xE0, 0x54,   # dst 8000
                         0x3E, 0x87, 0xE0, 0x55,                           # H-blank, 8 blocks
                         0xF0, 0x80, 0x3C, 0xE0, 0x80, 0xEA, 0x00, 0x20] + ret(),   # ROM bank = frame
    0x48: [0xF5, 0x3E, 0x80, 0xE0, 0x68, 0xF0, 0x44, 0xE0, 0x69, 0xF0, 0x42, 0xE0, 0x69, 0xF0, 0x44, 0xE0, 0x43, 0xF1, 0xD9],
}, colour=True, mbc=0x1B, banks=8, ram=0x03)

# 6. sound: all channels, sweep, envelopes, noise, PCM by rapid NR50 writes each frame, serial each frame
snd = init + [0x3E, 0x80, 0xE0, 0x26, 0x3E, 0x77, 0xE0, 0x24, 0x3E, 0xFF, 0xE0, 0x25,
              0x3E, 0x15, 0xE0, 0x10, 0x3E, 0x80, 0xE0, 0x11, 0x3E, 0xF3, 0xE0, 0x12, 0x3E, 0x00, 0xE0, 0x13, 0x3E, 0x86, 0xE0, 0x14,
              0x3E, 0x40, 0xE0, 0x16, 0x3E, 0xA7, 0xE0, 0x17, 0x3E, 0x50, 0xE0, 0x18, 0x3E, 0x87, 0xE0, 0x19,
              0x3E, 0x80, 0xE0, 0x1A, 0x3E, 0x20, 0xE0, 0x1C, 0x3E, 0x00, 0xE0, 0x1D, 0x3E, 0x85, 0xE0, 0x1E,
              0x3E, 0x3A, 0xE0, 0x20, 0x3E, 0xF1, 0xE0, 0x21, 0x3E, 0x52, 0xE0, 0x22, 0x3E, 0xC0, 0xE0, 0x23,
              0x3E, 0x09, 0xE0, 0xFF, 0x3E, 0x93, 0xE0, 0x40, 0xFB,
              ('L', 'm'), 0x76, ('jr', 0x18, 'm')]
rom("sound", snd, {
    0x40: recorder(9) + [0x0E, 0x10,   # 16 NR50 writes: PCM
                         ('L', 'p'), 0x79, 0xE6, 0x07, 0xCB, 0x37, 0xB1, 0xE6, 0x77, 0xE0, 0x24, 0x0D, ('jr', 0x20, 'p'),
                         0x3E, 0x77, 0xE0, 0x24,
                         0xF0, 0x80, 0x3C, 0xE0, 0x80, 0xE6, 0x1F, ('jr', 0x20, 'n'),
                         0x3E, 0x86, 0xE0, 0x14, 0x3E, 0xC0, 0xE0, 0x23, 0x3E, 0x85, 0xE0, 0x1E,   # retrigger every 32 frames
                         ('L', 'n'),
                         0xF0, 0x80, 0xE0, 0x01, 0x3E, 0x81, 0xE0, 0x02] + ret(),
    0x58: recorder(10) + ret(),
})

# 7. EI/DI/HALT corner cases: DI HALT, EI then instruction with pending, RETI with pending, IF writes
corner = init + [0x3E, 0x05, 0xE0, 0x07, 0x3E, 0x05, 0xE0, 0xFF, 0x3E, 0x93, 0xE0, 0x40,
                 ('L', 'm'), 0xF3, 0x76, 0x00,               # DI / HALT (does nothing)
                 0x3E, 0x04, 0xE0, 0x0F,                     # IF = timer
                 0xFB, 0x3C,                                 # EI / INC A: then taken
                 0xF0, 0x04, 0xEA, 0x20, 0xC2,
                 0x3E, 0x01, 0xE0, 0x0F, 0xFB, 0x76, 0x00,   # IF = vblank: EI HALT
                 ('jr', 0x18, 'm')]
rom("corner", corner, {0x40: recorder(11) + ret(), 0x50: recorder(12) + [0x3E, 0x04, 0xE0, 0x0F] + ret()})

# 8. STAT mode 2 and mode 1 selects, LCD switched off and on, TIMA/TMA/DIV writes, OAM DMA from C000
for colour in (False, True):
    stat2 = init + [0x3E, 0x30, 0xE0, 0x41,     # STAT: mode 2 + mode 1 selects
                    0x3E, 0x06, 0xE0, 0x07,     # TAC 65536
                    0x3E, 0x0F, 0xE0, 0xFF, 0xFB,   # IE all but joypad
                    ('L', 'm'),
                    0xF0, 0x80, 0x3C, 0xE0, 0x80, 0xE6, 0x07, ('jr', 0x20, 'skip'),   # every 8 wakeups:
                    0xF0, 0x40, 0xEE, 0x80, 0xE0, 0x40,             #   LCD off / on
                    0xAF, 0xE0, 0x04,                               #   DIV write
                    0x3E, 0x80, 0xE0, 0x05,                         #   TIMA = 80
                    ('L', 'skip'),
                    0x76, 0x00, ('jr', 0x18, 'm')]
    handlers = {
        0x40: recorder(13) + [0x3E, 0xC0, 0xE0, 0x46] + ret(),      # OAM DMA from C000
        0x48: recorder(14) + [0xF0, 0x41, 0xEE, 0x40, 0xE0, 0x41,    # toggle LYC select
                              0xF0, 0x44, 0xC6, 0x05, 0xE0, 0x45] + ret(),  # LYC = LY + 5
        0x50: recorder(15) + [0xF0, 0x06, 0x3C, 0xE0, 0x06] + ret(),  # TMA += 1
    }
    if colour:
        handlers[0x40] = recorder(16) + [0x3E, 0xC0, 0xE0, 0x46,
                         0x3E, 0xC0, 0xE0, 0x51, 0xAF, 0xE0, 0x52, 0x3E, 0x88, 0xE0, 0x53, 0xAF, 0xE0, 0x54,
                         0x3E, 0x03, 0xE0, 0x55] + ret()             # general VRAM transfer, 4 blocks
    rom("stat2-colour" if colour else "stat2", stat2, handlers, colour=colour, mbc=0x1B, banks=8, ram=0x03)
PY

python3 - "$work/random" "$randoms" <<'PY'
# Random programs: chunks of register writes, reads, interrupt control,
# short jumps, STOP, work-RAM arithmetic and bank writes among random bytes.
import random, sys
out = sys.argv[1]; count = int(sys.argv[2])
io_regs = [0x00,0x01,0x02,0x04,0x05,0x06,0x07,0x0F,0x10,0x11,0x12,0x14,0x24,0x26,0x40,0x41,0x42,0x43,0x44,0x45,0x46,0x47,0x4A,0x4B,0x4D,0x4F,0x51,0x52,0x53,0x54,0x55,0x68,0x69,0x70,0xFF]
for n in range(int(sys.argv[3]) if len(sys.argv) > 3 else 0, count):
    rnd = random.Random(n)
    colour = n % 2 == 1
    rom = bytearray(rnd.getrandbits(8) for _ in range(4 * 16384))
    # mostly sensible code: a weighted mix of instruction templates
    def chunk():
        k = rnd.random()
        if k < 0.25:   # LDH (a8),A with a random value
            return [0x3E, rnd.getrandbits(8), 0xE0, rnd.choice(io_regs)]
        if k < 0.35:   # LDH A,(a8)
            return [0xF0, rnd.choice(io_regs)]
        if k < 0.45:
            return [rnd.choice([0xFB, 0xF3, 0x76, 0x00, 0xD9 if rnd.random() < 0.1 else 0x00])]
        if k < 0.55:   # short relative jump back or forward
            return [0x18, rnd.choice([0xFE, 0xFC, 0x02, 0xF0, 0x10])]
        if k < 0.60:
            return [0x10, 0x00]   # STOP
        if k < 0.70:   # RAM work
            return [0x21, rnd.getrandbits(8), rnd.choice([0xC0, 0xD0, 0xFF, 0x98, 0xA0]), 0x7E, 0x80, 0x27, 0x22, 0xCB, rnd.getrandbits(8)]
        if k < 0.75:   # bank writes
            return [0x3E, rnd.getrandbits(8), 0xEA, 0x00, rnd.choice([0x20, 0x30, 0x40, 0x00])]
        return [rnd.getrandbits(8) for _ in range(rnd.randint(1, 3))]
    pos = 0x150
    while pos < 0x3F00:
        c = chunk()
        rom[pos:pos + len(c)] = bytes(c)
        pos += len(c)
    rom[0x100:0x104] = bytes([0x00, 0xC3, 0x50, 0x01])
    # interrupt vectors: small handlers that return
    for v in (0x40, 0x48, 0x50, 0x58, 0x60):
        rom[v:v + 8] = bytes([0xF5, 0xF0, 0x44, 0xEA, 0x00, 0xC0 + (v >> 3) % 8, 0xF1, 0xD9])
    rom[0x134:0x13C] = b"RANDOM  "
    rom[0x143] = 0x80 if colour else 0
    rom[0x146] = 0
    rom[0x147], rom[0x148], rom[0x149] = 0x1B, 0x01, 0x03
    s = 0
    for b in rom[0x134:0x14D]:
        s = (s - b - 1) & 0xFF
    rom[0x14D] = s
    open(f"{out}/r{n:03d}.gb", "wb").write(rom)
PY

# run NAME GAME ARGS...: the game runs in its own folder with side files
# there; the log keeps every line but the fps line, with the folder's name
# replaced so that two output folders compare equal.
run() {
    local name=$1 game=$2
    shift 2
    mkdir -p "$out/$name"
    local status=0
    "$headless" --base "$out/$name/g" "$@" "$game" > "$out/$name/log.txt" 2> "$out/$name/errors.txt" || status=$?
    echo "exit status $status" >> "$out/$name/log.txt"
    sed -i "/ fps\$/d; s|$out|OUT|g; s|$work|WORK|g" "$out/$name/log.txt" "$out/$name/errors.txt"
}

pads="--pad 10:1:0x01 --pad 40:1:0x90 --pad 80:1:0x0C --pad 120:1:0"
for game in "$work"/roms/*.gb; do
    name=$(basename "$game" .gb)
    # shellcheck disable=SC2086
    run "$name/a-sound" "$game" --frames 300 --seed 7 $pads --record 20:280:.wav
    # shellcheck disable=SC2086
    run "$name/a-states" "$game" --frames 300 --seed 7 $pads --save-state 100:.st1 --save-state 250:.st2 \
        --save-state 251:.st3
    # shellcheck disable=SC2086
    run "$name/c" "$game" --frames 300 --seed 7 $pads --capture 30:"$out/$name/c/c30.bmp" \
        --capture 150:"$out/$name/c/c150.bmp" --capture 299:"$out/$name/c/c299.bmp"
    run "$name/b" "$game" --frames 260 --seed 9 --depth 8 --skip 1 --pad 5:1:0x21 --save-state 50:.st1 \
        --load-state 120:.st1 --save-state 150:.st2 --record 160:255:.snd --capture 258:"$out/$name/b/c258.bmp"
    run "$name/d" "$game" --frames 100 --screen 2xs --depth 16 --capture 99:"$out/$name/d/c99.bmp"
done
for game in "$work"/random/*.gb; do
    name=random/$(basename "$game" .gb)
    run "$name" "$game" --frames 200 --save-state 50:.s1 --save-state 120:.s2 --save-state 199:.s3 \
        --capture 150:"$out/$name/c150.bmp"
done
count=$(cd "$out" && find . -type f | wc -l)
echo "bench-gameboy-outputs: $count files in $out"

if [ -n "$reference" ]; then
    reference=$(realpath "$reference")
    if diff -r -q "$reference" "$out"; then
        echo "bench-gameboy-outputs: all $count files equal those in $reference"
    else
        echo "bench-gameboy-outputs: the outputs differ from those in $reference" >&2
        exit 1
    fi
fi
