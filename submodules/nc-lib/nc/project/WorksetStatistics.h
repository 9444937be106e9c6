// Descriptive statistics of the columns of a model's preprocessed workset
// data, for one request: per column term (X terms first, then Y terms) the
// missing count, minimum, maximum, mean, median, standard deviation (n - 1),
// skewness G1, G1 over its standard error, and excess kurtosis G2.
//
// 1. Every statistic is a float; -99 marks a missing result, and a computed
//    value of exactly -99 is handed out as the float next below it.
// 2. Results never throw; failures of the project or of building the data
//    pass through the constructor. A model without a workset, a descriptor
//    or data describes no terms and no observations.
// 3. The object keeps the preprocessed data and only a weak reference to
//    the project; it is used on one thread.
#pragma once

#include <memory>
#include <string>

#include "nc/mat/DataMatrix.h"

class NCProject;
class PSData;

class WorksetStatistics
{
public:
    // bNotClassModel false: the data of the model's class.
    WorksetStatistics(const std::shared_ptr<NCProject>& pProject, int iModel, bool bNotClassModel);
    virtual ~WorksetStatistics() = default;
    WorksetStatistics(const WorksetStatistics&) = delete;
    WorksetStatistics& operator=(const WorksetStatistics&) = delete;

    // Describes the model anew. bMotherData: the project's active model
    // flag is not consulted.
    virtual void Initialize(const std::shared_ptr<NCProject>& pProject, int iModel, bool bNotClassModel,
                            bool bMotherData);

    int SizeObservations() const noexcept { return miNumObservations; }
    int SizeXTerms() const noexcept { return miNumXColTerms; }
    int SizeYTerms() const noexcept { return miNumYColTerms; }

    // Terms are numbered 1 .. SizeXTerms() + SizeYTerms(); callers check.
    const NCDataMatrix<float>& GetData(int iTerm, int& rColumn) const;
    virtual std::string GetName(int iTerm) const;
    virtual void GetMinMax(int iTerm, float& rMin, float& rMax) const;
    virtual float GetMin(int iTerm) const;
    virtual float GetMax(int iTerm) const;
    virtual float GetMean(int iTerm) const;
    virtual float GetMedian(int iTerm) const;
    int GetNumMisVal(int iTerm) const;
    float GetStdDev(int iTerm) const;
    float GetSkewness(int iTerm) const;
    float GetSkewnessTest(int iTerm) const;
    float GetKurtosis(int iTerm) const;

private:
    std::weak_ptr<NCProject> mpProject;
    int miModel = 0;
    std::shared_ptr<PSData> mpData;
    int miNumObservations = 0;
    int miNumXColTerms = 0;
    int miNumYColTerms = 0;
};
