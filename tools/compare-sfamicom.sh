#!/bin/sh
# Runs the same Super Famicom programs through two builds of vesk-headless
# and compares every output byte for byte: pictures (several depths and
# sizes, frame skipping), WAV recordings, state files saved mid-run and
# loaded by a second run, battery files. For speed work: the old build is
# the reference, nothing a player can see may change. State files hold all
# of work RAM, VRAM, OAM, the palette and the registers, so a difference in
# any instruction's result shows.
#
# The programs, built here: 128 sprites moved every frame (DMA into the
# sprite table in the NMI, y bytes rewritten through $2104 in the middle of
# the frame, scroll and sprite name select changed there too); the
# frame-counting programs of bench-peer.sh (idle BRA to itself, busy
# arithmetic); 16 random 64 KB programs (random bytes, or random
# instructions whose operands lean to the I/O registers and work RAM) after
# a start that fills VRAM, palette and sprite table with noise and turns the
# NMI on. Also the assembled test programs picture and bench when the new
# build has them.
#
# usage: tools/compare-sfamicom.sh OLD_BUILD NEW_BUILD
#   each a built tree with tools/vesk-headless (VESK_OLD_HEADLESS and
#   VESK_NEW_HEADLESS override); exit status 0 when all outputs are equal
set -eu
old=${VESK_OLD_HEADLESS:-${1:?usage: compare-sfamicom.sh OLD_BUILD NEW_BUILD}/tools/vesk-headless}
new=${VESK_NEW_HEADLESS:-${2:?usage: compare-sfamicom.sh OLD_BUILD NEW_BUILD}/tools/vesk-headless}
roms=${2:-}/tests/sfamicom/roms
for tool in "$old" "$new"; do
    if [ ! -x "$tool" ]; then
        echo "compare-sfamicom: $tool is missing (cmake --build BUILD --target vesk-headless)" >&2
        exit 1
    fi
done
old=$(realpath "$old")
new=$(realpath "$new")
for tool in ca65 ld65 python3; do
    if ! command -v "$tool" > /dev/null; then
        echo "compare-sfamicom: $tool is needed (packages cc65, python3)" >&2
        exit 1
    fi
done
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
progs=$work/programs
mkdir -p "$progs"

# ---- The programs ---------------------------------------------------------------

cat > "$progs/lorom32.cfg" <<'CFG'
MEMORY {
    ROM:    start = $8000, size = $7FC0, file = %O, fill = yes;
    HEADER: start = $FFC0, size = $0020, file = %O, fill = yes;
    VECTOR: start = $FFE0, size = $0020, file = %O, fill = yes;
}
SEGMENTS {
    CODE:    load = ROM, type = ro;
    HEADER:  load = HEADER, type = ro;
    VECTORS: load = VECTOR, type = ro;
}
CFG
cat > "$progs/lorom64.cfg" <<'CFG'
MEMORY {
    ROM:    start = $8000, size = $7FC0, file = %O, fill = yes;
    HEADER: start = $FFC0, size = $0020, file = %O, fill = yes;
    VECTOR: start = $FFE0, size = $0020, file = %O, fill = yes;
    BANK1:  start = $018000, size = $8000, file = %O, fill = yes;
}
SEGMENTS {
    CODE:    load = ROM, type = ro;
    HEADER:  load = HEADER, type = ro;
    VECTORS: load = VECTOR, type = ro;
}
CFG
cat > "$progs/sprites.s" <<'ASM'
; 128 sprites moving every frame (some cut off at the
; bottom, some at the right edge, both name tables), written by DMA in the
; NMI and partly rewritten mid-frame through $2104; the layer's scroll and
; map change at a line the main loop waits for.
.p816
.smart
.segment "CODE"
reset:
    sei
    clc
    xce
    rep #$10
    sep #$20
    ldx #$01FF
    txs
    ; tiles: 16 tiles of 32 bytes of pseudo-random pattern bytes from ROM
    lda #$80
    sta $2115
    ldx #$0000
    stx $2116
    lda #$01
    sta $4300
    lda #$18
    sta $4301
    ldx #.loword(noise)
    stx $4302
    lda #^noise
    sta $4304
    ldx #$4000              ; 16 KB of noise as patterns and map
    stx $4305
    ; sprite patterns in both tables: VRAM words $4000-$7FFF
    ldx #$4000
    stx $2116
    ldx #.loword(noise)
    stx $4302
    ldx #$4000
    stx $4305
    ldx #$6000
    stx $2116
    ldx #.loword(noise)
    stx $4302
    ldx #$2000
    stx $4305
    ; palette: 256 colours from code bytes
    stz $2121
    stz $4300
    lda #$22
    sta $4301
    ldx #.loword(noise) + $1000
    stx $4302
    ldx #512
    stx $4305
    lda #$F0
    sta $2107               ; map at word $F000: zeros, a plain background
    lda #$01
    sta $210B               ; patterns at word $1000
    lda #$02
    sta $2101               ; sprites at byte $8000, name select 0
    ; sprite table in RAM at $0200: x, y, tile, attr
    ldx #$0000
:   txa
    asl
    asl
    asl
    sta $0200,x             ; x
    txa
    eor #$5A
    sta $0201,x             ; y
    txa
    sta $0202,x             ; tile
    txa
    lsr
    sta $0203,x             ; attributes: name table bit and palettes
    inx
    inx
    inx
    inx
    cpx #$0200
    bne :-
    lda #$80
    sta $4200
    cli
main:
    ; wait for line 100..110, then move a few sprites by $2104 and change the scroll
:   lda $2137
    lda $213D
    xba
    lda $213D
    xba
    rep #$20
    cmp #100
    sep #$20
    bcc :-
    lda $0020
    sta $210D
    stz $210D
    lda $0020
    lsr
    sta $210E
    stz $210E
    lda #$10
    sta $2102
    stz $2103
    ldx #$0000
:   lda $0020
    sta $2104
    adc $0201,x
    sta $2104
    lda $0202,x
    sta $2104
    lda $0203,x
    sta $2104
    inx
    cpx #$0008
    bne :-
    lda $0020
    and #$03
    asl
    asl
    asl
    ora #$02
    sta $2101               ; name select changes with the frame
    ; wait for vertical blank's end: the frame counter changes
    lda $0020
:   cmp $0020
    beq :-
    bra main

nmi:
    rep #$30
    pha
    phx
    sep #$20
    lda $4210
    inc $0020
    ; move every sprite: x += index & 3 + 1, y += 1
    ldx #$0000
:   lda $0200,x
    clc
    adc #1
    sta $0200,x
    lda $0201,x
    inc
    sta $0201,x
    inx
    inx
    inx
    inx
    cpx #$0200
    bne :-
    stz $2102
    stz $2103
    stz $4300
    lda #$04
    sta $4301
    ldx #$0200
    stx $4302
    stz $4304
    ldx #$0200
    stx $4305
    ; a raster-free change of the map address every 64 frames
    lda $0020
    and #$40
    lsr
    lsr
    lsr
    lsr
    ora #$F0
    sta $2107
    rep #$30
    plx
    pla
    rti
other:
    rti
noise:
    .incbin "noise.bin"
.segment "HEADER"
    .byte "VESK SPRITE HARNESS  "
    .byte $20, $00, $05, $00, $01, $00, $00
    .word $FFFF, $0000
.segment "VECTORS"
    .word 0, 0, other, other, other, nmi, 0, other
    .word 0, 0, other, 0, other, other, reset, other
ASM
cat > "$progs/randhost.s" <<'ASM'
; Harness host of the random programs: fills VRAM, palette and OAM from the
; noise in bank 1, turns the NMI on and jumps into the random stream at 9000.
.p816
.smart
.segment "CODE"
reset:
    sei
    clc
    xce
    rep #$10
    sep #$20
    ldx #$01FF
    txs
    lda #$80
    sta $2115
    ldx #$0000
    stx $2116
    lda #$01
    sta $4300
    lda #$18
    sta $4301
    ldx #$8000
    stx $4302
    lda #$01
    sta $4304
    ldx #$8000
    stx $4305
    ldx #$8000
    stx $4302
    lda #$01
    sta $4304
    ldx #$8000
    stx $4305
    stz $2121
    stz $4300
    lda #$22
    sta $4301
    ldx #$A000
    stx $4302
    lda #$01
    sta $4304
    ldx #512
    stx $4305
    stz $2102
    stz $2103
    lda #$04
    sta $4301
    ldx #$B000
    stx $4302
    lda #$01
    sta $4304
    ldx #544
    stx $4305
    lda $01C000
    sta $2107
    lda $01C001
    sta $210B
    lda $01C002
    sta $2101
    lda #$80
    sta $4200
    cli
    jml $009000
.segment "HEADER"
    .byte "VESK RANDOM HARNESS  "
    .byte $20, $00, $06, $00, $01, $00, $00
    .word $FFFF, $0000
.segment "VECTORS"
    .word 0, 0, 0, 0, 0, 0, 0, 0
    .word 0, 0, 0, 0, 0, 0, reset, 0
ASM
cat > "$progs/count.s" <<'ASM'
; The frame counter of bench-peer.sh: the NMI counts frames in battery RAM.
.p816
.smart
.segment "CODE"
reset:
    sei
    clc
    xce                     ; native mode
    rep #$10
    sep #$20
    ldx #$01FF
    txs
    lda #$80
    sta $2100               ; forced blank while setting up
    ldx #7
:   lda mark,x
    sta $700000,x
    dex
    bpl :-
    lda #$11
    sta $212C               ; layer 1 and sprites on the main screen
    lda #$0F
    sta $2100
    lda #$80
    sta $4200               ; NMI on
    cli
main:
.ifdef BUSY
    rep #$30
    ldx #$0000
:   txa
    clc
    adc $0030
    sta $0030
    sta $1000,x
    inx
    inx
    cpx #$0200
    bne :-
    sep #$20
.endif
    bra main
nmi:
    rep #$20
    pha
    sep #$20
    lda $4210               ; acknowledge
    rep #$20
    lda $700004
    inc
    sta $700004
    bne :+
    lda $700006
    inc
    sta $700006
:   pla
    rti
other:
    rti
mark:
    .byte "VBLK", 0, 0, 0, 0
.segment "HEADER"
    .byte "VBLK BENCH           "
    .byte $20, $02, $05, $03, $01, $00, $00   ; LoROM, ROM + RAM + battery, 32 KB, 8 KB
    .word $FFFF, $0000
.segment "VECTORS"
    .word 0, 0, other, other, other, nmi, 0, other
    .word 0, 0, other, 0, other, other, reset, other
ASM
cat > "$progs/random.py" <<'PY'
# A random program: seed, kind (bytes or stream), output, the start image.
import random, sys

def length(op, rnd):
    lo, hi = op & 0xF, op >> 4
    if op in (0x20, 0x62, 0x82, 0xF4, 0x44, 0x54, 0x4C, 0x6C, 0x7C, 0xDC, 0xFC): return 3
    if op in (0x22, 0x5C): return 4
    if op in (0x40, 0x60, 0x6B): return 1
    if lo == 0:
        if op in (0xA0, 0xC0, 0xE0): return rnd.choice((2, 3))
        return 2
    if lo in (1, 3, 5, 6, 7): return 2
    if lo == 2:
        if op == 0xA2: return rnd.choice((2, 3))
        return 2
    if lo == 4: return 2
    if lo in (8, 0xA, 0xB): return 1
    if lo == 9:
        return rnd.choice((2, 3)) if hi % 2 == 0 else 3
    if lo in (0xC, 0xD, 0xE): return 3
    return 4

IO = list(range(0x2100, 0x2123)) + [0x2137, 0x2138, 0x213B, 0x213D, 0x2140, 0x2141, 0x4200, 0x4202, 0x4203,
      0x4204, 0x4205, 0x4206, 0x4210, 0x4212, 0x4214, 0x4216, 0x4218, 0x4219] + list(range(0x4300, 0x4380))

def stream(rnd, size):
    out = bytearray()
    while len(out) < size:
        op = rnd.randrange(256)
        if op == 0xDB: op = 0xEA          # no STP: keep running
        n = length(op, rnd)
        out.append(op)
        if n == 3 and rnd.random() < 0.7:
            a = rnd.choice(IO) if rnd.random() < 0.5 else rnd.randrange(0x2000)
            out += bytes((a & 0xFF, a >> 8))
        else:
            out += bytes(rnd.randrange(256) for _ in range(n - 1))
    return out[:size]

def main():
    seed, kind, path = int(sys.argv[1]), sys.argv[2], sys.argv[3]
    rnd = random.Random(seed)
    rom = bytearray(open(sys.argv[4], 'rb').read())
    assert len(rom) == 0x10000
    code = stream(rnd, 0x7FC0 - 0x1000) if kind == 'stream' else bytes(rnd.randrange(256) for _ in range(0x6FC0))
    rom[0x1000:0x7FC0] = code
    rom[0x8000:0x10000] = bytes(rnd.randrange(256) for _ in range(0x8000))
    if seed % 3 == 0:
        rom[0x1000:0x1002] = bytes((0x38, 0xFB))   # SEC / XCE: emulation mode
    for v in list(range(0x7FE4, 0x7FFC, 2)) + [0x7FFE]:
        t = 0x9000 + rnd.randrange(0x6F00)
        rom[v], rom[v + 1] = t & 0xFF, t >> 8
    open(path, 'wb').write(rom)

main()
PY
python3 -c 'import random, sys; r = random.Random(7); open(sys.argv[1], "wb").write(bytes(r.randrange(256) for _ in range(0x4000)))' "$progs/noise.bin"
cd "$progs"
ca65 --cpu 65816 -o sprites.o sprites.s && ld65 -C lorom32.cfg -o sprites.smc sprites.o
ca65 --cpu 65816 -o randhost.o randhost.s && ld65 -C lorom64.cfg -o randhost.bin randhost.o
ca65 --cpu 65816 -o count-idle.o count.s && ld65 -C lorom32.cfg -o count-idle.smc count-idle.o
ca65 --cpu 65816 -D BUSY=1 -o count-busy.o count.s && ld65 -C lorom32.cfg -o count-busy.smc count-busy.o
for seed in 1 2 3 4 5 6 7 8; do
    python3 random.py "$seed" bytes "random-bytes$seed.smc" randhost.bin
    python3 random.py $((seed + 100)) stream "random-stream$seed.smc" randhost.bin
done
cd - > /dev/null
for program in picture bench; do
    if [ -f "$roms/$program.sfc" ]; then cp "$roms/$program.sfc" "$progs/$program.smc"; fi
done

# ---- The runs -----------------------------------------------------------------------

# run HEADLESS OUT: every program's captures, recordings, states and battery files in OUT
run() {
    headless=$1
    out=$2
    mkdir -p "$out"
    for program in "$progs"/*.smc; do
        name=$(basename "$program" .smc)
        cp "$program" "$out/$name.smc"
        captures=""
        for frame in 2 3 50 137 251 399; do captures="$captures --capture $frame:$out/$name-f$frame.bmp"; done
        # shellcheck disable=SC2086
        "$headless" --machine 4 --frames 400 --pad 5:1:0x80 --pad 60:1:0x40 --pad 120:1:0x03 --pad 200:1:0 \
            $captures --save-state 100:.s100 --save-state 300:.s300 --save-state 398:.s398 --record 20:60:.wav \
            --base "$out/$name" "$out/$name.smc" > /dev/null 2>&1 || echo "$name: run failed" >> "$out/failures"
        captures=""
        for frame in 7 8 60 119; do captures="$captures --capture $frame:$out/$name-l$frame.bmp"; done
        # shellcheck disable=SC2086
        "$headless" --machine 4 --frames 120 --load-state 5:.s100 $captures --save-state 100:.l100 \
            --base "$out/$name" "$out/$name.smc" > /dev/null 2>&1 || echo "$name: load run failed" >> "$out/failures"
    done
    for name in sprites random-stream1 random-stream2 random-bytes3; do
        for variant in "--skip 1 --depth 16" "--skip 2 --depth 8" "--depth 24 --screen 2xs" "--bottom-up --screen 2x"; do
            tag=$(echo "$variant" | tr -d ' -')
            captures=""
            for frame in 2 3 4 5 6 7 99 100 101 150; do captures="$captures --capture $frame:$out/$name-$tag-f$frame.bmp"; done
            # shellcheck disable=SC2086
            "$headless" --machine 4 --frames 200 $variant --pad 30:1:0x80 $captures --save-state 120:.$tag \
                --base "$out/$name" "$out/$name.smc" > /dev/null 2>&1 || echo "$name $tag: run failed" >> "$out/failures"
        done
    done
    rm -f "$out"/*.smc
}

run "$old" "$work/old"
run "$new" "$work/new"
for side in old new; do
    if [ -f "$work/$side/failures" ]; then
        echo "compare-sfamicom: with the $side build:" >&2
        cat "$work/$side/failures" >&2
    fi
done
files=$(find "$work/old" -type f | wc -l)
if diff -r -q "$work/old" "$work/new"; then
    echo "compare-sfamicom: all $files outputs equal"
else
    echo "compare-sfamicom: outputs differ" >&2
    exit 1
fi
