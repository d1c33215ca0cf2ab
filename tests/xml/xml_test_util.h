// Helpers shared by the XML library's tests.
#ifndef VESK_TESTS_XML_TEST_UTIL_H
#define VESK_TESTS_XML_TEST_UTIL_H

#include "PebXML_Attribute.h"
#include "PebXML_DocObject.h"
#include "PebXML_ErrorHandler.h"
#include "PebXML_EventHandler.h"
#include "PebXML_Writer.h"

#include <cstring>
#include <memory>
#include <string>
#include <utility>
#include <vector>

namespace xmltest {

// Text in a heap block of exactly its length: AddressSanitizer reports any
// read past the counted range.
class ExactBuffer {
public:
    // The block has no terminating zero, so the bytes must be used together with length(). Empty
    // text still gives a non-null pointer, to a block of no bytes.
    explicit ExactBuffer(const std::string& text) : block(new char[text.size()]), size(static_cast<int>(text.size()))
    {
        if (!text.empty())
            std::memcpy(block.get(), text.data(), text.size());
    }
    // Valid only while this object lives; the block is freed with it.
    const char* data() const { return block.get(); }
    int length() const { return size; }

private:
    std::unique_ptr<char[]> block;
    int size;
};

// Lets callers pass a null pointer with length 0, as their out-parameters start. A negative length
// also gives an empty string instead of turning into a huge size_t.
inline std::string Str(const char* bytes, int length)
{
    return length > 0 ? std::string(bytes, static_cast<size_t>(length)) : std::string();
}

// Records every event and every error (code and absolute offset).
class Recorder : public PebXML::EventHandler, public PebXML::ErrorHandler {
public:
    std::vector<std::string> events;
    std::vector<std::pair<int, int>> errors;
    // Counted from 0; the default -1 refuses nothing.
    int refuseAt = -1;  // index of the event that returns false

    // Offsets arrive relative to the current base, so the sum is stored: base 3 and offset 5 are
    // recorded as 8.
    void Error(int code, int offset) override { errors.emplace_back(code, GetOffsetBase() + offset); }

    // Walks the linked attribute list from its head; a null head gives just the name, as in "start
    // a".
    bool ElementStart(const char* name, int nameLength, const PebXML::Attribute* attributes) override
    {
        std::string event = "start " + Str(name, nameLength);
        for (const PebXML::Attribute* a = attributes; a != nullptr; a = a->GetNext()) {
            // The first invalid entry ends the list, so x="1" followed by a bad entry is recorded
            // as "start a x=1 !invalid".
            if (!a->IsValid()) {
                event += " !invalid";
                break;
            }
            const char* n = nullptr;
            const char* v = nullptr;
            int nl = 0;
            int vl = 0;
            a->GetName(n, nl);
            a->GetValue(v, vl);
            event += " " + Str(n, nl) + "=" + Str(v, vl);
        }
        return Add(event);
    }
    bool ElementEnd(const char* name, int nameLength) override { return Add("end " + Str(name, nameLength)); }
    bool ElementContent(const char* text, int length) override { return Add("text [" + Str(text, length) + "]"); }
    bool ProcessingInstruction(const char* target, int targetLength, const char* data, int dataLength) override
    {
        return Add("pi " + Str(target, targetLength) + " [" + Str(data, dataLength) + "]");
    }
    bool Comment(const char* text, int length) override { return Add("comment [" + Str(text, length) + "]"); }

private:
    // The event is stored before the answer is chosen, so a refused event is still in the list.
    // With refuseAt 0 the first event makes size 1, 1 - 1 equals 0, and false is returned.
    bool Add(const std::string& event)
    {
        events.push_back(event);
        return refuseAt < 0 || static_cast<int>(events.size()) - 1 != refuseAt;
    }
};

// Collects written bytes; optionally takes at most chunk bytes per call and
// refuses once limit bytes were taken.
class MemoryWriter : public PebXML::Writer {
public:
    std::string bytes;
    int chunk = 0;   // 0: everything offered
    int limit = -1;  // -1: no limit
    bool takeNothing = false;
    int calls = 0;

    // length is both input and output: the bytes offered, then the bytes taken. A caller has to
    // offer the remainder again after a short write.
    bool Write(const char* data, int& length) override
    {
        ++calls;
        // Success with no progress, which differs from the refusal below; a caller that merely
        // loops until all is written would never finish.
        if (takeNothing) {
            length = 0;
            return true;
        }
        // Checked before taking, so the total may pass the limit: with limit 5 and chunk 4 two
        // calls store 8 bytes and the third is refused.
        if (limit >= 0 && static_cast<int>(bytes.size()) >= limit)
            return false;
        int take = length;
        if (chunk > 0 && take > chunk)
            take = chunk;
        bytes.append(data, static_cast<size_t>(take));
        length = take;
        return true;
    }
};

// A readable dump of a tree: types, names, attributes in order, texts.
inline void Dump(const PebXML::Node* node, std::string& out)
{
    switch (node->GetNodeType()) {
    case PebXML::NodeDocument:
        out += "D(";
        break;
    case PebXML::NodeElement: {
        // The cast result is used unchecked here and below, so a node's type value must agree with
        // its class.
        const auto* e = dynamic_cast<const PebXML::ElementNode*>(node);
        const char* name = nullptr;
        int length = 0;
        e->GetElementName(name, length);
        out += "E<" + Str(name, length);
        const char* an = nullptr;
        const char* av = nullptr;
        int anl = 0;
        int avl = 0;
        // IndexSearch returning false past the last attribute is what ends this loop.
        for (int i = 0; e->IndexSearch(i, an, anl, av, avl); ++i)
            out += " " + Str(an, anl) + "=\"" + Str(av, avl) + "\"";
        out += ">(";
        break;
    }
    case PebXML::NodeText: {
        const char* text = nullptr;
        int length = 0;
        dynamic_cast<const PebXML::TextNode*>(node)->GetText(text, length);
        out += "T[" + Str(text, length) + "]";
        // Leaves before the child loop, as text nodes take no children and have no closing
        // parenthesis in the dump.
        return;
    }
    case PebXML::NodeComment: {
        const char* text = nullptr;
        int length = 0;
        dynamic_cast<const PebXML::CommentNode*>(node)->GetComment(text, length);
        out += "C[" + Str(text, length) + "]";
        return;
    }
    default:
        out += "?";
        return;
    }
    // Recurses once per level, so stack use follows the tree's depth; built trees are bounded by
    // MaxDepth, hand-made ones are not.
    for (const PebXML::Node* child = node->GetFirstChildNode(); child != nullptr; child = child->GetNextSiblingNode())
        Dump(child, out);
    out += ")";
}

inline std::string Dump(const PebXML::Node* node)
{
    std::string out;
    // Lets a test table state a failed construction as the plain string "null".
    if (node == nullptr)
        return "null";
    Dump(node, out);
    return out;
}

// Constructs a tree from text held in an exact-size heap buffer.
inline std::unique_ptr<PebXML::Node> Build(const std::string& text)
{
    // Buffer and builder are both gone when the caller gets the tree, so nodes must not point into
    // either; AddressSanitizer would report a later read of the freed input.
    const ExactBuffer buffer(text);
    PebXML::DocObject doc;
    return std::unique_ptr<PebXML::Node>(doc.Construct(buffer.data(), buffer.length()));
}

} // namespace xmltest

#endif
