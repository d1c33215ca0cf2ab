// Famicom mappers 6, 16, 19, 21, 22, 23 and 25: the boards with their own
// interrupt counters (and, for 6, 16 and 19, registers below $8000).
//
// How the mapper dispatch plugs them in:
//  - InitMapper: after setting the two pattern tables, call InitMapperN()
//    (21 and 25 share InitMapper21); it clears the mapper's registers and
//    maps its start-up program banks.
//  - FAMICOM_WriteROM ($8000-$FFFF): WriteMapperN(address, value); 21 and 25
//    use WriteMapper21.
//  - FAMICOM_WriteSpecialMemory (undecoded $2008-$7FFF): for 6, 16 and 19
//    WriteMapperN(address, value) instead of the default.
//  - FAMICOM_ReadSpecialMemory (undecoded $2008-$7FFF): for 16 and 19 the
//    result of ReadMapper16 / ReadMapper19 instead of the default.
//  - FAMICOM_MapperInterrupt (once per scan-line end): MapperNInterrupt().
//  - SaveMapper / ReadMapperValues / CommitMapperValues (end of the memory
//    section): SaveMapperN / ReadMapperN / CommitMapperN; mapper 22
//    stores nothing there. ReadMapperN reads into a scratch copy and checks the
//    ranges, applying nothing (-1 when one fails or the file ends);
//    CommitMapperN applies what the last successful ReadMapperN read.
//  - After the pad section, the machine's Save calls FAMICOM_SaveMapperExtra
//    and its Load FAMICOM_ReadMapperExtra, then (once every section checked
//    out) FAMICOM_CommitMapperExtra: an optional trailing section
//    with the registers of 21, 22, 23 and 25 that the memory section does not
//    hold (command, program value, latch, character bank bytes; for 22,
//    which stores nothing in the memory section, also enable and counter). It is
//    written for those mappers only; Load reads it when present and succeeds
//    when the file ends before it.
#pragma once

#include <cstdint>

namespace famicom {

// Registers, cleared by InitMapperN. Mapper 19's enable is 0 or $80 and its
// counter 15 bits; the 21/25, 22 and 23 families keep an 8-bit counter and
// latch, the enable bits (bit 1 counts), the command and program value, and
// eight 1 KB character bank bytes.
extern int Mapper6IRQEnable;
extern int Mapper6IRQCounter;
extern int Mapper16IRQEnable;
extern int Mapper16IRQCounter;
extern int Mapper19IRQEnable;
extern int Mapper19IRQCounter;
extern int Mapper21IRQEnable;   // mappers 21 and 25
extern int Mapper21IRQCounter;
extern int Mapper21IRQLatch;
extern int Mapper21Command;
extern int Mapper21Value;
extern uint8_t Mapper21VROMBank[8];
extern int Mapper22IRQEnable;
extern int Mapper22IRQCounter;
extern int Mapper22IRQLatch;
extern int Mapper22Command;
extern int Mapper22Value;
extern uint8_t Mapper22VROMBank[8];
extern int Mapper23IRQEnable;
extern int Mapper23IRQCounter;
extern int Mapper23IRQLatch;
extern int Mapper23Command;
extern int Mapper23Value;
extern uint8_t Mapper23VROMBank[8];

void WriteMapper6(uint32_t address, uint32_t value);
void WriteMapper16(uint32_t address, uint32_t value);
void WriteMapper19(uint32_t address, uint32_t value);
void WriteMapper21(uint32_t address, uint32_t value);  // mappers 21 and 25
void WriteMapper22(uint32_t address, uint32_t value);
void WriteMapper23(uint32_t address, uint32_t value);

[[nodiscard]] int ReadMapper16(uint32_t address);
[[nodiscard]] int ReadMapper19(uint32_t address);

void InitMapper6();
void InitMapper16();
void InitMapper19();
void InitMapper21();  // mappers 21 and 25
void InitMapper22();
void InitMapper23();

[[nodiscard]] int Mapper6Interrupt();
[[nodiscard]] int Mapper16Interrupt();
[[nodiscard]] int Mapper19Interrupt();
[[nodiscard]] int Mapper21Interrupt();  // mappers 21 and 25
[[nodiscard]] int Mapper22Interrupt();
[[nodiscard]] int Mapper23Interrupt();

[[nodiscard]] int SaveMapper6();
[[nodiscard]] int SaveMapper16();
[[nodiscard]] int SaveMapper19();
[[nodiscard]] int SaveMapper21();  // mappers 21 and 25
[[nodiscard]] int SaveMapper22();  // nothing stored
[[nodiscard]] int SaveMapper23();
[[nodiscard]] int ReadMapper6();
[[nodiscard]] int ReadMapper16();
[[nodiscard]] int ReadMapper19();
[[nodiscard]] int ReadMapper21();  // mappers 21 and 25
[[nodiscard]] int ReadMapper22();  // nothing stored
[[nodiscard]] int ReadMapper23();
void CommitMapper6();
void CommitMapper16();
void CommitMapper19();
void CommitMapper21();  // mappers 21 and 25
void CommitMapper22();
void CommitMapper23();

// Trailing section after "FAMICOM Pad": 0 for mappers without it, 0 after
// writing it or reading it into a scratch copy (or finding the file ended
// before it), -1 on a write failure, a wrong tag, a short read or a value out
// of range. FAMICOM_CommitMapperExtra applies a section read by the last
// successful FAMICOM_ReadMapperExtra, once; nothing when there was none. All
// three look at the running mapper number themselves.
[[nodiscard]] int FAMICOM_SaveMapperExtra();
[[nodiscard]] int FAMICOM_ReadMapperExtra();
void FAMICOM_CommitMapperExtra();

}  // namespace famicom
