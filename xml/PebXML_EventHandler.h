// Receiver of the parser's events. Every operation returns true by default;
// a handler returning false stops the parse.
#ifndef VESK_XML_PEBXML_EVENTHANDLER_H
#define VESK_XML_PEBXML_EVENTHANDLER_H

namespace PebXML {

class Attribute;
class ErrorHandler;

class EventHandler {
public:
    explicit EventHandler(ErrorHandler* errorHandler = nullptr);
    virtual ~EventHandler();

    // attributes: the first of the tag's attribute chain, or nullptr. The
    // chain belongs to the parser and is deleted after the call. The default
    // walks the chain while its attributes are valid.
    virtual bool ElementStart(const char* name, int nameLength, const Attribute* attributes);
    virtual bool ElementEnd(const char* name, int nameLength);
    // Text between tags (with its surrounding whitespace) and CDATA text.
    virtual bool ElementContent(const char* text, int length);
    virtual bool ProcessingInstruction(const char* target, int targetLength, const char* data, int dataLength);
    virtual bool Comment(const char* text, int length);
    // Stores the handler.
    virtual bool SetErrorHandler(ErrorHandler* handler);

protected:
    ErrorHandler* errorHandler;
};

} // namespace PebXML

#endif
