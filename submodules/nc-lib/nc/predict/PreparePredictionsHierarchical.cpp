// Hierarchical inputs: a base model predicted on the same prediction data,
// its results turned into the columns of the hierarchical variables.
#include <algorithm>
#include <cfloat>
#include <string>
#include <utility>
#include <vector>

#include "nc/dataset/CompoundDataset.h"
#include "nc/dataset/VariableInfo.h"
#include "nc/model/ModelInfo.h"
#include "nc/model/ModelProject.h"
#include "nc/model/NCPredictions.h"
#include "nc/model/O2PLSPredictions.h"
#include "nc/model/PredictivePredictions.h"
#include "nc/model/ProjectionModel.h"
#include "nc/predict/PredictionDataSource.h"
#include "nc/predict/PreparePredictions.h"
#include "nc/util/NCError.h"
#include "nc/workset/ColumnTerm.h"
#include "utl/Precondition.h"
#include "utl/UserComm.h"
#include "utl/scope_exit.h"

namespace
{
// Export bits of a hierarchical base model.
constexpr unsigned kScores = 0x01;
constexpr unsigned kXResiduals = 0x02;
constexpr unsigned kYOrthogonalResiduals = 0x04;
constexpr unsigned kYRelatedResiduals = 0x08;
constexpr unsigned kOrthogonalScores = 0x10;
constexpr unsigned kPredictedY = 0x20;

// The new columns of one base model, grown column by column.
class HierarchicalColumns
{
public:
    // Maps each prediction row to a target row by the observation's unique ID, so the two sets may
    // differ in order and in rows. For target IDs 7, 3, 7 the sorted pairs are (3,2), (7,1),
    // (7,3): a predicted 7 finds the pair (7,1), so row 1 gets the values and row 3 stays missing.
    HierarchicalColumns(const ModelInfo& rBase, const NCVariables& variables, const ObservationInfoVector& target,
                        const ObservationInfoVector& predicted)
        : mrBase(rBase), mpIndex(variables.GetInfosByUserID(1)), miRows(target.Size())
    {
        std::vector<std::pair<unsigned int, int>> sorted;
        for (int r = 1; r <= target.Size(); ++r)
            if (target[r])
                sorted.emplace_back(target[r]->GetUniqueID(), r);
        // The stable sort keeps rows with equal IDs in ascending row order, and lower_bound stops
        // at the first of them. Without the sort the binary search below would not work.
        std::stable_sort(sorted.begin(), sorted.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
        for (int i = 1; i <= predicted.Size(); ++i) {
            const unsigned int uID = predicted[i] ? predicted[i]->GetUniqueID() : UNIQUEID_UNKNOWN;
            const auto it = std::lower_bound(sorted.begin(), sorted.end(), uID,
                                             [](const auto& a, unsigned int key) { return a.first < key; });
            // The null test comes again because a null row searches for UNIQUEID_UNKNOWN, an ID
            // that a target row could also carry.
            const bool bFound = predicted[i] && it != sorted.end() && it->first == uID;
            // One entry per prediction row, found or not, since Add takes the index in this list
            // as the row number less one.
            mRowMap.push_back(bFound ? it->second : 0);
        }
    }

    // Appends the column of the item: value(i) for prediction row i.
    // bShortToo: the short name is tried when the described one is absent;
    // bInternal: a missing variable is an internal error, else NCError.
    template <class Value>
    void Add(const std::string& strItem, bool bShortToo, bool bInternal, Value value)
    {
        // The described name is looked up first. The error below carries the last name tried, so
        // the short one when bShortToo is set.
        std::string strName = ModelProject::GetHierarchicalFormattedVarName(mrBase, false, strItem);
        const VarObsInfo* pVar = mpIndex->GetInfo(strName.c_str());
        if (!pVar && bShortToo) {
            strName = ModelProject::GetHierarchicalFormattedVarName(mrBase, true, strItem);
            pVar = mpIndex->GetInfo(strName.c_str());
        }
        if (!pVar) {
            if (bInternal)
                throw NCInternalError("NCProject::AddHierarchicalData");
            throw NCError(ExceptionMessage("The hierarchical variable {1} could not be found.") % strName);
        }
        // IDs and columns grow together, so column k of Columns() belongs to element k of IDs();
        // the merges rely on that pairing.
        mIDs.push_back(pVar->GetUniqueID());
        std::vector<float> column(static_cast<size_t>(miRows), NCDataMatrix<float>::MisVal);
        // With mRowMap[1] = 5, i = 1 stores value(2) in column[4], which is target row 5. Rows
        // that no prediction maps to keep the missing value, and when two prediction rows share a
        // target row the later one wins.
        for (size_t i = 0; i < mRowMap.size(); ++i)
            if (mRowMap[i] > 0)
                column[static_cast<size_t>(mRowMap[i] - 1)] = value(static_cast<int>(i) + 1);
        mColumns.push_back(std::move(column));
    }

    NCDataMatrix<float> Columns() const
    {
        // The matrix counts rows and columns from 1, the vectors from 0, hence the shifts.
        NCDataMatrix<float> m(miRows, static_cast<int>(mColumns.size()));
        for (size_t k = 0; k < mColumns.size(); ++k)
            for (int r = 1; r <= miRows; ++r)
                m(r, static_cast<int>(k) + 1, mColumns[k][static_cast<size_t>(r - 1)]);
        return m;
    }
    bool Empty() const { return mColumns.empty(); }
    NCIntegralVector<unsigned int, 0u> IDs() const
    {
        NCIntegralVector<unsigned int, 0u> ids(static_cast<int>(mIDs.size()));
        for (size_t k = 0; k < mIDs.size(); ++k)
            ids(static_cast<int>(k) + 1) = mIDs[k];
        return ids;
    }

private:
    // Held by reference, so the base model must outlive this object.
    const ModelInfo& mrBase;
    std::shared_ptr<const InfosByUserID> mpIndex;
    int miRows;
    std::vector<std::vector<float>> mColumns;
    std::vector<unsigned int> mIDs;
    std::vector<int> mRowMap; // prediction row - 1 -> target row, 0 for none
};
} // namespace

bool PreparePredictions::AddHierarchical(PredictionData& rTarget, PredictionData& rSource,
                                         const std::shared_ptr<PredictionData>& pPhaseIterationData,
                                         const ModelInfo& rBase, const ModelProject& rProject,
                                         const PredictionCachePtr& pCache)
{
    // The request changes only the data and the request's cache, not the
    // project: the project is read through a const reference everywhere else.
    auto* pRequester = dynamic_cast<PredictionRequester*>(const_cast<ModelProject*>(&rProject));
    // The cast gives null when the project's class does not also implement PredictionRequester.
    if (!pRequester)
        throw NCInternalError("PreparePredictions::AddHierarchical");
    // Lives outside the muted block because the merging below needs the columns after the
    // predictions are gone. Add evaluates and stores the values at once, so no lambda or matrix
    // has to outlast the block.
    std::unique_ptr<HierarchicalColumns> pColumns;
    {
        // The base model's prediction and its results reach no user; the
        // caller's sink is back on every path out of this block.
        MuteUserComm mute;
        // mute is declared before restore and so destroyed after it: the previous sink is back
        // before the muting one dies.
        UserComm* pPrevious = UserComm::SetUserComm(&mute);
        scope_exit restore([pPrevious] { UserComm::SetUserComm(pPrevious); });

        // Without predictions the call ends with false before anything is merged into rTarget.
        const auto pPredictions = pRequester->GetPredictions(rBase.miModelNumber, rSource, -FLT_MAX, 2, pCache);
        if (!pPredictions)
            return false;
        // The export selection is the fitted base model's; its predictions
        // were just made from it.
        const auto pModel = rProject.GetModel(rBase.miModelNumber);
        const auto* pProjection = dynamic_cast<const ProjectionModel*>(pModel.get());
        if (!pProjection)
            throw NCInternalError("NCProject::AddHierarchicalData");
        // A bit mask, so several kinds can be set together. The order of the tests below fixes the
        // column order: 0x21 gives the score columns first, then the predicted Y columns.
        const unsigned parts = pProjection->GetHierarchicalParts();
        pColumns =
            std::make_unique<HierarchicalColumns>(rBase, rProject.GetVariables(), rTarget.GetObservationInfoVector(),
                                                  pPredictions->GetObservationInfoVector());
        // A kind needs its class of predictions before any of its columns.
        const auto Require = [](const auto* pTyped) {
            if (!pTyped)
                throw NCInternalError("NCProject::AddHierarchicalData");
            return pTyped;
        };
        // Null for other classes of predictions, which matters only when a kind that needs this
        // class is selected; Require then throws.
        const auto* pO2PLS = dynamic_cast<const NCO2PLSPredictions*>(pPredictions.get());
        const auto TermName = [&rProject](const ColumnTerms* pTerms, int k) {
            // k is a matrix column number counted from 1, so the terms must be at least as many as
            // the columns.
            DV_PRECONDITION(pTerms && k <= pTerms->Size());
            return (*pTerms)[k].GetPrimaryName(&rProject.GetVariables());
        };
        // One column per X term of a residual matrix (observations x terms).
        const auto AddXColumns = [&](const NCDataMatrix<float>& E, const std::string& strPrefix, bool bInternal) {
            // With the prefix XVarRes2 and a term named Temp the item is XVarRes2(Temp).
            for (int k = 1; k <= E.SizeColumns(); ++k)
                pColumns->Add(strPrefix + "(" + TermName(pPredictions->GetXTerms(), k) + ")", true, bInternal,
                              [&](int i) { return E[i][k]; });
        };
        if (parts & kScores) {
            // Scores are laid out components by observations, so i is the second index here; in
            // the residual and YPred matrices it is the first.
            const NCDataMatrix<float> T = pPredictions->GetT();
            for (int a = 1; a <= T.SizeRows(); ++a)
                pColumns->Add('t' + std::to_string(a), true, true, [&](int i) { return T[a][i]; });
        }
        if (parts & kOrthogonalScores) {
            const NCDataMatrix<float> To = Require(pO2PLS)->GetTo();
            // Unlike the other kinds, no short name is tried here.
            for (int a = 1; a <= To.SizeRows(); ++a)
                pColumns->Add("to" + std::to_string(a), false, true, [&](int i) { return To[a][i]; });
        }
        if (parts & kXResiduals) {
            // The component count picks the residuals and is also part of the name: with A = 3 the
            // items begin with XVarRes3.
            const int A = pPredictions->GetComponents();
            AddXColumns(pPredictions->GetXResiduals(A, false, false, TriState::No), "XVarRes" + std::to_string(A),
                        false);
        }
        if (parts & kYOrthogonalResiduals)
            AddXColumns(Require(pO2PLS)->GetRawXResiduals(rBase.SizePredictiveComponents(), 0, 0),
                        "XVarRes-YOrthogonal", false);
        // The first two arguments mirror the call above: zero first, then the X-side orthogonal
        // count. A missing variable is an internal error here, but an NCError for the other two
        // residual kinds.
        if (parts & kYRelatedResiduals)
            AddXColumns(Require(pO2PLS)->GetRawXResiduals(0, rBase.SizeXSideOrthogonalComponents(), 0),
                        "XVarRes-YRelated", true);
        if (parts & kPredictedY) {
            const auto* pPredictive = Require(dynamic_cast<const PredictivePredictions*>(pPredictions.get()));
            const NCDataMatrix<float> Y =
                pPredictive->GetYPred(pPredictions->GetComponents(), TriState::Yes, TriState::Yes);
            for (int k = 1; k <= Y.SizeColumns(); ++k)
                pColumns->Add("YPred(" + TermName(pPredictions->GetYTerms(), k) + ")", true, false,
                              [&](int i) { return Y[i][k]; });
        }
    }
    // No selected kind, or only kinds without columns, still counts as success, and nothing is
    // merged.
    if (pColumns->Empty())
        return true;
    const NCDataMatrix<float> columns = pColumns->Columns();
    const NCIntegralVector<unsigned int, 0u> ids = pColumns->IDs();
    if (!pPhaseIterationData) {
        rTarget.MergeColumns(columns, ids);
        return true;
    }
    // With phase-iteration data the columns also become batch-level
    // variables per chosen iteration, filled batch by batch.
    if (rBase.mPhaseIterations.count(PredictionDataSource::kUseAllRows) == 0) {
        // columns has one row per entry of the target's observation vector; a target that reports
        // another number of observations stops the merge.
        if (rTarget.SizeObservations() != columns.SizeRows())
            throw NCInternalError("PreparePredictions::AddHierarchical");
        pPhaseIterationData->MergeColumns(columns, ids);
    }
    auto& rServices = const_cast<ModelProject&>(rProject);
    NCIntegralVector<unsigned int, 0u> perIteration;
    // perIteration starts empty and is filled here. The next call and the merge after it both use
    // it, so these three calls must keep their order.
    CompoundDataset::GetPhaseIterationBLVarIDs(perIteration, rServices, ids, rTarget.GetObservationInfoVector(),
                                               pPhaseIterationData->GetPhaseIterations(), false);
    NCDataMatrix<float> byIteration;
    CompoundDataset::AddDataFromDSByPhaseIteration(rServices, columns, ids, rTarget.GetObservationInfoVector(),
                                                   pPhaseIterationData->GetObservationInfoVector(), perIteration,
                                                   byIteration);
    pPhaseIterationData->MergeColumns(byIteration, perIteration);
    // The target is merged last, so an exception in the batch-level steps leaves it without these
    // columns.
    rTarget.MergeColumns(columns, ids);
    return true;
}
