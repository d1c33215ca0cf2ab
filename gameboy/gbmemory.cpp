// The Game Boy's cartridge and memory map. The 64 KB address space is 16
// pages of 4 KB, each a pointer into one of the machine's buffers:
//
//   page   addresses   default
//   0-3    0000-3FFF   ROM bank 0
//   4-7    4000-7FFF   ROM bank 1 (switched by the bank controller)
//   8-9    8000-9FFF   video RAM bank 0 (FF4F picks bank 1 in colour mode)
//   10-11  A000-BFFF   cartridge RAM bank 0 (another bank, or one clock page
//                      in both pages)
//   12     C000-CFFF   work RAM bank 0
//   13     D000-DFFF   work RAM bank 1 (FF70 picks banks 1-7 in colour mode)
//   14     E000-EFFF   internal RAM offset 0x8000 (memory of its own, no mirror)
//   15     F000-FFFF   internal RAM offset 0x9000; its last 512 bytes are the
//                      I/O byte area (high RAM included)
//
// Every page the map can show has a number in the page table BankMap, so the
// state file stores numbers instead of pointers:
//   0-1023     ROM bank j, quarter k at 4j + k
//   1024-1031  cartridge RAM bank j, halves at 1024 + 2j and 1025 + 2j
//   1032-1036  the five clock pages (seconds, minutes, hours, day low, day high)
//   1536-1539  video RAM bank 0 (1536, 1537) and bank 1 (1538, 1539)
//   1540-1547  work RAM banks 0-7
//   1548-1549  internal RAM offsets 0x8000 and 0x9000
//
// Bank switching only rewrites page pointers; reads never pass through the
// controller. Each ROM bank buffer holds its 16 KB and a copy of the first 4
// bytes of the next bank. A clock register is a whole 4 KB page filled with
// its value, so reads of A000-BFFF need no hook.
#include <cstdint>

#include "gameboy_internal.h"

namespace gameboy {

uint8_t* GAMEBOY_MemoryMap[PageCount] = {};
uint8_t* GAMEBOY_VRAM[2] = {};
uint8_t* InternalRAM = nullptr;
uint8_t* ROMBank[MaxROMBanks] = {};
uint8_t* RAMBank[MaxRAMBanks] = {};
uint8_t* TimerBank[ClockRegisters] = {};
uint8_t* BankMap[BankMapSize] = {};
int EmulationMode = ModeColour;
int MapperType = 0;
int ROMNumber = 0;
int RAMNumber = 0;
int BatteryBackedUp = 0;
int IncludeTimer = 0;
int MBC1MemoryMode = 0;
int ROMSelectorHigh = 0;
int ROMSelectorLow = 0;
int InternalRAMSelector = 0;
int TimerSelector = 0;
int count = 0;

namespace {

// The bank controllers, by header byte 0x147.
enum Controller : int { ControllerNone, ControllerMBC1, ControllerMBC2, ControllerMBC3, ControllerMBC5, ControllerMBC5Rumble };

struct CartridgeKind {
    bool known;
    Controller controller;
    bool battery;
    bool clock;
};

constexpr CartridgeKind ClassifyCartridge(int type) {
    switch (type) {
    case 0x00:
    case 0x08: return {true, ControllerNone, false, false};
    case 0x09: return {true, ControllerNone, true, false};
    case 0x01:
    case 0x02: return {true, ControllerMBC1, false, false};
    case 0x03: return {true, ControllerMBC1, true, false};
    case 0x05: return {true, ControllerMBC2, false, false};
    case 0x06: return {true, ControllerMBC2, true, false};
    case 0x0F:
    case 0x10: return {true, ControllerMBC3, true, true};
    case 0x11:
    case 0x12: return {true, ControllerMBC3, false, false};
    case 0x13: return {true, ControllerMBC3, true, false};
    case 0x19:
    case 0x1A: return {true, ControllerMBC5, false, false};
    case 0x1B: return {true, ControllerMBC5, true, false};
    case 0x1C:
    case 0x1D: return {true, ControllerMBC5Rumble, false, false};
    case 0x1E: return {true, ControllerMBC5Rumble, true, false};
    default: return {false, ControllerNone, false, false};
    }
}
static_assert(ClassifyCartridge(0x0F).clock && ClassifyCartridge(0x0F).battery);
static_assert(!ClassifyCartridge(0x10 + 1).battery && ClassifyCartridge(0x13).battery);
static_assert(!ClassifyCartridge(0x04).known && !ClassifyCartridge(0x20).known);

// 16 KB banks announced by header byte 0x148.
constexpr int ROMBanksOfSize(int code) {
    if (code >= 0 && code <= 8) return 2 << code;
    switch (code) {
    case 0x52: return 72;
    case 0x53: return 80;
    case 0x54: return 96;
    default: return 2;
    }
}
static_assert(ROMBanksOfSize(0x05) == 64 && ROMBanksOfSize(0x52) == 72 && ROMBanksOfSize(0x09) == 2);
static_assert(ROMBanksOfSize(0x08) == 512);

// 8 KB banks by header byte 0x149: 4 when its low two bits are 3, else 1
// (a cartridge without RAM still gets one bank).
constexpr int RAMBanksOfSize(int code) { return (code & 3) == 3 ? 4 : 1; }
static_assert(RAMBanksOfSize(0x02) == 1 && RAMBanksOfSize(0x03) == 4 && RAMBanksOfSize(0x00) == 1);

Controller CurrentController = ControllerNone;
// The battery RAM and clock are the game's own (set by a successful build):
// only then does tear-down write the ".sav" and ".tim" files.
bool BatteryKept = false;

enum ClockRegister : int { ClockSeconds = 0, ClockMinutes = 1, ClockHours = 2, ClockDayLow = 3, ClockDayHigh = 4 };

// The memory section read by GAMEBOY_LoadMemory, applied by GAMEBOY_CommitMemory.
struct LoadedMemory {
    uint8_t* data;   // cartridge RAM, video RAM, work RAM as in the file
    int pages[PageCount];
    int mbc1MemoryMode, romSelectorHigh, romSelectorLow, internalRAMSelector, timerSelector;
    uint8_t clock[ClockRegisters];
};
LoadedMemory PendingMemory{};

inline uint32_t CartridgeRAMBytes() { return static_cast<uint32_t>(RAMNumber) * RAMBankSize; }
constexpr uint32_t WorkRAMBytes = 8 * PageSize;

uint8_t* Allocate(uint32_t size) { return static_cast<uint8_t*>(AllocateMemory(size)); }

// ---- Header and mode ------------------------------------------------------------
uint8_t HeaderByte(uint32_t offset) { return ROMBank[0] != nullptr ? ROMBank[0][offset] : 0; }

// The wanted mode less what the cartridge does not support: colour only with
// header byte 0x143 bit 7, the large frame only with byte 0x146 = 3.
int EffectiveMode() {
    int mode = EmulationMode & 7;
    if ((mode & ModeColour) && (HeaderByte(0x143) & 0x80) == 0) mode &= ~ModeColour;
    if ((mode & ModeLargeFrame) && HeaderByte(0x146) != 3) mode &= ~ModeLargeFrame;
    return mode;
}

// ---- Bank switching ---------------------------------------------------------------
void MapROMBank(int bank) {
    const int index = bank % ROMNumber;
    for (int k = 0; k < 4; ++k) GAMEBOY_MemoryMap[4 + k] = ROMBank[index] + k * PageSize;
}

// Bank number 0 becomes 1 (controllers that cannot map bank 0 at 4000).
void MapROMBankNotZero(int bank) { MapROMBank(bank == 0 ? 1 : bank); }

// MBC1 sees a 0 in the low five bits of the bank number as 1, whatever the
// high bits: banks 20, 40 and 60 are never mapped at 4000 and read as 21,
// 41 and 61.
void MapMBC1ROMBank() { MapROMBank(ROMSelectorHigh | (ROMSelectorLow == 0 ? 1 : ROMSelectorLow)); }

void MapRAMBank(int bank) {
    TimerSelector = 0;
    const int index = bank % RAMNumber;
    GAMEBOY_MemoryMap[10] = RAMBank[index];
    GAMEBOY_MemoryMap[11] = RAMBank[index] + PageSize;
}

void FillClockPage(int r, uint8_t value) {
    if (TimerBank[r] != nullptr) SetBlock(TimerBank[r], value, PageSize);
}

uint8_t ClockValue(int r) { return TimerBank[r] != nullptr ? TimerBank[r][0] : 0; }

bool HasClockPages() {
    for (uint8_t* page : TimerBank) {
        if (page == nullptr) return false;
    }
    return IncludeTimer != 0;
}

// ---- Battery and clock files --------------------------------------------------------
// The file's size is outside input: at most the cartridge's RAM is read (the
// bytes beyond it are kept for the write-back), and a short file leaves the
// rest as it was. One that cannot be read leaves the RAM empty and is never
// written over (the core warns and counts).
void LoadBatteryFile() {
    ImageBuffer banks[MaxRAMBanks];
    for (int j = 0; j < RAMNumber; ++j) banks[j] = ImageBuffer{RAMBank[j], RAMBankSize};
    (void)ReadBatteryFile(".sav", banks, static_cast<size_t>(RAMNumber), CartridgeRAMBytes());
}

// A short file gives what it holds; the registers it lacks read 0, as with
// no file at all.
void LoadClockFile() {
    uint8_t clock[ClockRegisters] = {};
    const ImageBuffer buffer{clock, sizeof clock};
    if (ReadBatteryFile(".tim", &buffer, 1, sizeof clock) == 0) return;
    for (int r = 0; r < ClockRegisters; ++r) FillClockPage(r, clock[r]);
}

// A failure is logged, warned about and counted by the core; the old file stays.
void WriteBatteryFiles() {
    if (!BatteryKept) return;
    if (BatteryBackedUp != 0 && RAMNumber > 0) {
        ImageBlock banks[MaxRAMBanks];
        for (int j = 0; j < RAMNumber; ++j) banks[j] = ImageBlock{RAMBank[j], RAMBankSize};
        (void)WriteBatteryFile(".sav", banks, static_cast<size_t>(RAMNumber));
    }
    if (HasClockPages()) {
        uint8_t clock[ClockRegisters];
        for (int r = 0; r < ClockRegisters; ++r) clock[r] = static_cast<uint8_t>(ClockValue(r));
        const ImageBlock block{clock, sizeof clock};
        (void)WriteBatteryFile(".tim", &block, 1);
    }
}

void FreeEverything() {
    for (uint8_t*& bank : ROMBank) FreeMemory(&bank);
    for (uint8_t*& bank : RAMBank) FreeMemory(&bank);
    for (uint8_t*& page : TimerBank) FreeMemory(&page);
    FreeMemory(&GAMEBOY_VRAM[0]);
    FreeMemory(&GAMEBOY_VRAM[1]);
    FreeMemory(&InternalRAM);
    FreeMemory(&PendingMemory.data);
    for (uint8_t*& page : BankMap) page = nullptr;
    for (uint8_t*& page : GAMEBOY_MemoryMap) page = nullptr;
}

// `what` and `wanted`: what the image is short of when a read of it came
// short, said in the log (LogImageTooShort).
int LoadFailed(const char* what = nullptr, uint64_t wanted = 0) {
    if (what == nullptr || !LogImageTooShort(what, wanted)) OutputInfo("  ... Failed\n");
    CloseImage();
    return -1;
}

// The page-table number of a map page (0 when absent, as the format has it).
int PageNumber(const uint8_t* page) {
    for (int i = 0; i < BankMapSize; ++i) {
        if (BankMap[i] == page) return i;
    }
    return 0;
}

// Which page-table numbers may stand in map page p of a loaded state: the
// kind of memory each page shows never changes, so a damaged file cannot
// make the game's stores reach the ROM.
bool PageNumberFits(int p, int number) {
    if (number < 0 || number >= BankMapSize || BankMap[number] == nullptr) return false;
    if (p < 8) return number < BankMapRAM;
    if (p < 10) return number >= BankMapVRAM && number < BankMapWorkRAM;
    if (p < 12) return number >= BankMapRAM && number < BankMapClock + ClockRegisters;
    if (p < 14) return number >= BankMapWorkRAM && number < BankMapHighRAM;
    return number == BankMapHighRAM + (p - 14);
}

}  // namespace

// ---- Loading ------------------------------------------------------------------------
int GAMEBOY_InitMemory() {
    OutputInfo("Initialize GAMEBOY\n");
    FreeEverything();
    MapperType = 0;
    ROMNumber = 0;
    RAMNumber = 0;
    BatteryBackedUp = 0;
    IncludeTimer = 0;
    BatteryKept = false;
    CurrentController = ControllerNone;
    count = 0;

    if (OpenImage(nullptr, 0) == 0) return -1;
    OutputInfo("  Reading Header\n");
    ROMBank[0] = Allocate(ROMBankAllocation);
    if (ROMBank[0] == nullptr || LoadBlock(ROMBank[0], ROMBankSize) != 0)
        return LoadFailed("the smallest Game Boy cartridge", ROMBankSize);
    for (int k = 0; k < 4; ++k) BankMap[BankMapROM + k] = ROMBank[0] + k * PageSize;

    MapperType = ROMBank[0][0x147];
    GAMEBOY_EmulationMode = EmulationMode;
    ROMNumber = ROMBanksOfSize(ROMBank[0][0x148]);
    RAMNumber = RAMBanksOfSize(ROMBank[0][0x149]);
    // The page table holds 256 ROM banks (4 MB); a larger cartridge is refused.
    if (ROMNumber > MaxROMBanks) {
        OutputInfo("  %d x 16k ROM Bank is too large\n", ROMNumber);
        ROMNumber = 0;
        return LoadFailed();
    }

    GAMEBOY_VRAM[0] = Allocate(VRAMBankSize);
    GAMEBOY_VRAM[1] = Allocate(VRAMBankSize);
    InternalRAM = Allocate(InternalRAMSize);
    if (GAMEBOY_VRAM[0] == nullptr || GAMEBOY_VRAM[1] == nullptr || InternalRAM == nullptr) return LoadFailed();
    for (int b = 0; b < 2; ++b) {
        BankMap[BankMapVRAM + 2 * b] = GAMEBOY_VRAM[b];
        BankMap[BankMapVRAM + 2 * b + 1] = GAMEBOY_VRAM[b] + PageSize;
    }
    for (int j = 0; j < 10; ++j) BankMap[BankMapWorkRAM + j] = InternalRAM + j * PageSize;

    OutputInfo("  Allocate %d x 16k ROM Bank ", ROMNumber);
    for (int j = 1; j < ROMNumber; ++j) {
        ROMBank[j] = Allocate(ROMBankAllocation);
        if (ROMBank[j] == nullptr || LoadBlock(ROMBank[j], ROMBankSize) != 0) {
            OutputInfo("\n");
            return LoadFailed("its header says", uint64_t(ROMNumber) * ROMBankSize);
        }
        CopyBlock(ROMBank[j - 1] + ROMBankSize, ROMBank[j], 4);
        for (int k = 0; k < 4; ++k) BankMap[BankMapROM + 4 * j + k] = ROMBank[j] + k * PageSize;
    }
    OutputInfo(" Ok\n");

    OutputInfo("  Allocate %d x 8k RAM Bank ", RAMNumber);
    for (int j = 0; j < RAMNumber; ++j) {
        RAMBank[j] = Allocate(RAMBankSize);
        if (RAMBank[j] == nullptr) {
            OutputInfo("\n");
            return LoadFailed();
        }
        BankMap[BankMapRAM + 2 * j] = RAMBank[j];
        BankMap[BankMapRAM + 2 * j + 1] = RAMBank[j] + PageSize;
    }
    OutputInfo(" Ok\n");
    CloseImage();

    OutputInfo("  Mapping Memory ( Type %d )\n", MapperType);
    const CartridgeKind kind = ClassifyCartridge(MapperType);
    if (!kind.known) {
        OutputInfo("Undefined Mapper Type\n");
        return -1;
    }
    CurrentController = kind.controller;
    BatteryBackedUp = kind.battery ? 1 : 0;
    IncludeTimer = kind.clock ? 1 : 0;

    if (BatteryBackedUp != 0) LoadBatteryFile();
    if (IncludeTimer != 0) {
        for (int r = 0; r < ClockRegisters; ++r) {
            TimerBank[r] = Allocate(PageSize);
            if (TimerBank[r] == nullptr) return -1;
            BankMap[BankMapClock + r] = TimerBank[r];
        }
        LoadClockFile();
    }
    GAMEBOY_ResetMemory();
    return 0;
}

void GAMEBOY_KeepBatteryFile() { BatteryKept = true; }

void GAMEBOY_ResetMemory() {
    GAMEBOY_EmulationMode = EffectiveMode();
    if (ROMBank[0] == nullptr || InternalRAM == nullptr) return;
    for (int k = 0; k < 4; ++k) GAMEBOY_MemoryMap[k] = ROMBank[0] + k * PageSize;
    MapROMBank(1);
    GAMEBOY_MemoryMap[8] = GAMEBOY_VRAM[0];
    GAMEBOY_MemoryMap[9] = GAMEBOY_VRAM[0] + PageSize;
    MapRAMBank(0);
    GAMEBOY_MemoryMap[12] = InternalRAM;
    GAMEBOY_MemoryMap[13] = InternalRAM + PageSize;
    GAMEBOY_MemoryMap[14] = InternalRAM + 8 * PageSize;
    GAMEBOY_MemoryMap[15] = InternalRAM + 9 * PageSize;
    MBC1MemoryMode = 0;
    ROMSelectorHigh = 0;
    ROMSelectorLow = 0;
    InternalRAMSelector = 0;
    TimerSelector = 0;
}

void GAMEBOY_TrashMemory() {
    WriteBatteryFiles();
    FreeEverything();
    IncludeTimer = 0;
    BatteryBackedUp = 0;
    BatteryKept = false;
    ROMNumber = 0;
    RAMNumber = 0;
    CurrentController = ControllerNone;
}

// ---- Controller writes -----------------------------------------------------------------
void GAMEBOY_WriteROM(uint32_t address, uint32_t value) {
    address &= 0xFFFF;
    value &= 0xFF;
    if (ROMNumber == 0) return;
    switch (CurrentController) {
    case ControllerNone: break;
    case ControllerMBC1:
        if (address >= 0x2000 && address < 0x4000) {
            ROMSelectorLow = static_cast<int>(value & 0x1F);
            if (MBC1MemoryMode == 1) ROMSelectorHigh = 0;
            MapMBC1ROMBank();
        } else if (address >= 0x4000 && address < 0x6000) {
            ROMSelectorHigh = static_cast<int>(value & 3) * 32;
            if (MBC1MemoryMode == 0) {
                MapMBC1ROMBank();
            } else {
                MapRAMBank(static_cast<int>(value & 3));
            }
        } else if (address >= 0x6000) {
            MBC1MemoryMode = static_cast<int>(value & 1);
        }
        break;
    case ControllerMBC2:
        if (address >= 0x2000 && address < 0x4000 && (address & 0x0100) != 0) {
            MapROMBankNotZero(static_cast<int>(value & 0x0F));
        }
        break;
    case ControllerMBC3:
        if (address >= 0x2000 && address < 0x4000) {
            MapROMBankNotZero(static_cast<int>(value & 0x7F));
        } else if (address >= 0x4000 && address < 0x6000) {
            if (IncludeTimer == 0 || (value & 0x08) == 0) {
                MapRAMBank(static_cast<int>(value & 3));
            } else {
                const int r = static_cast<int>(value & 7);
                if (r < ClockRegisters && TimerBank[r] != nullptr) {
                    GAMEBOY_MemoryMap[10] = TimerBank[r];
                    GAMEBOY_MemoryMap[11] = TimerBank[r];
                    TimerSelector = 8 + r;
                }
            }
        }
        break;
    case ControllerMBC5:
    case ControllerMBC5Rumble:
        if (address >= 0x2000 && address < 0x3000) {
            ROMSelectorLow = static_cast<int>(value);
            MapROMBank(ROMSelectorHigh | ROMSelectorLow);
        } else if (address >= 0x3000 && address < 0x4000) {
            ROMSelectorHigh = static_cast<int>(value & 1) * 256;
            MapROMBank(ROMSelectorHigh | ROMSelectorLow);
        } else if (address >= 0x4000 && address < 0x6000) {
            MapRAMBank(static_cast<int>(value & (CurrentController == ControllerMBC5 ? 0x0F : 0x07)));
        }
        break;
    }
}

void GAMEBOY_WriteRAM(uint32_t address, uint32_t value) {
    address &= 0xFFFF;
    if (TimerSelector != 0) {
        FillClockPage(TimerSelector - 8, static_cast<uint8_t>(value));
        return;
    }
    uint8_t* page = GAMEBOY_MemoryMap[address >> 12];
    if (page != nullptr) page[address & 0xFFF] = static_cast<uint8_t>(value);
}

// ---- The cartridge clock ------------------------------------------------------------------
// Once per frame: sixty frames make one second. The halt bit (day high bit 6)
// does not stop it and there is no latch.
void GAMEBOY_IncrementTimer() {
    if (!HasClockPages()) return;
    if (++count < FramesPerSecond) return;
    count = 0;
    uint8_t seconds = static_cast<uint8_t>(ClockValue(ClockSeconds) + 1);
    if (seconds >= 60) {
        seconds = 0;
        uint8_t minutes = static_cast<uint8_t>(ClockValue(ClockMinutes) + 1);
        if (minutes >= 60) {
            minutes = 0;
            uint8_t hours = static_cast<uint8_t>(ClockValue(ClockHours) + 1);
            if (hours > 23) {
                hours = 0;
                const uint8_t dayLow = static_cast<uint8_t>(ClockValue(ClockDayLow) + 1);
                if (dayLow == 0) {
                    // The ninth day bit moves into the carry bit; a carry set
                    // earlier is cleared when the ninth bit is set again.
                    const uint8_t dayHigh = ClockValue(ClockDayHigh);
                    FillClockPage(ClockDayHigh,
                                  static_cast<uint8_t>((dayHigh & 0x40) | ((dayHigh & 1) ? 0x80 : 0x01)));
                }
                FillClockPage(ClockDayLow, dayLow);
            }
            FillClockPage(ClockHours, hours);
        }
        FillClockPage(ClockMinutes, minutes);
    }
    FillClockPage(ClockSeconds, seconds);
}

// ---- Work RAM and video RAM banks ------------------------------------------------------------
int GAMEBOY_ReadMemoryControler() { return InternalRAMSelector; }

void GAMEBOY_WriteMemoryControler(uint32_t address, uint32_t value) {
    if ((address & 0xFFFF) != 0xFF70) return;
    InternalRAMSelector = static_cast<int>(value & 7);
    if ((GAMEBOY_EmulationMode & ModeColour) && InternalRAM != nullptr) {
        const int bank = InternalRAMSelector == 0 ? 1 : InternalRAMSelector;
        GAMEBOY_MemoryMap[13] = InternalRAM + bank * PageSize;
    }
}

void GAMEBOY_SetVRAMBank(int bank) {
    if ((GAMEBOY_EmulationMode & ModeColour) == 0) return;
    uint8_t* vram = GAMEBOY_VRAM[bank & 1];
    if (vram == nullptr) return;
    GAMEBOY_MemoryMap[8] = vram;
    GAMEBOY_MemoryMap[9] = vram + PageSize;
}

// ---- Parameters 31-36 -------------------------------------------------------------------
int GAMEBOY_GetMemoryParameter(int id) {
    switch (id) {
    case 31: return EmulationMode & 3;
    case 32: return (EmulationMode >> 2) & 1;
    case 33: return HasClockPages() ? ClockValue(ClockSeconds) : 0;
    case 34: return HasClockPages() ? ClockValue(ClockMinutes) : 0;
    case 35: return HasClockPages() ? ClockValue(ClockHours) : 0;
    case 36: {
        if (!HasClockPages()) return 0;
        const int dayHigh = ClockValue(ClockDayHigh);
        return ClockValue(ClockDayLow) | ((dayHigh & 1) << 8) | (((dayHigh >> 7) & 1) << 9);
    }
    default: return 0;
    }
}

void GAMEBOY_SetMemoryParameter(int id, int value) {
    switch (id) {
    case 31: EmulationMode = (EmulationMode & ~3) | (value & 3); break;
    case 32: EmulationMode = (EmulationMode & ~ModeLargeFrame) | (value != 0 ? ModeLargeFrame : 0); break;
    case 33:
    case 34:
    case 35:
        if (HasClockPages()) FillClockPage(id - 33, static_cast<uint8_t>(value));
        break;
    case 36:
        if (HasClockPages()) {
            const int dayHigh = ClockValue(ClockDayHigh);
            FillClockPage(ClockDayLow, static_cast<uint8_t>(value));
            FillClockPage(ClockDayHigh,
                          static_cast<uint8_t>((dayHigh & 0x40) | ((value >> 8) & 1) | (((value >> 9) & 1) << 7)));
        }
        break;
    default: break;
    }
}

// ---- State section -------------------------------------------------------------------------
uint32_t GAMEBOY_MemorySectionSize() {
    return 14 + CartridgeRAMBytes() + 2 * VRAMBankSize + WorkRAMBytes + PageCount * 4 + 5 * 4 +
           (HasClockPages() ? ClockRegisters : 0);
}

int GAMEBOY_SaveMemory() {
    if (SaveTag("GAMEBOY Memory") != 0) return -1;
    for (int j = 0; j < RAMNumber; ++j) {
        if (SaveBlock(RAMBank[j], RAMBankSize) != 0) return -1;
    }
    if (SaveBlock(GAMEBOY_VRAM[0], VRAMBankSize) != 0 || SaveBlock(GAMEBOY_VRAM[1], VRAMBankSize) != 0 ||
        SaveBlock(InternalRAM, WorkRAMBytes) != 0) {
        return -1;
    }
    for (uint8_t* page : GAMEBOY_MemoryMap) {
        if (SaveInt(static_cast<uint32_t>(PageNumber(page))) != 0) return -1;
    }
    const int selectors[5] = {MBC1MemoryMode, ROMSelectorHigh, ROMSelectorLow, InternalRAMSelector, TimerSelector};
    for (int value : selectors) {
        if (SaveInt(static_cast<uint32_t>(value)) != 0) return -1;
    }
    if (HasClockPages()) {
        for (int r = 0; r < ClockRegisters; ++r) {
            if (SaveByte(ClockValue(r)) != 0) return -1;
        }
    }
    return 0;
}

// Reads the section into a scratch copy and checks every page number and
// selector against what this cartridge has; nothing is applied here.
int GAMEBOY_LoadMemory() {
    GAMEBOY_DiscardLoadedMemory();
    if (CheckTag("GAMEBOY Memory") != 0) return -1;
    const uint32_t bytes = CartridgeRAMBytes() + 2 * VRAMBankSize + WorkRAMBytes;
    LoadedMemory loaded{};
    loaded.data = Allocate(bytes);
    if (loaded.data == nullptr) return -1;
    PendingMemory.data = loaded.data;   // freed by Discard on any failure below
    if (LoadBlock(loaded.data, bytes) != 0) return -1;
    for (int p = 0; p < PageCount; ++p) {
        loaded.pages[p] = LoadInt();
        if (!PageNumberFits(p, loaded.pages[p])) return -1;
    }
    loaded.mbc1MemoryMode = LoadInt();
    loaded.romSelectorHigh = LoadInt();
    loaded.romSelectorLow = LoadInt();
    loaded.internalRAMSelector = LoadInt();
    loaded.timerSelector = LoadInt();
    if (loaded.mbc1MemoryMode < 0 || loaded.mbc1MemoryMode > 1) return -1;
    if (loaded.romSelectorHigh < 0 || loaded.romSelectorHigh > 256) return -1;
    if (loaded.romSelectorLow < 0 || loaded.romSelectorLow > 255) return -1;
    if (loaded.internalRAMSelector < 0 || loaded.internalRAMSelector > 7) return -1;
    const bool clockSelected = loaded.timerSelector >= 8 && loaded.timerSelector < 8 + ClockRegisters;
    if (loaded.timerSelector != 0 && !(clockSelected && HasClockPages())) return -1;
    if (HasClockPages()) {
        if (LoadBlock(loaded.clock, ClockRegisters) != 0) return -1;
    }
    PendingMemory = loaded;
    return 0;
}

void GAMEBOY_CommitMemory() {
    if (PendingMemory.data == nullptr) return;
    const uint8_t* data = PendingMemory.data;
    for (int j = 0; j < RAMNumber; ++j, data += RAMBankSize) CopyBlock(RAMBank[j], data, RAMBankSize);
    CopyBlock(GAMEBOY_VRAM[0], data, VRAMBankSize);
    data += VRAMBankSize;
    CopyBlock(GAMEBOY_VRAM[1], data, VRAMBankSize);
    data += VRAMBankSize;
    CopyBlock(InternalRAM, data, WorkRAMBytes);
    for (int p = 0; p < PageCount; ++p) GAMEBOY_MemoryMap[p] = BankMap[PendingMemory.pages[p]];
    MBC1MemoryMode = PendingMemory.mbc1MemoryMode;
    ROMSelectorHigh = PendingMemory.romSelectorHigh;
    ROMSelectorLow = PendingMemory.romSelectorLow;
    InternalRAMSelector = PendingMemory.internalRAMSelector;
    TimerSelector = PendingMemory.timerSelector;
    if (HasClockPages()) {
        for (int r = 0; r < ClockRegisters; ++r) FillClockPage(r, PendingMemory.clock[r]);
    }
    GAMEBOY_DiscardLoadedMemory();
}

void GAMEBOY_DiscardLoadedMemory() {
    FreeMemory(&PendingMemory.data);
    PendingMemory = LoadedMemory{};
}

}  // namespace gameboy
