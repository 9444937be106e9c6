#include "nc/dataset/CompoundDataset.h"

#include <algorithm>
#include <istream>
#include <ostream>

#include <boost/uuid/random_generator.hpp>

#include "dvstream/DvStreamError.h"
#include "dvstream/GenericStreamFuncs.h"
#include "dvstream/StreamDirectory.h"
#include "nc/dataset/FullCompoundDataset.h"
#include "nc/dataset/dataset.h"
#include "nc/util/NCError.h"
#include "nc/util/NotSupportedYet.h"
#include "utl/Exception.h"
#include "utl/Precondition.h"
#include "utl/scope_exit.h"

DV_USTREAMABLE_DEFINE_DATA(CompoundDataset, 1, "NCCOMPDS");

namespace
{
boost::uuids::uuid NewID()
{
    boost::uuids::random_generator gen;
    return gen();
}

// Batch-condition data list, for a batch, a summary row (primary identifier
// "$" + batch) beside the batch's phase-iteration rows; the summary row is
// dropped when the batch has other rows.
ObservationInfoVector WithoutCoveredSummaryRows(const ObservationInfoVector& rows, const NCObservations& obs)
{
    const int iBatch = obs.GetRawBatchID();
    const auto isSummary = [&](const ObservationInfo* p) {
        return p && p->GetUserID(1) == "$" + p->GetUserID(iBatch);
    };
    std::set<std::string> covered;
    for (int r = 1; r <= rows.Size(); ++r)
        if (rows[r] && !isSummary(rows[r]))
            covered.insert(obs.GetBatchName(*rows[r]));
    std::vector<const ObservationInfo*> kept;
    kept.reserve(static_cast<size_t>(rows.Size()));
    for (int r = 1; r <= rows.Size(); ++r)
        if (!isSummary(rows[r]) || covered.count(obs.GetBatchName(*rows[r])) == 0)
            kept.push_back(rows[r]);
    return ObservationInfoVector(std::move(kept));
}
} // namespace

CompoundDataset::CompoundDataset(const std::shared_ptr<DatasetProjectServices>& project)
    : NCDataContainerBase(*project), mID(NewID()), mPhaseIterations{-5}
{
}

CompoundDataset::CompoundDataset(const std::shared_ptr<DatasetProjectServices>& project,
                                 const std::vector<int>& datasets, const std::set<int>& phaseIterations)
    : NCDataContainerBase(*project), mID(NewID()),
      mPhaseIterations(phaseIterations.empty() ? std::set<int>{-1} : phaseIterations)
{
    if (!datasets.empty())
        SetupDatasets(datasets);
}

CompoundDataset::~CompoundDataset() = default;

void CompoundDataset::SetupDatasets(const std::vector<int>& rDatasets)
{
    const auto pProject = GetProject();
    if (!pProject)
        throw NCError(ExceptionMessage("The project of the compound dataset no longer exists."));
    // The plain table checks the list (not empty, every dataset known) and
    // merges the members' rows and columns by unique identifier. It is built
    // before anything here changes, so a failure leaves this object as it was.
    auto pTable = std::make_shared<const FullCompoundDataset>(pProject, rDatasets, std::set<int>{-1});
    const FullCompoundDataset& table = *pTable;
    const NCObservations& obs = pProject->GetObservations();
    const auto pFirst = pProject->GetDataSetInfo(rDatasets.front());
    const int firstType = pFirst ? pFirst->GetDataType() : pProject->GetDataSet(rDatasets.front())->GetDataType();
    const bool bPhaseIterationSeries = obs.GetRawPhaseIterationID() > 0;
    if ((firstType & (eBatchLevel | eBatchCondition)) && bPhaseIterationSeries && mPhaseIterations.count(-1) == 0)
        ThrowNotSupportedYet("One row per batch over phase iterations in a compound dataset");

    const int dataType = mDataType | table.GetDataType();
    ObservationInfoVector rows = table.GetObservationInfoVector();
    if ((dataType & eBatchCondition) && bPhaseIterationSeries)
        rows = WithoutCoveredSummaryRows(rows, obs);

    mDatasets = rDatasets;
    mDataType = dataType;
    mVarIDs = table.GetVarIDs();
    mObsInfos = std::move(rows);
    mUsedObsAliases = table.GetUsedObsAliases();
    mUsedVarAliases = table.GetUsedVarAliases();
    if (auto pBatches = table.GetBatchInfoVector())
        mBatchInfo = std::move(pBatches);
    if (auto pPhases = table.GetPhaseInfoVector())
        mPhaseInfo = std::move(pPhases);
    mVarToDSMap.clear();
    mpTable = std::move(pTable);
}

bool CompoundDataset::SplitDataSet(int iOld, int iNew)
{
    const auto itOld = std::find(mDatasets.begin(), mDatasets.end(), iOld);
    if (itOld == mDatasets.end() || std::find(mDatasets.begin(), mDatasets.end(), iNew) != mDatasets.end())
        return false;
    std::vector<int> datasets = mDatasets;
    datasets.insert(datasets.begin() + (itOld - mDatasets.begin()) + 1, iNew);
    SetupDatasets(datasets);
    return true;
}

bool CompoundDataset::IsOnRowPerBatchForPhaseIterations() const
{
    if ((GetDataType() & (eBatchLevel | eBatchCondition)) == 0 || mPhaseIterations.count(-1) != 0)
        return false;
    const auto pProject = GetProject();
    return pProject && pProject->GetObservations().GetRawPhaseIterationID() > 0;
}

std::string CompoundDataset::GetName() const
{
    return mpTable ? mpTable->GetName() : std::string();
}

const std::string& CompoundDataset::GetVariableID(int ix, int alias) const
{
    DV_PRECONDITION(mpTable && ix > 0 && ix <= mVarIDs.Size());
    return mpTable->GetVariableID(ix, alias);
}

bool CompoundDataset::UStreamableWrite(std::ostream& os)
{
    OutputStreamDirectory dir(os, 4);
    WriteToStreamDir(mDatasets, dir, 0);
    WriteToStreamDir(mID, dir, 3);
    WriteToStreamDir(mDataType, dir, 4);
    WriteToStreamDir(mPhaseIterations, dir, 9);
    dir.Close();
    return os.good();
}

bool CompoundDataset::UStreamableRead(std::istream& is)
{
    if (!UStreamableReadBases(is))
        return false;
    if (MyStreamableData.GetUStreamVersionNumber() != 1)
        return false;
    return ReadItems(is);
}

bool CompoundDataset::ReadItems(std::istream& is)
{
    // Read into locals first: a damaged stream leaves the object as it was.
    std::vector<int> datasets;
    boost::uuids::uuid id{};
    int dataType = 0;
    std::set<int> phaseIterations;
    try {
        InputStreamDirectory dir(is);
        scope_exit close([&dir] { dir.Close(); });
        ReadFromStreamDir(datasets, dir, 0, true);
        ReadFromStreamDir(id, dir, 3, true);
        ReadFromStreamDir(dataType, dir, 4, true);
        if (!dir.GetInput(9) || !ReadFromStreamDir(phaseIterations, dir, 9, false)) {
            // Stored before the selection existed, or unreadable: the plain rows.
            phaseIterations = {-1};
            is.clear();
        }
        if (!is.good())
            return false;
        const std::set<int> previousSelection = mPhaseIterations;
        const int previousType = mDataType;
        mPhaseIterations = phaseIterations;
        mDataType = dataType;
        try {
            SetupDatasets(datasets);
        } catch (...) {
            mPhaseIterations = previousSelection;
            mDataType = previousType;
            throw;
        }
        mID = id;
    } catch (const DvStreamError&) {
        return false;
    }
    return is.good();
}
