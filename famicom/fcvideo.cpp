// The picture processor: registers, picture memory, line timing, the line
// renderer and the picture conversion.
//
// Picture address space ($2007):
//   $0000-$0FFF  PatternTable[0]  (cartridge; switched by the mappers)
//   $1000-$1FFF  PatternTable[1]
//   $2000-$2FFF  four 1 KB name tables, PPUMemoryMap[8..11], by the mirroring
//   $3000-$3EFF  reads 0, writes dropped
//   $3F00-$3F1F  palette (only $3F10 aliases $3F00)
//   $3F20-$3FFF  reads 0, writes dropped
//
// Line buffer BGBuf: 240 rows of 288 bytes, the visible 256 pixels at
// columns 16-271. A pixel byte keeps background and sprite apart:
//   bits 6-7 background palette, bits 4-5 background colour (0 transparent),
//   bits 2-3 sprite palette,     bits 0-1 sprite colour (0 no sprite).
// Colours are looked up once per drawn frame, in FAMICOM_MakeImage.
//
// "FAMICOM Video" state section, little-endian:
//   tag (13 bytes) | picture memory 8 x 1024 | sprite memory 256 |
//   name-table map entries 8-15 as piece numbers, 8 x 32-bit |
//   Mirroring, NumberOfScreen, IncrementWidth, ScreenNameTable,
//   SpritePattern, ScreenPattern, 6 x 32-bit |
//   ControlRegister1, VideoControlRegister2, StatusRegister,
//   SpriteMemoryAddress, BGXScroll, BGYScroll, 6 x 8-bit |
//   BGScrollHorizontal 32-bit | PPUMemoryAddress 16-bit |
//   PPUMemoryAddressLow, PPUReadMemoryInvalid, 2 x 32-bit
#include "famicom_internal.h"

#include <array>
#include <bit>
#include <cstring>

#include "vesk/machine.h"
#include "vesk/machines.h"
#include "vesk/screen.h"

namespace famicom {

// ---- State --------------------------------------------------------------------
uint8_t FAMICOM_VideoControlRegister2;
uint8_t* BGBuf;

namespace {

constexpr int LineBufferPitch = 288;
constexpr int LineBufferRows = 240;
constexpr int LineBufferSize = LineBufferPitch * LineBufferRows;
static_assert(LineBufferSize == 69120);
constexpr int VisibleColumn = 16;
constexpr int PieceSize = 1024;
constexpr int PaletteOffset = 7 * PieceSize + 768;   // $3F00 in piece 7
constexpr int OutsideRasterLine = 299;
constexpr int OutsideLastRasterLine = 300;

const char* const VideoTag = "FAMICOM Video";

uint8_t ControlRegister1;
uint8_t StatusRegister;
uint8_t SpriteMemoryAddress;
uint8_t SpriteMemory[256];
uint8_t BGXScroll;
uint8_t BGYScroll;
int BGScrollHorizontal;
uint16_t PPUMemoryAddress;
int PPUMemoryAddressLow;
int PPUReadMemoryInvalid;
int IncrementWidth;
int ScreenNameTable;
int SpritePattern;
int ScreenPattern;
int Mirroring;
int NumberOfScreen = 2;
int PresentRasterLine;
int LastRasterLine;
int PresentDrawLine;
int InHBlank;
int InVBlank;

// Name tables, attributes and the palette. Zero when the program starts and
// kept across resets and across loading another game, as on the console's
// own memory.
uint8_t PPUUpperMemory[8 * PieceSize];
uint8_t* PPUMemoryMap[16];

// Frame-skip counter of the picture conversion.
int Frames;

// A section read by FAMICOM_ReadVideoSection and not yet applied, field by
// field as the file holds it.
struct VideoSection {
    uint8_t memory[sizeof PPUUpperMemory];
    uint8_t sprites[sizeof SpriteMemory];
    int32_t pieces[8];
    int32_t mirroring;
    int32_t screens;
    int32_t increment;
    int32_t nameTable;
    int32_t spritePattern;
    int32_t screenPattern;
    uint8_t control1;
    uint8_t control2;
    uint8_t status;
    uint8_t spriteAddress;
    uint8_t scrollX;
    uint8_t scrollY;
    int32_t scrollToggle;
    uint16_t address;
    int32_t addressToggle;
    int32_t readInvalid;
};
VideoSection LoadedVideo;
bool LoadedVideoValid = false;

// The 64 colours as red, green and blue levels 0-5.
constexpr uint8_t ColourLevels[64][3] = {
    {2, 2, 2}, {0, 1, 3}, {0, 0, 3}, {1, 0, 3}, {3, 0, 3}, {3, 0, 1}, {3, 0, 0}, {1, 0, 0},  // $00
    {1, 1, 0}, {1, 1, 0}, {0, 1, 0}, {0, 1, 0}, {0, 1, 1}, {0, 0, 0}, {0, 0, 0}, {0, 0, 0},  // $08
    {3, 3, 3}, {0, 3, 4}, {1, 1, 4}, {3, 0, 4}, {4, 0, 4}, {4, 0, 3}, {4, 1, 2}, {4, 1, 1},  // $10
    {3, 3, 0}, {1, 3, 0}, {0, 3, 0}, {1, 3, 1}, {0, 3, 3}, {0, 0, 0}, {0, 0, 0}, {0, 0, 0},  // $18
    {4, 4, 4}, {1, 4, 5}, {3, 3, 5}, {4, 1, 5}, {5, 0, 5}, {5, 1, 4}, {5, 2, 2}, {5, 3, 1},  // $20
    {4, 4, 0}, {3, 4, 0}, {0, 4, 0}, {1, 4, 1}, {0, 4, 4}, {1, 1, 1}, {0, 0, 0}, {0, 0, 0},  // $28
    {5, 5, 5}, {3, 5, 5}, {4, 4, 5}, {5, 3, 5}, {5, 1, 5}, {5, 3, 5}, {5, 4, 4}, {5, 4, 3},  // $30
    {5, 5, 1}, {4, 5, 1}, {3, 5, 3}, {4, 5, 4}, {1, 5, 5}, {3, 3, 3}, {0, 0, 0}, {0, 0, 0},  // $38
};
static_assert(ColourLevels[0x0F][0] == 0 && ColourLevels[0x0F][1] == 0 && ColourLevels[0x0F][2] == 0);
static_assert(ColourLevels[0x30][0] == 5 && ColourLevels[0x30][1] == 5 && ColourLevels[0x30][2] == 5);

// Level to colour-cube level: the identity.
constexpr uint8_t rcol[6] = {0, 1, 2, 3, 4, 5};

// One bit plane byte spread over eight pixel bytes: pixel k (in memory
// order) gets bit 7 - k of the plane in its bit 0. Two planes then give the
// eight two-bit colours of a tile row with two lookups, a shift and an OR.
constexpr uint64_t SpreadPlane(unsigned plane) {
    uint64_t spread = 0;
    for (int k = 0; k < 8; ++k) {
        const uint64_t bit = (plane >> (7 - k)) & 1u;
        const int byteIndex = std::endian::native == std::endian::little ? k : 7 - k;
        spread |= bit << (8 * byteIndex);
    }
    return spread;
}

struct PlaneTable {
    uint64_t entry[256];
};

constexpr PlaneTable MakePlaneTable(int shift) {
    PlaneTable table{};
    for (unsigned plane = 0; plane < 256; ++plane) table.entry[plane] = SpreadPlane(plane) << shift;
    return table;
}

// The two planes of a background tile row straight into colour bits 4-5.
constexpr PlaneTable LowPlaneColour = MakePlaneTable(4);
constexpr PlaneTable HighPlaneColour = MakePlaneTable(5);
static_assert(std::endian::native != std::endian::little || LowPlaneColour.entry[0x80] == 0x10);
static_assert(std::endian::native != std::endian::little ||
              HighPlaneColour.entry[0x01] == 0x2000000000000000ull);

// The two planes of a sprite row into colour bits 0-1.
constexpr PlaneTable LowPlaneSprite = MakePlaneTable(0);
constexpr PlaneTable HighPlaneSprite = MakePlaneTable(1);

constexpr uint64_t EveryByte = 0x0101010101010101ull;
// An attribute value 0-3 in bits 6-7 of all eight pixel bytes.
constexpr uint64_t AttributeBytes[4] = {0, EveryByte * 0x40, EveryByte * 0x80, EveryByte * 0xC0};

// Sprites covering each line: bit n set when sprite n does. Rebuilt from
// sprite memory and the sprite height when either changed.
uint64_t SpriteLines[LineBufferRows];
bool SpriteLinesStale = true;

void BuildSpriteLines() {
    const int height = (ControlRegister1 & 0x20) ? 16 : 8;
    std::memset(SpriteLines, 0, sizeof SpriteLines);
    for (int n = 0; n < 64; ++n) {
        const int spriteY = SpriteMemory[4 * n];
        const int bottom = spriteY + height < LineBufferRows - 1 ? spriteY + height : LineBufferRows - 1;
        for (int line = spriteY + 1; line <= bottom; ++line) SpriteLines[line] |= uint64_t{1} << n;
    }
    SpriteLinesStale = false;
}

// Bits of a byte in reverse order (horizontally flipped sprites).
constexpr std::array<uint8_t, 256> MakeReversedBits() {
    std::array<uint8_t, 256> table{};
    for (unsigned value = 0; value < 256; ++value) {
        unsigned reversed = 0;
        for (int bit = 0; bit < 8; ++bit) reversed |= ((value >> bit) & 1u) << (7 - bit);
        table[value] = static_cast<uint8_t>(reversed);
    }
    return table;
}
constexpr std::array<uint8_t, 256> ReversedBits = MakeReversedBits();
static_assert(ReversedBits[0x01] == 0x80 && ReversedBits[0xC2] == 0x43);

bool FrameToBeDrawn() { return !FrameWillBeDropped(Frames); }

// ---- Renderer -------------------------------------------------------------------

// The 33 tiles of a background line as the name tables give them: where
// each tile's pattern starts and its attribute in every pixel byte. The
// eight lines of a tile row share them, so they are worked out once per row
// and kept until a name-table byte or the arrangement changes.
struct TileRow {
    int key = -1;   // name table, tile row and coarse scroll they were made for
    uint32_t patternOffset[33];
    uint64_t attributeBytes[33];

    void Make(int nameTable, int y, int coarseX) {
        const int newKey = (nameTable << 16) | ((y >> 3) << 8) | coarseX;
        if (newKey == key) return;
        key = newKey;
        const int tileRow = (y >> 3) * 32;
        const int attributeRow = 0x3C0 + (y >> 5) * 8;
        const int attributeShiftY = (y & 16) ? 4 : 0;
        // From column coarseX: the rest of this name table, then the start
        // of its horizontal neighbour.
        for (int i = 0; i < 33; ++i) {
            const int c = i + coarseX;
            const uint8_t* piece = PPUMemoryMap[8 + (nameTable ^ (c >= 32 ? 1 : 0))];
            const int x = c & 31;
            patternOffset[i] = piece[tileRow + x] * 16u;
            attributeBytes[i] = AttributeBytes[(piece[attributeRow + (x >> 2)] >> ((x & 2) + attributeShiftY)) & 3u];
        }
    }
};

TileRow BackgroundTiles;

void ForgetBackgroundTiles() { BackgroundTiles.key = -1; }

void WriteBGBuf(int first, int last) {
    TileRow& tiles = BackgroundTiles;
    for (int line = first; line <= last; ++line) {
        uint8_t* row = BGBuf + line * LineBufferPitch;
        if ((FAMICOM_VideoControlRegister2 & 0x08) == 0) {
            std::memset(row + VisibleColumn, 0, 256);
            continue;
        }
        const int drawLine = PresentDrawLine;
        const int y = drawLine % 240;
        const int nameTable = ScreenNameTable ^ (((drawLine / 240) & 1) ? 2 : 0);
        tiles.Make(nameTable, y, BGXScroll >> 3);
        const uint8_t* pattern = PatternTable[ScreenPattern] + (y & 7);
        uint8_t* out = row + VisibleColumn - (BGXScroll & 7);
        for (int i = 0; i < 33; ++i, out += 8) {
            const uint8_t* planes = pattern + tiles.patternOffset[i];
            const uint64_t pixels =
                LowPlaneColour.entry[planes[0]] | HighPlaneColour.entry[planes[8]] | tiles.attributeBytes[i];
            std::memcpy(out, &pixels, 8);
        }
        ++PresentDrawLine;
    }
}

// Eight sprite pixels (colours 0-3, one per byte) over eight pixel bytes,
// all at once: an opaque pixel keeps the background bits 4-7 and takes the
// sprite palette, and its colour unless it is behind an opaque background
// pixel; a transparent one leaves its byte as it is.
void DrawSpriteRow(uint8_t* out, uint64_t colours, uint8_t paletteBits, bool behind) {
    uint64_t pixels;
    std::memcpy(&pixels, out, 8);
    const uint64_t opaque = ((colours | (colours >> 1)) & EveryByte) * 0xFF;
    if (behind) {
        const uint64_t background = (((pixels >> 4) | (pixels >> 5)) & EveryByte) * 0xFF;
        colours &= ~background;
    }
    const uint64_t drawn = (pixels & (EveryByte * 0xF0)) | (EveryByte * paletteBits) | colours;
    pixels = (pixels & ~opaque) | (drawn & opaque);
    std::memcpy(out, &pixels, 8);
}

void WriteSPBuf(int first, int last) {
    if ((FAMICOM_VideoControlRegister2 & 0x10) == 0) return;
    if (SpriteLinesStale) BuildSpriteLines();
    uint64_t sprites = 0;
    for (int line = first; line <= last; ++line) sprites |= SpriteLines[line];
    const bool tall = (ControlRegister1 & 0x20) != 0;
    const int height = tall ? 16 : 8;
    // From the highest number down, so that a lower number is drawn over it.
    while (sprites != 0) {
        const int n = 63 - std::countl_zero(sprites);
        sprites &= ~(uint64_t{1} << n);
        const uint8_t* sprite = SpriteMemory + 4 * n;
        const int spriteY = sprite[0];
        const int tile = sprite[1];
        const int attributes = sprite[2];
        const int spriteX = sprite[3];
        int top = spriteY + 1;
        int bottom = spriteY + height;
        if (top < first) top = first;
        if (bottom > last) bottom = last;
        const bool flipV = (attributes & 0x80) != 0;
        const bool flipH = (attributes & 0x40) != 0;
        const bool behind = (attributes & 0x20) != 0;
        const uint8_t paletteBits = static_cast<uint8_t>((attributes & 3) << 2);
        for (int line = top; line <= bottom; ++line) {
            const int r = line - spriteY - 1;
            const uint8_t* pattern;
            if (tall) {
                const int lowerTile = ((r >= 8) != flipV) ? 1 : 0;
                const int row = flipV ? 7 - (r & 7) : (r & 7);
                pattern = PatternTable[tile & 1] + ((tile & 0xFE) + lowerTile) * 16 + row;
            } else {
                const int row = flipV ? 7 - r : r;
                pattern = PatternTable[SpritePattern] + tile * 16 + row;
            }
            // Pixel k takes bit 7 - k of the planes, bit k when flipped.
            const unsigned p0 = flipH ? ReversedBits[pattern[0]] : pattern[0];
            const unsigned p1 = flipH ? ReversedBits[pattern[8]] : pattern[8];
            if ((p0 | p1) == 0) continue;   // a transparent row leaves every byte as it is
            DrawSpriteRow(BGBuf + line * LineBufferPitch + VisibleColumn + spriteX,
                          LowPlaneSprite.entry[p0] | HighPlaneSprite.entry[p1], paletteBits, behind);
        }
    }
}

// Renders lines LastRasterLine .. PresentRasterLine when the frame is drawn.
void RenderPendingLines() {
    // The loader and the mappers' start-up may ask before the buffer exists.
    if (BGBuf == nullptr || !FrameToBeDrawn()) return;
    if (LastRasterLine <= PresentRasterLine) {
        WriteBGBuf(LastRasterLine, PresentRasterLine);
        WriteSPBuf(LastRasterLine, PresentRasterLine);
        LastRasterLine = PresentRasterLine + 1;
    }
}

// ---- Picture memory ---------------------------------------------------------------

uint8_t* Palette() { return PPUUpperMemory + PaletteOffset; }

// Pattern memory is writable only where it is RAM: the character RAM, and
// the piece buffer of a game without character ROM. Writes that would land
// in a character ROM bank (or in a piece copied from one) are dropped, so
// the loaded image never changes.
bool PatternTableWritable(const uint8_t* table) {
    if (table == nullptr) return false;
    if (VRAMBank != nullptr && table >= VRAMBank && table < VRAMBank + 32768) return true;
    if (VROMNumber <= 0 && VROMBankAlt != nullptr && table >= VROMBankAlt && table < VROMBankAlt + 8192)
        return true;
    return false;
}

uint8_t ReadPPUMemory(unsigned address) {
    address &= 0x3FFF;
    if (address < 0x2000) return PatternTable[address >> 12][address & 0xFFF];
    if (address < 0x3000) return PPUMemoryMap[8 + ((address - 0x2000) >> 10)][address & 0x3FF];
    if (address < 0x3F00 || address >= 0x3F20) return 0;
    const unsigned index = address & 0x1F;
    return Palette()[index == 0x10 ? 0 : index];
}

void WritePPUMemory(unsigned address, uint8_t value) {
    address &= 0x3FFF;
    if (address < 0x2000) {
        uint8_t* table = PatternTable[address >> 12];
        if (PatternTableWritable(table)) table[address & 0xFFF] = value;
        return;
    }
    if (address < 0x3000) {
        PPUMemoryMap[8 + ((address - 0x2000) >> 10)][address & 0x3FF] = value;
        ForgetBackgroundTiles();
        return;
    }
    if (address < 0x3F00 || address >= 0x3F20) return;
    const unsigned index = address & 0x1F;
    Palette()[index == 0x10 ? 0 : index] = value;
}

// Pieces shown at $2000, $2400, $2800, $2C00; false for a combination the
// arrangement does not cover (the map is then left as it was).
bool NameTableArrangement(int screens, int mirroring, int pieces[4]) {
    static constexpr int OneScreenUpper[4] = {1, 1, 1, 1};
    static constexpr int OneScreenLower[4] = {0, 0, 0, 0};
    static constexpr int Horizontal[4] = {0, 0, 1, 1};
    static constexpr int Vertical[4] = {0, 1, 0, 1};
    static constexpr int FourScreen[4] = {0, 1, 2, 3};
    const int* chosen = nullptr;
    if (screens == 1 && mirroring == 0) chosen = OneScreenUpper;
    if (screens == 1 && mirroring == 1) chosen = OneScreenLower;
    if (screens == 2 && mirroring == 0) chosen = Horizontal;
    if (screens == 2 && mirroring == 1) chosen = Vertical;
    if (screens == 4) chosen = FourScreen;
    if (chosen == nullptr) return false;
    for (int i = 0; i < 4; ++i) pieces[i] = chosen[i];
    return true;
}

void ArrangeNameTables() {
    ForgetBackgroundTiles();
    int pieces[4];
    if (!NameTableArrangement(NumberOfScreen, Mirroring, pieces)) return;
    for (int i = 0; i < 4; ++i) PPUMemoryMap[8 + i] = PPUUpperMemory + pieces[i] * PieceSize;
}

void ResetRegisters() {
    IncrementWidth = 1;
    ScreenNameTable = 0;
    SpritePattern = 0;
    ScreenPattern = 0;
    ControlRegister1 = 0;
    FAMICOM_VideoControlRegister2 = 0;
    StatusRegister = 0;
    SpriteMemoryAddress = 0;
    BGXScroll = 0;
    BGYScroll = 0;
    PPUMemoryAddress = 0;
    PPUMemoryAddressLow = 0;
    PPUReadMemoryInvalid = 0;
    BGScrollHorizontal = -1;
    PresentRasterLine = OutsideRasterLine;
    LastRasterLine = OutsideLastRasterLine;
    PresentDrawLine = 0;
    InHBlank = 0;
    InVBlank = 0;
    for (int i = 0; i < 8; ++i) PPUMemoryMap[i] = nullptr;
    for (int i = 0; i < 8; ++i) PPUMemoryMap[8 + i] = PPUUpperMemory + i * PieceSize;
    ArrangeNameTables();
    SpriteLinesStale = true;
}

int PieceNumber(const uint8_t* pointer) {
    for (int piece = 0; piece < 8; ++piece)
        if (pointer == PPUUpperMemory + piece * PieceSize) return piece;
    return 0;
}

}  // namespace

// ---- Lifecycle ----------------------------------------------------------------------

int FAMICOM_InitVideo() {
    FreeMemory(&BGBuf);
    BGBuf = static_cast<uint8_t*>(AllocateMemory(LineBufferSize));
    if (BGBuf == nullptr) return -1;
    Frames = 0;
    LoadedVideoValid = false;
    // Name tables, palette and sprites start empty: a machine built after
    // another game would otherwise show (and save) that game's.
    std::memset(PPUUpperMemory, 0, sizeof PPUUpperMemory);
    std::memset(SpriteMemory, 0, sizeof SpriteMemory);
    ResetRegisters();
    return 0;
}

void FAMICOM_ResetVideo() { ResetRegisters(); }

void FAMICOM_TrashVideo() {
    FreeMemory(&BGBuf);
    // No line is pending for the next machine's loader and mappers.
    PresentRasterLine = OutsideRasterLine;
    LastRasterLine = OutsideLastRasterLine;
    InHBlank = 0;
}

int FAMICOM_SaveVideo() {
    int failed = SaveTag(VideoTag);
    if (failed) return -1;
    failed |= SaveBlock(PPUUpperMemory, sizeof PPUUpperMemory);
    failed |= SaveBlock(SpriteMemory, sizeof SpriteMemory);
    for (int i = 8; i < 16; ++i) failed |= SaveInt(static_cast<uint32_t>(PieceNumber(PPUMemoryMap[i])));
    failed |= SaveInt(static_cast<uint32_t>(Mirroring));
    failed |= SaveInt(static_cast<uint32_t>(NumberOfScreen));
    failed |= SaveInt(static_cast<uint32_t>(IncrementWidth));
    failed |= SaveInt(static_cast<uint32_t>(ScreenNameTable));
    failed |= SaveInt(static_cast<uint32_t>(SpritePattern));
    failed |= SaveInt(static_cast<uint32_t>(ScreenPattern));
    failed |= SaveByte(ControlRegister1);
    failed |= SaveByte(FAMICOM_VideoControlRegister2);
    failed |= SaveByte(StatusRegister);
    failed |= SaveByte(SpriteMemoryAddress);
    failed |= SaveByte(BGXScroll);
    failed |= SaveByte(BGYScroll);
    failed |= SaveInt(static_cast<uint32_t>(BGScrollHorizontal));
    failed |= SaveWord(PPUMemoryAddress);
    failed |= SaveInt(static_cast<uint32_t>(PPUMemoryAddressLow));
    failed |= SaveInt(static_cast<uint32_t>(PPUReadMemoryInvalid));
    return failed ? -1 : 0;
}

int FAMICOM_ReadVideoSection() {
    LoadedVideoValid = false;
    if (CheckTag(VideoTag)) return -1;
    // Read the whole section into the scratch copy and check every value
    // that becomes an index or an address; nothing is applied here.
    VideoSection& v = LoadedVideo;
    if (LoadBlock(v.memory, sizeof v.memory)) return -1;
    if (LoadBlock(v.sprites, sizeof v.sprites)) return -1;
    for (int32_t& piece : v.pieces) piece = LoadInt();
    v.mirroring = LoadInt();
    v.screens = LoadInt();
    v.increment = LoadInt();
    v.nameTable = LoadInt();
    v.spritePattern = LoadInt();
    v.screenPattern = LoadInt();
    v.control1 = LoadByte();
    v.control2 = LoadByte();
    v.status = LoadByte();
    v.spriteAddress = LoadByte();
    v.scrollX = LoadByte();
    v.scrollY = LoadByte();
    v.scrollToggle = LoadInt();
    v.address = LoadWord();
    v.addressToggle = LoadInt();
    v.readInvalid = LoadInt();
    if (ImageShortRead()) return -1;

    for (int32_t piece : v.pieces)
        if (piece < 0 || piece > 7) return -1;
    if (v.mirroring != 0 && v.mirroring != 1) return -1;
    if (v.screens != 1 && v.screens != 2 && v.screens != 4) return -1;
    if (v.increment != 1 && v.increment != 32) return -1;
    if (v.nameTable < 0 || v.nameTable > 3) return -1;
    if (v.spritePattern < 0 || v.spritePattern > 1 || v.screenPattern < 0 || v.screenPattern > 1) return -1;
    if (v.scrollToggle != -1 && v.scrollToggle != 0) return -1;
    if (v.address > 0x3FFF) return -1;
    if (v.addressToggle != -1 && v.addressToggle != 0) return -1;
    if (v.readInvalid != -1 && v.readInvalid != 0) return -1;
    LoadedVideoValid = true;
    return 0;
}

void FAMICOM_CommitVideo() {
    if (!LoadedVideoValid) return;
    const VideoSection& v = LoadedVideo;
    std::memcpy(PPUUpperMemory, v.memory, sizeof v.memory);
    std::memcpy(SpriteMemory, v.sprites, sizeof v.sprites);
    SpriteLinesStale = true;
    for (int i = 0; i < 8; ++i) PPUMemoryMap[8 + i] = PPUUpperMemory + v.pieces[i] * PieceSize;
    ForgetBackgroundTiles();
    Mirroring = v.mirroring;
    NumberOfScreen = v.screens;
    IncrementWidth = v.increment;
    ScreenNameTable = v.nameTable;
    SpritePattern = v.spritePattern;
    ScreenPattern = v.screenPattern;
    ControlRegister1 = v.control1;
    FAMICOM_VideoControlRegister2 = v.control2;
    StatusRegister = v.status;
    SpriteMemoryAddress = v.spriteAddress;
    BGXScroll = v.scrollX;
    BGYScroll = v.scrollY;
    BGScrollHorizontal = v.scrollToggle;
    PPUMemoryAddress = v.address;
    PPUMemoryAddressLow = v.addressToggle;
    PPUReadMemoryInvalid = v.readInvalid;
    LoadedVideoValid = false;
    FAMICOM_SetMirroring(Mirroring);
    // The line counters are not in the file: take them from the scan line
    // the machine resumes at, as the per-line events would have left them
    // (the lines drawn before it belong to the saving machine's frame).
    const int line = FAMICOM_RasterLine;
    const bool visible = line >= 0 && line <= 238;
    PresentRasterLine = visible ? line : OutsideRasterLine;
    LastRasterLine = visible ? line + 1 : OutsideLastRasterLine;
    InHBlank = visible ? 1 : 0;
    InVBlank = (line >= 241 && line <= 244) ? 1 : 0;
}

int FAMICOM_LoadVideo() {
    if (FAMICOM_ReadVideoSection()) return -1;
    FAMICOM_CommitVideo();
    return 0;
}

// ---- Registers ------------------------------------------------------------------------

void FAMICOM_WriteVideo(uint32_t address, uint32_t value) {
    const uint8_t v = static_cast<uint8_t>(value);
    switch (address & 0xFFFF) {
    case 0x2000:
        RenderPendingLines();
        if ((ControlRegister1 ^ v) & 0x20) SpriteLinesStale = true;   // the sprite height
        ControlRegister1 = v;
        // While the visible lines run only the horizontal name-table bit is
        // taken; the vertical one comes from the scroll position.
        if (InHBlank == 1)
            ScreenNameTable = (ScreenNameTable & 2) | (v & 1);
        else
            ScreenNameTable = v & 3;
        IncrementWidth = (v & 4) ? 32 : 1;
        SpritePattern = (v >> 3) & 1;
        ScreenPattern = (v >> 4) & 1;
        break;
    case 0x2001:
        RenderPendingLines();
        FAMICOM_VideoControlRegister2 = v;
        break;
    case 0x2002:
        OutputInfo("PPU Error\n");
        break;
    case 0x2003:
        SpriteMemoryAddress = v;
        break;
    case 0x2004:
        RenderPendingLines();
        SpriteMemory[SpriteMemoryAddress] = v;
        SpriteLinesStale = true;
        SpriteMemoryAddress = static_cast<uint8_t>(SpriteMemoryAddress + 1);
        break;
    case 0x2005:
        RenderPendingLines();
        if (BGScrollHorizontal == -1) {
            BGXScroll = v;
            BGScrollHorizontal = 0;
        } else {
            BGYScroll = v;
            if (InHBlank == 0) PresentDrawLine = v >= 240 ? v + 224 : v;
            BGScrollHorizontal = -1;
        }
        break;
    case 0x2006:
        if (PPUMemoryAddressLow == 0) {
            PPUMemoryAddress = static_cast<uint16_t>(((v & 0x3F) << 8) | (PPUMemoryAddress & 0xFF));
            PPUMemoryAddressLow = -1;
        } else {
            PPUMemoryAddress = static_cast<uint16_t>((PPUMemoryAddress & 0xFF00) | v);
            PPUMemoryAddressLow = 0;
            PPUReadMemoryInvalid = -1;
        }
        // An address write in the middle of the picture moves the scroll
        // position (the first lines are left alone).
        if (InHBlank == 1 && PresentRasterLine >= 3) {
            RenderPendingLines();
            ScreenNameTable = (PPUMemoryAddress >> 10) & 3;
            PresentDrawLine = (PPUMemoryAddress & 0x3E0) >> 2;
        }
        break;
    case 0x2007:
        WritePPUMemory(PPUMemoryAddress, v);
        PPUMemoryAddress = static_cast<uint16_t>((PPUMemoryAddress + IncrementWidth) & 0x3FFF);
        break;
    default:
        break;
    }
}

int FAMICOM_ReadVideo(uint32_t address) {
    switch (address & 0xFFFF) {
    case 0x2000:
        RenderPendingLines();
        // Bit 1 reads inverted outside the visible lines (PresentRasterLine 299).
        return ControlRegister1 ^ ((PresentRasterLine / 120) & 2);
    case 0x2001:
        return FAMICOM_VideoControlRegister2;
    case 0x2002: {
        RenderPendingLines();
        const int result = StatusRegister;
        // The vertical-blank bit survives reads in the first lines of the
        // vertical blank.
        if (InVBlank == 0) StatusRegister &= 0x7F;
        BGScrollHorizontal = -1;
        PPUMemoryAddressLow = 0;
        return result;
    }
    case 0x2004: {
        const int result = SpriteMemory[SpriteMemoryAddress];
        SpriteMemoryAddress = static_cast<uint8_t>(SpriteMemoryAddress + 1);
        return result;
    }
    case 0x2005:
        if (BGScrollHorizontal == -1) {
            BGScrollHorizontal = 0;
            return BGXScroll;
        }
        BGScrollHorizontal = -1;
        return (PresentDrawLine % 240) & 0xFF;
    case 0x2007: {
        const int result = ReadPPUMemory(PPUMemoryAddress);
        if (PPUReadMemoryInvalid) {
            PPUReadMemoryInvalid = 0;
        } else {
            PPUMemoryAddress = static_cast<uint16_t>((PPUMemoryAddress + IncrementWidth) & 0x3FFF);
        }
        return result;
    }
    case 0x2003:
    case 0x2006:
        OutputInfo("PPU Error\n");
        return 0;
    default:
        return 0;
    }
}

void FAMICOM_SetMirroring(int mirroring) {
    Mirroring = mirroring;
    ArrangeNameTables();
}

void FAMICOM_SetNumberOfScreen(int screens) {
    NumberOfScreen = screens;
    ArrangeNameTables();
}

void FAMICOM_DMASpriteMemory(const uint8_t* source) {
    if (source != nullptr) std::memcpy(SpriteMemory, source, sizeof SpriteMemory);
    SpriteLinesStale = true;
    FAMICOM_WaitCPU(399);
}

// ---- Line events ----------------------------------------------------------------------

void FAMICOM_SPHitInterrupt(int line) {
    const int spriteY = SpriteMemory[0];
    if (!(spriteY < line && line <= spriteY + 16)) return;
    const int r = (line - spriteY - 1) & 15;
    const int tile = SpriteMemory[1];
    const bool flipV = (SpriteMemory[2] & 0x80) != 0;
    const uint8_t* pattern;
    if (ControlRegister1 & 0x20) {
        const int e = flipV ? 15 - r : r;
        pattern = PatternTable[tile & 1] + (e & 7) + (e & 8) * 2 + (tile >> 1) * 32;
    } else {
        if (r > 7) return;
        pattern = PatternTable[SpritePattern] + tile * 16 + (flipV ? 7 - r : r);
    }
    if (pattern[0] != 0 || pattern[8] != 0) StatusRegister |= 0x40;
}

void FAMICOM_RasterInterrupt(int line) {
    if (line == -1) StatusRegister &= static_cast<uint8_t>(~0x40);
    if (line == 0) {
        LastRasterLine = 0;
        InHBlank = 1;
    }
    if (line >= 0 && line <= 239) {
        PresentRasterLine = line;
        FAMICOM_SPHitInterrupt(line);
        if (line == 239) {
            if (BGBuf != nullptr && FrameToBeDrawn() && LastRasterLine < 240) {
                WriteBGBuf(LastRasterLine, 239);
                WriteSPBuf(LastRasterLine, 239);
            }
            PresentDrawLine = BGYScroll >= 240 ? BGYScroll + 224 : BGYScroll;
            PresentRasterLine = OutsideRasterLine;
            LastRasterLine = OutsideLastRasterLine;
            InHBlank = 0;
        }
    }
    if (line == 241) {
        StatusRegister |= 0x80;
        InVBlank = 1;
    }
    if (line == 245) InVBlank = 0;
}

int FAMICOM_VDispInterrupt() {
    StatusRegister &= static_cast<uint8_t>(~0x40);
    return ControlRegister1 & 0x80;
}

void FAMICOM_RefreshBuffer() { RenderPendingLines(); }

}  // namespace famicom

// ---- Picture conversion -------------------------------------------------------------

int FAMICOM_MakeImage(EmuScreen* screen) {
    using namespace famicom;
    if (BGBuf == nullptr) return -1;   // no machine, no picture
    if (FrameIsDropped(Frames)) return -1;
    if (screen == nullptr) return 0;
    // The palette is read once per drawn frame.
    uint32_t colours[32];
    const uint8_t* palette = Palette();
    for (int i = 0; i < 32; ++i) {
        const uint8_t* level = ColourLevels[palette[i] & 0x3F];
        colours[i] = screen->bitsPerPixel == 8
                         ? CubePixel(screen, rcol[level[0]], rcol[level[1]], rcol[level[2]])
                         : MaskPixel(screen, 6u * level[0], 6u * level[1], 6u * level[2], 5);
    }
    uint32_t table[256];
    for (int byte = 0; byte < 256; ++byte) {
        int index = 0;
        if (byte & 0x03)
            index = 0x10 + (byte & 0x0F);
        else if (byte & 0x30)
            index = byte >> 4;
        table[byte] = colours[index];
    }
    return ConvertScreen(screen, BGBuf + VisibleColumn, LineBufferPitch, 256, 240, table);
}
