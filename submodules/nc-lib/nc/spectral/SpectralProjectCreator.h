// Splicing float matrices for the datasets that filters make: rows of one
// matrix appended below another, and columns of one inserted into another
// (new cells missing until written). Every index is checked before anything
// changes: a row, column or list entry outside its matrix or list throws
// NCError and leaves the target as it was.
#pragma once

#include "nc/mat/DataMatrix.h"
#include "nc/mat/IntegralVector.h"

// Appends the chosen rows of source (all when null), each holding the chosen
// columns (all when null) in order, below target; target columns past them
// stay missing. Target must be at least as wide as the chosen columns.
void AppendRows(NCDataMatrix<float>& target, const NCDataMatrix<float>& source, const NCIntVector* rows,
                const NCIntVector* columns);
// Inserts the chosen source columns as a block before target column
// position (1 to columns + 1); target row r takes source row rows[r].
void InsertColumns(NCDataMatrix<float>& target, const NCDataMatrix<float>& source, const NCIntVector& columns,
                   int position, const NCIntVector& rows);
// For each entry k in order: a missing column inserted before target
// column columns[k], then source column columns[k] (rows mapped by rows)
// written into target column targets[k].
void InsertColumns(NCDataMatrix<float>& target, const NCDataMatrix<float>& source, const NCIntVector& columns,
                   const NCIntVector& targets, const NCIntVector& rows);
