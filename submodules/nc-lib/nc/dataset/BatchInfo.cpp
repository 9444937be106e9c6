#include "nc/dataset/BatchInfo.h"

#include "nc/dataset/Observations.h"
#include "utl/DvStdString.h"

NCStringVector BatchInfoVector::GetBatchNames() const
{
    NCStringVector names;
    names.Reserve(static_cast<int>(mvecBatches.size()));
    for (const auto& p : mvecBatches)
        names.InsertStrings(names.Size() + 1, 1, p ? p->GetName() : std::string());
    return names;
}

namespace BatchUtilities
{
std::unique_ptr<BatchInfoVector> CreateBatchInfoVector(const NCObservations& observations,
                                                       const ObservationInfoVector& rows)
{
    const int series = observations.GetRawBatchID();
    if (series < 1)
        return nullptr;
    auto result = std::make_unique<BatchInfoVector>();
    for (int i = 1; i <= rows.Size(); ++i) {
        const std::string& name = rows[i] ? rows[i]->GetUserID(series) : DvStdString::Empty();
        if (result->mvecBatches.empty() || result->mvecBatches.back()->GetName() != name)
            result->mvecBatches.push_back(std::make_shared<BatchInfo>(name));
        auto& last = *result->mvecBatches.back();
        last.SetNumObs(last.GetNumObs() + 1);
    }
    return result;
}
} // namespace BatchUtilities
