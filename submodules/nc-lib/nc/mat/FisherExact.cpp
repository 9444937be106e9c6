/*
 * Computes the p-value of Fisher's exact test for a contingency table. A 2-by-2 table is handled
 * here, by stepping through the tables with the same row and column sums on one or both sides of
 * the observed one and summing their probabilities. Other sizes go to fexact, where the requested
 * side plays no part.
 */
#include <algorithm>

#include "nc/mat/fexact.h"
#include "nc/mat/statistics.h"
#include "nc/util/NCError.h"

namespace Sta
{

double GetFisherExactProbability(int const* pTable, int nRows, int nCols, bool bHybrid, SidedNess eSidedness,
                                 int iWorkspace)
{
    if (pTable == nullptr && nRows > 0 && nCols > 0)
        throw NCError(ExceptionMessage("Error in fexact.\n{1}") % "The table is missing.");
    if (nRows == 2 && nCols == 2) {
        int a = pTable[0];
        int b = pTable[1];
        int c = pTable[2];
        int d = pTable[3];
        if (a < 0 || b < 0 || c < 0 || d < 0)
            throw NCError(ExceptionMessage("Error in fexact.\n{1}") % "All elements of TABLE may not be negative.");

        const long double p0 = GetTableProbability(a, b, c, d);
        // Tables as probable as the observed one count in the two-sided test;
        // their probabilities, summed in another order, may differ from p0
        // in the last bits.
        const long double p0Limit = p0 * (1.0L + 1e-7L);
        // Both walks start one step past the observed table, so p0 is added once at the end.
        // Two-sided example 3, 1, 1, 3: p0 is 16/70; the left walk skips 36/70 and adds 16/70 and
        // 1/70, the right walk adds 1/70, giving 34/70.
        long double s = 0.0L;
        const bool bTwo = eSidedness == TwoSided;

        if (eSidedness == LeftSided || bTwo) {
            int a1 = a, b1 = b, c1 = c, d1 = d;
            // Row and column sums stay fixed; another step with a1 or d1 at 0 would make a cell
            // negative.
            while (std::min(a1, d1) > 0) {
                --a1;
                ++b1;
                ++c1;
                --d1;
                const long double p = GetTableProbability(a1, b1, c1, d1);
                if (!bTwo || p <= p0Limit)
                    s += p;
            }
        }
        if (eSidedness == RightSided || bTwo) {
            int a1 = a, b1 = b, c1 = c, d1 = d;
            while (std::min(b1, c1) > 0) {
                ++a1;
                --b1;
                --c1;
                ++d1;
                const long double p = GetTableProbability(a1, b1, c1, d1);
                if (!bTwo || p <= p0Limit)
                    s += p;
            }
        }
        // Any other sidedness ran neither walk and gets the observed table's own probability.
        if (eSidedness != LeftSided && eSidedness != RightSided && !bTwo)
            return static_cast<double>(p0);
        return static_cast<double>(std::min(1.0L, s + p0));
    }

    double prt = 0.0;
    double pre = 0.0;
    if (bHybrid)
        fexact(nCols, nRows, pTable, nCols, 5.0, 80.0, 1.0, &prt, &pre, iWorkspace, 30);
    else
        fexact(nCols, nRows, pTable, nCols, -1.0, 100.0, 0.0, &prt, &pre, iWorkspace, 30);
    // Rounding of the many small terms may carry the sum a hair above 1.
    return std::min(1.0, pre);
}

} // namespace Sta
