; The HuC6280's own instructions as the assembler encodes them, with their
; results left in battery RAM ($6000 through MPR3) for the test to read:
;   6000-6002  A X Y after SAX, SAY, SXY (03 02 01)
;   6003       TMA #$08 (F7)
;   6004-6005  A and zero-page $20 after SET / ORA (30 CF)
;   6006       5A when every check passed, EE at the first failure
;   6008       5A from a subroutine reached with BSR
;   6009       A after CLA (00)
;   600A-600B  decimal sums 58 + 46 = (1)04, 00 + 00 + carry = 01
;   6010-6013  TII from the card (11 22 33 44)
;   6014-6017  TAI from the card (11 22 11 22)
.setcpu "huc6280"

.segment "CODE"
reset:
    sei
    csh
    cld
    ldx #$FF
    txs
    lda #$F7
    tam #$08
    lda #$01
    ldx #$02
    ldy #$03
    sax
    say
    sxy
    sta $6000
    stx $6001
    sty $6002
    tma #$08
    sta $6003
    ldx #$20
    lda #$0F
    sta $20
    lda #$30
    set
    ora #$C0
    sta $6004
    lda $20
    sta $6005
    tii table, $6010, 4
    tai table, $6014, 4
    lda #$00
    sta $21
    smb3 $21
    bbr3 $21, fail
    rmb3 $21
    bbs3 $21, fail
    tst #$80, $20
    beq fail
    bpl fail
    bsr sub
    cla
    clx
    cly
    sta $6009
    sed
    clc
    lda #$58
    adc #$46
    sta $600A
    lda #$00
    adc #$00
    sta $600B
    cld
    lda #$5A
    sta $6006
loop:
    bra loop
fail:
    lda #$EE
    sta $6006
    bra loop
sub:
    lda #$5A
    sta $6008
    rts
table:
    .byte $11, $22, $33, $44

.segment "VECTORS"
    .word reset, reset, reset, reset, reset
