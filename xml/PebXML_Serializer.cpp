#include "PebXML_Serializer.h"

#include "PebXML_AttributesManager.h"
#include "PebXML_Bytes.h"

#include <cstdlib>
#include <cstring>
#include <new>

namespace PebXML {

namespace {

bool IsWhitespace(char c)
{
    return c == ' ' || c == '\t' || c == '\r' || c == '\n';
}

bool Holds(const char* data, int length, const char* sequence)
{
    const int sequenceLength = static_cast<int>(std::strlen(sequence));
    for (int i = 0; i + sequenceLength <= length; ++i)
        if (std::memcmp(data + i, sequence, static_cast<size_t>(sequenceLength)) == 0)
            return true;
    return false;
}

bool HoldsAny(const char* data, int length, const char* set)
{
    for (int i = 0; i < length; ++i)
        if (std::strchr(set, data[i]) != nullptr && data[i] != 0)
            return true;
    return false;
}

} // namespace

Serializer::Serializer()
    : target(this), depth(0), lineStart(false), pendingName(nullptr), pendingNameLength(0),
      pendingAttributes(nullptr), afterTag(false), newlineOwed(false), textPending(false),
      pendingTextAfterTag(false), pendingText(nullptr), pendingTextLength(0)
{
}

Serializer::~Serializer()
{
    DropPending();
    std::free(pendingText);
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

// The parser ends a name at whitespace, a tag at its first '>', and reads
// "</", "<!" and "<?" as other kinds of tag.
bool Serializer::CanWriteElementName(const char* name, int length)
{
    if (length < 0 || (length > 0 && name == nullptr))
        return false;
    if (length > 0 && (name[0] == '/' || name[0] == '!' || name[0] == '?'))
        return false;
    return !HoldsAny(name, length, " \t\r\n>");
}

// An attribute's name ends at whitespace or '='.
bool Serializer::CanWriteAttributeName(const char* name, int length)
{
    return length >= 0 && (length == 0 || name != nullptr) && !HoldsAny(name, length, " \t\r\n=>");
}

// A value ends at the next '"'; its tag at the first '>'.
bool Serializer::CanWriteAttributeValue(const char* value, int length)
{
    return length >= 0 && (length == 0 || value != nullptr) && !HoldsAny(value, length, "\">");
}

// A comment ends at its first "--", which must be followed by '>'; one
// beginning with '>' would end the tag before it is seen as a comment.
bool Serializer::CanWriteComment(const char* text, int length)
{
    if (length < 0 || (length > 0 && text == nullptr))
        return false;
    if (length == 0)
        return true;
    return text[0] != '>' && text[length - 1] != '-' && !Holds(text, length, "--");
}

bool Serializer::PayNewline()
{
    if (!newlineOwed)
        return true;
    newlineOwed = false;
    return Out("\n", 1);
}

bool Serializer::FlushText()
{
    if (!textPending)
        return true;
    textPending = false;
    const char* text = pendingText;
    const int length = pendingTextLength;
    bool blank = true;
    for (int i = 0; i < length && blank; ++i)
        blank = IsWhitespace(text[i]);
    // The parser reads text from just after the tag before it to the next
    // '<' (every call that flushes a text writes one next, or nothing), and
    // drops it when it is whitespace alone. A CDATA section ends at its
    // first "]]>" and is taken only when the tag's first '>' comes after
    // "<![CDATA[".
    const bool rawReadsBack = length > 0 && !blank && std::memchr(text, '<', static_cast<size_t>(length)) == nullptr;
    const bool sectionHolds = !(length > 0 && text[0] == '>') && !Holds(text, length, "]]>");
    newlineOwed = false;   // the text follows the comment before it at once
    bool ok = true;
    if (rawReadsBack && pendingTextAfterTag) {
        ok = Out(text, length);
        afterTag = false;
    } else if (sectionHolds) {
        ok = Out("<![CDATA[", 9) && Out(text, length) && Out("]]>", 3);
        afterTag = true;
    } else if (rawReadsBack) {
        // At the start of the document or right after other text, where
        // the parser reads no text, a processing instruction (which leaves
        // no node) goes first.
        ok = Out("<?vesk?>", 8) && Out(text, length);
        afterTag = false;
    } else {
        ok = false;
    }
    std::free(pendingText);
    pendingText = nullptr;
    pendingTextLength = 0;
    return ok;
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
    afterTag = false;
    return Out("<?xml version=\"1.0\"?>\n", 22);
}

bool Serializer::StartTag(const char* name, int length, const AttributesManager* attributes)
{
    if (!CanWriteElementName(name, length))
        return false;
    if (attributes != nullptr) {
        const char* attributeName = nullptr;
        const char* value = nullptr;
        int nameLength = 0;
        int valueLength = 0;
        for (int i = 0; attributes->IndexSearch(i, attributeName, nameLength, value, valueLength); ++i)
            if (!CanWriteAttributeName(attributeName, nameLength) || !CanWriteAttributeValue(value, valueLength))
                return false;
    }
    if (pendingName != nullptr && !CacheStartTag(false))
        return false;
    // After text the start tag follows at once (no line feed): its '<' ends the text.
    if (!FlushText())
        return false;
    pendingName = bytes::Copy(name, length);
    if (pendingName == nullptr)
        return false;
    pendingNameLength = length;
    if (attributes != nullptr) {
        pendingAttributes = new (std::nothrow) AttributesManager(*attributes);
        if (pendingAttributes == nullptr) {
            DropPending();
            return false;
        }
    }
    return true;
}

bool Serializer::EndTag(const char* name, int length)
{
    if (!CanWriteElementName(name, length))
        return false;
    if (pendingName != nullptr)
        return CacheStartTag(true);
    // After text the end tag follows at once (no line feed): its '<' ends the text.
    if (!FlushText() || !PayNewline())
        return false;
    bytes::Buffer tag;
    if (lineStart) {
        tag.Append('\n');
        tag.AppendRepeated('\t', depth - 1);
    }
    tag.Append("</", 2);
    tag.Append(name, length);
    tag.Append(" >", 2);
    --depth;
    lineStart = true;
    afterTag = true;
    return !tag.Failed() && Out(tag.Data(), tag.Size());
}

bool Serializer::Text(const char* text, int length)
{
    if (length < 0 || (length > 0 && text == nullptr))
        return false;
    if (pendingName != nullptr && !CacheStartTag(false))
        return false;
    // A text after a text is a CDATA section: its '<' ends the first one.
    if (!FlushText())
        return false;
    pendingText = bytes::Copy(text, length);
    if (pendingText == nullptr)
        return false;
    pendingTextLength = length;
    pendingTextAfterTag = afterTag;
    textPending = true;
    lineStart = false;
    return true;
}

// A comment sits on a line of its own, with an empty line after it, except
// next to text: there it follows and is followed at once, so the text reads
// back without the line feeds.
bool Serializer::Comment(const char* text, int length)
{
    if (!CanWriteComment(text, length))
        return false;
    if (pendingName != nullptr && !CacheStartTag(false))
        return false;
    const bool afterText = textPending;
    if (!FlushText() || !PayNewline())
        return false;
    bytes::Buffer comment;
    if (!afterText) {
        comment.Append('\n');
        comment.AppendRepeated('\t', depth);
    }
    comment.Append("<!--", 4);
    comment.Append(text, length);
    comment.Append("-->", 3);
    lineStart = true;
    afterTag = true;
    newlineOwed = true;   // written before whatever follows, unless it is text
    return !comment.Failed() && Out(comment.Data(), comment.Size());
}

// Text at the very end reads back to the end of the buffer, so raw text
// there ends the document without the final line feed.
bool Serializer::EndDocument()
{
    if (pendingName != nullptr && !CacheStartTag(false))
        return false;
    const bool endsWithText = textPending;
    if (!FlushText())
        return false;
    if (endsWithText && !afterTag)
        return true;
    if (!PayNewline())
        return false;
    afterTag = false;
    return Out("\n", 1);
}

bool Serializer::CacheStartTag(bool empty)
{
    if (pendingName == nullptr)
        return true;
    if (!PayNewline())
        return false;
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
    afterTag = true;
    if (!empty)
        ++depth;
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
