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
//  - SaveMapper / LoadMapper (end of the memory section): SaveMapperN /
//    LoadMapperN; mapper 22's pair stores nothing. LoadMapperN reads into
//    temporaries, checks the ranges and applies only when they hold (-1
//    otherwise).
//  - After the pad section, the machine's Save calls FAMICOM_SaveMapperExtra
//    and its Load calls FAMICOM_LoadMapperExtra: an optional trailing section
//    with the registers of 21, 22, 23 and 25 that the memory section does not
//    hold (command, program value, latch, character bank bytes). It is
//    written for those mappers only; Load reads it when present and succeeds
//    when the file ends before it.
#pragma once

#include <cstdint>

namespace famicom {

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
[[nodiscard]] int LoadMapper6();
[[nodiscard]] int LoadMapper16();
[[nodiscard]] int LoadMapper19();
[[nodiscard]] int LoadMapper21();
[[nodiscard]] int LoadMapper22();
[[nodiscard]] int LoadMapper23();

// Trailing section after "FAMICOM Pad": 0 for mappers without it, 0 after
// writing or reading it, -1 on a write failure, a wrong tag or a value out of
// range. Both look at the running mapper number themselves.
[[nodiscard]] int FAMICOM_SaveMapperExtra();
[[nodiscard]] int FAMICOM_LoadMapperExtra();

}  // namespace famicom
