; Reads both pads once per frame and stores what it read:
;   $0300-$0309  ten reads of $4016 after a strobe (1 then 0)
;   $0310-$0319  ten reads of $4017 after the same strobe
;   $0320        $4016 after writing 1, 2, 0 (the 2 cancels the strobe)
;   $0321        $4016 read between a write of 1 and a write of 0
;   $0322        $4016 after that 0 (the strobe completes)
;   $0323        $4017 right after
;   $0324        $4016 after writing 1, 1, 0
;   $0330        the frame count when the reads were made
.segment "HEADER"
    .byte "NES", $1A, 1, 1, $00, $00
    .res 8, 0

.segment "ZEROPAGE"
frame: .res 1

.segment "CODE"
reset:
    sei
    cld
    ldx #$FF
    txs
    lda #0
    sta frame
    sta $2001
    lda #$80
    sta $2000
main:
    lda frame
@wait:
    cmp frame
    beq @wait

    lda #1
    sta $4016
    lda #0
    sta $4016
    ldx #0
@pad1:
    lda $4016
    sta $0300,x
    inx
    cpx #10
    bne @pad1
    ldx #0
@pad2:
    lda $4017
    sta $0310,x
    inx
    cpx #10
    bne @pad2

    lda #1
    sta $4016
    lda #2
    sta $4016
    lda #0
    sta $4016
    lda $4016
    sta $0320

    lda #1
    sta $4016
    lda $4016
    sta $0321
    lda #0
    sta $4016
    lda $4016
    sta $0322
    lda $4017
    sta $0323

    lda #1
    sta $4016
    sta $4016
    lda #0
    sta $4016
    lda $4016
    sta $0324

    lda frame
    sta $0330
    jmp main

nmi:
    inc frame
    rti

irq:
    rti

.segment "VECTORS"
    .word nmi, reset, irq

.segment "CHARS"
    .res $2000, 0
