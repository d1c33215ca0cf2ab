#!/usr/bin/env bash
# Runs the same programs of each MACHINE through two builds of vesk-headless
# and compares everything a player or a test can observe byte for byte:
# pictures (several depths and sizes, rows bottom-up, frame skipping), WAV,
# raw and sound-file recordings, state files saved and loaded mid-run,
# battery files and the host's log (its fps line left out). For speed work:
# the old build is the reference, nothing a player can see may change. Each
# program's outputs are reported identical or different, with the files that
# differ, are missing or are new.
#
# The programs, built here from tools/programs (cc65, python3) or taken from
# the new build's tree (its test programs):
#   famicom   the assembled test programs (tests/famicom/asm, the target
#             famicom_test_roms), nestest (the test data), the detailed
#             picture of bench-peer.sh; three ways each: a 600 frames, 32 bits
#             per pixel, captures, a WAV recording, states after frames 100
#             and 450; b 300 frames, 8 bits per pixel, double size with scan
#             lines, one frame skipped in two, a sound file, a state; c the
#             state of a at frame 100 loaded after frame 20, 16 bits per
#             pixel, rows bottom-up, a raw recording, a state; pad changes
#   gameboy   the busy program (bank switches, sound, timer), the four LCD
#             programs (batch and split, mono and colour), the timing
#             corners (HALT loops with VBlank, LCD status, LYC and timer
#             interrupts; LY and DIV polling; LY written every slice or once
#             a frame; colour with double speed, H-blank and general VRAM
#             transfers, palette writes, VRAM and work RAM banks; every sound
#             channel with PCM bursts and serial transfers; EI, DI, HALT and
#             RETI corners; the LCD switched off and on with DIV, TIMA and
#             TMA writes and OAM DMA), the detailed pictures (colour, mono),
#             each five ways (sound, states, captures, a state loaded with
#             a sound file at 8 bits per pixel, 16 bits double size); and
#             RANDOM_PROGRAMS programs of random register writes, interrupt
#             control, STOP and bank writes, with states and a capture
#   pcengine  a card that keeps every part busy (timer, raster and
#             vertical-blank interrupts, the ADPCM voice and its interrupt,
#             the sound generator's waves, noise and direct samples, pads,
#             block transfers, SET in a busy loop so that ticks and
#             interrupts fall between SET and its instruction, PLP of a T
#             bit, decimal arithmetic, an idle loop), the busy cards (display
#             off and on), the display cards (batch and split), a card whose
#             code runs across the end of a window, the detailed picture and
#             the assembled test program huc6280_extras
#   sfamicom  128 sprites moved every frame (DMA into the sprite table in the
#             NMI, y bytes rewritten through $2104 in the middle of the
#             frame, scroll and sprite name select changed there too); the
#             frame counters (idle, busy) and the detailed picture of
#             bench-peer.sh; 16 random 64 KB programs (random bytes, or
#             random instructions whose operands lean to the I/O registers
#             and work RAM) after a start that fills VRAM, palette and sprite
#             table with noise and turns the NMI on; the assembled test
#             programs picture and bench. Each program runs, then a second
#             run loads a state of the first; four of them also with frame
#             skipping, other depths, double size and rows bottom-up
# State files hold the machines' memories and registers, so a difference in
# any instruction's result shows.
#
# usage: tools/compare-outputs.sh MACHINE... OLD_BUILD NEW_BUILD
#   MACHINE    famicom, gameboy, pcengine, sfamicom, or all
#   OLD_BUILD, NEW_BUILD  built trees with tools/vesk-headless (VESK_OLD_HEADLESS
#              and VESK_NEW_HEADLESS override the hosts' paths); the new one
#              also with the test programs (cmake --build NEW_BUILD), which
#              join the set when they are there
# environment: RANDOM_PROGRAMS=100 (how many random Game Boy programs)
# exit status: 0 all outputs identical, 1 any differ, 2 bad arguments
set -euo pipefail

usage() {
    sed -n '2,/^set -e/p' "$0" | sed '$d; s/^# \{0,1\}//'
    exit 2
}

[ $# -ge 3 ] || usage
machines=()
while [ $# -gt 2 ]; do
    case $1 in
        famicom | gameboy | pcengine | sfamicom) machines+=("$1") ;;
        all) machines+=(famicom gameboy pcengine sfamicom) ;;
        *) echo "compare-outputs: no such machine: $1" >&2; usage ;;
    esac
    shift
done
old=${VESK_OLD_HEADLESS:-$1/tools/vesk-headless}
new=${VESK_NEW_HEADLESS:-$2/tools/vesk-headless}
build=$2
for side in "$old" "$new"; do
    if [ ! -x "$side" ]; then
        echo "compare-outputs: $side is missing (cmake --build BUILD --target vesk-headless)" >&2
        exit 1
    fi
done
old=$(realpath "$old")
new=$(realpath "$new")
for tool in ca65 ld65 python3 cmp; do
    if ! command -v "$tool" > /dev/null; then
        echo "compare-outputs: $tool is needed (packages cc65, python3, diffutils)" >&2
        exit 1
    fi
done

sources=$(cd "$(dirname "$0")" && pwd)/programs
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
programs=$work/programs

# ---- Running a program --------------------------------------------------------

# captures FORMAT FRAME...: a --capture of each frame into the file named by
# the printf format FORMAT (given the frame), in the run's folder.
captures() {
    local format=$1 frame
    shift
    for frame; do
        # shellcheck disable=SC2059
        printf -- "--capture %d:$format " "$frame" "$frame"
    done
}

# run_way DIR GAME OPTION...: GAME runs with the options through $headless in
# DIR, its side files (battery file, states, recordings) at DIR/g.*. Runs in
# the same DIR share them, as a player's runs share a game's files. Standard
# output and error are added to DIR/log.txt and DIR/errors.txt with the exit
# status, the fps line left out, the paths of the output and work folders
# replaced, and a capture's "Writing to" line with the file's name left out
# (a host writes it straight to the file or through the base path; the
# pictures themselves are compared), so that the logs of two builds compare
# equal. A game from
# outside the work folder (a build tree's) runs from a copy in DIR: its
# path differs from build to build.
run_way() {
    local dir=$1 game=$2 copy="" status=0
    shift 2
    mkdir -p "$dir"
    case $game in
        "$work"/*) ;;
        *)
            copy=game.${game##*.}
            cp "$game" "$dir/$copy"
            game=$copy ;;
    esac
    (cd "$dir" && "$headless" --base "$dir/g" "$@" "$game" >> log.txt 2>> errors.txt) || status=$?
    echo "exit status $status" >> "$dir/log.txt"
    sed -i "/ fps\$/d; s|$root|OUT|g; s|$work|WORK|g; s|^\(  Writing to \).*\.bmp\$|\1a capture|" \
        "$dir/log.txt" "$dir/errors.txt"
    [ -z "$copy" ] || rm -f "$dir/$copy"
    [ "$status" -eq 0 ] || echo "${dir#"$root"/}: exit status $status" >> "$root.failures"
}

# ---- Famicom ------------------------------------------------------------------

famicom_programs() {
    local roms=$build/tests/famicom/roms nestest=$build/testdata/nes/nestest/nestest.nes
    mkdir -p "$programs/famicom"
    if [ -d "$roms" ]; then
        cp "$roms"/*.nes "$programs/famicom/"
    else
        echo "compare-outputs: no Famicom test programs in $build (target famicom_test_roms)" >&2
    fi
    # nestest: unpacked into the build tree, or the shared test data beside the sources.
    [ -f "$nestest" ] || nestest=$sources/../../../shared/testdata/nes/nestest/nestest.nes
    [ ! -f "$nestest" ] || cp "$nestest" "$programs/famicom/nestest.nes"
    "$sources/frame-counters.sh" "$work/counters" famicom
    cp "$work/counters/famicom-detail.nes" "$programs/famicom/detail.nes"
}

famicom_runs() {   # OUT
    local out=$1 game name pads
    pads="--pad 30:1:0x08 --pad 40:1:0 --pad 90:1:0x20 --pad 100:1:0 --pad 150:1:0x01 --pad 160:1:0x90
          --pad 300:2:0x41 --pad 330:1:0x04 --pad 340:1:0 --pad 350:2:0"
    for game in "$programs"/famicom/*.nes; do
        name=$(basename "$game" .nes)
        if [ "$name" = nestest ]; then
            # shellcheck disable=SC2046
            run_way "$out/nestest/a" "$game" --frames 510 --pad 20:1:0x08 --pad 25:1:0 --pad 200:1:0x20 \
                --pad 205:1:0 --pad 210:1:0x08 --pad 215:1:0 $(captures c%d.bmp 19 199 499) \
                --save-state 495:.st1 --record 2:490:.wav
            continue
        fi
        # shellcheck disable=SC2046,SC2086
        run_way "$out/$name/a" "$game" --frames 600 $pads $(captures c%d.bmp 2 61 241 599) \
            --record 10:400:.wav --save-state 100:.st1 --save-state 450:.st2
        # shellcheck disable=SC2046,SC2086
        run_way "$out/$name/b" "$game" --frames 300 $pads --depth 8 --screen 2xs --skip 1 \
            $(captures c%d.bmp 2 61 241) --record 5:250:.snd --save-state 299:.st1
        mkdir -p "$out/$name/c"
        cp "$out/$name/a/g.st1" "$out/$name/c/g.st1"
        # shellcheck disable=SC2046,SC2086
        run_way "$out/$name/c" "$game" --frames 400 $pads --depth 16 --bottom-up --load-state 20:.st1 \
            $(captures c%d.bmp 50 399) --record 30:390:.raw --save-state 395:.st3
    done
}

# ---- Game Boy -----------------------------------------------------------------

gameboy_programs() {
    mkdir -p "$programs/gameboy" "$programs/gameboy-random"
    python3 "$sources/gameboy/busy.py" "$programs/gameboy/busy.gb"
    python3 "$sources/gameboy/video.py" "$programs/gameboy"
    python3 "$sources/gameboy/corners.py" "$programs/gameboy"
    python3 "$sources/gameboy/detail.py" "$programs/gameboy"
    python3 "$sources/gameboy/random.py" "$programs/gameboy-random" "${RANDOM_PROGRAMS:-100}"
}

gameboy_runs() {   # OUT
    local out=$1 game name pads="--pad 10:1:0x01 --pad 40:1:0x90 --pad 80:1:0x0C --pad 120:1:0"
    for game in "$programs"/gameboy/*.gb; do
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
    for game in "$programs"/gameboy-random/*.gb; do
        name=random-$(basename "$game" .gb)
        # shellcheck disable=SC2046
        run_way "$out/$name" "$game" --frames 200 --save-state 50:.s1 --save-state 120:.s2 \
            --save-state 199:.s3 $(captures c%d.bmp 150)
    done
}

# ---- PC Engine ----------------------------------------------------------------

pcengine_programs() {
    local cards=$programs/pcengine extras=$build/tests/pcengine/roms/huc6280_extras.pce
    mkdir -p "$cards"
    ca65 --cpu huc6280 -o "$work/sink.o" "$sources/pcengine/sink.s"
    ld65 -C "$sources/pcengine/card.cfg" -o "$cards/sink.pce" "$work/sink.o"
    python3 "$sources/pcengine/straddle.py" "$cards/straddle.pce"
    python3 "$sources/pcengine/busy.py" "$cards/busycpu.pce" 0x00
    python3 "$sources/pcengine/busy.py" "$cards/busydisp.pce" 0xC0
    python3 "$sources/pcengine/video.py" "$cards"
    "$sources/frame-counters.sh" "$work/counters" pcengine
    cp "$work/counters/pcengine-detail.pce" "$cards/detail.pce"
    [ ! -f "$extras" ] || cp "$extras" "$cards/"
}

pcengine_runs() {   # OUT
    local out=$1 cards=$programs/pcengine
    # shellcheck disable=SC2046
    run_way "$out/sink/a" "$cards/sink.pce" --frames 600 $(captures c%04d.bmp 2 3 60 199 300 421 450 599) \
        --record 5:595:.wav --pad 30:1:0x10 --pad 80:1:0x80 --pad 140:1:0x21 --pad 200:1:0x40 --pad 260:1:0 \
        --pad 300:1:0xFF --save-state 100:.st1 --save-state 400:.st2 --load-state 420:.st1 --save-state 500:.st3
    # shellcheck disable=SC2046
    run_way "$out/sink/16" "$cards/sink.pce" --frames 300 --depth 16 --screen 2x --skip 2 \
        $(captures c%04d.bmp 10 99 200 299) --record 1:299:.wav --pad 20:1:0x90
    run_way "$out/sink/sound" "$cards/sink.pce" --frames 200 --record 1:199:.snd --record 100:150:.raw \
        --save-state 199:.sta
    # shellcheck disable=SC2046
    run_way "$out/busycpu" "$cards/busycpu.pce" --frames 400 $(captures c%04d.bmp 2 399) --record 1:399:.wav \
        --save-state 123:.sta
    # shellcheck disable=SC2046
    run_way "$out/busydisp" "$cards/busydisp.pce" --frames 400 $(captures c%04d.bmp 2 250 399) \
        --record 1:399:.wav --save-state 250:.sta
    # shellcheck disable=SC2046
    run_way "$out/batch" "$cards/batch.pce" --frames 300 $(captures c%04d.bmp 2 150 299) --save-state 299:.sta
    # shellcheck disable=SC2046
    run_way "$out/split/a" "$cards/split.pce" --frames 300 $(captures c%04d.bmp 2 150 299) --depth 24 \
        --save-state 299:.sta
    # shellcheck disable=SC2046
    run_way "$out/split/8" "$cards/split.pce" --frames 120 $(captures c%04d.bmp 100) --depth 8 --screen 2xs \
        --bottom-up
    run_way "$out/straddle" "$cards/straddle.pce" --frames 200 --save-state 50:.st1 --save-state 199:.st2 \
        --load-state 120:.st1 --save-state 150:.st3
    # shellcheck disable=SC2046
    run_way "$out/detail/a" "$cards/detail.pce" --frames 400 $(captures c%04d.bmp 2 10 60 61 150 222 333 399) \
        --record 1:399:.wav --save-state 100:.st1 --load-state 200:.st1 --save-state 300:.st2
    # shellcheck disable=SC2046
    run_way "$out/detail/16" "$cards/detail.pce" --frames 200 --depth 16 --screen 2x --skip 1 \
        $(captures c%04d.bmp 11 101 199)
    if [ -f "$cards/huc6280_extras.pce" ]; then
        run_way "$out/extras" "$cards/huc6280_extras.pce" --frames 60 --save-state 59:.sta
    fi
}

# ---- Super Famicom ------------------------------------------------------------

sfamicom_programs() {
    local cards=$programs/sfamicom seed program
    mkdir -p "$cards"
    python3 -c 'import random, sys; r = random.Random(7); open(sys.argv[1], "wb").write(bytes(r.randrange(256) for _ in range(0x4000)))' "$work/noise.bin"
    ca65 --cpu 65816 --bin-include-dir "$work" -o "$work/sprites.o" "$sources/sfamicom/sprites.s"
    ld65 -C "$sources/sfamicom/lorom32.cfg" -o "$cards/sprites.smc" "$work/sprites.o"
    ca65 --cpu 65816 -o "$work/randhost.o" "$sources/sfamicom/randhost.s"
    ld65 -C "$sources/sfamicom/lorom64.cfg" -o "$work/randhost.bin" "$work/randhost.o"
    "$sources/frame-counters.sh" "$work/counters" sfamicom
    for program in idle busy detail; do
        cp "$work/counters/sfamicom-$program.sfc" "$cards/count-$program.smc"
    done
    mv "$cards/count-detail.smc" "$cards/detail.smc"
    for seed in 1 2 3 4 5 6 7 8; do
        python3 "$sources/sfamicom/random.py" "$seed" bytes "$cards/random-bytes$seed.smc" "$work/randhost.bin"
        python3 "$sources/sfamicom/random.py" $((seed + 100)) stream "$cards/random-stream$seed.smc" \
            "$work/randhost.bin"
    done
    for program in picture bench; do
        if [ -f "$build/tests/sfamicom/roms/$program.sfc" ]; then
            cp "$build/tests/sfamicom/roms/$program.sfc" "$cards/$program.smc"
        fi
    done
}

# Every program's runs share its folder and so its battery file: the second
# run loads a state of the first, the variants follow on.
sfamicom_runs() {   # OUT
    local out=$1 program name variant tag
    for program in "$programs"/sfamicom/*.smc; do
        name=$(basename "$program" .smc)
        # shellcheck disable=SC2046
        run_way "$out/$name" "$program" --machine 4 --frames 400 --pad 5:1:0x80 --pad 60:1:0x40 \
            --pad 120:1:0x03 --pad 200:1:0 $(captures f%d.bmp 2 3 50 137 251 399) --save-state 100:.s100 \
            --save-state 300:.s300 --save-state 398:.s398 --record 20:60:.wav
        # shellcheck disable=SC2046
        run_way "$out/$name" "$program" --machine 4 --frames 120 --load-state 5:.s100 \
            $(captures l%d.bmp 7 8 60 119) --save-state 100:.l100
    done
    for name in sprites detail random-stream1 random-stream2 random-bytes3; do
        for variant in "--skip 1 --depth 16" "--skip 2 --depth 8" "--depth 24 --screen 2xs" "--bottom-up --screen 2x"; do
            tag=$(echo "$variant" | tr -d ' -')
            # shellcheck disable=SC2046,SC2086
            run_way "$out/$name" "$programs/sfamicom/$name.smc" --machine 4 --frames 200 $variant --pad 30:1:0x80 \
                $(captures "$tag-f%d.bmp" 2 3 4 5 6 7 99 100 101 150) --save-state 120:.$tag
        done
    done
}

# ---- Both builds, compared ------------------------------------------------------

# side HEADLESS OUT: every run of every machine into OUT/MACHINE/PROGRAM; the
# runs that ended with a status other than 0 are listed on standard error.
side() {
    local headless=$1 root=$2 machine
    rm -f "$root.failures"
    for machine in "${machines[@]}"; do
        "${machine}_runs" "$root/$machine"
    done
    if [ -f "$root.failures" ]; then
        echo "compare-outputs: runs that ended with a status other than 0 ($headless):" >&2
        sed 's/^/  /' "$root.failures" >&2
    fi
}

# compare_program PROGRAM: the line of a program (a folder below both sides),
# and one for every file that differs, is missing from the new side or is
# new there, with the first lines of a log that differ; status 1 when any.
compare_program() {
    local program=$1 reference=$work/old/$1 out=$work/new/$1 file lines="" count=0 files
    while IFS= read -r file; do
        if [ ! -f "$out/$file" ]; then
            lines+="    missing: $file"$'\n'
            count=$((count + 1))
        elif ! cmp -s "$reference/$file" "$out/$file"; then
            lines+="    differs: $file"$'\n'
            case $file in
                *.txt) lines+=$(diff "$reference/$file" "$out/$file" | sed -n '1,12s/^/        /p' || true)$'\n' ;;
            esac
            count=$((count + 1))
        fi
    done < <(cd "$reference" 2> /dev/null && find . -type f | sed 's|^\./||' | sort)
    while IFS= read -r file; do
        if [ ! -f "$reference/$file" ]; then
            lines+="    new: $file"$'\n'
            count=$((count + 1))
        fi
    done < <(cd "$out" 2> /dev/null && find . -type f | sed 's|^\./||' | sort)
    files=$(find "$reference" "$out" -type f 2> /dev/null | sed "s|^$work/[a-z]*/||" | sort -u | wc -l)
    if [ "$count" -eq 0 ]; then
        echo "$program: identical ($files files)"
        return 0
    fi
    echo "$program: different ($count of $files files)"
    printf '%s' "$lines"
    return 1
}

for machine in "${machines[@]}"; do
    "${machine}_programs"
done
side "$old" "$work/old" &
old_side=$!
side "$new" "$work/new" &
new_side=$!
wait "$old_side" "$new_side"

differing=0
total=0
for machine in "${machines[@]}"; do
    while IFS= read -r program; do
        total=$((total + 1))
        compare_program "$machine/$program" || differing=$((differing + 1))
    done < <(find "$work/old/$machine" "$work/new/$machine" -mindepth 1 -maxdepth 1 -type d -printf '%f\n' | sort -u)
done
if [ "$differing" -gt 0 ]; then
    echo "compare-outputs: $differing of $total programs differ between the old and the new build" >&2
    exit 1
fi
echo "compare-outputs: all $total programs identical between the old and the new build"
