// Messages: a code and named fields, copied freely, posted between threads.
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "platform/base.h"

namespace platform {

// Messages the layer itself sends to the Application (Application.h).
constexpr uint32_t QuitRequestedMessage = FourCC("pQUI");   // -> Application::QuitRequested
constexpr uint32_t RefsReceivedMessage = FourCC("pREF");    // -> Application::RefsReceived
constexpr uint32_t AboutRequestedMessage = FourCC("pABT");  // -> Application::AboutRequested

// A reference to a file: its absolute path as given (links not followed).
struct EntryRef {
    std::string path;
};

class Message {
public:
    Message() = default;
    explicit Message(uint32_t code) : what(code) {}

    uint32_t what = 0;

    // Fields may repeat: Add appends another value under the same name.
    Status AddInt32(const char* name, int32_t value);
    Status AddString(const char* name, const char* value);
    Status AddString(const char* name, const std::string& value);
    Status AddRef(const char* name, const EntryRef& ref);

    // StatusOk and the value at `index`, or StatusNotFound (out untouched)
    // when the field is missing, has another type or fewer values.
    Status FindInt32(const char* name, int32_t* value) const { return FindInt32(name, 0, value); }
    Status FindInt32(const char* name, int32_t index, int32_t* value) const;
    // The text stays valid while the message lives and is not changed.
    Status FindString(const char* name, const char** value) const { return FindString(name, 0, value); }
    Status FindString(const char* name, int32_t index, const char** value) const;
    Status FindString(const char* name, std::string* value) const;
    Status FindRef(const char* name, EntryRef* ref) const { return FindRef(name, 0, ref); }
    Status FindRef(const char* name, int32_t index, EntryRef* ref) const;

    // Number of values of a field (0 when missing).
    int32_t CountValues(const char* name) const;
    bool HasField(const char* name) const { return CountValues(name) > 0; }
    void MakeEmpty() { fields.clear(); }

private:
    enum class Kind { Int32, String, Ref };
    struct Value {
        Kind kind;
        int32_t number;
        std::string text;
    };
    std::map<std::string, std::vector<Value>, std::less<>> fields;
};

}  // namespace platform
