// Screen capture to BMP and sound recording to raw, WAV and sound files.
// Expected sizes come from the BMP and WAV arithmetic done by hand; WAV files
// are also opened with Python's wave module when python3 is there.

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "test_machine.h"
#include "vesk/core_internal.h"
#include "vesk/machine.h"

using namespace testmachine;

namespace {

// The googletest runner builds a new fixture object for each test, so the tests have a TempDir of
// their own and can reuse names such as g.bin, g.bmp and g.wav. ResetAll runs on both sides of a
// test because the tests change shared state: the `script` fields and the wave data limit.
class CoreCapture : public testing::Test {
protected:
    void SetUp() override { ResetAll(); }
    void TearDown() override { ResetAll(); }
    TempDir dir;
};

// A host picture with its own memory. `record` holds a raw pointer into `pixels`, so the vector
// must not be resized after construction, and a copy's record would still point at the first
// object's bytes; the helpers therefore take a Screen by reference.
struct Screen {
    std::vector<uint8_t> pixels;
    EmuScreen record{};
    // The pitch is deliberately not the BMP row size: 321 pixels at 24 bits give 963 + 5 = 968
    // bytes here against 964 in the file. A writer that copied whole host rows would fail the size
    // checks.
    Screen(int width, int height, int bits, int paletteBase = 0, int flags = 0) {
        int pitch = width * bits / 8 + 5;  // rows padded, as a host's may be
        // At least one row is allocated, so the record has real memory behind it even for a height
        // of zero or less.
        pixels.assign(static_cast<size_t>(pitch) * static_cast<size_t>(height > 0 ? height : 1), 0);
        record = EmuScreen{pixels.data(), width, height, pitch, bits, paletteBase, 0xF800, 0x07E0, 0x001F, flags};
        // The 5-6-5 masks set above hold for 16 bits; from 24 bits on they give way to eight bits
        // per colour.
        if (bits >= 24) {
            record.redMask = 0xFF0000;
            record.greenMask = 0x00FF00;
            record.blueMask = 0x0000FF;
        }
    }
};

// What ImageMagick makes of a file: "width height depth", or "" without it.
std::string Identify(const std::string& path) {
    // The quotes keep a path with blanks in one piece. The format has no line end, so callers
    // compare with "320 240 8" exactly. Errors are dropped, and a missing tool then shows as no
    // output.
    std::string command = "identify -format '%w %h %z' '" + path + "' 2>/dev/null";
    FILE* pipe = ::popen(command.c_str(), "r");
    if (pipe == nullptr) return "";
    char line[128] = {};
    // fgets returns null when the command printed nothing, which becomes the "" the callers take
    // as a reason to skip.
    std::string out = std::fgets(line, sizeof line, pipe) ? line : "";
    ::pclose(pipe);
    return out;
}

// Arms a capture at frame 1 and draws at frame 2.
int CaptureOnce(const Cartridge& cart, Screen& screen, const char* extension = nullptr) {
    // Arming and drawing sit in different frames, so the request has to survive a frame change.
    // Quit follows the first picture, and the file is inspected after RunGame has returned.
    return RunGame(cart, [&](int f) {
        if (f == 1) CaptureScreen(extension);
        if (f == 2) {
            MakeImage(&screen.record);
            Quit();
        }
    });
}

// The 1,078 bytes ahead of the pixels are 14 for the file header, 40 for the info header and 256 x
// 4 for the colour table. A row of 320 bytes is already a multiple of four and gets no fill.
TEST_F(CoreCapture, EightBitPictureOf320x240) {
    Cartridge cart = FileCart(dir / "g.bin");
    Screen screen(320, 240, 8);
    script.imageFill = -1;
    for (int y = 0; y < 240; ++y) {
        // The first byte of row y is y itself, which fits a byte up to 239, so the row order can
        // be read back from the file.
        screen.pixels[static_cast<size_t>(y * screen.record.pitch)] = static_cast<uint8_t>(y);  // row marks
    }
    ASSERT_EQ(CaptureOnce(cart, screen), 0);
    std::vector<uint8_t> bmp = ReadBytes(dir / "g.bmp");
    ASSERT_EQ(bmp.size(), 77878u);  // 1,078 + 320 x 240
    EXPECT_EQ(bmp[0], 'B');
    EXPECT_EQ(bmp[1], 'M');
    EXPECT_EQ(Le32(bmp, 2), 77878u);
    EXPECT_EQ(Le32(bmp, 6), 0u);
    EXPECT_EQ(Le32(bmp, 10), 1078u);
    EXPECT_EQ(Le32(bmp, 14), 40u);
    EXPECT_EQ(Le32(bmp, 18), 320u);
    // A positive height in a BMP means that the bottom row is stored first, which the row marks
    // below confirm.
    EXPECT_EQ(Le32(bmp, 22), 240u);
    EXPECT_EQ(Le16(bmp, 26), 1u);
    EXPECT_EQ(Le16(bmp, 28), 8u);
    // These 24 bytes are the compression, image size, resolution and colour count fields. Zero is
    // valid for uncompressed data, and a colour count of zero at 8 bits stands for the full 256
    // entries.
    for (size_t i = 30; i < 54; ++i) EXPECT_EQ(bmp[i], 0) << i;
    // The file holds the bottom row first.
    EXPECT_EQ(bmp[1078], 239);
    EXPECT_EQ(bmp[1078 + 320 * 239], 0);
    EXPECT_EQ(bmp[1078 + 320], 238);
    std::string identify = Identify(dir / "g.bmp");
    // The skip comes after the byte checks, so without the tool just the outside opinion is lost.
    // The same order is kept in the other tests that ask an external program.
    if (identify.empty()) GTEST_SKIP() << "ImageMagick's identify not available";
    EXPECT_EQ(identify, "320 240 8");
}

// One colour table entry to look at, with its bytes in file order: blue, green, red. The cube
// index i is entry - paletteBase; entries below the base, or with i past 215, are expected black.
// For base 100 and entry 255, i is 155: 155/36 = 4 gives blue 204, 155/6 = 25 and 25 mod 6 = 1
// gives green 51, 155 mod 6 = 5 gives red 255.
struct TableCase {
    int paletteBase;
    int entry;
    uint8_t blue, green, red;
};

class ColourTable : public CoreCapture, public testing::WithParamInterface<TableCase> {};

TEST_P(ColourTable, HasExactly256EntriesWhateverTheBase) {
    const TableCase& c = GetParam();
    Cartridge cart = FileCart(dir / "g.bin");
    Screen screen(4, 2, 8, c.paletteBase);
    ASSERT_EQ(CaptureOnce(cart, screen), 0);
    std::vector<uint8_t> bmp = ReadBytes(dir / "g.bmp");
    // The fixed 1,078 is the point here: the table keeps its full length for a base of 0, 40 or
    // 100, so the pixel offset never moves. The picture adds two rows of four bytes.
    ASSERT_EQ(bmp.size(), 1078u + 4 * 2);
    EXPECT_EQ(Le32(bmp, 10), 1078u);
    // Table entries are four bytes each and start behind the two headers, so entry 5 is at 54 + 20
    // = 74. The fourth byte is reserved and must be 0.
    size_t at = 54 + 4 * static_cast<size_t>(c.entry);
    EXPECT_EQ(bmp[at + 0], c.blue);
    EXPECT_EQ(bmp[at + 1], c.green);
    EXPECT_EQ(bmp[at + 2], c.red);
    EXPECT_EQ(bmp[at + 3], 0);
}

// Cube colour i: blue 51 (i/36 mod 6), green 51 (i/6 mod 6), red 51 (i mod 6).
INSTANTIATE_TEST_SUITE_P(Table, ColourTable,
                         testing::Values(TableCase{0, 0, 0, 0, 0}, TableCase{0, 5, 0, 0, 255},
                                         TableCase{0, 30, 0, 255, 0}, TableCase{0, 180, 255, 0, 0},
                                         TableCase{0, 215, 255, 255, 255}, TableCase{0, 216, 0, 0, 0},
                                         TableCase{40, 39, 0, 0, 0}, TableCase{40, 40 + 43, 51, 51, 51},
                                         TableCase{40, 255, 255, 255, 255},
                                         // bases past 40 no longer shift the file's pixels
                                         TableCase{100, 99, 0, 0, 0}, TableCase{100, 100 + 1, 0, 0, 51},
                                         TableCase{100, 255, 204, 51, 255}));

TEST_F(CoreCapture, TwentyFourBitRowsAreFilledToFourBytes) {
    Cartridge cart = FileCart(dir / "g.bin");
    Screen screen(321, 2, 24);
    // The host's padding bytes are set to 0xEE as well. A zero at byte 963 of a row can therefore
    // come from the writer alone, not from copying past the end of the picture row.
    for (size_t i = 0; i < screen.pixels.size(); ++i) screen.pixels[i] = 0xEE;
    ASSERT_EQ(CaptureOnce(cart, screen), 0);
    std::vector<uint8_t> bmp = ReadBytes(dir / "g.bmp");
    ASSERT_EQ(bmp.size(), 1982u);  // 54 + 2 x 964
    EXPECT_EQ(Le32(bmp, 2), 1982u);
    EXPECT_EQ(Le32(bmp, 10), 54u);
    EXPECT_EQ(Le16(bmp, 28), 24u);
    EXPECT_EQ(bmp[54 + 962], 0xEE);  // the last pixel byte of a row (963 bytes)
    EXPECT_EQ(bmp[54 + 963], 0x00);  // its fill byte
    EXPECT_EQ(bmp[54 + 964], 0xEE);
    EXPECT_EQ(bmp[54 + 964 + 963], 0x00);
    std::string identify = Identify(dir / "g.bmp");
    if (identify.empty()) GTEST_SKIP() << "ImageMagick's identify not available";
    EXPECT_EQ(identify, "321 2 8");  // 8 bits per channel
}

// With this flag the first row in memory is already the bottom one, so the marks 10, 11, 12 must
// appear in the same order in the file. The 320 x 240 test, without the flag, expects the reverse.
// Rows are 4 x 4 = 16 bytes and need no fill.
TEST_F(CoreCapture, BottomUpBufferIsWrittenInItsOwnOrder) {
    Cartridge cart = FileCart(dir / "g.bin");
    Screen screen(4, 3, 32, 0, EmuScreenBottomUp);
    for (int y = 0; y < 3; ++y) screen.pixels[static_cast<size_t>(y * screen.record.pitch)] = static_cast<uint8_t>(10 + y);
    ASSERT_EQ(CaptureOnce(cart, screen), 0);
    std::vector<uint8_t> bmp = ReadBytes(dir / "g.bmp");
    ASSERT_EQ(bmp.size(), 54u + 3 * 16);
    EXPECT_EQ(bmp[54], 10);
    EXPECT_EQ(bmp[54 + 16], 11);
    EXPECT_EQ(bmp[54 + 32], 12);
}

TEST_F(CoreCapture, OnlyBmpOrNullArmsACapture) {
    Cartridge cart = FileCart(dir / "g.bin");
    Screen screen(8, 8, 16);
    // An extension that is not accepted is ignored quietly: the run still ends with 0 and neither
    // name appears. The second run, on the same cartridge and screen, shows that the extension
    // made the difference.
    ASSERT_EQ(CaptureOnce(cart, screen, ".png"), 0);
    EXPECT_FALSE(Exists(dir / "g.png"));
    EXPECT_FALSE(Exists(dir / "g.bmp"));
    ASSERT_EQ(CaptureOnce(cart, screen, ".bmp"), 0);
    EXPECT_EQ(ReadBytes(dir / "g.bmp").size(), 54u + 8 * 16);
}

TEST_F(CoreCapture, ArmedCaptureWaitsForAPicture) {
    Cartridge cart = FileCart(dir / "g.bin");
    Screen screen(8, 8, 16);
    // Starts as true so that the check after the run fails if frame 2 was never reached.
    bool afterDropped = true;
    ASSERT_EQ(RunGame(cart,
                  [&](int f) {
                      if (f == 1) CaptureScreen(nullptr);
                      if (f == 2) {
                          script.imageResult = -1;  // dropped frame
                          // A picture call that returns -1 must not use up the request. Nothing is
                          // armed again before frame 3, so the file found at the end stems from
                          // the request of frame 1.
                          EXPECT_EQ(MakeImage(&screen.record), -1);
                          afterDropped = Exists(dir / "g.bmp");
                      }
                      if (f == 3) {
                          script.imageResult = 0;
                          EXPECT_EQ(MakeImage(&screen.record), 0);
                          Quit();
                      }
                  }),
              0);
    EXPECT_FALSE(afterDropped);
    EXPECT_TRUE(Exists(dir / "g.bmp"));
}

// One refused capture. `flags` goes to the cartridge, the other numbers go to the picture record,
// and `name` becomes part of the test's name, so it must be unique and made of letters and digits.
struct CaptureFailure {
    const char* name;
    int width, height, bits, flags;
    const char* reason;   // the warning on standard error gives it
};

// These texts are compared as part of the whole warning line, so a change of wording in the core
// has to be repeated here.
constexpr const char* BadPicture = "the picture can not be stored as a BMP file";
constexpr const char* NoSideFiles = "side files may not be written for this game";

class CaptureErrors : public CoreCapture, public testing::WithParamInterface<CaptureFailure> {};

TEST_P(CaptureErrors, ShowCaptureErrorAndLeaveNoFile) {
    const CaptureFailure& c = GetParam();
    Cartridge cart = FileCart(dir / "g.bin", nullptr, c.flags);
    // The buffer is built with usable sizes first and the record is given the bad values
    // afterwards. That way the picture always has memory behind it: a height of -2 still gets four
    // rows, and depth 15 gets a 16-bit buffer.
    Screen screen(c.width > 0 ? c.width : 4, c.height > 0 ? c.height : 4, c.bits == 15 ? 16 : c.bits);
    screen.record.width = c.width;
    screen.record.height = c.height;
    screen.record.bitsPerPixel = c.bits;
    std::string message;
    // The count is compared as a difference, so the test does not depend on the counter starting
    // at zero.
    const int failures = WriteFailureCount();
    testing::internal::CaptureStderr();
    ASSERT_EQ(RunGame(cart,
                  [&](int f) {
                      if (f == 1) CaptureScreen(nullptr);
                      if (f == 2) {
                          MakeImage(&screen.record);
                          // The message is copied while the game is still running, because the
                          // pointer belongs to the core. The null test is needed since a
                          // std::string must not be made from a null pointer.
                          message = CoreErrorMessage() ? CoreErrorMessage() : "";
                          Quit();
                      }
                  }),
              0);
    const std::string warning = testing::internal::GetCapturedStderr();
    EXPECT_EQ(message, "Capture Error");
    EXPECT_FALSE(Exists(dir / "g.bmp"));
    // The captured text is compared as a whole, so a second warning or other output on standard
    // error during the run fails the test too.
    EXPECT_EQ(warning, "VESK: can not write " + (dir / "g.bmp") + ": " + c.reason + " (nothing was written)\n");
    EXPECT_EQ(WriteFailureCount(), failures + 1);
}

// The first three cases share their cartridge flags and differ in the picture. The last has a
// picture that could be stored, so its refusal comes from the flags.
INSTANTIATE_TEST_SUITE_P(Table, CaptureErrors,
                         testing::Values(CaptureFailure{"depth15", 8, 8, 15, 0x10, BadPicture},
                                         CaptureFailure{"zeroWidth", 0, 8, 16, 0x10, BadPicture},
                                         CaptureFailure{"negativeHeight", 8, -2, 16, 0x10, BadPicture},
                                         CaptureFailure{"noSideFiles", 8, 8, 16, 0, NoSideFiles}),
                         [](const testing::TestParamInfo<CaptureFailure>& p) { return p.param.name; });

// The picture has the same size and depth as the one stored successfully for a file cartridge
// above, which leaves the cartridge being a memory image as the cause of the error.
TEST_F(CoreCapture, CaptureOfAMemoryImageFails) {
    std::vector<uint8_t> image(32, 0);
    Cartridge cart = MemoryCart(image);
    Screen screen(8, 8, 16);
    std::string message;
    ASSERT_EQ(RunGame(cart,
                  [&](int f) {
                      if (f == 1) CaptureScreen(nullptr);
                      if (f == 2) {
                          MakeImage(&screen.record);
                          message = CoreErrorMessage() ? CoreErrorMessage() : "";
                          Quit();
                      }
                  }),
              0);
    EXPECT_EQ(message, "Capture Error");
}

// ---- Recording ----------------------------------------------------------------------------

std::vector<int16_t> Ramp(int frames) {
    // Two samples per frame, left and right interleaved.
    std::vector<int16_t> samples(static_cast<size_t>(frames) * 2);
    // The cast keeps the low 16 bits, so the ramp starts at -20000 and wraps when it passes 32767:
    // sample 2047 works out at 55739 and is stored as -9797. The input is thus clearly not
    // silence, and zeros in a recording can't be the caller's own data.
    for (size_t i = 0; i < samples.size(); ++i) samples[i] = static_cast<int16_t>(i * 37 - 20000);
    return samples;
}

// Records `buffers` sound buffers of `frames` sample frames between frame 1 and frame 2.
int Record(const Cartridge& cart, const char* extension, int buffers, int frames, int rate = 44100) {
    // The same array serves each buffer, and MakeSound writes into it, so the ramp is what the
    // first call finds, not necessarily the later ones. It outlives RunGame, which the raw pointer
    // in the buffer needs.
    std::vector<int16_t> samples = Ramp(frames);
    return RunGame(cart, [&, extension](int f) {
        if (f == 1) RecordSound(extension);
        if (f == 2) {
            for (int i = 0; i < buffers; ++i) {
                EmuSoundBuffer buffer{samples.data(), rate, 16, 1, frames, 1};
                MakeSound(&buffer);
            }
            // The recording is ended one frame before Quit, so the tests using this helper check
            // the file as RecordEnd leaves it. Ending by Quit has a test of its own.
            RecordEnd();
        }
        if (f == 3) Quit();
    });
}

// Returns frame count, rate, bytes per sample and channels as Python's wave module reads them. The
// path is handed over as an argument and not pasted into the script text. print adds a line end,
// which stays in the result and in the expected string.
std::string PythonWave(const std::string& path) {
    std::string command = "python3 -c \"import wave,sys; w=wave.open(sys.argv[1]); "
                          "print(w.getnframes(), w.getframerate(), w.getsampwidth(), w.getnchannels())\" '" +
                          path + "' 2>/dev/null";
    FILE* pipe = ::popen(command.c_str(), "r");
    if (pipe == nullptr) return "";
    char line[128] = {};
    std::string out = std::fgets(line, sizeof line, pipe) ? line : "";
    ::pclose(pipe);
    return out;
}

// A stereo 16-bit frame takes 4 bytes, so 1,024 frames are 4,096 bytes of data. The header adds
// 44, giving 4,140; the RIFF size leaves out its own first 8 bytes, giving 4,132; the byte rate is
// 44,100 x 4 = 176,400.
TEST_F(CoreCapture, WaveOf1024FramesHasTheSizesWorkedOutByHand) {
    Cartridge cart = FileCart(dir / "g.bin");
    ASSERT_EQ(Record(cart, ".wav", 1, 1024), 0);
    std::vector<uint8_t> wav = ReadBytes(dir / "g.wav");
    ASSERT_EQ(wav.size(), 4140u);
    EXPECT_EQ(Le32(wav, 4), 4132u);
    EXPECT_EQ(Le32(wav, 40), 4096u);
    EXPECT_EQ(std::string(wav.begin(), wav.begin() + 4), "RIFF");
    EXPECT_EQ(std::string(wav.begin() + 8, wav.begin() + 16), "WAVEfmt ");
    EXPECT_EQ(Le32(wav, 16), 16u);
    EXPECT_EQ(Le16(wav, 20), 1u);
    EXPECT_EQ(Le16(wav, 22), 2u);
    EXPECT_EQ(Le32(wav, 24), 44100u);
    EXPECT_EQ(Le32(wav, 28), 176400u);
    EXPECT_EQ(Le16(wav, 32), 4u);
    EXPECT_EQ(Le16(wav, 34), 16u);
    EXPECT_EQ(std::string(wav.begin() + 36, wav.begin() + 40), "data");
    // The demo game has no sound: what it gave the host, silence, is recorded.
    EXPECT_EQ(std::vector<uint8_t>(wav.begin() + 44, wav.end()), std::vector<uint8_t>(4096, 0));
    std::string python = PythonWave(dir / "g.wav");
    if (python.empty()) GTEST_SKIP() << "python3 not available";
    EXPECT_EQ(python, "1024 44100 2 2\n");
}

TEST_F(CoreCapture, WaveTakesTheRateOfTheBuffers) {
    Cartridge cart = FileCart(dir / "g.bin");
    ASSERT_EQ(Record(cart, ".wav", 3, 100, 22050), 0);
    std::vector<uint8_t> wav = ReadBytes(dir / "g.wav");
    // Three buffers of 100 frames at 4 bytes each. The byte rate has to follow the sample rate:
    // 22,050 x 4 = 88,200.
    ASSERT_EQ(wav.size(), 44u + 1200);
    EXPECT_EQ(Le32(wav, 24), 22050u);
    EXPECT_EQ(Le32(wav, 28), 88200u);
}

TEST_F(CoreCapture, RawHoldsOnlyTheSamples) {
    Cartridge cart = FileCart(dir / "g.bin");
    ASSERT_EQ(Record(cart, ".raw", 2, 10), 0);
    std::vector<uint8_t> raw = ReadBytes(dir / "g.raw");
    // 2 buffers x 10 frames x 4 bytes, with no header in front.
    ASSERT_EQ(raw.size(), 80u);
    EXPECT_EQ(raw, std::vector<uint8_t>(80, 0));  // the demo game's silence
}

TEST_F(CoreCapture, BuffersThatAreNot16BitStereoAreNotRecorded) {
    Cartridge cart = FileCart(dir / "g.bin");
    std::vector<int16_t> samples = Ramp(64);
    ASSERT_EQ(RunGame(cart,
                  [&](int f) {
                      // The raw format has no header, so a single recorded sample would make the
                      // size differ from 0.
                      if (f == 1) RecordSound(".raw");
                      if (f == 2) {
                          // Each buffer departs from a recordable one in a single field: channels,
                          // sample size, a frame count of zero, a negative one, a rate of zero,
                          // and null samples.
                          EmuSoundBuffer mono{samples.data(), 44100, 16, 0, 64, 1};
                          EmuSoundBuffer eight{samples.data(), 44100, 8, 1, 64, 1};
                          EmuSoundBuffer none{samples.data(), 44100, 16, 1, 0, 1};
                          EmuSoundBuffer negative{samples.data(), 44100, 16, 1, -4, 1};
                          EmuSoundBuffer noRate{samples.data(), 0, 16, 1, 64, 1};
                          EmuSoundBuffer noSamples{nullptr, 44100, 16, 1, 64, 1};
                          for (EmuSoundBuffer* b : {&mono, &eight, &none, &negative, &noRate, &noSamples}) MakeSound(b);
                          RecordEnd();
                      }
                      if (f == 3) Quit();
                  }),
              0);
    EXPECT_EQ(ReadBytes(dir / "g.raw").size(), 0u);
}

TEST_F(CoreCapture, DemoSoundIsSilenceOfTheBufferSize) {
    Cartridge cart = FileCart(dir / "g.bin");
    // Filled with a value that is not silence. Ten 8-bit mono frames are ten bytes, so byte 10 is
    // the first that must stay untouched.
    std::vector<uint8_t> bytes(64, 0xAA);
    int result = 0;
    ASSERT_EQ(RunOnce(cart,
                      [&] {
                          EmuSoundBuffer buffer{reinterpret_cast<int16_t*>(bytes.data()), 44100, 8, 0, 10, 1};
                          result = MakeSound(&buffer);
                      }),
              0);
    // MakeSound reports -1 for a game without sound, yet the buffer must still have been silenced,
    // or the host would play whatever was in it.
    EXPECT_EQ(result, -1);
    for (int i = 0; i < 10; ++i) EXPECT_EQ(bytes[static_cast<size_t>(i)], 0);
    EXPECT_EQ(bytes[10], 0xAA);
}

TEST_F(CoreCapture, WaveStopsGrowingAtItsSizeLimit) {
    SetWaveDataLimitForTest(1002);  // rounds down to whole sample frames: 1,000
    Cartridge cart = FileCart(dir / "g.bin");
    // Each buffer holds 800 bytes, so the limit of 1,000 falls inside the second one: 200 bytes of
    // it still go in, and the third adds nothing. The sizes in the header must describe what was
    // kept, 36 + 1,000 = 1,036.
    ASSERT_EQ(Record(cart, ".wav", 3, 200), 0);  // 2,400 bytes offered
    std::vector<uint8_t> wav = ReadBytes(dir / "g.wav");
    ASSERT_EQ(wav.size(), 44u + 1000);
    EXPECT_EQ(Le32(wav, 4), 1036u);
    EXPECT_EQ(Le32(wav, 40), 1000u);
}

TEST_F(CoreCapture, TheDefaultWaveLimitKeepsTheHeaderIn32Bits) {
    // The limit a real recording runs into: RIFF size = 36 + data must fit.
    SetWaveDataLimitForTest(0);
    // A limit of 0 does not mean that no data may be written: the 16 frames arrive complete as 64
    // bytes.
    Cartridge cart = FileCart(dir / "g.bin");
    ASSERT_EQ(Record(cart, ".wav", 1, 16), 0);
    EXPECT_EQ(ReadBytes(dir / "g.wav").size(), 44u + 64);
}

TEST_F(CoreCapture, QuitWhileRecordingAWavePatchesItsSizes) {
    Cartridge cart = FileCart(dir / "g.bin");
    std::vector<int16_t> samples = Ramp(100);
    ASSERT_EQ(RunGame(cart,
                  [&](int f) {
                      if (f == 1) RecordSound(".wav");
                      if (f == 2) {
                          EmuSoundBuffer buffer{samples.data(), 44100, 16, 1, 100, 1};
                          MakeSound(&buffer);
                          // There is no RecordEnd in this run, so the sizes at offsets 4 and 40
                          // have to be filled in on the way out: 100 frames are 400 bytes, and 36
                          // + 400 = 436.
                          Quit();
                      }
                  }),
              0);
    std::vector<uint8_t> wav = ReadBytes(dir / "g.wav");
    ASSERT_EQ(wav.size(), 444u);
    EXPECT_EQ(Le32(wav, 4), 436u);
    EXPECT_EQ(Le32(wav, 40), 400u);
}

TEST_F(CoreCapture, StateSaveDuringARecordingEndsItFirst) {
    Cartridge cart = FileCart(dir / "g.bin");
    std::vector<int16_t> samples = Ramp(10);
    script.saveBytes = {1, 2};
    // Starts at a value other than the expected 0, so the check also proves that frame 3 ran.
    int modeAfter = -1;
    ASSERT_EQ(RunGame(cart,
                  [&](int f) {
                      if (f == 1) RecordSound(".wav");
                      if (f == 2) {
                          EmuSoundBuffer buffer{samples.data(), 44100, 16, 1, 10, 1};
                          MakeSound(&buffer);
                          // The first buffer's 40 bytes are in the file by now. If the recording
                          // went on after the save, the buffer of frame 3 would make it 124 bytes
                          // instead of 84.
                          SaveState(nullptr);
                      }
                      if (f == 3) {
                          modeAfter = CoreRecordMode();
                          EmuSoundBuffer buffer{samples.data(), 44100, 16, 1, 10, 1};
                          MakeSound(&buffer);  // no longer recorded
                          Quit();
                      }
                  }),
              0);
    EXPECT_EQ(modeAfter, 0);
    EXPECT_EQ(ReadBytes(dir / "g.wav").size(), 84u);
    EXPECT_EQ(Le32(ReadBytes(dir / "g.wav"), 40), 40u);
    EXPECT_EQ(ReadBytes(dir / "g.sta"), (std::vector<uint8_t>{1, 2}));
}

TEST_F(CoreCapture, SoundFileMarksEachEmulatedFrameOnce) {
    Cartridge cart = FileCart(dir / "g.bin");
    // The writes the test machine makes in each frame, as address and value. In the file an
    // address is stored low byte first, so {0x4000, 0x3F} becomes 00 40 3F.
    script.recordPerFrame = {{0x4000, 0x3F}, {0x4015, 0x0F}};
    // The array holds 735 frames, more than the 512 each buffer claims.
    std::vector<int16_t> samples = Ramp(735);
    ASSERT_EQ(RunGame(cart,
                  [&](int f) {
                      if (f == 1) RecordSound(nullptr);
                      if (f >= 2 && f <= 4) {
                          // Hosts call MakeSound as often as their audio needs, not once a frame.
                          for (int i = 0; i < 2; ++i) {
                              // Two calls per frame over three frames make six calls, but three
                              // end marks are expected. A mark tied to MakeSound would double them
                              // and stretch the timing on playback.
                              EmuSoundBuffer buffer{samples.data(), 44100, 16, 1, 512, 1};
                              MakeSound(&buffer);
                          }
                      }
                      if (f == 4) RecordEnd();
                      if (f == 5) Quit();
                  }),
              0);
    std::vector<uint8_t> snd = ReadBytes(dir / "g.snd");
    // The tag (the demo game has no sound section), then for frames 2, 3 and 4
    // the machine's two writes and one end-of-frame mark each.
    const std::string tag = "VESK Sound File ";
    // The tag is 16 characters including the closing blank, without a terminating zero. Three
    // blocks of 9 bytes follow, 43 bytes in total.
    std::vector<uint8_t> expected(tag.begin(), tag.end());
    for (int f = 0; f < 3; ++f) {
        expected.insert(expected.end(), {0x00, 0x40, 0x3F, 0x15, 0x40, 0x0F, 0xFF, 0xFF, 0xFF});
    }
    EXPECT_EQ(snd, expected);
}

TEST_F(CoreCapture, RecordingThatCannotStartShowsRecError) {
    Cartridge cart = FileCart(dir / "g.bin", nullptr, 0);
    std::string message;
    const int failures = WriteFailureCount();
    testing::internal::CaptureStderr();
    ASSERT_EQ(RunGame(cart,
                  [&](int f) {
                      if (f == 1) RecordSound(".wav");
                      // The message is looked at one frame after the request, and the run itself
                      // still ends normally with 0: a refused recording does not stop the game.
                      if (f == 2) {
                          message = CoreErrorMessage() ? CoreErrorMessage() : "";
                          Quit();
                      }
                  }),
              0);
    const std::string warning = testing::internal::GetCapturedStderr();
    EXPECT_EQ(message, "Rec. Error");
    EXPECT_FALSE(Exists(dir / "g.wav"));
    EXPECT_EQ(warning, "VESK: can not write " + (dir / "g.wav") + ": " + NoSideFiles + " (nothing was written)\n");
    EXPECT_EQ(WriteFailureCount(), failures + 1);
}

TEST_F(CoreCapture, UnknownRecordingExtensionRecordsNothing) {
    Cartridge cart = FileCart(dir / "g.bin");
    ASSERT_EQ(Record(cart, ".ogg", 1, 64), 0);
    EXPECT_EQ(ReadBytes(dir / "g.ogg").size(), 0u);
    // Unlike a capture with an unknown extension, the file is created here, but it stays empty and
    // no error is shown.
    EXPECT_TRUE(Exists(dir / "g.ogg"));
    EXPECT_EQ(CoreErrorMessage(), nullptr);
}

TEST_F(CoreCapture, RecMarkIsDrawnWhileRecordingAndErasedOnce) {
    Cartridge cart = FileCart(dir / "g.bin");
    Screen screen(320, 240, 16);
    std::vector<uint16_t> at;  // the pixel of the R's top-left dot after each picture
    auto pixel = [&] {
        uint16_t value;
        // The offset is row 8, column 8 at two bytes per pixel. The buffer is made of bytes, so
        // memcpy is used to read a 16-bit value without relying on its alignment.
        std::memcpy(&value, screen.pixels.data() + 8 * screen.record.pitch + 8 * 2, 2);
        return value;
    };
    ASSERT_EQ(RunGame(cart,
                  [&](int f) {
                      if (f == 1) RecordSound(".raw");
                      if (f == 2 || f == 4 || f == 5) {
                          // The screen is refilled before each picture, so the value read shows
                          // what this one MakeImage call did; 0x1111 means that it left the pixel
                          // alone. Frame 3 ends the recording without drawing, which leaves the
                          // erasing to the picture of frame 4.
                          std::fill(screen.pixels.begin(), screen.pixels.end(), 0x11);
                          MakeImage(&screen.record);
                          at.push_back(pixel());
                      }
                      if (f == 3) RecordEnd();
                      if (f == 6) Quit();
                  }),
              0);
    // White (5-6-5, every bit but green's lowest), then black once, then untouched.
    EXPECT_EQ(at, (std::vector<uint16_t>{0xFFDF, 0x0000, 0x1111}));
}

}  // namespace
