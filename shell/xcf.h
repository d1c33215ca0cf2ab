// The settings document "vesk.xcf": per locale (language) the named options,
// window rectangles, the menu bar with its menus and items, the items to
// disable and the input bindings. Read into a document tree, looked up in
// the current locale with a fall-back to the default locale, turned into
// menu bars, changed in place and written back when closed.
//
// Document layout (names exact and case-sensitive):
//   xconfig
//     locale name= default="true" font=
//       options / <option name> type= content=
//       window name= / position x= y= , size width= height=
//       menubar name= / menu name= / menu | menuitem | menusepalator | menulanguage
//         menuitem name= action= type="radio" group= shortcut=
//       notimpl / menuitem action=
//       inputs (read by BeInput)
//
// Threads: the UI thread only (start-up, menu commands, shutdown).
#pragma once

#include <cstdint>
#include <string>
#include <sys/types.h>
#include <vector>

#include "platform/base.h"
#include "platform/locker.h"
#include "platform/menu.h"
#include "platform/message.h"

namespace PebXML {
class Node;
class ElementNode;
}  // namespace PebXML

class Xcf {
public:
    // The message code every menu item built from the document sends; its
    // int32 field "action" holds the item's action code.
    static constexpr uint32_t MenuMessage = platform::FourCC("xCMn");

    struct LocaleEntry {
        std::string name;
        bool isDefault = false;
        PebXML::ElementNode* element = nullptr;
        bool hasFont = false;        // the "font" attribute was not empty
        platform::Font font;
    };

    struct Option {
        std::string name;
        int type = 0;
        std::string content;
    };

    class OptionSet {
    public:
        OptionSet() = default;
        virtual ~OptionSet();
        OptionSet(const OptionSet&) = delete;
        OptionSet& operator=(const OptionSet&) = delete;

        void Add(const char* name, int type, const char* content);
        Option* FindOption(const char* name) const;
        int GetType(const char* name, int defaultType) const;
        // The option's content ("" for an empty one), or `defaultContent`
        // when the option is missing. Valid until the option set changes.
        const char* GetContent(const char* name, const char* defaultContent) const;
        bool SetType(const char* name, int type);
        bool SetContent(const char* name, const char* content);
        int CountOptions() const { return int(options.size()); }
        const Option* OptionAt(int index) const { return options[size_t(index)]; }

    private:
        std::vector<Option*> options;
    };

    // A menu item built from a "menuitem" element. Picking it (Invoke) first
    // does the radio handling: a radio item unmarks every radio item of the
    // same group in its menu and marks itself; then the message is posted.
    class MenuItem : public platform::MenuItem {
    public:
        MenuItem(const char* label, platform::Message* message, char shortcut = 0, uint32_t modifiers = 0);
        platform::Status Invoke(platform::Message* message = nullptr) override;
        void SetRadioMode(bool radio, int group);
        bool IsRadio() const { return radio; }
        int RadioGroup() const { return group; }
        uint32_t ActionCode() const { return action; }

    private:
        int group = -1;
        bool radio = false;
        uint32_t action = 0;
        platform::Locker lock;
    };

    // The action codes of marked items, carried across a menu rebuild.
    using MenuBarStatus = std::vector<uint32_t>;

    Xcf();
    ~Xcf();   // closes (writing back) when still open
    Xcf(const Xcf&) = delete;
    Xcf& operator=(const Xcf&) = delete;

    // Reads name + ".xcf" from the settings folder, else from the
    // application's folder. 0, or -1 / an error number; the file is never
    // changed when it does not open.
    [[nodiscard]] int Open(const char* name);
    // Why the last Open failed: the file and the reason (for a document the
    // parser refused, its error code and the byte offset). "" after success.
    const std::string& OpenFailure() const { return openFailure; }
    // What to do about it, for the person at the screen: which file to move
    // away so that the program starts from its shipped settings (or that
    // those are missing or damaged). "" after success.
    const std::string& OpenAdvice() const { return openAdvice; }
    // Writes the document back into the settings folder (a new file that
    // replaces the old one only when all of it was written, through a link
    // to wherever it points, keeping its mode; otherwise the old file stays
    // and a warning goes to standard error) and frees the tree and the
    // locales. The options stay. 0.
    int Close();
    // Why the last Close could not write the document, as "PATH: REASON
    // (the previous file is kept)" ("settings: REASON" when there is no
    // settings folder to name); "" when it was written.
    const std::string& SaveFailure() const { return saveFailure; }
    bool IsOpen() const { return root != nullptr; }

    bool FindLocale();
    // nullptr: the default locale. A name no locale has: false, no change.
    bool SetLocale(const char* name);
    const char* GetCurrentLocale() const;    // "" when none
    const char* GetDefaultLocale() const;
    int CountLocales() const { return int(locales.size()); }
    const LocaleEntry* LocaleAt(int index) const { return locales[size_t(index)]; }
    int CurrentLocaleIndex() const { return currentLocale; }
    int DefaultLocaleIndex() const { return defaultLocale; }

    // The first child element of `parent` named `element` whose "name"
    // attribute equals `name` (any when nullptr).
    static PebXML::ElementNode* FindChild(const PebXML::Node* parent, const char* element, const char* name);
    // FindChild in the current locale's element, else in the default one's;
    // *localeOut = index of the locale searched last (-1 when none).
    PebXML::ElementNode* FindLocalData(const char* element, const char* name, int* localeOut = nullptr) const;
    // An attribute's value ("" when missing), an element's name.
    static std::string FindElementAttribute(const PebXML::Node* element, const char* attribute);
    static std::string GetElementName(const PebXML::Node* element);

    // (x, y, x + width, y + height); (0, 0, 0, 0) when not stored.
    platform::Rect GetWindowRect(const char* name) const;
    // Stores left, top, width and height (truncated toward zero) into the
    // existing elements; false when one is missing.
    bool SetWindowRect(const char* name, platform::Rect frame);

    const OptionSet& Options() const { return options; }
    bool SetOptType(const char* name, int type);
    // False, and nothing changes, also for a text the document cannot hold
    // as written (a '"' or '>'), with a warning on standard error.
    bool SetOptContent(const char* name, const char* content);

    // A new menu bar for `menubar` element `name` (nullptr when none), with
    // its items disabled as the "notimpl" element lists. UI thread.
    platform::MenuBar* CreateMenuBar(const char* name);
    platform::Menu* CreateMenu(const PebXML::Node* element, const platform::Font* font);

    // Depth-first through items and submenus.
    static MenuItem* FindMenuItem(const platform::Menu* menu, uint32_t code);
    static MenuBarStatus* SaveMenuBarStatus(const platform::Menu* bar);
    static void LoadMenuBarStatus(platform::Menu* bar, const MenuBarStatus* status);

    // Four or more characters packed big-endian into 32 bits (code = code
    // x 256 + byte, bytes signed, wrapping): "SS_1" = 0x53535F31; 0 for "".
    static uint32_t PackAction(const std::string& text);
    // A decimal number as the document holds it: optional blanks and sign,
    // digits; saturated to the int range; 0 when there are no digits.
    static int ParseNumber(const std::string& text);

    // Test seams: the folders searched (each with a trailing '/'; "" puts
    // the platform's folder back) and the write call used by Close.
    static void SetFoldersForTesting(const std::string& settingsFolder, const std::string& applicationFolder);
    // The document tree while open (nullptr when not), for tests.
    PebXML::Node* DocumentForTesting() const { return root; }
    using WriteCall = ssize_t (*)(int fd, const void* data, size_t length);
    static void SetWriteCallForTesting(WriteCall call);

private:
    void FreeLocales();
    void ReadOptions();
    void Refuse(const std::string& path, const std::string& why);
    bool SaveDocument();

    PebXML::Node* root = nullptr;
    PebXML::ElementNode* configuration = nullptr;
    std::vector<LocaleEntry*> locales;
    int defaultLocale = -1;
    int currentLocale = -1;
    std::string defaultLocaleName;
    std::string currentLocaleName;
    std::string documentName;
    std::string openFailure;
    std::string openAdvice;
    std::string saveFailure;
    OptionSet options;
};
