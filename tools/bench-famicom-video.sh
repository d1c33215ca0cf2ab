#!/bin/sh
# Emulated frames per second of the Famicom machine with the picture on:
# background over two name tables and 64 sprites, through the headless host,
# which also converts every picture (32 bits per pixel) and makes every
# frame's sound.
#   batch: tests/famicom/asm/video_bench.s, the frame drawn in one batch
#   split: tests/famicom/asm/video_scene.s, which polls the status register
#          for its sprite-0 split, so every line is drawn on its own
#
# usage: tools/bench-famicom-video.sh [BUILD_DIR] [FRAMES]
#   BUILD_DIR  a configured and built tree (default: build); it needs the
#              targets vesk-headless and famicom_test_roms (cc65 installed)
#   FRAMES     emulated frames per run (default 6000); three runs of each
set -eu
build=${1:-build}
frames=${2:-6000}
headless=${VESK_HEADLESS:-$build/tools/vesk-headless}
roms=$build/tests/famicom/roms
if [ ! -x "$headless" ] || [ ! -f "$roms/video_bench.nes" ] || [ ! -f "$roms/video_scene.nes" ]; then
    echo "bench-famicom-video: build vesk-headless and famicom_test_roms in $build first" >&2
    echo "  cmake --build $build --target vesk-headless famicom_test_roms" >&2
    exit 1
fi
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
for program in video_bench video_scene; do
    for run in 1 2 3; do
        printf '%s: ' "$program"
        "$headless" --frames "$frames" --depth 32 --base "$work/bench" "$roms/$program.nes" 2>/dev/null | tail -n 1
    done
done
