// Text rules: trimming, ASCII lower case, number reading, entries, display.
#include "core/text.h"

#include <gtest/gtest.h>

#include <string>

namespace wavelark {
namespace {

TEST(Text, TrimRemovesBlanksAndControlCharactersOnly)
{
    EXPECT_EQ(trim(std::string(" \t\x01 a b \r\n\x1f", 10)), "a b");
    EXPECT_EQ(trim("\xA0x\xA0"), "\xA0x\xA0"); // bytes above 127 are text
    EXPECT_EQ(trim("   "), "");
}

TEST(Text, LowerCaseTouchesOnlyAToZ)
{
    EXPECT_EQ(toLowerAscii("ABC xyz \xC4\xD6 -F\"D:\\My\""), "abc xyz \xC4\xD6 -f\"d:\\my\"");
}

TEST(Text, ReadsNumbersLikeTheSwitchesDo)
{
    struct Case {
        const char* text;
        std::int32_t expected;
    } cases[] = {
        {"15", 15},        {"-1", -1}, {"+7", 7},
        {"12abc", 12},     {"abc", 0}, {"", 0},
        {" 5", 0},                                                      // leading blanks are not skipped
        {"-", 0},          {"--5", 0}, {"2147483648", -2147483647 - 1}, // wraps like a 32-bit integer
        {"4294967297", 1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(readNumber32(c.text), c.expected);
    }
    EXPECT_EQ(readNumber64("700"), 700);
    EXPECT_EQ(readNumber64("9999999999"), 9999999999LL);
    EXPECT_EQ(readNumber64("-9223372036854775808"), INT64_MIN);
}

TEST(Text, SplitsAnEntryAtItsFirstEquals)
{
    const EntryParts jazz = splitEntry("Jazz=play.pls?id=3");
    EXPECT_TRUE(jazz.hasEquals);
    EXPECT_EQ(jazz.name, "Jazz");
    EXPECT_EQ(jazz.source, "play.pls?id=3");

    const EntryParts spaced = splitEntry("Radio A = a.pls");
    EXPECT_EQ(spaced.name, "Radio A ");
    EXPECT_EQ(spaced.source, " a.pls");

    const EntryParts bare = splitEntry("no equals here");
    EXPECT_FALSE(bare.hasEquals);
    EXPECT_EQ(bare.name, "no equals here");
    EXPECT_EQ(bare.source, "");
}

TEST(Text, DisplayTextDecodesUtf8Latin1AndReferences)
{
    struct Case {
        const char* name;
        std::string bytes;
        std::string expected;
    } cases[] = {
        {"valid UTF-8 kept", "Caf\xC3\xA9", "Caf\xC3\xA9"},
        {"Latin-1 converted", "Caf\xE9", "Caf\xC3\xA9"},
        {"decimal reference", "A &#8211; B", "A \xE2\x80\x93 B"},
        {"hex reference", "&#x2013;", "\xE2\x80\x93"},
        {"unterminated reference kept", "&#8211 x", "&#8211 x"},
        {"surrogate reference kept", "&#xD800;", "&#xD800;"},
        {"huge reference kept", "&#99999999999;", "&#99999999999;"},
        {"named entity kept", "&amp;", "&amp;"},
        {"overlong UTF-8 is Latin-1", "\xC0\xAF", "\xC3\x80\xC2\xAF"},
        {"truncated UTF-8 is Latin-1", "ab\xE2\x80", "ab\xC3\xA2\xC2\x80"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(displayText(c.bytes), c.expected);
    }
}

} // namespace
} // namespace wavelark
