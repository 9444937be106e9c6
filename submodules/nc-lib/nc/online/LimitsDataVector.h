// The limit rules of the nine data vector kinds that carry alarm limits:
// which levels each accepts, whether it may have no levels, its value
// range, and the choices ("options") a user picks a vector of the kind from
// for a given model. The rule objects are static singletons registered by
// type key while the library loads and only read afterwards.
#pragma once

#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "nc/online/AlarmsAndLimits.h"

class ColumnTerms;
class ModelProject;

namespace AlarmsAndLimits
{
// What the rules ask of a model.
class AvailableDataVectors
{
public:
    virtual ~AvailableDataVectors() = default;
    virtual bool IsModelFitted() const = 0;
    virtual int GetNumComponents() const = 0;
    virtual int GetNumXOrthogonalComponents() const = 0;
    virtual int GetMaxNumTotalComponents() const = 0;
    virtual int GetNumPredictiveComponents() const = 0;
    virtual const ColumnTerms& GetAllTerms() const = 0;
    virtual const ColumnTerms& GetXTerms() const = 0;
    virtual const ColumnTerms* GetYTerms() const = 0;
    virtual std::vector<std::string> GetOptions(const std::string& strType) const = 0;
    virtual const std::vector<unsigned int>& GetRawVariables() const = 0;
    virtual std::shared_ptr<ModelProject> GetProject() const = 0;
    virtual bool CanPredict() const = 0;
    virtual bool IsO2PLS() const = 0;
    virtual bool IsBEM() const = 0;
    virtual const std::map<std::string, std::set<int>>& GetUsedOptionIx() const = 0;
};

class LimitsDataVector
{
public:
    // Registers the rules under the name (a later object replaces an earlier).
    explicit LimitsDataVector(const std::string& strName);
    virtual ~LimitsDataVector() = default;
    LimitsDataVector(const LimitsDataVector&) = delete;
    LimitsDataVector& operator=(const LimitsDataVector&) = delete;

    // The rules registered under exactly that name, or null.
    static const LimitsDataVector* GetVector(const std::string& strName);

    virtual const std::set<LimitLevel>& GetValidLimitLevels() const = 0;
    virtual bool IsAllowEmptyLevels() const { return false; }
    virtual std::vector<std::string> GetOptions(const AvailableDataVectors&) const { return {}; }
    virtual bool UseStdevLimits(const AvailableDataVectors&) const { return false; }
    // The 0-based option of the vector.
    virtual int GetOptionsIx(const AvailableDataVectors&, const DataVector&) const { return 0; }
    virtual void GetMinMax(float& rMin, float& rMax) const = 0;
    virtual void GetComponents(const AvailableDataVectors&, int /*iOption*/, int& rFirst, int& rLast) const
    {
        rFirst = -1;
        rLast = -1;
    }
};

// Touches the factories of ten data vector kinds (not T2Range, not the
// limit descriptors); changes nothing.
void RegisterOnlineDataVectors();
} // namespace AlarmsAndLimits
