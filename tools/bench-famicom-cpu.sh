#!/bin/sh
# Emulated frames per second of the Famicom machine running a program that
# keeps the processor busy (tests/famicom/asm/cpu_busy.s, picture off),
# through the headless host, which also converts every picture and makes
# every frame's sound.
#
# usage: tools/bench-famicom-cpu.sh [BUILD_DIR] [FRAMES]
#   BUILD_DIR  a configured and built tree (default: build); it needs the
#              targets vesk-headless and famicom_test_roms (cc65 installed)
#   FRAMES     emulated frames per run (default 6000); three runs are made
set -eu
build=${1:-build}
frames=${2:-6000}
headless=$build/tools/vesk-headless
rom=$build/tests/famicom/roms/cpu_busy.nes
if [ ! -x "$headless" ] || [ ! -f "$rom" ]; then
    echo "bench-famicom-cpu: build vesk-headless and famicom_test_roms in $build first" >&2
    echo "  cmake --build $build --target vesk-headless famicom_test_roms" >&2
    exit 1
fi
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
for run in 1 2 3; do
    "$headless" --frames "$frames" --base "$work/bench" "$rom" 2>/dev/null | tail -n 1
done
