// Centring and weighting of the columns of a block's data as its scalings
// ask: one column at a time, or many columns in passes over the rows, with
// the same bits. Internal to nc/workset.
#pragma once

#include <vector>

template <typename T>
class NCDataMatrix;
class ScaleStruct;

namespace BlockSpecScaling
{
// Centres and weights column ix of m as s asks (for the Lagged base scaling
// the weight is computed but not applied); the offset and weight into
// *pOffset and *pWeight. An unknown base scaling is an internal error.
void ScaleColumnAlone(const ScaleStruct& s, int ix, NCDataMatrix<float>& m, long double* pOffset, long double* pWeight);

// A column to scale by rows: its scaling and place, and what it is given.
struct ColumnScaling
{
    const ScaleStruct* s;
    int ix;
    long double sum = 0; // of the present values, then of their squares
    long double c = 0, w = 1;
};

// Centres and weights the columns of cols (known base scalings other than
// Lagged, each column once) as ScaleColumnAlone does one at a time, each
// column still taking its values in row order: the sums of the columns to
// centre and the sums of squares of the centred values, each a pass down
// the rows in pieces of the columns, then the centring and weighting in one
// pass over the rows. Large tables are done on the threading switch's team,
// with the same bits for any thread count. Each entry's c and w receive its
// offset and weight.
void ScaleColumnsByRows(NCDataMatrix<float>& m, std::vector<ColumnScaling>& cols);
} // namespace BlockSpecScaling
