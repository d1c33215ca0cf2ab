/*
 * Keeps an element's name, which copies of the element share through a heap counter until one of
 * them is renamed or destroyed. A null counter means the name has a single owner.
 */
#include "PebXML_ElementNode.h"

#include "PebXML_Bytes.h"

#include <cstdlib>
#include <new>

namespace PebXML {

ElementNode::ElementNode()
    : Node(NodeElement), AttributesManager(), name(nullptr), nameLength(0), nameCount(new (std::nothrow) int(1))
{
}

ElementNode::ElementNode(const ElementNode& other)
    : Node(NodeElement), AttributesManager(other), name(other.name), nameLength(other.nameLength),
      nameCount(other.nameCount)
{
    if (nameCount != nullptr) {
        ++*nameCount;
    } else {
        // No shared count: keep a copy of our own.
        name = other.name != nullptr ? bytes::Copy(other.name, other.nameLength) : nullptr;
        // If this allocation fails too, the null counter still marks the name as ours alone.
        nameLength = name != nullptr ? other.nameLength : 0;
        nameCount = new (std::nothrow) int(1);
    }
}

ElementNode::~ElementNode()
{
    if (nameCount == nullptr || --*nameCount == 0) {
        std::free(name);
        delete nameCount;
    }
}

bool ElementNode::SetElementName(const char* bytesIn, int length)
{
    // Let go of the (possibly shared) old name; the new one is ours alone.
    if (nameCount != nullptr && *nameCount > 1) {
        // With two sharers the other one keeps the old bytes at count 1, and this element starts a
        // counter of its own.
        --*nameCount;
        nameCount = new (std::nothrow) int(1);
    } else {
        std::free(name);
    }
    name = bytes::Copy(bytesIn, length);
    nameLength = name != nullptr ? length : 0;
    return name != nullptr;
}

bool ElementNode::GetElementName(const char*& nameOut, int& lengthOut) const
{
    if (name == nullptr)
        return false;
    nameOut = name;
    lengthOut = nameLength;
    return true;
}

} // namespace PebXML
