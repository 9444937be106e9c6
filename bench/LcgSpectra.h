// The spectra of the filter benchmarks, which bench/spectral_data.py makes
// value for value for the Python peers (spectra(rows, cols)): smooth curves
// with four peaks, a gain in [0.8, 1.2) and an offset in [-0.2, 0.2) per row
// and uniform noise of spread 0.01, from one linear congruential sequence
// mapped to [0, 1) (gain, offset, then the noise of the row), formed in
// double and rounded to float.
#pragma once

#include <cmath>
#include <vector>

#include "nc/mat/DataMatrix.h"

inline NCDataMatrix<float> LcgSpectra(int nRows, int nColumns)
{
    std::vector<double> base(static_cast<size_t>(nColumns));
    for (int c = 1; c <= nColumns; ++c) {
        const double x = static_cast<double>(c) / nColumns;
        double v = 1.0 + 0.5 * x + 0.3 * std::sin(3.0 * x);
        for (double p : {0.2, 0.45, 0.7, 0.9})
            v += std::exp(-(x - p) * (x - p) / 2e-4);
        base[static_cast<size_t>(c - 1)] = v;
    }
    unsigned long long state = 12345;
    const auto next = [&state] {
        state = state * 6364136223846793005ULL + 1442695040888963407ULL;
        return static_cast<double>(state >> 11) / 9007199254740992.0;
    };
    NCDataMatrix<float> m(nRows, nColumns, 0.0f);
    for (int r = 1; r <= nRows; ++r) {
        const double a = 0.8 + 0.4 * next();
        const double b = 0.4 * next() - 0.2;
        NCDataVector<float> row(nColumns, 0.0f);
        float* out = row.GetBuffer() + 1;
        for (int c = 0; c < nColumns; ++c)
            out[c] = static_cast<float>(a * base[static_cast<size_t>(c)] + b + 0.02 * (next() - 0.5));
        row.RecountMisVal();
        m.SetRow(r, row);
    }
    return m;
}
