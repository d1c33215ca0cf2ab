; Detailed picture of the speed checks (bench-peer.sh): what a game draws,
; where the frame counters (count.s) draw one colour. 32 KB LoROM, 8 KB
; battery RAM at $70:0000 with the mark "VBLK" and a 32-bit count that the
; NMI adds 1 to from the first frame on.
;
; The picture, in mode 1 with layer 1 and the sprites on the main screen:
; 512 tiles of 16 colours from a pseudo-random sequence (so no 8-pixel row is
; of one colour), a 64 x 32 map of them with no two neighbours alike (a tile
; number 3 more than its left neighbour's, 37 more than the one above) in
; all eight background palettes (1 more than the left neighbour's, 3 more
; than the one above), scrolled one pixel right and one down every frame.
; 128 sprites of 8 x 8 in four bands of 32 side by side over the whole width
; (the 32 sprites a line can show), moving sideways, and up or down at
; different speeds so that the bands cross one another, in all eight sprite
; palettes, tiles changing every eight frames. The sprite table is copied by
; DMA in every NMI. Colour 0 of every palette is the backdrop's, so a layer
; drawn without transparency looks the same. The main loop does busy
; arithmetic on work RAM, as the busy frame counter does.
.p816
.smart
.include "frames.inc"

Ready   = $00               ; nonzero once video memory is filled
Random  = $02               ; 16 bits: the sequence of the tile data
ScrollX = $04               ; 16 bits
ScrollY = $06               ; 16 bits
Frame   = $08
Tile    = $0A
SpriteX = $0C
Left    = $0E
BandY   = $10               ; 4 bytes
BandX   = $14               ; 4 bytes
Shadow  = $0200             ; the sprite table: 512 bytes, then 32 of zeros

.segment "CODE"
reset:
    start_program
    stz Ready
    lda #$80
    sta $4200               ; NMI on: counting from here
    cli
    lda #$01
    sta $2105               ; mode 1: layer 1 of 16 colours
    lda #$61
    sta $2107               ; layer 1 map at word $6000, 64 x 32
    stz $210B               ; layer 1 tiles at word 0
    lda #$02
    sta $2101               ; 8 x 8 sprites, tiles at word $4000
    lda #$11
    sta $212C               ; layer 1 and sprites on the main screen
    lda #$80
    sta $2115               ; the address advances after the high byte
    ; Tiles: words $0000-$1FFF for layer 1, $4000-$4FFF for the sprites.
    rep #$20
    lda #$ACE1
    sta Random
    ldx #$0000
    stx $2116
    ldx #$2000
    jsr random_words
    ldx #$4000
    stx $2116
    ldx #$1000
    jsr random_words
    ; The map: row y, column x holds tile 3x + 37y in palette x + 3y.
    ldy #$0000              ; row
map_row:
    lda #$6000
    jsr map_address         ; (and Tile = 32 y)
    tya
    asl a
    asl a
    clc
    adc Tile
    sta Tile
    tya
    clc
    adc Tile
    sta Tile                ; 37 y
    tya
    asl a
    sta SpriteX
    tya
    clc
    adc SpriteX
    sta SpriteX             ; 3 y
    ldx #$0000              ; column
map_column:
    cpx #$0020
    bne :+
    lda #$6400              ; the right half: 32 x 32 words further on
    jsr map_address
:   lda SpriteX
    and #$0007
    xba
    asl a
    asl a                   ; palette bits 10-12
    sta Left
    lda Tile
    and #$01FF
    ora Left
    sta $2118
    lda Tile
    clc
    adc #3
    sta Tile
    inc SpriteX
    inx
    cpx #$0040
    bne map_column
    iny
    cpy #$0020
    bne map_row
    ; The palette: in each of the 16 palettes the 16 levels of a grey ramp
    ; through a mask of colour components, brighter for the sprites; colour
    ; 0 of every background palette is the backdrop's black.
    sep #$20
    stz $2121
    rep #$20
    ldx #$0000
palette:
    txa
    and #$000F
    asl a
    tay
    lda grey,y
    cpx #$0080
    bcc :+
    ora #$4210              ; sprites: the upper half of every component
:   sta Left
    txa
    lsr a
    lsr a
    lsr a
    and #$000E
    tay
    lda Left
    and mask,y
    sep #$20
    sta $2122
    xba
    sta $2122
    rep #$20
    inx
    cpx #$0100
    bne palette
    sep #$20
    ; The sprite table's last 32 bytes: 8 x 8 sprites at x 0-255.
    ldx #$001F
:   stz Shadow + $200,x
    dex
    bpl :-
    ldx #$0003
:   lda band_y,x
    sta BandY,x
    txa
    asl a
    asl a
    asl a
    asl a
    sta BandX,x
    dex
    bpl :-
    rep #$20
    stz ScrollX
    stz ScrollY
    sep #$20
    stz Frame
    jsr move_sprites
    lda #$0F
    sta $2100               ; the picture on, full brightness
    inc Ready
main:
    busy_arithmetic
    bra main

; The VRAM address of map row Y in the half that starts at word A, and
; Tile = 32 Y (16-bit accumulator and index).
.a16
.i16
map_address:
    sta Left
    tya
    asl a
    asl a
    asl a
    asl a
    asl a
    sta Tile
    clc
    adc Left
    sta $2116
    rts

; X words of the sequence into VRAM (16-bit accumulator).
random_words:
:   jsr random
    sta $2118
    dex
    bne :-
    rts

; The next number of a 16-bit xorshift sequence, in the accumulator.
random:
    lda Random
    asl a
    asl a
    asl a
    asl a
    asl a
    asl a
    asl a
    eor Random
    sta Random
    lsr a
    lsr a
    lsr a
    lsr a
    lsr a
    lsr a
    lsr a
    lsr a
    lsr a
    eor Random
    sta Random
    xba
    and #$FF00
    eor Random
    sta Random
    rts

nmi:
    rep #$30
    pha
    phx
    phy
    sep #$20
    lda $4210               ; acknowledge
    rep #$20
    count_frame
    sep #$20
    lda Ready
    beq done
    rep #$20
    stz $2102               ; the sprite table of this frame
    lda #$0400
    sta $4300               ; DMA 0: one register, to $2104
    lda #Shadow
    sta $4302
    stz $4304               ; (and $4305: the length's low byte, then)
    lda #$0220
    sta $4305               ; 544 bytes
    sep #$20
    lda #$01
    sta $420B
    lda ScrollX
    sta $210D
    lda ScrollX + 1
    sta $210D
    lda ScrollY
    sta $210E
    lda ScrollY + 1
    sta $210E
    rep #$20
    inc ScrollX
    inc ScrollY
    sep #$20
    inc Frame
    jsr move_sprites
done:
    rep #$30
    ply
    plx
    pla
    rti

; The next frame's sprite table: each band moves, then its 32 sprites take
; their places 8 pixels apart (8-bit accumulator, 16-bit index).
.a8
.i16
move_sprites:
    lda Frame               ; tiles: sprite number + frame / 8
    lsr a
    lsr a
    lsr a
    sta Tile
    ldx #$0000              ; sprite table offset
    ldy #$0000              ; band
move_band:
    lda BandY,y
    clc
    adc speed_y,y
    sta BandY,y
    lda BandX,y
    clc
    adc speed_x,y
    sta BandX,y
    sta SpriteX
    lda #32
    sta Left
move_sprite:
    lda SpriteX
    sta Shadow,x
    clc
    adc #8
    sta SpriteX
    lda BandY,y
    sta Shadow + 1,x
    lda Tile
    sta Shadow + 2,x
    inc Tile
    asl a                   ; palette from the tile, in front of layer 1
    and #$0E
    ora #$30
    sta Shadow + 3,x
    inx
    inx
    inx
    inx
    dec Left
    bne move_sprite
    iny
    cpy #$0004
    bne move_band
    rts

other:
    rti
mark:
    .byte "VBLK", 0, 0, 0, 0
band_y:
    .byte 16, 72, 128, 184
speed_y:
    .byte 1, $FF, 2, $FE
speed_x:
    .byte 1, $FE, 3, $FF
grey:
.repeat 16, level
    .word level * $0842     ; 2 x level in red, green and blue
.endrepeat
mask:                       ; red, green, blue, yellow, cyan, magenta, white, orange
    .word $001F, $03E0, $7C00, $03FF, $7FE0, $7C1F, $7FFF, $01FF

.segment "HEADER"
    .byte "VBLK DETAIL          "
    .byte $20, $02, $05, $03, $01, $00, $00   ; LoROM, ROM + RAM + battery, 32 KB, 8 KB
    .word $FFFF, $0000
.segment "VECTORS"
    .word 0, 0, other, other, other, nmi, 0, other
    .word 0, 0, other, 0, other, other, reset, other
