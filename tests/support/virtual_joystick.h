// A joystick that exists only inside SDL (SDL 2.24's virtual joysticks), for
// tests of the joystick paths on a machine without one. Start SDL's joystick
// part through the platform layer first (platform::Joystick::CountDevices),
// so that SDL is set up as the program sets it up. The test program links
// SDL2.
#pragma once

#include <SDL.h>

#include <cstdint>

namespace vesk_test {

class VirtualJoystick {
public:
    VirtualJoystick(const char* name, int axes, int buttons)
    {
        SDL_VirtualJoystickDesc desc{};
        desc.version = SDL_VIRTUAL_JOYSTICK_DESC_VERSION;
        desc.naxes = Uint16(axes);
        desc.nbuttons = Uint16(buttons);
        desc.name = name;
        const int index = SDL_JoystickAttachVirtualEx(&desc);
        if (index < 0) return;
        instance = SDL_JoystickGetDeviceInstanceID(index);
        handle = SDL_JoystickOpen(index);
    }
    ~VirtualJoystick() { Unplug(); }
    VirtualJoystick(const VirtualJoystick&) = delete;
    VirtualJoystick& operator=(const VirtualJoystick&) = delete;

    bool Attached() const { return handle != nullptr; }
    // The device index it has now (indices move when others go), -1 when gone.
    int Index() const
    {
        for (int i = 0; handle != nullptr && i < SDL_NumJoysticks(); ++i)
            if (SDL_JoystickGetDeviceInstanceID(i) == instance) return i;
        return -1;
    }
    // Seen by whoever reads the device at its next update.
    void Button(int button, bool down)
    {
        if (handle != nullptr) (void)SDL_JoystickSetVirtualButton(handle, button, down ? SDL_PRESSED : SDL_RELEASED);
    }
    void Axis(int axis, int16_t value)
    {
        if (handle != nullptr) (void)SDL_JoystickSetVirtualAxis(handle, axis, value);
    }
    // As if the cable were pulled: the device leaves SDL's list.
    void Unplug()
    {
        if (handle == nullptr) return;
        const int index = Index();
        SDL_JoystickClose(handle);
        handle = nullptr;
        if (index >= 0) (void)SDL_JoystickDetachVirtual(index);
    }

private:
    SDL_Joystick* handle = nullptr;
    SDL_JoystickID instance = -1;
};

}  // namespace vesk_test
