#include "PebXML_Attribute.h"

#include "PebXML_Bytes.h"
#include "PebXML_ErrorHandler.h"

#include <cstdlib>

namespace PebXML {

namespace {
// Whitespace and '=': the bytes that end an attribute name.
constexpr char NameEnd[] = {' ', '\t', '\r', '\n', '='};
} // namespace

Attribute::Attribute(const char* text, int length, SinglePair)
    : valid(false), errorHandler(nullptr), name(nullptr), nameLength(0), value(nullptr), valueLength(0),
      dataCount(new (std::nothrow) int(1)), parsedLength(-1)
{
    parsedLength = ParsePair(text, length);
}

Attribute::Attribute(const char* text, int length, ErrorHandler* handler)
    : valid(false), errorHandler(handler), name(nullptr), nameLength(0), value(nullptr), valueLength(0),
      dataCount(new (std::nothrow) int(1)), parsedLength(-1)
{
    parsedLength = ParsePair(text, length);
    if (parsedLength < 0)
        return;

    // The pairs behind the first one, one element each, parsed in a loop (a
    // tag may hold any number of attributes; this costs no stack per pair).
    // An element counts as valid once the element behind it could be made;
    // a malformed later pair ends the chain without a report.
    Attribute* tail = this;
    int position = parsedLength;
    for (;;) {
        Attribute* behind = new (std::nothrow) Attribute(text + position, length - position, SinglePair{});
        if (behind == nullptr) {
            if (tail == this) {
                if (errorHandler != nullptr)
                    errorHandler->Error(ErrorNoMemory, position);
            } else {
                // The tail stays not valid and is dropped from the chain.
                Attribute* before = tail->GetPrevious();
                before->next = nullptr;
                tail->previous = nullptr;
                delete tail;
            }
            return;
        }
        tail->valid = true;
        if (behind->parsedLength < 0) {
            delete behind;
            return;
        }
        tail->ListInsertAfter(behind);
        tail = behind;
        position += behind->parsedLength;
    }
}

Attribute::Attribute(const Attribute& other)
    : List<Attribute>(other), CsUtils(), valid(other.valid), errorHandler(other.errorHandler), name(other.name),
      nameLength(other.nameLength), value(other.value), valueLength(other.valueLength), dataCount(other.dataCount),
      parsedLength(other.parsedLength)
{
    if (dataCount != nullptr) {
        ++*dataCount;
    } else {
        // No shared count to keep the data alive: take copies of our own.
        name = bytes::Copy(other.name, other.nameLength);
        value = bytes::Copy(other.value, other.valueLength);
        dataCount = new (std::nothrow) int(1);
    }
}

Attribute::~Attribute()
{
    if (dataCount != nullptr && --*dataCount > 0)
        return;
    ListDeleteAll();
    std::free(name);
    std::free(value);
    delete dataCount;
}

int Attribute::ParsePair(const char* text, int length)
{
    if (text == nullptr || length <= 0)
        return -1;
    const int start = CsCountSetSeq(text, length, Whitespace, WhitespaceLength);
    if (start >= length)
        return -1;

    const int nameEndIndex = CsFindSet(text + start, length - start, NameEnd, 5);
    if (nameEndIndex < 0) {
        if (errorHandler != nullptr)
            errorHandler->Error(ErrorSyntax, length - 1);
        return -1;
    }
    const int nameEnd = start + nameEndIndex;

    // Anything between the name and '=' is skipped unread.
    const int equalIndex = CsFindChar(text + nameEnd, length - nameEnd, '=');
    if (equalIndex < 0) {
        if (errorHandler != nullptr)
            errorHandler->Error(ErrorSyntax, nameEnd);
        return -1;
    }
    const int afterEqual = nameEnd + equalIndex + 1;
    const int quote = afterEqual + CsCountSetSeq(text + afterEqual, length - afterEqual, Whitespace, WhitespaceLength);
    // A '=' with nothing but blanks after it has no value either.
    if (quote >= length || text[quote] != '"') {
        if (errorHandler != nullptr)
            errorHandler->Error(ErrorValueNotOpened, quote);
        return -1;
    }
    const int valueStart = quote + 1;
    const int closeIndex = CsFindChar(text + valueStart, length - valueStart, '"');
    if (closeIndex < 0) {
        if (errorHandler != nullptr)
            errorHandler->Error(ErrorValueNotClosed, valueStart);
        return -1;
    }
    if (!SetName(text + start, nameEnd - start) || !SetValue(text + valueStart, closeIndex)) {
        if (errorHandler != nullptr)
            errorHandler->Error(ErrorNoMemory, valueStart + closeIndex + 1);
        return -1;
    }
    return valueStart + closeIndex + 1;
}

bool Attribute::GetName(const char*& nameOut, int& lengthOut) const
{
    nameOut = name != nullptr ? name : "";
    lengthOut = nameLength;
    return valid;
}

bool Attribute::GetValue(const char*& valueOut, int& lengthOut) const
{
    valueOut = value != nullptr ? value : "";
    lengthOut = valueLength;
    return valid;
}

bool Attribute::SetName(const char* bytesIn, int length)
{
    std::free(name);
    name = bytes::Copy(bytesIn, length);
    nameLength = name != nullptr ? length : 0;
    return name != nullptr;
}

bool Attribute::SetValue(const char* bytesIn, int length)
{
    std::free(value);
    value = bytes::Copy(bytesIn, length);
    valueLength = value != nullptr ? length : 0;
    return value != nullptr;
}

} // namespace PebXML
