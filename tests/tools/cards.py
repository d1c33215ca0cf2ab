"""Game cards built in the tests themselves, for the headless host's tests."""


def pc_engine_card():
    """One 8 KB bank: JMP $E000 at $E000, the reset vector there."""
    bank = bytearray(8192)
    bank[0:3] = b"\x4c\x00\xe0"
    bank[0x1FFE:0x2000] = b"\x00\xe0"
    return bytes(bank)
