// The single open image and the tagged-file primitives, the memory and text
// helpers and the random numbers. Primitives run inside a frame of the test
// machine, as a machine would call them.

#include <gtest/gtest.h>

#include <sys/resource.h>
#include <sys/stat.h>

#include <climits>
#include <csignal>
#include <string>
#include <vector>

#include "test_machine.h"
#include "vesk_test_support.h"
#include "vesk/core_internal.h"
#include "vesk/machine.h"

using namespace testmachine;
using testing::internal::CaptureStdout;
using testing::internal::GetCapturedStdout;

namespace {

// Same reset around each test as in the dispatch tests. The image primitives work on one open
// image with no handle, so they are called from RunOnce, inside a frame, while the core has a
// running cartridge to take the paths and flags from.
class CoreImage : public testing::Test {
protected:
    void SetUp() override { ResetAll(); }
    void TearDown() override { ResetAll(); }
    TempDir dir;
};

TEST_F(CoreImage, SavePrimitivesWriteLittleEndian) {
    Cartridge cart = FileCart(dir / "g.bin");
    int results = 0;
    RunOnce(cart, [&] {
        // Opening for writing gives 1 on success and 0 on failure, unlike opening for reading,
        // which gives the file's size.
        ASSERT_EQ(OpenImage(".sta", 1), 1u);
        // The results are collected with |=, so a single -1 anywhere stays visible in the check
        // after the run.
        results |= SaveTag("FC");
        results |= SaveByte(0x1AB);         // low 8 bits
        results |= SaveWord(0x12345);       // low 16 bits
        results |= SaveInt(0x89ABCDEF);
        results |= SaveInt(static_cast<uint32_t>(-2));
        uint8_t block[3] = {9, 8, 7};
        results |= SaveBlock(block, 3);
        EXPECT_EQ(CommitImage(), 0);
    });
    EXPECT_EQ(results, 0);
    // The tag is stored as bare letters, with no length or closing null. 0x12345 loses its top
    // digit and becomes 45 23, and -2 becomes FE FF FF FF.
    EXPECT_EQ(ReadBytes(dir / "g.sta"),
              (std::vector<uint8_t>{'F', 'C', 0xAB, 0x45, 0x23, 0xEF, 0xCD, 0xAB, 0x89, 0xFE, 0xFF, 0xFF, 0xFF, 9, 8, 7}));
}

TEST_F(CoreImage, LoadPrimitivesReadWhatWasWrittenByHand) {
    // Tag, byte, word and two integers take 3 + 1 + 2 + 4 + 4 = 14 bytes, which leaves one byte
    // too few for another word or integer.
    WriteBytes(dir / "g.sta", {'T', 'A', 'G', 0x7F, 0x34, 0x12, 0x78, 0x56, 0x34, 0x12, 0xFF, 0xFF, 0xFF, 0x7F, 1});
    Cartridge cart = FileCart(dir / "g.bin");
    RunOnce(cart, [&] {
        ASSERT_EQ(OpenImage(".sta", 0), 15u);
        EXPECT_EQ(GetImageSize(), 15u);
        EXPECT_EQ(CheckTag("TAG"), 0);
        EXPECT_EQ(LoadByte(), 0x7F);
        EXPECT_EQ(LoadWord(), 0x1234);
        EXPECT_EQ(LoadInt(), 0x12345678);
        EXPECT_EQ(LoadInt(), INT32_MAX);
        EXPECT_EQ(GetImagePointer(), 14u);
        EXPECT_EQ(ImageShortRead(), 0);
        // Past the end: the all-ones values, and the short read sticks.
        EXPECT_EQ(LoadInt(), -1);
        EXPECT_EQ(ImageShortRead(), 1);
        EXPECT_EQ(LoadWord(), 0xFFFF);
        // A byte of value 1 was left when the integer read failed, but it is not handed out
        // afterwards. A loader that ignores the failure gets all-ones values, and ImageShortRead
        // tells it at the end.
        EXPECT_EQ(LoadByte(), 0xFF);
        EXPECT_EQ(ImageShortRead(), 1);
        CloseImage();
        // A new open starts clean.
        ASSERT_EQ(OpenImage(".sta", 0), 15u);
        EXPECT_EQ(ImageShortRead(), 0);
        CloseImage();
    });
}

TEST_F(CoreImage, RoundTripThroughTheTagPrimitives) {
    Cartridge cart = FileCart(dir / "g.bin");
    RunOnce(cart, [&] {
        ASSERT_EQ(OpenImage(".st1", 1), 1u);
        ASSERT_EQ(SaveTag("VESK Test State"), 0);
        for (uint32_t v : {0u, 1u, 0x80000000u, 0xFFFFFFFFu}) {
            ASSERT_EQ(SaveInt(v), 0);
            ASSERT_EQ(SaveWord(v), 0);
            ASSERT_EQ(SaveByte(v), 0);
        }
        ASSERT_EQ(CommitImage(), 0);
        // The tag has 15 letters, and each of the 4 values takes 4 + 2 + 1 bytes, so 43 in all.
        ASSERT_EQ(OpenImage(".st1", 0), 15u + 4 * 7);
        EXPECT_EQ(CheckTag("VESK Test State"), 0);
        for (uint32_t v : {0u, 1u, 0x80000000u, 0xFFFFFFFFu}) {
            EXPECT_EQ(static_cast<uint32_t>(LoadInt()), v);
            // Words and bytes keep only the low bits: 0x80000000 comes back as 0 from both,
            // 0xFFFFFFFF as 0xFFFF and 0xFF.
            EXPECT_EQ(LoadWord(), static_cast<uint16_t>(v));
            EXPECT_EQ(LoadByte(), static_cast<uint8_t>(v));
        }
        EXPECT_EQ(ImageShortRead(), 0);
        CloseImage();
    });
}

TEST_F(CoreImage, CheckTagLogsMismatchAndEnd) {
    // This text and the first tag checked are both 36 characters long. The mismatch therefore uses
    // up the whole file, and the second check meets its end, which gives the other message.
    WriteText(dir / "g.sta", "VESK GAMEBOY State File Version 0.27");
    Cartridge cart = FileCart(dir / "g.bin");
    std::string log;
    RunOnce(cart, [&] {
        ASSERT_NE(OpenImage(".sta", 0), 0u);
        // Capturing starts after the open, so the line about reading the file stays out of the
        // compared log.
        CaptureStdout();
        EXPECT_EQ(CheckTag("VESK FAMICOM State File Version 0.27"), -1);
        EXPECT_EQ(CheckTag("VESK"), -1);  // at the end of the file
        log = GetCapturedStdout();
        CloseImage();
    });
    EXPECT_EQ(log,
              "  Tag Error VESK FAMICOM State File Version 0.27\n"
              "  Error in VESK\n");
}

TEST_F(CoreImage, MemoryImageBoundsAndNoSideFiles) {
    std::vector<uint8_t> image(16);
    for (size_t i = 0; i < image.size(); ++i) image[i] = static_cast<uint8_t>(i);
    Cartridge cart = MemoryCart(image);
    RunOnce(cart, [&] {
        ASSERT_EQ(OpenImage(nullptr, 0), 16u);
        uint8_t ten[10];
        ASSERT_EQ(LoadBlock(ten, 10), 0);
        EXPECT_EQ(ten[9], 9);
        uint8_t eight[8];
        // Ten of 16 bytes are used, so 8 more do not fit. The read is refused whole, with no
        // partial copy counted, and the position stays at 10.
        EXPECT_EQ(LoadBlock(eight, 8), -1);
        EXPECT_EQ(GetImagePointer(), 10u);  // unchanged
        // In 32 bits, 10 + 0xFFFFFFFF wraps to 9, which would look like a position inside the
        // image. The length has to be compared with what is left instead.
        EXPECT_EQ(LoadBlock(eight, 0xFFFFFFFFu), -1);  // no wrap in the length check
        EXPECT_EQ(GetImagePointer(), 10u);
        EXPECT_EQ(ImageShortRead(), 1);
        // Exactly the 6 remaining bytes, numbered 10 to 15. On a memory image an earlier refused
        // read does not block one that fits.
        EXPECT_EQ(LoadBlock(eight, 6), 0);
        EXPECT_EQ(eight[5], 15);
        uint8_t one = 1;
        EXPECT_EQ(SaveBlock(&one, 1), -1);  // nothing is written to a memory image
        CloseImage();
        EXPECT_EQ(OpenImage(".sta", 0), 0u);   // no side files
        EXPECT_EQ(OpenImage(".sta", 1), 0u);
        EXPECT_EQ(OpenImage(nullptr, 1), 0u);  // the game is read only
    });
    EXPECT_TRUE(std::filesystem::is_empty(dir.path));
}

TEST_F(CoreImage, NothingOpenMeansFailure) {
    Cartridge cart = FileCart(dir / "g.bin");
    RunOnce(cart, [&] {
        // Closes whatever the frame may have open, so that the calls below start with no image.
        // Each must return its failure value: -1, all ones, or 0 for position and size.
        CloseImage();
        uint8_t byte = 0;
        EXPECT_EQ(LoadBlock(&byte, 1), -1);
        EXPECT_EQ(SaveBlock(&byte, 1), -1);
        EXPECT_EQ(LoadByte(), 0xFF);
        EXPECT_EQ(GetImagePointer(), 0u);
        EXPECT_EQ(GetImageSize(), 0u);
        EXPECT_EQ(CommitImage(), -1);
    });
}

TEST_F(CoreImage, WritingNeedsSideFilesAllowed) {
    Cartridge cart = FileCart(dir / "g.bin", nullptr, 0);
    // Refused at the open, so a caller that checks for 0 never gets as far as writing.
    RunOnce(cart, [&] { EXPECT_EQ(OpenImage(".sta", 1), 0u); });
    EXPECT_FALSE(Exists(dir / "g.sta"));
}

TEST_F(CoreImage, EmptyFolderOrFifoSideFilesDoNotOpen) {
    // The size is also the success value, so an empty file can't be told from one that did not
    // open. Callers see both as 0.
    WriteBytes(dir / "g.sav", {});
    std::filesystem::create_directory(dir / "g.dir");
    ASSERT_EQ(::mkfifo((dir / "g.fifo").c_str(), 0600), 0);
    Cartridge cart = FileCart(dir / "g.bin");
    RunOnce(cart, [&] {
        EXPECT_EQ(OpenImage(".sav", 0), 0u);
        EXPECT_EQ(OpenImage(".dir", 0), 0u);
        EXPECT_EQ(OpenImage(".fifo", 0), 0u);  // and does not block
        EXPECT_EQ(OpenImage(".none", 0), 0u);
    });
}

TEST_F(CoreImage, WrittenFileReplacesTheOldOneOnlyWhenCommitted) {
    WriteText(dir / "g.sav", "battery");
    Cartridge cart = FileCart(dir / "g.bin");
    RunOnce(cart, [&] {
        ASSERT_EQ(OpenImage(".sav", 1), 1u);
        ASSERT_EQ(SaveTag("half"), 0);
        CloseImage();  // not committed: dropped
        EXPECT_EQ(ReadBytes(dir / "g.sav").size(), 7u);
        ASSERT_EQ(OpenImage(".sav", 1), 1u);
        ASSERT_EQ(SaveTag("half"), 0);
        // The open itself fails, since there is no g.sta, yet it still ends the pending write.
        ASSERT_EQ(OpenImage(".sta", 0), 0u);  // any other open drops it too
        EXPECT_EQ(ReadBytes(dir / "g.sav").size(), 7u);
        ASSERT_EQ(OpenImage(".sav", 1), 1u);
        ASSERT_EQ(SaveTag("full"), 0);
        EXPECT_EQ(CommitImage(), 0);
    });
    EXPECT_EQ(ReadBytes(dir / "g.sav"), (std::vector<uint8_t>{'f', 'u', 'l', 'l'}));
    int files = 0;
    for ([[maybe_unused]] const auto& entry : std::filesystem::directory_iterator(dir.path)) ++files;
    // Two writes were abandoned, and neither may leave its temporary file beside g.sav.
    EXPECT_EQ(files, 1);
}

using vesktest::FileSizeLimit;

TEST_F(CoreImage, ShortWriteMakesTheCommitFailAndKeepsTheOldFile) {
    WriteText(dir / "g.sav", "battery");
    Cartridge cart = FileCart(dir / "g.bin");
    std::vector<uint8_t> big(256 * 1024, 0x5A);
    int commit = 0;
    RunOnce(cart, [&] {
        // Lasts to the end of the lambda, so it covers the commit as well. That matters because
        // buffered data may reach the disk only then.
        FileSizeLimit limit(64 * 1024);
        ASSERT_EQ(OpenImage(".sav", 1), 1u);
        (void)SaveBlock(big.data(), static_cast<uint32_t>(big.size()));
        // The result of SaveBlock is ignored on purpose: the commit must remember or find the
        // short write by itself, as 256 KB can't fit under a limit of 64 KB.
        commit = CommitImage();
    });
    EXPECT_EQ(commit, -1);
    EXPECT_EQ(ReadBytes(dir / "g.sav").size(), 7u);
    int files = 0;
    for ([[maybe_unused]] const auto& entry : std::filesystem::directory_iterator(dir.path)) ++files;
    EXPECT_EQ(files, 1);
}

// ---- Battery and clock files: the one path every machine's Trash takes ----------------

TEST_F(CoreImage, BatteryFileHoldsTheBlocksInOrder) {
    WriteText(dir / "g.sav", "an older and longer battery file");
    Cartridge cart = FileCart(dir / "g.bin");
    const int failures = WriteFailureCount();
    int result = -1;
    RunOnce(cart, [&] {
        // The empty block in the middle adds nothing and must not end the list. The result is
        // "abcde", with no tail of the longer old file.
        const ImageBlock blocks[] = {{"ab", 2}, {"", 0}, {"cde", 3}};
        result = WriteBatteryFile(".sav", blocks, 3);
    });
    EXPECT_EQ(result, 0);
    EXPECT_EQ(ReadBytes(dir / "g.sav"), (std::vector<uint8_t>{'a', 'b', 'c', 'd', 'e'}));
    EXPECT_EQ(WriteFailureCount(), failures);
}

// For a battery file, side files that are not allowed mean there is nothing to do: the result is 0
// and no warning is given. A state save the user asked for in the same situation shows an error
// instead.
TEST_F(CoreImage, BatteryFileOfAGameWithoutSideFilesIsNoFailure) {
    std::vector<uint8_t> image(16);
    const ImageBlock block{"ram", 3};
    const int failures = WriteFailureCount();
    for (Cartridge cart : {MemoryCart(image), FileCart(dir / "g.bin", nullptr, 0)}) {
        int result = -1;
        testing::internal::CaptureStderr();
        RunOnce(cart, [&] { result = WriteBatteryFile(".sav", &block, 1); });
        EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
        EXPECT_EQ(result, 0);
    }
    EXPECT_FALSE(Exists(dir / "g.sav"));
    EXPECT_EQ(WriteFailureCount(), failures);
}

// A full disk (the file-size limit) and a folder that is not there: the
// progress log says "  ... Failed", standard error names the file and the
// reason, the failure is counted, and the old file stays.
TEST_F(CoreImage, FailedBatteryWriteIsLoggedWarnedAndCounted) {
    struct Case {
        const char* name;
        const char* base;
        // The system's own text for the error, as it appears in the warning.
        const char* reason;
        // Depends on whether a file of that name was there before: games/g.sav exists and is kept,
        // while none/g.sav never did.
        const char* outcome;
    };
    std::filesystem::create_directory(dir.path / "games");
    WriteText(dir / "games/g.sav", "battery");
    std::vector<uint8_t> ram(256 * 1024, 0x5A);
    const ImageBlock block{ram.data(), static_cast<uint32_t>(ram.size())};
    for (const Case& c : {Case{"full disk", "games/g", "File too large", "the older file is kept"},
                          Case{"no folder", "none/g", "No such file or directory", "nothing was written"}}) {
        SCOPED_TRACE(c.name);
        const std::string base = dir / c.base;
        // The base path is given explicitly, so the same game can be pointed at a folder that does
        // not exist.
        Cartridge cart = FileCart(dir / "games/g.bin", base.c_str());
        const int failures = WriteFailureCount();
        // Starts at 0, the success value, so the -1 must come from the call.
        int result = 0;
        std::string log;
        testing::internal::CaptureStderr();
        RunOnce(cart, [&] {
            FileSizeLimit limit(64 * 1024);
            // Captured around this one call, so the log holds the attempt and its failure and
            // nothing from starting the game.
            CaptureStdout();
            result = WriteBatteryFile(".sav", &block, 1);
            log = GetCapturedStdout();
        });
        const std::string warning = testing::internal::GetCapturedStderr();
        EXPECT_EQ(result, -1);
        EXPECT_EQ(log, "  Writing to " + base + ".sav\n  ... Failed\n");
        EXPECT_EQ(warning, "VESK: can not write " + base + ".sav: " + c.reason + " (" + c.outcome + ")\n");
        EXPECT_EQ(WriteFailureCount(), failures + 1);
    }
    EXPECT_EQ(ReadBytes(dir / "games/g.sav"), (std::vector<uint8_t>{'b', 'a', 't', 't', 'e', 'r', 'y'}));
    int files = 0;
    for ([[maybe_unused]] const auto& entry : std::filesystem::directory_iterator(dir.path / "games")) ++files;
    EXPECT_EQ(files, 1);
}

// Each open logs the full path it tries, and a failure adds a second line. Closing logs nothing,
// so three lines come from the two opens.
TEST_F(CoreImage, ReadingTheGameLogs) {
    WriteText(dir / "g.bin", "0123456789abcdefXYZ");
    Cartridge cart = FileCart(dir / "g.bin");
    std::string log;
    uint32_t size = 0;
    RunOnce(cart, [&] {
        CaptureStdout();
        size = OpenImage(nullptr, 0);
        CloseImage();
        (void)OpenImage(".none", 0);
        log = GetCapturedStdout();
    });
    EXPECT_EQ(size, 19u);
    EXPECT_EQ(log, "  Reading from " + (dir / "g.bin") + "\n  Reading from " + (dir / "g.none") +
                       "\n  ... Failed\n");
}

// ---- Helpers ---------------------------------------------------------------------------

TEST(CoreHelpers, RandomStaysInRange) {
    // An upper limit of zero or less gives 0.
    EXPECT_EQ(Random(0), 0);
    EXPECT_EQ(Random(-5), 0);
    SeedRandom(1234);
    std::vector<int> first;
    for (int i = 0; i < 1000; ++i) {
        int r = Random(32);
        EXPECT_GE(r, 0);
        // The limit itself can be drawn: Random(32) has 33 possible results, from 0 to 32.
        EXPECT_LE(r, 32);
        first.push_back(r);
        int one = Random(1);
        EXPECT_TRUE(one == 0 || one == 1);
    }
    SeedRandom(1234);
    // The second run must make the same calls in the same order. Random(1) also takes a number
    // from the sequence, so leaving it out would shift the values that follow.
    for (int i = 0; i < 1000; ++i) {
        ASSERT_EQ(Random(32), first[static_cast<size_t>(i)]);  // reproducible from the seed
        (void)Random(1);
    }
}

TEST(CoreHelpers, MemoryBlocks) {
    uint8_t* block = static_cast<uint8_t*>(AllocateMemory(64));
    ASSERT_NE(block, nullptr);
    // A new block is filled with zeros, which callers may rely on.
    for (int i = 0; i < 64; ++i) EXPECT_EQ(block[i], 0);
    SetBlock(block, 0xAA, 8);
    uint8_t copy[8];
    CopyBlock(copy, block, 8);
    EXPECT_EQ(copy[7], 0xAA);
    // Takes the address of the pointer so that it can set it to null, which is what makes the
    // second call harmless.
    FreeMemory(&block);
    EXPECT_EQ(block, nullptr);
    FreeMemory(&block);  // twice is harmless
    void* empty = AllocateMemory(0);
    EXPECT_NE(empty, nullptr);  // a zero-size block is a block
    FreeMemory(&empty);
}

TEST(CoreHelpers, Texts) {
    // The buffer must have room for the joined text and its closing null, 9 + 1 bytes here.
    // CatenateString gets no size, so it can not check this itself.
    char text[32];
    CopyString(text, "VESK");
    CatenateString(text, " core");
    EXPECT_EQ(CompString(text, "VESK core"), 0);
    EXPECT_NE(CompString(text, "VESK"), 0);
    EXPECT_EQ(StringLength(text), 9u);
}

TEST(CoreHelpers, OutputInfoCountsCharacters) {
    CaptureStdout();
    int written = OutputInfo("  Type = %d\n", 2);
    EXPECT_EQ(GetCapturedStdout(), "  Type = 2\n");
    // Counted after the number is filled in, line break included: 11 characters, where the format
    // itself has 12.
    EXPECT_EQ(written, 11);
}

}  // namespace
