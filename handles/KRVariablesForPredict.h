// The variables a caller must supply to predict with one model: the raw
// variables of the project the model's terms rest on, once each, in
// ascending order of unique identifier, with the lags at which each is
// needed. The order is the column order of every prepare-prediction object
// of the model.
//
// 1. Built once per model state by the model handle and shared, read-only,
//    by the handle and its prepare-prediction objects.
// 2. A build either completes or throws; a half-built list never exists.
#pragma once

#include <map>
#include <memory>
#include <set>
#include <utility>
#include <vector>

#include "handles/KRVariable.h"
#include "nc/model/ModelInfo.h"

class KRModel;
class KRVariable;
class ModelBase;
class TermLagInfo;

class KRVariablesForPredict
{
public:
    using VariableList = KRVariableList;
    using RequiredLags = std::vector<std::pair<unsigned int, std::set<TermLagInfo>>>;

    KRVariablesForPredict();
    ~KRVariablesForPredict();

    // The variables of the model of the handle (exceptions of the core and
    // of the dynamic lags pass on).
    static std::shared_ptr<KRVariablesForPredict> Build(KRModel& rModel);

    const VariableList& GetVariables() const { return *mpVariables; }
    // The list itself, for callers that hand it out as one object.
    const std::shared_ptr<VariableList>& GetSharedVariables() const { return mpVariables; }
    int Size() const { return static_cast<int>(mpVariables->size()); }
    const RequiredLags& GetRequiredLags() const { return mRequiredLags; }

private:
    std::shared_ptr<VariableList> mpVariables;
    RequiredLags mRequiredLags;
};

// Largest and smallest step count, by the time-distance and speed variables
// that dynamic lags of the model depend on.
using DynamicLagSteps = std::map<unsigned int, ModelInfo::MinMaxLag>;

// The step ranges over which the variables of the model's dynamic lags are
// needed. NCError for a dynamic lag without a usable normal increment (unset
// or zero) or whose step count an int cannot hold (more than INT_MAX normal
// increments). No other bound: every step is one lag of the variables the
// lag depends on, an int each in their lag vectors, which the build refuses
// only when the vector's count overflows its int or memory cannot hold it.
DynamicLagSteps GetDynamicLagSteps(const ModelBase& rModel);
