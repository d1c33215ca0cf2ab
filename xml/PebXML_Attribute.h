// The attribute part of a start tag parsed into a chain of name/value pairs.
// Names and values are own copies of the bytes, unchanged (no entity or
// escape handling); the value is the bytes between the double quotes.
#ifndef VESK_XML_PEBXML_ATTRIBUTE_H
#define VESK_XML_PEBXML_ATTRIBUTE_H

#include "CsUtils.h"

#include <new>

// Base of the elements of a doubly linked list of T. Copies of an element
// share its links through a reference count.
template <class T>
class List {
public:
    T* GetNext() const { return next; }
    T* GetPrevious() const { return previous; }

    // Links item (not linked anywhere) directly behind this element.
    void ListInsertAfter(T* item)
    {
        item->previous = static_cast<T*>(this);
        item->next = next;
        if (next != nullptr)
            next->previous = item;
        next = item;
    }

    // Deletes every element after this one; this one stays. Each element is
    // cut from the chain before it goes, so the walk is iterative (a long
    // chain costs no stack) and never follows a back link, which may name a
    // copy's original that is already gone.
    void ListDeleteAll()
    {
        T* item = next;
        next = nullptr;
        while (item != nullptr) {
            T* after = item->next;
            item->previous = nullptr;
            item->next = nullptr;
            if (after != nullptr)
                after->previous = nullptr;
            delete item;
            item = after;
        }
    }

protected:
    List() : linkCount(new (std::nothrow) int(1)), previous(nullptr), next(nullptr) {}
    List(const List& other) : linkCount(other.linkCount), previous(other.previous), next(other.next)
    {
        if (linkCount != nullptr)
            ++*linkCount;
        else
            previous = next = nullptr;  // no shared count: the copy stays unlinked
    }
    List& operator=(const List&) = delete;
    ~List()
    {
        if (linkCount != nullptr && --*linkCount > 0)
            return;
        if (next != nullptr)
            next->previous = previous;
        if (previous != nullptr)
            previous->next = next;
        delete linkCount;
    }

    int* linkCount;
    T* previous;
    T* next;
};

namespace PebXML {

class ErrorHandler;

class Attribute : public List<Attribute>, public CsUtils {
public:
    // Parses text (a counted range, may be nullptr) into this pair and a chain
    // of the pairs behind it. The object always exists afterwards; IsValid()
    // tells whether the first pair was parsed. Errors of the first pair go to
    // errorHandler with offsets relative to text.
    Attribute(const char* text, int length, ErrorHandler* errorHandler);
    // A copy sharing both the links and the data.
    Attribute(const Attribute& other);
    Attribute& operator=(const Attribute&) = delete;
    // The last copy of the data deletes the whole chain behind it.
    virtual ~Attribute();

    // The stored bytes and length; the result is IsValid().
    bool GetName(const char*& name, int& length) const;
    bool GetValue(const char*& value, int& length) const;
    // Replace the stored copy; false without memory (the old copy is gone then).
    bool SetName(const char* bytes, int length);
    bool SetValue(const char* bytes, int length);

    bool IsValid() const { return valid; }

private:
    struct SinglePair {};
    // Parses one pair only (the chain is built by the public constructor).
    Attribute(const char* text, int length, SinglePair);
    // Parses one pair from text into this object; returns the offset just
    // after the value's closing quote, or -1 (reported to the handler, if any).
    int ParsePair(const char* text, int length);

    bool valid;
    ErrorHandler* errorHandler;
    char* name;
    int nameLength;
    char* value;
    int valueLength;
    int* dataCount;
    int parsedLength;  // bytes taken by this pair, -1 when it did not parse
};

} // namespace PebXML

#endif
