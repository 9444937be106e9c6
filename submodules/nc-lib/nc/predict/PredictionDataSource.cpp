#include "nc/predict/PredictionDataSource.h"

#include <algorithm>
#include <map>
#include <numeric>

#include <boost/uuid/random_generator.hpp>

#include "nc/dataset/AliasAccess.h"
#include "nc/dataset/CompoundDataset.h"
#include "nc/dataset/CompoundDatasetDetail.h"
#include "nc/dataset/DataSetInfo.h"
#include "nc/dataset/LocalCenteringData.h"
#include "nc/dataset/VariableInfo.h"
#include "nc/dataset/dataset.h"
#include "nc/model/ModelProject.h"
#include "nc/spectral/SpectralModel.h"
#include "nc/util/MissingValue.h"
#include "nc/util/NCError.h"
#include "utl/DvStdString.h"
#include "utl/Precondition.h"

using NCMissing::kMisInt;

namespace
{
boost::uuids::uuid NewUUID()
{
    boost::uuids::random_generator gen;
    return gen();
}

std::vector<unsigned int> SortedUniqueIDs(const ObservationInfoVector& rows)
{
    std::vector<unsigned int> ids;
    ids.reserve(static_cast<size_t>(rows.Size()));
    for (const ObservationInfo* p : rows.Infos())
        if (p)
            ids.push_back(p->GetUniqueID());
    std::sort(ids.begin(), ids.end());
    return ids;
}

// Whether any candidate lies in the sorted list; only the candidates within
// the list's range are searched.
bool SharesAny(std::vector<unsigned int> candidates, const std::vector<unsigned int>& sortedRows);

// Whether any of the observations is among the sorted rows.
bool SharesAnyRow(const ObservationInfoVector& observations, const std::vector<unsigned int>& sortedRows)
{
    std::vector<unsigned int> candidates;
    candidates.reserve(static_cast<size_t>(observations.Size()));
    for (const ObservationInfo* p : observations.Infos())
        if (p)
            candidates.push_back(p->GetUniqueID());
    return SharesAny(std::move(candidates), sortedRows);
}

bool SharesAny(std::vector<unsigned int> candidates, const std::vector<unsigned int>& sortedRows)
{
    if (sortedRows.empty() || candidates.empty())
        return false;
    std::sort(candidates.begin(), candidates.end());
    auto first = std::lower_bound(candidates.begin(), candidates.end(), sortedRows.front());
    const auto last = std::upper_bound(first, candidates.end(), sortedRows.back());
    for (; first != last; ++first)
        if (std::binary_search(sortedRows.begin(), sortedRows.end(), *first))
            return true;
    return false;
}

// The sorted union of two ascending lists.
std::vector<int> MergeAscending(const std::vector<int>& a, const std::vector<int>& b)
{
    std::vector<int> out;
    std::set_union(a.begin(), a.end(), b.begin(), b.end(), std::back_inserter(out));
    return out;
}

// The identifiers followed by the added ones.
template <class Range>
NCIntegralVector<unsigned int, 0u> Appended(const NCIntegralVector<unsigned int, 0u>& ids, const Range& added)
{
    NCIntegralVector<unsigned int, 0u> all(ids.Size() + static_cast<int>(std::size(added)));
    int c = 0;
    for (const unsigned int id : ids)
        all(++c) = id;
    for (const unsigned int id : added)
        all(++c) = id;
    return all;
}

[[noreturn]] void ThrowUnknownVariable(unsigned int uID)
{
    throw NCError(ExceptionMessage("The variable {1} of the prediction data is not known to the project.") % uID,
                  NCError::Level4);
}

void CheckRow(int iRow, int nRows)
{
    if (iRow < 1 || iRow > nRows)
        throw NCError(ExceptionMessage("The row {1} is outside the {2} rows of the prediction data.") % iRow % nRows);
}

} // namespace

DV_USTREAMABLE_DEFINE_RECORD(PredictionDataSource, 1, 1, "NCPREDICTIONDS");

// ---- construction ---------------------------------------------------------------------------

PredictionDataSource::PredictionDataSource(const std::shared_ptr<ModelProject>& pProject)
    : PredictionData(*pProject), mwpProject(pProject), mUUID(NewUUID())
{}

PredictionDataSource::PredictionDataSource(const std::string& strName, const std::shared_ptr<ModelProject>& pProject,
                                           ObservationInfoVector rows, OwnedInfos owned)
    : PredictionData(*pProject),
      mwpProject(pProject),
      mObservationInfos(std::move(rows)),
      mpOwnedObservationInfos(owned.empty() ? nullptr : std::make_shared<const OwnedInfos>(std::move(owned))),
      mUUID(NewUUID()),
      msName(strName)
{}

PredictionDataSource::PredictionDataSource(const std::string& strName, const std::shared_ptr<ModelProject>& pProject,
                                           const NCDataMatrix<float>& values,
                                           const NCIntegralVector<unsigned int, 0u>& varIDs, ObservationInfoVector rows,
                                           const std::vector<int>& usedObsAliases,
                                           const std::vector<int>& usedVarAliases)
    : PredictionData(*pProject),
      mwpProject(pProject),
      mObservationInfos(std::move(rows)),
      mVarIDs(varIDs),
      mpData(std::make_shared<NCDataMatrix<float>>(values)),
      mUUID(NewUUID()),
      mbNeedsSetup(false),
      miDataType(pProject->IsBatch() ? eBatch : eRegular),
      msName(strName),
      mUsedObsAliases(usedObsAliases),
      mUsedVarAliases(usedVarAliases)
{
    DV_PRECONDITION_MSG(values.SizeRows() == mObservationInfos.Size() && values.SizeColumns() == varIDs.Size(),
                        "values.SizeRows() == rows.Size() && values.SizeColumns() == varIDs.Size()");
}

PredictionDataSource::PredictionDataSource(const PredictionDataSource& other)
    : UStreamBase(),
      PredictionData(*other.LockProject()),
      mwpProject(other.mwpProject),
      mObservationInfos(other.mObservationInfos),
      mpOwnedObservationInfos(other.mpOwnedObservationInfos),
      mVarIDs(other.mVarIDs),
      mpData(other.mpData ? std::make_shared<NCDataMatrix<float>>(*other.mpData) : nullptr),
      mpBatchInfos(other.mpBatchInfos ? std::make_shared<const BatchInfoVector>(*other.mpBatchInfos) : nullptr),
      mUUID(other.mUUID),
      mUsedDatasets(other.mUsedDatasets),
      mbNeedsSetup(other.mbNeedsSetup),
      miDataType(other.miDataType),
      msName(other.msName),
      mbModified(other.mbModified),
      mUsedObsAliases(other.mUsedObsAliases),
      mUsedVarAliases(other.mUsedVarAliases),
      miNumber(other.miNumber),
      miWhatIfStartRow(other.miWhatIfStartRow),
      mPhaseIterations(other.mPhaseIterations)
{}

PredictionDataSource::~PredictionDataSource() = default;

std::shared_ptr<ModelProject> PredictionDataSource::LockProject() const
{
    auto pProject = mwpProject.lock();
    if (!pProject)
        throw NCError(ExceptionMessage("The project of the prediction data is no longer open."));
    return pProject;
}

// ---- answers after set-up ---------------------------------------------------------------------

void PredictionDataSource::SetupIfNeeded() const
{
    if (mbNeedsSetup)
        SetupData();
}

void PredictionDataSource::Update() const
{
    SetupData();
}

int PredictionDataSource::GetDataType() const
{
    SetupIfNeeded();
    return miDataType;
}

NCIntegralVector<unsigned int, 0u> PredictionDataSource::GetVarIDs() const
{
    SetupIfNeeded();
    return mVarIDs;
}

int PredictionDataSource::SizeVariables() const
{
    SetupIfNeeded();
    return mVarIDs.Size();
}

const std::vector<int>& PredictionDataSource::GetUsedObsAliases() const
{
    SetupIfNeeded();
    return mUsedObsAliases;
}

const std::vector<int>& PredictionDataSource::GetUsedVarAliases() const
{
    SetupIfNeeded();
    return mUsedVarAliases;
}

const std::vector<int>& PredictionDataSource::GetUsedDatasets() const
{
    SetupIfNeeded();
    return mUsedDatasets;
}

unsigned int PredictionDataSource::GetVarID(int ix) const
{
    SetupIfNeeded();
    DV_PRECONDITION_MSG(ix > 0 && ix <= mVarIDs.Size(), "ix > 0 && ix <= miNumValues");
    return mVarIDs[ix];
}

const ObservationInfo* PredictionDataSource::GetObservationInfo(int ix) const
{
    DV_PRECONDITION_MSG(ix > 0 && ix <= mObservationInfos.Size(),
                        "iPos > 0 && iPos <= static_cast<int>(mvecVarObsInfos.size())");
    return mObservationInfos[ix];
}

const VariableInfo* PredictionDataSource::GetVariableInfo(int ix) const
{
    const unsigned int uID = GetVarID(ix);
    return LockProject()->GetVariables().GetVariableInfo(uID);
}

const std::string& PredictionDataSource::GetObservationID(int ix, int alias) const
{
    const auto pProject = LockProject();
    const ObservationInfo* pInfo = GetObservationInfo(ix);
    if (!pInfo)
        throw NCError(ExceptionMessage("An observation ID could not be found."), NCError::Level4);
    const std::vector<int>& aliases = GetUsedObsAliases();
    if (alias < 1 || alias > static_cast<int>(aliases.size()))
        return DvStdString::Empty();
    return pInfo->GetUserID(aliases[static_cast<size_t>(alias - 1)]);
}

const std::string& PredictionDataSource::GetVariableID(int ix, int alias) const
{
    const auto pProject = LockProject();
    const unsigned int uID = GetVarID(ix);
    const VariableInfo* pInfo = pProject->GetVariables().GetVariableInfo(uID);
    if (!pInfo)
        ThrowUnknownVariable(uID);
    if (alias < 1 || alias > static_cast<int>(mUsedVarAliases.size()))
        return DvStdString::Empty();
    return pInfo->GetUserID(mUsedVarAliases[static_cast<size_t>(alias - 1)]);
}

std::string PredictionDataSource::GetStrValue(int row, int col) const
{
    const auto pProject = LockProject();
    const unsigned int uID = GetVarID(col);
    const VariableInfo* pInfo = pProject->GetVariables().GetVariableInfo(uID);
    if (!pInfo)
        ThrowUnknownVariable(uID);
    const NCDataMatrix<float>& values = CachedValues();
    DV_PRECONDITION_MSG(row > 0 && row <= values.SizeRows(), "iRow > 0 && iRow <= miNumRows");
    return pInfo->Decode(values[row][col]);
}

// ---- set-up ------------------------------------------------------------------------------------

bool PredictionDataSource::IsWaveletTimeSeriesOutput(const ModelProject& project, const NCDataContainerBase& info)
{
    const auto* pSummary = dynamic_cast<const NCDataSetInfo*>(&info);
    if (!pSummary)
        return false;
    const auto pFilter = project.GetTimeSeriesFilter(pSummary->GetSourceID());
    return pFilter &&
           (pFilter->GetFilterType() == SpectralModel::eWCTS || pFilter->GetFilterType() == SpectralModel::eWDTS);
}

void PredictionDataSource::SetupData() const
{
    const auto pProject = LockProject();
    const NCObservations& observations = pProject->GetObservations();
    const std::vector<unsigned int> rowIDs = SortedUniqueIDs(mObservationInfos);

    mUsedObsAliases.clear();
    mUsedVarAliases.clear();
    const int nDataSets = pProject->GetNumDataSets();
    if ((miDataType & eBatchLevel) == 0)
        miDataType = pProject->IsBatch() ? eBatch : eRegular;
    mUsedDatasets.clear();

    const bool bBatchLevelData = (miDataType & (eBatchLevel | eBatchCondition)) != 0;
    const bool bChosenIterations = mPhaseIterations.count(kUseAllRows) == 0;
    const bool bHasIterationSeries = observations.GetRawPhaseIterationID() > 0;
    const int iBatchSeries = observations.GetRawBatchID();

    std::vector<std::shared_ptr<const NCDataContainerBase>> used;
    for (int i = 1; i <= nDataSets; ++i) {
        const int d = pProject->GetDataSetNumber(i);
        const auto pInfo = pProject->GetDataSetInfo(d);
        DV_PRECONDITION_MSG(pInfo, "false");
        const int t = pInfo->GetDataType();
        // Of the filtered datasets only the wavelet time-series outputs take part.
        if ((t & eSpectral) && !IsWaveletTimeSeriesOutput(*pProject, *pInfo))
            continue;
        if (bBatchLevelData) {
            if ((t & eBatchCondition) == 0)
                continue;
        } else if (t & (eHierarchical | ePLSDA | eBatchLevel | eBatchCondition | eDynamicLag)) {
            continue;
        }
        const ObservationInfoVector& dsRows = pInfo->GetObservationInfoVector();
        if ((t & eWhatIf) && dsRows.Size() > 0) {
            miWhatIfStartRow = -1;
            const ObservationInfo* pFirst = dsRows[1];
            for (int r = 1; pFirst && r <= mObservationInfos.Size(); ++r)
                if (mObservationInfos[r] && mObservationInfos[r]->GetUniqueID() == pFirst->GetUniqueID()) {
                    miWhatIfStartRow = r;
                    break;
                }
        }

        bool bUsed = false;
        if (bChosenIterations && bBatchLevelData && bHasIterationSeries) {
            // The rows stand for batches: the dataset's runs of phase
            // iterations are compared by their batch-level observations.
            ObservationInfoVector batchRows;
            CompoundDataset::GetPhaseIterationBLObservationInfos(batchRows, *pInfo);
            bUsed = SharesAnyRow(batchRows, rowIDs);
        } else if ((t & eBatchCondition) && bHasIterationSeries && dsRows.Size() > 0 && dsRows[1] &&
                   dsRows[1]->GetUserID(1) ==
                       '$' + (iBatchSeries > 0 ? dsRows[1]->GetUserID(iBatchSeries) : std::string())) {
            // Batch conditions named by batch: used when a row's batch is among them.
            std::set<std::string> batches;
            for (const ObservationInfo* p : dsRows.Infos()) {
                if (!p)
                    continue;
                const std::string strBatch = iBatchSeries > 0 ? p->GetUserID(iBatchSeries) : std::string();
                if (p->GetUserID(1) == '$' + strBatch)
                    batches.insert(strBatch);
            }
            for (const ObservationInfo* p : mObservationInfos.Infos())
                if (p && batches.count(iBatchSeries > 0 ? p->GetUserID(iBatchSeries) : std::string())) {
                    bUsed = true;
                    break;
                }
        } else {
            bUsed = SharesAnyRow(dsRows, rowIDs);
        }
        if (bUsed && std::find(mUsedDatasets.begin(), mUsedDatasets.end(), d) == mUsedDatasets.end()) {
            mUsedDatasets.push_back(d);
            used.push_back(pInfo);
        }
    }

    if (!used.empty()) {
        const auto& pFirst = used.front();
        mVarIDs = pFirst->GetVarIDs();
        miDataType |= pFirst->GetDataType();
        mUsedObsAliases = pFirst->GetUsedObsAliases();
        mUsedVarAliases = pFirst->GetUsedVarAliases();
        if (used.size() > 1) {
            std::vector<unsigned int> sorted(mVarIDs.begin(), mVarIDs.end());
            std::sort(sorted.begin(), sorted.end());
            std::vector<unsigned int> added;
            for (size_t k = 1; k < used.size(); ++k) {
                const auto& pInfo = used[k];
                mUsedObsAliases = MergeAscending(mUsedObsAliases, pInfo->GetUsedObsAliases());
                mUsedVarAliases = MergeAscending(mUsedVarAliases, pInfo->GetUsedVarAliases());
                miDataType |= pInfo->GetDataType();
                const size_t before = added.size();
                for (const unsigned int id : pInfo->GetVarIDs())
                    if (!std::binary_search(sorted.begin(), sorted.end(), id) &&
                        std::find(added.begin() + static_cast<std::ptrdiff_t>(before), added.end(), id) == added.end())
                        added.push_back(id);
                if (added.size() > before) {
                    sorted.insert(sorted.end(), added.begin() + static_cast<std::ptrdiff_t>(before), added.end());
                    std::sort(sorted.begin(), sorted.end());
                }
            }
            if (!added.empty())
                mVarIDs = Appended(mVarIDs, added);
        }
    }

    if (bChosenIterations && bBatchLevelData && bHasIterationSeries) {
        // Phase-iteration conditions become one column per chosen iteration.
        std::vector<unsigned int> expanded;
        expanded.reserve(static_cast<size_t>(mVarIDs.Size()));
        for (const unsigned int id : mVarIDs) {
            const VariableInfo* pVar = pProject->GetVariables().GetVariableInfo(id);
            if (!pVar)
                ThrowUnknownVariable(id);
            if (pVar->GetVariableType() != VariableInfo::PHASE_ITERATION_CONDITION) {
                expanded.push_back(id);
                continue;
            }
            NCIntegralVector<unsigned int, 0u> perIteration;
            CompoundDataset::GetPhaseIterationBLVarIDs(perIteration, *pProject,
                                                       NCIntegralVector<unsigned int, 0u>(1, id), mObservationInfos,
                                                       mPhaseIterations, false);
            expanded.insert(expanded.end(), perIteration.begin(), perIteration.end());
        }
        NCIntegralVector<unsigned int, 0u> ids(static_cast<int>(expanded.size()));
        for (size_t k = 0; k < expanded.size(); ++k)
            ids(static_cast<int>(k) + 1) = expanded[k];
        mVarIDs = ids;
    }
    mbNeedsSetup = false;
}

// ---- values --------------------------------------------------------------------------------------

const NCDataMatrix<float>& PredictionDataSource::CachedValues() const
{
    SetupIfNeeded();
    if (mpData)
        return *mpData;
    const auto pProject = LockProject();
    auto pValues = std::make_shared<NCDataMatrix<float>>(mObservationInfos.Size(), mVarIDs.Size());
    if (!mUsedDatasets.empty() && pValues->SizeRows() > 0 && pValues->SizeColumns() > 0) {
        // Rows may repeat (Reduce); every repeat receives the value.
        std::multimap<unsigned int, int> rowsByID;
        for (int r = 1; r <= mObservationInfos.Size(); ++r)
            if (mObservationInfos[r])
                rowsByID.emplace(mObservationInfos[r]->GetUniqueID(), r);
        std::map<unsigned int, int> columnsByID;
        for (int c = 1; c <= mVarIDs.Size(); ++c)
            columnsByID.emplace(mVarIDs[c], c);
        const bool bByIteration = mPhaseIterations.count(kUseAllRows) == 0 &&
                                  (miDataType & (eBatchLevel | eBatchCondition)) != 0 &&
                                  pProject->GetObservations().GetRawPhaseIterationID() > 0;
        for (const int d : mUsedDatasets) {
            const auto pDataSet = pProject->GetDataSet(d);
            if (!pDataSet)
                throw CompoundDetail::NoSuchDataset(d);
            if (bByIteration && (pDataSet->GetDataType() & (eBatchLevel | eBatchCondition)) != 0) {
                // One row per batch: each cell from the batch's run of the
                // column's iteration, or the batch's average.
                CompoundDataset::AddDataFromDS(d, mObservationInfos, mVarIDs, *pProject, *pValues, mPhaseIterations);
                continue;
            }
            const NCDataMatrix<float> dsValues = pDataSet->GetData(false, nullptr);
            const NCIntegralVector<unsigned int, 0u> dsVarIDs = pDataSet->GetVarIDs();
            const ObservationInfoVector& dsRows = pDataSet->GetObservationInfoVector();
            std::vector<std::pair<int, int>> columnMap; // dataset column -> own column
            for (int c = 1; c <= dsVarIDs.Size() && c <= dsValues.SizeColumns(); ++c) {
                const auto it = columnsByID.find(dsVarIDs[c]);
                if (it != columnsByID.end())
                    columnMap.emplace_back(c, it->second);
            }
            std::vector<bool> held(static_cast<size_t>(mObservationInfos.Size()) + 1, false);
            for (int r = 1; r <= dsRows.Size() && r <= dsValues.SizeRows(); ++r) {
                if (!dsRows[r])
                    continue;
                const auto range = rowsByID.equal_range(dsRows[r]->GetUniqueID());
                for (auto it = range.first; it != range.second; ++it) {
                    held[static_cast<size_t>(it->second)] = true;
                    const auto& source = dsValues[r];
                    // A later dataset overwrites every cell it holds, a
                    // missing value too, as the model's own data is assembled.
                    for (const auto& [from, to] : columnMap)
                        (*pValues)(it->second, to, source[from]);
                }
            }
            FillFromBatchSummaryRows(*pProject, *pDataSet, dsValues, dsVarIDs, columnMap, held, *pValues);
        }
    }
    mpData = std::move(pValues);
    return *mpData;
}

void PredictionDataSource::FillFromBatchSummaryRows(const ModelProject& project, const NCDataContainerBase& dataset,
                                                    const NCDataMatrix<float>& dsValues,
                                                    const NCIntegralVector<unsigned int, 0u>& dsVarIDs,
                                                    const std::vector<std::pair<int, int>>& columnMap,
                                                    const std::vector<bool>& held, NCDataMatrix<float>& rValues) const
{
    const NCObservations& observations = project.GetObservations();
    const std::map<std::string, int> summaryRows = CompoundDataset::BatchSummaryRows(observations, dataset);
    if (summaryRows.empty())
        return;
    for (int r = 1; r <= mObservationInfos.Size(); ++r) {
        const ObservationInfo* pRow = mObservationInfos[r];
        if (!pRow || held[static_cast<size_t>(r)])
            continue;
        const auto it = summaryRows.find(observations.GetBatchName(*pRow));
        if (it == summaryRows.end() || it->second > dsValues.SizeRows())
            continue;
        for (const auto& [from, to] : columnMap) {
            const VariableInfo* pVar = project.GetVariables().GetVariableInfo(dsVarIDs[from]);
            if (pVar)
                rValues(r, to, CompoundDataset::BatchSummaryValue(project, *pVar, *pRow, dsValues[it->second][from]));
        }
    }
}

NCDataMatrix<float> PredictionDataSource::DoGetData(bool bLocalCentering,
                                                    std::shared_ptr<const DefaultCenterValues> pDefaults) const
{
    const NCDataMatrix<float>& values = CachedValues();
    if (bLocalCentering) {
        const auto pCentering = GetLocalCentering();
        if (pCentering && !pCentering->IsEmpty()) {
            NCDataMatrix<float> centred(values);
            pCentering->Subtract(centred, mObservationInfos, mVarIDs, *LockProject(), std::move(pDefaults));
            return centred;
        }
    }
    return values;
}

std::shared_ptr<const LocalCenteringData> PredictionDataSource::GetLocalCentering() const
{
    return LockProject()->GetLocalCenteringData();
}

// ---- column edits ----------------------------------------------------------------------------------

void PredictionDataSource::SetColumn(int iPosition, const NCDataVector<float>& values)
{
    const NCDataMatrix<float>& cached = CachedValues();
    if (iPosition < 1 || iPosition > cached.SizeColumns() || values.Size() != cached.SizeRows())
        throw Exception(ExceptionMessage("{1}") % "SetColumn out of range");
    NCDataMatrix<float>& rData = *mpData;
    for (int r = 1; r <= values.Size(); ++r)
        rData(r, iPosition, values[r]);
}

void PredictionDataSource::AppendColumns(const NCDataMatrix<float>& columns,
                                         const NCIntegralVector<unsigned int, 0u>& varIDs)
{
    CachedValues();
    std::vector<unsigned int> sorted(mVarIDs.begin(), mVarIDs.end());
    std::sort(sorted.begin(), sorted.end());
    for (const unsigned int id : varIDs)
        DV_PRECONDITION_MSG(!std::binary_search(sorted.begin(), sorted.end(), id),
                            "!HasDuplicates(mVarIDs, rNewVarIDs)");
    DV_PRECONDITION_MSG(columns.SizeColumns() == varIDs.Size(), "rColumns.SizeColumns() == rVarIDs.size()");
    NCDataMatrix<float>& rData = *mpData;
    if (columns.SizeColumns() > 0) {
        if (rData.SizeRows() == 0 && rData.SizeColumns() == 0)
            rData.SetSize(columns.SizeRows(), 0);
        DV_PRECONDITION_MSG(rData.SizeRows() == columns.SizeRows(), "SizeRows() == rMatrix.SizeRows()");
        rData.ConcatColumns(columns);
    }
    mVarIDs = Appended(mVarIDs, std::vector<unsigned int>(varIDs.begin(), varIDs.end()));
}

// ---- row edits ----------------------------------------------------------------------------------------

void PredictionDataSource::Clear()
{
    mObservationInfos.clear();
    mVarIDs = NCIntegralVector<unsigned int, 0u>();
    mpData.reset();
    mpBatchInfos.reset();
    mUsedDatasets.clear();
    mbNeedsSetup = true;
    mbModified = true;
}

ObservationInfoVector PredictionDataSource::TakeRowsAndClear()
{
    ObservationInfoVector rows = std::move(mObservationInfos);
    Clear();
    return rows;
}

void PredictionDataSource::SetTitle(const char* szTitle)
{
    msName = szTitle ? szTitle : "";
    mbModified = true;
}

void PredictionDataSource::SetObservationInfos(const ObservationInfoVector& rows, const NCDataContainerBase* pSource)
{
    // Checked before the rows go: a refused list leaves them as they were.
    CheckAppendedRows(rows, pSource);
    Clear();
    AppendObservationInfos(rows, pSource);
}

bool PredictionDataSource::CheckAppendedRows(const ObservationInfoVector& rows,
                                             const NCDataContainerBase* pSource) const
{
    const bool bWholeBatches = pSource && LockProject()->GetObservations().GetRawBatchID() > 0 &&
                               (pSource->GetDataType() & (eBatchLevel | eBatch | eBatchCondition)) != 0;
    if (!bWholeBatches)
        for (const ObservationInfo* p : rows.Infos())
            if (!p)
                throw NCError(ExceptionMessage("An observation of the prediction data is missing."));
    return bWholeBatches;
}

void PredictionDataSource::AppendObservationInfos(const ObservationInfoVector& rows, const NCDataContainerBase* pSource)
{
    const auto pProject = LockProject();
    const NCObservations& observations = pProject->GetObservations();
    const bool bWholeBatches = CheckAppendedRows(rows, pSource);
    ObservationInfoVector kept = TakeRowsAndClear();
    if (bWholeBatches) {
        std::set<std::string> batches;
        for (const ObservationInfo* p : rows.Infos())
            if (p)
                batches.insert(observations.GetBatchName(*p));
        mObservationInfos = std::move(kept);
        AddBatches(batches);
        mbModified = true;
        return;
    }
    if (kept.empty()) {
        kept = rows;
    } else {
        const std::vector<unsigned int> present = SortedUniqueIDs(kept);
        for (const ObservationInfo* p : rows.Infos())
            if (!std::binary_search(present.begin(), present.end(), p->GetUniqueID()))
                kept.push_back(p);
    }
    mObservationInfos = std::move(kept);
    mbModified = true;
}

void PredictionDataSource::InsertObservation(const ObservationInfo* pInfo, int iPos)
{
    if (!pInfo)
        throw NCError(ExceptionMessage("An observation of the prediction data is missing."));
    ObservationInfoVector rows = TakeRowsAndClear();
    rows.Insert(iPos, ObservationInfoVector(std::vector<const ObservationInfo*>{pInfo}));
    mObservationInfos = std::move(rows);
    mbModified = true;
}

void PredictionDataSource::RemoveObservation(int iRow)
{
    CheckRow(iRow, mObservationInfos.Size());
    ObservationInfoVector rows = TakeRowsAndClear();
    rows.Remove(iRow);
    mObservationInfos = std::move(rows);
}

void PredictionDataSource::RemoveObservations(const ObservationInfoVector& infos)
{
    ObservationInfoVector rows = TakeRowsAndClear();
    const std::vector<unsigned int> gone = SortedUniqueIDs(infos);
    std::vector<const ObservationInfo*> kept;
    kept.reserve(rows.mvecVarObsInfos.size());
    for (const ObservationInfo* p : rows.Infos())
        if (!p || !std::binary_search(gone.begin(), gone.end(), p->GetUniqueID()))
            kept.push_back(p);
    mObservationInfos = ObservationInfoVector(std::move(kept));
}

PredictionDataSource& PredictionDataSource::Reduce(const NCIntegralVector<int, kMisInt>& positions)
{
    for (const int p : positions)
        CheckRow(p, mObservationInfos.Size());
    mObservationInfos.Reduce(positions.begin(), positions.end());
    if (mpData)
        mpData->ReduceRows(positions.begin(), positions.end());
    mpBatchInfos.reset();
    mbModified = true;
    return *this;
}

NCIntegralVector<int, kMisInt> PredictionDataSource::Sort(int iWhichVec, bool bByID, bool bDescending)
{
    const auto pProject = LockProject();
    const NCObservations& observations = pProject->GetObservations();
    if (pProject->IsBatch()) {
        const int iBatchID = observations.GetBatchID(GetUsedObsAliases());
        DV_PRECONDITION_MSG(bByID == true && iWhichVec == iBatchID, "bByID == true && WhichVec == iBatchID");
    }
    const int nRows = mObservationInfos.Size();
    NCIntegralVector<int, kMisInt> order(nRows);
    mbModified = true;
    if (bByID) {
        const std::vector<int>& aliases = GetUsedObsAliases();
        if (iWhichVec < 1 || iWhichVec > static_cast<int>(aliases.size()))
            return {};
        const AliasAccess access(observations, aliases);
        std::vector<std::pair<std::string, int>> keyed;
        keyed.reserve(static_cast<size_t>(nRows));
        for (int k = 1; k <= nRows; ++k)
            keyed.emplace_back(mObservationInfos[k] ? access.GetAlias(iWhichVec, *mObservationInfos[k]) : std::string(),
                               k);
        const std::locale loc;
        std::stable_sort(keyed.begin(), keyed.end(), [&](const auto& a, const auto& b) {
            const int cmp = DvStdString::CompareNumberNoCase(a.first, b.first, loc);
            return bDescending ? cmp > 0 : cmp < 0;
        });
        for (int j = 1; j <= nRows; ++j)
            order(j) = keyed[static_cast<size_t>(j - 1)].second;
    } else {
        const NCDataMatrix<float> values = DoGetData(false, nullptr);
        if (iWhichVec < 1 || iWhichVec > values.SizeColumns())
            return {};
        NCDataVector<float> column = values.GetColumn(iWhichVec);
        if (nRows >= 2)
            order = column.Sort(nullptr, bDescending, false);
        else if (nRows == 1)
            order(1) = 1;
    }
    Reduce(order);
    return order;
}
