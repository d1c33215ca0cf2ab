; Frame counter of the speed checks (bench-peer.sh): NROM, 16 KB program,
; battery RAM at $6000 holding the mark "VBLK" and a 32-bit count that the
; vertical-blank interrupt adds 1 to. The main loop jumps to itself, or with
; BUSY defined does arithmetic on work RAM. Background and sprites are on.
.segment "HEADER"
    .byte "NES", $1A, 1, 1, $02, 0, 0, 0, 0, 0, 0, 0, 0, 0
.segment "CODE"
reset:
    sei
    cld
    ldx #$FF
    txs
    lda #0
    sta $2000
    sta $2001
:   bit $2002               ; two vertical blanks: the picture unit is ready
    bpl :-
:   bit $2002
    bpl :-
    ldx #7
:   lda mark,x
    sta $6000,x
    dex
    bpl :-
    lda #$80
    sta $2000               ; vertical-blank interrupt on
    lda #$1E
    sta $2001               ; background and sprites on
main:
.ifdef BUSY
    ldx #$FF
:   lda $10
    clc
    adc #3
    sta $10
    inc $11
    eor $12
    sta $12
    dex
    bne :-
.endif
    jmp main
nmi:
    inc $6004
    bne :+
    inc $6005
    bne :+
    inc $6006
    bne :+
    inc $6007
:   rti
mark:
    .byte "VBLK", 0, 0, 0, 0
.segment "VECTORS"
    .word nmi, reset, nmi
