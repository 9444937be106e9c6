// Reading the reference blocks written by tests/fixtures/mat/gen_numerics_reference.py
// and turning them into matrices and vectors.
#pragma once

#include <cstring>
#include <fstream>
#include <initializer_list>
#include <map>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

#include "nc/mat/DataMatrix.h"

namespace numerics_test
{

// Reference blocks are read from a text file into a map keyed by name, converted to the library's
// matrices and vectors, and compared with what the numeric kernels return. Indices run from 1 as
// in those containers, while the values behind a block are stored from 0. The value -99 marks a
// missing entry, so the checks treat it apart from ordinary numbers and also compare the missing
// counts a container reports with a fresh scan of its elements.
struct RefBlock
{
    int rows = 0;
    int cols = 0;
    std::vector<double> values; // row after row

    // With cols = 3, (2, 1) reads values[3], the fourth number stored. Neither accessor checks its
    // range.
    double operator()(int i, int j) const { return values[static_cast<size_t>((i - 1) * cols + (j - 1))]; }
    double operator[](int k) const { return values[static_cast<size_t>(k - 1)]; }
};

inline std::map<std::string, RefBlock> LoadReference(const std::string& strFile)
{
    std::string strPath = KR_TEST_DATA_DIR;
    strPath.append("/mat/").append(strFile);
    std::ifstream in(strPath);
    if (!in)
        throw std::runtime_error("cannot open " + strFile);
    std::map<std::string, RefBlock> blocks;
    std::string line;
    while (std::getline(in, line)) {
        // Reading the numbers with >> leaves the last line's end in the stream, so the next
        // getline yields an empty line that has to be skipped here.
        if (line.empty() || line[0] == '#')
            continue;
        std::istringstream head(line);
        std::string name;
        RefBlock b;
        head >> name >> b.rows >> b.cols;
        // The numbers come from the file stream, not from the header line, so they may be broken
        // over lines in any way.
        for (int i = 0; i < b.rows * b.cols; ++i) {
            double v = 0;
            in >> v;
            b.values.push_back(v);
        }
        // A name that occurs twice keeps the later block.
        blocks[name] = b;
    }
    return blocks;
}

template <typename T>
NCDataMatrix<T> ToMatrix(const RefBlock& b)
{
    NCDataMatrix<T> m(b.rows, b.cols, T(0));
    for (int i = 1; i <= b.rows; ++i)
        for (int j = 1; j <= b.cols; ++j)
            m(i, j, static_cast<T>(b(i, j)));
    return m;
}

template <typename T = float>
NCDataVector<T> ToVector(const RefBlock& b)
{
    // The length is the count of values, not the block's shape: a 1x5 and a 5x1 block both give
    // five elements.
    NCDataVector<T> v(static_cast<int>(b.values.size()), T(0));
    for (size_t k = 0; k < b.values.size(); ++k)
        v(static_cast<int>(k) + 1, static_cast<T>(b.values[k]));
    return v;
}

// A matrix from its values row after row, and a vector from its values.
template <typename T = float>
NCDataMatrix<T> Mat(int rows, int cols, std::initializer_list<double> values)
{
    NCDataMatrix<T> m(rows, cols, T(0));
    // The list must hold at least rows * cols values, as the iterator is not checked against its
    // end. Mat(2, 2, {1, 2, 3, 4}) puts 3 at (2, 1).
    auto it = values.begin();
    for (int i = 1; i <= rows; ++i)
        for (int j = 1; j <= cols; ++j)
            m(i, j, static_cast<T>(*it++));
    return m;
}

inline NCDataVector<float> Vec(std::initializer_list<double> values)
{
    NCDataVector<float> v(static_cast<int>(values.size()), 0.0f);
    int i = 1;
    for (double x : values)
        v(i++, static_cast<float>(x));
    return v;
}

// Every row, column and total missing count of m equals the number of -99 it holds.
template <typename T>
::testing::AssertionResult CountsAgree(const NCDataMatrix<T>& m)
{
    int total = 0;
    // One slot more than the columns, so that j indexes it directly; slot 0 stays unused.
    std::vector<int> cols(static_cast<size_t>(m.SizeColumns()) + 1, 0);
    for (int i = 1; i <= m.SizeRows(); ++i) {
        int row = 0;
        for (int j = 1; j <= m.SizeColumns(); ++j)
            if (m[i][j] == T(-99)) {
                ++row;
                ++cols[static_cast<size_t>(j)];
            }
        if (row != m[i].GetNumMisVal())
            return ::testing::AssertionFailure() << "row " << i << " count " << m[i].GetNumMisVal() << " holds " << row;
        total += row;
    }
    // Column sums are complete only after the scan of every row, hence this second pass.
    for (int j = 1; j <= m.SizeColumns(); ++j)
        if (cols[static_cast<size_t>(j)] != m.GetNumColMisVal(j))
            return ::testing::AssertionFailure()
                   << "column " << j << " count " << m.GetNumColMisVal(j) << " holds " << cols[static_cast<size_t>(j)];
    if (total != m.GetNumMisVal())
        return ::testing::AssertionFailure() << "total " << m.GetNumMisVal() << " holds " << total;
    return ::testing::AssertionSuccess();
}

template <typename T>
::testing::AssertionResult CountsAgree(const NCDataVector<T>& v)
{
    int n = 0;
    for (int i = 1; i <= v.Size(); ++i)
        if (v[i] == T(-99))
            ++n;
    if (n != v.GetNumMisVal())
        return ::testing::AssertionFailure() << "vector count " << v.GetNumMisVal() << " holds " << n;
    return ::testing::AssertionSuccess();
}

// Elements agree with the reference to a relative tolerance; -99 must match exactly.
template <typename M>
::testing::AssertionResult MatchesReference(const M& m, const RefBlock& ref, double tol)
{
    // The loops below index m by the reference's sizes, so the shapes must match first.
    if (m.SizeRows() != ref.rows || m.SizeColumns() != ref.cols)
        return ::testing::AssertionFailure()
               << "size " << m.SizeRows() << "x" << m.SizeColumns() << " expected " << ref.rows << "x" << ref.cols;
    for (int i = 1; i <= ref.rows; ++i)
        for (int j = 1; j <= ref.cols; ++j) {
            const double got = static_cast<double>(m[i][j]), want = ref(i, j);
            const bool bGotMiss = got == -99.0, bWantMiss = want == -99.0;
            // The tolerance is relative above magnitude 1 and absolute below: with tol 1e-6, a
            // reference of 200 allows 2e-4 and one of 0.01 allows 1e-6. The flags are compared
            // separately because -99.00001 would otherwise pass for a missing -99.
            if (bGotMiss != bWantMiss || std::abs(got - want) > tol * std::max(1.0, std::abs(want)))
                return ::testing::AssertionFailure() << "(" << i << "," << j << ") = " << got << " expected " << want;
        }
    return ::testing::AssertionSuccess();
}

// Bitwise equality of two matrices.
template <typename T>
bool SameBits(const NCDataMatrix<T>& a, const NCDataMatrix<T>& b)
{
    if (a.SizeRows() != b.SizeRows() || a.SizeColumns() != b.SizeColumns())
        return false;
    // Elements start at index 1 of each row's buffer. Comparing bytes tells -0 from 0 and accepts
    // NaNs of equal bits, which == would not.
    for (int i = 1; i <= a.SizeRows(); ++i)
        if (a.SizeColumns() > 0 && std::memcmp(a[i].GetBuffer() + 1, b[i].GetBuffer() + 1,
                                               sizeof(T) * static_cast<size_t>(a.SizeColumns())) != 0)
            return false;
    return true;
}

} // namespace numerics_test
