#!/usr/bin/env bash
# Builds the XML library's libFuzzer target with clang (AddressSanitizer and
# UndefinedBehaviorSanitizer on) and runs it for a bounded time.
#   tests/xml/run-fuzz.sh [seconds] [build-dir]
# Exits non-zero when the target crashes, leaks or reads out of bounds, or
# when it cannot be built. Needs the Debian packages clang and libclang-rt-14-dev.
set -euo pipefail
root="$(cd "$(dirname "$0")/../.." && pwd)"
seconds="${1:-60}"
build="${2:-$root/build-fuzz}"
cxx="${CLANGXX:-clang++}"

mkdir -p "$build/xml-fuzz-corpus" "$build/xml-fuzz-artifacts"
"$cxx" -std=c++20 -g -O1 -fno-omit-frame-pointer \
    -fsanitize=fuzzer,address,undefined -fno-sanitize-recover=undefined \
    -I"$root/xml" "$root"/xml/*.cpp "$root/tests/xml/fuzz_docobject.cpp" \
    -o "$build/xml_fuzz_docobject"

# Seeds: a few small documents of the kinds the application reads.
seeds="$build/xml-fuzz-seeds"
mkdir -p "$seeds"
printf '<?xml version="1.0"?>\n<cdromimage>\n  <track id="1" address="0" src="a.iso" type="data"/>\n  <track id="2" address="1200" src="b.wav" type="audio"/>\n</cdromimage>\n' > "$seeds/cdimage.xml"
printf '<?xml version="1.0"?>\n<vesk>\n\t<locale name="en" default="true"><options><screen size="2"/></options><!-- c --><menu name="File"><item name="Open"/><menusepalator/></menu></locale>\n</vesk>\n' > "$seeds/settings.xml"
printf '<?xml version="1.0"?><?pi x?><!DOCTYPE a [<!x>]><a b = "c"><![CDATA[<&>]]>text<e/></a >' > "$seeds/kinds.xml"

export ASAN_OPTIONS="halt_on_error=1:detect_leaks=1${ASAN_OPTIONS:+:$ASAN_OPTIONS}"
export UBSAN_OPTIONS="halt_on_error=1:print_stacktrace=1${UBSAN_OPTIONS:+:$UBSAN_OPTIONS}"
"$build/xml_fuzz_docobject" -max_total_time="$seconds" -timeout=10 -rss_limit_mb=2048 -max_len=65536 \
    -print_final_stats=1 -artifact_prefix="$build/xml-fuzz-artifacts/" \
    "$build/xml-fuzz-corpus" "$seeds"
