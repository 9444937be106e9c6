// Cross-validation of the number of joint components of every pair of blocks
// in a multiblock fit: a two-block joint model with weights from the PCA of
// the blocks' cross-product, cross-validated over the observation groups.
#pragma once

#include <cstdint>
#include <vector>

#include "nc/mat/DataMatrix.h"
#include "nc/mat/IntegralVector.h"
#include "nc/util/MissingValue.h"

class NCProgress;

// The two-block joint model of one block.
struct TPWData
{
    NCDataMatrix<float> mT; // N x A scores X W'
    NCDataMatrix<float> mP; // K x A loadings X' T (T' T)^-1
    NCDataMatrix<float> mW; // A x K unit-length weight rows
};

// One cross-validation group: the training rows and the left-out rows.
struct CVGroups2
{
    struct BlockData
    {
        NCDataMatrix<float> mX; // the block's rows of the subset
        NCDataMatrix<float> mT; // A x rows scores
        NCDataMatrix<float> mW; // A x K training weights; empty in the test subset
    };
    struct Data
    {
        BlockData mBlock1;
        BlockData mBlock2;
        std::vector<std::int32_t> mvecRows; // 1-based, ascending
    };
    Data mTraining;
    Data mTest;
};

// Symmetric nB x nB table of the joint component counts of every block pair
// (zero diagonal). obsGroups holds one 0-based group per row of the blocks.
std::vector<std::vector<std::int32_t>>
CrossValidateJointComponents(const std::vector<NCDataMatrix<float>>& blocks, NCProgress& rProgress,
                             const NCIntegralVector<int, NCMissing::kMisInt>& obsGroups);

// Number of joint components of two blocks: components are kept while each
// lifts the agreement of the cross-validated reconstructions with X1'X2 by at
// least dThreshold; at most maxA. 0 when X1'X2 is zero.
int CrossValidationJointTwoBlocks(const NCDataMatrix<float>& X1, const NCDataMatrix<float>& X2, int maxA,
                                  double dThreshold, NCProgress& rProgress,
                                  const NCIntegralVector<int, NCMissing::kMisInt>& obsGroups);

// Two-block joint model with A components (fewer when the PCA of X1'X2 finds
// fewer): weights from that PCA, scores and regression loadings per block.
void GetTWP(const NCDataMatrix<float>& X1, const NCDataMatrix<float>& X2, int A, TPWData& rFirst, TPWData& rSecond,
            NCProgress& rProgress);
