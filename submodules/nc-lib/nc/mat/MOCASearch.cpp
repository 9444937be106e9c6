// The joint component search of the multiblock fit: which combination of
// blocks each joint component belongs to (full or fast search), recording of
// the component and its removal from the blocks' joint parts.
#include <algorithm>
#include <cmath>
#include <exception>
#include <limits>

#include "nc/mat/MOCA.h"
#include "nc/mat/MOCANumerics.h"
#include "nc/mat/MOCAOPLSCalc.h"
#include "nc/mat/matutilities.h"
#include "nc/util/MissingValue.h"
#include "nc/util/NCError.h"
#include "nc/util/ncprogr.h"
#include "utl/Exception.h"
#include "utl/scope_exit.h"

using NCMissing::kMis;

namespace
{
using FMatrix = NCDataMatrix<float>;
using FVector = NCDataVector<float>;

// Passed as the iteration ceiling of the one-component PCA that FindBestCombination runs for the
// consensus score.
constexpr int kMaxIterations = 200;

// The joint part T P' of a block (N x K); zeros when it has no direction.
FMatrix JointPart(const MOCA::InterimData& d)
{
    // The zero matrix keeps the N x K shape of the block, so later products and sums of squares
    // need no special case. Its sum of squares is 0, which makes CalculateAllJointComponents set
    // the block's remaining count to 0.
    if (d.mT.SizeColumns() == 0 || d.mP.SizeColumns() == 0)
        return FMatrix(d.mX.SizeRows(), d.mX.SizeColumns(), 0.0F);
    return d.mT.MatrixMultiply(d.mP, false, true, true);
}

bool Contains(const MOCA::Combination& c, unsigned long b)
{
    return std::find(c.begin(), c.end(), b) != c.end();
}

// Mean and smallest value of the present elements; false when there is none.
bool MeanAndMin(const std::vector<double>& v, double& rMean, double& rMin)
{
    // On empty input neither output is written, so callers must test the result before using them.
    if (v.empty())
        return false;
    long double sum = 0.0L;
    rMin = v.front();
    for (const double x : v) {
        sum += x;
        rMin = std::min(rMin, x);
    }
    rMean = static_cast<double>(sum / static_cast<long double>(v.size()));
    return true;
}

// Closes a progress sub-range on every way out of a scope.
struct SubRange
{
    SubRange(NCProgress& rProgress, float from, float to) : mrProgress(rProgress)
    {
        mrProgress.PushSubRangeInternal(from, to, std::string());
    }
    ~SubRange() { mrProgress.PopSubRange(); }
    // Copying is ruled out because a second destructor run would pop a sub-range that was pushed
    // only once.
    SubRange(const SubRange&) = delete;
    SubRange& operator=(const SubRange&) = delete;
    NCProgress& mrProgress;
};
} // namespace

// Each round picks a combination from the current joint parts J, then CalculateRealModel records
// the component and subtracts it from J, so the next round sees only what is left. remaining[b]
// limits how many more components block b may join. refSS keeps the starting sums of squares and
// is not updated, so the stopping fractions always refer to the original joint part.
void MOCA::CalculateAllJointComponents(NCProgress& rProgress)
{
    const std::size_t nB = mvecInterimData.size();
    std::vector<FloatMatrix> J(nB);
    std::vector<double> refSS(nB, 0.0);
    std::vector<int> remaining(nB, 0);
    int total = 0;
    for (std::size_t b = 0; b < nB; ++b) {
        remaining[b] = mvecInterimData[b].mT.SizeColumns();
        J[b] = JointPart(mvecInterimData[b]);
        refSS[b] = static_cast<double>(J[b].GetSS());
        // A joint part without any variation has nothing to share.
        if (!(refSS[b] > 0.0))
            remaining[b] = 0;
        total += remaining[b];
    }
    // Each joint component uses up at least one direction in two or more blocks, so half the total
    // bounds the number of rounds. With 2, 2 and 1 directions the total is 5 and at most 2 rounds
    // run.
    const int half = total / 2;
    rProgress.SetRangeInternal(1.0F, static_cast<float>(half));
    if (total <= 1)
        return;
    for (int i = 1; i <= half; ++i) {
        rProgress.SetValueInternal(static_cast<float>(i));
        Combination active;
        for (std::size_t b = 0; b < nB; ++b)
            if (remaining[b] > 0)
                active.push_back(b);
        // A joint component needs at least two blocks that still have directions left.
        if (active.size() < 2)
            return;
        std::vector<Combination> candidates;
        // The full search tries every subset of two or more active blocks, smallest first. Three
        // active blocks give three pairs and one triple, and the number roughly doubles with each
        // further block.
        if (!mOptions.mbFastSearch)
            for (unsigned long k = 2; k <= active.size(); ++k)
                for (auto& comb : NCMatUtilities::combnk(active.size(), k)) {
                    // The combinations hold 0-based positions in the active list. They are
                    // translated to block numbers, because J, refSS and the block records are
                    // indexed by block.
                    for (auto& r : comb)
                        r = active[r];
                    candidates.push_back(std::move(comb));
                }
        Combination chosen;
        {
            const SubRange sub(rProgress, static_cast<float>(i), static_cast<float>(i + 1));
            chosen = mOptions.mbFastSearch ? FastFindBestCombination(J, refSS, active, rProgress)
                                           : FindBestCombination(J, refSS, candidates, active, rProgress);
            // Nothing has been removed from J at this point, so another round would start from the
            // same input; the whole search ends instead.
            if (chosen.empty())
                return;
            CalculateRealModel(J, chosen, refSS, rProgress);
        }
        // This must follow CalculateRealModel, since it measures J after the removal. A block with
        // less than 1 % of its starting sum of squares is finished whatever its count: 1.5 left of
        // 200 is 0.0075, so remaining becomes 0. The division is defined because active blocks
        // have a positive refSS.
        for (const auto b : chosen) {
            if (static_cast<double>(J[b].GetSS()) / refSS[b] < 0.01)
                remaining[b] = 0;
            else
                --remaining[b];
        }
    }
}

// Scores every candidate by how well its blocks' cross-validated predictions agree, less the best
// fit of an active block left out, times the quality of the blocks' own fits. Returns the highest
// scorer, or an empty combination when no candidate could be scored. J is only read here.
MOCA::Combination MOCA::FindBestCombination(const std::vector<FloatMatrix>& J, const std::vector<double>& refSS,
                                            const std::vector<Combination>& candidates, const Combination& active,
                                            NCProgress& rProgress)
{
    const int nB = static_cast<int>(J.size());
    rProgress.SetRangeInternal(0.0F, static_cast<float>(candidates.size()));
    // Real scores can be negative, so zero could not mark a candidate without a score.
    constexpr double kUnscorable = -std::numeric_limits<double>::infinity();
    std::vector<double> scores(candidates.size(), kUnscorable);

    for (std::size_t g = 0; g < candidates.size(); ++g) {
        const Combination& c = candidates[g];
        rProgress.SetValueInternal(static_cast<float>(g));
        const SubRange sub(rProgress, static_cast<float>(g), static_cast<float>(g + 1));
        FloatVector r2;
        std::vector<FloatMatrix> predictions;
        MOCACalculation(J, c, refSS, &r2, &predictions, rProgress);

        // A degenerate consensus, or a block without cross-validated
        // predictions, leaves the combination without a score.
        bool bScorable = !predictions.empty();
        for (const auto b : c)
            bScorable = bScorable && predictions[b].SizeRows() > 0;
        if (!bScorable)
            continue;

        // Only cells above the diagonal are filled, one per pair of blocks. A cell left at 0 means
        // no usable correlation and is skipped when the squares are collected below.
        FloatMatrix C(nB, nB, 0.0F);
        for (std::size_t x = 0; x < c.size(); ++x)
            for (std::size_t y = x + 1; y < c.size(); ++y) {
                const int a = static_cast<int>(c[x]), b = static_cast<int>(c[y]);
                const double r = static_cast<double>(predictions[c[x]][1].Correlation_Mean(predictions[c[y]][1]));
                // Predictions without spread have no correlation; the pair then adds nothing.
                if (std::isfinite(r))
                    C(a + 1, b + 1, static_cast<float>(r));
            }

        const int N = predictions[c.front()].SizeColumns();
        // Starts with N rows and no columns, so that each block of the combination adds its
        // prediction as one column.
        FloatMatrix M(N, 0, kMis);
        for (const auto b : c)
            M.ConcatColumns(ColumnMatrix(predictions[b][1]));
        FloatMatrix T, P;
        PCA(M, T, P, &rProgress, 1, 1e-6, nullptr, kMaxIterations);
        if (T.SizeRows() == 0 || T.SizeColumns() == 0)
            throw NCInternalError("MOCA::FindBestCombination",
                                  ExceptionMessage("NaN in final score; some calculation was off!"));
        // T holds one component per row, so T[1] is the consensus score over the observations. It
        // serves as the y column for the blocks outside the combination.
        const FloatMatrix tc = ColumnMatrix(T[1]);

        double bestOutside = 0.0;
        bool bAnyOutside = false;
        // A left-out block that also fits the consensus well suggests that the combination is too
        // small, so its fit lowers the score. With no active block outside, the deduction stays 0.
        for (const auto o : active) {
            if (Contains(c, o))
                continue;
            double fit = 0.0;
            try {
                const OPLSCalc model(J[o], tc, refSS[o], rProgress, mObsCVGroups, OPLSCalc::Mode::EstimateOrthogonal);
                const float f = model.FitR2();
                // FitR2 answers -99 when y has no sum of squares; taken as a number, that would
                // raise the score enormously.
                fit = f == kMis ? 0.0 : static_cast<double>(f);
            } catch (const Exception&) {
                // A model that cannot be built counts as no fit, so one failing block does not end
                // the search.
                fit = 0.0;
            } catch (const std::exception&) {
                fit = 0.0;
            }
            // The first fit is taken as it is rather than compared with the initial 0, so a
            // negative best fit is kept.
            bestOutside = bAnyOutside ? std::max(bestOutside, fit) : fit;
            bAnyOutside = true;
        }

        // Agreement of the blocks' cross-validated predictions.
        std::vector<double> v;
        for (int a = 1; a <= nB; ++a)
            for (int b = 1; b <= nB; ++b) {
                const float x = C[a][b];
                if (x != 0.0F && x != kMis)
                    v.push_back(static_cast<double>(x) * x);
            }
        std::vector<double> fits;
        // Fits are stored by 1-based block number, hence the shift; missing ones are left out of
        // the mean and minimum.
        for (const auto b : c)
            if (r2[static_cast<int>(b) + 1] != kMis)
                fits.push_back(r2[static_cast<int>(b) + 1]);
        double meanV = 0, minV = 0, meanR2 = 0, minR2 = 0;
        if (!MeanAndMin(v, meanV, minV) || !MeanAndMin(fits, meanR2, minR2))
            continue;
        // Averaging the mean with the minimum lets one poor pair pull the agreement down, and each
        // block beyond two adds a factor of 1.2. For three blocks with squared correlations 0.8,
        // 0.6 and 0.4, this is (0.6 + 0.4) / 2 * 1.2 = 0.6.
        double agreement = (meanV + minV) / 2.0 * std::pow(1.2, static_cast<double>(c.size()) - 2.0);
        // When even the strongest pair correlates below 0.25 in absolute value, the agreement is
        // dropped entirely. A largest square of 0.05 gives about 0.22 and falls under this rule.
        if (std::sqrt(*std::max_element(v.begin(), v.end())) < 0.25)
            agreement = 0.0;
        // With agreement 0.6, a best outside fit of 0.2 and block fits 0.5, 0.7 and 0.9, the score
        // is 0.4 * (0.7 + 0.5) = 0.48.
        const double score = (agreement - bestOutside) * (meanR2 + minR2);
        if (std::isnan(score))
            throw NCInternalError("MOCA::FindBestCombination",
                                  ExceptionMessage("NaN in final score; some calculation was off!"));
        scores[g] = score;
    }

    std::size_t best = candidates.size();
    // The strict comparison keeps the earlier candidate on a tie, which is the smaller combination
    // when sizes differ, given the order in which the caller lists them. A negative score can
    // still win.
    for (std::size_t g = 0; g < candidates.size(); ++g)
        if (scores[g] != kUnscorable && (best == candidates.size() || scores[g] > scores[best]))
            best = g;
    if (best == candidates.size())
        return {};
    return candidates[best];
}

// Backward elimination: starts from all active blocks and drops the one with the smallest weight
// until the weakest is strong enough or two blocks remain. It fits one model per round instead of
// one per subset.
MOCA::Combination MOCA::FastFindBestCombination(const std::vector<FloatMatrix>& J, const std::vector<double>& refSS,
                                                const Combination& active, NCProgress& rProgress)
{
    rProgress.SetRangeInternal(0.0F, static_cast<float>(active.size()) - 1.0F);
    Combination candidates = active;
    if (candidates.size() < 2)
        return {};
    for (int r = 1;; ++r) {
        rProgress.SetValueInternal(static_cast<float>(r));
        const SubRange sub(rProgress, static_cast<float>(r), static_cast<float>(r + 1));
        const auto result = MOCACalculation(J, candidates, refSS, nullptr, nullptr, rProgress);
        // The last pair is judged by the correlation of its two joint scores and not by weights,
        // so the result is never a single block.
        if (candidates.size() == 2) {
            const FloatVector& ta = *(*result)[candidates[0]].mTj.front();
            const FloatVector& tb = *(*result)[candidates[1]].mTj.front();
            const double corr = static_cast<double>(ta.Correlation_Mean(tb));
            // A correlation that cannot be formed (scores without spread) is no agreement.
            if (!(corr >= mOptions.mdCorrelationLimit))
                return {};
            return candidates;
        }
        const double n = static_cast<double>(candidates.size());
        std::size_t weakest = 0;
        for (std::size_t k = 1; k < candidates.size(); ++k)
            if ((*result)[candidates[k]].mfBlockWeight < (*result)[candidates[weakest]].mfBlockWeight)
                weakest = k;
        const double wMin = (*result)[candidates[weakest]].mfBlockWeight;
        // sqrt(n) / n equals 1 / sqrt(n), the size of each entry in a unit-length vector of n
        // equal entries. For four blocks it is 0.5: with a smallest weight of 0.3 the difference
        // is -0.2, so a limit of -0.1 drops the block and a limit of -0.3 keeps the combination.
        if (mOptions.mdWeightLimit > wMin - std::sqrt(n) / n)
            candidates.erase(candidates.begin() + static_cast<std::ptrdiff_t>(weakest));
        else
            return candidates;
    }
}

void MOCA::CalculateRealModel(std::vector<FloatMatrix>& J, const Combination& c, const std::vector<double>& refSS,
                              NCProgress& rProgress)
{
    // The explained fractions are relative to the blocks' total sums of squares.
    for (const auto b : c)
        if (!(mvecBlockData.at(b).mdTotalSS > 0.0))
            throw NCError(ExceptionMessage("A block whose sum of squares is 0 cannot take part in a joint component."),
                          NCError::Level2);
    const auto result = MOCACalculation(J, c, refSS, nullptr, nullptr, rProgress);
    for (std::size_t b = 0; b < J.size(); ++b) {
        BlockData& rec = mvecBlockData.at(b);
        if (!Contains(c, b)) {
            // Blocks outside the combination get empty entries and a fraction of 0, so that
            // position k refers to the same joint component in every block's record.
            rec.mTj.emplace_back();
            rec.mPj.emplace_back();
            rec.mWj.emplace_back();
            rec.mvecExplainedJ.push_back(0.0);
            continue;
        }
        const BlockData& found = (*result)[b];
        rec.mTj.push_back(found.mTj.front());
        rec.mPj.push_back(found.mPj.front());
        rec.mWj.push_back(found.mWj.front());
        const FloatMatrix E = MulVecs(*found.mTj.front(), *found.mPj.front(), true, false);
        // Removing the component here makes the next round look for other variation. J belongs to
        // the caller and is changed in place.
        J[b] -= E;
        // The fraction refers to the whole block and not to its joint part: a component with sum
        // of squares 30 in a block of 200 is recorded as 0.15.
        rec.mvecExplainedJ.push_back(static_cast<double>(E.GetSS()) / rec.mdTotalSS);
    }
}
