/*
 * Turns classifier scores and class membership into an ROC curve and integrates a curve by
 * trapezoids. GetROC ranks the distinct scores, counts members and non-members at each rank and
 * accumulates the counts into rates. GetROCAreaUnderCurve can then take those rates, true positive
 * as y and false positive as x.
 */
#include "nc/mat/ROC.h"

#include <algorithm>
#include <cstdint>
#include <functional>
#include <vector>

#include "nc/util/MissingValue.h"
#include "nc/util/NCError.h"

namespace Sta
{
namespace
{
using NCMissing::kMis;
constexpr const char* kNoPositives =
    "The predictionset does not contain any observations that belong to the class. ROC can not be calculated.";
constexpr const char* kNoNegatives =
    "All observations in the predictionset belongs to the class. ROC can not be calculated.";
} // namespace

void GetROC(const NCDataVector<float>& rScores, const BoolVector& rMembership, bool bDescending,
            NCDataVector<float>& rTPR, NCDataVector<float>& rFPR, NCDataVector<float>& rThresholds)
{
    if (rMembership.Size() != rScores.Size())
        throw NCError(ExceptionMessage("Internal error in GetROC"));
    const int n = rScores.Size();

    // The outputs are emptied before the scores are read, so none of them may be the score vector
    // itself.
    rTPR.Clear();
    rFPR.Clear();
    rThresholds.Clear();
    rTPR.Reserve(n + 1);
    rFPR.Reserve(n + 1);
    rThresholds.Reserve(n + 1);

    // The distinct scores in threshold order.
    std::vector<float> unique;
    unique.reserve(static_cast<std::size_t>(n));
    for (int i = 1; i <= n; ++i)
        unique.push_back(rScores[i]);
    if (bDescending)
        std::sort(unique.begin(), unique.end(), std::greater<float>());
    else
        std::sort(unique.begin(), unique.end());
    unique.erase(std::unique(unique.begin(), unique.end()), unique.end());

    long long P = 0;
    for (int i = 1; i <= n; ++i)
        P += rMembership[i] ? 1 : 0;
    long long N = n - P;
    if (P == 0)
        throw NCError(ExceptionMessage(kNoPositives));
    if (N == 0)
        throw NCError(ExceptionMessage(kNoNegatives));

    // With duplicates gone at most one missing value is left, so one erase is enough. Its
    // observations also leave the class totals, which lets the last rates reach 1.
    const auto itMissing = std::find(unique.begin(), unique.end(), kMis);
    if (itMissing != unique.end()) {
        unique.erase(itMissing);
        for (int i = 1; i <= n; ++i)
            if (rScores[i] == kMis)
                --(rMembership[i] ? P : N);
    }

    rTPR.push_back(0.0f);
    rFPR.push_back(0.0f);
    rThresholds.push_back(unique.empty() ? kMis : unique.front());
    // With no usable score the curve becomes the diagonal, whose area is 0.5.
    if (unique.empty()) {
        rTPR.push_back(1.0f);
        rFPR.push_back(1.0f);
        rThresholds.push_back(kMis);
        return;
    }
    // Every observation of one class has a missing score: its rate has no
    // denominator, and the curve cannot be formed.
    if (P == 0)
        throw NCError(ExceptionMessage(kNoPositives));
    if (N == 0)
        throw NCError(ExceptionMessage(kNoNegatives));

    std::vector<std::uint64_t> pos(unique.size(), 0), neg(unique.size(), 0);
    for (int i = 1; i <= n; ++i) {
        const float s = rScores[i];
        if (s == kMis)
            continue;
        // The search has to use the same order as the sort, or the rank would be meaningless.
        const auto it = bDescending ? std::lower_bound(unique.begin(), unique.end(), s, std::greater<float>())
                                    : std::lower_bound(unique.begin(), unique.end(), s);
        const std::size_t rank = static_cast<std::size_t>(it - unique.begin());
        ++(rMembership[i] ? pos[rank] : neg[rank]);
    }

    // Descending scores 0.9, 0.8, 0.8, 0.1 with membership true, true, false, false give pos {1,
    // 1, 0} and neg {0, 1, 1}, hence true positive rates 0, 0.5, 1, 1 and false positive rates 0,
    // 0, 0.5, 1.
    std::uint64_t cumP = 0, cumN = 0;
    for (std::size_t r = 0; r < unique.size(); ++r) {
        cumP += pos[r];
        cumN += neg[r];
        rTPR.push_back(static_cast<float>(static_cast<long double>(cumP) / static_cast<long double>(P)));
        rFPR.push_back(static_cast<float>(static_cast<long double>(cumN) / static_cast<long double>(N)));
        rThresholds.push_back(unique[r]);
    }
}

float GetROCAreaUnderCurve(const NCDataVector<float>& rY, const NCDataVector<float>& rX)
{
    const int n = rY.Size();
    if (n <= 1)
        return 0.0f;
    long double sum = 0.0L;
    for (int i = 2; i <= n; ++i) {
        // Tied scores of both classes make a slanted step, counted at its mean height: the rates
        // of that example give 0.5 * 0.75 + 0.5 * 1 = 0.875.
        const float dx = rX[i] - rX[i - 1];
        const float my = (rY[i] + rY[i - 1]) * 0.5f;
        sum += static_cast<long double>(dx) * my;
    }
    return static_cast<float>(sum);
}
} // namespace Sta
