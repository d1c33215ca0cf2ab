; Detailed picture of the speed checks (bench-peer.sh), drawn as a game
; draws: one 8 KB bank, battery RAM (bank $F7) at $4000 holding the mark
; "VBLK" and a 32-bit count that the vertical-blank interrupt adds 1 to, the
; processor at its high speed, a 256 x 240 display, and a busy main loop.
;
; - The background: a 64 x 32 map of 512 tiles of pseudo-random pixels (no
;   aligned 8-pixel group of one colour), tile and palette both change from
;   every neighbour to the next (the map word of column c, row r is tile
;   $100 + (c + 37 r) mod 512 with palette (c + 3 r) mod 16); all 512
;   palette entries pseudo-random, dark for the background and bright for
;   the sprites. Scrolled by one pixel right and down every frame.
; - 64 sprites in four bands, moved every frame by the interrupt handler:
;   sprites 0-15, 16 x 16 side by side (16 cells on each of their lines: the
;   display controller's line maximum); 16-23, 32 x 32 side by side (16
;   cells again), moving the other way so the two bands cross; 24-39,
;   16 x 64, another band of 16 cells moving twice as fast; 40-63 of mixed
;   sizes, flips and both priorities scattered over the screen. Each sprite
;   pattern is a round shape of pseudo-random pixels, transparent outside.
;
; Video RAM: the map at $0000, background tiles $1000-$2FFF (tiles $100-
; $2FF), sprite patterns $4000-$47FF (patterns $100-$11F), the sprite
; attribute table at $7F00, sent to the sprites at every vertical blank.
; Until the pictures are written (a few frames) the handler only counts.
.setcpu "huc6280"
.include "frame.inc"

; Zero page: $10-$12 the busy loop's (frame.inc), then these.
seed = $20                  ; 16-bit xorshift state
ready = $22                 ; nonzero: the handler moves sprites and scrolls
scrollx = $23               ; 16-bit
scrolly = $25               ; 16-bit
tile = $27                  ; 16-bit: the map's tile counter
palette = $29
rowtile = $2A               ; 16-bit
rowpalette = $2C
outer = $2D
high = $2E
positionx = $2200           ; 64 bytes: sprite x - 32
positiony = $2240           ; 64 bytes: sprite y - 64

SpriteTable = $7F00

.macro st reg, value
    st0 #reg
    st1 #<(value)
    st2 #>(value)
.endmacro

.segment "CODE"
reset:
    CardStart
    stz ready
    stz scrollx
    stz scrollx+1
    stz scrolly
    stz scrolly+1
    lda #$A5
    sta seed
    lda #$1D
    sta seed+1
    SetUpDisplay
    cli                     ; frames count from here on

    ; All 512 palette entries: dark ones for the background (the top bit
    ; of every component clear), bright ones for the sprites (set).
    stz $0402
    stz $0403
    clx
background_colours:
    jsr random
    lda seed
    and #$DB
    sta $0404
    stz $0405
    dex
    bne background_colours
sprite_colours:
    jsr random
    lda seed
    ora #$24
    sta $0404
    lda #1
    sta $0405
    dex
    bne sprite_colours

    ; Background tiles $100-$2FF: 8,192 pseudo-random words.
    st 0, $1000
    st0 #2
    lda #32
    sta outer
    clx
tiles:
    jsr random
    sta high
    lda seed
    sta a:$0002
    lda high
    sta a:$0003
    dex
    bne tiles
    dec outer
    bne tiles

    ; Sprite patterns $100-$11F: every plane row masked to a round shape.
    st 0, $4000
    st0 #2
    lda #128
    sta outer
sprites:
    clx
:   jsr random
    and shape_high,x
    sta high
    lda seed
    and shape_low,x
    sta a:$0002
    lda high
    sta a:$0003
    inx
    cpx #16
    bne :-
    dec outer
    bne sprites

    ; The map.
    st 0, $0000
    st0 #2
    stz rowtile
    stz rowtile+1
    stz rowpalette
    ldy #32
maprow:
    lda rowtile
    sta tile
    lda rowtile+1
    sta tile+1
    lda rowpalette
    sta palette
    ldx #64
mapcolumn:
    lda tile
    sta a:$0002
    lda palette             ; high byte: palette, then tile bits 8-11
    asl a
    asl a
    asl a
    asl a
    sta high
    lda tile+1
    and #1
    inc a
    ora high
    sta a:$0003
    inc tile
    bne :+
    inc tile+1
:   lda palette
    inc a
    and #15
    sta palette
    dex
    bne mapcolumn
    clc
    lda rowtile
    adc #37
    sta rowtile
    lda rowtile+1
    adc #0
    sta rowtile+1
    lda rowpalette
    clc
    adc #3
    and #15
    sta rowpalette
    dey
    bne maprow

    ; The sprite attribute table and the positions the handler moves.
    st 0, SpriteTable
    st0 #2
    tia sprite_table, $0002, 64 * 8
    tii start_x, positionx, 128
    lda #1
    sta ready

main:                       ; the busy loop of the frame counters
    BusyLoop
    bra main

; 16-bit xorshift (shifts 7, 9, 8): the new low byte in seed, the high byte
; in A and seed+1.
random:
    lda seed+1
    lsr a
    lda seed
    ror a
    eor seed+1
    sta seed+1
    ror a
    eor seed
    sta seed
    eor seed+1
    sta seed+1
    rts

vdc:
    pha
    phx
    lda a:$0000             ; acknowledge
    and #$20
    bne vblank
nothing:
    plx
    pla
    rti
vblank:
    CountFrame
    lda ready
    beq nothing
    ; Scroll one pixel right and down.
    inc scrollx
    bne :+
    inc scrollx+1
:   inc scrolly
    bne :+
    inc scrolly+1
:   st0 #7
    lda scrollx
    sta a:$0002
    lda scrollx+1
    and #3
    sta a:$0003
    st0 #8
    lda scrolly
    sta a:$0002
    lda scrolly+1
    and #1
    sta a:$0003
    ; Move every sprite: its y and x words in the table.
    ldx #63
move:
    st0 #0
    txa
    asl a
    asl a
    sta a:$0002
    st2 #>SpriteTable
    st0 #2
    lda positiony,x
    clc
    adc step_y,x
    sta positiony,x
    clc
    adc #64
    sta a:$0002
    cla
    adc #0
    sta a:$0003
    lda positionx,x
    clc
    adc step_x,x
    sta positionx,x
    clc
    adc #32
    sta a:$0002
    cla
    adc #0
    sta a:$0003
    dex
    bpl move
    st 19, SpriteTable      ; send the table to the sprites
    plx
    pla
    rti
other:
    rti

    FrameMark
vdc_regs:                   ; register, low byte, high byte
    DisplayTable
    .byte $0F, $10, $00     ; the attribute table sent at every vertical blank
    .byte $13, <SpriteTable, >SpriteTable
    .byte $05, $C8, $00     ; background, sprites, vertical-blank interrupt
vdc_end:

; Rows of a round sprite cell.
shape_low:
    .byte <$07E0, <$1FF8, <$3FFC, <$7FFE, <$7FFE, <$FFFF, <$FFFF, <$FFFF
    .byte <$FFFF, <$FFFF, <$FFFF, <$7FFE, <$7FFE, <$3FFC, <$1FF8, <$07E0
shape_high:
    .byte >$07E0, >$1FF8, >$3FFC, >$7FFE, >$7FFE, >$FFFF, >$FFFF, >$FFFF
    .byte >$FFFF, >$FFFF, >$FFFF, >$7FFE, >$7FFE, >$3FFC, >$1FF8, >$07E0

; Sprite attribute bits (word 3).
Front = $0080
Wide = $0100                ; 32 pixels wide
Tall32 = $1000
Tall64 = $3000
FlipX = $0800
FlipY = $8000

; The sprites' starting places (offsets from the screen's top-left corner)
; and steps per frame (8-bit, wrapping over 256 pixels).
.macro bands what
    .repeat 16, I           ; 0-15: 16 x 16, a line of 16
        .if what = 0
            .byte I * 16
        .elseif what = 1
            .byte 40
        .elseif what = 2
            .byte 1
        .else
            .byte 1
        .endif
    .endrep
    .repeat 8, I            ; 16-23: 32 x 32, a line of 8 (16 cells)
        .if what = 0
            .byte I * 32 + 8
        .elseif what = 1
            .byte 120
        .elseif what = 2
            .byte <-1
        .else
            .byte <-1
        .endif
    .endrep
    .repeat 16, I           ; 24-39: 16 x 64, a line of 16
        .if what = 0
            .byte I * 16 + 4
        .elseif what = 1
            .byte 170
        .elseif what = 2
            .byte 2
        .else
            .byte 2
        .endif
    .endrep
    .repeat 24, I           ; 40-63: scattered
        .if what = 0
            .byte (I * 37) .mod 256
        .elseif what = 1
            .byte (I * 53 + 11) .mod 256
        .elseif what = 2
            .byte <((I .mod 4) * 2 - 3)
        .else
            .byte <(((I / 4) .mod 3) * 3 - 2)
        .endif
    .endrep
.endmacro

start_x:
    bands 0
start_y:
    bands 1
step_x:
    bands 2
step_y:
    bands 3

; The attribute table as first sent: y, x, pattern number * 2, attributes.
sprite_table:
    .repeat 16, I
        .word 64 + 40, 32 + I * 16, ($100 + I) * 2, Front | (I .mod 16)
    .endrep
    .repeat 8, I
        .word 64 + 120, 32 + I * 32 + 8, ($100 + 4 * I) * 2
        .word Front | Wide | Tall32 | ((I .mod 2) * FlipX) | (((I / 2) .mod 2) * FlipY) | ((I + 4) .mod 16)
    .endrep
    .repeat 16, I
        .word 64 + 170, 32 + I * 16 + 4, ($100 + 8 * (I .mod 4)) * 2
        .word Front | Tall64 | (((I / 4) .mod 2) * FlipX) | ((I + 8) .mod 16)
    .endrep
    .repeat 24, I
        .word 64 + (I * 53 + 11) .mod 256, 32 + (I * 37) .mod 256, ($100 + 4 * (I .mod 8)) * 2
        .word ((1 - I .mod 2) * Front) | (((I .mod 3) = 0) * Wide) | (((I .mod 3) = 1) * Tall32) | (((I / 2) .mod 2) * FlipX) | (((I / 4) .mod 2) * FlipY) | (I .mod 16)
    .endrep

.segment "VECTORS"
    .word other, vdc, other, other, reset
