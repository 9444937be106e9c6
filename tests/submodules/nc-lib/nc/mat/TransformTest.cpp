/*
 * Checks the column transforms at three levels: a single value through TransformStruct, a matrix
 * column by column through NCTransform, and the stored forms in streams and configuration
 * sections. A TransformStruct holds a type and four constants, and an NCTransform holds one such
 * struct for each matrix column, counted from 1, with an extra entry 0 in front. Values are
 * changed in place, so the tests look at both the returned error and what the cell holds
 * afterwards. Failures reach the caller as a code, an exception or a list of errors, depending on
 * the call.
 */
#include <cmath>
#include <limits>
#include <sstream>

#include <gtest/gtest.h>

#include "CoresTestUtil.h"
#include "nc/mat/transform.h"
#include "utl/IniSection.h"

namespace kr_test_TransformTest
{

using namespace CoresTest;

namespace
{
// The missing value; a failed cell is normally set to it too.
constexpr float M = -99.0f;

// Constant 0 is not set here, so tests that need it assign it afterwards. This function hides the
// matrix builder of the same name, which is why matrices are built with the qualified
// CoresTest::Make.
TransformStruct Make(TransformE::Transform type, float c1, float c2, float c3 = -99.0f)
{
    TransformStruct t;
    t.meType = type;
    t.mfConstants[1] = c1;
    t.mfConstants[2] = c2;
    t.mfConstants[3] = c3;
    return t;
}

// The expected value applies to failures as well, since the call may overwrite its input even when
// it returns an error.
struct ValueCase
{
    const char* name;
    TransformStruct t;
    bool forward;
    float in;
    NCTransformError::Error code;
    float out;
};

TEST(TransformStructTest, ValueTransformsBothWays)
{
    using E = NCTransformError;
    using T = TransformE;
    // Logit uses constants 1 and 2 as lower and upper limit: 0.5 gives 10log((0 - 0.5)/(0.5 - 1))
    // = 10log(1) = 0, while 1 divides by zero and 2 gives a negative ratio. Power with exponent
    // 0.5 is undone by squaring, so 1e30 becomes 1e60, beyond a float, but 1e18 gives 1e36 and
    // fits. A linear back-transform with factor 0 is the exception among the failures: it leaves
    // the value 4 in place instead of storing -99.
    const ValueCase cases[] = {
        {"log 100", Make(T::Log, 1, 0), true, 100, E::NoError, 2},
        {"log 0", Make(T::Log, 1, 0), true, 0, E::ValueFailed, M},
        {"log -5", Make(T::Log, 1, 0), true, -5, E::ValueFailed, M},
        {"log back 2", Make(T::Log, 1, 0), false, 2, E::NoError, 100},
        {"neglog 0.01", Make(T::NegLog, 1, 0), true, 0.01f, E::NoError, 2},
        {"neglog back 2", Make(T::NegLog, 1, 0), false, 2, E::NoError, 0.01f},
        {"logit 0.5", Make(T::Logit, 0, 1), true, 0.5f, E::NoError, 0},
        {"logit 1", Make(T::Logit, 0, 1), true, 1, E::ValueFailed, M},
        {"logit 2", Make(T::Logit, 0, 1), true, 2, E::ValueFailed, M},
        {"logit back 0", Make(T::Logit, 0, 1), false, 0, E::NoError, 0.5f},
        {"exp -1000", Make(T::Exponential, 1, 0), true, -1000, E::NoError, 0},
        {"exp back 0", Make(T::Exponential, 1, 0), false, 0, E::ValueFailed, M},
        {"exp back -1", Make(T::Exponential, 1, 0), false, -1, E::ValueFailed, M},
        {"power 3", Make(T::Power, 1, 0, 2), true, 3, E::NoError, 9},
        {"power back 9", Make(T::Power, 1, 0, 2), false, 9, E::NoError, 3},
        // back-transforms beyond the float range fail instead of storing an infinity
        {"power back overflow", Make(T::Power, 1, 0, 0.5f), false, 1e30f, E::ValueFailed, M},
        {"linear back overflow", Make(T::Linear, 1e-10f, 0), false, 1e30f, E::ValueFailed, M},
        {"linear back negative overflow", Make(T::Linear, -1e-10f, 0), false, 1e30f, E::ValueFailed, M},
        {"power back large but finite", Make(T::Power, 1, 0, 0.5f), false, 1e18f, E::NoError, 1e36f},
        {"linear", Make(T::Linear, 2, -3), true, 4, E::NoError, 5},
        // and so do forward results: a product beyond the float range is no float
        {"linear overflow", Make(T::Linear, 1e30f, 0), true, 1e10f, E::ValueFailed, M},
        {"linear negative overflow", Make(T::Linear, 1e30f, 0), true, -1e10f, E::ValueFailed, M},
        {"linear large but finite", Make(T::Linear, 1e30f, 0), true, 2, E::NoError, 2e30f},
        {"linear back C1 0", Make(T::Linear, 0, 1), false, 4, E::ValueFailed, 4},
        {"log back C1 0", Make(T::Log, 0, 1), false, 1, E::ValueFailed, M},
        {"exp overflow", Make(T::Exponential, 1, 0), true, 1000, E::ValueFailed, M},
        {"none", Make(T::None, 5, 5), true, 7, E::NoError, 7},
    };
    for (const auto& c : cases) {
        float v = c.in;
        const auto code = c.forward ? c.t.TransformValue(&v) : c.t.BackTransformValue(&v);
        EXPECT_EQ(code, c.code) << c.name;
        EXPECT_TRUE(std::isfinite(v)) << c.name;
        // The relative part suits results up to 1e36, and the absolute part of 1e-7 keeps the
        // tolerance above zero when 0 is expected.
        EXPECT_NEAR(v, c.out, std::fabs(c.out) * 1e-6 + 1e-7) << c.name;
    }
    // the missing value passes unchanged in both directions for every type
    for (int type = 1; type <= 7; ++type) {
        // With zero constants a linear back-transform would normally fail, so the missing value
        // has to be recognised before the constants are looked at.
        const TransformStruct t = Make(static_cast<T::Transform>(type), 0, 0, 0);
        float v = M;
        EXPECT_EQ(t.TransformValue(&v), E::NoError);
        EXPECT_EQ(v, M);
        EXPECT_EQ(t.BackTransformValue(&v), E::NoError);
        EXPECT_EQ(v, M);
    }
}

TEST(NCTransformTest, MatrixTransformStopsAtTheFirstFailingColumn)
{
    NCTransform list(3);
    for (int j = 1; j <= 3; ++j)
        list[j] = Make(TransformE::Log, 1, 0);
    // The columns are handled one after the other. Column 1 becomes 1 and 2, column 2 fails at the
    // -1 in row 2 after its 100 has become 2, and column 3 is never reached. Work done row by row
    // would have turned the 1000 into 3.
    FMat X = CoresTest::Make({{10, 100, 1000}, {100, -1, 10}});
    try {
        list.TransformMatrix(X);
        FAIL() << "no error";
    } catch (const NCTransformError& e) {
        EXPECT_EQ(e.GetRow(), 2);
        EXPECT_EQ(e.GetColumn(), 2);
        EXPECT_EQ(e.GetKind(), NCTransformError::ValueFailed);
        EXPECT_EQ(e.GetInvariantText(), "Value could not be transformed.");
    }
    ExpectMatrixNear(X, CoresTest::Make({{1, 2, 1000}, {2, M, 10}}), 1e-6, "partly transformed");

    // Two columns do not fit three transforms. The size is checked before a cell is touched,
    // otherwise the 1 would have become 10log(1) = 0. An empty matrix with an empty list is
    // refused too.
    FMat W = CoresTest::Make({{1, 2}});
    EXPECT_THROW(list.TransformMatrix(W), NCTransformError);
    EXPECT_EQ(W[1][1], 1.0f);
    FMat empty;
    EXPECT_THROW(NCTransform().TransformMatrix(empty), NCTransformError);

    // This variant goes on after a failing column and returns the errors in column order. A wrong
    // size is reported through the same list instead of being thrown.
    FMat Y = CoresTest::Make({{-1, 10, -5}, {10, 10, 10}});
    const auto pErrors = list.TransformMatrixNoBreak(Y);
    ASSERT_TRUE(pErrors);
    ASSERT_EQ(pErrors->mErrors.size(), 2u);
    EXPECT_EQ(pErrors->mErrors[0].miColumn, 1);
    EXPECT_EQ(pErrors->mErrors[1].miColumn, 3);
    const auto pSize = list.TransformMatrixNoBreak(W);
    ASSERT_TRUE(pSize);
    EXPECT_EQ(pSize->mErrors[0].meKind, NCTransformError::WrongSize);
}

TEST(NCTransformTest, ErrorMessagesListAtMostHundredFailures)
{
    // The counts lie on and above the limit, so the closing line is checked both for its absence
    // and for its text.
    for (int n : {100, 150}) {
        NCTransformErrors errors;
        // The last field tells the direction. It is false for odd rows, so the first failure
        // listed is a back-transform.
        for (int i = 1; i <= n; ++i)
            errors.mErrors.push_back({i, 2, NCTransformError::ValueFailed, i % 2 == 0});
        const auto msgs = errors.GetErrorMessage();
        // Two messages come first, then three for each of at most 100 failures, then one for the
        // rest: 302 messages for 100 failures and 303 for 150.
        ASSERT_EQ(msgs.size(), static_cast<size_t>(2 + 300 + (n > 100 ? 1 : 0)));
        const std::locale loc = std::locale::classic();
        EXPECT_EQ(msgs[2].ToString(loc), "row:1, column:2 ");
        EXPECT_EQ(msgs[3].ToString(loc), "Value could not be back-transformed.");
        if (n > 100) {
            EXPECT_EQ(msgs.back().ToString(loc), "\n(50 more errors)\n");
        }
    }
}

TEST(TransformStructTest, FormulaText)
{
    using T = TransformE;
    // The text is simplified: a factor of 1 and a constant of 0 are dropped, and a negative
    // constant becomes a subtraction. If nothing with x is left the base is written as 0, and an
    // exponent of 0 reduces the whole formula to 1. The argument true selects HTML superscripts.
    EXPECT_EQ(Make(T::Linear, 2, -3).ToString(false), "2*x - 3");
    EXPECT_EQ(Make(T::Log, 2, -3).ToString(false), "10log(2*x - 3)");
    EXPECT_EQ(Make(T::Exponential, 1, 0).ToString(false), "e^x");
    EXPECT_EQ(Make(T::Exponential, 1, 0).ToString(true), "e<sup>x</sup>");
    EXPECT_EQ(Make(T::Power, 0.5f, 1.25f, 3).ToString(false), "(0.5*x + 1.25)^3");
    EXPECT_EQ(Make(T::Power, 0, 0, 2).ToString(false), "0^2");
    EXPECT_EQ(Make(T::Power, 0, 0, 2).ToString(true), "(0)<sup>2</sup>");
    EXPECT_EQ(Make(T::Power, 1, 0, 0).ToString(false), "1");
    EXPECT_EQ(Make(T::None, 1, 0).ToString(false), "");
    EXPECT_EQ(Make(T::Logit, 0, 1).ToString(false), "10log((0 - x)/(x - 1))");
    EXPECT_EQ(TransformE::GetTransformName(T::NegLog), "NegLog");
}

TEST(NCTransformTest, SizesCopiesRemovalAndStreams)
{
    // A list made with size 0 still stores entry 0, while a default list stores nothing; Size
    // gives 0 for both.
    EXPECT_EQ(NCTransform(0).Size(), 0);
    EXPECT_EQ(NCTransform(0).mTransforms.size(), 1u);
    EXPECT_EQ(NCTransform().mTransforms.size(), 0u);
    NCTransform list(4);
    for (int j = 1; j <= 4; ++j)
        list[j] = Make(TransformE::Power, static_cast<float>(j), 0, 2);
    list[0] = Make(TransformE::Log, 9, 9);
    NCTransform copy(list);
    EXPECT_EQ(copy[0].meType, TransformE::None); // entry 0 is not copied
    EXPECT_EQ(copy[3].mfConstants[1], 3.0f);
    // Both positions refer to the list before the removal, so entries 2 and 4 remain. Removing 1
    // first and then the new third entry would wrongly leave 2 and 3.
    NCIntVector drop(2, 0);
    drop(1) = 1;
    drop(2) = 3;
    copy.Remove(drop);
    ASSERT_EQ(copy.Size(), 2);
    EXPECT_EQ(copy[1].mfConstants[1], 2.0f);
    EXPECT_EQ(copy[2].mfConstants[1], 4.0f);

    std::stringstream ss;
    ss << static_cast<const UStreamBase&>(list);
    NCTransform back;
    std::stringstream in(ss.str());
    in >> static_cast<UStreamBase&>(back);
    ASSERT_TRUE(in.good());
    ASSERT_EQ(back.Size(), 4);
    EXPECT_EQ(back[4].meType, TransformE::Power);
    EXPECT_EQ(back[4].mfConstants[1], 4.0f);
    EXPECT_EQ(back[4].mfConstants[3], 2.0f);
    std::string other = ss.str();
    // Offset 5 is where the record keeps its version.
    other[2 + 3] = 3; // version 3
    NCTransform refused;
    std::stringstream bad(other);
    EXPECT_FALSE(refused.UStreamableStartRead(bad));

    // legacy raw layout, and a count that the stream cannot hold
    std::stringstream raw;
    // The legacy layout has no name or version in front: a 4-byte count, then for each entry a
    // 4-byte type and four floats, here 24 bytes in total. Type 3 is Log.
    const std::int32_t n = 1, type = 3;
    const float c[4] = {0, 2, 1, 0};
    raw.write(reinterpret_cast<const char*>(&n), 4);
    raw.write(reinterpret_cast<const char*>(&type), 4);
    raw.write(reinterpret_cast<const char*>(c), 16);
    NCTransform legacy;
    EXPECT_TRUE(legacy.ReadTransforms(raw));
    EXPECT_EQ(legacy.Size(), 1);
    EXPECT_EQ(legacy[1].meType, TransformE::Log);
    std::stringstream huge;
    // At 20 bytes an entry this count asks for 2 GB, yet the stream ends right behind it. The read
    // must return false rather than size the list first.
    const std::int32_t big = 100000000;
    huge.write(reinterpret_cast<const char*>(&big), 4);
    EXPECT_FALSE(NCTransform().ReadTransforms(huge));
}
// A cell whose back-transform leaves the float range is a listed failure and
// holds -99; its neighbours are back-transformed.
TEST(TransformStructTest, OverflowingBackTransformIsAFailedCell)
{
    // The inverse of exponent 0.5 is the square: 2 gives 4, and 1e30 gives 1e60, which no float
    // holds. The third cell is missing from the start and is passed over, so it is not an error,
    // but it does count among the two missing values at the end.
    FMat X = CoresTest::Make({{2}, {1e30f}, {M}});
    TransformStruct power = Make(TransformE::Power, 1, 0, 0.5f);
    const auto pErrors = power.BackTransformColumn(X, 1);
    ASSERT_TRUE(pErrors);
    ASSERT_EQ(pErrors->mErrors.size(), 1u);
    EXPECT_EQ(pErrors->mErrors[0].miRow, 2);
    EXPECT_FALSE(pErrors->mErrors[0].mbForward);
    EXPECT_NEAR(X[1][1], 4.0f, 1e-6);
    EXPECT_EQ(X[2][1], M);
    EXPECT_EQ(X[3][1], M);
    EXPECT_EQ(X.GetNumMisVal(), 2);
}

// Save and Load through a configuration section; keys that are missing, do
// not parse or name no transform leave the members as they were.
TEST(TransformStructTest, ConfigurationKeysRoundTripAndBadValuesAreIgnored)
{
    // The section starts with nothing but its header, so the keys read below must come from Save.
    std::istringstream empty("[T]\n");
    IniFileSection section(empty, "T");
    TransformStruct t = Make(TransformE::Logit, 0.25f, 1.5f, 3);
    // Constant 0 is given a value of its own because the four constants are saved in index order,
    // starting with it.
    t.mfConstants[0] = -2;
    t.Save(&section);
    std::string text;
    ASSERT_TRUE(section.ReadKey("TransformType", text));
    EXPECT_EQ(text, "5");
    ASSERT_TRUE(section.ReadKey("Constants", text));
    EXPECT_EQ(text, "-2;0.25;1.5;3");
    TransformStruct back;
    back.Load(&section);
    EXPECT_EQ(back.meType, TransformE::Logit);
    for (int i = 0; i < 4; ++i)
        EXPECT_EQ(back.mfConstants[i], t.mfConstants[i]) << i;

    struct Case
    {
        const char* type;
        const char* constants;
        TransformE::Transform expectedType;
        float expected[4];
    };
    // Constants are taken from the left until one does not parse, so in "x;2" the 2 is not used
    // either. Type and constants are judged separately: a refused type does not stop valid
    // constants from being stored.
    const Case cases[] = {
        {"9", "1;2;3;4", TransformE::Power, {1, 2, 3, 4}}, // unknown type code kept out
        {"0", "1;2", TransformE::Power, {1, 2, 7, 7}},     // fewer constants: leading ones set
        {"-3", "x;2", TransformE::Power, {7, 7, 7, 7}},    // nothing parses
        {"3", "5;6;7;8;9", TransformE::Log, {5, 6, 7, 8}}, // a fifth number is ignored
        {"seven", "abc", TransformE::Power, {7, 7, 7, 7}},
    };
    for (const Case& c : cases) {
        std::istringstream in(std::string("[T]\nTransformType=") + c.type + "\nConstants=" + c.constants + "\n");
        IniFileSection s(in, "T");
        // Power and the sevens occur in none of the inputs as a valid type or as one of the first
        // four constants that replace them, except in the row with 5 to 8, so a kept member can be
        // told from an overwritten one.
        TransformStruct target = Make(TransformE::Power, 7, 7, 7);
        target.mfConstants[0] = 7;
        target.Load(&s);
        EXPECT_EQ(target.meType, c.expectedType) << c.type;
        for (int i = 0; i < 4; ++i)
            EXPECT_EQ(target.mfConstants[i], c.expected[i]) << c.type << " constant " << i;
    }
}

// "TS" and "NCT" records round trip; a stored type code that names no
// transform makes the record unreadable instead of reaching the name table
// or the value operations.
TEST(NCTransformTest, StreamsCheckStoredTypeCodes)
{
    TransformStruct t = Make(TransformE::NegLog, 2, -1);
    t.mfConstants[0] = 0.5f;
    std::stringstream ss;
    ss << static_cast<const UStreamBase&>(t);
    TransformStruct back;
    std::stringstream in(ss.str());
    in >> static_cast<UStreamBase&>(back);
    ASSERT_TRUE(in.good());
    EXPECT_EQ(back.meType, TransformE::NegLog);
    EXPECT_EQ(back.mfConstants[0], 0.5f);
    EXPECT_EQ(back.mfConstants[2], -1.0f);

    // The valid codes run from 1 to 7, so 0 and 8 test both borders and 300 a value far outside.
    for (int code : {0, 8, 300}) {
        NCTransform list(2);
        list[1] = Make(TransformE::Log, 1, 0);
        // The bad code sits in the second entry, behind a valid one, so checking the first entry
        // alone would not be enough.
        list[2].meType = static_cast<TransformE::Transform>(code);
        std::stringstream out;
        out << static_cast<const UStreamBase&>(list);
        // The list starts with five entries to show that a refused record clears it completely,
        // entry 0 included. ReadTransforms below behaves differently and keeps the old list.
        NCTransform read(5);
        std::stringstream bad(out.str());
        EXPECT_FALSE(read.UStreamableStartRead(bad)) << code;
        EXPECT_EQ(read.mTransforms.size(), 0u) << code;

        std::stringstream raw;
        const std::int32_t n = 1, type = code;
        const float c[4] = {0, 1, 0, 0};
        raw.write(reinterpret_cast<const char*>(&n), 4);
        raw.write(reinterpret_cast<const char*>(&type), 4);
        raw.write(reinterpret_cast<const char*>(c), 16);
        NCTransform kept(2);
        kept[2] = Make(TransformE::Exponential, 3, 4);
        EXPECT_FALSE(kept.ReadTransforms(raw)) << code;
        ASSERT_EQ(kept.Size(), 2) << code; // a failed read leaves the list as it was
        EXPECT_EQ(kept[2].meType, TransformE::Exponential) << code;
        // Entry 1 was never assigned, so it must still hold the -99 that a new struct starts with.
        EXPECT_EQ(kept[1].mfConstants[1], -99.0f) << code;
    }

    // an entry count larger than the record can hold is refused before the
    // list is sized
    NCTransform list(40);
    std::stringstream out;
    out << static_cast<const UStreamBase&>(list);
    std::string bytes = out.str();
    // The stored count includes entry 0: 40 transforms give 41, which is 0x29, written lowest byte
    // first. The explicit length keeps the zero bytes in the search string.
    const std::string counted("\x29\x00\x00\x00", 4);
    const size_t pos = bytes.find(counted);
    ASSERT_NE(pos, std::string::npos);
    bytes.replace(pos, 4, std::string("\xff\xff\xff\x7f", 4));
    NCTransform read;
    std::stringstream bad(bytes);
    EXPECT_FALSE(read.UStreamableStartRead(bad));
    EXPECT_EQ(read.Size(), 0);
}
} // namespace
} // namespace kr_test_TransformTest
