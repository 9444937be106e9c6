// WhatIfRegularManipulator: the entry of the what-if analysis. A host creates
// one for a project and a prediction set, asks it for settings, edits them
// and has it apply them; the model then predicts the changed copies beside
// the unchanged observations.
//
// 1. The prediction set's own observations keep their values: the manipulator
//    builds a temporary what-if dataset (type flag 0x80, source number = the
//    model) of changed copies ("P1*", new unique identifiers) or, for score
//    and solver work, of one synthetic observation ("$Solution*", unique
//    identifier 0xC271D563 or 0xC271D564), and adds the copies to the set.
// 2. One prediction set: the one given to the constructor, else the
//    project's active set. The source observations are read from it and the
//    copies go into it; it is saved under one number for the manipulator's
//    life.
// 3. The project is held weakly; an operation that needs it on a released
//    project throws NCError. The project's signals (destroying, active
//    project changed, dataset destroying) reset the manipulator.
// 4. Caller errors (an empty settings list, a model that does not exist, no
//    what-if dataset) are NCError; a Score setting for a component beyond
//    the model breaks the precondition "iComp <= TMat.SizeColumns()". In a
//    batch project a copy keeps its batch under the batch identifier with
//    "*" appended, and a model of batch-condition data gets a synthetic
//    batch-condition dataset.
// 5. Calls on one manipulator come from one thread at a time; the recursive
//    mutex guards only the settings-changed signal.
#pragma once

#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include <boost/function.hpp>
#include <boost/signals2.hpp>
#include <boost/thread/recursive_mutex.hpp>

#include "nc/dataset/VarObsInfo.h"
#include "nc/mat/DataMatrix.h"
#include "nc/analyses/WhatIfSettings.h"

class BoolVector;
class ColumnIDs;
class ColumnTerms;
class NCDataSet;
class NCProject;
class PredictionDataSource;
class WhatIfDataSource;
struct MaturityInfo;
class DatasetComponents;
class BatchInfoVector;
class ModelInfo;

// The unique identifiers of the single observation of a score-space and of a
// solver what-if dataset.
inline constexpr unsigned int kWhatIfScoreObservationID = 0xC271D563u;
inline constexpr unsigned int kWhatIfSolverObservationID = 0xC271D564u;

class WhatIfRegularManipulator
{
public:
    using SettingsList = std::vector<std::shared_ptr<WhatIfSettings>>;
    using SettingsSlot = boost::function<void(const SettingsList&)>;
    // Observations ordered by unique identifier.
    struct ByUniqueID
    {
        bool operator()(const ObservationInfo* a, const ObservationInfo* b) const
        {
            return a->GetUniqueID() < b->GetUniqueID();
        }
    };
    using ObsSet = std::set<const ObservationInfo*, ByUniqueID>;

    // NCError for an empty project; the source may be empty (the project's
    // active prediction set stands in).
    WhatIfRegularManipulator(const std::shared_ptr<NCProject>& pProject,
                             const std::shared_ptr<PredictionDataSource>& pSource);
    ~WhatIfRegularManipulator();
    WhatIfRegularManipulator(const WhatIfRegularManipulator&) = delete;
    WhatIfRegularManipulator& operator=(const WhatIfRegularManipulator&) = delete;

    // ---- lifecycle and signals ----------------------------------------------------------------
    void Reset(const std::shared_ptr<NCProject>& pProject, bool bRemoveWhatIfObservations);
    void OnActiveProjectClosing(NCProject& project);
    void OnActiveProjectChanged(NCProject& project);
    void OnBCDataSetDeleted(NCProject& project, int iNumber);
    boost::signals2::connection ConnectWhatIfSettingsChanged(const SettingsSlot& slot);
    void RaiseWhatIfSettingsChanged(const SettingsList& settings);
    // The position of the what-if copy of a source observation, 0 when none.
    int GetWhatIfObservationIndex(unsigned int uID) const;

    // ---- datasets ---------------------------------------------------------------------------
    void EnsurePredset(WhatIfSettings::WhatIfType eType, int iModel);
    void CreateTemporaryDataset(WhatIfSettings::WhatIfType eType, int iModel);
    void DeleteOldWhatifDatasets(const std::shared_ptr<NCProject>& pProject);
    void SetupOriginalPredset(const std::shared_ptr<NCProject>& pProject);
    void SavePredset(const std::shared_ptr<NCProject>& pProject, const std::shared_ptr<PredictionDataSource>& pSource,
                     bool bNotify);
    // The current what-if result as an ordinary dataset (the selected copies
    // only, when there is a selection). NCError without a what-if dataset.
    void SaveAsSecondaryDataset(const std::string& strName) const;

    // ---- settings ----------------------------------------------------------------------------
    // A setting with a range and a starting value; empty when none can be
    // made (an X variable neither in the prediction set nor in a
    // batch-condition dataset). Score and solver settings need no project;
    // a value type that must read the prediction set or make the
    // batch-condition dataset after the project has closed is an NCError.
    std::shared_ptr<WhatIfSettings> GenerateSettings(unsigned int uID, WhatIfSettings::WhatIfType eType,
                                                     bool bValueOnly, std::shared_ptr<WhatIfDataSource> pSource);
    float GetPredsetMean(int iColumn, int iModel) const;

    // ---- applying ----------------------------------------------------------------------------
    // False when there is no what-if dataset; true after an update (a solver
    // update without a solution writes a row of -99). NCError for an empty
    // settings list.
    bool UpdatePredSet(const NCIntegralVector<unsigned int, 0u>* pObservationIDs, SettingsList& settings,
                       WhatIfDataSource& source, const std::set<unsigned int>& activeVariables, bool bAllowOutside,
                       bool* pForced);
    void UpdatePredSet(NCDataMatrix<float>& data, const ObservationInfoVector& observations,
                       std::shared_ptr<WhatIfSettings> pSetting, WhatIfDataSource& source, bool bApply);
    // The source rows' maturity (one column) as the batch model of the
    // maturity information treats it; no rows when the prediction set does
    // not hold the maturity variable.
    NCDataMatrix<float> TreatedMaturity(const MaturityInfo& rMaturity) const;
    // The batch-condition what-if dataset of a value-type analysis of batch
    // data (data of another type change nothing): none, and the earlier one
    // let go, when no batch-condition dataset holds a batch of the data.
    void CreateBatchConditionDatasets(NCProject& rProject, int iDataType, const BatchInfoVector* pBatches, int iModel);
    // One batch-condition dataset as the what-if copy of the batches of the
    // prediction data ("What-If_BC"); null when no batch matches.
    std::shared_ptr<NCDataSet> CopyBCDataset(NCProject& rProject, int iNumber, const BatchInfoVector* pBatches,
                                             int iModel);
    // The batch-condition what-if dataset of a score or solver analysis of a
    // model that reads batch conditions (parts: the what-if dataset's).
    void CreateSyntheticBCDataset(NCProject& rProject, DatasetComponents& parts);
    // A setting of a batch condition on the batch-condition what-if dataset:
    // applied to every batch when the update covers every source row, else
    // every batch condition back to its source value.
    void UpdateBatchConditions(const ObservationInfoVector& observations, const WhatIfSettings& setting,
                               WhatIfDataSource& source, bool bApply);
    // The first what-if observation joins the phase of a batch phase model.
    void PlaceInPhase(NCProject& rProject, const ModelInfo& rInfo) const;
    const ObservationInfoVector* EnsureValidObservationInfos(const NCIntegralVector<unsigned int, 0u>* pObservationIDs,
                                                             std::shared_ptr<PredictionDataSource> pSet);
    ObsSet GetOriginalObsIDs(const NCIntegralVector<unsigned int, 0u>* pObservationIDs) const;
    void TransformBLMObservationsToBEMObservations(const NCIntegralVector<unsigned int, 0u>* pIn,
                                                   NCIntegralVector<unsigned int, 0u>& rOut) const;
    void UpdateSelectedObservations(ObsSet& selected);
    // The back-transformed reconstruction of the target scores.
    void UpdateScores(NCDataMatrix<float>& data, SettingsList& settings) const;
    // The solver's inputs for the targets; a row of -99, one per variable of
    // the what-if dataset, when the model, the source or the solver gives none.
    void UpdateSolver(NCDataMatrix<float>& data, SettingsList& settings, WhatIfDataSource& source, bool bAllowOutside,
                      bool* pForced) const;
    // The solver's targets that no setting gave (-99 in rY, one column per Y
    // term): each takes the midpoint of its training column in rYTrain, and
    // a quantitative response without a number in rE (one per entry of
    // yIds) that midpoint too.
    static void DefaultSolverTargets(const ColumnTerms& yTerms, const NCDataMatrix<float>& rYTrain,
                                     const std::vector<unsigned int>& yIds, NCDataMatrix<float>& rY,
                                     NCDataMatrix<float>& rE);

    // ---- state, for hosts and checks ---------------------------------------------------------
    bool IsDatasetValid() const { return mbDatasetValid; }
    WhatIfSettings::WhatIfType GetWhatIfType() const { return mWhatIfType; }
    int GetModelNumber() const { return miModelNumber; }
    int GetPredsetNumber() const { return miPredsetNumber; }
    std::shared_ptr<NCDataSet> GetWhatIfDataset() const { return mpWhatIfDataset; }
    const ObservationInfoVector& GetOriginalObservations() const { return mOriginalPredsetObservations; }

private:
    std::shared_ptr<NCProject> LockProject() const;
    std::shared_ptr<PredictionDataSource> PredictionSet(NCProject& project) const;

    bool mbDatasetValid = false;
    WhatIfSettings::WhatIfType mWhatIfType = WhatIfSettings::Offset;
    int miModelNumber = 0;
    std::weak_ptr<NCProject> mpProject;
    std::shared_ptr<NCDataSet> mpWhatIfDataset;
    std::shared_ptr<NCDataSet> mpBCDataset;
    NCDataMatrix<float> mBCData;
    ObservationInfoVector mOriginalPredsetObservations;
    NCDataMatrix<float> mOriginalPredsetData;
    std::vector<const ObservationInfo*> mSelectedWhatIfObservations;
    NCIntegralVector<unsigned int, 0u> mRequestedObservationIDs;
    std::vector<const ObservationInfo*> mSelectedObservations;
    ObservationInfoVector mSelectedObservationVector;
    int miPredsetNumber = -1;
    std::map<unsigned int, int> mOriginalVariableIndex;
    std::map<unsigned int, int> mOriginalObservationIndex;
    std::map<unsigned int, int> mWhatIfObservationIndex;
    boost::signals2::scoped_connection mPredsetChangedConnection;
    boost::signals2::scoped_connection mProjectDestroyingConnection;
    boost::signals2::scoped_connection mActiveProjectChangedConnection;
    boost::signals2::scoped_connection mDatasetDestroyingConnection;
    boost::signals2::signal<void(const SettingsList&), boost::signals2::optional_last_value<void>, int>
        mWhatIfSettingsChanged;
    boost::recursive_mutex mMutex;
    std::shared_ptr<PredictionDataSource> mpPredictionDataSource;
};

// Extends a selection of result columns (observation or variable
// identifiers) to the what-if copies of the selected source observations.
// Nothing happens without columns, a manipulator or its what-if dataset.
void SelectWhatIfObservations(const ColumnIDs* pColumns, BoolVector& selection,
                              const WhatIfRegularManipulator* pManipulator);

// The 1-based position of the first batch named strName (compared byte for
// byte), -1 when there is none or no batches.
int FindBatch(const BatchInfoVector* pBatches, const std::string& strName);
