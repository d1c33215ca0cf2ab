// The PC Engine machine (MachineType 1): the entry points the core calls, the
// tick of 1/38,400 s with the line counter built on it, the sources of the
// three interrupt requests, the I/O page decoder, the state file and the
// machine parameters 7-18.
//
// State file body:
//   "VESK PC-Engine state file Version 0.27"
//   RasterLine            32-bit, 0-320
//   "PC-Engine CPU"       pccpu (registers, flags, timer, interrupt controller)
//   "PC-Engine Memory"    pcmemory (RAM blocks, mapping registers)
//   "PC-Engine Video"     pcvideo
//   "PC-Engine Sound"     pcsound
//   "PC-Engine Pad"       the tag alone
// The CD-ROM² unit, the tick parity and the lazy-rendering marks are not in it.
#include <cstdint>

#include "pcengine_internal.h"

namespace pcengine {

uint16_t RasterLine = 0;
int alt = 0;
int ScreenWidth = DefaultScreenWidth;
int ScreenHeight = DefaultScreenHeight;

void PCEngine_ResizeScreen(int width, int height) {
    ScreenWidth = width;
    ScreenHeight = height;
}

int PCEngine_StepLine() {
    ++RasterLine;
    if (RasterLine < FrameCallbackLine) return PCEngine_RasterInterrupt(RasterLine);
    if (RasterLine == FrameCallbackLine) {
        (void)InternalCallback(ScreenWidth, ScreenHeight);
        return PCEngine_VDispInterrupt();
    }
    RasterLine = 0;   // line 0 gets no raster step
    return 0;
}

void PCEngine_CheckInterrupt() { CheckInterrupt = -1; }

int PCEngine_ReadIO(uint32_t offset) {
    offset &= 0x1FFF;
    int value = 0;
    switch (offset >> 10) {
    case 0: value = PCEngine_ReadHuC6270(offset & 3); break;
    case 1: value = PCEngine_ReadHuC6260(offset & 7); break;
    case 2: value = PCEngine_ReadHuC6280PSG(); break;
    case 3: value = PCEngine_ReadHuC6280Timer(); break;
    case 4: value = PCEngine_ReadIPort(); break;
    case 5: value = PCEngine_ReadHuC6280Interrupt(offset & 3); break;
    case 6: value = PCEngine_ReadCDROMExtention(offset & 0x3FF); break;
    default: value = 0; break;
    }
    return value & 0xFF;
}

void PCEngine_WriteIO(uint32_t offset, uint32_t value) {
    offset &= 0x1FFF;
    value &= 0xFF;
    switch (offset >> 10) {
    case 0: PCEngine_WriteHuC6270(offset & 3, value); break;
    case 1: PCEngine_WriteHuC6260(offset & 7, value); break;
    case 2: PCEngine_WriteHuC6280PSG(offset & 15, value); break;
    case 3: PCEngine_WriteHuC6280Timer(offset & 1, value); break;
    case 4: PCEngine_WriteOPort(value); break;
    case 5: PCEngine_WriteHuC6280Interrupt(offset & 3, value); break;
    case 6: PCEngine_WriteCDROMExtention(offset, value); break;
    default: break;   // $1C00-$1FFF: nothing there
    }
}

}  // namespace pcengine

using namespace pcengine;

int PCEngine_Init() {
    RasterLine = 0;
    ScreenWidth = DefaultScreenWidth;
    ScreenHeight = DefaultScreenHeight;
    if (PCEngine_InitMemory() != 0 || PCEngine_InitVideo() != 0 || PCEngine_InitSound() != 0 ||
        PCEngine_InitPad() != 0 || PCEngine_InitCDROM() != 0) {
        PCEngine_Trash();
        return -1;
    }
    PCEngine_KeepBatteryFile();
    PCEngine_ResetCPU();
    return 0;
}

int PCEngine_Execute() {
    PCEngine_EmulateCPU();
    return 0;
}

int PCEngine_Reset() {
    PCEngine_ResetCPU();
    return 0;
}

int PCEngine_Trash() {
    PCEngine_TrashCDROM();
    PCEngine_TrashPad();
    PCEngine_TrashSound();
    PCEngine_TrashVideo();
    PCEngine_TrashMemory();
    return 0;
}

int PCEngine_Save() {
    if (SaveTag(PCEngineStateVersion) != 0 || SaveInt(RasterLine) != 0) return -1;
    if (PCEngine_SaveCPU() != 0 || PCEngine_SaveMemory() != 0 || PCEngine_SaveVideo() != 0 ||
        PCEngine_SaveSound() != 0 || PCEngine_SavePad() != 0) {
        return -1;
    }
    return 0;
}

// Every section is read and checked into scratch copies first; the machine
// changes only when the whole file checked out, so a damaged or truncated
// state leaves the running game as it was.
int PCEngine_Load() {
    if (CheckTag(PCEngineStateVersion) != 0) return -1;
    const int32_t line = LoadInt();
    if (ImageShortRead() || line < 0 || line > FrameCallbackLine) return -1;
    const bool read = PCEngine_LoadCPU() == 0 && PCEngine_LoadMemory() == 0 && PCEngine_LoadVideo() == 0 &&
                      PCEngine_LoadSoundSection() == 0 && PCEngine_LoadPad() == 0 && !ImageShortRead();
    if (!read) {
        PCEngine_DiscardLoadedMemory();
        return -1;
    }
    RasterLine = static_cast<uint16_t>(line);
    ScreenWidth = DefaultScreenWidth;
    ScreenHeight = DefaultScreenHeight;
    PCEngine_CommitCPU();
    PCEngine_CommitMemory();
    PCEngine_CommitVideo();
    PCEngine_CommitSound();
    return 0;
}

int PCEngine_GetParameter(int id) {
    switch (id) {
    case ::ParameterCPUSpeed:
        return static_cast<int>(static_cast<int64_t>(CyclesPerTimer) * TicksPerSecond / 1000);
    case ParameterMultiTap:
    case ParameterSixButtonPad:
        return PCEngine_GetPadParameter(id);
    case ParameterADPCM:
        return PCEngine_GetCDROMParameter(id);
    default:
        if (id >= ParameterSoundChannelFirst && id <= ParameterSoundChannelLast) return PCEngine_GetSoundParameter(id);
        return 0;
    }
}

void PCEngine_SetParameter(int id, int value) {
    switch (id) {
    case ::ParameterCPUSpeed: {
        // A negative speed would drive the tick budget down without end; it
        // counts as 0 (every instruction ends a tick).
        const int64_t cycles = static_cast<int64_t>(value) * 1000 / TicksPerSecond;
        CyclesPerTimer = cycles < 0 ? 0 : static_cast<int>(cycles);
        break;
    }
    case ParameterMultiTap:
    case ParameterSixButtonPad:
        PCEngine_SetPadParameter(id, value);
        break;
    case ParameterADPCM:
        PCEngine_SetCDROMParameter(id, value);
        break;
    default:
        if (id >= ParameterSoundChannelFirst && id <= ParameterSoundChannelLast) PCEngine_SetSoundParameter(id, value);
        break;
    }
}
