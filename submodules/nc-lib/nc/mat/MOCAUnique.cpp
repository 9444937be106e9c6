// Per-block steps of the multiblock fit: missing-value prediction.
#include <algorithm>

#include "nc/mat/CrossValidatedPCA.h"
#include "nc/mat/MOCA.h"
#include "nc/mat/MOCANumerics.h"
#include "nc/util/ncprogr.h"
#include "utl/Precondition.h"

namespace
{
int GroupCount(const NCIntVector& groups)
{
    DV_PRECONDITION_MSG(groups.Size() > 0, "the observation groups must not be empty");
    int largest = groups[1];
    for (int i = 2; i <= groups.Size(); ++i)
        largest = std::max(largest, groups[i]);
    return largest + 1;
}
} // namespace

void MOCA::PredictMissingWithPCA(std::vector<FloatMatrix>& rBlocks, NCProgress& rProgress,
                                 const NCIntVector& obsGroups, const std::vector<NCIntVector>& varGroups,
                                 double dThreshold)
{
    DV_PRECONDITION(varGroups.size() == rBlocks.size());
    rProgress.SetRangeInternal(0.0F, static_cast<float>(rBlocks.size()));
    const int G = GroupCount(obsGroups);
    for (std::size_t b = 0; b < rBlocks.size(); ++b) {
        rProgress.SetValueInternal(static_cast<float>(b));
        FloatMatrix& X = rBlocks[b];
        if (X.GetNumMisVal() == 0)
            continue;
        FloatMatrix T, P;
        {
            PCA_CrossValidated cv(X, nullptr, G, &obsGroups, varGroups[b], dThreshold, 0);
            FloatMatrix scratchT, scratchP;
            const int count = CountAcceptedComponents([&] { return cv.NextComponent(scratchT, scratchP, rProgress); });
            const int A = std::max(count, 1);
            T = cv.GetT(A);
            P = cv.GetP(A);
        }
        if (T.SizeRows() == 0 || T.SizeColumns() == 0)
            continue;
        const FloatMatrix Xhat = T.MatrixMultiply(P, true, false, false);
        for (int i = 1; i <= X.SizeRows(); ++i)
            for (int j = 1; j <= X.SizeColumns(); ++j)
                if (X[i][j] == -99.0F)
                    X(i, j, Xhat[i][j]);
    }
}
