// Node of a document tree. A node owns its children; deleting a root frees
// the whole tree.
#ifndef VESK_XML_PEBXML_NODE_H
#define VESK_XML_PEBXML_NODE_H

namespace PebXML {

enum NodeType : int {
    NodeDocument = 0,  // the root made by the builder
    NodeElement = 1,   // ElementNode
    NodeText = 2,      // TextNode
    NodeComment = 3,   // CommentNode
};

class TextNode;

class Node {
public:
    explicit Node(int type);
    Node(const Node&) = delete;
    Node& operator=(const Node&) = delete;
    // Deletes every child, unlinks itself from its siblings (the parent's
    // first/last child links are not changed: delete whole trees or use
    // DeleteChildren), deletes the text cache.
    virtual ~Node();

    // Concatenated text of the subtree (text nodes their text, elements their
    // subtree's text, comments nothing). Built on the first call and cached:
    // later calls return the cache even after the subtree changed.
    // False (nullptr, 0) when the cache cannot be made.
    virtual bool SerializeText(const char*& text, int& length) const;

    // Refused for text and comment nodes; otherwise child (linked nowhere)
    // becomes the last child.
    bool AppendChildNode(Node* child);
    // Deletes every child, first to last; true.
    bool DeleteChildren();

    int GetNodeType() const { return type; }
    Node* GetParentNode() const { return parent; }
    Node* GetFirstChildNode() const { return firstChild; }
    Node* GetLastChildNode() const { return lastChild; }
    Node* GetNextSiblingNode() const { return nextSibling; }
    Node* GetPreviousSiblingNode() const { return previousSibling; }

protected:
    int type;
    Node* parent;
    Node* firstChild;
    Node* lastChild;
    Node* nextSibling;
    Node* previousSibling;
    mutable TextNode* textCache;
};

} // namespace PebXML

#endif
