/*
 * Checks how a workset numbers its terms, how it copies, merges, clears and swaps itself, and how
 * it survives a write to and a read from a stream. The tests share a fixture with one small
 * project, whose Fill puts five one-variable terms into a workset, so index arithmetic runs
 * through X first and then on into Y. The stream tests work on bytes: they write a workset,
 * sometimes one with odd contents or a hand-built entry list, and read it into another that
 * already holds values. This shows both what is restored and what a missing entry resets.
 */
#include <gtest/gtest.h>

#include "WorksetTestProject.h"
#include "WorksetTestUtil.h"
#include "dvstream/GenericStreamFuncs.h"
#include "nc/dataset/NCDataSetSignals.h"
#include "nc/dataset/dataset.h"
#include "nc/util/NCError.h"
#include "nc/workset/BlockSpec.h"
#include "nc/workset/ExcludeValuesContainer.h"
#include "nc/workset/TrimPhaseSpecs.h"
#include "nc/workset/WSSpec.h"
#include "utl/Precondition.h"
#include "tests/submodules/common-lib/dvstream/StoredVersionCheck.h"

namespace
{
// Reaches the protected observation operations for the tests.
struct TestWorkset : WorksetSpec
{
    using WorksetSpec::WorksetSpec;
    // Stores the rows without checking them, so a test can hold a list such as {2, 1} that is
    // refused only when its bytes are read.
    void SetObs(std::initializer_list<int> rows) { Observations() = NCIntVector(rows); }
    // The list may be shorter or longer than the container's 4 observations; position k holds the
    // class of observation k, counted from 1.
    void SetClasses(std::initializer_list<int> c) { SetObsClassesRaw(std::make_unique<NCIntVector>(c)); }
};

struct Workset : ::testing::Test
{
    wstest::DataProject data{{"A", "B", "C", "D", "E"}, wstest::Matrix(4, 5)};
    NCWSOptions options;
    // Taken from data, so it must stay declared after it: members are initialised in declaration
    // order.
    const NCVariables* vars = &std::as_const(*data.project).GetVariables();

    // Makes a term without lags; two mothers give a cross term. The result is a raw pointer from
    // new that callers pass straight to AddModelTerm.
    ModelTerm* M(std::initializer_list<unsigned int> mothers)
    {
        const NCUIntVector m(mothers);
        return new ModelTerm(&m, TermLagInfoVector{}, vars);
    }
    // X: A, B, C; Y: D, E.
    void Fill(WorksetSpec& w)
    {
        for (int k = 0; k < 3; ++k)
            w.GetXBlock().AddModelTerm(M({data.ids[static_cast<size_t>(k)]}));
        // D and E are terms 1 and 2 within the Y block but 4 and 5 in the workset, because the
        // three X terms are counted first.
        for (int k = 3; k < 5; ++k)
            w.GetYBlock().AddModelTerm(M({data.ids[static_cast<size_t>(k)]}));
    }
};
} // namespace

TEST_F(Workset, NewWorksetAndIndexSpace)
{
    // Create returns a shared pointer, which shared_from_this below depends on.
    const auto w = WorksetSpec::Create(data.container, &options);
    EXPECT_EQ(w->GetModelNumber(), -1);
    EXPECT_EQ(w->SizeTerms(), 0);
    EXPECT_EQ(w->SizeObservations(), 0);
    EXPECT_FALSE(w->GetObsClasses());
    ASSERT_TRUE(w->GetTrimPhaseSpecs());
    const unsigned int id = w->GetUniqueID();
    EXPECT_NE(id, 0u);
    EXPECT_NE(WorksetSpec(data.container, &options).GetUniqueID(), id);
    EXPECT_EQ(w->shared_from_this(), w);

    Fill(*w);
    // Index 0 has no term and no scale, yet GetBlock still answers X for it.
    EXPECT_EQ(w->GetModelTerm(0), nullptr);
    EXPECT_EQ(w->GetScale(0), nullptr);
    EXPECT_EQ(w->GetBlock(0), BlockE::X);
    EXPECT_EQ(w->GetBlock(4), BlockE::Y);
    EXPECT_EQ(w->SizeX(-1), 3);
    // A copy is looked up, so the match is by content and not by address: second in Y after three
    // X terms gives 3 + 2 = 5.
    const ModelTerm e(*w->GetYBlock().GetModelTerm(2));
    EXPECT_EQ(w->GetIndex(&e), 5);
    const ColumnTerm d = wstest::Term({data.ids[3]});
    EXPECT_EQ(w->GetIndex(&d), 4);
    EXPECT_EQ(w->GetIndex(&d, 4), 4);
    EXPECT_EQ(w->GetSimpleNonLaggedTermIndex(5), 5);
    // Each term is one unlagged variable with one column, so the numberings agree here. Below the
    // range the answer is -1, while 6, one past the last term, throws.
    EXPECT_EQ(w->TranslateIndexSimpleTermNonLaggedToModelTerm(4), 4);
    EXPECT_EQ(w->TranslateIndexSimpleTermNonLaggedToModelTerm(0), -1);
    EXPECT_EQ(w->TranslateModelTermIndexToColumnTermIndex(5), 5);
    EXPECT_THROW(w->TranslateModelTermIndexToColumnTermIndex(6), PreconditionViolation);
    const auto cols = w->GetColumnTerms(*vars);
    ASSERT_EQ(cols->Size(), 5);
    EXPECT_EQ((*cols)[4], d);
    EXPECT_EQ(w->GetXColumntermBlocks().size(), 3u);
}

// A term without columns (a cross term with a qualitative variable without
// settings) lists its mothers without settings among the column terms.
TEST_F(Workset, ATermWithoutColumnsListsItsUnexpandedColumnTerm)
{
    const unsigned int q0 = data.project->AddQualVar("Q0", {});
    const auto w = WorksetSpec::Create(data.container, &options);
    Fill(*w);
    // The block's index also serves as the workset's index, since X terms come first; D and E move
    // up by one.
    const int ix = w->GetXBlock().AddModelTerm(M({data.ids[0], q0}));
    ASSERT_GE(ix, 1);
    ASSERT_EQ(w->GetModelTerm(ix)->GetNumExpandedColumns(), 0);
    const auto cols = w->GetColumnTerms(*vars);
    // Five terms give one column each, and the term with zero expanded columns still takes a
    // place: 5 + 1 = 6. Each column term thus keeps the index of its model term.
    ASSERT_EQ(cols->Size(), 6);
    EXPECT_EQ((*cols)[ix], wstest::Term({data.ids[0], q0}));
    EXPECT_FALSE((*cols)[ix].IsQualitative());
}

TEST_F(Workset, CopyMergeClearAndContainer)
{
    TestWorkset w(data.container, &options);
    Fill(w);
    w.SetModelNumber(4);
    w.SetSessionNumber(9);
    w.SetMotherWorkset(true);
    w.SetObs({1, 3});
    w.SetClasses({1, 0, 2});
    const ScaleStruct s(ScaleE::Pareto, CenterTypeE::Centered, 1, BlockScaleTypeE::None, 0, -99);
    // Term 2 of Y is workset term 5, the index the copies are asked for below.
    w.GetYBlock().SetScale(2, &s);

    const WorksetSpec copy(w);
    EXPECT_EQ(copy.GetUniqueID(), w.GetUniqueID());
    EXPECT_EQ(copy.GetModelNumber(), 4);
    EXPECT_EQ(copy.GetScale(5)->meBaseScale, ScaleE::Pareto);
    // the container has 4 observations: the class list grows with class 0
    ASSERT_TRUE(copy.GetObsClasses());
    EXPECT_EQ(copy.GetObsClasses()->Size(), 4);
    EXPECT_EQ((*copy.GetObsClasses())[4], 0);
    // The copy grew a list of its own; the source still has its three entries.
    EXPECT_EQ(w.GetObsClasses()->Size(), 3);
    EXPECT_EQ(copy.GetClassNums(), (std::set<int>{0, 1, 2}));

    // Merging appends the Y terms to X, 3 + 2 = 5, so E keeps index 5 and its scale.
    const WorksetSpec merged(w, true);
    EXPECT_EQ(merged.SizeX(), 5);
    EXPECT_EQ(merged.SizeY(), 0);
    EXPECT_EQ(merged.GetScale(5)->meBaseScale, ScaleE::Pareto);

    WorksetSpec self(w);
    const WorksetSpec& same = self; // assignment to itself keeps the terms
    self = same;
    EXPECT_EQ(self.SizeTerms(), 5);

    WorksetSpec moved(w);
    // Setting a container empties the blocks even when it is the same one, but identity, numbers
    // and the mother flag stay, and the emptied X block still carries model number 4.
    moved.SetDataContainer(data.container);
    EXPECT_EQ(moved.GetUniqueID(), w.GetUniqueID());
    EXPECT_EQ(moved.GetModelNumber(), 4);
    EXPECT_EQ(moved.GetSessionNumber(), 9);
    EXPECT_TRUE(moved.IsMotherWorkset());
    EXPECT_EQ(moved.SizeTerms(), 0);
    EXPECT_EQ(moved.GetXBlock().GetModelNumber(), 4);

    WorksetSpec cleared(w);
    // Unlike a change of container, clearing gives a new identity and resets the model number; the
    // container remains.
    cleared.Clear();
    EXPECT_NE(cleared.GetUniqueID(), w.GetUniqueID());
    EXPECT_EQ(cleared.GetModelNumber(), -1);
    EXPECT_EQ(cleared.GetDataContainer(), data.container);
}

TEST_F(Workset, StreamRoundTripAndOptionalEntries)
{
    TestWorkset w(data.container, &options);
    Fill(w);
    w.SetModelNumber(3);
    w.SetObs({1, 2, 4});
    w.SetClasses({1, 1, 2, 0});
    w.GetExcludeValues().AppendExcludedValues(ExcludeStruct());
    WorksetSpec back(data.container, &options);
    // Comparing the bytes before and after the round trip also covers entries that the checks
    // below don't name.
    const auto [first, second] = wstest::WriteReadWrite(static_cast<const WorksetSpec&>(w), back);
    EXPECT_EQ(first, second);
    EXPECT_EQ(back.GetUniqueID(), w.GetUniqueID());
    EXPECT_EQ(back.SizeTerms(), 5);
    EXPECT_EQ(back.SizeObservations(), 3);
    EXPECT_EQ(back.GetClassNums(), (std::set<int>{0, 1, 2}));
    EXPECT_EQ(back.GetExcludeValues().Size(), 1);
    // An unreadable version makes the read return false; it doesn't throw.
    EXPECT_FALSE(wstest::ReadBytes(back, wstest::WithVersion(first, "WorksetSpec", 3)));

    // no classes: entry 6 is omitted and reads back as none
    TestWorkset plain(data.container, &options);
    // A list of zeros counts as no classes. The target still holds classes from the read above, so
    // the absent entry has to clear them.
    plain.SetClasses({0, 0});
    const std::string p = wstest::Bytes(plain);
    ASSERT_TRUE(wstest::ReadBytes(back, p));
    EXPECT_FALSE(back.GetObsClasses());
    EXPECT_TRUE(back.GetClassNums().empty() || back.GetClassNums() == std::set<int>{});

    // only the required entries: the readers' defaults
    std::ostringstream os(std::ios::binary);
    UStreamLight::WriteMagicStringAndVersionNumber(os, 4, "WorksetSpec");
    UStreamBase().UStreamableStartWrite(os);
    {
        // Entries 1, 5, 6, 10, 11 and those above 12 are left out; entry 8 is the unique ID
        // checked below.
        OutputStreamDirectory dir(os, 18);
        WriteToStreamDir(NCStringVector(), dir, 0);
        WriteToStreamDir(std::int32_t(2), dir, 2);
        WriteToStreamDir(BlockSpec(data.container), dir, 3);
        WriteToStreamDir(BlockSpec(data.container), dir, 4);
        WriteToStreamDir(ExcludeValuesContainer(), dir, 7);
        WriteToStreamDir(77u, dir, 8);
        WriteToStreamDir(NCWSOptions(), dir, 9);
        WriteToStreamDir(NCIntVector{2}, dir, 12);
        dir.Close();
    }
    ASSERT_TRUE(wstest::ReadBytes(back, os.str()));
    EXPECT_EQ(back.GetUniqueID(), 77u);
    EXPECT_FALSE(back.GetTrimPhaseSpecs());
    EXPECT_FALSE(back.IsMotherWorkset());
    EXPECT_TRUE(back.GetClasses().empty());
    EXPECT_EQ(back.GetSessionNumber(), 0);
    EXPECT_TRUE(back.GetPhaseOrder().empty());
    EXPECT_EQ(back.GetExcludedPhases().Size(), 0);
    // written again without a trim list, entry 1 stays absent
    WorksetSpec again(data.container, &options);
    // The new workset starts with a trim list, so the read must remove it, not just leave it
    // alone.
    ASSERT_TRUE(wstest::ReadBytes(again, wstest::Bytes(back)));
    EXPECT_FALSE(again.GetTrimPhaseSpecs());

    // observations outside the container or out of order are refused
    for (auto rows : {std::initializer_list<int>{0}, {5}, {2, 1}}) {
        // Rows count from 1 to 4 here: 0 lies below, 5 above, and {2, 1} descends. These throw,
        // whereas a wrong version only returns false.
        TestWorkset bad(data.container, &options);
        bad.SetObs(rows);
        EXPECT_THROW(wstest::ReadBytes(back, wstest::Bytes(bad)), NCError);
    }
    // classes are read as they were set: negative numbers, and entries past
    // the container's observations
    TestWorkset classes(data.container, &options);
    classes.SetClasses({1, -2, 1, 0, 3});
    ASSERT_TRUE(wstest::ReadBytes(back, wstest::Bytes(classes)));
    ASSERT_TRUE(back.GetObsClasses());
    EXPECT_EQ(std::vector<int>(back.GetObsClasses()->begin(), back.GetObsClasses()->end()),
              (std::vector<int>{1, -2, 1, 0, 3}));
    // The set holds distinct numbers in ascending order, so the repeated 1 appears once.
    EXPECT_EQ(back.GetClassNums(), (std::set<int>{-2, 0, 1, 3}));
}

TEST_F(Workset, SignalsDropTheBlockViews)
{
    WorksetSpec a(data.container, &options);
    WorksetSpec b(data.container, &options);
    // After the swap both worksets must still react to the dataset's signal.
    a.swap(b);
    // The old views are held until the end, so a new view can't reuse their address and pass for
    // the old one.
    const auto viewA = a.GetXBlock().GetDSData().GetDSData();
    const auto viewB = b.GetXBlock().GetDSData().GetDSData();
    auto ds = std::const_pointer_cast<NCDataSet>(std::as_const(*data.project).GetDataSet(1));
    ASSERT_TRUE(ds);
    NCSignals::RaiseVarObsAdded(*ds, 1, 0);
    EXPECT_NE(a.GetXBlock().GetDSData().GetDSData().get(), viewA.get());
    EXPECT_NE(b.GetXBlock().GetDSData().GetDSData().get(), viewB.get());
}

// The workset reads its current stored version only; a refused version leaves
// the target workset as it was.
TEST_F(Workset, OnlyTheReadableRangeIsRead)
{
    TestWorkset w(data.container, &options);
    Fill(w);
    w.SetModelNumber(3);
    StoredVersionCheck::ExpectReadableRange({"workset", wstest::Bytes(w), "WorksetSpec", 4, 4, 4, [this] {
                                                 // The target starts with model number 8 and the
                                                 // stored workset has 3, so a refused read that
                                                 // changed the number would show.
                                                 auto p = std::make_shared<WorksetSpec>(data.container, &options);
                                                 p->SetModelNumber(8);
                                                 return p;
                                             }});
}
