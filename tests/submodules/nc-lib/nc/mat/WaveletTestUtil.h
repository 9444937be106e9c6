// Shared helpers of the wavelet tests: the pywt reference file and vector
// comparisons.
#pragma once

#include <gtest/gtest.h>

#include <cmath>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "nc/mat/DataVector.h"
#include "nc/mat/wavelet/WaveletFilters.h"

namespace wtest
{
// Decomposition and reconstruction pair of one family and order, freed at the end.
struct Pairs
{
    Wavelet::WaveletFilters dec, rec;
    Pairs(int f, int o) : dec(Wavelet::GetDecompositionFilter(f, o)), rec(Wavelet::GetReconstructionFilter(f, o)) {}
    ~Pairs()
    {
        dec.CleanUp();
        rec.CleanUp();
    }
};

struct PairRef
{
    int family = 0, order = 0;
    std::vector<double> dlo, dhi, rlo, rhi;
};
struct SignalRef
{
    int family = 0, order = 0, length = 0;
    std::vector<double> x, a, d;
};
struct Reference
{
    std::vector<PairRef> pairs;
    std::vector<SignalRef> steps;
    std::vector<SignalRef> forwards;
};

inline std::vector<double> ReadValues(std::istream& in)
{
    std::string line;
    std::getline(in, line);
    std::istringstream ls(line);
    std::vector<double> v;
    double x;
    while (ls >> x)
        v.push_back(x);
    return v;
}

inline Reference LoadReference()
{
    std::ifstream in(std::string(KR_TEST_DATA_DIR) + "/mat/wavelet_reference.txt");
    Reference ref;
    std::string line;
    while (std::getline(in, line)) {
        std::istringstream ls(line);
        std::string key;
        int f = 0, o = 0, n = 0;
        ls >> key >> f >> o >> n;
        if (key == "pair") {
            PairRef p{f, o, {}, {}, {}, {}};
            p.dlo = ReadValues(in);
            p.dhi = ReadValues(in);
            p.rlo = ReadValues(in);
            p.rhi = ReadValues(in);
            ref.pairs.push_back(p);
        } else if (key == "step") {
            SignalRef s{f, o, n, ReadValues(in), ReadValues(in), ReadValues(in)};
            ref.steps.push_back(s);
        } else if (key == "fwd") {
            SignalRef s{f, o, n, ReadValues(in), ReadValues(in), {}};
            ref.forwards.push_back(s);
        }
    }
    return ref;
}

inline NCDataVector<float> ToVector(const std::vector<double>& v)
{
    NCDataVector<float> out(static_cast<int>(v.size()));
    for (size_t i = 0; i < v.size(); ++i)
        out(static_cast<int>(i) + 1, static_cast<float>(v[i]));
    return out;
}

inline void ExpectVector(const NCDataVector<float>& actual, const std::vector<double>& expected, double tol,
                         const std::string& what)
{
    ASSERT_EQ(actual.Size(), static_cast<int>(expected.size())) << what;
    for (size_t i = 0; i < expected.size(); ++i)
        EXPECT_NEAR(actual[static_cast<int>(i) + 1], expected[i], tol * std::max(1.0, std::fabs(expected[i])))
            << what << " at " << i + 1;
}
} // namespace wtest
