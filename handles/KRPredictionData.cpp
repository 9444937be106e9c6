#include "handles/KRPredictionData.h"

#include <atomic>
#include <climits>

#include "handles/KRDatasetComponents.h"
#include "handles/KRProject.h"
#include "nc/util/NCError.h"
#include "nc/workset/ColumnTerm.h"

KRPredictionData::KRPredictionData(const std::shared_ptr<KRXProject>& pProject, const KRDatasetComponents& components)
    : PredictionDataSource(CreateName(), pProject, components.GetValues(), components.GetVarIDs(),
                           components.GetObservationInfos(), {1}, {1}),
      mrComponents(components)
{}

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

float KRPredictionData::GetLaggedValue(int iCol, const TermLagInfo& lag, int iCurrent, int* pSteps) const
{
    // Caller lag data hold steps, which a time or distance lag cannot use.
    if (lag.IsDynamic() && !lag.IsZero() && HasExternalLags())
        throw NCInternalError("KRPredictionData::GetLaggedValue",
                              ExceptionMessage("A lag along a time or distance variable cannot use lagged values "
                                               "given by step."));
    if (lag.IsDynamic() || !HasExternalLags())
        return PredictionDataSource::GetLaggedValue(iCol, lag, iCurrent, pSteps);
    const int n = lag.GetSteps();
    if (pSteps)
        *pSteps = n;
    // Wider than int: a caller's row and step never wrap.
    const long long lRead = static_cast<long long>(iCurrent) - n;
    if (lRead >= 1)
        // The rows, or -99 past the last one, as every prediction data answer.
        return lRead <= SizeObservations()
                   ? PredictionDataSource::GetLaggedValue(iCol, static_cast<int>(lRead), iCurrent)
                   : NCDataMatrix<float>::MisVal;
    // Before the first new row the caller's lag table answers, keyed as the
    // block of GetExternalLagData is: by the steps before the first row.
    const long long lKey = 1 - lRead;
    const auto& lagData = mrComponents.GetLagData();
    const auto itVariable = lagData.find(GetVarID(iCol));
    if (itVariable == lagData.end() || lKey > INT_MAX)
        return NCDataMatrix<float>::MisVal;
    const auto itValue = itVariable->second.find(static_cast<int>(lKey));
    return itValue == itVariable->second.end() ? NCDataMatrix<float>::MisVal : itValue->second;
}

std::shared_ptr<const NCDataMatrix<float>> KRPredictionData::GetExternalLagData(const std::map<int, double>& columns,
                                                                                int maxSteps) const
{
    if (columns.empty())
        return nullptr;
    std::vector<std::uint32_t> ids;
    ids.reserve(columns.size());
    for (const auto& [iColumn, dWanted] : columns)
        ids.push_back(GetVarID(iColumn));
    NCDataMatrix<float> block = BuildExternalLagBlock(mrComponents.GetLagData(), ids, maxSteps);
    if (block.SizeRows() < 1)
        return nullptr;
    return std::make_shared<const NCDataMatrix<float>>(std::move(block));
}
