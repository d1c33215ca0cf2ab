/*
 * Splits a buffer into tags and text and reports them as events. ReadTag classifies one tag and
 * returns the bytes it took; Parse calls it in a loop, passes each result to the current event
 * handler and moves on by that count. Before a tag is read or an event is sent, the error
 * handler's offset base is set to the matching position, so offsets can stay relative. The parser
 * is its own event and error handler until others are set.
 */
#include "PebXML_Parser.h"

#include "PebXML_Attribute.h"

#include <cstring>

namespace PebXML {

Parser::Parser() : ErrorHandler(), EventHandler(nullptr), currentErrorHandler(this), currentEventHandler(this)
{
    EventHandler::errorHandler = this;
}

Parser::~Parser() = default;

// Also hands the current error handler to the new receiver. For the parser itself this call comes
// back to SetErrorHandler below, which stores the same value again. Handlers are not owned and
// must outlive their use here.
bool Parser::SetEventHandler(EventHandler* handler)
{
    currentEventHandler = handler != nullptr ? handler : this;
    currentEventHandler->SetErrorHandler(currentErrorHandler);
    return true;
}

bool Parser::SetErrorHandler(ErrorHandler* handler)
{
    currentErrorHandler = handler != nullptr ? handler : this;
    EventHandler::errorHandler = currentErrorHandler;
    // Without this test the parser, as its own event handler, would call this method from itself
    // without end.
    if (currentEventHandler != static_cast<EventHandler*>(this))
        currentEventHandler->SetErrorHandler(currentErrorHandler);
    return true;
}

// Returns end when c is absent and remembers that too, so repeated searches do not scan the same
// tail again. After a search from 10 that found 50, one from 30 answers 50 at once and one from 51
// scans anew.
const char* Parser::FindByte(ByteSearch& cache, const char* p, const char* end, char c)
{
    // No c lies in [from, found): any search starting in that range ends at found.
    if (cache.end == end && cache.from != nullptr && cache.from <= p && p <= cache.found)
        return cache.found;
    const void* hit = p < end ? std::memchr(p, c, static_cast<size_t>(end - p)) : nullptr;
    cache.from = p;
    cache.found = hit != nullptr ? static_cast<const char*>(hit) : end;
    cache.end = end;
    return cache.found;
}

int Parser::ParseTag(const char* data, int length, TagKind& kind, const char*& name, int& nameLength,
                     const char*& rest, int& restLength)
{
    // The cached searches hold pointers into the previous buffer, whose address may be reused with
    // other bytes, so they are dropped before new data.
    bracketSearch = ByteSearch{};
    closeSearch = ByteSearch{};
    return ReadTag(data, length, kind, name, nameLength, rest, restLength);
}

// Returns the number of bytes taken, or -1 after reporting an error. name and rest point into data
// and are not terminated.
int Parser::ReadTag(const char* data, int length, TagKind& kind, const char*& name, int& nameLength,
                    const char*& rest, int& restLength)
{
    kind = TagStart;
    name = nullptr;
    nameLength = 0;
    rest = nullptr;
    restLength = 0;

    if (data == nullptr || length < 3) {
        // The offset is that of the last byte present, or -1 when there is none.
        currentErrorHandler->Error(ErrorTruncated, (data == nullptr ? 0 : length) - 1);
        return -1;
    }
    if (data[0] != '<') {
        currentErrorHandler->Error(ErrorSyntax, 0);
        return -1;
    }
    const int close = CsFindChar(data + 1, length - 1, '>');
    if (close < 0) {
        currentErrorHandler->Error(ErrorNoTagEnd, length - 1);
        return -1;
    }
    const int c = close + 1;  // position of the first '>'

    int nameStart = 1;
    int bodyEnd = c;  // one past the body's last byte
    switch (data[1]) {
    case '/':
        kind = TagEnd;
        nameStart = 2;
        bodyEnd = c;
        break;
    case '!': {
        // The bytes between "<!" and the first '>', less the last one, tell
        // a comment or a CDATA section from another declaration.
        const int innerLength = c - 3 > 0 ? c - 3 : 0;
        if (CsCompare(data + 2, innerLength, "--", 2)) {
            // f counts from data + 4, so the '>' belongs at f + 6. For "<!--a-->" f is 1, the '>'
            // is at 7 and 8 bytes are taken.
            const int f = CsFindSeq(data + 4, length - 4, "--", 2);
            if (f < 0) {
                currentErrorHandler->Error(ErrorTruncated, length - 1);
                return -1;
            }
            // "--" as the buffer's last bytes: the '>' is missing, not wrong.
            if (f + 6 >= length) {
                currentErrorHandler->Error(ErrorTruncated, length - 1);
                return -1;
            }
            if (data[f + 6] != '>') {
                currentErrorHandler->Error(ErrorSyntax, f + 6);
                return -1;
            }
            kind = TagComment;
            rest = data + 4;
            restLength = f;
            return f + 7;
        }
        if (CsCompare(data + 2, innerLength, "[CDATA[", 7)) {
            const int f = CsFindSeq(data + 9, length - 9, "]]>", 3);
            if (f < 0) {
                currentErrorHandler->Error(ErrorTruncated, length - 1);
                return -1;
            }
            kind = TagCData;
            rest = data + 9;
            restLength = f;
            // Nine bytes of opening and three of "]]>" surround the text: "<![CDATA[a]]>" has f =
            // 1 and takes 13.
            return f + 12;
        }
        kind = TagDeclaration;
        if (CsFindChar(data + 2, c - 2, '[') >= 0) {
            // An internal subset: the declaration ends at the first '>' after
            // the first ']'.
            const char* end = data + length;
            // In "<!D [<!E>]>" the first '>' is at 8, but the ']' at 9 moves the end to the '>' at
            // 10, so 11 bytes are taken. name stays null on this path. Without a ']' and a later
            // '>', the declaration ends at the first '>'.
            const char* bracket = FindByte(bracketSearch, data + 3, end, ']');
            if (bracket != end) {
                const char* gt = FindByte(closeSearch, bracket + 1, end, '>');
                if (gt != end) {
                    rest = data + 2;
                    restLength = static_cast<int>(gt - data) - 2;
                    return static_cast<int>(gt - data) + 1;
                }
            }
        }
        nameStart = 2;
        bodyEnd = c;
        break;
    }
    case '?':
        if (data[c - 1] != '?') {
            currentErrorHandler->Error(ErrorBadInstruction, c - 1);
            return -1;
        }
        kind = TagProcessingInstruction;
        nameStart = 2;
        bodyEnd = c - 1;
        break;
    default:
        nameStart = 1;
        if (data[c - 1] == '/') {
            kind = TagEmpty;
            bodyEnd = c - 1;
        } else {
            kind = TagStart;
            bodyEnd = c;
        }
        break;
    }

    // "<?>" ends its body before its name starts: an empty name.
    const int bodyLength = bodyEnd - nameStart > 0 ? bodyEnd - nameStart : 0;
    const char* body = data + nameStart;
    // For "<a  b="1">" the body has 8 bytes, blank is 1 and run is 2, which leaves the 5 bytes
    // b="1" as rest. With no whitespace in the body, rest stays null.
    const int blank = CsFindSet(body, bodyLength, Whitespace, WhitespaceLength);
    name = body;
    if (blank < 0) {
        nameLength = bodyLength;
    } else {
        nameLength = blank;
        const int run = CsCountSetSeq(body + blank, bodyLength - blank, Whitespace, WhitespaceLength);
        rest = body + blank + run;
        restLength = bodyLength - blank - run;
    }
    return c + 1;
}

bool Parser::Parse(const char* data, int length)
{
    bracketSearch = ByteSearch{};
    closeSearch = ByteSearch{};
    // A null or negative buffer is handled as an empty one, which fails in the first ReadTag of
    // the loop.
    if (data == nullptr || length < 0)
        length = 0;

    TagKind kind = TagStart;
    const char* name = nullptr;
    int nameLength = 0;
    const char* rest = nullptr;
    int restLength = 0;

    currentErrorHandler->SetOffsetBase(0);
    int position = 0;
    int taken = ReadTag(data, length, kind, name, nameLength, rest, restLength);
    // The declaration is consumed here and sends no event. Otherwise position stays 0 and the loop
    // reads the same first tag again, so the buffer must begin with '<' either way.
    if (taken > 0 && kind == TagProcessingInstruction && nameLength == 3 && std::memcmp(name, "xml", 3) == 0) {
        position = taken + CsCountSetSeq(data + taken, length - taken, Whitespace, WhitespaceLength);
    } else {
        currentErrorHandler->Error(ErrorNoXmlDeclaration, 0);
    }

    for (;;) {
        currentErrorHandler->SetOffsetBase(position);
        const char* tag = data == nullptr ? nullptr : data + position;
        // At least one tag must follow the declaration: "<?xml?>" alone leaves length 0 here and
        // fails.
        taken = ReadTag(tag, length - position, kind, name, nameLength, rest, restLength);
        if (taken < 0)
            return false;

        bool accepted = true;
        switch (kind) {
        case TagProcessingInstruction:
            currentErrorHandler->SetOffsetBase(static_cast<int>(name - data));
            accepted = currentEventHandler->ProcessingInstruction(name, nameLength, rest, restLength);
            break;
        case TagDeclaration:
            break;
        case TagStart:
        case TagEmpty:
            // Whitespace alone after the name, as in "<a >", gives a rest of length 0 and so no
            // attributes.
            if (restLength > 0) {
                // The base points at the attribute text while first is built, then moves to the
                // name for the event.
                currentErrorHandler->SetOffsetBase(static_cast<int>(rest - data));
                const Attribute first(rest, restLength, currentErrorHandler);
                currentErrorHandler->SetOffsetBase(static_cast<int>(name - data));
                accepted = currentEventHandler->ElementStart(name, nameLength, &first);
            } else {
                currentErrorHandler->SetOffsetBase(static_cast<int>(name - data));
                accepted = currentEventHandler->ElementStart(name, nameLength, nullptr);
            }
            // An empty tag sends both events, so a receiver sees "<a/>" just like "<a></a>". The
            // end is skipped when the start was refused.
            if (accepted && kind == TagEmpty)
                accepted = currentEventHandler->ElementEnd(name, nameLength);
            break;
        case TagEnd:
            currentErrorHandler->SetOffsetBase(static_cast<int>(name - data));
            accepted = currentEventHandler->ElementEnd(name, nameLength);
            break;
        case TagComment:
            // name is null for comments and CDATA, so the base comes from rest.
            currentErrorHandler->SetOffsetBase(static_cast<int>(rest - data));
            accepted = currentEventHandler->Comment(rest, restLength);
            break;
        case TagCData:
            currentErrorHandler->SetOffsetBase(static_cast<int>(rest - data));
            accepted = currentEventHandler->ElementContent(rest, restLength);
            break;
        }
        if (!accepted)
            return false;

        const int after = position + taken;
        // Whitespace is skipped only to look ahead. If a tag or the end of the buffer follows, it
        // is dropped without an event.
        const int next = after + CsCountSetSeq(data + after, length - after, Whitespace, WhitespaceLength);
        if (next >= length)
            return true;
        if (data[next] == '<') {
            position = next;
            continue;
        }

        // Text up to the next '<' or the end, with its leading whitespace.
        const int lt = CsFindChar(data + next, length - next, '<');
        const int textEnd = lt < 0 ? length : next + lt;
        currentErrorHandler->SetOffsetBase(after);
        // The text starts at after, not next: in "<a> x</a>" after is 3 and textEnd is 5, so the
        // event gets " x" with its space.
        if (!currentEventHandler->ElementContent(data + after, textEnd - after))
            return false;
        if (textEnd >= length)
            return true;
        position = textEnd;
    }
}

} // namespace PebXML
