#!/usr/bin/env bash
# Builds one of the XML library's libFuzzer targets with clang
# (AddressSanitizer and UndefinedBehaviorSanitizer on) and runs it for a
# bounded time.
#   tests/xml/run-fuzz.sh [seconds] [build-dir] [target]
# target: docobject (default; parsing, queries, serializing) or
# settings_roundtrip (a settings document changed and saved must read back).
# Exits non-zero when the target crashes, leaks, reads out of bounds or
# takes more than 10 s for an input, or when it cannot be built. Needs the
# Debian packages clang and libclang-rt-14-dev.
set -euo pipefail
root="$(cd "$(dirname "$0")/../.." && pwd)"
seconds="${1:-60}"
build="${2:-$root/build-fuzz}"
target="${3:-docobject}"
cxx="${CLANGXX:-clang++}"

case "$target" in
docobject) source="$root/tests/xml/fuzz_docobject.cpp"; name=xml ;;
settings_roundtrip) source="$root/tests/xml/fuzz_settings_roundtrip.cpp"; name=settings ;;
*) echo "run-fuzz.sh: unknown target $target" >&2; exit 2 ;;
esac

mkdir -p "$build/$name-fuzz-corpus" "$build/$name-fuzz-artifacts"
"$cxx" -std=c++20 -g -O1 -fno-omit-frame-pointer \
    -fsanitize=fuzzer,address,undefined -fno-sanitize-recover=undefined \
    -I"$root/xml" "$root"/xml/*.cpp "$source" \
    -o "$build/${name}_fuzz_$target"

# Seeds: a few small documents of the kinds the application reads, made here.
seeds="$build/$name-fuzz-seeds"
mkdir -p "$seeds"
if [ "$target" = docobject ]; then
    printf '<?xml version="1.0"?>\n<cdromimage>\n  <track id="1" address="0" src="a.iso" type="data"/>\n  <track id="2" address="1200" src="b.wav" type="audio"/>\n</cdromimage>\n' > "$seeds/cdimage.xml"
    printf '<?xml version="1.0"?>\n<vesk>\n\t<locale name="en" default="true"><options><screen size="2"/></options><!-- c --><menu name="File"><item name="Open"/><menusepalator/></menu></locale>\n</vesk>\n' > "$seeds/settings.xml"
    printf '<?xml version="1.0"?><?pi x?><!DOCTYPE a [<!x>]><a b = "c"><![CDATA[<&>]]>text<e/></a >' > "$seeds/kinds.xml"
else
    # The shipped settings and damaged ones, each followed by a change (an
    # option number and a value).
    change='\003xci:/a b/c.xci\000\000'
    { cat "$root/data/vesk.xcf"; printf "$change"; } > "$seeds/shipped.xcf"
    { printf '<?>x<xconfig>'; printf "$change"; } > "$seeds/text-first.xcf"
    { printf '<xconfig><locale name="en" default="true"><options><![CDATA[ keep <screensize> ]]><sound type="0"/>note<!-- c -->more<cdrom content=""/></options></locale></xconfig>tail'; printf "$change"; } > "$seeds/damaged.xcf"
fi

export ASAN_OPTIONS="halt_on_error=1:detect_leaks=1${ASAN_OPTIONS:+:$ASAN_OPTIONS}"
export UBSAN_OPTIONS="halt_on_error=1:print_stacktrace=1${UBSAN_OPTIONS:+:$UBSAN_OPTIONS}"
"$build/${name}_fuzz_$target" -max_total_time="$seconds" -timeout=10 -rss_limit_mb=2048 -max_len=65536 \
    -print_final_stats=1 -artifact_prefix="$build/$name-fuzz-artifacts/" \
    "$build/$name-fuzz-corpus" "$seeds"
