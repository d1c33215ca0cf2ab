#!/usr/bin/env bash
# Builds the frame-counting programs of the speed checks into FOLDER: for each
# machine an idle and a busy program (MACHINE-idle, MACHINE-busy with the
# endings .nes, .gb, .pce, .sfc) that count their frames in battery RAM after
# the mark "VBLK" (the sources beside this script say how), and a detailed
# picture MACHINE-detail that draws what games draw (the PC Engine's:
# pcengine/detail.s; the Game Boy's: gameboy/detail.py, which also writes
# gameboy-detail-mono.gb). cc65 assembles the 6502, HuC6280 and 65816 ones,
# python3 writes the Game Boy ones.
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

assemble() {   # machine cpu config extension
    local machine=$1 cpu=$2 config=$3 extension=$4 loop define
    for loop in idle busy; do
        define=""
        [ $loop = busy ] && define="-D BUSY=1"
        # shellcheck disable=SC2086
        ca65 --cpu "$cpu" $define -o "$out/$machine-$loop.o" "$sources/$machine/count.s"
        ld65 -C "$sources/$machine/$config" -o "$out/$machine-$loop.$extension" "$out/$machine-$loop.o"
    done
}

for machine; do
    case $machine in
        famicom) assemble famicom 6502 nrom.cfg nes ;;
        gameboy)
            python3 "$sources/gameboy/count.py" "$out"
            python3 "$sources/gameboy/detail.py" "$out" ;;
        pcengine)
            assemble pcengine huc6280 card.cfg bin
            ca65 --cpu huc6280 -o "$out/pcengine-detail.o" "$sources/pcengine/detail.s"
            ld65 -C "$sources/pcengine/card.cfg" -o "$out/pcengine-detail.bin" "$out/pcengine-detail.o"
            # The 8 KB bank repeated to a 32 KB card.
            for loop in idle busy detail; do
                python3 -c 'import sys; d = open(sys.argv[1], "rb").read(); open(sys.argv[2], "wb").write(d * 4)' \
                    "$out/pcengine-$loop.bin" "$out/pcengine-$loop.pce"
            done ;;
        sfamicom) assemble sfamicom 65816 lorom32.cfg sfc ;;
        *) echo "frame-counters: no such machine: $machine" >&2; exit 2 ;;
    esac
done
