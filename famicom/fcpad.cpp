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

// A section read by FAMICOM_ReadPadSection and not yet applied.
struct PadSection {
    uint8_t state[2];
    int32_t selecter[2];
    int32_t strobe;
};
PadSection LoadedPad;
bool LoadedPadValid = false;

void ClearPads() {
    PadState[0] = PadState[1] = 0;
    Selecter[0] = Selecter[1] = 0;
    PadInitialize = 0;
    LoadedPadValid = false;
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

int FAMICOM_ReadPadSection() {
    LoadedPadValid = false;
    if (CheckTag(PadTag)) return -1;
    PadSection loaded{};
    loaded.state[0] = LoadByte();
    loaded.state[1] = LoadByte();
    loaded.selecter[0] = LoadInt();
    loaded.selecter[1] = LoadInt();
    loaded.strobe = LoadInt();
    if (ImageShortRead()) return -1;
    // The positions become bit numbers: out of range fails the load.
    for (int32_t position : loaded.selecter)
        if (position < 0 || position > 7) return -1;
    if (loaded.strobe != 0 && loaded.strobe != 1) return -1;
    LoadedPad = loaded;
    LoadedPadValid = true;
    return 0;
}

void FAMICOM_CommitPad() {
    if (!LoadedPadValid) return;
    PadState[0] = LoadedPad.state[0];
    PadState[1] = LoadedPad.state[1];
    Selecter[0] = LoadedPad.selecter[0];
    Selecter[1] = LoadedPad.selecter[1];
    PadInitialize = LoadedPad.strobe;
    LoadedPadValid = false;
}

int FAMICOM_LoadPad() {
    if (FAMICOM_ReadPadSection()) return -1;
    FAMICOM_CommitPad();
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
