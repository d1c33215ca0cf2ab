/*
 * Keeps a growing byte buffer in which length counts the bytes in use and capacity those
 * allocated; SetText empties it and then relies on AppendText.
 */
#include "PebXML_TextNode.h"

#include <climits>
#include <cstdlib>
#include <cstring>

namespace PebXML {

TextNode::TextNode() : Node(NodeText), text(nullptr), length(0), capacity(0) {}

TextNode::~TextNode()
{
    std::free(text);
}

bool TextNode::SerializeText(const char*& textOut, int& lengthOut) const
{
    return GetText(textOut, lengthOut);
}

// The old text is freed first, so bytes must not point into this node's own text.
bool TextNode::SetText(const char* bytes, int bytesLength)
{
    std::free(text);
    text = nullptr;
    length = 0;
    capacity = 0;
    return AppendText(bytes, bytesLength);
}

bool TextNode::AppendText(const char* bytes, int bytesLength)
{
    // Zero bytes succeed and a negative count fails, both leaving the text as it is.
    if (bytesLength <= 0)
        return bytesLength == 0;
    if (bytes == nullptr || bytesLength > INT_MAX - length) {
        std::free(text);
        text = nullptr;
        length = capacity = 0;
        return false;
    }
    const int needed = length + bytesLength;
    if (needed > capacity) {
        // Grows geometrically: a text built from many pieces costs linear time.
        int grown = capacity < 16 ? 16 : capacity;
        // From 16 with 40 needed the size goes 32, 64; near INT_MAX it is capped instead of
        // doubled.
        while (grown < needed)
            grown = grown > INT_MAX / 2 ? INT_MAX : grown * 2;
        char* bigger = static_cast<char*>(std::realloc(text, static_cast<size_t>(grown)));
        if (bigger == nullptr) {
            // A failed realloc leaves the old block allocated.
            std::free(text);
            text = nullptr;
            length = capacity = 0;
            return false;
        }
        text = bigger;
        capacity = grown;
    }
    std::memcpy(text + length, bytes, static_cast<size_t>(bytesLength));
    length = needed;
    return true;
}

bool TextNode::GetText(const char*& textOut, int& lengthOut) const
{
    // Gives an empty string rather than nullptr; the pointer holds until the text next changes.
    textOut = text != nullptr ? text : "";
    lengthOut = length;
    return true;
}

} // namespace PebXML
