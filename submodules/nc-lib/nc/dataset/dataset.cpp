/*
 * Builds, copies, reduces and streams a table of float values whose rows are observation infos and
 * whose columns are variable identifiers, both counted from 1. Variable infos are not held here:
 * they are looked up through the project, which may be gone, so the lookups have a branch for
 * that. The value constructor and the stream reader both enforce that the matrix fits its two
 * lists. Writing and reading meet only in the numbers of the directory records. Batch information
 * is rebuilt on demand, even from a const getter, while its stale flag is set.
 */
#include "nc/dataset/dataset.h"

#include <algorithm>
#include <istream>
#include <ostream>

#include "dvstream/GenericStreamFuncs.h"
#include "dvstream/StreamDirectory.h"
#include "dvstream/StreamRecord.h"
#include "nc/dataset/AliasAccess.h"
#include "nc/dataset/BatchUtilities.h"
#include "nc/dataset/LocalCenteringData.h"
#include "nc/dataset/DateTimeVariableInfo.h"
#include "nc/dataset/VariableInfo.h"
#include "nc/util/MissingValue.h"
#include "nc/util/NCError.h"
#include "utl/DvStdString.h"
#include "utl/Exception.h"
#include "utl/Precondition.h"
#include "utl/scope_exit.h"

using NCMissing::kMisInt;

// UStreamableRead compares the stored version with a literal 4, so a new number here needs a
// matching change there.
DV_USTREAMABLE_DEFINE_DATA(NCDataSet, 4, "NCDS");

namespace
{
// Last fallback of ReadStreamDirectory for the shown series, used when neither the stream nor the
// project's summary of the dataset names them.
std::vector<int> AllSeries(const VarObs& container)
{
    return AliasAccess(container).GetAliases();
}
} // namespace

// Hands the dataset straight to a shared_ptr, which shared_from_this relies on; a dataset without
// such an owner would make that call throw.
std::shared_ptr<NCDataSet> NCDataSet::Create(const std::shared_ptr<DatasetProjectServices>& project, int iNumber)
{
    return std::shared_ptr<NCDataSet>(new NCDataSet(project, iNumber));
}

std::shared_ptr<NCDataSet> NCDataSet::Create(const std::shared_ptr<DatasetProjectServices>& project,
                                             const std::string& strName, int iNumber,
                                             const NCDataMatrix<float>* pValues, ObservationInfoVector&& observations,
                                             const NCIntegralVector<unsigned int, 0u>* pVarIDs,
                                             const std::vector<int>& usedObsSeries,
                                             const std::vector<int>& usedVarSeries, const char* szImportLog,
                                             const BatchInfoVector* pBatchInfo, const ClassInfoVector* pPhaseInfo)
{
    return std::shared_ptr<NCDataSet>(new NCDataSet(project, strName, iNumber, pValues, std::move(observations),
                                                    pVarIDs, usedObsSeries, usedVarSeries, szImportLog, pBatchInfo,
                                                    pPhaseInfo));
}

// The matrix and both lists are created empty rather than left null, because the other methods
// dereference them without a test. Unlike the value constructor, this one leaves the dataset not
// dirty.
NCDataSet::NCDataSet(const std::shared_ptr<DatasetProjectServices>& project, int iNumber)
    : NCDataContainer(*project),
      mpDataMatrix(std::make_unique<NCDataMatrix<float>>()),
      mpVarIDs(std::make_unique<NCIntegralVector<unsigned int, 0u>>()),
      mpObservationInfoVector(std::make_unique<ObservationInfoVector>()),
      miNumber(iNumber)
{}

// The values and identifiers are copied, and a null pointer for either stands for an empty one;
// the observation list is moved from, so the caller's list is used up.
NCDataSet::NCDataSet(const std::shared_ptr<DatasetProjectServices>& project, const std::string& strName, int iNumber,
                     const NCDataMatrix<float>* pValues, ObservationInfoVector&& observations,
                     const NCIntegralVector<unsigned int, 0u>* pVarIDs, const std::vector<int>& usedObsSeries,
                     const std::vector<int>& usedVarSeries, const char* szImportLog, const BatchInfoVector* pBatchInfo,
                     const ClassInfoVector* pPhaseInfo)
    : NCDataContainer(*project),
      mpDataMatrix(std::make_unique<NCDataMatrix<float>>(pValues ? *pValues : NCDataMatrix<float>())),
      mpVarIDs(std::make_unique<NCIntegralVector<unsigned int, 0u>>(pVarIDs ? *pVarIDs
                                                                            : NCIntegralVector<unsigned int, 0u>())),
      mpObservationInfoVector(std::make_unique<ObservationInfoVector>(std::move(observations))),
      mstrName(strName),
      mstrImportLog(szImportLog ? szImportLog : ""),
      miNumber(iNumber),
      mbIsDirty(true),
      mvecUsedObsAliases(usedObsSeries),
      mvecUsedVarAliases(usedVarSeries)
{
    DV_PRECONDITION(mpDataMatrix->SizeRows() == mpObservationInfoVector->Size());
    // With no rows the column count is not compared, so a dataset of 5 variables and no
    // observations passes, while 3 rows of 4 columns with 5 identifiers do not.
    DV_PRECONDITION(mpDataMatrix->SizeRows() == 0 || mpDataMatrix->SizeColumns() == mpVarIDs->Size());
    SetBatchInfoVector(pBatchInfo);
    SetPhaseInfoVector(pPhaseInfo);
    // Set again after the two setters, so that a newly built dataset counts as unsaved whatever
    // they do to the flag.
    mbIsDirty = true;
}

// Matrix, identifiers, observation list, batch, phase and centring information get objects of
// their own, so replacing values in one dataset leaves the other's alone. Number and type are
// taken over as they are. No shared_ptr owns the copy until the caller provides one, as
// NewReducedDataset does at once.
NCDataSet::NCDataSet(const NCDataSet& other)
    : UStreamBase(other),
      NCDataContainer(other),
      std::enable_shared_from_this<NCDataSet>(),
      mpDataMatrix(std::make_unique<NCDataMatrix<float>>(*other.mpDataMatrix)),
      mvecOriginalValues(other.mvecOriginalValues),
      mmapTrimIndex(other.mmapTrimIndex),
      mvecTrimdVars(other.mvecTrimdVars),
      mbVarIDsSorted(other.mbVarIDsSorted),
      mbObsSorted(other.mbObsSorted),
      mbSortStateKnown(other.mbSortStateKnown),
      mpVarIDs(std::make_unique<NCIntegralVector<unsigned int, 0u>>(*other.mpVarIDs)),
      mpObservationInfoVector(std::make_unique<ObservationInfoVector>(*other.mpObservationInfoVector)),
      mstrName(other.mstrName),
      mstrSpectralIDName(other.mstrSpectralIDName),
      mstrImportLog(other.mstrImportLog),
      miNumber(other.miNumber),
      mbIsDirty(other.mbIsDirty),
      miDataType(other.miDataType),
      muSourceID(other.muSourceID),
      miDatasetVersion(other.miDatasetVersion),
      mbBatchInfoStale(other.mbBatchInfoStale),
      mpBatchInfoVector(other.mpBatchInfoVector ? std::make_shared<BatchInfoVector>(*other.mpBatchInfoVector)
                                                : nullptr),
      mpPhaseInfoVector(other.mpPhaseInfoVector ? std::make_shared<ClassInfoVector>(*other.mpPhaseInfoVector)
                                                : nullptr),
      mpLocalCenteringInfo(
          other.mpLocalCenteringInfo ? std::make_shared<LocalCenteringInfo>(*other.mpLocalCenteringInfo) : nullptr),
      mvecUsedObsAliases(other.mvecUsedObsAliases),
      mvecUsedVarAliases(other.mvecUsedVarAliases)
{}

// Only a dataset flagged as serving a single model asks the project to remove it; others just go.
NCDataSet::~NCDataSet()
{
    if ((miDataType & eForOneModelOnly) == 0)
        return;
    if (const auto pProject = GetProject()) {
        // Destructors are noexcept by default, so an exception leaving this one would end the
        // program.
        try {
            pProject->TryToRemoveUnusedModelDataset(miNumber, -1);
        } catch (...) {
            // A destructor reports nothing; the project keeps the dataset.
        }
    }
}

// The column must be in range, but the result can still be null when the project is gone, so
// callers have to test it.
const VariableInfo* NCDataSet::GetVariableInfo(int column) const
{
    DV_PRECONDITION(column >= 1 && column <= SizeVariables());
    const auto pProject = GetProject();
    return pProject ? pProject->GetVariables().GetVariableInfo((*mpVarIDs)[column]) : nullptr;
}

// The series argument is a position in the list of shown series, not a series index of the
// project: with shown series {1, 3}, series 2 reads user identifier 3. An entry below 1 gives an
// empty text, as does an unknown variable.
const std::string& NCDataSet::GetVariableID(int column, int series) const
{
    DV_PRECONDITION(series >= 1 && series <= static_cast<int>(mvecUsedVarAliases.size()));
    const VariableInfo* pInfo = GetVariableInfo(column);
    const int s = mvecUsedVarAliases[static_cast<size_t>(series - 1)];
    if (!pInfo || s < 1)
        return DvStdString::Empty();
    return pInfo->GetUserID(s);
}

const std::string& NCDataSet::GetObservationID(int row, int series) const
{
    DV_PRECONDITION(series >= 1 && series <= static_cast<int>(mvecUsedObsAliases.size()));
    const auto pProject = GetProject();
    // A row past the end is answered with an empty text, whereas a null info inside the list is
    // treated as damage and throws.
    if (row > SizeObservations() || !pProject)
        return DvStdString::Empty();
    const ObservationInfo* pInfo = (*mpObservationInfoVector)[row];
    if (!pInfo)
        throw NCError(ExceptionMessage("An observation ID in the dataset {1} could not be found.") % mstrName,
                      NCError::Level4);
    const int s = mvecUsedObsAliases[static_cast<size_t>(series - 1)];
    return s < 1 ? DvStdString::Empty() : pInfo->GetUserID(s);
}

std::shared_ptr<const BatchInfoVector> NCDataSet::GetBatchInfoVector() const
{
    // Rebuilds when the information is marked stale, or when none exists although the type carries
    // one of the batch flags. A dataset with neither condition returns what it has, which may be
    // null.
    if (mbBatchInfoStale || (!mpBatchInfoVector && (miDataType & (eBatchLevel | eBatch | eBatchCondition)) != 0))
        UpdateBatchInfoVec();
    return mpBatchInfoVector;
}

// Only the row is checked here because GetVariableInfo checks the column. The variable's own info
// turns the stored number into text; without an info the text is empty.
std::string NCDataSet::GetStrValue(int row, int column) const
{
    DV_PRECONDITION(row >= 1 && row <= SizeObservations());
    const VariableInfo* pInfo = GetVariableInfo(column);
    if (!pInfo)
        return {};
    return pInfo->Decode((*mpDataMatrix)[row][column]);
}

NCDataMatrix<float> NCDataSet::DoGetData(bool bLocalCentering,
                                         std::shared_ptr<const DefaultCenterValues> pDefaults) const
{
    // Centring is subtracted from this copy, so the stored values stay uncentred and repeated
    // calls do not subtract twice.
    NCDataMatrix<float> values(*mpDataMatrix);
    if (!bLocalCentering)
        return values;
    const auto pProject = GetProject();
    // Centred values were asked for, so a missing project is an error here; returning the raw
    // values would pass them off as centred. A project that has no centring data is a normal case
    // and gives the raw values.
    if (!pProject)
        throw NCError(ExceptionMessage("The dataset {1} has no project to take local centring from.") % mstrName,
                      NCError::Level4);
    const auto pCentring = pProject->GetLocalCenteringData();
    if (!pCentring || pCentring->IsEmpty())
        return values;
    pCentring->Subtract(values, *mpObservationInfoVector, *mpVarIDs, *pProject, std::move(pDefaults));
    return values;
}

// An empty vector means that there is no project or that it has no default time variable. When
// such a variable exists but is not a column of this dataset, the method throws instead, so
// callers need to handle both outcomes.
NCDataVector<float> NCDataSet::GetDateTimeVector() const
{
    const auto pProject = GetProject();
    if (!pProject)
        return NCDataVector<float>();
    const DateTimeVariableInfo* pTime = pProject->GetVariables().GetDefaultTimeVariable();
    if (!pTime)
        return NCDataVector<float>();
    const int k = mpVarIDs->Find(pTime->GetUniqueID());
    if (k < 1)
        throw NCError(ExceptionMessage("Date Time Vector is not available."), NCError::Level2);
    return mpDataMatrix->GetColumn(k);
}

NCIntegralVector<unsigned int, 0u> NCDataSet::GetVariableIDs(const DatasetProjectServices& project, int iNumber)
{
    // The dataset object comes first because it can hold identifiers changed since the stream was
    // written.
    if (const auto pDataSet = project.GetDataSet(iNumber))
        return pDataSet->GetVarIDs();
    NCIntegralVector<unsigned int, 0u> ids;
    DvStreamSource* pSource = project.GetDataSource();
    if (!pSource)
        return ids;
    const auto pStream = pSource->GetIStream(DatasetProjectServices::GetStreamName(26, iNumber));
    if (!pStream)
        return ids;
    *pStream >> ids;
    // A failed read may have filled part of the list, so a new empty one is returned in its place.
    if (pStream->fail())
        return NCIntegralVector<unsigned int, 0u>();
    return ids;
}

// A non-empty second text is what marks a variable as generated, the same test GetGenVarList uses;
// identifiers unknown to the project are skipped.
bool NCDataSet::HasGeneratedVariables(const DatasetProjectServices& project,
                                      const NCIntegralVector<unsigned int, 0u>& varIDs)
{
    for (const unsigned int id : varIDs) {
        const VariableInfo* p = project.GetVariables().GetVariableInfo(id);
        if (p && !p->GetSecondText().empty())
            return true;
    }
    return false;
}

std::shared_ptr<std::vector<std::pair<std::string, unsigned int>>>
NCDataSet::GetGenVarList(const DatasetProjectServices& project, const NCIntegralVector<unsigned int, 0u>& varIDs)
{
    // Created at the first hit, so the result is null, not an empty list, when no variable is
    // generated.
    std::shared_ptr<std::vector<std::pair<std::string, unsigned int>>> list;
    for (const unsigned int id : varIDs) {
        const VariableInfo* p = project.GetVariables().GetVariableInfo(id);
        if (!p || p->GetSecondText().empty())
            continue;
        if (!list)
            list = std::make_shared<std::vector<std::pair<std::string, unsigned int>>>();
        list->emplace_back(p->GetSecondText(), id);
    }
    return list;
}

std::shared_ptr<NCDataSet> NCDataSet::NewReducedDataset(bool bRows, const std::set<int>& indexes) const
{
    const int n = bRows ? SizeObservations() : SizeVariables();
    // A set holds no duplicates, so for indexes in range an equal count means that all are listed.
    // A dataset with nothing in that direction also gives null for an empty set, while an empty
    // set on a filled dataset gives a full copy.
    if (static_cast<int>(indexes.size()) == n)
        return nullptr;
    NCIntegralVector<int, kMisInt> positions;
    positions.reserve(static_cast<int>(indexes.size()));
    for (const int i : indexes) {
        DV_PRECONDITION(i >= 1 && i <= n);
        // The set is walked in ascending order, so the positions come out ascending too; each
        // resize adds one element holding i.
        positions.resize(positions.Size() + 1, i);
    }
    std::shared_ptr<NCDataSet> copy(new NCDataSet(*this));
    copy->mbIsDirty = true;
    // Makes the next GetBatchInfoVector call on the copy rebuild its batch information.
    copy->mbBatchInfoStale = true;
    std::vector<int> kept;
    // Collects what stays: for n = 5 and indexes {2, 4}, positions holds 2, 4 and kept holds 1, 3,
    // 5.
    for (int i = 1; i <= n; ++i)
        if (indexes.count(i) == 0)
            kept.push_back(i);
    // The two calls take opposite lists: the matrix is told which rows go, the observation list
    // which ones stay. Swapping them would leave values beside the wrong observations.
    if (bRows) {
        copy->mpDataMatrix->RemoveRows(positions);
        copy->mpObservationInfoVector->Reduce(kept);
        const auto pProject = GetProject();
        // Removing rows can empty a batch or phase, so both structures are derived again from the
        // remaining observations, but only if this dataset had them.
        if (pProject && mpBatchInfoVector)
            copy->mpBatchInfoVector =
                BatchUtilities::CreateBatchInfoVector(pProject->GetObservations(), *copy->mpObservationInfoVector);
        if (pProject && mpPhaseInfoVector)
            copy->mpPhaseInfoVector =
                BatchUtilities::CreatePhaseInfoVector(pProject->GetObservations(), *copy->mpObservationInfoVector);
    } else {
        copy->mpDataMatrix->RemoveColumns(positions);
        NCIntegralVector<unsigned int, 0u> ids(static_cast<int>(kept.size()));
        // Moves each kept identifier to its new 1-based place: with kept 1, 3, 5, the new second
        // identifier is the old third, matching the matrix after its columns were removed.
        for (size_t k = 0; k < kept.size(); ++k)
            ids(static_cast<int>(k + 1)) = (*mpVarIDs)[kept[k]];
        *copy->mpVarIDs = ids;
    }
    return copy;
}

// ---- streaming -----------------------------------------------------------------------------

bool NCDataSet::UStreamableWrite(std::ostream& os)
{
    // Slots 0 to 20 make 21. A new field needs a higher count and a number after the last;
    // inserting one in between would make existing streams read into the wrong fields.
    OutputStreamDirectory dir(os, 21);
    WriteToStream(mbBatchInfoStale, dir.GetOutput(0));
    WriteToStream(mstrImportLog, dir.GetOutput(1));
    // Optional parts that are null get no record, and reading turns a missing record back into
    // null.
    if (mpBatchInfoVector)
        WriteToStream(*mpBatchInfoVector, dir.GetOutput(2));
    // Written through the vector base, so the read has to use the same cast to find the same
    // layout.
    if (mpPhaseInfoVector)
        WriteToStream(static_cast<const ClassInfoVector::vector&>(*mpPhaseInfoVector), dir.GetOutput(3));
    WriteToStream(mstrName, dir.GetOutput(4));
    // Only the unique identifiers are stored; on reading, the project supplies the infos for them,
    // so it must have its observations by then.
    dir.GetOutput(5) << mpObservationInfoVector->ToUniqueIDVector();
    dir.GetOutput(6) << *mpVarIDs;
    dir.GetOutput(7) << *mpDataMatrix;
    WriteToStream(mvecOriginalValues, dir.GetOutput(8));
    WriteToStream(mmapTrimIndex, dir.GetOutput(9));
    WriteToStream(mvecTrimdVars, dir.GetOutput(10));
    WriteToStream(mbSortStateKnown, dir.GetOutput(11));
    WriteToStream(mbVarIDsSorted, dir.GetOutput(12));
    WriteToStream(mbObsSorted, dir.GetOutput(13));
    if (mpLocalCenteringInfo)
        WriteToStream(*mpLocalCenteringInfo, dir.GetOutput(14));
    WriteToStream(miDataType, dir.GetOutput(15));
    WriteToStream(muSourceID, dir.GetOutput(16));
    WriteToStream(mvecUsedObsAliases, dir.GetOutput(17));
    WriteToStream(mvecUsedVarAliases, dir.GetOutput(18));
    WriteToStream(miDatasetVersion, dir.GetOutput(19));
    WriteToStream(mstrSpectralIDName, dir.GetOutput(20));
    // Closed before os.good() is asked, so that a failure while closing shows in the result.
    dir.Close();
    mbIsDirty = false;
    return os.good();
}

bool NCDataSet::UStreamableRead(std::istream& is)
{
    const auto pProject = GetProject();
    // A read that fails anywhere, at the base record too, leaves the batch
    // information stale and the dataset not dirty.
    mbBatchInfoStale = true;
    // Runs on every way out, exceptions included.
    scope_exit clean([this] { mbIsDirty = false; });
    if (!UStreamableReadBases(is))
        return false;
    const unsigned short nStoredVersion = MyStreamableData.GetUStreamVersionNumber();
    // Versions 1 to 3 come only from files of older releases, which the
    // project converts before it reads datasets.
    StreamRecord::RequireConverted(nStoredVersion, 4);
    // ReadStreamDirectory uses the project without testing it, so a read without one has to stop
    // here.
    if (!pProject || nStoredVersion != 4)
        return false;
    return ReadStreamDirectory(is);
}

bool NCDataSet::ReadStreamDirectory(std::istream& is)
{
    const auto pProject = GetProject();
    InputStreamDirectory dir(is);
    // Covers the paths that throw. On the normal path Close has already been called further down,
    // so it must bear a second call.
    scope_exit close([&dir] { dir.Close(); });
    ReadFromStreamDir(mbBatchInfoStale, dir, 0, true);
    ReadFromStreamDir(mstrImportLog, dir, 1, true);
    // Dropped first, so that content from before the read does not survive a missing record. The
    // new object is filled apart and taken over only if its read succeeds, which keeps a half-read
    // one out.
    mpBatchInfoVector.reset();
    if (dir.GetInput(2)) {
        auto pBatches = std::make_shared<BatchInfoVector>();
        if (ReadFromStreamDir(*pBatches, dir, 2, false))
            mpBatchInfoVector = std::move(pBatches);
    }
    mpPhaseInfoVector.reset();
    if (dir.GetInput(3)) {
        auto pPhases = std::make_shared<ClassInfoVector>();
        if (ReadFromStreamDir(static_cast<ClassInfoVector::vector&>(*pPhases), dir, 3, false))
            mpPhaseInfoVector = std::move(pPhases);
    }
    ReadFromStreamDir(mstrName, dir, 4, true);
    mpObservationInfoVector->clear();
    NCIntegralVector<unsigned int, 0u> obsIDs;
    if (ReadFromStreamDir(obsIDs, dir, 5, true))
        *mpObservationInfoVector = pProject->GetObservations().GetInfoVector(obsIDs);
    ReadFromStreamDir(*mpVarIDs, dir, 6, true);
    ReadFromStreamDir(*mpDataMatrix, dir, 7, true);
    // The same rule the value constructor checks, applied to data from outside, hence an
    // exception. It also catches a project that returned fewer infos than there were identifiers:
    // 10 rows of values with 9 infos throws. The fields read so far are already replaced at this
    // point.
    if (mpDataMatrix->SizeRows() != mpObservationInfoVector->Size() ||
        (mpDataMatrix->SizeRows() > 0 && mpDataMatrix->SizeColumns() != mpVarIDs->Size()))
        throw NCError(ExceptionMessage("The values of dataset {1} do not match its variables and observations.") %
                          miNumber,
                      NCError::Level4);
    mvecOriginalValues.clear();
    ReadFromStreamDir(mvecOriginalValues, dir, 8, true);
    mmapTrimIndex.clear();
    ReadFromStreamDir(mmapTrimIndex, dir, 9, true);
    mvecTrimdVars.clear();
    ReadFromStreamDir(mvecTrimdVars, dir, 10, true);
    // Each trimmed variable has one 0-based index into both the original values and the trimming
    // records, so it must fit the shorter of the two: with 3 value maps and 2 records, index 2 is
    // refused.
    for (const auto& [id, index] : mmapTrimIndex)
        if (index < 0 || index >= static_cast<std::int32_t>(mvecOriginalValues.size()) ||
            index >= static_cast<std::int32_t>(mvecTrimdVars.size()))
            throw NCError(ExceptionMessage("The trimming records of dataset {1} are damaged.") % miNumber,
                          NCError::Level4);
    ReadFromStreamDir(mbSortStateKnown, dir, 11, true);
    ReadFromStreamDir(mbVarIDsSorted, dir, 12, true);
    ReadFromStreamDir(mbObsSorted, dir, 13, true);
    mpLocalCenteringInfo.reset();
    if (dir.GetInput(14)) {
        auto pInfo = std::make_shared<LocalCenteringInfo>();
        if (ReadFromStreamDir(*pInfo, dir, 14, false))
            mpLocalCenteringInfo = std::move(pInfo);
    }
    // Without a stored type, the kind of project decides it.
    if (!ReadFromStreamDir(miDataType, dir, 15, false))
        miDataType = pProject->IsBatch() ? eBatch : eRegular;
    if (!ReadFromStreamDir(muSourceID, dir, 16, false))
        muSourceID = UNIQUEID_UNKNOWN;
    const auto pSummary = pProject->GetDataSetInfo(miNumber);
    std::vector<int> usedObs;
    std::vector<int> usedVars;
    // The stored list wins, then the project's summary, then every series of the project. Reading
    // into a local list keeps a failed read from leaving a partial list in the member.
    mvecUsedObsAliases = ReadFromStreamDir(usedObs, dir, 17, false)
                             ? usedObs
                             : (pSummary ? pSummary->GetUsedObsAliases() : AllSeries(pProject->GetObservations()));
    mvecUsedVarAliases = ReadFromStreamDir(usedVars, dir, 18, false)
                             ? usedVars
                             : (pSummary ? pSummary->GetUsedVarAliases() : AllSeries(pProject->GetVariables()));
    // Zero sets a stream without this record apart from a new dataset, which starts at 13.
    if (!ReadFromStreamDir(miDatasetVersion, dir, 19, false))
        miDatasetVersion = 0;
    if (!ReadFromStreamDir(mstrSpectralIDName, dir, 20, false))
        mstrSpectralIDName = VarObs::mszSpectralIDString;
    // Closed here and not left to the guard, because the guard runs only after is.good() has been
    // evaluated.
    dir.Close();
    mbIsDirty = false;
    return is.good();
}
