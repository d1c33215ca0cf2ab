// Mapper dispatch on the iNES mapper number: start-up banks, register writes
// to $8000-$FFFF, the per-line interrupt counters, the mapper's values in the
// state file, and the character-banking model every mapper uses. Mappers 0,
// 1, 2, 3, 4, 9 and 34 live here; 6, 16, 19, 21/25, 22 and 23 in fcmapper2.
//
// Character banking: the picture processor sees pattern memory only through
// PatternTable[0] (PPU $0000) and PatternTable[1] (PPU $1000), 4 KB each.
//  - SetPatternPage points a table at a whole 4 KB page of character ROM
//    (page p = VROMBank[p / 2] + (p % 2) * 4096), or, on an image without
//    character ROM, at that table's 4 KB of character RAM.
//  - SetPatternPiece copies one 1 KB bank of character ROM into a slot of
//    the 8 KB piece buffer VROMBankAlt and points the slot's table at it.
// Both call FAMICOM_RefreshBuffer first. A bank beyond the image changes
// nothing.
#pragma once

#include <cstdint>

namespace famicom {

// Start-up banks and cleared registers, at load and at every reset. Logs
// "This mapper type is not supported\n" and returns -1 for other numbers.
[[nodiscard]] int InitMapper();
// Every processor write to $8000-$FFFF.
void FAMICOM_WriteROM(uint32_t address, uint32_t value);
// Once per scan-line end; nonzero requests an interrupt.
int FAMICOM_MapperInterrupt();
// The mapper's values at the end of the "FAMICOM Memory" section.
// ReadMapperValues reads them into a scratch copy and checks them, applying
// nothing (-1 when one is out of range or cut short); CommitMapperValues
// applies the values read last, once. LoadMapper does both, changing nothing
// when the read fails.
[[nodiscard]] int SaveMapper();
[[nodiscard]] int ReadMapperValues();
void CommitMapperValues();
[[nodiscard]] int LoadMapper();

// Register writers of the mappers in this file (address 16 bits, value 8).
void WriteMapper1(uint32_t address, uint32_t value);
void WriteMapper4(uint32_t address, uint32_t value);
void WriteMapper9(uint32_t address, uint32_t value);
// Also reached from FAMICOM_WriteSpecialMemory for $6000-$7FFF.
void WriteMapper34(uint32_t address, uint32_t value);

// Character banking for every mapper (see above). table 0-1, page in 4 KB
// units (masked with 2 x VROMNumber - 1); slot 0-7, bank in 1 KB units
// (masked with 8 x VROMNumber - 1).
void SetPatternPage(int table, int page);
void SetPatternPiece(int slot, int bank);
// Both tables on 8 KB character bank `bank` (masked with VROMNumber - 1), or
// on character RAM without character ROM.
void SetPatternBank8K(int bank);

// Mapper 1 registers.
extern int CurrentROMPage;
extern int ROMPageSize32K;
extern int VROMPageSize4K;
extern int MapperRegister;
extern int MapperRegisterBit;
extern int ROMSelectorLow;
extern int ROMSelectorMiddle;
extern int ROMSelectorHigh;

// Mapper 4 registers.
extern int Mapper4Command;
extern int Mapper4Value;
extern int Mapper4IRQEnable;
extern int Mapper4IRQCounterRegister;
extern int Mapper4IRQLatchRegister;

}  // namespace famicom
