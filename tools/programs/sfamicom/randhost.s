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
