// The dataset edits of the C interface: deleting observations and variables,
// adding generated variables.
#include "KRMDataset.h"

#include <utility>

#include "handles/KRDataset.h"
#include "handles/KRDatasetServices.h"
#include "handles/KRFrame.h"
#include "handles/KRInternalTypedefs.h"

namespace
{
using KRFrame::Check;

// The dataset handle and the positions' handle, checked in that order.
std::pair<KRDataset*, const KRIntVector*> CheckEdit(KR_Dataset hDataset, KR_IntVector hPositions)
{
    KRDataset* pHandle = Check<KRDataset>(hDataset, KR_E_INVALID_HANDLE, "hDataset");
    return {pHandle, Check<KRIntVector>(hPositions, KR_E_INVALID_HANDLE, "hPositions")};
}
} // namespace

extern "C" KR_ErrorCode KR_AddGeneratedVariables(KR_Dataset hDataset, const KR_StringMatrix* pNames,
                                                 const char* szExpression)
{
    return KRFrame::Call(KR_FN(KR_AddGeneratedVariables), [&] {
        KRDataset* pHandle = Check<KRDataset>(hDataset, KR_E_INVALID_HANDLE, "hDataset");
        const KRStringMatrix* pMatrix =
            pNames && *pNames ? Check<KRStringMatrix>(*pNames, KR_E_INVALID_HANDLE, "pNames") : nullptr;
        KRDatasetServices::AddGeneratedVariables(*pHandle, pMatrix ? pMatrix->mpRows.get() : nullptr, szExpression);
    });
}

extern "C" KR_ErrorCode KR_DeleteDatasetObservations(KR_Dataset hDataset, KR_IntVector hPositions)
{
    return KRFrame::Call(KR_FN(KR_DeleteDatasetObservations), [&] {
        const auto [pHandle, pPositions] = CheckEdit(hDataset, hPositions);
        KRDatasetServices::Delete(*pHandle, pPositions->mValues, true);
    });
}

extern "C" KR_ErrorCode KR_DeleteDatasetVariables(KR_Dataset hDataset, KR_IntVector hPositions)
{
    return KRFrame::Call(KR_FN(KR_DeleteDatasetVariables), [&] {
        const auto [pHandle, pPositions] = CheckEdit(hDataset, hPositions);
        KRDatasetServices::Delete(*pHandle, pPositions->mValues, false);
    });
}
