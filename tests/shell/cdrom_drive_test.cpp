// The CD access over a drive: a fake drive installed as the platform's CD
// device calls answers the Linux CD-ROM controls as a drive does (a
// mixed-mode disc of one data track, two audio tracks and the lead-out),
// and the CD-ROM functions are checked down to the controls they send: the
// table of contents with the lead-out in the 804-byte table, 2,048-byte
// sector reads at 64-bit offsets, play by minute:second:frame to the end of
// the disc, the pause for "stop audio", and read errors.
#include "becdrom.h"

#include "platform/cddevice.h"

#include "vesk/cdrom.h"

#include <gtest/gtest.h>

#include <linux/cdrom.h>

#include <cerrno>
#include <cstring>
#include <set>
#include <string>
#include <vector>

namespace {

constexpr int FramesPerMinute = 4500;
constexpr const char* DrivePath = "/dev/fake-cd";

struct FakeTrack {
    int start;   // frame address
    bool data;
};

// What a drive answers. Positions of the controls are absolute frame
// addresses; data blocks are numbered from the start of track 1 (frame 150
// on a standard disc).
class FakeDrive : public platform::CDDevice {
public:
    std::vector<FakeTrack> tracks;
    int leadOut = 0;
    // The data area the drive reads, in blocks from block 0; blocks past it
    // cannot be reached.
    int64_t blocks = 0;
    std::set<int64_t> badBlocks;    // reading these fails with EIO
    std::set<int64_t> shortBlocks;  // these end after 1,000 bytes, as at a damaged end

    // What was asked.
    int opens = 0, closes = 0;
    std::vector<int64_t> seeks;
    std::vector<cdrom_msf> plays;
    int pauses = 0;
    int spinDowns = 0;
    bool playing = false;
    std::vector<unsigned long> refusedControls;

    static constexpr int Descriptor = 42;

    static uint8_t Byte(int64_t block, int i) { return uint8_t(block * 37 + i * 11 + (block >> 16) + 5); }

    int Open(const char* path) override
    {
        if (std::string(path) != DrivePath) return -ENOENT;
        ++opens;
        return Descriptor;
    }
    int Close(int descriptor) override
    {
        if (descriptor != Descriptor) return -EBADF;
        ++closes;
        return 0;
    }
    int Control(int descriptor, unsigned long request, void* argument) override
    {
        if (descriptor != Descriptor) return -EBADF;
        switch (request) {
        case CDROM_GET_CAPABILITY:
            return CDC_PLAY_AUDIO | CDC_MULTI_SESSION | CDC_MCN | CDC_DRIVE_STATUS;
        case CDROMREADTOCHDR: {
            auto* header = static_cast<cdrom_tochdr*>(argument);
            header->cdth_trk0 = 1;
            header->cdth_trk1 = uint8_t(tracks.size());
            return 0;
        }
        case CDROMREADTOCENTRY: {
            auto* entry = static_cast<cdrom_tocentry*>(argument);
            int start;
            bool data;
            if (entry->cdte_track == CDROM_LEADOUT) {
                start = leadOut;
                data = tracks.back().data;   // the lead-out carries the last track's kind
            } else if (entry->cdte_track >= 1 && entry->cdte_track <= tracks.size()) {
                start = tracks[entry->cdte_track - 1u].start;
                data = tracks[entry->cdte_track - 1u].data;
            } else {
                return -EINVAL;
            }
            entry->cdte_adr = 1;
            entry->cdte_ctrl = data ? CDROM_DATA_TRACK : 0;
            if (entry->cdte_format == CDROM_MSF) {
                entry->cdte_addr.msf.minute = uint8_t(start / FramesPerMinute);
                entry->cdte_addr.msf.second = uint8_t(start / 75 % 60);
                entry->cdte_addr.msf.frame = uint8_t(start % 75);
            } else {
                entry->cdte_addr.lba = start - 150;
            }
            entry->cdte_datamode = data ? 1 : 0;
            return 0;
        }
        case CDROMPLAYMSF: {
            const auto* msf = static_cast<const cdrom_msf*>(argument);
            const int from = (msf->cdmsf_min0 * 60 + msf->cdmsf_sec0) * 75 + msf->cdmsf_frame0;
            const int to = (msf->cdmsf_min1 * 60 + msf->cdmsf_sec1) * 75 + msf->cdmsf_frame1;
            // A drive refuses a play that ends past the lead-out, is empty,
            // or starts in a data track.
            if (from >= to || to > leadOut || TrackAt(from) == 0 || tracks[size_t(TrackAt(from) - 1)].data) {
                refusedControls.push_back(request);
                return -EIO;
            }
            plays.push_back(*msf);
            playing = true;
            return 0;
        }
        case CDROMPAUSE:
            if (!playing) {   // "audio play operation not in progress"
                refusedControls.push_back(request);
                return -EIO;
            }
            playing = false;
            ++pauses;
            return 0;
        case CDROMSTOP:
            playing = false;
            ++spinDowns;
            return 0;
        default:
            refusedControls.push_back(request);
            return -ENOTTY;
        }
    }
    int64_t Seek(int descriptor, int64_t offset) override
    {
        if (descriptor != Descriptor) return -EBADF;
        seeks.push_back(offset);
        if (offset < 0 || offset > blocks * 2048) return -EINVAL;   // a block device ends where its data does
        position = offset;
        return offset;
    }
    int64_t Read(int descriptor, void* buffer, size_t size) override
    {
        if (descriptor != Descriptor) return -EBADF;
        const int64_t block = position / 2048;
        if (block >= blocks) return 0;
        if (badBlocks.count(block)) return -EIO;
        size_t count = std::min<size_t>(size, size_t(2048 - position % 2048));
        if (shortBlocks.count(block)) {
            if (position % 2048 >= 1000) return 0;
            count = std::min<size_t>(count, size_t(1000 - position % 2048));
        }
        for (size_t i = 0; i < count; ++i) static_cast<uint8_t*>(buffer)[i] = Byte(block, int(position % 2048 + i));
        position += int64_t(count);
        return int64_t(count);
    }

    int TrackAt(int frame) const
    {
        for (size_t t = 0; t < tracks.size(); ++t) {
            const int end = t + 1 < tracks.size() ? tracks[t + 1].start : leadOut;
            if (tracks[t].start <= frame && frame < end) return int(t + 1);
        }
        return 0;
    }

private:
    int64_t position = 0;
};

std::string Block(int64_t block)
{
    std::string bytes(2048, '\0');
    for (int i = 0; i < 2048; ++i) bytes[size_t(i)] = char(FakeDrive::Byte(block, i));
    return bytes;
}

struct MSFText {
    int m0, s0, f0, m1, s1, f1;
    bool operator==(const MSFText&) const = default;
};
MSFText Text(const cdrom_msf& msf)
{
    return {msf.cdmsf_min0, msf.cdmsf_sec0, msf.cdmsf_frame0, msf.cdmsf_min1, msf.cdmsf_sec1, msf.cdmsf_frame1};
}
std::ostream& operator<<(std::ostream& out, const MSFText& m)
{
    return out << m.m0 << ":" << m.s0 << ":" << m.f0 << " - " << m.m1 << ":" << m.s1 << ":" << m.f1;
}

class CDDriveTest : public ::testing::Test {
protected:
    FakeDrive drive;
    BeCDROM cd;

    void SetUp() override
    {
        // A mixed-mode disc: data 00:02:00, audio 10:00:00 and 20:00:00,
        // lead-out 30:00:00. The data track holds 10 minutes less its
        // 2-second start, minus the 2-second gap before the audio.
        drive.tracks = {{150, true}, {10 * FramesPerMinute, false}, {20 * FramesPerMinute, false}};
        drive.leadOut = 30 * FramesPerMinute;
        drive.blocks = 10 * FramesPerMinute - 150 - 150;
        platform::SetCDDevice(&drive);
        SetCDROMHost(cd.Host());
        cdrom_device = DrivePath;
    }
    void TearDown() override
    {
        SetCDROMHost(nullptr);
        cdrom_device.clear();
        (void)cd.Close();
        platform::SetCDDevice(nullptr);
    }
};

// The table of contents in the drive's layout, built here by hand: a
// header (data length 2 + 8 x 4 entries = 34, tracks 1-3), the three tracks
// (ADR 1, data control bit), and the lead-out (track 0xAA) in the entry
// after the last track; nothing else. Catches a lead-out left out of the
// table: the length, the play to the end of the disc and track last + 1
// rest on it.
TEST_F(CDDriveTest, TableOfContentsHoldsTheLeadOut)
{
    EXPECT_EQ(InitializeCD(), 0);
    EXPECT_FALSE(cd.ImageMode());
    EXPECT_EQ(drive.opens, 1);
    uint8_t expected[BeCDROM::TocSize] = {0, 34, 1, 3};
    const uint8_t entries[4][8] = {
        {0, 0x14, 1, 0, 0, 0, 2, 0},
        {0, 0x10, 2, 0, 0, 10, 0, 0},
        {0, 0x10, 3, 0, 0, 20, 0, 0},
        {0, 0x10, 0xAA, 0, 0, 30, 0, 0},
    };
    std::memcpy(expected + 4, entries, sizeof entries);
    EXPECT_EQ(0, std::memcmp(cd.TableOfContents(), expected, sizeof expected));
    for (int i = 0; i < BeCDROM::TocSize; ++i)
        ASSERT_EQ(cd.TableOfContents()[i], expected[i]) << "byte " << i;

    EXPECT_EQ(GetCDTrackMax(), 3);
    EXPECT_EQ(GetCDLength(), 135000);
    struct Case {
        int track, answer;
    };
    const Case cases[] = {{0, -1}, {1, -150}, {2, 45000}, {3, 90000}, {4, 135000}, {5, -1}, {100, -1}, {-1, -1}};
    for (const Case& c : cases) EXPECT_EQ(GetCDTrackInfo(c.track), c.answer) << "track " << c.track;
    EXPECT_TRUE(drive.refusedControls.empty());
}

// Sectors are 2,048 bytes at sector x 2,048, counted in 64 bits: a long data
// disc reaches past 2 GiB and past 4 GiB.
TEST_F(CDDriveTest, SectorReadsAtSixtyFourBitOffsets)
{
    ASSERT_EQ(InitializeCD(), 0);
    uint8_t buffer[2048];
    for (int sector : {0, 1, 2047, 44699}) {
        std::memset(buffer, 0, sizeof buffer);
        ReadCDSector(buffer, sector);
        EXPECT_EQ(std::string(reinterpret_cast<char*>(buffer), 2048), Block(sector)) << sector;
        EXPECT_EQ(drive.seeks.back(), int64_t(sector) * 2048);
    }

    drive.tracks = {{150, true}};
    drive.leadOut = 250 * FramesPerMinute;   // a long data disc
    drive.blocks = int64_t(0xFFFFFF) + 1;    // every block a read command can name
    ASSERT_EQ(InitializeCD(), 0);
    for (int sector : {1048576, 1100000, 2097152, 0xFFFFFF}) {
        std::memset(buffer, 0, sizeof buffer);
        EXPECT_EQ(cd.Read(sector, buffer), 0) << sector;
        EXPECT_EQ(drive.seeks.back(), int64_t(sector) * 2048) << sector;
        EXPECT_EQ(std::string(reinterpret_cast<char*>(buffer), 2048), Block(sector)) << sector;
    }
    EXPECT_EQ(drive.seeks.back(), int64_t(34359736320));
}

// Read errors leave the buffer as it was, with their message and the
// drive's error as the result.
TEST_F(CDDriveTest, ReadErrors)
{
    ASSERT_EQ(InitializeCD(), 0);
    drive.badBlocks = {500};
    drive.shortBlocks = {501};
    struct Case {
        int sector;
        int result;
        const char* message;
    };
    const Case cases[] = {
        {500, -EIO, "read error at sect.500\n"},        // the drive fails the block
        {501, -EIO, "read error at sect.501\n"},        // it ends part way
        {44700, -EIO, "read error at sect.44700\n"},    // the end of the data: nothing more
        {44701, -EINVAL, "seek error to sect.44701\n"}, // past it
        {-1, -EINVAL, "seek error to sect.-1\n"},
    };
    for (const Case& c : cases) {
        uint8_t buffer[2048];
        std::memset(buffer, 0x6B, sizeof buffer);
        testing::internal::CaptureStderr();
        EXPECT_EQ(cd.Read(c.sector, buffer), c.result) << c.sector;
        EXPECT_EQ(testing::internal::GetCapturedStderr(), c.message) << c.sector;
        for (uint8_t b : buffer) ASSERT_EQ(b, 0x6B) << c.sector;
    }
    // The sector after a failed one reads.
    uint8_t buffer[2048];
    EXPECT_EQ(cd.Read(502, buffer), 0);
    EXPECT_EQ(std::string(reinterpret_cast<char*>(buffer), 2048), Block(502));
}

// Plays go to the drive by minute:second:frame; an end of 0 (the
// start-position command) plays to the lead-out; stopping audio pauses and
// never spins the disc down; reads stop a play first.
TEST_F(CDDriveTest, PlayByMinuteSecondFrameToTheEndOfTheDisc)
{
    ASSERT_EQ(InitializeCD(), 0);
    struct Case {
        const char* what;
        int start, end;
        MSFText sent;
    };
    const Case cases[] = {
        {"start + play: to the lead-out", 45075, 0, {10, 1, 0, 30, 0, 0}},
        {"start and end", 45000, 60000 + 418, {10, 0, 0, 13, 25, 43}},
        {"to the end exactly", 134999, 135000, {29, 59, 74, 30, 0, 0}},
        {"track 3 from its start", 90000, 0, {20, 0, 0, 30, 0, 0}},
    };
    for (const Case& c : cases) {
        const size_t before = drive.plays.size();
        PlayCDFrame(c.start, c.end);
        ASSERT_EQ(drive.plays.size(), before + 1) << c.what;
        EXPECT_EQ(Text(drive.plays.back()), c.sent) << c.what;
        EXPECT_TRUE(drive.playing) << c.what;
    }
    EXPECT_EQ(drive.pauses, 3) << "each play paused the one before";

    PlayCDTrack(2, 3);
    EXPECT_EQ(Text(drive.plays.back()), (MSFText{10, 0, 0, 20, 0, 0}));
    StopCD();
    EXPECT_FALSE(drive.playing);
    EXPECT_EQ(drive.pauses, 5);
    StopCD();   // nothing plays: nothing sent
    EXPECT_EQ(drive.pauses, 5);

    PlayCDFrame(45000, 0);
    uint8_t buffer[2048];
    ReadCDSector(buffer, 3);
    EXPECT_FALSE(drive.playing) << "a read stops the audio";
    EXPECT_EQ(drive.pauses, 6);
    ReadCDSector(buffer, 4);
    EXPECT_EQ(drive.pauses, 6) << "no pause without a play";

    // Only stops: start = end, start after end.
    PlayCDFrame(45000, 45000);
    PlayCDFrame(50000, 45000);
    EXPECT_EQ(drive.plays.size(), 6u);
    // A play the drive refuses (from the data track) fails.
    EXPECT_EQ(cd.Play(150, 0), -1);
    EXPECT_EQ(drive.refusedControls, (std::vector<unsigned long>{CDROMPLAYMSF}));
    EXPECT_EQ(drive.spinDowns, 0);
    (void)FinalizeCD();
    EXPECT_EQ(drive.closes, 1);
}

// A drive that cannot answer: each refused step with its message and the
// drive's error, and nothing reads or plays afterwards.
TEST_F(CDDriveTest, RefusedOpens)
{
    struct RefusingDrive : FakeDrive {
        unsigned long refuse = 0;
        int Control(int descriptor, unsigned long request, void* argument) override
        {
            if (request == refuse) return -EIO;
            return FakeDrive::Control(descriptor, request, argument);
        }
    };
    struct Case {
        const char* path;
        unsigned long refuse;
        int result;
        const char* message;
    };
    const Case cases[] = {
        {"/dev/no-drive", 0, -ENOENT, "device can not open: /dev/no-drive\n"},
        {DrivePath, CDROM_GET_CAPABILITY, -EIO, "can not get geometry: /dev/fake-cd\n"},
        {DrivePath, CDROMREADTOCHDR, -EIO, "can not get toc: /dev/fake-cd\n"},
        {DrivePath, CDROMREADTOCENTRY, -EIO, "can not get toc: /dev/fake-cd\n"},
    };
    for (const Case& c : cases) {
        RefusingDrive refusing;
        refusing.tracks = drive.tracks;
        refusing.leadOut = drive.leadOut;
        refusing.blocks = drive.blocks;
        refusing.refuse = c.refuse;
        platform::SetCDDevice(&refusing);
        testing::internal::CaptureStderr();
        EXPECT_EQ(cd.Open(c.path), c.result) << c.message;
        const std::string messages = testing::internal::GetCapturedStderr();
        EXPECT_NE(messages.find(c.message), std::string::npos) << messages;
        EXPECT_NE(messages.find(std::strerror(-c.result)), std::string::npos) << messages;
        EXPECT_EQ(cd.TrackMax(), 0);
        EXPECT_EQ(cd.Length(), 0);
        EXPECT_EQ(cd.Play(45000, 0), -1);
        EXPECT_TRUE(refusing.plays.empty());
        (void)cd.Close();
        platform::SetCDDevice(&drive);
    }
}

}  // namespace
