// Construction and bookkeeping of prediction objects: observation infos,
// in-workset flags, missing-value counts, concatenation and removal of
// observations, cross-validated score sets.
#include "nc/model/NCPredictions.h"

#include <algorithm>
#include <locale>

#include "nc/model/ModelInfo.h"
#include "nc/model/ModelProject.h"
#include "nc/model/ProjectionModel.h"
#include "nc/util/MissingValue.h"
#include "nc/util/NCError.h"
#include "nc/workset/BlockData.h"
#include "nc/workset/ColumnTerm.h"
#include "nc/workset/ModelType.h"
#include "nc/workset/PSData.h"
#include "utl/Precondition.h"

using NCMissing::kMis;
using NCMissing::kMisInt;

namespace
{
constexpr int kPredictionsYBlock = 1;

// Removes the listed (1-based, ascending) columns of M.
void RemoveListedColumns(NCDataMatrix<float>& M, const NCIntegralVector<int, kMisInt>& rObs)
{
    // Goes from the last column to the first so that the remaining numbers stay valid: with 2 and
    // 5 listed, removing 2 first would turn column 5 into column 4.
    for (int i = rObs.Size(); i >= 1; --i)
        M.RemoveColumns(rObs[i], 1);
}
} // namespace

// Takes copies of the observation infos, X terms and options, but shares the model. The project
// may be null and is held weakly, so the predictions do not keep it alive.
NCPredictions::NCPredictions(std::shared_ptr<const ProjectionModel> pModel, int iModelNumber, const PSData* pData,
                             std::shared_ptr<ModelProject> pProject, const NCPredictionOptions* pOptions,
                             const char* szTitle)
    : miModelNumber(iModelNumber),
      mpProject(pProject),
      mpModel(std::move(pModel)),
      mMatrixCache([w = std::weak_ptr<ModelProject>(pProject)] {
          // The callback holds a weak pointer too; once the project is gone, or when none was
          // given, it answers true.
          const auto p = w.lock();
          return !p || p->GetCacheState();
      })
{
    // Tests the member because the parameter pModel has already been moved from.
    DV_PRECONDITION(mpModel != nullptr && pData != nullptr && pData->GetXBlock() != nullptr);
    const BlockData& rX = *pData->GetXBlock();
    mObservations = pData->GetObservationInfos();
    mpXTerms = std::make_unique<ColumnTerms>(rX.mColumnTerms);
    if (pOptions)
        mOptions = *pOptions;
    miCVRounds = mpModel->GetCVRounds();

    // Observed Y: batch PCA models carry the batches' Y with their predictions.
    if (pProject) {
        // Without a project, a descriptor or a Y block the constructor leaves mpObservedY and
        // mpYTerms null; SizeYTerms then gives 0 and GetYVariables throws.
        const auto pInfo = pProject->GetModelInfo(iModelNumber);
        if (pInfo && pInfo->mbIsBatchModel && ModelTypeE::Kind(pInfo->meModelType) == ModelTypeE::PCA &&
            pData->GetYBlock()) {
            mpObservedY = std::make_unique<NCDataMatrix<float>>(pData->GetYBlock()->mMatrix);
            mpYTerms = std::make_unique<ColumnTerms>(pData->GetYBlock()->mColumnTerms);
        }
    }

    // In-workset flags by a binary search over the model's sorted identifiers.
    const NCIntegralVector<unsigned int, 0u> modelIDs = mpModel->GetObservationInfoVector().ToUniqueIDVector();
    std::vector<unsigned int> sorted(modelIDs.Size());
    // The identifier vector counts from 1 and the std::vector from 0, hence the shift by one.
    for (int i = 1; i <= modelIDs.Size(); ++i)
        sorted[static_cast<size_t>(i - 1)] = modelIDs[i];
    std::sort(sorted.begin(), sorted.end());
    const int n = mObservations.Size();
    mInWorkset = BoolVector(n, false);
    for (int k = 1; k <= n; ++k) {
        const ObservationInfo* p = mObservations[k];
        // An observation without an info counts as not in the workset.
        mInWorkset(k) = p && std::binary_search(sorted.begin(), sorted.end(), p->GetUniqueID());
    }

    const NCDataMatrix<float>& X = rX.mMatrix;
    // Only rows with gaps get an entry, and it holds the number of values present: 3 missing among
    // 10 columns stores 7. A row without an entry is complete.
    for (int k = 1; k <= X.SizeRows(); ++k)
        if (const int m = X[k].GetNumMisVal(); m > 0)
            mMissingCounts[k] = X.SizeColumns() - m;

    if (szTitle)
        mpTitle = std::make_unique<std::string>(szTitle);
}

NCPredictions::~NCPredictions() = default;

int NCPredictions::SizeXTerms() const
{
    return mpXTerms ? mpXTerms->Size() : 0;
}

int NCPredictions::GetModelNumber() const
{
    // Asks the model itself; miModelNumber, given separately to the constructor, serves the
    // project lookups and the error text.
    return mpModel->GetModelNumber();
}

int NCPredictions::SizeYTerms() const
{
    return mpYTerms ? mpYTerms->Size() : 0;
}

// Needs observed Y, otherwise it is an NCInternalError. The project must still exist only when one
// of the flags is set; the values as stored can be read without it.
NCDataMatrix<float> NCPredictions::GetYVariables(bool bUnscaled, bool bBackTransformed) const
{
    if (!mpObservedY)
        throw NCInternalError("NCPredictions::GetYVariables");
    // Works on a copy because BackPipeVariables gets Y to convert, while the stored matrix must
    // keep its original values.
    NCDataMatrix<float> Y = *mpObservedY;
    if (bUnscaled || bBackTransformed) {
        const auto pProject = ConstProject();
        if (!pProject)
            throw NCError(ExceptionMessage("Could not read data from model {1}.\nThe project file might be corrupt.") %
                          miModelNumber);
        BackPipeVariables(Y, pProject, kPredictionsYBlock, miModelNumber, mpYTerms.get(), bUnscaled, bBackTransformed);
    }
    return Y;
}

const BatchAligner* NCPredictions::GetBatchAligner() const
{
    return mpModel->GetBatchAligner();
}

NCDataVector<float> NCPredictions::GetBatchYVarTreated() const
{
    // Returns an empty vector where GetYVariables would throw.
    if (!mpObservedY)
        return {};
    const NCDataMatrix<float> Y = GetYVariables(true, true);
    // Uses the first Y column; a matrix without columns gives one missing value per row, so the
    // length still matches.
    return Y.SizeColumns() > 0 ? Y.GetColumn(1) : NCDataVector<float>(Y.SizeRows(), kMis);
}

std::string NCPredictions::GetTitle() const
{
    if (mpTitle)
        return *mpTitle;
    return ExceptionMessage("Untitled").ToString(std::locale());
}

NCDataMatrix<float> NCPredictions::GetP(TriState::State eReconstruct) const
{
    return mpModel->GetP(eReconstruct);
}

float NCPredictions::GetR2VXCum(int a, int k) const
{
    return mpModel->GetR2VXCum(a, k);
}

NCDataVector<float> NCPredictions::GetXVarAverage() const
{
    return mpModel->GetXVarAverage();
}

float NCPredictions::GetCVStdDevDF(int a) const
{
    return mpModel->GetCVStdDevDF(a);
}

int NCPredictions::DFDueToComp(int a) const
{
    return mpModel->GetDFDueToComp(a);
}

// Fills the cache through UpdateTCV on first use. Component a counts from 1; one outside the
// cached sets, or an update that leaves no cache, gives null.
std::shared_ptr<const NCDataMatrix<float>> NCPredictions::GetTCVSet(int a) const
{
    if (!mpCrossValidationTCache)
        UpdateTCV();
    if (!mpCrossValidationTCache || a < 1 || a > static_cast<int>(mpCrossValidationTCache->size()))
        return nullptr;
    return (*mpCrossValidationTCache)[static_cast<size_t>(a - 1)];
}

NCDataVector<float> NCPredictions::GetTCVStdDev(int a) const
{
    const auto pSet = GetTCVSet(a);
    if (!pSet)
        return {};
    // The factor passed on is R / (R - 1) for R rows, for example 7/6 for 7 rows.
    const float R = static_cast<float>(pSet->SizeRows());
    return CalcColumnStdDev(pSet.get(), R / (R - 1.0f));
}

// ---- changing the set of observations ---------------------------------------------------------------

void NCPredictions::Concat(const NCPredictions& rOther)
{
    // Tested before DoConcat starts, so a refused join throws without having begun to append.
    if (!CanConcat(rOther))
        throw NCError(ExceptionMessage("Cannot concatenate different types of predictions."));
    DoConcat(rOther);
}

bool NCPredictions::CanConcatBase(const NCPredictions& rOther) const
{
    // The phase tag too: predictions cached for different phases of a model
    // are never joined.
    if (&rOther == this || miModelNumber != rOther.miModelNumber || miPhase != rOther.miPhase ||
        mT.SizeRows() != rOther.mT.SizeRows())
        return false;
    // Compares the locked pointers, so two predictions whose projects are both gone still match
    // here.
    if (mpProject.lock() != rOther.mpProject.lock())
        return false;
    if (miComponents != rOther.miComponents)
        return false;
    if (!mpXTerms || !rOther.mpXTerms || !(*mpXTerms == *rOther.mpXTerms))
        return false;
    if (!(mOptions == rOther.mOptions))
        return false;
    // The model must be the same object; an equal model held elsewhere is refused.
    return mpModel == rOther.mpModel && miCVRounds == rOther.miCVRounds;
}

// Appends the other's observations after the present ones. It checks nothing itself, so the caller
// must have established that the two fit, as CanConcatBase does.
void NCPredictions::DoConcatBase(const NCPredictions& rOther)
{
    // Read before the insertion below, since it is the offset for everything appended.
    const int m = SizeObservations();
    // Observations are the columns of mT; an empty matrix takes a copy instead of being extended.
    if (mT.SizeColumns() == 0 && mT.SizeRows() == 0)
        mT = rOther.mT;
    else
        mT.ConcatColumns(rOther.mT);
    mObservations.Insert(m + 1, rOther.mObservations);
    mDModXCache.clear();
    mDModXWeightedCache.clear();

    // Cross-validated sets are joined only when both sides have the same number of them and each
    // pair has equal row counts. Otherwise the cache is dropped and GetTCVSet calls UpdateTCV
    // again.
    bool bKeepCV = mpCrossValidationTCache && rOther.mpCrossValidationTCache &&
                   mpCrossValidationTCache->size() == rOther.mpCrossValidationTCache->size();
    for (size_t i = 0; bKeepCV && i < mpCrossValidationTCache->size(); ++i)
        bKeepCV = (*mpCrossValidationTCache)[i]->SizeRows() == (*rOther.mpCrossValidationTCache)[i]->SizeRows();
    if (bKeepCV) {
        for (size_t i = 0; i < mpCrossValidationTCache->size(); ++i) {
            // Builds a new matrix because GetTCVSet hands out shared pointers; a caller holding
            // the old set keeps it unchanged.
            auto pJoined = std::make_shared<NCDataMatrix<float>>(*(*mpCrossValidationTCache)[i]);
            pJoined->ConcatColumns(*(*rOther.mpCrossValidationTCache)[i]);
            (*mpCrossValidationTCache)[i] = pJoined;
        }
    } else {
        mpCrossValidationTCache.reset();
    }

    mInWorkset.Concat(rOther.mInWorkset);
    // Shifts the keys by the old size: with 30 observations before, the other's entry 4 becomes
    // 34.
    for (const auto& [k, count] : rOther.mMissingCounts)
        mMissingCounts[m + k] = count;
    mMatrixCache.ClearCache();
}

void NCPredictions::RemoveObservationsBase(const NCIntegralVector<int, kMisInt>& rObs)
{
    if (rObs.Size() == 0)
        return;
    // Strictly ascending order also rules out duplicates, and it makes checking just the first and
    // last number enough for the range test below.
    for (int i = 2; i <= rObs.Size(); ++i)
        DV_PRECONDITION_MSG(rObs[i - 1] < rObs[i], "observation numbers ascending");
    DV_PRECONDITION(rObs[1] >= 1 && rObs[rObs.Size()] <= SizeObservations());

    mInWorkset.Remove(rObs);
    // Removes from the end, for the same reason as in RemoveListedColumns.
    for (int i = rObs.Size(); i >= 1; --i)
        mObservations.Remove(rObs[i]);
    if (mT.SizeColumns() > 0)
        RemoveListedColumns(mT, rObs);
    mDModXCache.clear();
    mDModXWeightedCache.clear();
    if (mpCrossValidationTCache)
        for (auto& pSet : *mpCrossValidationTCache) {
            // Reduces a copy and swaps the pointer, so sets already handed out keep all their
            // columns.
            auto pReduced = std::make_shared<NCDataMatrix<float>>(*pSet);
            RemoveListedColumns(*pReduced, rObs);
            pSet = pReduced;
        }

    std::map<int, int> counts;
    // Renumbers the surviving entries by the count of removed observations before them: removing 2
    // and 5 moves entry 7 to 5, drops entry 5 and leaves entry 1.
    for (const auto& [k, count] : mMissingCounts) {
        int below = 0;
        bool bRemoved = false;
        for (int i = 1; i <= rObs.Size(); ++i) {
            if (rObs[i] < k)
                ++below;
            else if (rObs[i] == k)
                bRemoved = true;
        }
        if (!bRemoved)
            counts[k - below] = count;
    }
    mMissingCounts.swap(counts);
    mMatrixCache.ClearCache();
}
