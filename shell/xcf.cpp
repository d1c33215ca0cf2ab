// The settings document: reading, locale look-ups, options, window
// rectangles, menus built from the document, and the write-back.
#include "xcf.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <memory>

#include "PebXML_DocObject.h"
#include "PebXML_ElementNode.h"
#include "PebXML_Node.h"
#include "PebXML_Serializer.h"
#include "PebXML_Writer.h"
#include "platform/storage.h"
#include "vesk/replacefile.h"

namespace {

// Loads an XML settings document into a tree, answers look-ups from it and writes it back on
// close. Open tries the settings folder, then the application folder, parses the text and indexes
// the locale elements before it reads the options, because options, windows and menus are all
// found through FindLocalData, which searches the current locale and then the default one. The
// setters change attributes of the tree in memory, and Close saves the tree before deleting it.
// Locale entries point into that tree, so they are dropped along with it. The overrides and the
// write call declared here are shared by all Xcf objects.
std::string settingsFolderOverride;
std::string applicationFolderOverride;
Xcf::WriteCall writeCall = nullptr;

// "" when there is none; `problem` then says why.
std::string SettingsFolder(std::string* problem = nullptr) {
    // With an override in force, problem is left untouched.
    return settingsFolderOverride.empty() ? platform::SettingsDirectory(problem) : settingsFolderOverride;
}

std::string ApplicationFolder() {
    return applicationFolderOverride.empty() ? platform::ApplicationDirectory() : applicationFolderOverride;
}

// stat follows links, so a link to a regular file counts, while a folder of that name does not.
bool FileExists(const std::string& path) {
    struct stat info;
    return stat(path.c_str(), &info) == 0 && S_ISREG(info.st_mode);
}

// Null is accepted and gives null, so callers can pass the result of a look-up without testing it
// first.
const PebXML::ElementNode* AsElement(const PebXML::Node* node) {
    return node && node->GetNodeType() == PebXML::NodeElement ? static_cast<const PebXML::ElementNode*>(node)
                                                              : nullptr;
}

bool NameIs(const PebXML::ElementNode* element, const char* name) {
    const char* bytes = nullptr;
    int length = 0;
    if (!element->GetElementName(bytes, length)) return false;
    // The name comes with a length, so the lengths are compared first: this keeps memcmp within
    // both strings and stops "menu" from matching "menuitem".
    size_t wanted = std::strlen(name);
    return size_t(length) == wanted && std::memcmp(bytes, name, wanted) == 0;
}

// A number printed as "%d" from a float truncated toward zero; values
// outside the int range are held at its ends.
std::string FloatText(float value) {
    // The clamping is done in double because it holds INT_MAX exactly, and it must come before the
    // cast, since converting an out-of-range value or a NaN to int is undefined. For example, -3.7
    // becomes "-3" and 1e12 becomes "2147483647".
    double v = std::trunc(double(value));
    if (!(v == v)) v = 0;   // not a number
    if (v > double(INT_MAX)) v = double(INT_MAX);
    if (v < double(INT_MIN)) v = double(INT_MIN);
    char buffer[16];
    std::snprintf(buffer, sizeof buffer, "%d", int(v));
    return buffer;
}

bool StoreAttribute(PebXML::ElementNode* element, const char* name, const std::string& value) {
    // A null element gives false, so the result of FindChild can be handed in directly.
    return element && element->AttributeAdd(name, int(std::strlen(name)), value.data(), int(value.size()), true);
}

void Warn(const std::string& text) { std::fprintf(stderr, "BeVESK: %s\n", text.c_str()); }

// Sends the serialized document to a file it does not own. Unlike a single
// write call it keeps writing after a short write, so only a real failure
// stops it; the error number of that failure is kept.
class FileWriter : public PebXML::Writer {
public:
    explicit FileWriter(int descriptor) : fd(descriptor) {}

    bool Write(const char* data, int& length) override {
        if (fd < 0) return false;
        size_t done = 0, wanted = length > 0 ? size_t(length) : 0;
        while (done < wanted) {
            ssize_t put = writeCall ? writeCall(fd, data + done, wanted - done) : ::write(fd, data + done, wanted - done);
            // A signal interrupted the call before any byte was written, so the same range is
            // tried again.
            if (put < 0 && errno == EINTR) continue;
            if (put <= 0) {
                // A return of zero does not set errno, so EIO stands in for it; looping on instead
                // could spin forever.
                error = put < 0 ? errno : EIO;
                return false;
            }
            done += size_t(put);
        }
        return true;
    }

    int error = 0;

private:
    int fd;
};

}  // namespace

// --- OptionSet ---

Xcf::OptionSet::~OptionSet() {
    // The set owns the options that Add allocates.
    for (Option* option : options) delete option;
}

void Xcf::OptionSet::Add(const char* name, int type, const char* content) {
    options.push_back(new Option{name ? name : "", type, content ? content : ""});
}

Xcf::Option* Xcf::OptionSet::FindOption(const char* name) const {
    if (!name) return nullptr;
    // The first option of a name wins; a later duplicate stays in the list but is never reached by
    // name.
    for (Option* option : options)
        if (option->name == name) return option;
    return nullptr;
}

int Xcf::OptionSet::GetType(const char* name, int defaultType) const {
    Option* option = FindOption(name);
    return option ? option->type : defaultType;
}

const char* Xcf::OptionSet::GetContent(const char* name, const char* defaultContent) const {
    Option* option = FindOption(name);
    // The pointer refers to the option's own string, so it lasts only until that content is
    // changed or the set is destroyed.
    return option ? option->content.c_str() : defaultContent;
}

bool Xcf::OptionSet::SetType(const char* name, int type) {
    Option* option = FindOption(name);
    if (!option) return false;
    option->type = type;
    return true;
}

bool Xcf::OptionSet::SetContent(const char* name, const char* content) {
    Option* option = FindOption(name);
    if (!option) return false;
    option->content = content ? content : "";
    return true;
}

// --- MenuItem ---

Xcf::MenuItem::MenuItem(const char* label, platform::Message* message, char shortcut, uint32_t modifiers)
    : platform::MenuItem(label, message, shortcut, modifiers) {
    int32_t code = 0;
    // The code travels in the message as a signed 32-bit number, and casting it back restores the
    // same bits. Without an "action" field the member keeps its initial value.
    if (GetMessage() && GetMessage()->FindInt32("action", &code) == platform::StatusOk) action = uint32_t(code);
}

void Xcf::MenuItem::SetRadioMode(bool isRadio, int radioGroup) {
    radio = isRadio;
    group = radioGroup;
}

platform::Status Xcf::MenuItem::Invoke(platform::Message* message) {
    lock.Lock();
    if (radio) {
        if (platform::Menu* menu = GetMenu()) {
            // Every radio item of this group in the same menu is cleared, this one included, and
            // then this one is marked, so one mark remains. Submenus are not entered, so a group
            // cannot span menus.
            for (int32_t i = 0; i < menu->CountItems(); ++i) {
                auto* other = dynamic_cast<Xcf::MenuItem*>(menu->ItemAt(i));
                if (other && other->radio && other->group == group) other->SetMarked(false);
            }
        }
        SetMarked(true);
    }
    // The lock covers only the marks; it is released before the message is sent, so whatever the
    // invocation triggers does not run under it.
    lock.Unlock();
    return platform::MenuItem::Invoke(message);
}

// --- Xcf ---

Xcf::Xcf() = default;

Xcf::~Xcf() { Close(); }

int Xcf::Open(const char* name) {
    // An open document is saved and freed first, while documentName still holds its name.
    Close();
    openFailure.clear();
    openAdvice.clear();
    documentName = name ? name : "";
    // Whatever goes wrong, the file is only read: a document that did not
    // open is never written back (Close saves only an open document).
    // Without a settings folder there is no own copy to look for (and the
    // current folder is not one).
    const std::string own = SettingsFolder();
    // Folder and name are simply joined, so every folder string, overrides included, has to end
    // with a path separator.
    std::string path = own + documentName + ".xcf";
    if (own.empty() || !FileExists(path)) {
        path = ApplicationFolder() + documentName + ".xcf";
        if (!FileExists(path)) {
            Refuse("", "no " + documentName + ".xcf in " + SettingsFolder() + " nor in " + ApplicationFolder());
            return -1;
        }
    }
    int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
        int error = errno;
        Refuse(path, std::strerror(error));
        // The result is 0 on success, the system's error number when the file exists but cannot be
        // opened, and -1 for the other failures.
        return error ? error : -1;
    }
    struct stat info;
    // The parser takes the length as an int, so a larger file has to be refused before the cast
    // further down.
    if (fstat(fd, &info) != 0 || info.st_size < 0 || info.st_size > INT_MAX) {
        ::close(fd);
        Refuse(path, "too large to be read");
        return -1;
    }
    size_t size = size_t(info.st_size);
    // The nothrow form returns null when memory runs out, which lets the failure be reported
    // through Refuse like the others.
    std::unique_ptr<char[]> buffer(new (std::nothrow) char[size ? size : 1]);
    if (!buffer) {
        ::close(fd);
        Refuse(path, "out of memory");
        return -1;
    }
    size_t got = 0;
    int readError = 0;
    // A read may return fewer bytes than asked for, so the loop goes on until the size is reached.
    // Zero means that the file shrank after fstat; readError then stays 0 and the message says so.
    while (got < size) {
        ssize_t n = ::read(fd, buffer.get() + got, size - got);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) readError = errno;
        if (n <= 0) break;
        got += size_t(n);
    }
    ::close(fd);
    if (got < size) {
        Refuse(path, readError ? std::strerror(readError) : "shorter than its size");
        return -1;
    }

    if (size == 0) {
        Refuse(path, "empty");
        return -1;
    }
    // The whole document or nothing: one that ends inside an element (cut
    // short by a full disc or a crash) would lose its tail, a language's
    // menus or a pad's keys, for good once it is saved back.
    PebXML::DocObject builder;
    root = builder.ConstructWhole(buffer.get(), int(size));
    buffer.reset();
    if (!root) {
        const int code = builder.FailureCode();
        std::string why = "not a document the parser reads: error " + std::to_string(code) + " at byte " +
                          std::to_string(builder.FailureOffset());
        if (*PebXML::ErrorCodeText(code)) why += std::string(" (") + PebXML::ErrorCodeText(code) + ")";
        Refuse(path, why);
        return -1;
    }
    configuration = FindChild(root, "xconfig", nullptr);
    if (!configuration) {
        delete root;
        // Close takes a non-null root for an open document, so leaving the pointer set would cause
        // a write-back and a second delete.
        root = nullptr;
        Refuse(path, "no xconfig element");
        return -1;
    }
    // The locales must be indexed first, because ReadOptions finds its element through the current
    // and default locale.
    FindLocale();
    ReadOptions();
    return 0;
}

// Why the file at `path` ("" when none was found) did not open, and what to
// do about it.
void Xcf::Refuse(const std::string& path, const std::string& why) {
    openFailure = path.empty() ? why : path + ": " + why;
    const std::string shipped = ApplicationFolder() + documentName + ".xcf";
    // The shipped copy counts as a way out only when it is a different file from the one that
    // failed; otherwise the advice would be to move away the very file needed.
    const bool haveShipped = path != shipped && FileExists(shipped);
    if (path.empty())
        openAdvice = "The program's shipped settings " + shipped + " are missing: install the program again.";
    else if (path == shipped)
        openAdvice = "The program's shipped settings " + shipped + " do not open: install the program again.";
    else if (haveShipped)
        openAdvice = "Move " + path + " away (rename or delete it): the program then starts from its shipped settings.";
    else
        openAdvice = "Move " + path + " away (rename or delete it) and install the program again: its shipped settings " +
                     shipped + " are missing.";
}

void Xcf::ReadOptions() {
    PebXML::ElementNode* set = FindLocalData("options", nullptr);
    if (!set) return;
    for (const PebXML::Node* child = set->GetFirstChildNode(); child; child = child->GetNextSiblingNode()) {
        const PebXML::ElementNode* element = AsElement(child);
        if (!element) continue;
        // The element's own name is the option's name: <volume type="1" content="80"/> becomes
        // option "volume" with type 1 and content "80". An absent type reads as 0 and an absent
        // content as the empty string.
        options.Add(GetElementName(element).c_str(), ParseNumber(FindElementAttribute(element, "type")),
                    FindElementAttribute(element, "content").c_str());
    }
}

int Xcf::Close() {
    if (!root) return 0;
    // Saving needs both the tree and documentName, so it comes before either is dropped. A failed
    // save does not stop the close; its reason stays in saveFailure.
    SaveDocument();
    delete root;
    root = nullptr;
    configuration = nullptr;
    FreeLocales();
    documentName.clear();
    return 0;
}

// Writes the whole document into a new file that replaces the settings file
// only once every byte was written (vesk/replacefile.h: a link is followed
// and stays a link, the old file's mode is kept, a killed program leaves no
// temporary file), so a failed save keeps the previous settings. What is
// written is first read back: unless it parses to the very tree in memory,
// the old file is kept, so a save never leaves a document the next start
// would refuse.
bool Xcf::SaveDocument() {
    saveFailure.clear();
    // Every failure is said on standard error and kept for the quit's alert.
    const auto fail = [this](const std::string& what) {
        saveFailure = what;
        Warn("can not save settings: " + what);
        return false;
    };
    std::string problem;
    std::string folder = SettingsFolder(&problem);
    if (folder.empty()) {
        Warn("can not save settings: " + problem);
        saveFailure = "settings: " + problem;   // no path to start the line with
        return false;
    }
    // The target is always the settings folder, even when Open read the application folder's copy.
    // The first save therefore creates the user's own file, which later starts find first.
    std::string path = folder + documentName + ".xcf";
    std::string text;
    if (!PebXML::DocObject::SerializeChecked(root, text))
        return fail(path + ": the document can not be written so that it reads back the same (the previous file is kept)");
    vesk::ReplacementFile file;
    int fd = file.Open(path);
    if (fd < 0) return fail(path + ": " + std::strerror(errno) + " (the previous file is kept)");
    FileWriter writer(fd);
    int length = int(text.size());
    if (!writer.Write(text.data(), length)) {
        file.Abort();
        // The writer's stored error is used rather than errno, which Abort may have changed in the
        // meantime.
        return fail(path + ": " + std::strerror(writer.error != 0 ? writer.error : EIO) + " (the previous file is kept)");
    }
    if (file.Commit() != 0) return fail(path + ": " + std::strerror(errno) + " (the previous file is kept)");
    return true;
}

void Xcf::FreeLocales() {
    // Only the entries are deleted here; the elements they point to belong to the document tree.
    for (LocaleEntry* entry : locales) delete entry;
    locales.clear();
    defaultLocale = currentLocale = -1;
    defaultLocaleName.clear();
    currentLocaleName.clear();
}

bool Xcf::FindLocale() {
    FreeLocales();
    if (!configuration) return true;
    for (PebXML::Node* child = configuration->GetFirstChildNode(); child; child = child->GetNextSiblingNode()) {
        auto* element = child->GetNodeType() == PebXML::NodeElement ? static_cast<PebXML::ElementNode*>(child) : nullptr;
        if (!element || !NameIs(element, "locale")) continue;
        auto* entry = new LocaleEntry;
        entry->name = FindElementAttribute(element, "name");
        entry->isDefault = FindElementAttribute(element, "default") == "true";
        entry->element = element;
        std::string font = FindElementAttribute(element, "font");
        entry->hasFont = !font.empty();
        entry->font.family = font;
        locales.push_back(entry);
        // When several locales are marked as default, the last one wins: with "en" and "de" marked
        // at positions 0 and 2, defaultLocale ends as 2. When none is marked it stays -1, and
        // FindLocalData finds nothing until SetLocale picks a locale.
        if (entry->isDefault) {
            defaultLocale = int(locales.size()) - 1;
            defaultLocaleName = entry->name;
        }
    }
    currentLocale = defaultLocale;
    currentLocaleName = defaultLocaleName;
    return true;
}

bool Xcf::SetLocale(const char* name) {
    // Null goes back to the default locale. An unknown name returns false and leaves the current
    // choice as it was.
    if (!name) {
        currentLocale = defaultLocale;
        currentLocaleName = defaultLocaleName;
        return true;
    }
    for (size_t i = 0; i < locales.size(); ++i) {
        if (locales[i]->name == name) {
            currentLocale = int(i);
            currentLocaleName = locales[i]->name;
            return true;
        }
    }
    return false;
}

const char* Xcf::GetCurrentLocale() const { return currentLocaleName.c_str(); }
const char* Xcf::GetDefaultLocale() const { return defaultLocaleName.c_str(); }

// Looks at direct children only and returns the first match. A null name accepts any element of
// that kind; otherwise the "name" attribute must be equal, and an absent attribute compares as the
// empty string. A null parent gives null, so look-ups can be chained.
PebXML::ElementNode* Xcf::FindChild(const PebXML::Node* parent, const char* element, const char* name) {
    if (!parent || !element) return nullptr;
    for (PebXML::Node* child = parent->GetFirstChildNode(); child; child = child->GetNextSiblingNode()) {
        if (child->GetNodeType() != PebXML::NodeElement) continue;
        auto* e = static_cast<PebXML::ElementNode*>(child);
        if (!NameIs(e, element)) continue;
        if (name && FindElementAttribute(e, "name") != name) continue;
        return e;
    }
    return nullptr;
}

PebXML::ElementNode* Xcf::FindLocalData(const char* element, const char* name, int* localeOut) const {
    int searched = -1;
    PebXML::ElementNode* found = nullptr;
    if (currentLocale >= 0) {
        searched = currentLocale;
        found = FindChild(locales[size_t(currentLocale)]->element, element, name);
    }
    // The fallback works for each request, not for the whole locale: if "ja" is current and has a
    // menu bar but no window "main", the menu bar comes from "ja" and the window from the default
    // locale.
    if (!found && defaultLocale >= 0) {
        searched = defaultLocale;
        found = FindChild(locales[size_t(defaultLocale)]->element, element, name);
    }
    // This is the last locale searched, even when nothing was found, and -1 when there was none to
    // search.
    if (localeOut) *localeOut = searched;
    return found;
}

std::string Xcf::FindElementAttribute(const PebXML::Node* node, const char* attribute) {
    const PebXML::ElementNode* element = AsElement(node);
    if (!element || !attribute) return {};
    const char* value = nullptr;
    int length = 0;
    // An absent attribute and an empty one both give the empty string, so callers cannot tell them
    // apart.
    if (!element->NameSearch(attribute, int(std::strlen(attribute)), value, length) || !value || length <= 0) return {};
    return std::string(value, size_t(length));
}

std::string Xcf::GetElementName(const PebXML::Node* node) {
    const PebXML::ElementNode* element = AsElement(node);
    const char* bytes = nullptr;
    int length = 0;
    if (!element || !element->GetElementName(bytes, length) || length <= 0) return {};
    return std::string(bytes, size_t(length));
}

platform::Rect Xcf::GetWindowRect(const char* name) const {
    platform::Rect rect(0, 0, 0, 0);
    PebXML::ElementNode* window = FindLocalData("window", name);
    PebXML::ElementNode* position = FindChild(window, "position", nullptr);
    PebXML::ElementNode* size = FindChild(window, "size", nullptr);
    // Both parts are required; with one absent the result is the all-zero rectangle.
    if (position && size) {
        float x = float(ParseNumber(FindElementAttribute(position, "x")));
        float y = float(ParseNumber(FindElementAttribute(position, "y")));
        float w = float(ParseNumber(FindElementAttribute(size, "width")));
        float h = float(ParseNumber(FindElementAttribute(size, "height")));
        // The document stores width and height, while the rectangle holds edges: x 100, y 50,
        // width 640 and height 480 give right 740 and bottom 530.
        rect = platform::Rect(x, y, x + w, y + h);
    }
    return rect;
}

bool Xcf::SetWindowRect(const char* name, platform::Rect frame) {
    PebXML::ElementNode* window = FindLocalData("window", name);
    PebXML::ElementNode* position = FindChild(window, "position", nullptr);
    PebXML::ElementNode* size = FindChild(window, "size", nullptr);
    // Checked before the first store, so an incomplete window entry is not left half updated.
    if (!position || !size) return false;
    bool ok = StoreAttribute(position, "x", FloatText(frame.left));
    // The call stands to the left of "&& ok" so that it still runs after an earlier failure; each
    // of the four values is attempted and one failure makes the result false.
    ok = StoreAttribute(position, "y", FloatText(frame.top)) && ok;
    ok = StoreAttribute(size, "width", FloatText(frame.right - frame.left)) && ok;
    ok = StoreAttribute(size, "height", FloatText(frame.bottom - frame.top)) && ok;
    return ok;
}

bool Xcf::SetOptType(const char* name, int type) {
    // An option that was not read from the document is refused here, so the setter never adds new
    // ones.
    if (!options.SetType(name, type)) return false;
    // Inside the options element an option is found by its tag name, just as ReadOptions took it.
    PebXML::ElementNode* option = FindChild(FindLocalData("options", nullptr), name, nullptr);
    char text[16];
    std::snprintf(text, sizeof text, "%d", type);
    return StoreAttribute(option, "type", text);
}

bool Xcf::SetOptContent(const char* name, const char* content) {
    // A value the document could not hold as written ('"' or '>') would
    // make the saved file unreadable: refused, nothing changes.
    const char* value = content ? content : "";
    if (!PebXML::Serializer::CanWriteAttributeValue(value, int(std::strlen(value)))) {
        Warn(std::string("option ") + (name ? name : "") + " not changed: its value holds '\"' or '>'");
        return false;
    }
    if (!options.SetContent(name, content)) return false;
    PebXML::ElementNode* option = FindChild(FindLocalData("options", nullptr), name, nullptr);
    return StoreAttribute(option, "content", content ? content : "");
}

platform::MenuBar* Xcf::CreateMenuBar(const char* name) {
    int where = -1;
    PebXML::ElementNode* element = FindLocalData("menubar", name, &where);
    if (!element) return nullptr;
    auto* bar = new platform::MenuBar(platform::Rect(0, 0, 0, 0), name ? name : "");
    const platform::Font* font = nullptr;
    // The font comes from the locale that supplied the menu bar, which may be the default one
    // rather than the current one. It is passed down so that all submenus use it too.
    if (where >= 0 && locales[size_t(where)]->hasFont) {
        font = &locales[size_t(where)]->font;
        bar->SetFont(*font);
    }
    for (const PebXML::Node* child = element->GetFirstChildNode(); child; child = child->GetNextSiblingNode()) {
        const PebXML::ElementNode* e = AsElement(child);
        if (e && NameIs(e, "menu")) bar->AddItem(CreateMenu(e, font));
    }
    // This runs after the menus are attached, since FindMenuItem searches the finished bar. Each
    // listed action disables the first item that carries its code.
    PebXML::ElementNode* disabled = FindLocalData("notimpl", nullptr);
    if (disabled) {
        for (const PebXML::Node* child = disabled->GetFirstChildNode(); child; child = child->GetNextSiblingNode()) {
            const PebXML::ElementNode* e = AsElement(child);
            if (!e || !NameIs(e, "menuitem")) continue;
            if (MenuItem* item = FindMenuItem(bar, PackAction(FindElementAttribute(e, "action"))))
                item->SetEnabled(false);
        }
    }
    return bar;
}

platform::Menu* Xcf::CreateMenu(const PebXML::Node* node, const platform::Font* font) {
    auto* menu = new platform::Menu(FindElementAttribute(node, "name").c_str());
    if (font) menu->SetFont(*font);
    const PebXML::ElementNode* parent = AsElement(node);
    if (!parent) return menu;
    for (const PebXML::Node* child = parent->GetFirstChildNode(); child; child = child->GetNextSiblingNode()) {
        const PebXML::ElementNode* e = AsElement(child);
        if (!e) continue;
        // Read for every element, but used only by the menuitem and menulanguage branches.
        uint32_t code = PackAction(FindElementAttribute(e, "action"));
        if (NameIs(e, "menu")) {
            menu->AddItem(CreateMenu(e, font));
        } else if (NameIs(e, "menuitem")) {
            auto* message = new platform::Message(MenuMessage);
            message->AddInt32("action", int32_t(code));
            auto* item = new MenuItem(FindElementAttribute(e, "name").c_str(), message);
            // Items sharing a group number within one menu exclude each other; an absent group
            // reads as 0.
            if (FindElementAttribute(e, "type") == "radio")
                item->SetRadioMode(true, ParseNumber(FindElementAttribute(e, "group")));
            std::string shortcut = FindElementAttribute(e, "shortcut");
            // Only the first byte of the attribute is used.
            if (!shortcut.empty()) item->SetShortcut(shortcut[0], platform::CommandKey);
            menu->AddItem(item);
        } else if (NameIs(e, "menusepalator")) {   // spelled as the document names it
            menu->AddSeparatorItem();
        } else if (NameIs(e, "menulanguage")) {
            // One item is made for each locale. They all carry the same action code, so the
            // receiver tells them apart by the "language" string.
            for (size_t i = 0; i < locales.size(); ++i) {
                auto* message = new platform::Message(MenuMessage);
                message->AddInt32("action", int32_t(code));
                message->AddString("language", locales[i]->name);
                // These are plain platform items, so the casts to Xcf::MenuItem in FindMenuItem
                // and the status functions skip them; the mark comes from currentLocale each time
                // the menu is built.
                auto* item = new platform::MenuItem(locales[i]->name.c_str(), message);
                item->SetMarked(int(i) == currentLocale);
                menu->AddItem(item);
            }
        }
    }
    return menu;
}

// Searches depth first in menu order, checking an item before its submenu, so the first of several
// items with the same code is returned.
Xcf::MenuItem* Xcf::FindMenuItem(const platform::Menu* menu, uint32_t code) {
    if (!menu) return nullptr;
    for (int32_t i = 0; i < menu->CountItems(); ++i) {
        platform::MenuItem* item = menu->ItemAt(i);
        auto* ours = dynamic_cast<MenuItem*>(item);
        if (ours && ours->ActionCode() == code) return ours;
        if (item->Submenu())
            if (MenuItem* found = FindMenuItem(item->Submenu(), code)) return found;
    }
    return nullptr;
}

static void CollectMarked(const platform::Menu* menu, Xcf::MenuBarStatus* status) {
    for (int32_t i = 0; i < menu->CountItems(); ++i) {
        platform::MenuItem* item = menu->ItemAt(i);
        auto* ours = dynamic_cast<Xcf::MenuItem*>(item);
        // Only the codes of marked items are recorded, not their positions, so the list can be
        // applied to a bar built anew, for example in another language.
        if (ours && ours->IsMarked()) status->push_back(ours->ActionCode());
        if (item->Submenu()) CollectMarked(item->Submenu(), status);
    }
}

Xcf::MenuBarStatus* Xcf::SaveMenuBarStatus(const platform::Menu* bar) {
    // The caller owns the returned list and must delete it. A null bar gives an empty list, not
    // null.
    auto* status = new MenuBarStatus;
    if (bar) CollectMarked(bar, status);
    return status;
}

void Xcf::LoadMenuBarStatus(platform::Menu* bar, const MenuBarStatus* status) {
    if (!bar || !status) return;
    for (int32_t i = 0; i < bar->CountItems(); ++i) {
        platform::MenuItem* item = bar->ItemAt(i);
        auto* ours = dynamic_cast<MenuItem*>(item);
        if (ours)
            for (uint32_t code : *status)
                if (code == ours->ActionCode()) ours->SetMarked(true);
        if (item->Submenu()) LoadMenuBarStatus(item->Submenu(), status);
    }
}

uint32_t Xcf::PackAction(const std::string& text) {
    uint32_t code = 0;
    // Each character shifts the code up by one byte: "AB" gives 65 * 256 + 66 = 16706. The empty
    // text gives 0, and beyond four characters the earliest are shifted out. Bytes from 0x80 up
    // are added as negative numbers and borrow from the byte above, so 0x41 0xFF packs to 0x40FF;
    // codes compared with this result must be formed the same way.
    for (char c : text) code = code * 256u + uint32_t(int32_t(static_cast<signed char>(c)));
    return code;
}

// Reads optional blanks, one sign and digits, then stops at the first other character: " -12px"
// gives -12, and text without digits gives 0.
int Xcf::ParseNumber(const std::string& text) {
    size_t i = 0;
    while (i < text.size() && (text[i] == ' ' || text[i] == '\t' || text[i] == '\r' || text[i] == '\n')) ++i;
    bool negative = false;
    if (i < text.size() && (text[i] == '+' || text[i] == '-')) negative = text[i++] == '-';
    long long value = 0;
    for (; i < text.size() && text[i] >= '0' && text[i] <= '9'; ++i) {
        value = value * 10 + (text[i] - '0');
        // The limit is one above INT_MAX because the sign is applied later: "-2147483648" must
        // still reach INT_MIN, while the same digits without the sign are cut to INT_MAX below.
        if (value > 1LL + INT_MAX) value = 1LL + INT_MAX;   // saturates; stays small enough to keep multiplying
    }
    if (negative) value = -value;
    if (value > INT_MAX) return INT_MAX;
    if (value < INT_MIN) return INT_MIN;
    return int(value);
}

// An empty string lifts the override, and the platform's folder is used again.
void Xcf::SetFoldersForTesting(const std::string& settingsFolder, const std::string& applicationFolder) {
    settingsFolderOverride = settingsFolder;
    applicationFolderOverride = applicationFolder;
}

// Null brings back the system's own write.
void Xcf::SetWriteCallForTesting(WriteCall call) { writeCall = call; }
