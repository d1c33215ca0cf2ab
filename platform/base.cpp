// Rectangles, pixel formats, messages and locks.
#include "platform/base.h"
#include "platform/locker.h"
#include "platform/message.h"

#include <cmath>

namespace platform {

// Holds the plain logic under the rest of the layer: pixel counts of inclusive rectangles, bits
// per pixel, a message's named value lists and an owner-tracking lock. Bitmap sizes its buffer
// from the rectangle and format functions. A message maps each name to a list of values tagged
// with their kind; the Add methods append to it, and the Find methods succeed only when name,
// index and kind all match. The lock records its owning thread beside the mutex so that ownership
// can be queried without locking.
int Rect::PixelWidth() const {
    float w = std::floor(right) - std::floor(left) + 1;
    return w > 0 ? int(w) : 0;
}

// Both edges are floored before the inclusive 1 is added: top 0.5 and bottom 2.7 give 2 - 0 + 1 =
// 3 rows. The default rectangle gives -1 - 0 + 1 = 0, and inverted ones are clamped to 0.
int Rect::PixelHeight() const {
    float h = std::floor(bottom) - std::floor(top) + 1;
    return h > 0 ? int(h) : 0;
}

int BitsPerPixel(ColorSpace space) {
    switch (space) {
    case ColorCMAP8: return 8;
    case ColorRGB15:
    case ColorRGBA15:
    case ColorRGB16: return 16;
    case ColorRGB24: return 24;
    case ColorRGB32:
    case ColorRGBA32: return 32;
    case ColorSpaceNone: return 0;
    }
    // Reached by values outside the enumeration; callers treat 0 as an unusable format.
    return 0;
}

// --- Message ---

Status Message::AddInt32(const char* name, int32_t value) {
    fields[name].push_back({Kind::Int32, value, {}});
    return StatusOk;
}

Status Message::AddString(const char* name, const char* value) {
    fields[name].push_back({Kind::String, 0, value ? value : ""});
    return StatusOk;
}

Status Message::AddString(const char* name, const std::string& value) {
    fields[name].push_back({Kind::String, 0, value});
    return StatusOk;
}

Status Message::AddRef(const char* name, const EntryRef& ref) {
    fields[name].push_back({Kind::Ref, 0, ref.path});
    return StatusOk;
}

// The index counts values of every kind under the name. After an AddString and then an AddInt32
// with one name, the number is at index 1, and index 0 gives StatusNotFound. On failure *value is
// left untouched.
Status Message::FindInt32(const char* name, int32_t index, int32_t* value) const {
    auto it = fields.find(name);
    if (it == fields.end() || index < 0 || size_t(index) >= it->second.size()) return StatusNotFound;
    const Value& v = it->second[size_t(index)];
    if (v.kind != Kind::Int32) return StatusNotFound;
    *value = v.number;
    return StatusOk;
}

// The pointer refers to text stored in the message, so it must not be used after the message is
// destroyed or changed.
Status Message::FindString(const char* name, int32_t index, const char** value) const {
    auto it = fields.find(name);
    if (it == fields.end() || index < 0 || size_t(index) >= it->second.size()) return StatusNotFound;
    const Value& v = it->second[size_t(index)];
    if (v.kind != Kind::String) return StatusNotFound;
    *value = v.text.c_str();
    return StatusOk;
}

Status Message::FindString(const char* name, std::string* value) const {
    const char* text = nullptr;
    Status status = FindString(name, 0, &text);
    if (status == StatusOk) *value = text;
    return status;
}

Status Message::FindRef(const char* name, int32_t index, EntryRef* ref) const {
    auto it = fields.find(name);
    if (it == fields.end() || index < 0 || size_t(index) >= it->second.size()) return StatusNotFound;
    const Value& v = it->second[size_t(index)];
    if (v.kind != Kind::Ref) return StatusNotFound;
    ref->path = v.text;
    return StatusOk;
}

int32_t Message::CountValues(const char* name) const {
    auto it = fields.find(name);
    return it == fields.end() ? 0 : int32_t(it->second.size());
}

// --- Locker ---

Locker::Locker(const char*) {}

// Owner and depth are written only while the mutex is held. Depth counts nested locks by the same
// thread.
bool Locker::Lock() {
    mutex.lock();
    owner.store(std::this_thread::get_id());
    ++depth;
    return true;
}

void Locker::Unlock() {
    // The owner is cleared only by the outermost Unlock, and before the mutex is released;
    // clearing it afterwards could erase the id of the next thread to lock.
    if (--depth == 0) owner.store(std::thread::id());
    mutex.unlock();
}

bool Locker::IsLocked() const { return owner.load() == std::this_thread::get_id(); }

}  // namespace platform
