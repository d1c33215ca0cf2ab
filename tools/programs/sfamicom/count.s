; Frame counter of the speed checks (bench-peer.sh, compare-outputs.sh): 32 KB
; LoROM, 8 KB battery RAM at $70:0000 holding the mark "VBLK" and a 32-bit
; count that the NMI adds 1 to; layer 1 and sprites on the main screen. The
; main loop branches to itself, or with BUSY defined does arithmetic on work RAM.
.p816
.smart
.include "frames.inc"
.segment "CODE"
reset:
    start_program
    lda #$11
    sta $212C               ; layer 1 and sprites on the main screen
    lda #$0F
    sta $2100
    lda #$80
    sta $4200               ; NMI on
    cli
main:
.ifdef BUSY
    busy_arithmetic
.endif
    bra main
nmi:
    rep #$20
    pha
    sep #$20
    lda $4210               ; acknowledge
    rep #$20
    count_frame
    pla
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
