; A card that keeps every unit of the machine busy, for the fuzz targets'
; seeds: the video controller with a background, sprites, both transfers,
; the line and vertical-blank interrupts; every colour; the six sound
; channels (waves, noise, the low-frequency oscillator); the timer and its
; interrupt; the pad; a reset of the CD-ROM unit. RAM (through MPR1):
;   2000  frames of the main loop
;   2001  the pad
;   2002  the last video status read in the interrupt
; The I/O page is at 0000 (MPR0 = FF) and zero page at 2000, so the video
; controller's ports below 0100 are written with absolute addresses (a:).
.setcpu "huc6280"

.segment "CODE"
reset:
    sei
    csh
    cld
    ldx #$FF
    txs
    lda #$FF
    tam #$01            ; I/O at 0000-1FFF
    lda #$F8
    tam #$02            ; RAM at 2000-3FFF
    stz $2000

    ; Colours: entry x of the background's 256 and the sprites' 256 = $100 + x.
    stz $0400
    stz $0402
    stz $0403
    ldx #$00
    ldy #$02
colour:
    stx $0404
    lda #$01
    sta $0405
    inx
    bne colour
    dey
    bne colour

    ; Video timing of a 256 x 240 picture, a 32 x 32 map.
    st0 #$09
    st1 #$00
    st2 #$00
    st0 #$0A
    st1 #$02
    st2 #$02
    st0 #$0B
    st1 #$1F
    st2 #$04
    st0 #$0C
    st1 #$02
    st2 #$0F
    st0 #$0D
    st1 #$EF
    st2 #$00
    st0 #$0E
    st1 #$03
    st2 #$00

    ; Tiles at 1000: 1 KB of this code.
    st0 #$00
    st1 #$00
    st2 #$10
    st0 #$02
    tia reset, $0002, $0400
    ; The map at 0000: tiles 100-107 over and over.
    st0 #$00
    st1 #$00
    st2 #$00
    st0 #$02
    ldx #$00
    ldy #$04
map:
    txa
    and #$07
    sta a:$0002
    lda #$01
    sta a:$0003
    inx
    bne map
    dey
    bne map
    ; The sprite table at 7F00: 64 sprites in a diagonal.
    st0 #$00
    st1 #$00
    st2 #$7F
    st0 #$02
    ldx #$00
sprite:
    txa
    asl a
    clc
    adc #$40
    sta a:$0002           ; y
    stz a:$0003
    sta a:$0002           ; x
    stz a:$0003
    lda #$80
    sta a:$0002           ; pattern 1000 / 32
    stz a:$0003
    txa
    and #$0F
    sta a:$0002           ; palette
    stz a:$0003
    inx
    cpx #$40
    bne sprite
    ; The sprite table is copied in every vertical blank; a VRAM copy now.
    st0 #$13
    st1 #$00
    st2 #$7F
    st0 #$0F
    st1 #$10
    st2 #$00
    st0 #$10
    st1 #$00
    st2 #$10
    st0 #$11
    st1 #$00
    st2 #$20
    st0 #$12
    st1 #$FF
    st2 #$00
    ; Line interrupt at line 64, vertical-blank interrupt, sprites and background on.
    st0 #$06
    st1 #$80
    st2 #$00
    st0 #$05
    st1 #$CC
    st2 #$00

    ; Sound: six channels with a wave each, 4 and 5 also noise.
    lda #$FF
    sta $0801
    ldx #$00
channel:
    stx $0800
    stz $0804           ; wave index back to 0
    ldy #$00
wave:
    tya
    asl a
    sta $0806
    iny
    cpy #$20
    bne wave
    txa
    asl a
    asl a
    asl a
    adc #$40
    sta $0802
    lda #$01
    sta $0803
    lda #$9F
    sta $0804
    lda #$FF
    sta $0805
    cpx #$04
    bcc no_noise
    lda #$9A
    sta $0807
no_noise:
    inx
    cpx #$06
    bne channel
    lda #$10
    sta $0808
    lda #$01
    sta $0809

    ; Timer, the CD-ROM unit's reset, every interrupt.
    lda #$10
    sta $0C00
    lda #$01
    sta $0C01
    lda #$02
    sta $1804
    stz $1804
    stz $1402
    cli

loop:
    inc $2000
    lda $2000
    st0 #$07            ; horizontal scroll
    sta a:$0002
    stz a:$0003
    lda #$01            ; the pad
    sta $1000
    lda #$03
    sta $1000
    lda $1000
    sta $2001
    bra loop

video_interrupt:
    pha
    lda a:$0000           ; the status; reading it acknowledges
    sta $2002
    pla
    rti

timer_interrupt:
    sta $1403
    rti

other_interrupt:
    rti

.segment "VECTORS"
    .word other_interrupt, video_interrupt, timer_interrupt, other_interrupt, reset
