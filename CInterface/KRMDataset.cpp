// The dataset edits of the C interface: deleting observations and variables.
#include "KRMDataset.h"

#include <algorithm>
#include <vector>

#include "handles/KRDataset.h"
#include "handles/KRFrame.h"
#include "handles/KRInternalTypedefs.h"
#include "handles/KRProject.h"
#include "nc/dataset/dataset.h"
#include "nc/mat/IntegralVector.h"
#include "utl/Exception.h"

namespace
{
using KRFrame::Check;
using KRFrame::Require;

// The caller's positions sorted ascending; each must lie in 1..iCount and
// appear once, else KR_E_INVALID_PARAMETER before anything changes.
NCIntegralVector<int, -99> SortedPositions(const KRIntVector& positions, int iCount)
{
    std::vector<int> sorted = positions.mValues;
    std::sort(sorted.begin(), sorted.end());
    Require(sorted.empty() || (sorted.front() >= 1 && sorted.back() <= iCount), KR_E_INVALID_PARAMETER);
    Require(std::adjacent_find(sorted.begin(), sorted.end()) == sorted.end(), KR_E_INVALID_PARAMETER);
    NCIntegralVector<int, -99> out(static_cast<int>(sorted.size()));
    for (std::size_t k = 0; k < sorted.size(); ++k)
        out(static_cast<int>(k) + 1) = sorted[k];
    return out;
}

// Removes the rows (bRows) or columns at the caller's positions, with the
// models that depend on them; the dataset handle then shows the new counts.
void Delete(KR_Dataset hDataset, KR_IntVector hPositions, bool bRows)
{
    KRDataset* pHandle = Check<KRDataset>(hDataset, KR_E_INVALID_HANDLE, "hDataset");
    const KRIntVector* pPositions = Check<KRIntVector>(hPositions, KR_E_INVALID_HANDLE, "hPositions");
    KRProject& projectHandle = pHandle->GetProjectHandle();
    const std::shared_ptr<NCDataSet> pDataSet = projectHandle.GetProject().GetDataSet(pHandle->GetDatasetNumber());
    Require(pDataSet != nullptr, KR_E_DATASET_NOT_FOUND);
    NCIntegralVector<int, -99> positions =
        SortedPositions(*pPositions, bRows ? pDataSet->SizeObservations() : pDataSet->SizeVariables());
    if (positions.Size() == 0)
        return;
    const bool bRemoved = bRows ? pDataSet->RemoveObservation(&positions, false, false)
                                : pDataSet->RemoveVariable(&positions, false, false);
    projectHandle.CloseDeletedModels();
    pHandle->Refresh();
    if (!bRemoved)
        throw Exception(
            ExceptionMessage(bRows ? "The observations could not be deleted." : "The variables could not be deleted."));
}
} // namespace

extern "C" KR_ErrorCode KR_DeleteDatasetObservations(KR_Dataset hDataset, KR_IntVector hPositions)
{
    return KRFrame::Call(KR_FN(KR_DeleteDatasetObservations), [&] { Delete(hDataset, hPositions, true); });
}

extern "C" KR_ErrorCode KR_DeleteDatasetVariables(KR_Dataset hDataset, KR_IntVector hPositions)
{
    return KRFrame::Call(KR_FN(KR_DeleteDatasetVariables), [&] { Delete(hDataset, hPositions, false); });
}
