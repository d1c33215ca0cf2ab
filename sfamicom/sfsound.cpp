// Super Famicom sound ports. There is no sound processor: reads of
// 0x2140-0x217F answer with a fixed sequence of replies (some echo the
// processor's A and X), writes are only stored in the I/O bank by the glue,
// and the machine plays silence.
//
// Each read steps returnstate = returnstate * 5 + 7 (mod 256), a sequence
// through all 256 values, and answers by the new state:
//   0x00-0x1F  0                     0x80-0xBF  0xAA even port, 0xBB odd port
//   0x20-0x3F  returnvalue           0xC0-0xDF  A: low byte even, high odd
//   0x40-0x7F  returnvalue++         0xE0-0xFF  X: low byte even, high odd

#include <cstring>

#include "sfamicom_internal.h"

namespace sfamicom {

uint8_t returnstate = 0;
uint8_t returnvalue = 0;
int SoundOn[8] = {1, 1, 1, 1, 1, 1, 1, 1};

namespace {

constexpr const char* SoundSectionTag = "SUPER FAMICOM Sound";
constexpr int FirstSoundParameter = 47;
constexpr int LastSoundParameter = 54;

int RegisterByte(int value, uint32_t address) {
    return (address & 1) == 0 ? (value & 0xFF) : ((value >> 8) & 0xFF);
}

}  // namespace

int SUPERFAMICOM_ReadSound(uint32_t address) {
    returnstate = static_cast<uint8_t>(returnstate * 5 + 7);
    const uint8_t state = returnstate;
    if (state < 0x20) return 0;
    if (state < 0x40) return returnvalue;
    if (state < 0x80) return returnvalue++;
    if (state < 0xC0) return (address & 1) == 0 ? 0xAA : 0xBB;
    if (state < 0xE0) return RegisterByte(Get65C816Accumulater(), address);
    return RegisterByte(Get65C816XRegister(), address);
}

void SUPERFAMICOM_WriteSound(uint32_t, uint32_t) {}

int SUPERFAMICOM_InitSound() {
    returnstate = 0;
    returnvalue = 0;
    return 0;
}

void SUPERFAMICOM_ResetSound() {
    returnstate = 0;
    returnvalue = 0;
}

void SUPERFAMICOM_TrashSound() {}

int SUPERFAMICOM_LoadSound() { return CheckTag(SoundSectionTag); }

int SUPERFAMICOM_GetSoundParameter(int id) {
    if (id < FirstSoundParameter || id > LastSoundParameter) return 0;
    return SoundOn[id - FirstSoundParameter];
}

void SUPERFAMICOM_SetSoundParameter(int id, int value) {
    if (id < FirstSoundParameter || id > LastSoundParameter) return;
    SoundOn[id - FirstSoundParameter] = value;
}

}  // namespace sfamicom

// Silence: frames stereo pairs of 16-bit zeros. Touches no machine state, so
// it needs nothing from the emulation thread.
int SUPERFAMICOM_MakeSound(EmuSoundBuffer* buffer) {
    if (buffer == nullptr || buffer->samples == nullptr || buffer->frames <= 0) return 0;
    std::memset(buffer->samples, 0, static_cast<size_t>(buffer->frames) * 2 * sizeof(int16_t));
    return 0;
}

// The whole sound-state section, of a state file and of a sound recording.
int SUPERFAMICOM_SaveSound() { return SaveTag("SUPER FAMICOM Sound"); }
