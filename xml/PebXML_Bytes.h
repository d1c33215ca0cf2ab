// Internal helpers of the XML library: own copies of counted bytes and a
// growable output buffer, both reporting a failed allocation instead of
// throwing. Not part of the public interface.
#ifndef VESK_XML_PEBXML_BYTES_H
#define VESK_XML_PEBXML_BYTES_H

#include <climits>
#include <cstdlib>
#include <cstring>

namespace PebXML::bytes {

// A copy of length bytes (at least one byte is allocated, so a copy of an
// empty range is not a null pointer); nullptr without memory or for a
// negative length.
inline char* Copy(const char* data, int length)
{
    if (length < 0 || (length > 0 && data == nullptr))
        return nullptr;
    char* copy = static_cast<char*>(std::malloc(length > 0 ? static_cast<size_t>(length) : 1));
    if (copy != nullptr && length > 0)
        std::memcpy(copy, data, static_cast<size_t>(length));
    return copy;
}

// Equality of two counted ranges.
inline bool Equal(const char* a, int aLength, const char* b, int bLength)
{
    if (aLength != bLength)
        return false;
    return aLength <= 0 || std::memcmp(a, b, static_cast<size_t>(aLength)) == 0;
}

// Bytes collected for one write; a failed allocation makes the buffer failed
// and every later append a no-op.
class Buffer {
public:
    Buffer() = default;
    Buffer(const Buffer&) = delete;
    Buffer& operator=(const Buffer&) = delete;
    ~Buffer() { std::free(data); }

    void Append(const char* bytes, int length)
    {
        if (length <= 0 || !Reserve(length))
            return;
        std::memcpy(data + size, bytes, static_cast<size_t>(length));
        size += length;
    }
    void Append(char c) { Append(&c, 1); }
    void AppendRepeated(char c, int count)
    {
        if (count <= 0 || !Reserve(count))
            return;
        std::memset(data + size, c, static_cast<size_t>(count));
        size += count;
    }

    bool Failed() const { return failed; }
    const char* Data() const { return data; }
    int Size() const { return size; }

private:
    bool Reserve(int extra)
    {
        if (failed)
            return false;
        if (extra > INT_MAX - size) {
            failed = true;
            return false;
        }
        const int needed = size + extra;
        if (needed <= capacity)
            return true;
        int grown = capacity < 64 ? 64 : capacity;
        while (grown < needed)
            grown = grown > INT_MAX / 2 ? INT_MAX : grown * 2;
        char* bigger = static_cast<char*>(std::realloc(data, static_cast<size_t>(grown)));
        if (bigger == nullptr) {
            failed = true;
            return false;
        }
        data = bigger;
        capacity = grown;
        return true;
    }

    char* data = nullptr;
    int size = 0;
    int capacity = 0;
    bool failed = false;
};

} // namespace PebXML::bytes

#endif
