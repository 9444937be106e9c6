// The prediction engine a project is handed when it is made (one of its
// services, NCProjectServices): the predictions of new observations by the
// project's models, the prediction sets stored in the project file, and the
// batch-level datasets of batches that only predictions reach. The project's
// own members of the same names (GetPredictions, GetPredSetManipulator,
// SavePredSet, ...) hand their calls to it; their contracts are written there
// (Project.h). The engine lives above the store (nc/predict) and keeps no
// state of its own: what a project holds of its prediction sets stays in the
// project, reached through the accessors below.
#pragma once

#include <memory>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "nc/project/PredictionCache.h"

class NCDataSet;
class NCDataSetInfo;
class NCPredictions;
class NCPredSet;
class NCPredsetInfo;
class NCProgress;
class NCProject;
class PredictionData;
class PredictionDataSource;
class UStreamBase;

class PredictionEngine
{
public:
    // Batch-level datasets and the batches of each that no phase model uses.
    using AdditionalBatches = std::vector<std::pair<std::shared_ptr<const NCDataSetInfo>, std::set<std::string>>>;

    virtual ~PredictionEngine() = default;

    // ---- predictions ---------------------------------------------------------------------------
    virtual std::shared_ptr<const NCPredictions> GetPredictions(const NCProject& rProject, int iModel,
                                                                PredictionData& rData, float fTolerance, int iTriState,
                                                                const PredictionCachePtr& pCache) const = 0;
    virtual std::shared_ptr<const NCPredictions> GetPredictions(const NCProject& rProject, int iModel,
                                                                bool bAllPhases) const = 0;

    // ---- prediction sets -----------------------------------------------------------------------
    virtual std::shared_ptr<NCPredSet> GetOldPredSet(const NCProject& rProject) const = 0;
    virtual std::shared_ptr<PredictionDataSource> GetPredSetManipulator(NCProject& rProject, bool bCopy,
                                                                        int iNumber) const = 0;
    virtual std::string GetPredSetName(NCProject& rProject, int iNumber) const = 0;
    virtual std::shared_ptr<NCPredsetInfo> GetModelPredSet(NCProject& rProject, int iModel) const = 0;
    virtual void SavePredSet(NCProject& rProject, std::shared_ptr<const PredictionDataSource> pSet, int iNumber,
                             bool bWrite, bool bNotify) const = 0;
    virtual void SetActivePredictionset(NCProject& rProject, int iNumber, bool bNotify) const = 0;
    virtual std::shared_ptr<PredictionDataSource> SetDatasetAsPredSet(NCProject& rProject, int iDataSet,
                                                                      int iNumber) const = 0;
    virtual void PurgePredSets(NCProject& rProject, const std::vector<unsigned int>& sortedUsedObs) const = 0;
    virtual void ReleaseHeldPredSetSharingRows(NCProject& rProject, const NCDataSet& dataset) const = 0;

    // ---- batch level ---------------------------------------------------------------------------
    // One complement dataset per pair, from the batches no phase model of
    // the batch model iModel uses (CreateBatchLevel::CreateAdditionalDatasets).
    virtual std::vector<std::shared_ptr<NCDataSet>> CreateAdditionalDatasets(const AdditionalBatches& rPairs,
                                                                             int iModel, NCProject& rProject,
                                                                             NCProgress* pProgress) const = 0;

protected:
    // What the project holds of its prediction sets: the set last handed
    // out or saved, the number of the active set and the count of stored
    // sets (-1: not counted yet).
    static std::shared_ptr<PredictionDataSource>& HeldPredSet(NCProject& rProject);
    static int& ActivePredSetNumber(NCProject& rProject);
    static int& StoredPredSetCount(NCProject& rProject);
    // The project's reading and writing of one object from and to a named
    // stream of its source; false when the stream cannot be opened or fails.
    static bool ReadObject(const NCProject& rProject, UStreamBase& object, const std::string& strStream);
    static bool WriteObject(const NCProject& rProject, UStreamBase& object, const std::string& strStream);
};
