/*
 * Checks integer and boolean vectors that are indexed from 1, share one buffer between copies
 * until one of them writes, and grow by a separate capacity rule. Contents are read back through a
 * helper that copies a vector into a standard one, so most checks compare whole contents. Buffer
 * pointers and capacities are checked as well, since sharing and reallocation don't show in the
 * values. Bad positions are expected to raise PreconditionViolation, while negative sizes raise
 * std::bad_array_new_length. Each test builds its own vectors, so the tests can run in any order.
 */
#include <gtest/gtest.h>

#include <new>
#include <vector>

#include "nc/mat/BoolVector.h"
#include "nc/mat/IntegralVector.h"
#include "nc/mat/ReallocationPolicy.h"
#include "utl/Precondition.h"

namespace
{
// Reads positions 1 to Size() through a const reference; starting at 0 would raise
// PreconditionViolation, and an empty vector gives an empty result.
template <typename V>
std::vector<typename V::value_type> Values(const V& v)
{
    std::vector<typename V::value_type> out;
    for (int i = 1; i <= v.Size(); ++i)
        out.push_back(v[i]);
    return out;
}
using IV = std::vector<int>;
using UV = std::vector<unsigned>;
} // namespace

TEST(ReallocationPolicy, GrowthRule)
{
    struct Case
    {
        int cur, req, expected;
    };
    // The expected values fit one rule: add the current capacity but at most 3000, with a floor of
    // 4, and take the request if it is larger. So 2999 doubles to 5998, 5000 becomes 8000, and 10
    // with a request of 100 becomes 100. A request that already fits leaves the capacity alone.
    const Case cases[] = {{0, 0, 0},   {0, 1, 4},          {0, 7, 7},          {4, 5, 8},          {10, 100, 100},
                          {10, 5, 10}, {2999, 3000, 5998}, {3000, 3001, 6000}, {5000, 5001, 8000}, {4, 4, 4}};
    for (const auto& c : cases)
        EXPECT_EQ(ReallocationPolicy::GetNewSize(c.cur, c.req), c.expected) << c.cur << "," << c.req;
    // Near the int limit the capacity saturates instead of overflowing.
    EXPECT_EQ(ReallocationPolicy::GetNewSize(0x7fffff00, 0x7fffff01), 0x7fffffff);
}

TEST(IntegralVector, ConstructionAndAccess)
{
    NCIntVector a(3);
    // Without an explicit fill, elements get -99 in NCIntVector and the second template argument,
    // 0u, in the unsigned vector below.
    EXPECT_EQ(Values(a), (IV{-99, -99, -99}));
    EXPECT_EQ(a.Capacity(), 3);
    NCIntegralVector<unsigned int, 0u> u(2);
    EXPECT_EQ(Values(u), (UV{0, 0}));
    NCIntVector b{4, 5, 6};
    EXPECT_EQ(Values(b), (IV{4, 5, 6}));
    EXPECT_THROW(b[0], PreconditionViolation);
    EXPECT_THROW(b[4], PreconditionViolation);
    EXPECT_THROW(b(4), PreconditionViolation);
    try {
        (void)b[0];
    } catch (const PreconditionViolation& e) {
        // The condition is compared as text, so rewording the check or renaming miNumValues in the
        // vector breaks this test.
        EXPECT_EQ(e.Condition(), "ix > 0 && ix <= miNumValues");
        EXPECT_EQ(e.Source(), "submodules/nc-lib/nc/mat/IntegralVector");
    }
    NCIntVector empty(0);
    EXPECT_EQ(empty.Size(), 0);
    EXPECT_THROW(NCIntVector(-1), std::bad_array_new_length);
}

// A negative size is refused with the standard size error before anything
// changes (a vector of a negative count would be formed otherwise), by every
// operation that sets the size.
TEST(IntegralVector, NegativeSizesChangeNothing)
{
    using Op = void (*)(NCIntVector&);
    const std::pair<const char*, Op> ops[] = {
        {"SetNumValues(-1)", [](NCIntVector& v) { v.SetNumValues(-1, 0); }},
        {"SetNumValues(-5)", [](NCIntVector& v) { v.SetNumValues(-5); }},
        {"SetSize(-1)", [](NCIntVector& v) { v.SetSize(-1); }},
        {"resize(-1)", [](NCIntVector& v) { v.resize(-1, 0); }},
        {"resize(-4)", [](NCIntVector& v) { v.resize(-4); }},
    };
    for (const auto& [name, op] : ops) {
        SCOPED_TRACE(name);
        NCIntVector v{1, 2, 3};
        // The second owner makes a needless split visible: had the refused call detached v first,
        // the buffers would differ even with equal values.
        const NCIntVector share(v);
        EXPECT_THROW(op(v), std::bad_array_new_length);
        EXPECT_EQ(Values(v), (IV{1, 2, 3}));
        EXPECT_EQ(v.Capacity(), 3);
        EXPECT_EQ(v.GetBuffer(), share.GetBuffer());
        NCIntVector empty;
        EXPECT_THROW(op(empty), std::bad_array_new_length);
        EXPECT_EQ(empty.Size(), 0);
        EXPECT_EQ(empty.Capacity(), 0);
    }
}

TEST(IntegralVector, CopyOnWrite)
{
    NCIntVector a{1, 2, 3, 4, 5};
    NCIntVector b(a);
    EXPECT_EQ(a.GetBuffer(), b.GetBuffer());
    b(1) = 10;
    EXPECT_EQ(Values(a), (IV{1, 2, 3, 4, 5}));
    EXPECT_EQ(Values(b), (IV{10, 2, 3, 4, 5}));
    EXPECT_NE(a.GetBuffer(), b.GetBuffer());

    NCIntVector c(a);
    c.resize(3);
    // Positions 4 and 5 are filled with 7 after the shrink; written into a buffer still shared,
    // they would overwrite the 4 and 5 of a.
    c.resize(5, 7);
    EXPECT_EQ(Values(a), (IV{1, 2, 3, 4, 5}));
    EXPECT_EQ(Values(c), (IV{1, 2, 3, 7, 7}));

    // Every writer splits: sort, insert, remove, set, reserve-free writes.
    using Op = void (*)(NCIntVector&);
    // The begin() entry writes through the iterator, so the split has to be done by the time
    // begin() returns.
    const Op ops[] = {
        [](NCIntVector& v) { v.Sort(false); },
        [](NCIntVector& v) { v.InsertValues(2, 1, 9); },
        [](NCIntVector& v) { v.RemoveValues(1, 2); },
        [](NCIntVector& v) { v.Remove(NCIntVector{1}); },
        [](NCIntVector& v) { v.SetAllValues(0); },
        [](NCIntVector& v) { *v.begin() = 0; },
        [](NCIntVector& v) {
            std::vector<int> p;
            v.SortWithOriginalIndex(false, p);
        },
    };
    for (Op op : ops) {
        // A fresh copy each round means every operation starts from a shared buffer.
        NCIntVector d(a);
        op(d);
        EXPECT_EQ(Values(a), (IV{1, 2, 3, 4, 5}));
    }
    // resize to the current count neither splits nor fills.
    NCIntVector e(a);
    e.resize(5, 0);
    EXPECT_EQ(e.GetBuffer(), a.GetBuffer());
    NCIntVector f;
    NCIntVector g(f);
    // Filling an empty vector allocates nothing, so its buffer stays null.
    g.SetAllValues(3);
    EXPECT_EQ(g.GetBuffer(), nullptr);
}

TEST(IntegralVector, SizingAndInsertion)
{
    NCIntVector v{1, 2, 3};
    // A position past the end appends. Five values don't fit the capacity of 3, which doubles to
    // 6.
    v.InsertValues(10, 2, 7);
    EXPECT_EQ(Values(v), (IV{1, 2, 3, 7, 7}));
    EXPECT_EQ(v.Capacity(), 6);
    NCIntVector w{1, 2, 3};
    w.Insert(10, 2);
    EXPECT_EQ(w.Size(), 5);
    EXPECT_EQ(w[3], 3);
    w.Insert(1, 1);
    EXPECT_EQ(w[2], 1);
    EXPECT_THROW(w.Insert(0, 1), PreconditionViolation);

    NCIntVector r{1, 2, 3, 4};
    // Removing nothing is accepted even at position 0, which is refused below for a count of 1.
    // The arguments are position and count: (2, 2) takes out 2 and 3.
    r.RemoveValues(0, 0);
    r.RemoveValues(2, 2);
    EXPECT_EQ(Values(r), (IV{1, 4}));
    EXPECT_EQ(r.Capacity(), 4);
    EXPECT_THROW(r.RemoveValues(2, 2), PreconditionViolation);
    EXPECT_THROW(r.RemoveValues(0, 1), PreconditionViolation);

    NCIntVector s{1, 2, 3, 4};
    // The repeated 2 and the unmatched 9 have no further effect.
    s.Remove(NCIntVector{4, 2, 2, 9});
    EXPECT_EQ(Values(s), (IV{1, 3}));

    NCIntVector t{10, 20, 30};
    const std::vector<int> pos{3, 1, 3};
    // Positions may repeat and come in any order, so values must come from the old contents:
    // writing 30 into the first slot in place would make the following position 1 read 30 instead
    // of 10.
    t.Reduce(pos.begin(), pos.end());
    EXPECT_EQ(Values(t), (IV{30, 10, 30}));
    EXPECT_EQ(t.Capacity(), 3);
    const std::vector<int> bad{4};
    EXPECT_THROW(t.Reduce(bad.begin(), bad.end()), PreconditionViolation);

    NCIntVector c{1, 2};
    // The argument is the vector itself, so its values must survive the growth from 2 to 4.
    c.Concat(c);
    EXPECT_EQ(Values(c), (IV{1, 2, 1, 2}));
    EXPECT_EQ(c.Capacity(), 4);

    NCIntVector z{1, 2, 3};
    z.reserve(10);
    EXPECT_EQ(z.Capacity(), 10);
    EXPECT_EQ(Values(z), (IV{1, 2, 3}));
    z.reserve(5);
    EXPECT_EQ(z.Capacity(), 10);
    // Unlike RemoveValues and reserve, this replaces every value and cuts the capacity to the new
    // size.
    z.SetNumValues(2, 5);
    EXPECT_EQ(Values(z), (IV{5, 5}));
    EXPECT_EQ(z.Capacity(), 2);
}

TEST(IntegralVector, FindAndLowerBound)
{
    NCIntVector empty;
    EXPECT_EQ(empty.Find(3), -1);
    EXPECT_EQ(empty.Find(3, NCIntVector::SortedAscending, 1, -1), -1);
    EXPECT_EQ(empty.LowerBound(9, true), 1);
    NCIntVector asc{1, 3, 3, 5};
    // Among equal values the first position is returned, 2 rather than 3.
    EXPECT_EQ(asc.Find(3, NCIntVector::SortedAscending, 1, -1), 2);
    EXPECT_EQ(asc.Find(4, NCIntVector::SortedAscending, 1, -1), -1);
    EXPECT_EQ(asc.Find(9, NCIntVector::SortedAscending, 1, -1), -1);
    EXPECT_EQ(asc.Find(5, NCIntVector::Unsorted, 5, -1), -1);
    // A sorted search is refused when it starts anywhere but 1, whereas the unsorted search above
    // accepts a start past the end and finds nothing.
    EXPECT_THROW(asc.Find(3, NCIntVector::SortedAscending, 2, -1), PreconditionViolation);
    NCIntVector desc{5, 3, 3, 1};
    EXPECT_EQ(desc.Find(3, NCIntVector::SortedDescending, 1, -1), 2);
    NCIntVector un{3, 1, 3};
    EXPECT_EQ(un.Find(3, NCIntVector::Unsorted, 3, -1), 3);
    NCIntVector abc{1, 3, 5};
    // With no value large enough the result is Size() + 1, which for an empty vector is 1.
    EXPECT_EQ(abc.LowerBound(9, true), 4);
    EXPECT_EQ(abc.LowerBound(3, true), 2);
    // Unsigned comparison: 0xffffffff is the largest value.
    NCIntegralVector<unsigned int, 0u> u{1u, 5u, 0xffffffffu};
    EXPECT_EQ(u.Find(0xffffffffu, NCIntegralVector<unsigned int, 0u>::SortedAscending, 1, -1), 3);
    EXPECT_TRUE(u.IsSorted(true));
    EXPECT_TRUE(NCIntVector{}.IsSorted(false));
    EXPECT_FALSE(abc.IsSorted(false));
}

TEST(IntegralVector, Sorting)
{
    struct Case
    {
        bool asc, missLast;
        IV expected;
    };
    // The second flag matters only when ascending: descending order leaves -99 at the end either
    // way.
    const Case cases[] = {
        {true, true, {1, 3, -99}}, {false, true, {3, 1, -99}}, {true, false, {-99, 1, 3}}, {false, false, {3, 1, -99}}};
    for (const auto& c : cases) {
        NCIntVector v{3, -99, 1};
        v.Sort(c.asc, c.missLast);
        EXPECT_EQ(Values(v), c.expected);
    }
    // Here 0 is ordered by value and stays first, although the flag asks for missing values last.
    NCIntegralVector<unsigned int, 0u> u{3u, 0u, 1u};
    u.Sort(true, true);
    EXPECT_EQ(Values(u), (UV{0, 1, 3}));

    NCIntVector s{30, 10, 20, 10};
    std::vector<int> p;
    s.SortWithOriginalIndex(true, p);
    EXPECT_EQ(Values(s), (IV{10, 10, 20, 30}));
    EXPECT_EQ(p, (IV{2, 4, 3, 1}));
    NCIntVector d{30, 10, 20, 10};
    std::vector<int> q;
    d.SortWithOriginalIndex(false, q);
    EXPECT_EQ(Values(d), (IV{30, 20, 10, 10}));
    // Original positions count from 1. The descending result is the ascending one reversed, ties
    // included: 2, 4, 3, 1 becomes 1, 3, 4, 2.
    EXPECT_EQ(q, (IV{1, 3, 4, 2}));
}

TEST(IntegralVector, CompPointers)
{
    NCIntVector a{2}, b{1, 5}, c{1, 2}, d{1, 3};
    NCIntVector copy(c);
    // Size decides before content, so {2} comes before {1, 5}; equal sizes are compared by
    // element.
    EXPECT_EQ(CompPointers(&a, &b), Relation::Less);
    EXPECT_EQ(CompPointers(&c, &d), Relation::Less);
    EXPECT_EQ(CompPointers(&d, &c), Relation::Greater);
    EXPECT_EQ(CompPointers(&c, &copy), Relation::Equal);
    // The pointer type is spelled out because nullptr gives none to deduce. Null orders before any
    // vector and equals null.
    EXPECT_EQ(CompPointers<const NCIntVector*>(nullptr, &c), Relation::Less);
    EXPECT_EQ(CompPointers<const NCIntVector*>(&c, nullptr), Relation::Greater);
    EXPECT_EQ(CompPointers<const NCIntVector*>(nullptr, nullptr), Relation::Equal);
}

TEST(BoolVector, FillsAndCopies)
{
    BoolVector v(3, true);
    EXPECT_TRUE(v[1] && v[2] && v[3]);
    BoolVector w(v);
    w(2) = false;
    EXPECT_TRUE(v[2]);
    EXPECT_FALSE(w[2]);
}
