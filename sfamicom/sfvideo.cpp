// Super Famicom picture processor: VRAM, OAM and CGRAM behind the registers
// 0x2100-0x213F, general DMA (0x4300-0x437F), and a line renderer that draws
// background layer 1 (8x8 tiles of 16 colours, 64x32 map) and 8x8 sprites
// into an 8-bit buffer of 400 x 400 bytes. Picture row y is buffer row y,
// picture column x is buffer column x + 16.
//
// Line ticks: a frame is 321 ticks (lines 0-320). Each tick draws the lines
// due since the last one with the registers of that moment; the tick that
// reaches line 256 starts vertical blanking, hands the frame to the host and
// raises the NMI. In a frame the conversion will drop, nothing is drawn.
//
// Not drawn: layers 2-4, screen modes, windows, colour math, mosaic,
// brightness, forced blanking, sprite flips, sizes and priorities, HDMA.

#include <algorithm>
#include <array>
#include <bit>
#include <cstring>

#include "vesk/screen.h"

#include "sfamicom_internal.h"

namespace sfamicom {

uint8_t* VRAM = nullptr;
uint8_t* OAM = nullptr;
// Holds palette indices rather than colours. SUPERFAMICOM_MakeImage looks them up in CGRAM when
// the frame is converted, so a colour changed halfway down the picture applies to all of it.
uint8_t* BG1Buf = nullptr;
uint16_t CGRAM[256];
// The 8-bit width matters: stepping past entry 255 wraps to 0, so CGRAM cannot be indexed outside
// its 256 entries.
uint8_t CGAddressRegister = 0;
// 0 while the next CGRAM access takes the low byte of an entry, 1 while it takes the high byte.
// Reads and writes share this flag.
uint8_t CGAddressHigh = 0;
uint16_t OAMAddressRegister = 0;
uint16_t OBJNameAddress = 0;
uint16_t OBJNameSelect = 0;
// Counted in 16-bit words, like BGNameAddress; WriteBGBuf8_16 doubles both to reach VRAM bytes.
// The two sprite addresses above are byte addresses already.
uint16_t BGScreenAddress[4];
uint16_t BGNameAddress[4];
uint16_t BGXScroll[4];
uint16_t BGYScroll[4];
uint16_t VRAMControlRegister = 0;
uint16_t VRAMAddressIncrement = 1;
// Counts words: the low byte of a word lies at twice this value in VRAM and the high byte one
// further.
uint16_t VRAMAddressRegister = 0;
int16_t Matrix[6];
uint8_t VerticalScanlineHigh = 0;
uint8_t DMAControlRegister[8];
uint8_t DMADestinationRegister[8];
uint32_t DMASourceRegister[8];
uint16_t DMALengthRegister[8];
uint8_t DMALineRegister[8];
int RasterLine = 0;
// Copy of RasterLine taken before the wrap at the end of a frame.
int PresentRasterLine = 0;
// First line still to be drawn, not the last one drawn. It holds NoMoreLines from the start of
// vertical blanking until the frame wraps.
int LastRasterLine = 0;
int Frames = 0;
int ScreenTop = 0;
int ScreenLeft = 0;
int ScreenWidth = 256;
int ScreenHeight = 240;

namespace {

constexpr uint32_t BufferBytes = static_cast<uint32_t>(BufferPitch) * BufferRows;
static_assert(BufferBytes == 160000);
// Works as a modulo only while VRAMSize is a power of two. The VRAM accesses by registers and
// renderers rely on it to stay inside the buffer.
constexpr uint32_t VRAMMask = VRAMSize - 1;

constexpr uint32_t RegisterNMITIMEN = 0x4200;
constexpr uint32_t RegisterRDNMI = 0x4210;
constexpr uint32_t RegisterHVBJOY = 0x4212;

// A DMA runs to its end inside the register write that starts it. A transfer
// that reaches the DMA registers themselves (video to memory at 0x43x6)
// would start another inside it, and so on without bound; such a write is
// only stored.
bool DMARunning = false;

// The DMA's side of the A bus.
uint8_t ReadBusByte(uint32_t address) {
    return ReadMappedByte(address, [](uint32_t at) { return static_cast<uint8_t>(SUPERFAMICOM_ReadIO(at & 0xFFFF)); });
}
void WriteBusByte(uint32_t address, uint8_t value) {
    WriteMappedByte(address, value, [](uint32_t at, uint8_t byte) { (void)SUPERFAMICOM_WriteIO(at & 0xFFFF, byte); });
}

// Folds the register itself, not just the index, so the increment the callers do afterwards goes
// on from the folded address.
uint8_t& OAMByte() {
    if (OAMAddressRegister >= OAMSize) OAMAddressRegister = static_cast<uint16_t>(OAMAddressRegister % OAMSize);
    return OAM[OAMAddressRegister];
}

// Latch written low byte first, high byte second: hi * 256 + lo.
uint16_t Latch(uint16_t old, uint32_t value) {
    // Each write moves the previous byte down and puts the new one on top. From 0, writing 0x34
    // gives 0x3400 and then 0x12 gives 0x1234, so the value is complete only after the second
    // write.
    return static_cast<uint16_t>(((value & 0xFF) << 8) | (old >> 8));
}

// A plane byte spread over eight bytes, one per pixel, leftmost pixel (bit
// 7) in the byte at the lowest address: the four planes of a tile row,
// shifted into bits 0-3 and or-ed, are the row's eight pixels at once.
constexpr uint64_t SpreadPlane(uint32_t plane) {
    uint64_t spread = 0;
    for (int k = 0; k < 8; ++k) {
        const uint64_t bit = (plane >> (7 - k)) & 1;
        const int byte = std::endian::native == std::endian::little ? k : 7 - k;
        spread |= bit << (8 * byte);
    }
    return spread;
}
constexpr auto MakePlaneSpreads() {
    std::array<uint64_t, 256> table{};
    for (uint32_t plane = 0; plane < 256; ++plane) table[plane] = SpreadPlane(plane);
    return table;
}
constexpr std::array<uint64_t, 256> PlaneSpreads = MakePlaneSpreads();
static_assert(std::endian::native != std::endian::little ||
              (PlaneSpreads[0x80] == 0x01 && PlaneSpreads[0x01] == 0x0100000000000000u &&
               PlaneSpreads[0xFF] == 0x0101010101010101u && PlaneSpreads[0xA0] == 0x0000000000010001u &&
               PlaneSpreads[0x41] == 0x0100000000000100u));
constexpr uint64_t EveryByte = 0x0101010101010101u;

// A little-endian VRAM word at an even byte address (so it never wraps).
// The line loops pass VRAM in a local: through the global, every byte they
// store would make the compiler load the pointer again.
inline uint32_t VRAMWord(const uint8_t* vram, uint32_t address) {
    const uint8_t* p = vram + (address & (VRAMMask & ~1u));
    return p[0] | static_cast<uint32_t>(p[1]) << 8;
}

// The eight pixels (0-15) of the row whose plane bytes are at p, p + 1,
// p + 16 and p + 17 (p even, as every row address is), and the mask of its
// nonzero pixels (0xFF bytes).
struct TileRow {
    uint64_t pixels;
    uint64_t opaque;
};
inline uint64_t RowPixels(uint32_t planes01, uint32_t planes23) {
    return PlaneSpreads[planes01 & 0xFF] | PlaneSpreads[planes01 >> 8] << 1 | PlaneSpreads[planes23 & 0xFF] << 2 |
           PlaneSpreads[planes23 >> 8] << 3;
}
inline TileRow ReadTileRow(const uint8_t* vram, uint32_t p) {
    const uint32_t planes01 = VRAMWord(vram, p), planes23 = VRAMWord(vram, p + 16);
    return {RowPixels(planes01, planes23),
            PlaneSpreads[(planes01 | planes01 >> 8 | planes23 | planes23 >> 8) & 0xFF] * 0xFF};
}
// The pixels alone, for layer 1, which is never transparent.
inline uint64_t ReadTilePixels(const uint8_t* vram, uint32_t p) {
    return RowPixels(VRAMWord(vram, p), VRAMWord(vram, p + 16));
}

inline void Store8(uint8_t* out, uint64_t value) { std::memcpy(out, &value, sizeof(value)); }
inline uint64_t Load8(const uint8_t* in) {
    uint64_t value;
    std::memcpy(&value, in, sizeof(value));
    return value;
}

// The sprite entries whose eight lines cover each line (bit e of the two
// words: entry e), in entry order when read from bit 0 up. Only the y bytes
// decide; they are gathered again before a draw after one of them changed.
constexpr int SpriteLineCount = 255 + 8;
uint64_t SpriteLines[SpriteLineCount][2];
bool SpriteLinesStale = true;

}  // namespace

void SpriteTableChanged() { SpriteLinesStale = true; }

namespace {

void GatherSpriteLines() {
    std::memset(SpriteLines, 0, sizeof(SpriteLines));
    for (int entry = 0; entry < 128; ++entry) {
        const int y = OAM[entry * 4 + 1];
        for (int j = y; j < y + 8; ++j) SpriteLines[j][entry >> 6] |= uint64_t{1} << (entry & 63);
    }
    SpriteLinesStale = false;
}

// Draws the lines due up to `last` when the coming frame will be shown.
void DrawDueLines(int last) {
    // A dropped frame leaves LastRasterLine alone, which does no harm because the wrap sets it
    // back to 0.
    if (FrameWillBeDropped(Frames) || LastRasterLine > last) return;
    // The background must come first: it overwrites every picture pixel of its lines, and the
    // sprites are then laid over it.
    WriteBGBuf8_16(LastRasterLine, last);
    WriteSPBuf(LastRasterLine, last);
    LastRasterLine = last + 1;
}

}  // namespace

int SUPERFAMICOM_InitVideo() {
    SUPERFAMICOM_TrashVideo();
    VRAM = static_cast<uint8_t*>(AllocateMemory(VRAMSize));
    if (VRAM == nullptr) return -1;
    OAM = static_cast<uint8_t*>(AllocateMemory(OAMAllocation));
    if (OAM == nullptr) return -1;
    BG1Buf = static_cast<uint8_t*>(AllocateMemory(BufferBytes));
    if (BG1Buf == nullptr) return -1;
    DMARunning = false;
    SUPERFAMICOM_ResetVideo();
    // What a reset keeps starts afresh in a new machine, so that nothing of a
    // game built before (its palette, its line counter) carries over.
    std::memset(CGRAM, 0, sizeof CGRAM);
    OAMAddressRegister = 0;
    OBJNameAddress = 0;
    OBJNameSelect = 0;
    VRAMControlRegister = 0;
    VRAMAddressIncrement = 1;
    VRAMAddressRegister = 0;
    for (int16_t& element : Matrix) element = 0;
    RasterLine = 0;
    PresentRasterLine = 0;
    LastRasterLine = 0;
    Frames = 0;
    return 0;
}

void SUPERFAMICOM_ResetVideo() {
    if (VRAM != nullptr) std::memset(VRAM, 0, VRAMSize);
    if (OAM != nullptr) std::memset(OAM, 0, OAMAllocation);
    SpriteLinesStale = true;
    if (BG1Buf != nullptr) std::memset(BG1Buf, 0, BufferBytes);
    for (int layer = 0; layer < 4; ++layer) {
        BGScreenAddress[layer] = 0;
        BGNameAddress[layer] = 0;
        BGXScroll[layer] = 0;
        BGYScroll[layer] = 0;
    }
    CGAddressRegister = 0;
    CGAddressHigh = 0;
    VerticalScanlineHigh = 0;
    for (int channel = 0; channel < 8; ++channel) {
        DMAControlRegister[channel] = 0;
        DMADestinationRegister[channel] = 0;
        DMASourceRegister[channel] = 0;
        DMALengthRegister[channel] = 0;
        DMALineRegister[channel] = 0;
    }
}

void SUPERFAMICOM_TrashVideo() {
    SpriteLinesStale = true;
    FreeMemory(&VRAM);
    FreeMemory(&OAM);
    FreeMemory(&BG1Buf);
}

int SUPERFAMICOM_LoadVideo() { return CheckTag("SUPER FAMICOM Video"); }

int SUPERFAMICOM_SaveVideo() { return SaveTag("SUPER FAMICOM Video"); }

void SUPERFAMICOM_WriteVideo(uint32_t address, uint32_t value) {
    const uint32_t a = address & 0xFFFF;
    const uint8_t v = static_cast<uint8_t>(value);
    switch (a) {
    case 0x2101:
        OBJNameAddress = static_cast<uint16_t>((v & 3) * 0x4000);
        OBJNameSelect = static_cast<uint16_t>(((v >> 3) & 3) * 0x2000);
        break;
    case 0x2102:
        OAMAddressRegister = static_cast<uint16_t>(v * 2 + (OAMAddressRegister & 0x200));
        break;
    case 0x2103:
        OAMAddressRegister = static_cast<uint16_t>((v & 1) * 0x200 + (OAMAddressRegister & 0x1FE));
        break;
    case 0x2104: {
        uint8_t& byte = OAMByte();
        // A new y byte of the sprite table changes which lines the sprite covers.
        if (byte != v && OAMAddressRegister < 512 && (OAMAddressRegister & 3) == 1) SpriteLinesStale = true;
        byte = v;
        ++OAMAddressRegister;
        break;
    }
    case 0x2107:
    case 0x2108:
    case 0x2109:
    case 0x210A:
        BGScreenAddress[a - 0x2107] = static_cast<uint16_t>((v & 0xFC) * 256);
        break;
    case 0x210B:
        BGNameAddress[0] = static_cast<uint16_t>((v & 0x0F) * 0x1000);
        BGNameAddress[1] = static_cast<uint16_t>((v >> 4) * 0x1000);
        break;
    case 0x210C:
        BGNameAddress[2] = static_cast<uint16_t>((v & 0x0F) * 0x1000);
        BGNameAddress[3] = static_cast<uint16_t>((v >> 4) * 0x1000);
        break;
    case 0x210D:
    case 0x210F:
    case 0x2111:
    case 0x2113: {
        uint16_t& scroll = BGXScroll[(a - 0x210D) / 2];
        scroll = Latch(scroll, v);
        break;
    }
    case 0x210E:
    case 0x2110:
    case 0x2112:
    case 0x2114: {
        uint16_t& scroll = BGYScroll[(a - 0x210E) / 2];
        scroll = Latch(scroll, v);
        break;
    }
    case 0x2115:
        VRAMControlRegister = v;
        VRAMAddressIncrement = VRAMIncrementOf(v);
        break;
    case 0x2116:
        VRAMAddressRegister = static_cast<uint16_t>((VRAMAddressRegister & 0xFF00) | v);
        break;
    case 0x2117:
        VRAMAddressRegister = static_cast<uint16_t>((VRAMAddressRegister & 0x00FF) | (v << 8));
        break;
    case 0x2118:
        VRAM[(VRAMAddressRegister * 2u) & VRAMMask] = v;
        if ((VRAMControlRegister & 0x80) == 0) {
            VRAMAddressRegister = static_cast<uint16_t>(VRAMAddressRegister + VRAMAddressIncrement);
        }
        break;
    case 0x2119:
        VRAM[(VRAMAddressRegister * 2u + 1) & VRAMMask] = v;
        if ((VRAMControlRegister & 0x80) != 0) {
            VRAMAddressRegister = static_cast<uint16_t>(VRAMAddressRegister + VRAMAddressIncrement);
        }
        break;
    case 0x211B:
    case 0x211C: {
        int16_t& latch = Matrix[a - 0x211B];
        latch = static_cast<int16_t>(Latch(static_cast<uint16_t>(latch), v));
        // Signed 16 x 8 product of the first latch and the second's high byte.
        const int32_t product =
            static_cast<int32_t>(Matrix[0]) * static_cast<int8_t>(static_cast<uint16_t>(Matrix[1]) >> 8);
        const uint32_t bits = static_cast<uint32_t>(product);
        IOByte(0x2134) = static_cast<uint8_t>(bits);
        IOByte(0x2135) = static_cast<uint8_t>(bits >> 8);
        IOByte(0x2136) = static_cast<uint8_t>(bits >> 16);
        break;
    }
    case 0x2121:
        CGAddressRegister = v;
        CGAddressHigh = 0;
        break;
    case 0x2122: {
        uint16_t& entry = CGRAM[CGAddressRegister];
        if (CGAddressHigh == 0) {
            entry = static_cast<uint16_t>((entry & 0xFF00) | v);
            CGAddressHigh = 1;
        } else {
            entry = static_cast<uint16_t>((entry & 0x00FF) | (v << 8));
            CGAddressHigh = 0;
            ++CGAddressRegister;
        }
        break;
    }
    default:
        break;
    }
    IOByte(a) = v;
}

int SUPERFAMICOM_ReadVideo(uint32_t address) {
    const uint32_t a = address & 0xFFFF;
    switch (a) {
    case 0x2137:
        // Makes the next read of 0x213D return the low byte of the line again.
        VerticalScanlineHigh = 0;
        return 0;
    case 0x2138: {
        const uint8_t value = OAMByte();
        ++OAMAddressRegister;
        return value;
    }
    case 0x213B: {
        const uint16_t entry = CGRAM[CGAddressRegister];
        if (CGAddressHigh == 0) {
            CGAddressHigh = 1;
            return entry & 0xFF;
        }
        CGAddressHigh = 0;
        ++CGAddressRegister;
        return entry >> 8;
    }
    case 0x213D:
        if (VerticalScanlineHigh == 0) {
            VerticalScanlineHigh = 1;
            return RasterLine & 0xFF;
        }
        VerticalScanlineHigh = 0;
        return (RasterLine >> 8) & 1;
    case RegisterRDNMI: {
        // The caller gets the flag as it was and the read clears bit 7, so each vertical blanking
        // is reported once.
        const uint8_t value = IOByte(a);
        IOByte(a) = static_cast<uint8_t>(value & 0x7F);
        return value;
    }
    default:
        return IOByte(a);
    }
}

int SUPERFAMICOM_ReadDMA(uint32_t address) {
    const uint32_t a = address & 0xFFFF;
    // Address bits 4-6 give the channel and the low four bits the register: 0x4325 is the low
    // length byte of channel 2.
    const int channel = static_cast<int>((a >> 4) & 7);
    switch (a & 0xF) {
    case 0x0: return DMAControlRegister[channel];
    case 0x1: return DMADestinationRegister[channel];
    case 0x2: return DMASourceRegister[channel] & 0xFF;
    case 0x3: return (DMASourceRegister[channel] >> 8) & 0xFF;
    case 0x4: return (DMASourceRegister[channel] >> 16) & 0xFF;
    case 0x5: return DMALengthRegister[channel] & 0xFF;
    case 0x6: return DMALengthRegister[channel] >> 8;
    case 0xA: return DMALineRegister[channel];
    default: return IOByte(a);
    }
}

void SUPERFAMICOM_WriteDMA(uint32_t address, uint32_t value) {
    const uint32_t a = address & 0xFFFF;
    const int channel = static_cast<int>((a >> 4) & 7);
    const uint8_t v = static_cast<uint8_t>(value);
    switch (a & 0xF) {
    case 0x0:
        DMAControlRegister[channel] = v;
        break;
    case 0x1:
        DMADestinationRegister[channel] = v;
        break;
    case 0x2:
        DMASourceRegister[channel] = (DMASourceRegister[channel] & 0xFFFF00u) | v;
        break;
    case 0x3:
        DMASourceRegister[channel] = (DMASourceRegister[channel] & 0xFF00FFu) | (static_cast<uint32_t>(v) << 8);
        break;
    case 0x4:
        DMASourceRegister[channel] = (DMASourceRegister[channel] & 0x00FFFFu) | (static_cast<uint32_t>(v) << 16);
        break;
    case 0x5:
        DMALengthRegister[channel] = static_cast<uint16_t>((DMALengthRegister[channel] & 0xFF00) | v);
        break;
    case 0x6:
        DMALengthRegister[channel] = static_cast<uint16_t>((DMALengthRegister[channel] & 0x00FF) | (v << 8));
        // The high length byte starts the transfer, so control, destination, source and the low
        // length byte must be written before it.
        if (!DMARunning) ExecuteDMA(channel);
        break;
    case 0xA:
        DMALineRegister[channel] = v;
        break;
    default:
        break;
    }
    IOByte(a) = v;
}

void ExecuteDMA(int channel) {
    const uint8_t control = DMAControlRegister[channel];
    const uint32_t count = DMALengthRegister[channel] == 0 ? 0x10000u : DMALengthRegister[channel];
    // Bit 3 fixes the source address and wins over bit 4, which walks it
    // down: a fixed transfer of one zero byte is how programs clear VRAM.
    const uint32_t step = (control & 0x08) != 0 ? 0u : (control & 0x10) != 0 ? 0xFFFFFFFFu : 1u;
    const uint32_t d = DMADestinationRegister[channel];

    // B addresses of one group, and the number of whole groups.
    uint32_t group[4] = {d, 0, 0, 0};
    uint32_t groupSize = 1;
    switch (control & 7) {
    case 0:
    case 2:
        break;
    case 1:
        group[0] = d & 0xFE;
        group[1] = (d & 0xFE) + 1;
        groupSize = 2;
        break;
    case 3:
        group[0] = group[1] = d & 0xFC;
        group[2] = group[3] = (d & 0xFC) + 1;
        groupSize = 4;
        break;
    default:
        for (uint32_t i = 0; i < 4; ++i) group[i] = (d & 0xFC) + i;
        groupSize = 4;
        break;
    }
    const uint32_t groups = count / groupSize;

    DMARunning = true;
    uint32_t source = DMASourceRegister[channel] & 0xFFFFFF;
    const bool toMemory = (control & 0x80) != 0;
    for (uint32_t n = 0; n < groups; ++n) {
        for (uint32_t i = 0; i < groupSize; ++i) {
            const uint32_t target = 0x2100 + group[i];
            if (toMemory) {
                WriteBusByte(source, static_cast<uint8_t>(SUPERFAMICOM_ReadVideo(target)));
            } else {
                SUPERFAMICOM_WriteVideo(target, ReadBusByte(source));
            }
            source = (source + step) & 0xFFFFFF;
        }
    }
    DMASourceRegister[channel] = source;
    DMARunning = false;
}

int SUPERFAMICOM_RasterInterrupt() {
    ++RasterLine;
    PresentRasterLine = RasterLine;
    DrawDueLines(RasterLine);
    if (RasterLine > FrameLines - 1) {
        RasterLine = 0;
        LastRasterLine = 0;
        IOByte(RegisterHVBJOY) &= 0x7F;
    }
    return 0;
}

// Tells the caller whether to raise the NMI: -1 if bit 7 of 0x4200 allows it, otherwise 0. The
// flags in 0x4210 and 0x4212 are set either way, for programs that poll them.
int SUPERFAMICOM_VDispInterrupt() {
    if (RasterLine != VBlankLine) return 0;
    // Lines still due must be in the buffer before the callback, which may show the frame.
    DrawDueLines(PresentRasterLine);
    LastRasterLine = NoMoreLines;
    (void)SUPERFAMICOM_Callback();
    IOByte(RegisterRDNMI) |= 0x80;
    IOByte(RegisterHVBJOY) |= 0x80;
    return (IOByte(RegisterNMITIMEN) & 0x80) != 0 ? -1 : 0;
}

void WriteBGBuf8_16(int first, int last) {
    first = std::max(first, 0);
    last = std::min(last, BufferRows - 1);
    const uint32_t scrollX = BGXScroll[0];
    const uint32_t scrollY = BGYScroll[0];
    const uint32_t names = BGNameAddress[0] * 2u;
    const uint8_t* const vram = VRAM;
    uint8_t* const buffer = BG1Buf;
    for (int y = first; y <= last; ++y) {
        const uint32_t v = scrollY + static_cast<uint32_t>(y);
        const uint32_t mapRow = (v & 0xFF) >> 3;
        const uint32_t patternRow = v & 7;
        // The map is 64 x 32 tiles: the right half follows the left 0x800 bytes on.
        const uint32_t rowAddress = (BGScreenAddress[0] + mapRow * 32) * 2;
        const uint32_t half[2] = {rowAddress & 0xFFFE, (rowAddress + 0x800) & 0xFFFE};
        uint8_t* out = buffer + y * BufferPitch + BufferLeft - static_cast<int>(scrollX & 7);
        for (uint32_t i = 0; i < 33; ++i, out += 8) {
            const uint32_t column = (scrollX >> 3) + i;
            const uint32_t entryAddress = half[(column >> 5) & 1] + (column & 31) * 2;
            const uint32_t entry = VRAMWord(vram, entryAddress);
            const uint64_t palette = ((entry >> 10) & 7) * 16 * EveryByte;
            // Colour 0 included: layer 1 is never transparent.
            Store8(out, ReadTilePixels(vram, (entry & 0x3FF) * 32 + names + patternRow * 2) + palette);
        }
    }
}

void WriteSPBuf(int first, int last) {
    first = std::max(first, 0);
    last = std::min(last, SpriteLineCount - 1);
    if (first > last) return;
    if (SpriteLinesStale) GatherSpriteLines();
    const uint8_t* const vram = VRAM;
    const uint8_t* const oam = OAM;
    uint8_t* const buffer = BG1Buf;
    // Line by line, each line's sprites in entry order: entry 127 lies on top.
    for (int j = first; j <= last; ++j) {
        uint8_t* row = buffer + j * BufferPitch + BufferLeft;
        for (int word = 0; word < 2; ++word) {
            for (uint64_t entries = SpriteLines[j][word]; entries != 0; entries &= entries - 1) {
                const int entry = word * 64 + std::countr_zero(entries);
                const uint8_t* sprite = oam + entry * 4;
                const uint32_t attributes = sprite[3];
                uint32_t base = sprite[2] * 32u;
                if ((attributes & 1) != 0) base += 0x2000u + OBJNameSelect;
                const TileRow tile =
                    ReadTileRow(vram, base + static_cast<uint32_t>(j - sprite[1]) * 2 + OBJNameAddress);
                if (tile.opaque == 0) continue;
                const uint64_t palette = (0x80 + ((attributes >> 1) & 7) * 16) * EveryByte;
                // Zero pixels leave what lies below.
                uint8_t* out = row + sprite[0];
                Store8(out, (Load8(out) & ~tile.opaque) | ((tile.pixels + palette) & tile.opaque));
            }
        }
    }
}

}  // namespace sfamicom

using namespace sfamicom;

int SUPERFAMICOM_MakeImage(EmuScreen* screen) {
    // A dropped frame was not drawn, so the buffer holds old lines; -1 tells the caller that there
    // is no new picture.
    if (FrameIsDropped(Frames)) return -1;
    if (BG1Buf == nullptr || screen == nullptr) return -1;
    uint32_t table[256];
    // Rebuilt for each picture because CGRAM may have changed. Bit 15 is no part of a colour and
    // is masked off.
    for (int i = 0; i < 256; ++i) table[i] = Pixel15(screen, CGRAM[i] & 0x7FFFu);
    return ConvertScreen(screen, BG1Buf + ScreenTop * BufferPitch + ScreenLeft + BufferLeft, BufferPitch,
                         ScreenWidth, ScreenHeight, table);
}
