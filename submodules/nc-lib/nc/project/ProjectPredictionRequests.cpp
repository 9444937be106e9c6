// The project's requests for predictions and prediction sets: those that
// need predictions or the sets themselves go to the prediction engine the
// project was handed; the numbering of the stored sets, the trimming of
// prediction rows to a model's phase and the cache of the predictions of the
// active set are the store's own.
#include <algorithm>

#include "nc/dataset/BatchUtilities.h"
#include "nc/dataset/DataSetInfo.h"
#include "nc/dataset/Observations.h"
#include "nc/dataset/ProjectStreamNames.h"
#include "nc/dataset/VariableInfo.h"
#include "nc/mat/matutilities.h"
#include "nc/model/ModelInfo.h"
#include "nc/model/NCPredictions.h"
#include "nc/project/NCProjectSignals.h"
#include "nc/project/PredictionEngine.h"
#include "nc/project/Project.h"
#include "nc/util/NCError.h"
#include "utl/DvStreamSource.h"
#include "nc/workset/TrimPhaseSpecs.h"
#include "nc/workset/WSSpec.h"
#include "utl/UserComm.h"

namespace
{
// Position of the prediction-set entry in ProjectStreams::kStreamNames. Listing, parsing and
// deleting the stored sets all go through it, so they agree on the stream name.
constexpr int kPredSetStream = 11;
} // namespace

// ---- the engine -------------------------------------------------------------------------------

const PredictionEngine& NCProject::Engine() const
{
    // Throwing here lets the forwarding methods call the engine without a check of their own.
    // PurgePredSets and ReleaseHeldPredSetSharingRows test the pointer themselves, because having
    // no engine is no error there.
    if (!mServices.mpPredictionEngine)
        throw NCError(ExceptionMessage(
            "This project was made without a prediction engine: it cannot predict or read prediction sets."));
    return *mServices.mpPredictionEngine;
}

// The static accessors of PredictionEngine give engines a way to the project's own state. This one
// returns the member itself, so assigning to the result replaces the set the project holds.
std::shared_ptr<PredictionDataSource>& PredictionEngine::HeldPredSet(NCProject& rProject)
{
    return rProject.mpActivePredSet;
}

int& PredictionEngine::ActivePredSetNumber(NCProject& rProject)
{
    return rProject.miActivePredictionset;
}

// The engine may write the count through this reference; -1 means unknown and makes GetNumPredsets
// count again.
int& PredictionEngine::StoredPredSetCount(NCProject& rProject)
{
    return rProject.miNumPredsets;
}

bool PredictionEngine::ReadObject(const NCProject& rProject, UStreamBase& object, const std::string& strStream)
{
    return rProject.ReadObject(object, strStream);
}

bool PredictionEngine::WriteObject(const NCProject& rProject, UStreamBase& object, const std::string& strStream)
{
    return rProject.WriteObject(object, strStream);
}

// ---- predictions ------------------------------------------------------------------------------

std::shared_ptr<const NCPredictions> NCProject::GetPredictions(int iModel, PredictionData& data, float fTolerance,
                                                               int iTriState, const PredictionCachePtr& pCache) const
{
    return Engine().GetPredictions(*this, iModel, data, fTolerance, iTriState, pCache);
}

std::shared_ptr<const NCPredictions> NCProject::GetPredictions(int iModel, bool bAllPhases) const
{
    return Engine().GetPredictions(*this, iModel, bAllPhases);
}

// Phase 0 stands for no particular phase: the model is no batch model, the observations have no
// phase series, or the class number is not positive. A batch model with class number 3 gives phase
// 3.
int NCProject::GetPredictionPhase(const ModelInfo& info) const
{
    if (info.mbIsBatchModel && GetObservations().GetRawPhaseID() >= 1)
        return std::max(info.miClassNumber, 0);
    return 0;
}

namespace
{
// Keeps the listed rows (ascending) of the observation infos and the values;
// a positive row index moves to the first kept row at or after it.
void KeepRows(const NCIntVector& kept, ObservationInfoVector& rRows, NCDataMatrix<float>& rValues, int& rRow)
{
    ObservationInfoVector rows;
    for (int k = 1; k <= kept.Size(); ++k)
        rows.push_back(rRows[kept[k]]);
    rRows = rows;
    rValues.ReduceRows(kept.begin(), kept.end());
    // The result is a position among the kept rows, not an old row number: with rows 2, 5 and 9
    // kept, row 4 becomes 2, the new place of old row 5. A row of 0 or below is left alone.
    if (rRow > 0)
        rRow = kept.LowerBound(rRow, true);
}

// The phase-trimming rules of the workset for the phase, or null; they
// live as long as the workset.
const TrimPhaseSpecsVector::SpecList* PhaseTrimRules(const WorksetSpec* pSpec, int iPhase)
{
    const TrimPhaseSpecsVector* pTrims = pSpec ? pSpec->GetTrimPhaseSpecs() : nullptr;
    if (!pTrims)
        return nullptr;
    const auto it = pTrims->GetPhaseMap().find(iPhase);
    // A phase missing from the map and a phase mapped to a null list look the same to the callers:
    // not trimmed.
    return it != pTrims->GetPhaseMap().end() ? it->second : nullptr;
}
} // namespace

bool NCProject::IsPhaseTrimmed(int iPhase, int iModel) const
{
    // Only the presence of a rule list counts, even if its rules would exclude no row. The
    // temporary workset pointer lives until the comparison is done.
    return PhaseTrimRules(GetWSSpec(iModel).get(), iPhase) != nullptr;
}

void NCProject::TrimPhase(int iPhase, int iModel, ObservationInfoVector& rRows,
                          const NCIntegralVector<unsigned int, 0u>& varIDs, NCDataMatrix<float>& rValues,
                          int& rRow) const
{
    // Kept in a local for the whole method, because pRules points into this workset.
    const auto pSpec = GetWSSpec(iModel);
    const TrimPhaseSpecsVector::SpecList* pRules = PhaseTrimRules(pSpec.get(), iPhase);
    if (!pRules)
        return;
    // KeepRows applies one list of row numbers to both containers, so they must match row for row.
    if (rValues.SizeRows() != rRows.Size())
        throw NCError(ExceptionMessage("{1} rows of values for {2} observations.") % rValues.SizeRows() % rRows.Size());
    // Without batch or phase series there are no beginnings: the rules
    // refuse to trim (a failed precondition) rather than keep rows the
    // workset trims.
    const auto pBegs = BatchUtilities::GetPhaseBeginnings(GetObservations(), rRows);
    // The rules only collect row numbers here and the rows are cut once after the loop. Every rule
    // therefore works with the numbering and the beginnings of the untrimmed data.
    NCIntVector excluded;
    for (const TrimPhasSpecs* pRule : *pRules) {
        if (!pRule)
            continue;
        // Worked on as a copy, so the rule stored in the workset stays as it is.
        TrimPhasSpecs rule = *pRule;
        unsigned int uVar = UNIQUEID_UNKNOWN;
        std::unique_ptr<NCDataVector<float>> pColumn;
        bool bDateTime = false;
        if (rule.SupplyVar(uVar)) {
            const VariableInfo* pInfo = GetVariables().GetVariableInfo(uVar);
            bDateTime = pInfo && pInfo->AsDateTimeVariableInfo() != nullptr;
            // The position of the identifier in varIDs is taken as the column number in rValues,
            // hence the unsorted search. When the variable is not among the columns, pColumn stays
            // null and the rule is still evaluated, without values.
            const int c = varIDs.Find(uVar, NCIntegralVector<unsigned int, 0u>::Unsorted);
            if (c >= 1 && c <= rValues.SizeColumns())
                pColumn = std::make_unique<NCDataVector<float>>(rValues.GetColumn(c));
        }
        rule.GetExcluded(rValues.SizeRows(), &excluded, pBegs.get(), pColumn.get(), bDateTime);
    }
    // Turns the excluded rows into the kept ones: of 6 rows with 2 and 3 excluded, rows 1, 4, 5
    // and 6 remain.
    const auto pKept = NCMatUtilities::ComplementVector(excluded.begin(), excluded.end(), rValues.SizeRows(), 1);
    KeepRows(*pKept, rRows, rValues, rRow);
}

void NCProject::TrimPredictionData(int iModel, ObservationInfoVector& rRows,
                                   NCIntegralVector<unsigned int, 0u>& rVarIDs, NCDataMatrix<float>& rValues, int& rRow,
                                   bool bAllPhases) const
{
    const auto pInfo = GetModelInfo(iModel);
    // Only the data of batch models are cut to their phase and trimmed.
    if (!pInfo || !pInfo->mbIsBatchModel)
        return;
    // Without a phase series there is nothing to select by phase, and the trimming rules are
    // looked up under phase 0. bAllPhases makes no difference on this path.
    if (GetObservations().GetRawPhaseID() < 1) {
        TrimPhase(0, iModel, rRows, rVarIDs, rValues, rRow);
        return;
    }
    const int iPhase = pInfo->miClassNumber;
    // A request for all phases, or a model without a phase of its own, keeps every row and skips
    // the trimming rules too.
    if (bAllPhases || iPhase <= 0)
        return;
    if (rValues.SizeRows() != rRows.Size())
        throw NCError(ExceptionMessage("{1} rows of values for {2} observations.") % rValues.SizeRows() % rRows.Size());
    // The indexes refer to rRows as it is now, so they are of no use once KeepRows has run.
    const auto pIndexes = BatchUtilities::FindBatchPhaseIndexes(GetObservations(), rRows, nullptr, iPhase);
    if (!pIndexes || pIndexes->Size() == 0)
        throw NCError(ExceptionMessage("There are no observations in the predictionset for model {1}.") %
                      pInfo->mstrName);
    // Selecting comes before trimming: TrimPhase applies the rules of iPhase to every row it is
    // given and derives the phase beginnings from those rows.
    KeepRows(*pIndexes, rRows, rValues, rRow);
    TrimPhase(iPhase, iModel, rRows, rVarIDs, rValues, rRow);
}

// A dataset counts when its type has the spectral bit and a time-series filter is found for its
// source. Numbers without a summary are skipped, and an empty list gives false.
bool NCProject::HasTimeSeriesDataset(const std::vector<int>& datasets) const
{
    for (const int d : datasets)
        if (const auto pSummary = GetDataSetSummary(d);
            pSummary && (pSummary->GetDataType() & NCDataContainerBase::eSpectral) != 0 &&
            GetTimeSeriesFilter(pSummary->GetSourceID()))
            return true;
    return false;
}

void NCProject::WarnAboutTimeSeriesData(const std::vector<int>& modelDatasets,
                                        const std::vector<int>& predictionDatasets) const
{
    // Spectral filters are applied to the prediction data; time-series
    // filters cannot be, and the user is told so.
    if (!HasTimeSeriesDataset(modelDatasets) || HasTimeSeriesDataset(predictionDatasets))
        return;
    // With no user communication registered the warning is dropped; nothing is returned, so the
    // caller is not told.
    if (UserComm* pSink = UserComm::GetUserComm())
        pSink->InformUser(
            UserCommMessage(ExceptionMessage("Time series data is missing in the predictionset. Predictions will be "
                                             "calculated on raw data.\n\nThe model is built on time series filtered "
                                             "data which cannot be automatically transformed. You should manually "
                                             "transform your data.")),
            UserCommMessage(ExceptionMessage("Dialog caption", "Predict")), 0);
}

std::shared_ptr<NCPredictions> NCProject::GetCachedPredictions(int iModel) const
{
    // Looked up with find, so asking for a model leaves no empty entry behind. A null result means
    // not cached.
    const auto it = mPredictionCache.find(iModel);
    return it == mPredictionCache.end() ? nullptr : it->second;
}

// Replaces what was cached for the model. Caching null leaves an entry that reads as not cached;
// RemovedCachedPredictions takes the entry out.
void NCProject::CachePredictions(std::shared_ptr<NCPredictions> pPredictions, int iModel) const
{
    auto& slot = mPredictionCache[iModel];
    if (slot != pPredictions)
        slot = std::move(pPredictions);
}

void NCProject::RemovedCachedPredictions(int iModel) const
{
    mPredictionCache.erase(iModel);
}

void NCProject::DumpCachedPredictions(int iModel) const
{
    RemovedCachedPredictions(iModel);
}

void NCProject::ClearPredictionCache() const
{
    mPredictionCache.clear();
}

// ---- prediction sets ----------------------------------------------------------------------------

std::vector<int> NCProject::StoredPredSetNumbers() const
{
    // Stored sets are recognised by their stream names alone: each name that begins with the base
    // text adds one number. A data source that gives no list of names yields an empty result.
    std::vector<int> numbers;
    const std::string strBase = ProjectStreams::kStreamNames[kPredSetStream];
    if (const auto pNames = mpDataSource->GetFileNames())
        for (const std::string& strName : *pNames)
            if (strName.compare(0, strBase.size(), strBase) == 0) {
                // A rest that is no number counts as 0.
                const long long n = ProjectStreams::StreamNumber(kPredSetStream, strName);
                numbers.push_back(n < 0 ? 0 : static_cast<int>(n));
            }
    // Callers depend on this order: GetNextFreePredsetNumber takes the last number as the highest,
    // and positions count upwards from the lowest.
    std::sort(numbers.begin(), numbers.end());
    return numbers;
}

int NCProject::GetNumPredsets()
{
    if (miNumPredsets == -1) {
        const int n = static_cast<int>(StoredPredSetNumbers().size());
        // An old-style set counts as one, and is asked for only when no numbered stream exists.
        // That request goes through Engine(), so it throws in a project without an engine.
        miNumPredsets = n > 0 ? n : (GetOldPredSet() ? 1 : 0);
    }
    return miNumPredsets;
}

int NCProject::GetNextFreePredsetNumber() const
{
    const std::vector<int> numbers = StoredPredSetNumbers();
    // Gaps are not filled: with sets 1, 2 and 5 stored, the next number is 6.
    return numbers.empty() ? 1 : numbers.back() + 1;
}

int NCProject::GetPredictionsetNumber(int iPosition)
{
    // Positions are 1-based in ascending order of number: with sets 2, 5 and 7, position 2 gives 5
    // and position 4 gives -1.
    const std::vector<int> numbers = StoredPredSetNumbers();
    if (iPosition < 1 || iPosition > static_cast<int>(numbers.size()))
        return -1;
    return numbers[static_cast<size_t>(iPosition - 1)];
}

int NCProject::GetPredictionsetNumber(const std::string& strName)
{
    const int n = GetNumPredsets();
    for (int i = 1; i <= n; ++i) {
        const int iNumber = GetPredictionsetNumber(i);
        // A counted old-style set has no numbered stream, so its position gives -1 and is passed
        // over, as is number 0. Among equal names the lowest number wins.
        if (iNumber >= 1 && GetPredSetName(iNumber) == strName)
            return iNumber;
    }
    return -1;
}

std::string NCProject::GetPredSetName(int iNumber)
{
    return Engine().GetPredSetName(*this, iNumber);
}

std::shared_ptr<NCPredSet> NCProject::GetOldPredSet() const
{
    return Engine().GetOldPredSet(*this);
}

std::shared_ptr<PredictionDataSource> NCProject::GetPredSetManipulator(bool bCopy, int iNumber)
{
    return Engine().GetPredSetManipulator(*this, bCopy, iNumber);
}

std::shared_ptr<NCPredsetInfo> NCProject::GetModelPredSet(int iModel)
{
    return Engine().GetModelPredSet(*this, iModel);
}

void NCProject::SavePredSet(std::shared_ptr<const PredictionDataSource> pSet, int iNumber, bool bWrite, bool bNotify)
{
    Engine().SavePredSet(*this, std::move(pSet), iNumber, bWrite, bNotify);
}

void NCProject::SetActivePredictionset(int iNumber, bool bNotify)
{
    Engine().SetActivePredictionset(*this, iNumber, bNotify);
}

std::shared_ptr<PredictionDataSource> NCProject::SetDatasetAsPredSet(int iDataSet, int iNumber)
{
    return Engine().SetDatasetAsPredSet(*this, iDataSet, iNumber);
}

void NCProject::DeletePredictionset(int iNumber)
{
    if (iNumber < 1)
        return;
    mpDataSource->DeleteSource(GetStreamName(kPredSetStream, static_cast<unsigned int>(iNumber)));
    // Forgotten rather than lowered by one, so the next GetNumPredsets counts the streams that are
    // really left.
    miNumPredsets = -1;
    // The held set is dropped whichever number was deleted.
    mpActivePredSet.reset();
    // Raised last, so that listeners who query the project find the set gone and the count reset.
    NCSignals::RaisePredsetChanged(*this, true, iNumber);
}

void NCProject::PurgePredSets(const std::vector<unsigned int>& sortedUsedObs)
{
    // Called directly instead of through Engine(), which would throw; without an engine this does
    // nothing.
    if (mServices.mpPredictionEngine)
        mServices.mpPredictionEngine->PurgePredSets(*this, sortedUsedObs);
}

void NCProject::ReleaseHeldPredSetSharingRows(const NCDataSet& dataset)
{
    if (mpActivePredSet && mServices.mpPredictionEngine)
        mServices.mpPredictionEngine->ReleaseHeldPredSetSharingRows(*this, dataset);
}
