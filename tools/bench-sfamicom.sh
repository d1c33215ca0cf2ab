#!/bin/sh
# Emulated frames per second of the Super Famicom machine through the
# headless host, which also converts every picture (32 bits per pixel) and
# makes every frame's sound:
#   picture: tests/sfamicom/asm/picture.s, layer 1 and sprites drawn on every
#            line, the processor waiting for the NMI (WAI) between frames
#   bench:   the same picture with the processor busy all frame (16-bit
#            arithmetic, indexed stores, the multiplier)
#
# usage: tools/bench-sfamicom.sh [BUILD_DIR] [FRAMES]
#   BUILD_DIR  a configured and built tree (default: build); it needs the
#              targets vesk-headless and sfamicom_test_roms (cc65 installed)
#   FRAMES     emulated frames per run (default 3000); three runs of each
set -eu
build=${1:-build}
frames=${2:-3000}
headless=${VESK_HEADLESS:-$build/tools/vesk-headless}
roms=$build/tests/sfamicom/roms
if [ ! -x "$headless" ] || [ ! -f "$roms/picture.sfc" ] || [ ! -f "$roms/bench.sfc" ]; then
    echo "bench-sfamicom: build vesk-headless and sfamicom_test_roms in $build first" >&2
    echo "  cmake --build $build --target vesk-headless sfamicom_test_roms" >&2
    exit 1
fi
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
for program in picture bench; do
    for run in 1 2 3; do
        printf '%s: ' "$program"
        "$headless" --frames "$frames" --machine 4 --depth 32 --base "$work/bench" "$roms/$program.sfc" 2>/dev/null | tail -n 1
    done
done
