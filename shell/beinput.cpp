/*
 * Turns joystick and keyboard state into button masks for the emulated pads. Loading walks the XML
 * pad elements into a table with one binding per pad and slot, opening the devices they name.
 * Update then refreshes the device and key states, tests the bindings against them and hands the
 * combined masks to the source. Bindings hold plain pointers into the joystick list, so they are
 * cleared before that list is emptied.
 */
#include "beinput.h"

#include "app_engine.h"

#include "PebXML_ElementNode.h"
#include "PebXML_Node.h"

#include <climits>
#include <cstdio>
#include <cstring>

namespace {

// A rapid slot carries the same mask as its plain button. Update ORs the masks, so a button held
// through both stays pressed on the polls that skip the rapid one.
struct SlotEntry {
    const char* name;
    uint32_t mask;
};

// Binding names are compared exactly; the index is the slot.
constexpr SlotEntry Slots[BeInput::PolledSlots] = {
    {"select", PadSelect},           {"run", PadRun},
    {"up", PadUp},                   {"down", PadDown},
    {"left", PadLeft},               {"right", PadRight},
    {"button 1", PadButton1},        {"button 2", PadButton2},
    {"button 3", PadButton3},        {"button 4", PadButton4},
    {"button 5", PadButton5},        {"button 6", PadButton6},
    {"rapid button 1", PadButton1},  {"rapid button 2", PadButton2},
    {"rapid button 3", PadButton3},  {"rapid button 4", PadButton4},
    {"rapid button 5", PadButton5},  {"rapid button 6", PadButton6},
};
// A row's index is its slot number, so a shift of these rows must stop the build.
static_assert(Slots[0].mask == 0x004 && Slots[6].mask == 0x001 && Slots[17].mask == 0x800);

// One counter for the whole program: rapid buttons fire on odd counts.
unsigned RapidFireCounter = 0;

bool IsElement(const PebXML::Node* node)
{
    return node != nullptr && node->GetNodeType() == PebXML::NodeElement;
}

}  // namespace

// A source passed in is only borrowed and must stay alive while devices are opened or polled; with
// null the object makes and owns one.
BeInput::BeInput(InputDeviceSource* deviceSource) : source(deviceSource)
{
    if (source == nullptr) {
        ownSource = MakePlatformInputSource();
        source = ownSource.get();
    }
    ClearBindings();
}

BeInput::~BeInput()
{
    (void)CloseAllDevices();
}

void BeInput::ClearBindings()
{
    for (auto& pad : bindings)
        for (InputBinding& binding : pad) binding = InputBinding{};
}

int BeInput::Open(Xcf* document)
{
    settings = document;
    return LoadConfig();
}

// Kinds and codes of the bindings survive: a later Update still tests key bindings but skips
// joystick ones, whose device pointer is now null.
int BeInput::Close()
{
    settings = nullptr;
    return CloseAllDevices();
}

// Replaces the whole configuration. The old one is dropped even when inputs is null, which returns
// -1; a skipped pad does not change the result 0.
int BeInput::LoadConfigFrom(const PebXML::Node* inputs)
{
    (void)CloseAllDevices();
    ClearBindings();
    if (inputs == nullptr) return -1;
    for (const PebXML::Node* pad = inputs->GetFirstChildNode(); pad != nullptr; pad = pad->GetNextSiblingNode()) {
        if (!IsElement(pad)) continue;
        // A missing id reads as 0 and so configures pad 0. When two elements share an id, the
        // later one wins slot by slot.
        const int index = GetNumberAttribute(pad, "id");
        if (index < 0 || index >= PadCount) {
            char text[64];
            std::snprintf(text, sizeof text, "input pad %d is not 0-3; skipped", index);
            app::WriteWarning(text);
            continue;
        }
        (void)LoadDeviceConfig(index, pad);
    }
    return 0;
}

// The pad number indexes the table unchecked, so the caller must have checked its range.
int BeInput::LoadDeviceConfig(int pad, const PebXML::Node* padElement)
{
    std::printf("device %d\n", pad);
    for (const PebXML::Node* element = padElement->GetFirstChildNode(); element != nullptr;
         element = element->GetNextSiblingNode()) {
        if (!IsElement(element)) continue;
        const std::string name = GetStringAttribute(element, "name");
        const std::string device = GetStringAttribute(element, "device");
        const std::string type = GetStringAttribute(element, "type");
        const int id = GetNumberAttribute(element, "id");
        const int value = GetNumberAttribute(element, "value");
        std::printf("%s, %s, %s, %d, %d\n", name.c_str(), device.c_str(), type.c_str(), id, value);

        InputBinding binding;
        if (type == "button") {
            binding.kind = BindingButton;
            // A button number outside 0-31 has no bit: the binding never fires.
            binding.code = (id >= 0 && id < 32) ? int(1u << id) : 0;
        } else if (type == "axis") {
            // The sign of the value picks the direction: -50 fires while the axis is below -50, 50
            // while it is above 50, and 0 counts as above.
            binding.kind = value < 0 ? BindingAxisBelow : BindingAxisAbove;
            binding.code = id;
        } else if (type == "keyboard") {
            binding.kind = BindingKey;
            binding.code = id;
        } else {
            // An unknown type still overwrites the slot, which switches off an earlier binding of
            // the same name.
            binding.kind = BindingNone;
            binding.code = id;
        }
        binding.threshold = value;
        binding.joystick = FindDevice(device);
        // An unknown name lands in slot PolledSlots, one past those Update polls, so each pad's
        // row needs that extra entry.
        bindings[pad][SlotForName(name)] = binding;
    }
    std::fflush(stdout);
    return 0;
}

// Bindings with the same path share one entry. Entries are held by unique_ptr, so returned
// pointers stay valid when the vector grows. A failed open is not remembered: the next binding
// naming that path tries again.
BeInput::JoystickEntry* BeInput::FindDevice(const std::string& path)
{
    if (path.empty()) return nullptr;
    for (auto& entry : joysticks)
        if (entry->path == path) return entry.get();
    std::unique_ptr<InputJoystick> device = source->OpenJoystick(path);
    if (device == nullptr) {
        std::fprintf(stderr, "can not open: %s\n", path.c_str());
        return nullptr;
    }
    auto entry = std::make_unique<JoystickEntry>();
    entry->device = std::move(device);
    entry->path = path;
    joysticks.push_back(std::move(entry));
    return joysticks.back().get();
}

// Returns the last nonzero device status; a device that reports one still has its values read.
int BeInput::UpdateAllDevices()
{
    int status = 0;
    for (auto& entry : joysticks) {
        const int result = entry->device->Update();
        if (result != 0) status = result;
        entry->buttons = entry->device->ButtonValues();
        const int count = entry->device->CountAxes();
        entry->axes.assign(size_t(count > 0 ? count : 0), 0);
        if (count > 0) entry->device->GetAxisValues(entry->axes.data());
    }
    source->GetKeyInfo(&keyInfo);
    return status;
}

// Button and axis bindings need a non-null joystick, which Update checks beforehand.
bool BeInput::Fires(const InputBinding& binding) const
{
    switch (binding.kind) {
    case BindingNone:
        return false;
    case BindingButton:
        // Button 3 is stored as code 8. The cast to unsigned restores bit 31, which is stored as a
        // negative int.
        return (binding.joystick->buttons & uint32_t(binding.code)) != 0;
    case BindingAxisAbove:
    case BindingAxisBelow: {
        // An axis the device does not have never fires.
        const auto& axes = binding.joystick->axes;
        if (binding.code < 0 || size_t(binding.code) >= axes.size()) return false;
        const int axis = axes[size_t(binding.code)];
        return binding.kind == BindingAxisAbove ? axis > binding.threshold : axis < binding.threshold;
    }
    case BindingKey: {
        // Code 0 and negative codes never fire.
        if (binding.code <= 0) return false;
        const int k = binding.code;
        // The key states are read as 128 bits, lowest bit first: code 38 is byte 4, bit 6. Higher
        // codes wrap, so 130 tests the same bit as 2.
        return (keyInfo.keyStates[(k / 8) % 16] >> (k % 8) & 1) != 0;
    }
    }
    return false;
}

int BeInput::Update()
{
    ++RapidFireCounter;
    EmuPadState pads{};
    (void)UpdateAllDevices();
    // Even counts stop before the rapid slots, so a held rapid button alternates between pressed
    // and released on successive polls.
    const int slots = (RapidFireCounter & 1) != 0 ? PolledSlots : FirstRapidSlot;
    for (int p = 0; p < PadCount; ++p) {
        for (int s = 0; s < slots; ++s) {
            const InputBinding& binding = bindings[p][s];
            if (binding.kind == BindingNone) continue;
            if (binding.joystick == nullptr && binding.kind != BindingKey) continue;
            if (Fires(binding)) pads.pad[p] |= Slots[s].mask;
        }
    }
    lastPads = pads;
    source->SetPads(&pads);
    return 0;
}

bool BeInput::BindsKey(int code) const
{
    if (code == 0) return false;   // key code 0 never fires
    for (const auto& pad : bindings)
        for (int s = 0; s < PolledSlots; ++s)
            if (pad[s].kind == BindingKey && pad[s].code == code) return true;
    return false;
}

// The result is -1 whether or not a device was open.
int BeInput::CloseAllDevices()
{
    for (auto& pad : bindings)
        for (InputBinding& binding : pad) binding.joystick = nullptr;
    joysticks.clear();
    return -1;
}

// A missing attribute, an empty one and a node that is not an element all give an empty string.
std::string BeInput::GetStringAttribute(const PebXML::Node* element, const char* name)
{
    if (!IsElement(element)) return {};
    const auto* node = static_cast<const PebXML::ElementNode*>(element);
    const char* value = nullptr;
    int length = 0;
    if (!node->NameSearch(name, int(std::strlen(name)), value, length) || value == nullptr || length <= 0)
        return {};
    return std::string(value, size_t(length));
}

// Skips leading blanks, takes one sign and stops at the first non-digit: " -12px" gives -12, "abc"
// gives 0.
int BeInput::GetNumberAttribute(const PebXML::Node* element, const char* name)
{
    const std::string text = GetStringAttribute(element, name);
    size_t i = 0;
    while (i < text.size() && (text[i] == ' ' || text[i] == '\t' || text[i] == '\r' || text[i] == '\n')) ++i;
    bool negative = false;
    if (i < text.size() && (text[i] == '-' || text[i] == '+')) negative = text[i++] == '-';
    int64_t value = 0;
    for (; i < text.size() && text[i] >= '0' && text[i] <= '9'; ++i) {
        value = value * 10 + (text[i] - '0');
        // Capping at INT_MAX + 1 on each digit keeps the 64-bit product from overflowing and still
        // lets -2147483648 through; the positive case is cut to INT_MAX below.
        if (value > int64_t(INT_MAX) + 1) value = int64_t(INT_MAX) + 1;   // saturate
    }
    if (negative) value = -value;
    if (value > INT_MAX) value = INT_MAX;
    return int(value);
}

int BeInput::SlotForName(const std::string& name)
{
    for (int s = 0; s < PolledSlots; ++s)
        if (name == Slots[s].name) return s;
    return PolledSlots;
}

// Slot PolledSlots, the answer of SlotForName for an unknown name, gives 0 here.
uint32_t BeInput::SlotMask(int slot)
{
    return slot >= 0 && slot < PolledSlots ? Slots[slot].mask : 0;
}
