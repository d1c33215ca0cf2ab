# Two PC Engine cards of the display: video RAM filled with varied tiles, a
# 64 x 32 map of them, 64 sprites of every size, all 512 palette entries:
#   batch  no register write during the frame: the frame is drawn in one
#          batch at line 319
#   split  a raster interrupt on each of the lines 63-254 steps the X
#          scroll, so those lines are drawn one by one
# usage: video.py FOLDER (the cards are written there as batch.pce, split.pce)
import random, sys

def assemble(items, origin):
    # items: bytes, ("label", name) or ("rel", name) for a branch offset
    labels, size = {}, 0
    for item in items:
        if isinstance(item, tuple):
            if item[0] == "label":
                labels[item[1]] = origin + size
            else:
                size += 1
        else:
            size += len(item)
    out, pc = bytearray(), origin
    for item in items:
        if isinstance(item, tuple):
            if item[0] == "rel":
                offset = labels[item[1]] - (pc + 1)
                assert -128 <= offset <= 127
                out.append(offset & 0xFF)
                pc += 1
        else:
            out += bytes(item)
            pc += len(item)
    return out

def program(split):
    card = bytearray(8 * 8192)                    # bank 0 at every window from $4000
    st = lambda reg, value: [0x03, reg, 0x13, value & 0xFF, 0x23, value >> 8]   # ST0/ST1/ST2
    main = [
        [0x78, 0xD8],                             # SEI / CLD
        [0xA9, 0x00, 0x8D, 0x02, 0x04, 0x8D, 0x03, 0x04],   # palette address 0
        [0xE3, 0x00, 0xE8, 0x04, 0x04, 0x00, 0x04],         # TIA $E800,$0404,$0400: 512 entries
        st(0, 0x0000), [0x03, 0x02],              # MAWR 0, data
        [0xA2, 0x20], ("label", "fill"),          # LDX #32
        [0xE3, 0x00, 0xE8, 0x02, 0x00, 0x00, 0x08],         # TIA $E800,$0002,$0800: 1,024 words
        [0xCA, 0xD0], ("rel", "fill"),            # DEX / BNE fill
        st(0, 0x0000), [0x03, 0x02],              # the map: tiles 0x100-0x7FF, all palettes
        [0xE3, 0x00, 0xF0, 0x02, 0x00, 0xF0, 0x0F],         # TIA $F000,$0002,$0FF0
        st(0, 0x7F00), [0x03, 0x02],              # the sprite table
        [0xE3, 0x00, 0xE4, 0x02, 0x00, 0x00, 0x02],         # TIA $E400,$0002,$0200
        st(19, 0x7F00), st(9, 0x0010),            # SATB, MWR 64 x 32
        st(6, 0x0040),                            # RCR: line 63
        st(5, 0x00CC if split else 0x00C8),       # both layers, vblank (and raster) interrupt
        [0xA9, 0x40, 0x8D, 0x01, 0x20],           # $2001 = next RCR
        [0xA9, 0x05, 0x8D, 0x02, 0x14],           # only IRQ1 unmasked
        [0x58], ("label", "idle"), [0x80], ("rel", "idle"),  # CLI / BRA *
    ]
    handler = [
        [0x48, 0xAD, 0x00, 0x00, 0x29, 0x04, 0xF0], ("rel", "vblank"),   # PHA / LDA $0000 / AND #4 / BEQ
        [0xEE, 0x00, 0x20, 0x03, 0x07, 0xAD, 0x00, 0x20, 0x8D, 0x02, 0x00, 0x23, 0x00],   # BXR = ++$2000
        [0xEE, 0x01, 0x20, 0x03, 0x06, 0xAD, 0x01, 0x20, 0x8D, 0x02, 0x00, 0x23, 0x00],   # RCR = ++$2001
        [0x80], ("rel", "done"),
        ("label", "vblank"),
        [0xA9, 0x40, 0x8D, 0x01, 0x20, 0x03, 0x06, 0x8D, 0x02, 0x00, 0x23, 0x00],         # RCR = $40
        ("label", "done"), [0x68, 0x40],          # PLA / RTI
    ]
    code = assemble(main, 0xE000)
    card[0:len(code)] = code
    irq = assemble(handler, 0xE200)
    card[0x200:0x200 + len(irq)] = irq
    rng = random.Random(5)
    # $E400: 64 sprites; $E800: palette and tile data; $F000: the map.
    table = bytearray()
    for s in range(64):
        y = 64 + rng.randrange(240)
        x = 32 + rng.randrange(256)
        pattern = 0x100 + rng.randrange(0x100)
        attributes = rng.randrange(16) | 0x80 * rng.randrange(2) | 0x100 * rng.randrange(2) | \
            0x1000 * rng.randrange(4) | 0x800 * rng.randrange(2) | 0x8000 * rng.randrange(2)
        for word in (y, x, pattern << 1, attributes):
            table += bytes([word & 0xFF, word >> 8])
    card[0x400:0x600] = table
    card[0x800:0x1000] = bytes(rng.randrange(256) for _ in range(0x800))
    for i in range(0xFF0 // 2):
        word = (0x100 + rng.randrange(0x700)) | (rng.randrange(16) << 12)
        card[0x1000 + 2 * i:0x1002 + 2 * i] = bytes([word & 0xFF, word >> 8])
    for vector in range(0x1FF6, 0x2000, 2):       # every vector to the start ...
        card[vector:vector + 2] = bytes([0x00, 0xE0])
    card[0x1FF8:0x1FFA] = bytes([0x00, 0xE2])     # ... IRQ1 to the handler
    return card

for name, split in (("batch", 0), ("split", 1)):
    open(sys.argv[1] + "/" + name + ".pce", "wb").write(program(split))
