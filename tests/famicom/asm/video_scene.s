; Background with fine and coarse scroll over two name tables (vertical
; mirroring), 8x8 sprites from the second pattern table with flips,
; priorities and overlaps, and a horizontal scroll split at the sprite-0 hit.
.segment "HEADER"
    .byte "NES", $1A
    .byte 2             ; 32 KB program
    .byte 1             ; 8 KB character ROM
    .byte $01           ; mapper 0, vertical mirroring
    .byte $00
    .res 8, 0

.include "video_scene.inc"

.segment "SCENE"
    ; $E000: name table at $2000
    .repeat 30, R
        .repeat 32, C
            .byte .lobyte(R * 5 + C * 3 + (C >> 2))
        .endrepeat
    .endrepeat
    .repeat 64, I
        .byte .lobyte(I * 37 + 11)
    .endrepeat
    ; $E400: name table at $2400
    .repeat 30, R
        .repeat 32, C
            .byte .lobyte(R * 7 + C * 11 + 100)
        .endrepeat
    .endrepeat
    .repeat 64, I
        .byte .lobyte(I * 53 + 7)
    .endrepeat
    ; $E800: palette; the 17th byte lands on $3F10, which is $3F00
    .byte $30, $01, $02, $03, $24, $04, $05, $06, $25, $07, $08, $0A, $26, $0C, $11, $12
    .byte $13, $14, $15, $16, $27, $17, $18, $19, $28, $1A, $1B, $1C, $29, $21, $22, $23
    ; $E820: $2000 (interrupt at vertical blank, 8x8 sprites from $1000),
    ; $2001 (background and sprites), X top, X below the split, Y, split,
    ; second name table at $2400, no motion
    .byte $88, $1E, 3, 77, 8, 1, $24, 0
    .res $E900 - $E828, 0
    ; $E900: sprites (Y, tile, attributes, X)
    .byte 100, 0, $00, 120          ; 0: the split sprite
    .byte 101, 9, $01, 123          ; 1: under sprite 0 where they overlap
    .repeat 58, K
        .byte 16 + ((K + 2) >> 3) * 27
        .byte .lobyte((K + 2) * 5 + 2)
        .byte ((K + 2) & 3) | ((((K + 2) >> 2) & 3) << 6) | ((((K + 2) >> 4) & 1) << 5)
        .byte .lobyte(((K + 2) & 7) * 31 + ((K + 2) >> 3) * 3)
    .endrepeat
    .byte $F0, 17, $00, 90          ; 60: below the picture
    .byte 150, 33, $22, 140         ; 61: behind the background, palette 2
    .byte 50, 44, $43, 252          ; 62: at the right edge, flipped
    .byte 236, 55, $81, 60          ; 63: cut by the bottom edge

.include "video_chars.inc"
