// Document tree builder and writer. Construct parses a counted buffer into a
// tree of nodes (document node at the root); Serialize writes a tree back as
// XML text. A DocObject owns no tree: a tree returned by Construct belongs to
// the caller, who frees it by deleting its root.
#ifndef VESK_XML_PEBXML_DOCOBJECT_H
#define VESK_XML_PEBXML_DOCOBJECT_H

#include "PebXML_CommentNode.h"
#include "PebXML_ElementNode.h"
#include "PebXML_Node.h"
#include "PebXML_Parser.h"
#include "PebXML_TextNode.h"

#include <string>

namespace PebXML {

class Serializer;
class Writer;

class DocObject : private Parser {
public:
    // Elements nested deeper than this fail the construction, so that every
    // later walk of a parsed tree is bounded.
    static constexpr int MaxDepth = 1000;

    DocObject();
    ~DocObject() override;
    DocObject(const DocObject&) = delete;
    DocObject& operator=(const DocObject&) = delete;

    // Builds a tree from data (no terminating zero needed); the document node,
    // or nullptr when the text does not parse (nothing stays allocated then).
    virtual Node* Construct(const char* data, int length);
    // As Construct, for a text that must be whole: where Construct accepts
    // elements still open when the text ends, this fails with
    // ErrorOpenAtEnd at the end of the text. A file cut short (written
    // halfway, truncated) then reads as such instead of as a document that
    // lost its tail.
    Node* ConstructWhole(const char* data, int length);
    // Writes "<?xml version="1.0"?>\n", the node and a final line feed through
    // writer (standard output when nullptr); true only when every step succeeded.
    virtual bool Serialize(const Node* node, Writer* writer);
    // Writes one node: a document node its children, an element its start
    // tag, children and end tag, text and comments as such. False also for
    // a tree that would not parse back to itself (Serializer: names, values,
    // texts and comments it refuses; a document node below the top or with
    // no children; a node of another kind; elements nested deeper than
    // MaxDepth).
    bool SerializeNode(Serializer& serializer, const Node* node);

    // The tree as text that parses back to the very same tree: true with
    // the text in `text`; false (text empty) when the tree is refused or the
    // text would not read back as it (what a save checks before it replaces
    // a file).
    static bool SerializeChecked(const Node* node, std::string& text);

    // True when the two trees hold the same nodes in the same order: kinds,
    // element names, attributes (names and values, in insertion order),
    // texts and comments, byte for byte.
    static bool SameTree(const Node* a, const Node* b);

    // Parse errors are ignored by default; a handler set here receives them.
    using Parser::SetErrorHandler;

    // Why the last Construct returned nullptr: the code of the error that
    // ended it (ErrorCode: the parser's, or the builder's refusals 108-111,
    // 2 for memory; the missing declaration, 100, never ends a parse) and
    // its byte offset in the buffer; code 0 when none was recorded (or an
    // error handler of the caller's own took the parser's reports).
    int FailureCode() const { return failureCode; }
    int FailureOffset() const { return failureOffset; }

private:
    void Error(int code, int offset) override;
    bool Fail(int code);
    Node* Build(const char* data, int length, bool whole);

    bool ElementStart(const char* name, int nameLength, const Attribute* attributes) override;
    bool ElementEnd(const char* name, int nameLength) override;
    bool ElementContent(const char* text, int length) override;
    bool ProcessingInstruction(const char* target, int targetLength, const char* data, int dataLength) override;
    bool Comment(const char* text, int length) override;

    Node* root;
    Node* current;
    int depth;
    int failureCode;
    int failureOffset;
};

} // namespace PebXML

#endif
