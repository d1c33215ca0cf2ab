// The keyboard snapshot with its key-code table, and joysticks over SDL2.
#include "platform/input.h"

#include <SDL.h>
#include <Qt>

#include <algorithm>
#include <array>
#include <cstdlib>
#include <mutex>
#include <vector>

#include "internal.h"

namespace platform {
namespace {

// Linux input-event key code -> key code, 0 for keys that have none.
constexpr std::array<uint8_t, 256> MakeLinuxTable() {
    // The braces zero the whole array, so a code that no line below sets reads as 0, the value for
    // no key.
    std::array<uint8_t, 256> t{};
    t[1] = KeyEscape;
    // Both numberings must run in step here: Linux codes 59 to 68 are F1 to F10, and KeyF1 to
    // KeyF1 + 9 have to be consecutive. F11 and F12 lie apart at 87 and 88, so they are set
    // singly.
    for (int i = 0; i < 10; ++i) t[size_t(59 + i)] = uint8_t(KeyF1 + i);   // F1-F10
    t[87] = 0x0C;                       // F11
    t[88] = KeyF12;
    t[99] = KeyPrint;                   // SysRq / Print
    t[70] = KeyScrollLock;
    t[119] = KeyPause;
    t[41] = KeyGrave;
    // Linux code 2 is the 1 key and 11 is the 0 key: i = 9 stores Key1 + 9, so the code for 0 has
    // to follow the one for 9.
    for (int i = 0; i < 10; ++i) t[size_t(2 + i)] = uint8_t(Key1 + i);       // 1-9, 0
    t[12] = KeyMinus;
    t[13] = KeyEqual;
    t[14] = KeyBackspace;
    t[110] = KeyInsert;
    t[102] = KeyHome;
    t[104] = KeyPageUp;
    t[69] = KeyNumLock;
    t[98] = KeyPadSlash;
    t[55] = KeyPadAsterisk;
    t[74] = KeyPadMinus;
    t[15] = KeyTab;
    // Letters run in keyboard order, not alphabetical order: code 17 is W, and so must KeyQ + 1
    // be.
    for (int i = 0; i < 10; ++i) t[size_t(16 + i)] = uint8_t(KeyQ + i);      // Q-P
    t[26] = KeyLeftBracket;
    t[27] = KeyRightBracket;
    t[43] = KeyBackslash;
    t[111] = KeyDelete;
    t[107] = KeyEnd;
    t[109] = KeyPageDown;
    t[71] = KeyPad7;
    t[72] = KeyPad8;
    t[73] = KeyPad9;
    t[78] = KeyPadPlus;
    t[58] = KeyCapsLock;
    for (int i = 0; i < 9; ++i) t[size_t(30 + i)] = uint8_t(KeyA + i);       // A-L
    t[39] = KeySemicolon;
    t[40] = KeyApostrophe;
    t[28] = KeyEnter;
    t[75] = KeyPad4;
    t[76] = KeyPad5;
    t[77] = KeyPad6;
    t[42] = KeyLeftShift;
    for (int i = 0; i < 7; ++i) t[size_t(44 + i)] = uint8_t(KeyZ + i);       // Z-M
    t[51] = KeyComma;
    t[52] = KeyPeriod;
    t[53] = KeySlash;
    t[54] = KeyRightShift;
    t[103] = KeyUp;
    t[79] = KeyPad1;
    t[80] = KeyPad2;
    t[81] = KeyPad3;
    t[96] = KeyPadEnter;
    t[29] = KeyLeftControl;
    t[56] = KeyLeftAlt;
    t[57] = KeySpace;
    t[100] = KeyRightAlt;
    t[97] = KeyRightControl;
    t[105] = KeyLeft;
    t[108] = KeyDown;
    t[106] = KeyRight;
    t[82] = KeyPad0;
    t[83] = KeyPadPeriod;
    t[125] = KeyLeftMeta;
    t[126] = KeyRightMeta;
    t[127] = KeyMenu;
    t[86] = KeyLess;
    return t;
}

constexpr std::array<uint8_t, 256> LinuxTable = MakeLinuxTable();
// Pins a few entries at compile time: Linux 30 (A) must give 0x3C, 28 (Enter) 0x47 and 57 (Space)
// 0x5E, so a slip in one of them stops the build.
static_assert(LinuxTable[30] == 0x3C && LinuxTable[28] == 0x47 && LinuxTable[57] == 0x5E);
static_assert(LinuxTable[105] == 0x61 && LinuxTable[108] == 0x62 && LinuxTable[106] == 0x63);

// Toolkit keys for backends that give no scan code (the offscreen one).
uint8_t KeyFromToolkit(int key) {
    if (key >= Qt::Key_A && key <= Qt::Key_Z) {
        static constexpr char Row1[] = "QWERTYUIOP", Row2[] = "ASDFGHJKL", Row3[] = "ZXCVBNM";
        // Qt numbers letters alphabetically while the key codes follow the rows, hence the search
        // by character. For S the first row has no match, then Row2[1] does, which gives KeyA + 1.
        char c = char('A' + (key - Qt::Key_A));
        for (int i = 0; Row1[i]; ++i)
            if (Row1[i] == c) return uint8_t(KeyQ + i);
        for (int i = 0; Row2[i]; ++i)
            if (Row2[i] == c) return uint8_t(KeyA + i);
        for (int i = 0; Row3[i]; ++i)
            if (Row3[i] == c) return uint8_t(KeyZ + i);
    }
    // Qt places 0 before 1 but the key codes place it after 9, so 0 can not join this range and
    // has its own case below.
    if (key >= Qt::Key_1 && key <= Qt::Key_9) return uint8_t(Key1 + (key - Qt::Key_1));
    if (key >= Qt::Key_F1 && key <= Qt::Key_F12) return uint8_t(KeyF1 + (key - Qt::Key_F1));
    switch (key) {
    case Qt::Key_0: return Key0;
    case Qt::Key_Escape: return KeyEscape;
    case Qt::Key_Return: return KeyEnter;
    case Qt::Key_Enter: return KeyPadEnter;
    case Qt::Key_Space: return KeySpace;
    case Qt::Key_Tab: return KeyTab;
    case Qt::Key_Backspace: return KeyBackspace;
    case Qt::Key_Up: return KeyUp;
    case Qt::Key_Down: return KeyDown;
    case Qt::Key_Left: return KeyLeft;
    case Qt::Key_Right: return KeyRight;
    // Qt's key value does not tell the left modifier from the right one, so this path reports the
    // left.
    case Qt::Key_Shift: return KeyLeftShift;
    case Qt::Key_Control: return KeyLeftControl;
    case Qt::Key_Alt: return KeyLeftAlt;
    case Qt::Key_Insert: return KeyInsert;
    case Qt::Key_Delete: return KeyDelete;
    case Qt::Key_Home: return KeyHome;
    case Qt::Key_End: return KeyEnd;
    case Qt::Key_PageUp: return KeyPageUp;
    case Qt::Key_PageDown: return KeyPageDown;
    default: return 0;
    }
}

// Guards the key bits together with the modifiers derived from them, so that GetKeyInfo copies a
// pair that agrees.
std::mutex keysMutex;
KeyInfo keys;

}  // namespace

uint8_t KeyCodeFromLinux(uint32_t linuxCode) { return linuxCode < LinuxTable.size() ? LinuxTable[linuxCode] : 0; }

void SetKeyState(uint8_t keyCode, bool down) {
    // 0 stands for no key, and codes from 128 up would land past byte 15 of the bit map. KeyEvent
    // counts on this check, as it passes the 0 of an unknown key straight in.
    if (keyCode == 0 || keyCode >= 128) return;
    std::lock_guard<std::mutex> hold(keysMutex);
    // Key k is bit k % 8 of byte k / 8: 0x3C is 60, so byte 7 and mask 0x10.
    uint8_t bit = uint8_t(1u << (keyCode % 8));
    if (down)
        keys.keyStates[keyCode / 8] |= bit;
    else
        keys.keyStates[keyCode / 8] &= uint8_t(~bit);
    // Reads the bits just changed, so the modifiers are rebuilt, not toggled. With both Shift keys
    // down, releasing one leaves ModifierShift set because the other is still held.
    auto held = [&](uint8_t k) { return (keys.keyStates[k / 8] >> (k % 8)) & 1; };
    keys.modifiers = (held(KeyLeftShift) || held(KeyRightShift) ? ModifierShift : 0) |
                     (held(KeyLeftControl) || held(KeyRightControl) ? ModifierControl : 0) |
                     (held(KeyLeftAlt) || held(KeyRightAlt) ? ModifierAlt : 0);
}

void ClearKeyStates() {
    std::lock_guard<std::mutex> hold(keysMutex);
    keys = KeyInfo{};
}

Status GetKeyInfo(KeyInfo* info) {
    if (!info) return StatusBadValue;
    std::lock_guard<std::mutex> hold(keysMutex);
    *info = keys;
    return StatusOk;
}

namespace internal {

// X11 and Wayland key codes are the Linux codes + 8.
uint8_t KeyEvent(uint32_t nativeScanCode, int qtKey, bool down) {
    // The comparison keeps the unsigned subtraction from wrapping. Scan code 38 becomes Linux code
    // 30 and so 0x3C; scan code 0 yields 0, which hands the choice to the Qt key.
    uint8_t code = nativeScanCode >= 8 ? KeyCodeFromLinux(nativeScanCode - 8) : 0;
    if (code == 0) code = KeyFromToolkit(qtKey);
    SetKeyState(code, down);
    return code;
}

}  // namespace internal

// --- Joysticks ---

struct Joystick::Inside {
    SDL_Joystick* device = nullptr;
    uint32_t buttons = 0;
    std::vector<int16_t> axes;
};

Joystick::Joystick() : inside(std::make_unique<Inside>()) {}
Joystick::~Joystick() { Close(); }

int32_t Joystick::CountDevices() {
    // Starts SDL's joystick part on first use, so Open and the index lookups need no set-up call.
    // A failed start looks the same as having no devices.
    if (!internal::StartSdl(true)) return 0;
    int count = SDL_NumJoysticks();
    return count > 0 ? count : 0;
}

Status Joystick::GetDeviceName(int32_t index, std::string* name) {
    if (!name || index < 0 || index >= CountDevices()) return StatusBadValue;
    const char* text = SDL_JoystickNameForIndex(index);
    *name = text ? text : "";
    return StatusOk;
}

Status Joystick::GetDevicePath(int32_t index, std::string* path) {
    if (!path || index < 0 || index >= CountDevices()) return StatusBadValue;
    const char* text = SDL_JoystickPathForIndex(index);
    *path = text ? text : "";
    return StatusOk;
}

Status Joystick::Open(const char* device) {
    // The old device is given up before the argument is checked, so a failed Open leaves the
    // object closed.
    Close();
    if (!device || !*device) return StatusBadValue;
    int32_t count = CountDevices();
    int chosen = -1;
    // Paths and names are tried before numbers, so a device really named "1" wins over index 1.
    // Among equal names the lowest index wins.
    for (int32_t i = 0; i < count && chosen < 0; ++i) {
        const char* path = SDL_JoystickPathForIndex(i);
        const char* name = SDL_JoystickNameForIndex(i);
        if ((path && std::string(path) == device) || (name && std::string(name) == device)) chosen = i;
    }
    if (chosen < 0) {
        char* end = nullptr;
        long index = std::strtol(device, &end, 10);
        // The text must be a number to its very end: "2" selects index 2 when there are at least
        // three devices, while "2x" is not found.
        if (end && *end == 0 && end != device && index >= 0 && index < count) chosen = int(index);
    }
    if (chosen < 0) return StatusNotFound;
    inside->device = SDL_JoystickOpen(chosen);
    if (!inside->device) return StatusNotFound;
    int axes = SDL_JoystickNumAxes(inside->device);
    // The axis count is fixed here until Close; Update, CountAxes and GetAxisValues all go by this
    // size. The values read as 0 until the first Update.
    inside->axes.assign(size_t(axes > 0 ? axes : 0), 0);
    return StatusOk;
}

void Joystick::Close() {
    if (inside->device) SDL_JoystickClose(inside->device);
    inside->device = nullptr;
    inside->buttons = 0;
    inside->axes.clear();
}

bool Joystick::IsOpen() const { return inside->device != nullptr; }

Status Joystick::Update() {
    if (!inside->device) return StatusError;
    // Refreshes SDL's view of the devices first; the attached test and the reads below would
    // otherwise see old state.
    SDL_JoystickUpdate();
    if (!SDL_JoystickGetAttached(inside->device)) {
        // Unplugged: what was held when it went must not stay held.
        inside->buttons = 0;
        // The handle and the axis count are kept, so IsOpen() stays true after an unplugging until
        // Close is called.
        std::fill(inside->axes.begin(), inside->axes.end(), int16_t(0));
        return StatusError;
    }
    uint32_t buttons = 0;
    int count = SDL_JoystickNumButtons(inside->device);
    // Buttons from the 33rd on are left out: the mask has 32 bits, and a shift by 32 would be
    // undefined.
    for (int i = 0; i < count && i < 32; ++i)
        if (SDL_JoystickGetButton(inside->device, i)) buttons |= 1u << i;
    inside->buttons = buttons;
    for (size_t i = 0; i < inside->axes.size(); ++i) inside->axes[i] = SDL_JoystickGetAxis(inside->device, int(i));
    return StatusOk;
}

uint32_t Joystick::ButtonValues() const { return inside->buttons; }
int32_t Joystick::CountAxes() const { return int32_t(inside->axes.size()); }

Status Joystick::GetAxisValues(int16_t* values) const {
    if (!values) return StatusBadValue;
    // The caller's array needs room for CountAxes() values; with no device open nothing is
    // written.
    for (size_t i = 0; i < inside->axes.size(); ++i) values[i] = inside->axes[i];
    return StatusOk;
}

}  // namespace platform
