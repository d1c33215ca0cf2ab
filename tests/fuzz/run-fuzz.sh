#!/usr/bin/env bash
# Builds the libFuzzer targets of tests/fuzz with clang (everything under
# AddressSanitizer and UndefinedBehaviorSanitizer) and runs them all at once,
# each for a bounded time.
#   tests/fuzz/run-fuzz.sh [seconds] [build-dir] [name-regex]
# seconds     time of each target (default 60)
# build-dir   the clang build folder (default build-fuzzers); its
#             fuzz-corpus/<target> keeps what the targets found between runs,
#             fuzz-artifacts/ the inputs that failed, fuzz-logs/ their output
# name-regex  only the targets whose names match (default: all)
# VESK_FUZZ_JOBS limits how many run at the same time (default: all of them);
# VESK_FUZZ_BUILD_JOBS the build's jobs.
# Exits non-zero when a target crashes, leaks, hits undefined behaviour, takes
# more than 10 s over one input or fails its own check, or when the targets
# cannot be built. Needs clang and libclang-rt-14-dev (scripts/install-deps).
set -euo pipefail
root="$(cd "$(dirname "$0")/../.." && pwd)"
seconds="${1:-60}"
build="${2:-build-fuzzers}"
only="${3:-.}"
case "$build" in /*) ;; *) build="$root/$build" ;; esac

mkdir -p "$build"
CC="${CC_FUZZ:-clang}" CXX="${CXX_FUZZ:-clang++}" cmake -S "$root" -B "$build" -G Ninja \
    -DCMAKE_BUILD_TYPE=RelWithDebInfo -DVESK_BUILD_FUZZERS=ON -DVESK_BUILD_TESTS=OFF > "$build/configure.log" 2>&1 ||
    { cat "$build/configure.log"; exit 1; }
cmake --build "$build" -j "${VESK_FUZZ_BUILD_JOBS:-$(nproc)}"

list="$build/tests/fuzz/fuzzers.txt"
mkdir -p "$build/fuzz-corpus" "$build/fuzz-artifacts" "$build/fuzz-logs"
export ASAN_OPTIONS="halt_on_error=1:detect_leaks=1${ASAN_OPTIONS:+:$ASAN_OPTIONS}"
export UBSAN_OPTIONS="halt_on_error=1:print_stacktrace=1${UBSAN_OPTIONS:+:$UBSAN_OPTIONS}"

names=()
jobs="${VESK_FUZZ_JOBS:-0}"
while read -r name seeds options; do
    [[ -n "$name" && "$name" =~ $only ]] || continue
    if [[ "$jobs" -gt 0 ]]; then
        while [[ "$(jobs -rp | wc -l)" -ge "$jobs" ]]; do wait -n || true; done
    fi
    mkdir -p "$build/fuzz-corpus/$name"
    rm -f "$build/fuzz-logs/$name.rc"
    (
        status=0
        # shellcheck disable=SC2086 # the target's own options, split on purpose
        "$build/tests/fuzz/$name" -max_total_time="$seconds" -timeout=10 -rss_limit_mb=2560 \
            -print_final_stats=1 -artifact_prefix="$build/fuzz-artifacts/$name-" $options \
            "$build/fuzz-corpus/$name" "$seeds" > "$build/fuzz-logs/$name.log" 2>&1 || status=$?
        echo "$status" > "$build/fuzz-logs/$name.rc"
    ) &
    names+=("$name")
done < "$list"
wait

if [[ "${#names[@]}" -eq 0 ]]; then
    echo "fuzz: no target matches '$only'"
    exit 1
fi
failed=0
for name in "${names[@]}"; do
    log="$build/fuzz-logs/$name.log"
    status="$(cat "$build/fuzz-logs/$name.rc" 2>/dev/null || echo lost)"
    if [[ "$status" == 0 ]]; then
        runs="$(sed -n 's/^stat::number_of_executed_units: *//p' "$log")"
        echo "fuzz: $name: ${runs:-?} inputs in ${seconds} s, nothing found"
    else
        failed=1
        echo "fuzz: $name FAILED with status $status (log $log, inputs in $build/fuzz-artifacts/):"
        grep -a -v '^#[0-9]' "$log" | tail -n 60
    fi
done
exit "$failed"
