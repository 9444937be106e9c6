#include "nc/dataset/FullCompoundDataset.h"

#include <algorithm>
#include <iterator>
#include <map>

#include "nc/dataset/DatasetMerge.h"
#include "nc/dataset/dataset.h"
#include "nc/util/NCError.h"
#include "utl/DvStdString.h"
#include "utl/Exception.h"
#include "utl/Precondition.h"

namespace
{
NCError NoSuchDataset(int n)
{
    return NCError(ExceptionMessage("{1} is a number", "Dataset {1} does not exist.") % n);
}

// The project's summary of dataset n, or the dataset itself when the project
// keeps no summary of it.
std::shared_ptr<const NCDataContainerBase> Summary(const DatasetProjectServices& project, int n)
{
    if (auto pInfo = project.GetDataSetInfo(n); pInfo && pInfo->GetNumber() == n)
        return pInfo;
    if (auto pDataSet = project.GetDataSet(n))
        return pDataSet;
    throw NoSuchDataset(n);
}

// (unique identifier, 1-based position), ascending.
template <class GetID>
std::vector<std::pair<unsigned int, int>> SortedIDs(int n, GetID id)
{
    std::vector<std::pair<unsigned int, int>> v;
    v.reserve(static_cast<size_t>(n));
    for (int i = 1; i <= n; ++i)
        v.emplace_back(id(i), i);
    std::sort(v.begin(), v.end());
    return v;
}

unsigned int UniqueID(const ObservationInfo* p)
{
    return p ? p->GetUniqueID() : UNIQUEID_UNKNOWN;
}
} // namespace

FullCompoundDataset::FullCompoundDataset(const std::shared_ptr<DatasetProjectServices>& project,
                                         const std::vector<int>& datasets, const std::set<int>& phaseIterations)
    : NCDataContainer(*project), mDatasets(datasets),
      mPhaseIterations(phaseIterations.empty() ? std::set<int>{-1} : phaseIterations)
{
    if (mDatasets.empty())
        throw NCError(ExceptionMessage("A compound dataset needs at least one dataset."));
    if (mPhaseIterations.count(-1) == 0)
        throw NCError(ExceptionMessage("Phase-iteration rows are not available for this compound dataset."));
    SetupDatasets(*project);
}

std::string FullCompoundDataset::GetName() const
{
    const auto pProject = GetProject();
    std::string name;
    for (size_t k = 0; k < mDatasets.size(); ++k) {
        if (k > 0)
            name += "+";
        if (pProject)
            if (const auto pInfo = pProject->GetDataSetInfo(mDatasets[k]))
                name += pInfo->GetName();
    }
    return name;
}

const std::string& FullCompoundDataset::GetVariableID(int ix, int alias) const
{
    DV_PRECONDITION(ix > 0 && ix <= mVarIDs.Size());
    const auto pProject = GetProject();
    if (!pProject || alias < 1 || alias > static_cast<int>(mUsedVarAliases.size()))
        return DvStdString::Empty();
    const VarObsInfo* pInfo = pProject->GetVariables().GetInfo(mVarIDs[ix]);
    return pInfo ? pInfo->GetUserID(mUsedVarAliases[static_cast<size_t>(alias - 1)]) : DvStdString::Empty();
}

void FullCompoundDataset::SetupDatasets(const DatasetProjectServices& project)
{
    const auto pFirst = Summary(project, mDatasets.front());
    mUsedObsAliases = pFirst->GetUsedObsAliases();
    mUsedVarAliases = pFirst->GetUsedVarAliases();
    mVarIDs = pFirst->GetVarIDs();
    mObsInfos = pFirst->GetObservationInfoVector();
    mDataType |= pFirst->GetDataType();

    std::set<std::string> batchNames;
    std::set<std::string> phaseNames;
    if (const auto pBatches = pFirst->GetBatchInfoVector()) {
        mBatchInfo = std::make_shared<BatchInfoVector>(*pBatches);
        for (const auto& b : mBatchInfo->mvecBatches)
            if (b)
                batchNames.insert(b->GetName());
    }
    if (const auto* pFirstContainer = dynamic_cast<const NCDataContainer*>(pFirst.get()))
        if (const auto pPhases = pFirstContainer->GetPhaseInfoVector()) {
            mPhaseInfo = std::make_shared<ClassInfoVector>(*pPhases);
            for (const auto& p : *mPhaseInfo)
                if (p)
                    phaseNames.insert(p->GetName());
        }
    if (mDatasets.size() < 2)
        return;

    auto sortedVars = SortedIDs(mVarIDs.Size(), [&](int i) { return mVarIDs[i]; });
    auto sortedObs = SortedIDs(mObsInfos.Size(), [&](int i) { return UniqueID(mObsInfos[i]); });
    bool bDuplicateBatch = false;
    const auto find = [](const std::vector<std::pair<unsigned int, int>>& v, unsigned int id) {
        const auto it = std::lower_bound(v.begin(), v.end(), std::make_pair(id, 0));
        return (it != v.end() && it->first == id) ? it : v.end();
    };

    for (const int n : mDatasets) {
        const auto pInfo = Summary(project, n);
        mDataType |= pInfo->GetDataType();
        mUsedVarAliases = DatasetMerge::SortedUnion(mUsedVarAliases, pInfo->GetUsedVarAliases());
        mUsedObsAliases = DatasetMerge::SortedUnion(mUsedObsAliases, pInfo->GetUsedObsAliases());

        // New observations land just before the next observation of their
        // dataset that the table already has.
        const ObservationInfoVector& rows = pInfo->GetObservationInfoVector();
        const int nBefore = mObsInfos.Size();
        std::vector<const ObservationInfo*> pending;
        for (int r = 1; r <= rows.Size(); ++r) {
            const auto it = find(sortedObs, UniqueID(rows[r]));
            if (it == sortedObs.end()) {
                pending.push_back(rows[r]);
                continue;
            }
            if (pending.empty())
                continue;
            const int at = std::min(it->second, mObsInfos.Size() + 1);
            mObsInfos.Insert(at, ObservationInfoVector(pending));
            const int nAdded = static_cast<int>(pending.size());
            for (auto& e : sortedObs)
                if (e.second >= at)
                    e.second += nAdded;
            pending.clear();
        }
        if (!pending.empty())
            mObsInfos.Insert(mObsInfos.Size() + 1, ObservationInfoVector(pending));

        const NCIntegralVector<unsigned int, 0u> vars = pInfo->GetVarIDs();
        const int nVarsBefore = mVarIDs.Size();
        for (const unsigned int id : vars)
            if (find(sortedVars, id) == sortedVars.end())
                mVarIDs.resize(mVarIDs.Size() + 1, id);
        const bool bVarsAdded = mVarIDs.Size() > nVarsBefore;
        const bool bObsAdded = mObsInfos.Size() > nBefore;
        if (bVarsAdded)
            sortedVars = SortedIDs(mVarIDs.Size(), [&](int i) { return mVarIDs[i]; });
        if (bObsAdded) {
            sortedObs = SortedIDs(mObsInfos.Size(), [&](int i) { return UniqueID(mObsInfos[i]); });
            if (const auto pBatches = pInfo->GetBatchInfoVector(); pBatches && mBatchInfo)
                for (const auto& b : pBatches->mvecBatches) {
                    if (!b)
                        continue;
                    if (batchNames.insert(b->GetName()).second)
                        mBatchInfo->mvecBatches.push_back(b->Clone());
                    else
                        bDuplicateBatch = true;
                }
        }
        const int type = pInfo->GetDataType();
        if ((bObsAdded && (type & eBatch)) || (bVarsAdded && (type & eBatchLevel)))
            if (const auto* pContainer = dynamic_cast<const NCDataContainer*>(pInfo.get()))
                if (const auto pPhases = pContainer->GetPhaseInfoVector()) {
                    if (!mPhaseInfo)
                        mPhaseInfo = std::make_shared<ClassInfoVector>();
                    for (const auto& p : *pPhases)
                        if (p && phaseNames.insert(p->GetName()).second)
                            mPhaseInfo->push_back(p->Clone());
                }
    }

    // Rows of one batch brought together, batches in list order.
    if (project.IsBatch() && mBatchInfo && bDuplicateBatch) {
        std::map<std::string, int> rank;
        for (size_t k = 0; k < mBatchInfo->mvecBatches.size(); ++k)
            if (mBatchInfo->mvecBatches[k])
                rank.emplace(mBatchInfo->mvecBatches[k]->GetName(), static_cast<int>(k));
        const int iSeries = project.GetObservations().GetRawBatchID();
        std::vector<const ObservationInfo*> infos = mObsInfos.Infos();
        std::stable_sort(infos.begin(), infos.end(), [&](const ObservationInfo* a, const ObservationInfo* b) {
            const auto ra = rank.find(a ? a->GetUserID(iSeries) : std::string());
            const auto rb = rank.find(b ? b->GetUserID(iSeries) : std::string());
            const int ka = ra == rank.end() ? static_cast<int>(rank.size()) : ra->second;
            const int kb = rb == rank.end() ? static_cast<int>(rank.size()) : rb->second;
            return ka < kb;
        });
        mObsInfos = ObservationInfoVector(std::move(infos));
    }
}

void FullCompoundDataset::AddDataFromDS(int n, const ObservationInfoVector& rows,
                                        const NCIntegralVector<unsigned int, 0u>& cols,
                                        const DatasetProjectServices& project, NCDataMatrix<float>& rData)
{
    DV_PRECONDITION(rData.SizeRows() == rows.Size() && (rows.Size() == 0 || rData.SizeColumns() == cols.Size()));
    const auto pDataSet = project.GetDataSet(n);
    if (!pDataSet)
        throw NoSuchDataset(n);
    const NCDataMatrix<float> values = pDataSet->GetData(false, nullptr);
    const NCIntegralVector<unsigned int, 0u> dsVars = pDataSet->GetVarIDs();
    const ObservationInfoVector& dsRows = pDataSet->GetObservationInfoVector();

    // For each table row the dataset row with the same observation, or -1.
    const auto sortedRows = SortedIDs(rows.Size(), [&](int i) { return UniqueID(rows[i]); });
    std::vector<int> rowMap(static_cast<size_t>(rows.Size()) + 1, -1);
    for (int k = 1; k <= dsRows.Size(); ++k) {
        const unsigned int id = UniqueID(dsRows[k]);
        const auto it = std::lower_bound(sortedRows.begin(), sortedRows.end(), std::make_pair(id, 0));
        if (it != sortedRows.end() && it->first == id)
            rowMap[static_cast<size_t>(it->second)] = k;
    }

    const int nCols = cols.Size();
    int p = 0;
    for (int j = 1; j <= dsVars.Size(); ++j) {
        const unsigned int id = dsVars[j];
        int found = -1;
        for (int c = p + 1; c <= nCols && found < 0; ++c)
            if (cols[c] == id)
                found = c;
        for (int c = 1; c <= std::min(p + 1, nCols) && found < 0; ++c)
            if (cols[c] == id)
                found = c;
        if (found < 0)
            continue;
        p = found;
        for (int r = 1; r <= rows.Size(); ++r) {
            const int k = rowMap[static_cast<size_t>(r)];
            if (k > 0)
                rData(r, found, values[k][j]);
        }
    }
}

NCDataMatrix<float> FullCompoundDataset::SetupDataMatrix() const
{
    const auto pProject = GetProject();
    if (!pProject)
        throw NCError(ExceptionMessage("The project of the compound dataset no longer exists."));
    const int nRows = SizeObservations();
    const int nCols = SizeVariables();
    const int f = mDatasets.front();
    const auto pFirst = Summary(*pProject, f);
    bool bLeads = pFirst->SizeObservations() <= nRows;
    const ObservationInfoVector& firstRows = pFirst->GetObservationInfoVector();
    for (int r = 1; bLeads && r <= firstRows.Size(); ++r)
        bLeads = UniqueID(firstRows[r]) == UniqueID(mObsInfos[r]);

    NCDataMatrix<float> data;
    if (bLeads) {
        const auto pDataSet = pProject->GetDataSet(f);
        if (!pDataSet)
            throw NoSuchDataset(f);
        data = pDataSet->GetData(false, nullptr);
        if (data.SizeRows() == 0) {
            data = NCDataMatrix<float>(nRows, nCols);
        } else {
            if (data.SizeColumns() < nCols)
                data.InsertColumns(data.SizeColumns() + 1, nCols - data.SizeColumns());
            if (data.SizeRows() < nRows)
                data.InsertRows(data.SizeRows() + 1, nRows - data.SizeRows());
        }
    } else {
        data = NCDataMatrix<float>(nRows, nCols);
        AddDataFromDS(f, mObsInfos, mVarIDs, *pProject, data);
    }
    for (const int n : mDatasets)
        if (n != f)
            AddDataFromDS(n, mObsInfos, mVarIDs, *pProject, data);
    return data;
}

NCDataMatrix<float> FullCompoundDataset::DoGetData(bool, std::shared_ptr<const DefaultCenterValues>) const
{
    if (!mpData)
        mpData = std::make_unique<NCDataMatrix<float>>(SetupDataMatrix());
    return *mpData;
}
