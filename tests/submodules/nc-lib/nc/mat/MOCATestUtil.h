// Synthetic blocks for the multiblock tests: orthogonal latent factors,
// blocks built from them with random loadings and noise, group codes.
#pragma once

#include <cmath>
#include <istream>
#include <random>
#include <vector>

#include "nc/mat/DataMatrix.h"
#include "nc/mat/IntegralVector.h"

namespace moca_test
{
// Mutually orthogonal, centred factor scores of the given lengths (standard
// deviations), so that blocks built from them share exactly what they name.
inline std::vector<std::vector<double>> Factors(int N, const std::vector<double>& scales, std::mt19937& rng)
{
    std::normal_distribution<double> g(0.0, 1.0);
    std::vector<std::vector<double>> out;
    for (const double scale : scales) {
        std::vector<double> v(static_cast<std::size_t>(N));
        for (double& x : v)
            x = g(rng);
        double mean = 0;
        for (const double x : v)
            mean += x;
        mean /= N;
        for (double& x : v)
            x -= mean;
        for (const auto& q : out) {
            double d = 0, qq = 0;
            for (std::size_t i = 0; i < v.size(); ++i) {
                d += v[i] * q[i];
                qq += q[i] * q[i];
            }
            for (std::size_t i = 0; i < v.size(); ++i)
                v[i] -= d / qq * q[i];
        }
        double len = 0;
        for (const double x : v)
            len += x * x;
        len = std::sqrt(len / (N - 1));
        for (double& x : v)
            x *= scale / len;
        out.push_back(v);
    }
    return out;
}

// Independent normal scores of standard deviation scale.
inline std::vector<double> Scores(int N, std::mt19937& rng, double scale)
{
    std::normal_distribution<double> g(0.0, scale);
    std::vector<double> s(static_cast<std::size_t>(N));
    for (double& v : s)
        v = g(rng);
    return s;
}

// N x K block: the sum of the factors' scores times random loadings, plus noise.
inline NCDataMatrix<float> Block(const std::vector<std::vector<double>>& scores, int K, std::mt19937& rng,
                                 double noise = 0.02)
{
    std::normal_distribution<double> g(0.0, 1.0);
    const int N = static_cast<int>(scores.front().size());
    std::vector<std::vector<double>> p(scores.size(), std::vector<double>(static_cast<std::size_t>(K)));
    for (auto& row : p)
        for (double& v : row)
            v = g(rng);
    NCDataMatrix<float> X(N, K, 0.0F);
    for (int i = 1; i <= N; ++i)
        for (int j = 1; j <= K; ++j) {
            double x = noise * g(rng);
            for (std::size_t f = 0; f < scores.size(); ++f)
                x += scores[f][static_cast<std::size_t>(i - 1)] * p[f][static_cast<std::size_t>(j - 1)];
            X(i, j, static_cast<float>(x));
        }
    return X;
}

// n codes, element i = (i mod g) * step.
inline NCIntVector Groups(int n, int g, int step = 1)
{
    NCIntVector v(n, 0);
    for (int i = 1; i <= n; ++i)
        v(i) = (i % g) * step;
    return v;
}
// A block stored as its column count K, then N rows of K values.
inline NCDataMatrix<float> ReadBlock(std::istream& in, int N)
{
    int K = 0;
    in >> K;
    NCDataMatrix<float> X(N, K, 0.0F);
    for (int i = 1; i <= N; ++i)
        for (int j = 1; j <= K; ++j) {
            double v = 0;
            in >> v;
            X(i, j, static_cast<float>(v));
        }
    return X;
}
} // namespace moca_test
