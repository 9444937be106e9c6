// Helpers of the container tests: value extraction and a full recount of
// the missing bookkeeping.
#pragma once

#include <gtest/gtest.h>

#include <limits>
#include <new>
#include <string>
#include <vector>

#include "nc/mat/DataMatrix.h"
#include "nc/mat/DataVector.h"
#include "utl/Precondition.h"

namespace ctest
{
// Values whose squares a sum of squares must carry through: NaN, an infinity,
// -0, subnormals, squares that overflow or underflow the float range.
inline constexpr float kSquareSpecials[] = {std::numeric_limits<float>::quiet_NaN(),
                                            std::numeric_limits<float>::infinity(),
                                            -0.0f,
                                            1e-45f,
                                            1e-39f,
                                            3e19f,
                                            -2e20f,
                                            1e-20f};

template <typename F>
std::vector<F> Values(const NCDataVector<F>& v)
{
    std::vector<F> out;
    for (int i = 1; i <= v.Size(); ++i)
        out.push_back(v[i]);
    return out;
}

template <typename F>
NCDataVector<F> Vec(std::initializer_list<F> values)
{
    NCDataVector<F> v;
    for (F x : values)
        v.push_back(x);
    return v;
}

inline NCDataVector<float> FV(std::initializer_list<float> values)
{
    return Vec<float>(values);
}

template <typename F>
NCDataMatrix<F> Mat(std::initializer_list<std::initializer_list<F>> rows)
{
    NCDataMatrix<F> m;
    for (const auto& r : rows)
        m.InsertRow(m.SizeRows() + 1, Vec<F>(r));
    return m;
}

template <typename F>
std::vector<std::vector<F>> Values(const NCDataMatrix<F>& m)
{
    std::vector<std::vector<F>> out;
    for (int i = 1; i <= m.SizeRows(); ++i)
        out.push_back(Values(m[i]));
    return out;
}

// The per-column missing counts of a matrix.
template <typename F>
std::vector<int> ColCounts(const NCDataMatrix<F>& m)
{
    std::vector<int> out;
    for (int j = 1; j <= m.GetColumnMisVal().Size(); ++j)
        out.push_back(m.GetColumnMisVal()[j]);
    return out;
}

// The vector's missing count equals the number of -99 values it holds.
template <typename F>
::testing::AssertionResult CountsExact(const NCDataVector<F>& v)
{
    int n = 0;
    for (int i = 1; i <= v.Size(); ++i)
        n += v[i] == F(-99) ? 1 : 0;
    if (n != v.GetNumMisVal())
        return ::testing::AssertionFailure() << "vector holds " << n << " missing, count says " << v.GetNumMisVal();
    if (v.Size() > v.Capacity())
        return ::testing::AssertionFailure() << "size above capacity";
    return ::testing::AssertionSuccess();
}

// Row, column and total counts equal the -99 values; every row has
// SizeColumns() values; the column-count vector has SizeColumns() entries.
template <typename F>
::testing::AssertionResult CountsExact(const NCDataMatrix<F>& m)
{
    if (m.GetColumnMisVal().Size() != m.SizeColumns())
        return ::testing::AssertionFailure() << "column-count vector has " << m.GetColumnMisVal().Size()
                                             << " entries for " << m.SizeColumns() << " columns";
    if (m.RowCapacity() < m.SizeRows())
        return ::testing::AssertionFailure() << "row capacity below rows";
    std::vector<int> cols(static_cast<size_t>(m.SizeColumns()) + 1, 0);
    int total = 0;
    for (int i = 1; i <= m.SizeRows(); ++i) {
        const auto& r = m[i];
        if (r.Size() != m.SizeColumns())
            return ::testing::AssertionFailure() << "row " << i << " has " << r.Size() << " values";
        auto rowOk = CountsExact(r);
        if (!rowOk)
            return rowOk << " (row " << i << ")";
        for (int j = 1; j <= r.Size(); ++j)
            if (r[j] == F(-99)) {
                ++cols[static_cast<size_t>(j)];
                ++total;
            }
    }
    for (int j = 1; j <= m.SizeColumns(); ++j)
        if (cols[static_cast<size_t>(j)] != m.GetColumnMisVal()[j])
            return ::testing::AssertionFailure() << "column " << j << " holds " << cols[static_cast<size_t>(j)]
                                                 << " missing, count says " << m.GetColumnMisVal()[j];
    if (total != m.GetNumMisVal())
        return ::testing::AssertionFailure() << "matrix holds " << total << " missing, total says " << m.GetNumMisVal();
    return ::testing::AssertionSuccess();
}

// What a call fails with: "" when it returns, "condition @ source" for a
// failed check (the source file's last name only), "bad_array_new_length"
// for the standard size error.
template <typename Fn>
std::string FailedCheck(Fn&& fn)
{
    try {
        fn();
    } catch (const PreconditionViolation& e) {
        const std::string& s = e.Source();
        return e.Condition() + " @ " + s.substr(s.rfind('/') + 1);
    } catch (const std::bad_array_new_length&) {
        return "bad_array_new_length";
    }
    return "";
}
} // namespace ctest
