// Contributions at batch points, the algorithms on a source the bench lays
// out: B batches of 200 observations each, 50 variables, maturity 0..199 in
// every batch, two score components.
//
// BM_BatchPoint/<kind>/<B>: kind 0 one comparison point against the average
// batch at its maturity (the average reads every batch), single weight
// (Normalized); kind 1 the combined form's work, 100 points each against
// the average batch; kind 2 one point, multi-weight (p1, p2), whose score
// scale reads every batch at the maturity. B = 500, and 50 for kind 2.
//
// bench/contrib_batch_numpy.py does the same with numpy (np.interp per
// batch); figures in bench/README-contrib.md.
#include <benchmark/benchmark.h>

#include <cmath>
#include <memory>
#include <string>
#include <vector>

#include "nc/dataset/Observations.h"
#include "nc/dataset/VarObsInfo.h"
#include "nc/model/Contributions.h"
#include "nc/util/NCError.h"

namespace
{
using namespace Contributions;
using namespace Contributions::Detail;
// SourceOf and the registrations count in batches, so the rows follow from kPerBatch: 500 batches
// give 100,000 rows and 50 give 10,000.
constexpr int kPerBatch = 200, kVariables = 50;

// One object plays both interfaces, so the benchmark passes the same Source twice in a call.
// Everything is filled in the constructor and the getters are const, so repeated calls see
// identical data.
struct Source final : DataSource, BatchSource
{
    explicit Source(int nBatches)
    {
        obs.AddSecondaryID("$BatchID");
        // The batch name is the second identifier given to each ObservationInfo below, after the
        // observation name, hence 2.
        obs.SetRawBatchID(2);
        const int N = nBatches * kPerBatch;
        X = FloatMatrix(N, kVariables);
        // Scores are stored component first, then row, the transpose of X's row-by-variable
        // layout.
        T = FloatMatrix(2, N);
        M = FloatVector(N);
        for (int b = 1; b <= nBatches; ++b)
            for (int i = 1; i <= kPerBatch; ++i) {
                // Rows are 1-based and contiguous by batch: batch 7 at i = 43 is row 6 * 200 + 43
                // = 1243, with maturity 42.
                const int r = (b - 1) * kPerBatch + i;
                mOwned.push_back(std::make_unique<ObservationInfo>(
                    std::vector<std::string>{'o' + std::to_string(r), 'B' + std::to_string(b)},
                    static_cast<unsigned int>(r)));
                // mInfos holds plain pointers into objects owned by mOwned. They stay valid when
                // mOwned grows, because only the unique_ptrs move, not the objects.
                mInfos.push_back(mOwned.back().get());
                M(r, static_cast<float>(i - 1));
                // The largest r * k is 100,000 * 50 = 5,000,000, which fits an int and is still
                // exact as a float.
                for (int k = 1; k <= kVariables; ++k)
                    X(r, k, std::sin(0.01f * static_cast<float>(r * k)));
                T(1, r, std::cos(0.001f * static_cast<float>(r)));
                T(2, r, std::sin(0.002f * static_cast<float>(r)));
            }
        P = FloatMatrix(2, kVariables);
        // The loadings cycle with different periods, 0.1 to 0.7 for component 1 and 0.1 to 0.5 for
        // component 2, so the two weight vectors differ.
        for (int k = 1; k <= kVariables; ++k) {
            P(1, k, 0.1f * static_cast<float>(k % 7 + 1));
            P(2, k, 0.1f * static_cast<float>(k % 5 + 1));
        }
    }

    const FloatVector& GetModelAverage() const override { return avg; }
    const FloatMatrix& GetXMatrix() const override { return X; }
    int SizeXTerms() const override { return kVariables; }
    FloatMatrix GetP() const override { return P; }
    FloatMatrix GetT() const override { return T; }
    float GetR2VXCum(int, int) const override { return 0.5f; }
    int SizeObservations() const override { return X.SizeRows(); }
    int SizeModelObservations() const override { return X.SizeRows(); }
    // A sum of squares of N - 1 makes the variance exactly 1 when divided by N - 1, for each
    // variable and whatever the argument.
    FloatVector GetModelSSVarX(int) const override { return FloatVector(kVariables, float(X.SizeRows() - 1)); }
    // X itself serves as the residuals, whatever the argument.
    FloatMatrix GetXResiduals(int) const override { return X; }
    FloatMatrix GetModelXResiduals(int) const override { return X; }
    const NCObservations& GetObservations() const override { return obs; }
    const VarObsInfoVector<ObservationInfo>& GetObservationInfoVector() const override { return mInfos; }
    // The model holds the same observations as the data set, so row numbers agree between the two.
    const VarObsInfoVector<ObservationInfo>& GetModelObservationInfoVector() const override { return mInfos; }
    void GetModelTVariance(FloatVector& v) const override { v = FloatVector(2, 1.0f); }
    FloatVector GetModelTMean() const override { return FloatVector(2, 0.0f); }
    int GetComponents() const override { return 2; }
    // Leaves the vector as it is, so results stay in the units of X.
    void BackPipe(FloatVector&) const override {}
    // The orthogonal getters below all go through this one, so each of them throws the same
    // NCError before it returns or writes a value.
    FloatMatrix GetPo() const override { throw NCError(ExceptionMessage("The model is not an OPLS model.")); }
    FloatMatrix GetTo() const override { return GetPo(); }
    FloatMatrix GetModelT() const override { return T; }
    FloatMatrix GetModelTo() const override { return GetPo(); }
    void GetModelToVariance(FloatVector&) const override { GetPo(); }
    FloatVector GetModelToMean() const override { return GetPo()[1]; }
    FloatVector GetBatchYVarTreated() const override { return M; }
    FloatVector GetModelBatchYVarTreated() const override { return M; }

    NCObservations obs;
    std::vector<std::unique_ptr<ObservationInfo>> mOwned;
    VarObsInfoVector<ObservationInfo> mInfos;
    FloatMatrix X, T, P;
    FloatVector M;
    FloatVector avg = FloatVector(kVariables, 0.0f);
};

const Source& SourceOf(int nBatches)
{
    // Both sources are built on the first call, whichever size is asked for, and kept for later
    // runs. The benchmark calls this before its loop, so construction is not timed.
    static const Source big(500), small(50);
    return nBatches == 500 ? big : small;
}

void BM_BatchPoint(benchmark::State& state)
{
    const int kind = static_cast<int>(state.range(0));
    const Source& s = SourceOf(static_cast<int>(state.range(1)));
    // Components and weight types are parallel lists of two entries; only the multi-weight call
    // reads them.
    const IntegerList components{1, 2};
    const std::vector<WeightTypeE::WeightType> types{WeightTypeE::P, WeightTypeE::P};
    for (auto _ : state) {
        if (kind == 0) {
            // Maturity 42.5 lies halfway between the observed 42 and 43, so no row matches it
            // exactly.
            benchmark::DoNotOptimize(GetBatchSingleWeightScoreContribution(
                s, nullptr, s, {{"", "", 42.5f}}, {{"B7", "", 42.5f}}, WeightTypeE::Normalized, 0, 0));
        } else if (kind == 1) {
            for (int p = 0; p < 100; ++p) {
                // The points run from B1 at 0.5 to B100 at 99.5, each between two observed
                // maturities. One iteration covers all 100, so the reported time is for the whole
                // set.
                const float m = 0.5f + static_cast<float>(p);
                benchmark::DoNotOptimize(GetBatchSingleWeightScoreContribution(
                    s, nullptr, s, {{"", "", m}}, {{'B' + std::to_string(p % 400 + 1), "", m}}, WeightTypeE::Normalized,
                    0, 0));
            }
        } else {
            benchmark::DoNotOptimize(GetBatchMultiWeightScoreContribution(s, nullptr, s, {{"", "", 42.5f}},
                                                                          {{"B7", "", 42.5f}}, &types, &components));
        }
    }
}
// The arguments are kind, then batch count. Kind 2 runs on a tenth of the rows of the others, so
// its time does not compare directly with theirs.
BENCHMARK(BM_BatchPoint)->Args({0, 500})->Args({1, 500})->Args({2, 50})->Unit(benchmark::kMillisecond);
} // namespace

BENCHMARK_MAIN();
