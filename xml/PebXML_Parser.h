// Event parser: reads a counted buffer of XML text once, from start to end,
// and reports start and end of elements, text, processing instructions and
// comments to the current event handler, errors (code and offset) to the
// current error handler. It builds nothing and checks no nesting. Bytes are
// passed through unchanged: no entities, no character references, no
// encodings. No search leaves the counted buffer.
#ifndef VESK_XML_PEBXML_PARSER_H
#define VESK_XML_PEBXML_PARSER_H

#include "CsUtils.h"
#include "PebXML_ErrorHandler.h"
#include "PebXML_EventHandler.h"

namespace PebXML {

enum TagKind : int {
    TagProcessingInstruction = 0,  // <?target data?>
    TagDeclaration = 1,            // <!...> other than comment and CDATA
    TagStart = 2,                  // <name attributes>
    TagEnd = 3,                    // </name>
    TagEmpty = 4,                  // <name attributes/>
    TagComment = 5,                // <!--text-->
    TagCData = 6,                  // <![CDATA[text]]>
};

// The parser is its own default handler of both kinds: it ignores errors and
// accepts every event.
class Parser : public CsUtils, public ErrorHandler, public EventHandler {
public:
    Parser();
    ~Parser() override;
    Parser(const Parser&) = delete;
    Parser& operator=(const Parser&) = delete;

    // nullptr selects the parser's own part. The chosen handler becomes
    // current and is given the current error handler.
    bool SetEventHandler(EventHandler* handler);
    // nullptr selects the parser's own part. When the current event handler
    // is not the parser's own part it is given the new error handler.
    bool SetErrorHandler(ErrorHandler* handler) override;

    // True when the whole buffer was read and every handler call returned true.
    [[nodiscard]] bool Parse(const char* data, int length);

    // Reads the tag at data (which must start at '<'). Returns the number of
    // bytes the tag takes, or -1 after reporting an error. name and rest are
    // counted ranges inside data (rest is nullptr, length 0, when the tag has
    // no blank after its name).
    int ParseTag(const char* data, int length, TagKind& kind, const char*& name, int& nameLength,
                 const char*& rest, int& restLength);

private:
    // First occurrence of c at or after p before end, remembered so that a
    // run of tags repeating a failed search does not rescan to the end.
    struct ByteSearch {
        const char* from = nullptr;
        const char* found = nullptr;  // end when none
        const char* end = nullptr;
    };
    static const char* FindByte(ByteSearch& cache, const char* p, const char* end, char c);
    // ParseTag without forgetting the remembered searches (within one Parse).
    int ReadTag(const char* data, int length, TagKind& kind, const char*& name, int& nameLength,
                const char*& rest, int& restLength);

    ErrorHandler* currentErrorHandler;
    EventHandler* currentEventHandler;
    ByteSearch bracketSearch;
    ByteSearch closeSearch;
};

} // namespace PebXML

#endif
