; Detailed picture of the speed checks (bench-peer.sh): what a game draws,
; where the frame counters (count.s) draw one colour. NROM, 16 KB program,
; 8 KB character data of 512 varied tiles, vertical mirroring, battery RAM at
; $6000 with the mark "VBLK" and a 32-bit count that the vertical-blank
; interrupt adds 1 to from the first frame on.
;
; The picture: two name tables side by side full of tiles, no two neighbours
; alike (a tile number 3 more than its left neighbour's, 7 more than the one
; above), attribute bytes that give every 16 x 16 area one of the four
; background palettes in a varied pattern, scrolled one pixel right and one
; down every frame. 64 sprites of 8 x 8 in eight bands of eight, each band
; spread over the width every 32 pixels (the eight sprites a line can show),
; moving sideways, and up or down at different speeds so that the bands cross
; one another; tiles change every eight frames, the four sprite palettes,
; flips and the behind-background bit vary from sprite to sprite. The main
; loop does busy arithmetic on work RAM, as the busy frame counter does.
.include "frames.inc"
.segment "HEADER"
    .byte "NES", $1A, 1, 1, $03, 0, 0, 0, 0, 0, 0, 0, 0, 0

Ready     = $00             ; nonzero once video memory is filled
ScrollX   = $01             ; 9 bits: low byte, then the name table bit
ScrollY   = $03             ; 0-239
Frame     = $04
NameTable = $05             ; the fill: 0 or 1
Column    = $06
Row       = $07
Tile      = $08
SpriteX   = $09
Left      = $0A
BandY     = $20             ; 8 bytes ($10-$12: the busy arithmetic's)
BandX     = $28             ; 8 bytes
Shadow    = $0200           ; the sprite table, copied by DMA in every frame

.segment "CODE"
reset:
    start_program
    lda #0
    sta Ready
    lda #$88
    sta $2000               ; vertical-blank interrupt on: counting from here
    ; Name tables 0 and 1 ($2000, $2400), then their attribute bytes.
    lda #$20
    sta $2006
    lda #0
    sta $2006
    sta NameTable
fill_table:
    lda #0
    sta Row
    lda NameTable           ; the first tile: 96 per name table
    asl a
    asl a
    asl a
    asl a
    asl a
    sta Tile
    asl a
    adc Tile
    sta Tile
fill_row:
    lda Tile
    ldx #32
:   sta $2007
    clc
    adc #3
    dex
    bne :-
    lda Tile
    clc
    adc #7
    sta Tile
    inc Row
    lda Row
    cmp #30
    bne fill_row
    ldx #0
    lda NameTable
    asl a
    asl a
    asl a
    asl a
    asl a
    asl a                   ; 64 attribute bytes from a pattern varied by table
:   sta $2007
    clc
    adc #$1D
    inx
    cpx #64
    bne :-
    inc NameTable
    lda NameTable
    cmp #2
    bne fill_table
    ; The palettes: backdrop, four background and four sprite palettes.
    lda #$3F
    sta $2006
    lda #0
    sta $2006
    ldx #0
:   lda palettes,x
    sta $2007
    inx
    cpx #32
    bne :-
    ldx #7
:   lda band_y,x
    sta BandY,x
    txa
    asl a
    asl a
    sta BandX,x
    dex
    bpl :-
    lda #0
    sta ScrollX
    sta ScrollX + 1
    sta ScrollY
    sta Frame
    jsr move_sprites
    inc Ready
main:
    busy_arithmetic
    jmp main

nmi:
    pha
    txa
    pha
    tya
    pha
    count_frame
    lda Ready
    beq done
    lda #0
    sta $2003
    lda #>Shadow
    sta $4014               ; the sprite table of this frame
    bit $2002
    lda ScrollX
    sta $2005
    lda ScrollY
    sta $2005
    lda ScrollX + 1
    and #1
    ora #$88                ; sprites from pattern table 1, background from 0
    sta $2000
    lda #$1E
    sta $2001               ; background and sprites on, left column too
    inc ScrollX
    bne :+
    inc ScrollX + 1
:   inc ScrollY
    lda ScrollY
    cmp #240
    bne :+
    lda #0
    sta ScrollY
:   inc Frame
    jsr move_sprites
done:
    pla
    tay
    pla
    tax
    pla
    rti

; The next frame's sprite table: each band moves, then its eight sprites
; take their places 32 pixels apart.
move_sprites:
    ldx #0                  ; sprite table offset
    ldy #0                  ; band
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
    lda #8
    sta Left
move_sprite:
    lda BandY,y
    sta Shadow,x
    lda Frame               ; tile: 2 x sprite number + frame / 8
    lsr a
    lsr a
    lsr a
    sta Tile
    txa
    lsr a
    clc
    adc Tile
    sta Shadow + 1,x
    txa                     ; attributes from the sprite number: palette,
    lsr a                   ; behind the background, flips
    lsr a
    and #$E3
    sta Shadow + 2,x
    lda SpriteX
    sta Shadow + 3,x
    clc
    adc #32
    sta SpriteX
    inx
    inx
    inx
    inx
    dec Left
    bne move_sprite
    iny
    cpy #8
    bne move_band
    rts

mark:
    .byte "VBLK", 0, 0, 0, 0
band_y:
    .byte 8, 38, 68, 98, 128, 158, 188, 218
speed_y:
    .byte 1, $FF, 2, $FE, 1, $FF, 3, $FD
speed_x:
    .byte 1, 2, $FF, 3, $FE, 1, $FD, 2
palettes:
    .byte $0F, $01, $21, $30,  $0F, $06, $16, $27,  $0F, $09, $1A, $2B,  $0F, $04, $14, $3C
    .byte $0F, $30, $28, $38,  $0F, $20, $3C, $11,  $0F, $27, $37, $30,  $0F, $2A, $3A, $30

.segment "VECTORS"
    .word nmi, reset, nmi

; 512 tiles (the background's table 0, the sprites' table 1) of varied rows:
; both bit planes from mixing the tile and row numbers.
.segment "CHARS"
.repeat 512, tile
    .repeat 8, row
        .byte <((tile * 73 + row * 151) ^ ((tile >> 3) * 29) ^ (row * row * 17) ^ $5A)
    .endrepeat
    .repeat 8, row
        .byte <((tile * 41 + row * 97) ^ ((tile >> 2) * 53) ^ (row * 11) ^ ((tile & 7) * 36))
    .endrepeat
.endrepeat
