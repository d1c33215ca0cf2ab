// libFuzzer target: the settings document's round trip. Arbitrary bytes are
// parsed as a settings document; one option of the default locale (as the
// settings class finds it: the first "xconfig", the last locale whose
// "default" is "true", its "options") or else the first element gets a new
// "content" and "type", as SetOptContent and SetOptType store them (a value
// the document cannot hold is refused there, so it is skipped here). Then
// the check the save makes must hold: the tree is written so that it parses
// back to the same tree, and that text writes again to the same bytes; the
// only parsed tree the serializer refuses is an empty one. Anything else, a
// crash, a leak or a read outside the input fails the run.
#include "PebXML_DocObject.h"
#include "PebXML_Serializer.h"

#include <climits>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>
#include <string>

namespace {

PebXML::ElementNode* AsElement(PebXML::Node* node)
{
    return node != nullptr && node->GetNodeType() == PebXML::NodeElement ? dynamic_cast<PebXML::ElementNode*>(node)
                                                                          : nullptr;
}

bool NameIs(const PebXML::ElementNode* element, const char* name)
{
    const char* bytes = nullptr;
    int length = 0;
    return element->GetElementName(bytes, length) && length == static_cast<int>(std::strlen(name)) &&
           std::memcmp(bytes, name, static_cast<size_t>(length)) == 0;
}

bool AttributeIs(const PebXML::ElementNode* element, const char* name, const char* value)
{
    const char* bytes = nullptr;
    int length = 0;
    return element->NameSearch(name, static_cast<int>(std::strlen(name)), bytes, length) &&
           length == static_cast<int>(std::strlen(value)) && std::memcmp(bytes, value, static_cast<size_t>(length)) == 0;
}

PebXML::ElementNode* Child(PebXML::Node* parent, const char* name, bool last = false)
{
    PebXML::ElementNode* found = nullptr;
    for (PebXML::Node* child = parent->GetFirstChildNode(); child != nullptr; child = child->GetNextSiblingNode()) {
        PebXML::ElementNode* element = AsElement(child);
        if (element == nullptr || !NameIs(element, name))
            continue;
        if (std::strcmp(name, "locale") == 0 && !AttributeIs(element, "default", "true"))
            continue;
        found = element;
        if (!last)
            break;
    }
    return found;
}

// The element whose attributes the change goes to.
PebXML::ElementNode* Target(PebXML::Node* root, unsigned pick)
{
    PebXML::ElementNode* configuration = Child(root, "xconfig");
    PebXML::ElementNode* locale = configuration != nullptr ? Child(configuration, "locale", true) : nullptr;
    PebXML::ElementNode* options = locale != nullptr ? Child(locale, "options") : nullptr;
    if (options != nullptr) {
        int count = 0;
        for (PebXML::Node* child = options->GetFirstChildNode(); child != nullptr; child = child->GetNextSiblingNode())
            count += AsElement(child) != nullptr;
        if (count > 0) {
            int index = static_cast<int>(pick % static_cast<unsigned>(count));
            for (PebXML::Node* child = options->GetFirstChildNode(); child != nullptr;
                 child = child->GetNextSiblingNode())
                if (AsElement(child) != nullptr && index-- == 0)
                    return AsElement(child);
        }
    }
    for (PebXML::Node* child = root->GetFirstChildNode(); child != nullptr; child = child->GetNextSiblingNode())
        if (PebXML::ElementNode* element = AsElement(child))
            return element;
    return nullptr;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size > INT_MAX / 4)
        return 0;
    // The last 16 bytes (when there are more than 16) are the change: its
    // first byte picks the option, the rest up to a zero byte is the value.
    size_t documentSize = size;
    unsigned pick = 0;
    std::string value;
    if (size > 16) {
        documentSize = size - 16;
        pick = data[documentSize];
        for (size_t i = documentSize + 1; i < size && data[i] != 0; ++i)
            value += static_cast<char>(data[i]);
    }
    PebXML::DocObject doc;
    std::unique_ptr<PebXML::Node> root(
        doc.Construct(reinterpret_cast<const char*>(data), static_cast<int>(documentSize)));
    if (root == nullptr)
        return 0;

    if (PebXML::ElementNode* target = Target(root.get(), pick)) {
        if (PebXML::Serializer::CanWriteAttributeValue(value.data(), static_cast<int>(value.size())))
            (void)target->AttributeAdd("content", 7, value.data(), static_cast<int>(value.size()), true);
        const std::string type = std::to_string(static_cast<int>(pick) * 1000003 - 7);
        (void)target->AttributeAdd("type", 4, type.data(), static_cast<int>(type.size()), true);
    }

    std::string text;
    if (!PebXML::DocObject::SerializeChecked(root.get(), text)) {
        if (root->GetFirstChildNode() != nullptr)
            __builtin_trap();   // a parsed and safely changed tree must be written
        return 0;
    }
    std::unique_ptr<PebXML::Node> again(doc.Construct(text.data(), static_cast<int>(text.size())));
    std::string twice;
    if (again == nullptr || !PebXML::DocObject::SerializeChecked(again.get(), twice) || twice != text)
        __builtin_trap();
    return 0;
}
