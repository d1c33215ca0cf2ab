// Path query: elements and attribute values found by path texts.
#include "PebXML_Pattern.h"
#include "xml_test_util.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>

namespace {

using xmltest::Build;
using xmltest::Dump;
using xmltest::Str;

const char* const Image =
    "<?xml version=\"1.0\"?>\n"
    "<cdromimage>\n"
    "  <track id=\"1\" address=\"0\" src=\"t1.iso\" type=\"data\"/>\n"
    "  <track id=\"2\" src=\"t2.wav\" type=\"audio\"/>\n"
    "  <note id=\"3\" address=\"note\"/>\n"
    "  <track id=\"3\" address=\"12000\" src=\"t3.wav\" type=\"audio\"/>\n"
    "  <track id=\" 3\" address=\"blank\"/>\n"
    "  <group><track id=\"4\" address=\"500\"/><deep><track id=\"5\" address=\"900\"/></deep></group>\n"
    "  <** address=\"stars\"/>\n"
    "</cdromimage>\n"
    "<other><track id=\"3\" address=\"other\"/></other>\n";

class PatternTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        root = Build(Image);
        ASSERT_NE(root, nullptr);
    }

    // The attribute value, or "<none>".
    std::string Attribute(PebXML::Node* start, const char* path) const
    {
        const char* value = nullptr;
        int length = 0;
        if (!pattern.FindAttribute(start, path, value, length))
            return "<none>";
        return Str(value, length);
    }

    // The found element's "address" (or its name when it has none), or "<none>".
    std::string Node(PebXML::Node* start, const char* path) const
    {
        PebXML::Node* found = pattern.FindNode(start, path);
        if (found == nullptr)
            return "<none>";
        std::string dump = Dump(found);
        return dump.substr(0, dump.find('>') + 1);
    }

    std::unique_ptr<PebXML::Node> root;
    PebXML::Pattern pattern;
};

struct QueryCase {
    const char* path;
    const char* expected;
};

TEST_F(PatternTest, AttributeQueries)
{
    const QueryCase cases[] = {
        // The CD loader's form: a quoted predicate on "id", then the attribute.
        {"/cdromimage/track[@id=\"3\"]/@address", "12000"},
        {"/cdromimage/track[@id=\"3\"]/@src", "t3.wav"},
        {"/cdromimage/track[@id=\"1\"]/@type", "data"},
        {"/cdromimage/track[@id=3]/@address", "12000"},
        // '@' straight after the predicate.
        {"/cdromimage/track[@id=\"3\"]@address", "12000"},
        // An unquoted value runs to the ']' with its blanks.
        {"/cdromimage/track[@id= 3]/@address", "blank"},
        {"/cdromimage/track[@id=3 ]/@address", "<none>"},
        // A track without the attribute is passed over.
        {"/cdromimage/track[@type=\"audio\"]/@address", "12000"},
        {"/cdromimage/track[@id=\"2\"]/@address", "<none>"},
        {"/cdromimage/track[@address]/@src", "t1.iso"},
        {"/cdromimage/track/@address", "0"},
        // '*' is any element; "**" is an ordinary name.
        {"/cdromimage/*[@id=\"3\"]/@address", "note"},
        {"/cdromimage/**/@address", "stars"},
        // Children, any depth, first match in document order.
        {"/cdromimage/group/track/@address", "500"},
        {"/cdromimage/group/deep/track/@address", "900"},
        {"/cdromimage//track[@id=\"5\"]/@address", "900"},
        {"//track[@id=\"5\"]/@address", "900"},
        {"//track/@address", "0"},
        {"//deep/track/@address", "900"},
        {"//track[@id=\"3\"]/@address", "12000"},
        {"/other/track/@address", "other"},
        {"/cdromimage/track[@id=\"9\"]/@address", "<none>"},
        // No attribute step: nothing for FindAttribute.
        {"/cdromimage/track", "<none>"},
        {"/cdromimage/track[@id=\"3\"]", "<none>"},
        // Malformed predicates find nothing.
        {"/cdromimage/track[id=\"3\"]/@address", "<none>"},
        {"/cdromimage/track[@id=\"3\"/@address", "<none>"},
        {"/cdromimage/track[@id=\"3]/@address", "<none>"},
        {"/cdromimage/track[@id=3/@address", "<none>"},
        {"/cdromimage/track[@id", "<none>"},
        {"", "<none>"},
        {"/", "<none>"},
    };
    for (const QueryCase& c : cases)
        EXPECT_EQ(Attribute(root.get(), c.path), c.expected) << c.path;
}

TEST_F(PatternTest, NodeQueries)
{
    const QueryCase cases[] = {
        {"/cdromimage", "E<cdromimage>"},
        {"/cdromimage/group/track", "E<track id=\"4\" address=\"500\">"},
        {"/cdromimage/track[@id=\"2\"]/@address", "E<track id=\"2\" src=\"t2.wav\" type=\"audio\">"},
        {"//deep/*", "E<track id=\"5\" address=\"900\">"},
        {"/*", "E<cdromimage>"},
        {"/other", "E<other>"},
        {"/none", "<none>"},
        // A pattern ending right after a predicate goes on with an empty step.
        {"/cdromimage/track[@id=\"3\"]", "<none>"},
        {"/cdromimage/", "<none>"},
    };
    for (const QueryCase& c : cases)
        EXPECT_EQ(Node(root.get(), c.path), c.expected) << c.path;
}

TEST_F(PatternTest, StartNodes)
{
    PebXML::Node* image = pattern.FindNode(root.get(), "/cdromimage");
    ASSERT_NE(image, nullptr);
    PebXML::Node* firstTrack = pattern.FindNode(root.get(), "/cdromimage/track");
    ASSERT_NE(firstTrack, nullptr);
    PebXML::Node* deepTrack = pattern.FindNode(root.get(), "//track[@id=\"5\"]");
    EXPECT_EQ(deepTrack, nullptr);  // ends after a predicate
    deepTrack = pattern.FindNode(root.get(), "//deep/track");
    ASSERT_NE(deepTrack, nullptr);

    // One '/' from any node of the tree searches from its top-level nodes.
    EXPECT_EQ(Attribute(deepTrack, "/cdromimage/track[@id=\"1\"]/@src"), "t1.iso");
    // No prefix and "./": the start node and its following siblings.
    EXPECT_EQ(Attribute(firstTrack, "track/@id"), "1");
    EXPECT_EQ(Attribute(firstTrack, "./track[@id=\"3\"]/@address"), "12000");
    EXPECT_EQ(Attribute(firstTrack->GetNextSiblingNode(), "track/@id"), "2");
    EXPECT_EQ(Attribute(firstTrack, "group/deep/track/@address"), "900");
    EXPECT_EQ(Attribute(image, "cdromimage/track/@id"), "1");
    EXPECT_EQ(Attribute(image->GetFirstChildNode(), "cdromimage/track/@id"), "<none>");
    // "//" from a node searches its sibling list at every depth.
    EXPECT_EQ(Attribute(firstTrack, "//track[@id=\"5\"]/@address"), "900");
    EXPECT_EQ(Attribute(deepTrack, "//track[@id=\"4\"]/@address"), "<none>");

    const char* name = nullptr;
    EXPECT_EQ(pattern.Find(nullptr, "/a", false, name, false), nullptr);
    EXPECT_EQ(pattern.Find(root.get(), nullptr, false, name, false), nullptr);
    // The attribute name points into the pattern text.
    const char* path = "/cdromimage/track[@id=\"3\"]/@src";
    PebXML::Node* found = pattern.Find(root.get(), path, true, name, false);
    ASSERT_NE(found, nullptr);
    EXPECT_EQ(name, path + std::string(path).find("src"));
}

TEST(Pattern, RepeatedDescendantStepsOnADeepTree)
{
    // Several "//" steps over a chain of 1,000 equal elements with no match:
    // each sub-search is done once, so this finishes instead of trying every
    // choice of ancestors.
    std::string text = "<?xml?>";
    for (int i = 0; i < PebXML::DocObject::MaxDepth; ++i)
        text += "<a>";
    const auto root = Build(text);
    ASSERT_NE(root, nullptr);
    const PebXML::Pattern pattern;
    EXPECT_EQ(pattern.FindNode(root.get(), "//a//a//a//a//b"), nullptr);
    EXPECT_EQ(pattern.FindNode(root.get(), "//a/a/a/a/a/b"), nullptr);
    EXPECT_NE(pattern.FindNode(root.get(), "//a//a//a//a//a"), nullptr);
}

} // namespace
