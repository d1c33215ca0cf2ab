// Event parser: tag kinds, events, error codes at their offsets.
#include "PebXML_Parser.h"
#include "xml_test_util.h"

#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

namespace {

using xmltest::ExactBuffer;
using xmltest::Recorder;
using xmltest::Str;
using Errors = std::vector<std::pair<int, int>>;
using Events = std::vector<std::string>;

// Stands for a null rest in the table and is compared by content. It keeps "no rest at all", as in
// "<a>", apart from an empty rest behind a valid pointer, as in "<a \t\n>", where only blanks
// follow the name.
const char* const NoRest = "<null>";

struct TagCase {
    const char* text;
    // Length of the tag through its closing '>'. For "<b>tail" it is 3, so the text behind the tag
    // is left for the next read.
    int taken;
    PebXML::TagKind kind;
    const char* name;
    const char* rest;  // NoRest: a null rest of length 0
};

TEST(ParseTag, EveryTagKind)
{
    // Blanks between name and rest are skipped, but blanks at the end of the rest stay: "<a
    // x=\"1\"  />" takes 13 bytes and yields the rest x="1" with two trailing blanks. A
    // declaration with an internal subset gets an empty name and its whole content as the rest.
    const TagCase cases[] = {
        {"<?xml version=\"1.0\"?>", 21, PebXML::TagProcessingInstruction, "xml", "version=\"1.0\""},
        {"<?>", 3, PebXML::TagProcessingInstruction, "", NoRest},  // name length clamped at 0
        {"<!DOCTYPE html>", 15, PebXML::TagDeclaration, "DOCTYPE", "html"},
        {"<!DOCTYPE a [<!ENTITY x \"y\">]>", 30, PebXML::TagDeclaration, "", "DOCTYPE a [<!ENTITY x \"y\">]"},
        {"<a>", 3, PebXML::TagStart, "a", NoRest},
        {"<a b=\"1\">", 9, PebXML::TagStart, "a", "b=\"1\""},
        {"<a \t\n>", 6, PebXML::TagStart, "a", ""},
        {"</a >", 5, PebXML::TagEnd, "a", ""},
        {"</a>", 4, PebXML::TagEnd, "a", NoRest},
        {"<a/>", 4, PebXML::TagEmpty, "a", NoRest},
        {"<a  x=\"1\"  />", 13, PebXML::TagEmpty, "a", "x=\"1\"  "},
        {"<!-- hi -->", 11, PebXML::TagComment, "", " hi "},
        {"<!-- a > b -->", 14, PebXML::TagComment, "", " a > b "},
        {"<![CDATA[<x>]]>", 15, PebXML::TagCData, "", "<x>"},
        {"<b>tail", 3, PebXML::TagStart, "b", NoRest},
    };
    for (const TagCase& c : cases) {
        const ExactBuffer buffer(c.text);
        PebXML::Parser parser;
        Recorder recorder;
        parser.SetErrorHandler(&recorder);
        PebXML::TagKind kind = PebXML::TagStart;
        const char* name = nullptr;
        const char* rest = nullptr;
        // -1 is no valid length, so a call that leaves either length unset fails the checks below.
        int nameLength = -1;
        int restLength = -1;
        EXPECT_EQ(parser.ParseTag(buffer.data(), buffer.length(), kind, name, nameLength, rest, restLength), c.taken)
            << c.text;
        EXPECT_EQ(kind, c.kind) << c.text;
        EXPECT_EQ(Str(name, nameLength), c.name) << c.text;
        EXPECT_GE(nameLength, 0) << c.text;
        if (std::string(c.rest) == NoRest) {
            EXPECT_EQ(rest, nullptr) << c.text;
            EXPECT_EQ(restLength, 0) << c.text;
        } else {
            // ASSERT rather than EXPECT, because the next line reads through the pointer. A null
            // pointer ends the whole test here, and the remaining cases do not run.
            ASSERT_NE(rest, nullptr) << c.text;
            EXPECT_EQ(Str(rest, restLength), c.rest) << c.text;
        }
        EXPECT_TRUE(recorder.errors.empty()) << c.text;
    }
}

struct TagErrorCase {
    const char* text;
    int code;
    int offset;  // relative to the tag's start
};

TEST(ParseTag, EachErrorAtItsOffset)
{
    // Where input runs out, the offset is that of the last byte, length - 1: "<abc" gives 3 and
    // the empty text gives -1. A bad instruction is reported at the byte before '>', where the '?'
    // should stand: 5 in "<?xml >". For "--" inside a comment it is the byte after the two dashes,
    // 9 in "<!-- a -- b -->".
    const TagErrorCase cases[] = {
        {"", PebXML::ErrorTruncated, -1},
        {"<a", PebXML::ErrorTruncated, 1},
        {"ab>", PebXML::ErrorSyntax, 0},
        {" <a>", PebXML::ErrorSyntax, 0},
        {"<abc", PebXML::ErrorNoTagEnd, 3},
        {"<!-- x", PebXML::ErrorNoTagEnd, 5},
        {"<!-- > x", PebXML::ErrorTruncated, 7},         // comment without "--"
        {"<!-- > x --", PebXML::ErrorTruncated, 10},     // cut right after "--"
        {"<!-- a -- b -->", PebXML::ErrorSyntax, 9},     // "--" inside the comment
        {"<![CDATA[ x >", PebXML::ErrorTruncated, 12},   // no "]]>"
        {"<?xml >", PebXML::ErrorBadInstruction, 5},
        {"<?pi x>", PebXML::ErrorBadInstruction, 5},
    };
    for (const TagErrorCase& c : cases) {
        const ExactBuffer buffer(c.text);
        PebXML::Parser parser;
        Recorder recorder;
        parser.SetErrorHandler(&recorder);
        PebXML::TagKind kind = PebXML::TagStart;
        const char* name = nullptr;
        const char* rest = nullptr;
        int nameLength = 0;
        int restLength = 0;
        EXPECT_EQ(parser.ParseTag(buffer.data(), buffer.length(), kind, name, nameLength, rest, restLength), -1)
            << c.text;
        // The whole list is compared, so a second report for the same tag fails the case as well.
        EXPECT_EQ(recorder.errors, (Errors{{c.code, c.offset}})) << c.text;
    }
}

struct ParseCase {
    const char* text;
    // The result of Parse, which is independent of the error list: a missing declaration or a bad
    // first attribute is reported and the parse still succeeds.
    bool ok;
    Events events;
    Errors errors;  // code and absolute offset
};

TEST(Parse, EventsAndErrors)
{
    // The codes are plain numbers here; tags shared with the table above tie 102 to
    // ErrorTruncated, 103 to ErrorSyntax, 104 to ErrorNoTagEnd and 105 to ErrorBadInstruction. The
    // leading "<?xml?>" is 7 bytes long, so the error at 3 in "<abc" appears at 10. Without a
    // declaration the first tag is read twice, which is why "<a" reports 102 both before and after
    // 100.
    const ParseCase cases[] = {
        // The "xml" instruction and the whitespace after it give no event.
        {"<?xml version=\"1.0\"?>\n<a/>", true, {"start a", "end a"}, {}},
        // No declaration: reported once, and parsing goes on.
        {"<a/>", true, {"start a", "end a"}, {{100, 0}}},
        {"<?xml?><a> \n\t </a>", true, {"start a", "end a"}, {}},
        {"<?xml?><a>  hello world \n</a>", true, {"start a", "text [  hello world \n]", "end a"}, {}},
        {"<?xml?><a><![CDATA[<b>&amp;]]>tail</a>", true, {"start a", "text [<b>&amp;]", "text [tail]", "end a"}, {}},
        {"<?xml?><!DOCTYPE a><a/>", true, {"start a", "end a"}, {}},
        {"<?xml?><!DOCTYPE a [<!ENTITY x \"y>z\">]><a/>", true, {"start a", "end a"}, {}},
        {"<?xml?><a></a  >", true, {"start a", "end a"}, {}},
        {"<?xml?><?pi some data?><a/>", true, {"pi pi [some data]", "start a", "end a"}, {}},
        {"<?xml?><!-- hi --><a/>", true, {"comment [ hi ]", "start a", "end a"}, {}},
        {"<?xml?><a/>tail", true, {"start a", "end a", "text [tail]"}, {}},
        {"<?xml?><a x=\"1\" y = \"2\">", true, {"start a x=1 y=2"}, {}},
        // The first tag is read again after error 100.
        {"<?>", true, {"pi  []"}, {{100, 0}}},
        {"<?pi?><a/>", true, {"pi pi []", "start a", "end a"}, {{100, 0}}},
        // Tag errors end the parse.
        {"", false, {}, {{102, -1}, {100, 0}, {102, -1}}},
        {"<a", false, {}, {{102, 1}, {100, 0}, {102, 1}}},
        {"<?xml?>", false, {}, {{102, 6}}},
        {"<?xml?>text", false, {}, {{103, 7}}},
        {"<?xml?><abc", false, {}, {{104, 10}}},
        {"<?xml?><?pi x>", false, {}, {{105, 12}}},
        {"<?xml?><!-- a -- b -->", false, {}, {{103, 16}}},
        {"<?xml?><!-- > x --", false, {}, {{102, 17}}},
        {"<?xml?><![CDATA[ab>", false, {}, {{102, 18}}},
        // Errors in the first attribute are reported with offsets in the
        // buffer; the default handler decides (here: it accepts).
        {"<?xml?><a b='1'/>", true, {"start a !invalid", "end a"}, {{106, 12}}},
        {"<?xml?><a b=\"1/>", true, {"start a !invalid", "end a"}, {{107, 13}}},
        {"<?xml?><a b c>", true, {"start a !invalid"}, {{103, 11}}},
        // A malformed later attribute is dropped without a report.
        {"<?xml?><a b=\"1\" c=2>", true, {"start a b=1"}, {}},
    };
    for (const ParseCase& c : cases) {
        const ExactBuffer buffer(c.text);
        PebXML::Parser parser;
        Recorder recorder;
        parser.SetEventHandler(&recorder);
        parser.SetErrorHandler(&recorder);
        EXPECT_EQ(parser.Parse(buffer.data(), buffer.length()), c.ok) << c.text;
        EXPECT_EQ(recorder.events, c.events) << c.text;
        // Order matters in both lists, but they are separate, so the table does not show how
        // errors and events interleave.
        EXPECT_EQ(recorder.errors, c.errors) << c.text;
    }
}

TEST(Parse, HandlerRefusalStopsTheParse)
{
    const ExactBuffer buffer("<?xml?><a><b/>text</a>");
    PebXML::Parser parser;
    Recorder recorder;
    // Events count from 0: "start a" is 0 and "start b" is 1.
    recorder.refuseAt = 1;  // "start b"
    parser.SetEventHandler(&recorder);
    EXPECT_FALSE(parser.Parse(buffer.data(), buffer.length()));
    // The refused event is itself recorded, but nothing follows it, not even the "end b" that an
    // empty tag would otherwise bring.
    EXPECT_EQ(recorder.events, (Events{"start a", "start b"}));
}

// No handler is set, so the parser runs on its built-in ones. The same parser then takes a second
// buffer, so one parse must leave nothing behind that disturbs the next.
TEST(Parse, OwnHandlersAcceptEverythingAndIgnoreErrors)
{
    PebXML::Parser parser;
    // Holds a missing declaration, a single-quoted value and an attribute without a value; each is
    // reportable, yet none stops the parse.
    const ExactBuffer good("<a b='x' c><d/>text<!--c--></a>");
    EXPECT_TRUE(parser.Parse(good.data(), good.length()));
    // The lone '<' at the end is a tag error, which fails the parse even when nobody listens to
    // the report.
    const ExactBuffer bad("<?xml?><a><");
    EXPECT_FALSE(parser.Parse(bad.data(), bad.length()));
}

TEST(Parse, ErrorHandlerReachesTheEventHandler)
{
    // An event handler set first receives the error handler set later.
    PebXML::Parser parser;
    Recorder events;
    Recorder errors;
    parser.SetEventHandler(&events);
    parser.SetErrorHandler(&errors);
    // Gives one error from the parser, the missing declaration at 0, and one from reading the
    // attributes, at the 'b' at 3. Both must arrive at the same handler.
    const ExactBuffer buffer("<a b/>");
    EXPECT_TRUE(parser.Parse(buffer.data(), buffer.length()));
    EXPECT_EQ(errors.errors, (Errors{{100, 0}, {103, 3}}));
    EXPECT_TRUE(events.errors.empty());
}

} // namespace
