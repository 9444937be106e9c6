// The batch data of the batch evolution model benchmarks: 200 batches of
// 500 observations; each batch's maturity rises by steps drawn from 0.75 to
// 1.25, variable k follows sin(t / (20 + k)) with a little noise. Row r of
// values holds the kVars variables, then the maturity.
#pragma once

#include <cmath>

#include "nc/mat/DataMatrix.h"

namespace BatchBench
{
constexpr int kBatches = 200, kObs = 500, kVars = 100, kComps = 5;

inline float Noise(unsigned long long i)
{
    unsigned long long z = (i + 1) * 0x9E3779B97F4A7C15ull;
    z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
    z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
    return static_cast<float>(static_cast<double>((z ^ (z >> 31)) >> 40) / 16777216.0 - 0.5);
}

inline NCDataMatrix<float> Values()
{
    // Stored as an import or a project read stores a table this large.
    NCDataMatrix<float> values(kBatches * kObs, kVars + 1, NCDataMatrix<float>::MisVal,
                               NCDataMatrix<float>::OneBlock{});
    int r = 0;
    for (int b = 0; b < kBatches; ++b) {
        float t = 0.0f;
        for (int i = 0; i < kObs; ++i) {
            ++r;
            t += 0.75f + 0.5f * (Noise(static_cast<unsigned long long>(r)) + 0.5f);
            for (int k = 1; k <= kVars; ++k)
                values(r, k,
                       std::sin(t / (20.0f + static_cast<float>(k))) +
                           0.1f * Noise(static_cast<unsigned long long>(r) * kVars + k));
            values(r, kVars + 1, t);
        }
    }
    return values;
}
} // namespace BatchBench
