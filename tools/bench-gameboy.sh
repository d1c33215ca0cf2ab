#!/bin/sh
# Emulated frames per second of the Game Boy machine running a program that
# keeps the processor busy with the picture on (background, window and ten
# sprites drawn every frame), a sound channel playing, the timer interrupt
# at its fastest rate and a bank switch every loop, through the headless
# host, which also converts every picture and makes every frame's sound.
# The cartridge image is built here from bytes (python3).
#
# usage: tools/bench-gameboy.sh [BUILD_DIR] [FRAMES]
#   BUILD_DIR  a configured and built tree (default: build); it needs the
#              target vesk-headless
#   FRAMES     emulated frames per run (default 6000); three runs are made
set -eu
build=${1:-build}
frames=${2:-6000}
headless=$build/tools/vesk-headless
if [ ! -x "$headless" ]; then
    echo "bench-gameboy: build vesk-headless in $build first" >&2
    echo "  cmake --build $build --target vesk-headless" >&2
    exit 1
fi
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
python3 - "$work/busy.gb" <<'PY'
import sys
rom = bytearray(4 * 16384)           # MBC1, 4 banks of 16 KB
rom[0x100:0x104] = bytes([0x00, 0xC3, 0x50, 0x01])   # NOP / JP 0150
rom[0x134:0x13C] = b"BUSYBENC"
rom[0x147], rom[0x148], rom[0x149] = 0x01, 0x01, 0x00
code = [
    0x31, 0xFE, 0xFF,                # LD SP,FFFE
    0x21, 0x00, 0x80,                # LD HL,8000: tile data, a pattern
    0x01, 0x00, 0x10,                # LD BC,1000
    0x7D, 0x22, 0x0B, 0x78, 0xB1, 0x20, 0xF9,   # fill: LD A,L / LD (HL+),A / DEC BC / LD A,B / OR C / JR NZ
    0x21, 0x00, 0xFE,                # LD HL,FE00: ten sprites
    0x06, 0x28,                      # LD B,40 bytes
    0x78, 0x07, 0x07, 0x22, 0x05, 0x20, 0xF9,   # LD A,B / RLCA / RLCA / LD (HL+),A / DEC B / JR NZ
    0x3E, 0xE3, 0xE0, 0x40,          # LCDC: on, window, sprites, BG
    0x3E, 0x50, 0xE0, 0x4A,          # WY
    0x3E, 0x80, 0xE0, 0x26,          # sound on
    0x3E, 0xF0, 0xE0, 0x12,          # NR12
    0x3E, 0x80, 0xE0, 0x11,          # NR11
    0x3E, 0x87, 0xE0, 0x14,          # NR14 trigger
    0x3E, 0xFF, 0xE0, 0x25,          # NR51
    0x3E, 0x05, 0xE0, 0x07,          # TAC fastest
    0x3E, 0x05, 0xE0, 0xFF,          # IE = VBlank | timer
    0xFB,                            # EI
    # loop:
    0x21, 0x00, 0xC0,                # LD HL,C000
    0x06, 0x40,                      # LD B,64
    0x7E, 0x80, 0x27, 0x77, 0x23, 0xCB, 0x11, 0x05, 0x20, 0xF6,  # LD A,(HL) / ADD B / DAA / LD (HL),A / INC HL / RL C / DEC B / JR NZ
    0x3E, 0x02, 0xEA, 0x00, 0x20,    # ROM bank 2
    0xFA, 0x00, 0x40,                # LD A,(4000)
    0x3E, 0x03, 0xEA, 0x00, 0x20,    # ROM bank 3
    0xF0, 0x80, 0xE0, 0x43,          # SCX = frame count
    0x18, 0xDE,                      # JR loop (-34)
]
rom[0x150:0x150 + len(code)] = bytes(code)
# VBlank: count frames in FF80. Timer: count in FF81.
rom[0x40:0x48] = bytes([0xF5, 0xF0, 0x80, 0x3C, 0xE0, 0x80, 0xF1, 0xD9])
rom[0x50:0x58] = bytes([0xF5, 0xF0, 0x81, 0x3C, 0xE0, 0x81, 0xF1, 0xD9])
s = 0
for b in rom[0x134:0x14D]:
    s = (s - b - 1) & 0xFF
rom[0x14D] = s
open(sys.argv[1], "wb").write(rom)
PY
for run in 1 2 3; do
    "$headless" --frames "$frames" --base "$work/bench" "$work/busy.gb" 2>/dev/null | tail -n 1
done
