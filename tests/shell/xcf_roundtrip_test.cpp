// The settings document survives its own save: open, change options, save,
// open again gives the tree that was in memory, for the shipped document and
// for damaged ones; values the document cannot hold are refused; a tree that
// cannot be written so that it reads back is not written at all.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "PebXML_DocObject.h"
#include "vesk_test_support.h"
#include "xcf.h"

namespace {

std::string ReadText(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

void WriteText(const std::string& path, const std::string& text) {
    std::ofstream(path, std::ios::binary | std::ios::trunc) << text;
}

std::unique_ptr<PebXML::Node> Parse(const std::string& text) {
    PebXML::DocObject reader;
    return std::unique_ptr<PebXML::Node>(reader.Construct(text.data(), int(text.size())));
}

std::string Shipped() { return ReadText(std::string(VESK_SOURCE_DIR) + "/data/vesk.xcf"); }

// The shipped document with `insert` put right after the first `after`.
std::string ShippedWith(const std::string& after, const std::string& insert) {
    std::string text = Shipped();
    const size_t at = text.find(after);
    EXPECT_NE(at, std::string::npos) << after;
    return text.insert(at + after.size(), insert);
}

struct Document {
    const char* name;
    std::string text;
};

std::vector<Document> Documents() {
    return {
        {"shipped", Shipped()},
        {"text before the root", "<?>x<xconfig></xconfig>"},
        {"CDATA in the options",
         ShippedWith("<options>", "<![CDATA[ note: keep <screensize> at 0 & sound on ]]>")},
        {"text and a comment side by side", ShippedWith("<options>", "note<!-- x -->  more\n")},
        {"text after the root", Shipped() + "trailing words"},
        {"odd bytes in values", ShippedWith("<language content=\"English\"", " note=\"a&b <c = 'd'\"")},
        {"texts side by side", "<xconfig><locale name=\"en\" default=\"true\"><options>a<!x>>b]]><sound/>"
                               "</options></locale></xconfig>"},
        {"no declaration, whitespace text kept in CDATA",
         "<xconfig><locale name=\"en\" default=\"true\"><options><![CDATA[ \n ]]><sound type=\"0\"/>"
         "</options></locale></xconfig>"},
    };
}

class XcfRoundTrip : public ::testing::Test {
protected:
    void SetUp() override {
        settings = (folder.path / "settings").string() + "/";
        application = (folder.path / "app").string() + "/";
        std::filesystem::create_directories(settings);
        std::filesystem::create_directories(application);
        Xcf::SetFoldersForTesting(settings, application);
    }
    void TearDown() override { Xcf::SetFoldersForTesting("", ""); }
    vesktest::TempFolder folder{"vesk-xcf-round-", vesktest::TempRoot::System};
    std::string settings, application;
};

// Option values a user or the program may set, the last two ones the
// document cannot hold as written.
const char* const Contents[] = {"", "Japanese", "xci:/home/u/My Games/disc.xci", "<&>", "a\tb\nc", "a\"b", "x>y"};

TEST_F(XcfRoundTrip, OpenChangeSaveOpenGivesTheSameTree) {
    int changed = 0;
    for (const Document& document : Documents()) {
        for (size_t round = 0; round < std::size(Contents); ++round) {
            SCOPED_TRACE(std::string(document.name) + ", round " + std::to_string(round));
            WriteText(settings + "vesk.xcf", document.text);
            Xcf xcf;
            ASSERT_EQ(xcf.Open("vesk"), 0);
            // Change every option: a type, and a content from the list.
            std::vector<std::pair<std::string, std::string>> expected;
            for (int i = 0; i < xcf.Options().CountOptions(); ++i) {
                const std::string name = xcf.Options().OptionAt(i)->name;
                const char* content = Contents[(round + size_t(i)) % std::size(Contents)];
                const bool writable = std::strpbrk(content, "\">") == nullptr;
                ASSERT_TRUE(xcf.SetOptType(name.c_str(), int(round) * 7 - 3));
                testing::internal::CaptureStderr();
                EXPECT_EQ(xcf.SetOptContent(name.c_str(), content), writable) << name << " = " << content;
                const std::string warning = testing::internal::GetCapturedStderr();
                EXPECT_EQ(warning.empty(), writable) << warning;
                expected.emplace_back(name, writable ? content : xcf.Options().GetContent(name.c_str(), "?"));
                changed += writable;
            }
            // What the save will write, and the tree in memory it must give.
            std::string text;
            ASSERT_TRUE(PebXML::DocObject::SerializeChecked(xcf.DocumentForTesting(), text));
            const auto memory = Parse(text);
            ASSERT_NE(memory, nullptr);
            ASSERT_TRUE(PebXML::DocObject::SameTree(memory.get(), xcf.DocumentForTesting()));
            testing::internal::CaptureStderr();
            xcf.Close();
            EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
            EXPECT_EQ(ReadText(settings + "vesk.xcf"), text);

            Xcf again;
            ASSERT_EQ(again.Open("vesk"), 0) << ReadText(settings + "vesk.xcf");
            EXPECT_TRUE(PebXML::DocObject::SameTree(again.DocumentForTesting(), memory.get()));
            ASSERT_EQ(again.Options().CountOptions(), int(expected.size()));
            for (const auto& [name, content] : expected) {
                EXPECT_EQ(again.Options().GetType(name.c_str(), 12345), int(round) * 7 - 3) << name;
                EXPECT_STREQ(again.Options().GetContent(name.c_str(), "?"), content.c_str()) << name;
            }
        }
    }
    EXPECT_GT(changed, 50);
}

// A tree the serializer cannot write so that it reads back (here a comment
// holding "--", which no file and no setting can give): the save is refused
// with a warning and the file stays as it was.
TEST_F(XcfRoundTrip, ATreeThatCannotBeWrittenBackIsNotSaved) {
    WriteText(settings + "vesk.xcf", Shipped());
    Xcf xcf;
    ASSERT_EQ(xcf.Open("vesk"), 0);
    ASSERT_TRUE(xcf.SetOptType("sound", 1));
    auto* comment = new PebXML::CommentNode;
    ASSERT_TRUE(comment->SetComment("a--b", 4));
    ASSERT_TRUE(xcf.DocumentForTesting()->AppendChildNode(comment));
    testing::internal::CaptureStderr();
    xcf.Close();
    EXPECT_EQ(testing::internal::GetCapturedStderr(),
              "BeVESK: can not save settings: " + settings +
                  "vesk.xcf: the document can not be written so that it reads back the same (the previous file is "
                  "kept)\n");
    EXPECT_EQ(xcf.SaveFailure(), settings +
                                     "vesk.xcf: the document can not be written so that it reads back the same (the "
                                     "previous file is kept)");
    EXPECT_EQ(ReadText(settings + "vesk.xcf"), Shipped());
    // A later save that is written clears it.
    ASSERT_EQ(xcf.Open("vesk"), 0);
    xcf.Close();
    EXPECT_EQ(xcf.SaveFailure(), "");
}

// The first text of the document holding "]]>", which no CDATA section can
// hold, is written back all the same.
TEST_F(XcfRoundTrip, TextBeforeTheRootThatNoCDATASectionHoldsIsKept) {
    const std::string text =
        "<?>x]]><xconfig><locale name=\"en\" default=\"true\"><options><sound type=\"0\"/></options></locale>"
        "</xconfig>";
    WriteText(settings + "vesk.xcf", text);
    {
        Xcf xcf;
        ASSERT_EQ(xcf.Open("vesk"), 0);
        ASSERT_TRUE(xcf.SetOptType("sound", 1));
    }
    Xcf again;
    ASSERT_EQ(again.Open("vesk"), 0) << ReadText(settings + "vesk.xcf");
    EXPECT_EQ(again.Options().GetType("sound", -1), 1);
    const PebXML::Node* first = again.DocumentForTesting()->GetFirstChildNode();
    ASSERT_EQ(first->GetNodeType(), PebXML::NodeText);
    const char* bytes = nullptr;
    int length = 0;
    static_cast<const PebXML::TextNode*>(first)->GetText(bytes, length);
    EXPECT_EQ(std::string(bytes, size_t(length)), "x]]>");
}

TEST_F(XcfRoundTrip, AValueWithAQuoteIsRefusedAndChangesNothing) {
    WriteText(settings + "vesk.xcf", Shipped());
    Xcf xcf;
    ASSERT_EQ(xcf.Open("vesk"), 0);
    ASSERT_TRUE(xcf.SetOptContent("cdrom", "xci:/games/disc.xci"));
    testing::internal::CaptureStderr();
    EXPECT_FALSE(xcf.SetOptContent("cdrom", "xci:/games/\"disc\".xci"));
    EXPECT_EQ(testing::internal::GetCapturedStderr(),
              "BeVESK: option cdrom not changed: its value holds '\"' or '>'\n");
    EXPECT_STREQ(xcf.Options().GetContent("cdrom", "?"), "xci:/games/disc.xci");
    xcf.Close();
    Xcf again;
    ASSERT_EQ(again.Open("vesk"), 0);
    EXPECT_STREQ(again.Options().GetContent("cdrom", "?"), "xci:/games/disc.xci");
}

}  // namespace
