// Formats tags with tab indentation and hands the bytes to a Writer. Nothing
// is escaped. A start tag is held back until it is known whether the element
// has content: normal form "<name a="v" >" when anything follows inside it,
// empty form "<name a="v" />" when its end tag comes next.
//
// Whatever it writes parses back (PebXML::Parser, DocObject) to the same
// tree; what cannot be written so is refused (the call returns false):
//  - text is written as it is where the parser reads it back byte for byte:
//    right after a tag, before a tag or at the end, holding something other
//    than whitespace and no '<'. Otherwise (markup characters, whitespace
//    alone, empty, the document's first node, right after other text) it is
//    written as a CDATA section; where a section cannot hold it ("]]>" in
//    it, or a '>' first) but raw text reads back, the processing
//    instruction "<?vesk?>" (which leaves no node) goes before it; text
//    that fits neither is refused. A text is held back until the next call
//    tells what follows it; a comment next to text is written without the
//    line feeds around it, a document ending in text without the final one.
//  - element names holding whitespace or '>' or beginning with '/', '!' or
//    '?'; attribute names holding whitespace, '=' or '>'; attribute values
//    holding '"' or '>'; comments holding "--", ending in '-' or beginning
//    with '>' are refused.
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
    // False for a name or an attribute that cannot be written (see above).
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

    // What the parser reads back unchanged (see above).
    static bool CanWriteElementName(const char* name, int length);
    static bool CanWriteAttributeName(const char* name, int length);
    static bool CanWriteAttributeValue(const char* value, int length);
    static bool CanWriteComment(const char* text, int length);

private:
    void DropPending();
    // Writes the held-back text, raw or as a CDATA section; what is written
    // next begins with '<' (or nothing is), so raw text reads back to there.
    bool FlushText();
    // Writes the line feed owed after a comment.
    bool PayNewline();

    Writer* target;
    int depth;
    bool lineStart;
    char* pendingName;
    int pendingNameLength;
    AttributesManager* pendingAttributes;
    bool afterTag;             // the last byte written closes a tag
    bool newlineOwed;          // a comment's line feed, not written yet
    bool textPending;          // a text is held back
    bool pendingTextAfterTag;  // ... placed right after a tag
    char* pendingText;
    int pendingTextLength;
};

} // namespace PebXML

#endif
