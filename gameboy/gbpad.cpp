// The Game Boy's joypad register (FF00), the serial port (FF01 data, FF02
// control) with no link partner, and the colour hardware's infrared port
// (FF56). Player 1's pad word arrives once per frame; a serial transfer on the
// internal clock completes before the next slice ends and raises the serial
// interrupt; nothing is ever received.
#include <cstdint>

#include "gameboy_internal.h"

namespace gameboy {

uint8_t PadState = 0;
int Selector = 0;
int PadInitialize = 0;
uint8_t SerialTransferRegister = 0;
uint8_t SerialControlRegister = 0;
uint8_t InfraredPortRegister = 0;
int SerialInterrupt = 0;

namespace {

// The pad section read by GAMEBOY_LoadPad, applied by GAMEBOY_CommitPad.
struct LoadedPad {
    uint8_t padState;
    int selector;
    int padInitialize;
    uint8_t serialTransfer;
    uint8_t serialControl;
};
LoadedPad PendingPad{};

constexpr uint32_t SerialStart = 0x80;
constexpr uint32_t SerialInternalClock = 0x01;

}  // namespace

// A new game starts with the infrared port clear and no serial request
// pending; a reset keeps both.
int GAMEBOY_InitPad() {
    GAMEBOY_ResetPad();
    InfraredPortRegister = 0;
    SerialInterrupt = 0;
    return 0;
}

void GAMEBOY_ResetPad() {
    PadState = 0;
    Selector = 0;
    PadInitialize = 0;
    SerialTransferRegister = 0;
    SerialControlRegister = 0;
}

void GAMEBOY_TrashPad() {}

void GAMEBOY_WritePad(uint32_t address, uint32_t value) {
    if ((address & 0xFFFF) == 0xFF00) Selector = static_cast<int>((value >> 4) & 3);
}

// FF00 by the selected group (0 = pressed). Selector 1 is FF00 bit 5 low
// (buttons), 2 is bit 4 low (directions).
int GAMEBOY_ReadPad() {
    switch (Selector) {
    case 0: return 0x0F;
    case 1: return 0x20 | (~PadState & 0x0F);
    case 2: {
        const int right = (PadState >> 7) & 1;
        const int left = (PadState >> 6) & 1;
        const int up = (PadState >> 4) & 1;
        const int down = (PadState >> 5) & 1;
        return 0x10 | (~(right | (left << 1) | (up << 2) | (down << 3)) & 0x0F);
    }
    default: return 0x3F;
    }
}

int GAMEBOY_ReadSIO(uint32_t address) {
    switch (address & 0xFFFF) {
    case 0xFF01: return SerialTransferRegister;
    case 0xFF02: return SerialControlRegister & 0x7F;   // a transfer is never seen in progress
    case 0xFF56: return InfraredPortRegister;
    default: return 0;
    }
}

void GAMEBOY_WriteSIO(uint32_t address, uint32_t value) {
    value &= 0xFF;
    switch (address & 0xFFFF) {
    case 0xFF01:
        SerialTransferRegister = static_cast<uint8_t>(value);
        if ((SerialControlRegister & (SerialStart | SerialInternalClock)) == (SerialStart | SerialInternalClock)) {
            SerialInterrupt = 1;
        }
        break;
    case 0xFF02:
        SerialControlRegister = static_cast<uint8_t>(value);
        if ((value & (SerialStart | SerialInternalClock)) == (SerialStart | SerialInternalClock)) SerialInterrupt = 1;
        break;
    case 0xFF56: InfraredPortRegister = static_cast<uint8_t>(value & 0xFE); break;
    default: break;
    }
}

int GAMEBOY_SIOInterrupt() {
    if (SerialInterrupt == 0) return 0;
    SerialInterrupt = 0;
    return -1;
}

int GAMEBOY_SavePad() {
    if (SaveTag("GAMEBOY Pad") != 0) return -1;
    const bool ok = SaveByte(PadState) == 0 && SaveInt(static_cast<uint32_t>(Selector)) == 0 &&
                    SaveInt(static_cast<uint32_t>(PadInitialize)) == 0 && SaveByte(SerialTransferRegister) == 0 &&
                    SaveByte(SerialControlRegister) == 0;
    return ok ? 0 : -1;
}

int GAMEBOY_LoadPad() {
    if (CheckTag("GAMEBOY Pad") != 0) return -1;
    LoadedPad loaded{};
    loaded.padState = LoadByte();
    loaded.selector = LoadInt();
    loaded.padInitialize = LoadInt();
    loaded.serialTransfer = LoadByte();
    loaded.serialControl = LoadByte();
    PendingPad = loaded;
    return 0;
}

void GAMEBOY_CommitPad() {
    PadState = PendingPad.padState;
    Selector = PendingPad.selector;
    PadInitialize = PendingPad.padInitialize;
    SerialTransferRegister = PendingPad.serialTransfer;
    SerialControlRegister = PendingPad.serialControl;
}

}  // namespace gameboy

// Player 1's buttons: host bits 0-7 are A, B, Select, Start, up, down, left,
// right. Pressing a key requests no interrupt.
void GAMEBOY_SetPadState(const EmuPadState* pads) {
    if (pads == nullptr) return;
    gameboy::PadState = static_cast<uint8_t>(pads->pad[0] & 0xFF);
}
