// The two pads. A strobe (a write of exactly 1 then exactly 0 to $4016)
// restarts both read positions; each read of $4016 (pad 1) or $4017 (pad 2)
// returns the next button in bit 0, with bit 7 set, and after eight reads the
// sequence starts again with A.
//
// "FAMICOM Pad" state section, little-endian:
//   tag (11 bytes) | pad 1 byte | pad 2 byte | Selecter pad 1, pad 2
//   (32-bit each) | PadInitialize (32-bit)
#include "famicom_internal.h"

#include "vesk/machine.h"
#include "vesk/machines.h"

namespace famicom {

namespace {

const char* const PadTag = "FAMICOM Pad";

// Bit 0 A, 1 B, 2 Select, 3 Start, 4 Up, 5 Down, 6 Left, 7 Right.
uint8_t PadState[2];
// Next button to shift out, per pad (spelled as the system names it).
int Selecter[2];
// 1 after a write of 1 to $4016.
int PadInitialize;

void ClearPads() {
    PadState[0] = PadState[1] = 0;
    Selecter[0] = Selecter[1] = 0;
    PadInitialize = 0;
}

}  // namespace

int FAMICOM_InitPad() {
    ClearPads();
    return 0;
}

void FAMICOM_ResetPad() { ClearPads(); }

void FAMICOM_TrashPad() {}

int FAMICOM_SavePad() {
    if (SaveTag(PadTag)) return -1;
    int failed = SaveByte(PadState[0]);
    failed |= SaveByte(PadState[1]);
    failed |= SaveInt(static_cast<uint32_t>(Selecter[0]));
    failed |= SaveInt(static_cast<uint32_t>(Selecter[1]));
    failed |= SaveInt(static_cast<uint32_t>(PadInitialize));
    return failed ? -1 : 0;
}

int FAMICOM_LoadPad() {
    if (CheckTag(PadTag)) return -1;
    const uint8_t pad1 = LoadByte();
    const uint8_t pad2 = LoadByte();
    const int32_t selecter1 = LoadInt();
    const int32_t selecter2 = LoadInt();
    const int32_t strobe = LoadInt();
    if (ImageShortRead()) return -1;
    // The positions become bit numbers: out of range fails the load.
    if (selecter1 < 0 || selecter1 > 7 || selecter2 < 0 || selecter2 > 7) return -1;
    if (strobe != 0 && strobe != 1) return -1;
    PadState[0] = pad1;
    PadState[1] = pad2;
    Selecter[0] = selecter1;
    Selecter[1] = selecter2;
    PadInitialize = strobe;
    return 0;
}

int FAMICOM_ReadPad(uint32_t address) {
    const int pad = (address & 0xFFFF) == 0x4017 ? 1 : 0;
    const int result = ((PadState[pad] >> Selecter[pad]) & 1) | 0x80;
    Selecter[pad] = (Selecter[pad] + 1) & 7;
    return result;
}

void FAMICOM_WritePad(uint32_t address, uint32_t value) {
    if ((address & 0xFFFF) != 0x4016) return;
    const uint32_t v = value & 0xFF;
    if (PadInitialize == 1) {
        if (v == 0) Selecter[0] = Selecter[1] = 0;
        PadInitialize = 0;
    }
    if (PadInitialize == 0 && v == 1) PadInitialize = 1;
}

}  // namespace famicom

void FAMICOM_SetPadState(const EmuPadState* pads) {
    if (pads == nullptr) return;
    famicom::PadState[0] = static_cast<uint8_t>(pads->pad[0] & 0xFF);
    famicom::PadState[1] = static_cast<uint8_t>(pads->pad[1] & 0xFF);
}
