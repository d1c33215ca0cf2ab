// The Game Boy machine's frame: the entry points the core calls, the timer
// slice that drives every component, the divider and timer registers, the
// interrupt sources polled at each slice end, the per-frame work and the I/O
// dispatch of FE00-FFFF.
//
// Time: a slice is CyclesPerTimer processor clocks (36, 72 at double speed).
// At each slice end the sources are asked in the order joypad, serial,
// timer, LCD status, vertical blank; the LCD advances one tick (12 a line,
// 154 lines a frame), and at line 144 tick 2 the vertical-blank source runs
// the per-frame work. The divider and timer count their rates against
// 110,880 slices an emulated second.
//
// State file: see gameboy_internal.h for the section table.
#include <algorithm>
#include <cassert>
#include <cstdint>

#include "gameboy_internal.h"

namespace gameboy {

int GAMEBOY_EmulationMode = 0;
int GAMEBOY_Cycles = 1;
int divider = 0;
int timer = 0;
int SlicesWithoutFrameCall = 0;

namespace {

constexpr uint32_t DIV = 0x104;   // offsets in the I/O byte area
constexpr uint32_t TIMA = 0x105;
constexpr uint32_t TMA = 0x106;
constexpr uint32_t TAC = 0x107;
constexpr int DividerRate = 16384;

constexpr uint32_t CPUSectionSize = 11 + 2 + 2 + 1 + 3 * 2 + 6 + 3;
constexpr uint32_t PadSectionSize = 11 + 1 + 4 + 4 + 1 + 1;
constexpr uint32_t MachineFieldsSize = 36 + 4 + 4 + IOAreaSize;
static_assert(CPUSectionSize == 31 && PadSectionSize == 22 && MachineFieldsSize == 556);

// Timer steps per emulated second by TAC bits 0-1.
constexpr int TimerRate(int select) {
    switch (select & 3) {
    case 0: return 4096;
    case 1: return 262144;
    case 2: return 65536;
    default: return 16384;
    }
}
static_assert(TimerRate(0) == 4096 && TimerRate(1) == 262144 && TimerRate(3) == 16384);

inline uint8_t* IOArea() { return InternalRAM + IOAreaOffset; }

[[nodiscard]] bool TagAt(uint32_t offset, const char* tag) {
    return SeekFileImage(static_cast<long>(offset), 0) == 0 && CheckTag(tag) == 0;
}

[[nodiscard]] bool SeekTo(uint32_t offset) { return SeekFileImage(static_cast<long>(offset), 0) == 0; }

int32_t LittleInt(const uint8_t* bytes) {
    return static_cast<int32_t>(bytes[0] | (bytes[1] << 8) | (bytes[2] << 16) | (static_cast<uint32_t>(bytes[3]) << 24));
}

}  // namespace

// ---- Interrupt sources ---------------------------------------------------------
int GAMEBOY_InterruptRequest1() { return GAMEBOY_VDispInterrupt() != 0 ? -1 : 0; }
int GAMEBOY_InterruptRequest2() { return GAMEBOY_LCDInterrupt() != 0 ? -1 : 0; }
int GAMEBOY_InterruptRequest3() { return GAMEBOY_TimerInterrupt() != 0 ? -1 : 0; }
int GAMEBOY_InterruptRequest4() { return GAMEBOY_SIOInterrupt() != 0 ? -1 : 0; }
int GAMEBOY_InterruptRequest5() { return 0; }   // the joypad interrupt is never requested

void GAMEBOY_EndSlice() {
    ++SlicesWithoutFrameCall;
    uint8_t request = 0;
    if (GAMEBOY_InterruptRequest5() != 0) request |= InterruptJoypad;
    if (GAMEBOY_InterruptRequest4() != 0) request |= InterruptSerial;
    if (GAMEBOY_InterruptRequest3() != 0) request |= InterruptTimer;
    if (GAMEBOY_InterruptRequest2() != 0) request |= InterruptLCD;
    if (GAMEBOY_InterruptRequest1() != 0) request |= InterruptVBlank;
    InterruptRequestRegister = static_cast<uint8_t>(InterruptRequestRegister | request);
    // A program that keeps writing the line register never reaches line 144:
    // the host still gets its frame call once a frame's worth of slices has
    // passed without one (the picture, requests and quitting depend on it).
    if (SlicesWithoutFrameCall >= SlicesPerLine * LinesPerFrame) (void)GAMEBOY_Callback();
    // The overshoot of the last instruction is carried into the new slice.
    Cycles += CyclesPerTimer;
}

// ---- Event scheduling --------------------------------------------------------------
// Most slice ends only count: the divider and the timer step, the LCD moves
// one tick. Those are put off while the processor runs and done in one go
// when the processor reaches an I/O register, or at the next event: a slice
// end at which an interrupt is requested, the frame call comes (or its
// stand-in), the LCD draws the visible lines or runs an H-blank transfer.
int QuietSlices = 0;

namespace {

constexpr int SlicesPerFrame = SlicesPerLine * LinesPerFrame;

// Slice ends from now to the next event, 1 ... 1,848.
int SlicesToNextEvent() {
    if (SerialInterrupt != 0) return 1;
    int slices = SlicesPerFrame - SlicesWithoutFrameCall;
    const uint8_t* io = IOArea();
    if ((io[TAC] & 4) != 0) {
        // The slice end whose step takes TIMA past 255.
        const int rate = TimerRate(io[TAC]) * GAMEBOY_Cycles;
        const int needed = (256 - io[TIMA]) * SlicesPerSecond - timer;
        slices = std::min(slices, (needed + rate - 1) / rate);
    }
    return std::min(slices, GAMEBOY_VideoSlicesToEvent());
}

// The work of `slices` slice ends at which nothing is requested and no frame
// call comes: the divider and the timer count, the LCD ticks.
void RunQuietSlices(int slices) {
    if (slices <= 0) return;
    SlicesWithoutFrameCall += slices;
    assert(SlicesWithoutFrameCall < SlicesPerFrame);
    uint8_t* io = IOArea();
    const int dividerSum = divider + DividerRate * GAMEBOY_Cycles * slices;
    io[DIV] = static_cast<uint8_t>(io[DIV] + dividerSum / SlicesPerSecond);
    divider = dividerSum % SlicesPerSecond;
    if ((io[TAC] & 4) != 0) {
        const int timerSum = timer + TimerRate(io[TAC]) * GAMEBOY_Cycles * slices;
        assert(io[TIMA] + timerSum / SlicesPerSecond <= 255);
        io[TIMA] = static_cast<uint8_t>(io[TIMA] + timerSum / SlicesPerSecond);
        timer = timerSum % SlicesPerSecond;
    }
    GAMEBOY_RunQuietTicks(slices);
}

// The coming slice ends planned from the current slice, whose budget left
// is `slice`.
void PlanFrom(int slice) {
    QuietSlices = SlicesToNextEvent() - 1;
    Cycles = slice + CyclesPerTimer * QuietSlices;
}

}  // namespace

// A quiet slice end m (counted back from the event, 1 ... QuietSlices) has
// passed once the budget is below m slices.
void GAMEBOY_CatchUp() {
    if (QuietSlices == 0 || Cycles >= CyclesPerTimer * QuietSlices) return;
    const int ahead = Cycles / CyclesPerTimer;
    RunQuietSlices(QuietSlices - ahead);
    QuietSlices = ahead;
}

void GAMEBOY_Reschedule() { PlanFrom(Cycles - CyclesPerTimer * QuietSlices); }

void GAMEBOY_PlanNextSliceEnd() {
    GAMEBOY_CatchUp();
    Cycles -= CyclesPerTimer * QuietSlices;
    QuietSlices = 0;
}

void GAMEBOY_RunEvent() {
    RunQuietSlices(QuietSlices);
    QuietSlices = 0;
    GAMEBOY_EndSlice();
    PlanFrom(Cycles);
}

// One slice of the divider and the timer counter.
int GAMEBOY_TimerInterrupt() {
    uint8_t* io = IOArea();
    divider += DividerRate * GAMEBOY_Cycles;
    while (divider >= SlicesPerSecond) {
        divider -= SlicesPerSecond;
        io[DIV] = static_cast<uint8_t>(io[DIV] + 1);
    }
    if ((io[TAC] & 4) == 0) return 0;
    timer += TimerRate(io[TAC]) * GAMEBOY_Cycles;
    int due = 0;
    while (timer >= SlicesPerSecond) {
        timer -= SlicesPerSecond;
        io[TIMA] = static_cast<uint8_t>(io[TIMA] + 1);
        if (io[TIMA] == 0) {
            io[TIMA] = io[TMA];
            due = -1;
        }
    }
    return due;
}

int GAMEBOY_Callback() {
    SlicesWithoutFrameCall = 0;
    if (GAMEBOY_EmulationMode & ModeLargeFrame) {
        InternalCallback(256, 224);
    } else {
        InternalCallback(160, 144);
    }
    GAMEBOY_SoundMixing();
    GAMEBOY_IncrementTimer();
    return 0;
}

// ---- I/O dispatch -------------------------------------------------------------------
int GAMEBOY_ReadIO(uint32_t address) {
    address &= 0xFFFF;
    if (address < 0xFE00) return 0;
    if (address <= 0xFE9F) return GAMEBOY_ReadVideo(static_cast<int>(address)) & 0xFF;
    if (address <= 0xFEFF) return IOArea()[address - 0xFE00];
    if (address == 0xFF00) return GAMEBOY_ReadPad() & 0xFF;
    if (address == 0xFF01 || address == 0xFF02) return GAMEBOY_ReadSIO(address) & 0xFF;
    if (address <= 0xFF0E) return IOArea()[address - 0xFE00];
    if (address == 0xFF0F) return GAMEBOY_ReadInterrupt(address) & 0xFF;
    if (address <= 0xFF3F) return GAMEBOY_ReadSound(address) & 0xFF;
    if (address == 0xFF4D) return GAMEBOY_ReadCPU(address) & 0xFF;
    if (address == 0xFF56) return GAMEBOY_ReadSIO(address) & 0xFF;
    if (address <= 0xFF6F) return GAMEBOY_ReadVideo(static_cast<int>(address)) & 0xFF;
    if (address == 0xFF70) return GAMEBOY_ReadMemoryControler() & 0xFF;
    if (address == 0xFFFF) return GAMEBOY_ReadInterrupt(address) & 0xFF;
    return IOArea()[address - 0xFE00];
}

int GAMEBOY_WriteIO(uint32_t address, uint32_t value) {
    address &= 0xFFFF;
    value &= 0xFF;
    if (address < 0xFE00) return 0;
    IOArea()[address - 0xFE00] = static_cast<uint8_t>(value);
    if (address <= 0xFE9F) {
        GAMEBOY_WriteVideo(address, value);
    } else if (address <= 0xFEFF) {
        // stored only
    } else if (address == 0xFF00) {
        GAMEBOY_WritePad(address, value);
    } else if (address == 0xFF01 || address == 0xFF02) {
        GAMEBOY_WriteSIO(address, value);
    } else if (address <= 0xFF0E) {
        // DIV, TIMA, TMA and TAC live in the stored bytes; a DIV write stores
        // the value and does not clear the divider.
    } else if (address == 0xFF0F) {
        GAMEBOY_WriteInterrupt(address, value);
    } else if (address <= 0xFF3F) {
        GAMEBOY_WriteSound(address, value);
    } else if (address == 0xFF4D) {
        GAMEBOY_WriteCPU(address, value);
    } else if (address == 0xFF56) {
        GAMEBOY_WriteSIO(address, value);
    } else if (address <= 0xFF6F) {
        GAMEBOY_WriteVideo(address, value);
    } else if (address == 0xFF70) {
        GAMEBOY_WriteMemoryControler(address, value);
    } else if (address == 0xFFFF) {
        GAMEBOY_WriteInterrupt(address, value);
    }
    return 0;
}

}  // namespace gameboy

using namespace gameboy;

// ---- Entry points ---------------------------------------------------------------------
int GAMEBOY_Init() {
    GAMEBOY_EmulationMode = 0;
    GAMEBOY_Cycles = 1;
    // A new machine starts its accumulators at 0, as in a fresh process; a
    // reset keeps them.
    divider = 0;
    timer = 0;
    SlicesWithoutFrameCall = 0;
    if (GAMEBOY_InitMemory() != 0 || GAMEBOY_InitVideo() != 0 || GAMEBOY_InitSound() != 0 ||
        GAMEBOY_InitPad() != 0) {
        GAMEBOY_Trash();
        return -1;
    }
    SetBlock(InternalRAM + IOAreaOffset, 0, IOAreaSize);
    GAMEBOY_ResetCPU();
    GAMEBOY_KeepBatteryFile();
    return 0;
}

int GAMEBOY_Execute() {
    GAMEBOY_EmulateCPU();
    return 0;
}

int GAMEBOY_Reset() {
    SlicesWithoutFrameCall = 0;
    GAMEBOY_ResetMemory();
    GAMEBOY_ResetVideo();
    GAMEBOY_ResetSound();
    GAMEBOY_ResetPad();
    GAMEBOY_ResetCPU();
    return 0;
}

int GAMEBOY_Trash() {
    GAMEBOY_TrashPad();
    GAMEBOY_TrashSound();
    GAMEBOY_TrashVideo();
    GAMEBOY_TrashMemory();
    return 0;
}

int GAMEBOY_Save() {
    if (SaveTag(GameBoyStateVersion) != 0) return -1;
    if (SaveInt(static_cast<uint32_t>(GAMEBOY_EmulationMode)) != 0 ||
        SaveInt(static_cast<uint32_t>(GAMEBOY_Cycles)) != 0 || SaveBlock(InternalRAM + IOAreaOffset, IOAreaSize) != 0) {
        return -1;
    }
    if (GAMEBOY_SaveCPU() != 0 || GAMEBOY_SaveMemory() != 0 || GAMEBOY_SaveVideo() != 0 ||
        GAMEBOY_SaveSound() != 0 || GAMEBOY_SavePad() != 0) {
        return -1;
    }
    return 0;
}

// Loads a state with nothing applied unless the whole file checks out: the
// length and every section tag are checked first; the machine fields and the
// processor, memory and pad sections are read into temporaries and checked;
// the sound and then the picture section (each checks its own values and
// changes nothing unless they hold) are loaded before the temporaries are
// committed. A failure leaves the machine as it was.
int GAMEBOY_Load() {
    if (CheckTag(GameBoyStateVersion) != 0) return -1;
    uint8_t fields[8];
    if (LoadBlock(fields, sizeof(fields)) != 0) return -1;
    const int32_t mode = LittleInt(fields);
    const int32_t speed = LittleInt(fields + 4);
    if (mode < 0 || mode > 7 || (speed != 1 && speed != 2)) return -1;
    uint8_t io[IOAreaSize];
    if (LoadBlock(io, IOAreaSize) != 0) return -1;

    const uint32_t cpuOffset = GetImagePointer();
    const uint32_t memoryOffset = cpuOffset + CPUSectionSize;
    const uint32_t videoOffset = memoryOffset + GAMEBOY_MemorySectionSize();
    const uint32_t soundOffset = videoOffset + VideoSectionSize;
    const uint32_t padOffset = soundOffset + SoundSectionSize;
    const uint32_t endOffset = padOffset + PadSectionSize;
    if (GetImageSize() < endOffset || !TagAt(videoOffset, "GAMEBOY Video") || !TagAt(soundOffset, "GAMEBOY Sound") ||
        !SeekTo(cpuOffset)) {
        return -1;
    }
    const bool read = GAMEBOY_LoadCPU() == 0 && GAMEBOY_LoadMemory() == 0 && SeekTo(padOffset) &&
                      GAMEBOY_LoadPad() == 0 && SeekTo(soundOffset) && GAMEBOY_LoadSound() == 0;
    if (!read) {
        GAMEBOY_DiscardLoadedMemory();
        return -1;
    }
    if (!SeekTo(videoOffset) || GAMEBOY_LoadVideo() != 0) {
        // Not reached with a checked tag and length (see gameboy_internal.h).
        GAMEBOY_DiscardLoadedMemory();
        return -1;
    }
    GAMEBOY_EmulationMode = mode;
    GAMEBOY_Cycles = speed;
    gameboy::CyclesPerTimer = NormalSpeedSlice * speed;
    CopyBlock(InternalRAM + IOAreaOffset, io, IOAreaSize);
    GAMEBOY_CommitCPU();
    GAMEBOY_CommitMemory();
    GAMEBOY_CommitPad();
    // The next frame call is at most a frame away from the loaded line.
    SlicesWithoutFrameCall = 0;
    // The reads end at the pad section's end.
    (void)SeekTo(endOffset);
    return 0;
}

int GAMEBOY_GetParameter(int id) {
    if (id >= 31 && id <= 36) return GAMEBOY_GetMemoryParameter(id);
    if (id >= 38 && id <= 42) return GAMEBOY_GetSoundParameter(id);
    return 0;
}

void GAMEBOY_SetParameter(int id, int value) {
    if (id >= 31 && id <= 36) {
        GAMEBOY_SetMemoryParameter(id, value);
    } else if (id >= 38 && id <= 42) {
        GAMEBOY_SetSoundParameter(id, value);
    }
}
