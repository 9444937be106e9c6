// The project objects of the C interface: KRXProject, the interface's own
// project class with its observation table KRXObservations, and KRProject,
// the handle a host holds for an open project.
//
// 1. A KRProject holds its project by shared pointer; the project holds its
//    stream source. Destroying the handle releases both (a temporary-folder
//    source keeps its folder on disk for recovery; the folder is no longer in
//    use by this process then).
// 2. A project whose file could not be reopened after a failed save under a
//    new name has no open file: GetProject() then refuses every call with
//    code 3 instead of working on a closed source, and so does a handle
//    whose project was closed.
// 3. Project handles are closed through their own function, never by the
//    slot rule of an exchange type (IsOwnedByCaller is false).
// 4. New observations passed in for prediction live in the observation
//    table as temporary observations (never written with the project) under
//    temporary identifiers from kFirstTempObsID upwards. Before the counter
//    first wraps, or is moved back, every identifier is issued once; after
//    that the handle tracks the identifiers of live predictions and never
//    issues one of them again.
// 5. The handle owns its model handles; destroying it destroys them (and
//    with them their predictions and prepare-predictions) while the project,
//    the observation table and the in-use set still exist.
//
// 6. The project handle and every handle made from it share the project's
//    lock (KRXProject::GetCallLock): calls on one project run one at a
//    time, whichever handles of it they come through.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <unordered_set>
#include <vector>

#include "handles/KRHandleBase.h"
#include "nc/dataset/Observations.h"
#include "nc/project/Project.h"

class KRModel;

// The observation table of the interface's project: the stored observations
// and, beside them, the temporary ones of live predictions.
class KRXObservations : public NCObservations
{
public:
    KRXObservations() = default;
    ~KRXObservations() override;

    // Enters the information under its unique identifier and hands it back.
    // NCInternalError "Duplicate UniqueID." (nothing changed) when a
    // temporary information with that identifier is present.
    std::shared_ptr<ObservationInfo> AddTemporary(std::shared_ptr<ObservationInfo> pInfo);
    // Removes the temporary informations with these identifiers; absent ones
    // are ignored.
    void ClearTemporaryInfos(const std::vector<std::uint32_t>& ids);
    // Removes every temporary information.
    void ClearTemporaryInfos();
    std::size_t SizeTemporaryInfos() const;

    // The temporary information with that identifier, else the stored one,
    // else null. Not owned by the caller.
    const ObservationInfo* FindVarObsInfo(std::uint32_t uID) const;
    // As FindVarObsInfo, a temporary information shared with the caller:
    // result tables form their names on the threads of their own calls.
    std::shared_ptr<const ObservationInfo> FindInfoForNames(std::uint32_t uID) const override;

private:
    // Guards the temporary informations: a result table reads them while a
    // call on the project adds or removes some.
    mutable std::mutex mTemporaryMutex;
    std::map<std::uint32_t, std::shared_ptr<ObservationInfo>> mTemporaryInfos;
};
class KRDataset;

class KRXProject : public NCProject
{
public:
    // A new project whose observation table is a KRXObservations, handed
    // the services given (by default the full set); the failure of the
    // post-construction step passes to the caller.
    static std::shared_ptr<KRXProject> Create();
    static std::shared_ptr<KRXProject> Create(NCProjectServices services);

    // The observation table as the interface's own class.
    KRXObservations& GetXObservations();
    const KRXObservations& GetXObservations() const;

    // False after a save under a new name left the project without a file.
    bool HasOpenFile() const { return mbHasOpenFile; }
    void SetHasOpenFile(bool b) { mbHasOpenFile = b; }
    // The temporary folder the project works in; empty when opened in place.
    const std::string& GetTempFolder() const { return mstrTempFolder; }
    void SetTempFolder(const std::string& strFolder) { mstrTempFolder = strFolder; }
    // The lock that every call on the project, and on the handles made from
    // it, holds while it runs.
    const std::shared_ptr<KRProjectLock>& GetCallLock() const noexcept { return mpCallLock; }

protected:
    explicit KRXProject(NCProjectServices services);

private:
    bool mbHasOpenFile = true;
    std::string mstrTempFolder;
    std::shared_ptr<KRProjectLock> mpCallLock = KRHandleBase::NewProjectLock();
};

class KRProject : public KRHandleBase
{
public:
    // The first temporary observation identifier: 10000 above the largest
    // identifier of stored variables and observations.
    static constexpr std::uint32_t kFirstTempObsID = 3262250000u;

    // The project's temporary folder (if any) is in use while the handle lives.
    explicit KRProject(std::shared_ptr<KRXProject> pProject);
    ~KRProject() override;

    bool IsOwnedByCaller() const noexcept override { return false; }

    // The project; KRErrorException 3 when it has no open file.
    KRXProject& GetProject() const;
    const std::shared_ptr<KRXProject>& GetSharedProject() const { return mpProject; }

    // Copies the project's name into szBuffer: at most iLength bytes, the
    // last of them always a terminating zero, the rest zero-filled. 8 for a
    // null buffer or a negative length; a length of 0 writes nothing.
    int GetProjectName(char* szBuffer, int iLength);
    // The model handle of a model number, made on first use and owned by
    // this handle: 0, or 14 when the project has no such model (*ppModel
    // untouched). In a batch project the handles of batch evolution and
    // batch-level models are those of KRBatchProject's lookups.
    virtual int GetModel(int iModelNumber, KRModel** ppModel);
    // Drops the cached handle of that number (with its predictions), and
    // the batch-level handles built on it; 0.
    int CloseModel(int iModelNumber);
    // Drops the cached handles of every model the project no longer has,
    // except the one numbered iKeepNumber (a handle in use by the caller).
    void CloseDeletedModels(int iKeepNumber = -1);
    // The cached model handles, by model number.
    const std::map<int, std::unique_ptr<KRModel>>& GetModelHandles() const { return mModelHandles; }
    virtual bool IsBatchProject() const { return false; }

    // Whether a file opens with a password, without opening the project:
    // 0, 5, 6, 7 or 1.
    static int IsProjectValid(const char* szPath, const char* szPassword);

    // ---- temporary observation identifiers ----
    // The next identifier, at least kFirstTempObsID, skipping those of live
    // predictions while tracking is on.
    std::uint32_t GetNewTempObservationID();
    // Record identifiers as held (or free again) by a prediction; nothing
    // while tracking is off.
    void AddTempObservationID(std::uint32_t uID);
    void AddTempObservationID(const std::vector<std::uint32_t>& ids);
    void RemoveTempObservationID(const std::vector<std::uint32_t>& ids);
    // The next identifier issued is uValue + 1 (raised to kFirstTempObsID).
    // Moving the counter back turns tracking on, so that identifiers still
    // held by live predictions are not issued twice.
    void SetMinTempObservationID(std::uint32_t uValue);
    bool IsTrackingTempObsIDs() const noexcept { return mbTrackTempObsIDs; }
    // The project file this handle has in the table of open projects
    // (KRUtilities::ShareProjectFile and SettleProjectFile, or
    // ClaimProjectFile), given up when the project is closed or
    // the handle dies; a save under a new name moves it to the new file.
    void HoldProjectFile(std::string strCanonical);
    const std::string& GetHeldProjectFile() const noexcept { return mstrHeldFile; }
    std::size_t SizeTempObsIDsInUse() const noexcept { return mTempObsIDsInUse.size(); }
    // Closes the project's file without saving anything and drops the
    // project: 0; 1 when there is no project or a temporary folder cannot be
    // removed ("Could not close the project!", reported under
    // "CloseProject()"); 4 when the pending writes of a file opened in place
    // could not be flushed. On a code other than 0 the handle keeps its
    // project.
    int CloseProject();
    // The handle of dataset iNumber, made on the first request and kept until
    // the project handle dies: 0, 22 when the project has no such dataset, or
    // the code of a failure reported under "GetDataset()". *ppDataset is
    // written only on 0.
    int GetDataset(int iNumber, KRDataset** ppDataset);
    // Drops the cached handle of dataset iNumber, destroying it (a handle the
    // caller still holds is invalid afterwards; a later GetDataset makes a
    // new one); a number without a handle is no error. Always 0.
    int CloseDataset(int iNumber);
    // Releases the dataset handles whose dataset the project no longer has
    // or has replaced under the same number (a later request makes a new
    // handle; the released one gives the handle error).
    void CloseStaleDatasets();
    // After datasets changed behind the handles (a merge, a new dataset):
    // the stale handles go as above, the others take the project's current
    // summary record (KRDataset::Refresh).
    void RefreshDatasets();

protected:
    std::map<int, std::unique_ptr<KRModel>>& ModelHandles() noexcept { return mModelHandles; }

private:
    // Switches tracking on and records the identifiers of every prediction
    // registered with a cached model handle.
    void StartTracking();

    std::shared_ptr<KRXProject> mpProject;
    std::map<int, std::unique_ptr<KRModel>> mModelHandles;
    std::uint32_t muiLastTempObsID = 0;
    bool mbTrackTempObsIDs = false;
    std::unordered_set<std::uint32_t> mTempObsIDsInUse;
    std::map<int, std::shared_ptr<KRDataset>> mDatasets;
    std::string mstrHeldFile;
};

// The project handle of a batch project (its observations carry a batch
// identifier series): the project's batch models and the handles of batch
// evolution and batch-level models.
//
// 1. The batch model numbers are found once, at construction: the mother of
//    every phase model in the project's model order, each once.
// 2. Batch model handles are made on first request and kept until the
//    project handle dies; they are destroyed before the model handles.
// 3. Batch evolution and batch-level model handles live in the model-handle
//    map of the project handle; KRProject::GetModel sends batch models here.
class KRBatchModel;
class KRBEModel;
class KRBLModel;

class KRBatchProject : public KRProject
{
public:
    explicit KRBatchProject(std::shared_ptr<KRXProject> pProject);
    ~KRBatchProject() override;

    bool IsBatchProject() const override { return true; }

    int GetNumBM() const noexcept { return static_cast<int>(mvecBatchModelNumbers.size()); }
    const std::vector<int>& GetBatchModelNumbers() const noexcept { return mvecBatchModelNumbers; }
    // The batch model number at a 1-based index; 0 outside 1..count.
    int GetBMModelNumberFromIndex(int iIndex) const noexcept;
    // The batch model whose batch-level models include iModel; 0 for none.
    int GetBMModelNumberFromBLModel(int iModel) const;
    // The cached or new batch model handle: 0, or the code of the failure
    // (reported under "GetBM()"; *ppModel untouched).
    int GetBM(int iNumber, KRBatchModel** ppModel);
    // The batch-level model handle of iModel over the phase models listed:
    // 0; 74 for a phase model; 14 without a model; 42 or 14 of a listed
    // phase model that has no handle; reported under "GetModel()". A cached
    // handle of another kind gives 74 (*ppModel untouched).
    virtual int GetModel(int iModel, const std::vector<int>& bems, KRBLModel** ppModel);
    // The batch evolution model handle of iModel: 0; 42 for a model that is
    // no phase model (or a cached handle of another kind); 14 without a
    // model; reported under "GetModel()".
    virtual int GetModel(int iModel, KRBEModel** ppModel);
    using KRProject::GetModel;

private:
    // The cached or new handle of a listed model of the kind (eNotKind for
    // another kind or a cached handle of another kind; 14 without a model);
    // make(model, new handle) builds it or answers its code.
    template <class Handle, class IsKind, class Make>
    int GetModelOfKind(int iModel, int eNotKind, Handle** ppModel, const IsKind& isKind, const Make& make);

    std::map<int, std::unique_ptr<KRBatchModel>> mBatchModels;
    std::vector<int> mvecBatchModelNumbers;
};

// The handle an open project gets: a KRBatchProject for a batch project,
// else a KRProject.
std::unique_ptr<KRProject> MakeProjectHandle(std::shared_ptr<KRXProject> pProject);
