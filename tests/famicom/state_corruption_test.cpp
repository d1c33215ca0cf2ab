// Damaged state files: every truncation of a state file and random byte
// flips. A load that fails must leave the running machine exactly as it was
// (its own state saved before and after the attempt is the same file); a
// flipped file that still loads must hold values the machine can run with.
#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <random>
#include <string>
#include <vector>

#include "famicom_internal.h"
#include "famicom_test_support.h"
#include "state_support.h"

using namespace famicom;

namespace {

// Bytes of the mapper's values at the end of the memory section.
size_t MapperValuesSizeForTest(int mapper) {
    switch (mapper) {
    case 1: return 32;
    case 4: return 20;
    case 6: case 16: case 19: case 21: case 23: case 25: return 8;
    default: return 0;
    }
}

class StateCorruption : public ::testing::TestWithParam<fcstate::MapperCase> {
protected:
    fctest::TempFolder folder;
    std::string game = (folder.path / "game.nes").string();
    std::string base = (folder.path / "game").string();
    std::filesystem::path Path(const char* ext) { return base + ext; }

    // Runs the machine; in frame 3 it saves ".old", in frame 6 ".now" and
    // then calls `attack` with both files' bytes.
    void Attack(const std::function<void(const std::vector<uint8_t>& old, const std::vector<uint8_t>& now)>& attack) {
        const fcstate::MapperCase& c = GetParam();
        fctest::WriteFile(game, fcstate::BusyProgram(c.mapper, c.characterBanks));
        bool attacked = false;
        ASSERT_EQ(fctest::RunFile(game, base, [&](int frame) {
                      if (attacked) return false;   // frames run inside the attack
                      if (frame == 2) fcstate::ApplyWrites(c);
                      if (frame == 3) {
                          EXPECT_EQ(fcstate::SaveNow(".old"), 0);
                      }
                      if (frame < 6) return true;
                      EXPECT_EQ(fcstate::SaveNow(".now"), 0);
                      const auto old = fctest::ReadFile(Path(".old"));
                      const auto now = fctest::ReadFile(Path(".now"));
                      EXPECT_NE(old, now);
                      attacked = true;
                      attack(old, now);
                      return false;
                  }),
                  0);
    }

    // The machine is still the one saved in ".now".
    void ExpectUnchanged(const std::vector<uint8_t>& now, const std::string& what) {
        ASSERT_EQ(fcstate::SaveNow(".chk"), 0);
        EXPECT_TRUE(fctest::ReadFile(Path(".chk")) == now) << what << ": the failed load changed the machine";
    }
};

// Where the machine's own sections end and the components' begin.
size_t VideoSectionOffset(int mapper) { return 82 + 2048 + 32768 + 8192 + 8192 + 136 + MapperValuesSizeForTest(mapper); }

bool HasTrailingSection(int mapper) { return mapper == 21 || mapper == 22 || mapper == 23 || mapper == 25; }

TEST_P(StateCorruption, EveryTruncationFailsAndChangesNothing) {
    Attack([&](const std::vector<uint8_t>& old, const std::vector<uint8_t>& now) {
        const std::filesystem::path bad = Path(".bad");
        fctest::WriteFile(bad, old);
        int checked = 0;
        int loadedWithoutTrailer = 0;
        for (size_t length = old.size(); length-- > 0;) {
            std::filesystem::resize_file(bad, length);
            if (fcstate::LoadNow(".bad") == 0) {
                // Only a file that ends right after the pad section loads: one
                // written before the counter mappers' trailing section existed.
                ASSERT_TRUE(HasTrailingSection(GetParam().mapper)) << "a state cut to " << length << " bytes loaded";
                ASSERT_GE(length, 25u);
                EXPECT_EQ(std::string(old.begin() + static_cast<long>(length) - 25, old.begin() + static_cast<long>(length) - 14),
                          "FAMICOM Pad");
                ++loadedWithoutTrailer;
                ASSERT_EQ(fcstate::LoadNow(".now"), 0);
                continue;
            }
            // Comparing the whole machine costs a save: near the ends and
            // every 997 bytes.
            if (length + 64 > old.size() || length < 64 || length % 997 == 0) {
                ExpectUnchanged(now, "cut to " + std::to_string(length));
                ++checked;
            }
        }
        EXPECT_GT(checked, 100);
        EXPECT_EQ(loadedWithoutTrailer, HasTrailingSection(GetParam().mapper) ? 1 : 0);
    });
}

// Random flips: a load either fails and leaves the machine unchanged, or
// gives a state the machine runs with.
TEST_P(StateCorruption, ByteFlipsFailCleanlyOrLoadSoundValues) {
    Attack([&](const std::vector<uint8_t>& old, const std::vector<uint8_t>& now) {
        const size_t components = VideoSectionOffset(GetParam().mapper);
        std::mt19937 random(1234 + GetParam().mapper);
        std::uniform_int_distribution<size_t> position(0, old.size() - 1);
        std::uniform_int_distribution<int> bit(0, 7);
        int failed = 0;
        int loaded = 0;
        for (int n = 0; n < 300; ++n) {
            std::vector<uint8_t> bad = old;
            // Half of the flips in the machine's own part.
            const size_t at = (n % 2) ? position(random) % components : position(random);
            bad[at] ^= static_cast<uint8_t>(1 << bit(random));
            fctest::WriteFile(Path(".bad"), bad);
            if (fcstate::LoadNow(".bad") != 0) {
                ++failed;
                ExpectUnchanged(now, "byte " + std::to_string(at) + " flipped");
            } else {
                ++loaded;
                for (int line = 0; line < 262 * 4; ++line) {
                    Cycles = -1;
                    FAMICOM_StepCPU();
                }
            }
            ASSERT_EQ(fcstate::LoadNow(".now"), 0);
        }
        EXPECT_EQ(failed + loaded, 300);
    });
}

// A component section (picture, sound, pads, mapper) that fails its own
// checks after another component's section was read: the load, through the
// core's request or direct, changes nothing.
TEST_P(StateCorruption, FailedComponentSectionChangesNothing) {
    Attack([&](const std::vector<uint8_t>& old, const std::vector<uint8_t>& now) {
        std::mt19937 random(99);
        std::uniform_int_distribution<size_t> position(VideoSectionOffset(GetParam().mapper), old.size() - 1);
        for (int n = 0; n < 300; ++n) {
            std::vector<uint8_t> bad = old;
            const size_t at = position(random);
            bad[at] ^= 0x80;
            fctest::WriteFile(Path(".bad"), bad);
            if (fcstate::LoadThroughCore(".bad") != 0) ExpectUnchanged(now, "byte " + std::to_string(at) + " flipped");
            ASSERT_EQ(fcstate::LoadNow(".now"), 0);
        }
    });
}

// The same for every mapper, loaded directly (no snapshot kept by the core).
// The files start from the machine's own state with a harmless change in
// every section, so that any section applied before a later one fails shows;
// then one value in each section fails its check, and random flips favour the
// sections' checked values over picture memory.
class ComponentSectionFailure : public StateCorruption {};

TEST_P(ComponentSectionFailure, DirectLoadChangesNothing) {
    const int mapper = GetParam().mapper;
    Attack([&](const std::vector<uint8_t>&, const std::vector<uint8_t>& now) {
        const size_t video = VideoSectionOffset(mapper);
        const size_t mapperValues = video - MapperValuesSizeForTest(mapper);
        const size_t videoValues = video + 13 + 8192 + 256;   // name-table pieces onwards
        const size_t sound = video + 8537;
        const size_t pad = sound + 465;
        const size_t extra = pad + 25;
        auto text = [&](size_t at, size_t length) {
            return std::string(now.begin() + static_cast<long>(at), now.begin() + static_cast<long>(at + length));
        };
        ASSERT_EQ(text(video, 13), "FAMICOM Video");
        ASSERT_EQ(text(sound, 13), "FAMICOM Sound");
        ASSERT_EQ(text(pad, 11), "FAMICOM Pad");
        ASSERT_EQ(now.size(), HasTrailingSection(mapper) ? extra + 20 + 12 + (mapper == 22 ? 8 : 0) + 8 : extra);

        // Values nothing checks: accumulator, work RAM, a name-table byte, a
        // sprite byte, the pulse channel's $4015 switch, the first pad's
        // buttons, the trailing section's last character bank byte; and a
        // mapper value changed to another it can hold (a mode flag, the latch,
        // an enable).
        std::vector<uint8_t> edited = now;
        if (mapperValues != video) {
            edited[mapperValues + (mapper == 4 ? 8 : 0)] ^= (mapper == 19 ? 0x80 : 1);
        }
        edited[51] ^= 0xFF;
        edited[82 + 0x300] ^= 0xFF;
        edited[video + 13] ^= 0xFF;
        edited[video + 13 + 8192] ^= 0xFF;
        edited[sound + 13 + 11 * 4] ^= 1;
        edited[pad + 11] ^= 0xFF;
        if (HasTrailingSection(mapper)) edited[now.size() - 1] ^= 0xFF;
        fctest::WriteFile(Path(".bad"), edited);
        ASSERT_EQ(fcstate::LoadNow(".bad"), 0);
        ASSERT_EQ(fcstate::SaveNow(".chk"), 0);
        ASSERT_EQ(fctest::ReadFile(Path(".chk")), edited);
        ASSERT_EQ(fcstate::LoadNow(".now"), 0);

        struct Damage {
            std::string what;
            size_t at;
            uint32_t value;   // 32-bit little-endian
        };
        std::vector<Damage> damages = {
            {"name-table piece 8", videoValues, 8},
            {"picture address toggle 5", videoValues + 8 * 4 + 6 * 4 + 6 + 4 + 2, 5},
            {"pulse 1 volume 161", sound + 13 + 5 * 4, 161},
            {"noise on the square bank", sound + 13 + 3 * 22 * 4, 0},
            {"sample length 257", sound + 13 + 440 + 4, 257},
            {"pad 1 position 8", pad + 13, 8},
            {"pad strobe 2", pad + 21, 2},
        };
        if (mapperValues != video) {
            // The first value is a mode flag, an enable or a command on every
            // board: none can hold it.
            damages.push_back({"first mapper value", mapperValues, 0x7FFFFFFF});
        }
        if (HasTrailingSection(mapper)) {
            damages.push_back({"trailing command 256", extra + 20, 256});
            if (mapper == 22) damages.push_back({"trailing enable 8", extra + 32, 8});
        }
        for (const Damage& damage : damages) {
            std::vector<uint8_t> bad = edited;
            for (int i = 0; i < 4; ++i) bad[damage.at + i] = static_cast<uint8_t>(damage.value >> (8 * i));
            fctest::WriteFile(Path(".bad"), bad);
            EXPECT_EQ(fcstate::LoadNow(".bad"), -1) << damage.what;
            ExpectUnchanged(now, damage.what);
            ASSERT_EQ(fcstate::LoadNow(".now"), 0);
        }

        std::mt19937 random(77 + mapper);
        std::uniform_int_distribution<size_t> anywhere(video, now.size() - 1);
        std::uniform_int_distribution<size_t> values(videoValues, now.size() - 1);
        int failed = 0;
        for (int n = 0; n < 200; ++n) {
            std::vector<uint8_t> bad = edited;
            const size_t at = (n % 4) ? values(random) : anywhere(random);
            bad[at] ^= 0x80;
            fctest::WriteFile(Path(".bad"), bad);
            if (fcstate::LoadNow(".bad") != 0) {
                ++failed;
                ExpectUnchanged(now, "byte " + std::to_string(at) + " flipped");
            }
            ASSERT_EQ(fcstate::LoadNow(".now"), 0);
        }
        EXPECT_GT(failed, 20);
    });
}

// The tags and the fields that index, shift or address: each damaged alone.
TEST_P(StateCorruption, OutOfRangeValuesFail) {
    Attack([&](const std::vector<uint8_t>& old, const std::vector<uint8_t>& now) {
        auto put32 = [](std::vector<uint8_t>& bytes, size_t at, uint32_t value) {
            for (int i = 0; i < 4; ++i) bytes[at + i] = static_cast<uint8_t>(value >> (8 * i));
        };
        const size_t codes = 82 + 2048 + 32768 + 8192 + 8192;
        const struct {
            const char* what;
            size_t at;
            uint32_t value;   // 32-bit little-endian, or one byte when `byte`
            bool byte;
        } damages[] = {
            {"version tag", 0, 'W', true},
            {"raster line below -2", 36, static_cast<uint32_t>(-3), false},
            {"raster line above 260", 36, 261, false},
            {"cpu tag", 45, 'X', true},
            {"carry flag", 57, 2, true},
            {"request bits", 64, 4, false},
            {"memory tag", 70, 'Y', true},
            {"work RAM page code", codes + 0, 2049 + 8, false},
            {"work RAM page on program", codes + 4 * 3, 0, false},
            {"battery page on work RAM", codes + 4 * 12, 2048, false},
            {"program page beyond the image", codes + 4 * 16, 8 * 200, false},
            {"program page on battery RAM", codes + 4 * 20, 2056, false},
            {"page code huge", codes + 4 * 31, 0x7FFFFFFF, false},
            {"pattern code beyond the table", codes + 4 * 32, 522, false},
            {"pattern code negative", codes + 4 * 33, 0xFFFFFFFF, false},
            {"video tag", codes + 136 + MapperValuesSizeForTest(GetParam().mapper), 'Z', true},
        };
        for (const auto& damage : damages) {
            std::vector<uint8_t> bad = old;
            if (damage.byte) {
                bad[damage.at] = static_cast<uint8_t>(damage.value);
            } else {
                put32(bad, damage.at, damage.value);
            }
            fctest::WriteFile(Path(".bad"), bad);
            EXPECT_EQ(fcstate::LoadNow(".bad"), -1) << damage.what;
            ExpectUnchanged(now, damage.what);
            ASSERT_EQ(fcstate::LoadNow(".now"), 0);
        }
    });
}

INSTANTIATE_TEST_SUITE_P(Mappers, StateCorruption,
                         ::testing::Values(fcstate::MapperCases()[0], fcstate::MapperCases()[5],
                                           fcstate::MapperCases()[10], fcstate::MapperCases()[12]),
                         fcstate::CaseName);

INSTANTIATE_TEST_SUITE_P(Mappers, ComponentSectionFailure, ::testing::ValuesIn(fcstate::MapperCases()),
                         fcstate::CaseName);

}  // namespace
