// Pad words from input bindings: an "inputs" element parsed from text, fake
// joysticks and a fake key-state array; then the same bindings over the
// platform's SDL joysticks, on SDL's virtual joysticks.
#include "beinput.h"

#include "platform/input.h"
#include "virtual_joystick.h"

#include "PebXML_DocObject.h"
#include "PebXML_ElementNode.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <map>
#include <string>

namespace {

// Drives BeInput with bindings parsed from XML text and checks the pad words it hands to its
// device source. FakeSource plays the devices: a test sets buttons, axes or key bits there, runs
// an update, and reads the words that SetPads stored. The FakeJoystick objects it gives out point
// into the source's device map, so a change made by a test shows at the next update without
// reopening. The SDL test further down takes the same path with a source that records the words
// and forwards its calls to the platform. The last test reads attributes alone, without a source.
class FakeJoystick : public InputJoystick {
public:
    // Both pointers are borrowed from a FakeSource::Device. They stay valid while other devices
    // are added, because std::map does not move its nodes, but erasing the device would leave them
    // dangling.
    uint32_t* buttons;
    std::vector<int16_t>* axes;
    FakeJoystick(uint32_t* b, std::vector<int16_t>* a) : buttons(b), axes(a) {}
    int Update() override { return 0; }
    uint32_t ButtonValues() override { return *buttons; }
    int CountAxes() override { return int(axes->size()); }
    void GetAxisValues(int16_t* values) override
    {
        // Writes as many values as CountAxes reports, with no bound of its own, so the caller's
        // array must have that much room.
        for (size_t i = 0; i < axes->size(); ++i) values[i] = (*axes)[i];
    }
};

class FakeSource : public InputDeviceSource {
public:
    struct Device {
        uint32_t buttons = 0;
        std::vector<int16_t> axes;
    };
    // Keyed by the exact device text of a binding. An entry has to be here before Load, because
    // joysticks are opened while the bindings are read.
    std::map<std::string, Device> devices;
    std::map<std::string, int> opens;
    InputKeyInfo keys;
    EmuPadState pads{};
    int padCalls = 0;

    std::unique_ptr<InputJoystick> OpenJoystick(const std::string& path) override
    {
        // Counted before the lookup, so a failed attempt counts as well.
        ++opens[path];
        auto it = devices.find(path);
        // Null is how a device that can not be opened is reported; LogLinesAndMissingDevices
        // relies on it.
        if (it == devices.end()) return nullptr;
        return std::make_unique<FakeJoystick>(&it->second.buttons, &it->second.axes);
    }
    void GetKeyInfo(InputKeyInfo* info) override { *info = keys; }
    void SetPads(const EmuPadState* state) override
    {
        pads = *state;
        ++padCalls;
    }
    void Press(int key, bool down = true)
    {
        // One bit per key, lowest bit first: key 0x57 is 87, so it sets bit 7 (mask 0x80) of byte
        // 10. The modulo below keeps the byte index within 0 to 15.
        const uint8_t bit = uint8_t(1u << (key % 8));
        if (down)
            keys.keyStates[(key / 8) % 16] |= bit;
        else
            keys.keyStates[(key / 8) % 16] &= uint8_t(~bit);
    }
};

class InputTest : public ::testing::Test {
protected:
    FakeSource source;
    // Declared after source, so the source exists when its address is taken and is destroyed later
    // than the BeInput that uses it.
    BeInput input{&source};
    PebXML::DocObject builder;
    // Owned by the fixture: Load frees the previous tree and TearDown the last one. Deleting the
    // initial null does nothing.
    PebXML::Node* root = nullptr;

    void TearDown() override { delete root; }

    // Loads <inputs>...</inputs>; the result of LoadConfigFrom.
    int Load(const std::string& padsXml)
    {
        const std::string text = "<?xml version=\"1.0\"?><inputs>" + padsXml + "</inputs>";
        delete root;
        root = builder.Construct(text.data(), int(text.size()));
        // EXPECT rather than ASSERT, because ASSERT can not be used in a function that returns a
        // value. The -2 below keeps a parse failure apart from the 0 and -1 that LoadConfigFrom
        // gives in these tests.
        EXPECT_NE(root, nullptr);
        if (root == nullptr) return -2;
        // Nodes ahead of the first element are stepped over. Without any element the walk ends at
        // null, and LoadConfigFrom answers that with -1.
        const PebXML::Node* inputs = root->GetFirstChildNode();
        while (inputs != nullptr && inputs->GetNodeType() != PebXML::NodeElement) inputs = inputs->GetNextSiblingNode();
        return input.LoadConfigFrom(inputs);
    }
    uint32_t Pad(int p)
    {
        // One call is one frame, so calling twice also moves the rapid-fire phase on. The index
        // must be 0 to 3.
        input.Update();
        return source.pads.pad[p];
    }
};

// Keyboard bindings as the shipped document has them, one pad each.
const char* const KeyboardPad =
    "<pad id=\"0\">"
    "<bind name=\"up\" device=\"\" type=\"keyboard\" id=\"87\" value=\"0\"/>"
    "<bind name=\"down\" device=\"\" type=\"keyboard\" id=\"98\" value=\"0\"/>"
    "<bind name=\"left\" device=\"\" type=\"keyboard\" id=\"97\" value=\"0\"/>"
    "<bind name=\"right\" device=\"\" type=\"keyboard\" id=\"99\" value=\"0\"/>"
    "<bind name=\"button 1\" device=\"\" type=\"keyboard\" id=\"76\" value=\"0\"/>"
    "<bind name=\"button 2\" device=\"\" type=\"keyboard\" id=\"77\" value=\"0\"/>"
    "<bind name=\"run\" device=\"\" type=\"keyboard\" id=\"71\" value=\"0\"/>"
    "<bind name=\"select\" device=\"\" type=\"keyboard\" id=\"94\" value=\"0\"/>"
    "</pad>"
    "<pad id=\"1\"><bind name=\"button 1\" device=\"\" type=\"keyboard\" id=\"60\" value=\"0\"/></pad>";

// Presses one key at a time and expects exactly one bit in one pad's word. The document gives key
// ids in decimal and the table in hexadecimal: id 87 is 0x57. Key 0x3D is bound nowhere and must
// leave the words at 0.
TEST_F(InputTest, KeyboardMasks)
{
    ASSERT_EQ(Load(KeyboardPad), 0);
    struct Case {
        int key;
        int pad;
        uint32_t word;
    };
    // Key codes: up 0x57, down 0x62, left 0x61, right 0x63, Z 0x4C, X 0x4D,
    // Enter 0x47, space 0x5E, A 0x3C.
    const Case cases[] = {
        {0x57, 0, 0x010}, {0x62, 0, 0x020}, {0x61, 0, 0x040}, {0x63, 0, 0x080}, {0x4C, 0, 0x001},
        {0x4D, 0, 0x002}, {0x47, 0, 0x008}, {0x5E, 0, 0x004}, {0x3C, 1, 0x001}, {0x3D, 0, 0x000},
    };
    for (const Case& c : cases) {
        // Without clearing the array the keys of earlier rows would still be held and their bits
        // would add up.
        source.keys = InputKeyInfo{};
        source.Press(c.key);
        input.Update();
        EXPECT_EQ(source.pads.pad[c.pad], c.word) << "key " << c.key;
        // 1 - c.pad names the other one of pads 0 and 1, so a row may use just these two.
        EXPECT_EQ(source.pads.pad[1 - c.pad], 0u) << "key " << c.key;
        EXPECT_EQ(source.pads.pad[2] | source.pads.pad[3], 0u);
    }
    // Several keys at once add up.
    source.keys = InputKeyInfo{};
    source.Press(0x57);
    source.Press(0x63);
    source.Press(0x4C);
    // Up 0x010, right 0x080 and button 1 0x001 together give 0x091.
    EXPECT_EQ(Pad(0), 0x091u);
}

TEST_F(InputTest, KeysBoundToPads)
{
    // Escape (key code 1) on a polled slot of pad 3; key 2 only under a name
    // no slot has, which never fires.
    ASSERT_EQ(Load(std::string(KeyboardPad) +
                   "<pad id=\"3\"><bind name=\"rapid button 6\" device=\"\" type=\"keyboard\" id=\"1\" value=\"0\"/>"
                   "<bind name=\"pause\" device=\"\" type=\"keyboard\" id=\"2\" value=\"0\"/>"
                   "<bind name=\"button 3\" device=\"\" type=\"button\" id=\"3\" value=\"0\"/></pad>"),
              0);
    // The three keys sit on pads 3, 0 and 1, so BindsKey has to look beyond the first pad.
    EXPECT_TRUE(input.BindsKey(1));
    EXPECT_TRUE(input.BindsKey(0x57));
    EXPECT_TRUE(input.BindsKey(0x3C));
    EXPECT_FALSE(input.BindsKey(2)) << "a name without a slot is no pad binding";
    // The number 3 is stored for a joystick button, so the kind of a binding has to be compared
    // along with its number.
    EXPECT_FALSE(input.BindsKey(3)) << "a joystick button is not a key";
    // No binding names key 0, and slots left empty must not answer for it.
    EXPECT_FALSE(input.BindsKey(0));
    // Loading again replaces the whole set: the new document has no pad 3, so its binding of key 1
    // must be gone.
    ASSERT_EQ(Load(KeyboardPad), 0);
    EXPECT_FALSE(input.BindsKey(1));
}

// Buttons 1 and 6 are bound as rapid alone, button 2 both as plain and as rapid by the same key.
// With the keys held, the first two must alternate while button 2 stays on.
TEST_F(InputTest, RapidButtonsFireOnAlternateFrames)
{
    ASSERT_EQ(Load("<pad id=\"0\">"
                   "<b name=\"rapid button 1\" device=\"\" type=\"keyboard\" id=\"76\" value=\"0\"/>"
                   "<b name=\"button 2\" device=\"\" type=\"keyboard\" id=\"77\" value=\"0\"/>"
                   "<b name=\"rapid button 2\" device=\"\" type=\"keyboard\" id=\"77\" value=\"0\"/>"
                   "<b name=\"rapid button 6\" device=\"\" type=\"keyboard\" id=\"78\" value=\"0\"/>"
                   "</pad>"),
              0);
    source.Press(0x4C);
    source.Press(0x4D);
    source.Press(0x4E);
    std::vector<uint32_t> words;
    // The words are collected first because reading a pad runs an update; another read inside the
    // checks would shift the phase.
    for (int i = 0; i < 6; ++i) words.push_back(Pad(0));
    // The counter is the program's; find its phase from the first frame.
    const bool firstOn = (words[0] & 0x001) != 0;
    for (int i = 0; i < 6; ++i) {
        // Even frames are on if the first one was, otherwise the odd ones. With firstOn false,
        // frame 1 gives false == false, which is on.
        const bool on = ((i % 2) == 0) == firstOn;
        EXPECT_EQ(words[size_t(i)] & 0x001, on ? 0x001u : 0u) << i;
        EXPECT_EQ(words[size_t(i)] & 0x800, on ? 0x800u : 0u) << i;
        // A plain binding of the same button keeps its bit on every frame.
        EXPECT_EQ(words[size_t(i)] & 0x002, 0x002u) << i;
    }
}

TEST_F(InputTest, JoystickButtonsAndAxes)
{
    // The device needs its entry before Load or it would not open. Three axes are set up, and the
    // rows below keep that count.
    source.devices["/dev/input/js0"].axes = {0, 0, 0};
    ASSERT_EQ(Load("<pad id=\"2\">"
                   "<b name=\"button 1\" device=\"/dev/input/js0\" type=\"button\" id=\"0\" value=\"0\"/>"
                   "<b name=\"button 4\" device=\"/dev/input/js0\" type=\"button\" id=\"31\" value=\"0\"/>"
                   "<b name=\"left\" device=\"/dev/input/js0\" type=\"axis\" id=\"0\" value=\"-16384\"/>"
                   "<b name=\"right\" device=\"/dev/input/js0\" type=\"axis\" id=\"0\" value=\"16384\"/>"
                   "<b name=\"down\" device=\"/dev/input/js0\" type=\"axis\" id=\"1\" value=\"0\"/>"
                   "</pad>"),
              0);
    // Both bindings name one device path: it is opened once.
    EXPECT_EQ(source.opens["/dev/input/js0"], 1);
    EXPECT_EQ(input.OpenJoystickCount(), 1);
    // The sign of the value picks the direction: -16384 fires below the threshold and 16384 above
    // it. A value of 0 counts as above, as the last rows of the table show.
    EXPECT_EQ(input.Binding(2, 4).kind, BindingAxisBelow);
    EXPECT_EQ(input.Binding(2, 5).kind, BindingAxisAbove);
    EXPECT_EQ(input.Binding(2, 6).code, 1);

    // Refers to the same Device that the open joystick points at, so assigning to it is enough to
    // change what the next update reads.
    auto& device = source.devices["/dev/input/js0"];
    struct Case {
        uint32_t buttons;
        int16_t axis0, axis1;
        uint32_t word;
    };
    // A button id is a bit number in the button word: 0x80000000 is bit 31, bound to button 4,
    // whose pad bit is 0x200. 0x2 is bit 1, which no binding names, so the pad stays at 0.
    const Case cases[] = {
        {0x1, 0, 0, 0x001},
        {0x80000000u, 0, 0, 0x200},
        {0x2, 0, 0, 0x000},
        {0, -16384, 0, 0x000},   // strictly below the threshold only
        {0, -16385, 0, 0x040},
        {0, 16384, 0, 0x000},
        {0, 16385, 0, 0x080},
        {0, 0, 0, 0x000},        // value 0: only above 0
        {0, 0, 1, 0x020},
        {0, 0, -1, 0x000},
    };
    for (const Case& c : cases) {
        device.buttons = c.buttons;
        device.axes = {c.axis0, c.axis1, 0};
        EXPECT_EQ(Pad(2), c.word) << c.buttons << " " << c.axis0 << " " << c.axis1;
    }
}

TEST_F(InputTest, NumbersOutsideTheirRangeNeverFire)
{
    // Two axes, so id 2 is one past the end while id 1 exists and reads 30000, well above its
    // threshold of 5. With every button bit set, a button id that wrapped round into 0 to 31 would
    // show in the pad word.
    source.devices["pad"].axes = {30000, 30000};
    source.devices["pad"].buttons = 0xFFFFFFFFu;
    testing::internal::CaptureStderr();
    ASSERT_EQ(Load("<pad id=\"0\">"
                   "<b name=\"button 1\" device=\"pad\" type=\"button\" id=\"32\" value=\"0\"/>"
                   "<b name=\"button 2\" device=\"pad\" type=\"button\" id=\"-1\" value=\"0\"/>"
                   "<b name=\"button 3\" device=\"pad\" type=\"axis\" id=\"2\" value=\"5\"/>"
                   "<b name=\"button 4\" device=\"pad\" type=\"axis\" id=\"-1\" value=\"5\"/>"
                   "<b name=\"button 5\" device=\"\" type=\"keyboard\" id=\"-8\" value=\"0\"/>"
                   "<b name=\"button 6\" device=\"\" type=\"keyboard\" id=\"0\" value=\"0\"/>"
                   "<b name=\"up\" device=\"pad\" type=\"axis\" id=\"1\" value=\"5\"/>"
                   "</pad>"
                   "<pad id=\"4\"><b name=\"up\" device=\"\" type=\"keyboard\" id=\"87\" value=\"0\"/></pad>"
                   "<pad id=\"-1\"><b name=\"up\" device=\"\" type=\"keyboard\" id=\"87\" value=\"0\"/></pad>"),
              0);
    const std::string errors = testing::internal::GetCapturedStderr();
    // An entry for a pad outside the range is reported and skipped; the load as a whole still
    // returns 0.
    EXPECT_NE(errors.find("BeVESK: input pad 4 is not 0-3; skipped"), std::string::npos) << errors;
    EXPECT_NE(errors.find("BeVESK: input pad -1 is not 0-3; skipped"), std::string::npos) << errors;
    // Every key bit is set, so a binding for key -8 or key 0 that read any byte of the array would
    // fire.
    for (auto& byte : source.keys.keyStates) byte = 0xFF;
    // Only the axis that exists fires.
    EXPECT_EQ(Pad(0), 0x010u);
    // Key 87, named for pads 4 and -1, is held as well. Had either binding landed in one of these
    // three pads, its word would be 0x010.
    EXPECT_EQ(source.pads.pad[1] | source.pads.pad[2] | source.pads.pad[3], 0u);
}

// Looks at the stored bindings directly, by pad and slot number, before it checks which keys fire.
TEST_F(InputTest, BindingKindsAndSlots)
{
    ASSERT_EQ(Load("<pad id=\"3\">"
                   "<b name=\"Button 1\" device=\"\" type=\"keyboard\" id=\"76\" value=\"0\"/>"
                   "<b name=\"turbo\" device=\"\" type=\"keyboard\" id=\"77\" value=\"0\"/>"
                   "<b name=\"run\" device=\"\" type=\"mouse\" id=\"78\" value=\"0\"/>"
                   "<b name=\"select\" device=\"\" type=\"keyboard\" id=\"76\" value=\"0\"/>"
                   "<b name=\"select\" device=\"\" type=\"keyboard\" id=\"79\" value=\"3\"/>"
                   "</pad>"),
              0);
    // Names are compared exactly; unknown ones land in slot 18.
    EXPECT_EQ(input.Binding(3, 18).kind, BindingKey);
    // "Button 1" with its capital letter is as unknown as "turbo". Both go to slot 18 and the
    // later one stays, hence 77 and not 76.
    EXPECT_EQ(input.Binding(3, 18).code, 77);
    // An unknown type still takes its slot and keeps its number, but its kind is none, so it can
    // not fire.
    EXPECT_EQ(input.Binding(3, 1).kind, BindingNone);
    EXPECT_EQ(input.Binding(3, 1).code, 78);
    // A later binding for the same slot replaces the earlier one.
    EXPECT_EQ(input.Binding(3, 0).code, 79);
    // The value is kept for a key binding too, though key 79 fires below regardless of it.
    EXPECT_EQ(input.Binding(3, 0).threshold, 3);
    // Three held keys that must do nothing: 76 was replaced in its slot, 77 has a name without a
    // slot, and 78 has an unknown type.
    source.Press(76);
    source.Press(77);
    source.Press(78);
    EXPECT_EQ(Pad(3), 0u);
    source.Press(79);
    EXPECT_EQ(Pad(3), 0x004u);
}

TEST_F(InputTest, LogLinesAndMissingDevices)
{
    testing::internal::CaptureStdout();
    testing::internal::CaptureStderr();
    ASSERT_EQ(Load("<pad id=\"1\">"
                   "<b name=\"up\" device=\"/dev/none\" type=\"button\" id=\"3\" value=\"0\"/>"
                   "<b name=\"down\" type=\"axis\" id=\"1\" value=\"-100\"/>"
                   "</pad>"),
              0);
    const std::string out = testing::internal::GetCapturedStdout();
    const std::string errors = testing::internal::GetCapturedStderr();
    // One header line per pad, then name, device, type, id and value for each binding. The second
    // binding has no device attribute, which prints as empty text between the commas.
    EXPECT_EQ(out, "device 1\nup, /dev/none, button, 3, 0\ndown, , axis, 1, -100\n");
    // Just one complaint: the binding without a device is not reported as a failed open.
    EXPECT_EQ(errors, "can not open: /dev/none\n");
    EXPECT_EQ(input.Binding(1, 2).joystick, nullptr);
    // The update runs with bindings whose joystick could not be opened and must treat them as
    // released.
    EXPECT_EQ(Pad(1), 0u);
}

TEST_F(InputTest, NoInputsElement)
{
    ASSERT_EQ(Load(KeyboardPad), 0);
    // A load without an element fails but still drops the earlier bindings: the key for up, bound
    // a moment ago, has no effect below.
    EXPECT_EQ(input.LoadConfigFrom(nullptr), -1);
    source.Press(0x57);
    EXPECT_EQ(Pad(0), 0u);
    EXPECT_EQ(input.LoadConfig(), -1);   // no document
    // The SDL test gets the same -1 after two joysticks were open, so the result does not tell
    // whether there was anything to close.
    EXPECT_EQ(input.Close(), -1);
}

// ---- the platform's joysticks (SDL) ----------------------------------------------

// The platform's device source, with the pad words it hands to the core
// recorded on their way.
class RecordingPlatformSource : public InputDeviceSource {
public:
    std::unique_ptr<InputDeviceSource> platformSource = MakePlatformInputSource();
    EmuPadState pads{};
    int padCalls = 0;
    std::unique_ptr<InputJoystick> OpenJoystick(const std::string& path) override
    {
        return platformSource->OpenJoystick(path);
    }
    void GetKeyInfo(InputKeyInfo* info) override { platformSource->GetKeyInfo(info); }
    void SetPads(const EmuPadState* state) override
    {
        // The struct is copied, not the pointer, so the test can read the words after the call has
        // returned.
        pads = *state;
        ++padCalls;
        platformSource->SetPads(state);   // on to the core
    }
};

// Two SDL joysticks, one bound by its name and one by its index, pressed and
// moved frame by frame; then the first is unplugged while its buttons are
// held: no crash, its pad reads released, the other pad goes on. Catches
// unplug handling that leaves the last state held.
TEST(InputOverSDL, VirtualJoysticksByNameAndIndexThenUnplugged)
{
    // Lets SDL start on a machine without sound. The last argument of 0 keeps a driver that is
    // already set in the environment, and the call has to come before SDL starts.
    setenv("SDL_AUDIODRIVER", "dummy", 0);
    (void)platform::Joystick::CountDevices();   // SDL's joystick part, as the layer starts it
    // Two axes and ten buttons, so button 9, bound to run, is the last one. Both joysticks must be
    // attached before the bindings are loaded, since that is when they are opened.
    vesk_test::VirtualJoystick first("VESK Player One", 2, 10);
    vesk_test::VirtualJoystick second("VESK Player Two", 2, 10);
    ASSERT_TRUE(first.Attached() && second.Attached()) << SDL_GetError();

    // The index is asked for at run time because other joysticks on the machine can shift it. A
    // device may thus be named by its index as decimal text.
    const std::string byIndex = std::to_string(second.Index());
    const std::string text =
        "<?xml version=\"1.0\"?><inputs>"
        "<pad id=\"0\">"
        "<b name=\"button 1\" device=\"VESK Player One\" type=\"button\" id=\"0\" value=\"0\"/>"
        "<b name=\"button 2\" device=\"VESK Player One\" type=\"button\" id=\"1\" value=\"0\"/>"
        "<b name=\"run\" device=\"VESK Player One\" type=\"button\" id=\"9\" value=\"0\"/>"
        "<b name=\"left\" device=\"VESK Player One\" type=\"axis\" id=\"0\" value=\"-16384\"/>"
        "<b name=\"right\" device=\"VESK Player One\" type=\"axis\" id=\"0\" value=\"16384\"/>"
        "<b name=\"up\" device=\"VESK Player One\" type=\"axis\" id=\"1\" value=\"-16384\"/>"
        "<b name=\"down\" device=\"VESK Player One\" type=\"axis\" id=\"1\" value=\"16384\"/>"
        "</pad>"
        "<pad id=\"1\">"
        "<b name=\"button 1\" device=\"" + byIndex + "\" type=\"button\" id=\"2\" value=\"0\"/>"
        "<b name=\"select\" device=\"" + byIndex + "\" type=\"button\" id=\"3\" value=\"0\"/>"
        "<b name=\"right\" device=\"" + byIndex + "\" type=\"axis\" id=\"1\" value=\"0\"/>"
        "</pad></inputs>";
    PebXML::DocObject builder;
    // Held by a unique_ptr because a failing ASSERT returns from the test early and would
    // otherwise leak the tree.
    std::unique_ptr<PebXML::Node> root(builder.Construct(text.data(), int(text.size())));
    ASSERT_NE(root, nullptr);
    const PebXML::Node* inputs = root->GetFirstChildNode();
    while (inputs != nullptr && inputs->GetNodeType() != PebXML::NodeElement) inputs = inputs->GetNextSiblingNode();

    RecordingPlatformSource source;
    BeInput input(&source);
    testing::internal::CaptureStdout();
    testing::internal::CaptureStderr();
    ASSERT_EQ(input.LoadConfigFrom(inputs), 0);
    (void)testing::internal::GetCapturedStdout();
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "") << "both devices open";
    // Ten bindings name two devices, and those naming the same one share one open joystick.
    EXPECT_EQ(input.OpenJoystickCount(), 2);

    struct Frame {
        std::vector<int> firstDown, secondDown;
        int16_t firstX, firstY, secondY;
        uint32_t pad0, pad1;
    };
    // In the fourth row -16385 is one below the threshold of left, and 1 is one above the 0 of the
    // second pad's right, so both fire. In the last row the axes are at their extremes, and -1 is
    // not above 0, so that right stays off.
    const Frame frames[] = {
        {{}, {}, 0, 0, 0, 0, 0},
        {{0}, {}, 0, 0, 0, PadButton1, 0},
        {{0, 1, 9}, {2}, 0, 0, 0, PadButton1 | PadButton2 | PadRun, PadButton1},
        {{}, {3}, -16385, 0, 1, PadLeft, PadSelect | PadRight},
        {{}, {}, -16384, 16385, 0, PadDown, 0},   // at the threshold: not below it
        {{1}, {2, 3}, 32767, -32768, -1, PadButton2 | PadRight | PadUp, PadButton1 | PadSelect},
    };
    for (const Frame& f : frames) {
        // Everything is released first so that a row does not depend on the one before. No update
        // runs in between, so this in-between state is not seen.
        for (int b = 0; b < 10; ++b) {
            first.Button(b, false);
            second.Button(b, false);
        }
        for (int b : f.firstDown) first.Button(b, true);
        for (int b : f.secondDown) second.Button(b, true);
        first.Axis(0, f.firstX);
        first.Axis(1, f.firstY);
        second.Axis(1, f.secondY);
        EXPECT_EQ(input.Update(), 0);
        EXPECT_EQ(source.pads.pad[0], f.pad0) << "frame " << (&f - frames);
        EXPECT_EQ(source.pads.pad[1], f.pad1) << "frame " << (&f - frames);
        EXPECT_EQ(source.pads.pad[2] | source.pads.pad[3], 0u);
    }

    // Mid-game, with buttons held on both: the first is unplugged.
    for (int b = 0; b < 10; ++b) {
        first.Button(b, false);
        second.Button(b, false);
    }
    first.Button(0, true);
    first.Axis(0, 32767);
    first.Axis(1, 0);
    second.Button(2, true);
    second.Axis(1, 0);
    ASSERT_EQ(input.Update(), 0);
    // The pad has to read as held before the unplugging; otherwise the zeros afterwards would
    // prove nothing.
    ASSERT_EQ(source.pads.pad[0], PadButton1 | PadRight);
    first.Unplug();
    // Several frames, because the released state has to last and not just show once.
    for (int frame = 0; frame < 3; ++frame) {
        EXPECT_EQ(input.Update(), 0);
        EXPECT_EQ(source.pads.pad[0], 0u) << "the unplugged pad reads released";
        EXPECT_EQ(source.pads.pad[1], PadButton1) << "the other pad goes on";
    }
    // A release must still come through, which shows that the second joystick is being read and
    // not merely left at its last state.
    second.Button(2, false);
    EXPECT_EQ(input.Update(), 0);
    EXPECT_EQ(source.pads.pad[1], 0u);
    // One SetPads for each update and none from loading: six table rows, one update before the
    // unplugging, three after it and the last release make 11.
    EXPECT_EQ(source.padCalls, int(std::size(frames)) + 5);
    EXPECT_EQ(input.Close(), -1);
    // Closing also lets go of the joystick that was unplugged before.
    EXPECT_EQ(input.OpenJoystickCount(), 0);
}

// Numbers are read from the front of the text: leading blanks are skipped, reading stops at the
// first other character, and values beyond 32 bits are held at the limit. So " 5z" gives 5 and
// 99999999999 gives INT32_MAX.
TEST(InputAttributes, Numbers)
{
    PebXML::DocObject builder;
    const std::string text =
        "<e a=\"12\" b=\"-7\" c=\"x\" d=\"99999999999\" e=\"-99999999999\" f=\" 5z\" g=\"\"/>";
    PebXML::Node* root = builder.Construct(text.data(), int(text.size()));
    ASSERT_NE(root, nullptr);
    // The text has no XML declaration and nothing ahead of the element, so the first child is the
    // element itself.
    const PebXML::Node* e = root->GetFirstChildNode();
    EXPECT_EQ(BeInput::GetNumberAttribute(e, "a"), 12);
    EXPECT_EQ(BeInput::GetNumberAttribute(e, "b"), -7);
    EXPECT_EQ(BeInput::GetNumberAttribute(e, "c"), 0);
    EXPECT_EQ(BeInput::GetNumberAttribute(e, "d"), INT32_MAX);
    EXPECT_EQ(BeInput::GetNumberAttribute(e, "e"), INT32_MIN);
    EXPECT_EQ(BeInput::GetNumberAttribute(e, "f"), 5);
    EXPECT_EQ(BeInput::GetNumberAttribute(e, "g"), 0);
    // A missing attribute gives the same 0 as an empty or unreadable one, so a caller can not tell
    // them apart by the number.
    EXPECT_EQ(BeInput::GetNumberAttribute(e, "missing"), 0);
    EXPECT_EQ(BeInput::GetStringAttribute(e, "c"), "x");
    EXPECT_EQ(BeInput::GetStringAttribute(e, "missing"), "");
    delete root;
}

}  // namespace
