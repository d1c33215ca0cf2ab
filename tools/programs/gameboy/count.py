# Frame counter of the speed checks (bench-peer.sh): FOLDER/gameboy-idle.gb and
# gameboy-busy.gb, MBC1 with 8 KB battery RAM at $A000 holding the mark "VBLK"
# and a 32-bit count that the v-blank interrupt adds 1 to; background and
# sprites on. The idle main loop jumps to itself, the busy one does arithmetic
# on work RAM.
# usage: count.py FOLDER
import sys
work = sys.argv[1]
for loop in ("idle", "busy"):
    rom = bytearray(32768)
    rom[0x100:0x104] = bytes([0x00, 0xC3, 0x50, 0x01])      # NOP / JP 0150
    rom[0x134:0x13E] = b"VBLK BENCH"
    rom[0x147], rom[0x148], rom[0x149] = 0x03, 0x00, 0x02     # MBC1 + RAM + battery, 32 KB, 8 KB
    rom[0x40:0x43] = bytes([0xC3, 0x00, 0x02])               # v-blank: JP 0200
    rom[0x200:0x215] = bytes([
        0xF5, 0xE5,                      # PUSH AF / PUSH HL
        0x21, 0x04, 0xA0,                # LD HL,A004
        0x34, 0x20, 0x0A,                # INC (HL) / JR NZ,done
        0x23, 0x34, 0x20, 0x06,          # INC HL / INC (HL) / JR NZ,done
        0x23, 0x34, 0x20, 0x02,          # INC HL / INC (HL) / JR NZ,done
        0x23, 0x34,                      # INC HL / INC (HL)
        0xE1, 0xF1, 0xD9,                # done: POP HL / POP AF / RETI
    ])
    code = [
        0xF3, 0x31, 0xFE, 0xFF,          # DI / LD SP,FFFE
        0x3E, 0x0A, 0xEA, 0x00, 0x00,    # RAM on
        0x21, 0x00, 0xA0,                # LD HL,A000
        0x3E, 0x56, 0x22, 0x3E, 0x42, 0x22, 0x3E, 0x4C, 0x22, 0x3E, 0x4B, 0x22,   # "VBLK"
        0xAF, 0x22, 0x22, 0x22, 0x22,    # XOR A / the count: 0
        0x3E, 0x93, 0xE0, 0x40,          # LCDC: on, background and sprites on
        0xAF, 0xE0, 0x0F,                # IF = 0
        0x3E, 0x01, 0xE0, 0xFF,          # IE = v-blank
        0xFB,                            # EI
    ]
    if loop == "busy":
        code += [
            0x21, 0x00, 0xC0, 0x06, 0x40,                          # LD HL,C000 / LD B,64
            0x7E, 0x80, 0x27, 0x22, 0xCB, 0x11, 0x05, 0x20, 0xF7,  # LD A,(HL) / ADD B / DAA / LD (HL+),A / RL C / DEC B / JR NZ
            0x18, 0xF0,                                            # JR to the top
        ]
    else:
        code += [0x18, 0xFE]                                       # JR to itself
    rom[0x150:0x150 + len(code)] = bytes(code)
    check = 0
    for byte in rom[0x134:0x14D]:
        check = (check - byte - 1) & 0xFF
    rom[0x14D] = check
    open(f"{work}/gameboy-{loop}.gb", "wb").write(rom)
