# Detailed program of the speed checks (bench-peer.sh): FOLDER/gameboy-detail.gb,
# a Game Boy Color program (header byte 0x143 = 0x80; on monochrome hardware
# it runs with the BG and sprite palette registers instead) that draws what
# games draw, and FOLDER/gameboy-detail-mono.gb, the same marked as a
# monochrome program:
#   - the whole BG map of 32 x 32 cells with varied tiles from both video RAM
#     banks (256 tiles each, no two neighbours alike), each cell with one of
#     the 8 BG palettes (no two neighbours alike), flips and now and then the
#     priority bit; scrolled every frame (SCX = frames, SCY = -1 - frames), and
#     from line 72 on twice as fast sideways (a line-compare interrupt);
#   - a window of two tile rows at the bottom (lines 128-143), a status bar;
#   - 40 sprites of 8 x 16 in four bands of ten: two bands of ten side by
#     side (the per-line maximum), and two bands that overlap each other
#     (lines and columns); they move down one line and right by 1-3 pixels
#     every frame (coming back at the top and at the left edge), through all
#     8 sprite palettes, both banks, every flip and behind-BG setting;
#   - a busy main loop (decimal arithmetic on work RAM, no HALT) that moves
#     the sprites in a copy in work RAM once a frame; the v-blank interrupt
#     brings the copy into the sprite memory by the OAM transfer (from high
#     RAM, as games do), scrolls and counts.
# MBC1 with 8 KB battery RAM at $A000: the mark "VBLK", the 32-bit count that
# the v-blank interrupt adds 1 to, and at $A008 the A register at start
# (0x11 on colour hardware, so a battery file tells which hardware ran it).
# usage: detail.py FOLDER
import sys

# ---- A small assembler: op("mnemonic with n / nn / e", operand) ------------
# n is an 8-bit operand, nn a 16-bit one (a number or a label), e a relative
# jump's target (a label).
OPCODES = {
    "nop": 0x00, "di": 0xF3, "ei": 0xFB, "reti": 0xD9, "ret": 0xC9, "daa": 0x27, "cpl": 0x2F,
    "ld bc,nn": 0x01, "ld de,nn": 0x11, "ld hl,nn": 0x21, "ld sp,nn": 0x31,
    "ld a,n": 0x3E, "ld b,n": 0x06, "ld c,n": 0x0E, "ld (hl),n": 0x36,
    "ld (nn),a": 0xEA, "ld a,(nn)": 0xFA, "ldh (n),a": 0xE0, "ldh a,(n)": 0xF0,
    "ld a,(hl+)": 0x2A, "ld (hl+),a": 0x22, "ld (hl),a": 0x77, "ld a,(hl)": 0x7E,
    "ld a,(de)": 0x1A, "ld (de),a": 0x12, "ld a,b": 0x78, "ld a,c": 0x79, "ld b,a": 0x47,
    "ld c,a": 0x4F, "ld a,l": 0x7D, "ld l,a": 0x6F,
    "inc a": 0x3C, "dec a": 0x3D, "inc b": 0x04, "dec b": 0x05, "inc c": 0x0C, "dec c": 0x0D,
    "inc hl": 0x23, "inc de": 0x13, "dec bc": 0x0B, "inc (hl)": 0x34,
    "add a,a": 0x87, "add a,b": 0x80, "add a,(hl)": 0x86, "adc a,c": 0x89, "sub n": 0xD6, "cp n": 0xFE,
    "or c": 0xB1, "xor a": 0xAF, "xor (hl)": 0xAE, "cp b": 0xB8, "rla": 0x17,
    "push af": 0xF5, "pop af": 0xF1, "push hl": 0xE5, "pop hl": 0xE1, "push bc": 0xC5, "pop bc": 0xC1,
    "push de": 0xD5, "pop de": 0xD1,
    "jr e": 0x18, "jr nz,e": 0x20, "jr z,e": 0x28, "jr c,e": 0x38, "jr nc,e": 0x30,
    "jp nn": 0xC3, "jp nz,nn": 0xC2, "call nn": 0xCD,
}


class Assembler:
    def __init__(self, rom):
        self.rom, self.labels, self.fixups, self.at = rom, {}, [], 0

    def org(self, address):
        self.at = address

    def label(self, name):
        self.labels[name] = self.at

    def data(self, values):
        self.rom[self.at:self.at + len(values)] = bytes(values)
        self.at += len(values)

    def op(self, mnemonic, operand=None):
        self.data([OPCODES[mnemonic]])
        if mnemonic.endswith(",n") or mnemonic.endswith(" n") or "(n)" in mnemonic:
            self.data([operand & 0xFF])
        elif "nn" in mnemonic:
            self.fixups.append(("nn", self.at, operand))
            self.data([0, 0])
        elif mnemonic.endswith(",e") or mnemonic == "jr e":
            self.fixups.append(("e", self.at, operand))
            self.data([0])

    def link(self):
        for kind, at, operand in self.fixups:
            value = self.labels[operand] if isinstance(operand, str) else operand
            if kind == "nn":
                self.rom[at:at + 2] = bytes([value & 0xFF, value >> 8])
            else:
                offset = value - (at + 1)
                assert -128 <= offset <= 127, operand
                self.rom[at] = offset & 0xFF


# ---- The data, from a fixed pseudo-random sequence --------------------------
state = 0x2545F491


def rand(limit):
    global state
    state = (state * 1103515245 + 12345) & 0x7FFFFFFF
    return (state >> 8) % limit


tiles = [bytes(rand(256) for _ in range(256 * 16)) for bank in (0, 1)]


def varied_map(choices, rows, columns):
    cells = []
    for row in range(rows):
        for column in range(columns):
            avoid = set()
            if column > 0:
                avoid.add(cells[-1])
            if column == columns - 1:
                avoid.add(cells[row * columns])
            if row > 0:
                avoid.add(cells[-columns])
            if row == rows - 1:
                avoid.add(cells[column])
            value = rand(choices)
            while value in avoid:
                value = rand(choices)
            cells.append(value)
    return cells


names = varied_map(256, 32, 32)
palettes = varied_map(8, 32, 32)
attributes = []
for palette in palettes:
    flags = rand(256)
    attribute = palette | (flags & 0x68)            # bank (bit 3), flips (bits 5, 6)
    if flags % 8 == 0:
        attribute |= 0x80                           # over the sprites
    attributes.append(attribute)
bar_names = [rand(256) for _ in range(64)]
bar_attributes = [0x80 | 0x07 | (rand(2) << 3) for _ in range(64)]
colours = []
for _ in range(64):
    colour = rand(0x8000)
    colours += [colour & 0xFF, colour >> 8]

# Sprites: Y + 16, X + 8, tile, attributes; then per sprite the step each
# frame (Y, X).
sprites, steps = [], []
for n in range(40):
    band = n // 10
    y = (16, 48, 80, 88)[band]
    x = 8 + 16 * (n % 10) + (6 if band == 3 else 0)
    attribute = (n & 7) | (((n >> 1) & 1) << 3) | ((n & 1) << 5) | (((n >> 2) & 1) << 6)
    if n % 5 == 4:
        attribute |= 0x80                           # behind the BG
    sprites += [y + 16, x + 8, (2 * rand(128)) & 0xFE, attribute]
    steps += [1, 1 + rand(3)]

# ---- The cartridge --------------------------------------------------------
rom = bytearray(32768)
rom[0x134:0x143] = b"VBLK DETAIL    "
rom[0x143] = 0x80                                   # colour, works on monochrome too
rom[0x147], rom[0x148], rom[0x149] = 0x03, 0x00, 0x02  # MBC1 + RAM + battery, 32 KB, 8 KB
asm = Assembler(rom)

TILES0, TILES1, NAMES, ATTRIBUTES = 0x1000, 0x2800, 0x4000, 0x4400
BAR_NAMES, BAR_ATTRIBUTES, COLOURS, SPRITES, STEPS = 0x4800, 0x4840, 0x4880, 0x4900, 0x4A00
for address, values in ((TILES0, tiles[0]), (TILES1, tiles[1]), (NAMES, names), (ATTRIBUTES, attributes),
                        (BAR_NAMES, bar_names), (BAR_ATTRIBUTES, bar_attributes), (COLOURS, colours),
                        (SPRITES, sprites), (STEPS, steps)):
    asm.org(address)
    asm.data(values)

SHADOW = 0xC100          # the sprite copy in work RAM
FRAME, SEEN = 0x80, 0x81  # high RAM: frames counted, frames the main loop has seen
TRANSFER = 0xFF90        # the OAM transfer routine in high RAM
transfer_routine = [0x3E, SHADOW >> 8, 0xE0, 0x46,  # LD A,C1 / LDH (46),A
                    0x3E, 0x28, 0x3D, 0x20, 0xFD,   # LD A,40 / wait: DEC A / JR NZ,wait
                    0xC9]                           # RET

asm.org(0x40)
asm.op("jp nn", "vblank")
asm.org(0x48)
asm.op("jp nn", "status")
asm.org(0x100)
asm.op("nop")
asm.op("jp nn", "start")

asm.org(0x150)
asm.label("start")
asm.op("di")
asm.op("ld sp,nn", 0xFFFE)
asm.op("ld b,a")                                    # A at start
asm.op("ld a,n", 0x0A)
asm.op("ld (nn),a", 0x0000)                         # battery RAM on
asm.op("ld hl,nn", 0xA000)
for byte in b"VBLK":
    asm.op("ld a,n", byte)
    asm.op("ld (hl+),a")
asm.op("xor a")
for _ in range(4):
    asm.op("ld (hl+),a")                            # the count: 0
asm.op("ld a,b")
asm.op("ld (hl+),a")                                # A at start
asm.op("xor a")
asm.op("ldh (n),a", FRAME)
asm.op("ldh (n),a", SEEN)
# The LCD goes off in vertical blank; everything is copied while it is off.
asm.label("wait_vblank")
asm.op("ldh a,(n)", 0x44)
asm.op("cp n", 144)
asm.op("jr c,e", "wait_vblank")
asm.op("xor a")
asm.op("ldh (n),a", 0x40)


def copy(source, destination, count):
    asm.op("ld hl,nn", source)
    asm.op("ld de,nn", destination)
    asm.op("ld bc,nn", count)
    asm.op("call nn", "copy")


def vram_bank(bank):
    asm.op("ld a,n", bank)
    asm.op("ldh (n),a", 0x4F)


def transfer(source, destination, count):
    # The colour hardware's general VRAM transfer, 2 KB at a time.
    for offset in range(0, count, 0x800):
        length = min(0x800, count - offset)
        for register, value in ((0x51, (source + offset) >> 8), (0x52, (source + offset) & 0xFF),
                                (0x53, (destination + offset) >> 8), (0x54, (destination + offset) & 0xFF),
                                (0x55, length // 16 - 1)):
            asm.op("ld a,n", value)
            asm.op("ldh (n),a", register)


asm.op("ld a,(nn)", 0xA008)
asm.op("cp n", 0x11)
asm.op("jp nz,nn", "monochrome")
vram_bank(1)
transfer(TILES1, 0x8000, 0x1000)
transfer(ATTRIBUTES, 0x9800, 0x400)
transfer(BAR_ATTRIBUTES, 0x9C00, 0x40)
vram_bank(0)
transfer(TILES0, 0x8000, 0x1000)
transfer(NAMES, 0x9800, 0x400)
transfer(BAR_NAMES, 0x9C00, 0x40)
asm.op("jp nn", "copied")
asm.label("monochrome")
copy(TILES0, 0x8000, 0x1000)
copy(NAMES, 0x9800, 0x400)
copy(BAR_NAMES, 0x9C00, 0x40)
asm.label("copied")
copy(SPRITES, SHADOW, 160)
copy(SPRITES, 0xFE00, 160)
for index, data, offset in ((0x68, 0x69, 0), (0x6A, 0x6B, 64)):   # BG, then sprite palettes
    asm.op("ld a,n", 0x80)
    asm.op("ldh (n),a", index)                      # index 0, auto-increment
    asm.op("ld hl,nn", COLOURS + offset)
    asm.op("ld b,n", 64)
    asm.label(f"palette{index}")
    asm.op("ld a,(hl+)")
    asm.op("ldh (n),a", data)
    asm.op("dec b")
    asm.op("jr nz,e", f"palette{index}")
asm.op("ld hl,nn", TRANSFER)
for byte in transfer_routine:
    asm.op("ld a,n", byte)
    asm.op("ld (hl+),a")
for register, value in ((0x47, 0xE4), (0x48, 0xD2), (0x49, 0x1B),   # monochrome palettes
                        (0x4A, 128), (0x4B, 7),                     # window: the bottom 16 lines
                        (0x45, 72), (0x41, 0x40),                   # line compare 72, its interrupt
                        (0x0F, 0), (0xFF, 0x03)):                   # IF, IE: v-blank and status
    asm.op("ld a,n", value)
    asm.op("ldh (n),a", register)
asm.op("ld a,n", 0xF7)    # LCD on, window map 9C00, window, tiles 8000, BG map 9800, 8x16 sprites, BG
asm.op("ldh (n),a", 0x40)
asm.op("ei")

# The main loop: decimal arithmetic on 64 bytes of work RAM; after a new
# frame the sprite copy moves.
asm.label("main")
asm.op("ld hl,nn", 0xC000)
asm.op("ld b,n", 64)
asm.label("sums")
asm.op("ld a,(hl)")
asm.op("add a,b")
asm.op("daa")
asm.op("ld (hl+),a")
asm.op("ld a,c")
asm.op("rla")
asm.op("ld c,a")
asm.op("dec b")
asm.op("jr nz,e", "sums")
asm.op("ldh a,(n)", FRAME)
asm.op("ld b,a")
asm.op("ldh a,(n)", SEEN)
asm.op("cp b")
asm.op("jr z,e", "main")
asm.op("ld a,b")
asm.op("ldh (n),a", SEEN)
asm.op("ld hl,nn", SHADOW)
asm.op("ld de,nn", STEPS)
asm.op("ld b,n", 40)
asm.label("move")


def step_coordinate(limit, back, kept):
    # The next step from DE added to the coordinate at HL; at `limit` and
    # beyond it goes `back` (past the bottom to the top, past the right edge
    # to the left).
    asm.op("ld a,(de)")
    asm.op("inc de")
    asm.op("add a,(hl)")
    asm.op("cp n", limit)
    asm.op("jr c,e", kept)
    asm.op("sub n", back)
    asm.label(kept)
    asm.op("ld (hl+),a")


step_coordinate(160, 144, "y_kept")
step_coordinate(176, 168, "x_kept")
asm.op("inc hl")
asm.op("inc hl")
asm.op("dec b")
asm.op("jr nz,e", "move")
asm.op("jr e", "main")

# copy: BC bytes from HL to DE.
asm.label("copy")
asm.op("ld a,(hl+)")
asm.op("ld (de),a")
asm.op("inc de")
asm.op("dec bc")
asm.op("ld a,b")
asm.op("or c")
asm.op("jr nz,e", "copy")
asm.op("ret")

# V-blank: the sprite copy into the sprite memory, the scroll, the counts.
asm.label("vblank")
asm.op("push af")
asm.op("push hl")
asm.op("call nn", TRANSFER)
asm.op("ldh a,(n)", FRAME)
asm.op("inc a")
asm.op("ldh (n),a", FRAME)
asm.op("ldh (n),a", 0x43)                           # SCX = frames
asm.op("cpl")
asm.op("ldh (n),a", 0x42)                           # SCY = -1 - frames
asm.op("ld hl,nn", 0xA004)
for _ in range(3):
    asm.op("inc (hl)")
    asm.op("jr nz,e", "counted")
    asm.op("inc hl")
asm.op("inc (hl)")
asm.label("counted")
asm.op("pop hl")
asm.op("pop af")
asm.op("reti")

# Line 72: from here on the BG scrolls at twice the speed.
asm.label("status")
asm.op("push af")
asm.op("ldh a,(n)", FRAME)
asm.op("add a,a")
asm.op("ldh (n),a", 0x43)                           # SCX = 2 x frames
asm.op("pop af")
asm.op("reti")
assert asm.at <= TILES0
asm.link()

# The same program for monochrome hardware too (header byte 0x143 = 0): the
# machine then runs it with the monochrome renderers.
for name, colour_flag in (("gameboy-detail", 0x80), ("gameboy-detail-mono", 0x00)):
    rom[0x143] = colour_flag
    check = 0
    for byte in rom[0x134:0x14D]:
        check = (check - byte - 1) & 0xFF
    rom[0x14D] = check
    open(f"{sys.argv[1]}/{name}.gb", "wb").write(rom)
