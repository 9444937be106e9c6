// Rebuilds what a batch evolution model carries (its batch-level datasets,
// the complement datasets of unused batches, the hierarchical exports of its
// phase models and the models fitted on all of these) after the model was
// changed in place or copied into a new batch evolution model.
//
// Use: construct before the change (the snapshot sees the old phase models,
// the old dependents and the old variable names), change the batch
// evolution model, call Execute once with the resulting model's number,
// then read mvecNewModels, mvecNewDatasets and mstrReport.
//
// Invariants:
// 1. The snapshot (descriptor copies, dataset summaries, worksets, limits,
//    names) is the state at construction whatever happens to the project.
// 2. mbUnfittedModelLeft only goes from false to true.
// 3. Nothing is rolled back: what was recreated stays when a later step
//    throws; the report holds the messages so far.
#pragma once

#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "nc/mat/IntegralVector.h"
#include "nc/model/ModelUtilities.h"
#include "nc/online/AlarmsAndLimits.h"
#include "nc/workset/WSSpec.h"

class ModelInfo;
class NCDataContainerBase;
class NCProgress;
class NCProject;
class OnionModel;
class UserComm;

class RecreateBatchLevel
{
public:
    // One model or dataset that depends on the batch evolution model.
    struct Dependents
    {
        ModelUtilities::Depend mDepend;
        // A dataset dependent: the project's summary of it.
        std::shared_ptr<const NCDataContainerBase> mpDataSetInfo;
        // A model dependent: its workset.
        std::shared_ptr<const WorksetSpec> mpWorksetSpec;
        // A model dependent: its own descriptor; a batch-level dataset: the
        // descriptors of its batch-level source models.
        std::vector<std::shared_ptr<ModelInfo>> mpModels;
        // A batch-level model: the observations of its data, in order.
        std::shared_ptr<NCIntegralVector<unsigned int, 0u>> mpObservationIDs;
        // A model dependent: its alarm limits, when it has any.
        std::shared_ptr<AlarmsAndLimits::Limits> mpLimits;
        // A model dependent: the parts it exports to hierarchical models.
        int miHierarchicalParts = 0;
    };

    RecreateBatchLevel(NCProject& rProject, int iModel, bool bRefitModels);
    ~RecreateBatchLevel();
    RecreateBatchLevel(const RecreateBatchLevel&) = delete;
    RecreateBatchLevel& operator=(const RecreateBatchLevel&) = delete;

    // Recreates for the batch evolution model iNewModel (the constructor's
    // number, another one, or a phase model of either). The sink, when
    // given, is the thread's sink while worksets are saved; the thread's own
    // sink is back afterwards. Progress "Updating batch level" over one step
    // per phase model and per dependent, each step a sub-range of width 1
    // (the new phase models first, then the dependents in their order). True
    // whenever it returns normally; the report and the result lists tell
    // what succeeded.
    bool Execute(int iNewModel, UserComm* pUserComm);

    // The model number that the text after the "M" of a variable's name
    // starts with: its leading decimal digits, all of them; 0 without any,
    // and for digits whose number no int holds (no model has it).
    static int LeadingModelNumber(const std::string& strText);

    std::vector<int> mvecNewModels;
    std::vector<int> mvecNewDatasets;
    std::string mstrReport;
    bool mbCheckMissingValues = true;
    bool mbAskAboutVariables = true;

private:
    using NumberMap = std::map<int, int>;

    std::shared_ptr<const NCDataContainerBase> HierarchicalDataset(int iModel, int iParts) const;
    void Report(const std::string& strText) { mstrReport += strText; }
    void ReportDataset(const std::string& strName, const std::string& strVerb);
    void ReportModel(const std::string& strName, const std::string& strVerb);

    void RecreatePhaseModel(int iPhaseModel, NumberMap& rDatasetMap, NCProgress* pProgress);
    // One dependent: a batch-level dataset made again, or a model.
    void RecreateDependent(const Dependents& rDependent, NumberMap& rDatasetMap, NumberMap& rModelMap,
                           const std::string& strVerb, int iNewModel, NCProgress* pProgress);
    bool RecreateBatchLevelDS(const Dependents& rDependent, NumberMap& rDatasetMap, NumberMap& rModelMap,
                              NCProgress* pProgress);
    bool RecreateExtraBatchLevelDS(const Dependents& rDependent, NumberMap& rDatasetMap, int iNewModel);
    bool ReCreateModel(const Dependents& rDependent, NumberMap& rDatasetMap, NumberMap& rModelMap,
                       NCProgress* pProgress);
    void AddNewBatchConditionDatasets(std::vector<int>& rDatasets, const Dependents& rDependent) const;
    bool SetupWorkset(WorksetSpec& rNew, const WorksetSpec& rOld, const std::string& strModelName,
                      const NumberMap& rModelMap);
    // Fits the model as the old one was fitted; a failure is reported.
    void RefitModel(const ModelInfo& rOld, int iModel, NCProgress* pProgress);
    void HierarchicalExport(int iOldModel, int iNewModel, int iParts, NumberMap& rDatasetMap);

    void BatchLevelDSCreated(const NCDataContainerBase& rOld, const NumberMap& rModelMap);
    void HierarchicalDSCreated(const NCDataContainerBase& rOld, int iNewModel);
    void FixBLVariableNames(const NumberMap& rModelMap);

    NCProject& mrProject;
    int miModelNumber;
    bool mbRefitModels;
    bool mbUnfittedModelLeft = false;
    UserComm* mpUserComm = nullptr;
    CheckMisValContext mCheckMisValContext;
    std::set<int> msetPrimaryDatasets;
    std::vector<Dependents> mvecDependents;
    std::vector<std::shared_ptr<ModelInfo>> mvecOldPhaseModels;
    std::map<int, int> mmapOldHierarchicalParts;
    std::map<int, std::shared_ptr<const NCDataContainerBase>> mmapHierarchicalDatasets;
    std::map<unsigned int, std::string> mOldIDToNameMap;
};
