/*
 * Links nodes into a tree through parent, child and sibling pointers, frees subtrees, and collects
 * their text. A parent owns its children from AppendChildNode on.
 */
#include "PebXML_Node.h"

#include "PebXML_TextNode.h"

#include <new>

namespace PebXML {

Node::Node(int nodeType)
    : type(nodeType), parent(nullptr), firstChild(nullptr), lastChild(nullptr), nextSibling(nullptr),
      previousSibling(nullptr), textCache(nullptr)
{
}

Node::~Node()
{
    // When DeleteChildren deletes a node, that node has no children left, so this call returns at
    // once and destructors do not nest.
    DeleteChildren();
    if (previousSibling != nullptr)
        previousSibling->nextSibling = nextSibling;
    if (nextSibling != nullptr)
        nextSibling->previousSibling = previousSibling;
    delete textCache;
}

// On false the child is untouched and still belongs to the caller.
bool Node::AppendChildNode(Node* child)
{
    if (type == NodeText || type == NodeComment || child == nullptr)
        return false;
    child->parent = this;
    child->previousSibling = lastChild;
    child->nextSibling = nullptr;
    if (lastChild != nullptr)
        lastChild->nextSibling = child;
    else
        firstChild = child;
    lastChild = child;
    return true;
}

bool Node::DeleteChildren()
{
    // Walks the subtree with its own links instead of recursing, so the
    // depth of a tree costs no stack: every node is detached from its parent
    // and deleted once it has no children left.
    Node* node = firstChild;
    while (node != nullptr) {
        if (node->firstChild != nullptr) {
            node = node->firstChild;
            continue;
        }
        // The walk enters by firstChild, so node is the first child of its parent here. Its links
        // are read before the delete.
        Node* up = node->parent;
        Node* after = node->nextSibling;
        up->firstChild = after;
        if (after != nullptr)
            after->previousSibling = nullptr;
        else
            up->lastChild = nullptr;
        // Cleared so that the destructor does not write to the siblings.
        node->parent = nullptr;
        node->nextSibling = nullptr;
        node->previousSibling = nullptr;
        delete node;
        // A parent whose last child is gone is deleted next, unless it is the node being emptied.
        if (after != nullptr)
            node = after;
        else
            node = up == this ? nullptr : up;
    }
    firstChild = nullptr;
    lastChild = nullptr;
    return true;
}

bool Node::SerializeText(const char*& text, int& length) const
{
    if (textCache == nullptr) {
        TextNode* cache = new (std::nothrow) TextNode;
        if (cache == nullptr) {
            text = nullptr;
            length = 0;
            return false;
        }
        // Each level builds a cache of its own, so the call recurses once per level of the tree.
        for (const Node* child = firstChild; child != nullptr; child = child->nextSibling) {
            const char* part = nullptr;
            int partLength = 0;
            if (!child->SerializeText(part, partLength) || (partLength > 0 && !cache->AppendText(part, partLength))) {
                // A partial text is not kept, so a later call tries again.
                delete cache;
                text = nullptr;
                length = 0;
                return false;
            }
        }
        textCache = cache;
    }
    return textCache->GetText(text, length);
}

} // namespace PebXML
