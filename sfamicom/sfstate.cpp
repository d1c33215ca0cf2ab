// The machine's trailing state-file sections: everything a running game
// needs to resume beyond the processor's registers. They follow the pad tag,
// in this order, each a tag and its bytes (words little-endian):
//   "SUPER FAMICOM CPU Extra"        D (word), PB, DB, E, waiting, stopped  (sfcpu)
//   "SUPER FAMICOM Work RAM"         131,072 bytes
//   "SUPER FAMICOM Cartridge RAM"    524,288 bytes
//   "SUPER FAMICOM VRAM"             65,536 bytes
//   "SUPER FAMICOM Palette"          256 colour words, palette address, byte selector
//   "SUPER FAMICOM OAM"              544 bytes
//   "SUPER FAMICOM Video Registers"  31 words (TrailingVideoWords below)
//   "SUPER FAMICOM DMA"              8 channels x (control, B address, source
//                                    low, middle, bank, length low, high, line byte)
//   "SUPER FAMICOM IO"               the 16 KB I/O bank behind 0x2000-0x5FFF
//   "SUPER FAMICOM Sound Ports"      returnstate, returnvalue
// A file is either without them (it loads as before: registers only) or
// holds all of them and ends there. Every section is read into a scratch
// copy and checked; nothing changes in the machine before all of them are.
//
// Not stored: the ROM (the same game), the line buffer (every shown pixel is
// drawn again in the next frame; loads happen between frames), the pad words
// (the host passes them every frame) and the frame-skip counter (the host's).

#include "sfamicom_internal.h"

namespace sfamicom {

namespace {

constexpr const char* WorkRAMTag = "SUPER FAMICOM Work RAM";
constexpr const char* CartridgeRAMTag = "SUPER FAMICOM Cartridge RAM";
constexpr const char* VRAMTag = "SUPER FAMICOM VRAM";
constexpr const char* PaletteTag = "SUPER FAMICOM Palette";
constexpr const char* OAMTag = "SUPER FAMICOM OAM";
constexpr const char* VideoRegistersTag = "SUPER FAMICOM Video Registers";
constexpr const char* DMATag = "SUPER FAMICOM DMA";
constexpr const char* IOTag = "SUPER FAMICOM IO";
constexpr const char* SoundPortsTag = "SUPER FAMICOM Sound Ports";

// The video registers in file order, one word each.
struct VideoRegisters {
    uint16_t oamAddress, objNameAddress, objNameSelect;
    uint16_t screenAddress[4], nameAddress[4], xScroll[4], yScroll[4];
    uint16_t vramControl, vramAddress;
    uint16_t matrix[6];
    uint16_t verticalScanlineHigh, rasterLine, presentRasterLine, lastRasterLine;

    // Calls visit(word) for every field in file order.
    template <typename Self, typename Visit> static void EachWord(Self& self, Visit visit) {
        visit(self.oamAddress);
        visit(self.objNameAddress);
        visit(self.objNameSelect);
        for (auto* group : {&self.screenAddress, &self.nameAddress, &self.xScroll, &self.yScroll}) {
            for (auto& word : *group) visit(word);
        }
        visit(self.vramControl);
        visit(self.vramAddress);
        for (auto& word : self.matrix) visit(word);
        visit(self.verticalScanlineHigh);
        visit(self.rasterLine);
        visit(self.presentRasterLine);
        visit(self.lastRasterLine);
    }
};
constexpr uint32_t TrailingVideoWords = 31;
static_assert(sizeof(VideoRegisters) == TrailingVideoWords * 2);

constexpr uint32_t DMABytesPerChannel = 8;

constexpr uint32_t TagLength(const char* tag) {
    uint32_t length = 0;
    while (tag[length] != '\0') ++length;
    return length;
}

constexpr uint32_t TrailingSize =
    TagLength(CPUExtraStateTag) + CPUExtraDataSize + TagLength(WorkRAMTag) + RAMBankSize +
    TagLength(CartridgeRAMTag) + SRAMBankSize + TagLength(VRAMTag) + VRAMSize + TagLength(PaletteTag) + 256 * 2 + 2 +
    TagLength(OAMTag) + OAMSize + TagLength(VideoRegistersTag) + TrailingVideoWords * 2 + TagLength(DMATag) +
    8 * DMABytesPerChannel + TagLength(IOTag) + IOBankSize + TagLength(SoundPortsTag) + 2;
static_assert(TrailingSize == TrailingStateSize);

// The scratch copies of a load in progress.
struct Loaded {
    uint8_t* workRAM = nullptr;
    uint8_t* cartridgeRAM = nullptr;
    uint8_t* vram = nullptr;
    uint8_t* io = nullptr;
    uint16_t palette[256] = {};
    uint8_t paletteAddress = 0, paletteHigh = 0;
    uint8_t oam[OAMSize] = {};
    VideoRegisters video{};
    uint8_t dma[8][DMABytesPerChannel] = {};
    uint8_t soundState = 0, soundValue = 0;
};
Loaded Pending;

void FreePending() {
    FreeMemory(&Pending.workRAM);
    FreeMemory(&Pending.cartridgeRAM);
    FreeMemory(&Pending.vram);
    FreeMemory(&Pending.io);
}

// A tag, then `length` bytes into a fresh scratch block.
[[nodiscard]] bool ReadBlockSection(const char* tag, uint8_t*& block, uint32_t length) {
    if (CheckTag(tag) != 0) return false;
    block = static_cast<uint8_t*>(AllocateMemory(length));
    return block != nullptr && LoadBlock(block, length) == 0;
}

VideoRegisters CurrentVideo() {
    VideoRegisters video{};
    video.oamAddress = OAMAddressRegister;
    video.objNameAddress = OBJNameAddress;
    video.objNameSelect = OBJNameSelect;
    for (int n = 0; n < 4; ++n) {
        video.screenAddress[n] = BGScreenAddress[n];
        video.nameAddress[n] = BGNameAddress[n];
        video.xScroll[n] = BGXScroll[n];
        video.yScroll[n] = BGYScroll[n];
    }
    video.vramControl = VRAMControlRegister;
    video.vramAddress = VRAMAddressRegister;
    for (int n = 0; n < 6; ++n) video.matrix[n] = static_cast<uint16_t>(Matrix[n]);
    video.verticalScanlineHigh = VerticalScanlineHigh;
    video.rasterLine = static_cast<uint16_t>(RasterLine);
    video.presentRasterLine = static_cast<uint16_t>(PresentRasterLine);
    video.lastRasterLine = static_cast<uint16_t>(LastRasterLine);
    return video;
}

// The values the registers' writers can produce, nothing else.
[[nodiscard]] bool VideoIsSound(const VideoRegisters& video) {
    if (video.oamAddress > 0x3FF || (video.objNameAddress & 0x3FFF) != 0 || (video.objNameSelect & 0x1FFF) != 0 ||
        video.objNameSelect > 0x6000 || video.vramControl > 0xFF || video.verticalScanlineHigh > 1) {
        return false;
    }
    for (int n = 0; n < 4; ++n) {
        if ((video.screenAddress[n] & 0x3FF) != 0 || (video.nameAddress[n] & 0xFFF) != 0) return false;
    }
    return video.rasterLine < FrameLines && video.presentRasterLine <= FrameLines &&
           (video.lastRasterLine <= FrameLines + 1 || video.lastRasterLine == NoMoreLines);
}

[[nodiscard]] bool SaveWords(const uint16_t* words, uint32_t count) {
    for (uint32_t i = 0; i < count; ++i) {
        if (SaveWord(words[i]) != 0) return false;
    }
    return true;
}

[[nodiscard]] bool SaveVideo(const VideoRegisters& video) {
    bool saved = true;
    VideoRegisters::EachWord(video, [&](const uint16_t& word) { saved = saved && SaveWord(word) == 0; });
    return saved;
}

// The sections after the processor's own, into Pending; false at the first
// tag, value or length that is not what this machine writes.
[[nodiscard]] bool ReadPending(CPUState& cpu) {
    if (ReadCPUExtraSection(cpu) != 0) return false;
    if (!ReadBlockSection(WorkRAMTag, Pending.workRAM, RAMBankSize)) return false;
    if (!ReadBlockSection(CartridgeRAMTag, Pending.cartridgeRAM, SRAMBankSize)) return false;
    if (!ReadBlockSection(VRAMTag, Pending.vram, VRAMSize)) return false;

    if (CheckTag(PaletteTag) != 0) return false;
    for (uint16_t& colour : Pending.palette) colour = LoadWord();
    Pending.paletteAddress = LoadByte();
    Pending.paletteHigh = LoadByte();
    if (Pending.paletteHigh > 1) return false;

    if (CheckTag(OAMTag) != 0 || LoadBlock(Pending.oam, OAMSize) != 0) return false;
    if (CheckTag(VideoRegistersTag) != 0) return false;
    VideoRegisters::EachWord(Pending.video, [](uint16_t& word) { word = LoadWord(); });
    if (!VideoIsSound(Pending.video)) return false;

    if (CheckTag(DMATag) != 0 || LoadBlock(Pending.dma, sizeof(Pending.dma)) != 0) return false;
    if (!ReadBlockSection(IOTag, Pending.io, IOBankSize)) return false;
    if (CheckTag(SoundPortsTag) != 0) return false;
    Pending.soundState = LoadByte();
    Pending.soundValue = LoadByte();
    // Nothing may follow, and every value must have been read from the file.
    return GetImagePointer() == GetImageSize() && !ImageShortRead();
}

}  // namespace

int SUPERFAMICOM_SaveTrailingSections() {
    if (SaveCPUExtraSection() != 0) return -1;
    if (SaveTag(WorkRAMTag) != 0 || SaveBlock(RAMBank, RAMBankSize) != 0) return -1;
    if (SaveTag(CartridgeRAMTag) != 0 || SaveBlock(SRAMBank, SRAMBankSize) != 0) return -1;
    if (SaveTag(VRAMTag) != 0 || SaveBlock(VRAM, VRAMSize) != 0) return -1;
    if (SaveTag(PaletteTag) != 0 || !SaveWords(CGRAM, 256) || SaveByte(CGAddressRegister) != 0 ||
        SaveByte(CGAddressHigh) != 0) {
        return -1;
    }
    if (SaveTag(OAMTag) != 0 || SaveBlock(OAM, OAMSize) != 0) return -1;
    if (SaveTag(VideoRegistersTag) != 0 || !SaveVideo(CurrentVideo())) return -1;
    if (SaveTag(DMATag) != 0) return -1;
    for (int c = 0; c < 8; ++c) {
        const uint32_t source = DMASourceRegister[c];
        const uint8_t bytes[DMABytesPerChannel] = {
            DMAControlRegister[c],
            DMADestinationRegister[c],
            static_cast<uint8_t>(source),
            static_cast<uint8_t>(source >> 8),
            static_cast<uint8_t>(source >> 16),
            static_cast<uint8_t>(DMALengthRegister[c]),
            static_cast<uint8_t>(DMALengthRegister[c] >> 8),
            DMALineRegister[c],
        };
        if (SaveBlock(bytes, sizeof(bytes)) != 0) return -1;
    }
    if (SaveTag(IOTag) != 0 || SaveBlock(SUPERFAMICOM_IOBank, IOBankSize) != 0) return -1;
    if (SaveTag(SoundPortsTag) != 0 || SaveByte(returnstate) != 0 || SaveByte(returnvalue) != 0) return -1;
    return 0;
}

int SUPERFAMICOM_ReadTrailingSections(CPUState& cpu) {
    FreePending();
    if (!ReadPending(cpu)) {
        FreePending();
        return -1;
    }
    return 0;
}

void SUPERFAMICOM_CommitTrailingSections() {
    CopyBlock(RAMBank, Pending.workRAM, RAMBankSize);
    CopyBlock(SRAMBank, Pending.cartridgeRAM, SRAMBankSize);
    CopyBlock(VRAM, Pending.vram, VRAMSize);
    CopyBlock(SUPERFAMICOM_IOBank, Pending.io, IOBankSize);
    for (int i = 0; i < 256; ++i) CGRAM[i] = Pending.palette[i];
    CGAddressRegister = Pending.paletteAddress;
    CGAddressHigh = Pending.paletteHigh;
    CopyBlock(OAM, Pending.oam, OAMSize);
    SpriteTableChanged();

    const VideoRegisters& video = Pending.video;
    OAMAddressRegister = video.oamAddress;
    OBJNameAddress = video.objNameAddress;
    OBJNameSelect = video.objNameSelect;
    for (int n = 0; n < 4; ++n) {
        BGScreenAddress[n] = video.screenAddress[n];
        BGNameAddress[n] = video.nameAddress[n];
        BGXScroll[n] = video.xScroll[n];
        BGYScroll[n] = video.yScroll[n];
    }
    VRAMControlRegister = video.vramControl;
    VRAMAddressIncrement = VRAMIncrementOf(video.vramControl);
    VRAMAddressRegister = video.vramAddress;
    for (int n = 0; n < 6; ++n) Matrix[n] = static_cast<int16_t>(video.matrix[n]);
    VerticalScanlineHigh = static_cast<uint8_t>(video.verticalScanlineHigh);
    RasterLine = video.rasterLine;
    PresentRasterLine = video.presentRasterLine;
    LastRasterLine = video.lastRasterLine;

    for (int c = 0; c < 8; ++c) {
        const uint8_t* bytes = Pending.dma[c];
        DMAControlRegister[c] = bytes[0];
        DMADestinationRegister[c] = bytes[1];
        DMASourceRegister[c] = bytes[2] | (static_cast<uint32_t>(bytes[3]) << 8) | (static_cast<uint32_t>(bytes[4]) << 16);
        DMALengthRegister[c] = static_cast<uint16_t>(bytes[5] | (bytes[6] << 8));
        DMALineRegister[c] = bytes[7];
    }
    returnstate = Pending.soundState;
    returnvalue = Pending.soundValue;
    FreePending();
}

void SUPERFAMICOM_DiscardTrailingSections() { FreePending(); }

}  // namespace sfamicom
