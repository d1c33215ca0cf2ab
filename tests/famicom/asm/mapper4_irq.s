; The scan-line counter: every vertical blank loads the counter with the
; count at $FFF0 and shows the background; the interrupt hides it again, so
; the picture shows background on the lines before the interrupt only.
.segment "HEADER"
    .byte "NES", $1A, 2, 1, $41, $00   ; mapper 4, vertical mirroring
    .res 8, 0

.segment "CODE"
reset:
    sei
    cld
    ldx #$FF
    txs
    lda #0
    sta $2000
    sta $2001
    bit $2002
@vblank1:
    bit $2002
    bpl @vblank1
@vblank2:
    bit $2002
    bpl @vblank2
    ; palette: colour 3 of palette 0
    lda #$3F
    sta $2006
    lda #$00
    sta $2006
    ldx #0
@palette:
    lda palette,x
    sta $2007
    inx
    cpx #4
    bne @palette
    ; name table 0: tile 1 everywhere, attributes 0
    lda #$20
    sta $2006
    lda #$00
    sta $2006
    ldy #4
    ldx #0
@fill:
    lda #1
    cpy #1
    bne @tile
    cpx #$C0
    bcc @tile
    lda #0
@tile:
    sta $2007
    inx
    bne @fill
    dey
    bne @fill
    lda #$80
    sta $2000
    cli
@idle:
    jmp @idle

nmi:
    pha
    sta $E000           ; counter off, loaded from the latch
    lda line_count
    sta $C000           ; counter
    sta $E001           ; counter on
    bit $2002
    lda #0
    sta $2005
    sta $2005
    lda #$08
    sta $2001           ; background shown
    pla
    rti

irq:
    pha
    lda #0
    sta $2001           ; background hidden from the next line
    sta $E000           ; counter off
    pla
    rti

palette:
    .byte $0F, $16, $2A, $30

.segment "SETTINGS"
line_count:
    .byte 3

.segment "VECTORS"
    .word nmi, reset, irq

.segment "CHARS"
    .res 16, 0
    .res 16, $FF        ; tile 1: colour 3 everywhere
    .res $2000 - 32, 0
