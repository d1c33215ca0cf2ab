// libFuzzer target: builds a tree from arbitrary bytes, runs path queries
// (fixed ones and one taken from the input), collects the text, serializes
// the tree into memory and parses the result again. Any crash, leak or read
// outside the input fails the run.
#include "PebXML_DocObject.h"
#include "PebXML_Pattern.h"
#include "PebXML_Writer.h"

#include <climits>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

namespace {

class StringWriter : public PebXML::Writer {
public:
    std::string bytes;
    bool Write(const char* data, int& length) override
    {
        // Takes at most 100 bytes per call, so the serializer's loop is used.
        if (length > 100)
            length = 100;
        bytes.append(data, static_cast<size_t>(length));
        return true;
    }
};

const char* const Queries[] = {
    "/cdromimage/track[@id=\"1\"]/@address",
    "/cdromimage/track[@id=2]/@src",
    "/cdromimage/track[@id=\"3\"]@type",
    "//track/@type",
    "//*//*//*/@id",
    "/*/*[@name]/*",
    "./a/b/c",
    "//a/b//c/@d",
};

void Query(PebXML::Node* start, const char* pattern)
{
    const PebXML::Pattern finder;
    const char* value = nullptr;
    int length = 0;
    if (finder.FindAttribute(start, pattern, value, length) && length > 0) {
        volatile char first = value[0];
        volatile char last = value[length - 1];
        (void)first;
        (void)last;
    }
    (void)finder.FindNode(start, pattern);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size > INT_MAX / 2)
        return 0;
    const char* text = reinterpret_cast<const char*>(data);
    const int length = static_cast<int>(size);

    PebXML::DocObject doc;
    std::unique_ptr<PebXML::Node> root(doc.Construct(text, length));
    if (root == nullptr)
        return 0;

    for (const char* pattern : Queries)
        Query(root.get(), pattern);
    // A pattern from the input: its first line (zero-terminated copy).
    std::string pattern;
    for (size_t i = 0; i < size && i < 64 && data[i] != '\n' && data[i] != 0; ++i)
        pattern += static_cast<char>(data[i]);
    Query(root.get(), pattern.c_str());
    if (root->GetFirstChildNode() != nullptr)
        Query(root->GetFirstChildNode()->GetFirstChildNode(), pattern.c_str());

    const char* all = nullptr;
    int allLength = 0;
    (void)root->SerializeText(all, allLength);

    // Every parsed tree but an empty one is written (an empty document would
    // not parse back, so it is refused).
    StringWriter writer;
    if (!doc.Serialize(root.get(), &writer) && root->GetFirstChildNode() != nullptr)
        __builtin_trap();
    std::unique_ptr<PebXML::Node> again(doc.Construct(writer.bytes.data(), static_cast<int>(writer.bytes.size())));
    return 0;
}
