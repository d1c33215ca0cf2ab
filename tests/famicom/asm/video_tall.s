; 8x16 sprites (pattern table from the tile number's bit 0, vertical flip
; swapping the two tiles), the background from the second pattern table,
; horizontal mirroring, an X scroll that crosses into the next name table and
; a Y scroll of 250, which starts in the last rows of the lower name table.
.segment "HEADER"
    .byte "NES", $1A
    .byte 2             ; 32 KB program
    .byte 1             ; 8 KB character ROM
    .byte $00           ; mapper 0, horizontal mirroring
    .byte $00
    .res 8, 0

.include "video_scene.inc"

.segment "SCENE"
    ; $E000: name table at $2000 (and $2400)
    .repeat 30, R
        .repeat 32, C
            .byte .lobyte(R * 9 + C * 5 + 3)
        .endrepeat
    .endrepeat
    .repeat 64, I
        .byte .lobyte(I * 29 + 5)
    .endrepeat
    ; $E400: name table at $2800 (and $2C00)
    .repeat 30, R
        .repeat 32, C
            .byte .lobyte(R * 3 + C * 13 + 60)
        .endrepeat
    .endrepeat
    .repeat 64, I
        .byte .lobyte(I * 71 + 2)
    .endrepeat
    ; $E800: palette
    .byte $0F, $31, $32, $33, $0F, $34, $36, $37, $0F, $38, $39, $3A, $0F, $3B, $3C, $2D
    .byte $2C, $2B, $2A, $29, $0F, $28, $27, $26, $0F, $25, $24, $23, $0F, $22, $21, $20
    ; $E820: $2000 (interrupt at vertical blank, 8x16 sprites, background
    ; from $1000, starting at name table 1), $2001, X 200, no split, Y 250,
    ; second name table at $2800, sprites still
    .byte $B1, $1E, 200, 200, 250, 0, $28, 0
    .res $E900 - $E828, 0
    ; $E900: sprites (Y, tile, attributes, X)
    .repeat 64, K
        .byte 8 + (K >> 3) * 28
        .byte .lobyte(K * 7 + 3)
        .byte (K & 3) | (((K >> 2) & 3) << 6) | (((K >> 4) & 1) << 5)
        .byte .lobyte((K & 7) * 30 + (K >> 3) * 4 + 5)
    .endrepeat

.include "video_chars.inc"
