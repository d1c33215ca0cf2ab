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
};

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

bool AttributesManager::AttributeAdd(const char* name, int nameLength, const char* value, int valueLength,
                                     bool replace)
{
    if (storage == nullptr || nameLength < 0 || valueLength < 0 || (name == nullptr && nameLength > 0) ||
        (value == nullptr && valueLength > 0))
        return false;
    const int hash = CalcHash(name, nameLength);
    for (AttributeElement* e = storage->buckets[hash]; e != nullptr; e = e->next) {
        if (bytes::Equal(e->name, e->nameLength, name, nameLength))
            return replace && e->SetValue(value, valueLength);
    }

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
    storage->order[storage->count++] = element;
    element->next = storage->buckets[hash];
    storage->buckets[hash] = element;
    return true;
}

bool AttributesManager::NameSearch(const char* name, int nameLength, const char*& value, int& valueLength) const
{
    if (storage == nullptr || nameLength < 0 || (name == nullptr && nameLength > 0))
        return false;
    for (const AttributeElement* e = storage->buckets[CalcHash(name, nameLength)]; e != nullptr; e = e->next) {
        if (bytes::Equal(e->name, e->nameLength, name, nameLength)) {
            value = e->value;
            valueLength = e->valueLength;
            return true;
        }
    }
    return false;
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
