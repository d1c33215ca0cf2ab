// Famicom mappers 6, 16, 19, 21, 22, 23 and 25: the boards with interrupt
// counters of their own.
//
//   6   copier board: 16 KB program bank at $8000 and an 8 KB character RAM
//       quarter from one register; mirroring and a cycle counter at
//       $42FE-$4503 (decoded on address & $FFF below $6000)
//   16  registers on address & $F at $6000-$FFFF: eight 1 KB character
//       pieces, the $8000 program bank, mirroring, a down-counter of cycles
//   19  character pieces at $8000-$BFFF, 8 KB program slots at $E000-$F000,
//       a 15-bit up-counter at $5000-$5FFF that can be read back
//   21, 22, 23, 25  one register layout (program value and command,
//       mirroring, eight 1 KB character bank bytes set by nibbles, an 8-bit
//       scan-line counter with its latch); they differ only in which address
//       bits select the sub-register
//
// Values in the memory section: enable then counter (6, 16, 19, 21/25, 23);
// mapper 22 stores nothing there. After the pad section the counter boards
// 21, 22, 23 and 25 add a trailing section that a loader reads when present:
//   tag "FAMICOM Mapper Extra"                    20 bytes
//   command, program value, latch                 3 x 32 bits
//   mapper 22 only: enable, counter               2 x 32 bits
//   the eight 1 KB character bank bytes           8 x 8 bits

#include "fcmapper2.h"

#include <cstdint>

#include "famicom_internal.h"

namespace famicom {

int Mapper6IRQEnable = 0;
int Mapper6IRQCounter = 0;
int Mapper16IRQEnable = 0;
int Mapper16IRQCounter = 0;
int Mapper19IRQEnable = 0;
int Mapper19IRQCounter = 0;
int Mapper21IRQEnable = 0;
int Mapper21IRQCounter = 0;
int Mapper21IRQLatch = 0;
int Mapper21Command = 0;
int Mapper21Value = 0;
uint8_t Mapper21VROMBank[8] = {};
int Mapper22IRQEnable = 0;
int Mapper22IRQCounter = 0;
int Mapper22IRQLatch = 0;
int Mapper22Command = 0;
int Mapper22Value = 0;
uint8_t Mapper22VROMBank[8] = {};
int Mapper23IRQEnable = 0;
int Mapper23IRQCounter = 0;
int Mapper23IRQLatch = 0;
int Mapper23Command = 0;
int Mapper23Value = 0;
uint8_t Mapper23VROMBank[8] = {};

namespace {

// The values of one of the three families (21/25, 22, 23), so that the
// shared register layout is written once.
struct VRCRegisters {
    int& enable;
    int& counter;
    int& latch;
    int& command;
    int& value;
    uint8_t (&bank)[8];
};

VRCRegisters Family21() {
    return {Mapper21IRQEnable, Mapper21IRQCounter, Mapper21IRQLatch, Mapper21Command, Mapper21Value, Mapper21VROMBank};
}
VRCRegisters Family22() {
    return {Mapper22IRQEnable, Mapper22IRQCounter, Mapper22IRQLatch, Mapper22Command, Mapper22Value, Mapper22VROMBank};
}
VRCRegisters Family23() {
    return {Mapper23IRQEnable, Mapper23IRQCounter, Mapper23IRQLatch, Mapper23Command, Mapper23Value, Mapper23VROMBank};
}

constexpr const char* MapperExtraTag = "FAMICOM Mapper Extra";
constexpr int32_t LineCycles = 113;

// 8 KB program banks: the mask the boards apply, and the second-last bank.
int ProgramMask8K() { return 2 * ROMNumber - 1; }
int SecondLastBank8K() { return 2 * ROMNumber - 2; }

// Writes and reads of $6000-$7FFF through the CPU memory map (battery RAM,
// or the trainer where it is mapped).
void WriteThroughMap(uint32_t address, uint32_t value) {
    uint8_t* page = FAMICOM_MemoryMap[(address >> 11) & 31];
    if (page) page[address & 0x7FF] = static_cast<uint8_t>(value);
}

int ReadThroughMap(uint32_t address) {
    const uint8_t* page = FAMICOM_MemoryMap[(address >> 11) & 31];
    return page ? page[address & 0x7FF] : 0;
}

// Mirroring register shared by 16, 21, 22, 23 and 25: bit 1 one screen,
// bit 0 clear vertical.
void WriteScreenControl(uint32_t v) {
    FAMICOM_RefreshBuffer();
    FAMICOM_SetNumberOfScreen((v & 2) ? 1 : 2);
    FAMICOM_RefreshBuffer();
    FAMICOM_SetMirroring(static_cast<int>((v & 1) ^ 1));
}

// Program value into the slot chosen by the command ($8000 or $C000), the
// second-last bank into the other.
void MapSwitchableProgram(const VRCRegisters& m) {
    const int slot = m.command & 2;
    (void)SetROMBank8K(slot, m.value & ProgramMask8K());
    (void)SetROMBank8K(2 - slot, SecondLastBank8K());
}

void InitVRC(const VRCRegisters& m) {
    m.enable = m.counter = m.latch = m.command = m.value = 0;
    for (uint8_t& b : m.bank) b = 0;
    (void)SetROMBank16K(0, 0);
    (void)SetROMBank16K(1, ROMNumber - 1);
}

// The shared register file of 21, 22, 23 and 25 once the sub-register r is
// known. shiftBanks: mapper 22 takes the bank byte shifted right by one.
void WriteVRC(const VRCRegisters& m, uint32_t address, uint32_t v, int r, bool shiftBanks) {
    switch (address & 0xF000) {
        case 0x8000:
            m.value = static_cast<int>(v);
            MapSwitchableProgram(m);
            break;
        case 0x9000:
            if (r == 0) {
                WriteScreenControl(v);
            } else if (r == 2) {
                m.command = static_cast<int>(v);
                MapSwitchableProgram(m);
            }
            break;
        case 0xA000:
            (void)SetROMBank8K(1, static_cast<int>(v) & ProgramMask8K());
            break;
        case 0xB000:
        case 0xC000:
        case 0xD000:
        case 0xE000: {
            const int slot = 2 * (static_cast<int>((address >> 12) & 0xF) - 11) + (r >> 1);
            uint8_t& bank = m.bank[slot];
            if (r & 1) {
                bank = static_cast<uint8_t>((bank & 0x0F) | ((v & 0x0F) << 4));
            } else {
                bank = static_cast<uint8_t>((bank & 0xF0) | (v & 0x0F));
            }
            SetPatternPiece(slot, shiftBanks ? bank >> 1 : bank);
            break;
        }
        case 0xF000:
            switch (r) {
                case 0:
                    m.latch = (m.latch & 0xF0) | static_cast<int>(v & 0x0F);
                    m.counter = m.latch;
                    break;
                case 1:
                    m.latch = static_cast<int>((v << 4) & 0xFF) | (m.latch & 0x0F);
                    m.counter = m.latch;
                    break;
                case 2:
                    m.enable = static_cast<int>(v & 3);
                    break;
                default:
                    m.enable = (m.enable & 1) ? (m.enable | 4) : (m.enable & 3);
                    break;
            }
            break;
        default:
            break;
    }
}

// Counts scan lines in 8 bits while enable bit 1 is set; requests when the
// counter has just become $FF (it then goes on to 0, it is not reloaded).
int VRCInterrupt(const VRCRegisters& m) {
    if (!(m.enable & 2)) return 0;
    m.counter = (m.counter + 1) & 0xFF;
    return m.counter == 0xFF ? 1 : 0;
}

bool InRange(int32_t value, int32_t low, int32_t high) { return value >= low && value <= high; }

[[nodiscard]] int SaveEnableAndCounter(int enable, int counter) {
    if (SaveInt(static_cast<uint32_t>(enable))) return -1;
    if (SaveInt(static_cast<uint32_t>(counter))) return -1;
    return 0;
}

// Enable and counter read by ReadMapperN and not yet applied; only the
// running mapper's pair is ever read.
int32_t LoadedEnable = 0;
int32_t LoadedCounter = 0;

// Reads enable and counter into the scratch pair; -1 when the file ends.
[[nodiscard]] int ReadEnableAndCounter() {
    LoadedEnable = LoadInt();
    LoadedCounter = LoadInt();
    return ImageShortRead() ? -1 : 0;
}

[[nodiscard]] int CheckLoaded(int32_t enableHigh, int32_t counterLow, int32_t counterHigh) {
    return InRange(LoadedEnable, 0, enableHigh) && InRange(LoadedCounter, counterLow, counterHigh) ? 0 : -1;
}

// The trailing section read by FAMICOM_ReadMapperExtra and not yet applied.
struct ExtraSection {
    int32_t command;
    int32_t value;
    int32_t latch;
    int32_t enable;    // mapper 22 only
    int32_t counter;   // mapper 22 only
    uint8_t bank[8];
};
ExtraSection LoadedExtra;
bool LoadedExtraValid = false;

bool RunningVRC() { return MapperType == 21 || MapperType == 22 || MapperType == 23 || MapperType == 25; }

VRCRegisters RunningFamily() {
    switch (MapperType) {
        case 22: return Family22();
        case 23: return Family23();
        default: return Family21();
    }
}

}  // namespace

// ---- Mapper 6 -----------------------------------------------------------------

void WriteMapper6(uint32_t address, uint32_t value) {
    const uint32_t a = address & 0xFFFF;
    const uint32_t v = value & 0xFF;
    if (a >= 0x8000) {
        (void)SetROMBank16K(0, static_cast<int>((v >> 2) & 0x0F));
        FAMICOM_RefreshBuffer();
        PatternTable[0] = VRAMBank + (v & 3) * 8192;
        PatternTable[1] = PatternTable[0] + 4096;
        return;
    }
    if (a >= 0x6000) {
        WriteThroughMap(a, v);
        return;
    }
    switch (a & 0xFFF) {
        case 0x2FE:
            FAMICOM_RefreshBuffer();
            FAMICOM_SetNumberOfScreen((v & 0x10) ? 2 : 1);
            break;
        case 0x2FF:
            FAMICOM_RefreshBuffer();
            FAMICOM_SetMirroring(static_cast<int>(((v >> 4) & 1) ^ 1));
            break;
        case 0x501:
            Mapper6IRQEnable = 0;
            break;
        case 0x502:
            Mapper6IRQCounter = static_cast<int>(v);
            break;
        case 0x503:
            Mapper6IRQCounter |= static_cast<int>(v << 8);
            Mapper6IRQEnable = 1;
            break;
        default:
            break;
    }
}

void InitMapper6() {
    Mapper6IRQEnable = 0;
    Mapper6IRQCounter = 0;
    (void)SetROMBank16K(0, 0);
    (void)SetROMBank16K(1, 7);
}

// Counts processor cycles upwards, 113 per line; requests when it passes
// $FFFF and then stops at 0.
int Mapper6Interrupt() {
    if (!Mapper6IRQEnable || Mapper6IRQCounter == 0) return 0;
    Mapper6IRQCounter += LineCycles;
    if (Mapper6IRQCounter > 0xFFFF) {
        Mapper6IRQCounter = 0;
        return 1;
    }
    return 0;
}

int SaveMapper6() { return SaveEnableAndCounter(Mapper6IRQEnable, Mapper6IRQCounter); }
int ReadMapper6() { return ReadEnableAndCounter() ? -1 : CheckLoaded(1, 0, 0xFFFF); }
void CommitMapper6() {
    Mapper6IRQEnable = LoadedEnable;
    Mapper6IRQCounter = LoadedCounter;
}

// ---- Mapper 16 ----------------------------------------------------------------

void WriteMapper16(uint32_t address, uint32_t value) {
    const uint32_t a = address & 0xFFFF;
    const uint32_t v = value & 0xFF;
    if (a < 0x6000) return;
    switch (a & 0xF) {
        case 0x0: case 0x1: case 0x2: case 0x3:
        case 0x4: case 0x5: case 0x6: case 0x7:
            SetPatternPiece(static_cast<int>(a & 7), static_cast<int>(v));
            break;
        case 0x8:
            (void)SetROMBank16K(0, static_cast<int>(v) & (ROMNumber - 1));
            break;
        case 0x9:
            WriteScreenControl(v);
            break;
        case 0xA:
            Mapper16IRQEnable = static_cast<int>(v & 1);
            break;
        case 0xB:
            Mapper16IRQCounter = static_cast<int>(v);
            break;
        case 0xC:
            Mapper16IRQCounter = ((static_cast<int>(v) << 8) | Mapper16IRQCounter) - 112;
            break;
        default:
            break;
    }
}

// Nothing below $8000 reads back on this board, $6000-$7FFF included.
int ReadMapper16(uint32_t) { return 0; }

void InitMapper16() {
    Mapper16IRQEnable = 0;
    Mapper16IRQCounter = 0;
    (void)SetROMBank16K(0, 0);
    (void)SetROMBank16K(1, ROMNumber - 1);
}

// Counts down 113 per line while enabled; requests at every line end at which
// it is negative. It stops short of the lowest int (no overflow after a very
// long run).
int Mapper16Interrupt() {
    if (!Mapper16IRQEnable) return 0;
    if (Mapper16IRQCounter >= INT32_MIN + LineCycles) Mapper16IRQCounter -= LineCycles;
    return Mapper16IRQCounter < 0 ? 1 : 0;
}

int SaveMapper16() { return SaveEnableAndCounter(Mapper16IRQEnable, Mapper16IRQCounter); }
int ReadMapper16() { return ReadEnableAndCounter() ? -1 : CheckLoaded(1, INT32_MIN, INT32_MAX); }
void CommitMapper16() {
    Mapper16IRQEnable = LoadedEnable;
    Mapper16IRQCounter = LoadedCounter;
}

// ---- Mapper 19 ----------------------------------------------------------------

void WriteMapper19(uint32_t address, uint32_t value) {
    const uint32_t a = address & 0xFFFF;
    const uint32_t v = value & 0xFF;
    switch (a & 0xF800) {
        case 0x5000:
            Mapper19IRQCounter = (Mapper19IRQCounter & 0x7F00) | static_cast<int>(v);
            break;
        case 0x5800:
            Mapper19IRQEnable = static_cast<int>(v & 0x80);
            Mapper19IRQCounter = static_cast<int>((v & 0x7F) << 8) | (Mapper19IRQCounter & 0xFF);
            break;
        case 0x6000: case 0x6800: case 0x7000: case 0x7800:
            WriteThroughMap(a, v);
            break;
        case 0x8000: case 0x8800: case 0x9000: case 0x9800:
        case 0xA000: case 0xA800: case 0xB000: case 0xB800:
            SetPatternPiece(static_cast<int>((a >> 11) & 7), static_cast<int>(v));
            break;
        case 0xE000: case 0xE800: case 0xF000:
            (void)SetROMBank8K(static_cast<int>((a >> 11) & 3), static_cast<int>(v) & ProgramMask8K());
            break;
        default:
            break;
    }
}

// The counter reads back at $5000-$5FFF; $6000-$7FFF is battery RAM, all of
// it (the $7000-$7FFF half is stored and read back like the rest).
int ReadMapper19(uint32_t address) {
    const uint32_t a = address & 0xFFFF;
    switch (a & 0xF800) {
        case 0x5000: return Mapper19IRQCounter & 0xFF;
        case 0x5800: return ((Mapper19IRQCounter >> 8) & 0x7F) | Mapper19IRQEnable;
        case 0x6000: case 0x6800: case 0x7000: case 0x7800: return ReadThroughMap(a);
        default: return 0;
    }
}

void InitMapper19() {
    Mapper19IRQEnable = 0;
    Mapper19IRQCounter = 0;
    (void)SetROMBank16K(0, 0);
    (void)SetROMBank16K(1, ROMNumber - 1);
}

// Runs at all times, 113 per line, and stops at $7FFF; while enabled and at
// $7FFF every line end requests.
int Mapper19Interrupt() {
    Mapper19IRQCounter += LineCycles;
    if (Mapper19IRQCounter > 0x7FFF) Mapper19IRQCounter = 0x7FFF;
    return (Mapper19IRQEnable && Mapper19IRQCounter == 0x7FFF) ? 1 : 0;
}

int SaveMapper19() { return SaveEnableAndCounter(Mapper19IRQEnable, Mapper19IRQCounter); }

int ReadMapper19() {
    if (ReadEnableAndCounter()) return -1;
    // The enable is the written bit 7 itself.
    if (LoadedEnable != 0 && LoadedEnable != 0x80) return -1;
    return InRange(LoadedCounter, 0, 0x7FFF) ? 0 : -1;
}

void CommitMapper19() {
    Mapper19IRQEnable = LoadedEnable;
    Mapper19IRQCounter = LoadedCounter;
}

// ---- Mappers 21, 22, 23 and 25 ----------------------------------------------------

void WriteMapper21(uint32_t address, uint32_t value) {
    const uint32_t a = address & 0xFFFF;
    const int start = (a & 2) ? 1 : static_cast<int>((a >> 6) & 3);
    const int r = (a & 5) ? (start | 2) : start;
    WriteVRC(Family21(), a, value & 0xFF, r, false);
}

void WriteMapper22(uint32_t address, uint32_t value) {
    const uint32_t a = address & 0xFFFF;
    const int r = static_cast<int>(((a >> 1) & 1) | ((a & 1) << 1));
    WriteVRC(Family22(), a, value & 0xFF, r, true);
}

void WriteMapper23(uint32_t address, uint32_t value) {
    const uint32_t a = address & 0xFFFF;
    const int r = ((a >> 2) & 3) ? static_cast<int>((a >> 2) & 3) : static_cast<int>(a & 3);
    WriteVRC(Family23(), a, value & 0xFF, r, false);
}

void InitMapper21() { InitVRC(Family21()); }
void InitMapper22() { InitVRC(Family22()); }
void InitMapper23() { InitVRC(Family23()); }

int Mapper21Interrupt() { return VRCInterrupt(Family21()); }
int Mapper22Interrupt() { return VRCInterrupt(Family22()); }
int Mapper23Interrupt() { return VRCInterrupt(Family23()); }

int SaveMapper21() { return SaveEnableAndCounter(Mapper21IRQEnable, Mapper21IRQCounter); }
int SaveMapper22() { return 0; }
int SaveMapper23() { return SaveEnableAndCounter(Mapper23IRQEnable, Mapper23IRQCounter); }
int ReadMapper21() { return ReadEnableAndCounter() ? -1 : CheckLoaded(7, 0, 0xFF); }
int ReadMapper22() { return 0; }
int ReadMapper23() { return ReadEnableAndCounter() ? -1 : CheckLoaded(7, 0, 0xFF); }

void CommitMapper21() {
    Mapper21IRQEnable = LoadedEnable;
    Mapper21IRQCounter = LoadedCounter;
}

void CommitMapper22() {}

void CommitMapper23() {
    Mapper23IRQEnable = LoadedEnable;
    Mapper23IRQCounter = LoadedCounter;
}

int FAMICOM_SaveMapperExtra() {
    if (!RunningVRC()) return 0;
    const VRCRegisters m = RunningFamily();
    if (SaveTag(MapperExtraTag)) return -1;
    if (SaveInt(static_cast<uint32_t>(m.command))) return -1;
    if (SaveInt(static_cast<uint32_t>(m.value))) return -1;
    if (SaveInt(static_cast<uint32_t>(m.latch))) return -1;
    if (MapperType == 22 && SaveEnableAndCounter(m.enable, m.counter)) return -1;
    if (SaveBlock(m.bank, sizeof(m.bank))) return -1;
    return 0;
}

int FAMICOM_ReadMapperExtra() {
    LoadedExtraValid = false;
    if (!RunningVRC()) return 0;
    // A file written before this section existed ends here: that still loads.
    if (GetImagePointer() >= GetImageSize()) return 0;
    if (CheckTag(MapperExtraTag)) return -1;
    ExtraSection loaded{};
    loaded.command = LoadInt();
    loaded.value = LoadInt();
    loaded.latch = LoadInt();
    if (MapperType == 22) {
        loaded.enable = LoadInt();
        loaded.counter = LoadInt();
    }
    if (LoadBlock(loaded.bank, sizeof(loaded.bank)) || ImageShortRead()) return -1;
    if (!InRange(loaded.command, 0, 0xFF) || !InRange(loaded.value, 0, 0xFF) || !InRange(loaded.latch, 0, 0xFF) ||
        !InRange(loaded.enable, 0, 7) || !InRange(loaded.counter, 0, 0xFF)) {
        return -1;
    }
    LoadedExtra = loaded;
    LoadedExtraValid = true;
    return 0;
}

void FAMICOM_CommitMapperExtra() {
    if (!LoadedExtraValid) return;
    LoadedExtraValid = false;
    const VRCRegisters m = RunningFamily();
    m.command = LoadedExtra.command;
    m.value = LoadedExtra.value;
    m.latch = LoadedExtra.latch;
    // The others keep enable and counter in the memory section.
    if (MapperType == 22) {
        m.enable = LoadedExtra.enable;
        m.counter = LoadedExtra.counter;
    }
    for (int k = 0; k < 8; k++) m.bank[k] = LoadedExtra.bank[k];
}

}  // namespace famicom
