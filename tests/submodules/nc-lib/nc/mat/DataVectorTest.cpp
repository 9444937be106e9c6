/*
 * Checks a one-based float vector whose copies share one buffer until one of them is written, and
 * which keeps a running count of its missing values, marked by -99. Most tests build a small
 * vector, apply an operation and compare size, values, count, capacity or share count with figures
 * worked out by hand. Others hold a second vector on the same buffer, so that a write which fails
 * to split first shows up as a change in that vector. Refused calls are checked for both the
 * failed condition and the untouched state, and a last test runs copies and writes of one vector
 * on eight threads.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <functional>
#include <limits>
#include <string>
#include <thread>
#include <vector>

#include "ContainerTestUtil.h"
#include "nc/mat/DataVector.h"
#include "utl/Precondition.h"

namespace kr_test_DataVectorTest
{
using ctest::CountsExact;
using ctest::FV;
using ctest::Values;
using FVec = std::vector<float>;

// An unfilled vector with every cell written and its count set is the
// filled one after the same writes: size, capacity, count and every cell of
// the buffer (cell 0 and the cells past the last zero, even where the freed
// storage it reuses held other bytes).
TEST(DataVector, UnfilledWrittenThroughItsBufferIsTheFilledOne)
{
    for (const int n : {0, 1, 2, 7, 1000, 100000}) {
        {
            // This vector is destroyed at the end of the block, before the next one is built, so
            // the allocator may hand its 0xff-filled storage to the unfilled vector. The extra
            // cell in the length is cell 0, which one-based access leaves in front of the values.
            // Size 0 has a null buffer and must not be passed to memset.
            NCDataVector<float> dirty(n, 7.0f);
            if (n > 0)
                std::memset(dirty.GetBuffer(), 0xff, sizeof(float) * (static_cast<size_t>(dirty.Capacity()) + 1));
        }
        NCDataVector<float> unfilled(n, NCDataVector<float>::Unfilled{});
        NCDataVector<float> filled(n, 0.0f);
        ASSERT_EQ(unfilled.Size(), n);
        ASSERT_EQ(unfilled.Capacity(), filled.Capacity()) << n;
        EXPECT_FALSE(unfilled.IsShared());
        int missing = 0;
        for (int i = 1; i <= n; ++i) {
            // Every third cell is missing: for n = 7, cells 3 and 6 hold -99 and the count ends at
            // 2. The other values are halves, such as 2.0 at i = 4, which a float holds exactly.
            const float v = i % 3 == 0 ? -99.0f : 0.5f * static_cast<float>(i);
            unfilled.GetBuffer()[i] = v;
            filled(i, v);
            missing += v == -99.0f ? 1 : 0;
        }
        // Writes through the raw buffer bypass the counting that the call operator does on the
        // filled vector, so the count has to be set by hand before anything relies on it.
        unfilled.SetNumMisVal(missing);
        EXPECT_EQ(Values(unfilled), Values(filled)) << n;
        EXPECT_TRUE(CountsExact(unfilled)) << n;
        if (n > 0) {
            // The comparison runs over the whole capacity plus cell 0, not just the n values. For
            // n = 2 the capacity is 4, so five floats must match byte for byte.
            EXPECT_EQ(0, std::memcmp(unfilled.GetBuffer(), filled.GetBuffer(),
                                     sizeof(float) * (static_cast<size_t>(filled.Capacity()) + 1)))
                << n;
        }
        // The copy shares the buffer, so the push_back has to give the vector its own storage
        // first; the copy must still report n values afterwards.
        const NCDataVector<float> copy(unfilled);
        unfilled.push_back(3.0f);
        EXPECT_EQ(copy.Size(), n);
        EXPECT_EQ(Values(unfilled).back(), 3.0f);
    }
}

// Without a fill value, a sized vector starts wholly missing, with the count equal to the size.
// The capacity may exceed the size (4 for 2 values), while size 0 allocates nothing and returns a
// null buffer.
TEST(DataVector, SizedConstruction)
{
    NCDataVector<float> a(2);
    EXPECT_EQ(Values(a), (FVec{-99, -99}));
    EXPECT_EQ(a.GetNumMisVal(), 2);
    EXPECT_EQ(a.Capacity(), 4);
    NCDataVector<float> b(0);
    EXPECT_EQ(b.Capacity(), 0);
    EXPECT_EQ(b.GetBuffer(), nullptr);
    NCDataVector<double> c(3, 1.5);
    EXPECT_EQ(c.GetNumMisVal(), 0);
    EXPECT_THROW(NCDataVector<float>(-1), PreconditionViolation);
    try {
        NCDataVector<float>(-1);
    } catch (const PreconditionViolation& e) {
        EXPECT_EQ(e.Condition(), "iNum > -1");
    }
    // Index 3 lies inside the capacity of 4 but past the 2 values, so this shows that reads are
    // checked against the size. The condition text and source name are compared literally, so
    // rewording the check breaks this test.
    try {
        (void)a[3];
        FAIL();
    } catch (const PreconditionViolation& e) {
        EXPECT_EQ(e.Condition(), "ix > 0 && ix <= miNumValues");
        EXPECT_EQ(e.Source(), "submodules/nc-lib/nc/mat/DataVector");
    }
}

// SetAndReturn_dMisVal returns the change in the missing count, not the count itself. From {1,
// -99, 3} the four writes give 0, 0, +1 and -1, so the count goes 1, 1, 1, 2, 1 and the vector
// ends as {-99, 4, 3}.
TEST(DataVector, ElementWriteCounts)
{
    NCDataVector<float> v = FV({1, -99, 3});
    EXPECT_EQ(v.GetNumMisVal(), 1);
    EXPECT_EQ(v.SetAndReturn_dMisVal(2, -99), 0); // missing over missing
    EXPECT_EQ(v.SetAndReturn_dMisVal(1, 5), 0);   // present over present
    EXPECT_EQ(v.SetAndReturn_dMisVal(1, -99), 1); // missing over present
    EXPECT_EQ(v.SetAndReturn_dMisVal(2, 4), -1);  // present over missing
    EXPECT_EQ(v.GetNumMisVal(), 1);
    v(3, std::numeric_limits<float>::quiet_NaN()); // NaN is a present value
    EXPECT_EQ(v.GetNumMisVal(), 1);
    EXPECT_TRUE(CountsExact(v));
    EXPECT_THROW(v(0, 1.f), PreconditionViolation);
    EXPECT_THROW(v(4, 1.f), PreconditionViolation);
}

TEST(DataVector, SharingAndSplitting)
{
    NCDataVector<float> a = FV({1, 2, 3});
    NCDataVector<float> b(a);
    EXPECT_EQ(a.GetBuffer(), b.GetBuffer());
    EXPECT_EQ(a.ShareCount(), 2);
    // The write moves b to a buffer of its own before changing it, which leaves both vectors as
    // sole owners. The new buffer is cut to the size, with no spare cells.
    b(1, 10);
    EXPECT_EQ(Values(a), (FVec{1, 2, 3}));
    EXPECT_EQ(Values(b), (FVec{10, 2, 3}));
    EXPECT_EQ(a.ShareCount(), 1);
    EXPECT_EQ(b.ShareCount(), 1);
    EXPECT_EQ(b.Capacity(), b.Size());

    // Self-assignment and assignment between sharers change nothing.
    NCDataVector<float> c(a);
    const float* buf = a.GetBuffer();
    const NCDataVector<float>& same = a;
    // The reference names a itself, so this is a real self-assignment. The count of 2 afterwards
    // stands for a and c, both still on the buffer noted above.
    a = same;
    c = a;
    EXPECT_EQ(a.GetBuffer(), buf);
    EXPECT_EQ(a.ShareCount(), 2);
    // Assignment releases the old buffer.
    c = b;
    EXPECT_EQ(a.ShareCount(), 1);
    EXPECT_EQ(b.ShareCount(), 2);
    // Clear gives up only c's hold on the buffer; b keeps the values and becomes their sole owner.
    c.Clear();
    EXPECT_EQ(b.ShareCount(), 1);
    EXPECT_EQ(c.Size(), 0);
    EXPECT_EQ(Values(b), (FVec{10, 2, 3}));
}

// Every write operation: after it, the counts are exact, and a copy taken
// before it is unchanged.
TEST(DataVector, EveryWriteSplitsAndKeepsCountsExact)
{
    using Op = std::function<void(NCDataVector<float>&)>;
    const float nan = std::numeric_limits<float>::quiet_NaN();
    // Each entry runs on its own copy of {-99, 2, -99, 4, 5}, whose count is 2. A new write
    // operation belongs in this table, since the loop below then checks its splitting and counting
    // without further code.
    const std::vector<std::pair<const char*, Op>> ops = {
        {"element present", [](auto& v) { v(2, 7); }},
        {"element missing", [](auto& v) { v(1, -99); }},
        {"SetSize same", [](auto& v) { v.SetSize(v.Size()); }},
        {"SetSize smaller", [](auto& v) { v.SetSize(2); }},
        {"SetSize larger", [](auto& v) { v.SetSize(9); }},
        {"Resize smaller", [](auto& v) { v.Resize(2, 0); }},
        {"Resize larger missing", [](auto& v) { v.Resize(7, -99); }},
        {"Reserve", [](auto& v) { v.Reserve(50); }},
        {"InsertValues front", [](auto& v) { v.InsertValues(1, 2, -99); }},
        {"InsertValues beyond", [](auto& v) { v.InsertValues(10, 2, 1.5f); }},
        {"InsertValues vector",
         [](auto& v) {
             v.InsertValues(2, FV({-99, 8, -99}));
         }},
        {"InsertValues self", [](auto& v) { v.InsertValues(2, v); }},
        {"push_back missing", [](auto& v) { v.push_back(-99); }},
        {"push_back value", [](auto& v) { v.push_back(3); }},
        {"RemoveValues", [](auto& v) { v.RemoveValues(2, 2); }},
        {"Remove",
         [](auto& v) {
             // Position 2 is listed twice and 9 lies past the five values; neither the repeat nor
             // the outside position may upset the count.
             v.Remove(NCIntVector{2, 2, 9});
         }},
        {"Reduce",
         [](auto& v) {
             // Picking position 3 twice and position 1 once gives three missing values out of a
             // vector that held two, so the count must be taken from the result and cannot be
             // carried over.
             v.Reduce(NCIntVector{3, 1, 3});
         }},
        {"SafeReduce",
         [](auto& v) {
             v.SafeReduce(NCIntVector{0, 2, 5, 99});
         }},
        {"SetRange array",
         [](auto& v) {
             const float p[] = {-99, 1};
             v.SetRange(2, p, 2);
         }},
        {"SetRange self", [](auto& v) { v.SetRange(1, v, 2, 3); }},
        {"CopyZeroBased",
         [](auto& v) {
             const float p[] = {-99, -99, 4};
             v.CopyZeroBasedVector(p, 3);
         }},
        {"CopyZeroBased grow",
         [](auto& v) {
             std::vector<float> p(20, -99);
             v.CopyZeroBasedVector(p.data(), 20);
         }},
        {"SetAllValues missing", [](auto& v) { v.SetAllValues(-99); }},
        {"SetAllValues zero", [](auto& v) { v.SetAllValues(0); }},
        {"NaN", [nan](auto& v) { v(3, nan); }},
        {"Sort", [](auto& v) { v.Sort(); }},
        {"Normalise", [](auto& v) { v.Normalise(); }},
        {"Detrend",
         [](auto& v) {
             long double m;
             v.DetrendMean(m);
         }},
        {"Interpolate", [](auto& v) { v.InterpolateMisVals(); }},
        {"Abs", [](auto& v) { v.Abs(); }},
        {"Sqrt", [](auto& v) { v.Sqrt(); }},
        {"Multiply self", [](auto& v) { NCDataVector<float>::Multiply(v, v, -2); }},
        {"Multiply -99", [](auto& v) { NCDataVector<float>::Multiply(v, v, -99); }},
        {"Subtract constant", [](auto& v) { NCDataVector<float>::Subtract(v, v, 1.0L); }},
        {"Sub_d_x_Vt", [](auto& v) { v.TransformTo_Sub_d_x_Vt(2, NCDataVector<float>(v.Size(), 1)); }},
        {"Clear", [](auto& v) { v.Clear(); }},
    };
    for (const auto& [name, op] : ops) {
        const NCDataVector<float> original = FV({-99, 2, -99, 4, 5});
        // The copy shares the buffer of original when the operation starts. An operation that
        // wrote before splitting would therefore alter original, which the checks after it would
        // catch.
        NCDataVector<float> v(original);
        op(v);
        EXPECT_TRUE(CountsExact(v)) << name;
        EXPECT_EQ(Values(original), (FVec{-99, 2, -99, 4, 5})) << name;
        EXPECT_EQ(original.GetNumMisVal(), 2) << name;
        EXPECT_TRUE(CountsExact(original)) << name;
    }
}

TEST(DataVector, SizeChanges)
{
    NCDataVector<float> v = FV({1, 2, 3});
    v.SetSize(3);
    EXPECT_EQ(Values(v), (FVec{1, 2, 3}));
    // Setting the present size keeps the values, but any other size discards them, so SetSize is
    // no way to truncate; Resize takes a fill value instead.
    v.SetSize(2); // smaller, within the capacity: refilled with -99
    EXPECT_EQ(Values(v), (FVec{-99, -99}));
    EXPECT_EQ(v.GetNumMisVal(), 2);

    NCDataVector<float> w = FV({1, 2, 3});
    // A position past the end is pulled back to just after the last value: 10 on three values
    // appends at 4. Position 0 is refused, but only when there is something to insert, because a
    // count of 0 returns before the check.
    w.InsertValues(10, 2, 1.5f);
    EXPECT_EQ(Values(w), (FVec{1, 2, 3, 1.5f, 1.5f}));
    w.InsertValues(0, 0, 9); // nothing, no check
    EXPECT_THROW(w.InsertValues(0, 1, 9), PreconditionViolation);
    const int cap = w.Capacity();
    // Removing three of the five values leaves two and keeps the storage, and a Reserve below the
    // capacity does not shrink it. Removing two values from position 2 would then reach position
    // 3, past the end, and is refused.
    w.RemoveValues(1, 3);
    EXPECT_EQ(w.Capacity(), cap);
    w.Reserve(1);
    EXPECT_EQ(w.Capacity(), cap);
    EXPECT_THROW(w.RemoveValues(2, 2), PreconditionViolation);

    NCDataVector<float> r = FV({1, 2, 3});
    // Remove treats its list as a set of positions: the second 2 takes nothing more away and 9 is
    // ignored. Reduce is stricter and ordered: it picks values in the order listed, repeats
    // included.
    r.Remove(NCIntVector{2, 2, 9});
    EXPECT_EQ(Values(r), (FVec{1, 3}));

    NCDataVector<float> g = FV({10, 20, 30});
    g.Reduce(NCIntVector{3, 1, 3});
    EXPECT_EQ(Values(g), (FVec{30, 10, 30}));
    EXPECT_EQ(g.Capacity(), 3);

    NCDataVector<float> p;
    p.push_back(-99);
    EXPECT_EQ(p.Size(), 1);
    EXPECT_EQ(p.GetNumMisVal(), 1);
}

// Sizes, positions and counts that the operations refuse: each check fails
// before anything changes (a negative size or count would leave a negative
// count, a position outside the values would read or write outside the
// buffer, and a size at the int limit cannot be held).
TEST(DataVector, RefusedSizesAndPositionsChangeNothing)
{
    using Op = std::function<void(NCDataVector<float>&)>;
    const int kMax = std::numeric_limits<int>::max();
    // The expected texts join the failed condition and its source. For three values the gap may
    // open at positions 1 to 4, since 4 is the place just after the last value, while Reduce
    // accepts only 1 to 3.
    const std::string kPosition = "p > 0 && p <= miNumValues @ DataVector";
    const std::string kCount = "iNum >= 0 @ DataVector";
    const std::string kGap = "iPos > 0 && iPos <= miNumValues + 1 @ DataVector";
    const float p[] = {7, 8};
    struct Case
    {
        const char* what;
        Op op;
        std::string failure;
    };
    const std::vector<Case> cases = {
        {"Reduce past the values",
         [](auto& v) {
             // Position 1 is valid and 4 is not, so the refusal comes with part of the list
             // already acceptable. The vector must still hold its three old values.
             v.Reduce(NCIntVector{1, 4});
         },
         kPosition},
        {"Reduce at 0", [](auto& v) { v.Reduce(NCIntVector{0}); }, kPosition},
        {"Reduce negative",
         [](auto& v) {
             v.Reduce(NCIntVector{2, -1});
         },
         kPosition},
        {"SetSize(-1)", [](auto& v) { v.SetSize(-1); }, kCount},
        {"CopyZeroBasedVector(p, -1)", [&p](auto& v) { v.CopyZeroBasedVector(p, -1); }, kCount},
        {"UnInitialisedInsert of -1 values", [](auto& v) { v.UnInitialisedInsert(1, -1); }, kCount},
        {"UnInitialisedInsert at 0", [](auto& v) { v.UnInitialisedInsert(0, 1); }, kGap},
        {"UnInitialisedInsert two past the end", [](auto& v) { v.UnInitialisedInsert(5, 1); }, kGap},
        {"UnInitialisedInsert to the int limit", [kMax](auto& v) { v.UnInitialisedInsert(4, kMax - 3); },
         "bad_array_new_length"},
        {"UnInitialisedInsert past the int limit", [kMax](auto& v) { v.UnInitialisedInsert(2, kMax); },
         "bad_array_new_length"},
        {"InsertValues to the int limit", [kMax](auto& v) { v.InsertValues(1, kMax - 3, 0.0f); },
         "bad_array_new_length"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        NCDataVector<float> v = FV({1, -99, 3});
        const NCDataVector<float> share(v);
        NCDataVector<float> alone = FV({1, -99, 3});
        // Each case runs on a vector that shares its buffer and on one that owns it alone, because
        // a refusal must leave both states intact whether or not a split would have come first.
        for (NCDataVector<float>* pV : {&v, &alone}) {
            EXPECT_EQ(ctest::FailedCheck([&] { c.op(*pV); }), c.failure);
            EXPECT_EQ(Values(*pV), (FVec{1, -99, 3}));
            EXPECT_EQ(pV->GetNumMisVal(), 1);
            EXPECT_TRUE(CountsExact(*pV));
        }
        EXPECT_EQ(Values(share), (FVec{1, -99, 3}));
    }
    // The same calls within their limits.
    NCDataVector<float> v = FV({1, -99, 3});
    // These are the edges that must pass: an empty gap just after the last value, and a copy of
    // zero values, which empties the vector.
    v.UnInitialisedInsert(4, 0);
    v.CopyZeroBasedVector(p, 0);
    EXPECT_EQ(v.Size(), 0);
    v.SetSize(0);
    EXPECT_EQ(v.Size(), 0);
}

// A vector inserted into itself, or into a vector sharing its values,
// inserts its values as they were at the call, wherever the gap is opened
// and whether or not the storage must grow.
TEST(DataVector, InsertingAVectorIntoItselfInsertsItsValuesAtTheCall)
{
    struct Case
    {
        const char* what;
        int iPos;
        bool bReserve;
        bool bFromShare;
        FVec values;
        FVec want;
    };
    // Opening the gap moves the tail, which is also part of the source. For {1, 2, 3} at position
    // 2, the values 2 and 3 move to cells 5 and 6, so reading the source only after the move would
    // not find them at 2 and 3.
    const Case cases[] = {
        {"growing, in the middle", 2, false, false, {1, 2, 3}, {1, 1, 2, 3, 2, 3}},
        {"in place, in the middle", 2, true, false, {1, 2, 3}, {1, 1, 2, 3, 2, 3}},
        {"in place, at the front", 1, true, false, {1, 2, 3}, {1, 2, 3, 1, 2, 3}},
        {"growing, past the end", 9, false, false, {1, 2, 3}, {1, 2, 3, 1, 2, 3}},
        {"with missing values", 3, true, false, {-99, 2, -99}, {-99, 2, -99, 2, -99, -99}},
        {"from a vector sharing the buffer", 2, false, true, {1, 2, 3}, {1, 1, 2, 3, 2, 3}},
        {"from a vector sharing the buffer, in place", 3, true, true, {1, 2, 3}, {1, 2, 1, 2, 3, 3}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        NCDataVector<float> v;
        for (const float x : c.values)
            v.push_back(x);
        // Room for ten values lets the insertion, which needs at most six, work without growing
        // the storage. The sharing vector below is made after this, so it holds the same buffer at
        // the moment of the call.
        if (c.bReserve)
            v.Reserve(10);
        if (c.bFromShare) {
            const NCDataVector<float> share(v);
            v.InsertValues(c.iPos, share);
            EXPECT_EQ(Values(share), c.values);
        } else
            v.InsertValues(c.iPos, v);
        EXPECT_EQ(Values(v), c.want);
        EXPECT_TRUE(CountsExact(v));
    }
}

// Positions outside 1 to 3 give -99 instead of failing, unlike Reduce: 3, 0, 1, 4, -2 becomes 3,
// -99, 1, -99, -99. The result has a buffer of exactly five cells, and the former sharer keeps the
// old one.
TEST(DataVector, SafeReduceGivesMissingOutsideRange)
{
    NCDataVector<float> v = FV({1, 2, 3});
    NCDataVector<float> shared(v);
    v.SafeReduce(NCIntVector{3, 0, 1, 4, -2});
    EXPECT_EQ(Values(v), (FVec{3, -99, 1, -99, -99}));
    EXPECT_EQ(v.GetNumMisVal(), 3);
    EXPECT_EQ(v.Capacity(), 5);
    EXPECT_EQ(v.ShareCount(), 1);
    EXPECT_EQ(shared.ShareCount(), 1);
    EXPECT_EQ(Values(shared), (FVec{1, 2, 3}));
}

TEST(DataVector, SetRangeFromSharedSourceUsesValuesAtCall)
{
    NCDataVector<float> v = FV({1, 2, 3, 4});
    NCDataVector<float> src(v);
    // Three values from position 1 of the source go to position 2 onward of the same buffer. A
    // plain forward copy in place would repeat the first value and give {1, 1, 1, 1}. The refused
    // call would read positions 3 to 5 of four values.
    v.SetRange(2, src, 1, 3);
    EXPECT_EQ(Values(v), (FVec{1, 1, 2, 3}));
    EXPECT_EQ(Values(src), (FVec{1, 2, 3, 4}));
    EXPECT_THROW(v.SetRange(1, src, 3, 3), PreconditionViolation);
}

// A sized vector is already wholly missing, so filling it with -99 leaves the buffer where it is.
// The fill with 2 then has to bring the count from 3 down to 0.
TEST(DataVector, SetAllValuesMissingOnAllMissingWritesNothing)
{
    NCDataVector<float> v(3);
    const float* buf = v.GetBuffer();
    v.SetAllValues(-99);
    EXPECT_EQ(v.GetBuffer(), buf);
    v.SetAllValues(2);
    EXPECT_EQ(v.GetNumMisVal(), 0);
}

// Copies, writes and destructions of sharing vectors on many threads.
TEST(DataVector, ConcurrentSharersStayConsistent)
{
    const NCDataVector<float> original = FV({1, -99, 3, 4});
    std::vector<std::thread> threads;
    // Each thread writes only its own slot, so the counters need no lock; they are read after the
    // joins.
    std::vector<int> bad(8, 0);
    for (int t = 0; t < 8; ++t) {
        threads.emplace_back([&original, &bad, t]() {
            for (int k = 0; k < 2000; ++k) {
                NCDataVector<float> a(original);
                NCDataVector<float> b;
                b = a;
                // At this point a, b and original share one buffer. The two writes split off b and
                // then a: a fills its missing cell and counts 0, while b keeps it and counts 1.
                b(1, static_cast<float>(t));
                a(2, 5);
                if (b[1] != t || a[2] != 5 || b[2] != -99 || a.GetNumMisVal() != 0 || b.GetNumMisVal() != 1)
                    ++bad[static_cast<size_t>(t)];
            }
        });
    }
    for (auto& th : threads)
        th.join();
    for (int b : bad)
        EXPECT_EQ(b, 0);
    // A share count of 1 shows that every copy made on the threads gave back its hold; a lost or
    // doubled update of the count would leave another figure.
    EXPECT_EQ(original.ShareCount(), 1);
    EXPECT_EQ(Values(original), (FVec{1, -99, 3, 4}));
}
} // namespace kr_test_DataVectorTest
