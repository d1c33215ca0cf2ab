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
if [ $# -lt 2 ]; then
    sed -n '2,/^set -e/p' "$0" | sed '$d; s/^# \{0,1\}//'
    exit 2
fi
build=$1
out=$(realpath -m "$2")
reference=${3:-}
headless=$(realpath "${VESK_HEADLESS:-$build/tools/vesk-headless}")
roms=$build/tests/famicom/roms
source_dir=$(cd "$(dirname "$0")/.." && pwd)
# nestest: unpacked into the build tree, or the shared test data beside the sources.
nestest=$build/testdata/nes/nestest/nestest.nes
[ -f "$nestest" ] || nestest=$source_dir/../shared/testdata/nes/nestest/nestest.nes
if [ ! -x "$headless" ] || [ ! -f "$roms/cpu_busy.nes" ]; then
    echo "bench-famicom-outputs: build vesk-headless and famicom_test_roms in $build first" >&2
    echo "  cmake --build $build --target vesk-headless famicom_test_roms" >&2
    exit 1
fi
rm -rf "$out"
mkdir -p "$out"

# run NAME GAME ARGS...: the game runs in its own folder with side files
# there; the log keeps every line but the fps line, with the folder's name
# replaced so that two output folders compare equal.
run() {
    local name=$1 game=$2
    shift 2
    mkdir -p "$out/$name"
    cp "$game" "$out/$name/game.nes"
    local status=0
    (cd "$out/$name" && "$headless" --base "$out/$name/g" "$@" game.nes > log.txt 2> errors.txt) || status=$?
    echo "exit status $status" >> "$out/$name/log.txt"
    sed -i "/ fps\$/d; s|$out|OUT|g" "$out/$name/log.txt" "$out/$name/errors.txt"
    rm -f "$out/$name/game.nes"
}

pads="--pad 30:1:0x08 --pad 40:1:0 --pad 90:1:0x20 --pad 100:1:0 --pad 150:1:0x01 --pad 160:1:0x90
      --pad 300:2:0x41 --pad 330:1:0x04 --pad 340:1:0 --pad 350:2:0"
for game in "$roms"/*.nes; do
    name=$(basename "$game" .nes)
    a=$out/$name-a b=$out/$name-b c=$out/$name-c
    mkdir -p "$a" "$b" "$c"
    # shellcheck disable=SC2086
    run "$name-a" "$game" --frames 600 $pads --capture "2:$a/c2.bmp" --capture "61:$a/c61.bmp" \
        --capture "241:$a/c241.bmp" --capture "599:$a/c599.bmp" --record 10:400:.wav \
        --save-state 100:.st1 --save-state 450:.st2
    # shellcheck disable=SC2086
    run "$name-b" "$game" --frames 300 $pads --depth 8 --screen 2xs --skip 1 --capture "2:$b/c2.bmp" \
        --capture "61:$b/c61.bmp" --capture "241:$b/c241.bmp" --record 5:250:.snd --save-state 299:.st1
    cp "$a/g.st1" "$c/g.st1"
    # shellcheck disable=SC2086
    run "$name-c" "$game" --frames 400 $pads --depth 16 --bottom-up --load-state 20:.st1 \
        --capture "50:$c/c50.bmp" --capture "399:$c/c399.bmp" --record 30:390:.raw --save-state 395:.st3
done
if [ -f "$nestest" ]; then
    n=$out/nestest
    mkdir -p "$n"
    run nestest "$nestest" --frames 510 --pad 20:1:0x08 --pad 25:1:0 --pad 200:1:0x20 --pad 205:1:0 \
        --pad 210:1:0x08 --pad 215:1:0 --capture "19:$n/c19.bmp" --capture "199:$n/c199.bmp" \
        --capture "499:$n/c499.bmp" --save-state 495:.st1 --record 2:490:.wav
fi
count=$(find "$out" -type f | wc -l)
echo "bench-famicom-outputs: $count files in $out"

[ -n "$reference" ] || exit 0
reference=$(realpath "$reference")
differences=0
while IFS= read -r file; do
    if [ ! -f "$out/$file" ]; then
        echo "missing: $file"
        differences=$((differences + 1))
    elif ! cmp -s "$reference/$file" "$out/$file"; then
        echo "differs: $file"
        differences=$((differences + 1))
    fi
done < <(cd "$reference" && find . -type f | sort)
while IFS= read -r file; do
    if [ ! -f "$reference/$file" ]; then
        echo "new: $file"
        differences=$((differences + 1))
    fi
done < <(cd "$out" && find . -type f | sort)
if [ "$differences" -ne 0 ]; then
    echo "bench-famicom-outputs: $differences of the files differ from $reference"
    exit 1
fi
echo "bench-famicom-outputs: every file equals its reference in $reference"
