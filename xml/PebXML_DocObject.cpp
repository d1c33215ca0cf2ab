/*
 * Builds a node tree from parser events and walks a tree to write it out. During Construct the
 * parser calls the event methods on this same object: current is the node that takes the next
 * child, a start tag moves it down, an end tag moves it back up, and text and comments are added
 * under it. An event method returning false stops the parse, and Construct then deletes what was
 * built. Writing uses none of this state; it runs through a Serializer local to the call.
 */
#include "PebXML_DocObject.h"

#include "PebXML_Attribute.h"
#include "PebXML_Bytes.h"
#include "PebXML_Serializer.h"

#include <new>

namespace PebXML {

DocObject::DocObject() : Parser(), root(nullptr), current(nullptr), depth(0)
{
    SetEventHandler(nullptr);  // the builder's own event operations
}

DocObject::~DocObject() = default;

Node* DocObject::Construct(const char* data, int length)
{
    root = current = new (std::nothrow) Node(NodeDocument);
    if (root == nullptr)
        return nullptr;
    depth = 0;
    Node* result = root;
    // A node is either linked into the tree or deleted by the event method that made it, so
    // deleting the root frees a half-built tree completely.
    if (!Parse(data, length)) {
        delete root;
        result = nullptr;
    }
    // The result is the caller's from here on, so no pointer to it is kept; a null current also
    // makes the event methods refuse to build.
    root = current = nullptr;
    depth = 0;
    return result;
}

// depth counts the elements already open: with 999 open the 1000th is accepted, with 1000 open the
// next one fails the parse.
bool DocObject::ElementStart(const char* name, int nameLength, const Attribute* attributes)
{
    // A bound on nesting keeps every later walk of the tree (freeing,
    // collecting text, queries) within a known depth.
    if (current == nullptr || depth >= MaxDepth)
        return false;
    ElementNode* element = new (std::nothrow) ElementNode;
    if (element == nullptr)
        return false;
    bool ok = element->SetElementName(name, nameLength);
    for (const Attribute* a = attributes; ok && a != nullptr; a = a->GetNext()) {
        const char* attributeName = nullptr;
        const char* value = nullptr;
        int attributeNameLength = 0;
        int valueLength = 0;
        // A malformed first attribute or a repeated name fails the element.
        ok = a->GetName(attributeName, attributeNameLength) && a->GetValue(value, valueLength) &&
             element->AttributeAdd(attributeName, attributeNameLength, value, valueLength, false);
    }
    // The element is still ours to delete until AppendChildNode succeeds; after that the tree owns
    // it.
    if (!ok || !current->AppendChildNode(element)) {
        delete element;
        return false;
    }
    current = element;
    ++depth;
    return true;
}

bool DocObject::ElementEnd(const char* name, int nameLength)
{
    // The document node is a plain Node, so the cast gives null for an end tag with no element
    // open and the parse fails. The name must also match: "</b>" cannot close "<a>".
    const auto* element = dynamic_cast<const ElementNode*>(current);
    const char* openName = nullptr;
    int openLength = 0;
    if (element == nullptr || !element->GetElementName(openName, openLength) ||
        !bytes::Equal(openName, openLength, name, nameLength))
        return false;
    current = current->GetParentNode();
    --depth;
    return true;
}

bool DocObject::ElementContent(const char* text, int length)
{
    if (current == nullptr)
        return false;
    TextNode* node = new (std::nothrow) TextNode;
    if (node == nullptr)
        return false;
    if (!node->SetText(text, length) || !current->AppendChildNode(node)) {
        delete node;
        return false;
    }
    return true;
}

// Instructions are accepted but leave no trace in the tree, so they are lost when it is written
// back.
bool DocObject::ProcessingInstruction(const char*, int, const char*, int)
{
    return true;
}

bool DocObject::Comment(const char* text, int length)
{
    if (current == nullptr)
        return false;
    CommentNode* node = new (std::nothrow) CommentNode;
    if (node == nullptr)
        return false;
    if (!node->SetComment(text, length) || !current->AppendChildNode(node)) {
        delete node;
        return false;
    }
    return true;
}

bool DocObject::Serialize(const Node* node, Writer* writer)
{
    Serializer serializer;
    serializer.SetWriter(writer);
    // Stops at the first failing step. A null node counts as success and writes nothing between
    // start and end.
    return serializer.StartDocument() && SerializeNode(serializer, node) && serializer.EndDocument();
}

namespace {

// Writes what a node has before its children; tells whether they follow.
bool Enter(Serializer& serializer, const Node* node, bool& withChildren)
{
    withChildren = false;
    switch (node->GetNodeType()) {
    case NodeDocument:
        withChildren = true;
        return true;
    case NodeElement: {
        // A node whose type says element but whose class is not ElementNode is passed over with
        // its subtree, since withChildren is still false.
        const auto* element = dynamic_cast<const ElementNode*>(node);
        if (element == nullptr)
            return true;
        const char* name = "";
        int length = 0;
        // An element without a name is written with an empty one; Leave falls back the same way,
        // so both tags agree.
        if (!element->GetElementName(name, length)) {
            name = "";
            length = 0;
        }
        withChildren = true;
        return serializer.StartTag(name, length, element);
    }
    case NodeText: {
        const auto* text = dynamic_cast<const TextNode*>(node);
        if (text == nullptr)
            return true;
        const char* bytesOut = nullptr;
        int length = 0;
        text->GetText(bytesOut, length);
        return serializer.Text(bytesOut, length);
    }
    case NodeComment: {
        const auto* comment = dynamic_cast<const CommentNode*>(node);
        if (comment == nullptr)
            return true;
        const char* bytesOut = nullptr;
        int length = 0;
        comment->GetComment(bytesOut, length);
        return serializer.Comment(bytesOut, length);
    }
    default:
        return true;
    }
}

// Writes what a node has after its children (an element's end tag).
bool Leave(Serializer& serializer, const Node* node)
{
    if (node->GetNodeType() != NodeElement)
        return true;
    const auto* element = dynamic_cast<const ElementNode*>(node);
    if (element == nullptr)
        return true;
    const char* name = "";
    int length = 0;
    if (!element->GetElementName(name, length)) {
        name = "";
        length = 0;
    }
    return serializer.EndTag(name, length);
}

} // namespace

bool DocObject::SerializeNode(Serializer& serializer, const Node* node)
{
    if (node == nullptr)
        return true;
    // A walk along the tree's own links (child, sibling, parent), so the
    // depth of the tree costs no stack.
    const Node* at = node;
    // For an element a holding b and a text t, the order is Enter a, Enter b, Leave b, Enter t,
    // Leave t, Leave a.
    for (;;) {
        bool withChildren = false;
        if (!Enter(serializer, at, withChildren))
            return false;
        if (withChildren && at->GetFirstChildNode() != nullptr) {
            at = at->GetFirstChildNode();
            continue;
        }
        for (;;) {
            if (!Leave(serializer, at))
                return false;
            // Tested before the sibling step, so siblings of the starting node are not written and
            // the walk does not climb above it.
            if (at == node)
                return true;
            if (at->GetNextSiblingNode() != nullptr) {
                at = at->GetNextSiblingNode();
                break;
            }
            at = at->GetParentNode();
        }
    }
}

} // namespace PebXML
