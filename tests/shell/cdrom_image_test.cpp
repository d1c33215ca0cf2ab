// CD image descriptions through the CD-ROM functions: the table of contents
// built from the description, sector reads from the track files, audio
// tracks played and stopped through SDL's dummy driver, and descriptions
// refused without a crash.
#include "becdrom.h"
#include "cdrom_test_support.h"

#include "vesk/cdrom.h"

#include <gtest/gtest.h>

#include <chrono>
#include <climits>
#include <cstring>
#include <iterator>
#include <thread>
#include <vector>

#include <sys/inotify.h>
#include <sys/stat.h>
#include <unistd.h>

using namespace cdtest;

namespace {

// Track 1 (data) at 0x96 = 150 = 00:02:00, track 2 (audio) at 0x1A2 = 418 =
// 00:05:43, lead-out at 0x3E8 = 1000 = 00:13:25.
const char* const TwoTracks = R"(<?xml version="1.0"?>
<cdromimage>
	<track id="1" address="96" src="data.iso" type="data"/>
	<track id="2" address="1A2" src="music.wav"/>
	<track id="170" address="3E8"/>
</cdromimage>
)";

// The names of what was opened or read in the watched folders since the
// watch began (`unnamed` for a watched file itself), and the watch closed.
std::string WatchedOpens(int watch, const char* unnamed)
{
    char events[4096];
    std::string seen;
    for (ssize_t got; (got = read(watch, events, sizeof events)) > 0;) {
        for (ssize_t at = 0; at < got;) {
            const auto* event = reinterpret_cast<const inotify_event*>(events + at);
            seen += std::string(event->len > 0 ? event->name : unnamed) + " ";
            at += ssize_t(sizeof(inotify_event) + event->len);
        }
    }
    close(watch);
    return seen;
}

// Fixture that writes a two-track disc into a scratch folder and registers cd as the object behind
// the CD functions. The global functions and direct calls on cd therefore act on the same object,
// and the tests mix both freely. Most tests start from the files written in SetUp; some overwrite
// one of them before opening the disc.
class CDImageTest : public ::testing::Test {
protected:
    // Declared before cd, so it is destroyed after it: cd is gone before the folder and the track
    // files are removed.
    ScratchFolder folder;
    BeCDROM cd;
    std::string description;

    void SetUp() override
    {
        // An empty path means the folder could not be made. A fatal failure here keeps the test
        // body from running, and the files below from being written into the current directory.
        ASSERT_FALSE(folder.path.empty());
        // Three whole sectors and the start of a fourth.
        WriteBytes(folder.path / "data.iso", DataSectors(3) + std::string(100, '\x42'));
        // 44,100 frames of 4 bytes plus the 44-byte header make 176,444 bytes, so a read of the
        // first 2048-byte block of track 2 is a full one.
        WriteBytes(folder.path / "music.wav", Wav(44100));   // one second
        description = (folder.path / "game.xci").string();
        WriteBytes(description, TwoTracks);
        SetCDROMHost(cd.Host());
        cdrom_device = "xci:" + description;
    }
    void TearDown() override
    {
        // The host pointer is global while cd is a member that dies right after TearDown, so it
        // must be withdrawn here or later tests would reach a destroyed object.
        SetCDROMHost(nullptr);
        cdrom_device.clear();
    }
    // Writes another description into the same folder and opens it.
    int OpenText(const std::string& text)
    {
        // Overwrites the same file that cdrom_device names, then opens it directly rather than
        // through InitializeCD. The result is the open's own: the size of the description in
        // bytes, or a negative value when it is refused.
        WriteBytes(description, text);
        return cd.Open(("xci:" + description).c_str());
    }
    // The expected bytes of sector k: k + 1 sectors are generated and the last one is cut out, so
    // Sector(1) is bytes 2048 to 4095 of data.iso.
    std::string Sector(int k) const { return DataSectors(k + 1).substr(size_t(k) * 2048, 2048); }
};

TEST_F(CDImageTest, TrackFiguresFromTheDescription)
{
    EXPECT_EQ(InitializeCD(), int(std::strlen(TwoTracks)));
    EXPECT_TRUE(cd.ImageMode());
    EXPECT_EQ(GetCDTrackMax(), 2);
    EXPECT_EQ(GetCDTrackInfo(1), -150);   // data track: negated
    EXPECT_EQ(GetCDTrackInfo(2), 418);
    EXPECT_EQ(GetCDLength(), 1000);       // the lead-out's start: where the disc ends
    // The table in the drive's layout.
    const uint8_t* toc = cd.TableOfContents();
    const uint8_t header[4] = {0, 8, 1, 2};   // length (2 - 1) x 8, tracks 1-2
    EXPECT_EQ(0, std::memcmp(toc, header, 4));
    const uint8_t track1[8] = {0, 0x04, 1, 0, 0, 0, 2, 0};
    const uint8_t track2[8] = {0, 0x00, 2, 0, 0, 0, 5, 43};
    const uint8_t leadOut[8] = {0, 0x00, 170, 0, 0, 0, 13, 25};
    EXPECT_EQ(0, std::memcmp(toc + 4, track1, 8));
    EXPECT_EQ(0, std::memcmp(toc + 12, track2, 8));
    EXPECT_EQ(0, std::memcmp(toc + 20, leadOut, 8));
    const std::vector<std::string> files{folder.path.string() + "/", "data.iso", "music.wav", ""};
    EXPECT_EQ(cd.TrackFiles(), files);
    // Tracks not on the disc answer -1, nothing looked up beyond the table.
    EXPECT_EQ(GetCDTrackInfo(0), -1);
    EXPECT_EQ(GetCDTrackInfo(4), -1);
    EXPECT_EQ(GetCDTrackInfo(101), -1);
    EXPECT_EQ(GetCDTrackInfo(-5), -1);
    EXPECT_EQ(GetCDTrackInfo(3), 1000);   // the lead-out's entry
}

TEST_F(CDImageTest, SecondOpenGivesTheSameTrackFiles)
{
    ASSERT_GT(InitializeCD(), 0);
    const std::vector<std::string> first = cd.TrackFiles();
    // Opening again without closing must rebuild the list of files. If the names were appended to
    // the old ones, the comparison below would fail.
    ASSERT_GT(InitializeCD(), 0);
    EXPECT_EQ(cd.TrackFiles(), first);
    EXPECT_EQ(GetCDTrackMax(), 2);
}

TEST_F(CDImageTest, SectorsReadFromTheTrackFiles)
{
    ASSERT_GT(InitializeCD(), 0);
    uint8_t buffer[2048];
    for (int k = 0; k < 3; ++k) {
        // ReadCDSector reports no result, so the buffer is refilled before each read. Otherwise a
        // read that did nothing could pass on bytes left by the previous sector.
        std::memset(buffer, 0xEE, sizeof buffer);
        ReadCDSector(buffer, k);
        EXPECT_EQ(std::string(reinterpret_cast<char*>(buffer), 2048), Sector(k)) << "sector " << k;
    }
    // Sector 268 = frame 418, the first block of track 2: the last track
    // reads from its own file because the lead-out is listed.
    ReadCDSector(buffer, 418 - 150);
    // The block comes back as raw file bytes, WAV header included: a sector read does not care
    // that the track holds audio.
    EXPECT_EQ(std::string(reinterpret_cast<char*>(buffer), 2048), ReadBytes(folder.path / "music.wav").substr(0, 2048));
}

TEST_F(CDImageTest, FailedReadsLeaveTheBufferAsItWas)
{
    ASSERT_GT(InitializeCD(), 0);
    struct Case {
        int sector;
        const char* message;
    };
    // Sector numbers count from frame 150, so sector 3 is frame 153, inside track 1, and 850 is
    // the lead-out at 1000. data.iso holds 3 x 2048 + 100 bytes, which leaves sector 3 only 100
    // bytes. Adding 150 to INT_MAX would not fit an int, so the range check must not rely on that
    // sum.
    const Case cases[] = {
        {3, "read error at sect.3\n"},   // inside track 1, a partial sector at the end of its file
        {4, "read error at sect.4\n"},   // inside track 1, past the end of its file
        {-1, ""},                        // before track 1
        {1000 - 150, ""},                // the lead-out
        {INT_MAX, ""},                   // far beyond, without overflow
        {INT_MIN, ""},
    };
    for (const Case& c : cases) {
        uint8_t buffer[2048];
        std::memset(buffer, 0xA5, sizeof buffer);
        testing::internal::CaptureStderr();
        EXPECT_EQ(cd.Read(c.sector, buffer), -1) << c.sector;
        // The match is exact, so an empty message in the table demands silence: a sector outside
        // the tracks fails without a word, and only a failed file read is reported.
        EXPECT_EQ(testing::internal::GetCapturedStderr(), c.message) << c.sector;
        // The whole buffer is checked because sector 3 does yield 100 bytes of 0x42, and a read
        // straight into the caller's buffer would leave them at its start.
        for (uint8_t b : buffer) ASSERT_EQ(b, 0xA5) << c.sector;
    }
}

TEST_F(CDImageTest, WithoutALeadOutTheLastTrackHasNoEnd)
{
    ASSERT_GT(OpenText(R"(<cdromimage><track id="1" address="96" src="data.iso" type="data"/>)"
                       R"(<track id="2" address="1A2" src="music.wav"/></cdromimage>)"),
              0);
    EXPECT_EQ(cd.TrackMax(), 2);
    uint8_t buffer[2048] = {};
    EXPECT_EQ(cd.Read(0, buffer), 0);
    // A track ends where the next entry begins. Track 1 is still closed by track 2 and reads, but
    // frame 418 lies in a track with no following entry and is refused, although music.wav is
    // there.
    EXPECT_EQ(cd.Read(418 - 150, buffer), -1);
}

TEST_F(CDImageTest, RelativeDescriptionHasAnEmptyFolder)
{
    const std::filesystem::path old = std::filesystem::current_path();
    // The description is named without a folder below, so it can be found only from inside the
    // scratch folder.
    std::filesystem::current_path(folder.path);
    cdrom_device = "xci:game.xci";
    EXPECT_GT(InitializeCD(), 0);
    ASSERT_FALSE(cd.TrackFiles().empty());
    // With no folder in the source, the stored prefix is empty and track names resolve against the
    // current directory, as the read of sector 1 confirms.
    EXPECT_EQ(cd.TrackFiles()[0], "");
    uint8_t buffer[2048] = {};
    ReadCDSector(buffer, 1);
    EXPECT_EQ(std::string(reinterpret_cast<char*>(buffer), 2048), Sector(1));
    // The current directory belongs to the whole process. Without this, later tests would start in
    // a folder that the fixture is about to delete.
    std::filesystem::current_path(old);
}

TEST_F(CDImageTest, FilesInASubfolderAndTheAttributeForms)
{
    std::filesystem::create_directory(folder.path / "tracks");
    // Moved rather than copied: with no data.iso left beside the description, a read that dropped
    // the "tracks/" part of the name would fail.
    std::filesystem::rename(folder.path / "data.iso", folder.path / "tracks" / "data.iso");
    // Track elements in any order, hex digits in either case with trailing
    // text, "DATA" not a data track, an element without an address passed
    // over for a later one with the same id.
    ASSERT_GT(OpenText(R"(<cdromimage>
        <track id="170" address="3e8 end"/>
        <track id="2" note="no address"/>
        <track id="2" address="1a2 " src="music.wav" type="DATA"/>
        <track id="1" address="96" src="tracks/data.iso" type="data"/>
        </cdromimage>)"),
              0);
    EXPECT_EQ(cd.TrackMax(), 2);
    // Only the exact type "data" negates the start. Track 2 has type "DATA" and stays positive at
    // 418, like a track with no type at all.
    EXPECT_EQ(cd.TrackInfo(1), -150);
    EXPECT_EQ(cd.TrackInfo(2), 418);
    EXPECT_EQ(cd.TrackInfo(3), 1000);
    uint8_t buffer[2048] = {};
    ASSERT_EQ(cd.Read(2, buffer), 0);
    EXPECT_EQ(std::string(reinterpret_cast<char*>(buffer), 2048), Sector(2));
}

TEST_F(CDImageTest, DescriptionWithoutTracksIsAnEmptyDisc)
{
    for (const char* text : {"<cdromimage/>", "<cdromimage><track/></cdromimage>",
                             R"(<otherroot><track id="1" address="96" src="data.iso"/></otherroot>)"}) {
        const int size = int(std::strlen(text));
        // Well-formed XML without a usable track still opens and returns its size. In the last
        // text the track itself is complete, but it sits under another root element and is not
        // picked up.
        EXPECT_EQ(OpenText(text), size) << text;
        // On an empty disc the first track and the count both read 255, while TrackMax gives 0.
        // Code that needs a number of tracks must therefore use TrackMax.
        EXPECT_EQ(cd.FirstTrack(), 255) << text;
        EXPECT_EQ(cd.CountTrack(), 255) << text;
        EXPECT_EQ(cd.TrackMax(), 0) << text;
        EXPECT_EQ(cd.Length(), 0) << text;
        uint8_t buffer[2048] = {};
        EXPECT_EQ(cd.Read(0, buffer), -1) << text;
        EXPECT_EQ(cd.Play(150, 400), -1) << text;
    }
}

// Descriptions that are refused: the open fails with a negative result and
// leaves no tracks, and nothing reads.
TEST_F(CDImageTest, MalformedDescriptionsAreRefused)
{
    const std::string zeroInName = std::string(R"(<cdromimage><track id="1" address="96" src="data.iso)") +
                                   std::string(1, '\0') + R"(x" type="data"/></cdromimage>)";
    struct Case {
        const char* what;
        std::string text;
    };
    const Case cases[] = {
        {"unbalanced tags", "<cdromimage><track id=\"1\"></cdromimage>"},
        {"stray end tag", "</cdromimage>"},
        {"repeated attribute", R"(<cdromimage><track id="1" id="2" address="96" src="data.iso"/></cdromimage>)"},
        {"address of 100 minutes", R"(<cdromimage><track id="1" address="6DDD0" src="data.iso"/></cdromimage>)"},
        {"address overflowing", R"(<cdromimage><track id="1" address="FFFFFFFFFFFFFFFFFFFF" src="data.iso"/>)"
                                R"(</cdromimage>)"},
        {"lead-out beyond 99:59:74", R"(<cdromimage><track id="1" address="96" src="data.iso"/>)"
                                     R"(<track id="170" address="80000000"/></cdromimage>)"},
        {"gap in the track numbers", R"(<cdromimage><track id="1" address="96" src="data.iso"/>)"
                                     R"(<track id="3" address="1A2" src="music.wav"/></cdromimage>)"},
        {"no track 1", R"(<cdromimage><track id="2" address="1A2" src="music.wav"/></cdromimage>)"},
        {"tracks out of order", R"(<cdromimage><track id="1" address="1A2" src="data.iso"/>)"
                                R"(<track id="2" address="96" src="music.wav"/></cdromimage>)"},
        {"two tracks at one address", R"(<cdromimage><track id="1" address="96" src="data.iso"/>)"
                                      R"(<track id="2" address="96" src="music.wav"/></cdromimage>)"},
        {"lead-out before the last track", R"(<cdromimage><track id="1" address="96" src="data.iso"/>)"
                                           R"(<track id="2" address="1A2" src="music.wav"/>)"
                                           R"(<track id="170" address="100"/></cdromimage>)"},
        {"lead-out without tracks", R"(<cdromimage><track id="170" address="3E8"/></cdromimage>)"},
        {"zero byte in a file name", zeroInName},
    };
    for (const Case& c : cases) {
        testing::internal::CaptureStderr();
        const int result = OpenText(c.text);
        const std::string messages = testing::internal::GetCapturedStderr();
        EXPECT_LT(result, 0) << c.what;
        EXPECT_FALSE(messages.empty()) << c.what;
        EXPECT_EQ(cd.TrackMax(), 0) << c.what;
        EXPECT_EQ(cd.Length(), 0) << c.what;
        EXPECT_EQ(cd.TrackInfo(1), -1) << c.what;
        EXPECT_TRUE(cd.TrackFiles().empty()) << c.what;
        uint8_t buffer[2048];
        std::memset(buffer, 0x5A, sizeof buffer);
        EXPECT_EQ(cd.Read(0, buffer), -1) << c.what;
        EXPECT_EQ(buffer[0], 0x5A) << c.what;
        EXPECT_EQ(cd.Play(418, 1000), -1) << c.what;
        EXPECT_FALSE(cd.ImageAudioPlaying()) << c.what;
    }
}

TEST_F(CDImageTest, DescriptionFileProblems)
{
    std::filesystem::create_directory(folder.path / "folder.xci");
    // One byte over the limit, so the size alone gets this file refused.
    WriteBytes(folder.path / "huge.xci", std::string(size_t(BeCDROM::DescriptionSizeLimit) + 1, ' '));
    const std::string missing = (folder.path / "missing.xci").string();
    const std::string pipe = (folder.path / "pipe.xci").string();
    ASSERT_EQ(mkfifo(pipe.c_str(), 0600), 0);   // reading it would wait for ever
    struct Case {
        std::string source;
        int result;
        std::string message;
    };
    // "xci:" with nothing after it counts as an image with an empty path and fails at the stat
    // step; it is not taken for a device.
    const Case cases[] = {
        {"xci:" + missing, -ENOENT, "stat error: " + missing + "\n"},
        {"xci:", -ENOENT, "stat error: \n"},
        {"xci:" + (folder.path / "folder.xci").string(), -EINVAL,
         "open error: " + (folder.path / "folder.xci").string() + "\n"},
        {"xci:" + (folder.path / "huge.xci").string(), -EINVAL, ""},
        {"xci:" + pipe, -EINVAL, "open error: " + pipe + "\n"},
    };
    for (const Case& c : cases) {
        testing::internal::CaptureStderr();
        EXPECT_EQ(cd.Open(c.source.c_str()), c.result) << c.source;
        const std::string messages = testing::internal::GetCapturedStderr();
        // Here an empty message means that the text is not compared, unlike in the table of failed
        // reads, where it demands silence.
        if (!c.message.empty()) {
            EXPECT_EQ(messages, c.message) << c.source;
        }
        // The prefix alone selects image mode, so the mode stays on even though the open failed.
        EXPECT_TRUE(cd.ImageMode());
        EXPECT_EQ(cd.TrackMax(), 0);
    }
}

TEST_F(CDImageTest, CloseForgetsTheDisc)
{
    ASSERT_GT(InitializeCD(), 0);
    // The result speaks for the drive's descriptor only: closing an image gives -1 although the
    // disc is dropped as intended.
    EXPECT_EQ(FinalizeCD(), -1);   // no drive was open
    EXPECT_TRUE(cd.TrackFiles().empty());
    // 0 and not -1, because the CD object is still registered and merely has no disc.
    EXPECT_EQ(GetCDTrackMax(), 0);
    uint8_t buffer[2048];
    std::memset(buffer, 0x33, sizeof buffer);
    ReadCDSector(buffer, 0);
    EXPECT_EQ(buffer[0], 0x33);
}

// The CD-ROM functions' answers for descriptions with and without a
// lead-out: the length is where the disc ends, tracks not on the disc answer
// -1 (as without a disc), the lead-out answers as track last + 1.
TEST_F(CDImageTest, RepliesWithAndWithoutALeadOut)
{
    struct Case {
        const char* what;
        std::string text;
        int trackMax;
        int length;
        std::vector<int> trackInfo;   // tracks 0, 1, 2, ... last + 2
        bool leadOut;
    };
    const std::string tracks = R"(<track id="1" address="96" src="data.iso" type="data"/>)"
                               R"(<track id="2" address="1A2" src="music.wav"/>)";
    const Case cases[] = {
        {"with a lead-out", "<cdromimage>" + tracks + R"(<track id="170" address="3E8"/></cdromimage>)", 2, 1000,
         {-1, -150, 418, 1000, -1}, true},
        {"without a lead-out", "<cdromimage>" + tracks + "</cdromimage>", 2, 418, {-1, -150, 418, -1, -1}, false},
        {"one data track and a lead-out",
         R"(<cdromimage><track id="1" address="96" src="data.iso" type="data"/>)"
         R"(<track id="170" address="12C" type="data"/></cdromimage>)",
         1, 300, {-1, -150, -300, -1}, true},
        {"no tracks", "<cdromimage/>", 0, 0, {-1, -1, -1}, false},
    };
    for (const Case& c : cases) {
        ASSERT_GT(OpenText(c.text), 0) << c.what;
        EXPECT_EQ(GetCDTrackMax(), c.trackMax) << c.what;
        EXPECT_EQ(GetCDLength(), c.length) << c.what;
        EXPECT_EQ(cd.HasLeadOut(), c.leadOut) << c.what;
        for (size_t t = 0; t < c.trackInfo.size(); ++t)
            EXPECT_EQ(GetCDTrackInfo(int(t)), c.trackInfo[t]) << c.what << ", track " << t;
    }
}

// Hostile or unusable track files: the description opens, each of those
// tracks fails with its log line and leaves the buffer as it was, the other
// tracks work, and no file outside the description's folder is opened (an
// inotify watch on the folder above sees no open, and none on the pipe).
TEST_F(CDImageTest, HostileTrackFilesFailOnlyTheirTracks)
{
    const std::filesystem::path disc = folder.path / "disc";
    std::filesystem::create_directories(disc / "tracks");
    std::filesystem::rename(folder.path / "data.iso", disc / "data.iso");
    std::filesystem::rename(folder.path / "music.wav", disc / "music.wav");
    const std::filesystem::path secret = folder.path / "secret.iso";
    WriteBytes(secret, DataSectors(4));
    WriteBytes(folder.path / "secret.wav", Wav(4410));
    ASSERT_EQ(mkfifo((disc / "pipe").c_str(), 0600), 0);

    struct Hostile {
        std::string src;   // the attribute text; empty: no "src" at all
        const char* reason;
    };
    const Hostile hostile[] = {
        {secret.string(), "absolute file name"},
        {(folder.path / "secret.wav").string(), "absolute file name"},
        {"../secret.iso", "file name leaves the description's folder"},
        {"../secret.wav", "file name leaves the description's folder"},
        {"tracks/../../secret.iso", "file name leaves the description's folder"},
        {"./..", "file name leaves the description's folder"},
        {"..", "file name leaves the description's folder"},
        {"tracks", "track file is not a regular file"},
        {"pipe", "track file is not a regular file"},
        {"missing.iso", "no such track file"},
        {"", "no track file"},
    };
    // Track 1 (data) and track 2 (audio) are sound; tracks 3, 4 ... are the
    // hostile ones, 150 frames apart; a sound data track last.
    std::string text = R"(<cdromimage><track id="1" address="96" src="data.iso" type="data"/>)"
                       R"(<track id="2" address="12C" src="music.wav"/>)";
    const int count = int(std::size(hostile));
    auto start = [](int track) { return 150 * track; };
    for (int i = 0; i < count; ++i) {
        const int track = 3 + i;
        char element[512];
        const std::string src = hostile[i].src.empty() ? "" : " src=\"" + hostile[i].src + "\"";
        std::snprintf(element, sizeof element, R"(<track id="%d" address="%X"%s%s/>)", track, start(track),
                      src.c_str(), i % 2 == 0 ? R"( type="data")" : "");
        text += element;
    }
    const int lastData = 3 + count;
    char tail[256];
    std::snprintf(tail, sizeof tail, R"(<track id="%d" address="%X" src="data.iso" type="data"/>)"
                                     R"(<track id="170" address="%X"/></cdromimage>)",
                  lastData, start(lastData), start(lastData) + 100);
    text += tail;
    description = (disc / "game.xci").string();

    const int watch = inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
    ASSERT_GE(watch, 0);
    ASSERT_GE(inotify_add_watch(watch, folder.path.c_str(), IN_OPEN | IN_ACCESS), 0);
    ASSERT_GE(inotify_add_watch(watch, (disc / "pipe").c_str(), IN_OPEN | IN_ACCESS), 0);

    testing::internal::CaptureStderr();
    const int opened = OpenText(text);
    const std::string messages = testing::internal::GetCapturedStderr();
    ASSERT_EQ(opened, int(text.size())) << messages;
    EXPECT_EQ(cd.TrackMax(), lastData);
    for (int i = 0; i < count; ++i) {
        const int track = 3 + i;
        const std::string line = "xci error: " + description + ": track " + std::to_string(track) + ": " +
                                 hostile[i].reason + ": \"" + hostile[i].src + "\"\n";
        EXPECT_NE(messages.find(line), std::string::npos) << line << messages;
        EXPECT_EQ(cd.TrackFiles()[size_t(track)], "") << hostile[i].src;
        EXPECT_EQ(cd.TrackInfo(track), i % 2 == 0 ? -start(track) : start(track)) << "the track stays listed";
        uint8_t buffer[2048];
        std::memset(buffer, 0xC3, sizeof buffer);
        EXPECT_EQ(cd.Read(start(track) - 150, buffer), -1) << hostile[i].src;
        EXPECT_EQ(cd.Read(start(track) - 150 + 1, buffer), -1) << hostile[i].src;
        for (uint8_t b : buffer) ASSERT_EQ(b, 0xC3) << hostile[i].src;
        EXPECT_EQ(cd.Play(start(track), 0), -1) << hostile[i].src;
        EXPECT_FALSE(cd.ImageAudioPlaying()) << hostile[i].src;
    }
    // The sound tracks around them.
    uint8_t buffer[2048];
    ASSERT_EQ(cd.Read(1, buffer), 0);
    EXPECT_EQ(std::string(reinterpret_cast<char*>(buffer), 2048), Sector(1));
    ASSERT_EQ(cd.Read(start(lastData) - 150 + 2, buffer), 0);
    EXPECT_EQ(std::string(reinterpret_cast<char*>(buffer), 2048), Sector(2));
    EXPECT_EQ(cd.Play(start(2), 0), 0);
    EXPECT_TRUE(cd.ImageAudioPlaying());
    (void)cd.Stop();

    // Nothing outside the folder, and not the pipe, was opened or read.
    // The folder above holds the description's folder: opening that one to
    // list it would be an event too, and nothing lists it.
    EXPECT_EQ(WatchedOpens(watch, "(pipe)"), "");
}

// ---- audio through SDL's dummy driver ------------------------------------------

TEST_F(CDImageTest, AudioTrackPlaysUntilStopped)
{
    ASSERT_GT(InitializeCD(), 0);
    PlayCDTrack(2, 3);   // track 2 to the lead-out
    ASSERT_NE(cd.ImageAudio(), nullptr);
    EXPECT_TRUE(cd.ImageAudioPlaying());
    EXPECT_TRUE(cd.ImageAudio()->ForceLoop());
    StopCD();
    // Stopping discards the sound object instead of pausing it, so a pointer taken from ImageAudio
    // must not be used after a stop.
    EXPECT_EQ(cd.ImageAudio(), nullptr);
    EXPECT_FALSE(cd.ImageAudioPlaying());
    EXPECT_EQ(cd.Stop(), -1);   // nothing left to stop

    // A frame inside track 2 plays track 2; a second play replaces the first.
    PlayCDFrame(500, 900);
    EXPECT_TRUE(cd.ImageAudioPlaying());
    const ForceLoopFileGameSound* first = cd.ImageAudio();
    PlayCDFrame(418, 1000);
    EXPECT_TRUE(cd.ImageAudioPlaying());
    EXPECT_NE(cd.ImageAudio(), nullptr);
    (void)first;
}

// The start-position command plays with an end of 0: to the end of the
// disc.
TEST_F(CDImageTest, AnEndOfZeroPlaysToTheEndOfTheDisc)
{
    ASSERT_GT(InitializeCD(), 0);
    PlayCDFrame(418, 0);
    EXPECT_TRUE(cd.ImageAudioPlaying());
    PlayCDFrame(1000, 0);   // the lead-out itself: nothing to play
    EXPECT_FALSE(cd.ImageAudioPlaying());
}

TEST_F(CDImageTest, AudioStopsOnEveryOtherCall)
{
    ASSERT_GT(InitializeCD(), 0);
    uint8_t buffer[2048];

    PlayCDFrame(418, 1000);
    ASSERT_TRUE(cd.ImageAudioPlaying());
    PlayCDFrame(600, 600);   // start = end: only stops
    EXPECT_FALSE(cd.ImageAudioPlaying());

    PlayCDFrame(418, 1000);
    ASSERT_TRUE(cd.ImageAudioPlaying());
    PlayCDFrame(700, 600);   // start after end: only stops
    EXPECT_FALSE(cd.ImageAudioPlaying());

    PlayCDFrame(418, 1000);
    ASSERT_TRUE(cd.ImageAudioPlaying());
    ReadCDSector(buffer, 0);
    EXPECT_FALSE(cd.ImageAudioPlaying());

    PlayCDFrame(418, 1000);
    ASSERT_TRUE(cd.ImageAudioPlaying());
    (void)FinalizeCD();
    EXPECT_FALSE(cd.ImageAudioPlaying());

    ASSERT_GT(InitializeCD(), 0);
    PlayCDFrame(418, 1000);
    ASSERT_TRUE(cd.ImageAudioPlaying());
    ASSERT_GT(InitializeCD(), 0);   // reopening closes first
    EXPECT_FALSE(cd.ImageAudioPlaying());
}

TEST_F(CDImageTest, PlaysOnlyWhatHoldsSound)
{
    ASSERT_GT(InitializeCD(), 0);
    EXPECT_EQ(cd.Play(150, 418), -1);    // the data track's file is no sound file
    EXPECT_EQ(cd.Play(100, 418), -1);    // before track 1
    EXPECT_EQ(cd.Play(1000, 2000), -1);  // the lead-out
    EXPECT_FALSE(cd.ImageAudioPlaying());
    // The file is replaced after the open has accepted it, so this refusal has to come from Play,
    // which looks at the content only when it is asked for the track.
    WriteBytes(folder.path / "music.wav", "not a sound");
    EXPECT_EQ(cd.Play(418, 1000), -1);
    EXPECT_FALSE(cd.ImageAudioPlaying());
}

// A sound file with no samples ends at once: it is started again once, then
// left to end.
TEST_F(CDImageTest, EmptyAudioFileIsForcedToLoopOnce)
{
    WriteBytes(folder.path / "music.wav", Wav(0));
    ASSERT_GT(InitializeCD(), 0);
    // Capturing starts before Play, since the line can be printed from the mixer's thread as soon
    // as the sound begins.
    testing::internal::CaptureStdout();
    ASSERT_EQ(cd.Play(418, 1000), 0);
    // The mixer runs on its own thread; wait (generously) for the end.
    for (int i = 0; i < 500 && cd.ImageAudioPlaying(); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(10));
    // Taken before Stop, which would make the answer false in any case. The wait above gives up
    // after 500 x 10 ms, so a sound that never ends shows as true here.
    const bool playing = cd.ImageAudioPlaying();
    (void)cd.Stop();
    // An exact match: a second restart would print the text twice.
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "!!! force loop !!!");
    EXPECT_FALSE(playing);
}

// ---- address arithmetic --------------------------------------------------------

TEST(CDAddress, FramesToMinutesSecondsFrames)
{
    struct Case {
        int address, minutes, seconds, frames;
    };
    // 75 frames make a second and 4500 a minute, so 449999 is 99 x 4500 + 59 x 75 + 74. No
    // 150-frame lead is taken off: address 150 is 00:02:00.
    const Case cases[] = {
        {0, 0, 0, 0},        {74, 0, 0, 74},        {75, 0, 1, 0},          {150, 0, 2, 0},
        {418, 0, 5, 43},     {4499, 0, 59, 74},     {4500, 1, 0, 0},        {1000, 0, 13, 25},
        {333000, 74, 0, 0},  {449999, 99, 59, 74},
    };
    for (const Case& c : cases) {
        const BeCDROM::MSF msf = BeCDROM::Address2MSF(c.address);
        EXPECT_EQ(msf.minutes, c.minutes) << c.address;
        EXPECT_EQ(msf.seconds, c.seconds) << c.address;
        EXPECT_EQ(msf.frames, c.frames) << c.address;
        EXPECT_EQ(BeCDROM::MSF2Address(c.minutes, c.seconds, c.frames), c.address);
    }
}

TEST(CDAddress, LeadingHexDigits)
{
    struct Case {
        const char* text;
        int value;
    };
    // Parsing stops at the first character that is no hex digit, so a leading blank or sign gives
    // 0 and trailing text is ignored. 0x80000000 is one more than an int holds and, like longer
    // numbers, yields INT_MAX.
    const Case cases[] = {
        {"1A2", 418},  {"1a2", 418},         {"1A2 ", 418},       {"1A2x9", 418},  {"", 0},
        {"g1", 0},     {" 1A2", 0},          {"0096", 150},       {"7FFFFFFF", INT_MAX},
        {"80000000", INT_MAX},               {"FFFFFFFFFFFFFFFFFFFFFFFF", INT_MAX},
        {"-1", 0},
    };
    for (const Case& c : cases) EXPECT_EQ(BeCDROM::GetHex(c.text, int(std::strlen(c.text))), c.value) << c.text;
    // Counted: digits past the length are not read.
    EXPECT_EQ(BeCDROM::GetHex("1A2", 2), 0x1A);
    // A null text gives 0 even with a length above zero.
    EXPECT_EQ(BeCDROM::GetHex(nullptr, 4), 0);
}

}  // namespace

// ---- links ----------------------------------------------------------------------

// Track files are held inside the description's folder once every link is
// followed: by the kernel's walk beneath the folder, and by the resolved-path
// check alone (as on a kernel without it). The parameter picks the latter.
class CDImageLinks : public CDImageTest, public ::testing::WithParamInterface<bool> {
protected:
    void SetUp() override
    {
        CDImageTest::SetUp();
        BeCDROM::UseResolvedPathCheckForTesting(GetParam());
        disc = folder.path / "disc";
        std::filesystem::create_directories(disc / "tracks");
        std::filesystem::rename(folder.path / "data.iso", disc / "data.iso");
        std::filesystem::rename(folder.path / "music.wav", disc / "music.wav");
        // Its sector k is the generator's sector k + 3, unlike data.iso's.
        WriteBytes(disc / "tracks" / "more.iso", DataSectors(9).substr(3 * 2048));
        WriteBytes(folder.path / "secret.iso", DataSectors(8));
        WriteBytes(folder.path / "secret.wav", Wav(4410));
        description = (disc / "game.xci").string();
    }
    void TearDown() override
    {
        BeCDROM::UseResolvedPathCheckForTesting(false);
        CDImageTest::TearDown();
    }
    // A description of data tracks (audio where the name ends in ".wav"),
    // 150 frames apart from track 1 at 150, with a lead-out.
    static std::string Description(const std::vector<std::string>& files)
    {
        std::string text = "<cdromimage>";
        int track = 1;
        for (const std::string& file : files) {
            const bool audio = file.size() > 4 && file.compare(file.size() - 4, 4, ".wav") == 0;
            char element[512];
            std::snprintf(element, sizeof element, R"(<track id="%d" address="%X" src="%s"%s/>)", track, 150 * track,
                          file.c_str(), audio ? "" : R"( type="data")");
            text += element;
            ++track;
        }
        char tail[64];
        std::snprintf(tail, sizeof tail, R"(<track id="170" address="%X"/></cdromimage>)", 150 * track);
        return text + tail;
    }
    static std::string Bytes(const uint8_t* buffer) { return std::string(reinterpret_cast<const char*>(buffer), 2048); }
    std::filesystem::path disc;
};

// A link that leads out of the folder (the folder above, the root, a file
// outside) refuses its track only, like a ".." in the name, and nothing
// outside is opened; links that stay inside, absolute or through "..",
// keep working, also when the description is reached through a link.
TEST_P(CDImageLinks, LinksOutOfTheFolderFailOnlyTheirTracks)
{
    const std::filesystem::path secret = folder.path / "secret.iso";
    std::filesystem::create_directory_symlink("/", disc / "rootdir");
    std::filesystem::create_directory_symlink("..", disc / "up");
    std::filesystem::create_directory_symlink(folder.path, disc / "above");
    std::filesystem::create_symlink("../secret.iso", disc / "outside.iso");
    std::filesystem::create_symlink("../secret.wav", disc / "outside.wav");
    std::filesystem::create_symlink("../../secret.iso", disc / "tracks" / "deep.iso");
    std::filesystem::create_symlink("up/secret.iso", disc / "chain.iso");
    std::filesystem::create_symlink("data.iso", disc / "same.iso");
    std::filesystem::create_symlink("../data.iso", disc / "tracks" / "back.iso");
    std::filesystem::create_symlink(disc / "tracks" / "more.iso", disc / "absolute.iso");
    std::filesystem::create_symlink("../disc/tracks/more.iso", disc / "roundabout.iso");
    std::filesystem::create_directory_symlink("tracks", disc / "linked");
    std::filesystem::create_symlink("music.wav", disc / "song.wav");

    const std::vector<std::string> escaping = {
        "rootdir/etc/services", "rootdir" + secret.string(), "up/secret.iso", "above/secret.iso", "outside.iso",
        "outside.wav", "tracks/deep.iso", "chain.iso",
    };
    // Each inside one with the generator's sector at its file's start.
    const std::vector<std::pair<std::string, int>> staying = {
        {"same.iso", 0}, {"tracks/back.iso", 0}, {"absolute.iso", 3}, {"roundabout.iso", 3}, {"linked/more.iso", 3},
    };
    std::vector<std::string> files;
    for (const auto& [file, sector] : staying) files.push_back(file);
    files.push_back("song.wav");
    files.insert(files.end(), escaping.begin(), escaping.end());
    const std::string text = Description(files);
    const int firstEscaping = int(staying.size()) + 2;

    const int watch = inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
    ASSERT_GE(watch, 0);
    ASSERT_GE(inotify_add_watch(watch, folder.path.c_str(), IN_OPEN | IN_ACCESS), 0);

    for (const std::filesystem::path& through : {disc, folder.path / "linkdisc"}) {
        if (through != disc) std::filesystem::create_directory_symlink("disc", through);
        SCOPED_TRACE(through.string());
        WriteBytes(disc / "game.xci", text);
        description = (through / "game.xci").string();
        testing::internal::CaptureStderr();
        const int opened = cd.Open(("xci:" + description).c_str());
        const std::string messages = testing::internal::GetCapturedStderr();
        ASSERT_EQ(opened, int(text.size())) << messages;
        ASSERT_EQ(cd.TrackMax(), int(files.size()));

        for (size_t i = 0; i < escaping.size(); ++i) {
            const int track = firstEscaping + int(i);
            const std::string line = "xci error: " + description + ": track " + std::to_string(track) +
                                     ": file leaves the description's folder through a link: \"" + escaping[i] +
                                     "\"\n";
            EXPECT_NE(messages.find(line), std::string::npos) << line << messages;
            EXPECT_EQ(cd.TrackFiles()[size_t(track)], "") << escaping[i];
            uint8_t buffer[2048];
            std::memset(buffer, 0xC3, sizeof buffer);
            EXPECT_EQ(cd.Read(150 * track - 150, buffer), -1) << escaping[i];
            for (uint8_t b : buffer) ASSERT_EQ(b, 0xC3) << escaping[i];
            EXPECT_EQ(cd.Play(150 * track, 0), -1) << escaping[i];
        }
        for (size_t i = 0; i < staying.size(); ++i) {
            const int track = 1 + int(i);
            uint8_t buffer[2048];
            ASSERT_EQ(cd.Read(150 * track - 150 + 1, buffer), 0) << staying[i].first << messages;
            EXPECT_EQ(Bytes(buffer), Sector(staying[i].second + 1)) << staying[i].first;
        }
        EXPECT_EQ(cd.Play(150 * (int(staying.size()) + 1), 0), 0) << "an audio track through a link inside";
        EXPECT_TRUE(cd.ImageAudioPlaying());
        (void)cd.Stop();
        EXPECT_EQ(messages.find("same.iso"), std::string::npos) << messages;
    }

    // Nothing in the folder above was opened: neither the secret files nor,
    // through it, anything else.
    EXPECT_EQ(WatchedOpens(watch, "(folder)"), "");
}

// The links are looked up again at every read and every play: one changed
// to lead outside after the description was read is refused then.
TEST_P(CDImageLinks, ALinkChangedAfterTheOpenIsRefusedAtTheRead)
{
    std::filesystem::create_symlink("data.iso", disc / "moving.iso");
    std::filesystem::create_symlink("music.wav", disc / "moving.wav");
    const std::string text = Description({"moving.iso", "moving.wav"});
    WriteBytes(description, text);
    ASSERT_EQ(cd.Open(("xci:" + description).c_str()), int(text.size()));
    uint8_t buffer[2048];
    ASSERT_EQ(cd.Read(2, buffer), 0);
    EXPECT_EQ(Bytes(buffer), Sector(2));
    ASSERT_EQ(cd.Play(300, 0), 0);
    (void)cd.Stop();

    std::filesystem::remove(disc / "moving.iso");
    std::filesystem::remove(disc / "moving.wav");
    std::filesystem::create_symlink("../secret.iso", disc / "moving.iso");
    std::filesystem::create_symlink("../secret.wav", disc / "moving.wav");
    std::memset(buffer, 0xC3, sizeof buffer);
    EXPECT_EQ(cd.Read(2, buffer), -1);
    for (uint8_t b : buffer) ASSERT_EQ(b, 0xC3);
    EXPECT_EQ(cd.Play(300, 0), -1);
    EXPECT_FALSE(cd.ImageAudioPlaying());

    // Back inside: read again.
    std::filesystem::remove(disc / "moving.iso");
    std::filesystem::create_symlink("tracks/more.iso", disc / "moving.iso");
    ASSERT_EQ(cd.Read(3, buffer), 0);
    EXPECT_EQ(Bytes(buffer), Sector(6));
}

INSTANTIATE_TEST_SUITE_P(Checks, CDImageLinks, ::testing::Values(false, true),
                         [](const ::testing::TestParamInfo<bool>& which) {
                             return which.param ? "ResolvedPath" : "KernelWalk";
                         });
TEST_F(CDImageTest, ReadsAndPlaysLeaveNoDescriptorOpen)
{
    auto descriptors = [] {
        return std::distance(std::filesystem::directory_iterator("/proc/self/fd"), std::filesystem::directory_iterator());
    };
    const auto before = descriptors();
    ASSERT_GT(InitializeCD(), 0);
    uint8_t buffer[2048];
    for (int sector : {0, 1, 2, 3}) (void)cd.Read(sector, buffer);
    EXPECT_EQ(cd.Play(418, 1000), 0);
    (void)cd.Stop();
    EXPECT_EQ(cd.Play(150, 418), -1);   // the data track's file is no sound file
    WriteBytes(folder.path / "music.wav", "not a sound");
    EXPECT_EQ(cd.Play(418, 1000), -1);
    (void)FinalizeCD();
    EXPECT_EQ(descriptors(), before);
}
