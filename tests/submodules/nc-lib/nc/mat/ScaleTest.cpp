/*
 * Fits per-column centres and factors on small matrices and compares the scaled values, error
 * details and stored records with results worked out by hand. Each test builds its scale through
 * ScaleOf, fits it with ScaleWithNewModel, and then applies, edits, streams or refits it. A fit
 * writes both the model and the matrix passed in, so tests copy whatever they compare later. The
 * failure tests rely on a refused call leaving matrix and model alone.
 */
#include <sstream>
#include <string>

#include <gtest/gtest.h>

#include "CoresTestUtil.h"
#include "nc/mat/scale.h"

namespace kr_test_ScaleTest
{

using namespace CoresTest;

namespace
{
// Marks a missing matrix value, and also a centre or factor that a variable does not have.
constexpr float M = -99.0f;

NCScale ScaleOf(std::initializer_list<NCScale::Scaling> types)
{
    NCScale s(static_cast<int>(types.size()));
    // Variables count from 1, so the first listed type belongs to column 1.
    int k = 1;
    for (auto t : types)
        s.SetType(k++, t);
    return s;
}

TEST(NCScaleTest, FitsAndAppliesEachType)
{
    // columns: unit variance 1,2,3; Pareto 0,4,8; centre with a missing value; none
    FMat X = Make({{1, 0, 5, 7}, {2, 4, M, 8}, {3, 8, 7, 9}});
    NCScale s = ScaleOf({NCScale::UnitVariance, NCScale::Pareto, NCScale::Center, NCScale::None});
    s.ScaleWithNewModel(X);
    EXPECT_FLOAT_EQ(s.GetCentres()[1], 2);
    // The variance divides by n - 1: for 1, 2, 3 it is 2 / 2 = 1, where dividing by n would give 2
    // / 3.
    EXPECT_FLOAT_EQ(s.GetFactors()[1], 1);
    EXPECT_FLOAT_EQ(s.GetCentres()[2], 4);
    // Pareto's factor is one over the root of the standard deviation: 0, 4, 8 has variance 32 / 2
    // = 16, deviation 4, factor 1 / 2.
    EXPECT_FLOAT_EQ(s.GetFactors()[2], 0.5f);
    EXPECT_FLOAT_EQ(s.GetCentres()[3], 6);
    EXPECT_EQ(s.GetFactors()[3], M);
    EXPECT_EQ(s.GetCentres()[4], M);
    EXPECT_EQ(s.GetFactors()[4], M);
    ExpectMatrixNear(X, Make({{-1, -2, -1, 7}, {0, 0, M, 8}, {1, 2, 1, 9}}), 1e-6, "scaled");
    // The missing cell is neither shifted nor scaled, and the matrix's own count still includes
    // it.
    EXPECT_EQ(X.GetNumMisVal(), 1);

    // New rows use the fitted numbers, not their own means: 8 in column 2 becomes (8 - 4) * 0.5 =
    // 2.
    FMat Z = Make({{4, 8, 6, 1}, {M, 4, 7, 2}});
    s.ScaleWithCurrentModel(Z);
    ExpectMatrixNear(Z, Make({{2, 2, 0, 1}, {M, 0, 1, 2}}), 1e-6, "applied");
}

TEST(NCScaleTest, FailuresNameTheVariable)
{
    struct Case
    {
        const char* name;
        FMat X;
        NCScale::Scaling type;
        // Expected error kind: 2 for fewer than two present values, 3 for a spread of zero or as
        // small as 1e-36, 4 for values whose squares, near 9e74, exceed float's range.
        int kind;
    } cases[] = {
        {"one value", Make({{1, M}, {2, 5}, {3, M}}), NCScale::UnitVariance, 2},
        {"one value Pareto", Make({{1, M}, {2, 5}, {3, M}}), NCScale::Pareto, 2},
        {"constant", Make({{1, 5}, {2, 5}, {3, 5}}), NCScale::UnitVariance, 3},
        {"tiny spread", Make({{1, 0}, {2, 1e-36f}, {3, -1e-36f}}), NCScale::UnitVariance, 3},
        {"huge values", Make({{1, 3e37f}, {2, -3e37f}, {3, 0}}), NCScale::UnitVariance, 4},
    };
    for (auto& c : cases) {
        // Column 1 can be centred without trouble, so a scaling that wrote column by column would
        // show up as a changed column 1.
        NCScale s = ScaleOf({NCScale::Center, c.type});
        const FMat before = c.X;
        try {
            s.ScaleWithNewModel(c.X);
            ADD_FAILURE() << c.name << ": no error";
        } catch (const NCScaleError& e) {
            // a failed scaling leaves the matrix as it was, not centred
            ExpectMatrixNear(c.X, before, 0, c.name);
            EXPECT_EQ(c.X.GetNumMisVal(), before.GetNumMisVal()) << c.name;
            // Column 1 had a valid mean of 2, yet no part of a failed first fit is stored.
            EXPECT_EQ(s.GetCentres()[1], M) << c.name;
            EXPECT_EQ(e.GetColumn(), 2) << c.name;
            EXPECT_EQ(e.GetKind(), c.kind) << c.name;
            EXPECT_EQ(e.GetLevel(), NCError::Level2) << c.name;
            // The clone belongs to the caller, so the unique_ptr deletes it.
            std::unique_ptr<NCScaleError> copy(e.Clone());
            EXPECT_EQ(copy->GetKind(), c.kind);
            EXPECT_EQ(copy->GetInvariantText(), e.GetInvariantText());
        }
    }
    // "Center" on a single value or an all-missing column is no failure.
    FMat X = Make({{1, M, M}, {2, 5, M}});
    NCScale s = ScaleOf({NCScale::None, NCScale::Center, NCScale::Center});
    s.ScaleWithNewModel(X);
    // The single value 5 is its own mean, and 5 - 5 gives 0.
    EXPECT_EQ(X[2][2], 0.0f);
    EXPECT_EQ(s.GetCentres()[3], M);
    EXPECT_EQ(X.GetNumColMisVal(3), 2);
}

TEST(NCScaleTest, WrongColumnCountChangesNothing)
{
    NCScale s = ScaleOf({NCScale::Center, NCScale::Center});
    FMat fit = Make({{1, 2}, {3, 4}});
    s.ScaleWithNewModel(fit);
    FMat wide = Make({{1, 2, 3}});
    const FMat before = wide;
    // Both values of the flag must refuse the three-column matrix.
    for (bool bNew : {false, true}) {
        try {
            s.ScaleMatrix(wide, bNew);
            ADD_FAILURE() << "no error";
        } catch (const NCScaleError& e) {
            EXPECT_EQ(e.GetKind(), NCScaleError::WrongColumnCount);
            // Column 0 means that the error concerns the whole matrix; variables start at 1.
            EXPECT_EQ(e.GetColumn(), 0);
            EXPECT_EQ(e.GetInvariantText(), "Could not scale matrix. The matrix has the wrong number of columns.");
        }
        ExpectMatrixNear(wide, before, 0, "unchanged");
    }
    // The mean of 1 and 3 from the earlier fit survives both refusals.
    EXPECT_FLOAT_EQ(s.GetCentres()[1], 2);
}

TEST(NCScaleTest, TypesSizesAndRemoval)
{
    NCScale s = ScaleOf({NCScale::UnitVariance, NCScale::UnitVariance, NCScale::UnitVariance});
    // The second member tells whether all variables share one type; a scale without variables
    // reports None and true.
    EXPECT_EQ(NCScale::GetScaleType(s), std::make_pair(NCScale::UnitVariance, true));
    EXPECT_EQ(NCScale::GetScaleType(NCScale()), std::make_pair(NCScale::None, true));
    FMat X = Make({{1, 2, 3}, {2, 4, 9}, {3, 9, 1}});
    s.ScaleWithNewModel(X);
    const float f1 = s.GetFactors()[1];
    s.SetType(1, NCScale::UnitVariance); // same type keeps the fit
    EXPECT_EQ(s.GetFactors()[1], f1);
    s.SetType(2, NCScale::Center); // another type discards it
    EXPECT_EQ(s.GetFactors()[2], M);
    EXPECT_EQ(s.GetCentres()[2], M);
    EXPECT_EQ(NCScale::GetScaleType(s), std::make_pair(NCScale::UnitVariance, false));

    // Kept to follow variable 3 as it moves to index 2 and then 1 through the removals below.
    const float c3 = s.GetCentres()[3];
    NCIntVector drop(1, 2);
    s.Remove(drop);
    EXPECT_EQ(s.GetCount(), 2);
    EXPECT_EQ(s.GetType(2), NCScale::UnitVariance);
    EXPECT_EQ(s.GetCentres()[2], c3);
    s.RemoveValues(1, 1);
    EXPECT_EQ(s.GetCount(), 1);
    EXPECT_EQ(s.GetCentres()[1], c3);
    // A removal of zero variables is accepted and changes nothing.
    s.RemoveValues(1, 0);
    EXPECT_EQ(s.GetCount(), 1);

    NCScale copy(s);
    EXPECT_EQ(copy.GetCount(), 1);
    s.SetSize(1); // same size keeps the values
    EXPECT_EQ(s.GetCentres()[1], c3);
    // Another size resets the variables that remain as well: variable 1 loses its type and its
    // centre.
    s.SetSize(2);
    EXPECT_EQ(s.GetCentres()[1], M);
    EXPECT_EQ(s.GetType(1), NCScale::None);
    EXPECT_EQ(NCScale::GetScaleString(NCScale::UnitVariance), "Unit variance");
    EXPECT_EQ(NCScale::GetScaleString(NCScale::Center), "Center");
}

TEST(NCScaleTest, StreamRoundTripAndOtherVersionsRefused)
{
    NCScale s = ScaleOf({NCScale::Pareto, NCScale::None, NCScale::Center});
    FMat X = Make({{1, 2, 3}, {2, 4, 9}, {3, 9, 1}});
    s.ScaleWithNewModel(X);
    std::stringstream ss;
    ss << static_cast<const UStreamBase&>(s);
    const std::string bytes = ss.str();
    // The tag fills bytes 2 to 4, which puts the version in byte 5, the one overwritten below.
    ASSERT_EQ(bytes.substr(2, 3), "NCS");
    NCScale back;
    std::stringstream in(bytes);
    in >> static_cast<UStreamBase&>(back);
    // The stream is still good, so reading did not run past the record's end.
    ASSERT_TRUE(in.good());
    EXPECT_EQ(back.GetCount(), 3);
    EXPECT_EQ(back.GetType(1), NCScale::Pareto);
    EXPECT_EQ(back.GetType(3), NCScale::Center);
    EXPECT_EQ(back.GetFactors()[1], s.GetFactors()[1]);
    EXPECT_EQ(back.GetCentres()[3], s.GetCentres()[3]);
    for (char version : {'\x01', '\x03'}) {
        std::string other = bytes;
        other[5] = version;
        NCScale refused;
        std::stringstream bad(other);
        EXPECT_FALSE(refused.UStreamableStartRead(bad));
    }
    NCScale truncated;
    // Without its last 6 bytes the record ends early, and the read must return false.
    std::stringstream cut(bytes.substr(0, bytes.size() - 6));
    EXPECT_FALSE(truncated.UStreamableStartRead(cut));
}
// A fitted scaling that fails on new data keeps its previous centres and
// factors, so that applying it afterwards gives the old result.
TEST(NCScaleTest, FailedRefitKeepsThePreviousModel)
{
    NCScale s = ScaleOf({NCScale::UnitVariance, NCScale::Pareto, NCScale::UnitVariance});
    FMat first = Make({{1, 0, 2}, {2, 4, 4}, {3, 8, 9}});
    s.ScaleWithNewModel(first);
    // Copies, since the refit below works on the same scale object.
    const FVec centres = s.GetCentres();
    const FVec factors = s.GetFactors();
    // Columns 1 and 2 can be fitted, with means 20 and 2, so the failure comes after usable new
    // centres exist for them.
    FMat bad = Make({{10, 1, 5}, {20, 2, 5}, {30, 3, 5}}); // column 3 is constant
    const FMat before = bad;
    EXPECT_THROW(s.ScaleWithNewModel(bad), NCScaleError);
    ExpectMatrixNear(bad, before, 0, "matrix");
    for (int k = 1; k <= 3; ++k) {
        EXPECT_EQ(s.GetCentres()[k], centres[k]) << k;
        EXPECT_EQ(s.GetFactors()[k], factors[k]) << k;
    }
    FMat z = Make({{2, 4, 4}});
    s.ScaleWithCurrentModel(z);
    // Zero only with the old centre 2; the refused data's mean of 20 would give a value far below
    // it.
    EXPECT_FLOAT_EQ(z[1][1], 0.0f);
    EXPECT_FLOAT_EQ(z[1][2], 0.0f);
}

// A stored scaling type outside 1..4 makes the record unreadable; the target
// keeps its own variables.
TEST(NCScaleTest, StreamRefusesUnknownTypeCodes)
{
    for (int code : {0, 5, -7}) {
        NCScale s = ScaleOf({NCScale::Center, NCScale::Center});
        // The cast puts the bad code in variable 2 while variable 1 stays valid, so a reader that
        // checks only the first type would accept the record.
        s.SetType(2, static_cast<NCScale::Scaling>(code));
        std::stringstream ss;
        ss << static_cast<const UStreamBase&>(s);
        // One Pareto variable differs from the record in both count and type, so a partial read
        // would be noticed.
        NCScale target = ScaleOf({NCScale::Pareto});
        std::stringstream in(ss.str());
        EXPECT_FALSE(target.UStreamableStartRead(in)) << code;
        EXPECT_EQ(target.GetCount(), 1) << code;
        EXPECT_EQ(target.GetType(1), NCScale::Pareto) << code;
    }
}
} // namespace
} // namespace kr_test_ScaleTest
