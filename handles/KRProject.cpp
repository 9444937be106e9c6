/*
 * Keeps the temporary observations of predictions beside the stored ones, builds the project
 * around that table, and runs the handle through which a host reaches models. A prediction request
 * enters its rows in the table under unique identifiers, and lookups then try those rows before
 * the stored observations. The handle caches one model handle per number, and in a batch project
 * it passes phase and batch-level models on to the batch lookups. It also issues the temporary
 * identifiers; once the counter wraps or moves back, it checks them against a set of those in use.
 * Teardown order matters, because model handles use the project and that set while they die.
 */
#include "handles/KRProject.h"

#include <algorithm>
#include <iterator>
#include <locale>
#include <string>

#include "CInterface/KRErrorCodes.h"
#include "handles/KRStringCopies.h"
#include "handles/KRErrorException.h"
#include "handles/KRFrame.h"
#include "handles/KRBatchModelClass.h"
#include "handles/KRModelClass.h"
#include "handles/KRPredictionClass.h"
#include "handles/KRUtilities.h"
#include "nc/model/ModelBase.h"
#include "nc/model/ModelInfo.h"
#include "nc/results/FullProjectServices.h"
#include "nc/util/NCError.h"

// ---- KRXObservations ----------------------------------------------------------------------------

KRXObservations::~KRXObservations() = default;

// The table shares ownership of the information, and the entry stays until one of the
// ClearTemporaryInfos overloads removes it.
std::shared_ptr<ObservationInfo> KRXObservations::AddTemporary(std::shared_ptr<ObservationInfo> pInfo)
{
    DV_PRECONDITION(pInfo != nullptr);
    const std::uint32_t uID = pInfo->GetUniqueID();
    std::lock_guard<std::mutex> lock(mTemporaryMutex);
    // emplace leaves an entry already present under the identifier alone, so the throw below
    // changes nothing in the table.
    const auto [it, bInserted] = mTemporaryInfos.emplace(uID, pInfo);
    if (!bInserted)
        throw NCInternalError("KRXObservations::AddTemporary", ExceptionMessage("Duplicate UniqueID."));
    return it->second;
}

void KRXObservations::ClearTemporaryInfos(const std::vector<std::uint32_t>& ids)
{
    std::lock_guard<std::mutex> lock(mTemporaryMutex);
    for (const std::uint32_t uID : ids)
        mTemporaryInfos.erase(uID);
}

void KRXObservations::ClearTemporaryInfos()
{
    std::lock_guard<std::mutex> lock(mTemporaryMutex);
    mTemporaryInfos.clear();
}

std::size_t KRXObservations::SizeTemporaryInfos() const
{
    std::lock_guard<std::mutex> lock(mTemporaryMutex);
    return mTemporaryInfos.size();
}

// The shared pointer from the lookup is gone on return, so the raw pointer keeps nothing alive:
// for a temporary information it must not be used after the entry has been cleared, unless the
// caller holds a share of its own.
const ObservationInfo* KRXObservations::FindVarObsInfo(std::uint32_t uID) const
{
    return FindInfoForNames(uID).get();
}

std::shared_ptr<const ObservationInfo> KRXObservations::FindInfoForNames(std::uint32_t uID) const
{
    {
        // The inner block limits the lock to the temporary map; the search of the stored
        // observations runs after it is released.
        std::lock_guard<std::mutex> lock(mTemporaryMutex);
        if (const auto it = mTemporaryInfos.find(uID); it != mTemporaryInfos.end())
            return it->second;
    }
    return NCObservations::FindInfoForNames(uID);
}

// ---- KRXProject ---------------------------------------------------------------------------------

KRXProject::KRXProject(NCProjectServices services) : NCProject(std::move(services), std::make_unique<KRXObservations>())
{}

std::shared_ptr<KRXProject> KRXProject::Create()
{
    return Create(FullProjectServices());
}

std::shared_ptr<KRXProject> KRXProject::Create(NCProjectServices services)
{
    // PostConstruct runs as a second step, when the shared pointer already owns the project; if it
    // throws, the project is destroyed and the exception reaches the caller.
    std::shared_ptr<KRXProject> p(new KRXProject(std::move(services)));
    p->PostConstruct();
    return p;
}

KRXObservations& KRXProject::GetXObservations()
{
    // The constructor handed the project this table; it never replaces it.
    return static_cast<KRXObservations&>(GetObservations());
}

const KRXObservations& KRXProject::GetXObservations() const
{
    return static_cast<const KRXObservations&>(GetObservations());
}

// ---- KRProject ----------------------------------------------------------------------------------

KRProject::KRProject(std::shared_ptr<KRXProject> pProject) : mpProject(std::move(pProject))
{
    // A null project is accepted: no lock is bound, and GetProject then refuses with code 3.
    if (mpProject)
        BindProjectLock(mpProject->GetCallLock());
}

std::unique_ptr<KRProject> MakeProjectHandle(std::shared_ptr<KRXProject> pProject)
{
    // A null project cannot be asked whether it is a batch project, so it gets the plain handle.
    if (pProject && pProject->IsBatch())
        return std::make_unique<KRBatchProject>(std::move(pProject));
    return std::make_unique<KRProject>(std::move(pProject));
}

KRProject::~KRProject()
{
    // Model handles first: their predictions still reach the project, its
    // observation table and the in-use set while they are destroyed.
    while (!mModelHandles.empty())
        mModelHandles.erase(std::prev(mModelHandles.end()));
    mTempObsIDsInUse.clear();
    // Dataset handles refer to the project handle and its project.
    mDatasets.clear();
    HoldProjectFile(std::string());
    if (!mpProject)
        return;
    // The folder's name lives in the project, so it is copied before the handle gives up its
    // share; the folder is released only after that.
    const std::string strFolder = mpProject->GetTempFolder();
    mpProject.reset();
    if (!strFolder.empty())
        KRUtilities::ReleaseTempFolder(strFolder);
}

void KRProject::HoldProjectFile(std::string strCanonical)
{
    // Passing the path already held keeps the claim; a different one, the empty string included,
    // first releases the old path.
    if (strCanonical != mstrHeldFile)
        KRUtilities::ReleaseProjectFile(mstrHeldFile);
    mstrHeldFile = std::move(strCanonical);
}

KRXProject& KRProject::GetProject() const
{
    if (!mpProject || !mpProject->HasOpenFile())
        throw KRErrorException(KR_E_OPEN_PROJECT,
                               ExceptionMessage("The project has no open file since a save under a new name failed."));
    return *mpProject;
}

int KRProject::GetProjectName(char* szBuffer, int iLength)
{
    return KRFrame::Run("GetProjectName()", [&]() -> int {
        if (!szBuffer || iLength < 0)
            return KR_E_INVALID_PARAMETER;
        // Answered before GetProject, so a zero length succeeds even when the project has no open
        // file.
        if (iLength == 0)
            return KR_OK;
        KRStringCopies::ToBuffer(GetProject().GetName(), szBuffer, static_cast<std::size_t>(iLength));
        return KR_OK;
    });
}

int KRProject::GetModel(int iModelNumber, KRModel** ppModel)
{
    return KRFrame::Run("GetModel()", [&]() -> int {
        if (!ppModel)
            return KR_E_INVALID_PARAMETER;
        // A cached handle is returned before the project is consulted, so repeated requests for a
        // number give the same pointer until the handle is closed.
        if (const auto it = mModelHandles.find(iModelNumber); it != mModelHandles.end()) {
            *ppModel = it->second.get();
            return KR_OK;
        }
        KRXProject& project = GetProject();
        // Models of batch models get the handles of the batch project: a
        // phase model through the batch evolution lookup, a batch-level
        // model through the batch model that owns it.
        if (auto* pBatch = dynamic_cast<KRBatchProject*>(this)) {
            if (const auto pInfo = project.GetModelInfo(iModelNumber)) {
                if (pInfo->mbIsBatchModel && !pInfo->IsBatchLevelModel(project)) {
                    // The batch lookups write to pointers of their own type; *ppModel is assigned
                    // only after code 0 and so stays untouched on failure.
                    KRBEModel* pBEM = nullptr;
                    const int iCode = pBatch->GetModel(iModelNumber, &pBEM);
                    if (iCode == KR_OK)
                        *ppModel = pBEM;
                    return iCode;
                }
                // Batch model number 0 means that no batch model owns this one; it then falls
                // through to the ordinary lookup below.
                if (const int iBM = pBatch->GetBMModelNumberFromBLModel(iModelNumber); iBM != 0) {
                    KRBatchModel* pBM = nullptr;
                    KRBLModel* pBLM = nullptr;
                    int iCode = pBatch->GetBM(iBM, &pBM);
                    if (iCode == KR_OK)
                        iCode = pBM->GetModel(iModelNumber, &pBLM);
                    if (iCode == KR_OK)
                        *ppModel = pBLM;
                    return iCode;
                }
            }
        }
        std::shared_ptr<ModelBase> pModel = project.GetModel(iModelNumber);
        // The project told the sink why; the last error says it too (an
        // unlisted number), or gives the code's text (a model that could not
        // be read).
        if (!pModel) {
            const std::string strWhy =
                project.GetModelInfo(iModelNumber)
                    ? std::string()
                    : (ExceptionMessage("Model {1} does not exist.") % iModelNumber).ToString(std::locale());
            return KRFrame::OnQuietFailure("GetModel()", KR_E_MODEL_NOT_FOUND, strWhy.c_str());
        }
        auto pHandle = std::make_unique<KRModel>(std::move(pModel), this);
        KRModel* pRaw = pHandle.get();
        mModelHandles.emplace(iModelNumber, std::move(pHandle));
        *ppModel = pRaw;
        return KR_OK;
    });
}

int KRProject::CloseModel(int iModelNumber)
{
    // A batch-level handle refers to the handles of its phase models: it
    // goes with any of them.
    if (const auto it = mModelHandles.find(iModelNumber); it != mModelHandles.end()) {
        // Dependants are found by the address of the phase model's handle, so this must happen
        // while that handle exists. Their numbers are collected first, because erasing inside the
        // loop would invalidate its iterator.
        std::vector<int> dependants;
        for (const auto& [iNumber, pHandle] : mModelHandles)
            if (const auto* pBLM = dynamic_cast<const KRBLModel*>(pHandle.get())) {
                const auto& phases = pBLM->GetBEModels();
                if (std::find(phases.begin(), phases.end(), it->second.get()) != phases.end())
                    dependants.push_back(iNumber);
            }
        for (const int iNumber : dependants)
            mModelHandles.erase(iNumber);
    }
    // Erasing a number without a handle does nothing, so closing a model twice also returns 0.
    mModelHandles.erase(iModelNumber);
    return KR_OK;
}

void KRProject::CloseDeletedModels(int iKeepNumber)
{
    // CloseModel may erase several entries at once, so the numbers are gathered before any is
    // closed. One that has already gone as a dependant is simply not found again. Without a
    // project, every handle but the kept one counts as gone.
    std::vector<int> gone;
    for (const auto& [iNumber, pHandle] : mModelHandles)
        if (iNumber != iKeepNumber && (!mpProject || mpProject->GetModelIndex(iNumber) == -1))
            gone.push_back(iNumber);
    for (const int iNumber : gone)
        CloseModel(iNumber);
}

int KRProject::IsProjectValid(const char* szPath, const char* szPassword)
{
    return KRUtilities::IsProjectValid(szPath, szPassword);
}

// ---- temporary observation identifiers ---------------------------------------------------------

std::uint32_t KRProject::GetNewTempObservationID()
{
    std::uint32_t c = ++muiLastTempObsID;
    // The unsigned counter wraps from 4294967295 to 0. From then on identifiers repeat, so those
    // of registered predictions are recorded before one is reissued.
    if (c == 0 && !mbTrackTempObsIDs)
        StartTracking();
    // The counter starts at 0, so the first call gets 1 and is raised to 3262250000; the next call
    // returns 3262250001. The same step restarts the range after a wrap.
    if (c < kFirstTempObsID)
        c = muiLastTempObsID = kFirstTempObsID;
    if (mbTrackTempObsIDs) {
        // The set holds fewer identifiers than the range has: a free one exists.
        while (mTempObsIDsInUse.count(c) != 0)
            c = muiLastTempObsID = (c == UINT32_MAX ? kFirstTempObsID : c + 1);
    }
    return c;
}

// Predictions made while tracking was off were never entered in the set, so it is filled here from
// the model handles; without this their identifiers would look free.
void KRProject::StartTracking()
{
    mbTrackTempObsIDs = true;
    for (const auto& [iNumber, pModel] : mModelHandles)
        for (const KRPredictionBase* pPrediction : pModel->GetPredictions())
            AddTempObservationID(pPrediction->GetTempObsIDs());
}

void KRProject::AddTempObservationID(std::uint32_t uID)
{
    if (mbTrackTempObsIDs)
        mTempObsIDsInUse.insert(uID);
}

void KRProject::AddTempObservationID(const std::vector<std::uint32_t>& ids)
{
    if (mbTrackTempObsIDs)
        mTempObsIDsInUse.insert(ids.begin(), ids.end());
}

// While tracking is off nothing has been recorded, so there is nothing to remove.
void KRProject::RemoveTempObservationID(const std::vector<std::uint32_t>& ids)
{
    if (!mbTrackTempObsIDs)
        return;
    for (const std::uint32_t uID : ids)
        mTempObsIDsInUse.erase(uID);
}

void KRProject::SetMinTempObservationID(std::uint32_t uValue)
{
    // Moving back would reissue identifiers that live predictions may still
    // hold (their observations would clash in the table): track from now on.
    if (uValue < muiLastTempObsID && !mbTrackTempObsIDs)
        StartTracking();
    // With the last identifier at 3262250005, a value of 3262250000 turns tracking on, and the
    // next request tries 3262250001, passing over those in use. A value below the first identifier
    // is stored as given and raised on the next request.
    muiLastTempObsID = uValue;
}
