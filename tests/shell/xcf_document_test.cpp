// The settings document: where it is read from and written to, locales and
// their fall-back, options, window rectangles, numbers and action codes, and
// a save that never loses the old settings.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "xcf.h"

// The whole shell test program runs the toolkit headless and the sound into
// SDL's dummy driver unless the caller chose otherwise.
static const bool headless = [] {
    // The final 0 tells setenv to keep a value that is already in the environment. As the
    // initializer of a static this runs before main, so both variables are in place before any
    // test can start the toolkit or the sound.
    setenv("QT_QPA_PLATFORM", "offscreen", 0);
    setenv("SDL_AUDIODRIVER", "dummy", 0);
    return true;
}();

namespace {

// A file that can not be opened gives an empty string, the same as an empty file, so callers that
// care check for existence or size separately. Binary mode keeps the bytes as they are for exact
// comparisons.
std::string ReadFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

// Replaces the whole content of an existing file and creates a missing one, but not its folder.
// The stream closes on return, so the text can be read back at once.
void WriteFile(const std::string& path, const std::string& text) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out << text;
}

// The gaps matter as much as the content: "half" has no size, Japanese has no options, and
// Shouting spells its default in capitals. The odd types (leading blanks, a number too large for
// an int, letters) feed the number parsing. Several tests search this text for type="2", whose
// first match is the screensize.
const char* const TwoLocales = R"(<?xml version="1.0"?>
<xconfig>
	<locale name="English" default="true" >
		<options>
			<language content="English" />
			<screensize type="2" />
			<screenmode type="1" />
			<cpuspeed type="4" content="fast" />
			<frameskip type="  -12" />
			<huge type="99999999999" />
			<word type="abc" />
		</options>
		<window name="main" >
			<position x="64" y="32" />
			<size width="320" height="240" />
		</window>
		<window name="half" >
			<position x="1" y="2" />
		</window>
	</locale>
	<locale name="Japanese" font="IPAGothic" >
		<window name="main" >
			<position x="5" y="6" />
			<size width="100" height="50" />
		</window>
	</locale>
	<locale name="Shouting" default="TRUE" />
</xconfig>
)";

// Gives each test its own temporary root with a settings and an application folder, and points Xcf
// at them. Those folders and the write call are set through static functions, so they hold for
// every Xcf object in the process until TearDown resets them.
class XcfDocument : public ::testing::Test {
protected:
    void SetUp() override {
        // An array rather than a pointer to a literal, because mkdtemp writes the chosen name over
        // the X characters.
        char name[] = "/tmp/vesk-xcf-XXXXXX";
        ASSERT_NE(mkdtemp(name), nullptr);
        root = name;
        // Both folder strings end in a slash because file names are appended to them directly;
        // root has none.
        settings = root + "/settings/";
        application = root + "/app/";
        std::filesystem::create_directories(settings);
        std::filesystem::create_directories(application);
        Xcf::SetFoldersForTesting(settings, application);
    }
    // Runs even when an ASSERT has left the test body early, so a failing write call or a removed
    // folder does not leak into the next test.
    void TearDown() override {
        Xcf::SetFoldersForTesting("", "");
        Xcf::SetWriteCallForTesting(nullptr);
        std::filesystem::remove_all(root);
    }
    std::string root, settings, application;
};

}  // namespace

TEST_F(XcfDocument, TheSettingsFolderComesFirstThenTheApplicationFolder) {
    Xcf xcf;
    // A failed Open leaves the object usable: the same one opens the file below once it exists.
    EXPECT_EQ(xcf.Open("vesk"), -1) << "no file anywhere";
    WriteFile(application + "vesk.xcf", TwoLocales);
    ASSERT_EQ(xcf.Open("vesk"), 0);
    EXPECT_EQ(xcf.Options().GetType("screensize", -1), 2);
    xcf.Close();
    // Written back into the settings folder, wherever it was read from.
    ASSERT_TRUE(std::filesystem::exists(settings + "vesk.xcf"));
    std::string saved = ReadFile(settings + "vesk.xcf");
    // Searching backwards from position 0 can only match at 0, so this is a prefix test. The blank
    // in "<xconfig >" is not in the source text, which shows that the document was written out
    // anew and not copied.
    EXPECT_EQ(saved.rfind("<?xml version=\"1.0\"?>\n<xconfig >", 0), 0u);
    EXPECT_NE(saved.find("<screensize type=\"2\" />"), std::string::npos);

    // The two folders now disagree, 2 in the application's and 6 in the settings', so the value
    // read tells which file was opened.
    std::string changed = TwoLocales;
    changed.replace(changed.find("type=\"2\""), 8, "type=\"6\"");
    WriteFile(settings + "vesk.xcf", changed);
    Xcf again;
    ASSERT_EQ(again.Open("vesk"), 0);
    EXPECT_EQ(again.Options().GetType("screensize", -1), 6) << "the settings folder wins";
}

// Three ways to fail: an end tag that does not match, a readable document with another root
// element, and an empty file. Close is called after each failed Open and must not create anything
// in the settings folder.
TEST_F(XcfDocument, ABrokenDocumentDoesNotOpenAndIsNotWrittenBack) {
    const char* const cases[] = {
        "<xconfig><locale name=\"a\" default=\"true\"></wrong></xconfig>",
        "<?xml version=\"1.0\"?>\n<settings />\n",
        "",
    };
    for (const char* text : cases) {
        WriteFile(application + "vesk.xcf", text);
        Xcf xcf;
        EXPECT_EQ(xcf.Open("vesk"), -1) << text;
        EXPECT_FALSE(xcf.IsOpen());
        xcf.Close();
        EXPECT_FALSE(std::filesystem::exists(settings + "vesk.xcf")) << text;
    }
}

// A damaged document: which file and why (the parser's error code and byte
// offset), and the file stays exactly as it was.
TEST_F(XcfDocument, ADamagedDocumentSaysWhichFileAndWhyAndIsLeftAlone) {
    struct Case {
        std::string text;
        std::string why;
    };
    const std::string path = settings + "vesk.xcf";
    // The byte offsets count from 0 into the text. In the first case "<xconfig>" takes 9 bytes and
    // the locale tag 32, so "</wrong>" starts at 41 and byte 43 is the first letter of its name.
    // In the last case 87 is the length of the whole text, as only the end shows that something is
    // missing.
    const Case cases[] = {
        {"<xconfig><locale name=\"a\" default=\"true\"></wrong></xconfig>",
         path + ": not a document the parser reads: error 108 at byte 43 (an end tag does not close the element "
                "that is open)"},
        {"<?xml version=\"1.0\"?>\n<xconfig>\n<locale name=\"a>\n",
         path + ": not a document the parser reads: error 107 at byte 46 (an attribute value does not end with "
                "'\"')"},
        {"<?xml version=\"1.0\"?>\n<xconfig><options", path + ": not a document the parser reads: error 104 at byte 38 "
                                                        "(a tag has no '>')"},
        {"<?xml version=\"1.0\"?>\n<settings />\n", path + ": no xconfig element"},
        {"", path + ": empty"},
        {"<a>\n<x", path + ": not a document the parser reads: error 102 at byte 5 (a tag, comment or CDATA section "
                          "is cut off)"},
        {"<xconfig><locale name=\"en\" default=\"true\"><options><sound type=\"1\"/><cdrom content=\"\"/>",
         path + ": not a document the parser reads: error 111 at byte 87 (the text ends inside an element: it is cut "
                "short)"},
    };
    for (const Case& c : cases) {
        WriteFile(path, c.text);
        // Sets the mode explicitly so that the check after the loop's Open and Close does not
        // depend on the umask of whoever runs the tests.
        ASSERT_EQ(chmod(path.c_str(), 0640), 0);
        struct stat before {};
        ASSERT_EQ(stat(path.c_str(), &before), 0);
        {
            // The inner block ends the object's life before the file is examined, so a write from
            // Close or from the destructor would both be noticed.
            Xcf xcf;
            EXPECT_EQ(xcf.Open("vesk"), -1) << c.text;
            EXPECT_EQ(xcf.OpenFailure(), c.why);
            xcf.Close();
        }
        struct stat after {};
        ASSERT_EQ(stat(path.c_str(), &after), 0);
        EXPECT_EQ(ReadFile(path), c.text);
        // Equal text alone would not prove that the file was left alone. A save that puts a new
        // file in its place shows in the inode, and one that rewrites it shows in the modification
        // time.
        EXPECT_EQ(after.st_ino, before.st_ino);
        EXPECT_EQ(after.st_mtim.tv_nsec, before.st_mtim.tv_nsec);
        EXPECT_EQ(after.st_mode & 07777, 0640u);
    }
    // With no file in either folder the failure names both folders instead of one path.
    std::filesystem::remove(path);
    Xcf none;
    EXPECT_EQ(none.Open("vesk"), -1);
    EXPECT_EQ(none.OpenFailure(), "no vesk.xcf in " + settings + " nor in " + application);
    EXPECT_FALSE(std::filesystem::exists(path));
}

// Reads the real settings file from the source tree, whose root comes from the VESK_SOURCE_DIR
// macro.
std::string Shipped() { return ReadFile(std::string(VESK_SOURCE_DIR) + "/data/vesk.xcf"); }

// The shipped document cut short, as a full disc or a crash leaves it:
// every cut before the end of its root element is refused like any
// document that does not open, and the file stays exactly as it was, so
// nothing of what was lost is saved away. The alert's advice names the file
// to move away, and once it is moved the shipped settings open.
TEST_F(XcfDocument, ADocumentCutShortDoesNotOpenAndIsLeftAlone) {
    const std::string whole = Shipped();
    // Catches a shipped file that was not found, which reads as empty, and keeps the size
    // arithmetic below, such as size() - 64, from wrapping around.
    ASSERT_GT(whole.size(), 1000u);
    // An intact document waits in the application folder throughout, so each refusal below also
    // shows that Open does not quietly pass over a damaged settings file to use the shipped one.
    WriteFile(application + "vesk.xcf", whole);
    const std::string path = settings + "vesk.xcf";
    const std::string cutShort = "(the text ends inside an element: it is cut short)";
    // Half of it, cut at a line's end; and its last line lost.
    const size_t half = whole.find('\n', whole.size() / 2) + 1;
    // Starting at size() - 2 skips the newline that ends the file, so the search finds the one
    // before the last line; adding 1 gives that line's first byte.
    const size_t lastLine = whole.rfind('\n', whole.size() - 2) + 1;
    ASSERT_EQ(whole.substr(lastLine), "</xconfig>\n");
    for (const size_t length : {half, lastLine}) {
        const std::string text = whole.substr(0, length);
        WriteFile(path, text);
        struct stat before {};
        ASSERT_EQ(stat(path.c_str(), &before), 0);
        {
            Xcf xcf;
            EXPECT_EQ(xcf.Open("vesk"), -1) << length;
            // Both cuts fall between complete tags, so the parser notices the loss only at the end
            // of the text, and the offset it reports equals the length that was kept.
            EXPECT_EQ(xcf.OpenFailure(), path + ": not a document the parser reads: error 111 at byte " +
                                             std::to_string(length) + " " + cutShort);
            EXPECT_EQ(xcf.OpenAdvice(),
                      "Move " + path + " away (rename or delete it): the program then starts from its shipped settings.");
            xcf.Close();
        }
        struct stat after {};
        ASSERT_EQ(stat(path.c_str(), &after), 0);
        EXPECT_EQ(ReadFile(path), text);
        EXPECT_EQ(after.st_ino, before.st_ino);
        EXPECT_EQ(after.st_mtim.tv_nsec, before.st_mtim.tv_nsec);
    }
    // Cut at every line's end and at every byte of its last lines: refused
    // up to the end of the root element. (Every byte of a smaller document
    // is the XML library's sweep.)
    const size_t end = whole.rfind('>') + 1;
    // Lengths to keep, not positions: at + 1 includes the newline itself. The second loop adds
    // each length over the last 64 bytes, up to and including the full file.
    std::vector<size_t> cuts;
    for (size_t at = whole.find('\n'); at != std::string::npos; at = whole.find('\n', at + 1)) cuts.push_back(at + 1);
    for (size_t length = whole.size() - 64; length <= whole.size(); ++length) cuts.push_back(length);
    for (const size_t length : cuts) {
        WriteFile(path, whole.substr(0, length));
        Xcf xcf;
        const int opened = xcf.Open("vesk");
        // A cut at or after end loses nothing but what follows the root element's closing '>', so
        // it still opens.
        if (length < end) {
            ASSERT_EQ(opened, -1) << length;
            // Only the start of the message is compared, because the error code and offset differ
            // with the place of the cut.
            ASSERT_EQ(xcf.OpenFailure().rfind(path + ": not a document the parser reads: error ", 0), 0u) << length;
        } else {
            ASSERT_EQ(opened, 0) << length;
        }
    }
    // Moved away as the advice says: the shipped settings open.
    WriteFile(path, whole.substr(0, half));
    // The new name no longer matches vesk.xcf, so the settings folder counts as having no file and
    // Open goes on to the application folder.
    std::filesystem::rename(path, path + ".cut");
    Xcf moved;
    ASSERT_EQ(moved.Open("vesk"), 0);
    EXPECT_EQ(moved.OpenAdvice(), "");
    EXPECT_EQ(moved.Options().GetType("cpuspeed", -1), 4);
}

// The advice when there is no file to move away, or nothing to start from.
TEST_F(XcfDocument, TheAdviceSaysWhatToDo) {
    // The advice depends on both places: neither file exists, then only a damaged shipped one,
    // then only a damaged one of the user's own. A lone "<xconfig>" is damaged enough because the
    // element is never closed.
    const std::string own = settings + "vesk.xcf";
    const std::string shipped = application + "vesk.xcf";
    Xcf none;
    EXPECT_EQ(none.Open("vesk"), -1);
    EXPECT_EQ(none.OpenAdvice(), "The program's shipped settings " + shipped + " are missing: install the program again.");

    WriteFile(shipped, "<xconfig>");
    Xcf damagedShipped;
    EXPECT_EQ(damagedShipped.Open("vesk"), -1);
    EXPECT_EQ(damagedShipped.OpenAdvice(),
              "The program's shipped settings " + shipped + " do not open: install the program again.");

    std::filesystem::remove(shipped);
    WriteFile(own, "<xconfig>");
    Xcf nothingShipped;
    EXPECT_EQ(nothingShipped.Open("vesk"), -1);
    EXPECT_EQ(nothingShipped.OpenAdvice(), "Move " + own +
                                               " away (rename or delete it) and install the program again: its shipped "
                                               "settings " + shipped + " are missing.");
}

TEST_F(XcfDocument, LocalesFallBackToTheDefaultOne) {
    WriteFile(settings + "vesk.xcf", TwoLocales);
    Xcf xcf;
    ASSERT_EQ(xcf.Open("vesk"), 0);
    ASSERT_EQ(xcf.CountLocales(), 3);
    EXPECT_STREQ(xcf.GetCurrentLocale(), "English");
    EXPECT_STREQ(xcf.GetDefaultLocale(), "English") << "\"TRUE\" in capitals does not make a default";
    EXPECT_TRUE(xcf.LocaleAt(1)->hasFont);
    EXPECT_EQ(xcf.LocaleAt(1)->font.family, "IPAGothic");
    EXPECT_FALSE(xcf.LocaleAt(0)->hasFont);

    // The document stores position and size, while the rectangle holds edges: right is 64 + 320 =
    // 384 and bottom is 32 + 240 = 272.
    EXPECT_EQ(xcf.GetWindowRect("main"), platform::Rect(64, 32, 384, 272));
    // An unknown name is refused and the current locale stays what it was, not reset to the
    // default.
    EXPECT_FALSE(xcf.SetLocale("Klingon"));
    EXPECT_STREQ(xcf.GetCurrentLocale(), "English");
    EXPECT_TRUE(xcf.SetLocale("Japanese"));
    EXPECT_STREQ(xcf.GetCurrentLocale(), "Japanese");
    EXPECT_EQ(xcf.GetWindowRect("main"), platform::Rect(5, 6, 105, 56)) << "the current locale's own window";
    // Starts at a value that is no locale index, so a search that failed to set it would show.
    int where = -2;
    // Japanese has no options element, so the search goes on to the default locale and reports
    // index 0. The window below is found in Japanese itself, index 1.
    EXPECT_NE(xcf.FindLocalData("options", nullptr, &where), nullptr) << "options from the default locale";
    EXPECT_EQ(where, 0);
    EXPECT_NE(xcf.FindLocalData("window", "main", &where), nullptr);
    EXPECT_EQ(where, 1);
    EXPECT_EQ(xcf.FindLocalData("menubar", "main", &where), nullptr);
    EXPECT_EQ(where, 0) << "the locale searched last";
    // A null name selects the default locale again.
    EXPECT_TRUE(xcf.SetLocale(nullptr));
    EXPECT_STREQ(xcf.GetCurrentLocale(), "English");
}

TEST_F(XcfDocument, WithoutADefaultLocaleNothingIsFound) {
    WriteFile(settings + "vesk.xcf",
              "<xconfig><locale name=\"a\"><options><sound type=\"1\" /></options></locale></xconfig>");
    Xcf xcf;
    ASSERT_EQ(xcf.Open("vesk"), 0);
    EXPECT_EQ(xcf.CountLocales(), 1);
    // No locale is chosen merely for being the only one. The getters still give usable results: an
    // empty name and not null, an empty option set, and a rectangle of zeros; only the menu bar is
    // null.
    EXPECT_STREQ(xcf.GetCurrentLocale(), "");
    EXPECT_EQ(xcf.Options().CountOptions(), 0);
    EXPECT_EQ(xcf.GetWindowRect("main"), platform::Rect(0, 0, 0, 0));
    EXPECT_EQ(xcf.CreateMenuBar("main"), nullptr);
}

TEST_F(XcfDocument, OptionsKeepTheirTypesAndContents) {
    WriteFile(settings + "vesk.xcf", TwoLocales);
    Xcf xcf;
    ASSERT_EQ(xcf.Open("vesk"), 0);
    const Xcf::OptionSet& o = xcf.Options();
    struct Case {
        const char* name;
        int type;
        const char* content;
    };
    // An attribute the element lacks reads as type 0 or empty content, and "abc" as 0, while
    // 99999999999 is held at INT_MAX. None of them gives the caller's fallback of -99 or
    // "missing", which is reserved for options that are not in the document at all.
    const Case cases[] = {
        {"language", 0, "English"}, {"screensize", 2, ""}, {"screenmode", 1, ""}, {"cpuspeed", 4, "fast"},
        {"frameskip", -12, ""},     {"huge", INT_MAX, ""}, {"word", 0, ""},
    };
    ASSERT_EQ(o.CountOptions(), 7);
    for (int i = 0; i < 7; ++i) {
        EXPECT_EQ(o.OptionAt(i)->name, cases[i].name) << "document order";
        EXPECT_EQ(o.GetType(cases[i].name, -99), cases[i].type) << cases[i].name;
        EXPECT_STREQ(o.GetContent(cases[i].name, "missing"), cases[i].content) << cases[i].name;
    }
    EXPECT_EQ(o.GetType("sound", 17), 17);
    EXPECT_STREQ(o.GetContent("cdrom", "none"), "none");
    EXPECT_EQ(o.FindOption("sound"), nullptr);

    EXPECT_TRUE(xcf.SetOptType("screensize", 6));
    EXPECT_TRUE(xcf.SetOptContent("language", "Japanese"));
    EXPECT_FALSE(xcf.SetOptType("sound", 1)) << "options the document lacks are not created";
    // Width and height are taken from the exact edges and truncated afterwards: 266.2 - 10.9 =
    // 255.3 gives 255, and 219.9 + 20.5 = 240.4 gives 240. Truncating the edges first would give
    // 256 and 239.
    EXPECT_TRUE(xcf.SetWindowRect("main", platform::Rect(10.9f, -20.5f, 266.2f, 219.9f)));
    EXPECT_FALSE(xcf.SetWindowRect("half", platform::Rect(0, 0, 1, 1))) << "no size element";
    EXPECT_FALSE(xcf.SetWindowRect("other", platform::Rect(0, 0, 1, 1)));
    xcf.Close();
    // Checked after Close on purpose: code that runs during shutdown can still read the options.
    EXPECT_EQ(xcf.Options().GetType("screensize", 0), 6) << "options outlive Close";

    Xcf back;
    ASSERT_EQ(back.Open("vesk"), 0);
    EXPECT_EQ(back.Options().GetType("screensize", 0), 6);
    EXPECT_STREQ(back.Options().GetContent("language", ""), "Japanese");
    // The refused SetOptType above must not have left a new element in the saved file either.
    EXPECT_EQ(back.Options().FindOption("sound"), nullptr);
    // Truncated toward zero: x 10, y -20, width 255, height 240.
    EXPECT_EQ(back.GetWindowRect("main"), platform::Rect(10, -20, 265, 220));
    std::string text = ReadFile(settings + "vesk.xcf");
    EXPECT_NE(text.find("<position x=\"10\" y=\"-20\" />"), std::string::npos);
    EXPECT_NE(text.find("<size width=\"255\" height=\"240\" />"), std::string::npos);
}

TEST_F(XcfDocument, OptionsOfALocaleWithItsOwnAreWrittenThere) {
    WriteFile(settings + "vesk.xcf", R"(<xconfig>
<locale name="en" default="true"><options><sound type="0" /><frameskip type="0" /></options></locale>
<locale name="fr"><options><sound type="0" /></options></locale>
</xconfig>)");
    Xcf xcf;
    ASSERT_EQ(xcf.Open("vesk"), 0);
    // Here fr has its own options, without the frameskip that en has. Writing does not fall back
    // option by option: once the current locale has an options element, a name missing there is
    // refused.
    ASSERT_TRUE(xcf.SetLocale("fr"));
    EXPECT_TRUE(xcf.SetOptType("sound", 1));
    EXPECT_FALSE(xcf.SetOptType("frameskip", 4)) << "the current locale's options lack it";
    xcf.Close();
    std::string text = ReadFile(settings + "vesk.xcf");
    // The place of "fr" divides the saved text: matches after it belong to fr, those before it to
    // en. A search that finds nothing gives npos, which is larger than fr, so the EXPECT_LT below
    // fails in that case too.
    size_t fr = text.find("\"fr\"");
    ASSERT_NE(fr, std::string::npos);
    EXPECT_NE(text.find("<sound type=\"1\" />", fr), std::string::npos);
    EXPECT_LT(text.find("<sound type=\"0\" />"), fr) << "the default locale keeps its value";
    EXPECT_EQ(text.find("frameskip type=\"4\""), std::string::npos);
}

namespace {

// How many more calls of FailingWrite succeed; a test sets it before each save.
int writesLeft = 0;
// Behaves like a disc that fills up: each permitted call takes at most 7 bytes, then every further
// one fails with ENOSPC. The short counts also make the save loop over the rest before it meets
// the error.
ssize_t FailingWrite(int fd, const void* data, size_t length) {
    if (writesLeft-- <= 0) {
        errno = ENOSPC;
        return -1;
    }
    return ::write(fd, data, length < 7 ? length : 7);
}

// The slowest progress a write can make, so a save that ignores the returned count would lose
// nearly everything.
ssize_t OneByteWrite(int fd, const void* data, size_t length) { return ::write(fd, data, length ? 1 : 0); }

}  // namespace

TEST_F(XcfDocument, AFailedSaveKeepsTheOldFile) {
    WriteFile(settings + "vesk.xcf", TwoLocales);
    // The save fails at the first write, or after at most 7, 35 or 280 bytes, all less than the
    // document, so no round can complete it.
    for (int allowed : {0, 1, 5, 40}) {
        std::string before = ReadFile(settings + "vesk.xcf");
        Xcf xcf;
        ASSERT_EQ(xcf.Open("vesk"), 0);
        // Changes the value from 2 to 0 so that a save that got through would be visible in the
        // file and in the reopened options.
        ASSERT_TRUE(xcf.SetOptType("screensize", 0));
        writesLeft = allowed;
        Xcf::SetWriteCallForTesting(FailingWrite);
        testing::internal::CaptureStderr();
        xcf.Close();
        std::string warning = testing::internal::GetCapturedStderr();
        Xcf::SetWriteCallForTesting(nullptr);
        EXPECT_EQ(ReadFile(settings + "vesk.xcf"), before) << "after " << allowed << " writes";
        EXPECT_EQ(warning.rfind("BeVESK: ", 0), 0u);
        // Adds 1 for each regular file; the old settings must be the only one.
        int files = 0;
        for (auto& e : std::filesystem::directory_iterator(settings)) files += e.is_regular_file();
        EXPECT_EQ(files, 1) << "no temporary file is left behind";
        Xcf again;
        EXPECT_EQ(again.Open("vesk"), 0) << "the next start still finds its settings";
        EXPECT_EQ(again.Options().GetType("screensize", -1), 2);
    }
}

// A vesk.xcf linked from a dotfiles folder, private to its owner: the link
// stays, its target gets the settings, and the mode stays 0600.
TEST_F(XcfDocument, ASavedLinkStaysALinkAndKeepsItsMode) {
    std::filesystem::create_directories(root + "/dotfiles");
    WriteFile(root + "/dotfiles/vesk.xcf", TwoLocales);
    ASSERT_EQ(chmod((root + "/dotfiles/vesk.xcf").c_str(), 0600), 0);
    // The link's target is relative to the folder that holds the link, not to the current one, so
    // a save that follows it has to resolve it from there.
    std::filesystem::create_symlink("../dotfiles/vesk.xcf", settings + "vesk.xcf");
    Xcf xcf;
    ASSERT_EQ(xcf.Open("vesk"), 0);
    ASSERT_TRUE(xcf.SetOptType("screensize", 6));
    xcf.Close();
    EXPECT_TRUE(std::filesystem::is_symlink(settings + "vesk.xcf"));
    EXPECT_NE(ReadFile(root + "/dotfiles/vesk.xcf").find("<screensize type=\"6\" />"), std::string::npos);
    struct stat info;
    ASSERT_EQ(stat((root + "/dotfiles/vesk.xcf").c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 07777, 0600u);
    // One entry means that no temporary file stays beside the link's target either.
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(root + "/dotfiles"), std::filesystem::directory_iterator()),
              1);
}

// The program killed in the middle of writing its settings: the old file is
// all there is afterwards.
ssize_t KilledWrite(int fd, const void* data, size_t length) {
    (void)!::write(fd, data, length / 2);
    ::raise(SIGKILL);
    // Not reached, since SIGKILL can not be caught or ignored; it only satisfies the return type.
    return -1;
}

TEST_F(XcfDocument, KilledWhileSavingLeavesOnlyTheOldFile) {
    WriteFile(settings + "vesk.xcf", TwoLocales);
    // The save runs in a child process so that the kill does not take the test program with it.
    // The write call is set in the child alone, and the parent's copy stays untouched.
    pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        Xcf xcf;
        if (xcf.Open("vesk") == 0) {
            Xcf::SetWriteCallForTesting(KilledWrite);
            xcf.Close();
        }
        // Reached only if Open failed or Close came back alive; the normal exit then makes
        // WIFSIGNALED false in the parent and the test fails. _exit keeps the child from running
        // the rest of the test program or its exit handlers.
        _exit(3);
    }
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFSIGNALED(status));
    EXPECT_EQ(ReadFile(settings + "vesk.xcf"), TwoLocales);
    // Nothing can tidy up after SIGKILL, so half-written text must not be under a name in this
    // folder at the moment of the kill.
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(settings), std::filesystem::directory_iterator()), 1);
}

TEST_F(XcfDocument, ShortWritesStillSaveEverything) {
    WriteFile(settings + "vesk.xcf", TwoLocales);
    // The result of an ordinary save, kept for comparison. The second save starts from that file,
    // so the test also relies on a saved document coming out the same when it is saved again.
    std::string first;
    {
        Xcf xcf;
        ASSERT_EQ(xcf.Open("vesk"), 0);
        xcf.Close();
        first = ReadFile(settings + "vesk.xcf");
    }
    Xcf xcf;
    ASSERT_EQ(xcf.Open("vesk"), 0);
    Xcf::SetWriteCallForTesting(OneByteWrite);
    xcf.Close();
    Xcf::SetWriteCallForTesting(nullptr);
    EXPECT_EQ(ReadFile(settings + "vesk.xcf"), first);
}

TEST_F(XcfDocument, AShorterDocumentLeavesNoTail) {
    std::string longer = TwoLocales;
    // The padding makes the old file some 5000 bytes longer than what is saved; writing over it
    // without cutting it off would leave newlines after the root element.
    longer += std::string(5000, '\n');
    WriteFile(settings + "vesk.xcf", longer);
    Xcf xcf;
    ASSERT_EQ(xcf.Open("vesk"), 0);
    xcf.Close();
    std::string text = ReadFile(settings + "vesk.xcf");
    // The 100 bytes allow for small differences in layout, such as added blanks, and are far fewer
    // than the padding.
    EXPECT_LT(text.size(), std::string(TwoLocales).size() + 100);
    EXPECT_EQ(text.substr(text.size() - 12), "</xconfig >\n");
}

TEST_F(XcfDocument, AMissingSettingsFolderIsCreatedOnSave) {
    std::string config = root + "/config";
    const char* old = getenv("XDG_CONFIG_HOME");
    // Copied because the setenv below may invalidate the pointer that getenv returned.
    std::string saved = old ? old : "";
    setenv("XDG_CONFIG_HOME", config.c_str(), 1);
    // An empty settings folder lifts the fixture's override, so the folder comes from
    // XDG_CONFIG_HOME with "vesk" added. Neither that folder nor its parent exists yet.
    Xcf::SetFoldersForTesting("", application);
    WriteFile(application + "vesk.xcf", TwoLocales);
    Xcf xcf;
    ASSERT_EQ(xcf.Open("vesk"), 0);
    xcf.Close();
    EXPECT_TRUE(std::filesystem::exists(config + "/vesk/vesk.xcf"));
    struct stat info;
    ASSERT_EQ(stat((config + "/vesk").c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 0777, 0700u);
    if (old)
        setenv("XDG_CONFIG_HOME", saved.c_str(), 1);
    else
        unsetenv("XDG_CONFIG_HOME");
}

// Without a settings folder the save says why there is none; the settings
// are then read from the application's folder, never from the current one.
TEST_F(XcfDocument, WithoutASettingsFolderTheWarningSaysWhy) {
    // had tells an unset variable from one set to an empty string, so that each can be put back as
    // it was.
    struct Saved {
        const char* name;
        bool had;
        std::string value;
    };
    std::vector<Saved> saved;
    for (const char* name : {"XDG_CONFIG_HOME", "HOME"}) {
        const char* value = getenv(name);
        saved.push_back({name, value != nullptr, value ? value : ""});
    }
    const std::filesystem::path here = std::filesystem::current_path();
    WriteFile(application + "vesk.xcf", TwoLocales);
    // A decoy in the current folder with screensize 6: reading it by mistake would give 6 instead
    // of the 2 in the application's file.
    std::string current = TwoLocales;
    current.replace(current.find("type=\"2\""), 8, "type=\"6\"");
    WriteFile(root + "/vesk.xcf", current);
    std::filesystem::current_path(root);
    Xcf::SetFoldersForTesting("", application);

    // A regular file where a folder is needed: making "vesk" below it fails with "Not a
    // directory". The relative case uses the same name, which does exist in the current folder.
    const std::string file = root + "/plainfile";
    WriteFile(file, "not a folder");
    std::filesystem::create_directories(root + "/locked");
    ASSERT_EQ(chmod((root + "/locked").c_str(), 0555), 0);
    struct Case {
        const char* configHome;   // nullptr: unset, and no HOME either
        std::string warning;
    };
    const std::string noFolder =
        "BeVESK: can not save settings: no settings folder (neither XDG_CONFIG_HOME nor HOME names one)\n";
    std::vector<Case> cases = {
        {nullptr, noFolder},
        {"plainfile", noFolder},   // a relative one is ignored
        {file.c_str(), "BeVESK: can not save settings: the settings folder " + file + "/vesk can not be made: " + file +
                           ": Not a directory\n"},
    };
    // The cases hold plain pointers into file and locked, so both strings must stay alive and
    // unchanged until the loop is done.
    const std::string locked = root + "/locked";
    // Root writes into any folder.
    if (geteuid() != 0)
        cases.push_back({locked.c_str(), "BeVESK: can not save settings: the settings folder " + locked +
                                             "/vesk can not be made: Permission denied\n"});
    for (const Case& c : cases) {
        unsetenv("HOME");
        if (c.configHome)
            setenv("XDG_CONFIG_HOME", c.configHome, 1);
        else
            unsetenv("XDG_CONFIG_HOME");
        Xcf xcf;
        EXPECT_EQ(xcf.Open("vesk"), 0) << c.warning;
        EXPECT_EQ(xcf.Options().GetType("screensize", -1), 2) << "from the application's folder: " << c.warning;
        testing::internal::CaptureStderr();
        xcf.Close();
        EXPECT_EQ(testing::internal::GetCapturedStderr(), c.warning);
        // The same words for the quit's alert, which has no path to name.
        const std::string said = "BeVESK: can not save settings: ";
        // Drops the common prefix and the final newline (the - 1) from the warning and puts
        // "settings: " in front, so the expected text is "settings: no settings folder (...)" in
        // the first case.
        EXPECT_EQ(xcf.SaveFailure(), "settings: " + c.warning.substr(said.size(), c.warning.size() - said.size() - 1));
    }
    EXPECT_EQ(ReadFile(root + "/vesk.xcf"), current) << "the current folder's file is not touched";
    EXPECT_FALSE(std::filesystem::exists(locked + "/vesk"));

    // Leaves root before TearDown deletes it; otherwise the tests that follow would run in a
    // folder that no longer exists.
    std::filesystem::current_path(here);
    for (const Saved& s : saved) {
        if (s.had)
            setenv(s.name, s.value.c_str(), 1);
        else
            unsetenv(s.name);
    }
}

TEST(XcfNumbers, DecimalNumbersSaturate) {
    struct Case {
        const char* text;
        int value;
    };
    // Leading blanks and one sign are accepted, and reading stops at the first character that is
    // not a digit: "12px" gives 12 and "px12" gives 0. Values outside the int range stop at its
    // ends and do not wrap, so 2147483648 becomes 2147483647.
    const Case cases[] = {
        {"0", 0},           {"42", 42},           {"-7", -7},          {"+5", 5},
        {"  12", 12},       {"12px", 12},         {"px12", 0},         {"", 0},
        {"-", 0},           {"2147483647", INT_MAX}, {"2147483648", INT_MAX}, {"99999999999999999999", INT_MAX},
        {"-2147483648", INT_MIN}, {"-2147483649", INT_MIN}, {"-99999999999999999999", INT_MIN},
    };
    for (const Case& c : cases) EXPECT_EQ(Xcf::ParseNumber(c.text), c.value) << '"' << c.text << '"';
}

TEST(XcfNumbers, ActionCodesPackBigEndian) {
    struct Case {
        const char* text;
        uint32_t code;
    };
    // Each character moves the code up by 8 bits and is added at the bottom, so "SS_1" gives the
    // bytes 53 53 5F 31 and a shorter text fills only the low end. The byte E3 is -29 as a signed
    // char, which widens to FFFFFFE3.
    const Case cases[] = {
        {"SS_1", 0x53535F31u}, {"xCMn", 0x78434D6Eu}, {"FS1C", 0x46533143u}, {"", 0u}, {"A", 0x41u},
        {"ABCDE", 0x42434445u},                 // a fifth character shifts the first out
        {"\xE3", 0xFFFFFFE3u},                   // bytes count as signed
    };
    for (const Case& c : cases) EXPECT_EQ(Xcf::PackAction(c.text), c.code) << c.text;
}
