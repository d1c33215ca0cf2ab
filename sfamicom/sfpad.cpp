// Super Famicom pads: the joypad registers 0x4218-0x421F show the host's pad
// words of the last SetPadState, two registers per player, nothing latched.
//
//   even register (0x4218 + 2p):  bit 7 = button 1 (A); X, L, R never pressed
//   odd register  (0x4219 + 2p):  bit 7 button 2 (B), bit 6 Y (never), bit 5
//                                 select, bit 4 run (Start), bits 3-0 up,
//                                 down, left, right

#include "sfamicom_internal.h"

namespace sfamicom {

uint16_t PadState[4] = {0, 0, 0, 0};

int SUPERFAMICOM_ReadPad(uint32_t address) {
    const uint32_t a = address & 0xFFFF;
    if (a < 0x4218 || a > 0x421F) return 0;
    const uint32_t pad = PadState[(a - 0x4218) / 2];
    if ((a & 1) == 0) return (pad & PadButton1) != 0 ? 0x80 : 0x00;
    int value = 0;
    if ((pad & PadButton2) != 0) value |= 0x80;
    if ((pad & PadSelect) != 0) value |= 0x20;
    if ((pad & PadRun) != 0) value |= 0x10;
    if ((pad & PadUp) != 0) value |= 0x08;
    if ((pad & PadDown) != 0) value |= 0x04;
    if ((pad & PadLeft) != 0) value |= 0x02;
    if ((pad & PadRight) != 0) value |= 0x01;
    return value;
}

int SUPERFAMICOM_InitPad() {
    for (uint16_t& pad : PadState) pad = 0;
    return 0;
}

void SUPERFAMICOM_ResetPad() {}

void SUPERFAMICOM_TrashPad() {}

void SUPERFAMICOM_WritePad() {}

int SUPERFAMICOM_LoadPad() { return CheckTag("SUPER FAMICOM Pad"); }

int SUPERFAMICOM_SavePad() { return SaveTag("SUPER FAMICOM Pad"); }

}  // namespace sfamicom

void SUPERFAMICOM_SetPadState(const EmuPadState* pads) {
    if (pads == nullptr) return;
    for (int player = 0; player < 4; ++player) {
        sfamicom::PadState[player] = static_cast<uint16_t>(pads->pad[player]);
    }
}
