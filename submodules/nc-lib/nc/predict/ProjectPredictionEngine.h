// The prediction engine of the project file (PredictionEngine): a model's
// predictions of new observations, kept per request by (model number, digest
// of the data values), the predictions of the active prediction set, and the
// prediction sets of the file, each stored as its own stream "ncpredsetdata"
// + number.
//
// What holds for the sets:
//  1. The held set is the set last handed out or saved; requests for its
//     number share it. Every save, activation and deletion releases or
//     replaces it, and the stored count with it.
//  2. A set is held only when it was read whole: a record that fails is an
//     NCError, a record naming observations the project lacks gives nothing.
//  3. The single set of older files ("ncpredset0") is the project's set 1:
//     it is turned into set 1 the first time set 1 is asked for, or when a
//     set is stored under another number, and removed only after set 1 was
//     written; deleting set 1 deletes it too.
//  4. A project with datasets and no set makes its first dataset into set 1
//     on demand, without announcing the change while it does so.
#pragma once

#include <memory>

#include "nc/project/PredictionEngine.h"

class ProjectPredictionEngine final : public PredictionEngine
{
public:
    // A new engine; it keeps nothing between calls, so one may serve any
    // number of projects.
    static std::shared_ptr<const PredictionEngine> Make();

    std::shared_ptr<const NCPredictions> GetPredictions(const NCProject& rProject, int iModel, PredictionData& rData,
                                                        float fTolerance, int iTriState,
                                                        const PredictionCachePtr& pCache) const override;
    std::shared_ptr<const NCPredictions> GetPredictions(const NCProject& rProject, int iModel,
                                                        bool bAllPhases) const override;

    std::shared_ptr<NCPredSet> GetOldPredSet(const NCProject& rProject) const override;
    std::shared_ptr<PredictionDataSource> GetPredSetManipulator(NCProject& rProject, bool bCopy,
                                                                int iNumber) const override;
    std::string GetPredSetName(NCProject& rProject, int iNumber) const override;
    std::shared_ptr<NCPredsetInfo> GetModelPredSet(NCProject& rProject, int iModel) const override;
    void SavePredSet(NCProject& rProject, std::shared_ptr<const PredictionDataSource> pSet, int iNumber, bool bWrite,
                     bool bNotify) const override;
    void SetActivePredictionset(NCProject& rProject, int iNumber, bool bNotify) const override;
    std::shared_ptr<PredictionDataSource> SetDatasetAsPredSet(NCProject& rProject, int iDataSet,
                                                              int iNumber) const override;
    void PurgePredSets(NCProject& rProject, const std::vector<unsigned int>& sortedUsedObs) const override;
    void ReleaseHeldPredSetSharingRows(NCProject& rProject, const NCDataSet& dataset) const override;

    std::vector<std::shared_ptr<NCDataSet>> CreateAdditionalDatasets(const AdditionalBatches& rPairs, int iModel,
                                                                     NCProject& rProject,
                                                                     NCProgress* pProgress) const override;

    // The rows of the set that the model may predict (its phase, trimmed;
    // NCProject::TrimPredictionData): the set itself when every row is kept,
    // else data of the kept rows with the set's name and aliases, whose
    // what-if boundary follows its row.
    static std::shared_ptr<PredictionDataSource> RowsForModel(const NCProject& rProject, int iModel,
                                                              const std::shared_ptr<PredictionDataSource>& pSet,
                                                              bool bAllPhases);

private:
    // Reads set iNumber from its stream, converts the old set or makes the
    // first dataset into it; empty when none can be had.
    std::shared_ptr<PredictionDataSource> ObtainPredSet(NCProject& rProject, int iNumber) const;
};
