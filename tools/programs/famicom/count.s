; Frame counter of the speed checks (bench-peer.sh): NROM, 16 KB program,
; battery RAM at $6000 holding the mark "VBLK" and a 32-bit count that the
; vertical-blank interrupt adds 1 to. The main loop jumps to itself, or with
; BUSY defined does arithmetic on work RAM. Background and sprites are on.
.include "frames.inc"
.segment "HEADER"
    .byte "NES", $1A, 1, 1, $02, 0, 0, 0, 0, 0, 0, 0, 0, 0
.segment "CODE"
reset:
    start_program
    lda #$80
    sta $2000               ; vertical-blank interrupt on
    lda #$1E
    sta $2001               ; background and sprites on
main:
.ifdef BUSY
    busy_arithmetic
.endif
    jmp main
nmi:
    count_frame
    rti
mark:
    .byte "VBLK", 0, 0, 0, 0
.segment "VECTORS"
    .word nmi, reset, nmi
