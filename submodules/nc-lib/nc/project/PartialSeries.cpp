/*
 * Works out the numbers, texts and value thresholds for a series of partial models; the functions
 * share no state and can be called in any order. Numbers are given out from the last round back to
 * the first, and the full model comes after them. ValueCuts reads the direction from the
 * variables' values, then cuts the sorted term values into equal steps, and throws when the steps
 * would be too small.
 */
#include "nc/project/PartialSeries.h"

#include <algorithm>

#include <boost/format.hpp>

#include "nc/util/MissingValue.h"
#include "nc/util/NCError.h"

namespace PartialSeries
{
namespace
{
using NCMissing::kMissing;

[[noreturn]] void TooFew()
{
    throw NCError(ExceptionMessage("Unable to create partial model. There are too few remaining variables."));
}
} // namespace

std::vector<int> Numbers(int p, int iAsked, int iNextFree, int& iFull)
{
    std::vector<int> numbers(static_cast<std::size_t>(std::max(p, 0)), -99);
    if (p <= 0) {
        iFull = iAsked;
        return numbers;
    }
    numbers[static_cast<std::size_t>(p - 1)] = iAsked;
    // With p = 3, asked 5 and next free 8, the rounds get 9, 8, 5 and the full model 10. If the
    // next free number is the asked one, it is skipped so that no number is used twice.
    int iNext = iNextFree == iAsked ? iNextFree + 1 : iNextFree;
    for (int j = p - 1; j >= 1; --j)
        numbers[static_cast<std::size_t>(j - 1)] = iNext++;
    iFull = iNext;
    return numbers;
}

std::string ValueDescription(int k, int p, int iFull)
{
    const float fShare = static_cast<float>(k + 1) / static_cast<float>(p + 1) * 100.0f;
    return (boost::format("%1$.1f%% M%2%") % fShare % iFull).str();
}

std::string PhaseDescription(const std::vector<std::string>& phases, int k)
{
    std::string strText;
    for (int i = 0; i <= k && i < static_cast<int>(phases.size()); ++i) {
        if (i > 0)
            strText += " + ";
        strText += phases[static_cast<std::size_t>(i)];
    }
    return strText;
}

Cuts ValueCuts(const std::vector<float>& variableValues, const std::vector<float>& termValues, int p)
{
    const int n = static_cast<int>(variableValues.size());
    // The low end: the first value among variables 1..N-2; the high end: the
    // last value scanning back from N to the second variable after the low one.
    int iLow = -1;
    for (int i = 0; i < n - 2; ++i)
        if (variableValues[static_cast<std::size_t>(i)] != kMissing) {
            iLow = i;
            break;
        }
    if (iLow < 0)
        TooFew();
    int iHigh = -1;
    for (int i = n - 1; i >= iLow + 2; --i)
        if (variableValues[static_cast<std::size_t>(i)] != kMissing) {
            iHigh = i;
            break;
        }
    if (iHigh < 0)
        TooFew();
    const float fLow = variableValues[static_cast<std::size_t>(iLow)];
    const float fHigh = variableValues[static_cast<std::size_t>(iHigh)];
    if (fLow == fHigh)
        TooFew();
    Cuts cuts;
    cuts.mbAscending = fLow < fHigh;
    std::vector<float> values;
    for (const float v : termValues)
        if (v != kMissing)
            values.push_back(v);
    if (cuts.mbAscending)
        std::sort(values.begin(), values.end());
    else
        std::sort(values.begin(), values.end(), std::greater<float>());
    // With 20 values and p = 3 the step is 5 and the thresholds are the sorted values at indexes
    // 15, 10 and 5. A remainder of the division stays in front of the last threshold, so the index
    // cannot go below zero.
    const int nStep = p + 1 > 0 ? static_cast<int>(values.size()) / (p + 1) : 0;
    if (nStep <= 3)
        TooFew();
    for (int j = 1; j <= p; ++j)
        cuts.mThresholds.push_back(values[static_cast<std::size_t>(static_cast<int>(values.size()) - j * nStep)]);
    return cuts;
}
} // namespace PartialSeries
