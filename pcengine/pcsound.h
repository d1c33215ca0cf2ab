// The HuC6280's sound generator: six channels that each play a 32-sample
// waveform or a ring of direct samples (DDA mode), noise on channels 4 and 5,
// a volume and a left/right balance per channel under a main volume.
//
// Registers (I/O page offset & 15): 0 channel select, 1 main volume (left
// high nibble, right low), 2/3 period low 8 / high 4 bits, 4 control (bit 7
// on, bit 6 DDA, bits 0-4 volume), 5 balance, 6 waveform or direct-sample
// data, 7 noise (bit 7 on, bits 0-4 frequency), 8-15 stored only. Register
// r of channel c is kept at r x 6 + c; the global registers 0, 1, 8 and 9 in
// channel 0's column. While register 0 selects channel 6 or 7 the channel
// registers take no writes.
//
// Sound section "PC-Engine Sound" (499 bytes, little-endian; the state
// file's section and the body of a "PC" sound file): the tag (15); per
// channel 0-5: 32 bytes (bytes 0-15 the channel's registers as stored, 16-31
// zero), FrequencySum, WaveDataPointer, LeftData, RightData (int32 each), the
// 32 waveform bytes; then NormalWaveDataX (int32).
//
// Entry points the core and its sound-file player call are global and
// declared in vesk/machines.h: PCEngine_InitSound, PCEngine_LoadSound,
// PCEngine_SaveSound, PCEngine_WriteHuC6280PSG, PCEngine_MakeSound. The
// machine's other calls are declared in pcengine_internal.h.
//
// Threads: PCEngine_MakeSound runs on the host's audio thread inside the
// core's sound lock; every function here that changes or reads the channel
// state takes the lock too (VESK_SOUND_LOCK).
#pragma once

#include <cstdint>

#include "vesk/emulator.h"
#include "vesk/machines.h"

namespace pcengine {

inline constexpr int SoundChannels = 6;
inline constexpr int SoundRegisters = 16;
inline constexpr int WaveSamples = 32;
inline constexpr int DirectSamples = 8192;
inline constexpr int NoiseSamples = 8192;
inline constexpr uint32_t SoundSectionSize = 15 + SoundChannels * (32 + 4 * 4 + 32) + 4;

int PCEngine_ReadHuC6280PSG();
void PCEngine_TrashSound();
[[nodiscard]] int PCEngine_LoadSoundSection();
void PCEngine_CommitSound();
int PCEngine_GetSoundParameter(int id);
void PCEngine_SetSoundParameter(int id, int value);

// ---- For the machine's tests --------------------------------------------------
// A copy of one channel's state, taken under the sound lock.
struct SoundChannelView {
    uint8_t registers[SoundRegisters];   // register r as stored for the channel
    int8_t wave[WaveSamples];
    int32_t directWrite;                 // ring write index
    int32_t directRead;                  // ring read index
    int8_t direct[DirectSamples];
    int32_t position;                    // WaveDataPointer
    int32_t phase;                       // FrequencySum
    int64_t step;                        // phase step of the previous buffer
    int32_t leftVolume, rightVolume;
    int32_t leftData, rightData;
    int32_t on;                          // SoundOn
};
[[nodiscard]] SoundChannelView PCEngine_SoundChannel(int channel);
[[nodiscard]] int PCEngine_SoundWaveIndex();     // NormalWaveDataX
[[nodiscard]] uint8_t PCEngine_SoundGlobalRegister(int reg);   // 0, 1, 8, 9
[[nodiscard]] int8_t PCEngine_NoiseSample(int index);

}  // namespace pcengine
