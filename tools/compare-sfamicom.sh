#!/usr/bin/env bash
# Runs the same Super Famicom programs through two builds of vesk-headless and
# compares every output byte for byte: pictures (several depths and sizes,
# frame skipping), WAV recordings, state files saved mid-run and loaded by a
# second run, battery files and the host's log. For speed work: the old build
# is the reference, nothing a player can see may change. State files hold all
# of work RAM, VRAM, OAM, the palette and the registers, so a difference in
# any instruction's result shows.
#
# The programs, built here from tools/programs/sfamicom: 128 sprites moved
# every frame (DMA into the sprite table in the NMI, y bytes rewritten through
# $2104 in the middle of the frame, scroll and sprite name select changed
# there too); the frame-counting programs of bench-peer.sh (idle BRA to
# itself, busy arithmetic); 16 random 64 KB programs (random bytes, or random
# instructions whose operands lean to the I/O registers and work RAM) after a
# start that fills VRAM, palette and sprite table with noise and turns the NMI
# on. Also the assembled test programs picture and bench when the new build
# has them.
#
# usage: tools/compare-sfamicom.sh OLD_BUILD NEW_BUILD
#   each a built tree with tools/vesk-headless (VESK_OLD_HEADLESS and
#   VESK_NEW_HEADLESS override); exit status 0 when all outputs are equal
set -euo pipefail
check=compare-sfamicom
# shellcheck source=tools/outputs-lib.sh
. "$(dirname "$0")/outputs-lib.sh"
outputs_need ca65 ld65 python3

programs() {   # BUILD: the new build, whose test programs join the set
    local seed program
    python3 -c 'import random, sys; r = random.Random(7); open(sys.argv[1], "wb").write(bytes(r.randrange(256) for _ in range(0x4000)))' "$work/noise.bin"
    ca65 --cpu 65816 --bin-include-dir "$work" -o "$work/sprites.o" "$sources/sfamicom/sprites.s"
    ld65 -C "$sources/sfamicom/lorom32.cfg" -o "$programs/sprites.smc" "$work/sprites.o"
    ca65 --cpu 65816 -o "$work/randhost.o" "$sources/sfamicom/randhost.s"
    ld65 -C "$sources/sfamicom/lorom64.cfg" -o "$work/randhost.bin" "$work/randhost.o"
    "$sources/frame-counters.sh" "$work/count" sfamicom
    cp "$work/count/sfamicom-idle.sfc" "$programs/count-idle.smc"
    cp "$work/count/sfamicom-busy.sfc" "$programs/count-busy.smc"
    for seed in 1 2 3 4 5 6 7 8; do
        python3 "$sources/sfamicom/random.py" "$seed" bytes "$programs/random-bytes$seed.smc" "$work/randhost.bin"
        python3 "$sources/sfamicom/random.py" $((seed + 100)) stream "$programs/random-stream$seed.smc" \
            "$work/randhost.bin"
    done
    for program in picture bench; do
        if [ -f "$1/tests/sfamicom/roms/$program.sfc" ]; then
            cp "$1/tests/sfamicom/roms/$program.sfc" "$programs/$program.smc"
        fi
    done
}

# Every program's runs share its folder and so its battery file: the second
# run loads a state of the first, the variants follow on.
runs() {   # OUT
    local out=$1 program name variant tag
    for program in "$programs"/*.smc; do
        name=$(basename "$program" .smc)
        # shellcheck disable=SC2046
        run_way "$out/$name" "$program" --machine 4 --frames 400 --pad 5:1:0x80 --pad 60:1:0x40 \
            --pad 120:1:0x03 --pad 200:1:0 $(captures f%d.bmp 2 3 50 137 251 399) --save-state 100:.s100 \
            --save-state 300:.s300 --save-state 398:.s398 --record 20:60:.wav
        # shellcheck disable=SC2046
        run_way "$out/$name" "$program" --machine 4 --frames 120 --load-state 5:.s100 \
            $(captures l%d.bmp 7 8 60 119) --save-state 100:.l100
    done
    for name in sprites random-stream1 random-stream2 random-bytes3; do
        for variant in "--skip 1 --depth 16" "--skip 2 --depth 8" "--depth 24 --screen 2xs" "--bottom-up --screen 2x"; do
            tag=$(echo "$variant" | tr -d ' -')
            # shellcheck disable=SC2046,SC2086
            run_way "$out/$name" "$programs/$name.smc" --machine 4 --frames 200 $variant --pad 30:1:0x80 \
                $(captures "$tag-f%d.bmp" 2 3 4 5 6 7 99 100 101 150) --save-state 120:.$tag
        done
    done
}

outputs_of_two_builds "$@"
