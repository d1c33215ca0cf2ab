// Joysticks (SDL2) and the keyboard state.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "platform/base.h"

namespace platform {

// A joystick: buttons as bits (button n is bit n, up to 32), signed 16-bit
// axes. Open, Update and the reads may be called from any one thread at a
// time (the emulation thread polls it).
class Joystick {
public:
    Joystick();
    ~Joystick();
    Joystick(const Joystick&) = delete;
    Joystick& operator=(const Joystick&) = delete;

    // Devices present now; names are SDL's device names.
    static int32_t CountDevices();
    static Status GetDeviceName(int32_t index, std::string* name);
    static Status GetDevicePath(int32_t index, std::string* path);

    // Opens the device whose path (e.g. "/dev/input/event5") or name equals
    // `device`, or the one at that index when `device` is a decimal number.
    // StatusOk or StatusNotFound.
    Status Open(const char* device);
    void Close();
    bool IsOpen() const;
    // Reads the device's current state; StatusOk, or StatusError when the
    // device is gone (unplugged: from then on every button reads released
    // and every axis centred).
    Status Update();
    uint32_t ButtonValues() const;
    int32_t CountAxes() const;
    // Stores CountAxes() values.
    Status GetAxisValues(int16_t* values) const;

    struct Inside;

private:
    std::unique_ptr<Inside> inside;
};

// The keyboard: 128 keys as bits, key code k at byte k / 8, bit k % 8 from
// the least significant bit. Key codes are the original desktop's
// positions, so keyboard bindings written in settings documents keep their
// meaning: see the Key... constants. The layer snapshots key presses and
// releases of its windows on the UI thread (all keys read as up when the
// window loses the focus); GetKeyInfo copies the snapshot under a small
// mutex, from any thread.
struct KeyInfo {
    uint32_t modifiers = 0;     // ModifierShift | ModifierControl | ModifierAlt
    uint8_t keyStates[16] = {};
};
constexpr uint32_t ModifierShift = 0x1;
constexpr uint32_t ModifierControl = 0x2;
constexpr uint32_t ModifierAlt = 0x4;

Status GetKeyInfo(KeyInfo* info);

// The key code of a Linux input-event key code (linux/input-event-codes.h),
// 0 for keys without one.
uint8_t KeyCodeFromLinux(uint32_t linuxCode);
// Sets or clears one key of the snapshot (the layer's event filter uses it;
// tests may too). Codes >= 128 and 0 are ignored.
void SetKeyState(uint8_t keyCode, bool down);
void ClearKeyStates();

// Key codes.
constexpr uint8_t KeyEscape = 0x01;
constexpr uint8_t KeyF1 = 0x02;          // F1-F12: 0x02-0x0D
constexpr uint8_t KeyF12 = 0x0D;
constexpr uint8_t KeyPrint = 0x0E;
constexpr uint8_t KeyScrollLock = 0x0F;
constexpr uint8_t KeyPause = 0x10;
constexpr uint8_t KeyGrave = 0x11;
constexpr uint8_t Key1 = 0x12;           // 1-9, 0: 0x12-0x1B
constexpr uint8_t Key0 = 0x1B;
constexpr uint8_t KeyMinus = 0x1C;
constexpr uint8_t KeyEqual = 0x1D;
constexpr uint8_t KeyBackspace = 0x1E;
constexpr uint8_t KeyInsert = 0x1F;
constexpr uint8_t KeyHome = 0x20;
constexpr uint8_t KeyPageUp = 0x21;
constexpr uint8_t KeyNumLock = 0x22;
constexpr uint8_t KeyPadSlash = 0x23;
constexpr uint8_t KeyPadAsterisk = 0x24;
constexpr uint8_t KeyPadMinus = 0x25;
constexpr uint8_t KeyTab = 0x26;
constexpr uint8_t KeyQ = 0x27;           // Q W E R T Y U I O P: 0x27-0x30
constexpr uint8_t KeyP = 0x30;
constexpr uint8_t KeyLeftBracket = 0x31;
constexpr uint8_t KeyRightBracket = 0x32;
constexpr uint8_t KeyBackslash = 0x33;
constexpr uint8_t KeyDelete = 0x34;
constexpr uint8_t KeyEnd = 0x35;
constexpr uint8_t KeyPageDown = 0x36;
constexpr uint8_t KeyPad7 = 0x37;
constexpr uint8_t KeyPad8 = 0x38;
constexpr uint8_t KeyPad9 = 0x39;
constexpr uint8_t KeyPadPlus = 0x3A;
constexpr uint8_t KeyCapsLock = 0x3B;
constexpr uint8_t KeyA = 0x3C;           // A S D F G H J K L: 0x3C-0x44
constexpr uint8_t KeyL = 0x44;
constexpr uint8_t KeySemicolon = 0x45;
constexpr uint8_t KeyApostrophe = 0x46;
constexpr uint8_t KeyEnter = 0x47;
constexpr uint8_t KeyPad4 = 0x48;
constexpr uint8_t KeyPad5 = 0x49;
constexpr uint8_t KeyPad6 = 0x4A;
constexpr uint8_t KeyLeftShift = 0x4B;
constexpr uint8_t KeyZ = 0x4C;           // Z X C V B N M: 0x4C-0x52
constexpr uint8_t KeyX = 0x4D;
constexpr uint8_t KeyM = 0x52;
constexpr uint8_t KeyComma = 0x53;
constexpr uint8_t KeyPeriod = 0x54;
constexpr uint8_t KeySlash = 0x55;
constexpr uint8_t KeyRightShift = 0x56;
constexpr uint8_t KeyUp = 0x57;
constexpr uint8_t KeyPad1 = 0x58;
constexpr uint8_t KeyPad2 = 0x59;
constexpr uint8_t KeyPad3 = 0x5A;
constexpr uint8_t KeyPadEnter = 0x5B;
constexpr uint8_t KeyLeftControl = 0x5C;
constexpr uint8_t KeyLeftAlt = 0x5D;
constexpr uint8_t KeySpace = 0x5E;
constexpr uint8_t KeyRightAlt = 0x5F;
constexpr uint8_t KeyRightControl = 0x60;
constexpr uint8_t KeyLeft = 0x61;
constexpr uint8_t KeyDown = 0x62;
constexpr uint8_t KeyRight = 0x63;
constexpr uint8_t KeyPad0 = 0x64;
constexpr uint8_t KeyPadPeriod = 0x65;
constexpr uint8_t KeyLeftMeta = 0x66;
constexpr uint8_t KeyRightMeta = 0x67;
constexpr uint8_t KeyMenu = 0x68;
constexpr uint8_t KeyLess = 0x69;        // the extra key left of Z on 105-key boards

}  // namespace platform
