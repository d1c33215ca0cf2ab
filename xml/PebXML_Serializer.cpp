/*
 * Turns a sequence of start, text, comment and end calls into indented output. StartTag only
 * stores its tag; the next call settles its form through CacheStartTag, and the finished bytes go
 * through Out to the target. depth counts the open elements already written, and lineStart tells
 * whether the next tag begins on a new line. Calls must come in document order with balanced tags,
 * since names are not compared.
 */
#include "PebXML_Serializer.h"

#include "PebXML_AttributesManager.h"
#include "PebXML_Bytes.h"

#include <cstdlib>
#include <new>

namespace PebXML {

Serializer::Serializer()
    : target(this), depth(0), lineStart(false), pendingName(nullptr), pendingNameLength(0),
      pendingAttributes(nullptr)
{
}

Serializer::~Serializer()
{
    DropPending();
}

// The name is released with free and the table with delete, matching how StartTag obtained them.
// Clearing pendingName also marks that no tag is waiting.
void Serializer::DropPending()
{
    std::free(pendingName);
    pendingName = nullptr;
    pendingNameLength = 0;
    delete pendingAttributes;
    pendingAttributes = nullptr;
}

// The target is not owned and must stay alive while in use. A tag still pending goes to the new
// writer.
bool Serializer::SetWriter(Writer* writer)
{
    target = writer != nullptr ? writer : this;
    return true;
}

bool Serializer::StartDocument()
{
    return Out("<?xml version=\"1.0\"?>\n", 22);
}

bool Serializer::StartTag(const char* name, int length, const AttributesManager* attributes)
{
    if (pendingName != nullptr && !CacheStartTag(false))
        return false;
    pendingName = bytes::Copy(name, length);
    if (pendingName == nullptr)
        return false;
    pendingNameLength = length;
    if (attributes != nullptr) {
        pendingAttributes = new (std::nothrow) AttributesManager(*attributes);
        // The name is dropped too, so the tag cannot go out later without its attributes.
        if (pendingAttributes == nullptr) {
            DropPending();
            return false;
        }
    }
    return true;
}

bool Serializer::EndTag(const char* name, int length)
{
    // Nothing came after the start tag, so the empty form closes the element and depth stays as it
    // was.
    if (pendingName != nullptr)
        return CacheStartTag(true);
    bytes::Buffer tag;
    // After a child the end tag gets its own line, one level less than the content: a holding an
    // empty b gives "<a >", "\n\t<b />", "\n</a >".
    if (lineStart) {
        tag.Append('\n');
        tag.AppendRepeated('\t', depth - 1);
    }
    tag.Append("</", 2);
    tag.Append(name, length);
    tag.Append(" >", 2);
    --depth;
    lineStart = true;
    return !tag.Failed() && Out(tag.Data(), tag.Size());
}

bool Serializer::Text(const char* text, int length)
{
    if (pendingName != nullptr && !CacheStartTag(false))
        return false;
    // Keeps the next tag on the same line, so no white space is added next to the text.
    lineStart = false;
    return Out(text, length);
}

bool Serializer::Comment(const char* text, int length)
{
    if (pendingName != nullptr && !CacheStartTag(false))
        return false;
    bytes::Buffer comment;
    comment.Append('\n');
    comment.AppendRepeated('\t', depth);
    comment.Append("<!--", 4);
    comment.Append(text, length);
    comment.Append("-->\n", 4);
    lineStart = true;
    return !comment.Failed() && Out(comment.Data(), comment.Size());
}

bool Serializer::EndDocument()
{
    if (pendingName != nullptr && !CacheStartTag(false))
        return false;
    return Out("\n", 1);
}

bool Serializer::CacheStartTag(bool empty)
{
    if (pendingName == nullptr)
        return true;
    // The whole tag in one buffer sized by its contents (a long name or value
    // only makes it bigger).
    bytes::Buffer tag;
    if (lineStart) {
        tag.Append('\n');
        tag.AppendRepeated('\t', depth);
    }
    tag.Append('<');
    tag.Append(pendingName, pendingNameLength);
    if (pendingAttributes != nullptr) {
        const char* name = nullptr;
        const char* value = nullptr;
        int nameLength = 0;
        int valueLength = 0;
        for (int i = 0; pendingAttributes->IndexSearch(i, name, nameLength, value, valueLength); ++i) {
            tag.Append(' ');
            tag.Append(name, nameLength);
            tag.Append("=\"", 2);
            tag.Append(value, valueLength);
            tag.Append('"');
        }
    }
    if (empty)
        tag.Append(" />", 3);
    else
        tag.Append(" >", 2);
    lineStart = true;
    if (!empty)
        ++depth;
    // The buffer holds its own copy by now. The pending tag is gone even if the write fails, so it
    // is not tried again.
    DropPending();
    return !tag.Failed() && Out(tag.Data(), tag.Size());
}

bool Serializer::Out(const char* data, int length)
{
    // With the base writer 2,500 bytes leave in three calls: 1,023, 1,023 and 454.
    while (length > 0) {
        int taken = length;
        if (!target->Write(data, taken))
            return false;
        // A writer that takes nothing (or claims more than it was offered)
        // would keep this loop going forever: treat it as a failure.
        if (taken <= 0 || taken > length)
            return false;
        data += taken;
        length -= taken;
    }
    return true;
}

} // namespace PebXML
