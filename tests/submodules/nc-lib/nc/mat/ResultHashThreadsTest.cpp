// Whole fits, cross-validations and predictions of PCA, PLS and OPLS,
// reduced to one 64-bit hash of every value they produce, for 1, 2 and 8
// threads. Each hash must equal the one recorded before the parallel paths
// were reworked: a change of any bit of any result (a reordered sum, a
// fused product, a thread-dependent split) changes the hash.
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "CoresTestUtil.h"
#include "CvThreadsTestUtil.h"
#include "OplsTestUtil.h"
#include "nc/mat/OPLSCrossValidation.h"
#include "nc/mat/OPLSPrediction.h"
#include "nc/mat/PCACrossValidation.h"
#include "nc/mat/PCAPrediction.h"
#include "nc/mat/PLSCrossValidation.h"
#include "nc/mat/kernels/PLSPrediction.h"
#include "nc/mat/opls.h"
#include "nc/mat/pca.h"
#include "nc/mat/pls.h"

using namespace opls_test;

namespace
{
// FNV-1a over the sizes and the bit patterns of the values.
class Hash
{
public:
    // Each byte is mixed in before the multiplication, so the result depends on the order of the
    // bytes as well as on their values. They are taken as they lie in memory, which ties the
    // recorded hashes to the byte order of the machine.
    void Bytes(const void* p, size_t n)
    {
        const auto* b = static_cast<const unsigned char*>(p);
        for (size_t k = 0; k < n; ++k) {
            mValue ^= b[k];
            mValue *= 1099511628211ull;
        }
    }
    void Int(int v) { Bytes(&v, sizeof v); }
    // Hashes the bit pattern, so results that compare equal, such as 0 and -0, still give
    // different hashes.
    void Value(float v) { Bytes(&v, sizeof v); }
    void Vector(const FVector& v)
    {
        // The size goes in before the values, so that the boundary between two vectors counts: {1,
        // 2} followed by {3} hashes differently from {1} followed by {2, 3}.
        Int(v.Size());
        Int(v.GetNumMisVal());
        for (int k = 1; k <= v.Size(); ++k)
            Value(v[k]);
    }
    void Matrix(const FMatrix& m)
    {
        // The shape and the total of missing values come first. Each row then adds its own size
        // and count, so a wrong count in a single row shows even when the values are right.
        Int(m.SizeRows());
        Int(m.SizeColumns());
        Int(m.GetNumMisVal());
        for (int i = 1; i <= m.SizeRows(); ++i)
            Vector(m[i]);
    }
    std::uint64_t Get() const { return mValue; }

private:
    std::uint64_t mValue = 14695981039346656037ull;
};

// Rows of a few latent components plus noise; a share of the cells
// (fMissing, by a fixed pseudo-random mask) missing.
FMatrix Structured(int rows, int cols, unsigned seed, float fMissing)
{
    // Noise, latent scores and mask come from three neighbouring seeds, so the same arguments give
    // the same matrix in every run and for every thread count.
    const FMatrix noise = PseudoRandom(rows, cols, seed);
    const FMatrix t = PseudoRandom(rows, 3, seed + 1);
    const FMatrix mask = PseudoRandom(rows, cols, seed + 2);
    FMatrix X(rows, cols, 0.0f);
    for (int i = 1; i <= rows; ++i)
        for (int j = 1; j <= cols; ++j) {
            // The column number sets how strongly each latent score enters. In column 7 the
            // factors are 7 % 5 - 2 = 0, 7 % 3 = 1 and, as 7 divides it, -0.7, so that column
            // follows the second and third score only.
            const float v = 0.2f * noise[i][j] + 2.0f * t[i][1] * static_cast<float>((j % 5) - 2) +
                            t[i][2] * static_cast<float>(j % 3) - 0.7f * t[i][3] * static_cast<float>(j % 7 == 0);
            // A cell is missing when its mask value lies below 2 * fMissing - 1, which is -0.9 for
            // a share of 0.05. The mask is separate from the noise, so whether a cell is missing
            // does not depend on its value.
            X(i, j, mask[i][j] * 0.5f + 0.5f < fMissing ? -99.0f : v);
        }
    return X;
}

// Responses from the first columns of X (0.5 where X is missing).
FMatrix Responses(const FMatrix& X, int M)
{
    FMatrix Y(X.SizeRows(), M, 0.0f);
    for (int i = 1; i <= X.SizeRows(); ++i)
        for (int m = 1; m <= M; ++m)
            Y(i, m, X[i][m] == -99.0f ? 0.5f : X[i][m] - 0.2f * static_cast<float>(m));
    return Y;
}

std::uint64_t PCAFit(float fMissing)
{
    const FMatrix X = Structured(400, 700, 11, fMissing);
    NCPCA pca(&X, 40);
    // Each pass forms a component and then removes it, so the third rests on two deflations and
    // carries any earlier difference in a bit along with it.
    for (int a = 1; a <= 3; ++a) {
        pca.NextComponent(nullptr);
        pca.CalculateResiduals();
    }
    Hash h;
    // The order of these calls is part of the recorded value, as is the choice of matrices.
    // Changing either means recording the hash again.
    h.Matrix(pca.GetLoadings());
    h.Matrix(pca.GetScores());
    h.Matrix(pca.GetResiduals());
    return h.Get();
}

std::uint64_t PLSFit(float fMissing)
{
    const FMatrix X = Structured(400, 700, 21, fMissing);
    const FMatrix Y = Responses(X, 3);
    NCPLS pls(&X, &Y, 40);
    for (int a = 1; a <= 3; ++a) {
        pls.NextComponent(nullptr, nullptr, true, true);
        pls.CalculateResiduals();
    }
    Hash h;
    // The model owns these matrices through smart pointers, and the list only borrows them for the
    // loop.
    for (const FMatrix* pM : {pls.mpWeights.get(), pls.mpLoadings.get(), pls.mpYWeights.get(), pls.mpScores.get(),
                              pls.mpYScores.get(), pls.mpXResiduals.get(), pls.mpYResiduals.get()})
        h.Matrix(*pM);
    // The coefficients combine all three components and are formed on request, so they are hashed
    // in addition to the stored matrices.
    h.Matrix(pls.GetRegressionCoefficients(-1));
    return h.Get();
}

std::uint64_t OPLSFit(float fMissing)
{
    const FMatrix X = Structured(300, 500, 31, fMissing);
    const FMatrix Y = Responses(X, 2);
    NCOPLS core(&X, &Y, -1, 40);
    // Three calls in all, as the count starts at 0. Unlike the PCA and PLS fits, no separate
    // deflation call stands between them.
    for (int a = 0; a <= 2; ++a)
        core.NextComponent(nullptr);
    Hash h;
    for (const std::vector<FMatrix>* pList : {&core.mWMatrices, &core.mPMatrices, &core.mCMatrices})
        for (const FMatrix& m : *pList)
            h.Matrix(m);
    for (const FMatrix* pM :
         {&core.mT, &core.mU, &core.mWScores, &core.mTo, &core.mPo, &core.mCo, &core.mWo, &core.mUo})
        h.Matrix(*pM);
    h.Matrix(core.GetXResiduals());
    h.Matrix(core.GetYResiduals());
    return h.Get();
}

std::uint64_t PCACrossValidated(float fMissing)
{
    const FMatrix X = Structured(240, 200, 41, fMissing);
    // Formed once from the original X and passed unchanged for both components, so it is not
    // affected by the deflation at the end of each pass.
    const FVector ss = CoresTest::ColumnSS(X);
    NCPCA pca(&X, 40);
    Hash h;
    float q2Cum = 0;
    FVector q2VCum;
    for (int a = 1; a <= 2; ++a) {
        pca.NextComponent(nullptr);
        // The first component has no history. The second is given the cumulative values of the
        // first, because each component gets a new cross-validation object.
        PCACrossValidation cv = a == 1 ? PCACrossValidation(&pca, 7, nullptr, nullptr)
                                       : PCACrossValidation(&pca, q2Cum, q2VCum, 7, nullptr, nullptr);
        cv.NextComponent(ss, nullptr, 0);
        h.Matrix(cv.mCVLoadings);
        h.Matrix(cv.mCVScores);
        h.Matrix(cv.mCVResiduals);
        h.Vector(cv.mQ2V);
        h.Vector(cv.mQ2VCum);
        h.Value(cv.mfQ2);
        h.Value(cv.mfQ2Cum);
        // Copied out here because cv ends with this pass and the next one needs both values.
        q2Cum = cv.mfQ2Cum;
        q2VCum = cv.mQ2VCum;
        // Deflation comes last: the cross-validation is given the model itself and has to see the
        // residuals the component was formed from.
        pca.CalculateResiduals();
    }
    return h.Get();
}

std::uint64_t PLSCrossValidated(float fMissing)
{
    const FMatrix X = Structured(400, 160, 51, fMissing);
    const FMatrix Y = Responses(X, 3);
    // For PLS the sums of squares are those of the responses, since it is Y that the
    // cross-validation predicts.
    const FVector ss = CoresTest::ColumnSS(Y);
    NCPLS pls(&X, &Y, 40);
    Hash h;
    float q2Cum = 0;
    FVector q2VCum;
    for (int a = 1; a <= 2; ++a) {
        pls.NextComponent(nullptr, nullptr, true, true);
        // A copy of the weight row the full model has just found, handed to the cross-validation
        // of the same component.
        const FVector w = (*pls.mpWeights)[a];
        PLSCrossValidation cv =
            a == 1 ? PLSCrossValidation(&pls, 7, nullptr) : PLSCrossValidation(&pls, q2Cum, q2VCum, 7, nullptr);
        cv.NextComponent(&w, 40, ss, nullptr, true);
        for (const FMatrix* pM :
             {&cv.mCVYResiduals, &cv.mCVWeights, &cv.mCVYWeights, &cv.mCVLoadings, &cv.mCVRoundScores})
            h.Matrix(*pM);
        for (const FVector* pV : {&cv.mCVScores, &cv.mQ2VY, &cv.mQ2VYCum, &cv.mSSAfter, &cv.mSSBefore})
            h.Vector(*pV);
        h.Value(cv.mfQ2);
        h.Value(cv.mfQ2Cum);
        q2Cum = cv.mfQ2Cum;
        q2VCum = cv.mQ2VYCum;
        pls.CalculateResiduals();
    }
    return h.Get();
}

std::uint64_t OPLSCrossValidated(float fMissing)
{
    const FMatrix X = Structured(240, 150, 61, fMissing);
    const FMatrix Y = Responses(X, 2);
    OPLSCrossValidation cv(&X, &Y, 1, 7, nullptr, nullptr);
    Hash h;
    // The constructor already leaves a Q2 value. It is hashed before the next component, which may
    // replace it, and again afterwards.
    h.Value(cv.mfQ2);
    cv.NextComponent(nullptr);
    h.Value(cv.mfQ2);
    h.Matrix(cv.mYPredCV);
    h.Matrix(cv.mTCV);
    h.Vector(cv.mToCV);
    h.Vector(cv.mQ2PerY);
    return h.Get();
}

// New rows for the predictions: the training structure, with a share of
// missing cells, plus rows that take the edge paths (a single present value,
// nearly every value missing, every value missing, zeros).
FMatrix NewRows(int cols, unsigned seed, float fMissing)
{
    FMatrix X = Structured(500, cols, seed, fMissing);
    // These rows exist only in the runs with missing values. With a share of 0 just the row of
    // zeros below is special.
    if (fMissing > 0) {
        // Starts at column 2, so row 1 keeps only its first cell as generated.
        for (int j = 2; j <= cols; ++j)
            X(1, j, -99.0f);
        for (int j = 1; j <= cols; ++j) {
            // Row 2 keeps every tenth column, 12 cells of 120. Row 3 has nothing left, and row 4
            // alternates missing cells with zeros, so the values it does have carry no
            // information.
            X(2, j, j % 10 == 0 ? X[2][j] : -99.0f);
            X(3, j, -99.0f);
            X(4, j, j % 2 == 0 ? 0.0f : -99.0f);
        }
    }
    // This row is complete in both runs and has a sum of squares of zero.
    for (int j = 1; j <= cols; ++j)
        X(5, j, 0.0f);
    return X;
}

std::uint64_t PCAPredicted(float fMissing)
{
    // The model is trained on complete data. The share of missing cells applies to the new rows
    // only, so a changed hash with gaps but not without points to the prediction.
    const FMatrix X = Structured(300, 120, 71, 0.0f);
    NCPCA pca(&X, 40);
    for (int a = 1; a <= 4; ++a) {
        pca.NextComponent(nullptr);
        pca.CalculateResiduals();
    }
    const FMatrix Xnew = NewRows(120, 72, fMissing);
    Hash h;
    // Both predictors start afresh from the same new rows and go into one hash, so a recorded
    // value covers the two tolerances together.
    for (const float fTolerance : {0.5f, 0.995f}) {
        NCPCAPred pred(&Xnew, &pca.GetLoadings(), 200, fTolerance);
        for (int a = 1; a <= 4; ++a)
            pred.CalcNextResidual();
        h.Matrix(pred.mScores);
        h.Matrix(pred.mResiduals);
    }
    return h.Get();
}

std::uint64_t PLSPredicted(float fMissing)
{
    const FMatrix X = Structured(200, 500, 81, 0.0f);
    const FMatrix Y = Responses(X, 3);
    NCPLS pls(&X, &Y, 40);
    for (int a = 1; a <= 3; ++a) {
        pls.NextComponent(nullptr, nullptr, true, true);
        pls.CalculateResiduals();
    }
    const FMatrix Xnew = NewRows(500, 82, fMissing);
    NCPLSPred pred(Xnew, *pls.mpWeights, *pls.mpLoadings, *pls.mpYWeights, 0.5f);
    Hash h;
    for (int a = 1; a <= 3; ++a) {
        pred.CalcNextComponent();
        // The scores and predictions are hashed after each component, because the next call
        // updates them. The residuals are taken once, after the last.
        h.Vector(pred.mT);
        h.Matrix(*pred.mpYPred);
    }
    h.Matrix(*pred.mpXResiduals);
    return h.Get();
}

std::uint64_t OPLSPredicted(float fMissing)
{
    const FMatrix X = Structured(200, 300, 91, 0.0f);
    const FMatrix Y = Responses(X, 2);
    NCOPLS core(&X, &Y, -1, 40);
    // The model is fitted with three calls, and two components are predicted from it below.
    for (int a = 0; a <= 2; ++a)
        core.NextComponent(nullptr);
    const FMatrix Xnew = NewRows(300, 92, fMissing);
    NCOPLSPred pred(&Xnew, &core);
    Hash h;
    for (int a = 1; a <= 2; ++a) {
        pred.CalcNextComponent();
        h.Matrix(pred.mT);
        h.Matrix(pred.mTo);
        h.Matrix(pred.mPredictedY);
    }
    pred.Finalise();
    // The predicted responses are hashed again after the final step, so both the state before it
    // and the state after it are covered.
    h.Matrix(pred.mPredictedY);
    h.Matrix(pred.mCorrectedX);
    return h.Get();
}

// What a recorded result is of.
enum class Step
{
    Fit,
    CrossValidation,
    Prediction,
};

// A calculation with the hashes recorded for two shares of missing values.
struct HashCase
{
    Step step;
    const char* szName;
    // A plain function pointer is enough, since every calculation builds its own data from fixed
    // seeds and takes only the share of missing cells.
    std::uint64_t (*fRun)(float fMissing);
    struct
    {
        float fMissing;
        std::uint64_t recorded;
    } runs[2];
};

// Fits and cross-validations are recorded with shares of 0 and 0.05, predictions with 0 and 0.3. A
// value holds only for the sizes, seeds, iteration limits and hashing order of its function, so a
// change to one of these calls for a new recording.
const HashCase kRecorded[] = {
    {Step::Fit, "PCA fit", PCAFit, {{0.0f, 0x5540b181fe6275d3ull}, {0.05f, 0x62ba9103d14258dbull}}},
    {Step::Fit, "PLS fit", PLSFit, {{0.0f, 0x20d8af40b944ad22ull}, {0.05f, 0x06dca265bada0767ull}}},
    {Step::Fit, "OPLS fit", OPLSFit, {{0.0f, 0x56c098b09ac0e945ull}, {0.05f, 0x518e37254eb3c92dull}}},
    {Step::CrossValidation,
     "PCA cross-validation",
     PCACrossValidated,
     {{0.0f, 0xdfe63557193c2699ull}, {0.05f, 0x2aa79fa9813101f4ull}}},
    {Step::CrossValidation,
     "PLS cross-validation",
     PLSCrossValidated,
     {{0.0f, 0x95610dd101811fcaull}, {0.05f, 0x7411982e9c660972ull}}},
    {Step::CrossValidation,
     "OPLS cross-validation",
     OPLSCrossValidated,
     {{0.0f, 0xcd0769cea2d51291ull}, {0.05f, 0x81745e62c7675865ull}}},
    {Step::Prediction, "PCA prediction", PCAPredicted, {{0.0f, 0xb2a2d0c0add55039ull}, {0.3f, 0xff60779056f2ae15ull}}},
    {Step::Prediction, "PLS prediction", PLSPredicted, {{0.0f, 0xb9705d6c6e6eef04ull}, {0.3f, 0xc0cf9218a676b928ull}}},
    {Step::Prediction,
     "OPLS prediction",
     OPLSPredicted,
     {{0.0f, 0x8eea0da463ece048ull}, {0.3f, 0x359cb1f0be3adcd5ull}}},
};

// Every recorded case of the step on 1, 2 and 8 threads.
void ExpectRecordedHashes(Step step)
{
    for (const HashCase& c : kRecorded) {
        if (c.step != step)
            continue;
        // The whole calculation, data included, is repeated for each thread count and compared
        // with the recorded value, not with the other counts. A result that is equal on all counts
        // but differs from the record therefore fails too.
        for (const auto& run : c.runs)
            cv_test::ForEachThreadCount({1, 2, 8}, [&](int n) {
                EXPECT_EQ(c.fRun(run.fMissing), run.recorded)
                    << c.szName << " with " << run.fMissing << " missing on " << n << " threads";
            });
    }
}
} // namespace

TEST(ResultHashThreads, FitsEqualTheRecordedResults)
{
    // Each step has three cases with two shares on three thread counts, which makes 18 full
    // calculations per test. Keeping the steps in separate tests lets one be run without the
    // others.
    ExpectRecordedHashes(Step::Fit);
}

TEST(ResultHashThreads, CrossValidationsEqualTheRecordedResults)
{
    ExpectRecordedHashes(Step::CrossValidation);
}

TEST(ResultHashThreads, PredictionsEqualTheRecordedResults)
{
    ExpectRecordedHashes(Step::Prediction);
}
