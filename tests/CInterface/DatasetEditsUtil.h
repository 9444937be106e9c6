// The dataset-deletion call of the C interface with the positions given as
// a list, for the tests of the dataset edits.
#pragma once

#include <vector>

#include <gtest/gtest.h>

#include "CInterface/KRMDataset.h"
#include "CInterface/KRVectors.h"

namespace capi_test
{
// KR_DeleteDatasetObservations (bRows) or KR_DeleteDatasetVariables with
// the positions in the order given.
inline KR_ErrorCode DeletePositions(KR_Dataset hDataset, const std::vector<int>& positions, bool bRows)
{
    KR_IntVector hPositions = nullptr;
    EXPECT_EQ(KR_InitIntVector(&hPositions, static_cast<int>(positions.size())), KR_OK);
    for (std::size_t k = 0; k < positions.size(); ++k)
        EXPECT_EQ(KR_SetDataInIntVector(hPositions, static_cast<int>(k) + 1, positions[k]), KR_OK);
    const KR_ErrorCode e =
        bRows ? KR_DeleteDatasetObservations(hDataset, hPositions) : KR_DeleteDatasetVariables(hDataset, hPositions);
    KR_ClearIntVector(&hPositions);
    return e;
}
} // namespace capi_test
