// Batch T2: the squared standardised distance of batch scores from the score
// trajectory of the training batches, summed over components, at each point
// of the aligned maturity grid (or at an observation's own maturity placed on
// that grid by interpolation).
#pragma once

#include <list>
#include <vector>

#include "nc/mat/DataMatrix.h"
#include "nc/mat/DataVector.h"

class ModelPredictionBase;

// Rows of batch results: a positive entry is a 1-based batch number; -1 names
// the average row, other non-positive entries the standard-deviation row.
using IntegerList = std::list<int>;

namespace BatchT2
{
// Per maturity point (column of M): the mean of the present values and their
// standard deviation with n - 1 degrees of freedom; a deviation is -99 when
// the mean is missing or fewer than two values are present.
void ColumnMeansAndDeviations(const NCDataMatrix<float>& M, NCDataVector<float>& rMeans,
                              NCDataVector<float>& rDeviations);

// The value of a per-point vector v at maturity y on the grid g (ascending or
// descending). Between two grid points v is interpolated linearly; beyond
// both points of the bracket it holds the nearer end's value in the first
// interval, or anywhere when bHoldEnds is set, else -99. A missing grid point
// or value is usable only where y equals that point. Two maturities are equal
// within the float epsilon relative to the larger magnitude.
float InterpolateOnGrid(const NCDataVector<float>& g, const NCDataVector<float>& v, float y, bool bAscending,
                        bool bHoldEnds);

// The two grid points InterpolateOnGrid reads for maturity y (iLo 0 when y
// is missing or the grid empty); found once, they serve every vector on the
// same grid.
struct GridBracket
{
    int iLo = 0, iHi = 0;
};
GridBracket FindGridBracket(const NCDataVector<float>& g, float y, bool bAscending);
// InterpolateOnGrid with the bracket of y already found.
float InterpolateInBracket(const NCDataVector<float>& g, const NCDataVector<float>& v, float y, GridBracket bracket,
                           bool bHoldEnds);
} // namespace BatchT2
