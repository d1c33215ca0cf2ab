// The sound-file player, machine 5: plays a recording of what a console's
// sound chip was told back through that console's sound part.
//
// Sound file (little-endian):
//   0   16  "VESK Sound File " (no terminator)
//   16   2  machine code "PC", "FC", "GB" or "SF"
//   18   n  the machine's sound-state section, as in its state file
//   18+n    3-byte records: 16-bit register address, 8-bit value;
//           0xFFFF with 0xFF ends one frame
// Bytes after the last whole record are ignored. A record whose address lies
// outside the range of the file's machine (PC Engine 0-15, Famicom
// 0x4000-0x4015, Game Boy 0xFF10-0xFF3F) is skipped, and so is 0xFFFF with
// any value but 0xFF: the file is outside input. A file without records is
// valid and plays idle frames.

#include <cstring>

#include "vesk/machine.h"
#include "vesk/machines.h"

namespace soundplayer {
namespace {

enum SoundMachine : int { SoundNone = 0, SoundPCEngine = 1, SoundFamicom = 2, SoundGameBoy = 3 };

int SoundType = SoundNone;
uint32_t SoundSize = 0;          // bytes of record data
uint8_t* SoundData = nullptr;    // the record data
uint32_t SoundPointer = 0;       // index of the next record

struct AddressRange {
    uint32_t first;
    uint32_t last;
};

AddressRange RangeOf(int type) {
    switch (type) {
    case SoundPCEngine:
        return {0x0000, 0x000F};
    case SoundFamicom:
        return {0x4000, 0x4015};
    case SoundGameBoy:
        return {0xFF10, 0xFF3F};
    default:
        return {1, 0};  // nothing
    }
}

// Builds the sound part of the file's machine; -1 when it is not built in.
int InitSound(int type) {
    switch (type) {
    case SoundPCEngine:
#if defined(VESK_HAVE_PCENGINE)
        return PCEngine_InitSound();
#else
        return -1;
#endif
    case SoundFamicom:
#if defined(VESK_HAVE_FAMICOM)
        return FAMICOM_InitSound();
#else
        return -1;
#endif
    case SoundGameBoy:
#if defined(VESK_HAVE_GAMEBOY)
        return GAMEBOY_InitSound();
#else
        return -1;
#endif
    default:
        return -1;
    }
}

int LoadSound(int type) {
    switch (type) {
    case SoundPCEngine:
#if defined(VESK_HAVE_PCENGINE)
        return PCEngine_LoadSound();
#else
        return -1;
#endif
    case SoundFamicom:
#if defined(VESK_HAVE_FAMICOM)
        return FAMICOM_LoadSound();
#else
        return -1;
#endif
    case SoundGameBoy:
#if defined(VESK_HAVE_GAMEBOY)
        return GAMEBOY_LoadSound();
#else
        return -1;
#endif
    default:
        return -1;
    }
}

void WriteSound(int type, uint32_t address, uint32_t value) {
    switch (type) {
    case SoundPCEngine:
#if defined(VESK_HAVE_PCENGINE)
        PCEngine_WriteHuC6280PSG(address, value);
#endif
        break;
    case SoundFamicom:
#if defined(VESK_HAVE_FAMICOM)
        FAMICOM_WriteSound(address, value);
#endif
        break;
    case SoundGameBoy:
#if defined(VESK_HAVE_GAMEBOY)
        GAMEBOY_WriteSound(address, value);
#endif
        break;
    default:
        break;
    }
    (void)address;
    (void)value;
}

// All channels back to their reset state (the PC Engine part has none).
void ResetSound(int type) {
    switch (type) {
    case SoundFamicom:
#if defined(VESK_HAVE_FAMICOM)
        FAMICOM_ResetSound();
#endif
        break;
    case SoundGameBoy:
#if defined(VESK_HAVE_GAMEBOY)
        GAMEBOY_ResetSound();
#endif
        break;
    default:
        break;
    }
}

// The per-frame sound step (the PC Engine part has none).
void FrameStep(int type) {
    switch (type) {
    case SoundFamicom:
#if defined(VESK_HAVE_FAMICOM)
        FAMICOM_SoundMixing();
#endif
        break;
    case SoundGameBoy:
#if defined(VESK_HAVE_GAMEBOY)
        GAMEBOY_SoundMixing();
#endif
        break;
    default:
        break;
    }
}

int Fail() {
    OutputInfo("  ... Failed\n");
    CloseImage();
    return -1;
}

}  // namespace
}  // namespace soundplayer

using namespace soundplayer;

int SoundPlayer_Init() {
    VESK_SOUND_LOCK();
    FreeMemory(&SoundData);
    SoundType = SoundNone;
    SoundPointer = 0;
    SoundSize = OpenImage(nullptr, 0);
    if (SoundSize == 0) {
        return -1;
    }
    OutputInfo("  Checking Tag\n");
    uint8_t tag[16];
    if (LoadBlock(tag, sizeof tag) != 0 || std::memcmp(tag, "VESK Sound File ", sizeof tag) != 0) {
        CloseImage();
        return -1;
    }
    char code[3] = {};
    if (LoadBlock(code, 2) != 0) {
        CloseImage();
        return -1;
    }
    int type = SoundNone;
    if (code[0] == 'P' && code[1] == 'C') type = SoundPCEngine;
    if (code[0] == 'F' && code[1] == 'C') type = SoundFamicom;
    if (code[0] == 'G' && code[1] == 'B') type = SoundGameBoy;
    OutputInfo("  File Type = %s(%d)\n", code, type);
    if (InitSound(type) != 0) {
        return Fail();
    }
    SoundType = type;
    OutputInfo("  Loading State\n");
    if (LoadSound(type) != 0 || ImageShortRead()) {
        SoundType = SoundNone;
        return Fail();
    }
    uint32_t offset = GetImagePointer();
    SoundSize = SoundSize > offset ? SoundSize - offset : 0;
    OutputInfo("  Reading Data\n");
    if (SoundSize != 0) {
        SoundData = static_cast<uint8_t*>(AllocateMemory(SoundSize));
        if (SoundData == nullptr || LoadBlock(SoundData, SoundSize) != 0) {
            FreeMemory(&SoundData);
            SoundType = SoundNone;
            return Fail();
        }
    }
    CloseImage();
    SoundPointer = 0;
    return 0;
}

int SoundPlayer_Execute() {
    const uint32_t records = SoundSize / 3;
    const AddressRange range = RangeOf(SoundType);
    for (;;) {
        {
            // The writes of one frame change what the mixer reads.
            VESK_SOUND_LOCK();
            for (;;) {
                if (SoundPointer == records) {
                    ResetSound(SoundType);  // the data is used up: silence, once
                    ++SoundPointer;
                }
                if (SoundPointer >= records) {
                    break;
                }
                const uint8_t* record = SoundData + static_cast<size_t>(SoundPointer) * 3;
                ++SoundPointer;
                uint32_t address = record[0] | (static_cast<uint32_t>(record[1]) << 8);
                uint32_t value = record[2];
                if (address == 0xFFFF && value == 0xFF) {
                    break;  // end of this frame
                }
                if (address >= range.first && address <= range.last) {
                    WriteSound(SoundType, address, value);
                }
            }
        }
        InternalCallback(256, 240);
        {
            VESK_SOUND_LOCK();
            FrameStep(SoundType);
        }
        if (CPURunning == 0) {
            return 0;
        }
    }
}

int SoundPlayer_Reset() { return 0; }  // playback goes on where it is

int SoundPlayer_Trash() {
    VESK_SOUND_LOCK();
    FreeMemory(&SoundData);
    SoundSize = 0;
    SoundPointer = 0;
    SoundType = SoundNone;
    return 0;
}

int SoundPlayer_MakeSound(EmuSoundBuffer* buffer) {
    switch (SoundType) {
    case SoundPCEngine:
#if defined(VESK_HAVE_PCENGINE)
        return PCEngine_MakeSound(buffer);
#else
        break;
#endif
    case SoundFamicom:
#if defined(VESK_HAVE_FAMICOM)
        return FAMICOM_MakeSound(buffer);
#else
        break;
#endif
    case SoundGameBoy:
#if defined(VESK_HAVE_GAMEBOY)
        return GAMEBOY_MakeSound(buffer);
#else
        break;
#endif
    default:
        break;
    }
    // Nothing to play: silence.
    if (buffer != nullptr && buffer->samples != nullptr && buffer->frames > 0 && buffer->bitsPerSample > 0) {
        SetBlock(buffer->samples, 0,
                 static_cast<size_t>(buffer->frames) * static_cast<size_t>(buffer->bitsPerSample / 8) *
                     (buffer->stereo ? 2u : 1u));
    }
    return -1;
}
