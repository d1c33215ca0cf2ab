// File types registered the freedesktop way into a temporary home, then
// asked of the desktop tools as a file manager would.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include "platform/storage.h"
#include "veskmime.h"

namespace {

// Installs the program's file types into a temporary home, then checks the files written there and
// asks xdg-mime what it makes of them. The VeskMimeTypes fixture points the XDG variables at a
// fresh directory before a test and puts the old values back after it, so the tests do not touch
// the user's own settings. The files in question are the MIME package, the desktop entry and
// mimeapps.list. Checks that need the desktop tools are left out where these are not installed.
std::string ReadFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

bool HaveProgram(const char* name) {
    // command -v exits with 0 when the shell can find the name. The name becomes part of shell
    // text, so it must be a plain program name.
    return platform::RunProgram({"sh", "-c", std::string("command -v ") + name}) == 0;
}

// Standard output of a command line run by the shell (test side only).
std::string Output(const std::string& command) {
    std::string text;
    FILE* pipe = popen(command.c_str(), "r");
    // A pipe that can not be opened gives empty text, the same as a command that prints nothing.
    if (!pipe) return text;
    char buffer[512];
    while (fgets(buffer, sizeof buffer, pipe)) text += buffer;
    // The exit status is dropped, so a failed command shows only in its text. Trailing newlines
    // and spaces are cut next so that answers can be compared exactly.
    pclose(pipe);
    while (!text.empty() && (text.back() == '\n' || text.back() == ' ')) text.pop_back();
    return text;
}

class VeskMimeTypes : public ::testing::Test {
protected:
    void SetUp() override {
        // mkdtemp writes the final name over the X characters, so this has to be a writable array
        // and not a pointer to a literal.
        char name[] = "/tmp/vesk-mime-XXXXXX";
        ASSERT_NE(mkdtemp(name), nullptr);
        root = name;
        Save("XDG_DATA_HOME", root + "/data");
        Save("XDG_CONFIG_HOME", root + "/config");
        Save("XDG_CURRENT_DESKTOP", "GNOME");   // xdg-mime then asks gio, which reads the database
        // Comes after the variables are set, so what follows the reset sees the temporary home.
        platform::MimeType::ResetForTesting();
    }
    void TearDown() override {
        // The flag tells a variable that was set to empty text from one that was not set at all;
        // the latter is removed again instead of being left empty.
        for (auto& [name, value] : saved)
            if (value.first)
                setenv(name.c_str(), value.second.c_str(), 1);
            else
                unsetenv(name.c_str());
        platform::MimeType::ResetForTesting();
        std::filesystem::remove_all(root);
    }
    void Save(const char* name, const std::string& value) {
        const char* old = getenv(name);
        // The old value is copied before setenv runs, because setenv may invalidate the pointer
        // that getenv returned.
        saved.emplace_back(name, std::make_pair(old != nullptr, std::string(old ? old : "")));
        setenv(name, value.c_str(), 1);
    }
    std::string Query(const std::string& file) {
        // The quotes keep the # and blanks in a path from the shell, and the tool's complaints are
        // discarded so that just the type is compared.
        return Output("xdg-mime query filetype '" + file + "' 2>/dev/null");
    }
    std::string root;
    std::vector<std::pair<std::string, std::pair<bool, std::string>>> saved;
};

}  // namespace

TEST_F(VeskMimeTypes, ThePackageHoldsTheSixTypes) {
    VeskMIME::InstallTypes();
    std::string package = ReadFile(root + "/data/mime/packages/vesk.xml");
    // ReadFile gives empty text for a file it can not open, so this also stops the test if the
    // package was not written.
    ASSERT_FALSE(package.empty());
    const char* const types[] = {"rom/x-gb", "rom/x-nes", "rom/x-pce", "rom/x-snes", "text/xml#x-xcf", "text/xml#x-xci"};
    for (const char* type : types) EXPECT_NE(package.find(std::string("type=\"") + type + "\""), std::string::npos) << type;
    const char* const texts[] = {"GameBoy ROM Image", "FamiCom/Nintendo ROM Image", "PC-Engine/TG-16 ROM Image",
                                 "Super FamiCom/Super Nintendo ROM Image", "eXtensible Configulation File",
                                 "eXtensible CD Image", "NES ROM", "TG-16 ROM"};
    for (const char* text : texts) EXPECT_NE(package.find(text), std::string::npos) << text;
    // One glob per distinct extension: the database matches them without case.
    const char* const globs[] = {"*.gb", "*.nes", "*.pce", "*.rom", "*.smc", "*.xcf", "*.xci"};
    for (const char* glob : globs) {
        std::string needle = std::string("pattern=\"") + glob + "\"";
        size_t first = package.find(needle);
        EXPECT_NE(first, std::string::npos) << glob;
        // Searching again from one past the first hit finds a second copy. If the first search
        // failed, npos + 1 wraps to 0 and the whole text is searched again, with the same result.
        EXPECT_EQ(package.find(needle, first + 1), std::string::npos) << glob << " twice";
    }
    EXPECT_EQ(package.find("pattern=\"*.NES\""), std::string::npos);
    size_t xml = 0, count = 0;
    while ((xml = package.find("<sub-class-of type=\"application/xml\"/>", xml + 1)) != std::string::npos) ++count;
    // The two XML types, x-xcf and x-xci, are the ones declared as kinds of application/xml.
    EXPECT_EQ(count, 2u);

    std::string desktop = ReadFile(root + "/data/applications/vesk.desktop");
    // The settings type x-xcf is absent from this list, so the program is not offered for opening
    // such files.
    EXPECT_NE(desktop.find("MimeType=rom/x-gb;rom/x-nes;rom/x-pce;rom/x-snes;text/xml#x-xci;"), std::string::npos);
    // The path is quoted so that blanks in it do not split the command; %f stands for one file.
    EXPECT_NE(desktop.find("Exec=\"" + platform::ApplicationPath() + "\" %f"), std::string::npos);
    std::string apps = ReadFile(root + "/config/mimeapps.list");
    EXPECT_NE(apps.find("[Default Applications]\n"), std::string::npos);
    EXPECT_NE(apps.find("rom/x-nes=vesk.desktop\n"), std::string::npos);
    EXPECT_EQ(apps.find("text/xml#x-xcf"), std::string::npos) << "the settings document has no preferred application";
}

TEST_F(VeskMimeTypes, TheDesktopKnowsOurFilesAndKeepsGimpsImages) {
    if (!HaveProgram("update-mime-database") || !HaveProgram("xdg-mime") || !HaveProgram("gio"))
        GTEST_SKIP() << "needs update-mime-database, xdg-mime and gio (shared-mime-info, xdg-utils, libglib2.0-bin)";
    VeskMIME::InstallTypes();
    // mime.cache is produced by update-mime-database, so its presence shows that the tool ran on
    // this home.
    ASSERT_TRUE(std::filesystem::exists(root + "/data/mime/mime.cache")) << "update-mime-database ran";
    std::string files = root + "/files/";
    std::filesystem::create_directories(files);
    // Each of these temporary streams is closed at the end of its statement, so the contents are
    // on disk before the first query.
    std::ofstream(files + "game.nes") << "NES\x1a rest of a game";
    // The contents say nothing about the type, so the name alone decides, and its capitals must
    // match the *.rom pattern.
    std::ofstream(files + "CARD.ROM") << "anything";
    std::ofstream(files + "pocket.gb") << "anything";
    std::ofstream(files + "vesk.xcf") << "<?xml version=\"1.0\"?>\n<xconfig >\n</xconfig >\n";
    // The length is given because the header has zero bytes, at which a plain C string would end.
    std::ofstream(files + "picture.xcf") << std::string("gimp xcf v011\0\0\0\x10\0\0\0\x10", 22);
    EXPECT_EQ(Query(files + "game.nes"), "rom/x-nes");
    EXPECT_EQ(Query(files + "CARD.ROM"), "rom/x-pce");
    EXPECT_EQ(Query(files + "pocket.gb"), "rom/x-gb");
    // This file and the next share the extension .xcf, so the contents have to decide between
    // them.
    EXPECT_EQ(Query(files + "vesk.xcf"), "text/xml#x-xcf");
    EXPECT_EQ(Query(files + "picture.xcf"), "image/x-xcf") << "GIMP's images stay GIMP's";
    EXPECT_EQ(Output("xdg-mime query default rom/x-nes 2>/dev/null"), "vesk.desktop");
    EXPECT_EQ(Output("xdg-mime query default 'text/xml#x-xci' 2>/dev/null"), "vesk.desktop");
}

TEST_F(VeskMimeTypes, NothingIsWrittenWhenNothingChanged) {
    VeskMIME::InstallTypes();
    std::string package = root + "/data/mime/packages/vesk.xml";
    std::string desktop = root + "/data/applications/vesk.desktop";
    std::string apps = root + "/config/mimeapps.list";
    // Inode numbers are compared: they change when a new file takes over the name, as happens when
    // one is renamed into place.
    struct stat a1, b1, c1, a2, b2, c2;
    ASSERT_EQ(stat(package.c_str(), &a1), 0);
    ASSERT_EQ(stat(desktop.c_str(), &b1), 0);
    ASSERT_EQ(stat(apps.c_str(), &c1), 0);
    // A changed database would show as a new cache file.
    struct stat cache1 {};
    // Without update-mime-database there is no cache, and the comparison at the end is left out.
    bool haveCache = stat((root + "/data/mime/mime.cache").c_str(), &cache1) == 0;
    // The reset and the second install play the next start of the program, which finds the files
    // of the first one in place.
    platform::MimeType::ResetForTesting();
    VeskMIME::InstallTypes();
    ASSERT_EQ(stat(package.c_str(), &a2), 0);
    ASSERT_EQ(stat(desktop.c_str(), &b2), 0);
    ASSERT_EQ(stat(apps.c_str(), &c2), 0);
    EXPECT_EQ(a1.st_ino, a2.st_ino);
    EXPECT_EQ(b1.st_ino, b2.st_ino);
    EXPECT_EQ(c1.st_ino, c2.st_ino);
    if (haveCache) {
        struct stat cache2 {};
        ASSERT_EQ(stat((root + "/data/mime/mime.cache").c_str(), &cache2), 0);
        EXPECT_EQ(cache1.st_ino, cache2.st_ino) << "update-mime-database was not run again";
    }
}

TEST_F(VeskMimeTypes, OtherProgramsDefaultsAreKept) {
    std::filesystem::create_directories(root + "/config");
    // Has to exist before InstallTypes runs, which must merge its entries into this file and not
    // replace it.
    std::ofstream(root + "/config/mimeapps.list") << "[Added Associations]\nimage/png=viewer.desktop;\n\n"
                                                     "[Default Applications]\nimage/x-xcf=gimp.desktop\n"
                                                     "rom/x-nes=other-emulator.desktop\n";
    // The other emulator gets a desktop entry of its own, so that the default named above leads to
    // an application the desktop can find.
    std::filesystem::create_directories(root + "/data/applications");
    std::ofstream(root + "/data/applications/other-emulator.desktop")
        << "[Desktop Entry]\nType=Application\nName=Other\nExec=true %f\nMimeType=rom/x-nes;\n";
    VeskMIME::InstallTypes();
    std::string apps = ReadFile(root + "/config/mimeapps.list");
    EXPECT_NE(apps.find("image/png=viewer.desktop;\n"), std::string::npos);
    EXPECT_NE(apps.find("image/x-xcf=gimp.desktop\n"), std::string::npos);
    // The user's default for the type stays; the program is only one more
    // choice for it, and the default for the types with none.
    EXPECT_NE(apps.find("rom/x-nes=other-emulator.desktop\n"), std::string::npos);
    EXPECT_EQ(apps.find("rom/x-nes=vesk.desktop\n"), std::string::npos);
    // The semicolon tells the two groups apart: an association is a list ending in one, a default
    // is written without it. So vesk.desktop may appear for rom/x-nes with the semicolon but not
    // without.
    EXPECT_NE(apps.find("rom/x-nes=vesk.desktop;\n"), std::string::npos);
    EXPECT_NE(apps.find("rom/x-gb=vesk.desktop\n"), std::string::npos);
    size_t group = apps.find("[Default Applications]");
    // Entries must go into the group that is already there; a second header of the same name would
    // mean that one was appended instead.
    EXPECT_EQ(apps.find("[Default Applications]", group + 1), std::string::npos);
    group = apps.find("[Added Associations]");
    EXPECT_EQ(apps.find("[Added Associations]", group + 1), std::string::npos);
    if (HaveProgram("xdg-mime") && HaveProgram("gio") && std::filesystem::exists(root + "/data/mime/mime.cache")) {
        EXPECT_EQ(Output("xdg-mime query default rom/x-nes 2>/dev/null"), "other-emulator.desktop");
    }
}
