#!/usr/bin/env bash
# The companion of the Famicom benchmarks: everything a player or a test can
# observe of a set of runs, kept as files, so that a speed change can be shown
# to change none of it. Each assembled test program (tests/famicom/asm) and
# nestest (from the test data, when present) runs three ways through
# vesk-headless with pad changes:
#   a  600 frames, 32 bits per pixel: captures at frames 2, 61, 241, 599, a
#      WAV recording, state saves after frames 100 and 450
#   b  300 frames, 8 bits per pixel, double size with scan lines, one frame
#      skipped in two: captures, a sound-file (.snd) recording, a state save
#   c  the state of run a at frame 100 loaded after frame 20, 16 bits per
#      pixel, rows bottom-up: captures, a raw recording, a state save
# plus battery files and the host's log (its fps line left out). With a
# reference folder made the same way by another build (the one before the
# change), every file is compared byte for byte.
#
# usage: tools/bench-famicom-outputs.sh BUILD_DIR OUT_DIR [REFERENCE_DIR]
#   BUILD_DIR      a built tree with the targets vesk-headless and
#                  famicom_test_roms (cc65 installed); VESK_HEADLESS
#                  overrides the host's path
#   OUT_DIR        made anew for this run's files
#   REFERENCE_DIR  an OUT_DIR of an earlier run: exit status 1 when any file
#                  differs, is missing or is new
set -euo pipefail
check=bench-famicom-outputs
targets="vesk-headless famicom_test_roms"
# shellcheck source=tools/outputs-lib.sh
. "$(dirname "$0")/outputs-lib.sh"

programs() {   # BUILD: its assembled test programs, and nestest
    roms=$1/tests/famicom/roms
    [ -f "$roms/cpu_busy.nes" ] || outputs_build_first "$1"
    # nestest: unpacked into the build tree, or the shared test data beside the sources.
    nestest=$1/testdata/nes/nestest/nestest.nes
    [ -f "$nestest" ] || nestest=$tools_dir/../../shared/testdata/nes/nestest/nestest.nes
}

runs() {   # OUT
    local out=$1 game name pads
    pads="--pad 30:1:0x08 --pad 40:1:0 --pad 90:1:0x20 --pad 100:1:0 --pad 150:1:0x01 --pad 160:1:0x90
          --pad 300:2:0x41 --pad 330:1:0x04 --pad 340:1:0 --pad 350:2:0"
    for game in "$roms"/*.nes; do
        name=$(basename "$game" .nes)
        # shellcheck disable=SC2046,SC2086
        run_way "$out/$name-a" "$game" --frames 600 $pads $(captures c%d.bmp 2 61 241 599) \
            --record 10:400:.wav --save-state 100:.st1 --save-state 450:.st2
        # shellcheck disable=SC2046,SC2086
        run_way "$out/$name-b" "$game" --frames 300 $pads --depth 8 --screen 2xs --skip 1 \
            $(captures c%d.bmp 2 61 241) --record 5:250:.snd --save-state 299:.st1
        mkdir -p "$out/$name-c"
        cp "$out/$name-a/g.st1" "$out/$name-c/g.st1"
        # shellcheck disable=SC2046,SC2086
        run_way "$out/$name-c" "$game" --frames 400 $pads --depth 16 --bottom-up --load-state 20:.st1 \
            $(captures c%d.bmp 50 399) --record 30:390:.raw --save-state 395:.st3
    done
    if [ -f "$nestest" ]; then
        # shellcheck disable=SC2046
        run_way "$out/nestest" "$nestest" --frames 510 --pad 20:1:0x08 --pad 25:1:0 --pad 200:1:0x20 \
            --pad 205:1:0 --pad 210:1:0x08 --pad 215:1:0 $(captures c%d.bmp 19 199 499) --save-state 495:.st1 \
            --record 2:490:.wav
    fi
}

outputs_against_reference "$@"
