// The data of the projection-core and model benchmarks: a counter-based
// generator that bench/sklearn_fits.py reproduces value for value, so that
// scikit-learn (and R, through the script's data dump) fits the same numbers;
// and the thread setting both benchmarks run under.
#pragma once

#include <cstdint>
#include <vector>

#include <omp.h>

#include "nc/mat/DataMatrix.h"
#include "nc/mat/ThreadingControl.h"

namespace CoresData
{
constexpr int kLatent = 8, kResponses = 3;

// splitmix64 finaliser of x times the golden-ratio constant.
inline std::uint64_t Hash(std::uint64_t x)
{
    std::uint64_t z = x * 0x9E3779B97F4A7C15ull;
    z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
    z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
    return z ^ (z >> 31);
}

// Uniform on [0, 1) with 24 bits: value i of stream s.
inline double Uniform(std::uint64_t s, std::uint64_t i)
{
    return static_cast<double>(Hash((s << 40) + i + 1) >> 40) / 16777216.0;
}

// Roughly normal: a centred, scaled sum of four uniforms.
inline double Gauss(std::uint64_t s, std::uint64_t i)
{
    const double sum = Uniform(s, 4 * i) + Uniform(s, 4 * i + 1) + Uniform(s, 4 * i + 2) + Uniform(s, 4 * i + 3);
    return (sum - 2.0) * 1.7320508075688772;
}

struct Data
{
    NCDataMatrix<float> X, Y;
};

// X = sum over a of T(:, a) B(a, :) / (a + 1) + 0.3 noise, Y = T C + 0.3 noise;
// with missFrac > 0 each X value is missing when its uniform is below it.
// Both are centred column by column over their present values.
inline Data MakeData(int n, int K, double missFrac)
{
    Data d{NCDataMatrix<float>(n, K, 0.0f), NCDataMatrix<float>(n, kResponses, 0.0f)};
    std::vector<double> T(static_cast<size_t>(n) * kLatent), B(static_cast<size_t>(kLatent) * K),
        C(static_cast<size_t>(kLatent) * kResponses);
    for (size_t i = 0; i < T.size(); ++i)
        T[i] = Gauss(1, i);
    for (size_t i = 0; i < B.size(); ++i)
        B[i] = Gauss(2, i);
    for (size_t i = 0; i < C.size(); ++i)
        C[i] = Gauss(6, i);
    std::vector<float> x(static_cast<size_t>(n) * K), y(static_cast<size_t>(n) * kResponses);
    for (int i = 0; i < n; ++i) {
        for (int j = 0; j < K; ++j) {
            const size_t ij = static_cast<size_t>(i) * K + j;
            double v = 0.3 * Gauss(3, ij);
            for (int a = 0; a < kLatent; ++a)
                v = v + T[static_cast<size_t>(i) * kLatent + a] * B[static_cast<size_t>(a) * K + j] / (a + 1);
            x[ij] = missFrac > 0 && Uniform(4, ij) < missFrac ? -99.0f : static_cast<float>(v);
        }
        for (int m = 0; m < kResponses; ++m) {
            const size_t im = static_cast<size_t>(i) * kResponses + m;
            double v = 0.3 * Gauss(5, im);
            for (int a = 0; a < kLatent; ++a)
                v = v + T[static_cast<size_t>(i) * kLatent + a] * C[static_cast<size_t>(a) * kResponses + m];
            y[im] = static_cast<float>(v);
        }
    }
    auto centre = [n](std::vector<float>& m, int cols, NCDataMatrix<float>& out) {
        for (int j = 0; j < cols; ++j) {
            double s = 0;
            int c = 0;
            for (int i = 0; i < n; ++i)
                if (m[static_cast<size_t>(i) * cols + j] != -99.0f) {
                    s += m[static_cast<size_t>(i) * cols + j];
                    ++c;
                }
            const double mean = c > 0 ? s / c : 0.0;
            for (int i = 0; i < n; ++i) {
                const float v = m[static_cast<size_t>(i) * cols + j];
                out(i + 1, j + 1, v == -99.0f ? v : static_cast<float>(v - mean));
            }
        }
    };
    centre(x, K, d.X);
    centre(y, kResponses, d.Y);
    return d;
}

// One thread, or all the machine's threads with the full OpenMP team (the
// library lets the runtime shrink teams by the system load; the benchmarks
// measure the full team).
inline void SetThreads(bool bAll)
{
    using NCMultiThreading::ThreadingControl;
    ThreadingControl::Reset();
    ThreadingControl::SetNumberOfProcessors(bAll ? omp_get_num_procs() : 1);
    ThreadingControl::SetThreadingIsOn(bAll);
    omp_set_dynamic(0);
}
} // namespace CoresData
