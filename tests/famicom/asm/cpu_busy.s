; Keeps the processor busy for the benchmark: the main loop runs a mix of
; loads, stores, arithmetic, shifts, indexed and indirect addressing, stack
; operations and subroutine calls over a 256-byte table in work RAM, with
; the picture off. The vertical-blank interrupt counts frames at $6000.
NES_FLAGS6 = $02
.include "nrom.inc"

.segment "ZEROPAGE"
pointer: .res 2
sum:     .res 2

.segment "SRAM"
frames: .res 4

.segment "CODE"
reset:
    sei
    cld
    ldx #$FF
    txs
    lda #$00
    sta PPUMASK             ; picture off: the processor alone
    sta pointer
    lda #$03
    sta pointer+1           ; the table at $0300
    lda #$80
    sta PPUCTRL
main:
    ldy #$00
fill:
    tya
    asl a
    adc sum
    sta (pointer),y
    iny
    bne fill
    ldx #$00
mix:
    lda $0300,x
    eor #$5A
    lsr a
    ror sum+1
    clc
    adc sum
    sta sum
    lda (pointer),y
    sbc sum+1
    sta $0400,x
    jsr twiddle
    inx
    bne mix
    jmp main

twiddle:
    pha
    txa
    and #$0F
    tay
    inc $0500,x
    rol $0500,x
    pla
    cmp #$80
    bcc :+
    dec sum
:   rts

nmi:
    inc frames
    bne :+
    inc frames+1
:   rti

irq:
    rti

.segment "VECTORS"
    .word nmi, reset, irq
