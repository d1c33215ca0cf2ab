// The platform's own files in the settings and data folders (the file types
// it registers, the default applications): written only once complete,
// through a symbolic link to wherever it points, keeping the old file's mode.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include "platform/message.h"
#include "platform/storage.h"
#include "test_environment.h"
#include "vesk_test_support.h"

namespace {

// Binary mode keeps the bytes as they are on disk, so comparisons are exact. A file that cannot be
// opened gives an empty string, which shows up as a failed comparison and not as an exception.
std::string ReadText(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

// Points both XDG folders into a temporary folder for the length of a test, so the tests write
// their own mimeapps.list and not the one of whoever runs them.
class PlatformStorage : public ::testing::Test {
protected:
    void SetUp() override {
        Keep("XDG_DATA_HOME", (folder.path / "data").string());
        Keep("XDG_CONFIG_HOME", (folder.path / "config").string());
        platform::MimeType::ResetForTesting();
    }
    void TearDown() override {
        // Values go back in the order they were saved, so Keep is to be called once per name: a
        // second call would record the test's own value, and that one would be restored last.
        for (const auto& [name, value] : saved) {
            if (value.first) {
                setenv(name.c_str(), value.second.c_str(), 1);
            } else {
                // A variable that was absent before the test is removed again, not left behind as
                // an empty string.
                unsetenv(name.c_str());
            }
        }
        platform::MimeType::ResetForTesting();
    }
    // Copies the old value before setenv, since the pointer from getenv need not survive the
    // change. The bool tells an unset variable from one set to an empty string; both have "" as
    // the saved text.
    void Keep(const char* name, const std::string& value) {
        const char* old = getenv(name);
        saved.emplace_back(name, std::make_pair(old != nullptr, std::string(old ? old : "")));
        setenv(name, value.c_str(), 1);
    }
    vesktest::TempFolder folder{"vesk-storage-", vesktest::TempRoot::System};
    std::vector<std::pair<std::string, std::pair<bool, std::string>>> saved;
};

TEST_F(PlatformStorage, LinkedDefaultApplicationsStayLinkedAndPrivate) {
    const std::filesystem::path dotfiles = folder.path / "dotfiles";
    const std::filesystem::path config = folder.path / "config";
    std::filesystem::create_directories(dotfiles);
    std::filesystem::create_directories(config);
    std::ofstream(dotfiles / "mimeapps.list") << "[Added Associations]\nimage/png=viewer.desktop;\n";
    // 0600 is narrower than the usual mode of a new file, so a rewrite that forgot to carry the
    // mode over would be noticed.
    ASSERT_EQ(chmod((dotfiles / "mimeapps.list").c_str(), 0600), 0);
    // The target is relative and resolves from the folder holding the link:
    // config/../dotfiles/mimeapps.list. A writer has to resolve it from there too, not from the
    // working directory.
    std::filesystem::create_symlink("../dotfiles/mimeapps.list", config / "mimeapps.list");

    platform::MimeType type("rom/x-nes");
    platform::Message extensions;
    extensions.AddString("extensions", "nes");
    ASSERT_EQ(type.SetFileExtensions(&extensions), platform::StatusOk);
    ASSERT_EQ(type.SetPreferredApp("application/x-vnd.mosswick.vesk"), platform::StatusOk);
    (void)platform::MimeType::Commit("application/x-vnd.mosswick.vesk");   // the database update may be missing

    // is_symlink looks at the entry itself without following it, so a finished file renamed over
    // the link would fail here even with the right text.
    EXPECT_TRUE(std::filesystem::is_symlink(config / "mimeapps.list"));
    const std::string apps = ReadText(dotfiles / "mimeapps.list");
    EXPECT_NE(apps.find("image/png=viewer.desktop;"), std::string::npos) << apps;
    // Without a semicolon at its end this text matches an added association as well as a default;
    // the table test below checks the sections exactly.
    EXPECT_NE(apps.find("rom/x-nes=vesk.desktop"), std::string::npos) << apps;
    struct stat info {};
    ASSERT_EQ(stat((dotfiles / "mimeapps.list").c_str(), &info), 0);
    // The mask drops the file type bits of st_mode and keeps the permissions with the set-id and
    // sticky bits.
    EXPECT_EQ(info.st_mode & 07777, 0600u);
    // One entry per folder: the list here, the link in config. A temporary file left beside either
    // would make the count 2.
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dotfiles), std::filesystem::directory_iterator()), 1);
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(config), std::filesystem::directory_iterator()), 1);
}

// The program joins its types' associations in mimeapps.list and becomes a
// type's default only where the user has none; what the user wrote stays,
// and a type the user removed the program from is left alone.
TEST_F(PlatformStorage, DefaultApplicationsAreTakenOnlyWhereTheUserChoseNone) {
    struct Case {
        const char* what;
        const char* before;   // nullptr: no mimeapps.list yet
        // Compared with the whole file, so section order, blank lines and semicolons count.
        const char* after;
    };
    // In the fourth case the empty "rom/x-nes=" counts as no default and is filled in, while
    // gbplayer.desktop stays. The association "othernes.desktop" lacks its closing semicolon and
    // becomes "othernes.desktop;vesk.desktop;", and the new rom/x-gb line goes before the blank
    // line that ends the section.
    const Case cases[] = {
        {"no file", nullptr,
         "[Added Associations]\nrom/x-nes=vesk.desktop;\nrom/x-gb=vesk.desktop;\n\n"
         "[Default Applications]\nrom/x-nes=vesk.desktop\nrom/x-gb=vesk.desktop\n"},
        {"a user's default", "[Default Applications]\nrom/x-nes=othernes.desktop\n",
         "[Default Applications]\nrom/x-nes=othernes.desktop\nrom/x-gb=vesk.desktop\n\n"
         "[Added Associations]\nrom/x-nes=vesk.desktop;\nrom/x-gb=vesk.desktop;\n"},
        {"a user's default on the last line", "[Default Applications]\nrom/x-nes=othernes.desktop",
         "[Default Applications]\nrom/x-nes=othernes.desktop\nrom/x-gb=vesk.desktop\n\n"
         "[Added Associations]\nrom/x-nes=vesk.desktop;\nrom/x-gb=vesk.desktop;\n"},
        {"lists, blanks, comments and an empty default",
         "# mine\n[Added Associations]\nrom/x-nes = othernes.desktop\nimage/png=viewer.desktop;\n\n"
         "[Default Applications]\nrom/x-gb=gbplayer.desktop;\nrom/x-nes=\n",
         "# mine\n[Added Associations]\nrom/x-nes = othernes.desktop;vesk.desktop;\nimage/png=viewer.desktop;\n"
         "rom/x-gb=vesk.desktop;\n\n"
         "[Default Applications]\nrom/x-gb=gbplayer.desktop;\nrom/x-nes=vesk.desktop\n"},
        {"already known",
         "[Added Associations]\nrom/x-nes=a.desktop;vesk.desktop;b.desktop;\nrom/x-gb=vesk.desktop;\n\n"
         "[Default Applications]\nrom/x-nes=a.desktop\nrom/x-gb=vesk.desktop\n",
         "[Added Associations]\nrom/x-nes=a.desktop;vesk.desktop;b.desktop;\nrom/x-gb=vesk.desktop;\n\n"
         "[Default Applications]\nrom/x-nes=a.desktop\nrom/x-gb=vesk.desktop\n"},
        {"removed by the user", "[Removed Associations]\nrom/x-nes=vesk.desktop;\n",
         "[Removed Associations]\nrom/x-nes=vesk.desktop;\n\n[Added Associations]\nrom/x-gb=vesk.desktop;\n\n"
         "[Default Applications]\nrom/x-gb=vesk.desktop\n"},
    };
    const std::filesystem::path list = folder.path / "config" / "mimeapps.list";
    for (const Case& c : cases) {
        // Starts without the previous case's file; "no file" depends on it.
        std::filesystem::remove_all(folder.path / "config");
        std::filesystem::create_directories(folder.path / "config");
        // The temporary stream closes at the end of the statement, so the text is on disk before
        // Commit reads it.
        if (c.before) std::ofstream(list) << c.before;
        platform::MimeType::ResetForTesting();
        // The order matters: new lines are expected as rom/x-nes, then rom/x-gb. The type objects
        // are gone before Commit, which works from what MimeType keeps outside them; hence the
        // reset for each case.
        for (const char* name : {"rom/x-nes", "rom/x-gb"}) {
            platform::MimeType type(name);
            ASSERT_EQ(type.SetPreferredApp("application/x-vnd.mosswick.vesk"), platform::StatusOk);
        }
        (void)platform::MimeType::Commit("application/x-vnd.mosswick.vesk");   // the database update may be missing
        EXPECT_EQ(ReadText(list), c.after) << c.what;
        // A second start finds nothing to change.
        (void)platform::MimeType::Commit("application/x-vnd.mosswick.vesk");
        // Committed again without a reset: appending vesk.desktop a second time, or another blank
        // line, would show here.
        EXPECT_EQ(ReadText(list), c.after) << c.what << ", second start";
    }
}

}  // namespace
