/*
 * Checks NCSparseVector: its setters, conversion to and from dense vectors, and its arithmetic. An
 * index from 1 to the length is in one of three states: stored, marked missing by writing -99, or
 * absent, which reads as 0. Make fills a vector through the setter, and the tests then follow how
 * each operation moves indexes between these states. Reading a value is often not enough for that,
 * so Has, IsMisVal, NumElements and GetMissingVector are asked as well.
 */
#include "nc/mat/SparseMatrix.h"
#include "nc/mat/SparseVector.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace kr_test_SparseVectorTest
{

namespace
{
using SV = NCSparseVector<double>;
using SVf = NCSparseVector<float>;

SV Make(int n, std::initializer_list<std::pair<int, double>> entries)
{
    // A start value of 0 stores nothing, whereas -99 marks every index missing, as the tests of
    // the constructor show.
    SV v(n, 0.0);
    for (const auto& e : entries)
        v(e.first, e.second);
    return v;
}
} // namespace

TEST(SparseVectorTest, StatesAndSetters)
{
    SV v(5, 0.0);
    EXPECT_EQ(v.size(), 5);
    EXPECT_EQ(v.NumElements(), 0);
    for (int k = 1; k <= 6; ++k) // the length plus one is still readable
        EXPECT_EQ(v[k], 0.0);
    EXPECT_THROW(v[7], PreconditionViolation);
    EXPECT_THROW(v[0], PreconditionViolation);
    EXPECT_THROW(v(6, 1.0), PreconditionViolation);

    v(2, -99.0);
    EXPECT_TRUE(v.IsMisVal(2));
    // Writing 0 over a missing mark clears the mark without storing an entry, so the index becomes
    // absent.
    v(2, 0.0);
    EXPECT_FALSE(v.IsMisVal(2));
    EXPECT_FALSE(v.Has(2));
    v(3, -99.0);
    v(3, 2.5);
    EXPECT_FALSE(v.IsMisVal(3));
    EXPECT_EQ(v[3], 2.5);

    SV m(3, -99.0);
    EXPECT_EQ(m.GetMissingVector().size(), 3u);
    EXPECT_EQ(m.NumElements(), 0);
    const NCDataVector<double> d = m.GetDataVector();
    EXPECT_EQ(d.GetNumMisVal(), 3);
    EXPECT_EQ(d[2], -99.0);

    // The fill value changes what a missing index reads, not the mark.
    m.TreatMissingAs(0.0);
    EXPECT_EQ(m[1], 0.0);
    EXPECT_TRUE(m.IsMisVal(1));
    EXPECT_EQ(m.GetDataVector()[1], 0.0);
    EXPECT_EQ(m.GetDataVector().GetNumMisVal(), 0);

    SV e = Make(4, {{2, 3.0}});
    e(4, -99.0);
    // Erasing removes a stored entry only; the missing mark at index 4 survives it.
    e.erase(4);
    EXPECT_TRUE(e.IsMisVal(4));
    e.erase(2);
    EXPECT_EQ(e[2], 0.0);
}

TEST(SparseVectorTest, DenseRoundTrip)
{
    NCDataVector<float> d(5, 0.0f);
    d(1, 1.5f);
    d(3, -99.0f);
    d(5, -2.0f);
    SV s(d);
    EXPECT_EQ(s.size(), 5);
    // The two zeros are not stored and the -99 becomes a mark, which leaves 1.5 and -2 as entries.
    EXPECT_EQ(s.NumElements(), 2);
    EXPECT_TRUE(s.IsMisVal(3));
    const NCDataVector<float> back = s.GetNCFloatVector();
    for (int k = 1; k <= 5; ++k)
        EXPECT_EQ(back[k], d[k]) << k;
    EXPECT_EQ(back.GetNumMisVal(), 1);

    // resize leaves entries beyond the new length, which the dense setter refuses.
    SV r = Make(5, {{4, 1.0}});
    r.resize(2);
    EXPECT_EQ(r.NumElements(), 1);
    EXPECT_THROW(r.GetDataVector(), PreconditionViolation);
}

TEST(SparseVectorTest, InnerProducts)
{
    const SV a = Make(3, {{1, 2}, {2, 3}});
    SV b = Make(3, {{1, 4}});
    b(2, -99.0);
    // Only index 1 counts, 2 * 4 = 8: index 2 is missing in one factor and is passed over instead
    // of multiplying by -99.
    EXPECT_EQ(a * b, 8.0);
    EXPECT_EQ(b * a, 8.0);
    EXPECT_EQ(a * Make(3, {{1, 4}, {2, 5}}), 23.0);
    EXPECT_EQ(SV(3, 0.0) * SV(3, 0.0), 0.0);
    EXPECT_EQ(a.GetSS(), 13.0);

    NCDataVector<double> d(3, 1.0);
    d(2, -99.0);
    EXPECT_EQ(a * d, 2.0);
    const SV c = Make(6, {{1, 1}, {2, 2}, {5, 3}});
    const SV o = Make(6, {{1, 10}, {5, 10}, {2, 0.5}});
    // The second argument is the last index taken: 1*10 + 2*0.5 = 11. With 0 there is no limit,
    // and index 5 adds 3*10 to make 41.
    EXPECT_EQ(c.MulRange(o, 2), 11.0);
    EXPECT_EQ(c.MulRange(o, 0), 41.0);
}

TEST(SparseVectorTest, AddSubCarryMissingMarks)
{
    SV result = Make(4, {{1, 1}, {2, 1}});
    result(3, -99.0);
    SV other = Make(4, {{1, 2}, {3, 5}, {2, 1}});
    other(4, -99.0);
    result += other;
    EXPECT_EQ(result[1], 3.0);
    EXPECT_EQ(result[2], 2.0);
    EXPECT_TRUE(result.IsMisVal(3)); // missing here stays missing
    EXPECT_TRUE(result.IsMisVal(4)); // missing in the other becomes missing

    SV x = Make(3, {{1, 2}, {2, 1}});
    const SV y = Make(3, {{1, 2}, {3, 4}});
    const SV diff = x - y;
    EXPECT_FALSE(diff.Has(1)); // 2 - 2 = 0 is not stored
    EXPECT_EQ(diff[3], -4.0);
    // Subtracts 0.5 * y in place: 2 - 1 = 1 at index 1, and the absent index 3 becomes 0 - 2 = -2.
    x.SubMul(y, 0.5);
    EXPECT_EQ(x[1], 1.0);
    EXPECT_EQ(x[3], -2.0);
    // A missing factor makes the whole vector missing, absent indexes included.
    x.SubMul(y, -99.0);
    EXPECT_EQ(x.NumElements(), 0);
    EXPECT_EQ(x.GetMissingVector().size(), 3u);
}

TEST(SparseVectorTest, ScalingKeepsEntries)
{
    SV v = Make(4, {{1, 2}, {3, 4}});
    // Scaling by 0 keeps the entries as stored zeros, unlike a subtraction that cancels.
    v *= 0.0;
    EXPECT_EQ(v.NumElements(), 2);
    EXPECT_EQ(v[1], 0.0);
    v *= -99.0;
    EXPECT_EQ(v.NumElements(), 0);
    EXPECT_EQ(v.GetMissingVector().size(), 4u);

    SV w = Make(2, {{1, 2}});
    // Division by 0 is not refused; it follows floating-point rules and gives infinity.
    w /= 0.0;
    EXPECT_TRUE(std::isinf(w[1]));
    const SV h = Make(2, {{2, 3}}) * 2.0;
    EXPECT_EQ(h[2], 6.0);
}

TEST(SparseVectorTest, ElementwiseProducts)
{
    SV v = Make(4, {{1, 2}, {2, 3}, {3, 4}});
    NCDataVector<double> d(4, 2.0);
    d(2, 0.0);
    d(4, -99.0);
    v.DotMultiplicationThis(d);
    EXPECT_EQ(v[1], 4.0);
    EXPECT_FALSE(v.Has(2));
    EXPECT_EQ(v[3], 8.0);
    EXPECT_TRUE(v.IsMisVal(4)); // a dense -99 marks even an absent index

    const SV a = Make(3, {{1, 2}, {2, 4}});
    SV b = Make(3, {{1, 3}});
    b(2, -99.0);
    const SV p = a.DotMultiplication(b);
    EXPECT_EQ(p[1], 6.0);
    EXPECT_TRUE(p.IsMisVal(2));
    // Each result is the reciprocal of the product: 1 / (2 * 1) = 0.5 and 1 / (4 * 2) = 0.125.
    const SV inv = a.DotMultiplicationInv(Make(3, {{1, 1}, {2, 2}}));
    EXPECT_EQ(inv[1], 0.5);
    EXPECT_EQ(inv[2], 0.125);

    const SV c = Make(6, {{1, 1}, {2, 2}, {5, 3}});
    const SV o(6, 2.0);
    // Up to index 2 the entries are multiplied; those beyond it are copied unchanged, so index 5
    // keeps its 3. A limit of 0 again means the full length.
    const SV r2 = c.DotMultiplicationRange(o, 2);
    EXPECT_EQ(r2[1], 2.0);
    EXPECT_EQ(r2[2], 4.0);
    EXPECT_EQ(r2[5], 3.0);
    EXPECT_EQ(c.DotMultiplicationRange(o, 0)[5], 6.0);
}

TEST(SparseVectorTest, OverlapAndSwap)
{
    EXPECT_TRUE(Make(9, {{2, 1}, {5, 1}}).Overlap(Make(9, {{5, 1}, {9, 1}})));
    // The index ranges lie apart, so no index is shared. Above, index 5 is stored in both.
    EXPECT_FALSE(Make(9, {{2, 1}, {4, 1}}).Overlap(Make(9, {{5, 1}, {9, 1}})));
    EXPECT_FALSE(SV(9, 0.0).Overlap(Make(9, {{5, 1}})));

    SV a = Make(2, {{1, 1}});
    SV b = Make(3, {{3, 7}});
    a(2, -99.0);
    b(1, -99.0);
    a.TreatMissingAs(5.0);
    // Entries, marks and length change places, but each vector's fill value stays behind. So a
    // reads its new mark at 1 as 5, while b reads its mark at 2 as -99.
    a.swap(b);
    EXPECT_EQ(a.size(), 3);
    EXPECT_EQ(a[1], 5.0); // a keeps its own fill value
    EXPECT_EQ(b[2], -99.0);
}

// Assigning a vector to itself keeps its entries, marks and length.
TEST(SparseVectorTest, SelfAssignmentKeepsEntriesAndMarks)
{
    SV v = Make(5, {{1, 2.0}, {4, -3.5}});
    v(3, -99.0);
    const SV& same = v;
    // The call goes through a reference to v itself, so clearing the target before copying would
    // lose the entries.
    v(same);
    EXPECT_EQ(v.size(), 5);
    EXPECT_EQ(v.NumElements(), 2);
    EXPECT_EQ(v[1], 2.0);
    EXPECT_EQ(v[4], -3.5);
    EXPECT_TRUE(v.IsMisVal(3));
    EXPECT_EQ(v.GetDataVector().GetNumMisVal(), 1);
}

TEST(SparseVectorTest, FloatInstanceAccumulatesInFloat)
{
    SVf a(3, 0.0f);
    a(1, 0.1f);
    a(2, 0.2f);
    // Exact equality holds only if the sum is formed in float; a sum in double, rounded at the
    // end, could differ in the last bit.
    EXPECT_EQ(a * a, 0.1f * 0.1f + 0.2f * 0.2f);
    EXPECT_EQ(a.GetNCFloatVector()[2], 0.2f);
}
} // namespace kr_test_SparseVectorTest
