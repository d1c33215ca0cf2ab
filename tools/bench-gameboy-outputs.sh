#!/usr/bin/env bash
# The companion of the Game Boy benchmarks: everything a player or a test can
# observe of a set of runs, kept as files, so that a speed change can be shown
# to change none of it. The programs are built here (python3): the busy
# program of bench-gameboy.sh, the four of bench-gameboy-video.sh, the
# detailed program of bench-peer.sh (tools/programs/gameboy/detail.py), programs
# (tools/programs/gameboy) for the machine's timing corners (HALT loops with
# VBlank, LCD status, LYC and timer interrupts; LY and DIV polling; LY written
# every slice or once a frame; colour with double speed, H-blank and general
# VRAM transfers, palette writes, VRAM and work RAM banks; every sound channel
# with PCM bursts and serial transfers; EI, DI, HALT and RETI corners; the LCD
# switched off and on with DIV, TIMA and TMA writes and OAM DMA), and RANDOM
# programs of random register writes, interrupt control, STOP and bank writes.
# Each of the first set runs four ways through vesk-headless:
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
check=bench-gameboy-outputs
# shellcheck source=tools/outputs-lib.sh
. "$(dirname "$0")/outputs-lib.sh"
outputs_need python3

# shellcheck disable=SC2016  # (the opening lines of here-documents, as written)
programs() {
    mkdir -p "$work/roms" "$work/random"
    # The benchmark programs, taken from the benchmark scripts.
    heredoc bench-gameboy.sh 'python3 - "$work/busy.gb"' > "$work/busy.py"
    python3 "$work/busy.py" "$work/roms/busy.gb"
    heredoc bench-gameboy-video.sh 'python3 - "$work"' > "$work/video.py"
    python3 "$work/video.py" "$work/roms"
    python3 "$sources/gameboy/corners.py" "$work/roms"
    python3 "$sources/gameboy/detail.py" "$work/roms"
    python3 "$sources/gameboy/random.py" "$work/random" "${RANDOM_PROGRAMS:-100}"
}

runs() {   # OUT
    local out=$1 game name pads="--pad 10:1:0x01 --pad 40:1:0x90 --pad 80:1:0x0C --pad 120:1:0"
    for game in "$work"/roms/*.gb; do
        name=$(basename "$game" .gb)
        # shellcheck disable=SC2086
        run_way "$out/$name/a-sound" "$game" --frames 300 --seed 7 $pads --record 20:280:.wav
        # shellcheck disable=SC2086
        run_way "$out/$name/a-states" "$game" --frames 300 --seed 7 $pads --save-state 100:.st1 \
            --save-state 250:.st2 --save-state 251:.st3
        # shellcheck disable=SC2046,SC2086
        run_way "$out/$name/c" "$game" --frames 300 --seed 7 $pads $(captures c%d.bmp 30 150 299)
        # shellcheck disable=SC2046
        run_way "$out/$name/b" "$game" --frames 260 --seed 9 --depth 8 --skip 1 --pad 5:1:0x21 \
            --save-state 50:.st1 --load-state 120:.st1 --save-state 150:.st2 --record 160:255:.snd \
            $(captures c%d.bmp 258)
        # shellcheck disable=SC2046
        run_way "$out/$name/d" "$game" --frames 100 --screen 2xs --depth 16 $(captures c%d.bmp 99)
    done
    for game in "$work"/random/*.gb; do
        name=random/$(basename "$game" .gb)
        # shellcheck disable=SC2046
        run_way "$out/$name" "$game" --frames 200 --save-state 50:.s1 --save-state 120:.s2 \
            --save-state 199:.s3 $(captures c%d.bmp 150)
    done
}

outputs_against_reference "$@"
