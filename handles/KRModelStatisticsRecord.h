// The statistics record of a model's workset columns (the handle behind
// KR_ModelStatistics) and the service that fills it.
#pragma once

#include <memory>
#include <vector>

#include "CInterface/KRTypes.h"
#include "handles/KRHandleBase.h"

class KRModel;
class ModelInfo;

// A statistics record: one element per selected column in each member.
class KRModelStatistics : public KRHandleBase
{
public:
    std::vector<int> mObservations;
    std::vector<float> mMissing, mMin, mMax, mMinMax, mMean, mMedian, mStdDev, mStdDevMean, mSkewness, mSkewnessTest,
        mKurtosis;
};

namespace KRModelServices
{
// The statistics of the selected X and Y columns of the model (info: its
// descriptor), X first; null selections: every column. The Y part only for
// models with Y that are not discriminant models, its selection checked
// first (8 with "Invalid values in ColumnYIndices."), then the X selection,
// then the slot (8). NCError when the model does not exist or the workset
// data lacks a selected column.
std::unique_ptr<KRModelStatistics> Statistics(const KRModel& model, const ModelInfo& info, KR_IntVector* pXIndices,
                                              KR_IntVector* pYIndices, const void* pSlot);
} // namespace KRModelServices
