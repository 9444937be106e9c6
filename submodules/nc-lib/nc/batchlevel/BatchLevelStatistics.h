// The numbers of batch-level columns that do not need a project: the
// summaries of one segment of a phase (MIN, MAX, AVG, MEDIAN, SD, RSD, IQR,
// SLOPE), the position of a summary kind within a summary mask and the
// maturity part of aligned column names.
//
// 1. Missing values (-99) are skipped; a summary that cannot be formed is -99.
// 2. SD divides by n - 1; quartiles are the medians of the lower and upper
//    floor(n/2) values (the middle value of an odd count belongs to neither);
//    RSD is IQR / 1.075; SLOPE is the least-squares slope against the 1-based
//    positions within the segment, positions of missing values skipped.
// 3. A phase's own segments are summarised from a double copy in extended
//    precision, the average batch over the grid in single precision.
// 4. Names format numbers with "%g" of the classic locale, whatever the
//    process-wide locale.
#pragma once

#include <string>
#include <vector>

namespace BatchLevelStatistics
{
// The summary bit of the k-th (0-based) set bit among the low eight bits of
// the mask; a PreconditionViolation when the mask has no such bit.
int GetSummaryTypeByIndex(int iMask, int k);
// The variable kind of a summary bit (1 -> 6 ... 128 -> 13).
int VariableTypeOfSummary(int iSummaryBit);
// The column tag of a summary bit ("MIN" ... "SLOPE").
const char* SummaryTag(int iSummaryBit);

// One summary of the segment's values (-99 missing): sums and the slope in
// extended precision, the mean rounded to double.
double Summary(const std::vector<double>& segment, int iSummaryBit);
// The same summary of the average batch's grid points (-99 missing), every
// sum, mean and quotient in single precision; the slope's x are the points'
// 1-based positions.
float AverageBatchSummary(const std::vector<float>& points, int iSummaryBit);

// A value as "%g" in the classic locale; empty for a missing value.
std::string FormatG(float fValue);
// The maturity identifier of a grid value given the identifier made for the
// previous grid point (empty for the first): repeats become "12.5_2", "12.5_3".
std::string GetUniqueMaturityID(const std::string& strPrevious, float fValue);
} // namespace BatchLevelStatistics
