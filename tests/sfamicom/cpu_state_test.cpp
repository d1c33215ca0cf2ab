// The "SUPER FAMICOM CPU" state section: its bytes, a round trip, and the
// damaged sections a load refuses without touching the processor.
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <string>
#include <algorithm>
#include <vector>

#include "cpu_test_support.h"
#include "machine_support.h"
#include "vesk/core_internal.h"

namespace sfcputest {
namespace {

using enum R;

// Writes the processor's section through the core's file image, reads the file back as bytes, and
// loads good or damaged bytes into a processor set up differently. Machine fills the global
// registers, Save and Load share one file in a temporary folder, and Section builds the expected
// bytes by hand, so the layout is checked apart from the code that writes it. The image must be
// open before SUPERFAMICOM_SaveCPU or SUPERFAMICOM_LoadCPU runs, and be committed or closed
// afterwards.
class CpuStateTest : public ::testing::Test {
protected:
    CpuBus bus;
    sftest::TempFolder folder;
    std::string path;

    void SetUp() override {
        bus.Install();
        path = (folder.path / "cpu.state").string();
    }
    void TearDown() override {
        CloseFileImage();
        bus.Remove();
    }

    std::vector<uint8_t> Save() {
        EXPECT_NE(OpenFileImage(path.c_str(), 1), 0u);
        EXPECT_EQ(SUPERFAMICOM_SaveCPU(), 0);
        EXPECT_EQ(CommitFileImage(), 0);
        return sftest::ReadFile(path);
    }
    // 0 means loaded. An image that does not open gives -1 for empty input and -2 otherwise, so
    // the damage cases count that as a refusal as well.
    int Load(const std::vector<uint8_t>& bytes) {
        sftest::WriteFile(path, bytes);
        if (OpenFileImage(path.c_str(), 0) == 0) return bytes.empty() ? -1 : -2;
        const int result = SUPERFAMICOM_LoadCPU();
        CloseFileImage();
        return result;
    }
    static void Machine(std::vector<Set> sets, uint16_t pending = 0) {
        Registers r;
        for (const Set& set : sets) r[set.reg] = set.value;
        LoadRegisters(r);
        // Has to follow LoadRegisters, which clears the pending bits.
        InterruptRequestRegister = pending;
    }
};

std::vector<uint8_t> Section(uint16_t a, uint16_t x, uint16_t y, uint16_t s, uint16_t pc, uint16_t p, uint16_t irq) {
    // The tag, then seven little-endian words (filled by index: GCC 12 at -O2
    // warns falsely about push_back into the reserved vector).
    const std::string tag = "SUPER FAMICOM CPU";
    // 17 tag characters without a terminator plus 7 x 2 bytes: 31 in all.
    std::vector<uint8_t> bytes(tag.size() + 14);
    std::copy(tag.begin(), tag.end(), bytes.begin());
    size_t at = tag.size();
    for (uint16_t word : {a, x, y, s, pc, p, irq}) {
        bytes[at++] = static_cast<uint8_t>(word);
        bytes[at++] = static_cast<uint8_t>(word >> 8);
    }
    return bytes;
}

TEST_F(CpuStateTest, SectionHoldsTheTagAndSevenWords) {
    // P 0xC9 has the X bit clear, so 16-bit X and Y are valid. D is set although the expected
    // bytes have no place for it.
    Machine({{P, 0xC9}, {A, 0x1234}, {X, 0x5678}, {Y, 0x9ABC}, {S, 0x1FF0}, {PC, 0x8123}, {D, 0x4444}}, IRQPending | NMIPending);
    EXPECT_EQ(Save(), Section(0x1234, 0x5678, 0x9ABC, 0x1FF0, 0x8123, 0xC9, 0x0003));
}

TEST_F(CpuStateTest, RoundTripRestoresRegistersFlagsAndPendingBits) {
    Machine({{P, 0xCB}, {A, 0xBEEF}, {X, 0x1234}, {Y, 0x0042}, {S, 0x1FF0}, {PC, 0x8123}, {D, 0x4444}, {DB, 0x7E}, {PB, 0x05}},
            NMIPending);
    const std::vector<uint8_t> saved = Save();
    const Registers before = CurrentRegisters();

    // Something else runs; D, DB and PB are not part of the section.
    Machine({{P, 0x30}, {E, 1}, {D, 0x0100}, {DB, 0x01}, {PB, 0x02}}, 0);
    ASSERT_EQ(Load(saved), 0);
    // These three keep what the second Machine call set. The E of 0 in before means that the load
    // must also leave emulation mode.
    Registers want = before;
    want.d = 0x0100;
    want.db = 0x01;
    want.pb = 0x02;
    ExpectRegisters(want, CurrentRegisters());
    EXPECT_EQ(InterruptRequestRegister, NMIPending);
    EXPECT_EQ(Save(), saved);
}

// The status word holds only the eight bits of P, so E is not kept: flags 0x130 are saved as 0x30
// and come back as 0x030.
TEST_F(CpuStateTest, EmulationModeComesBackAsNativeWithEightBitWidths) {
    Machine({{E, 1}, {A, 0x1234}, {X, 0x12}, {S, 0x01F0}});
    const std::vector<uint8_t> saved = Save();
    ASSERT_EQ(Load(saved), 0);
    EXPECT_EQ(Get65C816Flags(), 0x030);
    EXPECT_EQ(_StackPointer, 0x01F0);
    EXPECT_EQ(_XRegister, 0x12);
}

TEST_F(CpuStateTest, LoadEndsAWaitOrAStop) {
    Machine({});
    const std::vector<uint8_t> saved = Save();
    // Set after the save. The section has no word for either, so the load itself has to clear
    // them.
    Waiting = 1;
    Stopped = 1;
    ASSERT_EQ(Load(saved), 0);
    EXPECT_EQ(Waiting, 0);
    EXPECT_EQ(Stopped, 0);
}

struct Damage {
    const char* name;
    std::vector<uint8_t> bytes;
};

// Uses WithParamInterface because TestWithParam would bring in a second ::testing::Test base
// beside that of CpuStateTest.
class CpuStateDamageTest : public CpuStateTest, public ::testing::WithParamInterface<Damage> {};

TEST_P(CpuStateDamageTest, IsRefusedAndChangesNothing) {
    // Each value differs from those in the damaged sections, so a load that stored even one word
    // before refusing would show.
    Machine({{P, 0x24}, {A, 0x1111}, {X, 0x2222}, {Y, 0x3333}, {S, 0x0444}, {PC, 0x5555}, {D, 0x6666}, {DB, 0x77}, {PB, 0x08}},
            IRQPending);
    const Registers before = CurrentRegisters();
    EXPECT_NE(Load(GetParam().bytes), 0);
    ExpectRegisters(before, CurrentRegisters());
    EXPECT_EQ(InterruptRequestRegister, IRQPending);
}

std::vector<uint8_t> Good() { return Section(0xAAAA, 0x0011, 0x0022, 0x01F0, 0x8000, 0x30, 0); }
std::vector<uint8_t> Cut(size_t size) {
    std::vector<uint8_t> bytes = Good();
    bytes.resize(size);
    return bytes;
}
std::vector<uint8_t> WrongTag() {
    std::vector<uint8_t> bytes = Good();
    // Byte 6 is the F of FAMICOM: the tag must match in case too.
    bytes[6] = 'f';
    return bytes;
}

// The cuts of the 31 bytes end inside the tag (10), right after it (17), halfway through the
// fourth word (24) and one byte short (30). With status bit 0x10 set, X and Y must have a zero
// high byte, so 0x1234 and 0x0100 are refused.
const Damage Damages[] = {
    {"WrongTag", WrongTag()},
    {"StatusAboveEightBits", Section(0, 0, 0, 0x01FF, 0x8000, 0x0130, 0)},
    {"UnknownPendingBits", Section(0, 0, 0, 0x01FF, 0x8000, 0x30, 0x0004)},
    {"NarrowIndexWithHighByteX", Section(0, 0x1234, 0, 0x01FF, 0x8000, 0x10, 0)},
    {"NarrowIndexWithHighByteY", Section(0, 0, 0x0100, 0x01FF, 0x8000, 0x30, 0)},
    {"CutInTheTag", Cut(10)},
    {"CutAfterTheTag", Cut(17)},
    {"CutInTheWords", Cut(24)},
    {"CutInTheLastWord", Cut(30)},
};
std::string DamageName(const ::testing::TestParamInfo<Damage>& param) { return param.param.name; }
INSTANTIATE_TEST_SUITE_P(Sections, CpuStateDamageTest, ::testing::ValuesIn(Damages), DamageName);

}  // namespace
}  // namespace sfcputest
