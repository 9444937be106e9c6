/*
 * Keeps, streams and answers questions about the record of variables, observations, datasets and
 * identifier that filters share. The project is held weakly and locked afresh in each call that
 * needs it, and most of those calls fail a precondition once it is gone. The identifier is
 * registered while the object lives, so each change of it pairs an Unregister with a registration.
 * Names and numeric values of variables go through GetAliasAccess, which merges the alias series
 * of the source datasets, while position lookups work on the stored ID lists.
 */
#include "nc/spectral/SpectralModel.h"

#include <algorithm>
#include <istream>
#include <map>
#include <ostream>
#include <set>

#include "dvstream/DvStreamError.h"
#include "dvstream/GenericStreamFuncs.h"
#include "dvstream/StreamDirectory.h"
#include "nc/dataset/CompoundDataset.h"
#include "nc/dataset/DataContainerBase.h"
#include "nc/dataset/DatasetMerge.h"
#include "nc/dataset/ProjectServices.h"
#include "nc/spectral/ChainedFilterSettings.h"
#include "nc/spectral/FilterIdentifiers.h"
#include "nc/util/MissingValue.h"
#include "utl/Exception.h"
#include "utl/Precondition.h"
#include "utl/scope_exit.h"

using NCMissing::kMis;

DV_USTREAMABLE_DEFINE_DATA(SpectralModel, 3, "SPECMODEL");

using FilterIdentifiers::Register;
using FilterIdentifiers::Unregister;

// The identifier comes back already registered, so a caller must not register it again.
std::uint32_t SpectralModel::DrawFilterID()
{
    return FilterIdentifiers::Draw();
}

SpectralModel::SpectralModel(const SpectralProjectPtr& pProject, const std::vector<int>& datasets, bool bUsePadding)
    : mbUsePadding(bUsePadding), miFilterID(DrawFilterID()), mvecDatasetNumbers(datasets), mpProject(pProject)
{}

// The aliases are listed as empty on purpose, since their member defaults would otherwise give the
// series 1. The observation IDs are not copied, so SetObservationInfos has to be called before the
// copy can be written.
SpectralModel::SpectralModel(const SpectralProjectPtr& pProject, const SpectralModel& other)
    : mbStoredFlag(other.mbStoredFlag),
      mbUsePadding(other.mbUsePadding),
      miFilterID(other.miFilterID),
      mvecDatasetNumbers(other.mvecDatasetNumbers),
      mvecVarAliases(),
      mvecObsAliases(),
      mpProject(pProject)
{
    const SpectralProjectPtr pOther = other.mpProject.lock();
    DV_PRECONDITION(!pOther || !pProject || pOther == pProject);
    if (other.mpVarVector)
        mpVarVector = std::make_unique<IDVector>(*other.mpVarVector);
    if (other.mpOrigVarIDs)
        mpOrigVarIDs = std::make_unique<IDVector>(*other.mpOrigVarIDs);
    // The source's lock is needed because a const call on another thread may be filling its cache
    // at this moment.
    std::lock_guard<std::mutex> lock(other.mMutex);
    if (other.mpObsInfos)
        mpObsInfos = std::make_shared<const ObservationInfoVector>(*other.mpObsInfos);
    // The copy shares the identifier but adds its own registration, to match the Unregister in its
    // destructor.
    Register(miFilterID);
}

SpectralModel::~SpectralModel()
{
    Unregister(miFilterID);
}

void SpectralModel::SetFilterID(std::uint32_t uID)
{
    // The old identifier is given up before the new one is registered; setting the same value
    // again therefore leaves the registrations balanced.
    Unregister(miFilterID);
    miFilterID = uID;
    Register(uID);
}

void SpectralModel::DropObservationCache()
{
    std::lock_guard<std::mutex> lock(mMutex);
    // Only this reference goes: infos already handed out stay alive with their holders, and the
    // next request builds new ones.
    mpObsInfos.reset();
}

void SpectralModel::SetTransformedIDs(const IDVector& ids, const std::vector<int>& aliases)
{
    // The old list is destroyed here, so a raw pointer taken earlier from GetTransformedIDs must
    // not be used afterwards. SetOriginalIDs does the same to GetOriginalIDs.
    mpVarVector = std::make_unique<IDVector>(ids);
    mvecVarAliases = aliases;
}

void SpectralModel::SetOriginalIDs(const IDVector& ids)
{
    mpOrigVarIDs = std::make_unique<IDVector>(ids);
}

void SpectralModel::SetObservationInfos(const ObservationInfoVector& infos, const std::vector<int>& aliases)
{
    // The cache was built from the old IDs and has to go with them. Only the IDs of the new infos
    // are kept; the infos are looked up in the project when next asked for.
    DropObservationCache();
    mObsIDs = infos.ToUniqueIDVector();
    mvecObsAliases = aliases;
}

// ---- streaming --------------------------------------------------------------------------------------

bool SpectralModel::UStreamableWrite(std::ostream& os)
{
    DV_PRECONDITION(mObsIDs.Size() > 0);
    // The slots run from 0 to 12. Slots 1, 4 and 6 stay unwritten here but are still read as
    // fallbacks for slots 12, 10 and 9.
    OutputStreamDirectory dir(os, 13);
    WriteToStreamDir(mbUsePadding, dir, 0);
    if (mpOrigVarIDs)
        WriteToStreamDir(*mpOrigVarIDs, dir, 2);
    WriteToStreamDir(mObsIDs, dir, 3);
    WriteToStreamDir(miFilterID, dir, 5);
    WriteToStreamDir(mvecVarAliases, dir, 7);
    WriteToStreamDir(mvecObsAliases, dir, 8);
    WriteToStreamDir(mvecDatasetNumbers, dir, 9);
    WriteToStreamDir(mbStoredFlag, dir, 10);
    if (mpVarVector)
        WriteToStreamDir(*mpVarVector, dir, 12);
    // The directory is closed before the stream is tested, so that a failure while closing is
    // reported too.
    dir.Close();
    return GenericStreamFuncs::StreamGood(os);
}

bool SpectralModel::UStreamableRead(std::istream& is, unsigned short nVersion)
{
    // This list keeps its present content when the stream has neither slot 12 nor slot 1, so it is
    // at least empty and not null after a read. The original list, by contrast, becomes null when
    // slot 2 is absent.
    if (!mpVarVector)
        mpVarVector = std::make_unique<IDVector>();
    if (!mpOrigVarIDs)
        mpOrigVarIDs = std::make_unique<IDVector>();
    DropObservationCache();
    mbUsePadding = true;
    if (nVersion < 3 || nVersion > 5)
        return false;
    // Only stream errors turn into false; other exceptions pass through. Members read before the
    // failure keep their new values.
    try {
        return ReadStreamDirectory(is, nVersion);
    } catch (const DvStreamError&) {
        return false;
    }
}

bool SpectralModel::ReadStreamDirectory(std::istream& is, unsigned short nVersion)
{
    InputStreamDirectory dir(is);
    // Makes sure the directory is closed when one of the reads below throws.
    scope_exit close([&dir] { dir.Close(); });
    ReadFromStreamDir(mbUsePadding, dir, 0, true);
    // The list from slot 1 is set aside, because slot 12 takes precedence over it and is looked at
    // last.
    std::unique_ptr<IDVector> pOlder;
    if (dir.GetInput(1)) {
        pOlder = std::make_unique<IDVector>();
        ReadFromStreamDir(*pOlder, dir, 1, true);
    }
    if (dir.GetInput(2)) {
        auto pOrig = std::make_unique<IDVector>();
        ReadFromStreamDir(*pOrig, dir, 2, true);
        mpOrigVarIDs = std::move(pOrig);
    } else {
        mpOrigVarIDs.reset();
    }
    ReadFromStreamDir(mObsIDs, dir, 3, true);
    // Slot 4 is consulted only when slot 10 holds nothing.
    if (!ReadFromStreamDir(mbStoredFlag, dir, 10, false))
        ReadFromStreamDir(mbStoredFlag, dir, 4, true);
    std::uint32_t uID = 0;
    if (ReadFromStreamDir(uID, dir, 5, false)) {
        SetFilterID(uID);
    } else {
        // The identifier drawn at construction is given back first; otherwise it would stay
        // registered with no filter using it.
        Unregister(miFilterID);
        miFilterID = DrawFilterID(); // registered as it is drawn
    }
    mvecVarAliases.clear();
    // The default applies only when the slot is missing; a list stored as empty stays empty. The
    // observation aliases follow the same rule.
    if (!ReadFromStreamDir(mvecVarAliases, dir, 7, false))
        mvecVarAliases = {1};
    mvecObsAliases.clear();
    if (!ReadFromStreamDir(mvecObsAliases, dir, 8, false))
        mvecObsAliases = {1};

    const SpectralProjectPtr pProject = mpProject.lock();
    // Stands in where no dataset number was stored: the project's first dataset, or -1 when the
    // project is gone.
    const int iFirstDataset = pProject ? pProject->GetDataSetNumber(1) : -1;
    mvecDatasetNumbers.clear();
    // Slot 9 holds a single number in version 4 and a list in versions 3 and 5, so the version has
    // to decide the type it is read into.
    if (nVersion == 4) {
        std::int32_t iNumber = 1;
        mvecDatasetNumbers.push_back(ReadFromStreamDir(iNumber, dir, 9, false) ? iNumber : iFirstDataset);
    } else {
        std::vector<int> numbers;
        std::int32_t iOlder = 0;
        // A stored list such as 3, 5 is taken as it is, and an empty one becomes the fallback
        // number. Only without slot 9 is the single number in slot 6 tried, and then the fallback.
        if (ReadFromStreamDir(numbers, dir, 9, false))
            mvecDatasetNumbers = numbers.empty() ? std::vector<int>{iFirstDataset} : numbers;
        else
            mvecDatasetNumbers.push_back(ReadFromStreamDir(iOlder, dir, 6, false) ? iOlder : iFirstDataset);
    }

    if (dir.GetInput(12)) {
        auto pVars = std::make_unique<IDVector>();
        ReadFromStreamDir(*pVars, dir, 12, true);
        mpVarVector = std::move(pVars);
    } else if (pOlder) {
        mpVarVector = std::move(pOlder);
    }
    dir.Close();
    return GenericStreamFuncs::StreamGood(is);
}

// ---- observations, datasets and aliases ---------------------------------------------------------

std::shared_ptr<const ObservationInfoVector>
SpectralModel::GetObservationInfoVector(const DatasetProjectServices& project) const
{
    // The lock is held during the lookup, so two threads asking at once build the infos only once.
    // The mutex is not recursive: the lookup must not come back to this filter's cache.
    std::lock_guard<std::mutex> lock(mMutex);
    if (!mpObsInfos)
        mpObsInfos = std::make_shared<const ObservationInfoVector>(project.GetObservations().GetInfoVector(mObsIDs));
    return mpObsInfos;
}

std::shared_ptr<const ObservationInfoVector> SpectralModel::GetCachedObservationInfoVector() const
{
    std::lock_guard<std::mutex> lock(mMutex);
    return mpObsInfos;
}

SpectralFilterDefines SpectralModel::GetSpectralFilterDefines() const
{
    // Checked first, so a kind without a definition code throws here and is never passed to the
    // conversion below.
    if (!SpectralFilterDefines::HasDefinitionCode(GetFilterType()))
        throw Exception(ExceptionMessage("The {1} filter cannot be described by a filter definition.") %
                        GetTransformName(eLongName));
    return SpectralFilterDefines(SpectralFilterDefines::FromModelType(GetFilterType()));
}

std::shared_ptr<const NCDataContainerBase> SpectralModel::GetDataSetInfo() const
{
    const SpectralProjectPtr pProject = mpProject.lock();
    // The project is required even when there are no datasets, so a filter whose project is gone
    // fails here instead of returning null.
    DV_PRECONDITION(pProject != nullptr);
    if (mvecDatasetNumbers.empty())
        return nullptr;
    return pProject->GetDataSetInfo(mvecDatasetNumbers.front());
}

std::unique_ptr<CompoundDataset> SpectralModel::GetDataset() const
{
    const SpectralProjectPtr pProject = mpProject.lock();
    DV_PRECONDITION(pProject != nullptr);
    // The view takes a non-const project, so the constness of the stored pointer is cast away.
    return std::make_unique<CompoundDataset>(std::const_pointer_cast<DatasetProjectServices>(pProject),
                                             mvecDatasetNumbers, std::set<int>());
}

AliasAccess SpectralModel::GetAliasAccess(int iType) const
{
    const SpectralProjectPtr pProject = mpProject.lock();
    DV_PRECONDITION(pProject != nullptr);
    // The used series of the source datasets together, as their compound
    // view has them.
    std::vector<int> aliases;
    // Datasets using the series 1, 3 and 1, 2 give 1, 2, 3 together. Dataset numbers the project
    // has no description for are skipped.
    for (const int n : mvecDatasetNumbers) {
        const auto pInfo = pProject->GetDataSetInfo(n);
        if (pInfo)
            aliases = DatasetMerge::SortedUnion(aliases,
                                                iType == 0 ? pInfo->GetUsedVarAliases() : pInfo->GetUsedObsAliases());
    }
    // With no datasets, or none that reports a series, the first series is used, so the access
    // object never gets an empty list.
    if (aliases.empty())
        aliases.push_back(1);
    if (iType == 0)
        return AliasAccess(pProject->GetVariables(), aliases);
    return AliasAccess(pProject->GetObservations(), aliases);
}

std::string SpectralModel::GetVarAlias(int iAlias, unsigned int uVarID) const
{
    const SpectralProjectPtr pProject = mpProject.lock();
    DV_PRECONDITION(pProject != nullptr);
    const VarObsInfo* pInfo = pProject->GetVariables().GetInfo(uVarID);
    DV_PRECONDITION(pInfo != nullptr);
    if (iAlias <= 0)
        return pInfo->GetUserID(1);
    return GetAliasAccess(0).GetAlias(iAlias, *pInfo);
}

long long SpectralModel::ModelVarIndexToDatasetVarIndex(int iPos) const
{
    if (!mpOrigVarIDs)
        return -1;
    DV_PRECONDITION(mpOrigVarIDs->Size() > 0);
    // With the list 40, 41, 42, position 2 gives 41 and position 9 gives 40. The wide return type
    // holds any unsigned ID next to the -1 for a missing list.
    if (iPos < 1 || iPos > mpOrigVarIDs->Size())
        iPos = 1;
    return (*mpOrigVarIDs)[iPos];
}

int SpectralModel::DatasetVarIndexToModelVarIndex(unsigned int uVarID) const
{
    DV_PRECONDITION(mpOrigVarIDs != nullptr);
    const int p = mpOrigVarIDs->Find(uVarID);
    // A caller cannot tell an absent variable from the first one by this result.
    return p > 0 ? p : 1;
}

NCIntVector SpectralModel::GetTransformedIndexVector(const IDVector* pIDs, bool bTransformed) const
{
    const IDVector* pList = bTransformed ? mpVarVector.get() : mpOrigVarIDs.get();
    DV_PRECONDITION(pList != nullptr);
    DV_PRECONDITION(pIDs != nullptr);
    // Position in the filter's list -> position in the given list (a later
    // occurrence replaces an earlier one).
    std::map<unsigned int, int> where;
    // An ID that occurs twice in the filter's own list counts at its first position, since emplace
    // does not overwrite.
    for (int p = 1; p <= pList->Size(); ++p)
        where.emplace((*pList)[p], p);
    // Keyed by the filter's position, so walking the map gives the filter's order. With the
    // filter's list 10, 20, 30 and the given IDs 30, 5, 10, it holds 1 to 3 and 3 to 1, and the
    // result is 3, 1.
    std::map<int, int> found;
    for (int k = 1; k <= pIDs->Size(); ++k) {
        const auto it = where.find((*pIDs)[k]);
        if (it != where.end())
            found[it->second] = k;
    }
    NCIntVector result(static_cast<int>(found.size()));
    int i = 0;
    for (const auto& [p, k] : found)
        result(++i) = k;
    return result;
}

NCDataVector<float> SpectralModel::GetXAxisVector(int iAlias, bool bForcePositions) const
{
    // A filter without an original list is treated as having no variables.
    const IDVector ids = mpOrigVarIDs ? *mpOrigVarIDs : IDVector();
    bool bPositions = false;
    return SpectralModelUtils::XAxis(GetAliasAccess(0).GetNumeralValues(iAlias, ids), bForcePositions, bPositions);
}

void SpectralModel::GetXAxisLabelsVector(int iAlias, std::vector<std::string>& rLabels, bool bAll) const
{
    const SpectralProjectPtr pProject = mpProject.lock();
    DV_PRECONDITION(pProject != nullptr);
    const AliasAccess access = GetAliasAccess(0);
    const auto& used = access.GetAliases();
    // Turns the alias number into its 1-based place among the used series: with 1 and 3 in use,
    // alias 3 becomes 2. A number not in use is passed on as it is.
    const auto it = std::find(used.begin(), used.end(), iAlias);
    if (it != used.end())
        iAlias = static_cast<int>(it - used.begin()) + 1;
    const IDVector ids = mpOrigVarIDs ? *mpOrigVarIDs : IDVector();
    NCDataVector<float> numeric;
    if (!bAll)
        numeric = access.GetNumeralValues(iAlias, ids);
    // True when at least one variable has a numeric value. If all are missing, no label is
    // skipped.
    const bool bAnyNumeric = !bAll && numeric.GetNumMisVal() < numeric.Size();
    for (int i = 1; i <= ids.Size(); ++i) {
        // Leaves out the labels of variables without a numeric value: for 1.5, missing, 2.5 only
        // the first and third are kept.
        if (bAnyNumeric && numeric[i] == kMis)
            continue;
        const VarObsInfo* pInfo = pProject->GetVariables().GetInfo(ids[i]);
        DV_PRECONDITION(pInfo != nullptr);
        // Labels are appended, so whatever the caller's list already holds stays in front.
        rLabels.push_back(access.GetAlias(iAlias, *pInfo));
    }
}
