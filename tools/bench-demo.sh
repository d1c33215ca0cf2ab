#!/usr/bin/env bash
# Benchmark: the demo game unthrottled through the headless host, in play
# all the time (run is held, so a game over starts the next game at once).
# Prints the host's frame rate for a few picture formats.
#
#   tools/bench-demo.sh [FRAMES]        (default 60000)
#
# The host is $VESK_HEADLESS, else the newest build*/tools/vesk-headless.
set -euo pipefail

root=$(cd "$(dirname "$0")/.." && pwd)
frames=${1:-60000}
host=${VESK_HEADLESS:-}
if [ -z "$host" ]; then
    host=$(ls -t "$root"/build*/tools/vesk-headless 2>/dev/null | head -n 1 || true)
fi
if [ -z "$host" ] || [ ! -x "$host" ]; then
    echo "bench-demo: no vesk-headless found; build it or set VESK_HEADLESS" >&2
    exit 1
fi

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

run() {
    local label=$1
    shift
    local line
    line=$("$host" --frames "$frames" --pad 1:1:8 --base "$work/demo" "$@" | tail -n 1)
    printf 'demo %-16s %s\n' "$label" "$line"
}

run "32-bit 1x" --depth 32 --screen 1x
run "32-bit 2x" --depth 32 --screen 2x
run "16-bit 2xs" --depth 16 --screen 2xs
run "8-bit 1x" --depth 8 --screen 1x
# Sound made up to 8 frames late, as a sound device with a buffer lets it be.
run "32-bit 1x lag 8" --depth 32 --screen 1x --sound-lag 8
