/*
 * Gives each listed parse or build error a short text, and supplies the default error receiver,
 * which ignores reports but keeps the offset base.
 */
#include "PebXML_ErrorHandler.h"

namespace PebXML {

// Returns string literals, so the caller frees nothing and may keep the pointer. An unlisted code
// gives an empty text, not nullptr.
const char* ErrorCodeText(int code)
{
    switch (code) {
    case ErrorNoMemory: return "out of memory";
    case ErrorNoXmlDeclaration: return "no xml declaration at the start";
    case ErrorTruncated: return "a tag, comment or CDATA section is cut off";
    case ErrorSyntax: return "a tag does not begin with '<', or a comment holds \"--\", or an attribute has no '='";
    case ErrorNoTagEnd: return "a tag has no '>'";
    case ErrorBadInstruction: return "a processing instruction does not end with \"?>\"";
    case ErrorValueNotOpened: return "an attribute value does not begin with '\"'";
    case ErrorValueNotClosed: return "an attribute value does not end with '\"'";
    case ErrorEndTagMismatch: return "an end tag does not close the element that is open";
    case ErrorRepeatedAttribute: return "an attribute is given twice in one tag";
    case ErrorTooDeep: return "elements are nested too deeply";
    case ErrorOpenAtEnd: return "the text ends inside an element: it is cut short";
    default: return "";
    }
}

ErrorHandler::~ErrorHandler() = default;

void ErrorHandler::Error(int, int) {}

// Reports carry offsets relative to this base, so it has to be set before the error that relies on
// it.
void ErrorHandler::SetOffsetBase(int offset)
{
    offsetBase = offset;
}

} // namespace PebXML
