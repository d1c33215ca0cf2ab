; Rendering load for the picture benchmark: the full background over two
; name tables and 64 8x8 sprites, all on screen, one of them moving; the
; program waits for each vertical blank, so the frame is drawn in one batch.
.segment "HEADER"
    .byte "NES", $1A
    .byte 2             ; 32 KB program
    .byte 1             ; 8 KB character ROM
    .byte $01           ; mapper 0, vertical mirroring
    .byte $00
    .res 8, 0

.include "video_scene.inc"

.segment "SCENE"
    .repeat 30, R
        .repeat 32, C
            .byte .lobyte(R * 11 + C * 7 + 1)
        .endrepeat
    .endrepeat
    .repeat 64, I
        .byte .lobyte(I * 41 + 3)
    .endrepeat
    .repeat 30, R
        .repeat 32, C
            .byte .lobyte(R * 13 + C * 3 + 50)
        .endrepeat
    .endrepeat
    .repeat 64, I
        .byte .lobyte(I * 23 + 9)
    .endrepeat
    .byte $0F, $01, $12, $23, $0F, $05, $16, $27, $0F, $09, $1A, $2B, $0F, $0C, $1C, $3C
    .byte $0F, $14, $24, $34, $0F, $18, $28, $38, $0F, $11, $21, $31, $0F, $17, $27, $37
    ; $2000, $2001, X 37, no split, Y 5, second table at $2400, sprite 5 moves
    .byte $88, $1E, 37, 37, 5, 0, $24, 1
    .res $E900 - $E828, 0
    .repeat 64, K
        .byte 12 + (K >> 3) * 27
        .byte .lobyte(K * 3 + 1)
        .byte (K & 3) | (((K >> 2) & 3) << 6) | (((K >> 4) & 1) << 5)
        .byte .lobyte((K & 7) * 31 + (K >> 3) * 2 + 4)
    .endrepeat

.include "video_chars.inc"
