// Menus built from the shipped settings document in both of its locales:
// items, marks, radio groups, disabled items, shortcuts, the language list,
// and marks carried across a language switch.
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "PebXML_ElementNode.h"
#include "platform/application.h"
#include "platform/menu.h"
#include "xcf.h"

namespace {

// Builds menu bars from settings documents and checks the resulting trees, first with the shipped
// document and then with a small one written inline. The fixture copies the shipped file into a
// temporary folder, points the static folder settings there and opens it. Each menu test then
// builds a bar and reaches its items by title or by packed action code. The locale has to be set
// before the bar is built, so a language switch means a second bar, with the marks saved from the
// first and loaded into the new one.
platform::Menu* Submenu(const platform::Menu* menu, const std::string& title) {
    for (int32_t i = 0; i < menu->CountItems(); ++i)
        if (menu->ItemAt(i)->Submenu() && title == menu->ItemAt(i)->Label()) return menu->ItemAt(i)->Submenu();
    return nullptr;
}

// Flattens one menu level into strings so that a whole menu can be compared at once. Separators
// become "-", and a submenu shows up only as its own title, without its items.
std::vector<std::string> Labels(const platform::Menu* menu) {
    std::vector<std::string> out;
    for (int32_t i = 0; i < menu->CountItems(); ++i)
        out.push_back(menu->ItemAt(i)->IsSeparator() ? "-" : menu->ItemAt(i)->Label());
    return out;
}

// The array reference accepts exactly four characters plus the terminator, so a code of the wrong
// length in a test does not compile.
uint32_t Code(const char (&text)[5]) { return Xcf::PackAction(text); }

class ShippedMenus : public ::testing::Test {
protected:
    // A failed ASSERT here ends the set-up and gtest then skips the test body, so the tests can
    // rely on an open document.
    void SetUp() override {
        platform::InitToolkit();
        // mkdtemp writes the final name over the XXXXXX, so this must be a writable array and not
        // a pointer to a literal.
        char name[] = "/tmp/vesk-menus-XXXXXX";
        ASSERT_NE(mkdtemp(name), nullptr);
        root = name;
        std::filesystem::create_directories(root + "/settings");
        std::filesystem::create_directories(root + "/app");
        // Only the app folder gets a copy. The settings folder stays empty, so Open has to succeed
        // without a document there.
        std::filesystem::copy_file(std::string(VESK_SOURCE_DIR) + "/data/vesk.xcf", root + "/app/vesk.xcf");
        Xcf::SetFoldersForTesting(root + "/settings/", root + "/app/");
        ASSERT_EQ(xcf.Open("vesk"), 0);
    }
    // The document is closed while its folders are still set and present. Removing the tree first
    // would take the files away from an object that is still open.
    void TearDown() override {
        xcf.Close();
        Xcf::SetFoldersForTesting("", "");
        std::filesystem::remove_all(root);
    }
    std::string root;
    Xcf xcf;
};

}  // namespace

TEST_F(ShippedMenus, EnglishMenusHoldEveryCommand) {
    std::unique_ptr<platform::MenuBar> bar(xcf.CreateMenuBar("main"));
    ASSERT_TRUE(bar);
    EXPECT_EQ(Labels(bar.get()), (std::vector<std::string>{"File", "Option", "Help"}));
    platform::Menu* file = Submenu(bar.get(), "File");
    ASSERT_TRUE(file);
    EXPECT_EQ(Labels(file), (std::vector<std::string>{"Open...", "-", "Reset", "-", "Load State", "Save State", "-", "Exit"}));
    platform::Menu* option = Submenu(bar.get(), "Option");
    ASSERT_TRUE(option);
    EXPECT_EQ(Labels(option), (std::vector<std::string>{"Screen Size", "Screen Mode", "-", "Frame Skip", "CPU Speed", "-",
                                                        "Sound", "Language"}));
    // What one item must look like. A group of -1 goes with items that are not radio items, and a
    // shortcut of 0 means the item has none.
    struct Case {
        uint32_t code;
        bool radio;
        int group;
        char shortcut;
        bool enabled;
    };
    // A sample from every radio group plus plain items. Screen size and screen mode sit in
    // separate groups, 1 and 2, so one of each can be marked at the same time.
    const Case cases[] = {
        {Code("OPEN"), false, -1, 'O', true}, {Code("REST"), false, -1, 'R', true}, {Code("EXIT"), false, -1, 'Q', true},
        {Code("LS_1"), false, -1, 0, true},   {Code("LS_5"), false, -1, 0, true},   {Code("SS_3"), false, -1, 0, true},
        {Code("Sc1x"), true, 1, '1', true},   {Code("Sc2x"), true, 1, '2', true},   {Code("Sc2s"), true, 1, '3', true},
        {Code("Sc_W"), true, 2, 'W', true},   {Code("Sc_F"), true, 2, 'F', true},   {Code("FS_A"), true, 3, 0, true},
        {Code("FS_0"), true, 3, 0, true},     {Code("FS_8"), true, 3, 0, true},     {Code("FS10"), true, 3, 0, true},
        {Code("FS1C"), true, 3, 0, true},     {Code("TC01"), true, 4, 0, true},     {Code("TC21"), true, 4, 0, true},
        {Code("SNDt"), true, 5, 0, true},     {Code("SNDf"), true, 5, 0, true},     {Code("ABUT"), false, -1, 0, true},
        {Code("HELP"), false, -1, 0, false},  {Code("DTLS"), false, -1, 0, false},
    };
    for (const Case& c : cases) {
        Xcf::MenuItem* item = Xcf::FindMenuItem(bar.get(), c.code);
        ASSERT_NE(item, nullptr) << std::hex << c.code;
        EXPECT_EQ(item->IsRadio(), c.radio) << item->Label();
        EXPECT_EQ(item->RadioGroup(), c.group) << item->Label();
        // Set to 0 for each item, so a modifier left over from the previous item cannot satisfy
        // the check below. It is compared only when the item has a shortcut.
        uint32_t modifiers = 0;
        EXPECT_EQ(item->Shortcut(&modifiers), c.shortcut) << item->Label();
        if (c.shortcut) {
            EXPECT_EQ(modifiers, platform::CommandKey) << item->Label();
        }
        EXPECT_EQ(item->IsEnabled(), c.enabled) << item->Label();
        // A newly built bar carries no marks on these items, radio items included. Marks are set
        // on the bar afterwards, as the later tests do.
        EXPECT_FALSE(item->IsMarked()) << item->Label();
        // The message stores the code as a signed 32-bit value, so it is cast back to unsigned
        // before it is compared with the packed code.
        int32_t action = 0;
        ASSERT_NE(item->GetMessage(), nullptr);
        EXPECT_EQ(item->GetMessage()->what, Xcf::MenuMessage);
        EXPECT_EQ(item->GetMessage()->FindInt32("action", &action), platform::StatusOk);
        EXPECT_EQ(uint32_t(action), c.code);
    }
    EXPECT_EQ(Labels(Submenu(option, "Frame Skip")).size(), 12u);
    EXPECT_EQ(Labels(Submenu(option, "CPU Speed")).size(), 7u);
    EXPECT_EQ(Labels(Submenu(file, "Save State")), (std::vector<std::string>{"Slot 1", "Slot 2", "Slot 3", "Slot 4", "Slot 5"}));

    // Unlike the settings items above, the language list is already marked when the bar is built:
    // the entry of the current locale has the mark.
    platform::Menu* language = Submenu(option, "Language");
    ASSERT_TRUE(language);
    ASSERT_EQ(language->CountItems(), 2);
    EXPECT_STREQ(language->ItemAt(0)->Label(), "English");
    EXPECT_TRUE(language->ItemAt(0)->IsMarked());
    EXPECT_STREQ(language->ItemAt(1)->Label(), "Japanese");
    EXPECT_FALSE(language->ItemAt(1)->IsMarked());
    EXPECT_EQ(dynamic_cast<Xcf::MenuItem*>(language->ItemAt(1)), nullptr) << "plain items, not settings items";
    // The LANG action alone does not say which language was picked, so the message also carries
    // the language name as a string.
    const char* name = nullptr;
    int32_t action = 0;
    EXPECT_EQ(language->ItemAt(1)->GetMessage()->FindString("language", &name), platform::StatusOk);
    EXPECT_STREQ(name, "Japanese");
    EXPECT_EQ(language->ItemAt(1)->GetMessage()->FindInt32("action", &action), platform::StatusOk);
    EXPECT_EQ(uint32_t(action), Code("LANG"));
}

TEST_F(ShippedMenus, JapaneseMenusAreTranslatedWithTheirFont) {
    ASSERT_TRUE(xcf.SetLocale("Japanese"));
    int where = -1;
    // The third argument receives the index of the locale that supplied the element. Here 1 shows
    // that the menu bar came from the Japanese locale and not from the default one at index 0.
    EXPECT_NE(xcf.FindLocalData("menubar", "main", &where), nullptr);
    EXPECT_EQ(where, 1);
    ASSERT_TRUE(xcf.LocaleAt(1)->hasFont);
    EXPECT_EQ(xcf.LocaleAt(1)->font.family, "IPAGothic");
    std::unique_ptr<platform::MenuBar> bar(xcf.CreateMenuBar("main"));
    ASSERT_TRUE(bar);
    EXPECT_EQ(Labels(bar.get()), (std::vector<std::string>{"ファイル", "オプション", "ヘルプ"}));
    EXPECT_STREQ(Xcf::FindMenuItem(bar.get(), Code("OPEN"))->Label(), "開く...");
    EXPECT_STREQ(Xcf::FindMenuItem(bar.get(), Code("SS_2"))->Label(), "スロット 2");
    EXPECT_FALSE(Xcf::FindMenuItem(bar.get(), Code("HELP"))->IsEnabled()) << "the default locale's notimpl";
    // Counterpart to HELP: an item outside the notimpl list stays enabled, so the check above does
    // not pass merely because everything is disabled.
    EXPECT_TRUE(Xcf::FindMenuItem(bar.get(), Code("ABUT"))->IsEnabled());
    // Both titles on the path are translated, so the English ones would find nothing here. The two
    // entries are then addressed by position, in the same order as in the English bar.
    platform::Menu* language = Submenu(Submenu(bar.get(), "オプション"), "言語");
    ASSERT_TRUE(language);
    EXPECT_FALSE(language->ItemAt(0)->IsMarked());
    EXPECT_TRUE(language->ItemAt(1)->IsMarked());
    // The second locale has no options, window or inputs of its own.
    EXPECT_EQ(xcf.FindChild(xcf.LocaleAt(1)->element, "options", nullptr), nullptr);
    EXPECT_EQ(xcf.FindChild(xcf.LocaleAt(1)->element, "window", nullptr), nullptr);
    EXPECT_EQ(xcf.FindChild(xcf.LocaleAt(1)->element, "inputs", nullptr), nullptr);
    // Japanese is still selected and has no window element, yet the rectangle is found. A locale
    // may therefore leave out whatever it does not change.
    EXPECT_EQ(xcf.GetWindowRect("main"), platform::Rect(64, 64, 384, 304));
}

// The second arguments, -1 and nullptr, differ from every expected value, so a fallback result
// could not pass for a setting that was really read.
TEST_F(ShippedMenus, ShippedOptionsAreTheDefaults) {
    const Xcf::OptionSet& o = xcf.Options();
    EXPECT_EQ(o.GetType("screensize", -1), 0);
    EXPECT_EQ(o.GetType("screenmode", -1), 1) << "starts in a window";
    EXPECT_EQ(o.GetType("cpuspeed", -1), 4);
    EXPECT_EQ(o.GetType("frameskip", -1), 0);
    EXPECT_EQ(o.GetType("sound", -1), 0) << "sound on";
    EXPECT_STREQ(o.GetContent("language", nullptr), "English");
    EXPECT_STREQ(o.GetContent("cdrom", nullptr), "");
    EXPECT_NE(xcf.FindLocalData("inputs", nullptr), nullptr);
}

TEST_F(ShippedMenus, PickingARadioItemUnmarksOnlyItsGroup) {
    std::unique_ptr<platform::MenuBar> bar(xcf.CreateMenuBar("main"));
    Xcf::MenuItem* one = Xcf::FindMenuItem(bar.get(), Code("Sc1x"));
    Xcf::MenuItem* two = Xcf::FindMenuItem(bar.get(), Code("Sc2x"));
    Xcf::MenuItem* window = Xcf::FindMenuItem(bar.get(), Code("Sc_W"));
    Xcf::MenuItem* open = Xcf::FindMenuItem(bar.get(), Code("OPEN"));
    // Marks one item in group 1 and one in group 2, so that the pick below has one mark to clear
    // and one to leave alone.
    one->SetMarked(true);
    window->SetMarked(true);
    // Invoke stands for the user's pick and moves the mark within the group by itself: Sc2x gains
    // it and Sc1x, also in group 1, loses it. No SetMarked call is needed.
    two->Invoke();
    EXPECT_FALSE(one->IsMarked());
    EXPECT_TRUE(two->IsMarked());
    EXPECT_TRUE(window->IsMarked()) << "another group keeps its mark";
    open->Invoke();
    EXPECT_FALSE(open->IsMarked()) << "plain items are not marked by picking";
}

TEST_F(ShippedMenus, TheLanguageSwitchKeepsTheMarks) {
    std::unique_ptr<platform::MenuBar> english(xcf.CreateMenuBar("main"));
    // One item from each of the five radio groups, so all five marks can stand together.
    const uint32_t marked[] = {Code("Sc2s"), Code("Sc_F"), Code("TC07"), Code("FS_3"), Code("SNDf")};
    for (uint32_t code : marked) Xcf::FindMenuItem(english.get(), code)->SetMarked(true);
    // The caller owns the returned status. Its size is 5 although the English entry of the
    // language list is marked too; counting that one would give 6.
    std::unique_ptr<Xcf::MenuBarStatus> status(Xcf::SaveMenuBarStatus(english.get()));
    ASSERT_EQ(status->size(), 5u);
    ASSERT_TRUE(xcf.SetLocale("Japanese"));
    // A second bar with other labels, which is why the marks are compared by action code and not
    // by text. The English bar stays alive but is not used again.
    std::unique_ptr<platform::MenuBar> japanese(xcf.CreateMenuBar("main"));
    // Loading only borrows the status. It must still be intact afterwards, because it is compared
    // once more at the end.
    Xcf::LoadMenuBarStatus(japanese.get(), status.get());
    for (uint32_t code : marked) EXPECT_TRUE(Xcf::FindMenuItem(japanese.get(), code)->IsMarked()) << std::hex << code;
    EXPECT_FALSE(Xcf::FindMenuItem(japanese.get(), Code("Sc1x"))->IsMarked());
    EXPECT_FALSE(Xcf::FindMenuItem(japanese.get(), Code("SNDt"))->IsMarked());
    std::unique_ptr<Xcf::MenuBarStatus> again(Xcf::SaveMenuBarStatus(japanese.get()));
    EXPECT_EQ(*again, *status) << "the language items are not settings items";
}

// Uses its own small document for cases the shipped one does not show, so it does the folder
// set-up and clean-up itself instead of using the fixture.
TEST(XcfMenus, DisabledSubmenuItemsShortcutsAndSeparators) {
    platform::InitToolkit();
    char name[] = "/tmp/vesk-menus-XXXXXX";
    ASSERT_NE(mkdtemp(name), nullptr);
    std::string root = name;
    // The stream is a temporary, so it is flushed and closed at the end of this statement and the
    // file is complete before Open reads it.
    std::ofstream(root + "/menus.xcf") << R"(<xconfig><locale name="en" default="true">
<menubar name="main"><menu name="Top">
  <menuitem name="Plain" action="PLAN" shortcut="xyz" />
  <menusepalator />
  <menu name="Inner"><menuitem name="Deep" action="DEEP" type="radio" group="7" /></menu>
  <unknown name="Ignored" action="IGNR" />
  <menuitem name="Long" action="ABCDEFGH" type="Radio" group="3" />
</menu></menubar>
<menubar name="other"><menu name="Else" /></menubar>
<notimpl><menuitem action="DEEP" /><menuitem action="NONE" /></notimpl>
</locale></xconfig>)";
    Xcf::SetFoldersForTesting(root + "/", root + "/");
    Xcf xcf;
    ASSERT_EQ(xcf.Open("menus"), 0);
    std::unique_ptr<platform::MenuBar> bar(xcf.CreateMenuBar("main"));
    ASSERT_TRUE(bar);
    platform::Menu* top = bar->SubmenuAt(0);
    ASSERT_TRUE(top);
    // The unknown element leaves no item and no gap, and the item after it is still built.
    EXPECT_EQ(Labels(top), (std::vector<std::string>{"Plain", "-", "Inner", "Long"}));
    uint32_t modifiers = 0;
    // Only the first character of "xyz" counts as the shortcut.
    EXPECT_EQ(Xcf::FindMenuItem(bar.get(), Code("PLAN"))->Shortcut(&modifiers), 'x');
    EXPECT_EQ(modifiers, platform::CommandKey);
    Xcf::MenuItem* deep = Xcf::FindMenuItem(bar.get(), Code("DEEP"));
    ASSERT_TRUE(deep);
    EXPECT_FALSE(deep->IsEnabled()) << "notimpl reaches into submenus";
    EXPECT_EQ(deep->RadioGroup(), 7);
    // Eight characters do not fit into 32 bits. The last four remain, E F G H, which gives
    // 0x45464748.
    Xcf::MenuItem* longer = Xcf::FindMenuItem(bar.get(), Xcf::PackAction("ABCDEFGH"));
    ASSERT_TRUE(longer);
    EXPECT_EQ(longer->ActionCode(), 0x45464748u);
    EXPECT_FALSE(longer->IsRadio()) << "\"Radio\" is not \"radio\"";
    // An unknown name yields a null pointer and not an empty bar, so callers have to test the
    // result.
    EXPECT_EQ(xcf.CreateMenuBar("missing"), nullptr);
    std::unique_ptr<platform::MenuBar> other(xcf.CreateMenuBar("other"));
    // A menu without any items still takes its place in the bar, hence the count of 1.
    ASSERT_TRUE(other);
    EXPECT_EQ(other->CountItems(), 1);
    xcf.Close();
    Xcf::SetFoldersForTesting("", "");
    std::filesystem::remove_all(root);
}
