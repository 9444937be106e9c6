#include "handles/KRDatasetComponents.h"

#include <algorithm>
#include <atomic>

#include "handles/KRProject.h"
#include "nc/model/ModelInfo.h"
#include "nc/project/Project.h"
#include "nc/util/NCError.h"

KRDatasetComponents::KRDatasetComponents(const NCIntegralVector<unsigned int, 0u>& varIDs)
    : mVarIDs(varIDs), mValues(0, varIDs.Size())
{}

void KRDatasetComponents::AppendObservation(const ObservationInfo* pInfo, const NCDataVector<float>& row)
{
    DV_PRECONDITION(row.Size() == mVarIDs.Size());
    mValues.InsertRow(mValues.SizeRows() + 1, row);
    mObservationInfos.push_back(pInfo);
}

void KRDatasetComponents::TrimToModel(const NCProject& rProject, int iModel)
{
    const int nBefore = mValues.SizeRows();
    int iRow = 0;
    rProject.TrimPredictionData(iModel, mObservationInfos, mVarIDs, mValues, iRow, false);
    // Rows the trimming takes away all are as good as no rows of the phase:
    // a prediction of nothing is no answer to the rows passed in.
    if (nBefore > 0 && mValues.SizeRows() == 0)
        ThrowNoObservations(rProject, iModel);
}

void KRDatasetComponents::ThrowNoObservations(const NCProject& rProject, int iModel)
{
    const auto pInfo = rProject.GetModelInfo(iModel);
    throw NCError(ExceptionMessage("There are no observations in the predictionset for model {1}.") %
                  (pInfo ? pInfo->mstrName : std::to_string(iModel)));
}

std::unique_ptr<ObservationInfo> ObservationInfoFactory::GetObservationInfoTemplate(KRProject& rProject,
                                                                                    const std::string& strName)
{
    auto pInfo = std::make_unique<ObservationInfo>();
    pInfo->SetUniqueID(rProject.GetNewTempObservationID());
    pInfo->AddID(strName);
    return pInfo;
}

std::unique_ptr<ObservationInfo> ObservationInfoFactory::CreateObservationInfo(KRProject& rProject, int iRow,
                                                                               int iSeriesCount)
{
    static std::atomic<std::uint64_t> s_uSerial{1};
    const std::uint64_t uSerial = s_uSerial.fetch_add(1, std::memory_order_relaxed);
    auto pInfo =
        GetObservationInfoTemplate(rProject, "From R_" + std::to_string(uSerial) + "_Obs" + std::to_string(iRow));
    for (int s = 2; s <= iSeriesCount; ++s)
        pInfo->AddID("A");
    return pInfo;
}

NCDataMatrix<float> BuildExternalLagBlock(const KRDatasetComponents::LagData& lagData,
                                          const std::vector<std::uint32_t>& columnIDs, int iMaxDepth)
{
    if (columnIDs.empty())
        return {};
    int iDepth = 0;
    for (const auto& [uID, lags] : lagData)
        if (!lags.empty())
            iDepth = std::max(iDepth, lags.rbegin()->first);
    iDepth = std::min(iDepth, iMaxDepth);
    if (iDepth < 1)
        return {};
    NCDataMatrix<float> block(iDepth, static_cast<int>(columnIDs.size()));
    for (std::size_t j = 0; j < columnIDs.size(); ++j) {
        const auto it = lagData.find(columnIDs[j]);
        if (it == lagData.end())
            continue;
        for (const auto& [iLag, fValue] : it->second)
            if (iLag >= 1 && iLag <= iDepth)
                block(iDepth + 1 - iLag, static_cast<int>(j) + 1, fValue);
    }
    return block;
}
