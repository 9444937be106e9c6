#include <cmath>
#include <limits>
#include <sstream>

#include <gtest/gtest.h>

#include "CoresTestUtil.h"
#include "nc/mat/transform.h"

using namespace CoresTest;

namespace
{
constexpr float M = -99.0f;

TransformStruct Make(TransformE::Transform type, float c1, float c2, float c3 = -99.0f)
{
    TransformStruct t;
    t.meType = type;
    t.mfConstants[1] = c1;
    t.mfConstants[2] = c2;
    t.mfConstants[3] = c3;
    return t;
}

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
    const float inf = std::numeric_limits<float>::infinity();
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
        {"power back overflow", Make(T::Power, 1, 0, 0.5f), false, 1e30f, E::NoError, inf},
        {"linear", Make(T::Linear, 2, -3), true, 4, E::NoError, 5},
        {"linear back C1 0", Make(T::Linear, 0, 1), false, 4, E::ValueFailed, 4},
        {"log back C1 0", Make(T::Log, 0, 1), false, 1, E::ValueFailed, M},
        {"exp overflow", Make(T::Exponential, 1, 0), true, 1000, E::ValueFailed, M},
        {"none", Make(T::None, 5, 5), true, 7, E::NoError, 7},
    };
    for (const auto& c : cases) {
        float v = c.in;
        const auto code = c.forward ? c.t.TransformValue(&v) : c.t.BackTransformValue(&v);
        EXPECT_EQ(code, c.code) << c.name;
        if (std::isinf(c.out)) {
            EXPECT_EQ(v, c.out) << c.name;
        } else {
            EXPECT_NEAR(v, c.out, std::fabs(c.out) * 1e-6 + 1e-7) << c.name;
        }
    }
    // the missing value passes unchanged in both directions for every type
    for (int type = 1; type <= 7; ++type) {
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

    FMat W = CoresTest::Make({{1, 2}});
    EXPECT_THROW(list.TransformMatrix(W), NCTransformError);
    EXPECT_EQ(W[1][1], 1.0f);
    FMat empty;
    EXPECT_THROW(NCTransform().TransformMatrix(empty), NCTransformError);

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
    for (int n : {100, 150}) {
        NCTransformErrors errors;
        for (int i = 1; i <= n; ++i)
            errors.mErrors.push_back({i, 2, NCTransformError::ValueFailed, i % 2 == 0});
        const auto msgs = errors.GetErrorMessage();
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
    other[2 + 3] = 3; // version 3
    NCTransform refused;
    std::stringstream bad(other);
    EXPECT_FALSE(refused.UStreamableStartRead(bad));

    // legacy raw layout, and a count that the stream cannot hold
    std::stringstream raw;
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
    const std::int32_t big = 100000000;
    huge.write(reinterpret_cast<const char*>(&big), 4);
    EXPECT_FALSE(NCTransform().ReadTransforms(huge));
}
} // namespace
