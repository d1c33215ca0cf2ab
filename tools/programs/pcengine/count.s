; Frame counter of the speed checks (bench-peer.sh): one 8 KB bank, battery
; RAM (bank $F7) at $4000 holding the mark "VBLK" and a 32-bit count that the
; vertical-blank interrupt adds 1 to; the processor at its high speed, a
; 256 x 240 display. The main loop branches to itself, or with BUSY defined
; does arithmetic on work RAM.
.setcpu "huc6280"
.segment "CODE"
reset:
    sei
    csh
    cld
    ldx #$FF
    txs
    lda #$FF
    tam #$01                ; $0000: I/O
    lda #$F8
    tam #$02                ; $2000: work RAM (zero page)
    lda #$F7
    tam #$04                ; $4000: battery RAM
    ldx #7
:   lda mark,x
    sta $4000,x
    dex
    bpl :-
    stz $0400               ; colour encoder: 5 MHz dot clock
    ldx #0
:   lda vdc_regs,x
    sta a:$0000
    lda vdc_regs+1,x
    sta a:$0002
    lda vdc_regs+2,x
    sta a:$0003
    inx
    inx
    inx
    cpx #vdc_end - vdc_regs
    bne :-
    lda #$05
    sta $1402               ; display controller interrupt only
    cli
main:
.ifdef BUSY
    ldx #$FF
:   lda $10
    adc #3
    sta $10
    inc $11
    eor $12
    sta $12
    dex
    bne :-
.endif
    bra main
vdc:
    pha
    lda a:$0000             ; acknowledge
    inc $4004
    bne :+
    inc $4005
    bne :+
    inc $4006
    bne :+
    inc $4007
:   pla
    rti
other:
    rti
mark:
    .byte "VBLK", 0, 0, 0, 0
vdc_regs:                   ; register, low byte, high byte
    .byte $09, $10, $00     ; 64 x 32 map
    .byte $0A, $02, $02     ; horizontal sync
    .byte $0B, $1F, $04     ; horizontal display: 256 pixels
    .byte $0C, $02, $0F     ; vertical sync
    .byte $0D, $EF, $00     ; vertical display: 240 lines
    .byte $0E, $03, $00     ; vertical display end
    .byte $05, $C8, $00     ; background, sprites, vertical-blank interrupt
vdc_end:
.segment "VECTORS"
    .word other, vdc, other, other, reset
