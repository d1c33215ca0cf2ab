// The Famicom sound unit: two pulse channels, a triangle, noise and the
// 1-bit delta sample channel, rendered as a wave-table synthesiser.
//
// Entry points the core and its sound-file player call directly are global
// and declared in vesk/machines.h: FAMICOM_InitSound, FAMICOM_ResetSound,
// FAMICOM_LoadSound, FAMICOM_SaveSound, FAMICOM_WriteSound,
// FAMICOM_SoundMixing and FAMICOM_MakeSound. The rest of the machine reaches
// the unit through the functions below.
//
// Threads: FAMICOM_MakeSound runs on the host's audio thread; everything
// else on the emulation thread. Every function here that changes or reads
// channel state takes the core's sound lock (VESK_SOUND_LOCK), and so does
// the mixer for a whole buffer. Code that changes what the sample channel
// reads through the CPU memory map (the program-bank setters) must take it
// too.
#pragma once

#include <cstdint>

#include "vesk/machines.h"

namespace famicom {

// The "FAMICOM Sound" section in two steps, for a state load that applies
// nothing until every section checked out: FAMICOM_ReadSoundSection reads it
// into a scratch copy and checks every value (-1 when one is out of range),
// without the lock and without changing a channel; FAMICOM_CommitSound
// applies the section read last, once, under the lock. FAMICOM_LoadSound
// (the sound-file player's) does both.
[[nodiscard]] int FAMICOM_ReadSoundSection();
void FAMICOM_CommitSound();

// Tear-down: the unit owns no allocated memory; takes the lock so that a
// mixer call still running finishes before the machine is freed.
void FAMICOM_TrashSound();

// Read of $4000-$4013 and $4015: $4015 gives $60 | channel bits | $80 when
// the sample channel's end flag is set; other addresses the last byte
// written there.
[[nodiscard]] int FAMICOM_ReadSound(uint32_t address);

// The sound unit's interrupt source for the processor: always 0.
[[nodiscard]] int FAMICOM_SoundInterrupt();

// Machine parameters 23-27: the per-channel switches (1 on, 0 off).
// Other ids read 0 and are ignored.
[[nodiscard]] int FAMICOM_GetSoundParameter(int id);
void FAMICOM_SetSoundParameter(int id, int value);

// ---- For the machine's tests ------------------------------------------------
// Number of 32-bit values per channel in the sound section, and the values of
// the section's per-channel block by their position 1-22 (same order and
// meaning as in the state file; value 1 is the waveform's bank index).
inline constexpr int SoundChannelCount = 5;
inline constexpr int SoundValuesPerChannel = 22;
[[nodiscard]] int32_t SoundChannelValue(int channel, int valueNumber);
// The three sample-channel values after the channel blocks:
// 0 the start address code, 1 the length code, 2 the delta level.
[[nodiscard]] int32_t SoundDMAValue(int index);
// Size in bytes of the whole "FAMICOM Sound" section, tag included.
inline constexpr uint32_t SoundSectionSize = 13 + SoundChannelCount * SoundValuesPerChannel * 4 + 3 * 4;

}  // namespace famicom
