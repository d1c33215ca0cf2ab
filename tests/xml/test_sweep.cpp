// Every prefix and every single-byte corruption of a few sample documents,
// each in a heap block of exactly its length: under AddressSanitizer any read
// outside the block, any crash and any leak fails the run.
#include "PebXML_Pattern.h"
#include "xml_test_util.h"

#include <gtest/gtest.h>

#include <iterator>
#include <memory>
#include <string>

namespace {

using xmltest::ExactBuffer;
using xmltest::MemoryWriter;
using xmltest::Recorder;

// Keep the samples short: a text of n bytes is run n + 1 times for its prefixes and 255 * n times
// for its corruptions, each time with all queries. The parentheses around the last one mark its
// two literals as a single entry.
const char* const Samples[] = {
    // A settings document.
    "<?xml version=\"1.0\"?>\n"
    "<vesk>\n"
    "\t<locale name=\"en\" default=\"true\">\n"
    "\t\t<options><screen size=\"2\" mode=\"0\"/><cdrom device=\"xci:/home/u/game.xci\"/></options>\n"
    "\t\t<window name=\"main\"><position x=\"100\" y=\"80\"/><size width=\"640\" height=\"480\"/></window>\n"
    "\t\t<menu name=\"File\"><item name=\"Open\" action=\"OPEN\"/><menusepalator/></menu>\n"
    "\t\t<input><pad id=\"1\" up=\"Up\" down=\"Down\"/></input>\n"
    "\t</locale>\n"
    "\t<!-- last words -->\n"
    "</vesk>\n",
    // A CD image description.
    "<?xml version=\"1.0\"?>\n"
    "<!DOCTYPE cdromimage [<!ELEMENT track EMPTY>]>\n"
    "<cdromimage>\n"
    "  <track id=\"1\" address=\"0\" src=\"track01.iso\" type=\"data\"/>\n"
    "  <track id=\"2\" address=\"12000\" src=\"track02.wav\" type=\"audio\"/>\n"
    "</cdromimage>\n",
    // Every other kind of tag.
    ("<?xml version=\"1.0\"?><?app run=\"1\"?><!DOCTYPE doc><doc a=\"1\" b = \"two\" >"
     "<![CDATA[x<y]]>text &amp; more<!-- c --><e/></doc >"),
};

// Each query runs on each tree, whichever sample it was written for, so the search has to cope
// with steps that lead nowhere as well as with matches.
const char* const Queries[] = {
    "/cdromimage/track[@id=\"1\"]/@address",
    "/cdromimage/track[@id=2]@src",
    "//track/@type",
    "/vesk/locale[@default=\"true\"]/window[@name=\"main\"]/position/@x",
    "//item[@action]/@name",
    "//*//*/@id",
    "./doc/*",
};

// Everything a user of a tree does with it.
void Exercise(const ExactBuffer& buffer)
{
    // The first pass uses the parser alone, with one object receiving both events and errors. Its
    // result is ignored, since damaged input may well fail. Just the error offsets are checked: -1
    // is allowed, and so is the length itself, one past the last byte.
    Recorder recorder;
    PebXML::Parser parser;
    parser.SetEventHandler(&recorder);
    parser.SetErrorHandler(&recorder);
    (void)parser.Parse(buffer.data(), buffer.length());
    for (const auto& [code, offset] : recorder.errors) {
        EXPECT_GE(offset, -1) << code;
        EXPECT_LE(offset, buffer.length()) << code;
    }

    PebXML::DocObject doc;
    // A null tree is a valid outcome for damaged input and ends the run here. SamplesParse makes
    // sure that the undamaged samples do not end this way.
    std::unique_ptr<PebXML::Node> root(doc.Construct(buffer.data(), buffer.length()));
    if (root == nullptr)
        return;
    const PebXML::Pattern pattern;
    for (const char* query : Queries) {
        const char* value = nullptr;
        int length = 0;
        if (pattern.FindAttribute(root.get(), query, value, length)) {
            EXPECT_GE(length, 0);
        }
        (void)pattern.FindNode(root.get(), query);
    }
    const char* text = nullptr;
    int length = 0;
    EXPECT_TRUE(root->SerializeText(text, length));
    // Written so that it parses back to the same tree, or refused. The only
    // parsed trees refused are empty: the parser takes no document that ends
    // right after its prolog.
    MemoryWriter writer;
    if (doc.Serialize(root.get(), &writer)) {
        PebXML::DocObject reader;
        std::unique_ptr<PebXML::Node> back(
            reader.Construct(writer.bytes.data(), static_cast<int>(writer.bytes.size())));
        // A failed ASSERT leaves just this function, so the sweep goes on with the next input. The
        // written text is printed because the input is not known here.
        ASSERT_NE(back, nullptr) << writer.bytes;
        EXPECT_TRUE(PebXML::DocObject::SameTree(root.get(), back.get())) << writer.bytes;
    } else {
        const PebXML::Node* first = root->GetFirstChildNode();
        EXPECT_EQ(first, nullptr) << writer.bytes;
    }
}

TEST(Sweep, SamplesParse)
{
    for (const char* sample : Samples) {
        const ExactBuffer buffer(sample);
        PebXML::DocObject doc;
        std::unique_ptr<PebXML::Node> root(doc.Construct(buffer.data(), buffer.length()));
        EXPECT_NE(root, nullptr) << sample;
    }
}

// One instance per sample, so CTest can run them side by side.
class SampleSweep : public ::testing::TestWithParam<int> {};

TEST_P(SampleSweep, EveryPrefix)
{
    const std::string text = Samples[GetParam()];
    // The bound is inclusive: the run starts with an empty block and ends with the whole,
    // undamaged text.
    for (size_t length = 0; length <= text.size(); ++length)
        Exercise(ExactBuffer(text.substr(0, length)));
}

TEST_P(SampleSweep, EverySingleByteCorruption)
{
    const std::string text = Samples[GetParam()];
    for (size_t position = 0; position < text.size(); ++position) {
        for (int value = 0; value < 256; ++value) {
            std::string corrupted = text;
            // The value is cast before comparing because char may be signed: a byte of 200 would
            // then be -56 and not equal the int 200. The unchanged text is skipped, as EveryPrefix
            // already covers it.
            if (corrupted[position] == static_cast<char>(value))
                continue;
            corrupted[position] = static_cast<char>(value);
            Exercise(ExactBuffer(corrupted));
        }
    }
}

// The end of the range is exclusive, so the parameters are exactly the valid indices, and a new
// sample gets its own instance without a change here.
INSTANTIATE_TEST_SUITE_P(Samples, SampleSweep, ::testing::Range(0, static_cast<int>(std::size(Samples))));

TEST(Sweep, TrickyTagsCutEverywhere)
{
    // Several of these hold a '>' that does not end the tag, so a cut can leave a piece that looks
    // complete, such as "<!-- >". The last three are the shortest forms, where opening and closing
    // marks meet or overlap.
    const char* const tags[] = {
        "<!-- > x -->", "<![CDATA[ a > b ]]>", "<!DOCTYPE a [ <!x> ] >", "<?xml version=\"1.0\"?>",
        "<a b=\"c\" d = \"e\" />", "</a \t>", "<?>", "<!-->", "<![CDATA[>",
    };
    for (const char* tag : tags) {
        const std::string text = tag;
        for (size_t length = 0; length <= text.size(); ++length) {
            const ExactBuffer buffer(text.substr(0, length));
            PebXML::Parser parser;
            PebXML::TagKind kind = PebXML::TagStart;
            const char* name = nullptr;
            const char* rest = nullptr;
            int nameLength = 0;
            int restLength = 0;
            const int taken = parser.ParseTag(buffer.data(), buffer.length(), kind, name, nameLength, rest, restLength);
            EXPECT_LE(taken, buffer.length());
            EXPECT_GE(nameLength, 0);
            EXPECT_GE(restLength, 0);
            // The pointers are checked just when a tag was taken, and they start as null so that
            // an unset one can be told apart. Each part has to end within the block; ending
            // exactly at its end is allowed.
            if (taken > 0 && name != nullptr) {
                EXPECT_LE(name + nameLength, buffer.data() + buffer.length());
            }
            if (taken > 0 && rest != nullptr) {
                EXPECT_LE(rest + restLength, buffer.data() + buffer.length());
            }
            Exercise(buffer);
        }
    }
}

} // namespace
