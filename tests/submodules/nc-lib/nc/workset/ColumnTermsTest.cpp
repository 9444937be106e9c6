#include <gtest/gtest.h>

#include "WorksetTestUtil.h"
#include "dvstream/GenericStreamFuncs.h"
#include "nc/workset/ColumnTerm.h"
#include "utl/Precondition.h"

namespace kr_test_ColumnTermsTest
{

namespace
{
using wstest::Term;

ColumnTerms L(std::initializer_list<ColumnTerm> terms)
{
    ColumnTerms l;
    for (const auto& t : terms)
        EXPECT_TRUE(l.AppendTerm(t));
    return l;
}

std::vector<int> V(const std::unique_ptr<std::vector<int>>& p)
{
    return *p;
}

const ColumnTerm A = Term({1}), B = Term({2}), C = Term({3}), D = Term({4});

// The bytes of a stored list holding copies of the given terms (null: an absent element).
std::string StoredList(const std::vector<const ColumnTerm*>& terms)
{
    std::ostringstream os(std::ios::binary);
    UStreamLight::WriteMagicStringAndVersionNumber(os, 2, "ColumnTerms");
    UStreamBase().UStreamableStartWrite(os);
    std::vector<std::unique_ptr<ColumnTerm>> stored;
    for (const ColumnTerm* p : terms)
        stored.push_back(p ? std::make_unique<ColumnTerm>(*p) : nullptr);
    OutputStreamDirectory dir(os, 1);
    WriteToStreamDir(stored, dir, 0);
    dir.Close();
    return os.str();
}
} // namespace

TEST(ColumnTerms, AppendRefusesDuplicatesAndCopiesOnWrite)
{
    ColumnTerms l = L({A, B});
    auto dup = std::make_unique<ColumnTerm>(A);
    EXPECT_FALSE(l.AppendTerm(dup));
    ASSERT_TRUE(dup); // still the caller's
    EXPECT_EQ(l.Size(), 2);
    EXPECT_FALSE(l.Concat(l));
    EXPECT_EQ(l.Size(), 2);

    ColumnTerms copy = l;
    EXPECT_TRUE(copy.SharesBodyWith(l));
    EXPECT_TRUE(copy.AppendTerm(C));
    EXPECT_EQ(l.Size(), 2);
    EXPECT_EQ(copy.Size(), 3);
    EXPECT_EQ(copy.Find(C), 3);
    EXPECT_EQ(l.Find(C), -1);
    EXPECT_THROW(l[3], PreconditionViolation);
    EXPECT_THROW(l[0], PreconditionViolation);
}

// A repeated append takes an equal term again at the end: Find keeps the
// first, a copy sharing the body is not changed, AppendTerm still refuses,
// and positions after a removal still follow.
TEST(ColumnTerms, ARepeatedAppendKeepsEqualTermsIndexedFirst)
{
    ColumnTerms l = L({A, B});
    const ColumnTerms shared = l;
    l.AppendRepeatedTerm(A);
    l.AppendRepeatedTerm(C);
    ASSERT_EQ(l.Size(), 4);
    EXPECT_EQ(l[3], A);
    EXPECT_EQ(l[4], C);
    EXPECT_EQ(l.Find(A), 1);
    EXPECT_EQ(l.Find(C), 4);
    EXPECT_EQ(shared.Size(), 2);
    EXPECT_EQ(shared.Find(C), -1);
    EXPECT_FALSE(l.AppendTerm(A));
    EXPECT_EQ(l.Size(), 4);
    l.RemoveTerm(2);
    ASSERT_EQ(l.Size(), 3);
    EXPECT_EQ(l[2], A);
    EXPECT_EQ(l.Find(A), 1);
    EXPECT_EQ(l.Find(C), 3);
}

// Concat appends the other list's terms in its order, skipping those
// present (false then), and leaves an index that finds every term at its
// position and walks the lagged versions in term order.
TEST(ColumnTerms, ConcatAppendsTheNewTermsInOrderAndKeepsTheIndex)
{
    const ColumnTerm AL1 = Term({1}, {1}), AL2 = Term({1}, {2});
    ColumnTerms l = L({C, AL2});
    const ColumnTerms other = L({D, A, AL2, B, AL1, C});
    EXPECT_FALSE(l.Concat(other));
    ASSERT_EQ(l.Size(), 6);
    const ColumnTerm* expected[] = {&C, &AL2, &D, &A, &B, &AL1};
    for (int k = 1; k <= 6; ++k) {
        EXPECT_TRUE(l[k] == *expected[k - 1]) << k;
        EXPECT_EQ(l.Find(*expected[k - 1]), k);
    }
    EXPECT_EQ(V(l.GetLaggedTerms(A)), (std::vector<int>{4, 6, 2}));
    EXPECT_EQ(l.SizeLaggedTerms(A), 2);
    EXPECT_EQ(other.Size(), 6); // the other list is unchanged
    EXPECT_EQ(other.Find(D), 1);

    ColumnTerms fresh;
    EXPECT_TRUE(fresh.Concat(L({B, A})));
    EXPECT_EQ(fresh.Find(A), 2);
    EXPECT_TRUE(fresh.AppendTerm(C));
    EXPECT_FALSE(fresh.AppendTerm(B));
    EXPECT_EQ(fresh.Find(C), 3);
}

TEST(ColumnTerms, SetNormalIncrementWritesIntoTheSharedBody)
{
    const ColumnTerm AL1 = Term({1}, {1});
    ColumnTerms l = L({A, AL1});
    const ColumnTerms copy = l;
    const TermLagInfo& seen = copy[2].GetLag(1); // taken before the call
    l.SetNormalIncrement(AL1, 0.25);
    EXPECT_EQ(seen.mdNormalIncrement, 0.25);
    EXPECT_EQ(copy[2].GetLag(1).mdNormalIncrement, 0.25);
    EXPECT_TRUE(copy.SharesBodyWith(l));
    EXPECT_THROW(l.SetNormalIncrement(Term({1, 2}), 1.0), PreconditionViolation);
}

TEST(ColumnTerms, PositionsFollowInsertRemoveAndSort)
{
    ColumnTerms l = L({A, B, D});
    auto c = std::make_unique<ColumnTerm>(C);
    EXPECT_TRUE(l.SortedInsert(c));
    EXPECT_EQ(l[3], C);
    EXPECT_EQ(l.Find(D), 4);

    ColumnTerms r = L({A, B, C});
    r.RemoveTerm(1);
    EXPECT_EQ(r.Find(B), 1);
    EXPECT_EQ(r.Find(C), 2);
    r.RemoveColumnTerms({std::make_shared<const ColumnTerm>(D)});
    EXPECT_EQ(r.Size(), 2);
    r.RemoveColumnTerms({std::make_shared<const ColumnTerm>(C)});
    EXPECT_EQ(r.Size(), 1);

    ColumnTerms s = L({B, A, C});
    std::vector<int> original{42};
    s.SortWithOriginalIndex(original);
    EXPECT_EQ(original, (std::vector<int>{42, 2, 1, 3}));
    EXPECT_EQ(s, L({A, B, C}));
    EXPECT_EQ(s.Find(A), 1);
}

TEST(ColumnTerms, VersionsOfATerm)
{
    const ColumnTerm AL1 = Term({1}, {1}), AL2 = Term({1}, {2});
    const ColumnTerms l = L({A, B, AL1, AL2});
    EXPECT_EQ(V(l.GetLaggedTerms(AL2)), (std::vector<int>{1, 3, 4}));
    EXPECT_EQ(l.SizeLaggedTerms(AL2), 2);
    const ColumnTerms m = L({B, AL1, AL2});
    EXPECT_EQ(V(m.GetLaggedTerms(A)), (std::vector<int>{2, 3}));
    EXPECT_EQ(m.SizeLaggedTerms(A), 2);

    const ColumnTerms n = L({B, Term({1, 2}), A, AL1});
    EXPECT_EQ(*n.GetSimpleNonLaggedTerms(false), L({B, A}));
    EXPECT_EQ(*n.GetSimpleNonLaggedTerms_IncorerctlySorted(false), L({A, B}));
    EXPECT_EQ(*n.GetLaggedColumnTermMothers(), L({A}));

    const ColumnTerms e = L({A, Term({1, 2}), AL1, B});
    EXPECT_EQ(V(e.GetLaggedExpandedTerms(1)), (std::vector<int>{2, 3}));
    EXPECT_EQ(e.FindFirst(2), 2);
    EXPECT_EQ(e.FindFirst(99), -1);

    const ColumnTerms q = L({Term({20}, {}, {1}), B, A, AL1, Term({1, 2})});
    EXPECT_EQ(CompPointers(q.GetVariables(false).get(), std::make_unique<NCUIntVector>(NCUIntVector{1, 2, 20}).get()),
              Relation::Equal);
    EXPECT_EQ(CompPointers(q.GetVariables(true).get(), std::make_unique<NCUIntVector>(NCUIntVector{1, 2}).get()),
              Relation::Equal);
}

TEST(ColumnTerms, VariablesOfCrossTermsAreTheirUnlaggedMothers)
{
    // Lists that hold a cross term without the one-mother terms of its mothers.
    const struct
    {
        ColumnTerms list;
        bool bSkipQualitative;
        std::vector<unsigned int> ids;
    } cases[] = {
        {L({Term({1, 2})}), false, {1, 2}},
        {L({Term({2, 1})}), false, {1, 2}},
        {L({Term({1, 2}, {1, 0})}), false, {2}},
        {L({Term({1, 2}, {1, 2})}), false, {}},
        {L({Term({3, 1, 2}, {0, 2, 0})}), false, {2, 3}},
        {L({Term({1, 1})}), false, {1}},
        {L({Term({1, 20}, {}, {0, 1}), B}), true, {2}},
        {L({Term({1, 20}, {}, {0, 1}), B}), false, {1, 2, 20}},
    };
    for (const auto& c : cases) {
        const auto pIds = c.list.GetVariables(c.bSkipQualitative);
        std::vector<unsigned int> ids;
        for (int k = 1; k <= pIds->Size(); ++k)
            ids.push_back((*pIds)[k]);
        EXPECT_EQ(ids, c.ids) << c.list.Size() << " terms, first " << c.list[1].GetTermOrder();
    }
}

TEST(ColumnTerms, SubTermIndexes)
{
    const ColumnTerm BL2 = Term({2}, {2});
    const ColumnTerms l = L({A, BL2, Term({1, 2}, {0, 2}), C, Term({1, 3})});
    int p1 = -1, p2 = -1, p3 = -1, p12 = -1, p13 = -1, p23 = -1;
    l.GetSubTermIndexes(Term({1, 2}, {0, 2}), &p1, &p2, &p3, &p12, &p13, &p23);
    EXPECT_EQ(p1, 1);
    EXPECT_EQ(p2, 2);
    EXPECT_EQ(p3, 0);
    EXPECT_EQ(p12, 3);
    EXPECT_EQ(p13, 0);
    EXPECT_EQ(p23, 0);
    l.GetSubTermIndexes(Term({1, 2, 3}), &p1, &p2, &p3, &p12, &p13, nullptr);
    EXPECT_EQ(p1, 1);
    EXPECT_EQ(p2, 0); // B unlagged is not in the list
    EXPECT_EQ(p3, 4);
    EXPECT_EQ(p13, 5);
}

TEST(ColumnTerms, StreamRoundTripKeepsDuplicatesIndexedFirst)
{
    const ColumnTerms l = L({B, Term({1, 2}, {0, 2}), A});
    ColumnTerms back;
    const auto [first, second] = wstest::WriteReadWrite(l, back);
    EXPECT_EQ(first, second);
    EXPECT_EQ(back, l);
    EXPECT_FALSE(wstest::ReadBytes(back, wstest::WithVersion(first, "ColumnTerms", 1)));
    EXPECT_EQ(back.Size(), 0);

    // Two equal terms in a stored list: both kept, the index on the first.
    ASSERT_TRUE(wstest::ReadBytes(back, StoredList({&A, &A})));
    EXPECT_EQ(back.Size(), 2);
    EXPECT_EQ(back.Find(A), 1);

    // A count beyond the bytes left is refused before anything is sized.
    std::string big = first;
    const auto head = big.find(std::string("\x02\x00"
                                           "CT",
                                           4));
    ASSERT_NE(head, std::string::npos);
    ASSERT_EQ(big[head - 5], 3); // the count before the first presence byte
    big[head - 2] = 0x7f;
    EXPECT_FALSE(wstest::ReadBytes(back, big));
}
// Positions outside the list are refused and leave it as it was.
TEST(ColumnTerms, RemoveOutsideTheListIsRefused)
{
    for (const int ix : {0, 4, -1}) {
        ColumnTerms l = L({A, B, C});
        EXPECT_THROW(l.RemoveTerm(ix), PreconditionViolation) << ix;
        EXPECT_EQ(l, L({A, B, C})) << ix;
        EXPECT_EQ(l.Find(C), 3) << ix;
    }
}

// A stored list with an absent element cannot stand for its columns.
TEST(ColumnTerms, AStoredListWithAnAbsentElementReadsFalse)
{
    for (const size_t nullAt : {0u, 1u}) {
        std::vector<const ColumnTerm*> two{&A, &B};
        two[nullAt] = nullptr;
        ColumnTerms back = L({C});
        EXPECT_FALSE(wstest::ReadBytes(back, StoredList(two))) << nullAt;
        EXPECT_EQ(back.Size(), 0) << nullAt;
    }
}
} // namespace kr_test_ColumnTermsTest
