// iNES cartridge loading, the battery file and the processor's memory map.
//
// CPU memory map: 32 pointers, one per 2 KB page.
//   pages  0-11  $0000-$5FFF  work RAM (2 KB and its mirrors); in $2000-$5FFF
//                             only instruction fetches use the map, data
//                             accesses go to the I/O dispatch
//   pages 12-15  $6000-$7FFF  battery RAM; page 14 ($7000) the trainer when
//                             the image has one
//   pages 16-31  $8000-$FFFF  program banks, set by the mapper
//
// iNES header: "NES" $1A, byte 4 program banks of 16 KB, byte 5 character
// banks of 8 KB (both read as signed bytes), byte 6 bit 0 mirroring (1
// vertical), bit 1 battery, bit 2 trainer (512 bytes before the program
// data), bit 3 four screens, bits 4-7 mapper low nibble; byte 7 bits 4-7
// mapper high nibble unless byte 7 is 'D' (text in bytes 7-15).
#include <cstdint>

#include "famicom_internal.h"

namespace famicom {

uint8_t* FAMICOM_MemoryMap[CPUPageCount] = {};
uint8_t* FAMICOM_RAMBank = nullptr;
uint8_t* ROMBank[ROMBankCount] = {};
uint8_t* VROMBank[VROMBankCount] = {};
uint8_t* VRAMBank = nullptr;
uint8_t* VROMBankAlt = nullptr;
uint8_t* BatteryRAM = nullptr;
uint8_t* Trainer = nullptr;
uint8_t ROMHeader[16] = {};
int ROMNumber = 0;
int VROMNumber = 0;
int BatteryBackedUp = 0;
int MapperType = 0;
uint8_t* PatternTable[2] = {};

namespace {

// Tear-down writes the battery file only when its contents are the game's:
// read from the file, or kept by a machine that was built completely. A
// failed build never overwrites the user's file with zeros.
bool BatteryContentsValid = false;

constexpr uint32_t PageCodeWorkRAM = ROMBankWorkRAM * 8;
constexpr uint32_t PageCodeBatteryRAM = ROMBankBatteryRAM * 8;
constexpr uint32_t PageCodeTrainer = ROMBankTrainer * 8;
constexpr uint32_t PageCodeLimit = ROMBankCount * 8;             // 2072
constexpr uint32_t PatternCodeLimit = VROMBankCount * 2;         // 522
static_assert(PageCodeWorkRAM == 2048 && PageCodeBatteryRAM == 2056 && PageCodeTrainer == 2064);

// Size of what ROMBank entry `bank` points at, for the page-code check.
uint32_t ROMBankSize(int bank) {
    if (bank < 256) return ProgramBankSize;
    if (bank == ROMBankWorkRAM) return WorkRAMAllocation;
    if (bank == ROMBankBatteryRAM) return BatteryRAMSize;
    return TrainerAllocation;
}

void MapLowPages() {
    for (int page = 0; page < 12; ++page) FAMICOM_MemoryMap[page] = FAMICOM_RAMBank;
    for (int page = 12; page < 16; ++page) {
        FAMICOM_MemoryMap[page] = BatteryRAM + (page - 12) * CPUPageSize;
    }
    if (Trainer != nullptr) FAMICOM_MemoryMap[14] = Trainer;
}

// Before the mapper's start-up: bank 0 at $8000 and the last bank at $C000,
// so that no page is ever unmapped.
void MapDefaultProgramBanks() {
    for (int page = 0; page < 8; ++page) {
        FAMICOM_MemoryMap[16 + page] = ROMBank[0] + page * CPUPageSize;
        FAMICOM_MemoryMap[24 + page] = ROMBank[ROMNumber - 1] + page * CPUPageSize;
    }
}

// Which codes a page may hold: the work RAM for $0000-$5FFF (the processor
// reaches zero page and stack directly, so the mirrors must be that RAM),
// battery RAM or trainer for $6000-$7FFF (written through the map), program
// banks above (never written through the map).
bool CodeFitsPage(int page, uint32_t code) {
    if (page < 12) return code == PageCodeWorkRAM;
    if (page < 16) return (code >= PageCodeBatteryRAM && code < PageCodeBatteryRAM + 4) ||
                          (code >= PageCodeTrainer && code < PageCodeTrainer + 4);
    return code < PageCodeWorkRAM;
}

bool ProgramBankPresent(int bank) { return bank >= 0 && bank < 256 && ROMBank[bank] != nullptr; }

// No battery file yet: the RAM starts zeroed. A shorter file gives what it
// holds (the rest zero) and a longer one its first 8 KB, its other bytes
// kept for the write-back; one that cannot be read leaves the RAM zeroed
// and is never written over (the core warns about both and counts the
// second).
void LoadBatteryFile() {
    const ImageBuffer buffer{BatteryRAM, BatteryRAMSize};
    if (ReadBatteryFile(".sav", &buffer, 1, BatteryRAMSize) > 0) BatteryContentsValid = true;
}

// A failure is logged, warned about and counted by the core; the old file stays.
void SaveBatteryFile() {
    const ImageBlock block{BatteryRAM, BatteryRAMSize};
    (void)WriteBatteryFile(".sav", &block, 1);
}

// A bank could not be read: when the file ended before it, the log says so
// plainly, with the size the header asks for, on a line of its own.
void LogBankFailure(bool lineOpen) {
    const uint64_t wanted = sizeof(ROMHeader) + (Trainer != nullptr ? TrainerSize : 0) +
                            uint64_t(ROMNumber) * ProgramBankSize + uint64_t(VROMNumber > 0 ? VROMNumber : 0) * CharacterBankSize;
    (void)LogImageTooShort("its header says", wanted, lineOpen);
}

}  // namespace

int FAMICOM_InitMemory() {
    OutputInfo("Initialize Family Computer\n");
    for (auto& bank : ROMBank) bank = nullptr;
    for (auto& bank : VROMBank) bank = nullptr;
    for (auto& page : FAMICOM_MemoryMap) page = nullptr;
    PatternTable[0] = PatternTable[1] = nullptr;
    FAMICOM_RAMBank = VRAMBank = VROMBankAlt = BatteryRAM = Trainer = nullptr;
    ROMNumber = VROMNumber = 0;
    BatteryBackedUp = 0;
    MapperType = 0;
    BatteryContentsValid = false;

    OutputInfo("  Allocating RAM Bank\n");
    FAMICOM_RAMBank = static_cast<uint8_t*>(AllocateMemory(WorkRAMAllocation));
    if (FAMICOM_RAMBank == nullptr) return -1;
    ROMBank[ROMBankWorkRAM] = FAMICOM_RAMBank;

    OutputInfo("  Allocating VRAM Bank\n");
    VRAMBank = static_cast<uint8_t*>(AllocateMemory(CharacterRAMSize));
    if (VRAMBank == nullptr) return -1;
    for (int quarter = 0; quarter < 4; ++quarter) {
        VROMBank[VROMBankCharacterRAM + quarter] = VRAMBank + quarter * CharacterBankSize;
    }

    OutputInfo("  Allocating VROM Bank for 1K Bank Change\n");
    VROMBankAlt = static_cast<uint8_t*>(AllocateMemory(PieceBufferSize));
    if (VROMBankAlt == nullptr) return -1;
    VROMBank[VROMBankPieceBuffer] = VROMBankAlt;

    if (OpenImage(nullptr, 0) == 0) return -1;
    OutputInfo("  Reading Header\n");
    if (LoadBlock(ROMHeader, sizeof(ROMHeader)) != 0 || ROMHeader[0] != 'N' || ROMHeader[1] != 'E' ||
        ROMHeader[2] != 'S' || ROMHeader[3] != 0x1A) {
        CloseImage();
        return -1;
    }

    const uint8_t flags = ROMHeader[6];
    BatteryBackedUp = flags & 2;
    MapperType = flags >> 4;
    if (ROMHeader[7] != 'D') MapperType |= ROMHeader[7] & 0xF0;
    ROMNumber = static_cast<int8_t>(ROMHeader[4]);
    VROMNumber = static_cast<int8_t>(ROMHeader[5]);
    // With no program bank the reset vector would be read through an empty
    // page: such an image cannot run.
    if (ROMNumber <= 0) {
        CloseImage();
        return -1;
    }
    FAMICOM_SetNumberOfScreen((flags & 8) ? 4 : 2);
    FAMICOM_SetMirroring(flags & 1);

    BatteryRAM = static_cast<uint8_t*>(AllocateMemory(BatteryRAMSize));
    if (BatteryRAM == nullptr) {
        CloseImage();
        return -1;
    }
    ROMBank[ROMBankBatteryRAM] = BatteryRAM;

    if (flags & 4) {
        OutputInfo("  Reading 512-byte trainer\n");
        Trainer = static_cast<uint8_t*>(AllocateMemory(TrainerAllocation));
        if (Trainer == nullptr || LoadBlock(Trainer, TrainerSize) != 0) {
            LogBankFailure(false);
            CloseImage();
            return -1;
        }
    }
    ROMBank[ROMBankTrainer] = Trainer;

    OutputInfo("  Allocate %d x 16k ROM Bank ", ROMNumber);
    for (int bank = 0; bank < ROMNumber; ++bank) {
        ROMBank[bank] = static_cast<uint8_t*>(AllocateMemory(ProgramBankAllocation));
        if (ROMBank[bank] == nullptr || LoadBlock(ROMBank[bank], ProgramBankSize) != 0) {
            LogBankFailure(true);
            CloseImage();
            return -1;
        }
    }
    OutputInfo(" Ok\n");

    OutputInfo("  Allocate %d x 8k VROM Bank ", VROMNumber);
    for (int bank = 0; bank < VROMNumber; ++bank) {
        VROMBank[bank] = static_cast<uint8_t*>(AllocateMemory(CharacterBankSize));
        if (VROMBank[bank] == nullptr || LoadBlock(VROMBank[bank], CharacterBankSize) != 0) {
            LogBankFailure(true);
            CloseImage();
            return -1;
        }
    }
    OutputInfo(" Ok\n");
    CloseImage();

    if (BatteryBackedUp) LoadBatteryFile();

    OutputInfo("  Mapping Memory ( Type %d )\n", MapperType);
    MapLowPages();
    {
        VESK_SOUND_LOCK();
        MapDefaultProgramBanks();
    }
    return InitMapper();
}

int FAMICOM_ResetMemory() {
    MapLowPages();
    return InitMapper();
}

void FAMICOM_KeepBatteryFile() {
    if (BatteryRAM != nullptr) BatteryContentsValid = true;
}

void FAMICOM_TrashMemory() {
    if (BatteryBackedUp && BatteryContentsValid && BatteryRAM != nullptr) SaveBatteryFile();
    BatteryContentsValid = false;
    FAMICOM_DiscardLoadedMemory();
    {
        // The sample channel may be reading program memory on the audio thread.
        VESK_SOUND_LOCK();
        for (auto& page : FAMICOM_MemoryMap) page = nullptr;
        FreeMemory(&FAMICOM_RAMBank);
        FreeMemory(&VRAMBank);
        FreeMemory(&VROMBankAlt);
        FreeMemory(&BatteryRAM);
        FreeMemory(&Trainer);
        for (int bank = 0; bank < 256; ++bank) {
            FreeMemory(&ROMBank[bank]);
            FreeMemory(&VROMBank[bank]);
        }
        for (auto& bank : ROMBank) bank = nullptr;
        for (auto& bank : VROMBank) bank = nullptr;
        PatternTable[0] = PatternTable[1] = nullptr;
    }
}

// ---- Program banks --------------------------------------------------------------
int SetROMBank8K(int slot, int bank) {
    if (slot < 0 || slot > 3 || bank < 0 || !ProgramBankPresent(bank >> 1)) return -1;
    VESK_SOUND_LOCK();
    uint8_t* half = ROMBank[bank >> 1] + (bank & 1) * 8192;
    for (int page = 0; page < 4; ++page) {
        FAMICOM_MemoryMap[16 + slot * 4 + page] = half + page * CPUPageSize;
    }
    return 0;
}

int SetROMBank16K(int slot, int bank) {
    if (slot < 0 || slot > 1 || !ProgramBankPresent(bank)) return -1;
    VESK_SOUND_LOCK();
    for (int page = 0; page < 8; ++page) {
        FAMICOM_MemoryMap[16 + slot * 8 + page] = ROMBank[bank] + page * CPUPageSize;
    }
    return 0;
}

int SetROMBank32K(int bank) {
    if (bank < 0 || bank > 127 || !ProgramBankPresent(2 * bank) || !ProgramBankPresent(2 * bank + 1)) return -1;
    VESK_SOUND_LOCK();
    for (int page = 0; page < 8; ++page) {
        FAMICOM_MemoryMap[16 + page] = ROMBank[2 * bank] + page * CPUPageSize;
        FAMICOM_MemoryMap[24 + page] = ROMBank[2 * bank + 1] + page * CPUPageSize;
    }
    return 0;
}

// ---- Undecoded addresses of $2000-$7FFF -----------------------------------------------
int FAMICOM_ReadSpecialMemory(uint32_t address) {
    address &= 0xFFFF;
    switch (MapperType) {
    case 16: return ReadMapper16(address) & 0xFF;
    case 19: return ReadMapper19(address) & 0xFF;
    default: break;
    }
    if (address > 0x5FFF) return FAMICOM_MemoryMap[address >> 11][address & 0x7FF];
    return 0;
}

void FAMICOM_WriteSpecialMemory(uint32_t address, uint32_t value) {
    address &= 0xFFFF;
    value &= 0xFF;
    switch (MapperType) {
    case 6: WriteMapper6(address, value); return;
    case 16: WriteMapper16(address, value); return;
    case 19: WriteMapper19(address, value); return;
    case 34: WriteMapper34(address, value); return;
    default: break;
    }
    if (address > 0x5FFF) FAMICOM_MemoryMap[address >> 11][address & 0x7FF] = static_cast<uint8_t>(value);
}

// ---- Page codes -------------------------------------------------------------------------
// A CPU page code is ROMBank index x 8 + offset / 2048; a pattern-table code
// VROMBank index x 2 + offset / 4096. The first code in ascending order whose
// address equals the pointer is the pointer's code; none gives 0.
// Only pages inside what the bank allocated count: work RAM, battery RAM
// and trainer have four pages, not eight (a fifth would point past the block,
// possibly at another one).
uint32_t CPUPageCode(const uint8_t* page) {
    for (uint32_t code = 0; code < PageCodeLimit; ++code) {
        const int bank = static_cast<int>(code >> 3);
        const uint32_t offset = (code & 7) * CPUPageSize;
        if (ROMBank[bank] != nullptr && offset < ROMBankSize(bank) && ROMBank[bank] + offset == page) return code;
    }
    return 0;
}

// Only codes naming a present bank, with the page inside what was allocated.
uint8_t* CPUPageFromCode(uint32_t code) {
    if (code >= PageCodeLimit) return nullptr;
    const int bank = static_cast<int>(code >> 3);
    if (ROMBank[bank] == nullptr || (code & 7) * CPUPageSize >= ROMBankSize(bank)) return nullptr;
    return ROMBank[bank] + (code & 7) * CPUPageSize;
}

uint32_t PatternTableCode(const uint8_t* table) {
    for (uint32_t code = 0; code < PatternCodeLimit; ++code) {
        const uint8_t* bank = VROMBank[code >> 1];
        if (bank != nullptr && bank + (code & 1) * 4096 == table) return code;
    }
    return 0;
}

uint8_t* PatternTableFromCode(uint32_t code) {
    if (code >= PatternCodeLimit || VROMBank[code >> 1] == nullptr) return nullptr;
    return VROMBank[code >> 1] + (code & 1) * 4096;
}

// ---- State section "FAMICOM Memory" ---------------------------------------------------------
int FAMICOM_SaveMemory() {
    int failed = SaveTag("FAMICOM Memory");
    failed |= SaveBlock(FAMICOM_RAMBank, WorkRAMSize);
    failed |= SaveBlock(VRAMBank, CharacterRAMSize);
    failed |= SaveBlock(VROMBankAlt, PieceBufferSize);
    failed |= SaveBlock(BatteryRAM, BatteryRAMSize);
    for (auto* page : FAMICOM_MemoryMap) failed |= SaveInt(CPUPageCode(page));
    for (auto* table : PatternTable) failed |= SaveInt(PatternTableCode(table));
    if (failed) return -1;
    return SaveMapper() != 0 ? -1 : 0;
}

namespace {
// A section read by FAMICOM_LoadMemory, applied by FAMICOM_CommitMemory.
constexpr uint32_t MemoryBlockSize = WorkRAMSize + CharacterRAMSize + PieceBufferSize + BatteryRAMSize;
uint8_t* LoadedBlock = nullptr;
uint8_t* LoadedPages[CPUPageCount] = {};
uint8_t* LoadedTables[2] = {};

[[nodiscard]] bool LoadCode(uint32_t& code) {
    uint8_t bytes[4];
    if (LoadBlock(bytes, 4) != 0) return false;
    code = bytes[0] | (bytes[1] << 8) | (bytes[2] << 16) | (static_cast<uint32_t>(bytes[3]) << 24);
    return true;
}
}  // namespace

// Reads the section's own fields (not the mapper's values, which ReadMapperValues
// reads after them) into temporaries. Every page and pattern code must name
// a present bank that fits the page. Nothing is applied until
// FAMICOM_CommitMemory.
int FAMICOM_LoadMemory() {
    FAMICOM_DiscardLoadedMemory();
    if (CheckTag("FAMICOM Memory") != 0) return -1;
    LoadedBlock = static_cast<uint8_t*>(AllocateMemory(MemoryBlockSize));
    bool valid = LoadedBlock != nullptr && LoadBlock(LoadedBlock, MemoryBlockSize) == 0;
    for (int page = 0; valid && page < CPUPageCount; ++page) {
        uint32_t code = 0;
        valid = LoadCode(code) && CodeFitsPage(page, code) && (LoadedPages[page] = CPUPageFromCode(code)) != nullptr;
    }
    for (int table = 0; valid && table < 2; ++table) {
        uint32_t code = 0;
        valid = LoadCode(code) && (LoadedTables[table] = PatternTableFromCode(code)) != nullptr;
    }
    if (!valid) {
        FAMICOM_DiscardLoadedMemory();
        return -1;
    }
    return 0;
}

void FAMICOM_CommitMemory() {
    if (LoadedBlock == nullptr) return;
    uint32_t offset = 0;
    CopyBlock(FAMICOM_RAMBank, LoadedBlock + offset, WorkRAMSize);
    offset += WorkRAMSize;
    CopyBlock(VRAMBank, LoadedBlock + offset, CharacterRAMSize);
    offset += CharacterRAMSize;
    CopyBlock(VROMBankAlt, LoadedBlock + offset, PieceBufferSize);
    offset += PieceBufferSize;
    CopyBlock(BatteryRAM, LoadedBlock + offset, BatteryRAMSize);
    {
        VESK_SOUND_LOCK();
        for (int page = 0; page < CPUPageCount; ++page) FAMICOM_MemoryMap[page] = LoadedPages[page];
        PatternTable[0] = LoadedTables[0];
        PatternTable[1] = LoadedTables[1];
    }
    FAMICOM_DiscardLoadedMemory();
}

void FAMICOM_DiscardLoadedMemory() {
    FreeMemory(&LoadedBlock);
    for (auto& page : LoadedPages) page = nullptr;
    LoadedTables[0] = LoadedTables[1] = nullptr;
}

}  // namespace famicom
