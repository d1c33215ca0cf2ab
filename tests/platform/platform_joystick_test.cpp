// Joysticks through SDL, on SDL's virtual joysticks: opened by name and by
// index, buttons and signed 16-bit axes as the layer reports them, and a
// device unplugged while it is read.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/input.h"
#include "test_environment.h"
#include "virtual_joystick.h"

using namespace platform;
using vesk_test::VirtualJoystick;

namespace {

// The buffer is sized from CountAxes and prefilled with 0x5555, so an axis that GetAxisValues
// leaves unwritten shows up as 21845 and can't pass for a centred 0.
std::vector<int16_t> Axes(const Joystick& stick)
{
    std::vector<int16_t> values(size_t(stick.CountAxes()), 0x5555);
    EXPECT_EQ(stick.GetAxisValues(values.data()), StatusOk);
    return values;
}

TEST(PlatformJoysticks, AVirtualDeviceOpensByNameAndByIndex)
{
    // Counted before the pad is attached: the check below expects one more than this, so joysticks
    // already connected to the machine don't upset it.
    const int before = Joystick::CountDevices();   // starts SDL's joystick part
    VirtualJoystick pad("VESK Test Pad", 3, 12);
    ASSERT_TRUE(pad.Attached()) << SDL_GetError();
    EXPECT_EQ(Joystick::CountDevices(), before + 1);
    std::string name;
    ASSERT_EQ(Joystick::GetDeviceName(pad.Index(), &name), StatusOk);
    EXPECT_EQ(name, "VESK Test Pad");

    Joystick byName, byIndex;
    EXPECT_EQ(byName.Open("VESK Test Pad"), StatusOk);
    // The index goes through the same Open as the name, as decimal text. It is taken from the pad,
    // since other devices may come before it.
    EXPECT_EQ(byIndex.Open(std::to_string(pad.Index()).c_str()), StatusOk);
    EXPECT_EQ(byName.Open("VESK Test"), StatusNotFound) << "names are compared whole";
    // Opened again after the failed attempt, so the loop below reads an open stick whatever that
    // failure did to the earlier one.
    EXPECT_EQ(byName.Open("VESK Test Pad"), StatusOk);
    for (Joystick* stick : {&byName, &byIndex}) {
        EXPECT_TRUE(stick->IsOpen());
        EXPECT_EQ(stick->CountAxes(), 3);
        EXPECT_EQ(stick->Update(), StatusOk);
        EXPECT_EQ(stick->ButtonValues(), 0u);
        EXPECT_EQ(Axes(*stick), (std::vector<int16_t>{0, 0, 0}));
    }
}

TEST(PlatformJoysticks, ButtonsAreBitsAndAxesSigned)
{
    (void)Joystick::CountDevices();
    VirtualJoystick pad("VESK Button Pad", 2, 12);
    ASSERT_TRUE(pad.Attached()) << SDL_GetError();
    Joystick stick;
    ASSERT_EQ(stick.Open("VESK Button Pad"), StatusOk);
    struct Step {
        std::vector<int> down;   // buttons held
        int16_t x, y;
        uint32_t bits;
    };
    // Button n is bit n: buttons 0 and 3 give 1 + 8 = 0x009, and 1, 2 and 4 to 10 give 0x006 +
    // 0x7F0 = 0x7F6. The axis values reach both ends of int16_t.
    const Step steps[] = {
        {{0}, 0, 0, 0x001},
        {{0, 3}, 32767, 0, 0x009},
        {{11}, -32768, 100, 0x800},
        {{}, -1, -32768, 0},
        {{1, 2, 4, 5, 6, 7, 8, 9, 10}, 0, 32767, 0x7F6},
    };
    for (const Step& step : steps) {
        // The pad holds its buttons between steps, so all are released first; otherwise button 3
        // of the second step would still count in the third.
        for (int b = 0; b < 12; ++b) pad.Button(b, false);
        for (int b : step.down) pad.Button(b, true);
        pad.Axis(0, step.x);
        pad.Axis(1, step.y);
        ASSERT_EQ(stick.Update(), StatusOk);
        EXPECT_EQ(stick.ButtonValues(), step.bits);
        EXPECT_EQ(Axes(stick), (std::vector<int16_t>{step.x, step.y}));
    }
}

// Unplugged while held: the update says the device is gone, and what was
// held reads released and centred from then on; nothing breaks afterwards.
TEST(PlatformJoysticks, AnUnpluggedDeviceReadsReleased)
{
    (void)Joystick::CountDevices();
    VirtualJoystick pad("VESK Unplugged Pad", 2, 4);
    ASSERT_TRUE(pad.Attached()) << SDL_GetError();
    Joystick stick;
    ASSERT_EQ(stick.Open("VESK Unplugged Pad"), StatusOk);
    pad.Button(2, true);
    pad.Axis(0, -20000);
    ASSERT_EQ(stick.Update(), StatusOk);
    // Proves the press arrived; without it the zeros expected after unplugging could pass with
    // nothing ever held.
    ASSERT_EQ(stick.ButtonValues(), 0x4u);
    pad.Unplug();
    EXPECT_EQ(stick.Update(), StatusError);
    EXPECT_EQ(stick.ButtonValues(), 0u);
    EXPECT_EQ(Axes(stick), (std::vector<int16_t>{0, 0}));
    // The error has to last: a second update must not report success or bring the held button
    // back.
    EXPECT_EQ(stick.Update(), StatusError);
    EXPECT_EQ(stick.ButtonValues(), 0u);
    stick.Close();
    EXPECT_FALSE(stick.IsOpen());
    EXPECT_EQ(stick.Open("VESK Unplugged Pad"), StatusNotFound);
}

}  // namespace
