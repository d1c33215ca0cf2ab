; Frame counter of the speed checks (bench-peer.sh): one 8 KB bank, battery
; RAM (bank $F7) at $4000 holding the mark "VBLK" and a 32-bit count that the
; vertical-blank interrupt adds 1 to; the processor at its high speed, a
; 256 x 240 display. The main loop branches to itself, or with BUSY defined
; does arithmetic on work RAM.
.setcpu "huc6280"
.include "frame.inc"
.segment "CODE"
reset:
    CardStart
    SetUpDisplay
    cli
main:
.ifdef BUSY
    BusyLoop
.endif
    bra main
vdc:
    pha
    lda a:$0000             ; acknowledge
    CountFrame
    pla
    rti
other:
    rti
    FrameMark
vdc_regs:                   ; register, low byte, high byte
    DisplayTable
    .byte $05, $C8, $00     ; background, sprites, vertical-blank interrupt
vdc_end:
.segment "VECTORS"
    .word other, vdc, other, other, reset
