// What a model of an open project offers to alarm limits: its component
// counts, terms and raw variables, answered for the limit rules. Built by
// hosts that use the classes directly; nothing inside the library makes one.
// Used by one thread at a time (the raw variables are filled on first use).
#pragma once

#include <memory>
#include <optional>

#include "nc/online/LimitsDataVector.h"
#include "nc/workset/ColumnTerm.h"

class ModelBase;
class ModelInfo;

namespace AlarmsAndLimits
{
class OnlineAvailableDataVectors : public AvailableDataVectors
{
public:
    // Keeps the project weakly and the model strongly; a model the project
    // cannot give leaves the terms empty, and the operations that need the
    // model then throw NCError.
    OnlineAvailableDataVectors(const std::shared_ptr<ModelProject>& pProject,
                               const std::shared_ptr<const ModelInfo>& pInfo);

    bool IsModelFitted() const override;
    int GetNumComponents() const override;
    int GetNumXOrthogonalComponents() const override;
    int GetMaxNumTotalComponents() const override;
    int GetNumPredictiveComponents() const override;
    const ColumnTerms& GetAllTerms() const override { return mTerms; }
    const ColumnTerms& GetXTerms() const override;
    const ColumnTerms* GetYTerms() const override;
    std::vector<std::string> GetOptions(const std::string& strType) const override;
    const std::vector<unsigned int>& GetRawVariables() const override;
    std::shared_ptr<ModelProject> GetProject() const override;
    bool CanPredict() const override;
    bool IsO2PLS() const override;
    bool IsBEM() const override;
    const std::map<std::string, std::set<int>>& GetUsedOptionIx() const override { return mUsedOptionIx; }

    // The raw variables of a model: the quantitative plain, batch-condition,
    // phase and phase-iteration variables of its raw datasets, each once, in
    // order of first appearance.
    static std::vector<unsigned int> GetRawVariables(const ModelBase& model);

private:
    const ModelBase& Model() const;

    std::map<std::string, std::set<int>> mUsedOptionIx;
    std::weak_ptr<ModelProject> mpProject;
    std::shared_ptr<const ModelInfo> mpInfo;
    std::shared_ptr<const ModelBase> mpModel;
    ColumnTerms mTerms;
    mutable std::optional<std::vector<unsigned int>> mRawVariables;
};
} // namespace AlarmsAndLimits
