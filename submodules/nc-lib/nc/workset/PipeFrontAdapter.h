// Helpers of the pipe front.
//
// DataAdapter: uniform access by (row, column) to the raw rows of a block,
// to history rows that precede them (for lags that reach back before the first
// observation) and to columns computed on the fly (travelled distance).
//   Rows 1..n are the main rows; rows 1-h..0 are the h history rows, oldest
//   first (row 0 is the last history row).
//   Columns 1..m are the main columns; m+k is the k-th added column, whose
//   element for row r is element r+h.
//   A cell the adapter does not have reads as -99.
//
// TimeColumnSplitter: cuts the adapter rows into segments along which a time
// (or distance) column increases steadily and keeps, per segment, the (time,
// value) pairs of one value column where both are present. A new segment
// starts at the first row, at each batch (or phase run) start, where the time
// goes backwards, and where it jumps forward by more than three normal
// increments. The pipe front reads lagged values by time distance from it
// ("dynamic lags").
//
// Both live inside one load and are not shared between threads; the adapter
// only reads the matrices it points to, which must outlive it.
#pragma once

#include <map>
#include <vector>

#include "nc/mat/DataMatrix.h"
#include "nc/mat/DataVector.h"
#include "nc/mat/IntegralVector.h"
#include "nc/util/MissingValue.h"

class TermLagInfo;

class DataAdapter
{
public:
    // pHistory may be null; historyColumns maps a main column to the history
    // matrix's column that holds the same variable.
    DataAdapter(const NCDataMatrix<float>& rMain, const NCDataMatrix<float>* pHistory,
                std::map<int, int> historyColumns);

    float operator()(int iRow, int iColumn) const;

    // Appends a column holding, per segment of rows, the distance travelled at
    // the speed of speedColumn along the time column (the row number when
    // timeColumn is 0 or less). batchStarts: the ascending first main row of
    // every batch (one entry for data without batches). speedColumn below 1 is
    // a precondition failure. Returns the new column's number.
    int AddDistanceColumn(int iSpeedColumn, int iTimeColumn,
                          const NCIntegralVector<int, NCMissing::kMisInt>& batchStarts);

    int SizeRows() const { return miRows; }
    int SizeHistoryRows() const { return miHistoryRows; }
    int SizeMainColumns() const { return miMainColumns; }
    int SizeColumns() const { return miMainColumns + static_cast<int>(mAddedColumns.size()); }

private:
    const NCDataMatrix<float>* mpMain;
    const NCDataMatrix<float>* mpHistory;
    std::map<int, int> mHistoryColumns;
    std::vector<NCDataVector<float>> mAddedColumns;
    int miRows;
    int miHistoryRows;
    int miMainColumns;
};

class TimeColumnSplitter
{
public:
    // Builds the segments at once for the dynamic lag: of the record only its
    // normal increment of the time column is read (-99 or not above 0: no
    // gap splitting).
    TimeColumnSplitter(const DataAdapter& rAdapter, const NCIntegralVector<int, NCMissing::kMisInt>& batchStarts,
                       const TermLagInfo& lag, int iTimeColumn, int iValueColumn);

    // The value lagged by dLag time units at a row whose time is fTime: found
    // in the segment holding the row by bisection and linear interpolation
    // (the nearer point for a qualitative column, the later one on a tie).
    // -99 where no value can be formed; with dLag >= 0 nothing later than
    // fTime is used.
    float LaggedValue(int iRow, float fTime, double dLag, bool bQualitative) const;

    std::vector<int> mStarts;
    std::vector<std::vector<float>> mTimes;
    std::vector<std::vector<float>> mValues;

private:
    void OpenSegment(int iRow, float& rfPrevious);
};

// Whether two floats are equal within single precision: |x - y| at most one
// unit of the 24-bit mantissa of the larger magnitude.
bool EqualWithinFloatPrecision(float x, float y);
