// The row filters that write their rows in place spread blocks of rows over
// threads of their own from 2^18 values on: on a matrix that large the
// result must be the serial row loop's bit for bit, with the same missing
// counts, and a failing row must give the lowest failing row's exception,
// on every thread count.
#include <bit>
#include <cstdint>
#include <stdexcept>
#include <string>

#include <gtest/gtest.h>

#include "nc/mat/DataMatrix.h"
#include "nc/spectral/SNVModel.h"
#include "nc/spectral/SpectralModelUtils.h"
#include "nc/util/MissingValue.h"
#include "submodules/nc-lib/nc/mat/CvThreadsTestUtil.h"

namespace
{
using NCMissing::kMis;

constexpr int kRows = 301;
constexpr int kColumns = 1000;

// Values spread over several binary orders, with missing values in some rows,
// a constant row and a row of one value.
NCDataMatrix<float> Spectra()
{
    NCDataMatrix<float> X(kRows, kColumns, 0.0f);
    std::uint32_t s = 12345u;
    for (int i = 1; i <= kRows; ++i)
        for (int j = 1; j <= kColumns; ++j) {
            s = s * 1664525u + 1013904223u;
            X(i, j, static_cast<float>((s >> 8) % 100000u) * (i % 7 == 0 ? 1e-3f : 1.0f) + static_cast<float>(j));
        }
    for (int i = 5; i <= kRows; i += 37)
        X(i, 1 + i % kColumns, kMis);
    X.SetRow(100, 2.5f);
    X.SetRow(200, kMis);
    X(200, 17, 1.0f);
    return X;
}

void ExpectSameMatrix(const NCDataMatrix<float>& want, const NCDataMatrix<float>& got, const std::string& what)
{
    ASSERT_EQ(got.SizeRows(), want.SizeRows()) << what;
    ASSERT_EQ(got.SizeColumns(), want.SizeColumns()) << what;
    EXPECT_EQ(got.GetNumMisVal(), want.GetNumMisVal()) << what;
    for (int j = 1; j <= want.SizeColumns(); ++j)
        EXPECT_EQ(got.GetNumColMisVal(j), want.GetNumColMisVal(j)) << what << ", column " << j;
    for (int i = 1; i <= want.SizeRows(); ++i) {
        ASSERT_EQ(got[i].GetNumMisVal(), want[i].GetNumMisVal()) << what << ", row " << i;
        for (int j = 1; j <= want.SizeColumns(); ++j)
            ASSERT_EQ(std::bit_cast<std::uint32_t>(got[i][j]), std::bit_cast<std::uint32_t>(want[i][j]))
                << what << ", row " << i << ", column " << j;
    }
}
} // namespace

TEST(RowBlockThreads, SNVOfALargeMatrixGivesTheRowLoopBitsOnAnyThreadCount)
{
    const NCDataMatrix<float> X = Spectra();
    NCDataMatrix<float> want(kRows, kColumns);
    SNVModel::SNVImpl(X, want);
    const auto snv = SNVModel::Create(nullptr);
    cv_test::ForEachThreadCount({1, 2, 8}, [&](int n) {
        ExpectSameMatrix(want, snv->Transform(&X, ObservationInfoVector(), false, nullptr),
                         std::to_string(n) + " threads");
    });
}

// Column 1 holds the row number. A row function that writes its row number
// first and marks one cell missing (a column of its own): every row lands in its place with its
// counts; the same function throwing for rows 41, 250 and 301, each with a
// message of its own: row 41's exception.
TEST(RowBlockThreads, RowsInTheirPlacesAndTheLowestFailingRowsExceptionOnAnyThreadCount)
{
    NCDataMatrix<float> X(kRows, kColumns, 1.0f);
    for (int i = 1; i <= kRows; ++i)
        X(i, 1, static_cast<float>(i));
    const auto marked = [](const NCDataVector<float>& values, float* out) {
        const int i = static_cast<int>(values[1]);
        out[0] = static_cast<float>(i);
        out[1 + i % (kColumns - 1)] = kMis;
    };
    const auto failing = [&](const NCDataVector<float>& values, float* out) {
        const int i = static_cast<int>(values[1]);
        if (i == 41 || i == 250 || i == kRows)
            throw std::runtime_error("row " + std::to_string(i));
        marked(values, out);
    };
    cv_test::ForEachThreadCount({1, 2, 8}, [&](int n) {
        const std::string what = std::to_string(n) + " threads";
        const NCDataMatrix<float> got = SpectralModelUtils::TransformRowsInPlace(X, kColumns, marked);
        ASSERT_EQ(got.SizeRows(), kRows) << what;
        EXPECT_EQ(got.GetNumMisVal(), kRows) << what;
        for (int i = 1; i <= kRows; ++i) {
            const int m = 2 + i % (kColumns - 1);
            EXPECT_EQ(got[i][1], static_cast<float>(i)) << what << ", row " << i;
            EXPECT_EQ(got[i][m], kMis) << what << ", row " << i;
            EXPECT_EQ(got[i].GetNumMisVal(), 1) << what << ", row " << i;
            EXPECT_EQ(got.GetNumColMisVal(m), 1) << what << ", row " << i;
        }
        try {
            SpectralModelUtils::TransformRowsInPlace(X, kColumns, failing);
            ADD_FAILURE() << "no exception on " << what;
        } catch (const std::runtime_error& e) {
            EXPECT_STREQ(e.what(), "row 41") << what;
        }
    });
}
