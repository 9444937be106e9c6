// Multiblock results of the accessors: block scores, their block averages and
// spreads, block loadings, weights and explained variations, score
// correlations and block R2. Values of the reference records against numpy
// (tests/fixtures/moca/gen_moca_references.py); the model the library fits
// itself for names, counts and the tables' agreement with its records; the
// lookups' errors in their order.
#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "nc/mat/DataMatrix.h"
#include "nc/model/ModelInfo.h"
#include "nc/results/ColumnIDs.h"
#include "nc/results/GetProjectData.h"
#include "nc/results/GetProjectDataDetail.h"
#include "nc/results/ProjectData.h"
#include "nc/results/ResultCatalogue.h"
#include "nc/results/RowIDs.h"

#include "MOCAProject.h"
#include "ResultTableText.h"

using namespace ProjectTest;

namespace
{
using List = GetProjectData::IntegerList;

// Builds a fresh in-memory project with its three models for each test, since gtest constructs the
// fixture anew per test; a test that rewrites model 2's records therefore changes its own copy.
// Tests read through an accessor in two layers, the tables it returns and the plain matrices
// behind GetMatrix(), and compare both with the rows of mRef. In either layer a missing value is
// the number -99, which the helpers below treat apart from ordinary values. Blocks are counted
// from 0 in accessor calls but from 1 in the reference tags, so block 0 pairs with "tj1_1".
class MOCAResults : public ::testing::Test, public MOCAProject
{
protected:
    GetProjectData Accessor() const { return GetProjectData(*mpProject); }

    // Missing reference values must be missing; the others agree within
    // 1e-5 of the row's largest magnitude.
    static void ExpectRow(const std::vector<float>& row, const std::vector<double>& ref, const std::string& what)
    {
        // A fatal failure leaves this helper but not the calling test, so the sizes are compared
        // here, before the loop indexes both vectors with one counter.
        ASSERT_EQ(row.size(), ref.size()) << what;
        // The markers are left out of the scale: a -99 in a row of values near 2 would otherwise
        // widen the tolerance from about 2e-5 to about 1e-3. A row of markers leaves the scale at
        // 0, and none of its items use the tolerance.
        double scale = 0.0;
        for (const double v : ref)
            if (v != -99.0)
                scale = std::max(scale, std::fabs(v));
        // A row whose largest magnitude is 2.5 gets the tolerance 2.5e-5 + 1e-6 = 2.6e-5 for every
        // present value; the fixed part keeps the limit above zero when the references are all 0.
        // Item numbers in messages count from 1, like the observations.
        for (std::size_t i = 0; i < ref.size(); ++i) {
            // -99 is exact in single precision, so the marker is compared without tolerance; a
            // value merely close to it is no missing value.
            if (ref[i] == -99.0)
                EXPECT_EQ(row[i], -99.0f) << what << " item " << i + 1;
            else
                EXPECT_NEAR(row[i], ref[i], 1e-5 * scale + 1e-6) << what << " item " << i + 1;
        }
    }

    // The row expected where a block does not hold the component asked for; n is the number of
    // columns, 20 for scores and the block's variable count for loadings.
    static std::vector<double> Missing(std::size_t n) { return std::vector<double>(n, -99.0); }

    // Moves a library vector, indexed from 1, into a standard one indexed from 0. Going from float
    // to double loses nothing, so results of this helper can also be compared exactly.
    static std::vector<double> Widen(const NCDataVector<float>& v)
    {
        std::vector<double> out;
        for (int i = 1; i <= v.Size(); ++i)
            out.push_back(v[i]);
        return out;
    }
};
} // namespace

// The component counts come out of AutoFit, so no numbers are written down here: J and U are read
// from the model, and the tables are held against the model's own block records.
TEST_F(MOCAResults, FittedModelCountsItsComponentsAndNamesItsBlocks)
{
    ASSERT_NE(mFitted, nullptr);
    // The loops below index the blocks 0 and 1 directly, so the count has to be fatal.
    ASSERT_EQ(mFitted->GetBlockData().size(), 2u);
    const int J = mFitted->SizeJointComponents();
    const int U = mFitted->SizeUniqueComponents();
    // With no component at all the row loops would pass without checking anything and the
    // correlation table would have no cell [1][1] to read.
    ASSERT_GE(J + U, 1);
    // The descriptor keeps the joint count as its Y-side and the unique count
    // as its X-side orthogonal count.
    const auto pInfo = mpProject->GetModelInfo(kFitted);
    EXPECT_EQ(pInfo->SizeJointComponents(), J);
    EXPECT_EQ(pInfo->SizeYSideOrthogonalComponents(), J);
    EXPECT_EQ(pInfo->SizeUniqueComponents(), U);
    EXPECT_EQ(pInfo->SizeXSideOrthogonalComponents(), U);

    const GetProjectData accessor = Accessor();
    for (int b = 0; b < 2; ++b) {
        SCOPED_TRACE(b);
        // These are the stored records that the tables have to reproduce, so the comparison needs
        // no reference file.
        const auto& block = mFitted->GetBlockData()[static_cast<std::size_t>(b)];
        // The second name holds a percent sign on purpose of the check: it has to reach the labels
        // literally, as in "M1.tj[1](Body%s)", and must not be taken for a format directive.
        const std::string name = b == 0 ? "Exercise" : "Body%s";
        EXPECT_EQ(block.mstrName, name);
        // A null list asks for every joint component in order, which makes row c of the table
        // component c.
        const auto pTj = accessor.GetTj(kFitted, nullptr, b);
        ASSERT_EQ(pTj->mData.SizeRows(), J);
        ASSERT_EQ(pTj->mData.SizeColumns(), kN);
        for (int c = 1; c <= J; ++c) {
            EXPECT_EQ(RowNames(*pTj)[static_cast<std::size_t>(c - 1)],
                      "M1.tj[" + std::to_string(c) + "](" + name + ")");
            // The records keep joint scores as pointers in a vector indexed from 0, so component c
            // is entry c - 1. A null pointer says that the block takes no part in that component,
            // and its row is then 20 markers.
            const auto& pT = block.mTj[static_cast<std::size_t>(c - 1)];
            ExpectRow(Row(*pTj, c), pT ? Widen(*pT) : Missing(kN), "tj");
        }
        // The row count is the model's unique count, not the block's. If U is 2 and this block
        // stores one column in mTu, row 1 is that column and row 2 is missing throughout.
        const auto pTu = accessor.GetTu(kFitted, nullptr, b);
        ASSERT_EQ(pTu->mData.SizeRows(), U);
        for (int c = 1; c <= U; ++c)
            ExpectRow(Row(*pTu, c), c <= block.mTu.SizeColumns() ? Widen(block.mTu.GetColumn(c)) : Missing(kN), "tu");
        // The block's columns are its variables in term order.
        EXPECT_EQ(ColumnNames(*accessor.GetPj(kFitted, nullptr, b)),
                  b == 0 ? (std::vector<std::string>{"Chins", "Situps", "Jumps"})
                         : (std::vector<std::string>{"Weight", "Waist", "Pulse"}));
        // Explained variation per block lies the other way round from the scores: one row for the
        // block and one column per joint component. The values are compared exactly, as the table
        // should hold the very floats of the record.
        const auto pR2 = accessor.GetR2Xj(kFitted, b);
        EXPECT_EQ(RowNames(*pR2), std::vector<std::string>{"M1.R2Xj(" + name + ")"});
        ASSERT_EQ(pR2->mData.SizeColumns(), J);
        for (int c = 1; c <= J; ++c)
            EXPECT_EQ(pR2->mData[1][c], block.mR2Xj[c]);
    }
    // The columns of the block scores are the model's observations.
    const auto pIDs = accessor.GetTj(kFitted, nullptr, 0)->mColumnIDs.GetColumnIDs();
    // The list is reached through a pointer, so it is checked before it is dereferenced. One
    // position, taken with the same index on both sides, stands for the whole list.
    ASSERT_NE(pIDs, nullptr);
    EXPECT_EQ((*pIDs)[3], mpDataSet->GetObservationInfoVector()[3]->GetUniqueID());

    // pj(all) is the blocks joined, with the columns of all blocks.
    const auto pAll = accessor.GetPjAll(kFitted, nullptr);
    // The two block tables are fetched separately and joined by hand below, so the joined table is
    // tested against the single-block path and not against itself.
    const auto p0 = accessor.GetPj(kFitted, nullptr, 0);
    const auto p1 = accessor.GetPj(kFitted, nullptr, 1);
    ASSERT_EQ(pAll->mData.SizeColumns(), 6);
    ASSERT_EQ(pAll->mData.SizeRows(), J);
    for (int c = 1; c <= J; ++c) {
        EXPECT_EQ(RowNames(*pAll)[static_cast<std::size_t>(c - 1)], "M1.pj(all)[" + std::to_string(c) + "]");
        // Block 0 comes first: three values for Chins, Situps and Jumps, then three of block 1,
        // six in all. The order has to match the column names checked after the loop.
        std::vector<float> joined = Row(*p0, c);
        const std::vector<float> second = Row(*p1, c);
        joined.insert(joined.end(), second.begin(), second.end());
        EXPECT_EQ(Row(*pAll, c), joined);
    }
    EXPECT_EQ(ColumnNames(*pAll), (std::vector<std::string>{"Chins", "Situps", "Jumps", "Weight", "Waist", "Pulse"}));
    // The column identifiers can be asked for without building the table; the term lists are
    // compared by content, not by pointer, and have to agree.
    EXPECT_EQ(*accessor.GetPjAllColumnIDs(kFitted).GetColumnTerms(), *pAll->mColumnIDs.GetColumnTerms());

    // The score correlations are symmetric with 1 on the diagonal of every
    // vector the blocks hold.
    const auto pCorr = accessor.GetMOCAScoreCorrelation(kFitted);
    // Each component, joint or unique, contributes one score vector per block, whether or not the
    // block holds it. J = 1 and U = 2 would give (1 + 2) * 2 = 6 rows and columns.
    const int n = (J + U) * 2;
    ASSERT_EQ(pCorr->mData.SizeRows(), n);
    ASSERT_EQ(pCorr->mData.SizeColumns(), n);
    // Mirror cells are compared for exact equality, so both have to come out as the same float,
    // with no rounding difference between r,c and c,r.
    for (int r = 1; r <= n; ++r)
        for (int c = 1; c <= n; ++c)
            EXPECT_EQ(pCorr->mData[r][c], pCorr->mData[c][r]);
    // The first vector belongs to component 1 of block 0. Later diagonal cells are not read,
    // because a block can lack a component and such a vector has no values to correlate.
    EXPECT_NEAR(pCorr->mData[1][1], 1.0f, 1e-6);
    // Every term of the fitted model is in a block: no score-X columns.
    const auto pX = accessor.GetMOCAScoreXVarCorrelation(kFitted);
    // A table without columns still has its n rows, so the number of score vectors can be read
    // even when no term is left outside the blocks.
    EXPECT_EQ(pX->mData.SizeRows(), n);
    EXPECT_EQ(pX->mData.SizeColumns(), 0);
}

// Uses model 2, where the records come from the reference file: the sizes are known here, J = U =
// 2 with 20 observations, and can be written out.
TEST_F(MOCAResults, BlockScoresAveragesAndSpreadsEqualNumpy)
{
    // SaveMultiblock returns null when the pipe or the model cannot be had, and the constructor
    // then goes on without installing records, so the pointer is checked first.
    ASSERT_NE(mRecords, nullptr);
    const GetProjectData accessor = Accessor();
    // Block 0 holds both joint components, block 1 only the first; block 0
    // has two unique components, block 1 one.
    const auto pTj0 = accessor.GetTj(kRecords, nullptr, 0);
    EXPECT_EQ(RowNames(*pTj0), (std::vector<std::string>{"M2.tj[1](Exercise)", "M2.tj[2](Exercise)"}));
    ExpectRow(Row(*pTj0, 1), mRef.Row("tj1_1"), "tj block 0, 1");
    ExpectRow(Row(*pTj0, 2), mRef.Row("tj1_2"), "tj block 0, 2");
    // Rows follow the list as given, repeats included. In block 1, {2, 1, 2} gives missing, the
    // recorded first component, missing again; a table that sorted or merged the list would have
    // other names and fewer rows.
    const List twice{2, 1, 2};
    const auto pTj1 = accessor.GetTj(kRecords, &twice, 1);
    EXPECT_EQ(RowNames(*pTj1), (std::vector<std::string>{"M2.tj[2](Body%s)", "M2.tj[1](Body%s)", "M2.tj[2](Body%s)"}));
    ExpectRow(Row(*pTj1, 1), Missing(kN), "tj block 1, 2");
    ExpectRow(Row(*pTj1, 2), mRef.Row("tj2_1"), "tj block 1, 1");
    ExpectRow(Row(*pTj1, 3), Missing(kN), "tj block 1, 2 again");
    // Both rows appear although block 1 stores one unique component, since the rows follow the
    // model's count of 2.
    const auto pTu1 = accessor.GetTu(kRecords, nullptr, 1);
    EXPECT_EQ(RowNames(*pTu1), (std::vector<std::string>{"M2.tu[1](Body%s)", "M2.tu[2](Body%s)"}));
    ExpectRow(Row(*pTu1, 1), mRef.Rows("tu2")[0], "tu block 1, 1");
    ExpectRow(Row(*pTu1, 2), Missing(kN), "tu block 1, 2 beyond the block");
    const auto pTu0 = accessor.GetTu(kRecords, nullptr, 0);
    // A repeated tag keeps its lines in file order, so entry 0 of "tu1" is unique component 1 and
    // entry 1 is component 2. InstallRecords turns these lines into matrix columns, and the table
    // turns them back into rows.
    ExpectRow(Row(*pTu0, 1), mRef.Rows("tu1")[0], "tu block 0, 1");
    ExpectRow(Row(*pTu0, 2), mRef.Rows("tu1")[1], "tu block 0, 2");

    // Component 1 has a score in both blocks, component 2 in block 0 alone, so the second average
    // has one block to draw on and must not be pulled down by the absent one.
    for (const int c : {1, 2}) {
        const auto pAvg = accessor.GetTjAVG(kRecords, c);
        EXPECT_EQ(RowNames(*pAvg), std::vector<std::string>{"M2.tj(avg)[" + std::to_string(c) + "]"});
        ExpectRow(Row(*pAvg, 1), mRef.Row("tjavg_" + std::to_string(c)), "tj(avg)");
    }
    // One list of components gives one row, whatever its length. The optional separates no list
    // from an empty one, which the two last cases show to mean the same for this quantity: both
    // joint components.
    struct SizeCase
    {
        std::optional<List> list;
        std::string name;
        std::string ref;
    };
    // {1, 1} is a case of its own with its own reference row: the repeated component is kept in
    // the name and in the distance, not reduced to {1}.
    const std::vector<SizeCase> cases{
        {List{1, 2}, "M2.tj(size)[1, 2]", "tjsize_12"},   {List{1}, "M2.tj(size)[1]", "tjsize_1"},
        {List{1, 1}, "M2.tj(size)[1, 1]", "tjsize_11"},   {List{2}, "M2.tj(size)[2]", "tjsize_2"},
        {std::nullopt, "M2.tj(size)[1, 2]", "tjsize_12"}, {List{}, "M2.tj(size)[1, 2]", "tjsize_12"},
    };
    for (const SizeCase& c : cases) {
        SCOPED_TRACE(c.name);
        // The pointer refers to the list inside the case, which outlives the call; a case without
        // a list passes null.
        const auto pSize = accessor.GetTjSize(kRecords, c.list ? &*c.list : nullptr);
        EXPECT_EQ(RowNames(*pSize), std::vector<std::string>{c.name});
        ExpectRow(Row(*pSize, 1), mRef.Row(c.ref), c.ref);
    }
}

// Runs a table of getters over the reference records. What is common to them, names in list order,
// columns of the block's variables and missing rows for absent components, is checked in one loop.
TEST_F(MOCAResults, BlockLoadingsWeightsAndExplainedVariationEqualTheRecords)
{
    const GetProjectData accessor = Accessor();
    using Getter = std::unique_ptr<ProjectData> (GetProjectData::*)(int, const List*, int) const;
    // The listed getters share one signature of model, list and block, so a pointer to member can
    // stand for each. GetR2VXCumMOCA takes a further flag and is checked apart, below.
    struct Case
    {
        Getter get;
        int iBlock;
        List list;
        std::vector<std::string> names;
        std::vector<std::vector<double>> rows;
    };
    const auto& ref = mRef;
    // Expected rows are written in list order. For pj of block 1 with {2, 1} the first row is
    // three markers, as that block has no second joint component, and the second is "pj2_1". Where
    // a tag holds several components its lines count from 0, so component 2 of pu in block 0 is
    // entry 1 of "pu1".
    const std::vector<Case> cases{
        {&GetProjectData::GetPj,
         0,
         {1, 2},
         {"M2.pj[1](Exercise)", "M2.pj[2](Exercise)"},
         {ref.Row("pj1_1"), ref.Row("pj1_2")}},
        {&GetProjectData::GetPj, 1, {2, 1}, {"M2.pj[2](Body%s)", "M2.pj[1](Body%s)"}, {Missing(3), ref.Row("pj2_1")}},
        {&GetProjectData::GetWj, 0, {2}, {"M2.wj[2](Exercise)"}, {ref.Row("wj1_2")}},
        {&GetProjectData::GetWj,
         1,
         {1, 1},
         {"M2.wj[1](Body%s)", "M2.wj[1](Body%s)"},
         {ref.Row("wj2_1"), ref.Row("wj2_1")}},
        {&GetProjectData::GetPu,
         0,
         {2, 1},
         {"M2.pu[2](Exercise)", "M2.pu[1](Exercise)"},
         {ref.Rows("pu1")[1], ref.Rows("pu1")[0]}},
        {&GetProjectData::GetPu, 1, {1, 2}, {"M2.pu[1](Body%s)", "M2.pu[2](Body%s)"}, {ref.Rows("pu2")[0], Missing(3)}},
        {&GetProjectData::GetWu, 1, {1}, {"M2.wu[1](Body%s)"}, {ref.Rows("wu2")[0]}},
        {&GetProjectData::GetR2VXj,
         1,
         {1, 2},
         {"M2.R2VXj[1](Body%s)", "M2.R2VXj[2](Body%s)"},
         {ref.Rows("r2vxj2")[0], ref.Rows("r2vxj2")[1]}},
        {&GetProjectData::GetR2VXu, 1, {2}, {"M2.R2VXu[2](Body%s)"}, {Missing(3)}},
        {&GetProjectData::GetPjCorr,
         0,
         {1, 2},
         {"M2.pj(corr)[1](Exercise)", "M2.pj(corr)[2](Exercise)"},
         {ref.Rows("pjcorr1")[0], ref.Rows("pjcorr1")[1]}},
        {&GetProjectData::GetPjCorr,
         1,
         {2, 1},
         {"M2.pj(corr)[2](Body%s)", "M2.pj(corr)[1](Body%s)"},
         {ref.Rows("pjcorr2")[1], ref.Rows("pjcorr2")[0]}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.names.front());
        // The case supplies the member and the fixture's accessor the object; the list is passed
        // by address and stays owned by the case.
        const auto pTable = (accessor.*c.get)(kRecords, &c.list, c.iBlock);
        EXPECT_EQ(RowNames(*pTable), c.names);
        // Block 0 has two columns in model 2, because Jumps was saved in no block there.
        EXPECT_EQ(ColumnNames(*pTable), c.iBlock == 0 ? (std::vector<std::string>{"Chins", "Situps"})
                                                      : (std::vector<std::string>{"Weight", "Waist", "Pulse"}));
        // The number of rows has to match before the loop reads row i + 1 of the table for entry i
        // of the case.
        ASSERT_EQ(pTable->mData.SizeRows(), static_cast<int>(c.rows.size()));
        for (std::size_t i = 0; i < c.rows.size(); ++i)
            ExpectRow(Row(*pTable, static_cast<int>(i) + 1), c.rows[i], c.names[i]);
    }

    // Cumulative explained variation: joint rows, then unique rows numbered
    // from 1 again; with and without the block's name.
    for (int b = 0; b < 2; ++b) {
        SCOPED_TRACE(b);
        // The last argument decides whether the block's name ends the row names: block 0 is read
        // with it, block 1 without.
        const auto pCum = accessor.GetR2VXCumMOCA(kRecords, nullptr, b, b == 0);
        const std::string suffix = b == 0 ? "(Exercise)" : "";
        EXPECT_EQ(RowNames(*pCum), (std::vector<std::string>{"M2.R2VXjCum[1]" + suffix, "M2.R2VXjCum[2]" + suffix,
                                                             "M2.R2VXuCum[1]" + suffix, "M2.R2VXuCum[2]" + suffix}));
        // The reference holds four lines per block, joint 1 and 2 and then unique 1 and 2, in the
        // order of the table's rows.
        const auto& cum = ref.Rows("r2vxcum" + std::to_string(b + 1));
        ASSERT_EQ(pCum->mData.SizeRows(), 4);
        for (int r = 1; r <= 4; ++r)
            ExpectRow(Row(*pCum, r), cum[static_cast<std::size_t>(r - 1)], "R2VXcum");
        // The list counts through joint and unique components together. With J = 2, entry 4 is
        // unique component 4 - 2 = 2 and entry 1 is joint component 1, and the rows keep that
        // order.
        const List last{4, 1};
        const auto pSome = accessor.GetR2VXCumMOCA(kRecords, &last, b, false);
        EXPECT_EQ(RowNames(*pSome), (std::vector<std::string>{"M2.R2VXuCum[2]", "M2.R2VXjCum[1]"}));
        // Choosing rows must not change the sums: row 4 read alone still includes the
        // contributions of rows 1 to 3, which the list leaves out. Summing over the listed rows
        // instead would fail here.
        EXPECT_EQ(Row(*pSome, 1), Row(*pCum, 4));
        EXPECT_EQ(Row(*pSome, 2), Row(*pCum, 1));
    }

    // pj(all)(corr) joins the blocks' correlation loadings.
    const auto pAllCorr = accessor.GetPjAllCorr(kRecords, nullptr);
    EXPECT_EQ(RowNames(*pAllCorr), (std::vector<std::string>{"M2.pj(all)(corr)[1]", "M2.pj(all)(corr)[2]"}));
    EXPECT_EQ(ColumnNames(*pAllCorr), (std::vector<std::string>{"Chins", "Situps", "Weight", "Waist", "Pulse"}));
    // A copy is extended, because the reference rows are shared with the other checks. The two
    // values of block 1 in the file and the three of block 2 give the five columns named above.
    std::vector<double> first = ref.Rows("pjcorr1")[0];
    first.insert(first.end(), ref.Rows("pjcorr2")[0].begin(), ref.Rows("pjcorr2")[0].end());
    ExpectRow(Row(*pAllCorr, 1), first, "pj(all)(corr)");
}

// Covers the quantities that look across the blocks' score vectors, and the one-row tables of
// explained variation per block.
TEST_F(MOCAResults, ScoreCorrelationsAndBlockR2EqualNumpy)
{
    const GetProjectData accessor = Accessor();
    // The order is kind, then component, then block. A joint vector of component c in block b,
    // counted from 0, is row 2(c - 1) + b + 1, and a unique one lies 4 further down:
    // tu[2](Exercise) is 4 + 2 + 0 + 1 = 7. These names carry no model prefix.
    const std::vector<std::string> names{"tj[1](Exercise)", "tj[1](Body%s)", "tj[2](Exercise)", "tj[2](Body%s)",
                                         "tu[1](Exercise)", "tu[1](Body%s)", "tu[2](Exercise)", "tu[2](Body%s)"};
    const auto pCorr = accessor.GetMOCAScoreCorrelation(kRecords);
    EXPECT_EQ(RowNames(*pCorr), names);
    EXPECT_EQ(ColumnNames(*pCorr), names);
    // The columns are score vectors, neither variables nor observations, so they are identified by
    // plain strings.
    EXPECT_EQ(pCorr->mColumnIDs.GetSource(), ColumnIDs::String);
    const auto& ref = mRef.Rows("scorecorr");
    ASSERT_EQ(pCorr->mData.SizeRows(), 8);
    // Rows 4 and 8 belong to the second components that block 2 does not hold. They keep their
    // place in the table, so a row's number does not depend on which block lacks what.
    for (int r = 1; r <= 8; ++r)
        ExpectRow(Row(*pCorr, r), ref[static_cast<std::size_t>(r - 1)], names[static_cast<std::size_t>(r - 1)]);

    // Jumps is the one term in no block.
    const auto pX = accessor.GetMOCAScoreXVarCorrelation(kRecords);
    EXPECT_EQ(RowNames(*pX), names);
    EXPECT_EQ(ColumnNames(*pX), std::vector<std::string>{"Jumps"});
    for (int r = 1; r <= 8; ++r)
        ExpectRow(Row(*pX, r), mRef.Rows("scorexcorr")[static_cast<std::size_t>(r - 1)], "score-X");

    // These getters take no list and so do not fit the member pointer type of the previous test;
    // each case wraps its whole call instead.
    struct R2Case
    {
        std::function<std::unique_ptr<ProjectData>()> get;
        std::string name;
        std::vector<double> row;
    };
    // The rows are as long as the model's count. Block 2 explains variation by one unique
    // component, so its second cell is the marker and not 0.
    const std::vector<R2Case> cases{
        {[&] { return accessor.GetR2Xj(kRecords, 0); }, "M2.R2Xj(Exercise)", mRef.Row("r2xj1")},
        {[&] { return accessor.GetR2Xj(kRecords, 1); }, "M2.R2Xj(Body%s)", mRef.Row("r2xj2")},
        {[&] { return accessor.GetR2Xu(kRecords, 0); }, "M2.R2Xu(Exercise)", mRef.Row("r2xu1")},
        {[&] { return accessor.GetR2Xu(kRecords, 1); }, "M2.R2Xu(Body%s)", {mRef.Row("r2xu2")[0], -99.0}},
    };
    for (const R2Case& c : cases) {
        const auto pTable = c.get();
        EXPECT_EQ(RowNames(*pTable), std::vector<std::string>{c.name});
        EXPECT_EQ(ColumnNames(*pTable), (std::vector<std::string>{"Comp[1]", "Comp[2]"}));
        ExpectRow(Row(*pTable, 1), c.row, c.name);
    }
}

// For the quantities listed here an empty list means no components, unlike a null list, which
// means all of them. GetTjSize is not among them, since its table reads an empty list as all joint
// components.
TEST_F(MOCAResults, EmptyListsGiveTablesWithoutRowsThatKeepTheirColumns)
{
    const GetProjectData accessor = Accessor();
    // The address of this list is passed, so the callee sees a list of size 0 and not a null
    // pointer.
    const List none;
    struct Case
    {
        std::function<std::unique_ptr<ProjectData>()> get;
        int nColumns;
    };
    // The expected widths are those of model 2: 20 observations for scores, 2 variables in block
    // 0, 3 in block 1, and 2 + 3 = 5 where the blocks are joined.
    const std::vector<Case> cases{
        {[&] { return accessor.GetTj(kRecords, &none, 0); }, kN},
        {[&] { return accessor.GetTu(kRecords, &none, 1); }, kN},
        {[&] { return accessor.GetPj(kRecords, &none, 1); }, 3},
        {[&] { return accessor.GetR2VXCumMOCA(kRecords, &none, 0, true); }, 2},
        {[&] { return accessor.GetPjAll(kRecords, &none); }, 5},
        {[&] { return accessor.GetPjAllCorr(kRecords, &none); }, 5},
    };
    for (std::size_t i = 0; i < cases.size(); ++i) {
        SCOPED_TRACE(i);
        const auto pTable = cases[i].get();
        EXPECT_EQ(pTable->mData.SizeRows(), 0);
        EXPECT_EQ(pTable->mData.SizeColumns(), cases[i].nColumns);
        // Identifiers and data have to agree in width without any row, so that the columns can
        // still be labelled.
        EXPECT_EQ(pTable->mColumnIDs.Size(), cases[i].nColumns);
    }
}

// The order is model number, model kind, block, component. Many calls carry two faults at once,
// and the text shows which check came first; reordering the checks in the accessor would change
// it.
TEST_F(MOCAResults, LookupsBlocksAndComponentsAreRefusedInOrder)
{
    const GetProjectData accessor = Accessor();
    const GetProjectDataMatrix& matrix = accessor.GetMatrix();
    // {1, 0} starts with a valid entry, so the check has to look beyond the first. 3 lies one
    // above J = U = 2, 5 one above J + U = 4, and 4 is the last valid row of the cumulated table.
    const List zero{1, 0}, three{3}, cum{5}, ok{4};
    // Some traces: block 5 on the PCA model is reported as the wrong kind, not as a bad block; {1,
    // 0} with block -1 is reported as a bad block; the same list with block 0 finally reaches the
    // component check.
    const std::vector<std::pair<std::function<void()>, std::string>> cases{
        {[&] { accessor.GetTj(7, nullptr, 0); }, "Model 7 does not exist."},
        {[&] { accessor.GetTj(-1, nullptr, 0); }, "Model -1 does not exist."},
        {[&] { accessor.GetTj(kPCA, nullptr, 5); }, "Model 3 is not a MOCA model."},
        {[&] { accessor.GetPjAll(kPCA, nullptr); }, "Model 3 is not a MOCA model."},
        {[&] { accessor.GetMOCAScoreCorrelation(kPCA); }, "Model 3 is not a MOCA model."},
        {[&] { accessor.GetR2Xu(kPCA, 0); }, "Model 3 is not a MOCA model."},
        {[&] { accessor.GetTj(kRecords, &zero, -1); }, "Block is out of range."},
        {[&] { accessor.GetTu(kRecords, &zero, 2); }, "Block is out of range."},
        {[&] { accessor.GetPjColumnIDs(kRecords, 2); }, "Block is out of range."},
        {[&] { accessor.GetR2Xj(kRecords, -1); }, "Block is out of range."},
        {[&] { accessor.GetR2VXCumMOCA(kRecords, &cum, 2, false); }, "Block is out of range."},
        {[&] { accessor.GetTj(kRecords, &zero, 0); }, "Component is out of range."},
        {[&] { accessor.GetTu(kRecords, &three, 0); }, "Component is out of range."},
        {[&] { accessor.GetPj(kRecords, &three, 1); }, "Component is out of range."},
        {[&] { accessor.GetPjCorr(kRecords, &zero, 1); }, "Component is out of range."},
        {[&] { accessor.GetWu(kRecords, &three, 0); }, "Component is out of range."},
        {[&] { accessor.GetTjAVG(kRecords, 0); }, "Component is out of range."},
        {[&] { accessor.GetTjAVG(kRecords, 3); }, "Component is out of range."},
        {[&] { accessor.GetTjSize(kRecords, &three); }, "Component is out of range."},
        {[&] { accessor.GetR2VXCumMOCA(kRecords, &cum, 0, false); }, "Component is out of range."},
        {[&] { matrix.GetR2VXCumMOCAMatrix(kRecords, &cum, 0, nullptr); }, "Component is out of range."},
        {[&] { matrix.GetTjAVGMatrix(kRecords, 3, nullptr); }, "Component is out of range."},
        {[&] { accessor.GetR2XjColumnIDs(7, 0); }, "Model 7 does not exist."},
        // A model passed with a number the project does not know.
        {[&] { matrix.GetTjMatrix(7, nullptr, 0, mRecords); }, "Model 7 does not exist."},
    };
    // The result of each call is dropped, as the text of its error is what counts.
    for (const auto& [call, text] : cases)
        EXPECT_EQ(Message(call), text);
    // J + U names the last unique cumulative row.
    EXPECT_EQ(RowNames(*accessor.GetR2VXCumMOCA(kRecords, &ok, 1, true)),
              std::vector<std::string>{"M2.R2VXuCum[2](Body%s)"});
    // The component columns read only the descriptor: any block, any kind.
    EXPECT_EQ(accessor.GetR2XjColumnIDs(kRecords, 99).Size(), 2);
    // The same model makes GetR2Xu fail for its kind; the column lookup instead finds a unique
    // count of 0 and returns an empty list, without reading the block number.
    EXPECT_EQ(accessor.GetR2XuColumnIDs(kPCA, -5).Size(), 0);
}

// Every block row of the catalogue through the generic paths of both layers
// (the reference records: J = U = 2, block 2 without the second joint
// component and the second unique one): the table holds the matrix layer's
// values bit for bit, one row per component of the row's own count (one row
// for a row over the components), named by the row's label and the block,
// over the items the row states; the table layer refuses a component beyond
// the count for every row, the matrix layer for every row read component by
// component, while a row read as the block's whole table gives a row of -99.
TEST_F(MOCAResults, EveryBlockRowKeepsTheRulesItStates)
{
    using namespace ResultCatalogue;
    const GetProjectData accessor = Accessor();
    const GetProjectDataMatrix& matrix = accessor.GetMatrix();
    // Component 3 is one above both counts, so it is out of range for joint and unique rows alike.
    const List beyond{3};
    // Widths in model 2, where Jumps is in no block: Chins and Situps, then Weight, Waist and
    // Pulse.
    const std::vector<std::size_t> blockWidth{2, 3};
    const std::vector<std::string> blockName{"(Exercise)", "(Body%s)"};
    // Walking the enumeration up to End brings a newly added row under these checks by itself. It
    // relies on the values running from 0 without gaps and on End being last.
    for (int i = 0; i < static_cast<int>(Block::End); ++i) {
        const auto e = static_cast<Block>(i);
        const BlockRow& row = ResultCatalogue::Row(e);
        for (int b = 0; b < 2; ++b) {
            SCOPED_TRACE(std::string(row.szLabel) + blockName[static_cast<std::size_t>(b)]);
            // Both layers are asked for the same row with a null list; the table adds names and
            // identifiers to the values that the matrix layer delivers.
            const auto pTable = accessor.GetBlockQuantity(e, kRecords, nullptr, b);
            const auto pValues = matrix.GetBlockMatrix(e, kRecords, nullptr, b, nullptr);
            ASSERT_EQ(pTable->mData.SizeRows(), pValues->SizeRows());
            for (int r = 1; r <= pValues->SizeRows(); ++r) {
                const std::vector<float> cells = Row(*pTable, r);
                // Both sides are widened from float without rounding, so equality of the doubles
                // is equality of the original values.
                EXPECT_EQ(std::vector<double>(cells.begin(), cells.end()), Widen(NCDataVector<float>((*pValues)[r])))
                    << r;
            }
            // A row whose items are the components has them as columns and so consists of a single
            // row; the other rows have one per component, 2 in this model.
            const bool bSummary = row.eItems == BlockItems::Components;
            EXPECT_EQ(pTable->mData.SizeRows(), bSummary ? 1 : 2);
            // The width follows from what the row says its items are: 20 observations, the block's
            // 2 or 3 variables, or the 2 components.
            const std::size_t nItems = row.eItems == BlockItems::Observations ? std::size_t{kN}
                                       : row.eItems == BlockItems::Variables  ? blockWidth[static_cast<std::size_t>(b)]
                                                                              : std::size_t{2};
            EXPECT_EQ(ColumnNames(*pTable).size(), nItems);
            EXPECT_EQ(static_cast<std::size_t>(pTable->mData.SizeColumns()), nItems);
            for (const std::string& name : RowNames(*pTable)) {
                // Searching backwards from position 0 can match at the very start alone, which
                // makes this a test for the prefix.
                EXPECT_EQ(name.rfind("M2.", 0), 0u) << name;
                EXPECT_EQ(name.substr(name.size() - blockName[static_cast<std::size_t>(b)].size()),
                          blockName[static_cast<std::size_t>(b)]);
            }
            // A row over the components takes no selection from the list, so a number out of range
            // there is no error.
            EXPECT_EQ(Message([&] { accessor.GetBlockQuantity(e, kRecords, &beyond, b); }),
                      bSummary ? "no error" : "Component is out of range.");
            // For a row read as the block's whole table the matrix layer does not check the
            // number: component 3 comes back as one row of markers, as wide as the block's
            // variables. The refusal above is therefore the work of the table layer for such rows.
            if (row.getTable) {
                const auto pBeyond = matrix.GetBlockMatrix(e, kRecords, &beyond, b, nullptr);
                ASSERT_EQ(pBeyond->SizeRows(), 1);
                EXPECT_EQ(Widen(NCDataVector<float>((*pBeyond)[1])), Missing(blockWidth[static_cast<std::size_t>(b)]));
            } else if (!bSummary) {
                EXPECT_EQ(Message([&] { matrix.GetBlockMatrix(e, kRecords, &beyond, b, nullptr); }),
                          "Component is out of range.");
            }
        }
        // Only a row with an all-blocks label joins the blocks.
        if (row.szAllLabel) {
            // The columns of both blocks side by side make 2 + 3 = 5. The expected first name is
            // built from the row's own label with model 2 and component 1, so the test does not
            // repeat the label texts.
            const auto pAll = accessor.GetAllBlocksQuantity(e, kRecords, nullptr);
            EXPECT_EQ(pAll->mData.SizeColumns(), 5);
            EXPECT_EQ(RowNames(*pAll).front(), GetProjectDataDetail::FormatInts(row.szAllLabel, {kRecords, 1}));
        }
    }
}

// Every cross-block row of the catalogue through the generic paths of both
// layers (the reference records: J = U = 2): the table holds the matrix
// layer's values bit for bit and the numpy values, named as the row says
// (one row per listed component, a unique row by its own number; one row
// from the list; one row per score vector,
// no list), over the columns it states; an empty list of a row per
// component gives no rows and keeps the columns.
TEST_F(MOCAResults, EveryCrossBlockRowKeepsTheRulesItStates)
{
    using namespace ResultCatalogue;
    const GetProjectData accessor = Accessor();
    const GetProjectDataMatrix& matrix = accessor.GetMatrix();
    // Four lines per block: entries 0 and 1 are the joint rows, 2 and 3 the unique ones.
    const auto& cum1 = mRef.Rows("r2vxcum1");
    const auto& cum2 = mRef.Rows("r2vxcum2");
    // Component before block, joint before unique; these serve as row names for both correlation
    // rows of the catalogue.
    const std::vector<std::string> vectors{"tj[1](Exercise)", "tj[1](Body%s)", "tj[2](Exercise)", "tj[2](Body%s)",
                                           "tu[1](Exercise)", "tu[1](Body%s)", "tu[2](Exercise)", "tu[2](Body%s)"};
    // The width is stated separately, because a case without reference rows could not supply it. A
    // block of -1 marks the quantities that belong to no single block.
    struct Case
    {
        CrossBlock e;
        int iBlock;
        std::optional<List> list;
        std::vector<std::string> names;
        std::vector<std::vector<double>> refs;
        std::size_t nColumns;
    };
    const std::vector<Case> cases{
        {CrossBlock::TjAvg,
         -1,
         std::nullopt,
         {"M2.tj(avg)[1]", "M2.tj(avg)[2]"},
         {mRef.Row("tjavg_1"), mRef.Row("tjavg_2")},
         kN},
        {CrossBlock::TjAvg,
         -1,
         List{2, 1, 2},
         {"M2.tj(avg)[2]", "M2.tj(avg)[1]", "M2.tj(avg)[2]"},
         {mRef.Row("tjavg_2"), mRef.Row("tjavg_1"), mRef.Row("tjavg_2")},
         kN},
        {CrossBlock::TjAvg, -1, List{}, {}, {}, kN},
        {CrossBlock::TjSize, -1, std::nullopt, {"M2.tj(size)[1, 2]"}, {mRef.Row("tjsize_12")}, kN},
        {CrossBlock::TjSize, -1, List{1, 1}, {"M2.tj(size)[1, 1]"}, {mRef.Row("tjsize_11")}, kN},
        {CrossBlock::TjSize, -1, List{2}, {"M2.tj(size)[2]"}, {mRef.Row("tjsize_2")}, kN},
        {CrossBlock::R2VXCum,
         0,
         std::nullopt,
         {"M2.R2VXjCum[1](Exercise)", "M2.R2VXjCum[2](Exercise)", "M2.R2VXuCum[1](Exercise)",
          "M2.R2VXuCum[2](Exercise)"},
         {cum1[0], cum1[1], cum1[2], cum1[3]},
         2},
        {CrossBlock::R2VXCum,
         1,
         List{4, 3, 1},
         {"M2.R2VXuCum[2](Body%s)", "M2.R2VXuCum[1](Body%s)", "M2.R2VXjCum[1](Body%s)"},
         {cum2[3], cum2[2], cum2[0]},
         3},
        {CrossBlock::R2VXCum, 1, List{}, {}, {}, 3},
        {CrossBlock::ScoreCorrelation, -1, std::nullopt, vectors, mRef.Rows("scorecorr"), 8},
        // The rows are the score vectors whatever the list.
        {CrossBlock::ScoreCorrelation, -1, List{1}, vectors, mRef.Rows("scorecorr"), 8},
        {CrossBlock::ScoreXCorrelation, -1, std::nullopt, vectors, mRef.Rows("scorexcorr"), 1},
    };
    for (const Case& c : cases) {
        // A case without a list has to arrive as null and an empty one as an empty list, since the
        // averages give two rows for the first and none for the second.
        const List* pList = c.list ? &*c.list : nullptr;
        SCOPED_TRACE(std::to_string(static_cast<int>(c.e)) + " list " + (pList ? std::to_string(pList->size()) : "-"));
        // The block's name is requested for every case, yet the expected names show it as an
        // addition to the cumulated rows alone; the averages and distances have no block to name.
        const auto pTable = accessor.GetCrossBlockQuantity(c.e, kRecords, pList, c.iBlock, true);
        const auto pValues = matrix.GetCrossBlockMatrix(c.e, kRecords, pList, c.iBlock, nullptr);
        EXPECT_EQ(RowNames(*pTable), c.names);
        EXPECT_EQ(ColumnNames(*pTable).size(), c.nColumns);
        ASSERT_EQ(static_cast<std::size_t>(pTable->mData.SizeColumns()), c.nColumns);
        ASSERT_EQ(pValues->SizeRows(), static_cast<int>(c.refs.size()));
        ASSERT_EQ(pTable->mData.SizeRows(), pValues->SizeRows());
        for (int r = 1; r <= pValues->SizeRows(); ++r) {
            // The matrix is indexed from 1 in both directions and is copied cell by cell into the
            // form in which the table row is returned.
            std::vector<float> cells;
            for (int k = 1; k <= pValues->SizeColumns(); ++k)
                cells.push_back((*pValues)[r][k]);
            // The two layers have to agree exactly, while the comparison with numpy that follows
            // allows for the rounding of single precision.
            EXPECT_EQ(Row(*pTable, r), cells) << r;
            ExpectRow(Row(*pTable, r), c.refs[static_cast<std::size_t>(r - 1)],
                      c.names[static_cast<std::size_t>(r - 1)]);
        }
    }

    // The cumulated rows are the running single-precision sums down the
    // block's explained-variation rows, joint then unique; a missing value
    // repeats the sum above it.
    for (int b = 0; b < 2; ++b) {
        SCOPED_TRACE(b);
        const auto pCum = accessor.GetCrossBlockQuantity(CrossBlock::R2VXCum, kRecords, nullptr, b, false);
        // Stacks the explained variation of the single components, two joint rows and then two
        // unique ones, to rebuild the cumulated table independently of the row under test.
        std::vector<std::vector<float>> rows;
        for (const auto& part : {accessor.GetR2VXj(kRecords, nullptr, b), accessor.GetR2VXu(kRecords, nullptr, b)})
            for (int r = 1; r <= part->mData.SizeRows(); ++r)
                rows.push_back(Row(*part, r));
        ASSERT_EQ(pCum->mData.SizeRows(), 4);
        // The sum is kept in float on purpose of the exact comparison: adding in double and
        // rounding at the end could differ in the last digit. It starts as the first row, markers
        // included.
        std::vector<float> sum = rows[0];
        for (std::size_t r = 0; r < rows.size(); ++r) {
            // The first row is already in the sum, so r = 0 adds nothing and is compared as it
            // stands.
            for (std::size_t j = 0; r > 0 && j < sum.size(); ++j) {
                // A missing value leaves the sum alone, and a missing sum is replaced rather than
                // added to. The values 0.4, -99, 0.2 give 0.4, 0.4, 0.6; starting with -99, 0.3
                // gives -99, 0.3. Adding to the marker would produce -98.7.
                if (rows[r][j] != -99.0f)
                    sum[j] = sum[j] == -99.0f ? rows[r][j] : rows[r][j] + sum[j];
            }
            EXPECT_EQ(Row(*pCum, static_cast<int>(r) + 1), sum) << r;
        }
    }
}

// The block distance of an empty list of components: the table reads it
// as every joint component, the matrix layer takes it as it is, where every
// block takes part at distance 0.
TEST_F(MOCAResults, BlockDistanceOfAnEmptyListIsZeroInTheMatrixLayer)
{
    using namespace ResultCatalogue;
    const GetProjectData accessor = Accessor();
    const GetProjectDataMatrix& matrix = accessor.GetMatrix();
    const List none;
    // The name shows how the table layer took the list: it was expanded to components 1 and 2
    // before the distance was formed.
    const auto pTable = accessor.GetCrossBlockQuantity(CrossBlock::TjSize, kRecords, &none, -1, true);
    EXPECT_EQ(RowNames(*pTable), std::vector<std::string>{"M2.tj(size)[1, 2]"});
    ExpectRow(Row(*pTable, 1), mRef.Row("tjsize_12"), "tj(size) of all");
    // Zeros are expected for all 20 observations, also where a block has a missing score, since
    // with no component listed no score is looked at.
    const std::vector<float> zeros(kN, 0.0f);
    // The named method and the generic row are both called, so neither can expand the empty list
    // on its own.
    for (const auto& pValues : {matrix.GetTjSizeMatrix(kRecords, &none, nullptr),
                                matrix.GetCrossBlockMatrix(CrossBlock::TjSize, kRecords, &none, -1, nullptr)}) {
        ASSERT_EQ(pValues->SizeRows(), 1);
        ASSERT_EQ(pValues->SizeColumns(), static_cast<int>(kN));
        std::vector<float> cells;
        for (int k = 1; k <= pValues->SizeColumns(); ++k)
            cells.push_back((*pValues)[1][k]);
        EXPECT_EQ(cells, zeros);
    }
}

// The named methods are the rows: bit for bit and by name, in both layers.
TEST_F(MOCAResults, NamedCrossBlockMethodsAreTheirRows)
{
    using namespace ResultCatalogue;
    const GetProjectData accessor = Accessor();
    const GetProjectDataMatrix& matrix = accessor.GetMatrix();
    // {3, 1} is valid for the cumulated rows alone, whose count is J + U = 4; there it means
    // unique component 1 and then joint component 1.
    const List two{2}, one{1}, some{3, 1};
    // Holds two independent pairs, one per layer. Within a pair the arguments have to match;
    // between the pairs they may differ.
    struct Case
    {
        std::function<std::unique_ptr<ProjectData>()> named;
        std::function<std::unique_ptr<ProjectData>()> row;
        std::function<GetProjectDataMatrix::MatrixPtr()> namedMatrix;
        std::function<GetProjectDataMatrix::MatrixPtr()> rowMatrix;
    };
    // The average takes a component number where its row takes a list, so 2 is paired with {2}.
    // For the distance the table pair uses {1} and the matrix pair no list; for the cumulated rows
    // the table pair reads block 1 and the matrix pair block 0. A table in a case is therefore not
    // to be compared with its matrix.
    const std::vector<Case> cases{
        {[&] { return accessor.GetTjAVG(kRecords, 2); },
         [&] { return accessor.GetCrossBlockQuantity(CrossBlock::TjAvg, kRecords, &two, -1, false); },
         [&] { return matrix.GetTjAVGMatrix(kRecords, 2, nullptr); },
         [&] { return matrix.GetCrossBlockMatrix(CrossBlock::TjAvg, kRecords, &two, -1, nullptr); }},
        {[&] { return accessor.GetTjSize(kRecords, &one); },
         [&] { return accessor.GetCrossBlockQuantity(CrossBlock::TjSize, kRecords, &one, -1, false); },
         [&] { return matrix.GetTjSizeMatrix(kRecords, nullptr, nullptr); },
         [&] { return matrix.GetCrossBlockMatrix(CrossBlock::TjSize, kRecords, nullptr, -1, nullptr); }},
        {[&] { return accessor.GetR2VXCumMOCA(kRecords, &some, 1, false); },
         [&] { return accessor.GetCrossBlockQuantity(CrossBlock::R2VXCum, kRecords, &some, 1, false); },
         [&] { return matrix.GetR2VXCumMOCAMatrix(kRecords, &some, 0, nullptr); },
         [&] { return matrix.GetCrossBlockMatrix(CrossBlock::R2VXCum, kRecords, &some, 0, nullptr); }},
        {[&] { return accessor.GetMOCAScoreCorrelation(kRecords); },
         [&] { return accessor.GetCrossBlockQuantity(CrossBlock::ScoreCorrelation, kRecords, nullptr, -1, false); },
         [&] { return matrix.GetMOCAScoreCorrelationMatrix(kRecords, nullptr); },
         [&] { return matrix.GetCrossBlockMatrix(CrossBlock::ScoreCorrelation, kRecords, nullptr, -1, nullptr); }},
        {[&] { return accessor.GetMOCAScoreXVarCorrelation(kRecords); },
         [&] { return accessor.GetCrossBlockQuantity(CrossBlock::ScoreXCorrelation, kRecords, nullptr, -1, false); },
         [&] { return matrix.GetMOCAScoreXVarCorrelationMatrix(kRecords, nullptr); },
         [&] { return matrix.GetCrossBlockMatrix(CrossBlock::ScoreXCorrelation, kRecords, nullptr, -1, nullptr); }},
    };
    for (std::size_t i = 0; i < cases.size(); ++i) {
        SCOPED_TRACE(i);
        const auto pNamed = cases[i].named();
        const auto pRow = cases[i].row();
        EXPECT_EQ(RowNames(*pNamed), RowNames(*pRow));
        EXPECT_EQ(ColumnNames(*pNamed), ColumnNames(*pRow));
        EXPECT_EQ(pNamed->mColumnIDs.GetSource(), pRow->mColumnIDs.GetSource());
        ASSERT_EQ(pNamed->mData.SizeRows(), pRow->mData.SizeRows());
        // Without at least one row the comparison below would succeed without comparing anything.
        ASSERT_GT(pRow->mData.SizeRows(), 0);
        for (int r = 1; r <= pRow->mData.SizeRows(); ++r)
            EXPECT_EQ(Row(*pNamed, r), Row(*pRow, r));
        const auto pNamedMatrix = cases[i].namedMatrix();
        const auto pRowMatrix = cases[i].rowMatrix();
        // Both sizes are settled before the cells are read, as the loops run over the row's matrix
        // and index the named one with the same numbers.
        ASSERT_EQ(pNamedMatrix->SizeRows(), pRowMatrix->SizeRows());
        ASSERT_EQ(pNamedMatrix->SizeColumns(), pRowMatrix->SizeColumns());
        for (int r = 1; r <= pRowMatrix->SizeRows(); ++r)
            for (int j = 1; j <= pRowMatrix->SizeColumns(); ++j)
                EXPECT_EQ((*pNamedMatrix)[r][j], (*pRowMatrix)[r][j]);
    }
}

// The checks of every cross-block row in their order: the model, its kind,
// the block of a row over a block's variables (before its components), the
// components against the row's count; the block of any other row is not
// read. The matrix layer given the model reads the descriptor only where it
// checks the row's count (the block average leaves its component to what the
// blocks store; the score-vector rows count what the blocks hold).
TEST_F(MOCAResults, CrossBlockRowsRefuseInTheirOrder)
{
    using namespace ResultCatalogue;
    const GetProjectData accessor = Accessor();
    const GetProjectDataMatrix& matrix = accessor.GetMatrix();
    const std::string kNone = "no error";
    const std::string kComponent = "Component is out of range.";
    const std::string kBlock = "Block is out of range.";
    // nCount is the highest component number the row accepts, with 0 for a row that reads no list;
    // bBlock tells whether the block number is checked. unknownNumber is the text expected when
    // the matrix layer is handed model 2 itself under the number 7.
    struct Case
    {
        CrossBlock e;
        int nCount;
        bool bBlock;
        std::string unknownNumber;
    };
    // The limits follow from J = U = 2: two joint components for the average and the distance, 2 +
    // 2 = 4 for the cumulated rows.
    const std::vector<Case> cases{
        {CrossBlock::TjAvg, 2, false, kNone},
        {CrossBlock::TjSize, 2, false, "Model 7 does not exist."},
        {CrossBlock::R2VXCum, 4, true, "Model 7 does not exist."},
        {CrossBlock::ScoreCorrelation, 0, false, kNone},
        {CrossBlock::ScoreXCorrelation, 0, false, kNone},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(static_cast<int>(c.e));
        // The number just above the limit is 3 for the joint rows and 5 for the cumulated ones.
        // For the score-vector rows it is 1, which passes like the list with a 0, because they
        // read no list.
        const List one{1}, zero{1, 0}, beyond{c.nCount + 1};
        // Both helpers turn a call into its error text, so the expectations below read as a table
        // of model, list and block.
        const auto table = [&](int iModel, const List* pList, int iBlock) {
            return Message([&] { accessor.GetCrossBlockQuantity(c.e, iModel, pList, iBlock, true); });
        };
        const auto values = [&](int iModel, const List* pList, int iBlock, std::shared_ptr<const MOCAModel> p) {
            return Message([&] { matrix.GetCrossBlockMatrix(c.e, iModel, pList, iBlock, std::move(p)); });
        };
        // Model, component and block are all wrong here, and the model number has to be reported;
        // in the next call the number is known and the kind is reported.
        EXPECT_EQ(table(7, &zero, 5), "Model 7 does not exist.");
        EXPECT_EQ(table(kPCA, &zero, 5), "Model 3 is not a MOCA model.");
        EXPECT_EQ(values(kPCA, &zero, 5, nullptr), "Model 3 is not a MOCA model.");
        const bool bComponents = c.nCount > 0;
        // Both lists have to give the same answers, so the lower and the upper end of the range
        // are covered alike.
        for (const List* pBad : {&zero, &beyond}) {
            EXPECT_EQ(table(kRecords, pBad, 0), bComponents ? kComponent : kNone);
            EXPECT_EQ(values(kRecords, pBad, 0, nullptr), bComponents ? kComponent : kNone);
            // With a bad component and a bad block together, the block wins where the row checks
            // it; elsewhere the block is passed over and the component is reported. 2 lies just
            // above the valid numbers 0 and 1, and -1 in the next call just below.
            EXPECT_EQ(table(kRecords, pBad, 2), c.bBlock ? kBlock : bComponents ? kComponent : kNone);
            EXPECT_EQ(values(kRecords, pBad, -1, nullptr), c.bBlock ? kBlock : bComponents ? kComponent : kNone);
        }
        EXPECT_EQ(table(kRecords, &one, 2), c.bBlock ? kBlock : kNone);
        // Block 99 does no harm to a row that belongs to no single block; the cumulated row gets
        // its last valid block, 1, instead.
        EXPECT_EQ(table(kRecords, &one, c.bBlock ? 1 : 99), kNone);
        // The list and the block are valid, so an error can come from the unknown number alone,
        // and it comes where the descriptor is looked up to learn the count.
        EXPECT_EQ(values(7, &one, 0, mRecords), c.unknownNumber);
    }
}

// A joint score without spread (every value equal) or with fewer than two
// values is divided by 1, not by its deviation: the block average is the mean
// of the other block's standardised score and the value itself. The other
// block's deviation comes from the numpy average at observation 10, where
// block 2 has no value.
TEST_F(MOCAResults, AJointScoreWithoutSpreadIsItsOwnStandardisedScore)
{
    const std::vector<double> t11 = mRef.Row("tj1_1");
    const std::vector<double> t21 = mRef.Row("tj2_1");
    // With one block present the average is that block's score over its deviation, t / sd, so sd =
    // t / average. A score of 1.2 with an average of 0.8 would give 1.5. Index 9 is observation
    // 10.
    const double sd = t11[9] / mRef.Row("tjavg_1")[9];
    // The first score is 0.5 everywhere except for a gap at observation 5; the second is missing
    // everywhere except for 0.75 at observation 3. The gap keeps the constant case from depending
    // on a full column.
    std::vector<double> constant(kN, 0.5), single(kN, -99.0);
    single[2] = 0.75;
    constant[4] = -99.0;
    // The recorded score comes last, after both edits, and has to give the numpy average again.
    const std::vector<std::pair<std::string, std::vector<double>>> cases{
        {"constant", constant}, {"one value", single}, {"as recorded", t21}};
    for (const auto& c : cases) {
        const std::string& what = c.first;
        const std::vector<double>& score = c.second;
        SCOPED_TRACE(what);
        // InstallRecords rebuilds the records from the reference file each time and applies this
        // edit before they are read into the model, so nothing of an earlier case remains. The
        // entry replaced is the first joint score of block 2; the other entries keep their
        // recorded values.
        InstallRecords(*mRecords, [&](std::vector<MOCA::BlockData>& records) {
            records[1].mTj[0] = std::make_shared<NCDataVector<float>>(Vector(score));
        });
        if (what == "as recorded") {
            ExpectRow(Row(*Accessor().GetTjAVG(kRecords, 1), 1), mRef.Row("tjavg_1"), what);
            continue;
        }
        // An observation without a value in either block has no average and keeps the marker.
        std::vector<double> expected(kN, -99.0);
        for (std::size_t k = 0; k < kN; ++k) {
            // The mean is taken over the blocks present, and the scores are scaled but not
            // centred. In the constant case, a scaled score of 0.6 in block 1 gives (0.6 + 0.5) /
            // 2 = 0.55; at observation 5 block 2 has a gap, and the average is block 1's scaled
            // score alone.
            double sum = 0.0;
            int n = 0;
            if (t11[k] != -99.0) {
                sum += t11[k] / sd;
                ++n;
            }
            if (score[k] != -99.0) {
                // The replaced score enters undivided, which is the rule under test. Dividing by
                // its own deviation would mean dividing by 0 for the constant score.
                sum += score[k];
                ++n;
            }
            if (n > 0)
                expected[k] = sum / n;
        }
        ExpectRow(Row(*Accessor().GetTjAVG(kRecords, 1), 1), expected, what);
    }
}
