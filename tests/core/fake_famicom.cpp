// A fake Famicom for the core's tests: a sound part whose channel memory is
// built by Init and InitSound and freed by Trash, and whose mixer reads it,
// so the sound-file player and the sound lock can be watched. Its writer
// takes the sound lock and offers each write to the recorder, as the real
// sound parts do. Every call is logged in testmachine::calls.

#include <string>

#include "test_machine.h"
#include "vesk/machine.h"
#include "vesk/machines.h"

using namespace testmachine;

namespace fakefamicom {
namespace {
int* Channels = nullptr;  // 0x16 channel registers
int Frames = 0;

bool Allocate() {
    if (Channels == nullptr) {
        Channels = static_cast<int*>(AllocateMemory(0x16 * sizeof(int)));
    }
    return Channels != nullptr;
}

std::string Hex(uint32_t value, int digits) {
    static const char* const Digits = "0123456789ABCDEF";
    std::string text(static_cast<size_t>(digits), '0');
    for (int i = digits - 1; i >= 0; --i, value >>= 4) text[static_cast<size_t>(i)] = Digits[value & 15];
    return text;
}
}  // namespace
}  // namespace fakefamicom

using namespace fakefamicom;

int FAMICOM_Init() {
    Log("fc.Init");
    VESK_SOUND_LOCK();
    Frames = 0;
    if (!Allocate()) return -1;
    SetBlock(Channels, 0, 0x16 * sizeof(int));
    return 0;
}

int FAMICOM_Execute() {
    for (;;) {
        ++Frames;
        FAMICOM_WriteSound(0x4000 + static_cast<uint32_t>(Frames % 0x16), static_cast<uint32_t>(Frames & 0xFF));
        InternalCallback(256, 240);
        if (CPURunning == 0) {
            return 0;
        }
    }
}

int FAMICOM_Reset() {
    Log("fc.Reset");
    return 0;
}

int FAMICOM_Load() { return -1; }
int FAMICOM_Save() { return -1; }

int FAMICOM_Trash() {
    Log("fc.Trash");
    VESK_SOUND_LOCK();
    FreeMemory(&Channels);
    return 0;
}

int FAMICOM_MakeImage(EmuScreen*) { return 0; }

int FAMICOM_MakeSound(EmuSoundBuffer* buffer) {
    // Reads the channel memory: without the core's lock this would race with
    // Trash on the emulation thread.
    int level = Channels != nullptr ? Channels[0] + Channels[1] : 0;
    for (int i = 0; buffer->samples != nullptr && i < buffer->frames * 2; ++i) {
        buffer->samples[i] = static_cast<int16_t>(level);
    }
    return 0;
}

void FAMICOM_SetPadState(const EmuPadState*) { Log("fc.Pads"); }
int FAMICOM_GetParameter(int id) { return 1000 + id; }
void FAMICOM_SetParameter(int id, int value) { Log("fc.SetParameter " + std::to_string(id) + "=" + std::to_string(value)); }

int FAMICOM_SaveSound() {
    Log("fc.SaveSound");
    if (SaveTag("FAMICOM Sound") != 0) return -1;
    return SaveInt(Channels != nullptr ? static_cast<uint32_t>(Channels[0]) : 0u);
}

int FAMICOM_InitSound() {
    Log("fc.InitSound");
    VESK_SOUND_LOCK();
    if (!Allocate()) return -1;
    SetBlock(Channels, 0, 0x16 * sizeof(int));
    return 0;
}

int FAMICOM_LoadSound() {
    Log("fc.LoadSound");
    VESK_SOUND_LOCK();
    if (CheckTag("FAMICOM Sound") != 0) return -1;
    int32_t value = LoadInt();
    if (Channels != nullptr) Channels[0] = value;
    return 0;
}

void FAMICOM_WriteSound(uint32_t address, uint32_t value) {
    VESK_SOUND_LOCK();
    (void)RecordByte(address, value);
    calls.push_back({"fc.Write " + Hex(address, 4) + "=" + Hex(value, 2), true});
    if (Channels != nullptr && address >= 0x4000 && address < 0x4016) {
        Channels[address - 0x4000] = static_cast<int>(value);
    }
}

void FAMICOM_SoundMixing() { calls.push_back({"fc.Mixing", true}); }

void FAMICOM_ResetSound() {
    VESK_SOUND_LOCK();
    calls.push_back({"fc.ResetSound", true});
    if (Channels != nullptr) SetBlock(Channels, 0, 0x16 * sizeof(int));
}
