// Per-block steps of the multiblock fit: missing-value prediction and the
// extraction of unique variation.
#include <algorithm>
#include <cmath>

#include "nc/mat/CrossValidatedPCA.h"
#include "nc/mat/MOCA.h"
#include "nc/mat/MOCANumerics.h"
#include "nc/util/MissingValue.h"
#include "nc/util/ncprogr.h"
#include "utl/Exception.h"
#include "utl/Precondition.h"

using NCMissing::kMis;
using NCMissing::kMisDouble;

namespace
{
// Number of cross-validation rounds: 1 + the largest group code. Codes are
// 0 and up; no groups or a negative code would leave no round to run.
int GroupCount(const NCIntVector& groups)
{
    // The largest code decides and not the number of distinct codes: codes 0, 2, 1 give 3 rounds,
    // and codes 0 and 4 give 5.
    if (groups.Size() == 0)
        throw Exception(ExceptionMessage("There are no observation cross-validation groups."));
    int largest = 0;
    for (int i = 1; i <= groups.Size(); ++i) {
        if (groups[i] < 0)
            throw Exception(ExceptionMessage("A cross-validation group number is negative."));
        largest = std::max(largest, groups[i]);
    }
    return largest + 1;
}
} // namespace

// Fills the gaps of each block in place from a principal component model of that block alone.
// Measured values are not altered, and a block without gaps is skipped.
void MOCA::PredictMissingWithPCA(std::vector<FloatMatrix>& rBlocks, NCProgress& rProgress, const NCIntVector& obsGroups,
                                 const std::vector<NCIntVector>& varGroups, double dThreshold)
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
            // The inner scope ends the cross-validation object before X is written to; only the
            // copies in T and P are needed afterwards.
            PCA_CrossValidated cv(X, nullptr, G, &obsGroups, varGroups[b], dThreshold, 0);
            FloatMatrix scratchT, scratchP;
            const int count = CountAcceptedComponents([&] { return cv.NextComponent(scratchT, scratchP, rProgress); });
            // At least one component is used even when cross-validation accepts none, because a
            // prediction needs a model.
            const int A = std::max(count, 1);
            T = cv.GetT(A);
            P = cv.GetP(A);
        }
        // Without a usable model the block keeps its missing values.
        if (T.SizeRows() == 0 || T.SizeColumns() == 0)
            continue;
        // The components are rows of both T and P, so T' P gives the N x K prediction. It is
        // complete before the first gap is filled, so the order of filling has no influence.
        const FloatMatrix Xhat = T.MatrixMultiply(P, true, false, false);
        for (int i = 1; i <= X.SizeRows(); ++i)
            for (int j = 1; j <= X.SizeColumns(); ++j)
                if (X[i][j] == kMis)
                    X(i, j, Xhat[i][j]);
    }
}

// Runs the extraction block by block. An empty UniqueComponents has the number estimated for every
// block; otherwise a negative entry does so for its block alone. With {2, -1} the first block is
// asked for two components and the second estimates its own number.
void MOCA::FilterJointVariation(const std::vector<FloatMatrix>& rBlocks, const std::vector<FloatMatrix>& W,
                                NCProgress& rProgress, std::vector<int> UniqueComponents)
{
    if (W.size() != rBlocks.size())
        throw Exception(ExceptionMessage("Length of W must match the number of blocks!"));
    if (!UniqueComponents.empty() && UniqueComponents.size() != rBlocks.size())
        throw Exception(ExceptionMessage("Length of UniqueComponents must match number of blocks!"));
    mvecBlockData.resize(rBlocks.size());
    mvecInterimData.resize(rBlocks.size());
    rProgress.SetRangeInternal(0.0F, static_cast<float>(rBlocks.size()));
    for (std::size_t b = 0; b < rBlocks.size(); ++b) {
        rProgress.SetValueInternal(static_cast<float>(b));
        ExtractUniqueVariation(static_cast<int>(b), rBlocks[b], W[b],
                               UniqueComponents.empty() ? -1 : UniqueComponents[b], mvecBlockData[b],
                               mvecInterimData[b], rProgress);
    }
}

// Takes unique components out of a working copy of X one at a time, appends their scores, weights
// and loadings to rRecord and leaves the remainder in rInterim.mX. With joint weights given, each
// direction is sought in what those weights leave over.
void MOCA::ExtractUniqueVariation(int b, const FloatMatrix& X, const FloatMatrix& Wb, int iCount, BlockData& rRecord,
                                  InterimData& rInterim, NCProgress& rProgress)
{
    constexpr int kMaxUnique = 20;
    const bool bNoJoint = Wb.SizeRows() == 0 || Wb.SizeColumns() == 0;
    const int G = GroupCount(mObsCVGroups);
    FloatMatrix Y = X;

    if (iCount < 0) {
        // The block without the part in the span of its joint weights.
        FloatMatrix R = X;
        if (!bNoJoint)
            R -= X.MatrixMultiply(Wb, false, false, true).MatrixMultiply(Wb, false, true, true);
        PCA_CrossValidated cv(R, &X, G, &mObsCVGroups, mrVarCVGroups.at(static_cast<std::size_t>(b)), mdSignificance,
                              Wb.SizeColumns());
        FloatMatrix scratchT, scratchP;
        // The cap of 20 applies to the estimate only; a count given by the caller is used as it
        // stands.
        iCount = CountAcceptedComponents([&] { return cv.NextComponent(scratchT, scratchP, rProgress); }, kMaxUnique);
    }

    for (int l = 1; l <= iCount; ++l) {
        // Weight direction: the first loading of the block, or of F' D where F
        // is the joint part's scores and D what the joint weights leave.
        FloatMatrix T, P;
        std::vector<double> explained;
        if (bNoJoint) {
            PCA(Y, T, P, &rProgress, 1, 0.01, &explained, 200);
        } else {
            // F is N x a and D is N x K, so F' D is only a x K and its first loading has one entry
            // per variable. Both are formed anew in each round because Y shrinks with every
            // component.
            const FloatMatrix F = Y.MatrixMultiply(Wb, false, false, true);
            FloatMatrix D = Y;
            D -= F.MatrixMultiply(Wb, false, true, true);
            PCA(F.MatrixMultiply(D, true, false, true), T, P, &rProgress, 1, 0.01, &explained, 200);
        }
        // The loop may end early here and at the checks below, so fewer than iCount components can
        // be recorded.
        if (P.SizeRows() == 0)
            break;
        const FloatVector w = P[1];

        FloatVector t(Y.SizeRows(), kMis);
        Y.MulMat(w, t);
        // The negated comparison also stops on a value that is not a number.
        const long double tt = t.GetSS();
        // A score without length leaves nothing to regress on.
        if (!(tt > 0.0L))
            break;
        // Each loading is the regression of one column of Y on t, with pairs that have a missing
        // element left out of the sum.
        FloatVector p(Y.SizeColumns(), kMis);
        for (int j = 1; j <= Y.SizeColumns(); ++j) {
            long double s = 0.0L;
            for (int i = 1; i <= Y.SizeRows(); ++i)
                if (Y[i][j] != kMis && t[i] != kMis)
                    s += static_cast<long double>(Y[i][j]) * t[i];
            p(j, static_cast<float>(s / tt));
        }
        const double s = std::sqrt(static_cast<double>(p.GetSS()));
        // A direction without a usable loading is neither recorded nor removed.
        if (s == 0.0 || !std::isfinite(s) || s == kMisDouble || p.GetNumMisVal() > 0)
            break;
        // Subtracts t p' so that the next component is sought in the remainder. The scaling below
        // leaves this product unchanged, since p is divided and t multiplied by the same s.
        Y.AddVprimV(t, p, -1.0F);
        // Moves the length from the loading to the score: p = (3, 4) has s = 5 and becomes (0.6,
        // 0.8), while t grows fivefold.
        FloatVector::Multiply(p, p, 1.0L / s);
        FloatVector::Multiply(t, t, static_cast<long double>(s));
        rRecord.mTu.InsertColumn(rRecord.mTu.SizeColumns() + 1, t);
        rRecord.mWu.InsertRow(rRecord.mWu.SizeRows() + 1, w);
        rRecord.mPu.InsertColumn(rRecord.mPu.SizeColumns() + 1, p);
    }
    // Weights were added as rows in the loop and are turned to one column per component, matching
    // mTu and mPu. This has to wait until the last InsertRow.
    rRecord.mWu.Transpose();
    // What is stored is the block without its unique components, not the original X.
    rInterim.mX = Y;
}
