; 128 sprites moving every frame (some cut off at the
; bottom, some at the right edge, both name tables), written by DMA in the
; NMI and partly rewritten mid-frame through $2104; the layer's scroll and
; map change at a line the main loop waits for.
.p816
.smart
.segment "CODE"
reset:
    sei
    clc
    xce
    rep #$10
    sep #$20
    ldx #$01FF
    txs
    ; tiles: 16 tiles of 32 bytes of pseudo-random pattern bytes from ROM
    lda #$80
    sta $2115
    ldx #$0000
    stx $2116
    lda #$01
    sta $4300
    lda #$18
    sta $4301
    ldx #.loword(noise)
    stx $4302
    lda #^noise
    sta $4304
    ldx #$4000              ; 16 KB of noise as patterns and map
    stx $4305
    ; sprite patterns in both tables: VRAM words $4000-$7FFF
    ldx #$4000
    stx $2116
    ldx #.loword(noise)
    stx $4302
    ldx #$4000
    stx $4305
    ldx #$6000
    stx $2116
    ldx #.loword(noise)
    stx $4302
    ldx #$2000
    stx $4305
    ; palette: 256 colours from code bytes
    stz $2121
    stz $4300
    lda #$22
    sta $4301
    ldx #.loword(noise) + $1000
    stx $4302
    ldx #512
    stx $4305
    lda #$F0
    sta $2107               ; map at word $F000: zeros, a plain background
    lda #$01
    sta $210B               ; patterns at word $1000
    lda #$02
    sta $2101               ; sprites at byte $8000, name select 0
    ; sprite table in RAM at $0200: x, y, tile, attr
    ldx #$0000
:   txa
    asl
    asl
    asl
    sta $0200,x             ; x
    txa
    eor #$5A
    sta $0201,x             ; y
    txa
    sta $0202,x             ; tile
    txa
    lsr
    sta $0203,x             ; attributes: name table bit and palettes
    inx
    inx
    inx
    inx
    cpx #$0200
    bne :-
    lda #$80
    sta $4200
    cli
main:
    ; wait for line 100..110, then move a few sprites by $2104 and change the scroll
:   lda $2137
    lda $213D
    xba
    lda $213D
    xba
    rep #$20
    cmp #100
    sep #$20
    bcc :-
    lda $0020
    sta $210D
    stz $210D
    lda $0020
    lsr
    sta $210E
    stz $210E
    lda #$10
    sta $2102
    stz $2103
    ldx #$0000
:   lda $0020
    sta $2104
    adc $0201,x
    sta $2104
    lda $0202,x
    sta $2104
    lda $0203,x
    sta $2104
    inx
    cpx #$0008
    bne :-
    lda $0020
    and #$03
    asl
    asl
    asl
    ora #$02
    sta $2101               ; name select changes with the frame
    ; wait for vertical blank's end: the frame counter changes
    lda $0020
:   cmp $0020
    beq :-
    bra main

nmi:
    rep #$30
    pha
    phx
    sep #$20
    lda $4210
    inc $0020
    ; move every sprite: x += index & 3 + 1, y += 1
    ldx #$0000
:   lda $0200,x
    clc
    adc #1
    sta $0200,x
    lda $0201,x
    inc
    sta $0201,x
    inx
    inx
    inx
    inx
    cpx #$0200
    bne :-
    stz $2102
    stz $2103
    stz $4300
    lda #$04
    sta $4301
    ldx #$0200
    stx $4302
    stz $4304
    ldx #$0200
    stx $4305
    ; a raster-free change of the map address every 64 frames
    lda $0020
    and #$40
    lsr
    lsr
    lsr
    lsr
    ora #$F0
    sta $2107
    rep #$30
    plx
    pla
    rti
other:
    rti
noise:
    .incbin "noise.bin"
.segment "HEADER"
    .byte "VESK SPRITE HARNESS  "
    .byte $20, $00, $05, $00, $01, $00, $00
    .word $FFFF, $0000
.segment "VECTORS"
    .word 0, 0, other, other, other, nmi, 0, other
    .word 0, 0, other, 0, other, other, reset, other
