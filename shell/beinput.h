// Joysticks and the keyboard turned into the four pad words of EmuPadState,
// once per emulated frame, as the settings document's "inputs" element binds
// them.
#pragma once

#include <vesk/emulator.h>

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

class Xcf;
namespace PebXML {
class Node;
class ElementNode;
}  // namespace PebXML

// One joystick as the bindings read it.
class InputJoystick {
public:
    virtual ~InputJoystick() = default;
    // Reads the device's current state; 0 or a nonzero status.
    virtual int Update() = 0;
    virtual uint32_t ButtonValues() = 0;   // bit n = button n
    virtual int CountAxes() = 0;
    virtual void GetAxisValues(int16_t* values) = 0;   // CountAxes() values
};

// The keyboard: a 32-bit modifier word, then 128 key bits.
struct InputKeyInfo {
    uint32_t modifiers = 0;
    uint8_t keyStates[16] = {};
};

// Where the devices come from and where the pad words go. The default opens
// the platform's joysticks, reads its key state and hands the words to the
// core; tests give their own.
class InputDeviceSource {
public:
    virtual ~InputDeviceSource() = default;
    // nullptr when the device cannot be opened.
    virtual std::unique_ptr<InputJoystick> OpenJoystick(const std::string& path) = 0;
    virtual void GetKeyInfo(InputKeyInfo* info) = 0;
    virtual void SetPads(const EmuPadState* pads) { SetPadState(pads); }
};

enum InputBindingKind : int {
    BindingNone = 0,
    BindingButton = 1,
    BindingAxisAbove = 2,
    BindingAxisBelow = 3,
    BindingKey = 4,
};

class BeInput {
public:
    static constexpr int PadCount = 4;
    static constexpr int SlotCount = 19;    // slot 18: names not in the table, never polled
    static constexpr int PolledSlots = 18;
    static constexpr int FirstRapidSlot = 12;

    struct JoystickEntry {
        std::unique_ptr<InputJoystick> device;
        std::string path;
        uint32_t buttons = 0;
        std::vector<int16_t> axes;
    };

    struct InputBinding {
        int kind = BindingNone;
        int code = 0;
        int threshold = 0;
        JoystickEntry* joystick = nullptr;
    };

    // With no source the platform's devices and the core are used.
    explicit BeInput(InputDeviceSource* source = nullptr);
    ~BeInput();
    BeInput(const BeInput&) = delete;
    BeInput& operator=(const BeInput&) = delete;

    // Remembers the document and loads its bindings; LoadConfig's result.
    int Open(Xcf* settings);
    // Forgets the document and closes every device; -1.
    int Close();
    // Bindings from the document's "inputs" element: 0, or -1 without one.
    int LoadConfig();
    // Bindings from an "inputs" element (nullptr: none): 0 or -1.
    int LoadConfigFrom(const PebXML::Node* inputs);
    int LoadDeviceConfig(int pad, const PebXML::Node* padElement);
    // The joystick for a device path, opened once per path; nullptr.
    JoystickEntry* FindDevice(const std::string& path);
    // The per-frame poll: pad words to the core; 0.
    int Update();
    int UpdateAllDevices();
    int CloseAllDevices();

    // Attribute as text ("" when missing) or as a decimal number (0 when
    // missing or not a number; saturated).
    static std::string GetStringAttribute(const PebXML::Node* element, const char* name);
    static int GetNumberAttribute(const PebXML::Node* element, const char* name);
    // Slot of a binding name; 18 for names not in the table.
    static int SlotForName(const std::string& name);
    static uint32_t SlotMask(int slot);

    // True when a key binding of a pad's polled slot uses the key code (a
    // key the player presses for a pad, not for the program).
    bool BindsKey(int code) const;

    const InputBinding& Binding(int pad, int slot) const { return bindings[pad][slot]; }
    int OpenJoystickCount() const { return int(joysticks.size()); }
    const EmuPadState& LastPads() const { return lastPads; }

private:
    bool Fires(const InputBinding& binding) const;
    void ClearBindings();

    InputDeviceSource* source;
    std::unique_ptr<InputDeviceSource> ownSource;
    Xcf* settings = nullptr;
    InputBinding bindings[PadCount][SlotCount];
    std::vector<std::unique_ptr<JoystickEntry>> joysticks;
    InputKeyInfo keyInfo;
    EmuPadState lastPads{};
};

// The platform's devices and the core (defined with the platform adapter).
std::unique_ptr<InputDeviceSource> MakePlatformInputSource();
