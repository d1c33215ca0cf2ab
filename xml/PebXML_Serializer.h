// Formats tags with tab indentation and hands the bytes to a Writer. Nothing
// is escaped. A start tag is held back until it is known whether the element
// has content: normal form "<name a="v" >" when anything follows inside it,
// empty form "<name a="v" />" when its end tag comes next.
#ifndef VESK_XML_PEBXML_SERIALIZER_H
#define VESK_XML_PEBXML_SERIALIZER_H

#include "PebXML_Writer.h"

namespace PebXML {

class AttributesManager;

class Serializer : private Writer {
public:
    Serializer();
    // Frees a pending start tag without writing it.
    ~Serializer() override;
    Serializer(const Serializer&) = delete;
    Serializer& operator=(const Serializer&) = delete;

    // The target writer; nullptr: standard output (the serializer itself).
    bool SetWriter(Writer* writer);
    // "<?xml version="1.0"?>\n"
    bool StartDocument();
    // Writes a pending start tag (normal form), then keeps this one pending
    // (a copy of the name, a shared copy of the table; attributes may be nullptr).
    bool StartTag(const char* name, int length, const AttributesManager* attributes);
    bool EndTag(const char* name, int length);
    bool Text(const char* text, int length);
    virtual bool Comment(const char* text, int length);
    // Writes a pending start tag (normal form), then a line feed.
    bool EndDocument();
    // Writes the pending start tag in the empty or the normal form.
    bool CacheStartTag(bool empty);
    // Offers bytes to the target until all are taken.
    bool Out(const char* data, int length);

private:
    void DropPending();

    Writer* target;
    int depth;
    bool lineStart;
    char* pendingName;
    int pendingNameLength;
    AttributesManager* pendingAttributes;
};

} // namespace PebXML

#endif
