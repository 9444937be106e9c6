#include <gtest/gtest.h>

#include "utl/Wildcard.h"

using DvString::WildCardCompare;

TEST(Wildcard, HeadingPatterns)
{
    EXPECT_TRUE(WildCardCompare("*wave*", "Wavelength", false));
    EXPECT_FALSE(WildCardCompare("*wave*", "Wavelength", true));
    EXPECT_TRUE(WildCardCompare("*wave*", "wave", true));
    EXPECT_TRUE(WildCardCompare("*phase*id*", "Phase ID", false));
    EXPECT_TRUE(WildCardCompare("*phase*id*", "PhaseID", false));
    EXPECT_FALSE(WildCardCompare("*phase*id*", "Phase", false));
    EXPECT_TRUE(WildCardCompare(L"*BATCH*", L"my batch", false));
}

TEST(Wildcard, QuestionMarkIsOneCodeUnit)
{
    EXPECT_TRUE(WildCardCompare("a?c", "abc", true));
    EXPECT_FALSE(WildCardCompare("a?c", "ac", true));
    EXPECT_FALSE(WildCardCompare("a?c", "abbc", true));
    EXPECT_FALSE(WildCardCompare("a?c",
                                 "a\xC3\xA9"
                                 "c",
                                 true)); // two bytes
    EXPECT_TRUE(WildCardCompare("a??c",
                                "a\xC3\xA9"
                                "c",
                                true));
    EXPECT_TRUE(WildCardCompare(L"a?c", L"a\u00E9c", true));
}

TEST(Wildcard, SpecialsAreLiteralAndBackslashPairsAreCopied)
{
    struct Case
    {
        const char* pattern;
        const char* text;
        bool match;
    };
    const Case cases[] = {
        {"a.c", "a.c", true},
        {"a.c", "abc", false},
        {"a+", "a+", true},
        {"a+", "aa", false},
        {"[x]", "[x]", true},
        {"[x]", "x", false},
        {"a|b", "a|b", true},
        {"a|b", "a", false},
        {"^a$", "^a$", true},
        {"(a)", "(a)", true},
        {"a{2}", "a{2}", true},
        {"a{2}", "aa", false},
        {"x]", "x]", true},
        {"100%", "100%", true},
        // Backslash escapes *, ? and itself.
        {"a\\*b", "a*b", true},
        {"a\\*b", "axxb", false},
        {"a\\?b", "a?b", true},
        {"a\\?b", "axb", false},
        {"a\\\\b", "a\\b", true},
        {"ab\\", "ab", true},
        // Before any other character a backslash is copied into the basic
        // expression, where the pair keeps its meaning.
        {"a\\.b", "a\\.b", true},
        {"a\\.b", "a\\xb", true},
        {"a\\.b", "a.b", false},
        {"\\(x\\)", "x", true},
        {"\\(x\\)", "\\(x\\)", false},
        {"a\\{2\\}", "aa", true},
        {"a\\{2\\}", "a{2}", false},
        {"", "", true},
        {"", "a", false},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(WildCardCompare(c.pattern, c.text, true), c.match) << c.pattern << " ~ " << c.text;
        EXPECT_NO_THROW(DvStdString::CreateWildCardRegExNoCase(c.pattern)) << c.pattern;
    }
    EXPECT_TRUE(WildCardCompare(static_cast<const char*>(nullptr), "", false));
    EXPECT_FALSE(WildCardCompare(static_cast<const char*>(nullptr), "x", false));
    EXPECT_TRUE(WildCardCompare("", static_cast<const char*>(nullptr), true));
}

TEST(Wildcard, CopiedSequencesThatFormNoExpressionThrow)
{
    for (const char* pattern : {"\\1", "\\(a", "a\\{x\\}"}) {
        EXPECT_THROW(DvStdString::CreateWildCardRegEx(pattern), boost::regex_error) << pattern;
        EXPECT_THROW(WildCardCompare(pattern, "a", false), boost::regex_error) << pattern;
    }
}

TEST(Wildcard, RegexObjects)
{
    const boost::regex re = DvStdString::CreateWildCardRegExNoCase("*Raman*");
    EXPECT_TRUE(boost::regex_match(std::string("RAMAN shift"), re));
    const boost::regex cs = DvStdString::CreateWildCardRegEx(std::string("Step?"));
    EXPECT_TRUE(boost::regex_match(std::string("Step1"), cs));
    EXPECT_FALSE(boost::regex_match(std::string("step1"), cs));
    const boost::wregex w = DvStdString::CreateWildCardRegExNoCase(std::wstring(L"*wafer*"));
    EXPECT_TRUE(boost::regex_match(std::wstring(L"WAFER 3"), w));
    EXPECT_EQ(DvStdString::detail::WildCardToRegExText<char>("a*b?.$"), "a.*b.\\.\\$");
}
