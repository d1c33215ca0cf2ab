// The PC Engine's memory: the HuCard image, the bank table of the 256 banks
// of 8 KB that the mapping registers select, the work RAM, the battery RAM
// with its ".sav" file and the CD-ROM² extension RAM.
//
//   bank 0x00-0xF6, 0xFC-0xFE  image bank i mod ROMNumber; images of 48, 64
//                              and 128 banks mirror by 128 KB pieces (tables
//                              below); 2.5 MB cards page banks 0x40-0x7F
//                              through writes to $FFF0-$FFF3
//   bank 0x68-0x87             extension RAM once the CD-ROM² unit maps it
//   bank 0xF7                  battery RAM
//   bank 0xF8-0xFB             work RAM (zero page and stack at its start)
//   bank 0xFF                  the I/O page (instruction fetches see IOBank)
#include <cstdint>

#include "pcengine_internal.h"

namespace pcengine {

uint8_t* PCEngine_BankMap[BankCount] = {};
uint8_t PCEngine_MappingRegister[8] = {};
uint8_t* PCEngine_MemoryMap[8] = {};
uint8_t* PCEngine_RAMBank = nullptr;
uint8_t* PCEngine_ROMBank = nullptr;
uint8_t* IOBank = nullptr;
uint8_t* SRAMBank = nullptr;
uint8_t* CDRAMBank = nullptr;
uint8_t ROMHeader[ROMHeaderSize] = {};
int ROMNumber = 0;
int BankNumber = 1;
int ROMSize = 0;
int CDExtention = 0;

namespace {

// 128 KB piece of the image shown by each 128 KB range of bank numbers.
constexpr uint8_t Mirror384K[16] = {0, 1, 0, 2, 2, 1, 0, 2, 0, 1, 0, 2, 2, 1, 0, 2};
constexpr uint8_t Mirror512K[16] = {0, 1, 2, 3, 0, 1, 2, 3, 0, 1, 2, 3, 0, 1, 2, 3};
constexpr uint8_t Mirror1M[16] = {0, 1, 2, 3, 4, 5, 6, 7, 0, 1, 2, 3, 4, 5, 6, 7};

constexpr int BanksPerPage = 64;                 // 512 KB pages of 2.5 MB cards
constexpr uint32_t PageSize = BanksPerPage * BankSize;
constexpr uint8_t PagedBankFirst = 0x40;
constexpr uint32_t PageSelectFirst = 0xFFF0;
constexpr int MaxPages = 4;

// Tear-down writes the ".sav" file when the whole machine was built
// (PCEngine_KeepBatteryFile) or the file was read: whatever the RAM
// holds then, zeros included, so a game that erased its save stays erased.
// A build that failed before reading the file never replaces it.
bool BatteryReady = false;
bool BatteryLoaded = false;

// A state's memory section, read and checked, waiting to be applied.
struct LoadedMemory {
    bool ready = false;
    int cdExtention = 0;
    uint8_t* sram = nullptr;
    uint8_t* ram = nullptr;
    uint8_t* io = nullptr;
    uint8_t* cdram = nullptr;
    uint8_t mapping[8] = {};
};
LoadedMemory Loaded;

// The image bank shown at bank number i (outside RAM, I/O and paging).
uint8_t* ImageBank(int i) {
    int bank = i % ROMNumber;
    const uint8_t* mirror = nullptr;
    if (ROMNumber == 48) mirror = Mirror384K;
    if (ROMNumber == 64) mirror = Mirror512K;
    if (ROMNumber == 128) mirror = Mirror1M;
    if (mirror != nullptr) bank = mirror[i >> 4] * 16 + (i & 15);
    return PCEngine_ROMBank + static_cast<uint32_t>(bank) * BankSize;
}

void MapCDRAM() {
    for (int k = 0; k <= BankCDRAMLast - BankCDRAMFirst; ++k) {
        PCEngine_BankMap[BankCDRAMFirst + k] = CDRAMBank + static_cast<uint32_t>(k) * BankSize;
    }
}

void UnmapCDRAM() {
    for (int i = BankCDRAMFirst; i <= BankCDRAMLast; ++i) PCEngine_BankMap[i] = ImageBank(i);
}

// Every window takes its block from the bank table again.
void RefreshWindows() {
    for (int n = 0; n < 8; ++n) PCEngine_MemoryMap[n] = PCEngine_BankMap[PCEngine_MappingRegister[n]];
}

void FreeLoaded() {
    FreeMemory(&Loaded.sram);
    FreeMemory(&Loaded.ram);
    FreeMemory(&Loaded.io);
    FreeMemory(&Loaded.cdram);
    Loaded.ready = false;
}

bool AllocateBlock(uint8_t** block, uint32_t size, const char* message) {
    OutputInfo("%s", message);
    *block = static_cast<uint8_t*>(AllocateMemory(size));
    return *block != nullptr;
}

}  // namespace

void PCEngine_SetMappingRegister(int n, uint8_t bank) {
    PCEngine_MappingRegister[n & 7] = bank;
    PCEngine_MemoryMap[n & 7] = PCEngine_BankMap[bank];
}

int PCEngine_InitMemory() {
    BatteryReady = false;
    BatteryLoaded = false;
    CDExtention = 0;
    ROMNumber = 0;
    BankNumber = 1;
    ROMSize = 0;
    SetBlock(ROMHeader, 0, sizeof(ROMHeader));
    OutputInfo("Initialize PC-Engine\n");
    if (!AllocateBlock(&IOBank, BankSize, "  Allocating IO Space\n") ||
        !AllocateBlock(&SRAMBank, SRAMSize, "  Allocating SRAM Space\n") ||
        !AllocateBlock(&PCEngine_RAMBank, RAMSize, "  Allocating RAM Space\n") ||
        !AllocateBlock(&CDRAMBank, CDRAMSize, "  Allocating RAM Space for CD-ROM Extention\n")) {
        return -1;
    }

    OutputInfo("  Allocating ROM Space\n");
    const uint32_t size = OpenImage(nullptr, 0);
    if (size == 0) return -1;
    if (size % BankSize != 0) {
        OutputInfo("  Reading Header\n");
        if (LoadBlock(ROMHeader, ROMHeaderSize) != 0) {
            (void)LogImageTooShort("its header", ROMHeaderSize);
            CloseImage();
            return -1;
        }
        ROMNumber = ROMHeader[0];
        const int pages = ROMHeader[1] >> 4;
        if (ROMHeader[0] == 0x80 && pages >= 1 && pages <= MaxPages) BankNumber = pages;
    } else {
        ROMNumber = static_cast<int>(size / BankSize);
    }
    ROMSize = ROMNumber + (BankNumber - 1) * BanksPerPage;
    if (ROMNumber <= 0) {
        CloseImage();
        return -1;
    }
    OutputInfo("  Allocate %d x 8k Bank Memory ", ROMSize);
    const uint32_t romBytes = static_cast<uint32_t>(ROMSize) * BankSize;
    PCEngine_ROMBank = static_cast<uint8_t*>(AllocateMemory(romBytes));
    if (PCEngine_ROMBank == nullptr || LoadBlock(PCEngine_ROMBank, romBytes) != 0) {
        (void)LogImageTooShort("its header says", uint64_t(size % BankSize != 0 ? ROMHeaderSize : 0) + romBytes, true);
        CloseImage();
        return -1;
    }
    OutputInfo(" Ok\n");
    CloseImage();

    // A shorter battery file fills only its own length; a longer one gives
    // its first 8 KB (the rest is kept for the write-back). One that cannot
    // be read leaves the RAM zero and is never written over.
    const ImageBuffer battery{SRAMBank, SRAMSize};
    BatteryLoaded = ReadBatteryFile(".sav", &battery, 1, SRAMSize) > 0;

    OutputInfo("Mapping Memory\n");
    for (int i = 0; i < BankCount; ++i) PCEngine_BankMap[i] = ImageBank(i);
    PCEngine_BankMap[BankSRAM] = SRAMBank;
    for (int k = 0; k <= BankRAMLast - BankRAMFirst; ++k) {
        PCEngine_BankMap[BankRAMFirst + k] = PCEngine_RAMBank + static_cast<uint32_t>(k) * BankSize;
    }
    PCEngine_BankMap[BankIO] = IOBank;

    PCEngine_SetMappingRegister(0, BankIO);
    PCEngine_SetMappingRegister(1, BankRAMFirst);
    for (int n = 2; n < 8; ++n) PCEngine_SetMappingRegister(n, 0);
    CDExtention = 0;
    return 0;
}

void PCEngine_KeepBatteryFile() { BatteryReady = SRAMBank != nullptr; }

void PCEngine_TrashMemory() {
    if (SRAMBank != nullptr && (BatteryReady || BatteryLoaded)) {
        // A failure is logged, warned about and counted by the core.
        const ImageBlock block{SRAMBank, SRAMSize};
        (void)WriteBatteryFile(".sav", &block, 1);
    }
    BatteryReady = false;
    BatteryLoaded = false;
    FreeLoaded();
    FreeMemory(&IOBank);
    FreeMemory(&SRAMBank);
    FreeMemory(&CDRAMBank);
    FreeMemory(&PCEngine_RAMBank);
    FreeMemory(&PCEngine_ROMBank);
    for (auto& bank : PCEngine_BankMap) bank = nullptr;
    for (auto& window : PCEngine_MemoryMap) window = nullptr;
    CDExtention = 0;
}

void PCEngine_WriteROM(uint32_t address, uint32_t value) {
    address &= 0xFFFF;
    const unsigned window = address >> 13;
    const uint8_t bank = PCEngine_MappingRegister[window];
    if (CDExtention && bank >= BankCDRAMFirst && bank <= BankCDRAMLast) {
        PCEngine_MemoryMap[window][address & 0x1FFF] = static_cast<uint8_t>(value);
        return;
    }
    OutputInfo("Write to ROM %04X\n", address);
    KeyBreak = 1;
    if (BankNumber > 1 && address >= PageSelectFirst && address < PageSelectFirst + MaxPages) {
        const int n = static_cast<int>(address - PageSelectFirst);
        if (n > BankNumber - 1) return;
        for (int k = 0; k < BanksPerPage; ++k) {
            PCEngine_BankMap[PagedBankFirst + k] =
                PCEngine_ROMBank + PageSize * static_cast<uint32_t>(n + 1) + static_cast<uint32_t>(k) * BankSize;
        }
        // The card switches at once: windows on the paged banks follow.
        RefreshWindows();
    }
}

int PCEngine_InitializeCDXMemory() {
    OutputInfo("  Initialize RAM Space for CD-ROM Extention\n");
    if (CDRAMBank == nullptr) return -1;
    MapCDRAM();
    RefreshWindows();
    CDExtention = 1;
    return 0;
}

int PCEngine_SaveMemory() {
    if (SaveTag("PC-Engine Memory") != 0) return -1;
    if (SaveInt(static_cast<uint32_t>(CDExtention)) != 0) return -1;
    if (SaveBlock(SRAMBank, SRAMSize) != 0 || SaveBlock(PCEngine_RAMBank, RAMSize) != 0 ||
        SaveBlock(IOBank, BankSize) != 0) {
        return -1;
    }
    if (CDExtention && SaveBlock(CDRAMBank, CDRAMSize) != 0) return -1;
    return SaveBlock(PCEngine_MappingRegister, sizeof(PCEngine_MappingRegister));
}

// Every block is read into a scratch copy; a short or missing block fails
// the section, and nothing is applied before PCEngine_CommitMemory.
int PCEngine_LoadMemory() {
    FreeLoaded();
    if (CheckTag("PC-Engine Memory") != 0) return -1;
    Loaded.cdExtention = LoadInt();
    if (ImageShortRead()) return -1;
    Loaded.sram = static_cast<uint8_t*>(AllocateMemory(SRAMSize));
    Loaded.ram = static_cast<uint8_t*>(AllocateMemory(RAMSize));
    Loaded.io = static_cast<uint8_t*>(AllocateMemory(BankSize));
    if (Loaded.sram == nullptr || Loaded.ram == nullptr || Loaded.io == nullptr ||
        LoadBlock(Loaded.sram, SRAMSize) != 0 || LoadBlock(Loaded.ram, RAMSize) != 0 ||
        LoadBlock(Loaded.io, BankSize) != 0) {
        FreeLoaded();
        return -1;
    }
    if (Loaded.cdExtention != 0) {
        Loaded.cdram = static_cast<uint8_t*>(AllocateMemory(CDRAMSize));
        if (Loaded.cdram == nullptr || LoadBlock(Loaded.cdram, CDRAMSize) != 0) {
            FreeLoaded();
            return -1;
        }
    }
    if (LoadBlock(Loaded.mapping, sizeof(Loaded.mapping)) != 0 || ImageShortRead()) {
        FreeLoaded();
        return -1;
    }
    Loaded.ready = true;
    return 0;
}

void PCEngine_CommitMemory() {
    if (!Loaded.ready) return;
    CopyBlock(SRAMBank, Loaded.sram, SRAMSize);
    CopyBlock(PCEngine_RAMBank, Loaded.ram, RAMSize);
    CopyBlock(IOBank, Loaded.io, BankSize);
    // The bank table follows the loaded switch, so the extension RAM the
    // state holds is what banks 0x68-0x87 show.
    const bool wasMapped = CDExtention != 0;
    CDExtention = Loaded.cdExtention != 0 ? 1 : 0;
    if (CDExtention) {
        CopyBlock(CDRAMBank, Loaded.cdram, CDRAMSize);
        MapCDRAM();
    } else if (wasMapped) {
        UnmapCDRAM();
    }
    for (int n = 0; n < 8; ++n) PCEngine_MappingRegister[n] = Loaded.mapping[n];
    RefreshWindows();
    FreeLoaded();
}

void PCEngine_DiscardLoadedMemory() { FreeLoaded(); }

}  // namespace pcengine
