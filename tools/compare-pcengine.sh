#!/bin/sh
# Runs the same PC Engine programs through two builds of vesk-headless and
# compares every output byte for byte: pictures (several depths and sizes,
# frame skipping), WAV, raw and sound-file recordings, state files saved
# and loaded mid-run, battery files and the log (which carries, among
# others, the ADPCM voice's reports as they come). For speed work: the old
# build is the reference, nothing a player can see may change.
#
# The programs: a card assembled here with cc65 that keeps every part busy
# (timer, raster and vertical-blank interrupts, the ADPCM voice and its
# interrupt, the sound generator's waves, noise and direct samples, pads,
# block transfers, SET in a busy loop so that ticks and interrupts fall
# between SET and its instruction, PLP of a T bit, decimal arithmetic, an
# idle loop), the cards of bench-pcengine.sh and bench-pcengine-video.sh,
# a card whose code runs across the end of a window, and the assembled test
# program huc6280_extras when the new build has it.
#
# usage: tools/compare-pcengine.sh OLD_BUILD NEW_BUILD
#   each a built tree with tools/vesk-headless (VESK_OLD_HEADLESS and
#   VESK_NEW_HEADLESS override); exit status 0 when all outputs are equal
set -eu
old=${VESK_OLD_HEADLESS:-${1:?usage: compare-pcengine.sh OLD_BUILD NEW_BUILD}/tools/vesk-headless}
new=${VESK_NEW_HEADLESS:-${2:?usage: compare-pcengine.sh OLD_BUILD NEW_BUILD}/tools/vesk-headless}
tools=$(dirname "$0")
for tool in "$old" "$new"; do
    if [ ! -x "$tool" ]; then
        echo "compare-pcengine: $tool is missing (cmake --build BUILD --target vesk-headless)" >&2
        exit 1
    fi
done
# The runs happen in folders of their own.
old=$(realpath "$old")
new=$(realpath "$new")
for tool in ca65 ld65 python3; do
    if ! command -v "$tool" > /dev/null; then
        echo "compare-pcengine: $tool is needed (packages cc65, python3)" >&2
        exit 1
    fi
done
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cards=$work/cards
mkdir -p "$cards"

cat > "$cards/card.cfg" <<'CFG'
MEMORY {
    ROM: start = $E000, size = $2000, fill = yes, fillval = $FF;
}
SEGMENTS {
    CODE:    load = ROM, type = ro;
    VECTORS: load = ROM, type = ro, start = $FFF6;
}
CFG
cat > "$cards/sink.s" <<'ASM'
; Harness program: exercises the processor, timer, all three interrupts,
; the display (map, tiles, sprites, raster scroll), the sound generator
; (waves, noise, direct samples), the ADPCM voice, pads and block transfers.
; Timing-dependent counters are drawn on screen and kept in RAM.
.setcpu "huc6280"
frame = $00
frameh = $01
rcount = $02
tcount = $03
acount = $04
busyl = $05
busyh = $06
pad = $07
sum = $08
sum2 = $09
tmp = $0A
ptr = $0C
scrx = $0E
mode = $0F
lastf = $10
seed = $11
spx = $12
spy = $13
vdcst = $14
rline = $15
bcd = $16

.macro st reg, val
    st0 #reg
    st1 #<(val)
    st2 #>(val)
.endmacro

.segment "CODE"
reset:
    sei
    csh
    cld
    ldx #$FF
    txs
    lda #$FF
    tam #$01
    lda #$F8
    tam #$02
    ; clear RAM $2000-$21FF except the stack top we use
    stz $2000
    tii $2000, $2001, $01FF
    ; palette: 512 entries from the card
    stz $0402
    stz $0403
    tia $E000, $0404, $0400
    ; VRAM: the map at 0 (64 x 32), tiles from $1000, sprites from $4000
    st 0, $0000
    st0 #2
    cly
mapy:
    clx
mapx:
    stx a:$0002
    tya
    asl a
    asl a
    asl a
    asl a
    ora #$01
    sta a:$0003
    inx
    bne mapx
    iny
    cpy #8
    bne mapy
    st 0, $1000
    st0 #2
    tia $E000, $0002, $2000
    st 0, $4000
    st0 #2
    tia $E800, $0002, $1000
    st 9, $0010
    st 6, $0080
    st 7, $0000
    st 8, $0000
    st 19, $7F00
    st 5, $00CC
    ; sprites: 16 entries in the table
    st 0, $7F00
    st0 #2
    ldx #0
sprinit:
    txa
    asl a
    asl a
    asl a
    adc #64
    sta a:$0002
    st2 #0
    txa
    asl a
    asl a
    asl a
    asl a
    adc #32
    sta a:$0002
    st2 #0
    st1 #$00
    st2 #$02
    txa
    and #$0F
    ora #$80
    sta a:$0002
    txa
    and #$01
    ora #$10
    sta a:$0003
    inx
    cpx #16
    bne sprinit
    ; sound generator: all six channels
    lda #$FF
    sta $0801
    cly
psginit:
    sty $0800
    lda #$FF
    sta $0805
    tya
    asl a
    asl a
    asl a
    adc #$30
    sta $0802
    lda #$01
    sta $0803
    lda #$40
    sta $0804
    stz $0804
    ldx #0
wave:
    txa
    sta tmp
    tya
    adc tmp
    and #$1F
    sta $0806
    inx
    cpx #32
    bne wave
    tya
    ora #$90
    sta $0804
    iny
    cpy #6
    bne psginit
    lda #5
    sta $0800
    lda #$8C
    sta $0807
    ; channel 3 in direct mode
    lda #3
    sta $0800
    lda #$DF
    sta $0804
    ; ADPCM RAM: 4 KB from the card, then play it
    stz $1808
    stz $1809
    lda #$03
    sta $180D
    stz $180D
    clx
    cly
adfill:
    lda $E000,x
    sta $180A
    inx
    bne adfill
    iny
    cpy #16
    bne adfill
    jsr startvoice
    ; timer: reload 20, running; every interrupt on
    lda #20
    sta $0C00
    lda #1
    sta $0C01
    stz $1402
    cli
main:
    ; the busy part: count until the frame changes
    lda frame
    sta lastf
busy:
    inc busyl
    bne :+
    inc busyh
:   lda busyl
    clc
    adc sum
    sta sum
    sed
    lda sum2
    adc #$17
    sbc #$05
    sta sum2
    cld
    ldx #sum
    set
    eor busyh
    rol sum
    tst #$40, sum
    beq :+
    smb5 sum2
:   bbr3 sum, :+
    rmb1 sum2
:   lda busyl
    tsb tmp
    trb tmp
    php
    plp
    ldx #tmp
    lda #$20
    pha
    plp
    ora #$40
    ldx mode
    jmp (jtab,x)
back:
    lda frame
    cmp lastf
    beq busy
    ; a new frame: the pad, every 128 frames the idle part
    lda #1
    sta $1000
    lda #3
    sta $1000
    lda $1000
    sta pad
    lda frame
    and #$7F
    cmp #$40
    bcc main
    ; idle until the next frame: a tight loop the skip finds
    lda frame
idle:
    cmp frame
    beq idle
    bra main

jtab:
    .word m0, m1
m0: lda #2
    sta mode
    jmp back
m1: stz mode
    lda busyl
    and #$07
    tax
    lda $E100,x
    eor sum
    sta sum
    jmp back

startvoice:
    stz $1808
    stz $1809
    lda #$08
    sta $180D
    lda #$00
    sta $1808
    lda acount
    and #$0F
    ora #$04
    sta $1809
    lda #$10
    sta $180D
    lda acount
    and #$07
    ora #$08
    sta $180E
    lda #$60
    sta $180D
    rts

irq2:
    pha
    phx
    phy
    inc acount
    lda #$00
    sta $180D
    jsr startvoice
    ply
    plx
    pla
    rti

timer:
    pha
    sta $1403
    inc tcount
    lda #0
    sta $0800
    lda tcount
    sta $0802
    ; a direct sample on channel 3
    lda #3
    sta $0800
    lda tcount
    and #$1F
    sta $0806
    pla
    rti

irq1:
    pha
    phx
    phy
    lda a:$0000
    sta vdcst
    and #$04
    beq vblank
    ; raster: scroll the lower part
    inc rcount
    st0 #7
    lda rcount
    sta a:$0002
    st2 #0
    ply
    plx
    pla
    rti
vblank:
    inc frame
    bne :+
    inc frameh
:   ; draw the counters into the map: row 2
    st 0, 64*2
    st0 #2
    ldx #0
draw:
    lda frame,x
    sta a:$0002
    lda #$11
    sta a:$0003
    inx
    cpx #16
    bne draw
    ; the busy count restarts each frame
    stz busyl
    stz busyh
    ; pad moves the first sprite and scrolls
    lda pad
    bit #$10
    beq :+
    dec spy
:   bit #$40
    beq :+
    inc spy
:   bit #$80
    beq :+
    inc spx
:   bit #$20
    beq :+
    dec spx
:   st 0, $7F00
    st0 #2
    lda spy
    sta a:$0002
    st2 #0
    lda spx
    sta a:$0002
    st2 #0
    st 19, $7F00
    ; a block of the map from RAM
    st 0, 64*6
    st0 #2
    tia $2000, $0002, $0040
    ; the line of the raster interrupt moves
    st0 #6
    lda frame
    and #$7F
    adc #$50
    sta a:$0002
    st2 #0
    ; sound: channel 1's period and balance from the frame
    lda #1
    sta $0800
    lda frame
    sta $0802
    lda pad
    sta $0805
    ; main volume pulses
    lda frame
    and #$08
    beq :+
    lda #$CC
    bra :++
:   lda #$FF
:   sta $0801
    ply
    plx
    pla
    rti

.segment "VECTORS"
    .word irq2, irq1, timer, reset, reset
ASM
ca65 --cpu huc6280 -o "$cards/sink.o" "$cards/sink.s"
ld65 -C "$cards/card.cfg" -o "$cards/sink.pce" "$cards/sink.o"
python3 - "$cards/straddle.pce" <<'PYTHON'
import sys
card = bytearray([0xEA]) * 0x4000
def put(bank, addr, bs):
    off = bank * 0x2000 + (addr & 0x1FFF)
    card[off:off + len(bs)] = bytes(bs)
# bank 1 at $C000 runs on into bank 0 at $E000: a block transfer's operands
# straddle, a branch leads back across
put(1, 0xDFE0, [0xA2, 0x10, 0xA9, 0x12, 0x6D, 0x00, 0x20, 0x8D, 0x01, 0x20, 0xEE, 0x02, 0x20, 0xCA, 0xD0, 0xF2,
                0xAD, 0x02, 0x20, 0x29, 0x03, 0xF0, 0x06, 0x8D, 0x03, 0x20, 0xAD, 0x00, 0x20, 0x73, 0x00, 0x20])
put(0, 0xE000, [0x00, 0x21, 0x10, 0x00, 0x18, 0x6D, 0x04, 0x20, 0x8D, 0x04, 0x20, 0x80, 0xD3])
put(0, 0xE100, [0x78, 0xD4, 0xD8, 0xA2, 0xFF, 0x9A, 0xA9, 0xFF, 0x53, 0x01, 0xA9, 0xF8, 0x53, 0x02, 0xA9, 0x01, 0x53, 0x40,
                0x64, 0x00, 0x73, 0x00, 0x20, 0x01, 0x20, 0xFF, 0x00,
                0x03, 0x05, 0x13, 0xC8, 0x23, 0x00,
                0xA9, 0x03, 0x8D, 0x00, 0x0C, 0xA9, 0x01, 0x8D, 0x01, 0x0C, 0x9C, 0x02, 0x14, 0x58, 0x4C, 0xE0, 0xDF])
put(0, 0xE180, [0x48, 0xAD, 0x00, 0x00, 0xEE, 0x80, 0x20, 0x68, 0x40])   # IRQ1: count frames
put(0, 0xE190, [0x8D, 0x03, 0x14, 0xEE, 0x81, 0x20, 0x40])               # timer: acknowledge, count
put(0, 0xE1A0, [0x40])
put(0, 0xFFF6, [0xA0, 0xE1, 0x80, 0xE1, 0x90, 0xE1, 0xA0, 0xE1, 0x00, 0xE1])
open(sys.argv[1], "wb").write(card)
PYTHON
# The benchmark cards, from the benchmark scripts themselves.
sed -n "/^python3 - \"\$work\/busy.pce\"/,/^PYTHON\$/p" "$tools/bench-pcengine.sh" | sed '1d;$d' > "$work/busy.py"
python3 "$work/busy.py" "$cards/busycpu.pce" 0x00
python3 "$work/busy.py" "$cards/busydisp.pce" 0xC0
sed -n '/^python3 - "\$work" <<.PY.$/,/^PY$/p' "$tools/bench-pcengine-video.sh" | sed '1d;$d' > "$work/video.py"
python3 "$work/video.py" "$cards"
extras=$(dirname "$new")/../tests/pcengine/roms/huc6280_extras.pce
[ -f "$extras" ] && cp "$extras" "$cards/"

# run OUT HEADLESS NAME CARD OPTIONS...: every output in OUT/NAME
run() {
    out=$1/$3
    mkdir -p "$out"
    cp "$cards/$4" "$out/game.pce"
    headless=$2
    shift 4
    status=0
    (cd "$out" && "$headless" --base "$out/g" "$@" "$out/game.pce" > log.txt 2>&1) || status=$?
    echo "exit $status" >> "$out/log.txt"
    # The fps line differs from run to run; the paths from side to side.
    sed -i -e '/^frames [0-9]* in /d' -e "s#$out#OUT#g" "$out/log.txt"
    rm -f "$out/game.pce"
}
caps() { for f in "$@"; do printf -- '--capture %s:c%04d.bmp ' "$f" "$f"; done; }
side() {
    run "$1" "$2" sink sink.pce --frames 600 $(caps 2 3 60 199 300 421 450 599) --record 5:595:.wav \
        --pad 30:1:0x10 --pad 80:1:0x80 --pad 140:1:0x21 --pad 200:1:0x40 --pad 260:1:0 --pad 300:1:0xFF \
        --save-state 100:.st1 --save-state 400:.st2 --load-state 420:.st1 --save-state 500:.st3
    run "$1" "$2" sink16 sink.pce --frames 300 --depth 16 --screen 2x --skip 2 $(caps 10 99 200 299) \
        --record 1:299:.wav --pad 20:1:0x90
    run "$1" "$2" sinksound sink.pce --frames 200 --record 1:199:.snd --record 100:150:.raw --save-state 199:.sta
    run "$1" "$2" busycpu busycpu.pce --frames 400 $(caps 2 399) --record 1:399:.wav --save-state 123:.sta
    run "$1" "$2" busydisp busydisp.pce --frames 400 $(caps 2 250 399) --record 1:399:.wav --save-state 250:.sta
    run "$1" "$2" batch batch.pce --frames 300 $(caps 2 150 299) --save-state 299:.sta
    run "$1" "$2" split split.pce --frames 300 $(caps 2 150 299) --depth 24 --save-state 299:.sta
    run "$1" "$2" split8 split.pce --frames 120 $(caps 100) --depth 8 --screen 2xs --bottom-up
    run "$1" "$2" straddle straddle.pce --frames 200 --save-state 50:.st1 --save-state 199:.st2 \
        --load-state 120:.st1 --save-state 150:.st3
    if [ -f "$cards/huc6280_extras.pce" ]; then
        run "$1" "$2" extras huc6280_extras.pce --frames 60 --save-state 59:.sta
    fi
}
side "$work/old" "$old"
side "$work/new" "$new"
if diff -r "$work/old" "$work/new"; then
    echo "compare-pcengine: every output is the same ($(find "$work/new" -type f | wc -l) files)"
else
    echo "compare-pcengine: the outputs differ" >&2
    exit 1
fi
