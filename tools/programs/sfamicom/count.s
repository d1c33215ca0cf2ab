; Frame counter of the speed checks (bench-peer.sh, compare-outputs.sh): 32 KB
; LoROM, 8 KB battery RAM at $70:0000 holding the mark "VBLK" and a 32-bit
; count that the NMI adds 1 to; layer 1 and sprites on the main screen. The
; main loop branches to itself, or with BUSY defined does arithmetic on work RAM.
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
