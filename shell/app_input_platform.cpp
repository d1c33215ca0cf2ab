// BeInput over the platform layer: joysticks by device path, the key-state
// snapshot, and the bindings found in the settings document.
#include "beinput.h"

#include "xcf.h"

#include "PebXML_ElementNode.h"

#include "platform/input.h"

namespace {

// Adapts one platform::Joystick to the interface BeInput works with. Each call goes straight
// through to the stick held by value inside, so the stick lives just as long as the wrapper.
class PlatformJoystick : public InputJoystick {
public:
    platform::Joystick stick;
    int Update() override { return stick.Update(); }
    uint32_t ButtonValues() override { return stick.ButtonValues(); }
    int CountAxes() override { return stick.CountAxes(); }
    void GetAxisValues(int16_t* values) override { (void)stick.GetAxisValues(values); }
};

class PlatformInputSource : public InputDeviceSource {
public:
    std::unique_ptr<InputJoystick> OpenJoystick(const std::string& path) override
    {
        // The wrapper comes first because the stick to open lives inside it. When opening fails
        // the unique_ptr destroys it, so a non-null result is a stick that did open.
        auto joystick = std::make_unique<PlatformJoystick>();
        if (joystick->stick.Open(path.c_str()) != platform::StatusOk) return nullptr;
        return joystick;
    }
    void GetKeyInfo(InputKeyInfo* info) override
    {
        platform::KeyInfo keys;
        (void)platform::GetKeyInfo(&keys);
        info->modifiers = keys.modifiers;
        // The loop counts bytes of the source array, so unequal sizes must stop the build instead
        // of overrunning the copy.
        static_assert(sizeof keys.keyStates == sizeof info->keyStates);
        for (size_t i = 0; i < sizeof keys.keyStates; ++i) info->keyStates[i] = keys.keyStates[i];
    }
};

}  // namespace

std::unique_ptr<InputDeviceSource> MakePlatformInputSource()
{
    return std::make_unique<PlatformInputSource>();
}

int BeInput::LoadConfig()
{
    // The current locale's "inputs", else the default locale's.
    const PebXML::Node* inputs = nullptr;
    // Without a settings document the pointer stays null, and LoadConfigFrom still runs.
    if (settings != nullptr) inputs = settings->FindLocalData("inputs", nullptr);
    return LoadConfigFrom(inputs);
}
