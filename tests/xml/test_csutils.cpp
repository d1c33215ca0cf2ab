// Counted-string search functions: results are indices relative to the data,
// no function looks past the counted length.
#include "CsUtils.h"

#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>

namespace {

// The text in a heap block of exactly its length, so a read past the end is
// caught by AddressSanitizer.
std::unique_ptr<char[]> Exact(const std::string& text)
{
    std::unique_ptr<char[]> block(new char[text.size()]);
    std::memcpy(block.get(), text.data(), text.size());
    return block;
}

struct SeqCase {
    const char* data;
    const char* sequence;
    int expected;
};

TEST(CsUtils, FindSeq)
{
    const SeqCase cases[] = {
        {"abc--def", "--", 3}, {"--", "--", 0}, {"-", "--", -1}, {"a-b-", "--", -1},
        {"x]]y]]>", "]]>", 4}, {"]]", "]]>", -1}, {"", "a", -1}, {"aaab", "ab", 2},
    };
    for (const SeqCase& c : cases) {
        const std::string text = c.data;
        const auto block = Exact(text);
        EXPECT_EQ(CsUtils::CsFindSeq(block.get(), static_cast<int>(text.size()), c.sequence,
                                     static_cast<int>(std::strlen(c.sequence))),
                  c.expected)
            << c.data;
    }
    // The count limits the search even when a match lies just behind it.
    EXPECT_EQ(CsUtils::CsFindSeq("ab--", 3, "--", 2), -1);
}

TEST(CsUtils, FindSetCharAndCount)
{
    const std::string text = " \t\r\nname=v";
    const auto block = Exact(text);
    const int length = static_cast<int>(text.size());
    EXPECT_EQ(CsUtils::CsCountSetSeq(block.get(), length, CsUtils::Whitespace, 4), 4);
    EXPECT_EQ(CsUtils::CsFindSet(block.get() + 4, length - 4, "=/", 2), 4);
    EXPECT_EQ(CsUtils::CsFindSet(block.get() + 4, length - 4, "<>", 2), -1);
    EXPECT_EQ(CsUtils::CsFindChar(block.get(), length, 'v'), length - 1);
    EXPECT_EQ(CsUtils::CsFindChar(block.get(), length - 1, 'v'), -1);
    EXPECT_EQ(CsUtils::CsCountSetSeq("    ", 4, CsUtils::Whitespace, 4), 4);
    EXPECT_EQ(CsUtils::CsCountSetSeq("x ", 2, CsUtils::Whitespace, 4), 0);
    EXPECT_EQ(CsUtils::CsCountSetSeq("", 0, CsUtils::Whitespace, 4), 0);
}

TEST(CsUtils, CompareIsAPrefixTest)
{
    EXPECT_TRUE(CsUtils::CsCompare("abcde", 5, "abc", 3));
    EXPECT_TRUE(CsUtils::CsCompare("abc", 3, "abc", 3));
    EXPECT_FALSE(CsUtils::CsCompare("ab", 2, "abc", 3));
    EXPECT_FALSE(CsUtils::CsCompare("abd", 3, "abc", 3));
    // The text's count is what counts, not a terminator.
    EXPECT_FALSE(CsUtils::CsCompare("abc", 2, "abc", 3));
}

} // namespace
