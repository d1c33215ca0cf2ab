// Attribute table of an element: name/value pairs of counted bytes in a
// 256-bucket hash table that also remembers the order of insertion (the order
// the serializer writes them in). Copies share the storage through a
// reference count.
#ifndef VESK_XML_PEBXML_ATTRIBUTESMANAGER_H
#define VESK_XML_PEBXML_ATTRIBUTESMANAGER_H

namespace PebXML {

class AttributesManager {
public:
    static constexpr int BucketCount = 256;

    class AttributeElement {
    public:
        AttributeElement() = default;
        AttributeElement(const AttributeElement&) = delete;
        AttributeElement& operator=(const AttributeElement&) = delete;
        ~AttributeElement();
        // Replace a copy; false without memory.
        bool SetName(const char* bytes, int length);
        bool SetValue(const char* bytes, int length);

        char* name = nullptr;
        int nameLength = 0;
        char* value = nullptr;
        int valueLength = 0;
        AttributeElement* next = nullptr;  // next element in the bucket
    };

    AttributesManager();
    // A copy sharing the pairs (reference count + 1).
    AttributesManager(const AttributesManager& other);
    AttributesManager& operator=(const AttributesManager&) = delete;
    virtual ~AttributesManager();

    // Existing name: with replace its value becomes a copy of the new bytes
    // (its place in the order is kept); without replace false, nothing
    // changes. New name: appended to the order. False when memory runs out.
    bool AttributeAdd(const char* name, int nameLength, const char* value, int valueLength, bool replace);
    // True with the table's own value bytes (valid until that pair is
    // replaced or the table freed); false leaves the outputs untouched.
    bool NameSearch(const char* name, int nameLength, const char*& value, int& valueLength) const;
    // The index-th pair in insertion order (0-based); false when out of range.
    bool IndexSearch(int index, const char*& name, int& nameLength, const char*& value, int& valueLength) const;
    // Number of pairs.
    int GetAttributeCount() const;

    // (n + b[0] + b[n-1] + b[n/2]) mod 256 with the bytes taken as signed;
    // 0 for an empty name.
    static int CalcHash(const char* name, int length);

private:
    // The shared storage: buckets (newest first), order array, count.
    struct Storage;
    AttributeElement* Lookup(const char* name, int nameLength) const;
    Storage* storage;
};

} // namespace PebXML

#endif
