/*
 * Adds a value matrix to a shared CompoundDataset, which keeps the member list, rows and variable
 * IDs and answers the descriptive queries. The matrix is assembled from the member datasets on
 * first use, kept in mpData without local centring, and handed out as copies. Columns of datasets
 * made for one model only can be appended or removed later; these calls must keep the member list,
 * variable IDs, data type, variable map and matrix in step. Pointers to such datasets are held
 * from construction on. The project is looked up anew through LiveProject for each operation that
 * needs it.
 */
#include "nc/dataset/FullCompoundDataset.h"

#include <algorithm>
#include <map>
#include <set>

#include "nc/dataset/CompoundDataset.h"
#include "nc/dataset/CompoundDatasetDetail.h"
#include "nc/dataset/DatasetText.h"
#include "nc/dataset/LocalCenteringData.h"
#include "nc/dataset/VariableInfo.h"
#include "nc/dataset/dataset.h"
#include "nc/util/MissingValue.h"
#include "nc/util/NCError.h"
#include "utl/Exception.h"
#include "utl/Locales.h"
#include "utl/Precondition.h"

using NCMissing::kMisInt;

using namespace CompoundDetail;

namespace
{
// Duplicate IDs collapse into one entry, and the order of the columns is lost.
std::set<unsigned int> IDSet(const NCIntegralVector<unsigned int, 0u>& ids)
{
    return std::set<unsigned int>(ids.begin(), ids.end());
}

std::set<unsigned int> IDSet(const ObservationInfoVector& rows)
{
    std::set<unsigned int> s;
    // Row vectors count from 1, as do the variable IDs and the matrices used here.
    for (int r = 1; r <= rows.Size(); ++r)
        s.insert(UniqueID(rows[r]));
    return s;
}

// Walks the smaller set and looks up in the larger one; an empty set intersects nothing.
bool Intersect(const std::set<unsigned int>& a, const std::set<unsigned int>& b)
{
    const auto& small = a.size() < b.size() ? a : b;
    const auto& large = a.size() < b.size() ? b : a;
    return std::any_of(small.begin(), small.end(), [&](unsigned int id) { return large.count(id) != 0; });
}
} // namespace

// The base is initialized before the member, so pCompound is still filled when LiveProject reads
// it and is moved from only afterwards.
FullCompoundDataset::FullCompoundDataset(std::shared_ptr<CompoundDataset> pCompound)
    : NCDataContainer(*LiveProject(*pCompound)), mpCompoundDataset(std::move(pCompound))
{
    HoldDatasetsForOneModel();
}

// Builds a compound dataset of its own from the dataset numbers instead of sharing an existing
// one.
FullCompoundDataset::FullCompoundDataset(const std::shared_ptr<DatasetProjectServices>& project,
                                         const std::vector<int>& datasets, const std::set<int>& phaseIterations)
    : NCDataContainer(*project),
      mpCompoundDataset(std::make_shared<CompoundDataset>(project, datasets, phaseIterations))
{
    HoldDatasetsForOneModel();
}

FullCompoundDataset::~FullCompoundDataset() = default;

// Gives the members whose type carries the one-model flag, in list order. Numbers the project does
// not know are skipped.
std::vector<int> FullCompoundDataset::MembersForOneModel() const
{
    const auto pProject = LiveProject(*this);
    std::vector<int> members;
    for (const int n : mpCompoundDataset->mDatasets)
        if (const auto pInfo = pProject->GetDataSetInfo(n); pInfo && (pInfo->GetDataType() & eForOneModelOnly))
            members.push_back(n);
    return members;
}

// The pointers stay in the map until RemoveModelSpecificColumns erases the entry or the container
// goes. A dataset the project cannot supply gets no entry and raises no error here.
void FullCompoundDataset::HoldDatasetsForOneModel()
{
    const auto pProject = LiveProject(*this);
    for (const int n : MembersForOneModel())
        if (auto pDataSet = pProject->GetDataSet(n))
            mForOneModelDatasets[n] = std::move(pDataSet);
}

// ---- read interface -------------------------------------------------------------------------

int FullCompoundDataset::GetNumber() const
{
    // This and the following queries are passed straight to the shared compound dataset, so
    // changes made to it through another holder show here as well.
    return mpCompoundDataset->GetNumber();
}
int FullCompoundDataset::GetDataType() const
{
    return mpCompoundDataset->GetDataType();
}
std::string FullCompoundDataset::GetName() const
{
    return mpCompoundDataset->GetName();
}
const ObservationInfoVector& FullCompoundDataset::GetObservationInfoVector() const
{
    return mpCompoundDataset->GetObservationInfoVector();
}
NCIntegralVector<unsigned int, 0u> FullCompoundDataset::GetVarIDs() const
{
    return mpCompoundDataset->GetVarIDs();
}
int FullCompoundDataset::SizeObservations() const
{
    return mpCompoundDataset->SizeObservations();
}
int FullCompoundDataset::SizeVariables() const
{
    return mpCompoundDataset->SizeVariables();
}
const std::vector<int>& FullCompoundDataset::GetUsedObsAliases() const
{
    return mpCompoundDataset->GetUsedObsAliases();
}
const std::vector<int>& FullCompoundDataset::GetUsedVarAliases() const
{
    return mpCompoundDataset->GetUsedVarAliases();
}
unsigned int FullCompoundDataset::GetVarID(int ix) const
{
    return mpCompoundDataset->GetVarID(ix);
}
const ObservationInfo* FullCompoundDataset::GetObservationInfo(int iPos) const
{
    return mpCompoundDataset->GetObservationInfo(iPos);
}
const std::string& FullCompoundDataset::GetObservationID(int iPos, int alias) const
{
    return mpCompoundDataset->GetObservationID(iPos, alias);
}
const std::string& FullCompoundDataset::GetVariableID(int ix, int alias) const
{
    return mpCompoundDataset->GetVariableID(ix, alias);
}
std::shared_ptr<const BatchInfoVector> FullCompoundDataset::GetBatchInfoVector() const
{
    return mpCompoundDataset->GetBatchInfoVector();
}
std::shared_ptr<const ClassInfoVector> FullCompoundDataset::GetPhaseInfoVector() const
{
    return mpCompoundDataset->GetPhaseInfoVector();
}
std::string FullCompoundDataset::GetSpectralIDName() const
{
    return mpCompoundDataset->GetSpectralIDName();
}
const std::map<unsigned int, std::set<int>>& FullCompoundDataset::GetVarToDSMap() const
{
    return mpCompoundDataset->GetVarToDSMap();
}
float FullCompoundDataset::CalculateMatchPercent(const bool& bCancel) const
{
    return mpCompoundDataset->CalculateMatchPercent(bCancel);
}
bool FullCompoundDataset::SplitDataSet(int iOld, int iNew)
{
    return mpCompoundDataset->SplitDataSet(iOld, iNew);
}
const std::vector<int>& FullCompoundDataset::GetDatasets() const noexcept
{
    return mpCompoundDataset->GetDatasets();
}
const std::set<int>& FullCompoundDataset::GetPhaseIterations() const noexcept
{
    return mpCompoundDataset->GetPhaseIterations();
}
boost::uuids::uuid FullCompoundDataset::GetID() const noexcept
{
    return mpCompoundDataset->GetID();
}

// ---- values ---------------------------------------------------------------------------------

void FullCompoundDataset::AddDataFromDS(int n, const ObservationInfoVector& rows,
                                        const NCIntegralVector<unsigned int, 0u>& cols,
                                        const DatasetProjectServices& project, NCDataMatrix<float>& rData)
{
    // Passes a fixed set of phase iterations, whereas SetupDataMatrix passes the compound
    // dataset's own.
    CompoundDataset::AddDataFromDS(n, rows, cols, project, rData, {-1});
}

// Returns a new matrix that the caller owns; KeptData puts it into mpData. The first member is
// entered first, by a whole copy where possible, and the others follow in list order.
NCDataMatrix<float>* FullCompoundDataset::SetupDataMatrix() const
{
    const CompoundDataset& c = *mpCompoundDataset;
    const int nRows = c.SizeObservations();
    const int nCols = c.SizeVariables();
    // Without members there is nothing to fill in, and front() below must not be called on an
    // empty list.
    if (c.mDatasets.empty())
        return new NCDataMatrix<float>(nRows, nCols);
    const auto pProject = LiveProject(*this);
    const int f = c.mDatasets.front();
    auto pData = std::make_unique<NCDataMatrix<float>>();
    // In this layout the rows stand for batches, so the first member's matrix is not taken over
    // whole and even that member goes through AddDataFromDS.
    if (c.IsOnRowPerBatchForPhaseIterations()) {
        *pData = NCDataMatrix<float>(nRows, nCols);
        CompoundDataset::AddDataFromDS(f, c.mObsInfos, c.mVarIDs, *pProject, *pData, c.mPhaseIterations);
    } else {
        // The first member leads when its rows are the table's first rows:
        // its whole matrix is taken over in one copy.
        const auto pFirst = Summary(*pProject, f);
        const ObservationInfoVector& firstRows = pFirst->GetObservationInfoVector();
        // Compares row IDs position by position. First rows 11, 12 lead a table with rows 11, 12,
        // 13; the order 12, 11 does not. Only rows are compared: the whole copy relies on the
        // member's variables being the table's first columns.
        bool bLeads = firstRows.Size() <= nRows;
        for (int r = 1; bLeads && r <= firstRows.Size(); ++r)
            bLeads = UniqueID(firstRows[r]) == UniqueID(c.mObsInfos[r]);
        if (bLeads) {
            const auto pDataSet = pProject->GetDataSet(f);
            // The summary was found above, but the dataset itself may still be unavailable; the
            // exception leaves mpData unset, so a later call tries again.
            if (!pDataSet)
                throw NoSuchDataset(f);
            *pData = pDataSet->GetData(false, nullptr);
            // A dataset that delivers no values is replaced by a fresh matrix of the full table
            // size.
            if (pData->SizeRows() == 0 || pData->SizeColumns() == 0) {
                *pData = NCDataMatrix<float>(nRows, nCols);
            } else {
                // The copy is extended at its end only, so the values taken over keep their
                // positions. A 100 x 20 matrix in a 150 x 35 table first gets 15 columns, then 50
                // rows.
                if (pData->SizeColumns() < nCols)
                    pData->InsertColumns(pData->SizeColumns() + 1, nCols - pData->SizeColumns());
                if (pData->SizeRows() < nRows)
                    pData->InsertRows(pData->SizeRows() + 1, nRows - pData->SizeRows());
            }
        } else {
            *pData = NCDataMatrix<float>(nRows, nCols);
            CompoundDataset::AddDataFromDS(f, c.mObsInfos, c.mVarIDs, *pProject, *pData, c.mPhaseIterations);
        }
    }
    // The first member is already in the matrix and is passed over.
    for (const int n : c.mDatasets)
        if (n != f)
            CompoundDataset::AddDataFromDS(n, c.mObsInfos, c.mVarIDs, *pProject, *pData, c.mPhaseIterations);
    return pData.release();
}

// Assembles the matrix on the first call and returns a copy, so callers work on their values
// without holding the lock. A thread arriving during assembly waits and then finds the matrix
// ready.
NCDataMatrix<float> FullCompoundDataset::KeptData() const
{
    // One container may be shared by the models of one stored table, which
    // other threads may be loading at the same time.
    std::lock_guard lock(mDataMutex);
    if (!mpData)
        mpData.reset(SetupDataMatrix());
    return *mpData;
}

// Centring is subtracted from the copy only. The kept matrix stays uncentred and serves calls of
// both kinds.
NCDataMatrix<float> FullCompoundDataset::DoGetData(bool bLocalCentering,
                                                   std::shared_ptr<const DefaultCenterValues> pDefaults) const
{
    NCDataMatrix<float> data = KeptData();
    if (bLocalCentering) {
        const auto pProject = LiveProject(*this);
        if (const auto pCentring = pProject->GetLocalCenteringData(); pCentring && !pCentring->IsEmpty())
            pCentring->Subtract(data, GetObservationInfoVector(), mpCompoundDataset->mVarIDs, *pProject,
                                std::move(pDefaults));
    }
    return data;
}

// Decodes the uncentred value, since centred numbers would not decode to the stored text. Row and
// column count from 1; a column without variable information gives empty text.
std::string FullCompoundDataset::GetStrValue(int iRow, int ix) const
{
    const VariableInfo* pInfo = GetVariableInfo(ix);
    const NCDataMatrix<float> data = KeptData();
    DV_PRECONDITION_MSG(iRow > 0 && iRow <= data.SizeRows(), "iRow > 0 && iRow <= miNumRows");
    DV_PRECONDITION_MSG(ix > 0 && ix <= data.SizeColumns(), "ix > 0 && ix <= miNumValues");
    return pInfo ? pInfo->Decode(data[iRow][ix]) : std::string();
}

// ---- columns of a dataset made for one model only -------------------------------------------

namespace
{
// The caller's contract for the columns of a dataset made for one model
// only, checked before anything changes (a refused call leaves the member
// list and the columns in step).
void RequireForOneModel(int dataType, int rows, int ownRows)
{
    DV_PRECONDITION_MSG((dataType & NCDataContainerBase::eForOneModelOnly) != 0 && rows == ownRows,
                        "(pDS->GetDataType() & NCDataContainerBase::eForOneModelOnly) != 0 && pDS->SizeObservations() "
                        "== SizeObservations()");
}
} // namespace

// Lookup, contract check and reading of the values come before the first change, so an exception
// from any of them leaves the container as it was.
void FullCompoundDataset::AppendModelSpecificColumns(int n)
{
    const auto pProject = LiveProject(*this);
    const auto pDataSet = pProject->GetDataSet(n);
    if (!pDataSet)
        throw NoSuchDataset(n);
    RequireForOneModel(pDataSet->GetDataType(), pDataSet->SizeObservations(), SizeObservations());
    CompoundDataset& c = *mpCompoundDataset;
    const NCIntegralVector<unsigned int, 0u> ids = pDataSet->GetVarIDs();
    NCDataMatrix<float> values;
    // The values are needed only when a matrix already exists; otherwise the later assembly in
    // SetupDataMatrix reads them with those of the other members.
    if (mpData)
        values = pDataSet->GetData(false, nullptr);
    c.mDatasets.push_back(n);
    mForOneModelDatasets[n] = pDataSet;
    c.mDataType |= pDataSet->GetDataType();
    // The longer ID list is built aside because the offset comes from the old one: with 5 IDs
    // present, two new ones go to positions 6 and 7. IDs already in the list are not filtered out,
    // so a variable can then have two columns.
    NCIntegralVector<unsigned int, 0u> varIDs = c.mVarIDs;
    varIDs.resize(varIDs.Size() + ids.Size(), 0u);
    for (int k = 1; k <= ids.Size(); ++k)
        varIDs(c.mVarIDs.Size() + k) = ids[k];
    c.mVarIDs = std::move(varIDs);
    // The map describes the former member list and is emptied with every change of it.
    c.mVarToDSMap.clear();
    if (mpData)
        mpData->ConcatColumns(values);
}

// Undoes AppendModelSpecificColumns for one member. A number that is not in the list is ignored
// without an error.
void FullCompoundDataset::RemoveModelSpecificColumns(int n)
{
    CompoundDataset& c = *mpCompoundDataset;
    const auto it = std::find(c.mDatasets.begin(), c.mDatasets.end(), n);
    if (it == c.mDatasets.end())
        return;
    const auto pProject = LiveProject(*this);
    const auto pInfo = Summary(*pProject, n);
    RequireForOneModel(pInfo->GetDataType(), pInfo->SizeObservations(), SizeObservations());
    // Works on a copy of the list, so the real one stays complete while the summaries are being
    // read and may still throw.
    std::vector<int> remaining = c.mDatasets;
    remaining.erase(remaining.begin() + (it - c.mDatasets.begin()));

    // Only the columns that the dataset alone supplies go: a variable that
    // another member holds too stays, with that member's values.
    std::set<unsigned int> others;
    // The type is collected anew from the remaining members. Taking the removed dataset's flags
    // out of the old value would also clear flags that another member still carries.
    int dataType = 0;
    for (const int m : remaining) {
        const auto pOther = Summary(*pProject, m);
        dataType |= pOther->GetDataType();
        const NCIntegralVector<unsigned int, 0u> ids = pOther->GetVarIDs();
        others.insert(ids.begin(), ids.end());
    }
    // A variable of the dataset that no other member holds goes; one that
    // another member holds keeps one column (the first), whose values are
    // assembled anew when the dataset may have written them.
    const std::set<unsigned int> own = IDSet(pInfo->GetVarIDs());
    std::map<unsigned int, int> count;
    for (int k = 1; k <= c.mVarIDs.Size(); ++k)
        ++count[c.mVarIDs[k]];
    // Example: columns 10, 11, 11, 12, with 11 and 12 in the removed dataset and 10 and 11 in
    // others. Columns 1 and 2 are kept, the repeated 11 and the 12 go. Had 11 only one column, it
    // would be kept and bShared set.
    NCIntegralVector<int, kMisInt> kept;
    std::vector<unsigned int> keptIDs;
    std::set<unsigned int> seen;
    bool bShared = false;
    for (int k = 1; k <= c.mVarIDs.Size(); ++k) {
        const unsigned int id = c.mVarIDs[k];
        const bool bFirst = seen.insert(id).second;
        if (own.count(id) && (!others.count(id) || !bFirst))
            continue;
        // A single column for a shared variable may hold values from the removed dataset. With two
        // columns, the first one is kept as it stands.
        bShared = bShared || (own.count(id) != 0 && count[id] == 1);
        kept.resize(kept.Size() + 1, k);
        keptIDs.push_back(id);
    }
    NCIntegralVector<unsigned int, 0u> varIDs(static_cast<int>(keptIDs.size()));
    for (size_t k = 0; k < keptIDs.size(); ++k)
        varIDs(static_cast<int>(k + 1)) = keptIDs[k];

    // From here on the members are replaced together; everything that depends on the project has
    // been read by now.
    c.mDatasets = std::move(remaining);
    c.mVarIDs = std::move(varIDs);
    c.mDataType = dataType;
    c.mVarToDSMap.clear();
    mForOneModelDatasets.erase(n);
    // Without a matrix nothing needs adjusting. After a reset, the next KeptData call assembles
    // the values from the remaining members.
    if (mpData) {
        // A shared column holds the removed dataset's values: assemble anew.
        if (bShared)
            mpData.reset();
        else
            mpData->ReduceColumns(kept);
    }
}

// Returns null when no member is made for one model only, so the caller can tell that no separate
// copy was needed.
std::shared_ptr<FullCompoundDataset> FullCompoundDataset::WithoutModelSpecificColumns() const
{
    const std::vector<int> members = MembersForOneModel();
    if (members.empty())
        return nullptr;
    // The copy gets its own compound dataset under a new ID, since the removals below would
    // otherwise alter the one shared with this container.
    auto pCopy = std::make_shared<FullCompoundDataset>(mpCompoundDataset->CopyUnderNewID());
    pCopy->mForOneModelDatasets = mForOneModelDatasets;
    {
        // The copy's columns are reduced in a matrix of its own.
        std::lock_guard lock(mDataMutex);
        // Copying the matrix spares the new container a full assembly; the lock keeps another
        // thread from setting mpData meanwhile.
        if (mpData)
            pCopy->mpData = std::make_shared<NCDataMatrix<float>>(*mpData);
    }
    // Loops over the list fetched at the start, because each removal replaces the copy's own
    // member list.
    for (const int n : members)
        pCopy->RemoveModelSpecificColumns(n);
    return pCopy;
}

// Looks for the first pair of batch condition datasets that share at least one variable and at
// least one observation. rText is written only when the result is true.
bool FullCompoundDataset::CheckBatchConditionCommonObsAndVar(std::string& rText) const
{
    const auto pProject = LiveProject(*this);
    const std::vector<int>& members = mpCompoundDataset->mDatasets;
    std::vector<std::shared_ptr<const NCDataContainerBase>> conditions;
    for (const int n : members)
        if (const auto pInfo = pProject->GetDataSetInfo(n); pInfo && (pInfo->GetDataType() & eBatchCondition))
            conditions.push_back(pInfo);
    for (size_t i = 0; i < conditions.size(); ++i) {
        // The sets of the outer dataset are built once and reused for all its partners.
        const auto varsI = IDSet(conditions[i]->GetVarIDs());
        const auto obsI = IDSet(conditions[i]->GetObservationInfoVector());
        // Starting behind i visits each pair once and never compares a dataset with itself.
        for (size_t j = i + 1; j < conditions.size(); ++j) {
            // Both overlaps are required: datasets with the same variables but different
            // observations do not count.
            if (!Intersect(varsI, IDSet(conditions[j]->GetVarIDs())) ||
                !Intersect(obsI, IDSet(conditions[j]->GetObservationInfoVector())))
                continue;
            // The names go in by list order, so the "second dataset" of the message is the later
            // member.
            rText = DatasetText::Fill(dv3::gettext("Dataset %1% and %2% have common variables and observations. "
                                                   "Duplicated variables will only be used from the second dataset."),
                                      {conditions[i]->GetName(), conditions[j]->GetName()});
            return true;
        }
    }
    return false;
}
