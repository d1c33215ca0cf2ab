// Comment node: counted bytes of the comment's text, stored unchanged.
#ifndef VESK_XML_PEBXML_COMMENTNODE_H
#define VESK_XML_PEBXML_COMMENTNODE_H

#include "PebXML_Node.h"

namespace PebXML {

class CommentNode : public Node {
public:
    CommentNode();
    ~CommentNode() override;

    // Replace; false without memory (empty then).
    bool SetComment(const char* text, int length);
    bool GetComment(const char*& text, int& length) const;

private:
    char* text;
    int length;
};

} // namespace PebXML

#endif
