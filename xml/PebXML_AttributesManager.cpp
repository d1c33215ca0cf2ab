#include "PebXML_AttributesManager.h"

#include "PebXML_Bytes.h"

#include <climits>
#include <cstdlib>
#include <new>

namespace PebXML {

// Kept apart from the table object so that every copy sees the same pairs,
// also those added after the copy was made.
struct AttributesManager::Storage {
    AttributeElement* buckets[BucketCount] = {};  // newest first
    AttributeElement** order = nullptr;           // insertion order
    int count = 0;
    int capacity = 0;  // entries allocated in order
    int references = 1;
    // The 256 buckets suit the handful of attributes an element has; names
    // made to share a bucket would make a tag with many attributes cost
    // quadratic time. Past IndexFrom pairs, look-ups also go through this
    // open-addressing index over a hash of all the name's bytes.
    AttributeElement** index = nullptr;
    unsigned indexSize = 0;  // a power of two, 0 while there is no index
};

namespace {

constexpr int IndexFrom = 64;

unsigned FullHash(const char* name, int length)
{
    unsigned hash = 2166136261u;  // FNV-1a
    for (int i = 0; i < length; ++i)
        hash = (hash ^ static_cast<unsigned char>(name[i])) * 16777619u;
    return hash;
}

// Puts element into the index (which has a free slot).
void IndexInsert(AttributesManager::AttributeElement** index, unsigned size, AttributesManager::AttributeElement* element)
{
    unsigned slot = FullHash(element->name, element->nameLength) & (size - 1);
    while (index[slot] != nullptr)
        slot = (slot + 1) & (size - 1);
    index[slot] = element;
}

} // namespace

AttributesManager::AttributeElement::~AttributeElement()
{
    std::free(name);
    std::free(value);
}

bool AttributesManager::AttributeElement::SetName(const char* bytes, int length)
{
    char* copy = bytes::Copy(bytes, length);
    if (copy == nullptr)
        return false;
    std::free(name);
    name = copy;
    nameLength = length;
    return true;
}

bool AttributesManager::AttributeElement::SetValue(const char* bytes, int length)
{
    char* copy = bytes::Copy(bytes, length);
    if (copy == nullptr)
        return false;
    std::free(value);
    value = copy;
    valueLength = length;
    return true;
}

AttributesManager::AttributesManager() : storage(new (std::nothrow) Storage) {}

AttributesManager::AttributesManager(const AttributesManager& other) : storage(other.storage)
{
    if (storage != nullptr)
        ++storage->references;
}

AttributesManager::~AttributesManager()
{
    if (storage == nullptr || --storage->references > 0)
        return;
    for (int i = 0; i < storage->count; ++i)
        delete storage->order[i];
    std::free(storage->order);
    std::free(storage->index);
    delete storage;
}

int AttributesManager::CalcHash(const char* name, int length)
{
    if (name == nullptr || length <= 0)
        return 0;
    const auto byte = [name](int i) { return static_cast<unsigned>(static_cast<signed char>(name[i])); };
    // Unsigned sum: wraps instead of overflowing; the low eight bits are the same.
    const unsigned sum = static_cast<unsigned>(length) + byte(0) + byte(length - 1) + byte(length / 2);
    return static_cast<int>(sum & 0xFFu);
}

AttributesManager::AttributeElement* AttributesManager::Lookup(const char* name, int nameLength) const
{
    if (storage->index != nullptr) {
        const unsigned mask = storage->indexSize - 1;
        for (unsigned slot = FullHash(name, nameLength) & mask; storage->index[slot] != nullptr;
             slot = (slot + 1) & mask) {
            AttributeElement* e = storage->index[slot];
            if (bytes::Equal(e->name, e->nameLength, name, nameLength))
                return e;
        }
        return nullptr;
    }
    for (AttributeElement* e = storage->buckets[CalcHash(name, nameLength)]; e != nullptr; e = e->next) {
        if (bytes::Equal(e->name, e->nameLength, name, nameLength))
            return e;
    }
    return nullptr;
}

bool AttributesManager::AttributeAdd(const char* name, int nameLength, const char* value, int valueLength,
                                     bool replace)
{
    if (storage == nullptr || nameLength < 0 || valueLength < 0 || (name == nullptr && nameLength > 0) ||
        (value == nullptr && valueLength > 0))
        return false;
    if (AttributeElement* existing = Lookup(name, nameLength))
        return replace && existing->SetValue(value, valueLength);

    if (storage->count == storage->capacity) {
        // Grows geometrically; an element with very many attributes stays linear.
        if (storage->capacity > INT_MAX / 2)
            return false;
        const int grown = storage->capacity < 4 ? 4 : storage->capacity * 2;
        void* bigger = std::realloc(storage->order, static_cast<size_t>(grown) * sizeof(AttributeElement*));
        if (bigger == nullptr)
            return false;
        storage->order = static_cast<AttributeElement**>(bigger);
        storage->capacity = grown;
    }
    AttributeElement* element = new (std::nothrow) AttributeElement;
    if (element == nullptr)
        return false;
    if (!element->SetName(name, nameLength) || !element->SetValue(value, valueLength)) {
        delete element;
        return false;
    }
    // The index stays at most half full; it is rebuilt twice as large.
    if (storage->count + 1 >= IndexFrom && static_cast<unsigned>(storage->count + 1) * 2 > storage->indexSize) {
        unsigned size = storage->indexSize == 0 ? 256 : storage->indexSize * 2;
        while (static_cast<unsigned>(storage->count + 1) * 2 > size)
            size *= 2;
        auto** index = static_cast<AttributeElement**>(std::calloc(size, sizeof(AttributeElement*)));
        if (index == nullptr) {
            delete element;
            return false;
        }
        for (int i = 0; i < storage->count; ++i)
            IndexInsert(index, size, storage->order[i]);
        std::free(storage->index);
        storage->index = index;
        storage->indexSize = size;
    }
    if (storage->index != nullptr)
        IndexInsert(storage->index, storage->indexSize, element);
    const int hash = CalcHash(name, nameLength);
    storage->order[storage->count++] = element;
    element->next = storage->buckets[hash];
    storage->buckets[hash] = element;
    return true;
}

bool AttributesManager::NameSearch(const char* name, int nameLength, const char*& value, int& valueLength) const
{
    if (storage == nullptr || nameLength < 0 || (name == nullptr && nameLength > 0))
        return false;
    const AttributeElement* e = Lookup(name, nameLength);
    if (e == nullptr)
        return false;
    value = e->value;
    valueLength = e->valueLength;
    return true;
}

bool AttributesManager::IndexSearch(int index, const char*& name, int& nameLength, const char*& value,
                                    int& valueLength) const
{
    if (storage == nullptr || index < 0 || index >= storage->count)
        return false;
    const AttributeElement* e = storage->order[index];
    name = e->name;
    nameLength = e->nameLength;
    value = e->value;
    valueLength = e->valueLength;
    return true;
}

int AttributesManager::GetAttributeCount() const
{
    return storage != nullptr ? storage->count : 0;
}

} // namespace PebXML
