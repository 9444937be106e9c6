#include <gtest/gtest.h>

#include "NumericsFixture.h"
#include "nc/mat/MatOpResultProxy.h"

using namespace numerics_test;

TEST(MatOpResultProxy, NullResultThrowsAndChangesNothing)
{
    const NCDataMatrix<float> x(2, 2, 1.0f);
    using P = NCMatOpResultProxy<float, NCDataMatrix<float>>;
    EXPECT_THROW(P(x, nullptr), NCError);
    try {
        P(x, nullptr);
    } catch (const NCError& e) {
        EXPECT_EQ(e.GetLevel(), NCError::Level2);
        EXPECT_EQ(e.GetInvariantText(), "Internal error in NCMatOpResultProxy:\npResult can not be NULL");
    }
}

TEST(MatOpResultProxy, WritesIntoTheBoundObject)
{
    NCDataMatrix<float> x(2, 2, 2.0f);
    x(1, 2, -99.0f);
    const NCDataMatrix<float> shared = x;
    NCDataMatrix<float> y(2, 2, 0.5f);
    NCDataMatrix<float> r(2, 2, 0.0f);
    const NCDataMatrix<float> d = NCMatOpResultProxy<float, NCDataMatrix<float>>(x, &r) - y;
    EXPECT_EQ(r[1][1], 1.5f);
    EXPECT_EQ(d[1][1], 1.5f);
    EXPECT_TRUE(CountsAgree(r));

    // In place: the operand bound as its own result; a copy sharing its
    // storage keeps the old values.
    NCDataVector<float> v(2, 3.0f);
    NCMatOpResultProxy<float, NCDataMatrix<float>>(x, &x).DotMultiplyVector(v);
    EXPECT_EQ(x[2][1], 6.0f);
    EXPECT_EQ(x[1][2], -99.0f);
    EXPECT_EQ(shared[2][1], 2.0f);

    // Other := X - Other.
    NCMatOpResultProxy<float, NCDataMatrix<float>>(shared, &y) - y;
    EXPECT_EQ(y[1][1], 1.5f);
    EXPECT_EQ(y[1][2], -99.0f);
    EXPECT_TRUE(CountsAgree(y));

    NCDataVector<float> p(2, 0.0f);
    const NCDataVector<float> q = NCMatOpResultProxy<float, NCDataVector<float>>(shared, &p) * v;
    EXPECT_EQ(p[2], 12.0f);
    EXPECT_EQ(q[1], 6.0f);
}
