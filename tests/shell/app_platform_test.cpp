// The application over the real platform layer, headless: the colour-cube
// remap through the layer's own screen palette, and the application object's
// start-up (menus with the stored options marked), language switch and
// shutdown (options written back) with the shipped settings document.
#include "app_fake_host.h"
#include "veskapp.h"

#include "platform/bitmap.h"
#include "platform/input.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <thread>
#include <unistd.h>

using namespace fakehost;

// Under LeakSanitizer: the toolkit's font and desktop-bus libraries keep
// allocations for the life of the process. Those reports are not ours and
// would fail every sanitizer run of this test program, so they are left out.
// (The sanitizer asks the program for this function by its fixed name.)
extern "C" const char* __lsan_default_suppressions()
{
    return "leak:libfontconfig.so\nleak:libdbus-1.so\n";
}

namespace {

// The fake host, but the palette is the platform's screen palette.
class PaletteHost : public FakeHost {
public:
    uint8_t IndexForColor(uint8_t r, uint8_t g, uint8_t b, uint8_t a) override
    {
        return platform::Screen().IndexForColor(r, g, b, a);
    }
};

bool IsCubeColour(const platform::RGBColor& c)
{
    return c.red % 51 == 0 && c.green % 51 == 0 && c.blue % 51 == 0;
}

TEST(PlatformPalette, CubeTableFindsEveryCubeColour)
{
    PaletteHost host;
    AppEngine engine(host);
    std::string failure;
    ASSERT_EQ(engine.StartUp(&failure), 0);
    ASSERT_EQ(engine.CreateEmuScreen(false, ColorSpaceCMAP8), 0);
    const platform::Screen screen;
    const uint8_t* table = engine.ColorCubeTable();
    int moved = 0;
    for (int i = 0; i < 216; ++i) {
        const platform::RGBColor c = screen.ColorForIndex(table[i]);
        EXPECT_EQ(c.red, 51 * (i % 6)) << i;
        EXPECT_EQ(c.green, 51 * ((i / 6) % 6)) << i;
        EXPECT_EQ(c.blue, 51 * (i / 36)) << i;
        moved += table[i] != i;
    }
    // The layer's palette orders the cube differently: the remap matters.
    EXPECT_GT(moved, 200);
}

TEST(PlatformPalette, DemoPictureReachesTheScreenInCubeColours)
{
    char name[] = "/tmp/vesk-app-palette-XXXXXX";
    ASSERT_NE(mkdtemp(name), nullptr);
    const auto old = std::filesystem::current_path();
    std::filesystem::current_path(name);
    {
        PaletteHost host;
        host.realCore = true;
        AppEngine engine(host);
        host.engine = &engine;
        RunningEngine = &engine;
        std::string failure;
        ASSERT_EQ(engine.StartUp(&failure), 0);
        engine.ReadyToRun();
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
        while (host.pictures < 5 && std::chrono::steady_clock::now() < deadline)
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        EXPECT_TRUE(engine.QuitRequested());
        RunningEngine = nullptr;
        const std::vector<uint8_t> drawn = host.Drawn();
        ASSERT_FALSE(drawn.empty());
        const platform::Screen screen;
        int white = 0;
        for (int y = 0; y < 240; ++y)
            for (int x = 0; x < 320; ++x) {
                const platform::RGBColor c = screen.ColorForIndex(drawn[size_t(y * host.bitmapPitch + x)]);
                ASSERT_TRUE(IsCubeColour(c)) << x << "," << y;
                white += c.red == 255 && c.green == 255 && c.blue == 255;
            }
        EXPECT_GT(white, 50);   // the title's white text
    }
    std::filesystem::current_path(old);
    std::filesystem::remove_all(name);
}

class ApplicationTest : public ::testing::Test {
protected:
    std::filesystem::path directory;
    std::string settings;

    void SetUp() override
    {
        char name[] = "/tmp/vesk-app-object-XXXXXX";
        ASSERT_NE(mkdtemp(name), nullptr);
        directory = name;
        settings = (directory / "settings").string() + "/";
        std::filesystem::create_directories(settings);
        setenv("XDG_DATA_HOME", (directory / "data").c_str(), 1);
        setenv("XDG_CONFIG_HOME", (directory / "config").c_str(), 1);
        Xcf::SetFoldersForTesting(settings, std::string(VESK_SOURCE_DIR) + "/data/");
    }
    void TearDown() override
    {
        Xcf::SetFoldersForTesting("", "");
        std::filesystem::remove_all(directory);
    }
    static bool Marked(platform::MenuBar* bar, uint32_t code)
    {
        Xcf::MenuItem* item = Xcf::FindMenuItem(bar, code);
        return item != nullptr && item->IsMarked();
    }
    std::string Written()
    {
        std::ifstream in(settings + "vesk.xcf");
        std::stringstream text;
        text << in.rdbuf();
        return text.str();
    }
};

TEST_F(ApplicationTest, StartUpLanguageSwitchAndShutdown)
{
    char program[] = "vesk";
    char* argv[] = {program, nullptr};
    auto* application = new VeskApplication(1, argv);
    VeskWindow* window = application->GetVeskWindow();
    ASSERT_NE(window, nullptr);
    EXPECT_STREQ(window->Title(), "VESK");
    platform::MenuBar* bar = application->GetMenuBar();
    ASSERT_NE(bar, nullptr);
    // The shipped options: 1x, window, 7160 kHz, automatic frame skip, sound.
    for (uint32_t code : {ActionCode("Sc1x"), ActionCode("Sc_W"), ActionCode("TC07"), ActionCode("FS_A"),
                          ActionCode("SNDt")})
        EXPECT_TRUE(Marked(bar, code)) << std::hex << code;
    EXPECT_FALSE(Marked(bar, ActionCode("Sc2x")));
    EXPECT_FALSE(Marked(bar, ActionCode("Sc_F")));
    app::AppEngine& engine = application->Engine();
    EXPECT_EQ(engine.menuBarHeight, int(bar->Frame().bottom) + 1);
    EXPECT_GT(engine.menuBarHeight, 0);
    EXPECT_EQ(engine.lastFrameWidth, 320);
    EXPECT_EQ(engine.lastFrameHeight, 240);
    EXPECT_EQ(engine.cpuSpeedKHz, 7160);
    EXPECT_FALSE(engine.fullScreen);

    // The menu command arrives as the window would deliver it.
    platform::Message doubled(Xcf::MenuMessage);
    doubled.AddInt32("action", int32_t(app::ActionCode("Sc2x")));
    application->MenuAction(&doubled);
    EXPECT_EQ(engine.screenSize, 2);
    EXPECT_EQ(engine.pendingRequest, app::RequestScreenSize);
    Xcf::FindMenuItem(bar, app::ActionCode("Sc2x"))->SetMarked(true);
    Xcf::FindMenuItem(bar, app::ActionCode("Sc1x"))->SetMarked(false);

    // Japanese menus keep the marks; the view goes below the new bar.
    platform::Message language(Xcf::MenuMessage);
    language.AddInt32("action", int32_t(app::ActionCode("LANG")));
    language.AddString("language", "Japanese");
    application->MenuAction(&language);
    platform::MenuBar* japanese = application->GetMenuBar();
    ASSERT_NE(japanese, nullptr);
    EXPECT_NE(japanese, bar);
    EXPECT_STREQ(application->Settings().GetCurrentLocale(), "Japanese");
    EXPECT_TRUE(Marked(japanese, ActionCode("Sc2x")));
    EXPECT_FALSE(Marked(japanese, ActionCode("Sc1x")));
    EXPECT_TRUE(Marked(japanese, ActionCode("SNDt")));
    EXPECT_TRUE(Marked(japanese, ActionCode("TC07")));
    EXPECT_EQ(engine.menuBarHeight, int(japanese->Frame().bottom) + 1);
    EXPECT_EQ(engine.pendingRequest, app::RequestScreenSize);

    EXPECT_TRUE(application->QuitRequested());
    const std::string written = Written();
    // The Japanese locale has no options of its own: the default one's are
    // written, with the new screen size; the window keeps its place.
    EXPECT_NE(written.find("<screensize type=\"2\""), std::string::npos) << written.substr(0, 600);
    EXPECT_NE(written.find("<screenmode type=\"1\""), std::string::npos);
    EXPECT_NE(written.find("<cpuspeed type=\"4\""), std::string::npos);
    EXPECT_NE(written.find("<position x=\"64\" y=\"64\""), std::string::npos);
    delete application;
}

TEST_F(ApplicationTest, EscapeLeavesFullScreen)
{
    char program[] = "vesk";
    char* argv[] = {program, nullptr};
    auto* application = new VeskApplication(1, argv);
    app::AppEngine& engine = application->Engine();
    platform::MenuBar* bar = application->GetMenuBar();
    ASSERT_NE(bar, nullptr);
    platform::Message full(Xcf::MenuMessage);
    full.AddInt32("action", int32_t(app::ActionCode("Sc_F")));
    Xcf::FindMenuItem(bar, app::ActionCode("Sc_F"))->Invoke(&full);
    platform::ProcessEvents();
    ASSERT_TRUE(engine.fullScreen);
    EXPECT_TRUE(Marked(bar, app::ActionCode("Sc_F")));

    // Other keys do nothing; Escape goes through the window item.
    application->KeyDown(platform::KeyEnter);
    platform::ProcessEvents();
    EXPECT_TRUE(engine.fullScreen);
    application->KeyDown(platform::KeyEscape);
    platform::ProcessEvents();
    EXPECT_FALSE(engine.fullScreen);
    EXPECT_EQ(engine.pendingRequest, app::RequestScreenMode);
    EXPECT_TRUE(Marked(bar, app::ActionCode("Sc_W")));
    EXPECT_FALSE(Marked(bar, app::ActionCode("Sc_F")));
    // In a window Escape is just a key.
    engine.pendingRequest = app::RequestNone;
    application->KeyDown(platform::KeyEscape);
    platform::ProcessEvents();
    EXPECT_EQ(engine.pendingRequest, app::RequestNone);
    delete application;
}

TEST_F(ApplicationTest, DroppedFileReloadsAndExitQuits)
{
    char program[] = "vesk";
    char game[] = "/no/such/place/game.gb";
    char* argv[] = {program, game, nullptr};
    auto* application = new VeskApplication(2, argv);
    app::AppEngine& engine = application->Engine();
    // The command line names the game before the emulation starts.
    application->ArgvReceived(2, argv);
    EXPECT_STREQ(engine.GameRecord().path, "/no/such/place/game.gb");
    EXPECT_STREQ(engine.GameRecord().basePath, "/no/such/place/game.gb");
    EXPECT_EQ(engine.pendingRequest, app::RequestNone);
    // An empty name is still the game asked for (its start then says it can
    // not be opened), not the default game.
    char nothing[] = "";
    char* emptyArgv[] = {program, nothing, nullptr};
    application->ArgvReceived(2, emptyArgv);
    EXPECT_STREQ(engine.GameRecord().path, "");
    EXPECT_EQ(GameFileProblem(engine.GameRecord().path), "No such file or directory");
    // A game named relative to the folder the program started in: its side
    // files are named after its full path, so they land beside it.
    const auto old = std::filesystem::current_path();
    std::filesystem::create_directories(directory / "roms");
    std::ofstream(directory / "roms" / "game.gb") << "x";
    std::filesystem::current_path(directory);
    char relative[] = "roms/../roms/game.gb";
    char* relativeArgv[] = {program, relative, nullptr};
    application->ArgvReceived(2, relativeArgv);
    std::filesystem::current_path(old);
    const std::string full = (std::filesystem::canonical(directory) / "roms" / "game.gb").string();
    EXPECT_EQ(std::string(engine.GameRecord().path), full);
    EXPECT_EQ(std::string(engine.GameRecord().basePath), full);

    // A file dropped on the window (or picked in the panel): the first one
    // is loaded at the next frame, the others are ignored.
    platform::Message refs(platform::RefsReceivedMessage);
    refs.AddRef("refs", platform::EntryRef{"/roms/first.nes"});
    refs.AddRef("refs", platform::EntryRef{"/roms/second.nes"});
    application->RefsReceived(&refs);
    EXPECT_EQ(engine.pendingRequest, app::RequestReload);
    EXPECT_STREQ(engine.GameRecord().path, "/roms/first.nes");
    EXPECT_STREQ(engine.GameRecord().basePath, "/roms/first.nes");
    EXPECT_EQ(engine.GameRecord().imageSize, 15u);
    platform::Message empty(platform::RefsReceivedMessage);
    application->RefsReceived(&empty);
    EXPECT_STREQ(engine.GameRecord().path, "/roms/first.nes");

    // File -> Exit posts the quit; the loop's quit writes the settings back.
    platform::Message exitCommand(Xcf::MenuMessage);
    exitCommand.AddInt32("action", int32_t(app::ActionCode("EXIT")));
    application->MenuAction(&exitCommand);
    EXPECT_FALSE(std::filesystem::exists(settings + "vesk.xcf"));
    platform::ProcessEvents();
    EXPECT_TRUE(std::filesystem::exists(settings + "vesk.xcf"));
    delete application;
}

}  // namespace
