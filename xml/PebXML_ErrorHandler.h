// Receiver of parse errors: a code and an offset relative to the offset base,
// which the parser moves to the position it is working on (base + offset is
// the byte position in the parsed buffer).
#ifndef VESK_XML_PEBXML_ERRORHANDLER_H
#define VESK_XML_PEBXML_ERRORHANDLER_H

namespace PebXML {

// Error codes reported through ErrorHandler::Error.
enum ErrorCode : int {
    ErrorNoMemory = 2,          // no memory for the attributes after the first
    ErrorNoXmlDeclaration = 100,  // buffer does not begin with an "xml" instruction (parse goes on)
    ErrorTruncated = 102,       // tag shorter than 3 bytes, comment or CDATA without its end
    ErrorSyntax = 103,          // tag not at '<', "--" inside a comment, attribute without name end or '='
    ErrorNoTagEnd = 104,        // no '>' after '<'
    ErrorBadInstruction = 105,  // "<?" tag not ended by "?>"
    ErrorValueNotOpened = 106,  // attribute value not opened by '"'
    ErrorValueNotClosed = 107,  // attribute value not closed by '"'
    // Refusals of the document builder (DocObject), at the tag's name.
    ErrorEndTagMismatch = 108,  // an end tag that does not close the open element
    ErrorRepeatedAttribute = 109,  // an attribute name twice in one tag
    ErrorTooDeep = 110,         // elements nested deeper than DocObject::MaxDepth
    ErrorOpenAtEnd = 111,       // the text ends inside an element (DocObject::ConstructWhole only)
};

// What an error code means, in a few words ("" for a code not listed).
const char* ErrorCodeText(int code);

class ErrorHandler {
public:
    ErrorHandler() = default;
    virtual ~ErrorHandler();
    // Default: does nothing.
    virtual void Error(int code, int offset);
    virtual void SetOffsetBase(int offset);

    int GetOffsetBase() const { return offsetBase; }

protected:
    int offsetBase = 0;
};

} // namespace PebXML

#endif
