// Reading the filter fixtures of tests/data/spectral (written by
// tests/fixtures/spectral/gen_filter_reference.py) and comparing matrices.
#pragma once

#include <algorithm>
#include <cmath>
#include <stdexcept>
#include <vector>
#include <fstream>
#include <map>
#include <sstream>
#include <string>

#include <gtest/gtest.h>
#include <omp.h>

#include "nc/mat/DataMatrix.h"
#include "nc/mat/DataVector.h"
#include "nc/mat/ThreadingControl.h"
#include "nc/spectral/SpectralModel.h"

namespace FilterFixtures
{
inline std::string DataPath(const std::string& name)
{
    return std::string(KR_TEST_DATA_DIR) + "/spectral/" + name;
}

// The numbers of each line of a text file (a full path), as doubles.
inline std::vector<std::vector<double>> ReadLines(const std::string& path)
{
    std::ifstream in(path);
    std::vector<std::vector<double>> lines;
    std::string line;
    while (std::getline(in, line)) {
        std::istringstream ls(line);
        lines.emplace_back();
        double v = 0;
        while (ls >> v)
            lines.back().push_back(v);
    }
    return lines;
}

// A whitespace-separated matrix file, one row per line.
inline NCDataMatrix<float> ReadMatrix(const std::string& name)
{
    std::ifstream in(DataPath(name));
    std::string line;
    NCDataMatrix<float> m;
    while (std::getline(in, line)) {
        std::istringstream ls(line);
        NCDataVector<float> row;
        double v = 0;
        while (ls >> v)
            row.push_back(static_cast<float>(v));
        if (row.Size() > 0)
            m.InsertRow(m.SizeRows() + 1, row);
    }
    return m;
}

// The named blocks of filters.txt, values as doubles.
struct Block
{
    int rows = 0;
    int cols = 0;
    std::vector<double> values;
    double operator()(int r, int c) const { return values[static_cast<size_t>((r - 1) * cols + (c - 1))]; }
};

// The blocks of a fixture file ("name rows cols" then the values), read once.
inline const std::map<std::string, Block>& Blocks(const std::string& file = "filters.txt")
{
    static std::map<std::string, std::map<std::string, Block>> files;
    auto it = files.find(file);
    if (it != files.end())
        return it->second;
    std::map<std::string, Block> out;
    std::ifstream in(DataPath(file));
    std::string name;
    while (in >> name) {
        Block b;
        in >> b.rows >> b.cols;
        b.values.resize(static_cast<size_t>(b.rows * b.cols));
        for (double& v : b.values)
            in >> v;
        out[name] = std::move(b);
    }
    return files.emplace(file, std::move(out)).first->second;
}

inline const Block& Get(const std::string& name, const std::string& file = "filters.txt")
{
    const auto it = Blocks(file).find(name);
    if (it == Blocks(file).end())
        throw std::runtime_error("no fixture block " + name);
    return it->second;
}

// The positions first..last.
inline NCIntVector Range(int first, int last)
{
    NCIntVector v(last - first + 1);
    for (int i = first; i <= last; ++i)
        v(i - first + 1) = i;
    return v;
}

// A matrix from rows of values, and the values of one row.
inline NCDataMatrix<float> Matrix(const std::vector<std::vector<float>>& rows)
{
    NCDataMatrix<float> m(static_cast<int>(rows.size()), static_cast<int>(rows.front().size()));
    for (size_t r = 0; r < rows.size(); ++r)
        for (size_t c = 0; c < rows[r].size(); ++c)
            m(static_cast<int>(r) + 1, static_cast<int>(c) + 1, rows[r][c]);
    return m;
}

inline std::vector<float> Row(const NCDataMatrix<float>& m, int r)
{
    std::vector<float> out;
    for (int c = 1; c <= m.SizeColumns(); ++c)
        out.push_back(m[r][c]);
    return out;
}

// The first rows (and columns) of a matrix.
inline NCDataMatrix<float> Head(const NCDataMatrix<float>& m, int rows, int cols = -1)
{
    if (cols < 0)
        cols = m.SizeColumns();
    NCDataMatrix<float> out(rows, cols);
    for (int r = 1; r <= rows; ++r)
        for (int c = 1; c <= cols; ++c)
            out(r, c, m[r][c]);
    return out;
}

// Every cell within rel times the block's largest magnitude, missing where
// the reference is missing.
inline void ExpectNear(const NCDataMatrix<float>& actual, const Block& expected, double rel, int firstCol = 1,
                       int lastCol = -1)
{
    ASSERT_EQ(actual.SizeRows(), expected.rows);
    ASSERT_EQ(actual.SizeColumns(), expected.cols);
    if (lastCol < 0)
        lastCol = expected.cols;
    double scale = 0.0;
    for (double e : expected.values)
        if (e != -99.0)
            scale = std::max(scale, std::fabs(e));
    const double tol = rel * scale;
    int bad = 0;
    for (int r = 1; r <= expected.rows; ++r)
        for (int c = firstCol; c <= lastCol; ++c) {
            const double e = expected(r, c);
            const double a = actual[r][c];
            const bool ok = e == -99.0 ? a == -99.0 : (a != -99.0 && std::fabs(a - e) <= tol);
            if (!ok && ++bad <= 5)
                ADD_FAILURE() << "cell (" << r << ", " << c << "): " << a << " against " << e;
        }
    EXPECT_EQ(bad, 0);
}
// The process-wide thread count for the guard's lifetime.
struct ThreadCount
{
    explicit ThreadCount(int n)
    {
        NCMultiThreading::ThreadingControl::SetNumberOfProcessors(n);
        NCMultiThreading::ThreadingControl::SetThreadingIsOn(n > 1);
    }
    ~ThreadCount() { NCMultiThreading::ThreadingControl::Reset(); }
};

// The filter gives the same bits on one thread and on eight. The teams are
// not dynamic while the eight run, so that a loaded machine does not shrink
// them to one thread and the comparison stays a comparison.
inline void ExpectSameOnOneAndAllThreads(const SpectralModel& filter, const NCDataMatrix<float>& X)
{
    NCDataMatrix<float> one, all;
    {
        ThreadCount threads(1);
        one = filter.Transform(&X, ObservationInfoVector(), false, nullptr);
    }
    {
        ThreadCount threads(8);
        const int iDynamic = omp_get_dynamic();
        omp_set_dynamic(0);
        all = filter.Transform(&X, ObservationInfoVector(), false, nullptr);
        omp_set_dynamic(iDynamic);
    }
    ASSERT_EQ(one.SizeRows(), all.SizeRows());
    ASSERT_EQ(one.SizeColumns(), all.SizeColumns());
    for (int r = 1; r <= one.SizeRows(); ++r)
        for (int c = 1; c <= one.SizeColumns(); ++c)
            ASSERT_EQ(one[r][c], all[r][c]) << r << ", " << c;
}
} // namespace FilterFixtures
