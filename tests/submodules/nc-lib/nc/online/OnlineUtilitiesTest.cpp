// The invariant text of column terms: the byte-reversed lag pattern against
// Python's struct, the reader's grammar, and the faults of signs, overflow
// and digit grouping.
#include <gtest/gtest.h>

#include <fstream>
#include <locale>
#include <sstream>
#include <streambuf>
#include <string>
#include <utility>

#include "dvstream/TypedStream.h"
#include "nc/online/OnlineUtilities.h"
#include "nc/util/NCError.h"
#include "nc/workset/ColumnTerm.h"
#include "utl/Precondition.h"
#include "utl/json_parser.h"

namespace
{
NCUIntVector Ids(std::initializer_list<unsigned int> ids)
{
    return NCUIntVector(ids);
}

ColumnTerm Term(std::initializer_list<unsigned int> ids, TermLagInfoVector lags = {}, const NCUIntVector* pQ = nullptr)
{
    return ColumnTerm(Ids(ids), lags, pQ);
}

ColumnTerm Parsed(const std::string& s)
{
    ColumnTerm t;
    EXPECT_TRUE(OnlineUtilities::ParseInvariantString(s, t)) << s;
    return t;
}

bool Parses(const std::string& s)
{
    ColumnTerm t = Term({99});
    const bool b = OnlineUtilities::ParseInvariantString(s, t);
    if (!b) {
        EXPECT_EQ(t, Term({99})) << "a failed parse changed the term: " << s;
    }
    return b;
}
} // namespace

TEST(OnlineTermText, WritesTheExamplesAndReadsThemBack)
{
    const NCUIntVector q3{3};
    const struct
    {
        ColumnTerm term;
        const char* szText;
    } cases[] = {
        {Term({12}), "M12"},
        {Term({12, 15}), "M12M15"},
        {Term({12}, {TermLagInfo(2.0)}), "M12L2"},
        {Term({12, 15}, {TermLagInfo(2.0), TermLagInfo(0.0)}), "M12L2M15L0"},
        {Term({12}, {TermLagInfo(7, UNIQUEID_UNKNOWN, 30.0)}), "M12LX3E40T7"},
        {Term({12}, {TermLagInfo(7, 9, 30.0)}), "M12LX3E40T7S9"},
        {Term({12}, {TermLagInfo(UNIQUEID_UNKNOWN, 9, 1.5)}), "M12LXF83FS9"},
        {Term({20}, {}, &q3), "M20Q3"},
        {Term({12}, {TermLagInfo(2.95)}), "M12L3"},
        {Term({12}, {TermLagInfo(-2.0)}), "M12L-2"},
        {Term({4294967295u}), "M4294967295"},
        {ColumnTerm(), ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.szText);
        std::string strText;
        try {
            strText = OnlineUtilities::ToInvariantString(c.term);
        } catch (const Exception& e) {
            ADD_FAILURE() << e.GetInvariantText();
        }
        EXPECT_EQ(strText, c.szText);
        // 2.95 steps read back as 3.
        if (std::string(c.szText) != "M12L3") {
            EXPECT_EQ(Parsed(c.szText), c.term) << c.szText;
        }
    }
}

TEST(OnlineTermText, LagPatternsMatchPythonStruct)
{
    std::ifstream in(KR_TEST_DATA_DIR "/online/alarm_references.txt");
    ASSERT_TRUE(in.good());
    std::string strLine;
    int n = 0;
    while (std::getline(in, strLine)) {
        std::istringstream line(strLine);
        line.imbue(std::locale::classic());
        std::string strKind, strValue, strHex;
        line >> strKind;
        if (strKind != "hex")
            continue;
        line >> strValue >> strHex;
        const double d = std::stod(strValue);
        const ColumnTerm term = Term({12}, {TermLagInfo(7, UNIQUEID_UNKNOWN, d)});
        EXPECT_EQ(OnlineUtilities::ToInvariantString(term), "M12LX" + strHex + "T7") << strValue;
        EXPECT_EQ(Parsed("m12lx" + strHex + "t7"), term);
        ++n;
    }
    EXPECT_GE(n, 8);
}

TEST(OnlineTermText, ReaderGrammar)
{
    EXPECT_EQ(Parsed("m12l2m15l0"), Parsed("M12L2M15L0"));
    EXPECT_EQ(Parsed(" M12 L2\tM15 L0 "), Parsed("M12L2M15L0"));
    EXPECT_EQ(Parsed("M12M15L2L0"), Term({12, 15}, {TermLagInfo(2.0), TermLagInfo(0.0)}));
    EXPECT_EQ(Parsed("M12L0"), Term({12}));
    EXPECT_EQ(OnlineUtilities::ToInvariantString(Parsed("M12L0")), "M12");
    EXPECT_EQ(Parsed("M12Q0"), Term({12}));
    EXPECT_EQ(Parsed("M12LX3E40"), Term({12}));
    EXPECT_EQ(Parsed("M12LX3E40S9T7"), Parsed("M12LX3E40T7S9"));
    // A variable 0 after T or S is taken as given; the writer omits it.
    EXPECT_EQ(Parsed("M25LX3E40T7S0"), Term({25}, {TermLagInfo(7, 0, 30.0)}));
    EXPECT_EQ(Parsed("M25LX3E40T0S9"), Term({25}, {TermLagInfo(0, 9, 30.0)}));
    EXPECT_EQ(Parsed("M12LX3E40T0"), Term({12}, {TermLagInfo(0, UNIQUEID_UNKNOWN, 30.0)}));
    EXPECT_EQ(OnlineUtilities::ToInvariantString(Parsed("M25LX3E40T7S0")), "M25LX3E40T7");
    for (const char* sz : {"M12M15L2", "M12M15Q3", "L2", "Q3", "M12K1", "M", "M12L", "M12LX", "M12LXG1", "M12LX3E40T"})
        EXPECT_FALSE(Parses(sz)) << sz;
}

TEST(OnlineTermText, SignsAndOverflowAreRefused)
{
    for (const char* sz : {"M-5", "M4294967296", "M99999999999999999999", "M12Q-1", "M12L2147483648", "M12L-2147483649",
                           "M12LX11223344556677889", "M12LX3E40T-7", "M12L+-2"})
        EXPECT_FALSE(Parses(sz)) << sz;
    EXPECT_EQ(Parsed("M12L-2147483648"), Term({12}, {TermLagInfo(-2147483648.0)}));
}

// Numbers read as a text stream reads them: a plus sign may lead.
TEST(OnlineTermText, APlusSignBeforeANumberReads)
{
    EXPECT_EQ(Parsed("M+12"), Term({12}));
    EXPECT_EQ(Parsed("M12L+2"), Term({12}, {TermLagInfo(2.0)}));
    EXPECT_EQ(Parsed("M +12 L +2"), Term({12}, {TermLagInfo(2.0)}));
    const NCUIntVector q3{3};
    EXPECT_EQ(Parsed("M+20Q+3"), Term({20}, {}, &q3));
    EXPECT_EQ(Parsed("M+12LX+3E40T+7S+9"), Term({12}, {TermLagInfo(7, 9, 30.0)}));
    EXPECT_EQ(Parsed("M+4294967295"), Term({4294967295u}));
    // The lag pattern as a hexadecimal stream reads it: "0x" before the digits.
    EXPECT_EQ(Parsed("M12LX0x3E40T7S9"), Term({12}, {TermLagInfo(7, 9, 30.0)}));
    EXPECT_EQ(Parsed("M12LX+0X3e40T7S9"), Term({12}, {TermLagInfo(7, 9, 30.0)}));
    for (const char* sz :
         {"M+", "M++12", "M+-12", "M+ 12", "M12L+", "M12L+2147483648", "M+4294967296", "M0x12", "M12L0x2"})
        EXPECT_FALSE(Parses(sz)) << sz;
}

// Separators read only where a grouping locale puts them: between groups of
// three digits after a first group of one to three, one separator throughout.
TEST(OnlineTermText, OnlyProperDigitGroupsRead)
{
    EXPECT_EQ(Parsed("M1,234"), Term({1234}));
    EXPECT_EQ(Parsed("M123'456"), Term({123456}));
    EXPECT_EQ(Parsed("M12L1.000"), Term({12}, {TermLagInfo(1000.0)}));
    EXPECT_EQ(Parsed("M12L-1,000"), Term({12}, {TermLagInfo(-1000.0)}));
    for (const char* sz : {"M12,5", "M1.5", "M1,2345", "M1234,567", "M1,23", "M1,234,56", "M1,234.567", "M1,,234",
                           "M12L2,5", "M12Q1.5", "M12LX3E,40T7"})
        EXPECT_FALSE(Parses(sz)) << sz;
}

// A grouping global locale must not change the written text; texts written
// under one (digit groups) still read.
TEST(OnlineTermText, ClassicDigitsUnderAGroupingLocaleAndGroupsRead)
{
    struct Grouping : std::numpunct<char>
    {
        char do_thousands_sep() const override { return ','; }
        std::string do_grouping() const override { return "\3"; }
    };
    const std::locale old = std::locale::global(std::locale(std::locale::classic(), new Grouping));
    const ColumnTerm term = Term({3262250000u}, {TermLagInfo(1234.0)});
    const std::string strText = OnlineUtilities::ToInvariantString(term);
    std::locale::global(old);
    EXPECT_EQ(strText, "M3262250000L1234");
    EXPECT_EQ(Parsed("M3,262,250,000L1,234"), term);
    EXPECT_EQ(Parsed("M3.262.250.000L1.234"), term);
}

TEST(OnlineTermText, TermsThatCannotReadBackAreAnError)
{
    // A lag of value 0 on a time-distance variable, and a lag on variable 0.
    EXPECT_THROW(
        OnlineUtilities::ToInvariantString(Term({12, 15}, {TermLagInfo(7, UNIQUEID_UNKNOWN, 0.0), TermLagInfo(1.0)})),
        NCError);
    EXPECT_THROW(OnlineUtilities::ToInvariantString(Term({12}, {TermLagInfo(0, UNIQUEID_UNKNOWN, 2.5)})), NCError);
}

// A lagged term holds a lag record per factor, and a qualitative one a
// setting per factor: a term with fewer is a programming error, which the
// writer meets when it asks for the missing one.
TEST(OnlineTermText, AFactorWithoutItsLagOrSettingIsAnInternalError)
{
    EXPECT_THROW(OnlineUtilities::ToInvariantString(Term({12, 15}, {TermLagInfo(2.0)})), PreconditionViolation);
    const NCUIntVector settings = Ids({3});
    EXPECT_THROW(OnlineUtilities::ToInvariantString(Term({12, 15}, {}, &settings)), PreconditionViolation);
    // With a record for every factor the term is written.
    EXPECT_EQ(OnlineUtilities::ToInvariantString(Term({12, 15}, {TermLagInfo(2.0), TermLagInfo(0.0)})), "M12L2M15L0");
}

TEST(OnlineJsonText, OneValueWithWhiteSpaceOnly)
{
    EXPECT_EQ(OnlineUtilities::ParseJsonText(" \t[1]\r\n").to_string(), "[1]");
    try {
        OnlineUtilities::ParseJsonText("[1] [2]");
        FAIL();
    } catch (const json_parse_exception& e) {
        EXPECT_STREQ(e.what(), "expected end");
    }
    json_value v;
    EXPECT_FALSE(OnlineUtilities::TryParseJsonText("[1,", v));
}

// A stored text of any length whose bytes the stream holds reads whole; a
// length beyond the bytes is refused, also from a stream that cannot tell
// how many bytes it has left.
TEST(OnlineFormText, TextsOfAnyLengthReadAndLengthsBeyondTheBytesAreRefused)
{
    for (const std::uint32_t n : {4u, 100u, (1u << 20) + 1, 0xFFFFFFFFu}) {
        std::stringstream s;
        StreamWriter(s).WriteUInt32(n);
        s << "abc";
        StreamReader reader(s);
        EXPECT_THROW(OnlineUtilities::ReadFormText(reader), StreamException) << n;
    }
    // No seek: the bytes left are unknown.
    struct Unseekable : std::streambuf
    {
        explicit Unseekable(std::string text) : mText(std::move(text))
        {
            setg(mText.data(), mText.data(), mText.data() + mText.size());
        }
        std::string mText;
    };
    for (const std::uint32_t n : {4u, 0xFFFFFFFFu}) {
        std::stringstream s;
        StreamWriter(s).WriteUInt32(n);
        Unseekable buffer(s.str() + "abc");
        std::istream is(&buffer);
        StreamReader reader(is);
        EXPECT_THROW(OnlineUtilities::ReadFormText(reader), StreamException) << n;
    }
    for (const std::size_t n : {std::size_t{0}, std::size_t{3}, (std::size_t{1} << 20) + 1, std::size_t{5} << 20}) {
        std::string strText(n, 'x');
        if (n > 0)
            strText.back() = 'y';
        std::stringstream s;
        StreamWriter(s).WriteStdString(strText);
        s << "after";
        StreamReader reader(s);
        EXPECT_EQ(OnlineUtilities::ReadFormText(reader), strText) << n;
        std::string strAfter;
        s >> strAfter;
        EXPECT_EQ(strAfter, "after") << n;
    }
}
