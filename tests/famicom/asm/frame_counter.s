; Counts frames in battery RAM: every vertical-blank interrupt adds one to
; the 32-bit count at $6000. The main program keeps the processor busy with
; a loop that only ends at the next reset.
NES_FLAGS6 = $02            ; battery-backed RAM at $6000-$7FFF
.include "nrom.inc"

.segment "SRAM"
count: .res 4

.segment "CODE"
reset:
    sei
    cld
    ldx #$FF
    txs
    lda #$80
    sta PPUCTRL             ; vertical-blank interrupt on
busy:
    inx
    iny
    jmp busy

nmi:
    inc count
    bne done
    inc count+1
    bne done
    inc count+2
    bne done
    inc count+3
done:
    rti

irq:
    rti

.segment "VECTORS"
    .word nmi, reset, irq
