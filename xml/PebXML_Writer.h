// Destination of serialized bytes.
#ifndef VESK_XML_PEBXML_WRITER_H
#define VESK_XML_PEBXML_WRITER_H

namespace PebXML {

class Writer {
public:
    virtual ~Writer();
    // Takes up to length bytes and sets length to the number taken; false on
    // failure. The base writer takes at most 1,023 bytes and writes them
    // unchanged to standard output.
    virtual bool Write(const char* data, int& length);
};

} // namespace PebXML

#endif
