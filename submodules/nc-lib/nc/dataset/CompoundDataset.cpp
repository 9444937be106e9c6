/*
 * Joins several datasets of one project into a single table, matching rows and columns by
 * identifier. The constructor that takes datasets, SplitDataSet and ReadItems pass through
 * SetupDatasets, which merges the members' rows, variables, batches and phases into the fields
 * that the getters read. Values are not held here: AddDataFromDS copies them from one dataset into
 * a matrix laid out by the caller. The phase-iteration selection has to be set before
 * SetupDatasets runs, because it decides between the members' own rows and one row per batch. Row
 * and column positions count from 1.
 */
#include "nc/dataset/CompoundDataset.h"

#include <algorithm>
#include <istream>
#include <ostream>

#include <boost/uuid/random_generator.hpp>

#include "dvstream/GenericStreamTextKinds.h"
#include "dvstream/StreamDirectory.h"
#include "dvstream/StreamRecord.h"
#include "nc/dataset/AliasAccess.h"
#include "nc/dataset/BatchUtilities.h"
#include "nc/dataset/CompoundDatasetDetail.h"
#include "nc/dataset/DataSetInfo.h"
#include "nc/dataset/DatasetMerge.h"
#include "nc/dataset/VariableInfo.h"
#include "nc/dataset/dataset.h"
#include "nc/util/MissingValue.h"
#include "nc/util/NCError.h"
#include "utl/DvStdString.h"
#include "utl/Exception.h"
#include "utl/Precondition.h"

using NCMissing::kMis;

DV_USTREAMABLE_DEFINE_RECORD(CompoundDataset, 1, 1, "NCCOMPDS");

namespace CompoundDetail
{
NCError NoSuchDataset(int n)
{
    return NCError(ExceptionMessage("{1} is a number", "Dataset {1} does not exist.") % n);
}

// Finds dataset n through its summary when there is one and falls back to the dataset itself. A
// summary that reports another number is not accepted. The result is never null: an unknown number
// throws, so callers use the pointer without a check.
std::shared_ptr<const NCDataContainerBase> Summary(const DatasetProjectServices& project, int n)
{
    if (auto pInfo = project.GetDataSetInfo(n); pInfo && pInfo->GetNumber() == n)
        return pInfo;
    if (auto pDataSet = project.GetDataSet(n))
        return pDataSet;
    throw NoSuchDataset(n);
}

// Tries the container kinds that have a phase list one after the other. Another kind of container
// gives null, which SetupDatasets treats as having no phases, so a new kind with phases needs its
// own branch here.
std::shared_ptr<const ClassInfoVector> PhaseInfo(const NCDataContainerBase& container)
{
    if (const auto* p = dynamic_cast<const NCDataContainer*>(&container))
        return p->GetPhaseInfoVector();
    if (const auto* p = dynamic_cast<const NCDataSetInfo*>(&container))
        return p->GetPhaseInfoVector();
    if (const auto* p = dynamic_cast<const CompoundDataset*>(&container))
        return p->GetPhaseInfoVector();
    return nullptr;
}

// Keeps the index in step after n rows were inserted at position at. The inserted rows themselves
// are not entered. Since larger positions grow by the same amount, the sort order of the entries
// still holds for Find.
void SortedPositions::ShiftFrom(int at, int n)
{
    for (auto& e : mEntries)
        if (e.second >= at)
            e.second += n;
}

ObservationInfoVector SortedByBatch(const ObservationInfoVector& rows, const BatchInfoVector& batches,
                                    const NCObservations& obs)
{
    std::map<std::string, int> rank;
    for (size_t k = 0; k < batches.mvecBatches.size(); ++k)
        if (batches.mvecBatches[k])
            rank.emplace(batches.mvecBatches[k]->GetName(), static_cast<int>(k));
    std::vector<const ObservationInfo*> infos = rows.Infos();
    // A row whose batch the list lacks goes after every listed batch, in
    // its previous order.
    const auto key = [&](const ObservationInfo* p) {
        const auto it = rank.find(p ? obs.GetBatchName(*p) : std::string());
        return it == rank.end() ? static_cast<int>(rank.size()) : it->second;
    };
    // The sort must be stable so that rows of one batch keep their order. With batches A, B in the
    // list, the rows A1, B1, A2 become A1, A2, B1.
    std::stable_sort(infos.begin(), infos.end(),
                     [&](const ObservationInfo* a, const ObservationInfo* b) { return key(a) < key(b); });
    return ObservationInfoVector(std::move(infos));
}

// Throws instead of returning null. Callers keep the returned shared pointer for the length of
// their work, since the references they take from the project are valid only while it lives.
std::shared_ptr<DatasetProjectServices> LiveProject(const NCDataContainerBase& container)
{
    auto pProject = container.GetProject();
    if (!pProject)
        throw NCError(ExceptionMessage("The project of the compound dataset no longer exists."));
    return pProject;
}

// Builds an index from identifier to position, sorted by identifier, so that Find can search by
// halves instead of scanning the rows.
SortedPositions::SortedPositions(const ObservationInfoVector& rows)
{
    mEntries.reserve(static_cast<size_t>(rows.Size()));
    for (int i = 1; i <= rows.Size(); ++i)
        mEntries.emplace_back(UniqueID(rows[i]), i);
    std::sort(mEntries.begin(), mEntries.end());
}

SortedPositions::SortedPositions(const NCIntegralVector<unsigned int, 0u>& ids)
{
    mEntries.reserve(static_cast<size_t>(ids.Size()));
    for (int i = 1; i <= ids.Size(); ++i)
        mEntries.emplace_back(ids[i], i);
    std::sort(mEntries.begin(), mEntries.end());
}

int SortedPositions::Find(unsigned int id) const
{
    // Positions start at 1, so the pair (id, 0) sorts before each entry of that id and the search
    // lands on its lowest position. An id that occurs at positions 3 and 7 gives 3; an absent id
    // gives -1.
    const auto it = std::lower_bound(mEntries.begin(), mEntries.end(), std::make_pair(id, 0));
    return (it != mEntries.end() && it->first == id) ? it->second : -1;
}

bool IsBatchSummaryRow(const NCObservations& obs, const ObservationInfo* p)
{
    return p && p->GetUserID(1) == ObservationInfo::FormatBatchLevelName(obs.GetRawBatchID() > 0 ? obs.GetBatchName(*p)
                                                                                                 : std::string());
}
} // namespace CompoundDetail

using namespace CompoundDetail;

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
    // Two passes are needed, because a summary row can stand before the rows that make it
    // superfluous. If B1 has its summary row and two others, the summary row goes; if B2 has
    // nothing but its summary row, that row stays, so the batch does not vanish from the table.
    // Null rows are kept.
    std::set<std::string> covered;
    for (int r = 1; r <= rows.Size(); ++r)
        if (rows[r] && !IsBatchSummaryRow(obs, rows[r]))
            covered.insert(obs.GetBatchName(*rows[r]));
    std::vector<const ObservationInfo*> kept;
    kept.reserve(static_cast<size_t>(rows.Size()));
    for (int r = 1; r <= rows.Size(); ++r)
        if (!IsBatchSummaryRow(obs, rows[r]) || covered.count(obs.GetBatchName(*rows[r])) == 0)
            kept.push_back(rows[r]);
    return ObservationInfoVector(std::move(kept));
}

bool RepeatsAPhase(const NCObservations& obs, const ObservationInfoVector& rows)
{
    // A repeated phase shows as a phase beginning whose previous row has the same batch and phase.
    // If beginnings are at rows 1 and 4, and rows 3 and 4 both belong to batch B1 and phase P, row
    // 4 starts a second run of P. A beginning at row 1 has no previous row and is skipped.
    const auto pStarts = BatchUtilities::GetPhaseBeginnings(obs, rows);
    for (int k = 1; k <= pStarts->Size(); ++k) {
        const int b = (*pStarts)[k];
        if (b <= 1 || b > rows.Size() || !rows[b] || !rows[b - 1])
            continue;
        if (rows[b]->GetUserID(obs.GetRawBatchID()) == rows[b - 1]->GetUserID(obs.GetRawBatchID()) &&
            rows[b]->GetUserID(obs.GetRawPhaseID()) == rows[b - 1]->GetUserID(obs.GetRawPhaseID()))
            return true;
    }
    return false;
}
} // namespace

// Leaves the table without members; SetupDatasets or a read has to fill it.
CompoundDataset::CompoundDataset(const std::shared_ptr<DatasetProjectServices>& project)
    : NCDataContainerBase(*project), mID(NewID()), mPhaseIterations{-5}
{}

CompoundDataset::CompoundDataset(const std::shared_ptr<DatasetProjectServices>& project,
                                 const std::vector<int>& datasets, const std::set<int>& phaseIterations)
    : NCDataContainerBase(*project),
      mID(NewID()),
      mPhaseIterations(phaseIterations.empty() ? std::set<int>{-1} : phaseIterations)
{
    if (!datasets.empty())
        SetupDatasets(datasets);
}

CompoundDataset::~CompoundDataset() = default;

// The copy keeps the members, the merged layout and the cached variable map; only the identifier
// differs, so the two tables can be told apart.
std::shared_ptr<CompoundDataset> CompoundDataset::CopyUnderNewID() const
{
    auto pCopy = std::make_shared<CompoundDataset>(*this);
    pCopy->mID = NewID();
    return pCopy;
}

// Gives the rows and columns that a member brings to the table: its own, or one row per batch with
// variables derived from the phase iterations. SetupDatasets and CalculateMatchPercent both ask
// here, so the match is measured on the same kind of layout that was merged.
void CompoundDataset::MemberLayout(DatasetProjectServices& project, const NCDataContainerBase& info, bool bRowPerBatch,
                                   ObservationInfoVector& rRows, NCIntegralVector<unsigned int, 0u>& rCols) const
{
    if (!bRowPerBatch) {
        rRows = info.GetObservationInfoVector();
        rCols = info.GetVarIDs();
        return;
    }
    rRows = ObservationInfoVector();
    GetPhaseIterationBLObservationInfos(rRows, info);
    GetPhaseIterationBLVarIDs(rCols, project, info.GetVarIDs(), info.GetObservationInfoVector(), mPhaseIterations,
                              true);
}

// Rebuilds the merged layout from the given datasets. The first member sets the starting rows,
// columns, batches and phases, and the later ones add what is not there yet, so the order of the
// list shapes the table. The selection and data type must already be in place, as both are read
// here. Throws on an empty list, an unknown dataset or a lost project.
void CompoundDataset::SetupDatasets(const std::vector<int>& rDatasets)
{
    const auto pProject = LiveProject(*this);
    if (rDatasets.empty())
        throw NCError(ExceptionMessage("A compound dataset needs at least one dataset."));
    // Every member must exist before anything here changes.
    std::vector<std::shared_ptr<const NCDataContainerBase>> infos;
    infos.reserve(rDatasets.size());
    for (const int n : rDatasets)
        infos.push_back(Summary(*pProject, n));

    NCObservations& obs = pProject->GetObservations();
    // The reference stays valid because infos holds shared ownership of the members until the
    // function ends.
    const NCDataContainerBase& first = *infos.front();
    // The first member alone decides the layout for the whole merge: it must be batch-level or
    // batch-condition data, the project must have a phase-iteration identifier, and the selection
    // must not contain -1.
    const bool bRowPerBatch = (first.GetDataType() & (eBatchLevel | eBatchCondition)) != 0 &&
                              obs.GetRawPhaseIterationID() > 0 && mPhaseIterations.count(-1) == 0;

    // Built in locals: a failure leaves the object as it was.
    std::vector<int> usedObs = first.GetUsedObsAliases();
    std::vector<int> usedVars = first.GetUsedVarAliases();
    NCIntegralVector<unsigned int, 0u> varIDs;
    ObservationInfoVector rows;
    if (bRowPerBatch) {
        bool bRepeats = false;
        for (const auto& pInfo : infos)
            bRepeats = RepeatsAPhase(obs, pInfo->GetObservationInfoVector()) || bRepeats;
        // When a member runs a phase more than once, the phase-iteration identifier joins the
        // variable identifiers in use. If the project has none yet it is created here, which
        // changes the project's variables and not just this table.
        if (bRepeats) {
            NCVariables& vars = pProject->GetVariables();
            if (vars.GetRawPhaseIterationID() <= 0)
                vars.SetRawPhaseIterationID(vars.AddSecondaryID(VarObs::mszBLVarPhaseIterationIDString));
            const int s = vars.GetRawPhaseIterationID();
            if (std::find(usedVars.begin(), usedVars.end(), s) == usedVars.end())
                usedVars = DatasetMerge::SortedUnion(usedVars, {s});
        }
    }
    MemberLayout(*pProject, first, bRowPerBatch, rows, varIDs);
    // Type bits are only added, never removed, so bits already in mDataType, such as those
    // ReadItems puts there before the call, survive the rebuild.
    int dataType = mDataType | first.GetDataType();

    std::shared_ptr<BatchInfoVector> batches = mBatchInfo;
    std::shared_ptr<ClassInfoVector> phases = mPhaseInfo;
    std::set<std::string> batchNames;
    std::set<std::string> phaseNames;
    if (const auto pBatches = first.GetBatchInfoVector()) {
        batches = std::make_shared<BatchInfoVector>(*pBatches);
        for (const auto& b : batches->mvecBatches)
            if (b)
                batchNames.insert(b->GetName());
    }
    if (const auto pPhases = PhaseInfo(first)) {
        phases = std::make_shared<ClassInfoVector>();
        for (const auto& p : *pPhases)
            if (p) {
                phases->push_back(p->Clone());
                // The names are remembered so that a later member's phase of the same name is not
                // added again; the first definition stays.
                phaseNames.insert(p->GetName());
            }
    }

    if (infos.size() > 1) {
        SortedPositions sortedVars(varIDs);
        SortedPositions sortedObs(rows);
        bool bDuplicateBatch = false;
        // The first member passes through the loop too, but its rows and columns are already in
        // the table, so it adds nothing.
        for (const auto& pInfo : infos) {
            const NCDataContainerBase& info = *pInfo;
            const int type = info.GetDataType();
            dataType |= type;
            usedVars = DatasetMerge::SortedUnion(usedVars, info.GetUsedVarAliases());
            usedObs = DatasetMerge::SortedUnion(usedObs, info.GetUsedObsAliases());
            ObservationInfoVector memberRows;
            NCIntegralVector<unsigned int, 0u> memberCols;
            MemberLayout(*pProject, info, bRowPerBatch, memberRows, memberCols);

            // New observations land just before the next observation of their
            // member that the table already has.
            const int nRowsBefore = rows.Size();
            std::vector<const ObservationInfo*> pending;
            for (int r = 1; r <= memberRows.Size(); ++r) {
                // Rows unknown to the table wait in pending until a known row of the same member
                // shows where they belong. With table rows A, B, C and member rows A, X, C, the X
                // waits, C is found at 3, X goes in at 3 and the table reads A, B, X, C.
                const int at = sortedObs.Find(UniqueID(memberRows[r]));
                if (at < 0) {
                    pending.push_back(memberRows[r]);
                    continue;
                }
                if (pending.empty())
                    continue;
                const int before = std::min(at, rows.Size() + 1);
                rows.Insert(before, ObservationInfoVector(pending));
                // Without the shift, the next lookup would give a position from before the
                // insertion. In the example above, C moves from 3 to 4.
                sortedObs.ShiftFrom(before, static_cast<int>(pending.size()));
                pending.clear();
            }
            // Rows after the member's last known row have no successor to stand before, so they go
            // to the end, as do the rows of a member that shares none.
            if (!pending.empty())
                rows.Insert(rows.Size() + 1, ObservationInfoVector(pending));

            const int nVarsBefore = varIDs.Size();
            // New variables are appended, never put in between, so the columns already present
            // keep their positions and the first member's columns remain at the front.
            for (const unsigned int id : memberCols)
                if (sortedVars.Find(id) < 0)
                    varIDs.resize(varIDs.Size() + 1, id);
            const bool bVarsAdded = varIDs.Size() > nVarsBefore;
            const bool bObsAdded = rows.Size() > nRowsBefore;
            // The index is used without the new entries while a member is being merged; it is
            // rebuilt before the next member looks up its own.
            if (bVarsAdded)
                sortedVars = SortedPositions(varIDs);
            // Batches are merged only for a member that brought new rows. A batch name that is
            // already known is not added twice, but it shows that rows of one batch may now stand
            // apart, which calls for the regrouping after the loop.
            if (bObsAdded) {
                sortedObs = SortedPositions(rows);
                if (const auto pBatches = info.GetBatchInfoVector(); pBatches && batches)
                    for (const auto& b : pBatches->mvecBatches) {
                        if (!b)
                            continue;
                        if (batchNames.insert(b->GetName()).second)
                            batches->mvecBatches.push_back(b->Clone());
                        else
                            bDuplicateBatch = true;
                    }
            }
            // Phases follow the side of the table on which they appear: batch data bring them with
            // new rows, batch-level data with new variables. A member that added neither leaves
            // the phase list as it is.
            if ((bObsAdded && (type & eBatch)) || (bVarsAdded && (type & eBatchLevel)))
                if (const auto pPhases = PhaseInfo(info)) {
                    if (!phases)
                        phases = std::make_shared<ClassInfoVector>();
                    for (const auto& p : *pPhases)
                        if (p && phaseNames.insert(p->GetName()).second)
                            phases->push_back(p->Clone());
                }
        }

        // Rows of one batch brought together, batches in list order.
        if (pProject->IsBatch() && batches && bDuplicateBatch)
            rows = SortedByBatch(rows, *batches, obs);
    }

    // With one row per batch, the members' other observation identifiers no longer apply to a row,
    // so the merged list is replaced by the primary identifier and the batch identifier.
    if (bRowPerBatch)
        usedObs = {1, obs.GetRawBatchID()};
    else if ((dataType & eBatchCondition) && obs.GetRawPhaseIterationID() > 0)
        rows = WithoutCoveredSummaryRows(rows, obs);

    // The list, type and layout are replaced together at the end, after the member lookups and
    // merging that can throw. Work that can fail belongs above this point.
    mDatasets = rDatasets;
    mDataType = dataType;
    mVarIDs = std::move(varIDs);
    mObsInfos = std::move(rows);
    mUsedObsAliases = std::move(usedObs);
    mUsedVarAliases = std::move(usedVars);
    mBatchInfo = std::move(batches);
    mPhaseInfo = std::move(phases);
    // The map described the former members.
    mVarToDSMap.clear();
}

// Puts iNew directly behind iOld and rebuilds the table: {2, 5, 9} with 5 and 7 becomes {2, 5, 7,
// 9}. Returns false without a change when iOld is not a member or iNew already is.
bool CompoundDataset::SplitDataSet(int iOld, int iNew)
{
    const auto itOld = std::find(mDatasets.begin(), mDatasets.end(), iOld);
    if (itOld == mDatasets.end() || std::find(mDatasets.begin(), mDatasets.end(), iNew) != mDatasets.end())
        return false;
    // The new list is a copy, so mDatasets still holds the old members if SetupDatasets throws.
    std::vector<int> datasets = mDatasets;
    datasets.insert(datasets.begin() + (itOld - mDatasets.begin()) + 1, iNew);
    SetupDatasets(datasets);
    return true;
}

// Answers from the merged data type and the current selection. A lost project gives false here,
// while SetupDatasets throws.
bool CompoundDataset::IsOnRowPerBatchForPhaseIterations() const
{
    if ((GetDataType() & (eBatchLevel | eBatchCondition)) == 0 || mPhaseIterations.count(-1) != 0)
        return false;
    const auto pProject = GetProject();
    return pProject && pProject->GetObservations().GetRawPhaseIterationID() > 0;
}

// ---- identifiers and names ------------------------------------------------------------------

std::string CompoundDataset::GetName() const
{
    // A member whose summary cannot be found adds no name, but its separator stays: three members
    // with the middle one unknown give "A++C".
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

int CompoundDataset::SizeYVariables() const
{
    const auto pProject = LiveProject(*this);
    int n = 0;
    for (const unsigned int id : mVarIDs) {
        // Identifiers that the project cannot resolve are not counted.
        const VariableInfo* pVar = pProject->GetVariables().GetVariableInfo(id);
        if (pVar && (pVar->GetBlock() == 1 || pVar->GetBlock() == 3))
            ++n;
    }
    return n;
}

unsigned int CompoundDataset::GetVarID(int ix) const
{
    DV_PRECONDITION_MSG(ix > 0 && ix <= mVarIDs.Size(), "ix > 0 && ix <= miNumValues");
    return mVarIDs[ix];
}

const ObservationInfo* CompoundDataset::GetObservationInfo(int iPos) const
{
    DV_PRECONDITION_MSG(iPos > 0 && iPos <= mObsInfos.Size(),
                        "iPos > 0 && iPos <= static_cast<int>(mvecVarObsInfos.size())");
    return mObsInfos[iPos];
}

// The alias is a position in the list of used identifiers, not an identifier number: with used
// identifiers {1, 4}, alias 2 reads identifier 4. A position outside the table throws, whereas an
// alias outside the list, a null row or a lost project gives the empty string.
const std::string& CompoundDataset::GetObservationID(int iPos, int alias) const
{
    if (iPos < 1 || iPos > mObsInfos.Size())
        throw NCError(ExceptionMessage("Observation out of range", "Observation index {1} is out of range.") % iPos,
                      NCError::Level2);
    const auto pProject = GetProject();
    if (!pProject || alias < 1 || alias > static_cast<int>(mUsedObsAliases.size()) || !mObsInfos[iPos])
        return DvStdString::Empty();
    return mObsInfos[iPos]->GetUserID(mUsedObsAliases[static_cast<size_t>(alias - 1)]);
}

const std::string& CompoundDataset::GetVariableID(int ix, int alias) const
{
    DV_PRECONDITION(ix > 0 && ix <= mVarIDs.Size());
    const auto pProject = GetProject();
    if (!pProject || alias < 1 || alias > static_cast<int>(mUsedVarAliases.size()))
        return DvStdString::Empty();
    const VarObsInfo* pInfo = pProject->GetVariables().GetInfo(mVarIDs[ix]);
    return pInfo ? pInfo->GetUserID(mUsedVarAliases[static_cast<size_t>(alias - 1)]) : DvStdString::Empty();
}

std::string CompoundDataset::GetSpectralIDName() const
{
    const auto pProject = GetProject();
    if (mDatasets.empty() || !pProject)
        return {};
    const auto pInfo = pProject->GetDataSetInfo(mDatasets.front());
    return pInfo ? pInfo->GetSpectralIDName() : std::string();
}

// Tells for each variable which members hold it. The map is built on the first call and cached
// until SetupDatasets clears it, so the contents behind a returned reference change with the
// members.
const std::map<unsigned int, std::set<int>>& CompoundDataset::GetVarToDSMap() const
{
    if (!mVarToDSMap.empty() || mDatasets.empty())
        return mVarToDSMap;
    const auto pProject = LiveProject(*this);
    const bool bRowPerBatch = IsOnRowPerBatchForPhaseIterations();
    // Filled as a local first: if a member can no longer be found, Summary throws and the cache
    // stays empty instead of half filled.
    std::map<unsigned int, std::set<int>> map;
    for (const int n : mDatasets) {
        const auto pInfo = Summary(*pProject, n);
        NCIntegralVector<unsigned int, 0u> ids = pInfo->GetVarIDs();
        if (bRowPerBatch) {
            NCIntegralVector<unsigned int, 0u> bl;
            // The members' own variables are not the table's columns in this layout, so the
            // derived ones are computed with the same selection as in the merge.
            GetPhaseIterationBLVarIDs(bl, *pProject, ids, pInfo->GetObservationInfoVector(), mPhaseIterations, true);
            ids = std::move(bl);
        }
        for (const unsigned int id : ids)
            map[id].insert(n);
    }
    mVarToDSMap = std::move(map);
    return mVarToDSMap;
}

// Measures how well the members fit together, by marking in a grid the table cells that some
// member covers and relating the uncovered ones to the most there could be. Fewer than two members
// give 100. Cancelling returns 0, which is also a possible result, so the caller has to look at
// its own flag to tell them apart.
float CompoundDataset::CalculateMatchPercent(const bool& bCancel) const
{
    if (mDatasets.size() < 2)
        return 100.0f;
    const auto pProject = LiveProject(*this);
    const NCObservations& obs = pProject->GetObservations();
    const bool bRowPerBatch = IsOnRowPerBatchForPhaseIterations();
    const int R = mObsInfos.Size();
    const int C = mVarIDs.Size();
    std::vector<std::vector<bool>> grid(static_cast<size_t>(R), std::vector<bool>(static_cast<size_t>(C), false));

    const auto batchOf = [&](const ObservationInfo* p) { return p ? obs.GetBatchName(*p) : std::string(); };
    const bool bPhaseIterations = obs.GetRawPhaseIterationID() > 0;
    // Marks the member's columns in every table row of the member's batches
    // (batch-condition data with summary rows) or in the member's own rows.
    const SortedPositions rowPositions(mObsInfos);
    // Rows and columns of the later members are found by identifier, since the merge may have
    // placed them anywhere in the table.
    const SortedPositions colPositions(mVarIDs);
    const auto markBySummary = [&](const NCDataContainerBase& info, const std::vector<int>& cols) {
        std::set<std::string> batches;
        const ObservationInfoVector& rows = info.GetObservationInfoVector();
        for (int r = 1; r <= rows.Size(); ++r)
            batches.insert(batchOf(rows[r]));
        for (int r = 1; r <= R; ++r)
            if (batches.count(batchOf(mObsInfos[r])))
                for (const int c : cols)
                    grid[static_cast<size_t>(r - 1)][static_cast<size_t>(c - 1)] = true;
    };
    const auto summaryRows = [&](const NCDataContainerBase& info) {
        const ObservationInfoVector& rows = info.GetObservationInfoVector();
        return (info.GetDataType() & eBatchCondition) && bPhaseIterations && rows.Size() > 0 &&
               IsBatchSummaryRow(obs, rows[1]);
    };

    const auto pFirst = Summary(*pProject, mDatasets.front());
    ObservationInfoVector firstRows;
    NCIntegralVector<unsigned int, 0u> firstCols;
    MemberLayout(*pProject, *pFirst, bRowPerBatch, firstRows, firstCols);
    const int r0 = bRowPerBatch && pFirst->GetBatchInfoVector()
                       ? static_cast<int>(pFirst->GetBatchInfoVector()->mvecBatches.size())
                       : firstRows.Size();
    // The merge only appends columns, so the first member's columns are positions 1 to c0 and need
    // no lookup.
    const int c0 = std::min(firstCols.Size(), C);
    std::vector<int> firstColList;
    for (int c = 1; c <= c0; ++c)
        firstColList.push_back(c);
    if (summaryRows(*pFirst)) {
        markBySummary(*pFirst, firstColList);
    } else {
        for (int r = 1; r <= std::min(r0, R); ++r) {
            for (int c = 1; c <= c0; ++c)
                grid[static_cast<size_t>(r - 1)][static_cast<size_t>(c - 1)] = true;
            if (bCancel)
                return 0.0f;
        }
    }
    if (bCancel)
        return 0.0f;
    double sumR = r0;
    double sumC = firstCols.Size();
    for (size_t m = 1; m < mDatasets.size(); ++m) {
        if (bCancel)
            return 0.0f;
        const auto pInfo = Summary(*pProject, mDatasets[m]);
        ObservationInfoVector rows;
        NCIntegralVector<unsigned int, 0u> cols;
        MemberLayout(*pProject, *pInfo, bRowPerBatch, rows, cols);
        sumR += rows.Size();
        sumC += cols.Size();
        std::vector<int> colList;
        for (const unsigned int id : cols)
            if (const int c = colPositions.Find(id); c > 0)
                colList.push_back(c);
        if (bCancel)
            return 0.0f;
        if (summaryRows(*pInfo)) {
            markBySummary(*pInfo, colList);
        } else {
            for (int r = 1; r <= rows.Size(); ++r)
                if (const int t = rowPositions.Find(UniqueID(rows[r])); t > 0)
                    for (const int c : colList)
                        grid[static_cast<size_t>(t - 1)][static_cast<size_t>(c - 1)] = true;
        }
    }
    double covered = 0;
    for (const auto& row : grid)
        covered += static_cast<double>(std::count(row.begin(), row.end(), true));
    // Take A and B with 10 rows and 4 columns each, where B starts with A's last 5 rows and shares
    // 2 columns. The table has 15 x 6 = 90 cells, of which 40 + 40 - 10 = 70 are covered, so 20
    // are missing. The divisor is 20 x 8 - 70 = 90, and the match is 100 x (1 - 20/90), about
    // 77.8. Members with nothing in common miss as many cells as the divisor and give 0.
    const double divisor = sumR * sumC - covered;
    // Members without rows or columns leave nothing to compare: nothing is
    // missing, so the match is complete.
    if (divisor <= 0)
        return 100.0f;
    const float missing = static_cast<float>(static_cast<double>(R) * C - covered);
    return 100.0f * (1.0f - missing / static_cast<float>(divisor));
}

// ---- assembly -------------------------------------------------------------------------------

void CompoundDataset::AddDataFromDS(int n, const ObservationInfoVector& rObservationInfoVector,
                                    const NCIntegralVector<unsigned int, 0u>& rVarIDs,
                                    const DatasetProjectServices& project, NCDataMatrix<float>& rData,
                                    const std::set<int>& phaseIterations)
{
    DV_PRECONDITION(rData.SizeRows() == rObservationInfoVector.Size() &&
                    (rObservationInfoVector.Size() == 0 || rData.SizeColumns() == rVarIDs.Size()));
    const auto pDataSet = project.GetDataSet(n);
    if (!pDataSet)
        throw NoSuchDataset(n);
    const NCObservations& obs = project.GetObservations();
    const bool bPhaseIterations = obs.GetRawPhaseIterationID() > 0;
    const NCDataMatrix<float> values = pDataSet->GetData(false, nullptr);
    const NCIntegralVector<unsigned int, 0u> dsVars = pDataSet->GetVarIDs();
    const ObservationInfoVector& dsRows = pDataSet->GetObservationInfoVector();
    // In the layout with one row per batch, table rows do not correspond to dataset rows, so
    // matching by observation below would not work and the separate routine takes over.
    if ((pDataSet->GetDataType() & (eBatchLevel | eBatchCondition)) && bPhaseIterations &&
        phaseIterations.count(-1) == 0) {
        AddDataFromDSByPhaseIteration(project, values, dsVars, dsRows, rObservationInfoVector, rVarIDs, rData);
        return;
    }

    // For each table row the dataset row with the same observation, or -1.
    const SortedPositions sortedRows(rObservationInfoVector);
    // The extra element lets the map be indexed by row positions that start at 1; element 0 is
    // unused.
    std::vector<int> rowMap(static_cast<size_t>(rObservationInfoVector.Size()) + 1, -1);
    for (int k = 1; k <= dsRows.Size(); ++k)
        if (const int t = sortedRows.Find(UniqueID(dsRows[k])); t > 0)
            rowMap[static_cast<size_t>(t)] = k;

    // Batch-condition data: the summary row of each batch fills the batch's
    // other rows.
    const std::map<std::string, int> summaryMap = BatchSummaryRows(obs, *pDataSet);

    const NCVariables& vars = project.GetVariables();
    const int nCols = rVarIDs.Size();
    int p = 0;
    for (int j = 1; j <= dsVars.Size(); ++j) {
        const unsigned int id = dsVars[j];
        int found = -1;
        // The search starts just behind the last hit and then wraps round to the front, so a
        // dataset whose variables follow the table's order finds each one at once. After a hit at
        // column 3 it tries 4 to the end, then 1 to 4. Variables that the table lacks are skipped.
        for (int c = p + 1; c <= nCols && found < 0; ++c)
            if (rVarIDs[c] == id)
                found = c;
        for (int c = 1; c <= std::min(p + 1, nCols) && found < 0; ++c)
            if (rVarIDs[c] == id)
                found = c;
        if (found < 0)
            continue;
        p = found;
        // The variable is needed only for summary values. A null here, from an empty summary map
        // or an unknown id, limits the column to directly matching rows.
        const VariableInfo* pVar = summaryMap.empty() ? nullptr : vars.GetVariableInfo(id);
        for (int r = 1; r <= rObservationInfoVector.Size(); ++r) {
            const int k = rowMap[static_cast<size_t>(r)];
            if (k > 0) {
                rData(r, found, values[k][j]);
                continue;
            }
            if (!pVar || !rObservationInfoVector[r])
                continue;
            const auto it = summaryMap.find(obs.GetBatchName(*rObservationInfoVector[r]));
            if (it == summaryMap.end())
                continue;
            rData(r, found, BatchSummaryValue(project, *pVar, *rObservationInfoVector[r], values[it->second][j]));
        }
    }
}

std::map<std::string, int> CompoundDataset::BatchSummaryRows(const NCObservations& obs,
                                                             const NCDataContainerBase& dataset)
{
    std::map<std::string, int> rows;
    const ObservationInfoVector& dsRows = dataset.GetObservationInfoVector();
    // The first row decides: if it is not a summary row, the dataset counts as having none and the
    // map stays empty, which turns off the filling in AddDataFromDS.
    if ((dataset.GetDataType() & eBatchCondition) == 0 || obs.GetRawPhaseIterationID() <= 0 || dsRows.Size() == 0 ||
        !IsBatchSummaryRow(obs, dsRows[1]))
        return rows;
    for (int k = 1; k <= dsRows.Size(); ++k)
        if (IsBatchSummaryRow(obs, dsRows[k]))
            rows[obs.GetBatchName(*dsRows[k])] = k;
    return rows;
}

// A variable tied to a phase applies only to rows of that phase. The value of a variable for phase
// P goes into the P rows of the batch, while its Q rows get the missing value. Other variables
// pass their value on to the whole batch.
float CompoundDataset::BatchSummaryValue(const DatasetProjectServices& project, const VariableInfo& var,
                                         const ObservationInfo& row, float value)
{
    if (var.GetVariableType() == VariableInfo::PHASE_VARIABLE &&
        var.GetUserID(project.GetVariables().GetRawPhaseID()) !=
            row.GetUserID(project.GetObservations().GetRawPhaseID()))
        return kMis;
    return value;
}

// ---- stored form ----------------------------------------------------------------------------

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
    return UStreamableReadBases(is) && ReadItems(is);
}

bool CompoundDataset::ReadItems(std::istream& is)
{
    // Read into locals first: a damaged stream leaves the object as it was.
    std::vector<int> datasets;
    boost::uuids::uuid id{};
    int dataType = 0;
    std::set<int> phaseIterations;
    return StreamRecord::ReadDirectory(is, [&](InputStreamDirectory& dir) -> bool {
        ReadFromStreamDir(datasets, dir, 0, true);
        ReadFromStreamDir(id, dir, 3, true);
        ReadFromStreamDir(dataType, dir, 4, true);
        if (!dir.GetInput(9) || !ReadFromStreamDir(phaseIterations, dir, 9, false)) {
            // Stored before the selection existed, or unreadable: the plain rows.
            phaseIterations = {-1};
            // A failed read of the optional selection can leave error bits in the stream; without
            // clearing them, the check below would reject an otherwise readable table.
            is.clear();
        }
        if (!is.good())
            return false;
        // A stored selection code below -5 names nothing this table can show.
        if (!phaseIterations.empty() && *phaseIterations.begin() < -5)
            throw NCError(ExceptionMessage("The compound dataset holds an unknown phase-iteration selection {1}.") %
                          *phaseIterations.begin());
        const std::set<int> previousSelection = mPhaseIterations;
        const int previousType = mDataType;
        // SetupDatasets reads both fields, so they must be set before the call. If it throws, for
        // instance because a stored dataset is gone from the project, the earlier values are put
        // back and the exception goes on to the caller.
        mPhaseIterations = phaseIterations;
        mDataType = dataType;
        try {
            SetupDatasets(datasets);
        } catch (...) {
            mPhaseIterations = previousSelection;
            mDataType = previousType;
            throw;
        }
        // The identifier is taken over last, so a failed rebuild does not leave the old table
        // under the stored one.
        mID = id;
        return true;
    });
}
