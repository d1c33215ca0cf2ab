// The PC Engine's controller port ($1000-$13FF of the I/O page): a write
// sets the SEL (bit 0) and CLR (bit 1) lines, a read returns four active-low
// button lines in bits 0-3 over a high nibble of 0xD0. Two-button pads,
// six-button pads (machine parameter 10) and the five-player multitap
// (parameter 9). The state file holds the pad section's tag alone.
#include <cstdint>

#include "pcengine_internal.h"

namespace pcengine {

uint32_t PadState[PadPlayers] = {~0u, ~0u, ~0u, ~0u, ~0u};
uint8_t UpperBits[PadPlayers] = {};
uint8_t Selecter = 0;
uint8_t Player = 0;
int ConnectMultiTap = 0;
int Connect6ButtonPad = 0;

namespace {
constexpr int PortHigh = 0xD0;
constexpr const char* PadSectionTag = "PC-Engine Pad";
}  // namespace

int PCEngine_InitPad() {
    for (int p = 0; p < PadPlayers; ++p) {
        PadState[p] = ~0u;
        UpperBits[p] = 0;
    }
    Selecter = 0;
    Player = 0;
    return 0;
}

void PCEngine_TrashPad() {}

void PCEngine_WriteOPort(uint32_t value) {
    if (Selecter == 0 && (value & 1) != 0) Player = static_cast<uint8_t>((Player + 1) % PadPlayers);
    Selecter = value & 1;
    if (value & 2) {
        for (auto& half : UpperBits) half ^= 1;
        Player = 0;
    }
}

int PCEngine_ReadIPort() {
    const int p = ConnectMultiTap ? Player : 0;
    const uint32_t pad = PadState[p];
    if (Connect6ButtonPad && UpperBits[p]) {
        if (Selecter) return PortHigh;
        return PortHigh | ((pad >> 8) & 0x0F);
    }
    if (Selecter == 0) return PortHigh | (pad & 0x0F);
    // Up, right, down, left on bits 0-3 (pad word bits 4, 7, 5, 6).
    return PortHigh | ((pad >> 4) & 1) | (((pad >> 7) & 1) << 1) | (((pad >> 5) & 1) << 2) | (((pad >> 6) & 1) << 3);
}

int PCEngine_SavePad() { return SaveTag(PadSectionTag); }

int PCEngine_LoadPad() { return CheckTag(PadSectionTag); }

int PCEngine_GetPadParameter(int id) {
    if (id == ParameterMultiTap) return ConnectMultiTap;
    if (id == ParameterSixButtonPad) return Connect6ButtonPad;
    return 0;
}

void PCEngine_SetPadParameter(int id, int value) {
    if (id == ParameterMultiTap) ConnectMultiTap = value;
    if (id == ParameterSixButtonPad) Connect6ButtonPad = value;
}

}  // namespace pcengine

void PCEngine_SetPadState(const EmuPadState* pads) {
    if (pads == nullptr) return;
    for (int p = 0; p < 4; ++p) pcengine::PadState[p] = ~pads->pad[p];
}
