// Leave-group-out cross-validation of an O2PLS model: estimates the numbers
// of predictive, X-side and Y-side orthogonal components, or cross-validates
// the given numbers. One O2PLS core per round is fitted on the observations
// outside the round's group and continued step by step; the rounds run in
// parallel. Everything computed is stored in the O2PLSCVResults base.
#pragma once

#include <memory>
#include <vector>

#include "nc/mat/O2PLS.h"
#include "nc/mat/O2PLSCVResults.h"
#include "nc/mat/O2PLSPrediction.h"
#include "nc/util/MissingValue.h"

class NCProgress;

class O2PLSCrossValidation : public O2PLSCVResults
{
public:
    struct CVData
    {
        CVData(NCO2PLS* pCore, const NCDataMatrix<float>& XTest, const NCDataMatrix<float>& YTest);

        std::shared_ptr<NCO2PLS> mpCore;
        NCDataMatrix<float> mXTest;
        NCDataMatrix<float> mYTest;
        std::shared_ptr<NCO2PLSYPred> mpYPred;
        std::shared_ptr<NCO2PLSXPred> mpXPred;
    };

    // A, Ax and Ay are all fixed (>= 0) or all estimated (< 0).
    O2PLSCrossValidation(const NCDataMatrix<float>* pX, const NCDataMatrix<float>* pY, int numGroups,
                         NCProgress* pProgress, const NCIntegralVector<int, NCMissing::kMisInt>* pGroups, int maxIter,
                         int A, int Ax, int Ay);

    // The external Q2 limit (both arguments unused).
    static float GetQ2Lim(int numObs, int numComp);

    void DoCalculations(const NCDataMatrix<float>& X, const NCDataMatrix<float>& Y,
                        const NCIntegralVector<int, NCMissing::kMisInt>& groups, NCProgress* pProgress, int A, int Ax,
                        int Ay);

    void OrthoCompCV(bool bXSide, int maxComp, int& rNumComp, int gmax, std::vector<CVData>& rRounds,
                     NCDataVector<float>& rQ2Values, float ss, long double& rPrevQ2, bool bEstimate,
                     NCIntegralVector<int, NCMissing::kMisInt>& rVerdicts, int numPred,
                     std::vector<NCDataMatrix<float>>* pYPredCVVec, NCProgress* pProgress);

    int miMaxIter = 0;
    int miNumObs = 0;

private:
    // Sign alignment with round 0, predictions, per-round result sets.
    // The rounds of the groups 0 .. gmax: training and test blocks, the
    // first row of mPRESS; rMinTrain the fewest training rows of a round.
    std::vector<CVData> MakeRounds(const NCDataMatrix<float>& X, const NCDataMatrix<float>& Y,
                                   const NCIntegralVector<int, NCMissing::kMisInt>& groups, int gmax, int& rMinTrain);
    // mPRESS, mQ2 and mQ2V for 1 .. A predictive components of the rounds.
    void PredictiveQ2(std::vector<CVData>& rounds, const NCDataMatrix<float>& Y, int A, long double SSY);
    // Signs of every round's components follow round 0; predictions of the
    // aligned cores.
    static void AlignRounds(std::vector<CVData>& rRounds, int A, int Ax, int Ay);
    // mPRESS rows 2 .. A + 1: each round's PRESS with k predictive components.
    void RoundPress(const std::vector<CVData>& rRounds, int A);
    // Sums of squares of the training blocks as components are removed.
    void TrainingSSProgression(const std::vector<CVData>& rRounds, int A, int Ax);
    void AssembleResults(std::vector<CVData>& rRounds, const NCIntegralVector<int, NCMissing::kMisInt>& groups,
                         int gmax, NCProgress* pProgress);
    // Chooses the number of predictive components after the search; true
    // when the calculation was restarted with fixed numbers (only when the
    // caller asked for the number to be estimated, Arequested < 0; the
    // rounds are released first).
    bool RefinePredictive(const NCDataMatrix<float>& X, const NCDataMatrix<float>& Y,
                          const NCIntegralVector<int, NCMissing::kMisInt>& groups, NCProgress* pProgress,
                          int Arequested, std::vector<CVData>& rRounds);
};
