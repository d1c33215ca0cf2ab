#!/usr/bin/env bash
# Builds the frame-counting programs of the speed checks into FOLDER, for
# each machine three kinds (MACHINE-KIND with the endings .nes, .gb, .pce,
# .sfc) that count their frames in battery RAM after the mark "VBLK" (the
# sources beside this script say how):
#   idle    a picture of one colour, the main loop a jump to itself
#   busy    a picture of one colour, the main loop busy arithmetic
#   detail  a picture like a game's (varied tiles in many palettes scrolled
#           every frame, bands of sprites at the per-line maximum that move
#           and cross), the main loop busy arithmetic (MACHINE/detail.s, and
#           gameboy/detail.py, which also writes gameboy-detail-mono.gb)
# cc65 assembles the 6502, HuC6280 and 65816 ones, python3 writes the Game
# Boy ones.
#
# usage: tools/programs/frame-counters.sh FOLDER [MACHINE...]
#   MACHINE  famicom, gameboy, pcengine or sfamicom (default: all four)
set -euo pipefail
if [ $# -lt 1 ]; then
    sed -n '2,/^set -e/p' "$0" | sed '$d; s/^# \{0,1\}//'
    exit 2
fi
out=$1
shift
[ $# -gt 0 ] || set -- famicom gameboy pcengine sfamicom
sources=$(cd "$(dirname "$0")" && pwd)
mkdir -p "$out"

# assemble MACHINE CPU CONFIG SOURCE NAME [OPTION...]: $out/NAME from the
# machine's SOURCE, with the ca65 options given.
assemble() {
    local machine=$1 cpu=$2 config=$3 source=$4 name=$5
    shift 5
    ca65 --cpu "$cpu" "$@" -o "$out/${name%.*}.o" "$sources/$machine/$source"
    ld65 -C "$sources/$machine/$config" -o "$out/$name" "$out/${name%.*}.o"
}

counters() {   # machine cpu config extension: the idle and busy programs
    assemble "$1" "$2" "$3" count.s "$1-idle.$4"
    assemble "$1" "$2" "$3" count.s "$1-busy.$4" -D BUSY=1
}

for machine; do
    case $machine in
        famicom)
            counters famicom 6502 nrom.cfg nes
            assemble famicom 6502 nrom.cfg detail.s famicom-detail.nes ;;
        gameboy)
            python3 "$sources/gameboy/count.py" "$out"
            python3 "$sources/gameboy/detail.py" "$out" ;;
        pcengine)
            counters pcengine huc6280 card.cfg bin
            assemble pcengine huc6280 card.cfg detail.s pcengine-detail.bin
            # The 8 KB bank repeated to a 32 KB card.
            for loop in idle busy detail; do
                python3 -c 'import sys; d = open(sys.argv[1], "rb").read(); open(sys.argv[2], "wb").write(d * 4)' \
                    "$out/pcengine-$loop.bin" "$out/pcengine-$loop.pce"
            done ;;
        sfamicom)
            counters sfamicom 65816 lorom32.cfg sfc
            assemble sfamicom 65816 lorom32.cfg detail.s sfamicom-detail.sfc ;;
        *) echo "frame-counters: no such machine: $machine" >&2; exit 2 ;;
    esac
done
