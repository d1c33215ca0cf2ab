#!/usr/bin/env bash
# Runs the same PC Engine programs through two builds of vesk-headless and
# compares every output byte for byte: pictures (several depths and sizes,
# frame skipping), WAV, raw and sound-file recordings, state files saved
# and loaded mid-run, battery files and the log (which carries, among
# others, the ADPCM voice's reports as they come). For speed work: the old
# build is the reference, nothing a player can see may change.
#
# The programs (tools/programs/pcengine): a card assembled here with cc65
# that keeps every part busy
# (timer, raster and vertical-blank interrupts, the ADPCM voice and its
# interrupt, the sound generator's waves, noise and direct samples, pads,
# block transfers, SET in a busy loop so that ticks and interrupts fall
# between SET and its instruction, PLP of a T bit, decimal arithmetic, an
# idle loop), the cards of bench-pcengine.sh and bench-pcengine-video.sh,
# a card whose code runs across the end of a window, the detailed picture
# of bench-peer.sh (tools/programs/pcengine/detail.s), and the assembled test
# program huc6280_extras when the new build has it.
#
# usage: tools/compare-pcengine.sh OLD_BUILD NEW_BUILD
#   each a built tree with tools/vesk-headless (VESK_OLD_HEADLESS and
#   VESK_NEW_HEADLESS override); exit status 0 when all outputs are equal
set -euo pipefail
check=compare-pcengine
# shellcheck source=tools/outputs-lib.sh
. "$(dirname "$0")/outputs-lib.sh"
outputs_need ca65 ld65 python3

# shellcheck disable=SC2016  # (the opening lines of here-documents, as written)
programs() {   # BUILD: the new build, whose test program joins the set
    local extras=$1/tests/pcengine/roms/huc6280_extras.pce
    ca65 --cpu huc6280 -o "$work/sink.o" "$sources/pcengine/sink.s"
    ld65 -C "$sources/pcengine/card.cfg" -o "$programs/sink.pce" "$work/sink.o"
    python3 "$sources/pcengine/straddle.py" "$programs/straddle.pce"
    # The benchmark cards, from the benchmark scripts themselves (their
    # here-documents' opening lines, as written there).
    heredoc bench-pcengine.sh 'python3 - "$work/busy.pce"' > "$work/busy.py"
    python3 "$work/busy.py" "$programs/busycpu.pce" 0x00
    python3 "$work/busy.py" "$programs/busydisp.pce" 0xC0
    heredoc bench-pcengine-video.sh 'python3 - "$work"' > "$work/video.py"
    python3 "$work/video.py" "$programs"
    "$sources/frame-counters.sh" "$work/counters" pcengine
    cp "$work/counters/pcengine-detail.pce" "$programs/detail.pce"
    [ ! -f "$extras" ] || cp "$extras" "$programs/"
}

runs() {   # OUT
    local out=$1 cards=$programs
    # shellcheck disable=SC2046
    run_way "$out/sink" "$cards/sink.pce" --frames 600 $(captures c%04d.bmp 2 3 60 199 300 421 450 599) \
        --record 5:595:.wav --pad 30:1:0x10 --pad 80:1:0x80 --pad 140:1:0x21 --pad 200:1:0x40 --pad 260:1:0 \
        --pad 300:1:0xFF --save-state 100:.st1 --save-state 400:.st2 --load-state 420:.st1 --save-state 500:.st3
    # shellcheck disable=SC2046
    run_way "$out/sink16" "$cards/sink.pce" --frames 300 --depth 16 --screen 2x --skip 2 \
        $(captures c%04d.bmp 10 99 200 299) --record 1:299:.wav --pad 20:1:0x90
    run_way "$out/sinksound" "$cards/sink.pce" --frames 200 --record 1:199:.snd --record 100:150:.raw \
        --save-state 199:.sta
    # shellcheck disable=SC2046
    run_way "$out/busycpu" "$cards/busycpu.pce" --frames 400 $(captures c%04d.bmp 2 399) --record 1:399:.wav \
        --save-state 123:.sta
    # shellcheck disable=SC2046
    run_way "$out/busydisp" "$cards/busydisp.pce" --frames 400 $(captures c%04d.bmp 2 250 399) \
        --record 1:399:.wav --save-state 250:.sta
    # shellcheck disable=SC2046
    run_way "$out/batch" "$cards/batch.pce" --frames 300 $(captures c%04d.bmp 2 150 299) --save-state 299:.sta
    # shellcheck disable=SC2046
    run_way "$out/split" "$cards/split.pce" --frames 300 $(captures c%04d.bmp 2 150 299) --depth 24 \
        --save-state 299:.sta
    # shellcheck disable=SC2046
    run_way "$out/split8" "$cards/split.pce" --frames 120 $(captures c%04d.bmp 100) --depth 8 --screen 2xs \
        --bottom-up
    run_way "$out/straddle" "$cards/straddle.pce" --frames 200 --save-state 50:.st1 --save-state 199:.st2 \
        --load-state 120:.st1 --save-state 150:.st3
    # shellcheck disable=SC2046
    run_way "$out/detail" "$cards/detail.pce" --frames 400 $(captures c%04d.bmp 2 10 60 61 150 222 333 399) \
        --record 1:399:.wav --save-state 100:.st1 --load-state 200:.st1 --save-state 300:.st2
    # shellcheck disable=SC2046
    run_way "$out/detail16" "$cards/detail.pce" --frames 200 --depth 16 --screen 2x --skip 1 \
        $(captures c%04d.bmp 11 101 199)
    if [ -f "$cards/huc6280_extras.pce" ]; then
        run_way "$out/extras" "$cards/huc6280_extras.pce" --frames 60 --save-state 59:.sta
    fi
}

outputs_of_two_builds "$@"
