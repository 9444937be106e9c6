// The data-block accessors on the linnerud project: the matching of
// observations by unique identifier (ReduceRows, KeepOnlyObservations), the
// selections by term, the observation lists of the X members (empty lists,
// repeats, observations the source lacks) and their refusals.
#include <gtest/gtest.h>

#include <cmath>
#include <locale>
#include <string>
#include <vector>

#include "nc/dataset/VarObsInfo.h"
#include "nc/mat/DataMatrix.h"
#include "nc/model/NCPredictions.h"
#include "nc/model/PredictiveModel.h"
#include "nc/model/ProjectionModel.h"
#include "nc/project/GetProjectData.h"
#include "nc/project/GetProjectDataMatrix.h"
#include "nc/project/ProjectData.h"
#include "nc/util/NCError.h"
#include "nc/workset/ColumnTerm.h"

#include "LinnerudProject.h"
#include "ResultTableText.h"

using namespace ProjectTest;

namespace
{
// Each test works on the project, models and predictions that LinnerudProject sets up. The helpers
// choose observations by position and build matrices whose values reveal where a row came from.
class DataBlocks : public ::testing::Test, public LinnerudProject
{
protected:
    // Zero means an accessor without a prediction. Any other number must be a model that has one,
    // since at throws for an unknown key.
    GetProjectData Accessor(int iPredictionsOf = 0) const
    {
        return GetProjectData(*mpProject, iPredictionsOf ? mPredictions.at(iPredictionsOf) : nullptr);
    }
    const ObservationInfoVector& Rows() const { return mpDataSet->GetObservationInfoVector(); }
    // The workset observations at the given 1-based positions.
    ObservationInfoVector Pick(const std::vector<int>& positions) const
    {
        // The list holds pointers to the dataset's own observations and no copies, so it is usable
        // only as long as the project lives. Positions may repeat and come in any order.
        ObservationInfoVector out;
        for (int p : positions)
            out.push_back(Rows()[p]);
        return out;
    }
    // A matrix whose row i holds i in every column.
    static NCDataMatrix<float> Numbered(int nRows, int nColumns)
    {
        // After rows are dropped, moved or repeated, the value in a row still tells its old
        // position.
        NCDataMatrix<float> m(nRows, nColumns);
        for (int r = 1; r <= nRows; ++r)
            for (int c = 1; c <= nColumns; ++c)
                m(r, c, static_cast<float>(r));
        return m;
    }
    // Read from a matrix made by Numbered, this gives the old row numbers in their new order.
    static std::vector<float> FirstColumn(const NCDataMatrix<float>& m)
    {
        std::vector<float> v;
        for (int r = 1; r <= m.SizeRows(); ++r)
            v.push_back(m[r][1]);
        return v;
    }
    static std::string Why(const NCError& e) { return e.Why(std::locale::classic()); }
};
} // namespace

TEST_F(DataBlocks, ReduceRowsKeepsTheSelectedObservationsInOrder)
{
    const ObservationInfoVector rows = Pick({1, 2, 3});
    struct Case
    {
        std::vector<int> selected; // positions among the workset rows
        bool bNull;
        std::vector<float> expected;
    };
    // A null and an empty selection both leave all rows in place. The selection {3, 1, 3} shows
    // that rows follow the order of the selection and that a repeated observation gives a repeated
    // row.
    const std::vector<Case> cases{
        {{}, true, {1, 2, 3}},         {{}, false, {1, 2, 3}},  {{2}, false, {2}},
        {{3, 1, 3}, false, {3, 1, 3}}, {{2, 3}, false, {2, 3}},
    };
    for (const Case& c : cases) {
        // ReduceRows changes the matrix in place, so each case needs a new one.
        NCDataMatrix<float> m = Numbered(3, 2);
        const ObservationInfoVector selected = Pick(c.selected);
        ReduceRows(c.bNull ? nullptr : &selected, rows, m);
        EXPECT_EQ(FirstColumn(m), c.expected) << c.selected.size();
        EXPECT_EQ(m.SizeColumns(), 2);
    }
    // A selected observation the rows lack: refused, the matrix as it was.
    for (const std::vector<int>& missing : {std::vector<int>{5}, std::vector<int>{1, 5, 2}}) {
        NCDataMatrix<float> m = Numbered(3, 2);
        const ObservationInfoVector selected = Pick(missing);
        try {
            ReduceRows(&selected, rows, m);
            ADD_FAILURE() << "no exception";
        } catch (const NCError& e) {
            EXPECT_EQ(Why(e), "The selected observation is no longer included.");
        }
        // In {1, 5, 2} the missing observation comes second, after one that is found. The matrix
        // is still whole, so all observations are looked up before a row is changed.
        EXPECT_EQ(FirstColumn(m), (std::vector<float>{1, 2, 3}));
    }
    // Of two rows with one identifier the first is taken, for one and for
    // several selected observations.
    const ObservationInfoVector twice = Pick({1, 2, 2, 3});
    for (const std::vector<int>& selection : {std::vector<int>{2}, std::vector<int>{3, 2}}) {
        NCDataMatrix<float> m = Numbered(4, 1);
        const ObservationInfoVector selected = Pick(selection);
        ReduceRows(&selected, twice, m);
        // Observation 2 is last in both selections, so one check serves both: {2} leaves 2, and
        // {3, 2} leaves 4 and 2.
        EXPECT_EQ(FirstColumn(m).back(), 2.0f);
    }
}

TEST_F(DataBlocks, KeepOnlyObservationsAppendsThePositionsOfTheKeptOnes)
{
    NCIntegralVector<int, -99> positions;
    // The result follows the first list and not the second: keeping {3, 1} out of {1, 2, 3} gives
    // the positions 1 and 3, counted from 1.
    KeepOnlyObservations(Pick({1, 2, 3}), Pick({3, 1}), positions);
    ASSERT_EQ(positions.Size(), 2);
    EXPECT_EQ(positions[1], 1);
    EXPECT_EQ(positions[2], 3);
    NCIntegralVector<int, -99> held(1);
    held(1) = 7;
    // Positions are added behind what the vector already holds, so the 7 stays in front. A caller
    // who wants only the new ones must pass an empty vector.
    KeepOnlyObservations(Pick({1, 2, 3}), Pick({3, 1}), held);
    ASSERT_EQ(held.Size(), 3);
    EXPECT_EQ(held[1], 7);
    EXPECT_EQ(held[2], 1);
    EXPECT_EQ(held[3], 3);
    NCIntegralVector<int, -99> none;
    // An empty list keeps nothing, unlike ReduceRows, where an empty selection keeps all rows.
    KeepOnlyObservations(Pick({1, 2}), Pick({}), none);
    EXPECT_EQ(none.Size(), 0);
}

TEST_F(DataBlocks, SelectionsByTermFindTermsAndRefuseAMismatchedSource)
{
    const auto pModel = mModels.at(kPLS);
    const ColumnTerms& xTerms = *pModel->GetXTerms();
    ColumnTerms targets;
    // The targets are X term 3, a Y term and X term 1. The reversed order shows that results
    // follow the targets, and the Y term stands for one the source lacks.
    targets.AppendTerm(xTerms[3]);
    targets.AppendTerm((*pModel->GetPredictiveModel()->GetYTerms())[1]); // not an X term
    targets.AppendTerm(xTerms[1]);
    // Each value spells its place, 10 times the row plus the column: row 1 holds 11, 12, 13 and
    // row 2 holds 21, 22, 23.
    NCDataMatrix<float> source(2, 3);
    for (int r = 1; r <= 2; ++r)
        for (int c = 1; c <= 3; ++c)
            source(r, c, static_cast<float>(10 * r + c));
    // Each target becomes a row and each source row a column. X term 3 gives 13 and 23, the
    // unknown term gives -99 twice, and X term 1 gives 11 and 21.
    const NCDataMatrix<float> t = GetProjectDataMatrix::SelectColumnsAndTranspose(source, xTerms, targets);
    ASSERT_EQ(t.SizeRows(), 3);
    ASSERT_EQ(t.SizeColumns(), 2);
    EXPECT_EQ(t[1][1], 13.0f);
    EXPECT_EQ(t[1][2], 23.0f);
    EXPECT_EQ(t[2][1], -99.0f);
    EXPECT_EQ(t[2][2], -99.0f);
    EXPECT_EQ(t[3][2], 21.0f);
    // The filled-in -99 are counted as missing values, one for each of the two source rows.
    EXPECT_EQ(t.GetNumMisVal(), 2);
    // The same selection without turning the table: targets stay columns, so the 23 that was at
    // [1][2] is now at [2][1].
    const NCDataMatrix<float> s = GetProjectDataMatrix::SelectColumns(source, xTerms, targets);
    ASSERT_EQ(s.SizeRows(), 2);
    ASSERT_EQ(s.SizeColumns(), 3);
    EXPECT_EQ(s[2][1], 23.0f);
    EXPECT_EQ(s[1][2], -99.0f);
    EXPECT_EQ(s[2][3], 21.0f);
    // With no targets the columns vanish but the two rows remain, so the result still fits the
    // observations it came from.
    EXPECT_EQ(GetProjectDataMatrix::SelectColumns(source, xTerms, ColumnTerms()).SizeColumns(), 0);
    EXPECT_EQ(GetProjectDataMatrix::SelectColumns(source, xTerms, ColumnTerms()).SizeRows(), 2);
    // A source whose columns are not its terms is an internal error, not an abort.
    const NCDataMatrix<float> narrow(2, 2);
    // Both functions have the same signature, so one loop covers them. The text looked for below
    // is the part that both names share.
    for (auto select : {&GetProjectDataMatrix::SelectColumns, &GetProjectDataMatrix::SelectColumnsAndTranspose}) {
        try {
            select(narrow, xTerms, targets);
            ADD_FAILURE() << "no exception";
        } catch (const NCInternalError& e) {
            EXPECT_NE(Why(e).find("GetProjectDataMatrix::Select"), std::string::npos) << Why(e);
        }
    }
}

// Listed observations repeat in list order; an empty list gives a table of
// no result vectors with all items in every X member.
TEST_F(DataBlocks, ObservationListsOfTheXMembers)
{
    const GetProjectData accessor = Accessor(kPLS);
    // One observation is out of order and one is repeated, so sorting the list or removing
    // duplicates would be noticed.
    const ObservationInfoVector listed = Pick({3, 1, 3});
    const ObservationInfoVector empty;
    using Member = std::function<std::unique_ptr<ProjectData>(const ObservationInfoVector*)>;
    // Each member is wrapped to take just the observation list, so that one loop can put the same
    // questions to all of them. A null list asks for all observations.
    const std::vector<std::pair<const char*, Member>> members{
        {"XObs", [&](auto p) { return accessor.GetXObs(kPLS, false, false, p, TriState::No); }},
        {"XObsPred",
         [&](auto p) { return accessor.GetXObsPred(kPLS, 2, TriState::No, TriState::No, p, TriState::No); }},
        {"XObsRes", [&](auto p) { return accessor.GetXObsRes(kPLS, 2, false, false, p, TriState::No); }},
        {"XObsPS", [&](auto p) { return accessor.GetXObsPS(kPLS, TriState::No, TriState::No, p, TriState::No); }},
        {"XObsPredPS",
         [&](auto p) { return accessor.GetXObsPredPS(kPLS, 2, TriState::No, TriState::No, p, TriState::No); }},
        {"XObsResPS", [&](auto p) { return accessor.GetXObsResPS(kPLS, 2, false, false, p, TriState::No); }},
    };
    for (const auto& [szName, member] : members) {
        const auto pAll = member(nullptr);
        ASSERT_EQ(pAll->mData.SizeRows(), kN) << szName;
        ASSERT_EQ(pAll->mData.SizeColumns(), 3) << szName;
        const auto pListed = member(&listed);
        ASSERT_EQ(pListed->mData.SizeRows(), 3) << szName;
        // The full table serves as the reference: row 1 of the listed table must be its row 3, row
        // 2 its row 1, and row 3 its row 3 again.
        EXPECT_EQ(Row(*pListed, 1), Row(*pAll, 3)) << szName;
        EXPECT_EQ(Row(*pListed, 2), Row(*pAll, 1)) << szName;
        EXPECT_EQ(Row(*pListed, 3), Row(*pAll, 3)) << szName;
        // The names are in a vector counted from 0, so entries 0 and 2 belong to table rows 1 and
        // 3, the repeated observation.
        EXPECT_EQ(RowNames(*pListed)[0], RowNames(*pListed)[2]) << szName;
        const auto pEmpty = member(&empty);
        EXPECT_EQ(pEmpty->mData.SizeRows(), 0) << szName;
        // Although there are no rows, the three items still have their identifiers, so a caller
        // can label an empty table.
        EXPECT_EQ(pEmpty->mColumnIDs.Size(), 3) << szName;
    }
}

// An observation the source lacks: each member's own error, raised before
// a value is read.
TEST_F(DataBlocks, AnObservationTheSourceLacksIsRefused)
{
    const GetProjectData accessor = Accessor(kPLS);
    ObservationInfoVector stranger;
    // The list stores only the address, so this object has to stay in scope for all the calls
    // below. Matching goes by the identifier, which none of the model's observations has.
    const ObservationInfo outside("stranger", 0x7ffffff0u);
    stranger.push_back(&outside);
    try {
        accessor.GetXObs(kPLS, true, true, &stranger, TriState::No);
        ADD_FAILURE() << "no exception";
    } catch (const NCError& e) {
        EXPECT_EQ(Why(e), "Error when trying to get the residuals for observation stranger, model 2.\nThe "
                          "observation is not present in the model.");
    }
    try {
        accessor.GetXObsRes(kPLS, 1, true, true, &stranger, TriState::No);
        ADD_FAILURE() << "no exception";
    } catch (const NCInternalError& e) {
        // This member reports an internal error that names the method, where GetXObs gives a
        // message for the user. Callers that catch only one kind depend on the difference.
        EXPECT_NE(Why(e).find("GetProjectData::GetXObsRes"), std::string::npos) << Why(e);
    }
    // The two prediction members take the same arguments and must refuse with the same text, so
    // they are called through member pointers.
    for (auto member : {&GetProjectData::GetXObsPredPS, &GetProjectData::GetXObsPred}) {
        try {
            (accessor.*member)(kPLS, 2, TriState::No, TriState::No, &stranger, TriState::No);
            ADD_FAILURE() << "no exception";
        } catch (const NCError& e) {
            EXPECT_EQ(Why(e), "Could not obtain predictions from the model, the observation doesn't belong to "
                              "model 2.");
        }
    }
    // The matrix layer refuses on its own when called directly.
    EXPECT_THROW(accessor.GetMatrix().GetXObsResPSMatrix(kPLS, 1, false, false, &stranger, nullptr, TriState::No),
                 NCInternalError);
}

// Terms the model lacks give rows of -99; the term order is the caller's.
TEST_F(DataBlocks, XByTermFollowsTheTermList)
{
    const GetProjectData accessor = Accessor();
    const auto pModel = mModels.at(kPLS);
    ColumnTerms terms;
    // The list starts with X term 2, followed by a Y term, which the X data lack.
    terms.AppendTerm((*pModel->GetXTerms())[2]);
    terms.AppendTerm((*pModel->GetPredictiveModel()->GetYTerms())[1]);
    const auto pTable = accessor.GetXVar(kPLS, false, false, &terms, -1);
    ASSERT_EQ(pTable->mData.SizeRows(), 2);
    // A row is made and named for each listed term in list order, also for Weight, whose values
    // are then all -99.
    EXPECT_EQ(RowNames(*pTable), (std::vector<std::string>{"M2.XVar(Situps)(as WS)", "M2.XVar(Weight)(as WS)"}));
    for (float v : Row(*pTable, 2))
        EXPECT_EQ(v, -99.0f);
    const auto pAll = accessor.GetXVar(kPLS, false, false, nullptr, -1);
    // The second X term comes first in the list, so row 1 here equals row 2 of the full table.
    EXPECT_EQ(Row(*pTable, 1), Row(*pAll, 2));
    // An empty term list gives no rows, whereas null in the call before it means all terms.
    const auto pNone = accessor.GetXVar(kPLS, false, false, &ColumnTerms::GetEmptyTerms(), -1);
    EXPECT_EQ(pNone->mData.SizeRows(), 0);
}

// The Y members by observation: empty lists give tables of no result
// vectors; observations the source lacks are refused with each member's error.
TEST_F(DataBlocks, ObservationListsOfTheYMembers)
{
    const GetProjectData accessor = Accessor(kPLS);
    const ObservationInfoVector listed = Pick({2, 2});
    const ObservationInfoVector empty;
    using Member = std::function<std::unique_ptr<ProjectData>(const ObservationInfoVector*)>;
    // These members take no further flag for the observations than the list itself, so the
    // wrappers need to fix only the model, the component and the two scaling arguments.
    const std::vector<std::pair<const char*, Member>> members{
        {"YObs", [&](auto p) { return accessor.GetYObs(kPLS, false, false, p); }},
        {"YObsRes", [&](auto p) { return accessor.GetYObsRes(kPLS, 1, false, false, p); }},
        {"YObsResPS", [&](auto p) { return accessor.GetYObsResPS(kPLS, 1, false, false, p); }},
    };
    for (const auto& [szName, member] : members) {
        const auto pAll = member(nullptr);
        ASSERT_EQ(pAll->mData.SizeRows(), kN) << szName;
        ASSERT_EQ(pAll->mData.SizeColumns(), 3) << szName;
        const auto pListed = member(&listed);
        // Observation 2 is listed twice, and both rows must equal row 2 of the full table.
        EXPECT_EQ(Row(*pListed, 1), Row(*pAll, 2)) << szName;
        EXPECT_EQ(Row(*pListed, 2), Row(*pAll, 2)) << szName;
        const auto pEmpty = member(&empty);
        EXPECT_EQ(pEmpty->mData.SizeRows(), 0) << szName;
        EXPECT_EQ(pEmpty->mColumnIDs.Size(), 3) << szName;
    }
    ObservationInfoVector stranger;
    const ObservationInfo outside("stranger", 0x7ffffff0u);
    stranger.push_back(&outside);
    try {
        accessor.GetYObs(kPLS, true, true, &stranger);
        ADD_FAILURE() << "no exception";
    } catch (const NCError& e) {
        EXPECT_EQ(Why(e), "Error when trying to get the residuals for observation stranger, model 2.\nThe "
                          "observation is not present in the model.");
    }
    for (const char* szWhere : {"GetProjectData::GetYObsRes", "GetProjectData::GetYObsResPS"}) {
        try {
            // The last letter picks the member to call: a capital S ends only "GetYObsResPS",
            // while "GetYObsRes" ends in a small s. A change of case in these strings would call
            // the wrong one.
            if (std::string(szWhere).back() == 'S')
                accessor.GetYObsResPS(kPLS, 1, true, true, &stranger);
            else
                accessor.GetYObsRes(kPLS, 1, true, true, &stranger);
            ADD_FAILURE() << "no exception";
        } catch (const NCInternalError& e) {
            EXPECT_NE(Why(e).find(szWhere), std::string::npos) << Why(e);
        }
    }
}

// Cross-validated Y of a prediction set: rounds in the caller's order,
// round numbers and terms checked instead of read out of range.
TEST_F(DataBlocks, CrossValidatedPredictionSetYChecksRoundsAndTerms)
{
    const GetProjectData accessor(*mpProject, mNew.at(kPLS));
    const auto pModel = mModels.at(kPLS);
    // The second Y term is Waist and the first X term is Chins, as the row names and messages
    // below show. The first is a valid request, the second one that must be refused.
    const ColumnTerm& y2 = (*pModel->GetPredictiveModel()->GetYTerms())[2];
    const ColumnTerm& x1 = (*pModel->GetXTerms())[1];
    const auto pAll = accessor.GetYPredPSCV(kPLS, 2, y2, TriState::Yes, TriState::Yes, nullptr);
    const int R = pAll->mData.SizeRows();
    // The rounds asked for below include 3, and row 3 of this table is used as the reference, so
    // fewer rounds must stop the test here.
    ASSERT_GE(R, 3);
    EXPECT_EQ(RowNames(*pAll)[0], "M2.YPredPS[2]cv[1](Waist)");
    // Deliberately not in rising order, so that a member which sorted the rounds would be caught.
    const GetProjectData::IntegerList rounds{3, 1};
    const auto pTwo = accessor.GetYPredPSCV(kPLS, 2, y2, TriState::No, TriState::No, &rounds);
    EXPECT_EQ(RowNames(*pTwo),
              (std::vector<std::string>{"M2.YPredPS[2]cv[3](Waist)(as WS)", "M2.YPredPS[2]cv[1](Waist)(as WS)"}));
    // Asked for again with the same settings as pAll, because values can be compared only in the
    // same units. The table before it serves for the names alone.
    const auto pBack = accessor.GetYPredPSCV(kPLS, 2, y2, TriState::Yes, TriState::Yes, &rounds);
    EXPECT_EQ(Row(*pBack, 1), Row(*pAll, 3));
    EXPECT_EQ(Row(*pBack, 2), Row(*pAll, 1));
    // Rounds run from 1 to R, so 0 and R + 1 are the nearest numbers outside at either end.
    for (const GetProjectData::IntegerList& bad : {GetProjectData::IntegerList{0}, GetProjectData::IntegerList{R + 1}})
        EXPECT_THROW(accessor.GetYPredPSCV(kPLS, 2, y2, TriState::Yes, TriState::Yes, &bad), NCError);
    // An X term is no Y term: refused, not read at position 0.
    EXPECT_THROW(accessor.GetYPredPSCV(kPLS, 2, x1, TriState::Yes, TriState::Yes, nullptr), NCError);
    // A list with only an X term. The three members below must each look it up among the Y terms
    // and refuse it.
    ColumnTerms notY;
    notY.AppendTerm(x1);
    EXPECT_THROW(accessor.GetYPredPScvSE(kPLS, 2, &notY), NCError);
    try {
        accessor.GetYPredCVErrSE(kPLS, &notY);
        ADD_FAILURE() << "no exception";
    } catch (const NCError& e) {
        EXPECT_EQ(Why(e), "Cannot get prediction error stdev for variable Chins, model 2. The variable is not a "
                          "Y-variable in the model.");
    }
    try {
        accessor.GetYPredCV(kPLS, 1, &notY);
        ADD_FAILURE() << "no exception";
    } catch (const NCError& e) {
        EXPECT_EQ(Why(e), "Cannot get prediction errors for variable Chins, model 2. The variable is not a "
                          "Y-variable in the model.");
    }
    // The deviation table: items 1..A, one vector per Y term.
    const auto pSE = accessor.GetYPredCVErrSE(kPLS, nullptr);
    // One row for each of the three Y terms and one column for each of the model's two components.
    EXPECT_EQ(pSE->mData.SizeRows(), 3);
    EXPECT_EQ(pSE->mData.SizeColumns(), 2);
    EXPECT_EQ(RowNames(*pSE)[1], "M2.YPredErrcvSE(Waist)");
}

// The observed Y of a prediction rebuilt from the active prediction set
// (here made from the linnerud dataset) is the stored Y; observations the
// set lacks make the set incompatible.
TEST_F(DataBlocks, RebuiltPredictionSetYIsTheStoredY)
{
    const GetProjectData accessor = Accessor(kPLS);
    // The local Y hides the fixture's function of the same name, which is why the loop reaches
    // that one through this.
    const NCDataMatrix<float> Y = accessor.GetMatrix().GetYPSVariables(*mPredictions.at(kPLS));
    ASSERT_EQ(Y.SizeRows(), kN);
    ASSERT_EQ(Y.SizeColumns(), 3);
    for (int r = 1; r <= kN; ++r)
        for (int c = 1; c <= 3; ++c)
            EXPECT_EQ(Y[r][c], static_cast<float>(this->Y(r, c))) << r << "," << c;
    // The table takes the prediction's own Y or the rebuilt one: the same values.
    const auto pOwn = accessor.GetYVarPS(kPLS, true, true, nullptr, -1, true);
    // Only the last argument differs from the call before it: true takes the Y kept with the
    // prediction, false rebuilds it from the active set.
    const auto pRebuilt = accessor.GetYVarPS(kPLS, true, true, nullptr, -1, false);
    ASSERT_EQ(pOwn->mData.SizeRows(), 3);
    for (int k = 1; k <= 3; ++k) {
        const std::vector<float> own = Row(*pOwn, k);
        const std::vector<float> rebuilt = Row(*pRebuilt, k);
        ASSERT_EQ(own.size(), rebuilt.size());
        // The tolerance grows with the value but never drops below 0.001: for 160 it is about
        // 0.16. A purely relative limit would demand equality at zero.
        for (std::size_t i = 0; i < own.size(); ++i)
            EXPECT_NEAR(own[i], rebuilt[i], 1e-3f * (1.0f + std::fabs(rebuilt[i]))) << k << "," << i;
    }
    try {
        // The observations of this prediction are not in the active set, so its Y can't be
        // rebuilt. The mismatch must raise an error and not return rows of other observations.
        accessor.GetMatrix().GetYPSVariables(*mNew.at(kPLS));
        ADD_FAILURE() << "no exception";
    } catch (const NCInternalError& e) {
        EXPECT_NE(Why(e).find("Incompatible prediction set"), std::string::npos) << Why(e);
    }
}
