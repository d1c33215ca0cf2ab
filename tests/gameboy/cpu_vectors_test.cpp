// The processor against the public per-opcode single-step vectors (100 per
// opcode, no CB page): each vector's registers and memory are set on a flat
// 64 KB memory, one instruction runs, and registers, flags and memory are
// compared. The vectors assume the opcode was fetched already (initial pc
// points past it): a fetch-execute interpreter starts at pc - 1 and ends at
// final pc - 1.
#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "gameboy_internal.h"

using namespace gameboy;

namespace {

// ---- A small reader for the vectors' JSON (objects, arrays, integers,
// strings, null) -------------------------------------------------------------------
struct Json {
    enum Kind { Null, Number, String, Array, Object } kind = Null;
    long long number = 0;
    std::string text;
    std::vector<Json> items;
    std::map<std::string, Json> fields;

    // Missing keys yield one shared Null value instead of inserting an entry, so lookups chain on
    // a const object: an absent "ram" gives an empty items list and an absent register reads as 0.
    const Json& operator[](const std::string& key) const {
        static const Json none;
        auto found = fields.find(key);
        return found == fields.end() ? none : found->second;
    }
};

// Recursive descent over one cursor, at_: Value dispatches on the next character and calls itself
// for nested values, and each successful step leaves at_ just past what it consumed. After a false
// return the output may be partly filled.
class JsonReader {
public:
    explicit JsonReader(const std::string& text) : text_(text) {}

    // Succeeds only if a single value spans the whole text; anything but white space after it
    // fails the parse.
    bool Parse(Json& out) {
        if (!Value(out)) return false;
        Skip();
        return at_ == text_.size();
    }

private:
    void Skip() {
        while (at_ < text_.size() && std::isspace(static_cast<unsigned char>(text_[at_]))) ++at_;
    }
    // White space is skipped even when the character doesn't match, but the character itself is
    // then left for the next attempt.
    bool Take(char c) {
        Skip();
        if (at_ < text_.size() && text_[at_] == c) {
            ++at_;
            return true;
        }
        return false;
    }
    // Characters are copied raw up to the next quote, with no special meaning for a backslash. If
    // the text ends first, the closing Take fails.
    bool StringValue(std::string& out) {
        if (!Take('"')) return false;
        while (at_ < text_.size() && text_[at_] != '"') out += text_[at_++];
        return Take('"');
    }
    bool Value(Json& out) {
        Skip();
        if (at_ >= text_.size()) return false;
        const char c = text_[at_];
        if (c == '{') {
            out.kind = Json::Object;
            ++at_;
            // The empty object needs its own exit, because the loop below expects a key at once.
            if (Take('}')) return true;
            do {
                std::string key;
                // The order matters: the key must be complete before fields[key] creates the entry
                // that Value then fills in place.
                if (!StringValue(key) || !Take(':') || !Value(out.fields[key])) return false;
            } while (Take(','));
            return Take('}');
        }
        if (c == '[') {
            out.kind = Json::Array;
            ++at_;
            if (Take(']')) return true;
            do {
                // The element is built in place and filled through a reference. Nested values grow
                // the child's own items, so the reference holds until the next round.
                out.items.emplace_back();
                if (!Value(out.items.back())) return false;
            } while (Take(','));
            return Take(']');
        }
        if (c == '"') {
            out.kind = Json::String;
            return StringValue(out.text);
        }
        if (text_.compare(at_, 4, "null") == 0) {
            at_ += 4;
            out.kind = Json::Null;
            return true;
        }
        size_t used = 0;
        out.kind = Json::Number;
        // The 24-character window covers any long long with its sign and avoids copying the rest
        // of the file for each number. For "23,45]" stoll stops at the comma, giving 23 with used
        // = 2.
        out.number = std::stoll(text_.substr(at_, 24), &used);
        at_ += used;
        return used > 0;
    }

    // Held by reference: the text must outlive the reader, as the local string in RunFile does.
    const std::string& text_;
    size_t at_ = 0;
};

std::filesystem::path VectorFolder() { return std::filesystem::path(VESK_TESTDATA_DIR) / "sm83" / "v2"; }

void SetFlags(uint8_t f) {
    // FlagZ is stored inverted, 0 meaning that Z is set, while the other three hold their bit as
    // it is. For f = 0xB0: FlagZ 0, FlagN 0, FlagH 1, FlagC 1.
    FlagZ = (f & 0x80) ? 0 : 1;
    FlagN = (f >> 6) & 1;
    FlagH = (f >> 5) & 1;
    FlagC = (f >> 4) & 1;
}

uint8_t Reg(const Json& state, const char* name) { return static_cast<uint8_t>(state[name].number); }

std::string Describe(const Json& state) {
    std::ostringstream out;
    out << std::hex << "a=" << state["a"].number << " f=" << state["f"].number << " b=" << state["b"].number
        << " c=" << state["c"].number << " d=" << state["d"].number << " e=" << state["e"].number
        << " h=" << state["h"].number << " l=" << state["l"].number << " sp=" << state["sp"].number
        << " pc=" << state["pc"].number;
    return out.str();
}

// Runs every vector of one opcode file; returns the number of failures and
// reports the first few.
int RunFile(const std::filesystem::path& file, int& ran) {
    // A file that can't be opened leaves the text empty, which Parse rejects, so it is reported
    // below as a failure.
    std::ifstream in(file, std::ios::binary);
    std::stringstream buffer;
    buffer << in.rdbuf();
    const std::string text = buffer.str();
    Json root;
    JsonReader reader(text);
    if (!reader.Parse(root) || root.kind != Json::Array) {
        ADD_FAILURE() << "cannot read " << file;
        return 1;
    }
    auto memory = std::make_unique<uint8_t[]>(0x10000);
    int failures = 0;
    for (const Json& vector : root.items) {
        const Json& initial = vector["initial"];
        const Json& expected = vector["final"];
        // The buffer is shared by all vectors of the file; clearing it keeps one vector's writes
        // out of the next.
        std::fill(memory.get(), memory.get() + 0x10000, 0);
        for (const Json& cell : initial["ram"].items) {
            // Each cell is an [address, value] pair.
            memory[static_cast<size_t>(cell.items[0].number) & 0xFFFF] = static_cast<uint8_t>(cell.items[1].number);
        }
        // Only A goes into AF here; the flags live in variables of their own, set by SetFlags.
        AF = static_cast<uint16_t>(Reg(initial, "a") << 8);
        SetFlags(Reg(initial, "f"));
        BC = static_cast<uint16_t>((Reg(initial, "b") << 8) | Reg(initial, "c"));
        DE = static_cast<uint16_t>((Reg(initial, "d") << 8) | Reg(initial, "e"));
        HL = static_cast<uint16_t>((Reg(initial, "h") << 8) | Reg(initial, "l"));
        SP = static_cast<uint16_t>(initial["sp"].number);
        // An initial pc of 0 wraps to 0xFFFF; the comparison below masks final pc - 1 the same
        // way.
        PC = static_cast<uint16_t>(initial["pc"].number - 1);
        // The processor's state is global, so these are set again before each step; neither is
        // compared afterwards.
        FlagI = 1;
        Cycles = 1000;
        (void)GAMEBOY_StepFlat(memory.get());
        ++ran;

        bool same = (GAMEBOY_GetAFRegister() >> 8) == expected["a"].number &&
                    GAMEBOY_GetFlags() == expected["f"].number && (BC >> 8) == expected["b"].number &&
                    (BC & 0xFF) == expected["c"].number && (DE >> 8) == expected["d"].number &&
                    (DE & 0xFF) == expected["e"].number && (HL >> 8) == expected["h"].number &&
                    (HL & 0xFF) == expected["l"].number && SP == expected["sp"].number &&
                    PC == ((expected["pc"].number - 1) & 0xFFFF);
        std::string memoryNote;
        // Only the addresses listed in the final state are compared.
        for (const Json& cell : expected["ram"].items) {
            const size_t address = static_cast<size_t>(cell.items[0].number) & 0xFFFF;
            if (memory[address] != cell.items[1].number) {
                same = false;
                memoryNote += " mem[" + std::to_string(address) + "]=" + std::to_string(memory[address]) +
                              " want " + std::to_string(cell.items[1].number);
            }
        }
        if (!same) {
            ++failures;
            // Every failure counts towards the result, but only the first three of a file are
            // printed.
            if (failures <= 3) {
                // Registers print in hex, while memoryNote was built with to_string and stays
                // decimal. PC + 1 undoes the offset so that it lines up with the wanted pc.
                ADD_FAILURE() << file.filename() << " \"" << vector["name"].text << "\"\n  from " << Describe(initial)
                              << "\n  want " << Describe(expected) << std::hex << "\n  got  a=" << (AF >> 8)
                              << " f=" << GAMEBOY_GetFlags() << " bc=" << BC << " de=" << DE << " hl=" << HL
                              << " sp=" << SP << " pc+1=" << (PC + 1) << memoryNote;
            }
        }
    }
    return failures;
}

TEST(ProcessorVectors, EveryOpcodeFileMatches) {
    const std::filesystem::path folder = VectorFolder();
    if (!std::filesystem::is_directory(folder)) {
        GTEST_SKIP() << "processor vectors not found at " << folder
                     << ": the build unpacks them there from testdata/sm83/v2.tar.xz (target vesk_testdata)";
    }
    std::vector<std::filesystem::path> files;
    for (const auto& entry : std::filesystem::directory_iterator(folder)) {
        if (entry.path().extension() == ".json") files.push_back(entry.path());
    }
    // Directory order is unspecified; sorting keeps the failure reports in the same order between
    // runs.
    std::sort(files.begin(), files.end());
    // A partly filled folder must fail here rather than pass on the few files it has.
    ASSERT_GE(files.size(), 200u);
    int ran = 0;
    int failedFiles = 0;
    for (const auto& file : files) {
        // Counts files, not vectors; ran accumulates across the calls.
        if (RunFile(file, ran) != 0) ++failedFiles;
    }
    EXPECT_EQ(failedFiles, 0);
    // 200 files of 100 vectors make 20000, so files that parse but hold too few vectors are
    // noticed too.
    EXPECT_GE(ran, 20000);
    std::printf("  %d vectors from %zu opcode files\n", ran, files.size());
}

}  // namespace
