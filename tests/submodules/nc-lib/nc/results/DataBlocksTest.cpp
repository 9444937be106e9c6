// The data-block accessors on the linnerud project: the matching of
// observations by unique identifier (ReduceRows, KeepOnlyObservations), the
// selections by term, the observation lists of the X and Y members (empty
// lists, repeats, observations the source lacks) and their refusals; a
// model's full data by variable; the prediction set's Y by observation and
// its coded X against scikit-learn and scipy references
// (tests/fixtures/obsres/gen_linnerud_results.py, gen_student_t.py); the same
// bits on one and on all threads.
#include <gtest/gtest.h>
#include <omp.h>

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdint>
#include <functional>
#include <locale>
#include <map>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "nc/dataset/BatchUtilities.h"
#include "nc/dataset/CompoundDataset.h"
#include "nc/dataset/VarObsInfo.h"
#include "nc/mat/DataMatrix.h"
#include "nc/model/ModelInfo.h"
#include "nc/model/NCModelSignals.h"
#include "nc/model/NCPredictions.h"
#include "nc/model/PredictiveModel.h"
#include "nc/model/PredictivePredictions.h"
#include "nc/model/ProjectionModel.h"
#include "nc/results/ColumnIDs.h"
#include "nc/results/GetProjectData.h"
#include "nc/results/GetProjectDataDetail.h"
#include "nc/results/GetProjectDataMatrix.h"
#include "nc/predict/PredictionDataSource.h"
#include "nc/results/ProjectData.h"
#include "nc/results/ResultCatalogue.h"
#include "nc/util/MissingValue.h"
#include "nc/util/NCError.h"
#include "nc/workset/ColumnTerm.h"
#include "utl/Precondition.h"

#include "submodules/nc-lib/nc/project/LinnerudProject.h"
#include "ResultTableText.h"

using namespace ProjectTest;

namespace
{
class DataBlocks : public ::testing::Test, public LinnerudProject
{
protected:
    GetProjectData Accessor(int iPredictionsOf = 0) const
    {
        return GetProjectData(*mpProject, iPredictionsOf ? mPredictions.at(iPredictionsOf) : nullptr);
    }
    const ObservationInfoVector& Rows() const { return mpDataSet->GetObservationInfoVector(); }
    // The workset observations at the given 1-based positions.
    ObservationInfoVector Pick(const std::vector<int>& positions) const
    {
        ObservationInfoVector out;
        for (int p : positions)
            out.push_back(Rows()[p]);
        return out;
    }
    // A matrix whose row i holds i in every column.
    static NCDataMatrix<float> Numbered(int nRows, int nColumns)
    {
        NCDataMatrix<float> m(nRows, nColumns);
        for (int r = 1; r <= nRows; ++r)
            for (int c = 1; c <= nColumns; ++c)
                m(r, c, static_cast<float>(r));
        return m;
    }
    static std::vector<float> FirstColumn(const NCDataMatrix<float>& m)
    {
        std::vector<float> v;
        for (int r = 1; r <= m.SizeRows(); ++r)
            v.push_back(m[r][1]);
        return v;
    }
    static std::string Why(const NCError& e) { return e.Why(std::locale::classic()); }
    // A PLS model like model 2 fitted on the listed rows of the dataset only.
    void FitOnRows(int iModel, const std::vector<int>& rows)
    {
        auto pWorkset = WorksetSpec::Create(mpContainer, &mpProject->GetProjectOptions());
        pWorkset->MakeDefaultWorkset(true);
        for (int k = 6; k >= 4; --k)
            pWorkset->SetBlock(k, BlockE::Y);
        NCIntVector kept(static_cast<int>(rows.size()));
        for (std::size_t i = 0; i < rows.size(); ++i)
            kept(static_cast<int>(i) + 1) = rows[i];
        pWorkset->SetObservations(&kept);
        pWorkset->SetModelNumber(iModel);
        std::shared_ptr<PSData> pData;
        const auto pPipe = pWorkset->GetPipe(&pData, 0, ModelTypeE::PLS, true, true, false);
        ASSERT_NE(pPipe, nullptr);
        ASSERT_TRUE(mpProject->SaveWorkSet(pWorkset, pPipe, pData.get(), 0, nullptr, nullptr,
                                           static_cast<unsigned int>(ModelTypeE::PLS), false, 0));
        auto pModel = std::dynamic_pointer_cast<OnionModel>(mpProject->GetModel(iModel));
        ASSERT_NE(pModel, nullptr);
        ASSERT_TRUE(pModel->NextComponent(nullptr, true, true));
        mpProject->ComponentsChanged(iModel);
    }
    // The model's table of data cannot be had any more: its description
    // names a table that is not stored, and the tables held for models are
    // dropped (as when a table is stored).
    void LoseModelData(int iModel)
    {
        const auto pHeld = std::dynamic_pointer_cast<const CompoundDataset>(mpProject->GetModelDataContainer(iModel));
        ASSERT_NE(pHeld, nullptr);
        auto pInfo = mpProject->GetModelInfoCopy(iModel);
        for (auto& byte : pInfo->mDataContainerID.data)
            byte = static_cast<std::uint8_t>(~byte);
        pInfo->mDatasets.clear();
        mpProject->SaveModelInfo(pInfo.get(), ModelChangeInfo::Silent);
        mpProject->SaveCompoundDataSet(*pHeld);
        ASSERT_EQ(mpProject->GetModelDataContainer(iModel), nullptr);
        ASSERT_EQ(mpProject->GetFullModelDataContainer(iModel), nullptr);
    }
    // The stored value of variable v (1..6) of dataset row r.
    double Stored(int r, int v) const { return v <= 3 ? X(r, v) : Y(r, v - 3); }
    static std::vector<int> Span(int iFirst, int iLast)
    {
        std::vector<int> v;
        for (int i = iFirst; i <= iLast; ++i)
            v.push_back(i);
        return v;
    }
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
    const std::vector<Case> cases{
        {{}, true, {1, 2, 3}},         {{}, false, {1, 2, 3}},  {{2}, false, {2}},
        {{3, 1, 3}, false, {3, 1, 3}}, {{2, 3}, false, {2, 3}},
    };
    for (const Case& c : cases) {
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
        EXPECT_EQ(FirstColumn(m), (std::vector<float>{1, 2, 3}));
    }
    // Of two rows with one identifier the first is taken, for one and for
    // several selected observations.
    const ObservationInfoVector twice = Pick({1, 2, 2, 3});
    for (const std::vector<int>& selection : {std::vector<int>{2}, std::vector<int>{3, 2}}) {
        NCDataMatrix<float> m = Numbered(4, 1);
        const ObservationInfoVector selected = Pick(selection);
        ReduceRows(&selected, twice, m);
        EXPECT_EQ(FirstColumn(m).back(), 2.0f);
    }
    // A matrix with fewer rows than there are observations: a row past its
    // end is refused by the matrix's own check, and the matrix stays.
    for (const std::vector<int>& selection : {std::vector<int>{3}, std::vector<int>{3, 1}}) {
        NCDataMatrix<float> m = Numbered(2, 2);
        const ObservationInfoVector selected = Pick(selection);
        EXPECT_THROW(ReduceRows(&selected, rows, m), PreconditionViolation) << selection.size();
        EXPECT_EQ(FirstColumn(m), (std::vector<float>{1, 2}));
    }
}

// An empty entry of an observation list is refused as an observation the
// source lacks, by the table and by the matrix layer; an observation the
// source holds beyond the rows of its matrix is refused by the matrix's own
// check, not as one the source lacks.
TEST_F(DataBlocks, EmptyListEntriesAndRowsPastTheMatrixAreRefused)
{
    const ObservationInfoVector source = Pick({1, 2, 3});
    std::vector<const ObservationInfo*> refused;
    const GetProjectDataDetail::RefuseObservation refuse = [&](const ObservationInfo* p) {
        refused.push_back(p);
        throw NCError(ExceptionMessage("refused"));
    };
    ObservationInfoVector withEmpty = Pick({2});
    withEmpty.push_back(nullptr);
    EXPECT_EQ(Message([&] { GetProjectDataDetail::ListedObservationIDs(source, &withEmpty, refuse); }), "refused");
    EXPECT_EQ(Message([&] { GetProjectDataDetail::SelectObservationRows(Numbered(3, 2), source, &withEmpty, refuse); }),
              "refused");
    EXPECT_EQ(refused, (std::vector<const ObservationInfo*>{nullptr, nullptr}));

    refused.clear();
    const ObservationInfoVector third = Pick({3});
    EXPECT_THROW(GetProjectDataDetail::SelectObservationRows(Numbered(2, 2), source, &third, refuse),
                 PreconditionViolation);
    EXPECT_TRUE(refused.empty());

    const GetProjectData accessor = Accessor(kPLS);
    EXPECT_EQ(Message([&] { accessor.GetXObs(kPLS, true, true, &withEmpty, TriState::No); }),
              "Error when trying to get the residuals for observation , model 2.\nThe observation is not present in "
              "the model.");
    EXPECT_THROW(accessor.GetMatrix().GetXObsResPSMatrix(kPLS, 1, false, false, &withEmpty, nullptr, TriState::No),
                 NCInternalError);
}

TEST_F(DataBlocks, KeepOnlyObservationsAppendsThePositionsOfTheKeptOnes)
{
    NCIntegralVector<int, -99> positions;
    KeepOnlyObservations(Pick({1, 2, 3}), Pick({3, 1}), positions);
    ASSERT_EQ(positions.Size(), 2);
    EXPECT_EQ(positions[1], 1);
    EXPECT_EQ(positions[2], 3);
    NCIntegralVector<int, -99> held(1);
    held(1) = 7;
    KeepOnlyObservations(Pick({1, 2, 3}), Pick({3, 1}), held);
    ASSERT_EQ(held.Size(), 3);
    EXPECT_EQ(held[1], 7);
    EXPECT_EQ(held[2], 1);
    EXPECT_EQ(held[3], 3);
    NCIntegralVector<int, -99> none;
    KeepOnlyObservations(Pick({1, 2}), Pick({}), none);
    EXPECT_EQ(none.Size(), 0);
}

TEST_F(DataBlocks, SelectionsByTermFindTermsAndRefuseAMismatchedSource)
{
    const auto pModel = mModels.at(kPLS);
    const ColumnTerms& xTerms = *pModel->GetXTerms();
    ColumnTerms targets;
    targets.AppendTerm(xTerms[3]);
    targets.AppendTerm((*pModel->GetPredictiveModel()->GetYTerms())[1]); // not an X term
    targets.AppendTerm(xTerms[1]);
    NCDataMatrix<float> source(2, 3);
    for (int r = 1; r <= 2; ++r)
        for (int c = 1; c <= 3; ++c)
            source(r, c, static_cast<float>(10 * r + c));
    const NCDataMatrix<float> t = GetProjectDataMatrix::SelectColumnsAndTranspose(source, xTerms, targets);
    ASSERT_EQ(t.SizeRows(), 3);
    ASSERT_EQ(t.SizeColumns(), 2);
    EXPECT_EQ(t[1][1], 13.0f);
    EXPECT_EQ(t[1][2], 23.0f);
    EXPECT_EQ(t[2][1], -99.0f);
    EXPECT_EQ(t[2][2], -99.0f);
    EXPECT_EQ(t[3][2], 21.0f);
    EXPECT_EQ(t.GetNumMisVal(), 2);
    const NCDataMatrix<float> s = GetProjectDataMatrix::SelectColumns(source, xTerms, targets);
    ASSERT_EQ(s.SizeRows(), 2);
    ASSERT_EQ(s.SizeColumns(), 3);
    EXPECT_EQ(s[2][1], 23.0f);
    EXPECT_EQ(s[1][2], -99.0f);
    EXPECT_EQ(s[2][3], 21.0f);
    EXPECT_EQ(GetProjectDataMatrix::SelectColumns(source, xTerms, ColumnTerms()).SizeColumns(), 0);
    EXPECT_EQ(GetProjectDataMatrix::SelectColumns(source, xTerms, ColumnTerms()).SizeRows(), 2);
    // A source whose columns are not its terms fails the shape check, named
    // by its condition and its function, and reaches the caller as an
    // exception instead of ending the process.
    const NCDataMatrix<float> narrow(2, 2);
    for (const auto& [select, szFunction] :
         {std::pair{&GetProjectDataMatrix::SelectColumns, "SelectColumns"},
          std::pair{&GetProjectDataMatrix::SelectColumnsAndTranspose, "SelectColumnsAndTranspose"}}) {
        try {
            select(narrow, xTerms, targets);
            ADD_FAILURE() << "no exception";
        } catch (const PreconditionViolation& e) {
            EXPECT_EQ(e.Condition(), "rSourceMatrix.SizeColumns() == rSourceColumns.Size()");
            EXPECT_EQ(e.Function(), szFunction);
        }
    }
}

// Listed observations repeat in list order; an empty list gives a table of
// no result vectors with all items in every X member.
TEST_F(DataBlocks, ObservationListsOfTheXMembers)
{
    const GetProjectData accessor = Accessor(kPLS);
    const ObservationInfoVector listed = Pick({3, 1, 3});
    const ObservationInfoVector empty;
    using Member = std::function<std::unique_ptr<ProjectData>(const ObservationInfoVector*)>;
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
        EXPECT_EQ(Row(*pListed, 1), Row(*pAll, 3)) << szName;
        EXPECT_EQ(Row(*pListed, 2), Row(*pAll, 1)) << szName;
        EXPECT_EQ(Row(*pListed, 3), Row(*pAll, 3)) << szName;
        EXPECT_EQ(RowNames(*pListed)[0], RowNames(*pListed)[2]) << szName;
        const auto pEmpty = member(&empty);
        EXPECT_EQ(pEmpty->mData.SizeRows(), 0) << szName;
        EXPECT_EQ(pEmpty->mColumnIDs.Size(), 3) << szName;
    }
}

// An observation the source lacks: each member's own error, raised before
// a value is read.
TEST_F(DataBlocks, AnObservationTheSourceLacksIsRefused)
{
    const GetProjectData accessor = Accessor(kPLS);
    ObservationInfoVector stranger;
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
        EXPECT_NE(Why(e).find("GetProjectData::GetXObsRes"), std::string::npos) << Why(e);
    }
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
    terms.AppendTerm((*pModel->GetXTerms())[2]);
    terms.AppendTerm((*pModel->GetPredictiveModel()->GetYTerms())[1]);
    const auto pTable = accessor.GetXVar(kPLS, false, false, &terms, -1);
    ASSERT_EQ(pTable->mData.SizeRows(), 2);
    EXPECT_EQ(RowNames(*pTable), (std::vector<std::string>{"M2.XVar(Situps)(as WS)", "M2.XVar(Weight)(as WS)"}));
    for (float v : Row(*pTable, 2))
        EXPECT_EQ(v, -99.0f);
    const auto pAll = accessor.GetXVar(kPLS, false, false, nullptr, -1);
    EXPECT_EQ(Row(*pTable, 1), Row(*pAll, 2));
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
    const ColumnTerm& y2 = (*pModel->GetPredictiveModel()->GetYTerms())[2];
    const ColumnTerm& x1 = (*pModel->GetXTerms())[1];
    const auto pAll = accessor.GetYPredPSCV(kPLS, 2, y2, TriState::Yes, TriState::Yes, nullptr);
    const int R = pAll->mData.SizeRows();
    ASSERT_GE(R, 3);
    EXPECT_EQ(RowNames(*pAll)[0], "M2.YPredPS[2]cv[1](Waist)");
    const GetProjectData::IntegerList rounds{3, 1};
    const auto pTwo = accessor.GetYPredPSCV(kPLS, 2, y2, TriState::No, TriState::No, &rounds);
    EXPECT_EQ(RowNames(*pTwo),
              (std::vector<std::string>{"M2.YPredPS[2]cv[3](Waist)(as WS)", "M2.YPredPS[2]cv[1](Waist)(as WS)"}));
    const auto pBack = accessor.GetYPredPSCV(kPLS, 2, y2, TriState::Yes, TriState::Yes, &rounds);
    EXPECT_EQ(Row(*pBack, 1), Row(*pAll, 3));
    EXPECT_EQ(Row(*pBack, 2), Row(*pAll, 1));
    for (const GetProjectData::IntegerList& bad : {GetProjectData::IntegerList{0}, GetProjectData::IntegerList{R + 1}})
        EXPECT_THROW(accessor.GetYPredPSCV(kPLS, 2, y2, TriState::Yes, TriState::Yes, &bad), NCError);
    // An X term is no Y term: refused, not read at position 0.
    EXPECT_THROW(accessor.GetYPredPSCV(kPLS, 2, x1, TriState::Yes, TriState::Yes, nullptr), NCError);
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
    EXPECT_EQ(pSE->mData.SizeRows(), 3);
    EXPECT_EQ(pSE->mData.SizeColumns(), 2);
    EXPECT_EQ(RowNames(*pSE)[1], "M2.YPredErrcvSE(Waist)");
}

// The observed Y of a prediction rebuilt from the active prediction set
// (here made from the linnerud dataset) is the stored Y; observations the
// set lacks make the set incompatible.
TEST_F(DataBlocks, RebuiltPredictionSetYIsTheStoredY)
{
    GetProjectData accessor = Accessor(kPLS);
    const NCDataMatrix<float> Y = accessor.GetMatrix().GetYPSVariables(*mPredictions.at(kPLS));
    ASSERT_EQ(Y.SizeRows(), kN);
    ASSERT_EQ(Y.SizeColumns(), 3);
    for (int r = 1; r <= kN; ++r)
        for (int c = 1; c <= 3; ++c)
            EXPECT_EQ(Y[r][c], static_cast<float>(this->Y(r, c))) << r << "," << c;
    // The table takes the prediction's own Y or the rebuilt one: the same values.
    const auto pOwn = accessor.GetYVarPS(kPLS, true, true, nullptr, -1, true);
    const auto pRebuilt = accessor.GetYVarPS(kPLS, true, true, nullptr, -1, false);
    ASSERT_EQ(pOwn->mData.SizeRows(), 3);
    for (int k = 1; k <= 3; ++k) {
        const std::vector<float> own = Row(*pOwn, k);
        const std::vector<float> rebuilt = Row(*pRebuilt, k);
        ASSERT_EQ(own.size(), rebuilt.size());
        for (std::size_t i = 0; i < own.size(); ++i)
            EXPECT_NEAR(own[i], rebuilt[i], 1e-3f * (1.0f + std::fabs(rebuilt[i]))) << k << "," << i;
    }
    try {
        accessor.GetMatrix().GetYPSVariables(*mNew.at(kPLS));
        ADD_FAILURE() << "no exception";
    } catch (const NCInternalError& e) {
        EXPECT_NE(Why(e).find("Incompatible prediction set"), std::string::npos) << Why(e);
    }
}

// A project built in memory holds its dataset: it is not reduced, so the
// observed Y of the workset prediction asked unscaled and back-transformed
// is the stored Y bit for bit; back-transformed alone it is the prediction's
// own Y, which went through the pipe and back (and differs from the stored
// bits in some cells). A rebuild for a prediction of rows the active set
// does not hold is refused.
TEST_F(DataBlocks, PredictionSetYIsRebuiltOnlyWithBothSwitches)
{
    ASSERT_FALSE(mpProject->IsReducedProject());
    const GetProjectData workset = Accessor(kPLS);
    const auto pStored = workset.GetMatrix().GetYVarPSMatrix(kPLS, true, true, nullptr, nullptr);
    ASSERT_EQ(pStored->SizeRows(), 3);
    ASSERT_EQ(pStored->SizeColumns(), kN);
    for (int k = 1; k <= 3; ++k)
        for (int r = 1; r <= kN; ++r)
            EXPECT_EQ((*pStored)[k][r], static_cast<float>(Y(r, k))) << k << "," << r;
    const auto pBack = workset.GetMatrix().GetYVarPSMatrix(kPLS, false, true, nullptr, nullptr);
    const NCDataMatrix<float> own = mPredictions.at(kPLS)->GetYVariables(false, true);
    ASSERT_EQ(pBack->SizeRows(), own.SizeColumns());
    ASSERT_EQ(pBack->SizeColumns(), own.SizeRows());
    int nDiffering = 0;
    for (int k = 1; k <= own.SizeColumns(); ++k)
        for (int r = 1; r <= own.SizeRows(); ++r) {
            EXPECT_EQ((*pBack)[k][r], own[r][k]) << k << "," << r;
            nDiffering += own[r][k] != static_cast<float>(Y(r, k)) ? 1 : 0;
        }
    EXPECT_GT(nDiffering, 0) << "the pipe's round trip keeps every bit: the two roads cannot be told apart";
    // The accessor made to take Y from the prediction never rebuilds.
    const GetProjectDataMatrix fromPrediction(*mpProject, mPredictions.at(kPLS), true);
    const auto pOwn = fromPrediction.GetYVarPSMatrix(kPLS, true, true, nullptr, nullptr);
    const NCDataMatrix<float> ownBoth = mPredictions.at(kPLS)->GetYVariables(true, true);
    for (int k = 1; k <= 3; ++k)
        for (int r = 1; r <= kN; ++r)
            EXPECT_EQ((*pOwn)[k][r], ownBoth[r][k]) << k << "," << r;

    GetProjectData fresh(*mpProject, mNew.at(kPLS));
    const auto pNewBack = fresh.GetMatrix().GetYVarPSMatrix(kPLS, false, true, nullptr, nullptr);
    EXPECT_EQ(pNewBack->SizeColumns(), mNew.at(kPLS)->SizeObservations());
    for (const auto& call : std::vector<std::function<void()>>{
             [&] { fresh.GetMatrix().GetYVarPSMatrix(kPLS, true, true, nullptr, nullptr); },
             [&] { fresh.GetYVarPS(kPLS, true, true, nullptr, -1, false); },
             [&] { fresh.GetYObsPS(kPLS, TriState::Yes, TriState::Yes, nullptr); }}) {
        try {
            call();
            ADD_FAILURE() << "no exception";
        } catch (const NCInternalError& e) {
            EXPECT_NE(Why(e).find("Incompatible prediction set"), std::string::npos) << Why(e);
        }
    }
    EXPECT_NO_THROW(fresh.GetYVarPS(kPLS, true, true, nullptr, -1, true));
}

// The Y source GetYVarPS chooses stays on the accessor: after a call that
// takes the prediction's own Y, the prediction-set Y of the same accessor by
// term and by observation are the prediction's own Y (new rows the active set
// lacks, so a rebuild could not be made); after a call that clears the
// switch, and fails, they rebuild again and are refused.
TEST_F(DataBlocks, TheYSourceGetYVarPSChoosesStaysOnTheAccessor)
{
    GetProjectData fresh(*mpProject, mNew.at(kPLS));
    ASSERT_FALSE(fresh.GetMatrix().IsYFromPrediction());
    const NCDataMatrix<float> own = mNew.at(kPLS)->GetYVariables(true, true);
    ASSERT_EQ(own.SizeColumns(), 3);
    fresh.GetYVarPS(kPLS, true, true, nullptr, -1, true);
    EXPECT_TRUE(fresh.GetMatrix().IsYFromPrediction());
    const auto pByTerm = fresh.GetMatrix().GetYVarPSMatrix(kPLS, true, true, nullptr, nullptr);
    const auto pByObservation = fresh.GetYObsPS(kPLS, TriState::Yes, TriState::Yes, nullptr);
    ASSERT_EQ(pByTerm->SizeRows(), own.SizeColumns());
    ASSERT_EQ(pByTerm->SizeColumns(), own.SizeRows());
    ASSERT_EQ(pByObservation->mData.SizeRows(), own.SizeRows());
    ASSERT_EQ(pByObservation->mData.SizeColumns(), own.SizeColumns());
    for (int r = 1; r <= own.SizeRows(); ++r)
        for (int k = 1; k <= own.SizeColumns(); ++k) {
            EXPECT_EQ((*pByTerm)[k][r], own[r][k]) << r << "," << k;
            EXPECT_EQ(pByObservation->mData[r][k], own[r][k]) << r << "," << k;
        }

    const std::string strIncompatible =
        "Internal error in GetProjectDataMatrix::GetYPSVariables.\nIncompatible prediction set";
    EXPECT_EQ(Message([&] { fresh.GetYVarPS(kPLS, true, true, nullptr, -1, false); }), strIncompatible);
    EXPECT_FALSE(fresh.GetMatrix().IsYFromPrediction());
    EXPECT_EQ(Message([&] { fresh.GetMatrix().GetYVarPSMatrix(kPLS, true, true, nullptr, nullptr); }), strIncompatible);
    EXPECT_EQ(Message([&] { fresh.GetYObsPS(kPLS, TriState::Yes, TriState::Yes, nullptr); }), strIncompatible);
}

namespace
{
// A prediction set whose values lack the last rows or columns that its
// observations and variables promise.
class ShortValuedPredictionSet : public PredictionDataSource
{
public:
    ShortValuedPredictionSet(const std::shared_ptr<ModelProject>& pProject, const NCDataSet& data, int nLessRows,
                             int nLessColumns)
        : PredictionDataSource("short", pProject, data.GetData(false, nullptr), data.GetVarIDs(),
                               data.GetObservationInfoVector(), data.GetUsedObsAliases(), data.GetUsedVarAliases()),
          mnLessRows(nLessRows),
          mnLessColumns(nLessColumns)
    {}
    NCDataMatrix<float> DoGetData(bool bLocalCentering,
                                  std::shared_ptr<const DefaultCenterValues> pDefaults) const override
    {
        const NCDataMatrix<float> full = PredictionDataSource::DoGetData(bLocalCentering, std::move(pDefaults));
        NCDataMatrix<float> cut(full.SizeRows() - mnLessRows, full.SizeColumns() - mnLessColumns);
        for (int r = 1; r <= cut.SizeRows(); ++r)
            for (int c = 1; c <= cut.SizeColumns(); ++c)
                cut(r, c, full[r][c]);
        return cut;
    }

private:
    int mnLessRows, mnLessColumns;
};
} // namespace

// An active prediction set whose values are smaller than its observations
// and variables say is damaged: the rebuild of the observed Y refuses it
// rather than handing out missing values for the cells it lacks; the
// undamaged set gives the stored Y.
TEST_F(DataBlocks, ARebuildFromAPredictionSetWithTooFewValuesIsRefused)
{
    const GetProjectData accessor = Accessor(kPLS);
    for (const auto& [nLessRows, nLessColumns] : {std::pair{0, 0}, std::pair{1, 0}, std::pair{0, 1}}) {
        SCOPED_TRACE(testing::Message() << nLessRows << " rows, " << nLessColumns << " columns fewer");
        mpProject->SavePredSet(
            std::make_shared<ShortValuedPredictionSet>(mpProject, *mpDataSet, nLessRows, nLessColumns),
            mpProject->GetNextFreePredsetNumber(), false, false);
        const auto rebuild = [&] { return accessor.GetMatrix().GetYPSVariables(*mPredictions.at(kPLS)); };
        if (nLessRows == 0 && nLessColumns == 0) {
            const NCDataMatrix<float> Y = rebuild();
            ASSERT_EQ(Y.SizeRows(), kN);
            ASSERT_EQ(Y.SizeColumns(), 3);
            for (int r = 1; r <= kN; ++r)
                for (int c = 1; c <= 3; ++c)
                    EXPECT_EQ(Y[r][c], static_cast<float>(this->Y(r, c))) << r << "," << c;
            continue;
        }
        EXPECT_THROW(rebuild(), PreconditionViolation);
    }
}

// A model's full data by variable: the listed variables with repeats, only
// the observations the model holds, in the data's order; the items alone
// come out the same; a batch index the data lack is refused.
TEST_F(DataBlocks, ModelDataByVariable)
{
    constexpr int kPart = 3;
    const std::vector<int> part{2, 3, 5, 8, 9, 13, 16, 17, 19, 20};
    FitOnRows(kPart, part);
    const GetProjectData accessor = Accessor();
    struct Case
    {
        int iModel;
        bool bList;
        GetProjectData::IntegerList variables;
        int iBatch;
        std::vector<int> expectedVariables;
        std::vector<int> expectedRows;
    };
    const std::vector<Case> cases{
        {kPLS, false, {}, 0, Span(1, 6), Span(1, kN)}, {kPLS, true, {3, 1, 3}, 0, {3, 1, 3}, Span(1, kN)},
        {kPLS, true, {}, 0, {}, Span(1, kN)},          {kPCA, true, {5}, 0, {5}, Span(1, kN)},
        {kPart, false, {}, 0, Span(1, 6), part},       {kPart, true, {6, 2}, 0, {6, 2}, part},
    };
    for (const Case& c : cases) {
        const std::string what = "model " + std::to_string(c.iModel) + " batch " + std::to_string(c.iBatch);
        const auto pTable = accessor.GetModelVarDS(c.iModel, c.bList ? &c.variables : nullptr, c.iBatch, 0);
        ASSERT_EQ(pTable->mData.SizeRows(), static_cast<int>(c.expectedVariables.size())) << what;
        ASSERT_EQ(pTable->mData.SizeColumns(), static_cast<int>(c.expectedRows.size())) << what;
        std::vector<std::string> items;
        for (int r : c.expectedRows)
            items.push_back('o' + std::to_string(r));
        EXPECT_EQ(ColumnNames(*pTable), items) << what;
        const ColumnIDs alone = accessor.GetModelVarDSColumnID(c.iModel, c.iBatch, 0);
        ASSERT_EQ(alone.Size(), static_cast<int>(items.size())) << what;
        for (int j = 1; j <= alone.Size(); ++j)
            EXPECT_EQ(alone.GetName(j, 1), items[static_cast<std::size_t>(j - 1)]) << what;
        static const char* const szNames[] = {"Chins", "Situps", "Jumps", "Weight", "Waist", "Pulse"};
        for (std::size_t i = 0; i < c.expectedVariables.size(); ++i) {
            const int v = c.expectedVariables[i];
            const int k = static_cast<int>(i) + 1;
            EXPECT_EQ(pTable->mRowIDs.GetName(k, 1), 'M' + std::to_string(c.iModel) + "." + szNames[v - 1]) << what;
            for (std::size_t j = 0; j < c.expectedRows.size(); ++j)
                EXPECT_EQ(pTable->mData[k][static_cast<int>(j) + 1], static_cast<float>(Stored(c.expectedRows[j], v)))
                    << what << " variable " << v << " row " << c.expectedRows[j];
        }
    }
    EXPECT_EQ(Message([&] { accessor.GetModelVarDS(9, nullptr, 0, 0); }), "Model 9 does not exist.");
    EXPECT_EQ(Message([&] { accessor.GetModelVarDSColumnID(9, 0, 0); }), "Model 9 does not exist.");
    const GetProjectData::IntegerList outside{7};
    EXPECT_THROW(accessor.GetModelVarDS(kPLS, &outside, 0, 0), NCError);
    // The dataset keeps no batches of its own: no batch to select.
    for (const int iBatch : {-1, 1, 4})
        EXPECT_EQ(Message([&] { accessor.GetModelVarDS(kPLS, nullptr, iBatch, 0); }), "Illegal batch index.");
}

// A model whose data cannot be had any more: its data by variable are
// refused with the model's number, and a table by observation, which names
// its rows by the identifier series of the model's data, is refused too.
TEST_F(DataBlocks, TablesOfAModelWhoseDataCannotBeHadAreRefused)
{
    LoseModelData(kPLS);
    const GetProjectData accessor = Accessor(kPLS);
    EXPECT_EQ(Message([&] { accessor.GetModelVarDS(kPLS, nullptr, 0, 0); }),
              "The data of model 2 could not be loaded.");
    EXPECT_EQ(Message([&] { accessor.GetModelVarDSColumnID(kPLS, 0, 0); }), "The data of model 2 could not be loaded.");
    const ObservationInfoVector listed = Pick({3, 1});
    for (const ObservationInfoVector* pList : {static_cast<const ObservationInfoVector*>(nullptr), &listed}) {
        EXPECT_THROW(accessor.GetXObs(kPLS, true, true, pList, TriState::No), PreconditionViolation);
        EXPECT_THROW(accessor.GetXObsRes(kPLS, 1, true, true, pList, TriState::No), PreconditionViolation);
    }
    // The values themselves do not need the data.
    EXPECT_EQ(accessor.GetMatrix().GetXObsMatrix(kPLS, true, true, &listed, nullptr, TriState::No)->SizeRows(), 2);
}

// The items of the active prediction set's values by variable, of batch
// data and of batch-level data.
TEST_F(DataBlocks, PredictionSetItemsAndBatchLevelData)
{
    const GetProjectData accessor = Accessor();
    const auto pSet = mpProject->GetPredSet(-1);
    ASSERT_NE(pSet, nullptr);
    // The set keeps the batches of the observations (B1: 1-7, B%2: 8-14, B3: 15-20).
    for (const int iBatch : {0, 2, 3}) {
        const ColumnIDs items = accessor.GetVarPSColumnIDs(iBatch, 0);
        const auto pTable = accessor.GetVarPS(nullptr, iBatch, 0);
        ASSERT_EQ(items.Size(), iBatch == 0 ? kN : iBatch == 2 ? 7 : 6) << iBatch;
        ASSERT_EQ(items.Size(), pTable->mColumnIDs.Size()) << iBatch;
        const int iFirst = iBatch == 0 ? 1 : iBatch == 2 ? 8 : 15;
        for (int j = 1; j <= items.Size(); ++j) {
            EXPECT_EQ(items.GetName(j, 1), 'o' + std::to_string(iFirst + j - 1)) << iBatch;
            EXPECT_EQ(items.GetName(j, 1), pTable->mColumnIDs.GetName(j, 1)) << iBatch;
        }
    }
    EXPECT_EQ(Message([&] { accessor.GetVarPSColumnIDs(4, 0); }), "Illegal batch index.");

    // Batch-level data select their phases as other data do; prediction
    // data of one row per batch keep no list of batches to pick from.
    std::map<int, std::unique_ptr<ProjectData>> batchTables;
    for (const int iPhase : {1, 2})
        batchTables[iPhase] = accessor.GetVarPS(nullptr, 0, iPhase);
    const auto pLevel =
        std::make_shared<PredictionDataSource>("level", mpProject, Rows(), PredictionDataSource::OwnedInfos());
    pLevel->SetDataType(NCDataContainerBase::eBatchLevel);
    // The batch-level set becomes the active one.
    mpProject->SavePredSet(pLevel, mpProject->GetNextFreePredsetNumber(), false, false);
    ASSERT_EQ(mpProject->GetPredSet(-1), pLevel);
    for (const int iPhase : {1, 2}) {
        const auto pTable = accessor.GetVarPS(nullptr, 0, iPhase);
        const auto& pBatchTable = batchTables.at(iPhase);
        ASSERT_EQ(pTable->mColumnIDs.Size(), pBatchTable->mColumnIDs.Size()) << iPhase;
        for (int j = 1; j <= pTable->mColumnIDs.Size(); ++j)
            EXPECT_EQ(pTable->mColumnIDs.GetName(j, 1), pBatchTable->mColumnIDs.GetName(j, 1)) << iPhase;
    }
    EXPECT_EQ(Message([&] { accessor.GetVarPS(nullptr, 1, 0); }), "Illegal batch index.");
    // Without a selection the values are handed out as stored.
    EXPECT_EQ(accessor.GetVarPS(nullptr, 0, 0)->mColumnIDs.Size(), kN);
}

// The prediction set's Y by observation: the tables are the Y by term of
// the same predictions turned round, named by the switches resolved against
// the model's options (observed Y takes a default switch as set for the
// values), decoded only when both switches are 1; listed observations in
// list order with repeats; an empty list keeps every row of the values for
// no row name, which the table refuses.
TEST_F(DataBlocks, PredictionSetYByObservation)
{
    const GetProjectData workset(*mpProject, mPredictions.at(kPLS));
    const GetProjectData fresh(*mpProject, mNew.at(kPLS));
    const float fLevel = 0.95f;
    struct Units
    {
        TriState::State eU;
        TriState::State eB;
        const char* szTag;
    };
    const Units units[] = {
        {TriState::No, TriState::No, "(as WS)"},    {TriState::Yes, TriState::No, "(trans)"},
        {TriState::No, TriState::Yes, ""},          {TriState::Yes, TriState::Yes, ""},
        {TriState::Default, TriState::Default, ""}, {TriState::Default, TriState::No, "(trans)"},
        {TriState::No, TriState::Default, ""},
    };
    const auto expectTurned = [](const ProjectData& byObs, const ProjectData& byTerm, const std::string& what) {
        ASSERT_EQ(byObs.mData.SizeRows(), byTerm.mData.SizeColumns()) << what;
        ASSERT_EQ(byObs.mData.SizeColumns(), byTerm.mData.SizeRows()) << what;
        for (int i = 1; i <= byObs.mData.SizeRows(); ++i)
            for (int k = 1; k <= byObs.mData.SizeColumns(); ++k)
                EXPECT_EQ(byObs.mData[i][k], byTerm.mData[k][i]) << what << " " << i << "," << k;
    };
    for (const Units& u : units) {
        const std::string what = std::to_string(u.eU) + "/" + std::to_string(u.eB);
        const bool bDecode = u.eU == TriState::Yes && u.eB == TriState::Yes;
        const auto pObserved = workset.GetYObsPS(kPLS, u.eU, u.eB, nullptr);
        EXPECT_EQ(RowNames(*pObserved)[0], std::string("M2.YObsPS(o1)") + u.szTag) << what;
        EXPECT_EQ(ColumnNames(*pObserved), (std::vector<std::string>{"Weight", "Waist", "Pulse"})) << what;
        // The observed Y by term with the switches as set (a default one
        // set): unlike the table by term, which asks unscaled whenever
        // back-transformed is asked, unscaled stays as given.
        const auto pByTerm =
            workset.GetMatrix().GetYVarPSMatrix(kPLS, u.eU != TriState::No, u.eB != TriState::No, nullptr, nullptr);
        ASSERT_EQ(pObserved->mData.SizeRows(), pByTerm->SizeColumns()) << what;
        ASSERT_EQ(pObserved->mData.SizeColumns(), pByTerm->SizeRows()) << what;
        for (int i = 1; i <= pByTerm->SizeColumns(); ++i)
            for (int k = 1; k <= pByTerm->SizeRows(); ++k)
                EXPECT_EQ(pObserved->mData[i][k], (*pByTerm)[k][i]) << "observed " << what << " " << i << "," << k;
        const auto pPredicted = fresh.GetYObsPredPS(kPLS, 2, u.eU, u.eB, nullptr);
        EXPECT_EQ(RowNames(*pPredicted)[3], std::string("M2.YObsPredPS[2](n4)") + u.szTag) << what;
        expectTurned(*pPredicted, *fresh.GetYPredPS(kPLS, 2, u.eU, u.eB, nullptr, -1), "predicted " + what);
        const auto pPlus = fresh.GetYObsPredPSCVConfIntPlus(kPLS, 2, u.eU, u.eB, nullptr, fLevel);
        const auto pMinus = fresh.GetYObsPredPSCVConfIntMinus(kPLS, 1, u.eU, u.eB, nullptr, fLevel);
        EXPECT_EQ(RowNames(*pPlus)[0], std::string("M2.YObsPredPSConfInt+[2](n1)") + u.szTag) << what;
        EXPECT_EQ(RowNames(*pMinus)[0], std::string("M2.YObsPredPSConfInt-[1](n1)") + u.szTag) << what;
        expectTurned(*pPlus, *fresh.GetYPredPSCVConfIntPlus(kPLS, 2, u.eU, u.eB, nullptr, fLevel), "plus " + what);
        expectTurned(*pMinus, *fresh.GetYPredPSCVConfIntMinus(kPLS, 1, u.eU, u.eB, nullptr, fLevel), "minus " + what);
        for (const ProjectData* p : {pObserved.get(), pPredicted.get(), pPlus.get(), pMinus.get()})
            for (int i = 1; i <= p->mRowIDs.Size(); ++i)
                EXPECT_EQ(p->mRowIDs.IsDecodeTime(i), bDecode) << what << " " << RowNames(*p)[0];
    }

    // Listed observations (3, 1, 3) of the new rows; an empty list; one the set lacks.
    const ObservationInfoVector& rows = mNew.at(kPLS)->GetObservationInfoVector();
    ObservationInfoVector listed;
    for (int p : {3, 1, 3})
        listed.push_back(rows[p]);
    const ObservationInfoVector empty;
    ObservationInfoVector stranger;
    stranger.push_back(Rows()[1]);
    using Member = std::function<std::unique_ptr<ProjectData>(const ObservationInfoVector*)>;
    const std::pair<const char*, Member> members[] = {
        {"observed",
         [&](const ObservationInfoVector* p) { return fresh.GetYObsPS(kPLS, TriState::No, TriState::Yes, p); }},
        {"predicted",
         [&](const ObservationInfoVector* p) { return fresh.GetYObsPredPS(kPLS, 2, TriState::Yes, TriState::Yes, p); }},
        {"plus",
         [&](const ObservationInfoVector* p) {
             return fresh.GetYObsPredPSCVConfIntPlus(kPLS, 2, TriState::No, TriState::No, p, fLevel);
         }},
        {"minus",
         [&](const ObservationInfoVector* p) {
             return fresh.GetYObsPredPSCVConfIntMinus(kPLS, 2, TriState::Yes, TriState::No, p, fLevel);
         }},
    };
    for (const auto& [szName, member] : members) {
        const auto pAll = member(nullptr);
        ASSERT_EQ(pAll->mData.SizeRows(), 4) << szName;
        const auto pListed = member(&listed);
        ASSERT_EQ(pListed->mData.SizeRows(), 3) << szName;
        EXPECT_EQ(RowNames(*pListed)[0].find("(n3)") != std::string::npos, true) << szName;
        EXPECT_EQ(RowNames(*pListed)[1].find("(n1)") != std::string::npos, true) << szName;
        EXPECT_EQ(Row(*pListed, 1), Row(*pAll, 3)) << szName;
        EXPECT_EQ(Row(*pListed, 2), Row(*pAll, 1)) << szName;
        EXPECT_EQ(Row(*pListed, 3), Row(*pAll, 3)) << szName;
        const auto& call = member;
        EXPECT_EQ(Message([&] { call(&empty); }), "Could not create data.") << szName;
        EXPECT_EQ(Message([&] { call(&stranger); }), "The selected observation is no longer included.") << szName;
    }
}

// Reference values: observed Y as stored, predicted Y of the new rows as
// scikit-learn predicts them, and the bounds t * the spread of the rounds'
// predictions away from the prediction, with scipy's t at the rounds'
// degrees of freedom (a level outside [0, 1] takes the model's 0.95).
TEST_F(DataBlocks, PredictionSetYByObservationReferences)
{
    const Reference t("student_t.txt");
    const GetProjectData workset(*mpProject, mPredictions.at(kPLS));
    const GetProjectData fresh(*mpProject, mNew.at(kPLS));
    const auto pObserved = workset.GetYObsPS(kPLS, TriState::Yes, TriState::Yes, nullptr);
    for (int r = 1; r <= kN; ++r)
        for (int c = 1; c <= 3; ++c)
            EXPECT_NEAR(pObserved->mData[r][c], Y(r, c), 1e-5 * std::fabs(Y(r, c))) << r << "," << c;
    const auto pPredicted = fresh.GetYObsPredPS(kPLS, 2, TriState::Yes, TriState::Yes, nullptr);
    const auto& ref = mRef.mBlocks.at("pls_ypred_new");
    for (int r = 1; r <= 4; ++r)
        for (int c = 1; c <= 3; ++c) {
            const double v = ref[static_cast<std::size_t>(r - 1)][static_cast<std::size_t>(c - 1)];
            EXPECT_NEAR(pPredicted->mData[r][c], v, 1e-4 * (1.0 + std::fabs(v))) << r << "," << c;
        }
    const ColumnTerm& y1 = (*mModels.at(kPLS)->GetPredictiveModel()->GetYTerms())[1];
    const int R = fresh.GetYPredPSCV(kPLS, 2, y1, TriState::Yes, TriState::Yes, nullptr)->mData.SizeRows();
    ASSERT_GE(R, 2);
    const auto pSpread = fresh.GetYPredPScvSE(kPLS, 2, nullptr); // Y terms by observations, data units
    struct Level
    {
        float fP;
        std::string strT;
    };
    for (const Level& level : {Level{0.95f, "t95_"}, Level{0.8f, "t80_"}, Level{95.0f, "t95_"}}) {
        const double dT = t.mScalars.at(level.strT + std::to_string(R - 1));
        const auto pPlus = fresh.GetYObsPredPSCVConfIntPlus(kPLS, 2, TriState::Yes, TriState::Yes, nullptr, level.fP);
        const auto pMinus = fresh.GetYObsPredPSCVConfIntMinus(kPLS, 2, TriState::Yes, TriState::Yes, nullptr, level.fP);
        for (int r = 1; r <= 4; ++r)
            for (int c = 1; c <= 3; ++c) {
                const double s = pSpread->mData[c][r];
                ASSERT_NE(s, -99.0);
                const double yhat = pPredicted->mData[r][c];
                const double tol = 1e-4 * (1.0 + std::fabs(yhat));
                EXPECT_NEAR(pPlus->mData[r][c], yhat + dT * s, tol) << level.fP << " " << r << "," << c;
                EXPECT_NEAR(pMinus->mData[r][c], yhat - dT * s, tol) << level.fP << " " << r << "," << c;
            }
    }
}

// The prediction set's X with qualitative variables coded: with only
// quantitative terms one row per X term, as the X of the prediction set in
// dataset units, named as those; listed rows in list order.
TEST_F(DataBlocks, CodedPredictionSetX)
{
    const GetProjectData fresh(*mpProject, mNew.at(kPLS));
    const auto pAll = fresh.GetCodedXVarPS(kPLS, nullptr);
    const auto pX = fresh.GetXVarPS(kPLS, true, true, nullptr, -1);
    EXPECT_EQ(RowNames(*pAll), (std::vector<std::string>{"M2.XVarPS(Chins)", "M2.XVarPS(Situps)", "M2.XVarPS(Jumps)"}));
    EXPECT_EQ(ColumnNames(*pAll), ColumnNames(*pX));
    ASSERT_EQ(pAll->mData.SizeRows(), 3);
    for (int k = 1; k <= 3; ++k)
        EXPECT_EQ(Row(*pAll, k), Row(*pX, k)) << k;
    const GetProjectData::IntegerList listed{3, 1, 3};
    const auto pListed = fresh.GetCodedXVarPS(kPLS, &listed);
    EXPECT_EQ(RowNames(*pListed),
              (std::vector<std::string>{"M2.XVarPS(Jumps)", "M2.XVarPS(Chins)", "M2.XVarPS(Jumps)"}));
    EXPECT_EQ(Row(*pListed, 1), Row(*pAll, 3));
    EXPECT_EQ(Row(*pListed, 2), Row(*pAll, 1));
    const GetProjectData::IntegerList none;
    EXPECT_EQ(fresh.GetCodedXVarPS(kPLS, &none)->mData.SizeRows(), 0);
    // A position outside the coded rows is refused by the matrix's own check.
    for (const GetProjectData::IntegerList& bad : {GetProjectData::IntegerList{0}, GetProjectData::IntegerList{4}}) {
        EXPECT_THROW(fresh.GetCodedXVarPS(kPLS, &bad), PreconditionViolation) << bad.front();
        EXPECT_THROW(fresh.GetMatrix().GetCodedXVarPSMatrix(kPLS, &bad, nullptr), PreconditionViolation) << bad.front();
    }
}

// Models fitted and predicting on one thread and on all threads hand out
// the same bits in every data block.
TEST_F(DataBlocks, ThreadCountsGiveTheSameBits)
{
    const int before = omp_get_max_threads();
    std::vector<std::uint32_t> bits[2];
    for (int t = 0; t < 2; ++t) {
        omp_set_num_threads(t == 0 ? 1 : std::max(2, omp_get_num_procs()));
        const LinnerudProject fresh;
        const GetProjectData accessor(*fresh.mpProject, fresh.mNew.at(kPLS));
        std::vector<std::unique_ptr<ProjectData>> tables;
        tables.push_back(accessor.GetXObsRes(kPLS, 2, false, false, nullptr, TriState::No));
        tables.push_back(accessor.GetXVarPred(kPLS, 1, TriState::Yes, TriState::No, nullptr));
        tables.push_back(accessor.GetYObsRes(kPLS, 2, true, true, nullptr));
        tables.push_back(accessor.GetYPredCV(kPLS, 2, nullptr));
        tables.push_back(accessor.GetYPredCVErrSE(kPLS, nullptr));
        tables.push_back(accessor.GetXObsResPS(kPLS, 2, true, true, nullptr, TriState::No));
        tables.push_back(accessor.GetYObsPredPS(kPLS, 2, TriState::Yes, TriState::Yes, nullptr));
        tables.push_back(accessor.GetYObsPredPSCVConfIntPlus(kPLS, 2, TriState::Yes, TriState::Yes, nullptr, 0.95f));
        tables.push_back(accessor.GetYPredPScvSE(kPLS, 2, nullptr));
        tables.push_back(accessor.GetModelVarDS(kPLS, nullptr, 0, 0));
        for (const auto& pTable : tables)
            for (int i = 1; i <= pTable->mData.SizeRows(); ++i)
                for (int k = 1; k <= pTable->mData.SizeColumns(); ++k)
                    bits[t].push_back(std::bit_cast<std::uint32_t>(pTable->mData[i][k]));
    }
    omp_set_num_threads(before);
    ASSERT_EQ(bits[0].size(), bits[1].size());
    ASSERT_GT(bits[0].size(), 0u);
    for (std::size_t i = 0; i < bits[0].size(); ++i)
        ASSERT_EQ(bits[0][i], bits[1][i]) << "value " << i;
}

// A project of twelve rows of v1, a qualitative v2 of the given settings
// (row r holds setting r % 3 + 1, or v2 is quantitative when none are
// given) and v3, with a PCA model 1 and its predictions of its workset.
struct QualitativeProject
{
    explicit QualitativeProject(const std::vector<std::string>& settings)
    {
        mpProject = NewMemoryProject(mpSource);
        if (!mpProject)
            return;
        for (int r = 1; r <= 12; ++r)
            mRows.push_back({0.7f * static_cast<float>(r) + static_cast<float>(r % 4), static_cast<float>(r % 3 + 1),
                             static_cast<float>(2.0 * std::sin(r) + 0.1 * r)});
        std::map<int, std::vector<std::string>> qualitative;
        if (!settings.empty())
            qualitative[2] = settings;
        AddDataSetValues(*mpProject, 1, "Q", mRows, qualitative);
        auto pWorkset =
            WorksetSpec::Create(std::make_shared<FullCompoundDataset>(mpProject, std::vector<int>{1}, std::set<int>{}),
                                &mpProject->GetProjectOptions());
        pWorkset->MakeDefaultWorkset(true);
        pWorkset->SetModelNumber(1);
        std::shared_ptr<PSData> pData;
        const auto pPipe = pWorkset->GetPipe(&pData, 0, ModelTypeE::PCA_X, true, true, false);
        if (!pPipe || !mpProject->SaveWorkSet(pWorkset, pPipe, pData.get(), 0, nullptr, nullptr,
                                              static_cast<unsigned int>(ModelTypeE::PCA_X), false, 0))
            return;
        auto pModel = std::dynamic_pointer_cast<OnionModel>(mpProject->GetModel(1));
        if (!pModel || !pModel->NextComponent(nullptr, true, true))
            return;
        mpProject->ComponentsChanged(1);
        mpPredictions = pModel->Predict(pData.get(), "workset");
    }
    std::shared_ptr<MemoryStreamSource> mpSource;
    std::shared_ptr<NCProject> mpProject;
    std::vector<std::vector<float>> mRows;
    std::shared_ptr<NCPredictions> mpPredictions;
};

// A qualitative variable of three settings is one coded row of setting
// numbers, named after the variable; the quantitative rows are the X of
// the prediction set in dataset units.
TEST_F(DataBlocks, CodedPredictionSetXOfAQualitativeVariable)
{
    const QualitativeProject q({"a", "b", "c"});
    ASSERT_NE(q.mpPredictions, nullptr);
    const auto& rows = q.mRows;
    ASSERT_EQ(q.mpPredictions->GetXTerms()->Size(), 5); // v1, the three settings of v2, v3
    const GetProjectData accessor(*q.mpProject, q.mpPredictions);
    const auto pCoded = accessor.GetCodedXVarPS(1, nullptr);
    EXPECT_EQ(RowNames(*pCoded), (std::vector<std::string>{"M1.XVarPS(v1)", "M1.XVarPS(v2)", "M1.XVarPS(v3)"}));
    ASSERT_EQ(pCoded->mData.SizeRows(), 3);
    ASSERT_EQ(pCoded->mData.SizeColumns(), 12);
    for (int r = 1; r <= 12; ++r) {
        const auto& row = rows[static_cast<std::size_t>(r - 1)];
        EXPECT_EQ(pCoded->mData[2][r], row[1]) << r;
        EXPECT_NEAR(pCoded->mData[1][r], row[0], 1e-4 * (1.0 + std::fabs(row[0]))) << r;
        EXPECT_NEAR(pCoded->mData[3][r], row[2], 1e-4 * (1.0 + std::fabs(row[2]))) << r;
    }
    const GetProjectData::IntegerList listed{2, 2};
    const auto pListed = accessor.GetCodedXVarPS(1, &listed);
    EXPECT_EQ(RowNames(*pListed), (std::vector<std::string>{"M1.XVarPS(v2)", "M1.XVarPS(v2)"}));
    EXPECT_EQ(Row(*pListed, 1), Row(*pCoded, 2));

    // A project without any prediction set has no items of one.
    std::shared_ptr<MemoryStreamSource> pEmptySource;
    const auto pEmpty = NewMemoryProject(pEmptySource);
    ASSERT_NE(pEmpty, nullptr);
    EXPECT_EQ(Message([&] { GetProjectData(*pEmpty).GetVarPSColumnIDs(0, 0); }), "There is no active prediction set.");
    EXPECT_EQ(Message([&] { GetProjectData(*pEmpty).GetVarPS(nullptr, 0, 0); }), "There is no active prediction set.");
    EXPECT_EQ(Message([&] { GetProjectData(*pEmpty).GetBCVarPS(1); }), "There is no active prediction set.");
}

// The coded rows are named by the accessor's project. Where it gives the
// qualitative variable one setting of its own, each of the prediction's
// settings is a name of its own, more names than coded rows; where it gives
// it more settings than the prediction, fewer names, and a listed row
// beyond them is refused by the identifiers' own check.
TEST_F(DataBlocks, CodedRowsNamedByAnotherProjectsVariables)
{
    const QualitativeProject three({"a", "b", "c"});
    const QualitativeProject plain({});
    const QualitativeProject four({"a", "b", "c", "d"});
    ASSERT_NE(three.mpPredictions, nullptr);
    ASSERT_NE(plain.mpPredictions, nullptr);
    ASSERT_NE(four.mpPredictions, nullptr);
    ASSERT_EQ(plain.mpPredictions->GetXTerms()->Size(), 3);
    const GetProjectData quantitative(*plain.mpProject, three.mpPredictions);
    EXPECT_EQ(quantitative.GetMatrix().GetCodedXVarPSMatrix(1, nullptr, nullptr)->SizeRows(), 3);
    EXPECT_EQ(Message([&] { quantitative.GetCodedXVarPS(1, nullptr); }), "Could not create data.");
    const GetProjectData::IntegerList last{3};
    const auto pLast = quantitative.GetCodedXVarPS(1, &last);
    EXPECT_EQ(RowNames(*pLast), (std::vector<std::string>{"M1.XVarPS(v2)"}));

    const GetProjectData wider(*four.mpProject, three.mpPredictions);
    EXPECT_EQ(wider.GetMatrix().GetCodedXVarPSMatrix(1, &last, nullptr)->SizeRows(), 1);
    EXPECT_THROW(wider.GetCodedXVarPS(1, &last), PreconditionViolation);
    const GetProjectData::IntegerList first{1, 2};
    EXPECT_EQ(RowNames(*wider.GetCodedXVarPS(1, &first)), (std::vector<std::string>{"M1.XVarPS(v1)", "M1.XVarPS(v2)"}));
}

// The prediction set's predicted Y and its limits by observation, read by
// their rows: each table holds, bit for bit, the set's own predictions of
// every Y term (plus the rounds' half-width for a limit), one row per
// observation named by the row's label; the refusals of the generic path.
TEST_F(DataBlocks, ObservationTermRowsHoldTheSetsOwnPredictionsByObservation)
{
    const GetProjectData fresh(*mpProject, mNew.at(kPLS));
    const auto pSet = std::dynamic_pointer_cast<const PredictivePredictions>(mNew.at(kPLS));
    ASSERT_NE(pSet, nullptr);
    const ObservationInfoVector& held = pSet->GetObservationInfoVector();
    const int nY = 3;
    const TriState::State switches[] = {TriState::No, TriState::Yes};
    struct Level
    {
        float fP;
        const char* szName;
    };
    const Level levels[] = {{0.9f, "0.9"}, {-1.0f, "the model's"}};
    for (int i = 0; i < static_cast<int>(ResultCatalogue::ObservationTerm::End); ++i) {
        const auto e = static_cast<ResultCatalogue::ObservationTerm>(i);
        const ResultCatalogue::ObservationTermRow& row = ResultCatalogue::Row(e);
        const bool bLimit = ResultCatalogue::Row(row.eTerm).getTerm != nullptr;
        const bool bUpper = bLimit && std::string(row.szLabel).find('+') != std::string::npos;
        for (int a = 1; a <= 2; ++a)
            for (const TriState::State eU : switches)
                for (const TriState::State eB : switches)
                    for (const Level& level : levels) {
                        const std::string what = std::string(row.szLabel) + " a=" + std::to_string(a) + " " +
                                                 std::to_string(eU) + "/" + std::to_string(eB) + " " + level.szName;
                        const auto pTable = fresh.GetObservationTermQuantity(e, kPLS, a, eU, eB, nullptr, level.fP);
                        ASSERT_EQ(pTable->mData.SizeRows(), static_cast<int>(held.size())) << what;
                        ASSERT_EQ(pTable->mData.SizeColumns(), nY) << what;
                        const NCDataMatrix<float> predicted = pSet->GetYPred(a, eU, eB);
                        const std::vector<std::string> names = RowNames(*pTable);
                        for (int y = 1; y <= nY; ++y) {
                            NCDataMatrix<float> half;
                            if (bLimit)
                                half = pSet->GetYPredCVStdDevConfInt(a, y, eU, eB, level.fP);
                            for (int r = 1; r <= pTable->mData.SizeRows(); ++r) {
                                float expected = predicted[r][y];
                                if (bLimit) {
                                    const float h = half[bUpper ? 2 : 1][r];
                                    expected = (expected == NCMissing::kMis || h == NCMissing::kMis) ? NCMissing::kMis
                                                                                                     : expected + h;
                                }
                                EXPECT_EQ(std::bit_cast<std::uint32_t>(pTable->mData[r][y]),
                                          std::bit_cast<std::uint32_t>(expected))
                                    << what << " " << r << "," << y;
                            }
                        }
                        // "M2.YObsPredPS[<a>](n<r>)" and the caller's tag, the
                        // new rows in the set's order.
                        for (int r = 1; r <= pTable->mData.SizeRows(); ++r) {
                            std::string strName = row.szLabel;
                            strName.replace(strName.find("%i"), 2, "2");
                            strName.replace(strName.find("%i"), 2, std::to_string(a));
                            strName.replace(strName.find("%%s"), 3, 'n' + std::to_string(r));
                            EXPECT_EQ(names[static_cast<std::size_t>(r - 1)].substr(0, strName.size()), strName)
                                << what;
                        }
                    }
    }

    // The generic path refuses what the named methods refuse: a model
    // without Y, an observation the set lacks.
    const GetProjectData pca(*mpProject, mNew.at(kPCA));
    ObservationInfoVector stranger;
    stranger.push_back(Rows()[1]);
    for (int i = 0; i < static_cast<int>(ResultCatalogue::ObservationTerm::End); ++i) {
        const auto e = static_cast<ResultCatalogue::ObservationTerm>(i);
        EXPECT_EQ(
            Message([&] { pca.GetObservationTermQuantity(e, kPCA, 1, TriState::No, TriState::No, nullptr, -1.0f); }),
            "Model 1 is not a PLS or OPLS model.")
            << i;
        EXPECT_EQ(Message([&] {
                      fresh.GetObservationTermQuantity(e, kPLS, 1, TriState::No, TriState::No, &stranger, -1.0f);
                  }),
                  "The selected observation is no longer included.")
            << i;
    }
}

// A dataset without batches has no treated batch Y.
TEST_F(DataBlocks, TreatedYOfADatasetWithoutBatchesIsRefused)
{
    const GetProjectData accessor = Accessor();
    try {
        accessor.GetYVarTreatedDS(1, 1);
        ADD_FAILURE() << "no exception";
    } catch (const NCError& e) {
        EXPECT_EQ(Why(e), "Dataset 1 is not a batch evolution dataset");
    }
}

// The matrix layer names a term that is no Y term by its own two-line
// texts, for the cross-validated predictions, their errors and the
// deviation of the errors alike; the terms that are Y terms answer.
TEST_F(DataBlocks, CrossValidatedYMatricesRefuseATermThatIsNoYTerm)
{
    const GetProjectData accessor = Accessor();
    const GetProjectDataMatrix& matrix = accessor.GetMatrix();
    const auto pModel = mModels.at(kPLS);
    ColumnTerms notY;
    notY.AppendTerm((*pModel->GetPredictiveModel()->GetYTerms())[1]);
    notY.AppendTerm((*pModel->GetXTerms())[1]);
    const std::string strErrors =
        "Can not get prediction errors for variable Chins, model 2.\nThe variable is not a Y-variable in the model.";
    EXPECT_EQ(Message([&] { matrix.GetYPredCVMatrix(kPLS, 1, &notY, nullptr); }), strErrors);
    EXPECT_EQ(Message([&] { matrix.GetYPredCVErrMatrix(kPLS, 1, &notY, nullptr); }), strErrors);
    EXPECT_EQ(Message([&] { matrix.GetYPredCVErrSEMatrix(kPLS, &notY, nullptr); }),
              "Can not get prediction error stdev for variable Chins, model 2.\nThe variable is not a Y-variable in "
              "the model.");
    ColumnTerms y;
    y.AppendTerm((*pModel->GetPredictiveModel()->GetYTerms())[3]);
    y.AppendTerm((*pModel->GetPredictiveModel()->GetYTerms())[1]);
    const auto pSE = matrix.GetYPredCVErrSEMatrix(kPLS, &y, nullptr);
    const auto pAll = matrix.GetYPredCVErrSEMatrix(kPLS, nullptr, nullptr);
    ASSERT_EQ(pSE->SizeRows(), 2);
    ASSERT_EQ(pAll->SizeRows(), 3);
    ASSERT_EQ(pSE->SizeColumns(), pAll->SizeColumns());
    for (int a = 1; a <= pAll->SizeColumns(); ++a) {
        EXPECT_EQ((*pSE)[1][a], (*pAll)[3][a]) << a;
        EXPECT_EQ((*pSE)[2][a], (*pAll)[1][a]) << a;
    }
}

// An accessor made without predictions asks the project for those of its
// active prediction set (here the first, made from the dataset); with a
// number activated that names no set, every prediction-set member is
// refused by the model's number, in both layers.
TEST_F(DataBlocks, PredictionSetMembersWithoutAPredictionSetAreRefused)
{
    ASSERT_NE(mpProject->GetPredSet(-1), nullptr);
    EXPECT_EQ(Accessor().GetXVarPS(kPLS, true, true, nullptr, -1)->mData.SizeColumns(), kN);
    mpProject->SetActivePredictionset(2, false);
    ASSERT_EQ(mpProject->GetPredSet(-1), nullptr);
    GetProjectData accessor = Accessor();
    const GetProjectDataMatrix& matrix = accessor.GetMatrix();
    const auto T = TriState::Default;
    for (const int iModel : {kPCA, kPLS}) {
        SCOPED_TRACE(iModel);
        const std::string strText =
            "The predictionset was not/could not be calculated for model " + std::to_string(iModel) + ".";
        EXPECT_EQ(Message([&] { accessor.GetXVarPS(iModel, true, true, nullptr, -1); }), strText);
        EXPECT_EQ(Message([&] { accessor.GetXVarPredPS(iModel, 1, T, T, nullptr); }), strText);
        EXPECT_EQ(Message([&] { accessor.GetXVarResPS(iModel, 1, true, true, nullptr, TriState::No); }), strText);
        EXPECT_EQ(Message([&] { accessor.GetCodedXVarPS(iModel, nullptr); }), strText);
        EXPECT_EQ(Message([&] { accessor.GetXObsPS(iModel, T, T, nullptr, TriState::No); }), strText);
        EXPECT_EQ(Message([&] { accessor.GetXObsPredPS(iModel, 1, T, T, nullptr, TriState::No); }), strText);
        EXPECT_EQ(Message([&] { accessor.GetXObsResPS(iModel, 1, true, true, nullptr, TriState::No); }), strText);
        EXPECT_EQ(Message([&] { matrix.GetXVarPSMatrix(iModel, true, true, nullptr, nullptr); }), strText);
        EXPECT_EQ(Message([&] { matrix.GetPredictions(iModel, false); }), strText);
    }
    EXPECT_EQ(Message([&] { accessor.GetYPredPS(kPLS, 1, T, T, nullptr, -1); }),
              "The predictionset was not/could not be calculated for model 2.");
    EXPECT_EQ(Message([&] { accessor.GetYVarPS(kPLS, true, true, nullptr, -1, true); }),
              "The predictionset was not/could not be calculated for model 2.");
    // The accessor's own predictions serve their model only.
    const GetProjectData own = Accessor(kPLS);
    EXPECT_NE(own.GetXVarPS(kPLS, true, true, nullptr, -1), nullptr);
    EXPECT_EQ(Message([&] { own.GetXVarPS(kPCA, true, true, nullptr, -1); }),
              "The predictionset was not/could not be calculated for model 1.");
}

namespace
{
// Ten observations in two batches (B1, B2), each in phase "rise" over its
// first three and "fall" over its last two; each observation's phase number
// is iPhaseNumber, or its own phase's when that is 0. Dataset 1 ("phased")
// holds the phases, the first with a as its maturity when bMaturity;
// dataset 2 ("plain") none.
struct PhasedProject
{
    PhasedProject(int iPhaseNumber, bool bMaturity)
    {
        pProject = NewMemoryProject(pSource);
        if (pProject)
            Fill(iPhaseNumber, bMaturity);
    }
    void Fill(int iPhaseNumber, bool bMaturity);
    std::shared_ptr<MemoryStreamSource> pSource;
    std::shared_ptr<NCProject> pProject;
    std::shared_ptr<NCDataSet> pPhased;
};

void PhasedProject::Fill(int iPhaseNumber, bool bMaturity)
{
    const NCIntegralVector<unsigned int, 0u> ids = AddQuantitativeVariables(*pProject, {"a", "b"});
    NCObservations& observations = pProject->GetObservations();
    observations.AddSecondaryID("$BatchID");
    observations.SetRawBatchID(2);
    observations.AddSecondaryID("$PhaseID");
    observations.SetRawPhaseID(3);
    pProject->SetClassNames({"rise", "fall"});
    ObservationInfoVector rows;
    NCDataMatrix<float> values(10, 2);
    for (int r = 1; r <= 10; ++r) {
        const int iPhase = (r - 1) % 5 < 3 ? 1 : 2;
        auto pInfo = std::make_unique<ObservationInfo>(
            std::vector<std::string>{'o' + std::to_string(r), r <= 5 ? "B1" : "B2", iPhase == 1 ? "rise" : "fall"},
            pProject->GenerateUniqueID());
        pInfo->SetObsInteger(iPhaseNumber ? iPhaseNumber : iPhase);
        rows.push_back(observations.Add(std::move(pInfo), nullptr));
        values(r, 1, static_cast<float>(r));
        values(r, 2, static_cast<float>(10 * r));
    }
    const auto pBatches = BatchUtilities::CreateBatchInfoVector(observations, rows);
    const auto pPhases = BatchUtilities::CreatePhaseInfoVector(observations, rows);
    ASSERT_EQ(pPhases->size(), 2u);
    if (bMaturity)
        pPhases->front()->SetMaturityID(ids[1]);
    pPhased = NCDataSet::Create(pProject->GetSelf(), "phased", 1, &values, ObservationInfoVector(rows), &ids, {1}, {1},
                                nullptr, pBatches.get(), pPhases.get());
    pPhased->SetSource(NCDataContainerBase::eBatch, 0);
    pProject->SaveDataSet(pPhased);
    auto pPlain = NCDataSet::Create(pProject->GetSelf(), "plain", 2, &values, ObservationInfoVector(rows), &ids, {1},
                                    {1}, nullptr);
    pProject->SaveDataSet(pPlain);
}
} // namespace

// A dataset's values by variable over one phase: the phase's observations
// only, by the matrix member and, through the batch and phase selection,
// by the table; a phase beyond the dataset's phase list, any phase of a
// dataset without one, and a dataset number the project lacks are refused
// with their texts, as the treated Y of the phase refuses them.
TEST(DataSetPhases, VariableMatrixOfAPhaseAndThePhasesADatasetLacks)
{
    const PhasedProject phased(0, false);
    ASSERT_NE(phased.pPhased, nullptr);
    const auto& pProject = phased.pProject;
    const auto& pPhased = phased.pPhased;
    const GetProjectData accessor(*pProject);
    const GetProjectDataMatrix& matrix = accessor.GetMatrix();
    const auto Values = [](const NCDataMatrix<float>& m, int iRow) {
        std::vector<float> v;
        for (int c = 1; c <= m.SizeColumns(); ++c)
            v.push_back(m[iRow][c]);
        return v;
    };
    const GetProjectData::IntegerList second{2};
    for (const int iDataSet : {1, 2}) {
        const auto pAll = matrix.GetVarDSMatrix(iDataSet, nullptr, nullptr, -1);
        ASSERT_EQ(pAll->SizeRows(), 2);
        EXPECT_EQ(Values(*pAll, 2), (std::vector<float>{10, 20, 30, 40, 50, 60, 70, 80, 90, 100}));
        EXPECT_EQ(Values(*matrix.GetVarDSMatrix(iDataSet, nullptr, nullptr, 0), 1), Values(*pAll, 1));
    }
    const auto pFall = matrix.GetVarDSMatrix(1, &second, nullptr, 2);
    ASSERT_EQ(pFall->SizeRows(), 1);
    EXPECT_EQ(Values(*pFall, 1), (std::vector<float>{40, 50, 90, 100}));
    const auto pRise = matrix.GetVarDSMatrix(1, nullptr, pPhased, 1);
    ASSERT_EQ(pRise->SizeRows(), 2);
    EXPECT_EQ(Values(*pRise, 1), (std::vector<float>{1, 2, 3, 6, 7, 8}));
    // The table's phase selection keeps the same observations.
    const auto pTable = accessor.GetVarDS(1, &second, 0, 2);
    ASSERT_EQ(pTable->mData.SizeRows(), 1);
    EXPECT_EQ(Values(pTable->mData, 1), Values(*pFall, 1));
    EXPECT_EQ(pTable->mColumnIDs.Size(), 4);

    EXPECT_EQ(Message([&] { matrix.GetVarDSMatrix(1, nullptr, nullptr, 3); }), "Illegal phase number.");
    EXPECT_EQ(Message([&] { matrix.GetVarDSMatrix(2, nullptr, nullptr, 1); }), "Illegal phase number.");
    for (const int iDataSet : {0, 3})
        EXPECT_EQ(Message([&] { matrix.GetVarDSMatrix(iDataSet, nullptr, nullptr, -1); }), "Illegal index for dataset.")
            << iDataSet;
    // The treated Y of a phase refuses the same phase, then the lack of a
    // Y variable, in both layers.
    ObservationInfoVector treated;
    EXPECT_EQ(Message([&] { matrix.GetYVarTreated(1, 3, treated); }), "Illegal phase number.");
    EXPECT_EQ(Message([&] { accessor.GetYVarTreatedDS(1, 3); }), "Illegal phase number.");
    EXPECT_EQ(Message([&] { matrix.GetYVarTreated(1, 2, treated); }), "No Y-variable available.");
    EXPECT_EQ(Message([&] { accessor.GetYVarTreatedDS(1, 2); }), "No Y-variable available.");
    EXPECT_EQ(accessor.GetYVarTreatedDSColumnIDs(1, 2).Size(), 4);
    EXPECT_EQ(Message([&] { accessor.GetYVarTreatedDSColumnIDs(1, 3); }), "Illegal index for phase.");
    // By observation: the listed rows, the upper bound left to the lookup.
    const GetProjectData::IntegerList two{7, 2};
    const auto pObs = matrix.GetObsDSMatrix(1, &two, nullptr);
    ASSERT_EQ(pObs->SizeRows(), 2);
    EXPECT_EQ(Values(*pObs, 1), (std::vector<float>{7, 70}));
    EXPECT_EQ(Values(*pObs, 2), (std::vector<float>{2, 20}));
    EXPECT_EQ(matrix.GetObsDSMatrix(2, nullptr, nullptr)->SizeRows(), 10);
    EXPECT_EQ(Message([&] { matrix.GetObsDSMatrix(0, nullptr, nullptr); }), "Illegal index for dataset.");
    EXPECT_EQ(Message([&] { matrix.GetObsDSMatrix(3, nullptr, nullptr); }), "Dataset 3 could not be loaded.");
}

// A phase that none of the dataset's observations carries has no column
// identifiers; its treated Y is refused, as the treatment cannot estimate
// its batches from no values. The phase's observations are treated when
// they are there.
TEST(DataSetPhases, TreatedYOfAPhaseWithoutObservationsIsRefused)
{
    for (const int iPhaseNumber : {0, 2}) {
        const PhasedProject phased(iPhaseNumber, true);
        ASSERT_NE(phased.pPhased, nullptr);
        const GetProjectData accessor(*phased.pProject);
        ObservationInfoVector treated;
        if (iPhaseNumber == 0) {
            EXPECT_EQ(accessor.GetMatrix().GetYVarTreated(1, 1, treated).Size(), 6);
            EXPECT_EQ(treated.Size(), 6);
            EXPECT_EQ(accessor.GetYVarTreatedDS(1, 1)->mData.SizeColumns(), 6);
            continue;
        }
        EXPECT_EQ(accessor.GetYVarTreatedDSColumnIDs(1, 1).Size(), 0);
        EXPECT_THROW(accessor.GetMatrix().GetYVarTreated(1, 1, treated), NCInternalError);
        EXPECT_THROW(accessor.GetYVarTreatedDS(1, 1), NCInternalError);
    }
}

// The Y members on a model without Y and on its predictions: each refuses
// with its lookup's text before any observation or term is read, the
// prediction-set members whether they take Y from the prediction or not.
TEST_F(DataBlocks, YMembersRefuseAModelWithoutY)
{
    GetProjectData pca = Accessor(kPCA);
    const GetProjectDataMatrix& matrix = pca.GetMatrix();
    const auto T = TriState::Default;
    const std::string strPLS = "Model 1 is not a PLS model.";
    const std::string strPLSOrOPLS = "Model 1 is not a PLS or OPLS model.";
    const struct
    {
        const char* szWhat;
        std::function<void()> call;
        const std::string& strText;
    } cases[] = {
        {"YObs", [&] { pca.GetYObs(kPCA, true, true, nullptr); }, strPLS},
        {"YObsMatrix", [&] { matrix.GetYObsMatrix(kPCA, true, true, nullptr, nullptr); }, strPLS},
        {"YObsRes", [&] { pca.GetYObsRes(kPCA, 1, true, true, nullptr); }, strPLS},
        {"YVar", [&] { pca.GetYVar(kPCA, true, true, nullptr, -1); }, strPLS},
        {"YVarMatrix", [&] { matrix.GetYVarMatrix(kPCA, true, true, nullptr, nullptr); }, strPLS},
        {"YVarRes", [&] { pca.GetYVarRes(kPCA, 1, true, true, nullptr, TriState::No); }, strPLS},
        {"YPred", [&] { pca.GetYPred(kPCA, 1, T, T, nullptr, -1); }, strPLS},
        {"YPredCV", [&] { pca.GetYPredCV(kPCA, 1, nullptr); }, strPLS},
        {"YPredCVErrSE", [&] { pca.GetYPredCVErrSE(kPCA, nullptr); }, strPLS},
        {"YVarPS", [&] { pca.GetYVarPS(kPCA, true, true, nullptr, -1, true); }, strPLS},
        {"YVarPS rebuilt", [&] { pca.GetYVarPS(kPCA, true, true, nullptr, -1, false); }, strPLS},
        {"YVarPSMatrix", [&] { matrix.GetYVarPSMatrix(kPCA, true, true, nullptr, nullptr); }, strPLS},
        {"YObsPS", [&] { pca.GetYObsPS(kPCA, T, T, nullptr); }, strPLSOrOPLS},
        {"YObsResPS", [&] { pca.GetYObsResPS(kPCA, 1, true, true, nullptr); }, strPLSOrOPLS},
        {"YVarResPS", [&] { pca.GetYVarResPS(kPCA, 1, true, true, nullptr, TriState::No); }, strPLSOrOPLS},
        {"YPredPS", [&] { pca.GetYPredPS(kPCA, 1, T, T, nullptr, -1); }, strPLSOrOPLS},
        {"YPredPScvSE", [&] { pca.GetYPredPScvSE(kPCA, 1, nullptr); }, strPLSOrOPLS},
    };
    for (const auto& c : cases)
        EXPECT_EQ(Message(c.call), c.strText) << c.szWhat;
}

// One batch of the tables by term: the items and value columns of that
// batch's observations alone, every name followed by ": " and the batch's
// name taken literally (the second batch is "B%2"), the model's and the
// prediction set's X and the model's Y alike; a batch the result lacks is
// refused by its number.
TEST_F(DataBlocks, OneBatchOfTheTablesByTerm)
{
    const GetProjectData accessor = Accessor(kPLS);
    const auto pAll = accessor.GetXVar(kPLS, true, true, nullptr, -1);
    const std::vector<std::string> secondNames{"o8", "o9", "o10", "o11", "o12", "o13", "o14"};
    const struct
    {
        const char* szWhat;
        std::function<std::unique_ptr<ProjectData>(int)> table;
        std::string strFirstName;
    } cases[] = {
        {"XVar", [&](int b) { return accessor.GetXVar(kPLS, true, true, nullptr, b); }, "M2.XVar(Chins)"},
        {"XVarPS", [&](int b) { return accessor.GetXVarPS(kPLS, true, false, nullptr, b); }, "M2.XVarPS(Chins)(trans)"},
        {"YVar", [&](int b) { return accessor.GetYVar(kPLS, false, false, nullptr, b); }, "M2.YVar(Weight)(as WS)"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.szWhat);
        const auto pEvery = c.table(-1);
        const auto pSecond = c.table(2);
        ASSERT_EQ(pSecond->mData.SizeRows(), 3);
        EXPECT_EQ(ColumnNames(*pSecond), secondNames);
        EXPECT_EQ(RowNames(*pSecond)[0], c.strFirstName + ": B%2");
        EXPECT_EQ(RowNames(*pEvery)[0], c.strFirstName);
        for (int k = 1; k <= 3; ++k) {
            const std::vector<float> every = Row(*pEvery, k);
            EXPECT_EQ(Row(*pSecond, k), std::vector<float>(every.begin() + 7, every.begin() + 14)) << k;
        }
        EXPECT_EQ(ColumnNames(*c.table(3)).size(), 6u);
        for (const int iBatch : {0, 4})
            EXPECT_EQ(Message([&] { c.table(iBatch); }),
                      "Batch " + std::to_string(iBatch) + " does not exist; the result holds 3 batches.")
                << iBatch;
    }
    EXPECT_EQ(pAll->mData.SizeColumns(), kN);
}

// The round predictions of a prediction set that holds only workset
// observations: a table all -99 in every listed round, with the user told
// why once, and the jack-knife deviation all -99 too; the new observations'
// rounds are values.
TEST_F(DataBlocks, RoundPredictionsOfWorksetObservationsAreMissing)
{
    const auto pModel = mModels.at(kPLS);
    const ColumnTerm& y1 = (*pModel->GetPredictiveModel()->GetYTerms())[1];
    ColumnTerms one;
    one.AppendTerm(y1);
    {
        ScriptedSink sink;
        const GetProjectData accessor = Accessor(kPLS);
        const GetProjectData::IntegerList rounds{2, 1};
        const auto pTable = accessor.GetYPredPSCV(kPLS, 2, y1, TriState::Yes, TriState::Yes, &rounds);
        ASSERT_EQ(pTable->mData.SizeRows(), 2);
        ASSERT_EQ(pTable->mData.SizeColumns(), kN);
        for (int r = 1; r <= 2; ++r)
            EXPECT_EQ(Row(*pTable, r), std::vector<float>(kN, -99.0f)) << r;
        EXPECT_EQ(RowNames(*pTable),
                  (std::vector<std::string>{"M2.YPredPS[2]cv[2](Weight)", "M2.YPredPS[2]cv[1](Weight)"}));
        ASSERT_FALSE(sink.mInformed.empty());
        EXPECT_EQ(sink.mInformed.front(),
                  "YPredCV: All observations in the predictionset also belong to the workset.\nSince YPredPScv only "
                  "can be calculated for observations not in the workset, all YPredPScv values will be missing.");
        EXPECT_EQ(Row(*accessor.GetYPredPScvSE(kPLS, 2, &one), 1), std::vector<float>(kN, -99.0f));
    }
    ScriptedSink sink;
    const GetProjectData fresh(*mpProject, mNew.at(kPLS));
    const auto pNew = fresh.GetYPredPSCV(kPLS, 2, y1, TriState::Yes, TriState::Yes, nullptr);
    ASSERT_GE(pNew->mData.SizeRows(), 3);
    for (float v : Row(*pNew, 1))
        EXPECT_NE(v, -99.0f);
    for (float v : Row(*fresh.GetYPredPScvSE(kPLS, 2, &one), 1))
        EXPECT_GT(v, 0.0f);
    EXPECT_TRUE(sink.mInformed.empty());
}

// The prediction set's residuals by term take the standardised default of
// the model that made the predictions, for the mark and the values alike:
// standardised while the model's options keep the default, raw once they
// ask for raw residuals; the switches given say so whatever the default.
TEST_F(DataBlocks, PredictionSetResidualsStandardiseByThePredictingModelsDefault)
{
    const GetProjectData accessor = Accessor(kPLS);
    using Table = std::function<std::unique_ptr<ProjectData>(TriState::State)>;
    const struct
    {
        const char* szWhat;
        Table table;
        std::string strName;
    } cases[] = {
        {"X", [&](TriState::State s) { return accessor.GetXVarResPS(kPLS, 1, true, false, nullptr, s); },
         "M2.XVarResPS[1](Chins)(trans)"},
        {"Y", [&](TriState::State s) { return accessor.GetYVarResPS(kPLS, 1, false, false, nullptr, s); },
         "M2.YVarResPS[1](Weight)(as WS)"},
    };
    const auto Rows = [](const ProjectData& t) {
        std::vector<std::vector<float>> rows;
        for (int k = 1; k <= t.mData.SizeRows(); ++k)
            rows.push_back(Row(t, k));
        return rows;
    };
    for (const bool bRaw : {false, true}) {
        NCModelOptions options = mModels.at(kPLS)->GetModelOptions();
        options.mbRawResiduals = bRaw;
        mModels.at(kPLS)->SetModelOptions(&options);
        for (const auto& c : cases) {
            SCOPED_TRACE(testing::Message() << c.szWhat << " raw default " << bRaw);
            const auto pDefault = c.table(TriState::Default);
            const auto pYes = c.table(TriState::Yes);
            const auto pNo = c.table(TriState::No);
            EXPECT_EQ(RowNames(*pDefault)[0], c.strName + (bRaw ? "" : "ST"));
            EXPECT_EQ(RowNames(*pYes)[0], c.strName + "ST");
            EXPECT_EQ(RowNames(*pNo)[0], c.strName);
            EXPECT_EQ(Rows(*pDefault), Rows(bRaw ? *pNo : *pYes));
            EXPECT_NE(Rows(*pYes), Rows(*pNo));
        }
    }
}

// The defaults of the unit switches: the model's options for the model's
// reproduced X, the options the predictions were made with for the
// prediction set's X, observed and reproduced, by term and by observation.
// Here the model's options turn to scaled, transformed units after the
// predictions were made with the dataset-unit defaults.
TEST_F(DataBlocks, UnitDefaultsComeFromTheModelOrFromThePredictions)
{
    NCModelOptions options = mModels.at(kPLS)->GetModelOptions();
    ASSERT_FALSE(options.mbKeepScaled);
    ASSERT_TRUE(options.mbBackTransform);
    options.mbKeepScaled = true;
    options.mbBackTransform = false;
    mModels.at(kPLS)->SetModelOptions(&options);
    const auto pSet = mNew.at(kPLS);
    ASSERT_FALSE(pSet->GetPredictionOptions().mbKeepScaled);
    ASSERT_TRUE(pSet->GetPredictionOptions().mbBackTransform);
    const GetProjectData accessor(*mpProject, pSet);
    const auto D = TriState::Default;
    const auto N = TriState::No;
    // The model's own: workset units.
    const auto pModelX = accessor.GetXVarPred(kPLS, 1, D, D, nullptr);
    EXPECT_EQ(RowNames(*pModelX)[0], "M2.XVarPred[1](Chins)(as WS)");
    EXPECT_EQ(pModelX->mData[1][1], accessor.GetXVarPred(kPLS, 1, N, N, nullptr)->mData[1][1]);
    EXPECT_EQ(RowNames(*accessor.GetXObsPred(kPLS, 1, D, D, nullptr, N))[0], "M2.XObsPred[1](o1)(as WS)");
    // The predictions': dataset units.
    const auto Y = TriState::Yes;
    const auto pSetX = accessor.GetXVarPredPS(kPLS, 1, D, D, nullptr);
    EXPECT_EQ(RowNames(*pSetX)[0], "M2.XVarPredPS[1](Chins)");
    EXPECT_EQ(Row(*pSetX, 1), Row(*accessor.GetXVarPredPS(kPLS, 1, Y, Y, nullptr), 1));
    EXPECT_NE(Row(*pSetX, 1), Row(*accessor.GetXVarPredPS(kPLS, 1, N, N, nullptr), 1));
    EXPECT_EQ(RowNames(*accessor.GetXObsPredPS(kPLS, 1, D, D, nullptr, N))[0], "M2.XObsPredPS[1](n1)");
    const auto pObs = accessor.GetXObsPS(kPLS, D, D, nullptr, N);
    EXPECT_EQ(RowNames(*pObs)[0], "M2.XObsPS(n1)");
    EXPECT_EQ(Row(*pObs, 1), Row(*accessor.GetXObsPS(kPLS, Y, Y, nullptr, N), 1));
}
