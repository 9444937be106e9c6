// What-if settings: the six types and their calculators, maturity steps,
// type changes, resets, and the stream against bytes built independently by
// tests/fixtures/whatif/gen_whatif_fixtures.py.
#include <cmath>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <limits>
#include <sstream>
#include <string>

#include <gtest/gtest.h>

#include "../../../../ThrownError.h"
#include "dvstream/GenericStreamFuncs.h"
#include "dvstream/StreamDirectory.h"
#include "nc/analyses/WhatIfSettings.h"
#include "nc/util/NCError.h"
#include "utl/Precondition.h"

namespace
{
using WS = WhatIfSettings;

std::string ReadBytes(const std::string& strName)
{
    std::ifstream in(std::filesystem::path(KR_TEST_DATA_DIR) / "whatif" / strName, std::ios::binary);
    std::stringstream ss;
    ss << in.rdbuf();
    return ss.str();
}

std::string Written(const WS& s)
{
    std::stringstream ss;
    UStreamLight::WriteMagicStringAndVersionNumber(ss, 1, "WhatIfSettings");
    EXPECT_TRUE(s.UnLoad(ss));
    return ss.str();
}

// A setting read back from bytes; false when the header or ReLoad fails.
bool Read(std::istream& is, WS& s)
{
    return UStreamLight::CheckMagicStringAndVersionNumber(is, s.LightStoredVersion(), "WhatIfSettings") && s.ReLoad(is);
}
bool Read(const std::string& bytes, WS& s)
{
    std::istringstream is(bytes);
    return Read(is, s);
}

// The bytes of a stream that cannot tell how long it is: it seeks from its
// start and from where it stands, never from its end.
class NoEndBuffer : public std::stringbuf
{
public:
    explicit NoEndBuffer(const std::string& bytes) : std::stringbuf(bytes, std::ios_base::in) {}

protected:
    pos_type seekoff(off_type off, std::ios_base::seekdir dir, std::ios_base::openmode which) override
    {
        if (dir == std::ios_base::end)
            return pos_type(off_type(-1));
        return std::stringbuf::seekoff(off, dir, which);
    }
};
} // namespace

TEST(WhatIfSettings, NamesRoundTripAndUnknownTextsAreOffset)
{
    for (int k = 0; k <= 5; ++k)
        EXPECT_EQ(WS::ToEnum(WS::ToString(static_cast<WS::WhatIfType>(k))), k);
    EXPECT_EQ(WS::ToString(WS::ValueInPercent), L"ValueInPercent");
    EXPECT_EQ(WS::ToEnum(L"value"), WS::Offset);
    EXPECT_EQ(WS::ToEnum(L""), WS::Offset);
    // A type outside 0..5 is a broken contract of the caller.
    const auto source = [](const auto& call) {
        try {
            call();
        } catch (const PreconditionViolation& v) {
            return v.Source();
        } catch (...) {
            return std::string("another exception");
        }
        return std::string("no exception");
    };
    const std::string kSource = "submodules/nc-lib/nc/project/WhatIfSettings";
    EXPECT_EQ(source([] { (void)WS::ToString(static_cast<WS::WhatIfType>(6)); }), kSource);
    EXPECT_EQ(source([] { WS bad(1, false, 0, 1, 0, static_cast<WS::WhatIfType>(-1)); }), kSource);
    EXPECT_EQ(source([] { WS bad(1, false, 0, 1, 0, static_cast<WS::WhatIfType>(6)); }), kSource);
}

TEST(WhatIfSettings, ValueFillsMissingDataAndOffsetStepsAlongMaturity)
{
    WS value(1, false, 0, 10, 3, WS::Value);
    value.Reset(-1);
    ASSERT_EQ(value.SizeChanges(), 1);
    EXPECT_EQ(value.CalculateValue(2.0f, -99.0f, true), 3.0f); // the base value
    value.SetOffset(1, 7.0f);
    EXPECT_EQ(value.CalculateValue(2.0f, -99.0f, true), 7.0f);
    EXPECT_EQ(value.CalculateValue(-99.0f, -99.0f, true), 7.0f);
    WS noChange(1, false, 0, 10, 3, WS::Value);
    noChange.DeleteChange(0);
    EXPECT_EQ(noChange.CalculateValue(2.0f, -99.0f, true), 2.0f);

    WS offset(1, false, 0, 10, 5, WS::Offset);
    offset.SetOffset(1, 1.0f);
    offset.SetFromMaturity(2, 10.0f);
    offset.SetOffset(2, 2.0f);
    offset.SetFromMaturity(3, 20.0f);
    offset.SetOffset(3, 3.0f);
    const struct
    {
        float maturity;
        bool increasing;
        float expected;
    } cases[] = {{5, true, 101},   {10, true, 102},  {25, true, 103},
                 {-99, true, 101}, {15, false, 103}, {25, false, 101}};
    for (const auto& c : cases)
        EXPECT_EQ(offset.CalculateValue(100.0f, c.maturity, c.increasing), c.expected) << c.maturity;
    EXPECT_EQ(offset.CalculateValue(-99.0f, 15.0f, true), -99.0f);
    // Equal maturities: the first in the list wins.
    offset.SetFromMaturity(4, 10.0f);
    offset.SetOffset(4, 9.0f);
    EXPECT_EQ(offset.CalculateValue(100.0f, 12.0f, true), 102.0f);
}

TEST(WhatIfSettings, PercentCalculatorsAndRanges)
{
    WS pct(1, false, 0, 10, 5, WS::OffsetInPercent);
    pct.Reset(-1);
    EXPECT_EQ(pct.SizeChanges(), 0);
    EXPECT_EQ(pct.GetMin(), -100.0f);
    EXPECT_EQ(pct.GetMax(), 100.0f);
    pct.SetOffset(1, 50.0f);
    EXPECT_EQ(pct.CalculateValue(1.0f, -99.0f, true), 6.0f);
    EXPECT_EQ(std::wstring(pct.GetBestNumberFormat(std::nanf(""), std::nanf(""))), L"%.0f%%");
    EXPECT_EQ(std::wstring(pct.GetBestNumberFormat(0.0f, 5.0f)), L"%.1f%%");
    EXPECT_EQ(std::wstring(pct.GetBestNumberFormat(0.0f, 0.5f)), L"%.2f%%");
    // In value space the range is base - span .. base + span.
    pct.SetType(WS::Offset, false);
    EXPECT_EQ(pct.GetMin(), -10.0f);
    EXPECT_EQ(pct.GetMax(), 10.0f);
    EXPECT_EQ(std::wstring(pct.GetBestNumberFormat(0.0f, 50.0f)), L"%g");

    WS vp(1, false, 0, 10, 2, WS::ValueInPercent); // reach 0.08
    EXPECT_FLOAT_EQ(vp.Representation2Value(50.0f), 6.0f);
    vp.SetOffset(1, 50.0f);
    EXPECT_EQ(vp.CalculateValue(4.0f, -99.0f, true), 6.0f);
    EXPECT_EQ(vp.CalculateValue(-99.0f, -99.0f, true), -99.0f);

    WS flat(1, false, 3, 3, 3, WS::ValueInPercent);
    EXPECT_EQ(flat.GetMin(), 0.0f);
    EXPECT_EQ(flat.GetMax(), 0.0f);
    EXPECT_EQ(flat.GetOriginalValue(), 0.0f);
    WS flatMissing(1, false, -99, -99, 3, WS::OffsetInPercent);
    EXPECT_EQ(flatMissing.GetMin(), -99.0f);
}

TEST(WhatIfSettings, TypeChangesSettleTheNumbers)
{
    WS s(1, false, 0, 10, 5, WS::Offset);
    s.SetOffset(1, 2.0f);
    s.SetType(WS::OffsetInPercent, true); // offset 2 of span 10 is 20 %
    EXPECT_FLOAT_EQ(s.GetOffset(1), 20.0f);
    s.SetType(WS::Value, true);
    EXPECT_EQ(s.GetOffset(1), 5.0f);
    s.SetType(WS::Offset, true);
    EXPECT_EQ(s.GetOffset(1), 0.0f);
    s.SetType(WS::ValueInPercent, false);
    EXPECT_EQ(s.GetOffset(1), 0.0f);

    // Score and Solver keep their type: a move to or from either breaks the
    // precondition with its own text, and the setting is left as it was.
    WS score(1, false, -2, 2, 0, WS::Score);
    const auto condition = [](WS& r, WS::WhatIfType e) {
        try {
            r.SetType(e, false);
        } catch (const PreconditionViolation& v) {
            EXPECT_EQ(v.Source(), "submodules/nc-lib/nc/project/WhatIfSettings");
            return v.Condition();
        }
        return std::string("no exception");
    };
    const std::string kScore = "!\"changeing to/from scpre space requires reset, we cant change type\"";
    const std::string kSolver = "!\"changeing to/from solver requires reset, we cant change type\"";
    EXPECT_EQ(condition(score, WS::Value), kScore);
    EXPECT_EQ(condition(s, WS::Score), kScore);
    EXPECT_EQ(condition(s, WS::Solver), kSolver);
    WS solver(1, false, 0, 1, 0, WS::Solver);
    EXPECT_EQ(condition(solver, WS::Offset), kSolver);
    EXPECT_EQ(score.GetType(), WS::Score);
    EXPECT_EQ(s.GetType(), WS::ValueInPercent);
    try {
        s.SetType(static_cast<WS::WhatIfType>(9), false);
        ADD_FAILURE() << "no exception";
    } catch (const PreconditionViolation& v) {
        EXPECT_EQ(v.Source(), "submodules/nc-lib/nc/project/WhatIfSettings");
    }
    EXPECT_EQ(s.GetType(), WS::ValueInPercent);

    WS valueOnly(1, true, 0, 10, 5, WS::Offset);
    EXPECT_EQ(valueOnly.GetType(), WS::Value);
    valueOnly.SetType(WS::Offset, false);
    EXPECT_EQ(valueOnly.GetType(), WS::Value);
    // A value-only setting ignores every type, one outside 0..5 too.
    valueOnly.SetType(static_cast<WS::WhatIfType>(9), false);
    valueOnly.SetType(WS::Score, false);
    EXPECT_EQ(valueOnly.GetType(), WS::Value);
    valueOnly.SetOffset(1, 0.0f);
    EXPECT_EQ(valueOnly.CalculateValue(8.0f, -99.0f, true), 8.0f);
    valueOnly.SetOffset(1, 6.0f);
    EXPECT_EQ(valueOnly.CalculateValue(8.0f, -99.0f, true), 6.0f);
    EXPECT_EQ(WS(1, true, 0, 1, 0, WS::Solver).GetType(), WS::Solver);
}

TEST(WhatIfSettings, ChangesGrowDeleteResetAndWiden)
{
    WS s(1, false, 0, 10, 5, WS::Value);
    s.SetOffset(3, 8.0f);
    ASSERT_EQ(s.SizeChanges(), 3);
    EXPECT_EQ(s.GetOffset(2), 5.0f);
    EXPECT_EQ(s.GetFromMaturity(2), -99.0f);
    EXPECT_EQ(s.GetOffset(9), 5.0f);
    EXPECT_EQ(s.GetFromMaturity(9), -99.0f);
    EXPECT_FALSE(s.IsDefault());
    EXPECT_THROW(s.SetOffset(0, 1.0f), NCError);
    s.DeleteChange(-1);
    s.DeleteChange(3);
    EXPECT_EQ(s.SizeChanges(), 3);
    s.DeleteChange(2);
    EXPECT_EQ(s.SizeChanges(), 2);
    s.Reset(2);
    EXPECT_EQ(s.GetOffset(2), 5.0f);
    s.Reset(-1);
    EXPECT_EQ(s.SizeChanges(), 1);
    EXPECT_TRUE(s.IsDefault());

    WS score(2, false, -2, 2, 1, WS::Score);
    EXPECT_FALSE(score.IsDefault()); // the change holds the non-zero base
    score.SetOffset(1, 5.0f);
    EXPECT_EQ(score.GetMax(), 5.0f);
    score.SetOffset(1, -4.0f);
    EXPECT_EQ(score.GetMin(), -4.0f);
    score.Reset(-1);
    EXPECT_EQ(score.GetMin(), -2.0f);
    EXPECT_EQ(score.GetMax(), 2.0f);
}

// A setting made for reading has no calculator until it is read: every
// operation that converts a number is an error until then, and works after.
TEST(WhatIfSettings, ASettingNotYetReadRefusesConversions)
{
    WS s;
    const struct
    {
        const char* what;
        std::function<void()> call;
    } cases[] = {
        {"GetMin", [&] { (void)s.GetMin(); }},
        {"GetMax", [&] { (void)s.GetMax(); }},
        {"SetMin", [&] { s.SetMin(1.0f); }},
        {"SetMax", [&] { s.SetMax(1.0f); }},
        {"GetOriginalValue", [&] { (void)s.GetOriginalValue(); }},
        {"CalculateValue", [&] { (void)s.CalculateValue(2.0f, -99.0f, true); }},
    };
    for (const auto& c : cases)
        EXPECT_EQ(ThrownText<NCError>(c.call), "The what-if setting has not been read.") << c.what;
    WS written(7u, false, 1.0f, 5.0f, 2.0f, WS::Offset);
    written.SetOffset(1, 0.5f);
    ASSERT_TRUE(Read(Written(written), s));
    EXPECT_EQ(s.GetMin(), -1.0f);
    EXPECT_EQ(s.CalculateValue(2.0f, -99.0f, true), 2.5f);
}

TEST(WhatIfSettings, StreamMatchesTheDocumentedBytesAndReadsBack)
{
    WS s(0x1234, true, 0, 10, 4, WS::Value);
    s.SetMin(-1.5f);
    s.SetMax(12.0f);
    s.SetFromMaturity(2, 10.0f);
    s.SetOffset(2, 7.5f);
    s.SetFromMaturity(3, 20.0f);
    s.SetOffset(3, -2.25f);
    const std::string golden = ReadBytes("settings_stream.bin");
    ASSERT_FALSE(golden.empty());
    EXPECT_EQ(Written(s), golden);

    WS back;
    ASSERT_TRUE(Read(golden, back));
    EXPECT_EQ(back.GetVarCompID(), 0x1234u);
    EXPECT_EQ(back.GetType(), WS::Value);
    EXPECT_TRUE(back.IsValueOnly());
    EXPECT_EQ(back.GetMin(), -1.5f);
    EXPECT_EQ(back.GetMax(), 12.0f);
    EXPECT_EQ(back.GetOriginalValue(), 4.0f);
    ASSERT_EQ(back.SizeChanges(), 3);
    EXPECT_EQ(back.GetFromMaturity(3), 20.0f);
    EXPECT_EQ(back.GetOffset(3), -2.25f);
    EXPECT_EQ(Written(back), golden);

    // Reading appends to the change list: a setting that holds changes
    // breaks the stream layer's precondition and keeps its changes.
    try {
        (void)Read(golden, back);
        ADD_FAILURE() << "no exception";
    } catch (const PreconditionViolation& v) {
        EXPECT_EQ(v.Condition(), "rVar.size() == 0");
    }
    EXPECT_EQ(back.SizeChanges(), 3);
    EXPECT_EQ(Written(back), golden);

    // A stored version other than 1 is answered false before anything is
    // read, also by a setting that already holds changes.
    std::string other = golden;
    const std::size_t vpos = 2 + std::string("WhatIfSettings").size();
    ASSERT_EQ(other[vpos], '\x01');
    other[vpos] = '\x02';
    EXPECT_FALSE(Read(other, back));
    EXPECT_EQ(back.SizeChanges(), 3);
    EXPECT_EQ(Written(back), golden);
    // A stream without the list of changes leaves the changes as they were;
    // the items it holds are read.
    std::stringstream idOnly;
    UStreamLight::WriteMagicStringAndVersionNumber(idOnly, 1, "WhatIfSettings");
    {
        OutputStreamDirectory dir(idOnly, 9);
        WriteToStream(9u, dir.GetOutput(0));
        dir.Close();
    }
    ASSERT_TRUE(Read(idOnly.str(), back));
    EXPECT_EQ(back.GetVarCompID(), 9u);
    ASSERT_EQ(back.SizeChanges(), 3);
    EXPECT_EQ(back.GetFromMaturity(3), 20.0f);
    EXPECT_EQ(back.GetOffset(3), -2.25f);
}

TEST(WhatIfSettings, DamagedStreamsAreRefusedOrReadToTheLastGoodChange)
{
    const std::string golden = ReadBytes("settings_stream.bin");
    ASSERT_FALSE(golden.empty());
    // A broken tag in the second change: the list stops quietly there.
    std::string broken = golden;
    const auto pos = broken.find("WhatIfSettings_Change", broken.find("WhatIfSettings_Change") + 1);
    ASSERT_NE(pos, std::string::npos);
    broken[pos] = 'X';
    WS partial;
    ASSERT_TRUE(Read(broken, partial));
    ASSERT_EQ(partial.SizeChanges(), 3);
    EXPECT_EQ(partial.GetOffset(1), 4.0f);
    EXPECT_EQ(partial.GetFromMaturity(2), -99.0f);
    EXPECT_EQ(partial.GetOffset(2), 0.0f);
    EXPECT_EQ(partial.GetOffset(3), 0.0f);

    // A type outside 0..5 and a change count beyond the bytes: refused.
    WS s(7, false, 0, 10, 4, WS::Value);
    std::string bytes = Written(s);
    WS ok;
    ASSERT_TRUE(Read(bytes, ok));
    const std::string typeBytes("\x02\x00", 2);
    const auto typePos = bytes.rfind(typeBytes, bytes.find("WhatIfSettings_Change"));
    ASSERT_NE(typePos, std::string::npos);
    std::string badType = bytes;
    badType[typePos] = 6;
    WS t;
    EXPECT_FALSE(Read(badType, t));
    std::string badCount = bytes;
    const auto countPos = typePos + 2;
    badCount[countPos + 3] = 0x40; // about 10^9 changes
    WS c;
    EXPECT_FALSE(Read(badCount, c));

    // Every truncation is refused or read without a crash.
    for (std::size_t n = 0; n < golden.size(); ++n) {
        WS cut;
        (void)Read(golden.substr(0, n), cut);
    }
    // Another stored version is refused before anything is read.
    WS v2;
    std::string other = golden;
    other[16] = 2;
    EXPECT_FALSE(Read(other, v2));
}

// A stream that cannot tell its length cannot check the count of changes
// against what it holds: the count is taken, however large, and the list
// is read up to its last good change, the rest {-99, 0}.
TEST(WhatIfSettings, CountsAStreamCannotCheckAreTaken)
{
    constexpr int nChanges = 70000;
    WS s(7, false, 0, 10, 4, WS::Offset);
    s.SetOffset(nChanges, 1.5f);
    s.SetFromMaturity(nChanges, 7.0f);
    s.SetOffset(2, -3.0f);
    const std::string bytes = Written(s);
    {
        NoEndBuffer buffer(bytes);
        std::istream is(&buffer);
        WS back;
        ASSERT_TRUE(Read(is, back));
        ASSERT_EQ(back.SizeChanges(), nChanges);
        EXPECT_EQ(back.GetOffset(2), -3.0f);
        EXPECT_EQ(back.GetFromMaturity(nChanges), 7.0f);
        EXPECT_EQ(back.GetOffset(nChanges), 1.5f);
        EXPECT_EQ(Written(back), bytes);
    }
    // A count of more changes than the list holds: the changes after the
    // last good one are {-99, 0}.
    std::string more = bytes;
    const auto tag = more.find("WhatIfSettings_Change");
    ASSERT_NE(tag, std::string::npos);
    const std::size_t countPos = tag - 2 - 4;
    std::uint32_t n = 0;
    std::memcpy(&n, more.data() + countPos, 4);
    ASSERT_EQ(n, static_cast<std::uint32_t>(nChanges));
    n += 5;
    std::memcpy(more.data() + countPos, &n, 4);
    NoEndBuffer buffer(more);
    std::istream is(&buffer);
    WS back;
    ASSERT_TRUE(Read(is, back));
    ASSERT_EQ(back.SizeChanges(), nChanges + 5);
    EXPECT_EQ(back.GetOffset(nChanges), 1.5f);
    EXPECT_EQ(back.GetFromMaturity(nChanges + 1), -99.0f);
    EXPECT_EQ(back.GetOffset(nChanges + 5), 0.0f);
}
