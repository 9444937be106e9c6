// Wavelet packets: node numbering, entropy tree and best-basis rule, and
// the forward and inverse transforms in a basis.
#include <gtest/gtest.h>

#include <cmath>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "WaveletTestUtil.h"
#include "nc/mat/wavelet/WaveletBestBasis.h"
#include "nc/mat/wavelet/WaveletTransform.h"
#include "utl/Precondition.h"

using namespace Wavelet;
using wtest::Pairs;

namespace
{

NCDataVector<float> Smooth(int n)
{
    NCDataVector<float> v(n);
    for (int i = 1; i <= n; ++i)
        v(i, static_cast<float>(std::sin(0.2 * i) + 0.3 * std::cos(1.7 * i) + 0.05 * i));
    return v;
}

// One record of tests/data/mat/wavelet_packet_reference.txt
// (tests/fixtures/mat/gen_wavelet_packet_reference.py).
struct PacketRef
{
    int family = 0, order = 0, mode = 0, length = 0;
    std::vector<double> x, tree, best, cbest, fixed, cfixed;
};

std::vector<PacketRef> LoadPackets()
{
    std::ifstream in(std::string(KR_TEST_DATA_DIR) + "/mat/wavelet_packet_reference.txt");
    std::vector<PacketRef> refs;
    std::string line;
    while (std::getline(in, line)) {
        std::istringstream ls(line);
        std::string key;
        PacketRef r;
        if (!(ls >> key >> r.family >> r.order >> r.mode >> r.length) || key != "packet")
            continue;
        for (std::vector<double>* v : {&r.x, &r.tree, &r.best, &r.cbest, &r.fixed, &r.cfixed})
            *v = wtest::ReadValues(in);
        refs.push_back(r);
    }
    return refs;
}

BoolVector Flags(const std::vector<double>& v)
{
    BoolVector b(static_cast<int>(v.size()), false);
    for (size_t k = 0; k < v.size(); ++k)
        b(static_cast<int>(k) + 1) = v[k] != 0.0;
    return b;
}

void ExpectSame(const NCDataVector<float>& a, const NCDataVector<float>& b, float tol)
{
    ASSERT_EQ(a.Size(), b.Size());
    for (int i = 1; i <= a.Size(); ++i)
        EXPECT_NEAR(a[i], b[i], tol) << i;
}
} // namespace

TEST(WaveletBestBasis, NodesEntropyAndTheBasisRule)
{
    EXPECT_EQ(Node(1, 1), 1);
    EXPECT_EQ(Node(3, 4), 7);
    EXPECT_EQ(Node(4, 1), 8);

    NCDataVector<float> v(3);
    v(1, 3.0f);
    v(2, 4.0f);
    v(3, 0.0f);
    EXPECT_NEAR(CalcEntropy(v, 1, 3, 5.0), -(0.36 * std::log(0.36) + 0.64 * std::log(0.64)), 1e-12);
    EXPECT_EQ(CalcEntropy(v, 1, 0, 5.0), 0.0);
    NCDataVector<float> zeros(4, 0.0f);
    EXPECT_EQ(CalcEntropy(zeros, 1, 4, 0.0), 0.0);

    // Children cheaper: split; equal sums keep the parent whole.
    NCDataVector<float> tree(7);
    const float costs[] = {10, 3, 8, 1, 1, 4, 4};
    for (int k = 1; k <= 7; ++k)
        tree(k, costs[k - 1]);
    BoolVector basis(3, true);
    GetBestBasisTree(tree, basis);
    EXPECT_FALSE(basis[1]);
    EXPECT_TRUE(basis[2]);
    EXPECT_FALSE(basis[3]);
    EXPECT_EQ(tree[2], 2.0f);
    EXPECT_EQ(tree[1], 10.0f);

    // A basis with fewer flags than the tree has nodes: setting a flag past
    // its end breaks the index check.
    NCDataVector<float> tree15(15, 1.0f);
    BoolVector shortBasis(3, false);
    EXPECT_THROW(GetBestBasisTree(tree15, shortBasis), PreconditionViolation);
}

TEST(WaveletBestBasis, SizesAndTheSearch)
{
    Pairs p(Daubechies, 2);
    for (int n : {8, 5}) {
        const NCDataVector<float> x = Smooth(n);
        NCDataVector<float> padded(x);
        PadVector(&padded, 8);
        std::unique_ptr<NCDataVector<float>> tree(MakeEntropyTree(padded, p.dec));
        EXPECT_EQ(tree->Size(), 15);
        std::unique_ptr<BoolVector> basis(FindBestBasis(&x, p.dec, DetrendNone, nullptr));
        ASSERT_TRUE(basis);
        EXPECT_EQ(basis->Size(), 7);
    }
    // Constant signal, mean removed: every cost 0, nothing split.
    NCDataVector<float> flat(16, 3.5f);
    std::unique_ptr<BoolVector> none(FindBestBasis(&flat, p.dec, DetrendMeanMode, nullptr));
    ASSERT_TRUE(none);
    for (int k = 1; k <= 15; ++k)
        EXPECT_FALSE((*none)[k]);
    // A smooth signal is cheaper split at the root.
    const NCDataVector<float> x = Smooth(64);
    std::unique_ptr<BoolVector> basis(FindBestBasis(&x, p.dec, DetrendLinearMode, nullptr));
    EXPECT_TRUE((*basis)[1]);

    BoolVector wrong(6);
    NCDataVector<float> missing(8, -99.0f);
    EXPECT_EQ(FindBestBasis(&x, p.dec, 0, &wrong), nullptr);
    EXPECT_EQ(FindBestBasis(&missing, p.dec, 0, nullptr), nullptr);
    EXPECT_EQ(FindBestBasis(&x, WaveletFilters(), 0, nullptr), nullptr);
}

TEST(WaveletBestBasis, TrivialAndLowPassBasesMatchPlainTransforms)
{
    Pairs p(Symmlet, 2);
    const NCDataVector<float> x = Smooth(13);
    long double i0 = 0, s0 = 0;
    // No flag: the detrended, padded signal itself; the inverse gives it back.
    BoolVector none(15, false);
    std::unique_ptr<NCDataVector<float>> c(
        ForwardTransformBestBasis(&x, &none, p.dec, DetrendLinearMode, i0, s0, nullptr));
    ASSERT_TRUE(c);
    NCDataVector<float> prepared(x);
    long double i1 = 0, s1 = 0;
    DetrendVector(&prepared, DetrendLinearMode, i1, s1);
    PadVector(&prepared, 16);
    ExpectSame(*c, prepared, 0.0f);
    std::unique_ptr<NCDataVector<float>> back(
        BackwardTransformBestBasis(c.get(), &none, p.rec, DetrendLinearMode, 13, double(i0), double(s0), nullptr));
    ExpectSame(*back, x, 1e-5f);

    // Flags along the low-pass path: the plain transform of the padded signal.
    BoolVector path(15, false);
    for (int node : {1, 2, 4, 8})
        path(node) = true;
    std::unique_ptr<NCDataVector<float>> bb(
        ForwardTransformBestBasis(&x, &path, p.dec, DetrendMeanMode, i0, s0, nullptr));
    std::unique_ptr<NCDataVector<float>> plain(ForwardTransform(&x, p.dec, DetrendMeanMode, i1, s1, nullptr, true));
    ExpectSame(*bb, *plain, 1e-6f);
}

TEST(WaveletBestBasis, ForwardThenInverseInTheBestBasis)
{
    for (int f : {0, 2, 3, 5, 9}) {
        Pairs p(f, 1);
        for (int n : {8, 13, 100}) {
            const NCDataVector<float> x = Smooth(n);
            std::unique_ptr<BoolVector> basis(FindBestBasis(&x, p.dec, DetrendMeanMode, nullptr));
            ASSERT_TRUE(basis);
            long double ic = 0, sl = 0;
            std::unique_ptr<NCDataVector<float>> c(
                ForwardTransformBestBasis(&x, basis.get(), p.dec, DetrendMeanMode, ic, sl, nullptr));
            ASSERT_TRUE(c);
            std::unique_ptr<NCDataVector<float>> back(BackwardTransformBestBasis(
                c.get(), basis.get(), p.rec, DetrendMeanMode, n, double(ic), double(sl), nullptr));
            ASSERT_TRUE(back);
            ExpectSame(*back, x, 5e-5f);
            // A missing coefficient is refused.
            NCDataVector<float> gap(*c);
            gap(2, -99.0f);
            EXPECT_EQ(BackwardTransformBestBasis(&gap, basis.get(), p.rec, 0, n, 0, 0, nullptr), nullptr);
            // An original length past the coefficients is read beyond them.
            NCDataVector<float> longer(c->Size() + 1);
            EXPECT_THROW(BackwardTransformBestBasis(c.get(), basis.get(), p.rec, 0, c->Size() + 1, 0, 0, nullptr),
                         PreconditionViolation);
            EXPECT_THROW(BackwardTransformBestBasis(c.get(), basis.get(), p.rec, 0, c->Size() + 1, 0, 0, &longer),
                         PreconditionViolation);
            // A negative original length: no given output has it, and a new
            // output of that many elements cannot be made.
            EXPECT_EQ(BackwardTransformBestBasis(c.get(), basis.get(), p.rec, 0, -1, 0, 0, &longer), nullptr);
            EXPECT_THROW(BackwardTransformBestBasis(c.get(), basis.get(), p.rec, 0, -1, 0, 0, nullptr),
                         PreconditionViolation);
        }
    }
}

TEST(WaveletBestBasis, MatrixFormsAndTheMeanObservation)
{
    Pairs p(Coiflet, 1);
    NCDataMatrix<float> m(4, 12);
    for (int i = 1; i <= 4; ++i)
        for (int j = 1; j <= 12; ++j)
            m(i, j, static_cast<float>(std::sin(0.4 * j + i) + 0.2 * i * j));
    for (int i = 1; i <= 4; ++i)
        m(i, 1, -99.0f);
    std::unique_ptr<BoolVector> basis(FindBestBasisObswise(&m, 0, p.dec, DetrendNone, nullptr));
    ASSERT_TRUE(basis);
    NCDataVector<float> mean(12);
    mean(1, -99.0f);
    for (int j = 2; j <= 12; ++j)
        mean(j, static_cast<float>(m.GetColumn(j).GetMean()));
    std::unique_ptr<BoolVector> expected(FindBestBasis(&mean, p.dec, DetrendNone, nullptr));
    EXPECT_EQ(std::vector<bool>(basis->begin(), basis->end()), std::vector<bool>(expected->begin(), expected->end()));
    EXPECT_EQ(FindBestBasisObswise(&m, 5, p.dec, DetrendNone, nullptr), nullptr);
    EXPECT_EQ(FindBestBasisObswise(&m, -1, p.dec, DetrendNone, nullptr), nullptr);

    NCDataVector<float>* pI = nullptr;
    NCDataVector<float>* pS = nullptr;
    std::unique_ptr<NCDataMatrix<float>> obs(
        ForwardTransformBestBasisObswise(&m, basis.get(), p.dec, DetrendMeanMode, pI, pS, nullptr));
    ASSERT_TRUE(obs);
    std::unique_ptr<NCDataVector<float>> ownI(pI), ownS(pS);
    ASSERT_EQ(obs->SizeColumns(), 16);
    for (int i = 1; i <= 4; ++i) {
        const NCDataVector<float> row = m[i];
        long double ic = 0, sl = 0;
        std::unique_ptr<NCDataVector<float>> c(
            ForwardTransformBestBasis(&row, basis.get(), p.dec, DetrendMeanMode, ic, sl, nullptr));
        ExpectSame((*obs)[i], *c, 0.0f);
        EXPECT_EQ((*pI)[i], float(ic));
        EXPECT_EQ((*pS)[i], 0.0f);
    }
    // The output must have the padded size; column-wise needs a basis of the row count.
    NCDataMatrix<float> wrongOut(4, 12);
    NCDataVector<float>* pI2 = nullptr;
    NCDataVector<float>* pS2 = nullptr;
    EXPECT_EQ(ForwardTransformBestBasisObswise(&m, basis.get(), p.dec, 0, pI2, pS2, &wrongOut), nullptr);
    EXPECT_EQ(pI2, nullptr);
    EXPECT_EQ(pS2, nullptr);
    EXPECT_EQ(ForwardTransformBestBasisVarwise(&m, basis.get(), p.dec, 0, pI2, pS2, nullptr), nullptr);
    // Column 1 holds no value: refused; filled in, every column transformed.
    BoolVector colBasis(3, true);
    EXPECT_EQ(ForwardTransformBestBasisVarwise(&m, &colBasis, p.dec, DetrendNone, pI2, pS2, nullptr), nullptr);
    EXPECT_EQ(pI2, nullptr);
    for (int i = 1; i <= 4; ++i)
        m(i, 1, static_cast<float>(i));
    std::unique_ptr<NCDataMatrix<float>> var(
        ForwardTransformBestBasisVarwise(&m, &colBasis, p.dec, DetrendNone, pI2, pS2, nullptr));
    ASSERT_TRUE(var);
    std::unique_ptr<NCDataVector<float>> ownI2(pI2), ownS2(pS2);
    EXPECT_EQ(var->SizeRows(), 4);
    EXPECT_EQ(pI2->Size(), 12);
}

// The entropy of every node of the packet tree, the basis chosen from it and
// the coefficients in that basis and in one that splits even nodes (whose
// approximation goes to the second half), against pywt's periodic steps.
TEST(WaveletBestBasis, TreeBasisAndCoefficientsEqualPywtPackets)
{
    const std::vector<PacketRef> refs = LoadPackets();
    ASSERT_EQ(refs.size(), 6u);
    for (const PacketRef& r : refs) {
        const std::string what = std::to_string(r.family) + "/" + std::to_string(r.order) +
                                 " mode=" + std::to_string(r.mode) + " n=" + std::to_string(r.length);
        Pairs p(r.family, r.order);
        const NCDataVector<float> x = wtest::ToVector(r.x);
        const int N = NextPowerOfTwo(r.length);
        NCDataVector<float> prepared(x);
        long double ic = 0, sl = 0;
        DetrendVector(&prepared, r.mode, ic, sl);
        PadVector(&prepared, N);
        std::unique_ptr<NCDataVector<float>> tree(MakeEntropyTree(prepared, p.dec));
        wtest::ExpectVector(*tree, r.tree, 2e-5, what + " tree");

        std::unique_ptr<BoolVector> basis(FindBestBasis(&x, p.dec, r.mode, nullptr));
        ASSERT_TRUE(basis) << what;
        const BoolVector best = Flags(r.best);
        EXPECT_EQ(std::vector<bool>(basis->begin(), basis->end()), std::vector<bool>(best.begin(), best.end())) << what;

        const BoolVector fixed = Flags(r.fixed);
        for (const auto& [flags, expected] : {std::pair{&best, &r.cbest}, std::pair{&fixed, &r.cfixed}}) {
            std::unique_ptr<NCDataVector<float>> c(
                ForwardTransformBestBasis(&x, flags, p.dec, r.mode, ic, sl, nullptr));
            ASSERT_TRUE(c) << what;
            wtest::ExpectVector(*c, *expected, 2e-5, what + " coefficients");
            // The reference coefficients rebuild the signal in the same basis.
            const NCDataVector<float> given = wtest::ToVector(*expected);
            std::unique_ptr<NCDataVector<float>> back(
                BackwardTransformBestBasis(&given, flags, p.rec, r.mode, r.length, double(ic), double(sl), nullptr));
            ASSERT_TRUE(back) << what;
            wtest::ExpectVector(*back, r.x, 5e-5, what + " rebuilt");
        }
    }
}
