#include "handles/KRPredictionData.h"

#include <atomic>

#include "handles/KRDatasetComponents.h"
#include "handles/KRProject.h"

KRPredictionData::KRPredictionData(const std::shared_ptr<KRXProject>& pProject,
                                   const KRDatasetComponents& components)
    : PredictionDataSource(CreateName(), pProject, components.GetValues(), components.GetVarIDs(),
                           components.GetObservationInfos(), {1}, {1}),
      mrComponents(components)
{
}

KRPredictionData::~KRPredictionData() = default;

std::string KRPredictionData::CreateName()
{
    static std::atomic<std::uint64_t> s_uCounter{1};
    return "KRPredictionData_" + std::to_string(s_uCounter.fetch_add(1, std::memory_order_relaxed));
}

bool KRPredictionData::HasExternalLags() const
{
    return !mrComponents.GetLagData().empty();
}

NCDataMatrix<float> KRPredictionData::GetExternalLagData(const std::vector<int>& columns) const
{
    std::vector<std::uint32_t> ids;
    ids.reserve(columns.size());
    for (const int iColumn : columns)
        ids.push_back(GetVarID(iColumn));
    return BuildExternalLagBlock(mrComponents.GetLagData(), ids);
}
