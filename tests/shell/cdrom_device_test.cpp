// CD drives that are not there: a missing device, a file that is no drive,
// and the calls made afterwards, all refused cleanly. Also the option
// "cdrom" reaching the CD source at start-up, and the CD-ROM functions
// without a CD access object.
#include "becdrom.h"
#include "cdrom_test_support.h"
#include "veskapp.h"
#include "xcf.h"

#include "vesk/cdrom.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <cstring>

using namespace cdtest;

namespace {

TEST(CDDevice, MissingDeviceIsRefused)
{
    BeCDROM cd;
    struct Case {
        const char* path;
    };
    const Case cases[] = {{"/nonexistent/vesk-cdrom"}, {""}};
    for (const Case& c : cases) {
        testing::internal::CaptureStderr();
        EXPECT_EQ(cd.Open(c.path), -ENOENT) << c.path;
        const std::string messages = testing::internal::GetCapturedStderr();
        EXPECT_NE(messages.find(std::string("device can not open: ") + c.path + "\n"), std::string::npos) << messages;
        EXPECT_NE(messages.find(std::strerror(ENOENT)), std::string::npos) << messages;   // the system error
        EXPECT_FALSE(cd.ImageMode());
        EXPECT_EQ(cd.TrackMax(), 0);
        uint8_t buffer[2048];
        std::memset(buffer, 0x77, sizeof buffer);
        EXPECT_EQ(cd.Read(0, buffer), -1);
        EXPECT_EQ(buffer[0], 0x77);
        EXPECT_EQ(cd.Play(150, 300), -1);
        EXPECT_EQ(cd.Stop(), -1);
        EXPECT_EQ(cd.Close(), -1);   // nothing was open
    }
}

// A plain file and /dev/null open but answer no CD control: the drive's
// geometry cannot be read, so the open fails with the control's error and
// nothing reads from them.
TEST(CDDevice, FileThatIsNoDriveIsRefused)
{
    ScratchFolder folder;
    ASSERT_FALSE(folder.path.empty());
    const std::string plain = (folder.path / "not-a-drive").string();
    WriteBytes(plain, DataSectors(2));
    for (const std::string& path : {plain, std::string("/dev/null")}) {
        BeCDROM cd;
        testing::internal::CaptureStderr();
        EXPECT_EQ(cd.Open(path.c_str()), -ENOTTY) << path;
        const std::string messages = testing::internal::GetCapturedStderr();
        EXPECT_NE(messages.find("can not get geometry: " + path + "\n"), std::string::npos) << messages;
        EXPECT_EQ(cd.TrackMax(), 0);
        EXPECT_EQ(cd.Length(), 0);
        EXPECT_EQ(cd.Play(150, 300), -1);   // the play control is refused
        EXPECT_EQ(cd.Close(), 0);           // the descriptor was open
        EXPECT_EQ(cd.Close(), -1);
    }
}

TEST(CDDevice, ImageThenDeviceSwitchesMode)
{
    ScratchFolder folder;
    ASSERT_FALSE(folder.path.empty());
    WriteBytes(folder.path / "data.iso", DataSectors(1));
    const std::string description = (folder.path / "game.xci").string();
    WriteBytes(description, R"(<cdromimage><track id="1" address="96" src="data.iso" type="data"/></cdromimage>)");
    BeCDROM cd;
    ASSERT_GT(cd.Open(("xci:" + description).c_str()), 0);
    EXPECT_TRUE(cd.ImageMode());
    EXPECT_EQ(cd.TrackMax(), 1);
    testing::internal::CaptureStderr();
    EXPECT_LT(cd.Open("/nonexistent/vesk-cdrom"), 0);
    (void)testing::internal::GetCapturedStderr();
    EXPECT_FALSE(cd.ImageMode());
    EXPECT_EQ(cd.TrackMax(), 0);
    EXPECT_TRUE(cd.TrackFiles().empty());
}

TEST(CDFunctions, WithoutAnObjectThereIsNoDisc)
{
    SetCDROMHost(nullptr);
    EXPECT_EQ(InitializeCD(), -1);
    EXPECT_EQ(FinalizeCD(), 0);
    EXPECT_EQ(GetCDTrackMax(), -1);
    EXPECT_EQ(GetCDTrackInfo(1), -1);
    EXPECT_EQ(GetCDLength(), -1);
    uint8_t buffer[2048];
    std::memset(buffer, 0x11, sizeof buffer);
    ReadCDSector(buffer, 0);
    PlayCDFrame(150, 300);
    PlayCDTrack(1, 2);
    StopCD();
    EXPECT_EQ(buffer[0], 0x11);
}

TEST(CDFunctions, InitializeOpensTheSourceOfTheOption)
{
    BeCDROM cd;
    SetCDROMHost(cd.Host());
    cdrom_device = "/nonexistent/vesk-drive";
    testing::internal::CaptureStderr();
    EXPECT_EQ(InitializeCD(), -ENOENT);
    EXPECT_NE(testing::internal::GetCapturedStderr().find("device can not open: /nonexistent/vesk-drive\n"),
              std::string::npos);
    EXPECT_EQ(FinalizeCD(), -1);
    SetCDROMHost(nullptr);
    cdrom_device.clear();
}

// The application reads the option "cdrom" of the settings document into
// the CD source at start-up.
TEST(CDFunctions, OptionSetsTheSourceAtStartUp)
{
    ScratchFolder folder;
    ASSERT_FALSE(folder.path.empty());
    const std::string settings = (folder.path / "settings").string() + "/";
    std::filesystem::create_directories(settings);
    std::string document = ReadBytes(std::string(VESK_SOURCE_DIR) + "/data/vesk.xcf");
    const std::string empty = "<cdrom content=\"\" />";
    const size_t at = document.find(empty);
    ASSERT_NE(at, std::string::npos);
    document.replace(at, empty.size(), "<cdrom content=\"xci:/games/disc one.xci\" />");
    WriteBytes(settings + "vesk.xcf", document);
    setenv("XDG_DATA_HOME", (folder.path / "data").c_str(), 1);
    setenv("XDG_CONFIG_HOME", (folder.path / "config").c_str(), 1);
    Xcf::SetFoldersForTesting(settings, std::string(VESK_SOURCE_DIR) + "/data/");
    cdrom_device.clear();
    {
        char program[] = "vesk";
        char* argv[] = {program, nullptr};
        VeskApplication application(1, argv);
        EXPECT_EQ(cdrom_device, "xci:/games/disc one.xci");
        EXPECT_TRUE(application.QuitRequested());
    }
    Xcf::SetFoldersForTesting("", "");
    cdrom_device.clear();
}

}  // namespace
