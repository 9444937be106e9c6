// The recipe of a batch-level dataset: the phase models of one batch
// evolution model it is built from (in column order), one creation record
// per model (same index) and the dataset's name; plus the questions asked
// while a recipe is assembled (default and extra variables, datasets already
// made, batches no phase model uses).
//
// 1. mCreateBatchLevelInfoVector and mModelsVec have equal length when the
//    recipe is handed to dataset creation; every model entry is non-null.
// 2. The variable caches are filled on first request and refilled only when
//    the number of models differs from the number of cached default sets;
//    only they are guarded (by mMutex). Everything else is used on one thread.
#pragma once

#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "nc/dataset/CreateBatchLevelInfo.h"
#include "utl/Exception.h"

class NCBatchModel;
class NCDataSetInfo;
class NCProject;

// An operation called in a state that does not allow it.
class InvalidOperationException : public Exception
{
public:
    explicit InvalidOperationException(const std::string& strWhere);
    InvalidOperationException* Clone() const override;
};

class CreateBatchLevelComponents
{
public:
    using DataSetInfoList = std::vector<std::shared_ptr<const NCDataSetInfo>>;

    CreateBatchLevelComponents() = default;
    // The recipe of one model of a full recipe (more than one model, more
    // than nModelToUse), named "<full name>:<strName>".
    CreateBatchLevelComponents(const CreateBatchLevelComponents& rFull, size_t nModelToUse, const std::string& strName);
    virtual ~CreateBatchLevelComponents() = default;

    // Replaces the models by the fitted phase models of the batch evolution
    // model the number belongs to, ascending; true when one was found.
    // NCError when the number has no descriptor or is no batch model; a
    // fitted model that cannot be loaded as a phase model is skipped.
    bool InitModels(int iModel, NCProject& rProject);

    // One set of variable identifiers per model: its simple X terms without
    // '$' names. InvalidOperationException without models.
    std::vector<std::set<unsigned int>> GetDefaultVariables(const NCProject& rProject) const;
    // The variables of the batch evolution data no phase model uses as X or
    // Y, neither qualitative nor '$'-named.
    std::set<unsigned int> GetExtraVariables(const NCProject& rProject) const;
    // Fills both caches (not locked: the getters lock around it).
    void InitAvaliableVars(const NCProject& rProject) const;

    // Whether a dataset made from one of the models holds a component of the kind.
    bool IsAlreadyCreated(const NCProject& rProject, BatchLevelComponent::EType eType) const;

    void GetUnusedBatchesAndDatasets(const NCProject& rProject, std::set<std::string>& rUnused, DataSetInfoList& rOwn,
                                     DataSetInfoList& rAdditional) const;
    std::set<std::string> GetUnusedBatches(const NCProject& rProject) const;
    // For each own batch-level dataset, the unused batches no complement
    // dataset of it holds yet (entries with no batch left out).
    std::vector<std::pair<std::shared_ptr<const NCDataSetInfo>, std::set<std::string>>>
    GetAdditionalBatches(const NCProject& rProject) const;

    std::vector<CreateBatchLevelInfo> mCreateBatchLevelInfoVector;
    std::vector<std::shared_ptr<const NCBatchModel>> mModelsVec;
    std::string mstrName;
    mutable std::vector<std::set<unsigned int>> mDefaultVarsVec;
    mutable std::set<unsigned int> mExtraVars;
    mutable std::mutex mMutex;

    // The kinds offered by default: duration, end point, variables.
    static const std::vector<BatchLevelComponent::EType> mDeaultBatchLevelTypes;
};
