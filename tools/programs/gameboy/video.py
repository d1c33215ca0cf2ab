# Four Game Boy programs of the LCD: tile data and maps in both video RAM
# banks, window, 40 sprites of 8 x 16:
#   mono-batch, colour-batch  no register write during the frame: the frame
#                             is drawn in one batch at line 144
#   mono-split, colour-split  the mode-0 status interrupt steps the BG
#                             scroll on every line, so every line is drawn
#                             on its own
# usage: video.py FOLDER (the programs are written there as NAME.gb)
import sys
def program(colour, split):
    rom = bytearray(2 * 16384)
    rom[0x100:0x104] = bytes([0x00, 0xC3, 0x50, 0x01])   # NOP / JP 0150
    rom[0x134:0x13C] = b"LCDBENCH"
    rom[0x143] = 0x80 if colour else 0x00
    fill = lambda op: [0x21, 0x00, 0x80, 0x01, 0x00, 0x20,          # LD HL,8000 / LD BC,2000
                       0x7D, op, 0x22, 0x0B, 0x78, 0xB1, 0x20, 0xF8]  # LD A,L / op H / LD (HL+),A / DEC BC / ... JR NZ
    code = [0x31, 0xFE, 0xFF]                                      # LD SP,FFFE
    code += fill(0xAC)                                             # bank 0: L xor H
    code += [0x3E, 0x01, 0xE0, 0x4F] + fill(0x84) + [0x3E, 0x00, 0xE0, 0x4F]   # bank 1: L + H
    code += [0x21, 0x00, 0xFE, 0x06, 0xA0,                         # OAM: 160 bytes
             0x78, 0x07, 0x07, 0x80, 0x22, 0x05, 0x20, 0xF8]       # LD A,B / RLCA / RLCA / ADD B / LD (HL+),A ...
    for index, data in ((0x68, 0x69), (0x6A, 0x6B)):               # 64 palette bytes each
        code += [0x3E, 0x80, 0xE0, index, 0x06, 0x40, 0x78, 0x07, 0xE0, data, 0x05, 0x20, 0xF9]
    code += [0x3E, 0xE4, 0xE0, 0x47, 0x3E, 0xD2, 0xE0, 0x48, 0x3E, 0x1B, 0xE0, 0x49]   # BGP, OBP0, OBP1
    code += [0x3E, 0x50, 0xE0, 0x4A, 0x3E, 0x30, 0xE0, 0x4B]       # WY, WX
    code += [0x3E, 0xE7, 0xE0, 0x40]                               # LCD, window map 9C00, window, 8x16 sprites, BG
    code += [0x3E, 0x08, 0xE0, 0x41]                               # status: mode-0 select
    code += [0x3E, 0x02 if split else 0x00, 0xE0, 0xFF, 0xFB]      # IE, EI
    code += [0x18, 0xFE]                                           # JR -2
    rom[0x150:0x150 + len(code)] = bytes(code)
    rom[0x48:0x50] = bytes([0xF5, 0xF0, 0x43, 0x3C, 0xE0, 0x43, 0xF1, 0xD9])   # SCX += 1, RETI
    s = 0
    for b in rom[0x134:0x14D]:
        s = (s - b - 1) & 0xFF
    rom[0x14D] = s
    return rom
for name, colour, split in (("mono-batch", 0, 0), ("mono-split", 0, 1), ("colour-batch", 1, 0), ("colour-split", 1, 1)):
    open(sys.argv[1] + "/" + name + ".gb", "wb").write(program(colour, split))
