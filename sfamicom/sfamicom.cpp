// Super Famicom machine glue: the entry points the core calls, the I/O
// dispatch of 0x2000-0x5FFF, the multiply and divide ports and the two line
// hooks of the processor loop.
//
// State file body (all sections written and checked in this order):
//   version tag "VESK SUPERFAMICOM State File Version 0.27"    41 bytes
//   "SUPER FAMICOM CPU"    tag + A X Y S PC P IRQ (16 bits)    31 bytes
//   "SUPER FAMICOM Memory" tag                                 20 bytes
//   "SUPER FAMICOM Video"  tag                                 19 bytes
//   "SUPER FAMICOM Sound"  tag                                 19 bytes
//   "SUPER FAMICOM Pad"    tag                                 17 bytes
//   the trailing sections of sfstate.cpp (memory, video, DMA, I/O, the
//   processor's other registers), absent from files written before them.

#include "sfamicom_internal.h"

namespace sfamicom {

namespace {

// I/O registers the glue computes itself.
enum IORegister : uint32_t {
    RegisterNMITIMEN = 0x4200,   // bit 7: NMI at vertical blanking
    RegisterWRMPYA = 0x4202,
    RegisterWRMPYB = 0x4203,     // a write starts the multiply
    RegisterWRDIVL = 0x4204,
    RegisterWRDIVH = 0x4205,
    RegisterWRDIVB = 0x4206,     // a write starts the divide
    RegisterRDNMI = 0x4210,
    RegisterRDDIVL = 0x4214,
    RegisterRDDIVH = 0x4215,
    RegisterRDMPYL = 0x4216,
    RegisterRDMPYH = 0x4217,
};

constexpr uint32_t CPUSectionSize = 17 + 7 * 2;
constexpr const char* MemorySectionTag = "SUPER FAMICOM Memory";
constexpr const char* VideoSectionTag = "SUPER FAMICOM Video";
constexpr const char* SoundSectionTag = "SUPER FAMICOM Sound";
constexpr const char* PadSectionTag = "SUPER FAMICOM Pad";

constexpr uint32_t TagLength(const char* tag) {
    uint32_t length = 0;
    while (tag[length] != '\0') ++length;
    return length;
}

static_assert(TagLength(SuperFamicomStateVersion) == 41);
static_assert(TagLength(SuperFamicomStateVersion) + CPUSectionSize + TagLength(MemorySectionTag) +
                  TagLength(VideoSectionTag) + TagLength(SoundSectionTag) + TagLength(PadSectionTag) ==
              BaseStateSize);

void Multiply() {
    const uint32_t product = static_cast<uint32_t>(IOByte(RegisterWRMPYA)) * IOByte(RegisterWRMPYB);
    IOByte(RegisterRDMPYL) = static_cast<uint8_t>(product);
    IOByte(RegisterRDMPYH) = static_cast<uint8_t>(product >> 8);
}

void Divide() {
    const uint32_t dividend = IOByte(RegisterWRDIVL) | (static_cast<uint32_t>(IOByte(RegisterWRDIVH)) << 8);
    const uint32_t divisor = IOByte(RegisterWRDIVB);
    uint32_t quotient = 0xFFFF;
    uint32_t remainder = dividend;
    if (divisor != 0) {
        quotient = dividend / divisor;
        remainder = dividend % divisor;
    }
    IOByte(RegisterRDDIVL) = static_cast<uint8_t>(quotient);
    IOByte(RegisterRDDIVH) = static_cast<uint8_t>(quotient >> 8);
    IOByte(RegisterRDMPYL) = static_cast<uint8_t>(remainder);
    IOByte(RegisterRDMPYH) = static_cast<uint8_t>(remainder >> 8);
}

}  // namespace

int SUPERFAMICOM_ReadIO(uint32_t address) {
    const uint32_t a = address & 0xFFFF;
    if (a < 0x2000 || a > 0x5FFF) return 0;   // not an I/O address; never reached through the map
    if (a == RegisterRDNMI) return SUPERFAMICOM_ReadVideo(a) & 0xFF;
    if (a >= 0x2100 && a <= 0x213F) return SUPERFAMICOM_ReadVideo(a) & 0xFF;
    if (a >= 0x2140 && a <= 0x217F) return SUPERFAMICOM_ReadSound(a) & 0xFF;
    if (a >= 0x4218 && a <= 0x421F) return SUPERFAMICOM_ReadPad(a) & 0xFF;
    if (a >= 0x4300 && a <= 0x437F) return SUPERFAMICOM_ReadDMA(a) & 0xFF;
    return IOByte(a);
}

int SUPERFAMICOM_WriteIO(uint32_t address, uint32_t value) {
    const uint32_t a = address & 0xFFFF;
    if (a < 0x2000 || a > 0x5FFF) return 0;
    const uint8_t v = static_cast<uint8_t>(value);
    IOByte(a) = v;
    if (a <= 0x3FFF) {
        if (a >= 0x2100 && a <= 0x213F) {
            SUPERFAMICOM_WriteVideo(a, v);
        } else if (a >= 0x2140 && a <= 0x217F) {
            SUPERFAMICOM_WriteSound(a, v);
        }
        return 0;
    }
    if (a == RegisterWRMPYB) Multiply();
    if (a == RegisterWRDIVB) Divide();
    if (a >= 0x4300 && a <= 0x437F) SUPERFAMICOM_WriteDMA(a, v);
    return 0;
}

int SUPERFAMICOM_InterruptRequest() { return SUPERFAMICOM_RasterInterrupt(); }

int SUPERFAMICOM_NonMaskableInterrupt() { return SUPERFAMICOM_VDispInterrupt(); }

int SUPERFAMICOM_Callback() {
    (void)InternalCallback(256, 240);
    return 0;
}

}  // namespace sfamicom

using namespace sfamicom;

int SUPERFAMICOM_Init() {
    if (SUPERFAMICOM_InitMemory() != 0 || SUPERFAMICOM_InitVideo() != 0 || SUPERFAMICOM_InitSound() != 0 ||
        SUPERFAMICOM_InitPad() != 0) {
        SUPERFAMICOM_Trash();
        return -1;
    }
    SUPERFAMICOM_KeepBatteryFile();
    SUPERFAMICOM_ResetCPU();
    return 0;
}

int SUPERFAMICOM_Execute() {
    SUPERFAMICOM_EmulateCPU();
    return 0;
}

int SUPERFAMICOM_Reset() {
    SUPERFAMICOM_ResetMemory();
    SUPERFAMICOM_ResetVideo();
    SUPERFAMICOM_ResetSound();
    SUPERFAMICOM_ResetPad();
    SUPERFAMICOM_ResetCPU();
    return 0;
}

// Every section is read and checked before anything is applied, so a short
// or damaged file leaves the running machine as it was. A file that ends
// after the pad tag sets the processor registers only.
int SUPERFAMICOM_Load() {
    if (CheckTag(SuperFamicomStateVersion) != 0) return -1;
    CPUState cpu;
    if (ReadCPUSection(cpu) != 0) return -1;
    if (SUPERFAMICOM_LoadMemory() != 0 || SUPERFAMICOM_LoadVideo() != 0 || SUPERFAMICOM_LoadSound() != 0 ||
        SUPERFAMICOM_LoadPad() != 0 || ImageShortRead()) {
        return -1;
    }
    const bool trailing = GetImagePointer() < GetImageSize();
    if (trailing && SUPERFAMICOM_ReadTrailingSections(cpu) != 0) return -1;
    CommitCPU(cpu);
    if (trailing) SUPERFAMICOM_CommitTrailingSections();
    return 0;
}

int SUPERFAMICOM_Save() {
    if (SaveTag(SuperFamicomStateVersion) != 0) return -1;
    if (SUPERFAMICOM_SaveCPU() != 0) return -1;
    if (SUPERFAMICOM_SaveMemory() != 0 || SUPERFAMICOM_SaveVideo() != 0 || SUPERFAMICOM_SaveSound() != 0 ||
        SUPERFAMICOM_SavePad() != 0 || SUPERFAMICOM_SaveTrailingSections() != 0) {
        return -1;
    }
    return 0;
}

int SUPERFAMICOM_Trash() {
    SUPERFAMICOM_TrashPad();
    SUPERFAMICOM_TrashVideo();
    SUPERFAMICOM_TrashSound();
    SUPERFAMICOM_TrashMemory();
    return 0;
}

int SUPERFAMICOM_GetParameter(int id) {
    if (id >= 47 && id <= 54) return SUPERFAMICOM_GetSoundParameter(id);
    return 0;
}

void SUPERFAMICOM_SetParameter(int id, int value) {
    if (id >= 47 && id <= 54) SUPERFAMICOM_SetSoundParameter(id, value);
}
