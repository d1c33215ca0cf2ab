/*
 * Stores one comment's text as a private heap copy, replaced by SetComment and freed with the
 * node.
 */
#include "PebXML_CommentNode.h"

#include "PebXML_Bytes.h"

#include <cstdlib>

namespace PebXML {

CommentNode::CommentNode() : Node(NodeComment), text(nullptr), length(0) {}

CommentNode::~CommentNode()
{
    std::free(text);
}

bool CommentNode::SetComment(const char* bytesIn, int bytesLength)
{
    std::free(text);
    text = bytes::Copy(bytesIn, bytesLength);
    length = text != nullptr ? bytesLength : 0;
    return text != nullptr;
}

// Succeeds even with no text set, giving "" and length 0.
bool CommentNode::GetComment(const char*& textOut, int& lengthOut) const
{
    textOut = text != nullptr ? text : "";
    lengthOut = length;
    return true;
}

} // namespace PebXML
