# Random programs: chunks of register writes, reads, interrupt control,
# short jumps, STOP, work-RAM arithmetic and bank writes among random bytes.
# usage: random.py FOLDER COUNT [FIRST]: rFIRST.gb to r(COUNT - 1).gb in FOLDER
import random, sys
out = sys.argv[1]; count = int(sys.argv[2])
io_regs = [0x00,0x01,0x02,0x04,0x05,0x06,0x07,0x0F,0x10,0x11,0x12,0x14,0x24,0x26,0x40,0x41,0x42,0x43,0x44,0x45,0x46,0x47,0x4A,0x4B,0x4D,0x4F,0x51,0x52,0x53,0x54,0x55,0x68,0x69,0x70,0xFF]
for n in range(int(sys.argv[3]) if len(sys.argv) > 3 else 0, count):
    rnd = random.Random(n)
    colour = n % 2 == 1
    rom = bytearray(rnd.getrandbits(8) for _ in range(4 * 16384))
    # mostly sensible code: a weighted mix of instruction templates
    def chunk():
        k = rnd.random()
        if k < 0.25:   # LDH (a8),A with a random value
            return [0x3E, rnd.getrandbits(8), 0xE0, rnd.choice(io_regs)]
        if k < 0.35:   # LDH A,(a8)
            return [0xF0, rnd.choice(io_regs)]
        if k < 0.45:
            return [rnd.choice([0xFB, 0xF3, 0x76, 0x00, 0xD9 if rnd.random() < 0.1 else 0x00])]
        if k < 0.55:   # short relative jump back or forward
            return [0x18, rnd.choice([0xFE, 0xFC, 0x02, 0xF0, 0x10])]
        if k < 0.60:
            return [0x10, 0x00]   # STOP
        if k < 0.70:   # RAM work
            return [0x21, rnd.getrandbits(8), rnd.choice([0xC0, 0xD0, 0xFF, 0x98, 0xA0]), 0x7E, 0x80, 0x27, 0x22, 0xCB, rnd.getrandbits(8)]
        if k < 0.75:   # bank writes
            return [0x3E, rnd.getrandbits(8), 0xEA, 0x00, rnd.choice([0x20, 0x30, 0x40, 0x00])]
        return [rnd.getrandbits(8) for _ in range(rnd.randint(1, 3))]
    pos = 0x150
    while pos < 0x3F00:
        c = chunk()
        rom[pos:pos + len(c)] = bytes(c)
        pos += len(c)
    rom[0x100:0x104] = bytes([0x00, 0xC3, 0x50, 0x01])
    # interrupt vectors: small handlers that return
    for v in (0x40, 0x48, 0x50, 0x58, 0x60):
        rom[v:v + 8] = bytes([0xF5, 0xF0, 0x44, 0xEA, 0x00, 0xC0 + (v >> 3) % 8, 0xF1, 0xD9])
    rom[0x134:0x13C] = b"RANDOM  "
    rom[0x143] = 0x80 if colour else 0
    rom[0x146] = 0
    rom[0x147], rom[0x148], rom[0x149] = 0x1B, 0x01, 0x03
    s = 0
    for b in rom[0x134:0x14D]:
        s = (s - b - 1) & 0xFF
    rom[0x14D] = s
    open(f"{out}/r{n:03d}.gb", "wb").write(rom)
