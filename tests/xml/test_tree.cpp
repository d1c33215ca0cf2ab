// Document tree and builder.
#include "PebXML_DocObject.h"
#include "xml_test_util.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>

namespace {

using xmltest::Build;
using xmltest::Dump;
using xmltest::ExactBuffer;
using xmltest::Str;

struct BuildCase {
    const char* text;
    const char* tree;  // "null" when the construction fails
};

TEST(DocObject, Construct)
{
    const BuildCase cases[] = {
        {"<?xml version=\"1.0\"?>\n<a x=\"1\" y=\"2\"><b/>  word  <!--c--></a>",
         "D(E<a x=\"1\" y=\"2\">(E<b>()T[  word  ]C[c]))"},
        // Whitespace-only runs leave no text node.
        {"<?xml?><a>\n\t<b/>\n</a>", "D(E<a>(E<b>()))"},
        // Missing declaration: only reported.
        {"<a/>", "D(E<a>())"},
        // Several top-level elements, top-level text and comments.
        {"<?xml?><a/><!--x--><b/>tail", "D(E<a>()C[x]E<b>()T[tail])"},
        // Declarations and instructions leave no node.
        {"<?xml?><!DOCTYPE a><?pi x?><a/>", "D(E<a>())"},
        {"<?xml?><a><![CDATA[<b>]]></a>", "D(E<a>(T[<b>]))"},
        // End tags with trailing blanks match; an unclosed root is accepted.
        {"<?xml?><a><b></b \n></a >", "D(E<a>(E<b>()))"},
        {"<?xml?><a><b>text", "D(E<a>(E<b>(T[text])))"},
        // A malformed later attribute is dropped; the element stays.
        {"<?xml?><a x=\"1\" y=2/>", "D(E<a x=\"1\">())"},
        // Failures.
        {"<?xml?><a x=\"1\" x=\"2\"/>", "null"},  // repeated attribute name
        {"<?xml?><a></b>", "null"},               // end tag of another element
        {"<?xml?><a></ab>", "null"},
        {"<?xml?><ab></a>", "null"},
        {"<?xml?></a>", "null"},                  // stray end tag
        {"<?xml?><a/></a>", "null"},
        {"<?xml?><a b='1'/>", "null"},            // malformed first attribute
        {"<?xml?><a b/>", "null"},
        {"<?xml?><a><", "null"},
        {"", "null"},
        {"<?xml?>", "null"},
        {" <?xml?><a/>", "null"},
    };
    for (const BuildCase& c : cases) {
        const auto root = Build(c.text);
        EXPECT_EQ(Dump(root.get()), c.tree) << c.text;
        if (root != nullptr) {
            EXPECT_EQ(root->GetNodeType(), PebXML::NodeDocument);
            EXPECT_EQ(root->GetParentNode(), nullptr);
        }
    }
}

TEST(DocObject, ErrorsReachAHandlerWhenOneIsSet)
{
    PebXML::DocObject doc;
    xmltest::Recorder recorder;
    doc.SetErrorHandler(&recorder);
    const ExactBuffer buffer("<a><b c='1'/></a>");
    EXPECT_EQ(doc.Construct(buffer.data(), buffer.length()), nullptr);
    // No declaration; a value in single quotes at buffer offset 8.
    EXPECT_EQ(recorder.errors, (std::vector<std::pair<int, int>>{{100, 0}, {106, 8}}));
    EXPECT_TRUE(recorder.events.empty());
    // The same builder builds the next tree.
    const ExactBuffer good("<?xml?><a/>");
    std::unique_ptr<PebXML::Node> root(doc.Construct(good.data(), good.length()));
    EXPECT_EQ(Dump(root.get()), "D(E<a>())");
}

TEST(DocObject, ParentAndSiblingLinks)
{
    const auto root = Build("<?xml?><a><b/><c/><d/></a>");
    ASSERT_NE(root, nullptr);
    PebXML::Node* a = root->GetFirstChildNode();
    ASSERT_NE(a, nullptr);
    PebXML::Node* b = a->GetFirstChildNode();
    PebXML::Node* c = b->GetNextSiblingNode();
    PebXML::Node* d = c->GetNextSiblingNode();
    EXPECT_EQ(d->GetNextSiblingNode(), nullptr);
    EXPECT_EQ(d->GetPreviousSiblingNode(), c);
    EXPECT_EQ(c->GetPreviousSiblingNode(), b);
    EXPECT_EQ(b->GetPreviousSiblingNode(), nullptr);
    EXPECT_EQ(c->GetParentNode(), a);
    EXPECT_EQ(a->GetParentNode(), root.get());
    EXPECT_EQ(a->GetLastChildNode(), d);
    EXPECT_NE(dynamic_cast<PebXML::ElementNode*>(c), nullptr);
}

std::string Nested(int depth)
{
    std::string text = "<?xml?>";
    for (int i = 0; i < depth; ++i)
        text += "<e>";
    text += "x";
    for (int i = 0; i < depth; ++i)
        text += "</e>";
    return text;
}

TEST(DocObject, NestingIsBounded)
{
    const auto deepest = Build(Nested(PebXML::DocObject::MaxDepth));
    ASSERT_NE(deepest, nullptr);
    const char* text = nullptr;
    int length = 0;
    ASSERT_TRUE(deepest->SerializeText(text, length));
    EXPECT_EQ(Str(text, length), "x");
    EXPECT_EQ(Build(Nested(PebXML::DocObject::MaxDepth + 1)), nullptr);
    // Far deeper nesting (unclosed, too) fails cleanly instead of
    // exhausting the stack when the tree is freed or walked.
    std::string open = "<?xml?>";
    for (int i = 0; i < 100000; ++i)
        open += "<e>";
    EXPECT_EQ(Build(open), nullptr);
    EXPECT_EQ(Build(Nested(100000)), nullptr);
    // Siblings are not nesting.
    std::string wide = "<?xml?><r>";
    for (int i = 0; i < 100000; ++i)
        wide += "<e/>";
    wide += "</r>";
    EXPECT_NE(Build(wide), nullptr);
}

TEST(DocObject, ManyAttributesInOneTag)
{
    std::string text = "<?xml?><a";
    const int count = 100000;
    for (int i = 0; i < count; ++i)
        text += " k" + std::to_string(i) + "=\"" + std::to_string(i) + "\"";
    text += "/>";
    const auto root = Build(text);
    ASSERT_NE(root, nullptr);
    const auto* a = dynamic_cast<const PebXML::ElementNode*>(root->GetFirstChildNode());
    ASSERT_NE(a, nullptr);
    EXPECT_EQ(a->GetAttributeCount(), count);
    const char* value = nullptr;
    int length = 0;
    ASSERT_TRUE(a->NameSearch("k99999", 6, value, length));
    EXPECT_EQ(Str(value, length), "99999");
}

TEST(Node, SerializeTextJoinsTextsInDocumentOrder)
{
    const auto root = Build("<?xml?><a>one <b>two</b><!--skip--> three</a>");
    ASSERT_NE(root, nullptr);
    PebXML::Node* a = root->GetFirstChildNode();
    const char* text = nullptr;
    int length = 0;
    ASSERT_TRUE(a->SerializeText(text, length));
    EXPECT_EQ(Str(text, length), "one two three");
    // The text is cached: a later change of the subtree is not seen.
    auto* more = new PebXML::TextNode;
    ASSERT_TRUE(more->SetText("!", 1));
    ASSERT_TRUE(a->AppendChildNode(more));
    ASSERT_TRUE(a->SerializeText(text, length));
    EXPECT_EQ(Str(text, length), "one two three");
    ASSERT_TRUE(root->SerializeText(text, length));
    EXPECT_EQ(Str(text, length), "one two three");
}

TEST(Node, BuildAndFreeByHand)
{
    auto root = std::make_unique<PebXML::Node>(PebXML::NodeDocument);
    auto* element = new PebXML::ElementNode;
    const char* name = nullptr;
    int length = 0;
    EXPECT_FALSE(element->GetElementName(name, length));
    ASSERT_TRUE(element->SetElementName("item", 4));
    ASSERT_TRUE(element->GetElementName(name, length));
    EXPECT_EQ(Str(name, length), "item");
    ASSERT_TRUE(root->AppendChildNode(element));

    auto* text = new PebXML::TextNode;
    ASSERT_TRUE(text->SetText("ab", 2));
    ASSERT_TRUE(text->AppendText("cd", 2));
    ASSERT_TRUE(element->AppendChildNode(text));
    // Text and comment nodes take no children.
    auto* orphan = new PebXML::CommentNode;
    ASSERT_TRUE(orphan->SetComment("c", 1));
    EXPECT_FALSE(text->AppendChildNode(orphan));
    auto* refused = new PebXML::TextNode;
    EXPECT_FALSE(orphan->AppendChildNode(refused));
    delete refused;
    ASSERT_TRUE(element->AppendChildNode(orphan));
    EXPECT_EQ(Dump(root.get()), "D(E<item>(T[abcd]C[c]))");

    // A copy of an element shares its name and attributes but not its links.
    ASSERT_TRUE(element->AttributeAdd("k", 1, "v", 1, false));
    auto copy = std::make_unique<PebXML::ElementNode>(*element);
    EXPECT_EQ(copy->GetFirstChildNode(), nullptr);
    EXPECT_EQ(copy->GetParentNode(), nullptr);
    EXPECT_EQ(Dump(copy.get()), "E<item k=\"v\">()");
    ASSERT_TRUE(copy->SetElementName("other", 5));
    EXPECT_EQ(Dump(element), "E<item k=\"v\">(T[abcd]C[c])");

    EXPECT_TRUE(element->DeleteChildren());
    EXPECT_EQ(element->GetFirstChildNode(), nullptr);
    EXPECT_EQ(element->GetLastChildNode(), nullptr);
    EXPECT_EQ(Dump(root.get()), "D(E<item k=\"v\">())");
}

// Why a construction failed: the error that ended it and its byte offset,
// from the parser or from the builder's own refusals.
TEST(Tree, FailedConstructionSaysWhyAndWhere)
{
    struct Case {
        std::string text;
        int code;
        int offset;
    };
    const Case cases[] = {
        {"<a></b>", PebXML::ErrorEndTagMismatch, 5},
        {"<?xml?><a></a></a>", PebXML::ErrorEndTagMismatch, 16},
        {"<a x=\"1\" x=\"2\"/>", PebXML::ErrorRepeatedAttribute, 1},
        {"<a x=1/>", PebXML::ErrorValueNotOpened, 5},
        {"<a x=\"1/>", PebXML::ErrorValueNotClosed, 6},
        {"<a><", PebXML::ErrorTruncated, 3},
        {"<a", PebXML::ErrorTruncated, 1},
        {"<ab", PebXML::ErrorNoTagEnd, 2},
        {"<?x>", PebXML::ErrorBadInstruction, 2},
        {"x", PebXML::ErrorTruncated, 0},
        {"xyz<a/>", PebXML::ErrorSyntax, 0},
        {"<a><!-- a--b --></a>", PebXML::ErrorSyntax, 11},
        {std::string(1001 * 3, ' '), 0, 0},   // filled in below: too deep
    };
    for (Case c : cases) {
        if (c.code == 0) {
            c.text.clear();
            for (int i = 0; i <= PebXML::DocObject::MaxDepth; ++i) c.text += "<n>";
            c.code = PebXML::ErrorTooDeep;
            c.offset = PebXML::DocObject::MaxDepth * 3 + 1;
        }
        const ExactBuffer buffer(c.text);
        PebXML::DocObject doc;
        std::unique_ptr<PebXML::Node> root(doc.Construct(buffer.data(), buffer.length()));
        EXPECT_EQ(root, nullptr) << c.text;
        EXPECT_EQ(doc.FailureCode(), c.code) << c.text;
        EXPECT_EQ(doc.FailureOffset(), c.offset) << c.text;
        // A later construction that succeeds leaves no failure behind.
        std::unique_ptr<PebXML::Node> good(doc.Construct("<a/>", 4));
        EXPECT_NE(good, nullptr);
        EXPECT_EQ(doc.FailureCode(), 0);
    }
}

// A text that must be whole: the construction that Construct accepts with
// elements still open fails at the text's end; everything else reads as
// Construct reads it.
TEST(Tree, AWholeTextClosesEveryElement)
{
    struct Case {
        const char* text;
        int code;   // of ConstructWhole; 0: it builds the same tree as Construct
    };
    const Case cases[] = {
        {"<?xml?><a><b>text", PebXML::ErrorOpenAtEnd},
        {"<?xml?><a><b></b>", PebXML::ErrorOpenAtEnd},
        {"<?xml?><a>\n\t", PebXML::ErrorOpenAtEnd},
        {"<?xml?><a><!-- c -->", PebXML::ErrorOpenAtEnd},
        {"<a>", PebXML::ErrorOpenAtEnd},
        {"<?xml?><a></a>", 0},
        {"<?xml?><a/>\n", 0},
        {"<?xml?><a></a><b/>tail", 0},
        {"<?xml?><a><b/></a >\n\n", 0},
        {"<?xml?><a></b>", PebXML::ErrorEndTagMismatch},   // as Construct fails it
    };
    for (const Case& c : cases) {
        const ExactBuffer buffer(c.text);
        PebXML::DocObject doc;
        std::unique_ptr<PebXML::Node> whole(doc.ConstructWhole(buffer.data(), buffer.length()));
        EXPECT_EQ(doc.FailureCode(), c.code) << c.text;
        if (c.code == PebXML::ErrorOpenAtEnd) {
            EXPECT_EQ(doc.FailureOffset(), buffer.length()) << c.text;
            EXPECT_NE(Build(c.text), nullptr) << c.text << ": Construct takes it";
        }
        if (c.code != 0) {
            EXPECT_EQ(whole, nullptr) << c.text;
        } else {
            ASSERT_NE(whole, nullptr) << c.text;
            EXPECT_EQ(Dump(whole.get()), Dump(Build(c.text).get())) << c.text;
        }
    }
}

// Every prefix of a document fails as a whole text, up to the end tag of
// its last element; from there on every prefix builds.
TEST(Tree, EveryCutOfADocumentIsSeen)
{
    const std::string text = "<?xml version=\"1.0\"?>\n<x>\n\t<l n=\"e\">\n\t\t<o><s t=\"2\"/></o>\n\t\t"
                             "<m n=\"File\"><i n=\"Open\"/><!-- c --></m>\n\t</l>\n</x >\n";
    const size_t end = text.rfind('>') + 1;
    for (size_t length = 0; length <= text.size(); ++length) {
        const ExactBuffer buffer(text.substr(0, length));
        PebXML::DocObject doc;
        std::unique_ptr<PebXML::Node> root(doc.ConstructWhole(buffer.data(), buffer.length()));
        EXPECT_EQ(root != nullptr, length >= end) << length;
        if (root == nullptr) {
            EXPECT_NE(doc.FailureCode(), 0) << length;
        }
    }
}

// Trees compared node for node: one difference anywhere tells them apart.
TEST(Tree, SameTreeSeesEveryDifference)
{
    const char* const base = "<?xml?><a k=\"1\" l=\"2\"><b>text</b><!--c--><d/></a><e/>";
    EXPECT_TRUE(PebXML::DocObject::SameTree(Build(base).get(), Build(base).get()));
    // Whitespace between tags and the form of a tag leave no node.
    EXPECT_TRUE(PebXML::DocObject::SameTree(
        Build(base).get(), Build("<?xml?>\n<a k=\"1\" l=\"2\" >\n <b>text</b >\n<!--c-->\n<d></d></a>\n<e/>").get()));
    const char* const others[] = {
        "<?xml?><a k=\"1\" l=\"2\"><b>text</b><!--c--><d/></a>",              // a node less at the top
        "<?xml?><a k=\"1\" l=\"2\"><b>text</b><!--c--><d/></a><f/>",           // another name
        "<?xml?><a k=\"1\" l=\"3\"><b>text</b><!--c--><d/></a><e/>",           // another value
        "<?xml?><a l=\"2\" k=\"1\"><b>text</b><!--c--><d/></a><e/>",           // another attribute order
        "<?xml?><a k=\"1\"><b>text</b><!--c--><d/></a><e/>",                   // an attribute less
        "<?xml?><a k=\"1\" l=\"2\"><b>text </b><!--c--><d/></a><e/>",          // another text
        "<?xml?><a k=\"1\" l=\"2\"><b><![CDATA[te]]>xt</b><!--c--><d/></a><e/>",  // the text in two
        "<?xml?><a k=\"1\" l=\"2\"><b>text</b><!--C--><d/></a><e/>",           // another comment
        "<?xml?><a k=\"1\" l=\"2\"><b>text</b><d/><!--c--></a><e/>",           // another order
        "<?xml?><a k=\"1\" l=\"2\"><b>text</b><!--c--><d><x/></d></a><e/>",    // a child more, deep
        "<?xml?><a k=\"1\" l=\"2\"><b>text</b><!--c--><d/>t</a><e/>",           // a text more
    };
    for (const char* other : others) {
        const auto a = Build(base);
        const auto b = Build(other);
        ASSERT_NE(b, nullptr) << other;
        EXPECT_FALSE(PebXML::DocObject::SameTree(a.get(), b.get())) << other;
        EXPECT_FALSE(PebXML::DocObject::SameTree(b.get(), a.get())) << other;
    }
    EXPECT_TRUE(PebXML::DocObject::SameTree(nullptr, nullptr));
    EXPECT_FALSE(PebXML::DocObject::SameTree(Build(base).get(), nullptr));
    // A subtree against the same subtree elsewhere: its siblings do not count.
    const auto one = Build("<?xml?><a><b>x</b><c/></a>");
    const auto two = Build("<?xml?><b>x</b>");
    EXPECT_TRUE(PebXML::DocObject::SameTree(one->GetFirstChildNode()->GetFirstChildNode(), two->GetFirstChildNode()));
}

TEST(Node, DeepHandMadeTreeIsFreedWithoutRecursion)
{
    // Trees made by hand have no nesting bound; freeing them costs no stack.
    auto* root = new PebXML::Node(PebXML::NodeDocument);
    PebXML::Node* at = root;
    for (int i = 0; i < 200000; ++i) {
        auto* child = new PebXML::ElementNode;
        ASSERT_TRUE(child->SetElementName("e", 1));
        ASSERT_TRUE(at->AppendChildNode(child));
        auto* sibling = new PebXML::TextNode;
        ASSERT_TRUE(at->AppendChildNode(sibling));
        at = child;
    }
    delete root;
}

} // namespace
