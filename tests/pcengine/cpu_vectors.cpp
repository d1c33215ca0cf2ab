// The processor against the public per-opcode vectors (huc6280/v1): each
// vector gives registers, mapping registers and bytes of a flat 2 MB physical
// space before and after one instruction. The processor is compiled into this
// executable on its own, over a memory seam: every bank of the bank table is
// an 8 KB piece of that flat space, and the I/O page, the display
// controller's ports and the writes to card banks land in it too, since the
// vectors model nothing but memory behind the mapping registers.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "pcengine_internal.h"

// ---- The seam -----------------------------------------------------------------
int CPURunning = 0;
int CyclesPerTimer = 192;
int KeyBreak = 0;

int OutputInfo(const char*, ...) { return 0; }
int SaveTag(const char*) { return -1; }
int SaveBlock(const void*, uint32_t) { return -1; }
int SaveWord(uint32_t) { return -1; }
int CheckTag(const char*) { return -1; }
int LoadBlock(void*, uint32_t) { return -1; }
uint16_t LoadWord() { return 0xFFFF; }
int ImageShortRead() { return 1; }

namespace pcengine {

namespace {
std::vector<uint8_t> Flat(2 * 1024 * 1024);
constexpr uint32_t IOBase = 0xFFu * BankSize;
}  // namespace

uint8_t* PCEngine_BankMap[BankCount];
uint8_t PCEngine_MappingRegister[8];
uint8_t* PCEngine_MemoryMap[8];

void PCEngine_SetMappingRegister(int n, uint8_t bank) {
    PCEngine_MappingRegister[n] = bank;
    PCEngine_MemoryMap[n] = PCEngine_BankMap[bank];
}
int PCEngine_ReadIO(uint32_t offset) { return Flat[IOBase + offset]; }
void PCEngine_WriteIO(uint32_t offset, uint32_t value) { Flat[IOBase + offset] = static_cast<uint8_t>(value); }
void PCEngine_WriteROM(uint32_t address, uint32_t value) {
    Flat[PCEngine_MappingRegister[(address >> 13) & 7] * BankSize + (address & 0x1FFF)] = static_cast<uint8_t>(value);
}
void PCEngine_WriteHuC6270(uint32_t port, uint32_t value) { Flat[IOBase + port] = static_cast<uint8_t>(value); }
uint16_t RasterLine = 0;
int alt = 0;
void PCEngine_TickCDROM() {}
int PCEngine_StepLine() { return 0; }
int PCEngine_ADPCMInterrupt() { return 0; }

}  // namespace pcengine

namespace {

using namespace pcengine;

struct CPUState {
    uint8_t a, x, y, s, p;
    uint16_t pc;
    uint8_t mpr[8];
    std::vector<std::pair<uint32_t, uint8_t>> ram;
};

struct Vector {
    std::string name;
    CPUState initial, final;
};

uint32_t U32(const std::vector<uint8_t>& b, size_t o) {
    return b[o] | (b[o + 1] << 8) | (b[o + 2] << 16) | (static_cast<uint32_t>(b[o + 3]) << 24);
}

// The binary layout: a count, then per vector its size (counted from its own
// first byte), a 50-byte name, the opcode (32-bit), the initial and final
// states (each: size, A X Y S P, PC 16-bit, 8 MPRs, a count of
// address/value pairs: 32-bit address, 8-bit value) and the cycle list.
bool ReadState(const std::vector<uint8_t>& b, size_t o, CPUState& s, size_t& next) {
    if (o + 19 > b.size()) return false;
    const uint32_t size = U32(b, o);
    size_t p = o + 4;
    s.a = b[p]; s.x = b[p + 1]; s.y = b[p + 2]; s.s = b[p + 3]; s.p = b[p + 4];
    s.pc = static_cast<uint16_t>(b[p + 5] | (b[p + 6] << 8));
    for (int i = 0; i < 8; ++i) s.mpr[i] = b[p + 7 + i];
    const uint32_t count = U32(b, p + 15);
    p += 19;
    if (p + count * 5 > b.size()) return false;
    s.ram.clear();
    for (uint32_t i = 0; i < count; ++i, p += 5) s.ram.emplace_back(U32(b, p) & 0x1FFFFF, b[p + 4]);
    next = o + size;
    return true;
}

std::vector<Vector> ReadVectors(const std::filesystem::path& file) {
    std::ifstream in(file, std::ios::binary);
    std::vector<uint8_t> b((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    std::vector<Vector> vectors;
    if (b.size() < 4) return vectors;
    const uint32_t count = U32(b, 0);
    size_t o = 4;
    for (uint32_t i = 0; i < count && o + 58 <= b.size(); ++i) {
        Vector v;
        const uint32_t size = U32(b, o);
        v.name.assign(reinterpret_cast<const char*>(&b[o + 4]), 50);
        v.name.erase(v.name.find_last_not_of(' ') + 1);
        size_t next = 0;
        if (!ReadState(b, o + 58, v.initial, next) || !ReadState(b, next, v.final, next)) break;
        vectors.push_back(std::move(v));
        o += size;
    }
    return vectors;
}

std::string Compare(const Vector& v) {
    std::string errors;
    char line[160];
    auto check = [&](const char* what, unsigned got, unsigned want) {
        if (got != want) {
            std::snprintf(line, sizeof(line), " %s=%02X want %02X;", what, got, want);
            errors += line;
        }
    };
    check("A", Accumulater, v.final.a);
    check("X", XRegister, v.final.x);
    check("Y", YRegister, v.final.y);
    check("S", StackPointer, v.final.s);
    check("P", AssembleFlags(), v.final.p);
    check("PC", ProgramCounter, v.final.pc);
    for (int i = 0; i < 8; ++i) check("MPR", PCEngine_MappingRegister[i], v.final.mpr[i]);
    for (const auto& [address, value] : v.final.ram) {
        if (Flat[address] != value) {
            std::snprintf(line, sizeof(line), " [%06X]=%02X want %02X;", address, Flat[address], value);
            errors += line;
        }
    }
    return errors;
}

std::string RunVector(const Vector& v) {
    for (int bank = 0; bank < BankCount; ++bank) PCEngine_BankMap[bank] = &Flat[bank * BankSize];
    for (const auto& [address, value] : v.initial.ram) Flat[address] = value;
    for (int i = 0; i < 8; ++i) PCEngine_SetMappingRegister(i, v.initial.mpr[i]);
    Accumulater = v.initial.a;
    XRegister = v.initial.x;
    YRegister = v.initial.y;
    StackPointer = v.initial.s;
    ProgramCounter = v.initial.pc;
    ApplyFlags(v.initial.p);
    Cycles = 1000;
    PCEngine_StepCPU();
    std::string errors = Compare(v);
    // Leave the flat space clean for the next vector.
    for (const auto& [address, value] : v.initial.ram) Flat[address] = 0;
    for (const auto& [address, value] : v.final.ram) Flat[address] = 0;
    return errors;
}

bool ReadsNoMappingRegister(const Vector& v) {
    const uint32_t operand = v.initial.mpr[((v.initial.pc + 1) & 0xFFFF) >> 13] * BankSize + ((v.initial.pc + 1) & 0x1FFF);
    for (const auto& [address, value] : v.initial.ram) {
        if (address == operand) return value == 0;
    }
    return false;
}

std::filesystem::path VectorDir() { return std::filesystem::path(VESK_TESTDATA_DIR) / "huc6280" / "v1"; }

class HuC6280Vectors : public testing::TestWithParam<int> {};

TEST_P(HuC6280Vectors, MatchesEveryVectorOfTheOpcode) {
    char name[32];
    std::snprintf(name, sizeof(name), "%02x.json.bin", GetParam());
    const auto file = VectorDir() / name;
    if (!std::filesystem::exists(VectorDir())) {
        GTEST_SKIP() << "processor vectors not found at " << VectorDir()
                     << ": the build unpacks them there from testdata/huc6280/v1.tar.xz (target vesk_testdata)";
    }
    if (!std::filesystem::exists(file)) GTEST_SKIP() << "no vectors for this opcode (block transfers are not included)";
    const auto vectors = ReadVectors(file);
    ASSERT_FALSE(vectors.empty()) << file;
    int failures = 0;
    for (const auto& v : vectors) {
        // TMA with no register selected answers a latch of the last mapping
        // transfer, which the vectors do not give; that case is tested apart.
        if (GetParam() == 0x43 && ReadsNoMappingRegister(v)) continue;
        const std::string errors = RunVector(v);
        if (!errors.empty() && ++failures <= 5) ADD_FAILURE() << v.name << ":" << errors;
    }
    EXPECT_EQ(failures, 0) << "of " << vectors.size() << " vectors";
}

// Every opcode the data set has vectors for: all but the block transfers
// (73, C3, D3, E3, F3), which cpu_machine_test covers.
std::vector<int> OpcodesWithVectors() {
    std::vector<int> opcodes;
    for (int op = 0; op < 256; ++op) {
        if (op != 0x73 && op != 0xC3 && op != 0xD3 && op != 0xE3 && op != 0xF3) opcodes.push_back(op);
    }
    return opcodes;
}

INSTANTIATE_TEST_SUITE_P(Opcodes, HuC6280Vectors, testing::ValuesIn(OpcodesWithVectors()),
                         [](const testing::TestParamInfo<int>& param) {
                             char name[8];
                             std::snprintf(name, sizeof(name), "op%02X", param.param);
                             return std::string(name);
                         });

}  // namespace
