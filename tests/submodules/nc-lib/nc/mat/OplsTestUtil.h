// Reading the OPLS/O2PLS reference models written by
// tests/fixtures/opls/gen_opls_reference.py, and comparing component rows.
#pragma once

#include <cmath>
#include <fstream>
#include <map>
#include <memory>
#include <sstream>
#include <stdexcept>
#include <string>

#include <gtest/gtest.h>

#include "nc/mat/DataMatrix.h"
#include "nc/util/ncprogr.h"

namespace opls_test
{
using FMatrix = NCDataMatrix<float>;
using FVector = NCDataVector<float>;

// Every block of the reference file as a float matrix.
inline std::map<std::string, FMatrix> LoadReference()
{
    std::string strFile = KR_TEST_DATA_DIR;
    const std::string strName = "/opls/opls_reference.txt";
    strFile.append(strName.data(), strName.size());
    std::ifstream in(strFile);
    if (!in)
        throw std::runtime_error("cannot open " + strFile);
    std::map<std::string, FMatrix> blocks;
    std::string name;
    int rows = 0, cols = 0;
    while (in >> name >> rows >> cols) {
        FMatrix M(rows, cols, 0.0f);
        for (int i = 1; i <= rows; ++i)
            for (int j = 1; j <= cols; ++j) {
                double v = 0;
                in >> v;
                M(i, j, static_cast<float>(v));
            }
        blocks[name] = M;
    }
    return blocks;
}

// The reference blocks, read once.
inline const std::map<std::string, FMatrix>& Ref()
{
    static const std::map<std::string, FMatrix> ref = LoadReference();
    return ref;
}

inline long double Dot(const FVector& a, const FVector& b)
{
    long double s = 0;
    for (int i = 1; i <= a.Size(); ++i)
        s += static_cast<long double>(a[i]) * b[i];
    return s;
}

// Row r of actual equals row r of expected, or its negative; returns the
// sign used (+1 or -1). Tolerance relative to the largest expected value.
inline int ExpectRowUpToSign(const FMatrix& actual, const FMatrix& expected, int r, double relTol, const char* szWhat)
{
    EXPECT_EQ(actual.SizeColumns(), expected.SizeColumns()) << szWhat;
    if (actual.SizeColumns() != expected.SizeColumns() || r > actual.SizeRows())
        return 1;
    const int sign = Dot(actual[r], expected[r]) < 0 ? -1 : 1;
    double scale = 0;
    for (int j = 1; j <= expected.SizeColumns(); ++j)
        scale = std::max(scale, std::fabs(static_cast<double>(expected[r][j])));
    for (int j = 1; j <= expected.SizeColumns(); ++j)
        EXPECT_NEAR(sign * actual[r][j], expected[r][j], relTol * scale) << szWhat << " row " << r << " col " << j;
    return sign;
}

inline void ExpectMatrixNear(const FMatrix& actual, const FMatrix& expected, double absTol, const char* szWhat)
{
    ASSERT_EQ(actual.SizeRows(), expected.SizeRows()) << szWhat;
    ASSERT_EQ(actual.SizeColumns(), expected.SizeColumns()) << szWhat;
    for (int i = 1; i <= expected.SizeRows(); ++i)
        for (int j = 1; j <= expected.SizeColumns(); ++j)
            EXPECT_NEAR(actual[i][j], expected[i][j], absTol) << szWhat << " (" << i << ", " << j << ")";
}

// Sum of squares of the outer product a b'.
inline double OuterSS(const FVector& a, const FVector& b)
{
    return static_cast<double>(Dot(a, a) * Dot(b, b));
}

// A deterministic matrix of pseudo-random values in [-1, 1).
inline FMatrix PseudoRandom(int rows, int cols, unsigned seed)
{
    FMatrix M(rows, cols, 0.0f);
    unsigned s = seed;
    for (int i = 1; i <= rows; ++i)
        for (int j = 1; j <= cols; ++j) {
            s = s * 1664525u + 1013904223u;
            M(i, j, static_cast<float>((s >> 8) % 20000) / 10000.0f - 1.0f);
        }
    return M;
}

// The first K columns of D as X, the others as Y.
inline void SplitColumns(const FMatrix& D, int K, FMatrix& rX, FMatrix& rY)
{
    rX = FMatrix(D.SizeRows(), K, 0.0f);
    rY = FMatrix(D.SizeRows(), D.SizeColumns() - K, 0.0f);
    for (int i = 1; i <= D.SizeRows(); ++i)
        for (int j = 1; j <= D.SizeColumns(); ++j) {
            if (j <= K)
                rX(i, j, D[i][j]);
            else
                rY(i, j - K, D[i][j]);
        }
}
} // namespace opls_test

namespace opls_test
{
// M minus every (score row k)(loading row k)' product.
inline FMatrix DeflatedByRows(const FMatrix& M, const FMatrix& scores, const FMatrix& loadings)
{
    FMatrix E(M);
    for (int k = 1; k <= scores.SizeRows(); ++k)
        E.AddVprimV(scores[k], loadings[k], -1.0f);
    return E;
}
// A progress handle whose user has pressed cancel: every question is
// answered with stop.
class CancelledProgress : public NCProgressImpl
{
public:
    bool IsBreakPressed() override { return true; }
    void SetText(const std::string&) override {}
    void SetRange(float, float) override {}
    bool SetValue(float) override { return false; }
    bool NextSpin() override { return false; }
    void SpinDone() override {}
    void Hide() override {}
    void Show() override {}
    bool PushSubRange(float, float, const std::string&) override { return false; }
    bool PopSubRange() override { return false; }
};

// Progress factory that hands out cancelled handles only.
inline NCProgressFactory::ProgressPtr MakeCancelled(const std::string&, float, float, bool, bool, bool,
                                                    const std::string&)
{
    return std::make_unique<CancelledProgress>();
}
} // namespace opls_test
