// Mapper bank switching, character banking, mirroring and the scan-line
// counter, as tables of register writes and the page contents expected
// after each. The images are signature-filled: every 2 KB of program holds
// its 8 KB bank number and its 2 KB index in its first two bytes, every
// 1 KB of character ROM is filled with its 1 KB bank number, so what a page
// shows names the bank behind it.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <iterator>
#include <string>
#include <vector>

#include "famicom_internal.h"
#include "famicom_test_support.h"
#include "vesk/machine.h"

namespace {

using fctest::ReadFile;
using fctest::WriteFile;

// Flag bits for header byte 6. They sit in its lower half, while the upper half takes the low four
// bits of the mapper number, so the two can be ORed without touching each other.
constexpr uint8_t Vertical = 0x01;
constexpr uint8_t FourScreens = 0x08;

// Program banks: all wait instructions ($02) except the signatures; the
// last bytes of every 8 KB are vectors to $FFF0, where the processor waits.
std::vector<uint8_t> SignatureImage(int mapper, int programBanks, int characterBanks, uint8_t flags6 = Vertical) {
    // The header is 16 bytes, with program counted in 16 KB and characters in 8 KB. The mapper
    // number is split over bytes 6 and 7: 34 is $22, so byte 6 gets $20 plus the flags and byte 7
    // gets $20. A character count of 0 adds no character ROM, which is how the character RAM tests
    // get their boards.
    std::vector<uint8_t> image = {'N', 'E', 'S', 0x1A, static_cast<uint8_t>(programBanks),
                                  static_cast<uint8_t>(characterBanks),
                                  static_cast<uint8_t>((mapper & 0x0F) << 4 | flags6),
                                  static_cast<uint8_t>(mapper & 0xF0), 0, 0, 0, 0, 0, 0, 0, 0};
    // The header counts 16 KB banks, the signatures 8 KB banks, hence the factor 2. The largest
    // image here has 32 banks, so the signatures end at 63 and fit a byte.
    for (int bank8 = 0; bank8 < 2 * programBanks; ++bank8) {
        std::vector<uint8_t> block(8192, 0x02);
        for (int page = 0; page < 4; ++page) {
            block[page * 2048] = static_cast<uint8_t>(bank8);
            block[page * 2048 + 1] = static_cast<uint8_t>(page);
        }
        // Three vectors fill the last six bytes, low byte first, so each reads $FFF0. Every 8 KB
        // bank carries them, so the processor finds valid vectors whichever bank a board puts at
        // $E000.
        for (int v = 0; v < 3; ++v) {
            block[0x1FFA + 2 * v] = 0xF0;
            block[0x1FFB + 2 * v] = 0xFF;
        }
        image.insert(image.end(), block.begin(), block.end());
    }
    for (int piece = 0; piece < 8 * characterBanks; ++piece) image.insert(image.end(), 1024, static_cast<uint8_t>(piece));
    return image;
}

// Runs the body inside the frame callback of a live machine, so it can poke registers and read the
// page tables directly. The image lives in a temporary folder, which must outlast the run. The
// body runs exactly once, because returning false ends the run.
void WithMachine(const std::vector<uint8_t>& image, const std::function<void()>& body) {
    fctest::TempFolder folder;
    const std::filesystem::path game = folder.path / "game.nes";
    WriteFile(game, image);
    bool ran = false;
    ASSERT_EQ(0, fctest::RunFile(game.string(), (folder.path / "game").string(), [&](int frame) {
        // The first frames pass untouched; by then the signature program sits in its wait
        // instruction and makes no register writes of its own.
        if (frame < 2) return true;
        body();
        ran = true;
        return false;
    }));
    // Without this check a run that ended before frame 2 would skip the body and still pass.
    ASSERT_TRUE(ran);
}

using Program = std::array<int, 4>;     // 8 KB bank at $8000, $A000, $C000, $E000
using Character = std::array<int, 8>;   // 1 KB bank at PPU $0000, $0400, ... $1C00

// The 8 KB bank a slot shows; -1 when its four pages disagree, -2 when a
// page is unmapped.
Program ProgramPages() {
    Program result{};
    for (int slot = 0; slot < 4; ++slot) {
        // The start value -3 never reaches the result: page 0 either replaces it with the bank it
        // finds or leaves the loop with -1 or -2.
        int bank = -3;
        for (int page = 0; page < 4; ++page) {
            // The memory map has one entry per 2 KB of processor address, so $8000 is entry 16 and
            // each 8 KB slot takes four. Slot 2, page 1 is entry 16 + 8 + 1 = 25, address $C800.
            const uint8_t* p = famicom::FAMICOM_MemoryMap[16 + slot * 4 + page];
            if (p == nullptr) {
                bank = -2;
                break;
            }
            // The second signature byte must match the position, which catches pages of the right
            // bank in the wrong order. The bank number is compared from page 1 on, since page 0 is
            // what sets it.
            if (p[1] != page || (page > 0 && p[0] != bank)) {
                bank = -1;
                break;
            }
            bank = p[0];
        }
        result[static_cast<size_t>(slot)] = bank;
    }
    return result;
}

// The 1 KB bank each slot of the pattern tables shows; -1 when its first and
// last bytes disagree.
Character CharacterPages() {
    Character result{};
    for (int slot = 0; slot < 8; ++slot) {
        // The pattern tables are two separate 4 KB pointers, not one 8 KB block. Slot 5 is table 1
        // plus 1024 bytes.
        const uint8_t* piece = famicom::PatternTable[slot / 4] + (slot % 4) * 1024;
        result[static_cast<size_t>(slot)] = piece[0] == piece[1023] ? piece[0] : -1;
    }
    return result;
}

// Calls the board's write handler directly, so the processor takes no part and the effect can be
// checked at once.
void WriteROM(int address, int value) {
    famicom::FAMICOM_WriteROM(static_cast<uint32_t>(address), static_cast<uint32_t>(value));
}

// The serial-register board takes five writes, bit 0 first.
void Serial(int address, int value) {
    // Just the low five bits are sent, and each write is 0 or 1, so bit 7 is never set and none of
    // them acts as a reset. Value 5 goes out as 1, 0, 1, 0, 0. The fifth write completes the
    // register, so a call must start with no bits waiting.
    for (int bit = 0; bit < 5; ++bit) WriteROM(address, (value >> bit) & 1);
}

// One register change and the complete page contents expected after it, including the slots it
// must leave alone.
struct Step {
    const char* what;
    std::function<void()> write;
    Program program;
    Character character;
};

// The start pages are checked twice: before the first step, and again after the reset that follows
// the last one.
struct BankCase {
    const char* name;
    std::vector<uint8_t> image;
    Program startProgram;
    Character startCharacter;
    std::vector<Step> steps;
};

// The write is deferred until the step runs, because the table is built before any machine exists.
// The arguments are captured by value, as they are gone by the time the function is called.
std::function<void()> Rom(int address, int value) {
    return [=] { WriteROM(address, value); };
}
// Two writes in a fixed order, mainly for the board that takes a command at an even address and
// its data at the odd one.
std::function<void()> Rom2(int a1, int v1, int a2, int v2) {
    return [=] {
        WriteROM(a1, v1);
        WriteROM(a2, v2);
    };
}
std::function<void()> Ser(int address, int value) {
    return [=] { Serial(address, value); };
}
// Takes the path for addresses below $8000, where the 32 KB switch board has registers at $7FFD to
// $7FFF; the ROM write handler is not involved.
std::function<void()> IO(int address, int value) {
    return [=] { famicom::FAMICOM_WriteIO(static_cast<uint32_t>(address), static_cast<uint32_t>(value)); };
}

// Eight consecutive 1 KB banks, as one 8 KB switch leaves them: character bank 2 starts at 2 * 8 =
// 16.
constexpr Character Chr8(int first) {
    return {first, first + 1, first + 2, first + 3, first + 4, first + 5, first + 6, first + 7};
}
// Two independent 4 KB pages given by their first 1 KB bank: pages 5 and 6 are Chr44(20, 24).
constexpr Character Chr44(int low, int high) {
    return {low, low + 1, low + 2, low + 3, high, high + 1, high + 2, high + 3};
}

// The steps of a case run in order on one machine, so each expectation carries the results of the
// earlier ones; inserting or moving a step changes all that follow. Expected numbers are 8 KB
// program banks, so 16 KB bank 3 shows as 6 and 7. Bank numbers are masked with the bank count
// minus 1, not taken modulo: with 6 banks the mask is 5, so 7 gives bank 5 (10, 11) and 2 gives
// bank 0.
std::vector<BankCase> BankCases() {
    return {
        {"no mapper, 32 KB", SignatureImage(0, 2, 1), {0, 1, 2, 3}, Chr8(0),
         {{"writes change nothing", Rom(0x8000, 5), {0, 1, 2, 3}, Chr8(0)}}},
        {"no mapper, 16 KB shown twice", SignatureImage(0, 1, 1), {0, 1, 0, 1}, Chr8(0), {}},
        {"program switch, 8 banks", SignatureImage(2, 8, 1), {0, 1, 14, 15}, Chr8(0),
         {{"$0B masked to bank 3", Rom(0x8000, 0x0B), {6, 7, 14, 15}, Chr8(0)},
          {"any address", Rom(0xC123, 5), {10, 11, 14, 15}, Chr8(0)},
          {"back to 0", Rom(0xFFFF, 0), {0, 1, 14, 15}, Chr8(0)}}},
        {"program switch, 6 banks", SignatureImage(2, 6, 1), {0, 1, 10, 11}, Chr8(0),
         {{"7 masked with 5", Rom(0x8000, 7), {10, 11, 10, 11}, Chr8(0)},
          {"2 masked with 5", Rom(0x8000, 2), {0, 1, 10, 11}, Chr8(0)}}},
        {"character switch, 4 banks", SignatureImage(3, 2, 4), {0, 1, 2, 3}, Chr8(0),
         {{"bank 2", Rom(0x8000, 2), {0, 1, 2, 3}, Chr8(16)},
          {"5 masked to 1", Rom(0xA000, 5), {0, 1, 2, 3}, Chr8(8)},
          {"bank 3", Rom(0xFFFF, 3), {0, 1, 2, 3}, Chr8(24)}}},
        {"serial register, 512 KB program, 32 KB character", SignatureImage(1, 32, 4), {0, 1, 62, 63}, Chr8(0),
         {{"control $0E: 16 KB at $8000, 8 KB character", Ser(0x8000, 0x0E), {0, 1, 62, 63}, Chr8(0)},
          {"program 3 at $8000, $C000 kept", Ser(0xE000, 3), {6, 7, 62, 63}, Chr8(0)},
          {"character 5: pages 5 and 6; bank 15 at $C000", Ser(0xA000, 5), {6, 7, 30, 31}, Chr44(20, 24)},
          {"control $1E: 4 KB character", Ser(0x8000, 0x1E), {6, 7, 30, 31}, Chr44(20, 24)},
          {"second table page 3", Ser(0xC000, 3), {6, 7, 30, 31}, Chr44(20, 12)},
          {"bit 4 of the first table's page picks the upper 256 KB", Ser(0xA000, 0x11), {38, 39, 62, 63},
           Chr44(4, 12)},
          {"control $12: 32 KB program", Ser(0x8000, 0x12), {38, 39, 62, 63}, Chr44(4, 12)},
          {"32 KB bank (16 | 5) >> 1", Ser(0xE000, 5), {40, 41, 42, 43}, Chr44(4, 12)},
          {"four bits then a reset bit are forgotten",
           [] {
               // Four 1 bits wait when the write with bit 7 set drops them, leaving the shown
               // banks as they were. The next step proves the drop: if the bits were kept, its
               // first 0 would complete the value 15 and select 32 KB bank (16 | 15) >> 1 = 15,
               // showing 60 to 63 instead of 32 to 35.
               for (int i = 0; i < 4; ++i) WriteROM(0xE000, 1);
               WriteROM(0xE000, 0x80);
           },
           {40, 41, 42, 43}, Chr44(4, 12)},
          {"the count starts again", Ser(0xE000, 0), {32, 33, 34, 35}, Chr44(4, 12)},
          {"control $0A: 16 KB at $C000", Ser(0x8000, 0x0A), {32, 33, 34, 35}, Chr44(4, 12)},
          {"program 16 | 2 at $C000", Ser(0xE000, 2), {32, 33, 36, 37}, Chr44(4, 12)}}},
        {"serial register, 32 KB program: bank 15 is not there", SignatureImage(1, 2, 1), {0, 1, 2, 3}, Chr8(0),
         {{"character write keeps $C000", Ser(0xA000, 0), {0, 1, 2, 3}, Chr44(0, 4)},
          {"program 1 at $8000", Ser(0xE000, 1), {2, 3, 2, 3}, Chr44(0, 4)}}},
        {"scan-line counter board, 128 KB program, 64 KB character", SignatureImage(4, 8, 8), {0, 1, 14, 15},
         Chr8(0),
         {{"command 6: bank 5 at $8000", Rom2(0x8000, 6, 0x8001, 5), {5, 1, 14, 15}, Chr8(0)},
          {"command 7: bank 9 at $A000", Rom2(0x8000, 7, 0x8001, 9), {5, 9, 14, 15}, Chr8(0)},
          {"command bit 6 swaps $8000 and $C000", Rom(0x8000, 0x46), {14, 9, 5, 15}, Chr8(0)},
          {"bank $23 masked to 3", Rom(0x8001, 0x23), {14, 9, 3, 15}, Chr8(0)},
          {"bit 6 clear again", Rom(0x8000, 0x06), {3, 9, 14, 15}, Chr8(0)},
          // The other slots of the piece buffer hold what it held: zeros.
          {"2 KB pair at slots 0-1", Rom2(0x8000, 0x00, 0x8001, 0x10), {3, 9, 14, 15},
           {16, 17, 0, 0, 4, 5, 6, 7}},
          {"2 KB pair at slots 2-3", Rom2(0x8000, 0x01, 0x8001, 0x13), {3, 9, 14, 15},
           {16, 17, 18, 19, 4, 5, 6, 7}},
          {"1 KB slots 4-7",
           [] {
               // Each command must be chosen before its bank is written. Commands 2 to 5 get banks
               // 30 to 33, which land in slots 4 to 7 in that order.
               for (int c = 2; c <= 5; ++c) {
                   WriteROM(0x8000, c);
                   WriteROM(0x8001, 28 + c);
               }
           },
           {3, 9, 14, 15}, {16, 17, 18, 19, 30, 31, 32, 33}},
          {"command $82, bank 8: slot 0", Rom2(0x8000, 0x82, 0x8001, 8), {3, 9, 14, 15},
           {8, 17, 18, 19, 30, 31, 32, 33}},
          {"command $80: the pair at slots 4-5", Rom2(0x8000, 0x80, 0x8001, 7), {3, 9, 14, 15},
           {8, 17, 18, 19, 6, 7, 32, 33}},
          {"command $85: slot 3", Rom2(0x8000, 0x85, 0x8001, 40), {3, 9, 14, 15}, {8, 17, 18, 40, 6, 7, 32, 33}},
          {"command $81: the pair at slots 6-7", Rom2(0x8000, 0x81, 0x8001, 0x2A), {3, 9, 14, 15},
           {8, 17, 18, 40, 6, 7, 42, 43}},
          {"bank $48 masked to 8", Rom2(0x8000, 0x83, 0x8001, 0x48), {3, 9, 14, 15},
           {8, 8, 18, 40, 6, 7, 42, 43}},
          {"register at $8000 | $1FFE is $8000", Rom2(0x9FFE, 0x02, 0x9FFF, 1), {3, 9, 14, 15},
           {8, 8, 18, 40, 1, 7, 42, 43}}}},
        {"latch board, 128 KB program, 32 KB character", SignatureImage(9, 8, 4), {0, 13, 14, 15}, Chr8(0),
         {{"program 3 at $8000", Rom(0xA000, 3), {3, 13, 14, 15}, Chr8(0)},
          {"program $17 masked to 7", Rom(0xAFFF, 0x17), {7, 13, 14, 15}, Chr8(0)},
          {"first table page 5", Rom(0xB000, 5), {7, 13, 14, 15}, Chr44(20, 4)},
          {"first table page 6 through the other register", Rom(0xC000, 6), {7, 13, 14, 15}, Chr44(24, 4)},
          {"second table page 2", Rom(0xD000, 2), {7, 13, 14, 15}, Chr44(24, 8)},
          {"second table page 9 masked to 1", Rom(0xE000, 9), {7, 13, 14, 15}, Chr44(24, 4)},
          {"$8000 and $9000 do nothing", Rom2(0x8000, 1, 0x9000, 1), {7, 13, 14, 15}, Chr44(24, 4)}}},
        {"latch board, one 16 KB bank: no page left unmapped", SignatureImage(9, 1, 1), {0, 1, 0, 1}, Chr8(0), {}},
        {"32 KB switch board", SignatureImage(34, 4, 2), {0, 1, 2, 3}, Chr8(0),
         {{"32 KB bank 1", Rom(0x8000, 1), {4, 5, 6, 7}, Chr8(0)},
          {"through $7FFD", IO(0x7FFD, 0), {0, 1, 2, 3}, Chr8(0)},
          {"bank $FF masked to 1", Rom(0xFFFF, 0xFF), {4, 5, 6, 7}, Chr8(0)},
          {"bank 2 masked to 0", Rom(0x8000, 2), {0, 1, 2, 3}, Chr8(0)},
          {"$7FFE: first table page 5 masked to 1", IO(0x7FFE, 5), {0, 1, 2, 3}, Chr44(4, 4)},
          {"$7FFF: second table page 2", IO(0x7FFF, 2), {0, 1, 2, 3}, Chr44(4, 8)}}},
        {"32 KB switch board, one 16 KB bank", SignatureImage(34, 1, 1), {0, 1, 0, 1}, Chr8(0), {}},
    };
}

TEST(MapperBanks, WritesAndThePagesTheyShow) {
    // Every case gets a fresh machine, so no bank setting leaks from one board to the next.
    for (const BankCase& c : BankCases()) {
        SCOPED_TRACE(c.name);
        WithMachine(c.image, [&] {
            EXPECT_EQ(c.startProgram, ProgramPages());
            EXPECT_EQ(c.startCharacter, CharacterPages());
            for (const Step& step : c.steps) {
                SCOPED_TRACE(step.what);
                // The pages are compared after every single step, so a failure names the case and
                // the step through the two traces.
                step.write();
                EXPECT_EQ(step.program, ProgramPages());
                EXPECT_EQ(step.character, CharacterPages());
            }
            // A reset brings the start-up banks back.
            FAMICOM_Reset();
            EXPECT_EQ(c.startProgram, ProgramPages());
            EXPECT_EQ(c.startCharacter, CharacterPages());
        });
    }
}

// Boards on character RAM: every character write leaves the tables on the
// character RAM (its first 8 KB); the 1 KB boards work on the piece buffer.
TEST(MapperBanks, CharacterRAMStaysWhereItIs) {
    // The flag pieces marks the board whose pattern tables are expected on the piece buffer after
    // the writes instead of on character RAM.
    struct RamCase {
        const char* name;
        int mapper;
        std::function<void()> writes;
        bool pieces;
    };
    const RamCase cases[] = {
        {"serial register", 1,
         [] {
             // Both character modes are tried: $1E selects 4 KB pages, with one write for each
             // table, then $0E goes back to 8 KB before another page is chosen.
             Serial(0x8000, 0x1E);
             Serial(0xA000, 3);
             Serial(0xC000, 5);
             Serial(0x8000, 0x0E);
             Serial(0xA000, 7);
         },
         false},
        {"character switch", 3, [] { WriteROM(0x8000, 3); }, false},
        {"latch board", 9,
         [] {
             WriteROM(0xB000, 4);
             WriteROM(0xE000, 7);
         },
         false},
        {"32 KB switch board", 34,
         [] {
             famicom::FAMICOM_WriteIO(0x7FFE, 3);
             famicom::FAMICOM_WriteIO(0x7FFF, 6);
         },
         false},
        {"scan-line counter board", 4,
         [] {
             // Covers all six character commands with bit 7 set, that is, with the swapped slot
             // order.
             for (int c = 0; c < 6; ++c) {
                 WriteROM(0x8000, c | 0x80);
                 WriteROM(0x8001, 9 + c);
             }
         },
         true},
    };
    for (const RamCase& c : cases) {
        SCOPED_TRACE(c.name);
        WithMachine(SignatureImage(c.mapper, 2, 0), [&] {
            // The start state must already be on character RAM for every board, the piece buffer
            // one included; only then does the check after the writes show what they did.
            EXPECT_EQ(famicom::VRAMBank, famicom::PatternTable[0]);
            EXPECT_EQ(famicom::VRAMBank + 4096, famicom::PatternTable[1]);
            c.writes();
            uint8_t* base = c.pieces ? famicom::VROMBankAlt : famicom::VRAMBank;
            EXPECT_EQ(base, famicom::PatternTable[0]);
            EXPECT_EQ(base + 4096, famicom::PatternTable[1]);
        });
    }
}

// The 32 KB switch board keeps battery RAM at $6000-$7FFC around its registers.
TEST(MapperBanks, SwitchBoardRegistersBesideBatteryRAM) {
    WithMachine(SignatureImage(34, 4, 2), [] {
        famicom::FAMICOM_WriteIO(0x6000, 0x5A);
        famicom::FAMICOM_WriteIO(0x7FFC, 0x33);
        // One byte below the battery RAM window: the write must not be kept, so the read further
        // down expects 0 and not $44.
        famicom::FAMICOM_WriteIO(0x5FFF, 0x44);
        EXPECT_EQ(0x5A, famicom::FAMICOM_ReadIO(0x6000));
        EXPECT_EQ(0x33, famicom::FAMICOM_ReadIO(0x7FFC));
        EXPECT_EQ(0x00, famicom::FAMICOM_ReadIO(0x5FFF));
        famicom::FAMICOM_WriteIO(0x7FFE, 3);   // a register, not RAM
        // Page 3 of 4 KB covers 1 KB banks 12 to 15. The second table and the program banks keep
        // their start values, so the write reached one register only.
        EXPECT_EQ((Character{12, 13, 14, 15, 4, 5, 6, 7}), CharacterPages());
        EXPECT_EQ((Program{0, 1, 2, 3}), ProgramPages());
    });
}

// The 32 KB switch board counts its banks in 32 KB: a game whose start-up stub
// writes $FF (over a ROM byte $FF, as the board's bus wants) gets its last
// 32 KB bank, where its real reset code sits.
TEST(MapperBanks, SwitchBoardSelectsItsLastBankWithFF) {
    for (int programBanks : {4, 8}) {
        SCOPED_TRACE(programBanks * 16);
        // Bytes 6 and 7 are both $20, which together give mapper 34. There is no character ROM.
        std::vector<uint8_t> image = {'N', 'E', 'S', 0x1A, static_cast<uint8_t>(programBanks), 0, 0x20, 0x20,
                                      0, 0, 0, 0, 0, 0, 0, 0};
        // Two 16 KB banks make one 32 KB bank: 4 gives last bank 1, 8 gives last bank 3. A write
        // of $FF must be masked to exactly that number.
        const int lastBank = programBanks / 2 - 1;
        for (int bank = 0; bank <= lastBank; ++bank) {
            std::vector<uint8_t> block(32768, 0x02);   // wait: a wrong bank never reaches the mark
            if (bank == lastBank) {
                // $8000: LDX #$FF; TXS; LDA #$A5; STA $10; wait
                const uint8_t reset[] = {0xA2, 0xFF, 0x9A, 0xA9, 0xA5, 0x85, 0x10, 0x02};
                std::copy(std::begin(reset), std::end(reset), block.begin());
                // $FFF5, where the stub goes on: JMP $8000
                const uint8_t resume[] = {0x4C, 0x00, 0x80};
                // The stub's two instructions fill $FFF0 to $FFF4, and the second one switches the
                // bank. The next fetch, at $FFF5, already comes from the last bank, so the code
                // that continues has to stand there.
                std::copy(std::begin(resume), std::end(resume), block.begin() + 0x7FF5);
                block[0x7FFC] = 0x00;
                block[0x7FFD] = 0x80;
            } else {
                // $FFF0: LDA #$FF; STA $FFF4 (the byte written over is the $FF of the operand)
                const uint8_t stub[] = {0xA9, 0xFF, 0x8D, 0xF4, 0xFF};
                // Every bank but the last carries the stub with its reset vector at $FFF0. The
                // store's own bytes are $8D, $F4, $FF at $FFF2 to $FFF4, so the target $FFF4 holds
                // the $FF that is being written.
                std::copy(std::begin(stub), std::end(stub), block.begin() + 0x7FF0);
                block[0x7FFC] = 0xF0;
                block[0x7FFD] = 0xFF;
            }
            image.insert(image.end(), block.begin(), block.end());
        }
        int frames = 0;
        EXPECT_EQ(0, fctest::RunMemoryImage(image, [&](int) {
            ++frames;
            // The mark in RAM shows that the reset code of the last bank really ran; the page
            // pointers below show that the bank is still in place.
            EXPECT_EQ(0xA5, famicom::FAMICOM_RAMBank[0x10]);
            // ROMBank counts in 16 KB, so 32 KB bank n is entries 2n and 2n + 1, seen at $8000
            // (map entry 16) and $C000 (entry 24).
            EXPECT_EQ(famicom::ROMBank[2 * lastBank], famicom::FAMICOM_MemoryMap[16]);
            EXPECT_EQ(famicom::ROMBank[2 * lastBank + 1], famicom::FAMICOM_MemoryMap[24]);
            return false;
        }));
        // Guards against a run that ends without a frame, in which case none of the checks above
        // would have been made.
        EXPECT_EQ(1, frames);
    }
}

// ---- Mirroring set by the boards -------------------------------------------------------

void PokeName(int address, int value) {
    famicom::FAMICOM_WriteVideo(0x2006, static_cast<uint32_t>(address >> 8));
    famicom::FAMICOM_WriteVideo(0x2006, static_cast<uint32_t>(address & 0xFF));
    famicom::FAMICOM_WriteVideo(0x2007, static_cast<uint32_t>(value));
}
// One read of $2007 is taken as the byte at the address, with no throw-away read before it.
int PeekName(int address) {
    famicom::FAMICOM_WriteVideo(0x2006, static_cast<uint32_t>(address >> 8));
    famicom::FAMICOM_WriteVideo(0x2006, static_cast<uint32_t>(address & 0xFF));
    return famicom::FAMICOM_ReadVideo(0x2007);
}
// Which of the two pieces each name table shows: write the table number into
// each in turn and read them back.
std::array<int, 4> Arrangement() {
    // All four writes come before the first read, so tables that share memory show the number of
    // the last one written. With $2000 and $2800 shared, table 2 overwrites table 0 and both read
    // 2.
    for (int t = 0; t < 4; ++t) PokeName(0x2000 + t * 0x400 + 0x2A7, 0x60 + t);
    std::array<int, 4> seen{};
    for (int t = 0; t < 4; ++t) seen[static_cast<size_t>(t)] = PeekName(0x2000 + t * 0x400 + 0x2A7) - 0x60;
    return seen;
}

TEST(MapperMirroring, SetByTheBoards) {
    using A = std::array<int, 4>;
    // These are last-writer patterns: {1, 1, 3, 3} means tables 0 and 1 share a piece, as do 2 and
    // 3; {3, 3, 3, 3} means one piece for all; {0, 1, 2, 3} means nothing is shared.
    const A horizontal{1, 1, 3, 3}, vertical{2, 3, 2, 3}, single{3, 3, 3, 3}, four{0, 1, 2, 3};
    WithMachine(SignatureImage(1, 2, 1), [&] {
        Serial(0x8000, 0x0C);   // one screen, lower piece
        PokeName(0x2000, 0x41);
        EXPECT_EQ(single, Arrangement());
        // Arrangement gives the same answer for either single piece, so marks tell them apart: $40
        // in the lower, $41 in the upper. They sit at offset 0, which Arrangement's own writes at
        // offset $2A7 leave alone.
        PokeName(0x2000, 0x40);
        Serial(0x8000, 0x0D);   // one screen, upper piece
        PokeName(0x2000, 0x41);
        EXPECT_EQ(single, Arrangement());
        PokeName(0x2000, 0x41);
        Serial(0x8000, 0x0C);
        // Switching back and forth must bring up each mark again, which shows two distinct pieces
        // that keep their contents. Reading at $2C00 works because every table shows the same
        // piece.
        EXPECT_EQ(0x40, PeekName(0x2C00));
        Serial(0x8000, 0x0D);
        EXPECT_EQ(0x41, PeekName(0x2C00));
        Serial(0x8000, 0x0E);
        EXPECT_EQ(vertical, Arrangement());
        Serial(0x8000, 0x0F);
        EXPECT_EQ(horizontal, Arrangement());
    });
    WithMachine(SignatureImage(4, 2, 1), [&] {
        // The image starts with the vertical flag set, so horizontal is written first to make the
        // change visible.
        WriteROM(0xA000, 1);
        EXPECT_EQ(horizontal, Arrangement());
        WriteROM(0xA000, 0);
        EXPECT_EQ(vertical, Arrangement());
        WriteROM(0xA001, 1);   // not a mirroring register
        EXPECT_EQ(vertical, Arrangement());
    });
    WithMachine(SignatureImage(4, 2, 1, FourScreens), [&] {
        // With the four-screen flag in the header, the mirroring register must have no effect.
        WriteROM(0xA000, 1);
        EXPECT_EQ(four, Arrangement());
    });
    // Flags of 0 start this board with horizontal mirroring, so the first write has to change it.
    WithMachine(SignatureImage(9, 2, 1, 0), [&] {
        EXPECT_EQ(horizontal, Arrangement());
        WriteROM(0xF000, 0);
        EXPECT_EQ(vertical, Arrangement());
        WriteROM(0xF000, 1);
        EXPECT_EQ(horizontal, Arrangement());
    });
}

// ---- Scan-line counter ----------------------------------------------------------------

// The requests of one call per line, for lines -1 .. 260.
std::vector<int> RequestLines() {
    std::vector<int> lines;
    for (int line = -1; line <= 260; ++line) {
        famicom::FAMICOM_RasterLine = line;
        if (famicom::FAMICOM_MapperInterrupt()) lines.push_back(line);
    }
    // Leaves the shared line number at a fixed place below the 240 visible lines, whatever the
    // sweep ended on.
    famicom::FAMICOM_RasterLine = 242;
    return lines;
}

TEST(MapperCounter, CountsVisibleLinesWhileThePictureIsShown) {
    WithMachine(SignatureImage(4, 2, 1), [] {
        using V = std::vector<int>;
        famicom::FAMICOM_WriteVideo(0x2001, 0x08);
        WriteROM(0xC000, 3);
        WriteROM(0xE001, 0);
        EXPECT_EQ(V{2}, RequestLines());   // the third visible line counted; no reload
        EXPECT_EQ(V{}, RequestLines());    // below 0 it goes on without requests
        WriteROM(0xC001, 5);               // latch
        WriteROM(0xE000, 0);               // off, counter = latch
        EXPECT_EQ(V{}, RequestLines());
        WriteROM(0xE001, 0);
        EXPECT_EQ(V{4}, RequestLines());
        WriteROM(0xC000, 1);
        famicom::FAMICOM_WriteVideo(0x2001, 0x10);   // sprites alone count too
        EXPECT_EQ(V{0}, RequestLines());
        WriteROM(0xC000, 2);
        famicom::FAMICOM_WriteVideo(0x2001, 0x06);   // nothing shown: nothing counted
        EXPECT_EQ(V{}, RequestLines());
        famicom::FAMICOM_WriteVideo(0x2001, 0x18);
        EXPECT_EQ(V{1}, RequestLines());
        WriteROM(0xC000, 240);
        EXPECT_EQ(V{239}, RequestLines());
    });
}

// The counter on a running program: each vertical blank loads it with the
// count at $FFF0 and shows the background; the interrupt hides it again. The
// lines before the interrupt's line end keep the background, the rest do not.
TEST(MapperCounter, InterruptSplitsThePicture) {
    const std::string rom = fctest::TestRom("mapper4_irq");
    if (rom.empty()) GTEST_SKIP() << "cc65 is not installed: the test program was not assembled";
    const std::vector<uint8_t> original = ReadFile(rom);
    // The next step patches a byte at a fixed offset, which is right only for a 16-byte header, 32
    // KB of program and 8 KB of characters.
    ASSERT_EQ(16u + 32768 + 8192, original.size());
    const size_t countOffset = 16 + (0xFFF0 - 0x8000);
    // The values cover both ends of the picture; with 240 the background must stay to the last
    // row.
    for (int count : {1, 3, 100, 239, 240}) {
        SCOPED_TRACE(count);
        std::vector<uint8_t> image = original;
        image[countOffset] = static_cast<uint8_t>(count);
        // Starting at -1 makes a run that never reaches the measured frame fail, since no count
        // matches it.
        int shownLines = -1, badRows = 0;
        ASSERT_EQ(0, fctest::RunMemoryImage(image, [&](int frame) {
            if (frame < 8) return true;
            shownLines = 0;
            for (int row = 0; row < 240; ++row) {
                // Rows in the buffer are 288 bytes apart and the 256 visible pixels start 16 bytes
                // in.
                const uint8_t* line = famicom::BGBuf + row * 288 + 16;
                const bool shown = line[0] == 0x30 && line[255] == 0x30;
                const bool hidden = line[0] == 0 && line[255] == 0;
                // Grows only while shown rows follow each other from the top, so it ends as the
                // length of the unbroken run above the split.
                if (shown && row == shownLines) ++shownLines;
                // A row whose two ends disagree, or hold some other colour, is neither shown nor
                // hidden: for example, one where the background went off in the middle of the
                // line.
                if (!shown && !hidden) ++badRows;
            }
            return false;
        }));
        EXPECT_EQ(count, shownLines);
        EXPECT_EQ(0, badRows);
    }
}

// ---- Mapper values in the state file ----------------------------------------------------

std::vector<uint8_t> SaveMapperValues(const char* extension, const std::filesystem::path& file) {
    EXPECT_NE(0u, OpenImage(extension, 1));
    EXPECT_EQ(0, famicom::SaveMapper());
    EXPECT_EQ(0, CommitImage());
    return ReadFile(file);
}

// Returns -2 when the file cannot be opened, so a missing file is not mistaken for a load that was
// refused with -1. The image is closed after either result of the load.
int LoadMapperValues(const char* extension) {
    if (OpenImage(extension, 0) == 0) return -2;
    const int result = famicom::LoadMapper();
    CloseImage();
    return result;
}

struct ValueCorruption {
    const char* what;
    int index;       // 32-bit value number
    uint32_t value;
};

// The size is the whole file in bytes, four per value: 32 is eight values, 20 is five. The second
// function must change at least one saved value, or the round trip would prove nothing.
struct MapperStateCase {
    const char* name;
    int mapper;
    size_t size;
    std::function<void()> first;    // brings the registers to the saved state
    std::function<void()> second;   // changes them again
    std::vector<ValueCorruption> corruptions;
};

TEST(MapperState, ValuesRoundTripAndOutOfRangeValuesFailTheLoad) {
    const MapperStateCase cases[] = {
        {"serial register", 1, 32,
         [] {
             Serial(0x8000, 0x1A);
             Serial(0xA000, 0x10);
             // Leaves a serial write unfinished, so that the shift register and the bit count are
             // part of what the save has to keep. The second function drops these bits again,
             // which makes the two states differ.
             WriteROM(0xE000, 1);
             WriteROM(0xE000, 0);   // two bits waiting
         },
         [] { WriteROM(0xE000, 0x80); },
         {{"page slot 2", 0, 2},
          {"32 KB mode -1", 1, 0xFFFFFFFFu},
          {"4 KB mode 5", 2, 5},
          {"shift register 16", 3, 16},
          {"bit count 5", 4, 5},
          {"low selector $10", 5, 0x10},
          {"middle selector 8", 6, 8},
          {"high selector $10", 7, 0x10}}},
        {"scan-line counter board", 4, 20,
         [] {
             WriteROM(0x8000, 0xC6);
             WriteROM(0x8001, 0x05);
             WriteROM(0xC001, 0x21);
             WriteROM(0xC000, 0x07);
             WriteROM(0xE001, 0);
         },
         [] {
             WriteROM(0x8000, 0x01);
             // Switching the requests off also copies the latch into the counter, so command,
             // enable and counter all differ from the saved state.
             WriteROM(0xE000, 0);
         },
         {{"command 256", 0, 256}, {"bank -1", 1, 0xFFFFFFFFu}, {"latch 300", 2, 300}, {"enable 2", 3, 2},
          {"counter 256", 4, 256}}},
    };
    for (const MapperStateCase& c : cases) {
        SCOPED_TRACE(c.name);
        fctest::TempFolder folder;
        const std::filesystem::path game = folder.path / "game.nes";
        // 32 program banks make 512 KB, the size at which the upper 256 KB selection of the serial
        // board means something.
        WriteFile(game, SignatureImage(c.mapper, 32, 4));
        const std::filesystem::path source = folder.path / "game.map";
        const std::filesystem::path check = folder.path / "game.chk";
        ASSERT_EQ(0, fctest::RunFile(game.string(), (folder.path / "game").string(), [&](int frame) {
            if (frame < 2) return true;
            c.first();
            // Two files are used: .map holds the state to be loaded, and .chk is a probe of the
            // live registers that can be rewritten without touching it.
            const std::vector<uint8_t> saved = SaveMapperValues(".map", source);
            EXPECT_EQ(c.size, saved.size());
            c.second();
            const std::vector<uint8_t> other = SaveMapperValues(".chk", check);
            EXPECT_NE(saved, other);
            for (const ValueCorruption& v : c.corruptions) {
                SCOPED_TRACE(v.what);
                std::vector<uint8_t> bad = saved;
                // Stores the value low byte first at byte offset index * 4; 256 becomes 0, 1, 0,
                // 0. Everything else stays valid, so a refusal can come only from this value.
                for (int i = 0; i < 4; ++i) bad[static_cast<size_t>(v.index) * 4 + i] = static_cast<uint8_t>(v.value >> (8 * i));
                WriteFile(source, bad);
                EXPECT_EQ(-1, LoadMapperValues(".map"));
                // A refused load must leave the live registers exactly as they were, including
                // those whose values in the file were fine.
                EXPECT_EQ(other, SaveMapperValues(".chk", check));
            }
            // Cuts the last value in half; a short file must be refused just as completely as one
            // with a bad value.
            WriteFile(source, std::vector<uint8_t>(saved.begin(), saved.end() - 2));
            EXPECT_EQ(-1, LoadMapperValues(".map"));
            EXPECT_EQ(other, SaveMapperValues(".chk", check));
            // The good load comes last because it replaces the live state, after which the
            // comparisons with other would no longer hold.
            WriteFile(source, saved);
            EXPECT_EQ(0, LoadMapperValues(".map"));
            EXPECT_EQ(saved, SaveMapperValues(".chk", check));
            return false;
        }));
    }
}

// A state saved in the middle of a serial write finishes it after loading.
TEST(MapperState, SerialWriteInProgressCompletesAfterLoading) {
    fctest::TempFolder folder;
    const std::filesystem::path game = folder.path / "game.nes";
    WriteFile(game, SignatureImage(1, 8, 1));
    ASSERT_EQ(0, fctest::RunFile(game.string(), (folder.path / "game").string(), [&](int frame) {
        if (frame < 2) return true;
        WriteROM(0xE000, 1);
        WriteROM(0xE000, 0);   // bits 0 and 1 of 5
        SaveMapperValues(".map", folder.path / "game.map");
        // Drops the two live bits, so only the load can bring them back. Without them the three
        // writes below would leave the register incomplete and the start banks 0 and 1 in place.
        WriteROM(0xE000, 0x80);
        EXPECT_EQ(0, LoadMapperValues(".map"));
        WriteROM(0xE000, 1);
        WriteROM(0xE000, 0);
        // The five bits are 1, 0 from the file and 1, 0, 0 from here, lowest first, which is 5.
        // That is the 16 KB bank at $8000, seen as 8 KB banks 10 and 11.
        WriteROM(0xE000, 0);   // 1 + 4 = 5 at $8000
        EXPECT_EQ((Program{10, 11, 14, 15}), ProgramPages());
        return false;
    }));
}

}  // namespace
