; Harness program: exercises the processor, timer, all three interrupts,
; the display (map, tiles, sprites, raster scroll), the sound generator
; (waves, noise, direct samples), the ADPCM voice, pads and block transfers.
; Timing-dependent counters are drawn on screen and kept in RAM.
.setcpu "huc6280"
frame = $00
frameh = $01
rcount = $02
tcount = $03
acount = $04
busyl = $05
busyh = $06
pad = $07
sum = $08
sum2 = $09
tmp = $0A
ptr = $0C
scrx = $0E
mode = $0F
lastf = $10
seed = $11
spx = $12
spy = $13
vdcst = $14
rline = $15
bcd = $16

.macro st reg, val
    st0 #reg
    st1 #<(val)
    st2 #>(val)
.endmacro

.segment "CODE"
reset:
    sei
    csh
    cld
    ldx #$FF
    txs
    lda #$FF
    tam #$01
    lda #$F8
    tam #$02
    ; clear RAM $2000-$21FF except the stack top we use
    stz $2000
    tii $2000, $2001, $01FF
    ; palette: 512 entries from the card
    stz $0402
    stz $0403
    tia $E000, $0404, $0400
    ; VRAM: the map at 0 (64 x 32), tiles from $1000, sprites from $4000
    st 0, $0000
    st0 #2
    cly
mapy:
    clx
mapx:
    stx a:$0002
    tya
    asl a
    asl a
    asl a
    asl a
    ora #$01
    sta a:$0003
    inx
    bne mapx
    iny
    cpy #8
    bne mapy
    st 0, $1000
    st0 #2
    tia $E000, $0002, $2000
    st 0, $4000
    st0 #2
    tia $E800, $0002, $1000
    st 9, $0010
    st 6, $0080
    st 7, $0000
    st 8, $0000
    st 19, $7F00
    st 5, $00CC
    ; sprites: 16 entries in the table
    st 0, $7F00
    st0 #2
    ldx #0
sprinit:
    txa
    asl a
    asl a
    asl a
    adc #64
    sta a:$0002
    st2 #0
    txa
    asl a
    asl a
    asl a
    asl a
    adc #32
    sta a:$0002
    st2 #0
    st1 #$00
    st2 #$02
    txa
    and #$0F
    ora #$80
    sta a:$0002
    txa
    and #$01
    ora #$10
    sta a:$0003
    inx
    cpx #16
    bne sprinit
    ; sound generator: all six channels
    lda #$FF
    sta $0801
    cly
psginit:
    sty $0800
    lda #$FF
    sta $0805
    tya
    asl a
    asl a
    asl a
    adc #$30
    sta $0802
    lda #$01
    sta $0803
    lda #$40
    sta $0804
    stz $0804
    ldx #0
wave:
    txa
    sta tmp
    tya
    adc tmp
    and #$1F
    sta $0806
    inx
    cpx #32
    bne wave
    tya
    ora #$90
    sta $0804
    iny
    cpy #6
    bne psginit
    lda #5
    sta $0800
    lda #$8C
    sta $0807
    ; channel 3 in direct mode
    lda #3
    sta $0800
    lda #$DF
    sta $0804
    ; ADPCM RAM: 4 KB from the card, then play it
    stz $1808
    stz $1809
    lda #$03
    sta $180D
    stz $180D
    clx
    cly
adfill:
    lda $E000,x
    sta $180A
    inx
    bne adfill
    iny
    cpy #16
    bne adfill
    jsr startvoice
    ; timer: reload 20, running; every interrupt on
    lda #20
    sta $0C00
    lda #1
    sta $0C01
    stz $1402
    cli
main:
    ; the busy part: count until the frame changes
    lda frame
    sta lastf
busy:
    inc busyl
    bne :+
    inc busyh
:   lda busyl
    clc
    adc sum
    sta sum
    sed
    lda sum2
    adc #$17
    sbc #$05
    sta sum2
    cld
    ldx #sum
    set
    eor busyh
    rol sum
    tst #$40, sum
    beq :+
    smb5 sum2
:   bbr3 sum, :+
    rmb1 sum2
:   lda busyl
    tsb tmp
    trb tmp
    php
    plp
    ldx #tmp
    lda #$20
    pha
    plp
    ora #$40
    ldx mode
    jmp (jtab,x)
back:
    lda frame
    cmp lastf
    beq busy
    ; a new frame: the pad, every 128 frames the idle part
    lda #1
    sta $1000
    lda #3
    sta $1000
    lda $1000
    sta pad
    lda frame
    and #$7F
    cmp #$40
    bcc main
    ; idle until the next frame: a tight loop the skip finds
    lda frame
idle:
    cmp frame
    beq idle
    bra main

jtab:
    .word m0, m1
m0: lda #2
    sta mode
    jmp back
m1: stz mode
    lda busyl
    and #$07
    tax
    lda $E100,x
    eor sum
    sta sum
    jmp back

startvoice:
    stz $1808
    stz $1809
    lda #$08
    sta $180D
    lda #$00
    sta $1808
    lda acount
    and #$0F
    ora #$04
    sta $1809
    lda #$10
    sta $180D
    lda acount
    and #$07
    ora #$08
    sta $180E
    lda #$60
    sta $180D
    rts

irq2:
    pha
    phx
    phy
    inc acount
    lda #$00
    sta $180D
    jsr startvoice
    ply
    plx
    pla
    rti

timer:
    pha
    sta $1403
    inc tcount
    lda #0
    sta $0800
    lda tcount
    sta $0802
    ; a direct sample on channel 3
    lda #3
    sta $0800
    lda tcount
    and #$1F
    sta $0806
    pla
    rti

irq1:
    pha
    phx
    phy
    lda a:$0000
    sta vdcst
    and #$04
    beq vblank
    ; raster: scroll the lower part
    inc rcount
    st0 #7
    lda rcount
    sta a:$0002
    st2 #0
    ply
    plx
    pla
    rti
vblank:
    inc frame
    bne :+
    inc frameh
:   ; draw the counters into the map: row 2
    st 0, 64*2
    st0 #2
    ldx #0
draw:
    lda frame,x
    sta a:$0002
    lda #$11
    sta a:$0003
    inx
    cpx #16
    bne draw
    ; the busy count restarts each frame
    stz busyl
    stz busyh
    ; pad moves the first sprite and scrolls
    lda pad
    bit #$10
    beq :+
    dec spy
:   bit #$40
    beq :+
    inc spy
:   bit #$80
    beq :+
    inc spx
:   bit #$20
    beq :+
    dec spx
:   st 0, $7F00
    st0 #2
    lda spy
    sta a:$0002
    st2 #0
    lda spx
    sta a:$0002
    st2 #0
    st 19, $7F00
    ; a block of the map from RAM
    st 0, 64*6
    st0 #2
    tia $2000, $0002, $0040
    ; the line of the raster interrupt moves
    st0 #6
    lda frame
    and #$7F
    adc #$50
    sta a:$0002
    st2 #0
    ; sound: channel 1's period and balance from the frame
    lda #1
    sta $0800
    lda frame
    sta $0802
    lda pad
    sta $0805
    ; main volume pulses
    lda frame
    and #$08
    beq :+
    lda #$CC
    bra :++
:   lda #$FF
:   sta $0801
    ply
    plx
    pla
    rti

.segment "VECTORS"
    .word irq2, irq1, timer, reset, reset
