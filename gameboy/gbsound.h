// The Game Boy sound unit as a wave-table synthesiser: five channels (square 1
// with frequency sweep, square 2, the programmable wave channel, noise, and a
// PCM channel that collects samples from rapid volume-register writes), a
// per-frame step for lengths, envelopes and sweep, and a mixer that renders
// 16-bit stereo at the host's rate on the audio thread.
//
// Threading: the mixer (GAMEBOY_MakeSound) runs on the host's audio thread
// under the core's sound lock. Every function here that changes state the
// mixer reads takes the same lock, so the emulation thread and the audio
// thread never see a half-made change.
//
// Sound section "GAMEBOY Sound" (541 bytes, little-endian):
//   tag (13), PulseWaveData (32), 5 channels x 24 int32 (order in
//   gbsound.cpp), SoundLeftVolume, SoundRightVolume, SoundDMAAddress,
//   SoundDMALength (int32 each).
#pragma once

#include <cstdint>

#include "vesk/emulator.h"
#include "vesk/machines.h"

namespace gameboy {

inline constexpr int SoundChannels = 5;        // 0 square 1, 1 square 2, 2 wave, 3 noise, 4 PCM
inline constexpr int SoundChannelPCM = 4;
inline constexpr int SoundValuesPerChannel = 24;
inline constexpr int ToneTableLength = 32;
inline constexpr int LongTableLength = 8192;  // noise and PCM ring
inline constexpr int WaveTableCount = 7;       // wave-table numbers of the state section
inline constexpr uint32_t SoundSectionSize = 13 + 32 + SoundChannels * SoundValuesPerChannel * 4 + 4 * 4;
static_assert(SoundSectionSize == 541);

// Set by register writes.
extern int32_t SoundSwitch[SoundChannels];
extern int32_t SoundLeftSwitch[SoundChannels];
extern int32_t SoundRightSwitch[SoundChannels];
extern int32_t SoundVolume[SoundChannels];
extern int32_t SoundFrequency[SoundChannels];
extern int32_t SoundCutTime[SoundChannels];
extern int32_t SoundConsecutive[SoundChannels];
extern int32_t SoundEnvelopeTime[SoundChannels];
extern int32_t SoundEnvelopeSign[SoundChannels];
extern int32_t SoundSweepTime[SoundChannels];
extern int32_t SoundSweepSign[SoundChannels];
extern int32_t SoundSweepShift[SoundChannels];

// Running state.
extern int32_t Release[SoundChannels];
extern int32_t Volume[SoundChannels];
extern int32_t EnvelopeTime[SoundChannels];
extern int32_t SweepTime[SoundChannels];
extern const int8_t* WaveData[SoundChannels];
extern const int8_t* OldWaveData[SoundChannels];
extern int32_t WaveDataLength[SoundChannels];
extern int32_t WaveDataPointer[SoundChannels];
extern int32_t Frequency[SoundChannels];
extern int32_t FrequencySum[SoundChannels];
extern int32_t LastLeftVolume[SoundChannels];
extern int32_t LastRightVolume[SoundChannels];
extern int32_t LeftData[SoundChannels];
extern int32_t RightData[SoundChannels];

// Globals.
extern int32_t SoundLeftVolume;
extern int32_t SoundRightVolume;
extern int32_t SoundOn[SoundChannels];   // machine parameters 38-42; outlive init and reset
extern uint8_t SoundRegister[64];        // last byte written to FF10-FF3F
extern int32_t PCMDataPointer;
extern int32_t SoundDMAAddress;          // reserved, carried only by the state section
extern int32_t SoundDMALength;

// Wave tables (signed samples).
extern int8_t SquareWaveData[4 * ToneTableLength];
extern int8_t PulseWaveData[ToneTableLength];
extern int8_t NoiseData[LongTableLength];
extern int8_t PCMData[LongTableLength];

// FF10-FF3F reads (NR52 composed from the channels, the rest as written).
int GAMEBOY_ReadSound(uint32_t address);
void GAMEBOY_TrashSound();
// Ids 38-42: SoundOn of channels 0-4 (nonzero = on); other ids read 0.
int GAMEBOY_GetSoundParameter(int id);
void GAMEBOY_SetSoundParameter(int id, int value);

// The wave-table number (0-6) of a table start, 0 when it is none of them.
int SoundWaveTableNumber(const int8_t* table);

}  // namespace gameboy
