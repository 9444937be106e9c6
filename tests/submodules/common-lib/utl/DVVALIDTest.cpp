#include <gtest/gtest.h>

#include "utl/DVVALID.h"
#include "utl/Locales.h"

TEST(Validators, IdentifierValidators)
{
    NCVariableNameValidator var;
    EXPECT_TRUE(var.IsValid("Temp*2"));
    EXPECT_TRUE(var.IsValid("x=y"));
    EXPECT_TRUE(var.IsValid("Temp\t2"));
    EXPECT_TRUE(var.IsValid("\xC3\xA9t\xC3\xA9"));
    EXPECT_FALSE(var.IsValid("$constant"));
    EXPECT_EQ(var.GetErrorMessage(), "A variable ID cannot contain any of the following characters: $");

    NCObservationNameValidator obs;
    EXPECT_FALSE(obs.IsValid("   "));
    EXPECT_EQ(obs.GetErrorMessage(), "An observation ID can not be empty.");
    EXPECT_FALSE(obs.IsValid(nullptr));
    EXPECT_FALSE(obs.IsValid("line\nfeed"));
    EXPECT_EQ(obs.GetErrorMessage(), "An observation ID cannot contain non-printable characters.");
    EXPECT_TRUE(obs.IsValid("a\tb"));
    EXPECT_EQ(obs.GetErrorMessage(), "The string is valid.");
    EXPECT_TRUE(obs.IsValidInput("obs 1", false));

    std::string expected = "$";
    for (char c = 1; c <= 31; ++c)
        if (c != '\t')
            expected += c;
    EXPECT_EQ(var.GetAllIllegalChars(), expected);
    EXPECT_EQ(expected.size(), 31u);

    MaxStringValidator max;
    EXPECT_FALSE(max.IsValid("a?b"));
    EXPECT_EQ(max.GetErrorMessage(), " cannot contain any of the following characters: ?*=\\$");
}

TEST(Validators, PelorinAndFileName)
{
    PelorinVariableNameValidator p;
    EXPECT_FALSE(p.IsValid("a\tb"));
    EXPECT_EQ(p.GetErrorMessage(), "A variable ID cannot contain non-printable characters.");
    EXPECT_FALSE(p.IsValid("a[1]"));
    EXPECT_EQ(p.GetErrorMessage(), "A variable ID cannot contain any of the following characters: ~*?\\=[]$");
    EXPECT_TRUE(p.IsValid("a_1"));

    FileNameValidator f;
    EXPECT_FALSE(f.IsValid("a:b"));
    EXPECT_EQ(f.GetErrorMessage(), "A file name cannot contain any of the following characters: \\/:*\"?<>|");
    EXPECT_TRUE(f.IsValid("a.b"));
    EXPECT_EQ(f.GetAllIllegalChars(), "\\/:*\"?<>|");
    EXPECT_TRUE(f.IsValid("line\nfeed")); // only identifier validators refuse controls

    DorvanFilterValidator base("initial");
    EXPECT_EQ(base.GetErrorMessage(), "The string is valid.");
    EXPECT_FALSE(base.IsValid(""));
    EXPECT_EQ(base.GetErrorMessage(), " can not be empty.");
    EXPECT_EQ(base.GetAllIllegalChars(), "");
}

TEST(Validators, FloatValidator)
{
    ASSERT_EQ(Locales::GetDecimalSeparator(), Locales::DecSeparator::Point);
    FloatValidator v;
    EXPECT_EQ(v.GetErrorMessage(), "The string is valid.");
    EXPECT_TRUE(v.IsValid("1,5"));
    EXPECT_TRUE(v.IsValid("1.5"));
    EXPECT_FALSE(v.IsValidInput("1,5", true));
    EXPECT_TRUE(v.IsValidInput("1.5", true));
    EXPECT_TRUE(v.IsValidInput("-", false));
    EXPECT_TRUE(v.IsValidInput("+", false));
    EXPECT_FALSE(v.IsValidInput("--", false));
    EXPECT_FALSE(v.IsValid("abc"));
    EXPECT_EQ(v.GetErrorMessage(), "Invalid floating point value 'abc'.");
    // The text is an argument, never a format.
    EXPECT_FALSE(v.IsValid("%1% %s %d"));
    EXPECT_EQ(v.GetErrorMessage(), "Invalid floating point value '%1% %s %d'.");
    EXPECT_FALSE(v.IsValid(""));
    EXPECT_EQ(v.GetErrorMessage(), "The value cannot be empty.");
    EXPECT_TRUE(v.IsValid("2e3"));
    EXPECT_EQ(v.GetErrorMessage(), "The string is valid.");
    EXPECT_FALSE(v.IsValid("1e999"));
    // Beyond the float range is refused too, and "0x1D" (its D is read as L).
    EXPECT_FALSE(v.IsValid("1e39"));
    EXPECT_EQ(v.GetErrorMessage(), "Invalid floating point value '1e39'.");
    EXPECT_FALSE(v.IsValid("0x1D"));
}
