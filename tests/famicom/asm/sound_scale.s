; Plays a C major scale on pulse channel 1: eight notes of 30 frames each,
; 50 % duty, constant volume 15, length counter halted; then switches the
; channel off. The notes change in the vertical-blank interrupt: note k
; starts in interrupt 1 + 30 k. Periods (tone = 1,806,336 / 16 / (P + 1) Hz):
; 431, 383, 341, 322, 287, 256, 228, 215.
.include "nrom.inc"

SQ1_VOL   = $4000
SQ1_SWEEP = $4001
SQ1_LO    = $4002
SQ1_HI    = $4003
SND_CHN   = $4015

.segment "ZEROPAGE"
wait:  .res 1               ; interrupts left in the current note
note:  .res 1               ; next note to start (8: switch off, 9: done)

.segment "CODE"
reset:
    sei
    cld
    ldx #$FF
    txs
    lda #$00
    sta wait
    sta note
    lda #$01
    sta SND_CHN             ; pulse 1 on
    lda #$80
    sta PPUCTRL             ; vertical-blank interrupt on
busy:
    jmp busy

nmi:
    pha
    txa
    pha
    lda wait
    bne count
    ldx note
    cpx #8
    bcc play
    bne done                ; already switched off
    lda #$00
    sta SND_CHN
    inc note
    jmp done
play:
    lda #$BF                ; duty 2, halt, constant volume 15
    sta SQ1_VOL
    lda #$00
    sta SQ1_SWEEP
    lda periods_lo,x
    sta SQ1_LO
    lda periods_hi,x
    ora #$08                ; length index 1
    sta SQ1_HI
    inc note
    lda #30
    sta wait
count:
    dec wait
done:
    pla
    tax
    pla
    rti

irq:
    rti

.segment "RODATA"
periods_lo: .byte <431, <383, <341, <322, <287, <256, <228, <215
periods_hi: .byte >431, >383, >341, >322, >287, >256, >228, >215

.segment "VECTORS"
    .word nmi, reset, irq
