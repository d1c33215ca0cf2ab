; A picture that changes every frame, for state round trips: the first
; pattern table steps through the eight 4 KB character pages (serial
; register writes), the background scrolls, and pad 1 moves a group of
; sprites (right, left, down, up).
.segment "HEADER"
    .byte "NES", $1A, 2, 4, $11, $00   ; mapper 1, 32 KB program, 32 KB character ROM
    .res 8, 0

.segment "ZEROPAGE"
frame:   .res 1
spritex: .res 1
spritey: .res 1
buttons: .res 1

.segment "CODE"
; Five serial writes of A's low bits to the register at (pointer).
.macro serial_write address
    .repeat 5
        sta address
        lsr a
    .endrepeat
.endmacro

reset:
    sei
    cld
    ldx #$FF
    txs
    lda #0
    sta $2000
    sta $2001
    lda #$80
    sta $8000           ; restart the serial register
    lda #$1E            ; vertical, 16 KB program at $8000, 4 KB character pages
    serial_write $8000
    bit $2002
@vblank1:
    bit $2002
    bpl @vblank1
@vblank2:
    bit $2002
    bpl @vblank2
    lda #$3F
    sta $2006
    lda #$00
    sta $2006
    ldx #0
@palette:
    lda palette,x
    sta $2007
    inx
    cpx #32
    bne @palette
    ; name tables 0 and 1: tile = position
    lda #$20
    sta $2006
    lda #$00
    sta $2006
    ldy #8
    ldx #0
@fill:
    txa
    sta $2007
    inx
    bne @fill
    dey
    bne @fill
    ; sprites 0-15 in a 4 x 4 group
    ldx #0
@sprites:
    txa
    and #$0C
    asl a
    sta $0200,x         ; Y offset
    txa
    sta $0201,x         ; tile
    lsr a
    lsr a
    and #3
    sta $0202,x         ; palette
    txa
    and #$30
    lsr a
    sta $0203,x         ; X offset (filled in each frame)
    inx
    inx
    inx
    inx
    cpx #64
    bne @sprites
    lda #$F0
@hide:
    sta $0200,x
    inx
    bne @hide
    lda #100
    sta spritex
    lda #80
    sta spritey
    lda #$88
    sta $2000
    lda #$1E
    sta $2001
@idle:
    jmp @idle

nmi:
    pha
    txa
    pha
    ; move the group by pad 1
    lda #1
    sta $4016
    lda #0
    sta $4016
    ldx #8
@read:
    lda $4016
    lsr a
    ror buttons
    dex
    bne @read
    lda buttons
    bpl :+
    inc spritex
:   lda buttons
    and #$40
    beq :+
    dec spritex
:   lda buttons
    and #$20
    beq :+
    inc spritey
:   lda buttons
    and #$10
    beq :+
    dec spritey
:
    ldx #0
@place:
    txa
    and #$0C
    asl a
    clc
    adc spritey
    sta $0200,x
    txa
    and #$30
    lsr a
    clc
    adc spritex
    sta $0203,x
    inx
    inx
    inx
    inx
    cpx #64
    bne @place
    lda #$02
    sta $4014
    ; first pattern table: page (frame / 4) mod 8
    lda frame
    lsr a
    lsr a
    and #7
    serial_write $A000
    bit $2002
    lda frame
    sta $2005
    lda #0
    sta $2005
    inc frame
    pla
    tax
    pla
    rti

irq:
    rti

palette:
    .byte $0F, $01, $12, $23, $0F, $05, $16, $27, $0F, $09, $1A, $2B, $0F, $0C, $1C, $3C
    .byte $0F, $14, $24, $34, $0F, $18, $28, $38, $0F, $11, $21, $31, $0F, $17, $27, $37

.segment "VECTORS"
    .word nmi, reset, irq

.segment "CHARS"
.repeat 2048, T
    .repeat 8, R
        .byte .lobyte((T * 97 + R * 31 + 3) * (R + 5) + (T >> 4))
    .endrepeat
    .repeat 8, R
        .byte .lobyte((T * 59 + R * 17 + 11) * (R + 2) + (T >> 5))
    .endrepeat
.endrepeat
