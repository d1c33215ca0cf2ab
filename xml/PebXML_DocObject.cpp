/*
 * Turns the parser's events into a node tree and writes such a tree back as text. During a parse,
 * current is the open element, or the document node when none is open; start events move it down,
 * end events move it up, and depth counts the open elements. An event that returns false ends the
 * parse, and Build then frees the partial tree from its root. Writing and comparing both follow
 * the links between nodes instead of recursing. SerializeChecked joins the two directions: it
 * writes, parses the result and compares it with the source.
 */
#include "PebXML_DocObject.h"

#include "PebXML_Attribute.h"
#include "PebXML_Bytes.h"
#include "PebXML_Serializer.h"

#include <climits>
#include <memory>
#include <new>

namespace PebXML {

DocObject::DocObject() : Parser(), root(nullptr), current(nullptr), depth(0), failureCode(0), failureOffset(0)
{
    SetEventHandler(nullptr);  // the builder's own event operations
}

DocObject::~DocObject() = default;

// The offset is relative to the base the parser last set: base 40 with offset -1 gives 39, while
// base 0 with offset -1 is raised to 0. A later report overwrites an earlier one.
void DocObject::Error(int code, int offset)
{
    // The missing declaration is only a note; the parse goes on.
    if (code == ErrorNoXmlDeclaration)
        return;
    failureCode = code;
    // "Cut off" is reported one byte before the end, which an empty rest has not.
    failureOffset = GetOffsetBase() + offset < 0 ? 0 : GetOffsetBase() + offset;
}

// A refusal of the builder, at the position the parser is working on.
bool DocObject::Fail(int code)
{
    failureCode = code;
    failureOffset = GetOffsetBase();
    // The constant false lets an event operation return Fail(...) directly, which stops the parse.
    return false;
}

Node* DocObject::Construct(const char* data, int length)
{
    return Build(data, length, false);
}

Node* DocObject::ConstructWhole(const char* data, int length)
{
    return Build(data, length, true);
}

// Shared by both Construct forms. With "<a><b></b>" the parse succeeds but depth ends at 1:
// Construct returns the tree, ConstructWhole fails with ErrorOpenAtEnd and the offset set to
// length.
Node* DocObject::Build(const char* data, int length, bool whole)
{
    // Cleared first, so that a failure of an earlier call does not show after this one.
    failureCode = 0;
    failureOffset = 0;
    root = current = new (std::nothrow) Node(NodeDocument);
    if (root == nullptr) {
        failureCode = ErrorNoMemory;
        return nullptr;
    }
    depth = 0;
    Node* result = root;
    if (!Parse(data, length)) {
        // Nodes are linked under the root as soon as they are complete, so deleting the root frees
        // all that was built; a node that could not be linked was already deleted by its event
        // operation.
        delete root;
        result = nullptr;
    } else if (whole && depth > 0) {
        failureCode = ErrorOpenAtEnd;
        failureOffset = length;
        delete root;
        result = nullptr;
    }
    // The tree now belongs to the caller or is gone, so the builder drops its pointers. The null
    // current also makes the node-building events refuse to run outside a build.
    root = current = nullptr;
    depth = 0;
    return result;
}

bool DocObject::ElementStart(const char* name, int nameLength, const Attribute* attributes)
{
    // A bound on nesting keeps every later walk of the tree (freeing,
    // collecting text, queries) within a known depth.
    if (current == nullptr)
        return false;
    // depth is the count before this element: the 1000th nested element arrives with depth 999 and
    // is taken, the next one arrives with 1000 and is refused.
    if (depth >= MaxDepth)
        return Fail(ErrorTooDeep);
    ElementNode* element = new (std::nothrow) ElementNode;
    if (element == nullptr)
        return Fail(ErrorNoMemory);
    // failure is 0 while all is well, a positive ErrorCode for a refusal to record here, or -1
    // when the code already recorded must stay as it is.
    int failure = element->SetElementName(name, nameLength) ? 0 : ErrorNoMemory;
    for (const Attribute* a = attributes; failure == 0 && a != nullptr; a = a->GetNext()) {
        const char* attributeName = nullptr;
        const char* value = nullptr;
        int attributeNameLength = 0;
        int valueLength = 0;
        // A malformed first attribute (the parser reported why) or a
        // repeated name fails the element.
        if (!a->GetName(attributeName, attributeNameLength) || !a->GetValue(value, valueLength)) {
            failure = -1;
        } else if (!element->AttributeAdd(attributeName, attributeNameLength, value, valueLength, false)) {
            // AttributeAdd does not say why it refused. If the name can be found in the element,
            // it was a repetition; otherwise memory ran out.
            const char* before = nullptr;
            int beforeLength = 0;
            failure = element->NameSearch(attributeName, attributeNameLength, before, beforeLength)
                          ? ErrorRepeatedAttribute
                          : ErrorNoMemory;
        }
    }
    // Linking comes last and is skipped after a failure, so an element deleted here is not yet in
    // the tree and leaves no dangling link behind.
    if (failure != 0 || !current->AppendChildNode(element)) {
        delete element;
        return failure > 0 ? Fail(failure) : false;
    }
    current = element;
    ++depth;
    return true;
}

bool DocObject::ElementEnd(const char* name, int nameLength)
{
    // At the document node, or with no build running, the cast gives nullptr. A surplus end tag is
    // therefore refused, and current cannot climb past the root nor depth fall below 0.
    const auto* element = dynamic_cast<const ElementNode*>(current);
    const char* openName = nullptr;
    int openLength = 0;
    // Names are compared byte for byte, so "</A>" does not close "<a>".
    if (element == nullptr || !element->GetElementName(openName, openLength) ||
        !bytes::Equal(openName, openLength, name, nameLength))
        return Fail(ErrorEndTagMismatch);
    current = current->GetParentNode();
    --depth;
    return true;
}

// Adds a leaf under current, which stays where it is because text has no children. Until
// AppendChildNode succeeds the node belongs to this method, hence the delete on failure.
bool DocObject::ElementContent(const char* text, int length)
{
    if (current == nullptr)
        return false;
    TextNode* node = new (std::nothrow) TextNode;
    if (node == nullptr)
        return Fail(ErrorNoMemory);
    if (!node->SetText(text, length) || !current->AppendChildNode(node)) {
        delete node;
        return Fail(ErrorNoMemory);
    }
    return true;
}

// Accepted so that the parse goes on, but not stored: instructions in the source text are absent
// from the tree and from what is later written from it.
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
        return Fail(ErrorNoMemory);
    if (!node->SetComment(text, length) || !current->AppendChildNode(node)) {
        delete node;
        return Fail(ErrorNoMemory);
    }
    return true;
}

// The steps run left to right and stop at the first failure, so the writer may already have
// received part of the text when this returns false. A null node counts as nothing to write and
// does not fail.
bool DocObject::Serialize(const Node* node, Writer* writer)
{
    Serializer serializer;
    serializer.SetWriter(writer);
    return serializer.StartDocument() && SerializeNode(serializer, node) && serializer.EndDocument();
}

namespace {

// Writes what a node has before its children; tells whether they follow. A
// document node only at the top (`top`): below it, its children would read
// back as its parent's; and not empty, since the parser takes no text that
// ends right after the prolog. A node whose kind and class disagree, or of
// another kind, would read back as nothing: refused.
bool Enter(Serializer& serializer, const Node* node, bool top, bool& withChildren)
{
    withChildren = false;
    switch (node->GetNodeType()) {
    case NodeDocument:
        withChildren = true;
        return top && node->GetFirstChildNode() != nullptr;
    case NodeElement: {
        const auto* element = dynamic_cast<const ElementNode*>(node);
        if (element == nullptr)
            return false;
        // An unnamed element goes on as an empty range rather than a null pointer, leaving the
        // verdict to StartTag. Leave does the same, so both tags get the same name.
        const char* name = "";
        int length = 0;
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
            return false;
        const char* bytesOut = nullptr;
        int length = 0;
        text->GetText(bytesOut, length);
        return serializer.Text(bytesOut, length);
    }
    case NodeComment: {
        const auto* comment = dynamic_cast<const CommentNode*>(node);
        if (comment == nullptr)
            return false;
        const char* bytesOut = nullptr;
        int length = 0;
        comment->GetComment(bytesOut, length);
        return serializer.Comment(bytesOut, length);
    }
    default:
        return false;
    }
}

// Writes what a node has after its children (an element's end tag).
bool Leave(Serializer& serializer, const Node* node)
{
    if (node->GetNodeType() != NodeElement)
        return true;
    const auto* element = dynamic_cast<const ElementNode*>(node);
    // Not reached in the walk of SerializeNode, since Enter has already refused such a node.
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

namespace {

// Collects serialized bytes in memory.
class TextWriter : public Writer {
public:
    // Keeps a reference, so the target string must outlive the writer.
    explicit TextWriter(std::string& target) : text(target) {}
    bool Write(const char* data, int& length) override
    {
        if (length > 0)
            text.append(data, static_cast<size_t>(length));
        return true;
    }

private:
    std::string& text;
};

} // namespace

bool DocObject::SerializeChecked(const Node* node, std::string& text)
{
    text.clear();
    if (node == nullptr)
        return false;
    TextWriter writer(text);
    DocObject doc;
    // The parser counts in int, so the size is checked before the cast below can narrow it.
    bool same = doc.Serialize(node, &writer) && text.size() <= static_cast<size_t>(INT_MAX);
    if (same) {
        std::unique_ptr<Node> again(doc.Construct(text.data(), static_cast<int>(text.size())));
        // Construct returns a document node and SameTree compares kinds, so an element passed on
        // its own ends as false even if it was written without trouble.
        same = again != nullptr && SameTree(node, again.get());
    }
    if (!same)
        text.clear();
    return same;
}

bool DocObject::SerializeNode(Serializer& serializer, const Node* node)
{
    if (node == nullptr)
        return true;
    // A walk along the tree's own links (child, sibling, parent), so the
    // depth of the tree costs no stack. Elements are counted as they nest:
    // deeper than the builder takes, the text would not parse back.
    const Node* at = node;
    // Counted from the node given, not from the root of its tree. Enter adds one per element and
    // leaving takes it back, so siblings do not add up.
    int nesting = 0;
    for (;;) {
        bool withChildren = false;
        if (at->GetNodeType() == NodeElement && ++nesting > MaxDepth)
            return false;
        if (!Enter(serializer, at, at == node, withChildren))
            return false;
        if (withChildren && at->GetFirstChildNode() != nullptr) {
            at = at->GetFirstChildNode();
            continue;
        }
        // Closes finished nodes upwards until one has a next sibling. For a document holding a
        // (with text x) and then b, it leaves x, climbs to a, leaves a and moves on to b.
        for (;;) {
            if (!Leave(serializer, at))
                return false;
            if (at->GetNodeType() == NodeElement)
                --nesting;
            // Tested before the sibling and parent links, so that writing a subtree does not run
            // on into the nodes around it.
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

namespace {

// Compares two nodes without their children; SameTree takes care of those.
bool SameNode(const Node* a, const Node* b)
{
    if (a->GetNodeType() != b->GetNodeType())
        return false;
    const char* aBytes = nullptr;
    const char* bBytes = nullptr;
    int aLength = 0;
    int bLength = 0;
    switch (a->GetNodeType()) {
    case NodeDocument:
        return true;
    case NodeElement: {
        const auto* ae = dynamic_cast<const ElementNode*>(a);
        const auto* be = dynamic_cast<const ElementNode*>(b);
        // True only when both casts failed; an element node that is of the class and one that is
        // not are different.
        if (ae == nullptr || be == nullptr)
            return ae == be;
        const bool aNamed = ae->GetElementName(aBytes, aLength);
        const bool bNamed = be->GetElementName(bBytes, bLength);
        if (aNamed != bNamed || (aNamed && !bytes::Equal(aBytes, aLength, bBytes, bLength)))
            return false;
        // Attributes are compared by position, and the loop ends when both tables run out at the
        // same index. Thus x="1" y="2" differs from y="2" x="1" already at index 0.
        for (int i = 0;; ++i) {
            const char* aValue = nullptr;
            const char* bValue = nullptr;
            int aValueLength = 0;
            int bValueLength = 0;
            const bool aHas = ae->IndexSearch(i, aBytes, aLength, aValue, aValueLength);
            const bool bHas = be->IndexSearch(i, bBytes, bLength, bValue, bValueLength);
            if (aHas != bHas)
                return false;
            if (!aHas)
                return true;
            if (!bytes::Equal(aBytes, aLength, bBytes, bLength) ||
                !bytes::Equal(aValue, aValueLength, bValue, bValueLength))
                return false;
        }
    }
    case NodeText: {
        const auto* at = dynamic_cast<const TextNode*>(a);
        const auto* bt = dynamic_cast<const TextNode*>(b);
        if (at == nullptr || bt == nullptr)
            return at == bt;
        at->GetText(aBytes, aLength);
        bt->GetText(bBytes, bLength);
        return bytes::Equal(aBytes, aLength, bBytes, bLength);
    }
    case NodeComment: {
        const auto* ac = dynamic_cast<const CommentNode*>(a);
        const auto* bc = dynamic_cast<const CommentNode*>(b);
        if (ac == nullptr || bc == nullptr)
            return ac == bc;
        ac->GetComment(aBytes, aLength);
        bc->GetComment(bBytes, bLength);
        return bytes::Equal(aBytes, aLength, bBytes, bLength);
    }
    default:
        return true;
    }
}

} // namespace

bool DocObject::SameTree(const Node* a, const Node* b)
{
    if (a == nullptr || b == nullptr)
        return a == b;
    // Both trees walked in step along their own links.
    const Node* x = a;
    const Node* y = b;
    for (;;) {
        if (!SameNode(x, y))
            return false;
        const Node* xChild = x->GetFirstChildNode();
        const Node* yChild = y->GetFirstChildNode();
        // Both must have a child or neither, which keeps x and y at matching places in the two
        // trees.
        if ((xChild == nullptr) != (yChild == nullptr))
            return false;
        if (xChild != nullptr) {
            x = xChild;
            y = yChild;
            continue;
        }
        for (;;) {
            // Back at the top, all below has matched. Siblings of a and b themselves are not
            // compared, so subtrees of larger trees can be given.
            if (x == a)
                return y == b;
            if (y == b)
                return false;
            const Node* xNext = x->GetNextSiblingNode();
            const Node* yNext = y->GetNextSiblingNode();
            if ((xNext == nullptr) != (yNext == nullptr))
                return false;
            if (xNext != nullptr) {
                x = xNext;
                y = yNext;
                break;
            }
            x = x->GetParentNode();
            y = y->GetParentNode();
        }
    }
}

} // namespace PebXML
