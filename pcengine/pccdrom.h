// The CD-ROM² unit: the register window $1800-$1BFF of the I/O page (a small
// bus interface with a status or phase register, a data register and an
// acknowledge line, a command executor, a 2,048-byte sector buffer, a busy
// countdown in 1/75 s steps, the CD audio position, the reset and fade
// registers and the signature bytes), and its ADPCM voice (64 KB of ADPCM
// RAM, transfers of CD sectors into it, a 4-bit decoder mixed into the sound
// buffer after the sound generator, and the IRQ2 bits it raises). Discs are
// reached through the CD-ROM functions of vesk/cdrom.h.
//
// Window registers (offset & 15): 0 status (bit 7 busy, 6 request, 5
// message, 4 control/status, 3 input), 1 command/data byte, 2 acknowledge
// and interrupt control, 3 ADPCM interrupt flags, 4 reset, 8 data with
// advance / ADPCM address low, 9 ADPCM address high, 10 ADPCM RAM port, 11
// transfer control, 12 voice status, 13 playback control, 14 rate, 15 fade.
// Reads of offsets 0xC1-0x3FF give the signature 0x00, 0xAA, 0x55, 0x08 by
// offset & 3.
//
// Nothing of the unit is in the state file.
//
// Threads: everything runs on the emulation thread except
// PCEngine_MakeADPCMSound, which PCEngine_MakeSound calls on the audio
// thread. The voice's state, the ADPCM RAM and window registers 3, 12, 13
// and 14 are shared with it and change only under the core's sound lock.
// The pending interrupt bits are an atomic word: the audio thread sets bits,
// the emulation thread takes and clears them at every tick end without the
// lock (PCEngine_ADPCMInterrupt).
#pragma once

#include <cstdint>

#include "vesk/emulator.h"

namespace pcengine {

inline constexpr int ADPCMRAMSize = 65536;

// Pending IRQ2 bits.
inline constexpr int ADPCMHalfPlayed = 0x04;
inline constexpr int ADPCMEndReached = 0x08;
inline constexpr int ADPCMTransferDone = 0x20;
inline constexpr int ADPCMReadReady = 0x40;

[[nodiscard]] int PCEngine_InitCDROM();
void PCEngine_TrashCDROM();
void PCEngine_TickCDROM();
int PCEngine_ReadCDROMExtention(uint32_t offset);       // spelled as the system names it
void PCEngine_WriteCDROMExtention(uint32_t offset, uint32_t value);
int PCEngine_ADPCMInterrupt();
int PCEngine_GetCDROMParameter(int id);
void PCEngine_SetCDROMParameter(int id, int value);

// Adds the ADPCM voice to a buffer the sound generator filled; 0. Called at
// the end of PCEngine_MakeSound, inside the sound lock.
int PCEngine_MakeADPCMSound(EmuSoundBuffer* buffer);

// ---- For the machine's tests --------------------------------------------------
struct CDROMView {
    uint8_t registers[16];
    int commandPointer;
    int bufferPointer;
    int bufferValid;
    int sector;            // next sector to read
    int sectorsLeft;
    int audioStart, audioEnd, audioControl, audioPointer;
    int busyCountdown;     // Reset80
    int readSectorReady;
};
struct ADPCMView {
    uint16_t readPointer, writePointer, length;
    int bufferInvalid;
    int pending;           // pending interrupt bits (not cleared)
    int playing;
    uint16_t playPointer, stopPointer;
    int highNibble;
    int current, oldCurrent;
    int32_t phase;
    int index;
    int soundOn;
};
[[nodiscard]] CDROMView PCEngine_CDROMState();
[[nodiscard]] ADPCMView PCEngine_ADPCMState();
[[nodiscard]] uint8_t PCEngine_ADPCMRAM(uint32_t address);
[[nodiscard]] const uint8_t* PCEngine_CDROMBuffer();   // the 2,048-byte sector buffer, or null

}  // namespace pcengine
