// Column identifier set operations: selection objects, reduction, unions,
// concatenation, batch lists, intersections, differences and index maps.
#include <gtest/gtest.h>

#include "nc/results/ColumnIDs.h"
#include "nc/util/NCError.h"
#include "submodules/nc-lib/nc/project/TableTestProject.h"
#include "utl/Precondition.h"

namespace
{
using AO = ColumnIDs::AlignmentObject;

// The helpers build every object against the project in p, and gtest runs SetUp before each test
// body, so p is valid whenever a helper is called. Each test gets a fixture and project of its
// own, so models or observations added by one test do not reach another.
class ColumnIDsSetsTest : public ::testing::Test
{
protected:
    void SetUp() override { p = TableTestProject::Make(); }

    ColumnIDs Texts(std::vector<std::string> texts, ColumnIDs::Source eSource = ColumnIDs::String) const
    {
        return ColumnIDs(NCStringVector(texts), "h", *p, eSource, 0);
    }
    // The vector counts from 1 while the argument counts from 0, so values[0] lands at position 1.
    // All positions expected in the tests count from 1 as well.
    ColumnIDs Floats(std::vector<float> values, int iModel = 0) const
    {
        NCFloatVector v(static_cast<int>(values.size()));
        for (size_t i = 0; i < values.size(); ++i)
            v(static_cast<int>(i) + 1, values[i]);
        return ColumnIDs(v, "h", *p, ColumnIDs::Float, iModel, nullptr);
    }
    // The objects are passed on in the order given. bAscending states the direction a later sort
    // follows, which is why some tests run both directions.
    ColumnIDs Aligned(std::vector<AO> objects, bool bAscending = true, int iModel = 0) const
    {
        return ColumnIDs(objects, *p, bAscending, iModel, 0, nullptr);
    }
    static std::vector<float> FloatsOf(const ColumnIDs& ids)
    {
        std::vector<float> v;
        for (int i = 1; i <= ids.GetFloatIDs().Size(); ++i)
            v.push_back(ids.GetFloatIDs()[i]);
        return v;
    }
    static std::vector<std::string> TextsOf(const ColumnIDs& ids)
    {
        std::vector<std::string> v;
        for (int i = 1; i <= ids.GetStringIDs().Size(); ++i)
            v.push_back(ids.GetStringIDs()[i]);
        return v;
    }
    // Only maturities are compared through this helper. Phase, iteration and batches must be
    // checked separately where they matter.
    static std::vector<float> MaturitiesOf(const ColumnIDs& ids)
    {
        std::vector<float> v;
        for (const AO& o : ids.GetAlignmentObjects())
            v.push_back(o.mfMaturity);
        return v;
    }

    std::shared_ptr<TableTestProject> p;
};

// A std::vector lets one comparison check length, order and values together.
std::vector<int> ToStd(const NCIntVector& v)
{
    return std::vector<int>(v.begin(), v.end());
}
} // namespace

// ---- selection objects --------------------------------------------------------------------------

TEST_F(ColumnIDsSetsTest, TransformSortsEachKindAndReportsFormerPositions)
{
    // Variables 7 and 3 become one term each, sorted by variable. Variable 3 stood at position 2
    // and comes first, so the former positions read {2, 1}.
    ColumnIDs vars(ColumnIDs::VarDS, UIDs({7, 3}), *p, std::vector<int>{1});
    std::vector<int> former;
    vars.TransformToSelectionObject(&former);
    EXPECT_EQ(vars.GetSource(), ColumnIDs::ColumnTerm);
    ASSERT_EQ(vars.GetTerms().Size(), 2);
    EXPECT_EQ((*vars.GetTerms()[1].GetMotherVariables())[1], 3u);
    EXPECT_EQ((*vars.GetTerms()[2].GetMotherVariables())[1], 7u);
    // The variables now live on as mother variables of the terms, so the identifier list has to be
    // empty, or the columns would be held twice.
    EXPECT_EQ(vars.GetIDs().Size(), 0);
    EXPECT_EQ(former, (std::vector<int>{2, 1}));

    ColumnIDs floats = Floats({2.0f, 0.5f, 1.0f});
    former.clear();
    floats.TransformToSelectionObject(&former);
    EXPECT_EQ(FloatsOf(floats), (std::vector<float>{0.5f, 1.0f, 2.0f}));
    // Entry k tells where the column now at position k stood before: 0.5 was second, 1.0 third and
    // 2.0 first.
    EXPECT_EQ(former, (std::vector<int>{2, 3, 1}));
    // Twice: nothing changes, the vector is untouched.
    std::vector<int> untouched{42};
    floats.TransformToSelectionObject(&untouched);
    EXPECT_EQ(untouched, (std::vector<int>{42}));

    // Observations are sorted as identifiers and stay in the identifier list, unlike the variables
    // above, which moved into terms.
    ColumnIDs comps(ColumnIDs::ObsDS, UIDs({30, 10, 20}), *p, std::vector<int>{1});
    former.clear();
    comps.TransformToSelectionObject(&former);
    EXPECT_EQ(former, (std::vector<int>{2, 3, 1}));
    EXPECT_EQ(comps.GetIDs()[1], 10u);

    // The vector of former positions is optional. Both rounds must give the same order, so the
    // sort may not depend on whether the caller asks for the positions.
    for (std::vector<int>* pFormer : {static_cast<std::vector<int>*>(nullptr), &former}) {
        // With a descending direction phase, iteration and maturity all run downwards, in that
        // priority. Phase 2 comes first with 0.1, then phase 1 iteration 1 with 0.9 and 0.7, last
        // phase 1 iteration 0 with 0.5.
        ColumnIDs desc =
            Aligned({AO(1, 0.5f, {}, 0), AO(2, 0.1f, {}, 0), AO(1, 0.9f, {}, 1), AO(1, 0.7f, {}, 1)}, false);
        former.clear();
        desc.TransformToSelectionObject(pFormer);
        EXPECT_EQ(MaturitiesOf(desc), (std::vector<float>{0.1f, 0.9f, 0.7f, 0.5f}));
        if (pFormer) {
            EXPECT_EQ(former, (std::vector<int>{2, 3, 4, 1}));
        }
    }
}

TEST_F(ColumnIDsSetsTest, TransformDropsClassesAndMovesBlocksWithTheirColumns)
{
    ColumnIDs texts = Texts({"c", "a", "b"});
    // Blocks are given per column in the unsorted order: c has 30, a has 10, b has 20. After the
    // sort the positions must therefore read 10, 20, 30.
    NCIntVector classes{1, 2, 3}, blocks{30, 10, 20};
    texts.SetClasses(&classes);
    texts.SetBlockMembership(&blocks);
    texts.TransformToSelectionObject(nullptr);
    EXPECT_EQ(texts.GetClasses(), nullptr);
    EXPECT_EQ(TextsOf(texts), (std::vector<std::string>{"a", "b", "c"}));
    // Each column keeps its own block.
    EXPECT_EQ(texts.GetBlock(1), 10);
    EXPECT_EQ(texts.GetBlock(2), 20);
    EXPECT_EQ(texts.GetBlock(3), 30);
    // A selection object holds no classes, so setting them after the transformation violates a
    // precondition instead of being ignored.
    EXPECT_THROW(texts.SetClasses(&classes), PreconditionViolation);
}

TEST_F(ColumnIDsSetsTest, TextSelectionsSortAndSearchInByteOrder)
{
    // In byte order capitals come before the underscore and the underscore before small letters.
    // An order that ignores case would place these texts differently, and a bisection relying on
    // byte order would then miss some.
    ColumnIDs selection = Texts({"b", "B", "a", "A", "_x"});
    selection.TransformToSelectionObject(nullptr);
    EXPECT_EQ(TextsOf(selection), (std::vector<std::string>{"A", "B", "_x", "a", "b"}));
    // Every present text is found by bisection, whatever its case.
    const auto pMap = selection.FindIndexMap(Texts({"a", "A", "b", "B", "_x", "c"}), false);
    // Keys are positions in the argument, values are positions in the sorted selection. The sought
    // "a" at position 1 is found at 4, while "c" at position 6 is absent and gets no entry.
    EXPECT_EQ(*pMap, (std::map<int, int>{{1, 4}, {2, 1}, {3, 5}, {4, 2}, {5, 3}}));
    // "a" is present already and is not added again. "Ab" falls between "A" and "B", so the
    // insertion has to keep the byte order.
    selection.UpdateSelected(Texts({"a", "Ab"}), nullptr);
    EXPECT_EQ(TextsOf(selection), (std::vector<std::string>{"A", "Ab", "B", "_x", "a", "b"}));
}

TEST_F(ColumnIDsSetsTest, ToleranceSearchesTestOnlyTheFirstValueNotLess)
{
    // 999.95 finds the stored 1000.0 (the first value not less than it, and
    // within the tolerance); 1000.05 lies above it and finds nothing.
    struct Case
    {
        float fSought;
        std::map<int, int> map;
        std::vector<float> united;
    };
    // The third case, 999.9, is also followed by 1000.0 as the first value not less, but lies
    // outside the tolerance. It is not found and the union holds both values.
    for (const Case& c : {Case{999.95f, {{1, 1}}, {1000.0f}}, Case{1000.05f, {}, {1000.0f, 1000.05f}},
                          Case{999.9f, {}, {999.9f, 1000.0f}}}) {
        ColumnIDs selection = Floats({1000.0f});
        selection.TransformToSelectionObject(nullptr);
        EXPECT_EQ(*selection.FindIndexMap(Floats({c.fSought}), false), c.map) << c.fSought;
        // With round brackets the list gets a count and a value: no entry if the expected map is
        // empty, else the single position 1. The search runs on a copy, so the union below starts
        // from the same selection.
        EXPECT_EQ(*ColumnIDs(selection).Find(Floats({c.fSought}), nullptr), IntegerList(c.map.empty() ? 0 : 1, 1))
            << c.fSought;
        // The union uses the same search to decide what is new. 999.95 merges into the stored
        // 1000.0 and leaves one column, while 1000.05 is added as a second one.
        selection.UpdateSelected(Floats({c.fSought}), nullptr);
        EXPECT_EQ(FloatsOf(selection), c.united) << c.fSought;
        EXPECT_EQ(selection.Size(), static_cast<int>(c.united.size())) << c.fSought;
    }
    // As a bare pair 1000.0 and 1000.05 are equal, so the miss above comes from the direction of
    // the search and not from the tolerance. The tolerance grows with the magnitude: a difference
    // of 0.05 passes at 1000, while 0.007 fails at 100.
    EXPECT_TRUE(ColumnIDs::IsEqualFloatID(1000.0f, 1000.05f));
    EXPECT_FALSE(ColumnIDs::IsEqualFloatID(1000.0f, 1000.06f));
    EXPECT_TRUE(ColumnIDs::IsEqualFloatID(100.0f, 100.006f));
    EXPECT_FALSE(ColumnIDs::IsEqualFloatID(100.0f, 100.007f));
    EXPECT_FALSE(ColumnIDs::IsEqualFloatID(0.0f, 4e-5f));

    // Maturities follow the same search, in either direction of the points.
    for (bool bAscending : {true, false}) {
        // Below and above are meant in sort order. Descending points run from large to small, so
        // there 1.00001 comes before the stored 1.0 and is the value that finds it.
        const float fBelow = bAscending ? 0.99999f : 1.00001f;
        const float fAbove = bAscending ? 1.00001f : 0.99999f;
        ColumnIDs points = Aligned({AO(1, 1.0f, {}, 0)}, bAscending);
        // FindIndexMap turns its object into a selection object, so each search gets a copy and
        // points stays as built until the unions below.
        EXPECT_EQ(*ColumnIDs(points).FindIndexMap(Aligned({AO(1, fBelow, {}, 0)}, bAscending), false),
                  (std::map<int, int>{{1, 1}}))
            << bAscending;
        EXPECT_TRUE(ColumnIDs(points).FindIndexMap(Aligned({AO(1, fAbove, {}, 0)}, bAscending), false)->empty())
            << bAscending;
        EXPECT_TRUE(ColumnIDs(points).Find(Aligned({AO(1, fAbove, {}, 0)}, bAscending), nullptr)->empty())
            << bAscending;
        // The value that merges goes first and must leave one point. Only then does the second
        // union show that the value on the other side is added as a new point.
        points.UpdateSelected(Aligned({AO(1, fBelow, {}, 0)}, bAscending), nullptr);
        EXPECT_EQ(points.Size(), 1) << bAscending;
        points.UpdateSelected(Aligned({AO(1, fAbove, {}, 0)}, bAscending), nullptr);
        EXPECT_EQ(points.Size(), 2) << bAscending;
    }
    NCIntVector t, o;
    // The same one-sided search decides the forced intersection: the other object's 1.00001 lies
    // behind 1.0 and matches nothing, whereas 0.99999 matches.
    EXPECT_EQ(Aligned({AO(1, 1.0f, {}, 0)}).InterSection(Aligned({AO(1, 1.00001f, {}, 0)}), t, o, true), 0);
    EXPECT_EQ(Aligned({AO(1, 1.0f, {}, 0)}).InterSection(Aligned({AO(1, 0.99999f, {}, 0)}), t, o, true), 1);
    EXPECT_EQ(ToStd(t), (std::vector<int>{1}));
}

TEST_F(ColumnIDsSetsTest, ReduceAndRemoveByPosition)
{
    ColumnIDs texts = Texts({"A", "B", "C"});
    NCIntVector classes{1, 2, 3}, blocks{4, 5, 6};
    texts.SetClasses(&classes);
    texts.SetBlockMembership(&blocks);
    // Reduce keeps the listed positions in the order of the list, so {3, 1} also reorders the
    // columns. Classes and blocks must follow: C comes first and brings class 3 and block 6.
    texts.Reduce(NCIntVector{3, 1});
    EXPECT_EQ(TextsOf(texts), (std::vector<std::string>{"C", "A"}));
    EXPECT_EQ(texts.Size(), 2);
    EXPECT_EQ(ToStd(*texts.GetClasses()), (std::vector<int>{3, 1}));
    EXPECT_EQ(texts.GetBlock(1), 6);
    // An empty list keeps nothing, so the object ends up with no columns. For Remove, below, an
    // empty list means that nothing changes.
    texts.Reduce(NCIntVector());
    EXPECT_EQ(texts.Size(), 0);

    ColumnIDs aligned = Aligned({AO(1, 1, {}, 0), AO(1, 2, {}, 0), AO(1, 3, {}, 0), AO(1, 4, {}, 0)});
    // The positions need not be ascending. Dropping the third and first of the maturities 1, 2, 3,
    // 4 leaves 2 and 4.
    aligned.Remove(NCIntVector{3, 1});
    EXPECT_EQ(MaturitiesOf(aligned), (std::vector<float>{2, 4}));
    EXPECT_EQ(aligned.Size(), 2);
    aligned.Remove(NCIntVector());
    EXPECT_EQ(aligned.Size(), 2);

    // -99 counts as a missing value. The count has to follow each change: after the first column
    // is removed {-99, 3} still has one, and after keeping only position 2 there is none.
    ColumnIDs floats = Floats({1, -99, 3});
    floats.Remove(NCIntVector{1});
    EXPECT_EQ(floats.GetFloatIDs().GetNumMisVal(), 1);
    floats.Reduce(NCIntVector{2});
    EXPECT_EQ(floats.GetFloatIDs().GetNumMisVal(), 0);

    // An object without a kind has no columns to pick from, so both calls are refused. A position
    // beyond the last column, such as 2 of 1, is refused too.
    ColumnIDs undefined;
    EXPECT_THROW(undefined.Reduce(NCIntVector{1}), PreconditionViolation);
    EXPECT_THROW(undefined.Remove(NCIntVector{1}), PreconditionViolation);
    EXPECT_THROW(Texts({"a"}).Reduce(NCIntVector{2}), PreconditionViolation);
}

// ---- unions, concatenation, batch lists --------------------------------------------------------

TEST_F(ColumnIDsSetsTest, UnionsAdoptKindsAndKeepSelectionOrder)
{
    // The object built next names only the model number 5; the aliases {1, 2} checked below are
    // the ones registered here.
    p->AddModel(5, 0, {1, 2}, {1});
    ColumnIDs selection;
    // An object without a kind adopts that of the other one, along with its model. Variables
    // arrive as terms, because a selection holds them in that form, sorted with 4 before 9.
    selection.UpdateSelected(ColumnIDs(ColumnIDs::VarDS, UIDs({9, 4}), *p, 5), nullptr);
    EXPECT_EQ(selection.GetSource(), ColumnIDs::ColumnTerm);
    EXPECT_EQ(selection.Size(), 2);
    EXPECT_EQ((*selection.GetTerms()[1].GetMotherVariables())[1], 4u);
    EXPECT_EQ(selection.GetModel(), 5);
    EXPECT_EQ(selection.GetUsedAliases(), (std::vector<int>{1, 2}));

    ColumnIDs texts = Texts({"B", "C"});
    texts.UpdateSelected(Texts({"A", "C"}), nullptr);
    EXPECT_EQ(TextsOf(texts), (std::vector<std::string>{"A", "B", "C"}));
    // Uniting the same texts a second time must change nothing, so no text can appear twice.
    texts.UpdateSelected(Texts({"A", "C"}), nullptr);
    EXPECT_EQ(texts.Size(), 3);
    // Batch names are another kind than plain texts. The union then replaces the content instead
    // of mixing kinds, so A, B and C are gone and only the sorted batch names remain.
    texts.UpdateSelected(Texts({"X", "B2", "B1"}, ColumnIDs::BatchStr), nullptr);
    EXPECT_EQ(texts.GetSource(), ColumnIDs::BatchStr);
    EXPECT_EQ(TextsOf(texts), (std::vector<std::string>{"B1", "B2", "X"}));
    // The list picks columns of the other object by their positions as passed, before any sorting:
    // position 3 is "B1", whereas after sorting it would be "X". Position 9 lies beyond the three
    // columns and adds nothing.
    const IntegerList listed{3, 9};
    ColumnIDs batches = Texts({"Q"}, ColumnIDs::BatchStr);
    batches.UpdateSelected(Texts({"X", "B2", "B1"}, ColumnIDs::BatchStr), &listed);
    EXPECT_EQ(TextsOf(batches), (std::vector<std::string>{"B1", "Q"}));

    // Float values of different models are not united either: the content of model 2 replaces the
    // 1.0 of model 1.
    ColumnIDs floats = Floats({1.0f}, 1);
    floats.UpdateSelected(Floats({5.0f, 4.0f}, 2), nullptr);
    EXPECT_EQ(FloatsOf(floats), (std::vector<float>{4.0f, 5.0f}));
    EXPECT_EQ(floats.GetModel(), 2);

    // Alignment points are the exception. Points of models 1 and 2 are united, and the result
    // carries model 0, since neither number fits both points.
    ColumnIDs aligned = Aligned({AO(1, 1.0f, {}, 0)}, true, 1);
    aligned.UpdateSelected(Aligned({AO(1, 2.0f, {}, 0)}, true, 2), nullptr);
    EXPECT_EQ(MaturitiesOf(aligned), (std::vector<float>{1.0f, 2.0f}));
    EXPECT_EQ(aligned.GetModel(), 0);

    ColumnIDs cleared = Texts({"a"});
    // Uniting with an object that has no kind empties the selection, kind included.
    cleared.UpdateSelected(ColumnIDs(), nullptr);
    EXPECT_EQ(cleared.GetSource(), ColumnIDs::Undefined);
    EXPECT_EQ(cleared.Size(), 0);
}

TEST_F(ColumnIDsSetsTest, UnionIntoAClearedObjectHoldsOnlyTheOthersRecords)
{
    // Clear leaves the lag records and alignment objects in place; the
    // kind adopted by the next union must not see them as its columns.
    ColumnIDs lags({TermLagInfo(1.0), TermLagInfo(2.0)}, *p, 0);
    lags.Clear();
    // The new lag differs from both old ones, so a leftover record would show in the count as well
    // as in the value.
    const ColumnIDs otherLags({TermLagInfo(3.0)}, *p, 0);
    lags.UpdateSelected(otherLags, nullptr);
    EXPECT_EQ(lags.GetSource(), ColumnIDs::Lag);
    EXPECT_EQ(lags.Size(), 1);
    ASSERT_EQ(lags.GetLagInfos().size(), 1u);
    EXPECT_TRUE(lags.GetLagInfos()[0] == TermLagInfo(3.0));

    // The maturity united below, 2.0, lies between the two old ones, so neither a leftover before
    // it nor one behind it could go unnoticed.
    ColumnIDs points = Aligned({AO(1, 1.0f, {}, 0), AO(1, 3.0f, {}, 0)});
    points.Clear();
    points.UpdateSelected(Aligned({AO(1, 2.0f, {"B1"}, 0)}), nullptr);
    EXPECT_EQ(points.GetSource(), ColumnIDs::Aligned);
    EXPECT_EQ(points.Size(), 1);
    EXPECT_EQ(MaturitiesOf(points), (std::vector<float>{2.0f}));
}

TEST_F(ColumnIDsSetsTest, AlignedUnionMergesBatchLists)
{
    // 0.99999 finds the stored 1.0 within the tolerance.
    ColumnIDs all = Aligned({AO(1, 1.0f, {"B1"}, 0)});
    all.UpdateSelected(Aligned({AO(1, 0.99999f, {"B3", "B0"}, 0)}), nullptr);
    ASSERT_EQ(all.Size(), 1);
    // The point stays single while its batch list becomes the sorted union of both lists.
    EXPECT_EQ(all.GetBatches(1), (std::vector<std::string>{"B0", "B1", "B3"}));
    EXPECT_TRUE(all.HasBatch(1, "B3"));
    EXPECT_FALSE(all.HasBatch(1, "B2"));

    // The list names the other object's only point, so that point does take part. An empty batch
    // list on either side makes the merged list empty: B1 is not taken over in the first case and
    // is given up in the second.
    const IntegerList one{1};
    ColumnIDs emptyFound = Aligned({AO(1, 1.0f, {}, 0)});
    emptyFound.UpdateSelected(Aligned({AO(1, 1.0f, {"B1"}, 0)}), &one);
    EXPECT_TRUE(emptyFound.GetBatches(1).empty());
    ColumnIDs emptyOther = Aligned({AO(1, 1.0f, {"B1"}, 0)});
    emptyOther.UpdateSelected(Aligned({AO(1, 1.0f, {}, 0)}), &one);
    EXPECT_TRUE(emptyOther.GetBatches(1).empty());
}

TEST_F(ColumnIDsSetsTest, ConcatAppendsColumnsClassesAndBlocks)
{
    ColumnIDs a = Floats({1, 2});
    ColumnIDs b = Floats({3});
    NCIntVector classes{5};
    b.SetClasses(&classes);
    // Concat puts the columns behind the existing ones without sorting. Only b has classes, so the
    // two columns of a are filled up with class 0 and the result is {0, 0, 5}.
    a.Concat(b);
    EXPECT_EQ(FloatsOf(a), (std::vector<float>{1, 2, 3}));
    EXPECT_EQ(a.Size(), 3);
    EXPECT_EQ(ToStd(*a.GetClasses()), (std::vector<int>{0, 0, 5}));

    ColumnIDs c = Texts({"x"});
    NCIntVector blocks{1};
    c.SetBlockMembership(&blocks);
    // Blocks are treated differently from classes: when one side has none, there is no filler, and
    // the membership is dropped for the whole object.
    c.Concat(Texts({"y"}));
    EXPECT_EQ(c.GetBlockMembership(), nullptr);

    // Observation identifiers cannot be concatenated, not even with an object of the same kind.
    // Texts and floats are refused because their kinds differ.
    ColumnIDs obs(ColumnIDs::ObsDS, UIDs({1}), *p, std::vector<int>{1});
    EXPECT_THROW(obs.Concat(obs), PreconditionViolation);
    EXPECT_THROW(c.Concat(Floats({1})), PreconditionViolation);
}

TEST_F(ColumnIDsSetsTest, MergeStringIDsAndBatchLists)
{
    ColumnIDs texts = Texts({"a", "b"});
    // "a" exists already and is skipped, so three incoming texts add only two columns.
    texts.MergeStringIDs(Texts({"c", "a", "d"}));
    EXPECT_EQ(TextsOf(texts), (std::vector<std::string>{"a", "b", "c", "d"}));
    EXPECT_EQ(texts.Size(), 4);
    // Batch names are not merged into plain texts. The call leaves the object alone and does not
    // throw, unlike Concat with a mismatched kind.
    texts.MergeStringIDs(Texts({"z"}, ColumnIDs::BatchStr));
    EXPECT_EQ(texts.Size(), 4);
    {
        // Texts of a table whose project is gone are still texts.
        auto q = TableTestProject::Make();
        const ColumnIDs orphan(NCStringVector(std::vector<std::string>{"e", "a"}), "h", *q, ColumnIDs::String, 0);
        q.reset();
        texts.MergeStringIDs(orphan);
        EXPECT_EQ(TextsOf(texts), (std::vector<std::string>{"a", "b", "c", "d", "e"}));
        EXPECT_EQ(texts.Size(), 5);
    }

    ColumnIDs mine = Aligned({AO(1, 1.0f, {"B1", "B2"}, 0), AO(1, 2.0f, {"B1"}, 0)});
    // Point 1.0 keeps only the batches that both sides list. Point 2.0 has no counterpart in the
    // argument and keeps its list, and neither point is removed.
    mine.ReduceBatches(Aligned({AO(1, 1.0f, {"B2"}, 0)}));
    EXPECT_EQ(mine.GetBatches(1), (std::vector<std::string>{"B2"}));
    EXPECT_EQ(mine.GetBatches(2), (std::vector<std::string>{"B1"}));
    EXPECT_EQ(mine.Size(), 2);
    // This works on the lists as just reduced: point 1.0 joins {B2} with {A9, B2}, so the dropped
    // B1 does not return.
    mine.MergeBatches(Aligned({AO(1, 1.0f, {"A9", "B2"}, 0), AO(1, 2.0f, {"C"}, 0)}));
    EXPECT_EQ(mine.GetBatches(1), (std::vector<std::string>{"A9", "B2"}));
    EXPECT_EQ(mine.GetBatches(2), (std::vector<std::string>{"B1", "C"}));
}

// ---- intersections, differences, index maps --------------------------------------------------

TEST_F(ColumnIDsSetsTest, FloatIntersections)
{
    NCIntVector t, o;
    // The result is 0 for nothing in common, 1 for a partial match and 2 for the same columns on
    // both sides. Without the forcing flag a full match leaves the position vectors unfilled, as
    // the next check shows.
    EXPECT_EQ(Floats({1.0f, 2.0f}).InterSection(Floats({1.00005f, 2.0f}), t, o, false), 2);
    EXPECT_EQ(t.Size(), 0);
    // Forced: 1.00005 lies above the stored 1.0 and is compared only with
    // the next stored value, 2.0.
    EXPECT_EQ(Floats({1.0f, 2.0f}).InterSection(Floats({1.00005f, 2.0f}), t, o, true), 1);
    EXPECT_EQ(ToStd(t), (std::vector<int>{2}));
    EXPECT_EQ(ToStd(o), (std::vector<int>{2}));
    // Entries at the same index of t and o form a pair. The value 3 is at position 1 here and 3
    // there, the value 2 at position 3 here and 1 there.
    EXPECT_EQ(Floats({3, 1, 2}).InterSection(Floats({2, 5, 3}), t, o, false), 1);
    EXPECT_EQ(ToStd(t), (std::vector<int>{1, 3}));
    EXPECT_EQ(ToStd(o), (std::vector<int>{3, 1}));
    // A value that occurs twice in the other object is paired once, with its last position. The
    // differing counts keep the result at 1.
    EXPECT_EQ(Floats({1}).InterSection(Floats({1, 1}), t, o, false), 1);
    EXPECT_EQ(ToStd(o), (std::vector<int>{2}));
    // Equal values of different models have nothing in common, whereas two empty lists count as
    // the same columns.
    EXPECT_EQ(Floats({1}, 1).InterSection(Floats({1}, 2), t, o, false), 0);
    EXPECT_EQ(Floats({}).InterSection(Floats({}), t, o, false), 2);
}

TEST_F(ColumnIDsSetsTest, TextAlignedAndIdentifierIntersections)
{
    NCIntVector t, o;
    // With the flag set a full match of texts still answers 2, but the positions are filled in
    // too.
    EXPECT_EQ(Texts({"a", "b"}).InterSection(Texts({"a", "b"}), t, o, true), 2);
    EXPECT_EQ(ToStd(t), (std::vector<int>{1, 2}));
    EXPECT_EQ(ToStd(o), (std::vector<int>{1, 2}));
    NCIntVector t2, o2;
    EXPECT_EQ(Texts({"a"}).InterSection(Texts({"A"}), t2, o2, false), 0);

    EXPECT_EQ(Aligned({AO(1, 1, {}, 0)}, true, 1).InterSection(Aligned({AO(1, 1, {}, 0)}, true, 2), t, o, false), 0);
    // Neither the order of the points nor their batch lists count here: the point at 2 has batch
    // "x" on one side only, and the result is still a full match.
    EXPECT_EQ(Aligned({AO(1, 1, {}, 0), AO(1, 2, {"x"}, 0)})
                  .InterSection(Aligned({AO(1, 2, {}, 0), AO(1, 1, {}, 0)}), t, o, false),
              2);
    // Forced, alignment points are matched one by one and the answer is 1 even though all of them
    // match. Callers that force have to read the positions, here {2, 1}, and not rely on a 2.
    EXPECT_EQ(Aligned({AO(1, 1, {}, 0), AO(1, 2, {}, 0)})
                  .InterSection(Aligned({AO(1, 2, {}, 0), AO(1, 1, {}, 0)}), t, o, true),
              1);
    EXPECT_EQ(ToStd(o), (std::vector<int>{2, 1}));

    const ColumnIDs ids(ColumnIDs::ObsDS, UIDs({5, 6, 7}), *p, std::vector<int>{1});
    EXPECT_EQ(ids.InterSection(ColumnIDs(ColumnIDs::ObsDS, UIDs({7, 5, 6}), *p, std::vector<int>{1}), t, o, false), 2);
    EXPECT_EQ(ids.InterSection(ColumnIDs(ColumnIDs::ObsDS, UIDs({7, 9}), *p, std::vector<int>{1}), t, o, false), 1);
    EXPECT_EQ(ToStd(t), (std::vector<int>{3}));
    // Kinds that cannot be compared give 0 and no exception.
    EXPECT_EQ(ids.InterSection(Texts({"x"}), t, o, false), 0);
}

TEST_F(ColumnIDsSetsTest, AlignedIntersectionsMatchPhasesWhoseMaturitiesOverlap)
{
    // Each phase runs its maturity from the start again.
    const ColumnIDs mine = Aligned({AO(1, 0.5f, {}, 0), AO(1, 1.0f, {}, 0), AO(2, 0.5f, {}, 0), AO(2, 1.0f, {}, 0)});
    NCIntVector t, o;
    // A match by maturity alone would also take positions 1 and 2, which hold the same maturities
    // in phase 1. Only the points of phase 2, at 3 and 4, may be named.
    EXPECT_EQ(mine.InterSection(Aligned({AO(2, 0.5f, {}, 0), AO(2, 1.0f, {}, 0)}), t, o, false), 1);
    EXPECT_EQ(ToStd(t), (std::vector<int>{3, 4}));
    EXPECT_EQ(ToStd(o), (std::vector<int>{1, 2}));

    const ColumnIDs shuffled =
        Aligned({AO(2, 1.0f, {}, 0), AO(1, 0.5f, {}, 0), AO(2, 0.5f, {}, 0), AO(1, 1.0f, {}, 0)});
    NCIntVector t2, o2;
    EXPECT_EQ(mine.InterSection(shuffled, t2, o2, false), 2);
    EXPECT_EQ(mine.InterSection(shuffled, t2, o2, true), 1);
    EXPECT_EQ(ToStd(t2), (std::vector<int>{1, 2, 3, 4}));
    // Point 1, phase 1 at 0.5, is second in the shuffled list; points 2, 3 and 4 are found at 4, 3
    // and 1.
    EXPECT_EQ(ToStd(o2), (std::vector<int>{2, 4, 3, 1}));

    // The phase iteration still separates points of one phase.
    NCIntVector t3, o3;
    EXPECT_EQ(
        Aligned({AO(1, 0.5f, {}, 0), AO(1, 0.5f, {}, 1)}).InterSection(Aligned({AO(1, 0.5f, {}, 1)}), t3, o3, false),
        1);
    EXPECT_EQ(ToStd(t3), (std::vector<int>{2}));
}

TEST_F(ColumnIDsSetsTest, TermsAgainstVariablesReportTermPositions)
{
    ColumnTerms terms;
    for (auto mothers : {UIDs({1, 2}), UIDs({2}), UIDs({1})}) {
        // make_unique forwards its arguments, so an uncast nullptr would arrive as nullptr_t. The
        // cast gives it the vector pointer type that the constructor call is meant to have.
        auto pTerm = std::make_unique<ColumnTerm>(mothers, static_cast<const NCIntVector*>(nullptr), nullptr);
        terms.AppendTerm(pTerm);
    }
    const ColumnIDs columns(terms, *p, 0);
    const ColumnIDs vars(ColumnIDs::VarDS, UIDs({1, 2}), *p, std::vector<int>{1});
    NCIntVector t, o;
    // Only terms with a single mother variable match a variable. The term of 1 and 2 at position 1
    // is left out, term 2 pairs with variable position 2 and term 3 with variable position 1.
    EXPECT_EQ(columns.InterSection(vars, t, o, false), 1);
    EXPECT_EQ(ToStd(t), (std::vector<int>{2, 3}));
    EXPECT_EQ(ToStd(o), (std::vector<int>{2, 1}));
    NCIntVector t2, o2;
    // With the sides swapped the pairs are the same and still run in the order of the terms, so
    // here the second vector is the ascending one.
    EXPECT_EQ(vars.InterSection(columns, t2, o2, false), 1);
    EXPECT_EQ(ToStd(t2), (std::vector<int>{2, 1}));
    EXPECT_EQ(ToStd(o2), (std::vector<int>{2, 3}));
}

TEST_F(ColumnIDsSetsTest, ObservationsAgainstBatchNames)
{
    const ColumnIDs obs(ColumnIDs::ObsDS, p->AddBatchObservations(301, {"B1", "B1", "B1", "B2", "B2"}), *p,
                        std::vector<int>{1, 2});
    NCIntVector t, o;
    // An observation matches through the name of its batch. Observations 4 and 5 belong to B2, yet
    // that batch is listed once, so t and o differ in length and cannot be read as pairs.
    EXPECT_EQ(obs.InterSection(Texts({"B2", "B9"}, ColumnIDs::BatchStr), t, o, false), 1);
    EXPECT_EQ(ToStd(t), (std::vector<int>{4, 5}));
    EXPECT_EQ(ToStd(o), (std::vector<int>{1}));
    NCIntVector t2, o2;
    EXPECT_EQ(Texts({"B1", "B2"}, ColumnIDs::BatchStr).InterSection(obs, t2, o2, false), 2);
    EXPECT_EQ(ToStd(o2), (std::vector<int>{1, 2, 3, 4, 5}));

    ColumnIDs batches = Texts({"B2", "B1"}, ColumnIDs::BatchStr);
    const auto pMap = batches.FindIndexMap(obs, true);
    // The flag asks for positions from before the sort. Sorting puts B1 first, but the map still
    // names it 2 and B2 1, as the batches were passed in.
    EXPECT_EQ(*pMap, (std::map<int, int>{{1, 2}, {2, 2}, {3, 2}, {4, 1}, {5, 1}}));
    IntegerList mine;
    const auto pFound = Texts({"B2"}, ColumnIDs::BatchStr).Find(obs, &mine);
    EXPECT_EQ(*pFound, (IntegerList{4, 5}));
    EXPECT_EQ(mine, (IntegerList{1}));
}

// The positions that the intersection did not name are appended behind what
// the caller's vectors already hold; those entries stay as they were.
TEST_F(ColumnIDsSetsTest, DifferencesAppendBehindTheCallersEntries)
{
    struct Case
    {
        std::vector<std::string> mine, other;
        std::vector<int> thisBefore, otherBefore;
        bool result;
        std::vector<int> thisAfter, otherAfter;
    };
    // In the first case A and C are missing from the other list, so 1 and 3 go behind the 7, and D
    // gives 2 behind the 9. The third case shows that a position is appended even if the caller's
    // entries already contain that number.
    const std::vector<Case> cases{
        {{"A", "B", "C"}, {"B", "D"}, {7}, {9}, true, {7, 1, 3}, {9, 2}},
        {{"A", "B", "C"}, {"B", "D"}, {7, 8}, {}, true, {7, 8, 1, 3}, {2}},
        {{"A", "B", "C"}, {"D", "C", "E"}, {2, 2}, {1, 3, 5}, true, {2, 2, 1, 2}, {1, 3, 5, 1, 3}},
        // Disjoint or identical lists: false, the vectors untouched.
        {{"A"}, {"B"}, {4}, {5}, false, {4}, {5}},
        {{"A", "B"}, {"A", "B"}, {4}, {5}, false, {4}, {5}},
    };
    for (const Case& c : cases) {
        // The vectors are created with the caller's length and then filled, so each run starts
        // from the entries whose survival is checked.
        NCIntVector t(static_cast<int>(c.thisBefore.size())), o(static_cast<int>(c.otherBefore.size()));
        std::copy(c.thisBefore.begin(), c.thisBefore.end(), t.begin());
        std::copy(c.otherBefore.begin(), c.otherBefore.end(), o.begin());
        EXPECT_EQ(Texts(c.mine).Difference(Texts(c.other), t, o), c.result);
        EXPECT_EQ(ToStd(t), c.thisAfter);
        EXPECT_EQ(ToStd(o), c.otherAfter);
    }
}

TEST_F(ColumnIDsSetsTest, DifferencesIndexMapsAndFind)
{
    NCIntVector t, o;
    EXPECT_TRUE(Texts({"A", "B", "C"}).Difference(Texts({"B", "D"}), t, o));
    EXPECT_EQ(ToStd(t), (std::vector<int>{1, 3}));
    EXPECT_EQ(ToStd(o), (std::vector<int>{2}));
    NCIntVector t2, o2;
    // The answer is true only for a partial overlap. Disjoint and identical lists both give false
    // without any positions, so false alone does not tell these two apart.
    EXPECT_FALSE(Texts({"A"}).Difference(Texts({"B"}), t2, o2));
    EXPECT_FALSE(Texts({"A"}).Difference(Texts({"A"}), t2, o2));
    EXPECT_EQ(t2.Size(), 0);

    ColumnIDs floats = Floats({2.0f, 0.5f});
    // Without the flag the map names positions after sorting, where 0.5 is first. With it, the
    // next call names the position before sorting, 2. The value 7.0 is absent and has no entry.
    EXPECT_EQ(*ColumnIDs(floats).FindIndexMap(Floats({0.5f, 7.0f}), false), (std::map<int, int>{{1, 1}}));
    EXPECT_EQ(*floats.FindIndexMap(Floats({0.5f, 7.0f}), true), (std::map<int, int>{{1, 2}}));
    EXPECT_EQ(FloatsOf(floats), (std::vector<float>{0.5f, 2.0f}));
    // The previous call left floats sorted as a selection object, so positions from before a sort
    // can no longer be asked for.
    EXPECT_THROW(floats.FindIndexMap(Floats({0.5f}), true), PreconditionViolation);

    IntegerList mine;
    ColumnIDs selection = Texts({"A", "B"});
    // The returned list holds positions in the argument, and the vector passed in receives the
    // matching positions in the object itself.
    EXPECT_EQ(*selection.Find(Texts({"B", "X"}), &mine), (IntegerList{1}));
    EXPECT_EQ(mine, (IntegerList{2}));

    ColumnIDs aligned = Aligned({AO(1, 1.0f, {"B1", "B2"}, 0), AO(1, 2.0f, {"B9"}, 0)});
    const auto pMap = ColumnIDs(aligned).FindIndexMap(Aligned({AO(1, 2.0f, {"B1"}, 0), AO(1, 1.0f, {"B2"}, 0)}), false);
    // Here a point matches only if the batches meet as well. The sought 2.0 has B1 but the stored
    // one has B9, so it drops out, while 1.0 shares B2 and maps 2 to 1.
    EXPECT_EQ(*pMap, (std::map<int, int>{{2, 1}}));
    mine.clear();
    const auto pFound = aligned.Find(Aligned({AO(1, 1.0f, {"B1", "B2"}, 0)}), &mine);
    // A point with two matching batches is reported once for each batch, so the same pair of
    // positions appears twice.
    EXPECT_EQ(*pFound, (IntegerList{1, 1}));
    EXPECT_EQ(mine, (IntegerList{1, 1}));
}
