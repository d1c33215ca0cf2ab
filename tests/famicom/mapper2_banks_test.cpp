// Mappers 6, 16, 19, 21, 22, 23 and 25 in a running machine: bank switching
// as tables of writes and expected page contents (signature-filled banks),
// mirroring, the registers below $8000, and the interrupt counters in scan
// lines and frames (a frame is 262 line ends).
//
// The checks run in the frame call-back of frame 1, on the emulation thread,
// with the machine built from an image in memory. Writes go through the
// machine's own dispatch (FAMICOM_WriteROM for $8000-$FFFF, FAMICOM_WriteIO
// below), and each call of FAMICOM_InterruptRequest is one scan-line end.

#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <random>
#include <string>
#include <vector>

#include "famicom_internal.h"
#include "famicom_test_support.h"

namespace {

using namespace famicom;

constexpr int ProgramBanks16K = 16;  // 32 halves of 8 KB
constexpr int CharacterBanks8K = 4;  // 32 pieces of 1 KB

// Every 8 KB half of program ROM starts with JMP $8000 (so whatever sits at
// $8000 keeps the processor in place) and carries its 8 KB index at offset 3
// of each of its four 2 KB pages. Every 1 KB piece of character ROM is
// filled with its 1 KB index.
std::vector<uint8_t> CounterBoardImage(int mapper, int characterBanks = CharacterBanks8K) {
    fctest::ImageSpec spec;
    spec.programBanks = ProgramBanks16K;
    spec.characterBanks = characterBanks;
    spec.flags6 = static_cast<uint8_t>((mapper & 0x0F) << 4);
    spec.flags7 = static_cast<uint8_t>(mapper & 0xF0);
    spec.fill = 0x00;
    std::vector<uint8_t> image = fctest::BuildImage(spec);
    for (int half = 0; half < 2 * ProgramBanks16K; half++) {
        const size_t base = 16 + static_cast<size_t>(half) * 8192;
        fctest::Put(image, base, {0x4C, 0x00, 0x80});  // JMP $8000
        for (int page = 0; page < 4; page++) {
            image[base + static_cast<size_t>(page) * 2048 + 3] = static_cast<uint8_t>(half);
            image[base + static_cast<size_t>(page) * 2048 + 4] = static_cast<uint8_t>(page);
        }
    }
    const size_t characterStart = 16 + static_cast<size_t>(ProgramBanks16K) * 16384;
    for (int piece = 0; piece < characterBanks * 8; piece++) {
        for (size_t i = 0; i < 1024; i++) image[characterStart + static_cast<size_t>(piece) * 1024 + i] = static_cast<uint8_t>(piece);
    }
    return image;
}

// The 8 KB program half shown in slot 0-3 ($8000/$A000/$C000/$E000); -1 when
// its four pages disagree.
int ProgramHalfAt(int slot) {
    const int half = FAMICOM_MemoryMap[16 + slot * 4][3];
    for (int page = 0; page < 4; page++) {
        const uint8_t* p = FAMICOM_MemoryMap[16 + slot * 4 + page];
        if (p[3] != half || p[4] != page) return -1;
    }
    return half;
}

std::vector<int> ProgramHalves() { return {ProgramHalfAt(0), ProgramHalfAt(1), ProgramHalfAt(2), ProgramHalfAt(3)}; }

// The 1 KB character piece visible at PPU $0000 + slot x 1 KB.
int PieceAt(int slot) { return PatternTable[slot / 4][(slot % 4) * 1024 + 17]; }

// Runs `body` in the call-back of frame 1 of a machine built from `image`.
void InMachine(const std::vector<uint8_t>& image, const std::function<void()>& body) {
    bool ran = false;
    const int result = fctest::RunMemoryImage(image, [&](int) {
        body();
        ran = true;
        return false;
    });
    ASSERT_EQ(result, 0);
    ASSERT_TRUE(ran);
}

// Line ends until the first interrupt request, 0 when none within `limit`.
int LinesUntilRequest(int limit) {
    for (int line = 1; line <= limit; line++) {
        if (FAMICOM_InterruptRequest()) return line;
    }
    return 0;
}

// Picture-processor memory through $2006/$2007 (reads are buffered: the
// second read gives the byte).
void WriteVRAM(uint32_t address, uint8_t value) {
    FAMICOM_WriteVideo(0x2006, address >> 8);
    FAMICOM_WriteVideo(0x2006, address & 0xFF);
    FAMICOM_WriteVideo(0x2007, value);
}
int ReadVRAM(uint32_t address) {
    FAMICOM_WriteVideo(0x2006, address >> 8);
    FAMICOM_WriteVideo(0x2006, address & 0xFF);
    (void)FAMICOM_ReadVideo(0x2007);
    return FAMICOM_ReadVideo(0x2007);
}
// Which of the four name tables $2000/$2400/$2800/$2C00 share memory with
// $2000: a bit per table.
int TablesSharingWithFirst() {
    for (uint32_t t = 0; t < 4; t++) WriteVRAM(0x2000 + t * 0x400 + 5, static_cast<uint8_t>(0x10 + t));
    WriteVRAM(0x2005, 0xEE);
    int shared = 0;
    for (uint32_t t = 0; t < 4; t++) {
        if (ReadVRAM(0x2000 + t * 0x400 + 5) == 0xEE) shared |= 1 << t;
    }
    return shared;
}
constexpr int Vertical = 0b0101;    // $2000 = $2800
constexpr int Horizontal = 0b0011;  // $2000 = $2400
constexpr int OneScreen = 0b1111;

// ---- Mapper 6 ------------------------------------------------------------------------

TEST(Mapper6, StartBanksProgramAndCharacterRAMQuarter) {
    InMachine(CounterBoardImage(6, 0), [] {
        EXPECT_EQ(ProgramHalves(), (std::vector<int>{0, 1, 14, 15})) << "bank 0 at $8000, bank 7 at $C000";
        // $0D: program bank 3 at $8000, character RAM quarter 1 (bytes 8192-16383).
        FAMICOM_WriteROM(0x8000, 0x0D);
        EXPECT_EQ(ProgramHalves(), (std::vector<int>{6, 7, 14, 15}));
        EXPECT_EQ(PatternTable[0], VRAMBank + 8192);
        EXPECT_EQ(PatternTable[1], VRAMBank + 12288);
        FAMICOM_WriteROM(0xFFFF, 0x3E);  // bank 15, quarter 2
        EXPECT_EQ(ProgramHalves(), (std::vector<int>{30, 31, 14, 15}));
        EXPECT_EQ(PatternTable[0], VRAMBank + 16384);
    });
}

TEST(Mapper6, BatteryRAMAndMirroringRegisters) {
    InMachine(CounterBoardImage(6, 0), [] {
        FAMICOM_WriteIO(0x6123, 0x5A);
        FAMICOM_WriteIO(0x7FFF, 0xA5);
        EXPECT_EQ(FAMICOM_ReadIO(0x6123), 0x5A);
        EXPECT_EQ(FAMICOM_ReadIO(0x7FFF), 0xA5);
        EXPECT_EQ(FAMICOM_ReadIO(0x5123), 0) << "below $6000 reads 0";
        FAMICOM_WriteIO(0x42FE, 0x10);  // two screens
        FAMICOM_WriteIO(0x42FF, 0x00);  // bit 4 clear: vertical
        EXPECT_EQ(TablesSharingWithFirst(), Vertical);
        FAMICOM_WriteIO(0x42FF, 0x10);
        EXPECT_EQ(TablesSharingWithFirst(), Horizontal);
        FAMICOM_WriteIO(0x52FE, 0x00);  // decoded on address & $FFF: one screen
        EXPECT_EQ(TablesSharingWithFirst(), OneScreen);
    });
}

TEST(Mapper6, CounterCountsCyclesUpToFFFF) {
    InMachine(CounterBoardImage(6, 0), [] {
        EXPECT_EQ(LinesUntilRequest(2000), 0) << "off after start-up";
        // $1234: the request comes after ceil(($10000 - $1234) / 113) = 539
        // line ends, two frames and 15 lines.
        FAMICOM_WriteIO(0x4502, 0x34);
        FAMICOM_WriteIO(0x4503, 0x12);
        EXPECT_EQ(Mapper6IRQCounter, 0x1234);
        EXPECT_EQ(Mapper6IRQEnable, 1);
        EXPECT_EQ(LinesUntilRequest(2000), 539);
        EXPECT_EQ(539 / FrameLines, 2);
        EXPECT_EQ(LinesUntilRequest(5000), 0) << "the counter stops at 0 after the request";
        // $FF80: 128 cycles to go, the second line end.
        FAMICOM_WriteIO(0x4502, 0x80);
        FAMICOM_WriteIO(0x4503, 0xFF);
        EXPECT_EQ(LinesUntilRequest(10), 2);
        FAMICOM_WriteIO(0x4502, 0x00);
        FAMICOM_WriteIO(0x4503, 0xF0);
        FAMICOM_WriteIO(0x4501, 0x00);  // disabled
        EXPECT_EQ(LinesUntilRequest(5000), 0);
    });
}

// ---- Mapper 16 -----------------------------------------------------------------------

TEST(Mapper16, BanksFromBothRanges) {
    InMachine(CounterBoardImage(16), [] {
        EXPECT_EQ(ProgramHalves(), (std::vector<int>{0, 1, 30, 31}));
        FAMICOM_WriteROM(0x8008, 0x0B);  // 11 of 16 banks
        EXPECT_EQ(ProgramHalves(), (std::vector<int>{22, 23, 30, 31}));
        FAMICOM_WriteIO(0x6018, 0x13);   // $6000-$7FFF acts too; 19 & 15 = 3
        EXPECT_EQ(ProgramHalves(), (std::vector<int>{6, 7, 30, 31}));
        // Registers 0-7: 1 KB pieces; the tables point at the piece buffer.
        FAMICOM_WriteROM(0x8003, 13);
        FAMICOM_WriteIO(0x7FF4, 30);
        EXPECT_EQ(PatternTable[0], VROMBankAlt);
        EXPECT_EQ(PatternTable[1], VROMBankAlt + 4096);
        EXPECT_EQ(PieceAt(3), 13);
        EXPECT_EQ(PieceAt(4), 30);
        FAMICOM_WriteROM(0x8000, 33);  // masked with 31
        EXPECT_EQ(PieceAt(0), 1);
    });
}

TEST(Mapper16, NothingBelow8000ReadsBackOrReachesBatteryRAM) {
    InMachine(CounterBoardImage(16), [] {
        FAMICOM_WriteIO(0x6100, 0x77);
        EXPECT_EQ(FAMICOM_ReadIO(0x6100), 0);
        EXPECT_EQ(BatteryRAM[0x100], 0);
        EXPECT_EQ(FAMICOM_ReadIO(0x5000), 0);
        FAMICOM_WriteROM(0x8009, 0x00);
        EXPECT_EQ(TablesSharingWithFirst(), Vertical);
        FAMICOM_WriteROM(0x8009, 0x01);
        EXPECT_EQ(TablesSharingWithFirst(), Horizontal);
        FAMICOM_WriteROM(0x8009, 0x02);
        EXPECT_EQ(TablesSharingWithFirst(), OneScreen);
    });
}

struct DownCounterCase {
    uint32_t low;    // register $B
    uint32_t high;   // register $C
    int32_t counter; // ((high << 8) | low) - 112
    int firstLine;   // line end of the first request
};

TEST(Mapper16, CounterCountsDownAndRequestsWhileNegative) {
    const DownCounterCase cases[] = {
        {0x20, 0x01, 176, 2},        // 176 - 113 = 63, then -50
        {0x00, 0x00, -112, 1},
        {0x71, 0x00, 1, 1},          // $71 - 112 = 1: 1 - 113 < 0
        {0xFF, 0xFF, 65423, 579},    // 65,423 / 113 = 578.97
    };
    InMachine(CounterBoardImage(16), [&] {
        for (const DownCounterCase& c : cases) {
            FAMICOM_WriteROM(0x800A, 0);
            FAMICOM_WriteROM(0x800B, c.low);
            FAMICOM_WriteROM(0x800C, c.high);
            EXPECT_EQ(Mapper16IRQCounter, c.counter);
            EXPECT_EQ(LinesUntilRequest(1000), 0) << "disabled: no count";
            FAMICOM_WriteROM(0x800A, 1);
            EXPECT_EQ(LinesUntilRequest(1000), c.firstLine) << c.counter;
            EXPECT_EQ(LinesUntilRequest(1), 1) << "every line end while negative";
        }
        FAMICOM_WriteROM(0x800A, 0);
    });
}

// ---- Mapper 19 -----------------------------------------------------------------------

TEST(Mapper19, ProgramSlotsAndPieces) {
    InMachine(CounterBoardImage(19), [] {
        EXPECT_EQ(ProgramHalves(), (std::vector<int>{0, 1, 30, 31}));
        const struct {
            uint32_t address;
            uint32_t value;
            std::vector<int> halves;
        } writes[] = {
            {0xE000, 5, {5, 1, 30, 31}},
            {0xE800, 0x23, {5, 3, 30, 31}},   // 35 & 31
            {0xF000, 17, {5, 3, 17, 31}},
            {0xF800, 9, {5, 3, 17, 31}},      // ignored
            {0xC000, 9, {5, 3, 17, 31}},      // ignored
            {0xE7FF, 8, {8, 3, 17, 31}},      // decoded on address & $F800
        };
        for (const auto& w : writes) {
            FAMICOM_WriteROM(w.address, w.value);
            EXPECT_EQ(ProgramHalves(), w.halves) << std::hex << w.address;
        }
        for (int slot = 0; slot < 8; slot++) FAMICOM_WriteROM(0x8000 + static_cast<uint32_t>(slot) * 0x800, static_cast<uint32_t>(20 + slot));
        for (int slot = 0; slot < 8; slot++) EXPECT_EQ(PieceAt(slot), 20 + slot) << slot;
    });
}

TEST(Mapper19, BatteryRAMReadsBackInBothHalves) {
    InMachine(CounterBoardImage(19), [] {
        FAMICOM_WriteIO(0x6123, 0x5A);
        FAMICOM_WriteIO(0x7123, 0x66);
        FAMICOM_WriteIO(0x7FFF, 0x99);
        EXPECT_EQ(FAMICOM_ReadIO(0x6123), 0x5A);
        EXPECT_EQ(FAMICOM_ReadIO(0x7123), 0x66) << "$7000-$7FFF is stored and read back";
        EXPECT_EQ(FAMICOM_ReadIO(0x7FFF), 0x99);
        EXPECT_EQ(BatteryRAM[0x1123], 0x66);
        EXPECT_EQ(FAMICOM_ReadIO(0x4800), 0) << "below $5000 reads 0";
    });
}

TEST(Mapper19, CounterReadsBackAndRunsToItsTop) {
    InMachine(CounterBoardImage(19), [] {
        FAMICOM_WriteIO(0x5800, 0x85);
        EXPECT_EQ(FAMICOM_ReadIO(0x5800), 0x85);
        FAMICOM_WriteIO(0x5000, 0x00);
        FAMICOM_WriteIO(0x5800, 0x00);  // counter 0, disabled
        EXPECT_EQ(LinesUntilRequest(3), 0);
        // It runs while disabled: 3 x 113 = 339 = $153.
        EXPECT_EQ(FAMICOM_ReadIO(0x5000), 0x53);
        EXPECT_EQ(FAMICOM_ReadIO(0x5FFF), 0x01);
        const struct {
            uint32_t low;
            uint32_t high;
            int firstLine;
        } cases[] = {
            {0x00, 0xFE, 5},    // $7E00: 511 to go, 4.5 lines
            {0x00, 0x80, 290},  // 0: 32,767 / 113 = 289.97
            {0xFF, 0xFF, 1},    // $7FFF already: the next line end
        };
        for (const auto& c : cases) {
            FAMICOM_WriteIO(0x5000, c.low);
            FAMICOM_WriteIO(0x5800, c.high);
            EXPECT_EQ(LinesUntilRequest(1000), c.firstLine);
            EXPECT_EQ(LinesUntilRequest(1), 1) << "every line end while it stays at $7FFF";
            EXPECT_EQ(FAMICOM_ReadIO(0x5000), 0xFF);
            EXPECT_EQ(FAMICOM_ReadIO(0x5800), 0xFF);
        }
        FAMICOM_WriteIO(0x5800, 0x7F);
        EXPECT_EQ(LinesUntilRequest(100), 0) << "disabled at the top";
    });
}

// ---- Mappers 21, 22, 23 and 25 ------------------------------------------------------------

// The addresses that reach sub-register r of one register block on each board.
struct Board {
    int mapper;
    uint32_t r[4];  // offsets within the block for r = 0-3
    bool halfBanks; // mapper 22 takes the bank byte shifted right by one
};

constexpr Board Boards[] = {
    {21, {0x000, 0x002, 0x004, 0x006}, false},
    {25, {0x000, 0x040, 0x001, 0x0C0}, false},
    {22, {0x000, 0x002, 0x001, 0x003}, true},
    {23, {0x000, 0x004, 0x008, 0x00C}, false},
};

class CounterBoards : public ::testing::TestWithParam<Board> {};

TEST_P(CounterBoards, ProgramValueCommandAndSlotA000) {
    const Board board = GetParam();
    InMachine(CounterBoardImage(board.mapper), [&] {
        EXPECT_EQ(ProgramHalves(), (std::vector<int>{0, 1, 30, 31}));
        const struct {
            uint32_t address;
            uint32_t value;
            std::vector<int> halves;
        } writes[] = {
            {0x8000, 5, {5, 1, 30, 31}},                    // value into slot 0, second-last bank at $C000
            {0x9000 + board.r[2], 2, {30, 1, 5, 31}},       // command bit 1: value at $C000
            {0x8FFF, 0x27, {30, 1, 7, 31}},                 // 39 & 31
            {0xA000, 12, {30, 12, 7, 31}},
            {0x9000 + board.r[2], 0, {7, 12, 30, 31}},
            {0x9000 + board.r[1], 2, {7, 12, 30, 31}},      // r = 1 ignored
            {0x9000 + board.r[3], 0, {7, 12, 30, 31}},      // r = 3 ignored
        };
        for (const auto& w : writes) {
            FAMICOM_WriteROM(w.address, w.value);
            EXPECT_EQ(ProgramHalves(), w.halves) << "mapper " << board.mapper << " $" << std::hex << w.address;
        }
        FAMICOM_WriteROM(0x9000 + board.r[0], 0);
        EXPECT_EQ(TablesSharingWithFirst(), Vertical);
        FAMICOM_WriteROM(0x9000 + board.r[0], 1);
        EXPECT_EQ(TablesSharingWithFirst(), Horizontal);
        FAMICOM_WriteROM(0x9000 + board.r[0], 2);
        EXPECT_EQ(TablesSharingWithFirst(), OneScreen);
    });
}

TEST_P(CounterBoards, CharacterBankBytesByNibble) {
    const Board board = GetParam();
    InMachine(CounterBoardImage(board.mapper), [&] {
        // Slot k of block $B000-$E000: k = 2 x (block - 11) + (r >> 1); r even
        // sets the low nibble, odd the high one.
        for (int slot = 0; slot < 8; slot++) {
            const uint32_t block = 0xB000 + static_cast<uint32_t>(slot / 2) * 0x1000;
            const int bankByte = 0x1A + slot;  // high nibble 1, low A-F, 0, 1
            FAMICOM_WriteROM(block + board.r[(slot & 1) * 2], static_cast<uint32_t>(bankByte & 0x0F) | 0xF0);
            FAMICOM_WriteROM(block + board.r[(slot & 1) * 2 + 1], static_cast<uint32_t>(bankByte >> 4) | 0x30);
        }
        const uint8_t* banks = board.mapper == 22 ? Mapper22VROMBank : board.mapper == 23 ? Mapper23VROMBank : Mapper21VROMBank;
        for (int slot = 0; slot < 8; slot++) {
            const int bankByte = 0x1A + slot;
            EXPECT_EQ(banks[slot], bankByte) << "mapper " << board.mapper << " slot " << slot;
            // 1 KB banks are masked with 8 x 4 character banks - 1.
            EXPECT_EQ(PieceAt(slot), (board.halfBanks ? bankByte >> 1 : bankByte) & 31)
                << "mapper " << board.mapper << " slot " << slot;
        }
    });
}

TEST_P(CounterBoards, LineCounterFromTheLatch) {
    const Board board = GetParam();
    InMachine(CounterBoardImage(board.mapper), [&] {
        const uint32_t latchLow = 0xF000 + board.r[0];
        const uint32_t latchHigh = 0xF000 + board.r[1];
        const uint32_t enable = 0xF000 + board.r[2];
        const uint32_t acknowledge = 0xF000 + board.r[3];
        const struct {
            int latch;
            int firstLine;
        } cases[] = {{0xFE, 1}, {0xF0, 15}, {0x00, 255}, {0xFF, 256}};
        for (const auto& c : cases) {
            FAMICOM_WriteROM(enable, 0);
            FAMICOM_WriteROM(latchLow, static_cast<uint32_t>(c.latch & 0x0F));
            FAMICOM_WriteROM(latchHigh, static_cast<uint32_t>(c.latch >> 4));
            EXPECT_EQ(LinesUntilRequest(600), 0) << "enable bit 1 clear: no count";
            FAMICOM_WriteROM(enable, 2);
            EXPECT_EQ(LinesUntilRequest(600), c.firstLine) << "mapper " << board.mapper << " latch " << c.latch;
            // Not reloaded: the counter goes on from 0 and comes back after 256.
            EXPECT_EQ(LinesUntilRequest(600), 256);
        }
        // Enable 3, then the acknowledge keeps bit 1 (and sets bit 2).
        FAMICOM_WriteROM(latchLow, 0x0E);
        FAMICOM_WriteROM(latchHigh, 0x0F);
        FAMICOM_WriteROM(enable, 3);
        FAMICOM_WriteROM(acknowledge, 0);
        EXPECT_EQ(LinesUntilRequest(10), 1);
        FAMICOM_WriteROM(enable, 1);
        FAMICOM_WriteROM(acknowledge, 0);
        EXPECT_EQ(LinesUntilRequest(600), 0);
    });
}

INSTANTIATE_TEST_SUITE_P(Mappers, CounterBoards, ::testing::ValuesIn(Boards),
                         [](const ::testing::TestParamInfo<Board>& param) { return "Mapper" + std::to_string(param.param.mapper); });

TEST(Mapper21, AddressBitsOfTheCharacterRegisters) {
    InMachine(CounterBoardImage(21), [] {
        FAMICOM_WriteROM(0xB002, 0x01);  // bit 1: r = 1, high nibble of slot 0
        EXPECT_EQ(Mapper21VROMBank[0], 0x10);
        FAMICOM_WriteROM(0xB004, 0x03);  // bit 2: r = 2, low nibble of slot 1
        EXPECT_EQ(Mapper21VROMBank[1], 0x03);
        FAMICOM_WriteROM(0xB040, 0x00);  // bits 6-7 = 1: r = 1 too
        EXPECT_EQ(Mapper21VROMBank[0], 0x00);
        FAMICOM_WriteROM(0xB000, 0x09);
        EXPECT_EQ(Mapper21VROMBank[0], 0x09);
        EXPECT_EQ(PieceAt(0), 9);
    });
}

TEST(Mapper22, BankByteShiftedRightByOne) {
    InMachine(CounterBoardImage(22), [] {
        FAMICOM_WriteROM(0xB000, 0x0A);
        FAMICOM_WriteROM(0xB002, 0x00);
        EXPECT_EQ(PieceAt(0), 5) << "bank byte $0A loads 1 KB bank 5";
    });
}

TEST(Mapper21, ResetClearsTheRegisters) {
    InMachine(CounterBoardImage(21), [] {
        FAMICOM_WriteROM(0x8000, 3);
        FAMICOM_WriteROM(0x9004, 2);
        FAMICOM_WriteROM(0xF000, 0x05);
        FAMICOM_WriteROM(0xF004, 2);
        FAMICOM_WriteROM(0xC000, 7);
        (void)FAMICOM_ResetMemory();
        EXPECT_EQ(Mapper21Value, 0);
        EXPECT_EQ(Mapper21Command, 0);
        EXPECT_EQ(Mapper21IRQLatch, 0);
        EXPECT_EQ(Mapper21IRQEnable, 0);
        EXPECT_EQ(Mapper21IRQCounter, 0);
        EXPECT_EQ(Mapper21VROMBank[4], 0);
        EXPECT_EQ(ProgramHalves(), (std::vector<int>{0, 1, 30, 31}));
    });
}

// ---- Whatever a game writes ---------------------------------------------------------------

TEST(CounterBoardsAtRandom, AnyWritesLeaveAWorkingMap) {
    for (int mapper : {6, 16, 19, 21, 22, 23, 25}) {
        for (int characterBanks : {0, 1, 4}) {
            std::mt19937 random(static_cast<unsigned>(mapper * 10 + characterBanks));
            int frames = 0;
            ASSERT_EQ(fctest::RunMemoryImage(CounterBoardImage(mapper, characterBanks),
                                             [&](int frame) {
                                                 frames = frame;
                                                 for (int i = 0; i < 5000; i++) {
                                                     const uint32_t address = 0x4020 + random() % (0x10000 - 0x4020);
                                                     const uint32_t value = random() & 0xFF;
                                                     if (address >= 0x8000) {
                                                         FAMICOM_WriteROM(address, value);
                                                     } else {
                                                         FAMICOM_WriteIO(address, value);
                                                         (void)FAMICOM_ReadIO(address);
                                                     }
                                                     if (i % 16 == 0) (void)FAMICOM_InterruptRequest();
                                                 }
                                                 for (int page = 0; page < CPUPageCount; page++) {
                                                     EXPECT_NE(FAMICOM_MemoryMap[page], nullptr) << "mapper " << mapper << " page " << page;
                                                 }
                                                 EXPECT_NE(PatternTable[0], nullptr);
                                                 EXPECT_NE(PatternTable[1], nullptr);
                                                 return frame < 4;
                                             }),
                      0);
            EXPECT_EQ(frames, 4) << "mapper " << mapper;
        }
    }
}

// ---- The processor taking the counters' interrupts ---------------------------------------

// A program in the last 8 KB ($E000) that sets up a counter with `setup`,
// clears I and waits; its interrupt handler counts in $10-$11 (and runs
// `handler` before RTI). Line end n of the run is the n-th call of the
// scan-line hook; the frame call-back of frame F comes in line end
// 243 + 262 (F - 1).
std::vector<uint8_t> CountingProgram(int mapper, const std::vector<uint8_t>& setup, const std::vector<uint8_t>& handler) {
    std::vector<uint8_t> image = CounterBoardImage(mapper);
    std::vector<uint8_t> code = setup;
    code.push_back(0x58);  // CLI
    const uint16_t wait = static_cast<uint16_t>(0xE000 + code.size());
    code.insert(code.end(), {0x4C, static_cast<uint8_t>(wait), static_cast<uint8_t>(wait >> 8)});  // JMP wait
    const uint16_t irq = static_cast<uint16_t>(0xE000 + code.size());
    code.insert(code.end(), {0xE6, 0x10, 0xD0, 0x02, 0xE6, 0x11});  // INC $10, BNE +2, INC $11
    code.insert(code.end(), handler.begin(), handler.end());
    const uint16_t rti = static_cast<uint16_t>(0xE000 + code.size());
    code.push_back(0x40);  // RTI
    const size_t last = 16 + static_cast<size_t>(ProgramBanks16K) * 16384 - 8192;
    for (size_t i = 0; i < code.size(); i++) image[last + i] = code[i];
    const uint16_t vectors[3] = {rti, 0xE000, irq};
    for (int v = 0; v < 3; v++) {
        image[last + 0x1FFA + 2 * v] = static_cast<uint8_t>(vectors[v]);
        image[last + 0x1FFB + 2 * v] = static_cast<uint8_t>(vectors[v] >> 8);
    }
    return image;
}

int CountedInterrupts() { return FAMICOM_RAMBank[0x10] | (FAMICOM_RAMBank[0x11] << 8); }

struct InterruptRun {
    const char* what;
    std::vector<uint8_t> image;
    int atFrame30;
    int atFrame60;
};

TEST(CounterInterrupts, ProcessorTakesThemOnTheLinesTheCountersGive) {
    // Line counter from latch L: requests at line ends (255 - L) + 256 m, so
    // by frame F: floor((243 + 262 (F - 1) - 1 - (255 - L)) / 256) + 1.
    // Mapper 19 from 0, restarted at 0 by the handler: a request every 290
    // line ends (32,767 / 113 = 289.97), floor((242 + 262 (F - 1)) / 290).
    const auto vrc = [](int mapper, uint32_t low, uint32_t high, uint32_t enable, uint8_t latch) {
        return CountingProgram(mapper,
                               {0xA9, static_cast<uint8_t>(latch & 0x0F), 0x8D, static_cast<uint8_t>(low), 0xF0,         // latch low
                                0xA9, static_cast<uint8_t>(latch >> 4), 0x8D, static_cast<uint8_t>(high), 0xF0,          // latch high
                                0xA9, 0x02, 0x8D, static_cast<uint8_t>(enable), 0xF0},                                   // enable
                               {});
    };
    const std::vector<uint8_t> restart19 = {0xA9, 0x00, 0x8D, 0x00, 0x50, 0xA9, 0x80, 0x8D, 0x00, 0x58};
    const InterruptRun runs[] = {
        {"mapper 21, latch 0", vrc(21, 0x00, 0x02, 0x04, 0x00), 30, 61},
        {"mapper 21, latch $80", vrc(21, 0x00, 0x02, 0x04, 0x80), 31, 61},
        {"mapper 25, latch $F0", vrc(25, 0x00, 0x40, 0x01, 0xF0), 31, 62},
        {"mapper 22, latch 0", vrc(22, 0x00, 0x02, 0x01, 0x00), 30, 61},
        {"mapper 23, latch $C0", vrc(23, 0x00, 0x04, 0x08, 0xC0), 31, 62},
        {"mapper 19 from 0", CountingProgram(19, restart19, restart19), 27, 54},
    };
    for (const InterruptRun& run : runs) {
        int at30 = -1;
        int at60 = -1;
        ASSERT_EQ(fctest::RunMemoryImage(run.image,
                                         [&](int frame) {
                                             if (frame == 30) at30 = CountedInterrupts();
                                             if (frame == 60) at60 = CountedInterrupts();
                                             return frame < 60;
                                         }),
                  0);
        EXPECT_EQ(at30, run.atFrame30) << run.what;
        EXPECT_EQ(at60, run.atFrame60) << run.what;
    }
}

}  // namespace
