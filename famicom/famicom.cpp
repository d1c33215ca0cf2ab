// The Famicom machine's frame: the entry points the core calls, the scan-line
// clock that drives every component, the interrupt sources and the I/O
// dispatch of $2000-$7FFF.
//
// Time: the processor runs 113 cycles per scan line; every line end calls
// the scan-line hook, and a frame is 262 hook calls. Lines run -1, 0 ... 260
// (then -2, so the next line is -1 again):
//   -1        sprite-0 hit flag cleared
//   0-239     visible lines (rendered late, in batches)
//   241       vertical-blank flag set
//   242       frame call-back InternalCallback(256, 240), sound frame step,
//             non-maskable interrupt when $2000 bit 7 allows it
//   250       interrupt request when ChunsoftFlag is set
//
// State file: see famicom_internal.h for the section table.
#include <cstdint>

#include "famicom_internal.h"

namespace famicom {

int FAMICOM_RasterLine = -1;
uint8_t VClockControlRegister = 0;
int ChunsoftFlag = 0;

namespace {

constexpr int ParameterChunsoft = 21;

// Sizes of the sections after the memory section's own fields, for checking
// a state file's length and tags before anything is applied.
constexpr uint32_t CPUSectionSize = 11 + 4 + 2 + 7 + 4;
constexpr uint32_t MemoryFieldsSize =
    14 + WorkRAMSize + CharacterRAMSize + PieceBufferSize + BatteryRAMSize + CPUPageCount * 4 + 2 * 4;
constexpr uint32_t VideoSectionSize = 13 + 8 * 1024 + 256 + 8 * 4 + 6 * 4 + 6 + 4 + 2 + 2 * 4;
constexpr uint32_t PadSectionSize = 11 + 2 + 3 * 4;
static_assert(CPUSectionSize == 28 && VideoSectionSize == 8537 && PadSectionSize == 25);

// The mapper's values at the end of the memory section, 32 bits each.
uint32_t MapperValuesSize(int mapper) {
    switch (mapper) {
    case 1: return 8 * 4;
    case 4: return 5 * 4;
    case 6:
    case 16:
    case 19:
    case 21:
    case 23:
    case 25: return 2 * 4;
    default: return 0;
    }
}

[[nodiscard]] bool TagAt(uint32_t offset, const char* tag) {
    return SeekFileImage(static_cast<long>(offset), 0) == 0 && CheckTag(tag) == 0;
}

[[nodiscard]] bool SeekTo(uint32_t offset) { return SeekFileImage(static_cast<long>(offset), 0) == 0; }

}  // namespace

// ---- Scan-line hook and interrupt sources --------------------------------------
int FAMICOM_NonMaskableInterrupt() {
    const int line = ++FAMICOM_RasterLine;
    FAMICOM_RasterInterrupt(line);
    if (line == FrameCallbackLine) {
        InternalCallback(256, 240);
        FAMICOM_SoundMixing();
        return FAMICOM_VDispInterrupt();
    }
    if (line >= 260) FAMICOM_RasterLine = -2;
    return 0;
}

int FAMICOM_InterruptRequest() {
    int request = (FAMICOM_RasterLine == ChunsoftInterruptLine) ? ChunsoftFlag : 0;
    // The mapper's counter steps on every call.
    request |= FAMICOM_MapperInterrupt();
    request |= FAMICOM_SoundInterrupt();
    return request;
}

// ---- I/O dispatch ---------------------------------------------------------------
int FAMICOM_ReadIO(uint32_t address) {
    address &= 0xFFFF;
    if (address >= 0x2000 && address <= 0x2007) return FAMICOM_ReadVideo(address) & 0xFF;
    if (address >= 0x4000 && address <= 0x4017) {
        if (address <= 0x4013 || address == 0x4015) return FAMICOM_ReadSound(address) & 0xFF;
        if (address >= 0x4016) return FAMICOM_ReadPad(address) & 0xFF;
    }
    return FAMICOM_ReadSpecialMemory(address) & 0xFF;
}

void FAMICOM_WriteIO(uint32_t address, uint32_t value) {
    address &= 0xFFFF;
    value &= 0xFF;
    if (address >= 0x2000 && address <= 0x2007) {
        FAMICOM_WriteVideo(address, value);
        return;
    }
    if (address >= 0x4000 && address <= 0x4017) {
        switch (address) {
        case 0x4014:  // sprite DMA from the 256 bytes the CPU map shows for that page
            FAMICOM_DMASpriteMemory(FAMICOM_MemoryMap[value >> 3] + (value & 7) * 256);
            return;
        case 0x4016: FAMICOM_WritePad(address, value); return;
        case 0x4017: VClockControlRegister = static_cast<uint8_t>(value); return;
        default: FAMICOM_WriteSound(address, value); return;
        }
    }
    FAMICOM_WriteSpecialMemory(address, value);
}

}  // namespace famicom

using namespace famicom;

// ---- Entry points ---------------------------------------------------------------
int FAMICOM_Init() {
    FAMICOM_RasterLine = -1;
    VClockControlRegister = 0;
    ChunsoftFlag = 0;
    if (FAMICOM_InitMemory() != 0 || FAMICOM_InitVideo() != 0 || FAMICOM_InitSound() != 0 ||
        FAMICOM_InitPad() != 0) {
        FAMICOM_Trash();
        return -1;
    }
    FAMICOM_ResetCPU();
    FAMICOM_KeepBatteryFile();
    return 0;
}

int FAMICOM_Execute() {
    FAMICOM_EmulateCPU();
    return 0;
}

int FAMICOM_Reset() {
    (void)FAMICOM_ResetMemory();
    FAMICOM_ResetVideo();
    FAMICOM_ResetSound();
    FAMICOM_ResetPad();
    FAMICOM_ResetCPU();
    FAMICOM_RasterLine = -1;
    VClockControlRegister = 0;
    return 0;
}

int FAMICOM_Trash() {
    FAMICOM_TrashPad();
    FAMICOM_TrashVideo();
    FAMICOM_TrashSound();
    FAMICOM_TrashMemory();
    return 0;
}

int FAMICOM_Save() {
    if (SaveTag(FamicomStateVersion) != 0) return -1;
    if (SaveInt(static_cast<uint32_t>(FAMICOM_RasterLine)) != 0) return -1;
    if (FAMICOM_SaveCPU() != 0 || FAMICOM_SaveMemory() != 0 || FAMICOM_SaveVideo() != 0 ||
        FAMICOM_SaveSound() != 0 || FAMICOM_SavePad() != 0 || FAMICOM_SaveMapperExtra() != 0) {
        return -1;
    }
    return 0;
}

// Loads a state with nothing applied unless the whole file checks out: the
// length and every section tag are checked first, then every section is read
// into its component's scratch copy and checked, and only then is everything
// committed. A failure leaves the machine exactly as it was.
int FAMICOM_Load() {
    if (CheckTag(FamicomStateVersion) != 0) return -1;
    uint8_t field[4];
    if (LoadBlock(field, sizeof(field)) != 0) return -1;
    const int32_t rasterLine =
        static_cast<int32_t>(field[0] | (field[1] << 8) | (field[2] << 16) | (static_cast<uint32_t>(field[3]) << 24));
    if (rasterLine < -2 || rasterLine > 260) return -1;

    const uint32_t cpuOffset = GetImagePointer();
    const uint32_t mapperOffset = cpuOffset + CPUSectionSize + MemoryFieldsSize;
    const uint32_t videoOffset = mapperOffset + MapperValuesSize(MapperType);
    const uint32_t soundOffset = videoOffset + VideoSectionSize;
    const uint32_t padOffset = soundOffset + SoundSectionSize;
    const uint32_t endOffset = padOffset + PadSectionSize;
    if (GetImageSize() < endOffset || !TagAt(videoOffset, "FAMICOM Video") ||
        !TagAt(soundOffset, "FAMICOM Sound") || !TagAt(padOffset, "FAMICOM Pad") || !SeekTo(cpuOffset)) {
        return -1;
    }
    const bool read = FAMICOM_LoadCPU() == 0 && FAMICOM_LoadMemory() == 0 && SeekTo(mapperOffset) &&
                      ReadMapperValues() == 0 && SeekTo(videoOffset) && FAMICOM_ReadVideoSection() == 0 &&
                      SeekTo(soundOffset) && FAMICOM_ReadSoundSection() == 0 && SeekTo(padOffset) &&
                      FAMICOM_ReadPadSection() == 0 && SeekTo(endOffset) && FAMICOM_ReadMapperExtra() == 0 &&
                      !ImageShortRead();
    if (!read) {
        FAMICOM_DiscardLoadedMemory();
        return -1;
    }
    // Commit. The scan line first: the picture derives its line counters
    // from it. Then the optional trailing section before the mapper's values,
    // the components in file order, the processor and the memory last.
    FAMICOM_RasterLine = rasterLine;
    FAMICOM_CommitMapperExtra();
    CommitMapperValues();
    FAMICOM_CommitVideo();
    FAMICOM_CommitSound();
    FAMICOM_CommitPad();
    FAMICOM_CommitCPU();
    FAMICOM_CommitMemory();
    VClockControlRegister = 0;
    return 0;
}

int FAMICOM_GetParameter(int id) {
    if (id == ParameterChunsoft) return ChunsoftFlag;
    if (id >= 23 && id <= 27) return FAMICOM_GetSoundParameter(id);
    return 0;
}

void FAMICOM_SetParameter(int id, int value) {
    if (id == ParameterChunsoft) {
        ChunsoftFlag = value;
    } else if (id >= 23 && id <= 27) {
        FAMICOM_SetSoundParameter(id, value);
    }
}
