; A whole little program: builds a picture with DMA (tiles, map, palette,
; sprite table), computes with the multiply and divide ports, then moves
; sprite 0 by the pad once per frame from the NMI handler.
;
; Work RAM results:
;   $0010/$0011  7 x 200 from the multiplier
;   $0012/$0013  quotient of $1234 / $10, $0014 its remainder
;   $0020        frames counted by the NMI handler
;   $0021        sprite 0's x

.p816
.smart

.segment "CODE"

reset:
    sei
    clc
    xce                     ; native mode
    rep #$10                ; 16-bit index
    sep #$20                ; 8-bit accumulator
    ldx #$01FF
    txs

    ; Multiply and divide.
    lda #7
    sta $4202
    lda #200
    sta $4203
    lda $4216
    sta $0010
    lda $4217
    sta $0011
    ldx #$1234
    stx $4204               ; 16-bit store: dividend low, then high
    lda #$10
    sta $4206
    lda $4214
    sta $0012
    lda $4215
    sta $0013
    lda $4216
    sta $0014

    ; VRAM: tiles at word 0, map at word $0400, increment after the high byte.
    lda #$80
    sta $2115
    ldx #$0000
    stx $2116
    lda #$01                ; mode 1: $2118, $2119
    sta $4300
    lda #$18
    sta $4301
    ldx #.loword(tiles)
    stx $4302
    lda #^tiles
    sta $4304
    rep #$20
    lda #tiles_end - tiles
    sta $4305               ; 16-bit store: the high byte starts the transfer
    sep #$20

    ldx #$0400
    stx $2116
    ldx #.loword(map)
    stx $4302
    lda #^map
    sta $4304
    rep #$20
    lda #map_end - map
    sta $4305
    sep #$20

    ; Palette, mode 0 into $2122.
    stz $2121
    stz $4300
    lda #$22
    sta $4301
    ldx #.loword(palette)
    stx $4302
    lda #^palette
    sta $4304
    rep #$20
    lda #palette_end - palette
    sta $4305
    sep #$20

    ; Sprite table: two sprites, mode 0 into $2104.
    stz $2102
    stz $2103
    lda #$04
    sta $4301
    ldx #.loword(sprites)
    stx $4302
    lda #^sprites
    sta $4304
    rep #$20
    lda #sprites_end - sprites
    sta $4305
    sep #$20

    ; Layer 1: map at word $0400, tiles at word 0; sprites at byte $0000.
    lda #$04
    sta $2107
    stz $210B
    stz $2101
    lda #$03                ; scroll x = 3
    sta $210D
    stz $210D
    stz $210E
    stz $210E

    lda #40
    sta $0021
    stz $0020
    lda #$80
    sta $4200               ; NMI on
    cli
.ifdef BUSY
    ; The benchmark's variant keeps the processor busy in native mode with
    ; 16-bit arithmetic, indexed stores and the multiplier.
    rep #$30
busy:
    ldx #$0000
:   txa
    clc
    adc $0030
    sta $0030
    sta $1000,x
    sep #$20
    sta $4202
    sta $4203
    lda $4216
    rep #$20
    inx
    inx
    cpx #$0200
    bne :-
    bra busy
.else
idle:
    wai
    bra idle
.endif

nmi:
    rep #$30
    pha
    phx
    sep #$20
    lda $4210               ; acknowledge
    inc $0020
    lda $4219
    and #$01                ; right
    beq :+
    inc $0021
:   lda $4219
    and #$02                ; left
    beq :+
    dec $0021
:   stz $2102               ; sprite 0's x
    stz $2103
    lda $0021
    sta $2104
    rep #$30
    plx
    pla
    rti

irq:
    rti

.segment "RODATA"

; Tile 0: colour 1 everywhere (plane 0 all set). Tile 1: a diagonal of
; colour 3 over colour 2. Tile 2 (sprite): colour 5 frame, clear inside.
tiles:
    .repeat 8
    .byte $FF, $00
    .endrepeat
    .repeat 8
    .byte $00, $00
    .endrepeat
    .repeat 8, row
    .byte $80 >> row, $FF
    .endrepeat
    .repeat 8
    .byte $00, $00
    .endrepeat
    .repeat 2                ; planes 0/1, then planes 2/3
    .byte $FF, $00
    .repeat 6
    .byte $81, $00
    .endrepeat
    .byte $FF, $00
    .endrepeat
tiles_end:

; 32 x 32 map: tile (row + column) & 1, palette row & 7.
map:
    .repeat 32, row
    .repeat 32, col
    .word ((row + col) & 1) | ((row & 7) << 10)
    .endrepeat
    .endrepeat
map_end:

; 16 background colours per palette for palettes 0-7 are all the same
; ramp of reds, plus one sprite palette (entry $80-$8F).
palette:
    .repeat 128, i
    .word ((i & 15) * 2) | ((i >> 4) << 5)
    .endrepeat
    .repeat 16, i
    .word (i << 10) | 31
    .endrepeat
palette_end:

sprites:
    .byte 40, 100, 2, $00   ; sprite 0, moved by the pad
    .byte 200, 30, 2, $00
sprites_end:

.segment "HEADER"
    .byte "VESK PICTURE TEST    "   ; 21 bytes of title
    .byte $20                        ; FFD5: LoROM
    .byte $00                        ; FFD6
    .byte 5                          ; FFD7: 32 KB
    .res 8, 0

.segment "VECTORS"
    .word 0, 0, irq, irq, 0, nmi, reset, irq    ; native: -, -, COP, BRK, ABORT, NMI, -, IRQ
    .word 0, 0, irq, 0, 0, nmi, reset, irq      ; emulation: -, -, COP, -, ABORT, NMI, RESET, IRQ/BRK
