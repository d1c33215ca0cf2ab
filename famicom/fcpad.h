// The two pads, read serially through $4016 (pad 1) and $4017 (pad 2) after
// a strobe (a write of 1 then 0 to $4016). FAMICOM_SetPadState (declared in
// vesk/machines.h) takes the host's pad words once per frame.
#pragma once

#include <cstdint>

namespace famicom {

[[nodiscard]] int FAMICOM_InitPad();   // 0
void FAMICOM_ResetPad();
void FAMICOM_TrashPad();
[[nodiscard]] int FAMICOM_SavePad();
// Reads the "FAMICOM Pad" section into a scratch copy and checks it, applying
// nothing; -1 on a tag mismatch, a short read or a value out of range.
// FAMICOM_CommitPad applies the section read last (once); FAMICOM_LoadPad
// does both, changing nothing when the read fails.
[[nodiscard]] int FAMICOM_ReadPadSection();
void FAMICOM_CommitPad();
[[nodiscard]] int FAMICOM_LoadPad();

int FAMICOM_ReadPad(uint32_t address);                 // $4016 or $4017
void FAMICOM_WritePad(uint32_t address, uint32_t value);  // $4016, low 8 bits

}  // namespace famicom
