// The standard deviations of every column of a float matrix at once, for
// checks that judge each column of a large table: the columns are taken in
// pieces, each piece walked down the rows on one thread of the threading
// switch's team, and each column's sums are the chains GetColumnStdDev
// forms (long double from 0 in ascending row order), so every result
// equals GetColumnStdDev's bit for bit, for any thread count.
#pragma once

#include <vector>

template <typename T>
class NCDataMatrix;

namespace NCColumnSpreads
{
// Entry j (1..K) is m.GetColumnStdDev(j, fDivisor); entry 0 is unused.
std::vector<long double> StandardDeviations(const NCDataMatrix<float>& m, float fDivisor);
} // namespace NCColumnSpreads
