// The CD-ROM² interface against a fake disc installed as the CD-ROM host: the
// signature bytes, the bus phases, the read command with its data and status
// phases and busy countdown, the audio start, end, stop and position
// commands, the table-of-contents replies, the reset and fade registers, the
// transfer of sectors into the ADPCM RAM, and the answers without a disc.

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "pcengine_internal.h"
#include "vesk/cdrom.h"

namespace {

using namespace pcengine;

constexpr uint32_t Window = 0x1800;
constexpr int TicksPerStep = 38400 / 75;   // one step of the busy countdown

// ---- A small CD image in memory ------------------------------------------------------

struct Track {
    int start;   // frame address
    bool data;
};

struct FakeDisc {
    std::vector<Track> tracks;
    int leadOut = 0;   // the lead-out's start, answered as track last + 1; 0: none
    int initializeCalls = 0;
    int finalizeCalls = 0;
    int stopCalls = 0;
    std::vector<int> sectorsRead;
    std::vector<std::pair<int, int>> plays;

    // Byte i of data sector s: a pattern that tells sectors and offsets apart.
    static uint8_t SectorByte(int sector, int i) { return static_cast<uint8_t>(sector * 37 + i * 11 + (i >> 8)); }

    CDROMHost Host() {
        CDROMHost host{};
        host.context = this;
        host.initialize = [](void* c) {
            static_cast<FakeDisc*>(c)->initializeCalls++;
            return 0;
        };
        host.finalize = [](void* c) {
            static_cast<FakeDisc*>(c)->finalizeCalls++;
            return 0;
        };
        host.readSector = [](void* c, uint8_t* buffer, int sector) {
            static_cast<FakeDisc*>(c)->sectorsRead.push_back(sector);
            for (int i = 0; i < CDSectorSize; i++) buffer[i] = SectorByte(sector, i);
        };
        host.playFrame = [](void* c, int start, int end) { static_cast<FakeDisc*>(c)->plays.emplace_back(start, end); };
        host.playTrack = [](void*, int, int) {};
        host.stop = [](void* c) { static_cast<FakeDisc*>(c)->stopCalls++; };
        host.trackMax = [](void* c) { return static_cast<int>(static_cast<FakeDisc*>(c)->tracks.size()); };
        host.trackInfo = [](void* c, int track) {
            const FakeDisc& disc = *static_cast<FakeDisc*>(c);
            const auto& list = disc.tracks;
            if (track == static_cast<int>(list.size()) + 1 && disc.leadOut != 0) return disc.leadOut;
            if (track < 1 || track > static_cast<int>(list.size())) return -1;   // no such track
            const Track& t = list[static_cast<size_t>(track - 1)];
            return t.data ? -t.start : t.start;
        };
        host.length = [](void* c) {
            const FakeDisc& disc = *static_cast<FakeDisc*>(c);
            return disc.leadOut != 0 ? disc.leadOut : disc.tracks.back().start;
        };
        return host;
    }
};

void Write(int reg, int value) { PCEngine_WriteCDROMExtention(Window + static_cast<uint32_t>(reg), static_cast<uint32_t>(value)); }
int Read(int reg) { return PCEngine_ReadCDROMExtention(static_cast<uint32_t>(reg)); }
int Status() { return Read(0); }

// One byte over the bus: the acknowledge line up and down.
void Acknowledge() {
    Write(2, 0x80);
    Write(2, 0x00);
}

// Selects the unit and hands over the command bytes.
void Command(const std::vector<uint8_t>& bytes) {
    Write(0, 0x81);
    for (uint8_t b : bytes) {
        Write(1, b);
        Acknowledge();
    }
}

// Reads n bytes through the auto-advancing data register.
std::vector<uint8_t> ReadData(int n) {
    std::vector<uint8_t> bytes;
    for (int i = 0; i < n; i++) bytes.push_back(static_cast<uint8_t>(Read(8)));
    return bytes;
}

void Steps(int steps) {
    for (int i = 0; i < steps * TicksPerStep; i++) PCEngine_TickCDROM();
}

class CDROM : public ::testing::Test {
protected:
    void SetUp() override {
        // Track 1 data at 0:02:00, tracks 2 and 3 audio.
        disc.tracks = {{150, true}, {20000, false}, {40000, false}};
        host = disc.Host();
        SetCDROMHost(&host);
        ASSERT_EQ(PCEngine_InitSound(), 0);
        ASSERT_EQ(PCEngine_InitCDROM(), 0);
        (void)PCEngine_ADPCMInterrupt();
    }
    void TearDown() override {
        PCEngine_TrashCDROM();
        SetCDROMHost(nullptr);
    }
    FakeDisc disc;
    CDROMHost host{};
};

// ---- Window basics ------------------------------------------------------------------------

TEST_F(CDROM, SignatureBytesAndStatus) {
    EXPECT_EQ(Read(0xC1), 0xAA);
    EXPECT_EQ(Read(0xC2), 0x55);
    EXPECT_EQ(Read(0xC3), 0x08);
    EXPECT_EQ(Read(0xC4), 0x00);
    EXPECT_EQ(Read(0x3FF), 0x08);
    EXPECT_EQ(Read(0xC0), Status());
    // Through the machine's I/O page: $18C1-$18C3, and the window mirrors
    // every 1 KB block offset only in its low 10 bits.
    EXPECT_EQ(PCEngine_ReadIO(0x18C1), 0xAA);
    EXPECT_EQ(PCEngine_ReadIO(0x18C2), 0x55);
    EXPECT_EQ(PCEngine_ReadIO(0x18C3), 0x08);
    EXPECT_EQ(PCEngine_ReadIO(0x1800), 0x00);
    Write(0, 0x81);
    EXPECT_EQ(PCEngine_ReadIO(0x1800), 0xD0);
    EXPECT_EQ(PCEngine_ReadIO(0x1810), 0xD0) << "offset & 15";
}

TEST_F(CDROM, SelectAndTheBusPhases) {
    Write(0, 0x42);
    EXPECT_EQ(Status(), 0x00) << "only 0x81 selects";
    Write(0, 0x81);
    EXPECT_EQ(Status(), 0xD0);
    EXPECT_EQ(PCEngine_CDROMState().busyCountdown, -1);
    Write(2, 0x80);
    EXPECT_EQ(Status(), 0x90) << "the acknowledge clears the request";
    // 0x81 as a command byte with nothing collected: status 0x40.
    Write(1, 0x81);
    EXPECT_EQ(Status(), 0x40);
    EXPECT_EQ(Read(2), 0x80) << "register 2 is stored";
}

TEST_F(CDROM, TestUnitReadyEntersTheStatusPhase) {
    Command({0x00});
    EXPECT_EQ(Status(), 0xD8);
    EXPECT_EQ(PCEngine_CDROMState().busyCountdown, 15);
    // Status byte, then the message phase; busy clears 16 steps later.
    EXPECT_EQ(Read(1), 0);
    Acknowledge();
    EXPECT_EQ(Status(), 0xF8);
    EXPECT_EQ(PCEngine_CDROMState().busyCountdown, 5);
    Steps(5);
    EXPECT_EQ(Status() & 0x80, 0x80);
    Steps(1);
    EXPECT_EQ(Status(), 0x78);
}

// ---- Reading sectors ------------------------------------------------------------------------

TEST_F(CDROM, ReadOfThreeSectorsThenTheStatusPhase) {
    Command({0x08, 0x00, 0x01, 0x2C, 0x03, 0x00});   // sector 300, 3 sectors
    EXPECT_EQ(Status(), 0xC8);
    EXPECT_EQ(disc.sectorsRead, (std::vector<int>{300}));
    const std::vector<uint8_t> data = ReadData(3 * CDSectorSize);
    for (int s = 0; s < 3; s++) {
        for (int i = 0; i < CDSectorSize; i++) {
            ASSERT_EQ(data[static_cast<size_t>(s * CDSectorSize + i)], FakeDisc::SectorByte(300 + s, i)) << s << "/" << i;
        }
    }
    EXPECT_EQ(disc.sectorsRead, (std::vector<int>{300, 301, 302}));
    // After the last byte: the status phase, status byte 0, countdown 15.
    EXPECT_EQ(Status(), 0xD8);
    EXPECT_EQ(Read(1), 0);
    EXPECT_EQ(PCEngine_CDROMState().busyCountdown, 15);
    Steps(15);
    EXPECT_EQ(Status() & 0x80, 0x80) << "still busy after 15 steps";
    Steps(1);
    EXPECT_EQ(Status() & 0x80, 0) << "clear at the 16th step";
    // Reading on hands out nothing and reads nothing.
    EXPECT_EQ(Read(8), 0);
    EXPECT_EQ(disc.sectorsRead.size(), 3u);
}

TEST_F(CDROM, ReadThroughTheAcknowledgeLine) {
    Command({0x08, 0x00, 0x00, 0x07, 0x01, 0x00});   // sector 7, 1 sector
    for (int i = 0; i < 5; i++) {
        EXPECT_EQ(Read(1), FakeDisc::SectorByte(7, i));
        EXPECT_EQ(Read(1), FakeDisc::SectorByte(7, i)) << "register 1 does not advance";
        Acknowledge();
    }
    EXPECT_EQ(PCEngine_CDROMState().bufferPointer, 5);
    EXPECT_EQ(Status(), 0xC8);
    EXPECT_EQ(PCEngine_CDROMState().busyCountdown, 5) << "every acknowledge restarts it";
    (void)ReadData(CDSectorSize - 5);
    EXPECT_EQ(Status(), 0xD8);
}

TEST_F(CDROM, ReadCountZeroReadsOneSector) {
    Command({0x08, 0x01, 0x00, 0x00, 0x00, 0x00});   // sector 65,536
    EXPECT_EQ(disc.sectorsRead, (std::vector<int>{65536}));
    (void)ReadData(CDSectorSize);
    EXPECT_EQ(disc.sectorsRead.size(), 1u);
    EXPECT_EQ(Status(), 0xD8);
}

TEST_F(CDROM, ReadReadyRaisesItsInterruptWhenBitSixRises) {
    Command({0x08, 0x00, 0x00, 0x10, 0x02, 0x00});
    EXPECT_EQ(PCEngine_CDROMState().readSectorReady, 1);
    EXPECT_EQ(PCEngine_ADPCMInterrupt(), 0);
    Write(2, 0x40);
    EXPECT_EQ(PCEngine_CDROMState().readSectorReady, 0);
    EXPECT_EQ(Read(3) & 0x60, 0x40);
    EXPECT_EQ(PCEngine_ADPCMInterrupt(), ADPCMReadReady);
    EXPECT_EQ(PCEngine_ADPCMInterrupt(), 0);
    Write(2, 0x00);
    Write(2, 0x40);
    EXPECT_EQ(PCEngine_ADPCMInterrupt(), 0) << "once per read command";
}

TEST_F(CDROM, CommandBytesReturnTheBusToTheCommandPhase) {
    // A command outside the table is dropped.
    Command({0x12});
    EXPECT_EQ(PCEngine_CDROMState().commandPointer, 0);
    EXPECT_EQ(Status(), 0xD0);
    Write(0, 0x81);
    Write(1, 0x08);
    Acknowledge();
    EXPECT_EQ(Status(), 0xD0);
    EXPECT_EQ(PCEngine_CDROMState().commandPointer, 1);
    EXPECT_EQ(PCEngine_CDROMState().busyCountdown, 5);
    Write(1, 0x00);
    Acknowledge();
    EXPECT_EQ(Status(), 0xD0);
    EXPECT_EQ(PCEngine_CDROMState().busyCountdown, -1) << "a later byte stops the countdown";
    EXPECT_EQ(PCEngine_CDROMState().commandPointer, 2);
    // Selecting again does not drop the bytes collected: the read goes on.
    Command({0x00, 0x05, 0x01, 0x00});
    EXPECT_EQ(disc.sectorsRead, (std::vector<int>{5}));
    EXPECT_EQ(Status(), 0xC8);
}

// ---- CD audio --------------------------------------------------------------------------------

TEST_F(CDROM, StartAndEndPositionsPlayAndCount) {
    // Start 0:04:10 = 310 with the play bit; end 0:04:30 = 330, play once
    // and stay busy until the end.
    Command({0xD8, 0x01, 0x00, 0x04, 0x10, 0x00});
    EXPECT_EQ(Status(), 0xD8);
    EXPECT_EQ(disc.plays, (std::vector<std::pair<int, int>>{{310, 0}}));
    EXPECT_EQ(PCEngine_CDROMState().audioStart, 310);
    EXPECT_EQ(PCEngine_CDROMState().busyCountdown, 5);
    Command({0xD9, 0x02, 0x00, 0x04, 0x30, 0x00});
    EXPECT_EQ(disc.plays.back(), std::make_pair(310, 330));
    CDROMView view = PCEngine_CDROMState();
    EXPECT_EQ(view.audioControl, 2);
    EXPECT_EQ(view.audioPointer, 310);
    EXPECT_EQ(view.busyCountdown, 20);
    Steps(10);
    Command({0xDD, 0x00});
    EXPECT_EQ(Status(), 0xC8);
    EXPECT_EQ(ReadData(10), (std::vector<uint8_t>{0, 0, 0, 0, 0x00, 0x00, 0x10, 0, 0, 0}));
    // The position reaches the end at step 20; the next step ends the play.
    Steps(10);
    EXPECT_EQ(PCEngine_CDROMState().audioPointer, 330);
    Steps(1);
    EXPECT_EQ(PCEngine_CDROMState().audioPointer, 0);
    Command({0xDD, 0x00});
    EXPECT_EQ(ReadData(10), (std::vector<uint8_t>{0xFF, 0xFF, 0xFF, 0xFF, 0, 0, 0, 0xFF, 0xFF, 0xFF}));
    EXPECT_EQ(disc.plays.size(), 2u) << "a single play is not restarted";
}

TEST_F(CDROM, WholeMinutesNameATrack) {
    // Start at track 2; end 2:00:00 names track 2 too, so it ends where it
    // starts; end 2:01:00 is frame 9,075.
    Command({0xD8, 0x00, 0x02, 0x00, 0x00, 0x00});
    EXPECT_EQ(PCEngine_CDROMState().audioStart, 20000);
    EXPECT_TRUE(disc.plays.empty()) << "no play bit";
    Command({0xD8, 0x00, 0x00, 0x00, 0x10, 0x00});
    Command({0xD9, 0x00, 0x02, 0x00, 0x00, 0x00});
    EXPECT_EQ(disc.plays.back(), std::make_pair(10, 20000)) << "plays to the start of track 2";
    Command({0xD9, 0x00, 0x02, 0x01, 0x00, 0x00});
    EXPECT_EQ(disc.plays.back(), std::make_pair(10, 9075));
    Command({0xD8, 0x00, 0x03, 0x00, 0x00, 0x00});
    EXPECT_EQ(PCEngine_CDROMState().audioStart, 40000);
}

// Whole minutes name a track only from 1 to the last track + 1 (the
// lead-out), with a data track's start made positive; a track the disc does
// not answer for leaves the plain position.
TEST_F(CDROM, WholeMinutesNameOnlyTracksOnTheDisc) {
    disc.leadOut = 60000;
    struct Case {
        uint8_t minutes, seconds, frames;   // BCD as the program sends them
        int start;
    };
    const Case cases[] = {
        {0x00, 0x00, 0x00, 0},        // minute 0 is no track
        {0x01, 0x00, 0x00, 150},      // track 1, a data track
        {0x02, 0x00, 0x00, 20000},
        {0x03, 0x00, 0x00, 40000},
        {0x04, 0x00, 0x00, 60000},    // last + 1: the lead-out
        {0x05, 0x00, 0x00, 22500},    // beyond: a plain position
        {0x99, 0x00, 0x00, 445500},
        {0x01, 0x00, 0x01, 4501},     // not whole minutes
        {0x02, 0x30, 0x00, 11250},
    };
    for (const Case& c : cases) {
        Command({0xD8, 0x00, c.minutes, c.seconds, c.frames, 0x00});
        EXPECT_EQ(PCEngine_CDROMState().audioStart, c.start) << std::hex << int(c.minutes) << ":" << int(c.seconds);
        Command({0xD9, 0x00, c.minutes, c.seconds, c.frames, 0x00});
        EXPECT_EQ(disc.plays.back().second, c.start) << std::hex << int(c.minutes) << ":" << int(c.seconds);
    }
    // A disc whose last track is the data track and that answers no lead-out.
    disc.tracks = {{150, true}};
    disc.leadOut = 0;
    Command({0xD8, 0x01, 0x01, 0x00, 0x00, 0x00});
    EXPECT_EQ(disc.plays.back(), std::make_pair(150, 0)) << "start + play from the data track's start";
    Command({0xD8, 0x00, 0x02, 0x00, 0x00, 0x00});
    EXPECT_EQ(PCEngine_CDROMState().audioStart, 9000) << "no lead-out answered: a plain position";
}

TEST_F(CDROM, RepeatingPlayRestartsAtItsEnd) {
    Command({0xD8, 0x00, 0x00, 0x00, 0x05, 0x00});   // start 5
    Command({0xD9, 0x01, 0x00, 0x00, 0x08, 0x00});   // end 8, repeat
    EXPECT_EQ(disc.plays, (std::vector<std::pair<int, int>>{{5, 8}}));
    EXPECT_EQ(PCEngine_CDROMState().busyCountdown, 5);
    Steps(3);
    EXPECT_EQ(PCEngine_CDROMState().audioPointer, 8);
    Steps(1);
    EXPECT_EQ(PCEngine_CDROMState().audioPointer, 5);
    EXPECT_EQ(disc.plays, (std::vector<std::pair<int, int>>{{5, 8}, {5, 8}}));
    Steps(4);
    EXPECT_EQ(disc.plays.size(), 3u);
}

TEST_F(CDROM, EndBeforeStartPlaysNothingAndStopStops) {
    Command({0xD8, 0x00, 0x00, 0x01, 0x00, 0x00});   // 75
    Command({0xD9, 0x02, 0x00, 0x00, 0x50, 0x00});   // 50
    CDROMView view = PCEngine_CDROMState();
    EXPECT_EQ(view.audioControl, 0);
    EXPECT_EQ(view.audioPointer, 0);
    EXPECT_EQ(view.busyCountdown, 0);
    EXPECT_EQ(disc.plays.back(), std::make_pair(75, 50));
    Command({0xD9, 0x01, 0x00, 0x02, 0x00, 0x00});   // 150
    EXPECT_NE(PCEngine_CDROMState().audioPointer, 0);
    Command({0xDA});
    EXPECT_EQ(Status(), 0xD8);
    EXPECT_EQ(disc.stopCalls, 1);
    EXPECT_EQ(PCEngine_CDROMState().audioPointer, 0);
}

TEST_F(CDROM, FadeRegister) {
    Command({0xD8, 0x00, 0x00, 0x00, 0x05, 0x00});
    Command({0xD9, 0x01, 0x00, 0x01, 0x00, 0x00});
    ASSERT_NE(PCEngine_CDROMState().audioPointer, 0);
    Steps(10);   // the countdown of 5 has run out: not busy
    ASSERT_EQ(Status() & 0x80, 0);
    Write(15, 0x08);
    EXPECT_EQ(disc.stopCalls, 1);
    EXPECT_EQ(PCEngine_CDROMState().audioPointer, 0);
    EXPECT_EQ(PCEngine_CDROMState().busyCountdown, -1) << "no countdown when not busy";
    Write(0, 0x81);
    Write(15, 0x0C);
    EXPECT_EQ(disc.stopCalls, 2);
    EXPECT_EQ(PCEngine_CDROMState().busyCountdown, 5);
    Write(15, 0x01);
    EXPECT_EQ(disc.stopCalls, 2);
    EXPECT_EQ(Read(15), 0x01);
}

// ---- Table of contents -----------------------------------------------------------------------

TEST_F(CDROM, TableOfContentsReplies) {
    Command({0xDE, 0x00, 0x00, 0x00, 0x00, 0x00});
    EXPECT_EQ(Status(), 0xC8);
    EXPECT_EQ(ReadData(2), (std::vector<uint8_t>{0x01, 0x03}));
    EXPECT_EQ(Status(), 0xD8);
    // Length: the start of the last track, 40,000 = 8:53:25.
    Command({0xDE, 0x01, 0x00, 0x00, 0x00, 0x00});
    EXPECT_EQ(ReadData(3), (std::vector<uint8_t>{0x08, 0x53, 0x25}));
    // Track 1: data at 150 = 0:02:00.
    Command({0xDE, 0x02, 0x01, 0x00, 0x00, 0x00});
    EXPECT_EQ(ReadData(4), (std::vector<uint8_t>{0x00, 0x02, 0x00, 0x04}));
    // Track 2: audio at 20,000 = 4:26:50.
    Command({0xDE, 0x02, 0x02, 0x00, 0x00, 0x00});
    EXPECT_EQ(ReadData(4), (std::vector<uint8_t>{0x04, 0x26, 0x50, 0x00}));
}

// The table replies as goldens: tracks, length (the lead-out's start when
// the disc answers one) and track information, with the answers for tracks
// the disc does not have.
TEST_F(CDROM, TableRepliesWithALeadOut) {
    disc.leadOut = 60000;   // 13:20:00
    struct Case {
        std::vector<uint8_t> command;
        std::vector<uint8_t> reply;
    };
    const Case cases[] = {
        {{0xDE, 0x00, 0x00, 0x00, 0x00, 0x00}, {0x01, 0x03}},
        {{0xDE, 0x01, 0x00, 0x00, 0x00, 0x00}, {0x13, 0x20, 0x00}},
        {{0xDE, 0x02, 0x01, 0x00, 0x00, 0x00}, {0x00, 0x02, 0x00, 0x04}},
        {{0xDE, 0x02, 0x03, 0x00, 0x00, 0x00}, {0x08, 0x53, 0x25, 0x00}},
        {{0xDE, 0x02, 0x04, 0x00, 0x00, 0x00}, {0x13, 0x20, 0x00, 0x00}},   // the lead-out
        {{0xDE, 0x02, 0x00, 0x00, 0x00, 0x00}, {0x00, 0x00, 0x00, 0x00}},   // no such track
        {{0xDE, 0x02, 0x05, 0x00, 0x00, 0x00}, {0x00, 0x00, 0x00, 0x00}},
        {{0xDE, 0x02, 0x99, 0x00, 0x00, 0x00}, {0x00, 0x00, 0x00, 0x00}},
    };
    for (const Case& c : cases) {
        Command(c.command);
        EXPECT_EQ(ReadData(static_cast<int>(c.reply.size())), c.reply) << std::hex << int(c.command[1]) << " "
                                                                       << int(c.command[2]);
    }
}

TEST_F(CDROM, TwentyTwoTracksAnswerInBCD) {
    disc.tracks.clear();
    disc.tracks.push_back({150, true});
    for (int t = 2; t <= 22; t++) disc.tracks.push_back({t * 10000, false});
    Command({0xDE, 0x00, 0x00, 0x00, 0x00, 0x00});
    EXPECT_EQ(ReadData(2), (std::vector<uint8_t>{0x01, 0x22}));
    // Track 12 asked for in BCD: 120,000 = 26:40:00.
    Command({0xDE, 0x02, 0x12, 0x00, 0x00, 0x00});
    EXPECT_EQ(ReadData(4), (std::vector<uint8_t>{0x26, 0x40, 0x00, 0x00}));
}

TEST_F(CDROM, UnknownTableRequestKeepsTheOldReply) {
    Command({0xDE, 0x00, 0x00, 0x00, 0x00, 0x00});
    Command({0xDE, 0x07, 0x00, 0x00, 0x00, 0x00});
    EXPECT_EQ(Status(), 0xC8);
    EXPECT_EQ(ReadData(2), (std::vector<uint8_t>{0x01, 0x03}));
}

// ---- Reset, and the CD-ROM functions around it -------------------------------------------------

TEST_F(CDROM, ResetRegisterOpensTheDiscAndClearsTheAudio) {
    Command({0xD8, 0x00, 0x00, 0x00, 0x05, 0x00});
    Command({0xD9, 0x01, 0x00, 0x01, 0x00, 0x00});
    Write(4, 0x02);
    EXPECT_EQ(disc.initializeCalls, 1);
    EXPECT_EQ(Read(4), 0x02);
    const CDROMView view = PCEngine_CDROMState();
    EXPECT_EQ(view.audioPointer, 0);
    EXPECT_EQ(view.audioControl, 0);
    EXPECT_EQ(view.busyCountdown, -1);
    EXPECT_EQ(Read(3), 0);
    EXPECT_EQ(Read(12), 1);
    Write(4, 0x00);
    EXPECT_EQ(disc.initializeCalls, 1) << "only with bit 1";
    PCEngine_TrashCDROM();
    EXPECT_EQ(disc.finalizeCalls, 1);
    ASSERT_EQ(PCEngine_InitCDROM(), 0);
}

TEST_F(CDROM, WithoutADiscNothingBreaks) {
    SetCDROMHost(nullptr);
    EXPECT_EQ(InitializeCD(), -1);
    EXPECT_EQ(FinalizeCD(), 0);
    EXPECT_EQ(GetCDTrackMax(), -1);
    EXPECT_EQ(GetCDTrackInfo(1), -1);
    EXPECT_EQ(GetCDLength(), -1);
    Write(4, 0x02);
    // The sector buffer keeps what it held: here the zeroed buffer.
    Command({0x08, 0x00, 0x00, 0x00, 0x01, 0x00});
    EXPECT_EQ(ReadData(4), (std::vector<uint8_t>{0, 0, 0, 0}));
    // Negative answers become 0 in BCD instead of indexing before the table.
    Command({0xDE, 0x00, 0x00, 0x00, 0x00, 0x00});
    EXPECT_EQ(ReadData(2), (std::vector<uint8_t>{0x01, 0x00}));
    Command({0xDE, 0x01, 0x00, 0x00, 0x00, 0x00});
    EXPECT_EQ(ReadData(3), (std::vector<uint8_t>{0x00, 0x00, 0x00}));
    Command({0xDE, 0x02, 0x01, 0x00, 0x00, 0x00});
    EXPECT_EQ(ReadData(4), (std::vector<uint8_t>{0x00, 0x00, 0x00, 0x00})) << "no such track, not a data track at frame 1";
    Command({0xD8, 0x01, 0x01, 0x00, 0x00, 0x00});   // 1:00:00 names no track without a disc
    EXPECT_EQ(PCEngine_CDROMState().audioStart, 4500);
    Command({0xDD, 0x00});
    EXPECT_EQ(ReadData(10), (std::vector<uint8_t>{0xFF, 0xFF, 0xFF, 0xFF, 0, 0, 0, 0xFF, 0xFF, 0xFF}));
    Command({0xDA});
    EXPECT_EQ(Status(), 0xD8);
}

// ---- Transfers into the ADPCM RAM ----------------------------------------------------------------

TEST_F(CDROM, TransferOfFourSectorsWrapsTheADPCMRAM) {
    Write(8, 0x00);
    Write(9, 0xF0);
    Write(13, 0x03);   // write address 0xF000
    Write(13, 0x00);
    Command({0x08, 0x00, 0x00, 0x40, 0x04, 0x00});   // sectors 64-67
    pcengine::CheckInterrupt = 0;
    Write(11, 0x02);
    EXPECT_EQ(disc.sectorsRead, (std::vector<int>{64, 65, 66, 67}));
    for (int n = 0; n < 4 * CDSectorSize; n++) {
        const int sector = 64 + n / CDSectorSize;
        const uint32_t address = (0xF000 + static_cast<uint32_t>(n)) & 0xFFFF;
        ASSERT_EQ(PCEngine_ADPCMRAM(address), FakeDisc::SectorByte(sector, n % CDSectorSize)) << n;
    }
    const ADPCMView view = PCEngine_ADPCMState();
    EXPECT_EQ(view.writePointer, 0x1000);
    EXPECT_EQ(view.stopPointer, 0x1000);
    EXPECT_EQ(view.readPointer, 0xF000);
    EXPECT_EQ(Read(3) & 0x60, 0x20);
    EXPECT_NE(pcengine::CheckInterrupt, 0) << "the interrupt comes right after the instruction";
    EXPECT_EQ(PCEngine_ADPCMInterrupt(), ADPCMTransferDone);
    EXPECT_EQ(Status() & 0x18, 0x18) << "the status phase follows";
    // Writing 0 ends the transfer phase; a second rise of bit 1 transfers
    // nothing more (the read is used up).
    Write(11, 0x00);
    EXPECT_EQ(Status() & 0xF8, 0xD8);
    EXPECT_EQ(PCEngine_CDROMState().busyCountdown, 5);
    Write(11, 0x02);
    EXPECT_EQ(disc.sectorsRead.size(), 4u);
    EXPECT_EQ(PCEngine_ADPCMInterrupt(), ADPCMTransferDone);
}

}  // namespace
