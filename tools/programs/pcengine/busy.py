# A processor-bound PC Engine card of nested loops (the inner loop is short
# enough that the idle-loop skip never cuts it), with the display off
# (CONTROL 0x00) or with background and sprites on (0xC0).
# usage: busy.py FILE CONTROL
import sys
path, control = sys.argv[1], int(sys.argv[2], 0)
card = bytearray(8 * 8192)
code = [
    0x03, 0x05, 0x13, control, 0x23, 0x00,   # ST0 #5 / ST1 #control / ST2 #0
    0x03, 0x09, 0x13, 0x10, 0x23, 0x00,      # ST0 #9 / ST1 #$10: 64 x 32 map
    0xA2, 0xFF,                              # outer: LDX #$FF
    0xA5, 0x10, 0x69, 0x03, 0x85, 0x10,      # inner: LDA $10 / ADC #3 / STA $10
    0xE6, 0x11, 0x45, 0x12, 0x85, 0x12,      # INC $11 / EOR $12 / STA $12
    0xCA, 0xD0, 0xF1,                        # DEX / BNE inner
    0x80, 0xED,                              # BRA outer
]
card[0:len(code)] = bytes(code)
card[0x1FFE:0x2000] = bytes([0x00, 0xE0])    # reset vector: $E000
open(path, "wb").write(card)
