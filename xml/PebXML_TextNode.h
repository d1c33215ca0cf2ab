// Text node: counted bytes, stored unchanged (no terminator).
#ifndef VESK_XML_PEBXML_TEXTNODE_H
#define VESK_XML_PEBXML_TEXTNODE_H

#include "PebXML_Node.h"

namespace PebXML {

class TextNode : public Node {
public:
    TextNode();
    ~TextNode() override;

    // Its own text.
    bool SerializeText(const char*& text, int& length) const override;

    // Replace; false without memory (empty then).
    bool SetText(const char* text, int length);
    // Append; when memory runs out the text is lost (length 0) and false.
    bool AppendText(const char* text, int length);
    bool GetText(const char*& text, int& length) const;

private:
    char* text;
    int length;
    int capacity;  // bytes allocated for text
};

} // namespace PebXML

#endif
