// Super Famicom cartridge loading and memory map.
//
// Page tables (2048 pages of 8 KB; banks 0x80-0xFF repeat 0x00-0x7F):
//   bank       offsets        LoROM                          HiROM
//   00-3F      0000-1FFF      work RAM, first 8 KB           (same)
//   00-3F      2000-5FFF      I/O bank (registers)           (same)
//   00-3F      6000-7FFF      battery RAM, first 8 KB        (same)
//   00-3F      8000-FFFF      ROM bank*0x8000                ROM bank*0x10000 + 0x8000
//   40-7F      0000-FFFF      ROM bank*0x8000, 32 KB twice   ROM (bank-0x40)*0x10000
//   70-77      0000-FFFF      battery RAM, all 512 KB        (same)
//   7E-7F      0000-FFFF      work RAM, all 128 KB           (same)
// ROM is read from the image after a 512-byte copier header (present when
// the size is not a multiple of 8 KB). The size byte of the internal header
// at 0xFFD7 (HiROM) or 0x7FD7 (LoROM) chooses the layout.
//
// Battery RAM comes from the ".sav" side file. Tear-down of a machine that
// was built writes it back when a file was read or the internal header
// declares battery-backed RAM (type byte at xFD6 with low nibble 2, 5 or 6;
// size byte at xFD8: 2^N KB), in the larger of the two sizes.

#include <algorithm>
#include <cstring>

#include "sfamicom_internal.h"

namespace sfamicom {

uint8_t* SUPERFAMICOM_MemoryMap[PageCount];
uint8_t SUPERFAMICOM_MemoryType[PageCount];
uint8_t* SUPERFAMICOM_IOBank = nullptr;
uint8_t* ROMBank = nullptr;
uint8_t* RAMBank = nullptr;
uint8_t* SRAMBank = nullptr;
uint8_t ROMHeader[CopierHeaderSize];
int ROMSize = 0;

namespace {

// Bytes of battery RAM tear-down writes (0: none): those read from the
// ".sav" file or those the header declares, whichever is more; and whether
// the machine was built, for only then is anything written.
uint32_t BatteryFileSize = 0;
bool BatteryFileKept = false;

constexpr uint32_t HiROMSizeByte = 0xFFD7;
constexpr uint32_t LoROMSizeByte = 0x7FD7;
// Internal header fields, relative to the size byte.
constexpr uint32_t CartridgeTypeOffset = 0xD6 - 0xD7;
constexpr uint32_t CartridgeRAMSizeOffset = 0xD8 - 0xD7;

// Battery-backed RAM the header at `sizeByte` declares, in bytes (0: none).
// Type low nibble 2 (ROM + RAM + battery), 5 and 6 (with a coprocessor);
// a size beyond the cartridge RAM there is counts as all of it.
uint32_t DeclaredBatteryBytes(uint32_t sizeByte) {
    const uint8_t type = ROMBank[sizeByte + CartridgeTypeOffset];
    const uint8_t size = ROMBank[sizeByte + CartridgeRAMSizeOffset];
    const int kind = type & 0x0F;
    if (kind != 2 && kind != 5 && kind != 6) return 0;
    return size >= 10 ? SRAMBankSize : std::min<uint32_t>(1024u << size, SRAMBankSize);
}
static_assert((1024u << 9) == SRAMBankSize);
constexpr int MaximumROMBanks = static_cast<int>(ROMBankSize / PageSize);
static_assert(MaximumROMBanks == 1024);

void SetPage(uint32_t bank, uint32_t page, uint8_t* target, MemoryKind kind) {
    for (uint32_t mirror : {bank, bank + 0x80}) {
        const uint32_t index = mirror * 8 + page;
        SUPERFAMICOM_MemoryMap[index] = target;
        SUPERFAMICOM_MemoryType[index] = kind;
    }
}

[[nodiscard]] uint8_t* Allocate(uint32_t size) {
    return static_cast<uint8_t*>(AllocateMemory(static_cast<size_t>(size) + BufferSpare));
}

}  // namespace

void MapLoROM() {
    for (uint32_t bank = 0x00; bank < 0x40; ++bank) {
        for (uint32_t page = 4; page < 8; ++page) {
            SetPage(bank, page, ROMBank + bank * 0x8000 + (page - 4) * PageSize, MemoryTypeROM);
        }
    }
    for (uint32_t bank = 0x40; bank < 0x80; ++bank) {
        for (uint32_t page = 0; page < 8; ++page) {
            SetPage(bank, page, ROMBank + bank * 0x8000 + (page % 4) * PageSize, MemoryTypeROM);
        }
    }
}

void MapHiROM() {
    for (uint32_t bank = 0x00; bank < 0x40; ++bank) {
        for (uint32_t page = 4; page < 8; ++page) {
            SetPage(bank, page, ROMBank + bank * 0x10000 + 0x8000 + (page - 4) * PageSize, MemoryTypeROM);
        }
    }
    for (uint32_t bank = 0x40; bank < 0x80; ++bank) {
        for (uint32_t page = 0; page < 8; ++page) {
            SetPage(bank, page, ROMBank + (bank - 0x40) * 0x10000 + page * PageSize, MemoryTypeROM);
        }
    }
}

void MapRAM() {
    for (uint32_t bank = 0x00; bank < 0x40; ++bank) {
        SetPage(bank, 0, RAMBank, MemoryTypeRAM);
        SetPage(bank, 1, SUPERFAMICOM_IOBank, MemoryTypeIO);
        SetPage(bank, 2, SUPERFAMICOM_IOBank + PageSize, MemoryTypeIO);
        SetPage(bank, 3, SRAMBank, MemoryTypeRAM);
    }
    for (uint32_t bank = 0x70; bank < 0x78; ++bank) {
        for (uint32_t page = 0; page < 8; ++page) {
            SetPage(bank, page, SRAMBank + ((bank - 0x70) * 8 + page) * PageSize, MemoryTypeRAM);
        }
    }
    for (uint32_t bank = 0x7E; bank < 0x80; ++bank) {
        for (uint32_t page = 0; page < 8; ++page) {
            SetPage(bank, page, RAMBank + ((bank - 0x7E) * 8 + page) * PageSize, MemoryTypeRAM);
        }
    }
}

int SUPERFAMICOM_InitMemory() {
    OutputInfo("Initialize SUPER FAMICOM\n");
    // Buffers left by a build without a tear-down are freed, never written
    // to this game's battery file.
    BatteryFileKept = false;
    SUPERFAMICOM_TrashMemory();
    ROMSize = 0;
    std::memset(ROMHeader, 0, sizeof(ROMHeader));

    const uint32_t size = OpenImage(nullptr, 0);
    if (size == 0) return -1;
    if ((size & PageOffsetMask) != 0) {
        OutputInfo("  Reading Header\n");
        if (LoadBlock(ROMHeader, CopierHeaderSize) != 0) {
            (void)LogImageTooShort("a copier header", CopierHeaderSize);
            return -1;
        }
    }
    // Counted from the whole size: a remainder below the header's 512 bytes
    // leaves fewer bytes than that, and the ROM read below fails.
    ROMSize = static_cast<int>(size / PageSize);
    if (ROMSize > MaximumROMBanks) {
        // The ROM buffer holds 8 MB; the rest of a larger image is left out.
        OutputInfo("  ROM larger than 8 MB, only the first 8 MB are used\n");
        ROMSize = MaximumROMBanks;
    }

    OutputInfo("  Allocating IO Space\n");
    SUPERFAMICOM_IOBank = Allocate(IOBankSize);
    if (SUPERFAMICOM_IOBank == nullptr) return -1;
    OutputInfo("  Allocatint ROM Space\n");
    ROMBank = Allocate(ROMBankSize);
    if (ROMBank == nullptr) return -1;
    OutputInfo("  Allocating RAM Space\n");
    RAMBank = Allocate(RAMBankSize);
    if (RAMBank == nullptr) return -1;
    OutputInfo("  Allocating SRAM Space\n");
    SRAMBank = Allocate(SRAMBankSize);
    if (SRAMBank == nullptr) return -1;

    OutputInfo("  Allocate %d x 8k Bank Memory ", ROMSize);
    if (LoadBlock(ROMBank, static_cast<uint32_t>(ROMSize) * PageSize) != 0) {
        (void)LogImageTooShort("a copier header and whole 8 KB banks",
                               uint64_t(CopierHeaderSize) + uint64_t(ROMSize) * PageSize, true);
        return -1;
    }
    OutputInfo(" Ok\n");
    CloseImage();

    int doublings = 0;
    for (uint32_t banks = 1; banks < static_cast<uint32_t>(ROMSize); banks *= 2) ++doublings;
    const int hi = ROMBank[HiROMSizeByte];
    const int lo = ROMBank[LoROMSizeByte];
    const bool hiROM = hi == doublings + 3;
    const uint32_t declared = DeclaredBatteryBytes(hiROM ? HiROMSizeByte : LoROMSizeByte);

    // Battery RAM: a missing or empty file is no error. The whole file is
    // read, up to the 512 KB of cartridge RAM (bytes beyond it go back after
    // the RAM when it is written, so no part of it is lost); one shorter
    // than the header declares is warned about. One that cannot be read
    // leaves the RAM empty and is never written over.
    const ImageBuffer battery{SRAMBank, SRAMBankSize};
    const uint32_t loaded = ReadBatteryFile(".sav", &battery, 1, declared);

    OutputInfo("  Mapping Memory\n");
    if (hiROM) {
        OutputInfo("  HiROM - (Hi %d : Lo %d : Ac : %d)\n", hi, lo, ROMSize);
        MapHiROM();
    } else if (lo == doublings + 3) {
        OutputInfo("  LoROM - (Hi %d : Lo %d : Ac %d)\n", hi, lo, ROMSize);
        MapLoROM();
    } else {
        OutputInfo("  Map Error (force LoROM) - (Hi %d : Lo %d : Ac : %d)\n", hi, lo, ROMSize);
        MapLoROM();
    }
    MapRAM();
    // A game that has never saved gets its file too.
    BatteryFileSize = std::max(loaded, declared);
    return 0;
}

void SUPERFAMICOM_KeepBatteryFile() { BatteryFileKept = BatteryFileSize != 0; }

void SUPERFAMICOM_ResetMemory() {}

int SUPERFAMICOM_LoadMemory() { return CheckTag("SUPER FAMICOM Memory"); }

int SUPERFAMICOM_SaveMemory() { return SaveTag("SUPER FAMICOM Memory"); }

void SUPERFAMICOM_TrashMemory() {
    if (BatteryFileKept && SRAMBank != nullptr) {
        // A failure is logged, warned about and counted by the core.
        const ImageBlock block{SRAMBank, BatteryFileSize};
        (void)WriteBatteryFile(".sav", &block, 1);
    }
    BatteryFileKept = false;
    BatteryFileSize = 0;
    FreeMemory(&SUPERFAMICOM_IOBank);
    FreeMemory(&ROMBank);
    FreeMemory(&RAMBank);
    FreeMemory(&SRAMBank);
    for (int page = 0; page < PageCount; ++page) {
        SUPERFAMICOM_MemoryMap[page] = nullptr;
        SUPERFAMICOM_MemoryType[page] = MemoryTypeROM;
    }
}

}  // namespace sfamicom
