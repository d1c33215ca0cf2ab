// Serializer and writers: exact bytes, writers that take little or refuse.
#include "PebXML_Serializer.h"
#include "xml_test_util.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <memory>
#include <string>

namespace {

using xmltest::Build;
using xmltest::Dump;
using xmltest::MemoryWriter;

// The line breaks and tabs between elements leave no text nodes in the tree, so the layout of the
// output comes from the serializer and not from this source.
const char* const Settings =
    "<?xml version=\"1.0\"?>\n"
    "<settings version=\"1\">\n"
    "\t<window name=\"main\"><position x=\"10\" y=\"20\"/></window>\n"
    "\t<item>text</item>\n"
    "\t<empty a=\"1\" b=\"2\"/>\n"
    "\t<!-- note -->\n"
    "\t<withcomment><!--c--></withcomment>\n"
    "</settings>\n";

// Written out by hand from the layout rules: prolog line, first tag right
// after it, one tab per level, a blank before every closing '>' and before
// '/' of an empty tag, a comment on its own line followed by an empty line.
const char* const SettingsSerialized =
    "<?xml version=\"1.0\"?>\n"
    "<settings version=\"1\" >\n"
    "\t<window name=\"main\" >\n"
    "\t\t<position x=\"10\" y=\"20\" />\n"
    "\t</window >\n"
    "\t<item >text</item >\n"
    "\t<empty a=\"1\" b=\"2\" />\n"
    "\t<!-- note -->\n"
    "\n"
    "\t<withcomment >\n"
    "\t\t<!--c-->\n"
    "\n"
    "\t</withcomment >\n"
    "</settings >\n";

// Returns what the writer holds even when serializing fails, so callers can examine partial
// output. The writer comes from the caller, who sets its limits beforehand and reads its call
// count afterwards; a second run needs a fresh one, or the bytes of both would be mixed.
std::string Serialize(const PebXML::Node* node, MemoryWriter& writer, bool* ok = nullptr)
{
    PebXML::DocObject doc;
    const bool result = doc.Serialize(node, &writer);
    if (ok != nullptr)
        *ok = result;
    return writer.bytes;
}

TEST(Serializer, ExactBytesOfASmallDocument)
{
    const auto root = Build(Settings);
    ASSERT_NE(root, nullptr);
    MemoryWriter writer;
    bool ok = false;
    EXPECT_EQ(Serialize(root.get(), writer, &ok), SettingsSerialized);
    EXPECT_TRUE(ok);
}

TEST(Serializer, ParseSerializeParseGivesTheSameTree)
{
    // CDATA content is written back bare, so the text inside it must be free of markup here.
    // Content such as <&> would be read as a tag on the second parse and the trees would differ.
    const char* const documents[] = {
        Settings,
        "<?xml?><a x=\"1\">  lead <b y=\"&amp;\">in</b>mid<c/>tail \n</a><!--k--><d/>",
        "<?xml?><root><l1><l2><l3 k=\"v\">deep</l3></l2></l1><![CDATA[cdata text]]></root>",
    };
    for (const char* text : documents) {
        const auto first = Build(text);
        ASSERT_NE(first, nullptr) << text;
        MemoryWriter writer;
        const std::string once = Serialize(first.get(), writer);
        const auto second = Build(once);
        ASSERT_NE(second, nullptr) << once;
        EXPECT_EQ(Dump(second.get()), Dump(first.get())) << once;
        MemoryWriter again;
        // The first output may differ from the source in layout, but from then on the bytes must
        // stay the same.
        EXPECT_EQ(Serialize(second.get(), again), once);
    }
}

TEST(Serializer, FormsOfElements)
{
    struct Case {
        const char* text;
        const char* serialized;
    };
    // "<a/>" and "<a></a>" come out alike, since an element without children is written as an
    // empty tag. Beside text no line break or tab is added, as in "t<b />u", because it would
    // become part of the text when read again.
    const Case cases[] = {
        {"<a/>", "<?xml version=\"1.0\"?>\n<a />\n"},
        {"<a></a>", "<?xml version=\"1.0\"?>\n<a />\n"},
        {"<a>t</a>", "<?xml version=\"1.0\"?>\n<a >t</a >\n"},
        {"<a><!--c--></a>", "<?xml version=\"1.0\"?>\n<a >\n\t<!--c-->\n\n</a >\n"},
        {"<a>t<b/>u</a>", "<?xml version=\"1.0\"?>\n<a >t<b />u</a >\n"},
        {"<a/><b/>", "<?xml version=\"1.0\"?>\n<a />\n<b />\n"},
        // Nothing is escaped.
        {"<a v=\"x&amp;y\">1 &lt; 2</a>", "<?xml version=\"1.0\"?>\n<a v=\"x&amp;y\" >1 &lt; 2</a >\n"},
        {"<a><![CDATA[<&>]]></a>", "<?xml version=\"1.0\"?>\n<a ><&></a >\n"},
    };
    for (const Case& c : cases) {
        const auto root = Build(c.text);
        ASSERT_NE(root, nullptr) << c.text;
        MemoryWriter writer;
        EXPECT_EQ(Serialize(root.get(), writer), c.serialized) << c.text;
    }
}

TEST(Serializer, AttributeOrderAndReplacedValues)
{
    auto root = std::make_unique<PebXML::Node>(PebXML::NodeDocument);
    auto* element = new PebXML::ElementNode;
    ASSERT_TRUE(element->SetElementName("e", 1));
    ASSERT_TRUE(element->AttributeAdd("b", 1, "1", 1, true));
    ASSERT_TRUE(element->AttributeAdd("a", 1, "2", 1, true));
    // Adding "b" again replaces its value but keeps its place, so the output starts with b="3" and
    // is neither sorted nor extended by a second "b".
    ASSERT_TRUE(element->AttributeAdd("b", 1, "3", 1, true));
    ASSERT_TRUE(root->AppendChildNode(element));
    MemoryWriter writer;
    EXPECT_EQ(Serialize(root.get(), writer), "<?xml version=\"1.0\"?>\n<e b=\"3\" a=\"2\" />\n");
}

TEST(Serializer, LongNamesAndValues)
{
    // A start tag far longer than any fixed buffer.
    const std::string value(300000, 'v');
    const std::string name(5000, 'n');
    const std::string text = "<?xml?><" + name + " k=\"" + value + "\"/>";
    const auto root = Build(text);
    ASSERT_NE(root, nullptr);
    MemoryWriter writer;
    EXPECT_EQ(Serialize(root.get(), writer), "<?xml version=\"1.0\"?>\n<" + name + " k=\"" + value + "\" />\n");
}

TEST(Serializer, WriterTakingOneBytePerCall)
{
    const auto root = Build(Settings);
    ASSERT_NE(root, nullptr);
    MemoryWriter writer;
    // Each call accepts a single byte, so the serializer has to go on from the first byte not yet
    // taken.
    writer.chunk = 1;
    bool ok = false;
    EXPECT_EQ(Serialize(root.get(), writer, &ok), SettingsSerialized);
    EXPECT_TRUE(ok);
    // One call per byte: no byte is offered again after it was taken, and no call is made with
    // nothing left to write.
    EXPECT_EQ(writer.calls, static_cast<int>(std::string(SettingsSerialized).size()));
}

TEST(Serializer, RefusingWriterFailsAndKeepsWhatWasWritten)
{
    const auto root = Build(Settings);
    ASSERT_NE(root, nullptr);
    const std::string full = SettingsSerialized;
    // The prolog line is 22 bytes long, so 22 stops right behind it and 40 falls inside the
    // "settings" start tag. The last value lacks just the final line break, so a refusal at the
    // very end must be noticed too.
    for (int limit : {0, 1, 22, 40, static_cast<int>(full.size()) - 1}) {
        MemoryWriter writer;
        writer.chunk = 7;
        writer.limit = limit;
        // Starts as true so that the false expected below can only come from Serialize.
        bool ok = true;
        const std::string written = Serialize(root.get(), writer, &ok);
        EXPECT_FALSE(ok) << limit;
        // What arrived must be an unbroken beginning of the full text: no gap, and nothing written
        // after the refusal.
        EXPECT_EQ(written, full.substr(0, written.size())) << limit;
        EXPECT_GE(static_cast<int>(written.size()), limit) << limit;
    }
}

TEST(Serializer, WriterTakingNothingFailsInsteadOfLooping)
{
    const auto root = Build("<a/>");
    ASSERT_NE(root, nullptr);
    MemoryWriter writer;
    writer.takeNothing = true;
    bool ok = true;
    Serialize(root.get(), writer, &ok);
    EXPECT_FALSE(ok);
    // A call that takes no bytes makes no progress, so repeating it could go on forever. The first
    // one ends the run, and the later parts of the document are not tried either.
    EXPECT_EQ(writer.calls, 1);
}

// A start tag is held back until the next call shows how it must end: text after "b" gives "<b >",
// while the immediate end of "c" gives "<c />". No prolog appears, because the calls begin
// directly with a tag.
TEST(Serializer, CallsByHand)
{
    MemoryWriter writer;
    PebXML::Serializer serializer;
    serializer.SetWriter(&writer);
    PebXML::AttributesManager table;
    ASSERT_TRUE(table.AttributeAdd("k", 1, "v", 1, false));
    EXPECT_TRUE(serializer.StartTag("a", 1, &table));
    EXPECT_TRUE(serializer.StartTag("b", 1, nullptr));
    EXPECT_TRUE(serializer.Text("x", 1));
    EXPECT_TRUE(serializer.EndTag("b", 1));
    EXPECT_TRUE(serializer.StartTag("c", 1, nullptr));
    EXPECT_TRUE(serializer.EndTag("c", 1));
    EXPECT_TRUE(serializer.EndTag("a", 1));
    EXPECT_TRUE(serializer.EndDocument());
    EXPECT_EQ(writer.bytes, "<a k=\"v\" >\n\t<b >x</b >\n\t<c />\n</a >\n");
    // A start tag still pending when the serializer goes is not written.
    MemoryWriter quiet;
    {
        // The inner block destroys the serializer before the bytes are checked, so a destructor
        // that wrote out the pending tag would be caught.
        PebXML::Serializer pending;
        pending.SetWriter(&quiet);
        EXPECT_TRUE(pending.StartTag("p", 1, &table));
    }
    EXPECT_EQ(quiet.bytes, "");
}

TEST(Writer, BaseWriterPassesBytesToStandardOutput)
{
    PebXML::Writer writer;
    // Output still buffered from earlier would otherwise land in the captured text.
    std::fflush(stdout);
    testing::internal::CaptureStdout();
    // The percent signs must come out unchanged, which fails if the bytes are ever used as a
    // printf format.
    const std::string text = "100% %s %d\n";
    // Passed by reference: it goes in as the number of bytes offered and comes back as the number
    // taken.
    int length = static_cast<int>(text.size());
    const bool ok = writer.Write(text.data(), length);
    const std::string big(2000, 'x');
    int bigLength = static_cast<int>(big.size());
    // A short write still counts as success. Of the 2000 bytes 1023 are taken, and the caller has
    // to offer the other 977 again.
    const bool bigOk = writer.Write(big.data(), bigLength);
    std::fflush(stdout);
    const std::string captured = testing::internal::GetCapturedStdout();
    EXPECT_TRUE(ok);
    EXPECT_EQ(length, static_cast<int>(text.size()));
    EXPECT_TRUE(bigOk);
    EXPECT_EQ(bigLength, 1023);  // at most 1,023 bytes per call
    EXPECT_EQ(captured, text + std::string(1023, 'x'));
}

TEST(Writer, SerializerWithoutWriterUsesStandardOutput)
{
    const auto root = Build("<a>%n</a>");
    ASSERT_NE(root, nullptr);
    std::fflush(stdout);
    testing::internal::CaptureStdout();
    PebXML::DocObject doc;
    // A null writer is allowed and selects standard output. The "%n" in the text checks that this
    // path does no formatting either.
    const bool ok = doc.Serialize(root.get(), nullptr);
    std::fflush(stdout);
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "<?xml version=\"1.0\"?>\n<a >%n</a >\n");
    EXPECT_TRUE(ok);
}

} // namespace
