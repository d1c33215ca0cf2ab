// Mapper dispatch and the boards without interrupt counters of their own
// (0 none, 1 serial-register board, 2 program switch, 3 character switch,
// 4 scan-line counter board, 9 latch board, 34 32 KB switch). The counter
// boards 6, 16, 19, 21/25, 22 and 23 live in fcmapper2.
//
// Bank numbers come from the game: the program setters refuse a bank the
// image does not have, and a character page or piece beyond the character
// ROM changes nothing, so no page or table is ever left pointing outside the
// image.
//
// Mapper values in the state file (end of "FAMICOM Memory", 32-bit each):
//   1: CurrentROMPage, ROMPageSize32K, VROMPageSize4K, MapperRegister,
//      MapperRegisterBit, ROMSelectorLow, ROMSelectorMiddle, ROMSelectorHigh
//   4: Mapper4Command, Mapper4Value, Mapper4IRQLatchRegister,
//      Mapper4IRQEnable, Mapper4IRQCounterRegister
//   0, 2, 3, 9, 34: none; the counter boards: fcmapper2
#include "famicom_internal.h"

#include <climits>

#include "vesk/machine.h"

namespace famicom {

// ---- State --------------------------------------------------------------------
int CurrentROMPage;
// Nonzero makes the program area switch as one 32 KB bank; zero switches the single 16 KB slot
// named by CurrentROMPage.
int ROMPageSize32K;
int VROMPageSize4K;
// Bits gathered so far from the serial writes, lowest first. MapperRegisterBit counts them and is
// also the shift for the next one, so the two must be cleared together.
int MapperRegister;
int MapperRegisterBit;
// The three selectors hold separate bits of one 16 KB bank number: bits 0-3 here, bit 4 in the
// middle one, bit 5 in the high one. They are stored already in position, so Mapper1Selection only
// has to OR them.
int ROMSelectorLow;
int ROMSelectorMiddle;
int ROMSelectorHigh;

// Last command byte. Bits 0-2 choose what the next data write changes, bit 6 picks the switchable
// program slot, and bit 7 swaps the two pattern tables.
int Mapper4Command;
// Bank number from the last command 6 data write, kept so that a later command byte can map it
// again.
int Mapper4Value;
int Mapper4IRQEnable;
// Counts down in FAMICOM_MapperInterrupt and may be negative; the latch below reaches it only
// through a write to $E000.
int Mapper4IRQCounterRegister;
int Mapper4IRQLatchRegister;

namespace {

// The values of mappers 1 and 4 read by ReadMapperValues and not yet
// applied, in file order (the counter boards keep theirs in fcmapper2).
int32_t LoadedMapperValues[8];
// True only between a successful ReadMapperValues and the commit that uses it up, so values from a
// failed read are never applied.
bool LoadedMapperValid = false;

constexpr int PatternTableSize = 4096;
constexpr int PieceSize = 1024;

bool HasCharacterROM() { return VROMNumber > 0; }

// The 8 KB character bank, or null when the image does not have it.
uint8_t* CharacterBank(int bank) {
    // Callers mask the bank number first, but a mask alone can still let through a number past the
    // end, so the range is checked here. The table entry itself may also be null, which is why
    // callers test the result.
    if (bank < 0 || bank >= 256 || bank >= VROMNumber) return nullptr;
    return VROMBank[bank];
}

// Zeroed modes agree with the start-up map: 16 KB switching in slot 0, with slot 1 left on the
// last bank.
void ClearMapper1() {
    CurrentROMPage = 0;
    ROMPageSize32K = 0;
    VROMPageSize4K = 0;
    MapperRegister = 0;
    MapperRegisterBit = 0;
    ROMSelectorLow = 0;
    ROMSelectorMiddle = 0;
    ROMSelectorHigh = 0;
}

void ClearMapper4() {
    Mapper4Command = 0;
    Mapper4Value = 0;
    Mapper4IRQEnable = 0;
    Mapper4IRQCounterRegister = 0;
    Mapper4IRQLatchRegister = 0;
}

// First 16 KB bank in the lower half, last one in the upper half.
void MapDefaultProgramBanks() {
    SetROMBank16K(0, 0);
    SetROMBank16K(1, ROMNumber - 1);
}

// Each 16 KB bank holds two 8 KB ones, so 8 banks give 15, a mask for 0-15. The mask covers a run
// without gaps only when ROMNumber is a power of two.
int ProgramMask8K() { return 2 * ROMNumber - 1; }

// ---- Mapper 1 ----------------------------------------------------------------------

int Mapper1Selection() { return ROMSelectorHigh | ROMSelectorMiddle | ROMSelectorLow; }

// Maps the program area again from the selectors. With high 0x20, middle 0x10 and low 3 the
// selection is 0x33, 16 KB bank 51; in 32 KB mode the shift drops the lowest bit and gives bank
// 25.
void Mapper1ProgramBanks() {
    if (ROMPageSize32K) {
        SetROMBank32K(Mapper1Selection() >> 1);
    } else {
        // The last 16 KB bank of the selected 256 KB half goes to slot 1 first. The next call may
        // then replace it when CurrentROMPage is 1, so the order matters. An image with fewer
        // banks refuses the number and slot 1 keeps what it had.
        SetROMBank16K(1, ROMSelectorHigh | ROMSelectorMiddle | 0x0F);
        SetROMBank16K(CurrentROMPage, Mapper1Selection());
    }
}

// ---- Mapper 4 ----------------------------------------------------------------------

// The program bank chosen by command 6 goes to $8000 or $C000 (command bit
// 6); the second-last 8 KB bank to the other one.
void Mapper4SwitchableBanks(int command, int bank) {
    // Bit 6 (0x40) shifted down by 5 becomes 2, so the slot is 0 or 2 and 2 - slot is the other
    // one. Slots 1 and 3 are not touched.
    const int slot = (command >> 5) & 2;
    SetROMBank8K(slot, bank & ProgramMask8K());
    SetROMBank8K(2 - slot, 2 * ROMNumber - 2);
}

void Mapper4BankData(uint8_t v) {
    // Bit 7 of the command swaps the pattern tables: XOR with 4 moves a slot to the same place in
    // the other table. Command 2 normally fills slot 4, but as 0x82 it fills 4 ^ 4 = 0.
    const int s0 = (Mapper4Command & 0x80) ? 4 : 0;
    switch (Mapper4Command & 7) {
    case 0:
        // Commands 0 and 1 set a 2 KB pair, so the low bit of the value is ignored: 7 gives pieces
        // 6 and 7.
        SetPatternPiece(s0, v & 0xFE);
        SetPatternPiece(s0 ^ 1, v | 1);
        break;
    case 1:
        SetPatternPiece(s0 ^ 2, v & 0xFE);
        SetPatternPiece(s0 ^ 3, v | 1);
        break;
    case 2:
    case 3:
    case 4:
    case 5:
        SetPatternPiece(s0 ^ ((Mapper4Command & 7) + 2), v);
        break;
    case 6:
        // Remembered because the next command byte maps this bank again, perhaps into the other
        // slot.
        Mapper4Value = v;
        Mapper4SwitchableBanks(Mapper4Command, v);
        break;
    case 7:
        SetROMBank8K(1, v & ProgramMask8K());
        break;
    default:
        break;
    }
}

bool InRange(int32_t value, int32_t low, int32_t high) { return value >= low && value <= high; }

void LogUnsupported() { OutputInfo("This mapper type is not supported\n"); }

}  // namespace

// ---- Character banking ----------------------------------------------------------------

void SetPatternPage(int table, int page) {
    table &= 1;
    if (!HasCharacterROM()) {
        // Without character ROM every page is the table's own character RAM.
        FAMICOM_RefreshBuffer();
        PatternTable[table] = VRAMBank + table * PatternTableSize;
        return;
    }
    // Two 4 KB pages per 8 KB bank. With 16 banks the mask is 31, and page 5 is the second half of
    // bank 2.
    page &= 2 * VROMNumber - 1;
    uint8_t* bank = CharacterBank(page / 2);
    // Tested before the refresh and the pointer change, so a refused page has no effect at all.
    if (bank == nullptr) return;
    FAMICOM_RefreshBuffer();
    PatternTable[table] = bank + (page % 2) * PatternTableSize;
}

// Slots 0-3 are the 1 KB pieces of table 0 and slots 4-7 those of table 1. Pieces are copied into
// a buffer because a table is a single pointer to 4 KB and could not otherwise mix banks.
void SetPatternPiece(int slot, int bank) {
    slot &= 7;
    const int table = slot / 4;
    uint8_t* piece = VROMBankAlt + table * PatternTableSize + (slot % 4) * PieceSize;
    if (!HasCharacterROM()) {
        // The piece buffer serves as the character RAM of such a board.
        FAMICOM_RefreshBuffer();
        PatternTable[table] = VROMBankAlt + table * PatternTableSize;
        return;
    }
    // Eight 1 KB pieces per bank: piece 19 is piece 3 of bank 2.
    bank &= 8 * VROMNumber - 1;
    const uint8_t* source = CharacterBank(bank / 8);
    if (source == nullptr) return;
    FAMICOM_RefreshBuffer();
    // The table now shows the buffer, so its other three pieces are whatever earlier calls copied
    // there, not the page the table pointed to before.
    PatternTable[table] = VROMBankAlt + table * PatternTableSize;
    CopyBlock(piece, source + (bank % 8) * PieceSize, PieceSize);
}

void SetPatternBank8K(int bank) {
    if (!HasCharacterROM()) {
        FAMICOM_RefreshBuffer();
        PatternTable[0] = VRAMBank;
        PatternTable[1] = VRAMBank + PatternTableSize;
        return;
    }
    // The mask wraps large numbers to the image size; with 4 banks, value 6 selects bank 2.
    uint8_t* source = CharacterBank(bank & (VROMNumber - 1));
    if (source == nullptr) return;
    FAMICOM_RefreshBuffer();
    PatternTable[0] = source;
    PatternTable[1] = source + PatternTableSize;
}

// ---- Dispatch ---------------------------------------------------------------------------

int InitMapper() {
    if (HasCharacterROM() && VROMBank[0] != nullptr) {
        PatternTable[0] = VROMBank[0];
        PatternTable[1] = VROMBank[0] + PatternTableSize;
    } else {
        PatternTable[0] = VRAMBank;
        PatternTable[1] = VRAMBank + PatternTableSize;
    }
    // Every program page starts on the first bank, so that a start-up bank
    // the image lacks never leaves a page unmapped.
    SetROMBank16K(0, 0);
    SetROMBank16K(1, 0);
    switch (MapperType) {
    case 0:
    case 3:
        SetROMBank16K(0, 0);
        // Bank 0 goes in first as a fallback. A 16 KB image refuses bank 1, so its only bank then
        // appears in both halves.
        SetROMBank16K(1, 0);
        SetROMBank16K(1, 1);
        return 0;
    case 1:
        ClearMapper1();
        MapDefaultProgramBanks();
        return 0;
    case 2:
        MapDefaultProgramBanks();
        return 0;
    case 4:
        ClearMapper4();
        // Besides the start-up map, this fixes the last 8 KB for good: no mapper 4 write in this
        // file changes slot 3.
        MapDefaultProgramBanks();
        return 0;
    case 9:
        // Only slot 0 is switchable later; the other three keep the last three 8 KB banks. With
        // ROMNumber 8 these are 13, 14 and 15.
        SetROMBank8K(0, 0);
        SetROMBank8K(1, 2 * ROMNumber - 3);
        SetROMBank8K(2, 2 * ROMNumber - 2);
        SetROMBank8K(3, 2 * ROMNumber - 1);
        return 0;
    case 34:
        SetROMBank32K(0);
        return 0;
    case 6:
        InitMapper6();
        return 0;
    case 16:
        InitMapper16();
        return 0;
    case 19:
        InitMapper19();
        return 0;
    case 21:
    case 25:
        InitMapper21();
        return 0;
    case 22:
        InitMapper22();
        return 0;
    case 23:
        InitMapper23();
        return 0;
    default:
        LogUnsupported();
        return -1;
    }
}

void FAMICOM_WriteROM(uint32_t address, uint32_t value) {
    address &= 0xFFFF;
    value &= 0xFF;
    switch (MapperType) {
    case 1:
        WriteMapper1(address, value);
        break;
    case 2:
        // Only the lower 16 KB moves; the upper half keeps the last bank from InitMapper.
        SetROMBank16K(0, static_cast<int>(value) & (ROMNumber - 1));
        break;
    case 3:
        SetPatternBank8K(static_cast<int>(value));
        break;
    case 4:
        WriteMapper4(address, value);
        break;
    case 6:
        WriteMapper6(address, value);
        break;
    case 9:
        WriteMapper9(address, value);
        break;
    case 16:
        WriteMapper16(address, value);
        break;
    case 19:
        WriteMapper19(address, value);
        break;
    case 21:
    case 25:
        WriteMapper21(address, value);
        break;
    case 22:
        WriteMapper22(address, value);
        break;
    case 23:
        WriteMapper23(address, value);
        break;
    case 34:
        WriteMapper34(address, value);
        break;
    default:   // mapper 0 and anything else: no registers
        break;
    }
}

int FAMICOM_MapperInterrupt() {
    switch (MapperType) {
    case 4: {
        if (!Mapper4IRQEnable) return 0;
        if (FAMICOM_RasterLine < 0 || FAMICOM_RasterLine > 239) return 0;
        if ((FAMICOM_VideoControlRegister2 & 0x18) == 0) return 0;
        const int before = Mapper4IRQCounterRegister;
        // Not reloaded: it goes on below 0 until the game writes it again
        // (held at the bottom of the int range rather than overflowing).
        if (Mapper4IRQCounterRegister > INT_MIN) --Mapper4IRQCounterRegister;
        // Signals only on the step from 1 to 0. A counter of 3 interrupts on the third counted
        // call; one that starts at 0 goes to -1 and gives none.
        return before == 1 ? 1 : 0;
    }
    case 6:
        return Mapper6Interrupt();
    case 16:
        return Mapper16Interrupt();
    case 19:
        return Mapper19Interrupt();
    case 21:
    case 25:
        return Mapper21Interrupt();
    case 22:
        return Mapper22Interrupt();
    case 23:
        return Mapper23Interrupt();
    default:
        return 0;
    }
}

int SaveMapper() {
    // Results are ORed together so that the remaining values are still written after a failure,
    // which is reported once at the end.
    int failed = 0;
    switch (MapperType) {
    case 0:
    case 2:
    case 3:
    case 9:
    case 34:
        return 0;
    case 1:
        failed |= SaveInt(static_cast<uint32_t>(CurrentROMPage));
        failed |= SaveInt(static_cast<uint32_t>(ROMPageSize32K));
        failed |= SaveInt(static_cast<uint32_t>(VROMPageSize4K));
        failed |= SaveInt(static_cast<uint32_t>(MapperRegister));
        failed |= SaveInt(static_cast<uint32_t>(MapperRegisterBit));
        failed |= SaveInt(static_cast<uint32_t>(ROMSelectorLow));
        failed |= SaveInt(static_cast<uint32_t>(ROMSelectorMiddle));
        failed |= SaveInt(static_cast<uint32_t>(ROMSelectorHigh));
        return failed ? -1 : 0;
    case 4:
        failed |= SaveInt(static_cast<uint32_t>(Mapper4Command));
        failed |= SaveInt(static_cast<uint32_t>(Mapper4Value));
        // The order is latch, enable, counter, unlike the declarations above. ReadMapperValues and
        // CommitMapperValues depend on this same order.
        failed |= SaveInt(static_cast<uint32_t>(Mapper4IRQLatchRegister));
        failed |= SaveInt(static_cast<uint32_t>(Mapper4IRQEnable));
        failed |= SaveInt(static_cast<uint32_t>(Mapper4IRQCounterRegister));
        return failed ? -1 : 0;
    case 6:
        return SaveMapper6();
    case 16:
        return SaveMapper16();
    case 19:
        return SaveMapper19();
    case 21:
    case 25:
        return SaveMapper21();
    case 22:
        return SaveMapper22();
    case 23:
        return SaveMapper23();
    default:
        LogUnsupported();
        return -1;
    }
}

int ReadMapperValues() {
    // Dropped first, so a read that fails leaves nothing for a commit. The live mapper 1 and 4
    // registers stay as they were until CommitMapperValues.
    LoadedMapperValid = false;
    int32_t* const values = LoadedMapperValues;
    switch (MapperType) {
    case 0:
    case 2:
    case 3:
    case 9:
    case 34:
        break;
    case 1:
        // Everything is read before the short-read test, so one test covers the whole group and no
        // value is judged before it.
        for (int n = 0; n < 8; ++n) values[n] = LoadInt();
        if (ImageShortRead()) return -1;
        // Values the registers can hold: the page slot and the mode flags
        // 0/1, at most four bits gathered, the selector bits of their own
        // positions only.
        if (!InRange(values[0], 0, 1) || !InRange(values[1], 0, 1) || !InRange(values[2], 0, 1))
            return -1;
        if (!InRange(values[3], 0, 15) || !InRange(values[4], 0, 4)) return -1;
        if ((values[5] & ~0x0F) != 0 || (values[6] & ~0x10) != 0 || (values[7] & ~0x20) != 0)
            return -1;
        break;
    case 4:
        // Command, program value, latch, enable, counter.
        for (int n = 0; n < 5; ++n) values[n] = LoadInt();
        if (ImageShortRead()) return -1;
        if (!InRange(values[0], 0, 255) || !InRange(values[1], 0, 255) || !InRange(values[2], 0, 255)) return -1;
        // The counter has an upper limit only: the game can load at most 255, but counting carries
        // it below 0, so negative values are valid.
        if (!InRange(values[3], 0, 1) || values[4] > 255) return -1;
        break;
    case 6:
        if (ReadMapper6()) return -1;
        break;
    case 16:
        if (ReadMapper16()) return -1;
        break;
    case 19:
        if (ReadMapper19()) return -1;
        break;
    case 21:
    case 25:
        if (ReadMapper21()) return -1;
        break;
    case 22:
        if (ReadMapper22()) return -1;
        break;
    case 23:
        if (ReadMapper23()) return -1;
        break;
    default:
        LogUnsupported();
        return -1;
    }
    LoadedMapperValid = true;
    return 0;
}

// Puts the values read into the registers. It does not map program or character banks, and
// MapperType must still be what it was during the read, since it decides how the values are
// understood.
void CommitMapperValues() {
    if (!LoadedMapperValid) return;
    // Cleared before use, so a second call without a new read does nothing.
    LoadedMapperValid = false;
    const int32_t* const values = LoadedMapperValues;
    switch (MapperType) {
    case 1:
        CurrentROMPage = values[0];
        ROMPageSize32K = values[1];
        VROMPageSize4K = values[2];
        MapperRegister = values[3];
        MapperRegisterBit = values[4];
        ROMSelectorLow = values[5];
        ROMSelectorMiddle = values[6];
        ROMSelectorHigh = values[7];
        return;
    case 4:
        Mapper4Command = values[0];
        Mapper4Value = values[1];
        Mapper4IRQLatchRegister = values[2];
        Mapper4IRQEnable = values[3];
        Mapper4IRQCounterRegister = values[4];
        return;
    case 6:
        CommitMapper6();
        return;
    case 16:
        CommitMapper16();
        return;
    case 19:
        CommitMapper19();
        return;
    case 21:
    case 25:
        CommitMapper21();
        return;
    case 22:
        CommitMapper22();
        return;
    case 23:
        CommitMapper23();
        return;
    default:   // 0, 2, 3, 9, 34: no values
        return;
    }
}

int LoadMapper() {
    if (ReadMapperValues()) return -1;
    CommitMapperValues();
    return 0;
}

// ---- Mapper 1: five serial writes fill a register ----------------------------------------

void WriteMapper1(uint32_t address, uint32_t value) {
    // A write with bit 7 set abandons a half-filled register. Modes, selectors and mapped banks
    // stay as they are.
    if (value & 0x80) {
        MapperRegister = 0;
        MapperRegisterBit = 0;
        return;
    }
    // One bit arrives per write, lowest first: 1, 0, 1, 1, 0 gives 13.
    MapperRegister |= static_cast<int>(value & 1) << MapperRegisterBit;
    ++MapperRegisterBit;
    if (MapperRegisterBit < 5) return;
    const int r = MapperRegister & 0x1F;
    // Only the address of the fifth write counts. Bits 13-14 choose the register: $8000 gives 0,
    // $A000 1, $C000 2 and $E000 3.
    switch ((address >> 13) & 3) {
    case 0:   // control
        FAMICOM_RefreshBuffer();
        FAMICOM_SetMirroring((r & 1) ? 0 : 1);
        FAMICOM_RefreshBuffer();
        FAMICOM_SetNumberOfScreen((r & 2) ? 2 : 1);
        // The modes are only stored here. The banks themselves move at the next write to a bank
        // register.
        CurrentROMPage = (r & 4) ? 0 : 1;
        ROMPageSize32K = (r & 8) ? 0 : 1;
        VROMPageSize4K = (r >> 4) & 1;
        break;
    case 1:   // character bank 0, program 256 KB half
        // Bit 4 survives only when the image has enough banks: with 32 the mask is 31 and it
        // stays, with 16 the mask is 15 and the selector is 0.
        ROMSelectorMiddle = r & (ROMNumber - 1) & 0x10;
        if (ROMNumber == 64) ROMSelectorHigh = 2 * ROMSelectorMiddle;
        if (VROMPageSize4K) {
            SetPatternPage(0, r);
        } else {
            SetPatternPage(0, r);
            SetPatternPage(1, r + 1);
        }
        Mapper1ProgramBanks();
        break;
    case 2:   // character bank 1, program 512 KB half
        if (VROMPageSize4K) {
            // Doubling moves bit 4 to bit 5, and the mask keeps it only on an image of 64 banks;
            // with 32 banks, 31 & 0x20 is 0.
            ROMSelectorHigh = (2 * r) & (ROMNumber - 1) & 0x20;
            SetPatternPage(1, r);
        }
        Mapper1ProgramBanks();
        break;
    case 3:   // program bank
        ROMSelectorLow = r & (ROMNumber - 1) & 0x0F;
        // Only the low selector changed, so the 16 KB slot not named by CurrentROMPage needs no
        // new mapping.
        if (ROMPageSize32K)
            SetROMBank32K(Mapper1Selection() >> 1);
        else
            SetROMBank16K(CurrentROMPage, Mapper1Selection());
        break;
    default:
        break;
    }
    // Emptied after the fifth bit, so between writes at most four bits are held. The limits in
    // ReadMapperValues rely on this.
    MapperRegister = 0;
    MapperRegisterBit = 0;
}

// ---- Mapper 4 ------------------------------------------------------------------------------

void WriteMapper4(uint32_t address, uint32_t value) {
    const uint8_t v = static_cast<uint8_t>(value);
    // Only the top three address bits and the lowest one count, so $9FFE acts as $8000 and $9FFF
    // as $8001.
    switch (address & 0xE001) {
    case 0x8000:
        Mapper4Command = v;
        // Bit 6 may have changed, so the remembered program bank is mapped again at once, without
        // waiting for a data write.
        Mapper4SwitchableBanks(v, Mapper4Value);
        break;
    case 0x8001:
        Mapper4BankData(v);
        break;
    case 0xA000:
        FAMICOM_RefreshBuffer();
        FAMICOM_SetMirroring((v & 1) ? 0 : 1);
        break;
    case 0xC000:
        Mapper4IRQCounterRegister = v;
        break;
    case 0xC001:
        Mapper4IRQLatchRegister = v;
        break;
    case 0xE000:
        Mapper4IRQEnable = 0;
        // Turning the interrupt off also reloads the counter from the latch. A write to $C001
        // alone leaves the running count as it is.
        Mapper4IRQCounterRegister = Mapper4IRQLatchRegister;
        break;
    case 0xE001:
        Mapper4IRQEnable = 1;
        break;
    default:   // $A001
        break;
    }
}

// ---- Mapper 9 ------------------------------------------------------------------------------

void WriteMapper9(uint32_t address, uint32_t value) {
    const int v = static_cast<int>(value & 0xFF);
    switch (address & 0xF000) {
    case 0xA000:
        // The mask wraps the number to the image: with 16 8 KB banks, value 0x13 selects bank 3.
        SetROMBank8K(0, v & ProgramMask8K());
        break;
    case 0xB000:
    case 0xC000:
        SetPatternPage(0, v);
        break;
    case 0xD000:
    case 0xE000:
        SetPatternPage(1, v);
        break;
    case 0xF000:
        FAMICOM_RefreshBuffer();
        FAMICOM_SetMirroring((v & 1) ? 0 : 1);
        break;
    default:   // $8000, $9000
        break;
    }
}

// ---- Mapper 34 -----------------------------------------------------------------------------

void WriteMapper34(uint32_t address, uint32_t value) {
    address &= 0xFFFF;
    const int v = static_cast<int>(value & 0xFF);
    // Both places select the program bank. On an image of eight 16 KB banks the mask is 3, so
    // value 5 selects 32 KB bank 1.
    if (address >= 0x8000 || address == 0x7FFD) {
        // ROMNumber counts 16 KB banks; the register selects 32 KB ones.
        SetROMBank32K(v & (ROMNumber / 2 - 1));
    } else if (address == 0x7FFE) {
        SetPatternPage(0, v);
    } else if (address == 0x7FFF) {
        SetPatternPage(1, v);
    } else if (address >= 0x6000) {
        // Other addresses from $6000 up are plain memory, reached through 2 KB pages: $6805 is
        // page 13, offset 5. The three register addresses are caught earlier and store no byte,
        // and anything below $6000 is ignored.
        FAMICOM_MemoryMap[address >> 11][address & 0x7FF] = static_cast<uint8_t>(v);
    }
}

}  // namespace famicom
