// Serializer and writers: exact bytes, writers that take little or refuse.
#include "PebXML_Serializer.h"
#include "xml_test_util.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace {

using xmltest::Build;
using xmltest::Dump;
using xmltest::MemoryWriter;

// Shared input of five tests. It holds an element nested in another, a text-only element, an empty
// one, a comment between elements and an element whose sole child is a comment. The line feeds and
// tabs between its tags do not come back as text; those in SettingsSerialized come from the
// serializer's own layout. A change here needs the same change there, and the limits 22 and 40 in
// the refusing-writer test are offsets into that result.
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

// Returns the writer's whole content, also after a failure, so callers can look at partial output.
// Give each call a new writer, or bytes of an earlier call can be mixed into the result. Pass ok
// where success itself is under test; otherwise the result is dropped.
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
    // Chosen for what is easily lost on the way: blanks around mixed text, an entity that has to
    // stay as it is spelled, a comment and a second element after the first top-level one, and
    // CDATA content.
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
        // The input text itself cannot be compared, since the serializer lays it out anew. Its own
        // output has to be stable, though: if indentation were read back as text, the second pass
        // would differ from the first.
        EXPECT_EQ(Serialize(second.get(), again), once);
    }
}

TEST(Serializer, FormsOfElements)
{
    struct Case {
        const char* text;
        const char* serialized;
    };
    // The inputs have no prolog or an empty one, yet each expected result starts with the same
    // full prolog. An element without children becomes an empty tag however it was spelled, and
    // text suppresses line feeds and tabs next to it: in "<a>t<b/>u</a>" everything stays on one
    // line, because any added blank would become part of "t" or "u".
    const Case cases[] = {
        {"<a/>", "<?xml version=\"1.0\"?>\n<a />\n"},
        {"<a></a>", "<?xml version=\"1.0\"?>\n<a />\n"},
        {"<a>t</a>", "<?xml version=\"1.0\"?>\n<a >t</a >\n"},
        {"<a><!--c--></a>", "<?xml version=\"1.0\"?>\n<a >\n\t<!--c-->\n\n</a >\n"},
        {"<a>t<b/>u</a>", "<?xml version=\"1.0\"?>\n<a >t<b />u</a >\n"},
        {"<a/><b/>", "<?xml version=\"1.0\"?>\n<a />\n<b />\n"},
        // Nothing is escaped.
        {"<a v=\"x&amp;y\">1 &lt; 2</a>", "<?xml version=\"1.0\"?>\n<a v=\"x&amp;y\" >1 &lt; 2</a >\n"},
        // Text the parser would not read back as it is goes out as a CDATA
        // section: markup characters, whitespace alone, nothing at all, the
        // document's first node, a text right after another.
        {"<a><![CDATA[<&>]]></a>", "<?xml version=\"1.0\"?>\n<a ><![CDATA[<&>]]></a >\n"},
        {"<a><![CDATA[ \t\n]]></a>", "<?xml version=\"1.0\"?>\n<a ><![CDATA[ \t\n]]></a >\n"},
        {"<a><![CDATA[]]></a>", "<?xml version=\"1.0\"?>\n<a ><![CDATA[]]></a >\n"},
        {"<?>x<xconfig>", "<?xml version=\"1.0\"?>\n<![CDATA[x]]><xconfig />\n"},
        {"<a>x<![CDATA[y]]>z</a>", "<?xml version=\"1.0\"?>\n<a >x<![CDATA[y]]>z</a >\n"},
        // A comment next to text is written without the line feeds around
        // it, a document ending in text without the final one.
        {"<a>t<!--c-->u</a>", "<?xml version=\"1.0\"?>\n<a >t<!--c-->u</a >\n"},
        {"<a><!--c-->  tail</a>", "<?xml version=\"1.0\"?>\n<a >\n\t<!--c-->  tail</a >\n"},
        {"<a/>tail", "<?xml version=\"1.0\"?>\n<a />tail"},
        {"<a/>x]]>y", "<?xml version=\"1.0\"?>\n<a />x]]>y"},
        // Where a CDATA section cannot hold a text that raw text gives back
        // but the parser reads none, a processing instruction goes first.
        {"<!x>>x]]><a/>", "<?xml version=\"1.0\"?>\n<?vesk?>>x]]><a />\n"},
        {"<a>x<!y>>z</a>", "<?xml version=\"1.0\"?>\n<a >x<?vesk?>>z</a >\n"},
    };
    for (const Case& c : cases) {
        const auto root = Build(c.text);
        ASSERT_NE(root, nullptr) << c.text;
        MemoryWriter writer;
        EXPECT_EQ(Serialize(root.get(), writer), c.serialized) << c.text;
    }
}

// What cannot be written so that it parses back to itself is refused, and
// what can is written: names, values and comments at the parser's limits.
TEST(Serializer, RefusesWhatWouldNotParseBack)
{
    struct Case {
        const char* name;
        bool accepted;
    };
    // A blank, a tab or '>' would end the name early, and a leading '/', '!' or '?' would turn the
    // tag into another kind. A trailing '/' is accepted: the blank before each closing '>' makes
    // "a/" go out as "<a/ >", so the slash does not touch the '>'.
    for (const Case& c : {Case{"a", true}, Case{"a/", true}, Case{"", true}, Case{"x:y-z.1", true},
                          Case{"a b", false}, Case{"a\tb", false}, Case{"a>", false}, Case{"/a", false},
                          Case{"!a", false}, Case{"?a", false}}) {
        EXPECT_EQ(PebXML::Serializer::CanWriteElementName(c.name, static_cast<int>(std::strlen(c.name))), c.accepted)
            << '"' << c.name << '"';
    }
    // A quote is allowed inside an attribute name, while '=' is not, because it separates the name
    // from its value. The empty name is accepted too, as it is for elements.
    for (const Case& c : {Case{"k", true}, Case{"a\"b", true}, Case{"", true}, Case{"a b", false},
                          Case{"a=b", false}, Case{"a>", false}, Case{"a\n", false}}) {
        EXPECT_EQ(PebXML::Serializer::CanWriteAttributeName(c.name, static_cast<int>(std::strlen(c.name))),
                  c.accepted)
            << '"' << c.name << '"';
    }
    // Values go out between double quotes and unescaped, so a double quote inside would end the
    // value early. '>' is refused even between quotes. "x&amp;y <z>" fails because of its '>'
    // alone: the '<' in "a<b='c'" is accepted, and so are its single quotes.
    for (const Case& c : {Case{"", true}, Case{"x&amp;y <z>", false}, Case{"a<b='c'", true}, Case{"a\"b", false},
                          Case{"a>b", false}, Case{"/dev/cdrom", true}}) {
        EXPECT_EQ(PebXML::Serializer::CanWriteAttributeValue(c.name, static_cast<int>(std::strlen(c.name))),
                  c.accepted)
            << '"' << c.name << '"';
    }
    // The text is judged together with the delimiters around it. "a-" would give "<!--a--->" and
    // ">a" would give "<!-->a-->", both of which blur where the comment ends. A leading '-' or a
    // '>' further in does no harm, so "-a", "->" and "a>b" pass.
    for (const Case& c : {Case{"", true}, Case{" note ", true}, Case{"-a", true}, Case{"a>b", true},
                          Case{"->", true}, Case{"a--b", false}, Case{"a-", false}, Case{">a", false},
                          Case{"--", false}}) {
        EXPECT_EQ(PebXML::Serializer::CanWriteComment(c.name, static_cast<int>(std::strlen(c.name))), c.accepted)
            << '"' << c.name << '"';
    }
}

// Trees built by hand with what the parser never gives: each is refused
// whole (false), and each of the kinds accepted reads back as it was.
TEST(Serializer, TreesThatWouldNotParseBackAreRefused)
{
    struct Case {
        const char* name;
        std::function<void(PebXML::Node&)> build;
    };
    // The new node is handed to its parent and not deleted here, so the tree has to release it.
    // The returned pointer is for adding attributes or children and is valid as long as the tree
    // is.
    const auto element = [](PebXML::Node& parent, const char* name) {
        auto* e = new PebXML::ElementNode;
        e->SetElementName(name, static_cast<int>(std::strlen(name)));
        parent.AppendChildNode(e);
        return e;
    };
    const auto text = [](PebXML::Node& parent, const char* bytes) {
        auto* t = new PebXML::TextNode;
        t->SetText(bytes, static_cast<int>(std::strlen(bytes)));
        parent.AppendChildNode(t);
    };
    const auto comment = [](PebXML::Node& parent, const char* bytes) {
        auto* c = new PebXML::CommentNode;
        c->SetComment(bytes, static_cast<int>(std::strlen(bytes)));
        parent.AppendChildNode(c);
    };
    // The builders capture the three helpers above by reference, so both case arrays have to stay
    // in the same scope as the helpers. Each builder spoils one thing in an otherwise plain tree,
    // so that a failure points to a single rule.
    const Case refused[] = {
        {"element name with a blank", [&](PebXML::Node& d) { element(d, "a b"); }},
        {"attribute value with a quote",
         [&](PebXML::Node& d) { element(d, "a")->AttributeAdd("content", 7, "say \"hi\"", 9, true); }},
        {"attribute value with '>'", [&](PebXML::Node& d) { element(d, "a")->AttributeAdd("k", 1, "1>0", 3, true); }},
        {"comment with --", [&](PebXML::Node& d) { comment(*element(d, "a"), "a--b"); }},
        {"CDATA text holding ]]>", [&](PebXML::Node& d) { text(*element(d, "a"), "<]]>"); }},
        {"CDATA text beginning with >", [&](PebXML::Node& d) { text(*element(d, "a"), "> <"); }},
        {"text holding < and ]]>", [&](PebXML::Node& d) { text(d, "x<]]>"); }},
        {"document node inside", [&](PebXML::Node& d) { element(d, "a")->AppendChildNode(new PebXML::Node(PebXML::NodeDocument)); }},
        {"node of another kind", [&](PebXML::Node& d) { element(d, "a")->AppendChildNode(new PebXML::Node(7)); }},
        {"empty document", [](PebXML::Node&) {}},
        {"element that is no ElementNode",
         [&](PebXML::Node& d) { element(d, "a")->AppendChildNode(new PebXML::Node(PebXML::NodeElement)); }},
        {"nesting deeper than the builder takes",
         [&](PebXML::Node& d) {
             // The "<=" is deliberate: the loop nests MaxDepth + 1 elements, one more than
             // allowed. Its counterpart among the accepted trees uses "<" and stops exactly at the
             // limit, so the two together pin the boundary.
             PebXML::Node* at = &d;
             for (int i = 0; i <= PebXML::DocObject::MaxDepth; ++i) at = element(*at, "n");
         }},
    };
    for (const Case& c : refused) {
        PebXML::Node root(PebXML::NodeDocument);
        c.build(root);
        MemoryWriter writer;
        bool ok = true;
        Serialize(&root, writer, &ok);
        EXPECT_FALSE(ok) << c.name;
    }
    const Case accepted[] = {
        {"every kind of text",
         [&](PebXML::Node& d) {
             // Position decides the form of a text as much as its content. "y]]>z" cannot go into
             // a CDATA section, so it follows a comment, where raw text is read. "<&>" comes right
             // after another text and holds markup, so it needs a section on both counts. The
             // empty and the blank text need one because raw text would lose them.
             text(d, "lead");
             PebXML::ElementNode* a = element(d, "a");
             text(*a, "");
             text(*a, "  ");
             text(*a, "x");
             comment(*a, "-c>");
             text(*a, "y]]>z");
             text(*a, "<&>");
             element(*a, "b");
             text(*a, ">first");
             text(d, "tail]]>");
         }},
        {"texts a CDATA section cannot hold where raw text is not read",
         [&](PebXML::Node& d) {
             // Neither raw text nor a CDATA section fits here: as the first node it would not be
             // read raw, and its leading '>' and its "]]>" rule out a section. The serializer puts
             // "<?vesk?>" in front, as in the "<!x>>x]]><a/>" case above. "y]]>" and ">z" meet the
             // same problem by directly following another text.
             text(d, ">x]]>");
             PebXML::ElementNode* a = element(d, "a");
             text(*a, "x");
             text(*a, "y]]>");
             text(*a, ">z");
             text(d, "tail");
             text(d, ">tail");
         }},
        {"nesting as deep as the builder takes",
         [&](PebXML::Node& d) {
             PebXML::Node* at = &d;
             for (int i = 0; i < PebXML::DocObject::MaxDepth; ++i) at = element(*at, "n");
             // The text sits inside the deepest allowed element. It has to be accepted, so a text
             // node does not count as one more level of nesting.
             text(*at, "deep");
         }},
    };
    for (const Case& c : accepted) {
        PebXML::Node root(PebXML::NodeDocument);
        c.build(root);
        MemoryWriter writer;
        bool ok = false;
        const std::string once = Serialize(&root, writer, &ok);
        ASSERT_TRUE(ok) << c.name;
        const auto again = Build(once);
        ASSERT_NE(again, nullptr) << c.name << ": " << once;
        // Trees are compared here, not bytes, because a tree built by hand has no source text to
        // compare with. SameTree also tells apart two neighbouring texts and one joined text,
        // which would look alike if only the characters were compared.
        EXPECT_TRUE(PebXML::DocObject::SameTree(&root, again.get())) << c.name << ": " << once;
    }
}

// Property: any tree made of names, values, texts and comments drawn from
// the characters that matter to the parser either is refused or is written
// so that it parses back to the same tree and writes again to the same bytes.
TEST(Serializer, RandomTreesAreRefusedOrReadBackAsTheyWere)
{
    // A fixed start value gives the same sequence of numbers in each run, so a failure can be
    // repeated. The unsigned arithmetic wraps around by definition. The shift drops the lowest
    // bits, which repeat after very few steps in a generator of this kind. n must not be 0, as it
    // is the divisor.
    uint32_t seed = 12345;
    const auto next = [&seed](uint32_t n) {
        seed = seed * 1103515245u + 12345u;
        return (seed >> 8) % n;
    };
    const std::string alphabet = "ab <>&\"=-!?/[]\n\tC";
    // Gives 0 to most characters, so empty names, values and texts occur as well. Drawing several
    // characters lets sequences such as "--", "/>" and "]]>" arise, which matter more than their
    // single characters.
    const auto word = [&](uint32_t most) {
        std::string w;
        for (uint32_t n = next(most + 1); n > 0; --n) w += alphabet[next(static_cast<uint32_t>(alphabet.size()))];
        return w;
    };
    int written = 0;
    for (int round = 0; round < 3000; ++round) {
        PebXML::Node root(PebXML::NodeDocument);
        // Holds the document and each element made so far; a new node gets one of them as its
        // parent, which yields both flat and nested trees. Texts and comments are not added, so
        // they stay without children.
        std::vector<PebXML::Node*> open = {&root};
        // next(12) gives 0 to 11 and the loop still runs for n = 0, so a tree gets 1 to 12 nodes.
        // An empty document, which would be refused, does not occur.
        for (int n = static_cast<int>(next(12)); n >= 0; --n) {
            PebXML::Node* parent = open[next(static_cast<uint32_t>(open.size()))];
            // About one node in three gets a random word; the others get one to three equal
            // letters, such as "bb". Without these harmless strings, far more trees would be
            // refused and the round trip seldom tried.
            const std::string bytes = next(3) == 0 ? word(6) : std::string(1 + next(3), "abc"[next(3)]);
            switch (next(3)) {
            case 0: {
                auto* e = new PebXML::ElementNode;
                e->SetElementName(bytes.data(), static_cast<int>(bytes.size()));
                for (int a = static_cast<int>(next(3)); a > 0; --a) {
                    // With just three plain names, an element can draw the same one twice. The
                    // last argument of AttributeAdd then lets the later value replace the earlier
                    // one.
                    const std::string name = next(2) ? std::string(1, "xyz"[next(3)]) : word(3);
                    const std::string value = word(5);
                    e->AttributeAdd(name.data(), static_cast<int>(name.size()), value.data(),
                                    static_cast<int>(value.size()), true);
                }
                parent->AppendChildNode(e);
                open.push_back(e);
                break;
            }
            case 1: {
                auto* t = new PebXML::TextNode;
                t->SetText(bytes.data(), static_cast<int>(bytes.size()));
                parent->AppendChildNode(t);
                break;
            }
            default: {
                auto* c = new PebXML::CommentNode;
                c->SetComment(bytes.data(), static_cast<int>(bytes.size()));
                parent->AppendChildNode(c);
                break;
            }
            }
        }
        MemoryWriter writer;
        bool ok = false;
        const std::string once = Serialize(&root, writer, &ok);
        if (!ok)
            continue;
        ++written;
        const auto again = Build(once);
        ASSERT_NE(again, nullptr) << once;
        ASSERT_TRUE(PebXML::DocObject::SameTree(&root, again.get())) << once << "\n" << Dump(again.get());
        MemoryWriter twice;
        ASSERT_EQ(Serialize(again.get(), twice), once);
    }
    // Refused trees are skipped above, so a serializer that refused everything would otherwise
    // pass. More than 1,000 of the 3,000 trees have to go through the whole round trip.
    EXPECT_GT(written, 1000);   // most trees are written
}

TEST(Serializer, SerializeCheckedGivesTextOnlyForTreesThatReadBack)
{
    const auto root = Build(Settings);
    // The old content shows that the string is replaced, not appended to. After a refusal it is
    // empty, so a caller cannot take the text of an earlier tree for the new one.
    std::string text = "old";
    EXPECT_TRUE(PebXML::DocObject::SerializeChecked(root.get(), text));
    EXPECT_EQ(text, SettingsSerialized);
    PebXML::Node refused(PebXML::NodeDocument);   // empty: refused
    EXPECT_FALSE(PebXML::DocObject::SerializeChecked(&refused, text));
    EXPECT_EQ(text, "");
    EXPECT_FALSE(PebXML::DocObject::SerializeChecked(nullptr, text));
}

TEST(Serializer, AttributeOrderAndReplacedValues)
{
    auto root = std::make_unique<PebXML::Node>(PebXML::NodeDocument);
    auto* element = new PebXML::ElementNode;
    ASSERT_TRUE(element->SetElementName("e", 1));
    ASSERT_TRUE(element->AttributeAdd("b", 1, "1", 1, true));
    ASSERT_TRUE(element->AttributeAdd("a", 1, "2", 1, true));
    // The second "b" replaces the value in place: the attribute keeps its first position, so the
    // result is b="3" a="2" and not a="2" b="3".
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
    writer.chunk = 1;
    bool ok = false;
    EXPECT_EQ(Serialize(root.get(), writer, &ok), SettingsSerialized);
    EXPECT_TRUE(ok);
    // One call per byte: the serializer has to offer the remaining bytes again after each partial
    // write, and no call may be wasted or repeat a byte.
    EXPECT_EQ(writer.calls, static_cast<int>(std::string(SettingsSerialized).size()));
}

TEST(Serializer, RefusingWriterFailsAndKeepsWhatWasWritten)
{
    const auto root = Build(Settings);
    ASSERT_NE(root, nullptr);
    const std::string full = SettingsSerialized;
    // The limits fall before the first byte, after it, right behind the 22 bytes of the prolog
    // line, inside the start tag of "settings", and one byte before the end. The last one shows
    // that even a single missing byte counts as failure.
    for (int limit : {0, 1, 22, 40, static_cast<int>(full.size()) - 1}) {
        MemoryWriter writer;
        writer.chunk = 7;
        writer.limit = limit;
        bool ok = true;
        const std::string written = Serialize(root.get(), writer, &ok);
        EXPECT_FALSE(ok) << limit;
        EXPECT_EQ(written, full.substr(0, written.size())) << limit;
        // At least, not exactly: the writer takes up to 7 bytes at a time, so it need not stop on
        // the limit itself.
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
    // One call without progress is enough to give up; offering the same bytes again could go on
    // forever.
    EXPECT_EQ(writer.calls, 1);
}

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
    // A start tag is held back until the next call shows how to close it. EndTag right after
    // StartTag("c") gives "<c />", while the text in "b" forces a full start tag and keeps the end
    // tag on the same line. These calls write no prolog.
    EXPECT_EQ(writer.bytes, "<a k=\"v\" >\n\t<b >x</b >\n\t<c />\n</a >\n");
    // A start tag still pending when the serializer goes is not written.
    MemoryWriter quiet;
    {
        // The inner block makes the destructor run before the check below. The writer is declared
        // outside it because it has to outlive the serializer.
        PebXML::Serializer pending;
        pending.SetWriter(&quiet);
        EXPECT_TRUE(pending.StartTag("p", 1, &table));
    }
    EXPECT_EQ(quiet.bytes, "");
}

TEST(Writer, BaseWriterPassesBytesToStandardOutput)
{
    PebXML::Writer writer;
    // Output still in the buffer from before would otherwise end up in the captured text. The
    // flush before reading the capture is needed for the same reason: it brings out what the
    // writer has left in the buffer.
    std::fflush(stdout);
    testing::internal::CaptureStdout();
    // The percent signs would be altered or read as conversions if the bytes were used as a format
    // string.
    const std::string text = "100% %s %d\n";
    int length = static_cast<int>(text.size());
    const bool ok = writer.Write(text.data(), length);
    const std::string big(2000, 'x');
    // The length goes in as the number of bytes offered and comes back as the number taken, so it
    // has to be a variable. Of 2,000 bytes 1,023 are taken and the call still succeeds; sending
    // the other 977 is up to the caller.
    int bigLength = static_cast<int>(big.size());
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
    const bool ok = doc.Serialize(root.get(), nullptr);
    std::fflush(stdout);
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "<?xml version=\"1.0\"?>\n<a >%n</a >\n");
    EXPECT_TRUE(ok);
}

} // namespace
