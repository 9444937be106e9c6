#include "nc/dataset/BatchAligner.h"

#include <algorithm>
#include <vector>

#include "nc/dataset/BatchUtilities.h"
#include "nc/util/NCError.h"
#include "utl/Precondition.h"

namespace
{
struct Run
{
    int first;
    int last;
};

// The runs of the beginnings over n values, checked.
std::vector<Run> Runs(const NCDataVector<float>* pValues, const NCIntVector* pBeginnings)
{
    DV_PRECONDITION(pValues && pBeginnings);
    const int n = pValues->Size();
    const int b = pBeginnings->Size();
    if (b < 1)
        throw NCError(ExceptionMessage("The batch estimates need at least one batch."));
    std::vector<Run> runs;
    runs.reserve(static_cast<size_t>(b));
    for (int k = 1; k <= b; ++k) {
        const int first = (*pBeginnings)[k];
        const int last = k < b ? (*pBeginnings)[k + 1] - 1 : n;
        if (first < 1 || first > n + 1 || last < first - 1)
            throw NCError(ExceptionMessage("The batch beginning {1} does not lie within the {2} values.") % first % n);
        runs.push_back({first, last});
    }
    return runs;
}

float Median(std::vector<float> v)
{
    NCDataVector<float> d(static_cast<int>(v.size()));
    for (size_t k = 0; k < v.size(); ++k)
        d(static_cast<int>(k + 1), v[k]);
    return static_cast<float>(d.GetMedian());
}

constexpr float kMis = -99.0f;
} // namespace

int BatchAligner::EstimateTimeMaturityVectorSize(const NCDataVector<float>* pValues, const NCIntVector* pBeginnings,
                                                 bool* pbIncreasing)
{
    const std::vector<Run> runs = Runs(pValues, pBeginnings);
    const int b = static_cast<int>(runs.size());
    std::vector<int> lengths;
    lengths.reserve(runs.size());
    for (const Run& r : runs)
        lengths.push_back(r.last - r.first + 1);
    if (pbIncreasing) {
        BatchUtilities::IntVector l(b, 0);
        for (int k = 1; k <= b; ++k)
            l(k) = lengths[static_cast<size_t>(k - 1)];
        *pbIncreasing = BatchUtilities::IsAscending(*pValues, l);
    }
    std::sort(lengths.begin(), lengths.end());
    const int median = lengths[static_cast<size_t>((b + 1) / 2 - 1)];
    const int average = pValues->Size() / b;
    return std::min(median, average);
}

float BatchAligner::GetMedianStartPoint(const NCDataVector<float>* pValues, const NCIntVector* pBeginnings)
{
    std::vector<float> starts;
    for (const Run& r : Runs(pValues, pBeginnings)) {
        if (r.last - r.first + 1 <= 1)
            continue;
        for (int i = r.first; i < r.last; ++i)
            if ((*pValues)[i] != kMis) {
                starts.push_back((*pValues)[i]);
                break;
            }
    }
    return Median(std::move(starts));
}

float BatchAligner::GetMedianEndPoint(const NCDataVector<float>* pValues, const NCIntVector* pBeginnings)
{
    const std::vector<Run> runs = Runs(pValues, pBeginnings);
    std::vector<float> ends;
    int missing = 0;
    for (const Run& r : runs) {
        const float e = r.last - r.first + 1 > 1 ? (*pValues)[r.last] : kMis;
        missing += e == kMis ? 1 : 0;
        ends.push_back(e);
    }
    if (missing > static_cast<int>(runs.size()) / 2) {
        ends.clear();
        for (const Run& r : runs) {
            float e = kMis;
            for (int i = r.last; i > r.first; --i)
                if ((*pValues)[i] != kMis) {
                    e = (*pValues)[i];
                    break;
                }
            ends.push_back(e);
        }
    }
    return Median(std::move(ends));
}
