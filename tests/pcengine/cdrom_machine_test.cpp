// The CD-ROM² interface driven by a card program on the whole machine, with
// a fake disc as the CD-ROM host: the program resets the unit (the disc is
// opened and the extension RAM mapped), reads a sector through the data
// register into work RAM, then reads two more straight into the ADPCM RAM;
// the transfer's interrupt bit reaches the processor as IRQ2 right after the
// instruction that started it.

#include <gtest/gtest.h>

#include <cstdint>
#include <initializer_list>
#include <vector>

#include "machine_test_support.h"
#include "pcengine_internal.h"
#include "vesk/cdrom.h"

namespace {

using namespace pcengine;

struct Disc {
    int opened = 0;
    std::vector<int> reads;
    static uint8_t Byte(int sector, int i) { return static_cast<uint8_t>(sector * 29 + i * 3 + (i >> 8)); }
};

// The program, from $E000.
class Assembler {
public:
    void Emit(std::initializer_list<uint8_t> bytes) { code.insert(code.end(), bytes); }
    void LoadA(uint8_t value) { Emit({0xA9, value}); }
    void StoreA(uint16_t address) { Emit({0x8D, Low(address), High(address)}); }
    void StoreZero(uint16_t address) { Emit({0x9C, Low(address), High(address)}); }
    // Hands one command byte over the bus: data, acknowledge up and down.
    void SendCommand(std::initializer_list<uint8_t> bytes) {
        LoadA(0x81);
        StoreA(0x1800);   // select
        for (uint8_t b : bytes) {
            LoadA(b);
            StoreA(0x1801);
            LoadA(0x80);
            StoreA(0x1802);
            StoreZero(0x1802);
        }
    }
    uint16_t Here() const { return static_cast<uint16_t>(0xE000 + code.size()); }
    void BranchNotEqual(uint16_t target) { Emit({0xD0, static_cast<uint8_t>(target - (Here() + 2))}); }
    std::vector<uint8_t> code;

private:
    static uint8_t Low(uint16_t a) { return static_cast<uint8_t>(a); }
    static uint8_t High(uint16_t a) { return static_cast<uint8_t>(a >> 8); }
};

std::vector<uint8_t> ReadingCard() {
    Assembler a;
    a.Emit({0x78});               // SEI
    a.LoadA(0x02);
    a.StoreA(0x1804);             // reset the unit, extension RAM on
    a.LoadA(0x06);
    a.StoreA(0x1402);             // only IRQ2 unmasked
    a.Emit({0x58});               // CLI
    a.SendCommand({0x08, 0x00, 0x00, 0x05, 0x01, 0x00});   // read sector 5
    a.Emit({0xA2, 0x00});         // LDX #0
    const uint16_t loop = a.Here();
    a.Emit({0xAD, 0x08, 0x18});   // LDA $1808
    a.Emit({0x9D, 0x00, 0x22});   // STA $2200,X
    a.Emit({0xE8});               // INX
    a.Emit({0xE0, 0x10});         // CPX #16
    a.BranchNotEqual(loop);
    a.StoreZero(0x1808);
    a.StoreZero(0x1809);
    a.LoadA(0x03);
    a.StoreA(0x180D);             // ADPCM write address 0
    a.StoreZero(0x180D);
    a.SendCommand({0x08, 0x00, 0x00, 0x0A, 0x02, 0x00});   // read sectors 10-11
    a.LoadA(0x02);
    a.StoreA(0x180B);             // transfer into the ADPCM RAM
    a.Emit({0xAD, 0x80, 0x20});   // LDA $2080 (the handler has run already)
    a.Emit({0x8D, 0x81, 0x20});   // STA $2081
    a.Emit({0x80, 0xFE});         // BRA *
    std::vector<uint8_t> card = pctest::BuildCard(1);
    std::copy(a.code.begin(), a.code.end(), card.begin());
    // IRQ2 at $E100: count, keep the flags register 3 showed.
    pctest::PutCode(card, 0xE100, {
        0xEE, 0x80, 0x20,   // INC $2080
        0xAD, 0x03, 0x18,   // LDA $1803
        0x8D, 0x82, 0x20,   // STA $2082
        0x40,               // RTI
    });
    pctest::PutVector(card, 0xFFF6, 0xE100);
    return card;
}

TEST(CDROMMachine, CardProgramReadsSectorsAndTakesTheTransferInterrupt) {
    Disc disc;
    CDROMHost host{};
    host.context = &disc;
    host.initialize = [](void* c) {
        static_cast<Disc*>(c)->opened++;
        return 0;
    };
    host.readSector = [](void* c, uint8_t* buffer, int sector) {
        static_cast<Disc*>(c)->reads.push_back(sector);
        for (int i = 0; i < CDSectorSize; i++) buffer[i] = Disc::Byte(sector, i);
    };
    SetCDROMHost(&host);
    const std::vector<uint8_t> card = ReadingCard();
    ASSERT_EQ(pctest::WithMemoryGame(card,
                                     [&] {
                                         ASSERT_EQ(PCEngine_Init(), 0);
                                         pctest::RunFrames(2);
                                         EXPECT_EQ(disc.opened, 1);
                                         EXPECT_EQ(CDExtention, 1);
                                         EXPECT_EQ(disc.reads, (std::vector<int>{5, 10, 11}));
                                         for (int i = 0; i < 16; i++) {
                                             EXPECT_EQ(PCEngine_RAMBank[0x200 + i], Disc::Byte(5, i)) << i;
                                         }
                                         for (int n = 0; n < 2 * CDSectorSize; n++) {
                                             ASSERT_EQ(PCEngine_ADPCMRAM(static_cast<uint32_t>(n)),
                                                       Disc::Byte(10 + n / CDSectorSize, n % CDSectorSize))
                                                 << n;
                                         }
                                         EXPECT_EQ(PCEngine_RAMBank[0x80], 1) << "one IRQ2";
                                         EXPECT_EQ(PCEngine_RAMBank[0x81], 1) << "taken right after the STA";
                                         EXPECT_EQ(PCEngine_RAMBank[0x82], 0x20);
                                         PCEngine_Trash();
                                     }),
              0);
    SetCDROMHost(nullptr);
}

}  // namespace
