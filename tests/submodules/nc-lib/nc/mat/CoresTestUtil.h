// Helpers of the projection-core tests: reference matrices written by
// tests/fixtures/cores/gen_cores_reference.py and small matrix builders.
#pragma once

#include <fstream>
#include <initializer_list>
#include <map>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "nc/mat/DataMatrix.h"
#include "nc/mat/DataVector.h"

namespace CoresTest
{
using FMat = NCDataMatrix<float>;
using FVec = NCDataVector<float>;

// The width comes from the first row, so the other rows must have the same length. Indices start
// at 1, and an empty list gives a 0 x 0 matrix.
inline FMat Make(std::initializer_list<std::initializer_list<float>> rows)
{
    const int n = static_cast<int>(rows.size());
    const int k = n > 0 ? static_cast<int>(rows.begin()->size()) : 0;
    FMat m(n, k, 0.0f);
    int i = 1;
    for (const auto& r : rows) {
        int j = 1;
        for (float v : r)
            m(i, j++, v);
        ++i;
    }
    return m;
}

// Elements are written through v(j, x) with j from 1, in the order of the list.
inline FVec MakeVec(std::initializer_list<float> values)
{
    FVec v(static_cast<int>(values.size()), 0.0f);
    int j = 1;
    for (float x : values)
        v(j++, x);
    return v;
}

// Named matrices of one reference file (path below KR_TEST_DATA_DIR/cores).
inline std::map<std::string, FMat> ReadReference(const std::string& strFile)
{
    std::map<std::string, FMat> result;
    std::string strPath = KR_TEST_DATA_DIR;
    // 7 is the exact length of "/cores/" and has to change along with that text.
    strPath.append("/cores/", 7).append(strFile.data(), strFile.size());
    std::ifstream in(strPath);
    // ASSERT_TRUE cannot be used in a function that returns a value. After a failed open the map
    // stays empty, and at() in the caller throws.
    EXPECT_TRUE(in.good()) << strFile;
    std::string name;
    int rows = 0, cols = 0;
    // Each matrix is a header of name, rows and columns followed by its values row by row. The
    // loop ends at the end of the file or at the first header that does not parse.
    while (in >> name >> rows >> cols) {
        FMat m(rows, cols, 0.0f);
        for (int i = 1; i <= rows; ++i)
            for (int j = 1; j <= cols; ++j) {
                double v = 0;
                in >> v;
                m(i, j, static_cast<float>(v));
            }
        // emplace keeps the first matrix if a name occurs twice.
        result.emplace(name, m);
    }
    return result;
}

// Row a of the two matrices agree up to one common sign.
inline void ExpectRowEqualUpToSign(const FVec& a, const FVec& b, double tol, const std::string& what)
{
    ASSERT_EQ(a.Size(), b.Size()) << what;
    // For a = (1, -2) and b = (-1, 2) the dot product is -5, so s = -1 and the rows agree. The
    // tolerance is absolute, not relative to the size of the values.
    double dot = 0;
    for (int j = 1; j <= a.Size(); ++j)
        dot += static_cast<double>(a[j]) * b[j];
    const double s = dot < 0 ? -1.0 : 1.0;
    for (int j = 1; j <= a.Size(); ++j)
        EXPECT_NEAR(a[j], s * b[j], tol) << what << " element " << j;
}

// Per-column sums of squares of the present values.
inline FVec ColumnSS(const FMat& X)
{
    // The second argument of GetColumnSS is the value the squares are taken around; 0 means that
    // the columns are not centred.
    FVec ss(X.SizeColumns(), 0.0f);
    for (int k = 1; k <= X.SizeColumns(); ++k)
        ss(k, static_cast<float>(X.GetColumnSS(k, 0)));
    return ss;
}

// The sizes are asserted first so that the loops cannot index outside b. A missing value is
// compared as the number -99.
inline void ExpectMatrixNear(const FMat& a, const FMat& b, double tol, const std::string& what)
{
    ASSERT_EQ(a.SizeRows(), b.SizeRows()) << what;
    ASSERT_EQ(a.SizeColumns(), b.SizeColumns()) << what;
    for (int i = 1; i <= a.SizeRows(); ++i)
        for (int j = 1; j <= a.SizeColumns(); ++j)
            EXPECT_NEAR(a[i][j], b[i][j], tol) << what << " (" << i << "," << j << ")";
}
} // namespace CoresTest
