// Attribute chains parsed from a start tag, and the attribute table.
#include "PebXML_Attribute.h"
#include "PebXML_AttributesManager.h"
#include "xml_test_util.h"

#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

namespace {

using xmltest::ExactBuffer;
using xmltest::Recorder;
using xmltest::Str;
using Pairs = std::vector<std::pair<std::string, std::string>>;
using Errors = std::vector<std::pair<int, int>>;

// Checks two ways of holding attributes: the linked chain parsed from the text of a start tag, and
// the table that finds values by name or by position. Chain, InOrder and Lookup turn the pointer
// and length results into strings, so that whole contents can be compared in one step. Parser
// cases also compare the recorded errors, while table cases cover hashing, insertion order,
// replacement and shared storage. Several tests delete the original object first and then read
// through a copy.
Pairs Chain(const PebXML::Attribute& first)
{
    Pairs pairs;
    for (const PebXML::Attribute* a = &first; a != nullptr; a = a->GetNext()) {
        const char* name = nullptr;
        const char* value = nullptr;
        int nameLength = 0;
        int valueLength = 0;
        if (!a->GetName(name, nameLength) || !a->GetValue(value, valueLength))
            break;
        pairs.emplace_back(Str(name, nameLength), Str(value, valueLength));
    }
    return pairs;
}

// One attribute text with the expected outcome. For an invalid text the pairs are empty, because
// Chain stops at the first element whose name or value cannot be read.
struct AttributeCase {
    const char* text;
    bool valid;
    Pairs pairs;
    Errors errors;  // offsets relative to the attribute text
};

TEST(Attribute, ParsesChainsAndReportsErrors)
{
    // Each error is a code and an offset. In "a='v'" offset 2 is the single quote, which does not
    // open a value. In "abc", which has no '=', it is the last byte. In "a=" it is one past the
    // end. Only a fault in the first pair makes the attribute invalid and is reported.
    const AttributeCase cases[] = {
        {"a=\"1\" b=\"2\"", true, {{"a", "1"}, {"b", "2"}}, {}},
        {"a=\"1\"b=\"2\"", true, {{"a", "1"}, {"b", "2"}}, {}},
        // A malformed later pair ends the chain without a report.
        {"a=\"1\" b=2", true, {{"a", "1"}}, {}},
        {"a=\"1\" b", true, {{"a", "1"}}, {}},
        {"a=\"1\"   ", true, {{"a", "1"}}, {}},
        // Blanks around '=' and inside the quotes.
        {"  a \t=\r\n\" x y \" ", true, {{"a", " x y "}}, {}},
        // A second word before '=' is skipped.
        {"a b=\"v\"", true, {{"a", "v"}}, {}},
        // Entity text stays as written.
        {"a=\"&amp;&#60;\"", true, {{"a", "&amp;&#60;"}}, {}},
        {"a=\"\"", true, {{"a", ""}}, {}},
        {"a='v'", false, {}, {{106, 2}}},
        {"a=\"v", false, {}, {{107, 3}}},
        {"a", false, {}, {{103, 0}}},
        {"abc", false, {}, {{103, 2}}},
        {"a  ", false, {}, {{103, 1}}},
        {"a=", false, {}, {{106, 2}}},     // '=' as the last byte: no value
        {"a=  ", false, {}, {{106, 4}}},   // only blanks after '='
        {" \t\r\n", false, {}, {}},        // whitespace only: nothing to parse
    };
    for (const AttributeCase& c : cases) {
        const ExactBuffer buffer(c.text);
        // A new recorder for each case, so errors cannot carry over from one text to the next.
        Recorder recorder;
        const PebXML::Attribute first(buffer.data(), buffer.length(), &recorder);
        EXPECT_EQ(first.IsValid(), c.valid) << c.text;
        EXPECT_EQ(Chain(first), c.pairs) << c.text;
        EXPECT_EQ(recorder.errors, c.errors) << c.text;
    }
    // Null text of length 0 without a recorder is accepted and simply gives an invalid attribute.
    const PebXML::Attribute none(nullptr, 0, nullptr);
    EXPECT_FALSE(none.IsValid());
}

TEST(Attribute, LongChainIsParsedWithoutRecursion)
{
    // 100,000 pairs in one tag: one chain element each, no stack per pair.
    std::string text;
    const int count = 100000;
    // Each value is 7 times its index, so the value found at the end proves which pair was
    // reached: 99999 * 7 = 699993.
    for (int i = 0; i < count; ++i)
        text += "n" + std::to_string(i) + "=\"" + std::to_string(i * 7) + "\" ";
    const ExactBuffer buffer(text);
    // The whole chain is also destroyed when this object goes out of scope, so releasing 100,000
    // elements must not need stack for each one either.
    const PebXML::Attribute first(buffer.data(), buffer.length(), nullptr);
    ASSERT_TRUE(first.IsValid());
    int length = 0;
    const PebXML::Attribute* last = &first;
    for (const PebXML::Attribute* a = &first; a != nullptr; a = a->GetNext()) {
        ++length;
        last = a;
    }
    EXPECT_EQ(length, count);
    const char* value = nullptr;
    int valueLength = 0;
    ASSERT_TRUE(last->GetValue(value, valueLength));
    EXPECT_EQ(Str(value, valueLength), std::to_string((count - 1) * 7));
}

TEST(Attribute, CopySharesTheData)
{
    const ExactBuffer buffer("a=\"1\" b=\"2\"");
    // Made on the heap so that it can be deleted before the copy is read. The text buffer itself
    // outlives both, so the test is about the ownership of the chain.
    auto* first = new PebXML::Attribute(buffer.data(), buffer.length(), nullptr);
    const PebXML::Attribute copy(*first);
    delete first;
    // The copy keeps the data and the chain alive.
    EXPECT_EQ(Chain(copy), (Pairs{{"a", "1"}, {"b", "2"}}));
}

// The length is given separately because the hash works on a counted name. The expected hash lies
// between 0 and 255.
struct HashCase {
    const char* name;
    int length;
    int hash;
};

// The middle byte is at n/2 rounded down: index 1 for "ab" and "abc", and index 0 for one letter,
// whose byte is then added three times. Negative sums must wrap upwards, so -2 becomes 254; a
// plain % in C++ would leave -2.
TEST(AttributesManager, Hash)
{
    // (n + b[0] + b[n-1] + b[n/2]) mod 256 with signed bytes, by hand.
    const HashCase cases[] = {
        {"a", 1, (1 + 97 * 3) % 256},                // 36
        {"ab", 2, (2 + 97 + 98 + 98) % 256},          // 39
        {"abc", 3, (3 + 97 + 99 + 98) % 256},         // 41
        {"2x", 2, 36},                                // 2 + 50 + 120 + 120 = 292
        {"aa_", 3, 36},                               // 3 + 97 + 95 + 97 = 292
        {"\xff", 1, 254},                             // 1 - 1 - 1 - 1 = -2
        {"\x80\x80", 2, 130},                         // 2 - 384 = -382 = 130 mod 256
        {"id", 2, (2 + 105 + 100 + 100) % 256},       // 51
    };
    for (const HashCase& c : cases)
        EXPECT_EQ(PebXML::AttributesManager::CalcHash(c.name, c.length), c.hash) << c.name;
}

// Walks the positions from 0 until IndexSearch fails, so it relies on the positions having no
// gaps.
Pairs InOrder(const PebXML::AttributesManager& table)
{
    Pairs pairs;
    const char* name = nullptr;
    const char* value = nullptr;
    int nameLength = 0;
    int valueLength = 0;
    for (int i = 0; table.IndexSearch(i, name, nameLength, value, valueLength); ++i)
        pairs.emplace_back(Str(name, nameLength), Str(value, valueLength));
    return pairs;
}

std::string Lookup(const PebXML::AttributesManager& table, const char* name)
{
    const char* value = nullptr;
    int valueLength = 0;
    if (!table.NameSearch(name, static_cast<int>(std::strlen(name)), value, valueLength))
        return "<none>";
    return Str(value, valueLength);
}

// The last argument of AttributeAdd decides what happens to a name that is already there: false
// refuses it, true overwrites the value.
TEST(AttributesManager, InsertionOrderAndReplace)
{
    PebXML::AttributesManager table;
    EXPECT_TRUE(table.AttributeAdd("b", 1, "1", 1, false));
    EXPECT_TRUE(table.AttributeAdd("a", 1, "2", 1, false));
    EXPECT_EQ(InOrder(table), (Pairs{{"b", "1"}, {"a", "2"}}));
    // Without replace an existing name fails and keeps its value.
    EXPECT_FALSE(table.AttributeAdd("b", 1, "x", 1, false));
    EXPECT_EQ(Lookup(table, "b"), "1");
    // With replace the value changes and the place in the order stays.
    EXPECT_TRUE(table.AttributeAdd("b", 1, "three", 5, true));
    EXPECT_EQ(InOrder(table), (Pairs{{"b", "three"}, {"a", "2"}}));
    // Replacing does not add an entry, so the valid positions are still 0 and 1. Both 2 and -1
    // must fail.
    EXPECT_EQ(table.GetAttributeCount(), 2);
    const char* name = nullptr;
    const char* value = nullptr;
    int nameLength = 0;
    int valueLength = 0;
    EXPECT_FALSE(table.IndexSearch(2, name, nameLength, value, valueLength));
    EXPECT_FALSE(table.IndexSearch(-1, name, nameLength, value, valueLength));
}

TEST(AttributesManager, NamesInOneBucketAreToldApart)
{
    PebXML::AttributesManager table;
    // "a", "2x" and "aa_" share bucket 36; "ab" is a prefix-length neighbour.
    ASSERT_TRUE(table.AttributeAdd("a", 1, "A", 1, false));
    ASSERT_TRUE(table.AttributeAdd("2x", 2, "B", 1, false));
    ASSERT_TRUE(table.AttributeAdd("aa_", 3, "C", 1, false));
    ASSERT_TRUE(table.AttributeAdd("ab", 2, "D", 1, false));
    EXPECT_EQ(Lookup(table, "a"), "A");
    EXPECT_EQ(Lookup(table, "2x"), "B");
    EXPECT_EQ(Lookup(table, "aa_"), "C");
    EXPECT_EQ(Lookup(table, "ab"), "D");
    // "aa" gives 2 + 97 * 3 = 293, so 37, a bucket that none of the stored names uses.
    EXPECT_EQ(Lookup(table, "aa"), "<none>");
    // A name is compared by its count, not up to a terminator.
    const char* value = nullptr;
    int valueLength = 0;
    EXPECT_TRUE(table.NameSearch("aa_zzz", 3, value, valueLength));
    EXPECT_EQ(Str(value, valueLength), "C");
}

TEST(AttributesManager, FailedSearchLeavesOutputsUntouched)
{
    PebXML::AttributesManager table;
    // Filled in beforehand, so a failed search that cleared or overwrote the outputs would show.
    // Callers can therefore preset a default.
    const char* value = "keep";
    int valueLength = 4;
    EXPECT_FALSE(table.NameSearch("x", 1, value, valueLength));
    EXPECT_EQ(Str(value, valueLength), "keep");
}

TEST(AttributesManager, CopySharesStorage)
{
    // The original is deleted before the copy is read, so the storage must live until its last
    // user is gone.
    auto* table = new PebXML::AttributesManager;
    ASSERT_TRUE(table->AttributeAdd("k", 1, "v", 1, false));
    const PebXML::AttributesManager copy(*table);
    // Shared storage: the copy also sees later additions.
    ASSERT_TRUE(table->AttributeAdd("m", 1, "w", 1, false));
    delete table;
    EXPECT_EQ(InOrder(copy), (Pairs{{"k", "v"}, {"m", "w"}}));
}

TEST(AttributesManager, ManyNames)
{
    PebXML::AttributesManager table;
    for (int i = 0; i < 20000; ++i) {
        // This string is gone after each round, while the lookups come after the loop, so the
        // table has to keep its own copies of names and values.
        const std::string name = "attribute" + std::to_string(i);
        // The value is the first 9 characters of the name, "attribute", without the number.
        ASSERT_TRUE(table.AttributeAdd(name.data(), static_cast<int>(name.size()), name.data(), 9, false));
    }
    EXPECT_EQ(table.GetAttributeCount(), 20000);
    EXPECT_EQ(Lookup(table, "attribute12345"), "attribute");
    const Pairs order = InOrder(table);
    EXPECT_EQ(order.front().first, "attribute0");
    EXPECT_EQ(order.back().first, "attribute19999");
}

TEST(AttributesManager, ManyNamesInOneBucket)
{
    // Names of equal length with equal first, middle and last bytes all hash
    // alike; they must still be stored and found one by one.
    PebXML::AttributesManager table;
    std::vector<std::string> names;
    for (char a = 'a'; a <= 'z'; ++a)
        for (char b = 'a'; b <= 'z'; ++b)
            for (char c = 'a'; c <= 'z'; ++c)
                names.push_back(std::string("x") + a + b + "x" + c + "yx");
    const int hash = PebXML::AttributesManager::CalcHash(names[0].data(), 7);
    for (const std::string& name : names) {
        ASSERT_EQ(PebXML::AttributesManager::CalcHash(name.data(), 7), hash);
        // The value is characters 1 to 3 of the name. It is the same for the 26 names that differ
        // only in their fifth character.
        ASSERT_TRUE(table.AttributeAdd(name.data(), 7, name.data() + 1, 3, false));
    }
    // Even in a crowded bucket the duplicate has to be found: without replace it is refused, and
    // with replace only entry 200 changes.
    EXPECT_FALSE(table.AttributeAdd(names[100].data(), 7, "dup", 3, false));
    ASSERT_TRUE(table.AttributeAdd(names[200].data(), 7, "new", 3, true));
    for (size_t i = 0; i < names.size(); ++i)
        ASSERT_EQ(Lookup(table, names[i].c_str()), i == 200 ? std::string("new") : names[i].substr(1, 3));
    EXPECT_EQ(table.GetAttributeCount(), static_cast<int>(names.size()));
    // The replaced entry keeps position 200, so replacement works in place and does not remove and
    // append.
    EXPECT_EQ(InOrder(table)[200], (std::pair<std::string, std::string>{names[200], "new"}));
}

} // namespace
