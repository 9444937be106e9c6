// The in-memory object of one open project file.
//
// What the project guarantees:
//  1. A project is always owned by a shared pointer (Create); datasets and
//     models hold it weakly through the pointer it hands out of itself.
//  2. Every stream of the file is named through GetStreamName (the table of
//     ProjectStreamNames.h) and read or written through the stream source
//     given to Init, which is fixed for the life of the project.
//  3. Opening never leaves a half-opened project behind: Init answers false
//     (after telling the user) and GetProject throws NCError.
//  4. Save writes the project's own streams and clears the dirty state only
//     after every write has reached the source; a failed write is reported as
//     false and the state stays dirty. Committing the source to the project
//     file is the caller's step after Save (the handler's save does both).
//  5. Each object cache has its own plain mutex, held only around one map
//     operation; none is held while another is taken.
//
// Error convention: operations that can fail on the file answer false or an
// empty pointer after reporting through the user-message sink, or throw
// NCError with a text for the user; a programming error is NCInternalError.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <list>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include <boost/signals2/connection.hpp>

#include "dvstream/MD5.h"
#include "dvstream/UStream.h"
#include "nc/dataset/ProjectServices.h"
#include "nc/mat/DataMatrix.h"
#include "nc/mat/IntegralVector.h"
#include "nc/model/ModelProject.h"
#include "nc/model/TriState.h"
#include "nc/project/BatchSettingsRecord.h"
#include "nc/project/CVGroups.h"
#include "nc/project/NCProjectServices.h"
#include "nc/project/PredictionCache.h"
#include "nc/project/ProjectUtilities.h"
#include "nc/project/TableProjectServices.h"
#include "nc/project/ProjectOptions.h"
#include "nc/util/MissingValue.h"

class AVGLocalCenteringInfo;
class BatchLevelComponent;
class CalibrationTransfer;
class CompoundDataset;
class CompoundDatasetFactory;
class ConfigurationSection;
class DatasetComponents;
class LocalCenteringData;
class NCDataSetInfo;
class NCPredictions;
class NCPredSet;
class NCPredsetInfo;
class PredictionData;
class PredictionDataSource;
class ProjectionModel;
class ProjectVersion;
class WSSpecDiff;
class NCProject;

// Thrown by opening when the user cancelled a long step: it carries the
// project that was being opened, so that the caller can close the project
// and its source. Not an Exception: no frame takes it for an error message.
class CloseProjectAndSourceException
{
public:
    explicit CloseProjectAndSourceException(std::shared_ptr<NCProject> pProject) : mpProject(std::move(pProject)) {}
    virtual ~CloseProjectAndSourceException() = default;
    virtual CloseProjectAndSourceException* Clone() const { return new CloseProjectAndSourceException(*this); }
    const std::shared_ptr<NCProject>& GetProject() const { return mpProject; }

private:
    std::shared_ptr<NCProject> mpProject;
};

class NCProject : public ModelProject,
                  public TableProjectServices,
                  public PredictionRequester,
                  public virtual UStreamBase
{
    DV_USTREAMABLE_VERSIONED(UStreamBase)

public:
    using ConvertFunc = std::function<void(NCProject&)>;

    // A new project without a stream source (Init gives it one), with the
    // services it is handed (none: the calls that need one refuse).
    static std::shared_ptr<NCProject> Create(NCProjectServices services = {});
    ~NCProject() override;
    NCProject(const NCProject&) = delete;
    NCProject& operator=(const NCProject&) = delete;

    // The project's own shared pointer; empty once it is being destroyed.
    std::shared_ptr<NCProject> GetSelf();
    std::shared_ptr<const NCProject> GetSelf() const;

    // ---- opening ------------------------------------------------------------------------------
    // Opens an existing file: refuses a source without a readable version
    // record or one created in file version 4 or less ("The project could not
    // be loaded."), and a failed Init ("The project could not be
    // initialized."). Never returns a half-opened project: after a failed
    // Init the source has cleaned up (a temporary folder is gone); a cancel
    // is passed on as CloseProjectAndSourceException with the project, the
    // source left to the caller to close. The project is handed the services
    // given.
    static std::shared_ptr<NCProject> GetProject(std::shared_ptr<DvStreamSource> pSource, const ConvertFunc& convert,
                                                 bool bRaiseCreated, NCProjectServices services = {});
    // Binds the project to the source: writes the first streams of a new
    // file, or reads an existing one. False after reporting a failure to the
    // user-message sink (caption "Initializing Project"); a user's cancel
    // throws CloseProjectAndSourceException with this project.
    virtual bool Init(std::shared_ptr<DvStreamSource> pSource, bool bIsNew, const ConvertFunc& convert);
    // The text of the failure the last Init reported; empty when it did not fail.
    const std::string& GetInitFailure() const noexcept { return mstrInitFailure; }
    // Reads "ncproject"; false when it is missing or unreadable.
    virtual bool ReadState();

    // ---- saving -------------------------------------------------------------------------------
    // Writes the pending tables, dataset summaries, "ncproject",
    // "NCVersionInfo" and "ProjectSettings"; raises ProjectSaved. False when
    // any write failed (the project then stays dirty). Not guarded: the
    // project must not change during a save.
    bool Save() const override;
    // Writes "ncproject"; false when the stream cannot be opened or fails.
    virtual bool SaveState() const;
    bool IsDirty() const;
    void SetIsDirty(bool bDirty) override;
    // Before a file changed in place commits what calls wrote into it (a
    // close, a cipher pass): saves the project when it holds unsaved
    // changes, so that the commit never stores datasets, summaries, worksets
    // or models without the variable and observation tables, the identifier
    // counter and the version record they rely on (a file so committed
    // cannot be read back whole). True when nothing was needed (a clean
    // project, a read-only file, a folder or a memory image, which keep
    // nothing without a save) or the save succeeded.
    bool SaveBeforeCommit() const;

    // ---- stream names -------------------------------------------------------------------------
    static std::string StaticGetStreamName(int iKind, unsigned int uNumber);
    std::string GetStreamName(int iKind, unsigned int uNumber) const override;

    // ---- identity -----------------------------------------------------------------------------
    // The name from the source's file name (without folder and extension),
    // stored when it changed.
    std::string GetName();
    void SetName(const std::string& strName) { mstrName = strName; }
    const std::string& GetStoredName() const { return mstrName; }
    std::uint32_t GetProjectID() const { return muProjectID; }
    unsigned int GenerateUniqueID() override;
    int GetFileVersion() const { return miFileVersion; }

    // ---- settings and options -----------------------------------------------------------------
    // The "ProjectSettings" section of a source; an older document whose root
    // holds "ImportInfo" gets it moved under "ProjectSettings". Never null;
    // a stored document that does not parse throws ConfigurationSectionException.
    static std::shared_ptr<ConfigurationSection> GetProjectSettings(DvStreamSource& source);
    // The sub-section of the project's settings, created when missing.
    std::unique_ptr<ConfigurationSection> GetProjectSettings(const std::string& strName) const;
    const NCProjectOptions& GetProjectOptions() const { return mProjectOptions; }
    // Replaces the options (nothing when equal), gives the model options to
    // every unfitted model, raises ProjectOptionsChanged and marks the
    // project dirty.
    void SetProjectOptions(const NCProjectOptions& options);
    // Drops what results depend on: the models' result caches and the
    // released models' entries.
    void CacheClear();
    bool GetCacheState() const override { return mProjectOptions.GetCacheState(); }

    int GetTransformState() const { return miTransformState; }
    // 0 to 4; anything else is a programming error (NCInternalError).
    void SetTransformState(int iState);
    const std::vector<std::string>& GetClassNames() const override { return mClassNames; }
    // 1 + the position of the first class name equal to strName; -1 for none.
    int GetClassPhaseNumber(const std::string& strName) const override;
    void SetClassNames(const std::vector<std::string>& names);
    const std::map<std::uint32_t, std::string>& GetIDNames() const { return mIDNames; }
    void SetIDNames(const std::map<std::uint32_t, std::string>& names);
    const std::vector<int>& GetDefaultWorksetDataSets() const { return mDefaultWorksetDataSets; }
    void SetDefaultWorksetDataSets(const std::vector<int>& numbers);
    void SetFreezePythonEnvironment(const std::string& strText);
    // The stored Python environment text; without one, the package
    // requirements of the first script filter of the project's filtered
    // datasets that states any (empty when none does).
    std::string GetFreezePythonEnvironment() const;
    int GetActivePredictionset() const { return miActivePredictionset; }

    // ---- calibration transfers -----------------------------------------------------------------------
    // Takes the trained transfer under a new unique identifier, lists it on
    // each named model that exists, empties the prediction cache and writes
    // the audit message "Calibration transfer: Model 2, 5 and 7.".
    void SetCalibrationTransfer(std::unique_ptr<CalibrationTransfer> pTransfer, const std::vector<int>& models);
    // The transfer stored under the identifier; std::out_of_range ("map::at") when none.
    const CalibrationTransfer& GetCalibrationTransfer(unsigned int uID) const;
    const std::map<unsigned int, std::unique_ptr<CalibrationTransfer>>& GetCalibrationTransfers() const
    {
        return mCalibrationTransfers;
    }
    int GetActiveModel() const { return miActiveModel; }
    bool GetActiveModelFlag() const { return mbActiveModelFlag; }

    int AddSecondaryObservationID(const std::string& strName);
    int AddSecondaryVariableID(const std::string& strName);
    void RemoveSecondaryObservationID(const std::string& strName);
    bool HasPhases() const override;
    void BroadcastsActiveProjectChanged();

    // Embedded plug-in scripts of the file run only after the host allows them.
    bool AreEmbeddedScriptsBlocked() const { return mbBlockEmbeddedScripts; }
    // Whether the preprocessing pipe screens prediction rows for missing
    // values: set at open for a project that is not a batch project; the
    // interface sets it for every project it opens.
    bool GetPredictionPipeSwitch() const { return mbNotBatchProject; }
    void SetPredictionPipeSwitch(bool bScreen) { mbNotBatchProject = bScreen; }
    void UnblockEmbeddedScripts() { mbBlockEmbeddedScripts = false; }

    // The file's lock: set (non-empty) or removed (empty) in the version
    // record; the password is only ever compared, never handed out.
    bool SetLockPassWord(const std::string& strPassword, const std::string& strText);
    bool IsLocked() const;
    bool CheckLockPassWord(const std::string& strCandidate) const;

    // ---- compatibility ------------------------------------------------------------------------
    // The lowest file version that holds the project: 11, 12 or 13.
    int GetEarliestCompatibleVersion() const;
    // The datasets (in order) that release 16 cannot read.
    std::vector<int> GetKALTRA16IllegalDatasets() const;
    // Whether the project can now be saved for release 16.
    bool MakeKALTRA16Compatible();
    // Set at open: the file holds a project-wide filter of the old layout
    // (spectral or time-series filter number 0) and no dataset marked
    // spectral.
    void InitIsOldSpectraProject();
    bool IsOldSpectraProject() const { return mbIsOldSpectraProject; }
    // Whether batch-level datasets of this file may have been built with a
    // wrong variable order: a file last written in file version 9 or later,
    // created by a release before 15.0.2, with an old batch-level dataset of
    // raw or summary variables whose source model has simple X terms that
    // the older sort reorders.
    bool CanBatchLevelBeCorrupt() const;
    // What was cut from the project in a source: bit 0 datasets, bit 1 the
    // workset data of some model.
    static int IsReducedProject(DvStreamSource* pSource);
    bool IsReducedProject() const override;

    // ---- dataset services ---------------------------------------------------------------------
    // ---- models: descriptors and numbering -----------------------------------------------------
    // Rebuilds the model-number list, the descriptor map and the group list
    // from the file's descriptor streams. NCInternalError for a listed model
    // without a readable descriptor.
    void InitModels() const;
    int GetModelNumber(int iIndex) const override;
    int GetModelIndex(int iModel) const;
    int GetNextFreeModelNumber() const;
    int GetNextFreeMotherModelNumber() const;
    int GetNextFreeSessionNumber() const;
    // The group list: each class group as -m followed by its members, other
    // models by number, mothers without members last (1-based).
    const NCIntegralVector<int, NCMissing::kMisInt>* GetGroupModelNumbers() const { return mpGroupModelNumbers.get(); }
    int GetGroupModelNumber(int iNegativeIndex) const;
    // The class groups of the listed models, in the order their first
    // members are listed: each as -|mother| followed by its class models
    // (ascending). Empty without class models.
    NCIntegralVector<int, NCMissing::kMisInt> GetGroupedClassModels() const;
    int GetGroupModelIndex(int iModel, bool bViaMother) const;
    int GetMotherWorksetNumber(std::uint32_t uWorksetGroup) const;
    std::shared_ptr<const ModelInfo> GetMotherModelInfo(const ModelInfo* pInfo) const;
    int GetNumComponents(int iModel) const;
    std::vector<std::shared_ptr<const ModelInfo>> GetAllModelInfos() const;
    bool ReadIsModelFitted(int iModel) const override;
    bool IsModelFitted(int iModel) const override;
    // Writes the descriptor, replaces the project's copy and raises the
    // model-changed signal unless the change bits hold the silent bit.
    // NCError when the descriptor cannot be written (nothing changes then).
    void SaveModelInfo(const ModelInfo* pInfo, int iChanged) override;
    std::shared_ptr<const ModelInfo> GetModelInfo(int iModel) const override;
    std::unique_ptr<ModelInfo> GetModelInfoCopy(int iModel) const override;
    // Makes the model (0: none) active; false for a number the project does
    // not list, and also for 0 (no data container).
    virtual bool SetActiveModel(int iModel, bool bGroup);

    // ---- models: objects (the model classes are not built yet) ---------------------------------
    void DumpCachedPredictions(int iModel) const override;
    // Refreshes and saves the descriptor of the loaded model (change bit 1).
    void ComponentsChanged(int iModel) override;
    std::shared_ptr<const SpectralModel> GetSpectralFilter(unsigned int uID, bool bLoad) const override;
    std::shared_ptr<const SpectralModel> GetTimeSeriesFilter(unsigned int uID) const override;
    const GenVarModelReader* GetGenVarModelReader() const override { return mServices.mpFormulaModelReader.get(); }
    // The services the project was made with.
    const NCProjectServices& GetServices() const { return mServices; }
    // The project's prediction engine; NCError "This project was made
    // without a prediction engine: it cannot predict or read prediction
    // sets." when it was made without one.
    const PredictionEngine& Engine() const;
    // Writes a chain (or a time-series filter) made with the dataset to its
    // own stream, named by its type and identifier, and tells the listeners.
    // False, with the stream removed and the user told, when the filter
    // cannot be stored (a kind the project does not store, no source
    // datasets, an unset identifier, a stream that exists already, a failed
    // write). The filter is not cached here.
    bool SaveSpectralModel(const std::shared_ptr<const SpectralModel>& pFilter,
                           const std::shared_ptr<const NCDataSet>& pDataSet) override;
    // The chain stored in that stream; null when there is none or it cannot
    // be read. Without bQuiet a reading failure, an exception of the reader
    // or a stream the reader does not take ("The filter stored in ... cannot
    // be read: ..."), is shown to the user under "Preprocessing" and thrown
    // on.
    std::shared_ptr<SpectralModel> ReadChainedFilter(const std::string& strStream, bool bQuiet) const;
    // Whether the filter of a filtered dataset lists the dataset iNumber among its sources.
    bool IsMadeFrom(const NCDataSetInfo& filtered, int iNumber) const;
    // The variables (observations for a time-series filter) the filter of a
    // filtered dataset keeps in use. NCInternalError when the dataset has no
    // filter at all.
    void AddFilterIds(const NCDataSetInfo& filtered, std::vector<unsigned int>& rVars,
                      std::vector<unsigned int>& rObs) const;
    // Whether a dataset of the list was made by a time-series filter.
    bool HasTimeSeriesDataset(const std::vector<int>& datasets) const;
    // Tells the user when the model's data hold time-series filtered data
    // and the prediction set's do not.
    void WarnAboutTimeSeriesData(const std::vector<int>& modelDatasets,
                                 const std::vector<int>& predictionDatasets) const;
    std::shared_ptr<const NCDataContainerBase> GetModelDataContainer(int iModel) const override;
    // The same for a model whose descriptor rInfo the caller has just read.
    std::shared_ptr<const NCDataContainerBase> GetModelDataContainer(int iModel, const ModelInfo& rInfo) const;
    std::shared_ptr<const FullCompoundDataset> GetFullModelDataContainer(int iModel) const override;
    // The model's data as stored: the copy kept from the model's save when it
    // is the first request since (the stream holds the same bytes), else
    // read from the stream.
    std::unique_ptr<PSData> GetPSData(int iModel) const override;
    std::shared_ptr<const PSPipe> GetPSPipe(int iModel) const override;
    std::shared_ptr<const WorksetSpec> GetWSSpec(int iModel) const override;
    // The model object, read from its stream on first request and shared
    // while anybody holds it. A failure (unknown number or type code, a
    // stream that cannot be read) is reported under "Loading Model" and gives
    // an empty pointer; the model stays in the project. Thread-safe.
    std::shared_ptr<ModelBase> GetModel(int iModel) override;
    // The model object when it is loaded now (as GetModel would hand it
    // out), else null: never reads, never reports. Thread-safe.
    std::shared_ptr<ModelBase> GetLoadedModel(int iModel);
    // The descriptor (as GetModelInfo) and the loaded model (as
    // GetLoadedModel) of one model, both read under one lock of the model
    // mutex, so that the two belong to one state of the project.
    // Thread-safe.
    struct DescribedModel
    {
        std::shared_ptr<const ModelInfo> mpInfo;
        std::shared_ptr<ModelBase> mpLoaded;
    };
    DescribedModel GetDescribedModel(int iModel);
    // While caching is on (nested), loaded models and datasets are kept alive.
    void CacheOn();
    void CacheOff();
    void UnCacheModel(int iModel);
    void UnCacheDS(int iDataSet);

    // Renames or re-describes a model (change bit 4). NCError when the model
    // has no descriptor or the descriptor cannot be written.
    void SetModelName(const std::string& strTitle, int iModel);
    void SetModelDescription(const std::string& strText, int iModel);

    // ---- model edits (ProjectModelEdits.cpp) ----------------------------------------------------
    // Refreshes the model's descriptor from the model, saves it with the
    // change bits and writes the model to its stream. NCError when a write fails.
    void SaveModel(const std::shared_ptr<ProjectionModel>& pModel, int iChanged);
    // Whether the model may take the combined type code (iClass: the class
    // asked for, negative for none).
    bool CanSetModelType(int iModel, unsigned int uType, int iClass) const;
    // The model as a projection model; empty when it cannot be loaded or is none.
    std::shared_ptr<ProjectionModel> GetProjectionModel(int iModel) const;

    // Why SetHierarchicalBaseModel left the model as it was.
    enum class HierarchicalRefusal
    {
        None,           // the setting was applied
        NoModel,        // no descriptor, or the model cannot be loaded
        DependantsKept, // a dependent model may not be deleted
        Declined,       // the user declined to delete the dependent models
    };
    // Makes the model export iParts of its results as its hierarchical
    // dataset (bit 1 scores, bit 2 X residuals; 0 ends the export): the
    // models that use its exported data are deleted after one question, its
    // old hierarchical dataset is replaced, its descriptor is saved (change
    // bit 2 with iChanged, or 2 alone when iChanged holds the silent bit) and
    // the model is written. The new dataset, or empty (also for iParts 0);
    // pRefusal (when given) tells why nothing changed. The model is loaded
    // first: nothing is deleted when it cannot be. NCError when a write fails.
    std::shared_ptr<NCDataSet> SetHierarchicalBaseModel(int iModel, int iParts, int iChanged,
                                                        HierarchicalRefusal* pRefusal = nullptr);
    // The parts the model exports to hierarchical models; 0 when it exports
    // none or cannot be loaded.
    int GetHierarchicalParts(int iModel) const;

    // ---- worksets and data of models (ProjectWorksets.cpp) -------------------------------------
    // The workset of the class-group mother of the descriptor's model, made
    // (and, unless the source is read-only, saved) when the group has none;
    // empty for a model outside class groups.
    std::shared_ptr<WorksetSpec> GetMotherWSSpec(const ModelInfo& info);
    // The model's workset observations in workset order; empty without
    // workset, descriptor or data container.
    ObservationInfoVector GetObservationInfoVectorForModel(int iModel) const;
    // The descriptor's phase iterations; {-1} for an unknown model.
    std::set<int> GetModelDatasetPhaseTreatment(int iModel) const override;
    // Stores the workset as a model (a new one, or the model of its number
    // replaced): workset, descriptor, preprocessed data, pipe and
    // cross-validation groups, and iPartials partial models after it. False
    // when a write failed (reported, nothing of the model left), the
    // replacement was refused, or the data are missing.
    virtual bool SaveWorkSet(std::shared_ptr<WorksetSpec> pWorkset, std::shared_ptr<const PSPipe> pPipe, PSData* pData,
                             int iPartials, const char* szTitle, const char* szDescription, unsigned int eType,
                             bool bAllowBatchModel, int iPLSTreeParent);

    // ---- cross-validation groups (ProjectCVGroups.cpp) ------------------------------------------
    // The stored groups of the model, else those of its fit, else the default.
    CVGroups GetCVGroups(int iModel) const;
    // The 0-based group of every workset observation of the model.
    NCIntegralVector<int, NCMissing::kMisInt> GetCVGroupsVector(int iModel, int& rNumGroups, bool bInformUser) const;
    // Applies the groups to the unfitted model and stores them.
    void SetCVGroups(int iModel, const CVGroups& groups);

    // ---- predictions (ProjectPredictionRequests.cpp) --------------------------------------------
    // The requests that need predictions or prediction sets are made by the
    // project's prediction engine (NCProjectServices); a project made
    // without one refuses them with NCError "This project was made without a
    // prediction engine: it cannot predict or read prediction sets.".
    // Predictions of one request by (model number, digest of the data values).
    using PredictionKey = PredictionCacheKey;
    using PredictionRequestCache = PredictionCache;
    // The model's predictions of the data: remembered in the request cache
    // (a fresh one for the call when empty), also when empty (data the pipe
    // refused). fTolerance: the lowest float asks for the model's own;
    // iTriState: exclusions 0 off, 1 on, 2 the model's option (others: off).
    std::shared_ptr<const NCPredictions> GetPredictions(int iModel, PredictionData& data, float fTolerance,
                                                        int iTriState, const PredictionCachePtr& pCache) const;
    std::shared_ptr<const NCPredictions> GetPredictions(int iModel, PredictionData& data, float fTolerance,
                                                        int iTriState, const PredictionCachePtr& pCache) override
    {
        return std::as_const(*this).GetPredictions(iModel, data, fTolerance, iTriState, pCache);
    }
    // The model's predictions of the active prediction set, kept in the
    // project's cache per model unless bAllPhases (then neither read nor
    // kept). Empty when there is no active set or the pipe refused the data.
    std::shared_ptr<const NCPredictions> GetPredictions(int iModel, bool bAllPhases) const;
    // The rows of the data that the model may predict (its phase, trimmed);
    // row follows its observation. Data of other models stay as they are.
    void TrimPredictionData(int iModel, ObservationInfoVector& rRows, NCIntegralVector<unsigned int, 0u>& rVarIDs,
                            NCDataMatrix<float>& rValues, int& rRow, bool bAllPhases) const;
    // Whether the model's workset has phase-trimming settings for the phase.
    bool IsPhaseTrimmed(int iPhase, int iModel) const;
    // Removes the rows that the phase-trimming rules of the model's workset
    // for the phase exclude (nothing without such rules); row follows its
    // observation as in TrimPredictionData. NCError when the values do not
    // have one row per observation.
    void TrimPhase(int iPhase, int iModel, ObservationInfoVector& rRows,
                   const NCIntegralVector<unsigned int, 0u>& varIDs, NCDataMatrix<float>& rValues, int& rRow) const;
    // The phase a model's predictions of the active set are kept for.
    int GetPredictionPhase(const ModelInfo& info) const;
    std::shared_ptr<NCPredictions> GetCachedPredictions(int iModel) const;
    void CachePredictions(std::shared_ptr<NCPredictions> pPredictions, int iModel) const;
    void RemovedCachedPredictions(int iModel) const;
    void ClearPredictionCache() const;

    // ---- prediction sets (ProjectPredictionRequests.cpp) ---------------------------------------
    // Sets are stored as "ncpredsetdata" + number (from 1); one of them is
    // active. A number below 1 stands for the active set, and for set 1 while
    // none is active. The project holds the set last handed out, so repeated
    // requests for one number share an object. NCError "Could not read the
    // predictionset." for a set stream that cannot be read; a set naming
    // observations the project lacks is not handed out (empty).
    std::shared_ptr<PredictionDataSource> GetPredSetManipulator(bool bCopy, int iNumber);
    std::shared_ptr<PredictionDataSource> GetPredSet(int iNumber) { return GetPredSetManipulator(false, iNumber); }
    // Stores the set under the number (-1: the next free one) when it was
    // modified or bWrite, makes it active and saves the project; an empty set
    // deletes the number's stream. NCError "Could not save the predictionset."
    // when a write fails (the stored sets are then as before).
    void SavePredSet(std::shared_ptr<const PredictionDataSource> pSet, int iNumber, bool bWrite, bool bNotify);
    void SetActivePredictionset(int iNumber, bool bNotify);
    // The dataset's observations as a new set named after it with " PS".
    std::shared_ptr<PredictionDataSource> SetDatasetAsPredSet(int iDataSet, int iNumber);
    virtual void DeletePredictionset(int iNumber);
    int GetNumPredsets();
    int GetNextFreePredsetNumber() const;
    // The set number at the position (from 1, ascending); -1 outside.
    int GetPredictionsetNumber(int iPosition);
    // The first set (by position) of that name; -1 when none.
    int GetPredictionsetNumber(const std::string& strName);
    // Empty when the set cannot be had.
    std::string GetPredSetName(int iNumber);
    // The active set seen through the model's data; empty without either.
    std::shared_ptr<NCPredsetInfo> GetModelPredSet(int iModel);
    // The single set of older files; empty when there is none.
    std::shared_ptr<NCPredSet> GetOldPredSet() const;

    // ---- deleting models ------------------------------------------------------------------------
    // Deletes the model (a negative number: the whole class group) after the
    // questions the deletion needs; false when it does not exist (reported
    // under "Delete Model") or the user declines. bAsked: whether the
    // batch-level question was asked already in this series (in and out).
    bool DeleteModel(int iModel, bool& bAsked, bool bWithDependants);
    bool DeleteModelGroup(int iModel, bool& bAsked);

    // ---- class-model groups as a whole (ProjectModelGroups.cpp) --------------------------------
    // Both act on the models whose descriptors carry the workset group
    // number and store worksets only: every model they make is unfitted and
    // has default cross-validation groups. uType 0 lets each model keep its
    // own type. The numbers of the models made or changed go to the list
    // (when given) and each raises the workset-changed signal.
    //
    // A copy of group uSource into group uTarget (UNIQUEID_UNKNOWN: a new
    // group with a new mother), changed by the difference when one is given; the
    // source group is left as it was. True when a model was made. NCError
    // when a new mother cannot be stored; a member without X terms for its
    // class is reported and skipped.
    bool CopyModelGroup(unsigned int uSource, unsigned int uTarget, std::list<int>* pNewModels, const WSSpecDiff* pDiff,
                        unsigned int uType, const std::map<int, BatchAligner>* pAligners, CheckMisValContext* pContext);
    // The difference applied to every member of the group under its own
    // number, or, when it changes the classes (or phases) themselves, the
    // group deleted and made again. In place it is all or nothing: when a
    // member may not be replaced (CancelException) or its new workset cannot
    // be saved (NCError), every member, and the models deleted with them,
    // are written back as they were stored, and the list stays empty.
    void ApplyDiffToModelGroup(unsigned int uGroup, const WSSpecDiff& diff, ProjectUtilities::MotherWSUpdater& rUpdater,
                               std::list<int>* pModels, unsigned int uType,
                               const std::map<int, BatchAligner>* pAligners, CheckMisValContext* pContext);
    using ModelProject::GetModel;
    const NCModelOptions& GetModelOptions() const override;
    void GetModelOptions(NCModelOptions* pOptions) const override;

    // ---- table services -------------------------------------------------------------------------
    std::shared_ptr<const TableProjectServices> GetSharedTableProject() const override;

    NCVariables& GetVariables() override { return *mpVariables; }
    const NCVariables& GetVariables() const override { return *mpVariables; }
    NCObservations& GetObservations() override { return *mpObservations; }
    const NCObservations& GetObservations() const override { return *mpObservations; }
    DvStreamSource* GetDataSource() const override { return mpDataSource.get(); }
    std::shared_ptr<DvStreamSource> GetSharedDataSource() const { return mpDataSource; }
    bool DeleteAllModels(int iDatasetNumber, const NCIntegralVector<unsigned int, 0u>* pVarIDs) override;
    void TryToRemoveUnusedModelDataset(int iDatasetNumber, int iModelNumber) override;
    std::unique_ptr<PurgeVarObsBlocker> GetPurgeVarObsBlocker() override;
    // Never null: a project without batch import holds the default settings.
    const BatchImportSettings* GetBatchImportSettings() const override { return &mBatchSettings.mSettings; }
    // A copy of *pSettings (not null) replaces the settings; the project is
    // then unsaved.
    void SetBatchImportSettings(const BatchImportSettings* pSettings) override;
    int GetNumModels() const override { return static_cast<int>(mModelNumbers.size()); }

    // ---- datasets (ProjectDatasets.cpp, ProjectDatasetEdits.cpp) --------------------------------
    // Datasets: numbered by the project, found from the file's stream names
    // ("ncdataset" + number, summaries "ncdsinfo" + number); position 1 of
    // the ascending number list is the first dataset.
    int SearchNumDataSets() const;
    int GetNumDataSets() const override;
    void ReadDatasetNumbers() const;
    // The number at the 1-based position (-1 beyond the end); a position
    // below 1 is a failed precondition.
    int GetDataSetNumber(int iIndex) const override;
    // Like GetDataSetNumber over the stored datasets alone.
    int GetDataSetNumberNoTemps(int iIndex) const;
    std::vector<int> GetDataSets() const;
    // Summaries whose type shares a bit with iInclude and none with iExclude.
    std::vector<std::shared_ptr<const NCDataSetInfo>> GetDataSetInfos(int iInclude, int iExclude) const;
    // The first dataset of a type in the mask made by the source; -1 when none.
    int GetDatasetNum(int iTypeMask, unsigned int uSourceID) const;
    std::string GetFirstFreeDataSetStreamName() const;
    // The next number no stored dataset uses.
    int GetNextFreeDataSetNumber() const;
    const std::vector<std::string>& GetDataSetNames() const { return mDataSetNames; }
    std::shared_ptr<const NCDataSet> GetDataSet(int iNumber) const override;
    std::shared_ptr<NCDataSet> GetDataSet(int iNumber);
    std::shared_ptr<const NCDataContainerBase> GetDataSetInfo(int iNumber) const override;
    std::shared_ptr<const NCDataSetInfo> GetDataSetSummary(int iNumber) const;
    // Writes the dataset and its summary; NCError when a write fails.
    void SaveDataSet(const std::shared_ptr<const NCDataSet>& pDataSet) override;
    // Writes every loaded changed dataset with its summary; NCError on failure.
    void SaveDataSetInfo() override;
    // Writes one summary and caches a copy; NCError on failure.
    void SaveDataSetInfo(const NCDataSetInfo& info);
    void ClearDatasetInfo(int iNumber);
    // A new dataset from the bundle (read, not taken over); iNumber < 1 asks
    // for the next free number (after the stored datasets and those created
    // without saving). Empty when nothing was created; a failure leaves the
    // project's variables, observations and lists as they were. NCError "The
    // dataset {1} exists already." for the number of a dataset the project has.
    std::shared_ptr<NCDataSet> CreateDataset(DatasetComponents* pComponents, bool bSave, int iNumber) override;
    // Removes the dataset (with its dependants after one question unless
    // bWithoutAsking) and purges what no longer is used.
    bool DeleteDataSet(int iNumber, bool bWithDependents, bool bWithoutAsking) override;
    // Replaces the dataset by its transpose under the same number; NCError
    // when it cannot (the dataset is then kept).
    void TransposeDataSet(int iNumber);
    // The compound datasets of the project's models, stored as "NCData" + uuid.
    CompoundDatasetFactory& GetCompoundDatasetFactory() const { return *mpCompoundDatasetFactory; }
    std::mutex& GetCompoundDataMutex() const { return mContainerMutex; }
    void SaveCompoundDataSet(const CompoundDataset& view) const;

    // ---- classes, batch settings and local centering (ProjectClasses.cpp) ---------------------
    std::string GetClassPhaseName(int iNumber) const;
    int GetFirstFreeClassNumber() const;
    std::shared_ptr<const LocalCenteringData> GetLocalCenteringData() const override;
    // Merges and stores; NCError "Local centering data could not be saved.".
    void AddLocalCenteringData(const LocalCenteringData& data);
    std::unique_ptr<AVGLocalCenteringInfo> GetLocalCenteringInfo(int iNumber) const;

protected:
    // The observation table is the project's own for its whole life (the
    // C interface's project hands one of its own class).
    NCProject(NCProjectServices services, std::unique_ptr<NCObservations> pObservations);
    virtual void PostConstruct();

private:
    bool PrivateDeleteModel(int iModel, const ExceptionMessage& caption, bool& bAsked, bool bWithDependants,
                            bool bWithAlarms);
    bool CheckDeleteModel(const std::vector<int>& models, bool& bAsked);
    void UnconditionallyDeleteModel(int iModel, bool bWithDatasets, bool bWithAlarms);
    // The batch-level datasets that deleting the model takes with it: those
    // its descriptor lists that were made from its workset group.
    std::vector<int> OwnBatchLevelDatasets(const ModelInfo& info) const;
    // The other class models of the model's group (same workset group), ascending.
    std::vector<int> OtherClassModelsOfGroup(int iModel) const;
    // The first dataset of a kind in the mask whose source is the model,
    // leaving out the skipped ones; -1 when none.
    int FindDataSetOfModel(int iTypeMask, int iModel, const std::set<int>& skipped) const;
    // Applies the stored or default cross-validation groups to a loaded
    // unfitted model whose options ask for several rounds.
    void ApplyStoredCVGroups(const std::shared_ptr<ModelBase>& pModel);
    // Clears or sets the batch flag and names of a batch group's models so
    // that they agree, after one of them was saved.
    void UpdateBatchGroupNames(int iMother);
    // The number SaveWorkSet stores the workset under: a mother's negative
    // number, or for a negative single-model number its positive one unless
    // taken (then the next free number).
    int WorksetSaveNumber(const WorksetSpec& workset) const;
    // Before SaveWorkSet stores the workset under n: the model stored there
    // is deleted, its description kept for an empty rDescription and, when it
    // is the active model, rReactivate set to n. Its own streams stay stored
    // (unlisted) until EndModelReplacement. False when the deletion is
    // refused (nothing is deleted then, and the replacement is over).
    bool ReplaceStoredModel(int n, const std::shared_ptr<WorksetSpec>& pWorkset, std::string& rDescription,
                            int& rReactivate);
    // Ends the replacement of model n (the replacement of iPrevious, begun
    // before, goes on). Saved: the old streams of n among oldNames that the
    // new model did not write again are deleted. Not saved (the caller has
    // put the old bytes back): n is read again from its streams and made
    // active again when iReactivate is n.
    void EndModelReplacement(int n, bool bSaved, const std::vector<std::string>& oldNames,
                             const std::set<std::string>& written, int iReactivate, int iPrevious);
    // The stored table of a model (through the compound-dataset factory),
    // or, for a descriptor written before its table was stored, a new table
    // over the descriptor's datasets; called under mContainerMutex. NCError
    // when neither can be had.
    std::shared_ptr<CompoundDataset> ModelTable(const ModelInfo& info) const;
    // The partial models of a workset saved as model iFull, numbered as given.
    void SavePartialSeries(const WorksetSpec& workset, const std::vector<int>& numbers, int iFull, unsigned int eType,
                           bool bAllowBatchModel, bool bPhaseWise);
    bool InitExisting(const std::string& strTitle, int& iTestedVersion);
    bool InitNew(const std::string& strTitle, int& iTestedVersion);
    // Reads or writes one object from or to a named stream; false when the
    // stream cannot be opened or fails.
    bool ReadObject(UStreamBase& object, const std::string& strStream) const;
    bool WriteObject(UStreamBase& object, const std::string& strStream) const;
    bool WriteVersionRecord() const;
    bool WriteSettings() const;
    void InitDatasets() const;
    void ConnectDatasetSignals();
    void VarObsChanged(NCDataSet& dataset);
    // Lets go of the held prediction set when it shares observations with the
    // dataset (nothing without a prediction engine: no set is held then).
    void ReleaseHeldPredSetSharingRows(const NCDataSet& dataset);
    void VarObsDeleted(NCDataSet& dataset);
    void OnDatasetSplitVertically(NCDataSet& original, NCDataSet& created);
    void ClearDerivedData() const;
    void PurgeVarObs();
    // Sets that name observations outside the sorted used list are deleted;
    // an active one is replaced first. Without a prediction engine the sets
    // cannot be read, and are left as they are (as an unreadable set is).
    void PurgePredSets(const std::vector<unsigned int>& sortedUsedObs);
    std::vector<int> StoredPredSetNumbers() const;
    // The engine reaches what the project holds of its prediction sets.
    friend class PredictionEngine;

    // Reports the failure and keeps its text (GetInitFailure).
    void ReportInitFailure(const ExceptionMessageList& messages);
    std::string mstrInitFailure;
    // Builds the active model's full data container; reports (and opens on)
    // when it cannot be had.
    void InitActiveDataContainer();
    // Drops the calibration transfers that no model descriptor lists.
    void PruneCalibrationTransfers();

    const NCProjectServices mServices;
    std::string mstrFreezePythonEnvironment;
    std::map<unsigned int, std::unique_ptr<CalibrationTransfer>> mCalibrationTransfers;
    std::unique_ptr<NCVariables> mpVariables;
    std::unique_ptr<NCObservations> mpObservations;
    std::shared_ptr<DvStreamSource> mpDataSource;
    mutable std::vector<int> mModelNumbers;
    std::atomic<int> miActiveModel{0};
    // The model whose stored streams a replacement keeps until the new model
    // is written (0: none): not listed, not deleted with the old model.
    std::atomic<int> miReplacedModel{0};
    int miActivePredictionset = 0;
    std::string mstrName = "Untitled";
    bool mbPurgeVarObsBlocked = false;
    int miNumPredsets = -1;
    std::shared_ptr<PredictionDataSource> mpActivePredSet;
    int miTransformState = 0;
    std::vector<std::string> mClassNames;
    std::map<std::uint32_t, std::string> mIDNames;
    std::vector<int> mDefaultWorksetDataSets;
    mutable bool mbIsDirty = false;
    std::uint32_t muProjectID;
    NCProjectOptions mProjectOptions;
    std::shared_ptr<ConfigurationSection> mpProjectSettings;
    BatchSettingsRecord mBatchSettings;
    bool mbActiveModelFlag = false;
    int miFileVersion = 0;
    bool mbNotBatchProject = true;
    bool mbIsOldSpectraProject = false;
    bool mbBlockEmbeddedScripts = true;

    mutable std::mutex mDataSetMutex;
    mutable std::map<int, std::weak_ptr<NCDataSet>> mDataSetMap;
    // Datasets made for one model whose model was deleted while a holder
    // kept them open: they go when the last holder lets them go.
    std::set<int> mDatasetsOfDeletedModels;
    mutable std::vector<int> mDataSetNumbers;

    mutable std::mutex mDataSetInfoMutex;
    mutable std::map<int, std::shared_ptr<NCDataSetInfo>> mDataSetInfos;
    mutable int miNumDataSets = -1;
    mutable std::vector<std::string> mDataSetNames;
    mutable std::shared_ptr<NCDataSet> mpLastDataSet;
    // The dataset CreateDataset has just stored, held (so that GetDataSet
    // hands it out instead of reading its stream back) until a workset is
    // saved, another dataset is created, the dataset is saved again or
    // deleted, or the caches are cleared.
    mutable std::shared_ptr<NCDataSet> mpNewDataSet;
    std::unique_ptr<CompoundDatasetFactory> mpCompoundDatasetFactory;
    mutable std::shared_ptr<LocalCenteringData> mpLocalCenteringData;
    std::vector<boost::signals2::scoped_connection> mDatasetConnections;

    // Models: the list, the descriptors (guarded by the model mutex) and the
    // display order of groups.
    mutable std::mutex mModelMutex;
    mutable std::map<int, std::shared_ptr<const ModelInfo>> mModelInfos;
    void UpgradeOldRecipeRecords() const;
    // The listed models grouped: each class group once as -|mother| and its
    // members, other models by number when bOthers. NCInternalError for a
    // listed model without descriptor.
    std::vector<int> GroupedModels(bool bOthers) const;
    mutable std::unique_ptr<NCIntegralVector<int, NCMissing::kMisInt>> mpGroupModelNumbers;
    std::map<int, std::weak_ptr<ModelBase>> mModelMap; // guarded by mModelMutex
    // The model in the map (an expired entry erased); called under mModelMutex.
    std::shared_ptr<ModelBase> FindMappedModel(int iModel);
    // The active model when pMapped is null, then KeepHandedOut; called
    // without a lock held.
    std::shared_ptr<ModelBase> HandOutLoaded(int iModel, std::shared_ptr<ModelBase> pMapped);
    // What every model handed out passes: kept alive while caching is on,
    // and in the model map (bInMap: it was found there).
    void KeepHandedOut(const std::shared_ptr<ModelBase>& pModel, bool bInMap);
    mutable std::mutex mPipeMutex;
    mutable std::map<int, std::weak_ptr<const PSPipe>> mPipeMap;
    mutable std::mutex mWorksetMutex;
    mutable std::map<int, std::weak_ptr<WorksetSpec>> mWorksetMap;
    mutable std::mutex mContainerMutex;
    mutable std::shared_ptr<const FullCompoundDataset> mpActiveFullDataContainer;
    // The data SaveWorkSet has just stored for model miKeptDataModel, kept
    // for the model's first load (which takes it); dropped when a workset is
    // saved or a model deleted.
    mutable std::mutex mKeptDataMutex;
    mutable std::unique_ptr<PSData> mpKeptData;
    mutable int miKeptDataModel = 0;
    void DropKeptData() const;
    // The active model kept alive, and the strong cache; one mutex for both.
    mutable std::mutex mHolderMutex;
    std::shared_ptr<ModelBase> mpActiveModel;
    // Written under mHolderMutex; read without it where a stale answer is harmless.
    std::atomic<int> miCacheNesting{0};
    std::set<std::shared_ptr<const ModelBase>> mCachedModels;
    std::set<std::shared_ptr<const NCDataSet>> mCachedDataSets;

    // Strong cache of the models' data containers (guarded by mContainerMutex).
    mutable std::map<int, std::shared_ptr<const CompoundDataset>> mCompoundDataSetMap;
    // Predictions of the active prediction set by model; used from one thread.
    mutable std::map<int, std::shared_ptr<NCPredictions>> mPredictionCache;

    mutable std::mutex mReducedMutex;
    mutable int miReducedProject = 2;

    mutable std::mutex mUniqueIDMutex;
    std::uint32_t muLastUniqueID = 0;

    // Filters handed out, by weak reference in the order first read, so
    // that every holder of an identifier shares one object; both lists
    // under mFilterMutex, the reading of a filter outside it.
    mutable std::mutex mFilterMutex;
    mutable std::vector<std::weak_ptr<const SpectralModel>> mSpectralFilters;
    // Time-series filters handed out, so that every caller of one identifier
    // gets the same object while anybody holds it.
    mutable std::mutex mTimeSeriesFilterMutex;
    mutable std::vector<std::weak_ptr<const SpectralModel>> mTimeSeriesFilters;
};

// A converter for callers that cannot convert old files: always throws
// NCError "The project was created by a version that is no longer supported.".
void EmptyConvertProjectFunc(NCProject& project);
