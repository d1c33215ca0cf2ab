# A random program: seed, kind (bytes or stream), output, the start image.
import random, sys

def length(op, rnd):
    lo, hi = op & 0xF, op >> 4
    if op in (0x20, 0x62, 0x82, 0xF4, 0x44, 0x54, 0x4C, 0x6C, 0x7C, 0xDC, 0xFC): return 3
    if op in (0x22, 0x5C): return 4
    if op in (0x40, 0x60, 0x6B): return 1
    if lo == 0:
        if op in (0xA0, 0xC0, 0xE0): return rnd.choice((2, 3))
        return 2
    if lo in (1, 3, 5, 6, 7): return 2
    if lo == 2:
        if op == 0xA2: return rnd.choice((2, 3))
        return 2
    if lo == 4: return 2
    if lo in (8, 0xA, 0xB): return 1
    if lo == 9:
        return rnd.choice((2, 3)) if hi % 2 == 0 else 3
    if lo in (0xC, 0xD, 0xE): return 3
    return 4

IO = list(range(0x2100, 0x2123)) + [0x2137, 0x2138, 0x213B, 0x213D, 0x2140, 0x2141, 0x4200, 0x4202, 0x4203,
      0x4204, 0x4205, 0x4206, 0x4210, 0x4212, 0x4214, 0x4216, 0x4218, 0x4219] + list(range(0x4300, 0x4380))

def stream(rnd, size):
    out = bytearray()
    while len(out) < size:
        op = rnd.randrange(256)
        if op == 0xDB: op = 0xEA          # no STP: keep running
        n = length(op, rnd)
        out.append(op)
        if n == 3 and rnd.random() < 0.7:
            a = rnd.choice(IO) if rnd.random() < 0.5 else rnd.randrange(0x2000)
            out += bytes((a & 0xFF, a >> 8))
        else:
            out += bytes(rnd.randrange(256) for _ in range(n - 1))
    return out[:size]

def main():
    seed, kind, path = int(sys.argv[1]), sys.argv[2], sys.argv[3]
    rnd = random.Random(seed)
    rom = bytearray(open(sys.argv[4], 'rb').read())
    assert len(rom) == 0x10000
    code = stream(rnd, 0x7FC0 - 0x1000) if kind == 'stream' else bytes(rnd.randrange(256) for _ in range(0x6FC0))
    rom[0x1000:0x7FC0] = code
    rom[0x8000:0x10000] = bytes(rnd.randrange(256) for _ in range(0x8000))
    if seed % 3 == 0:
        rom[0x1000:0x1002] = bytes((0x38, 0xFB))   # SEC / XCE: emulation mode
    for v in list(range(0x7FE4, 0x7FFC, 2)) + [0x7FFE]:
        t = 0x9000 + rnd.randrange(0x6F00)
        rom[v], rom[v + 1] = t & 0xFF, t >> 8
    open(path, 'wb').write(rom)

main()
