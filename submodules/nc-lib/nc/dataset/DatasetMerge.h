// Small rules of the dataset merge: float comparison with a relative
// tolerance, whether two datasets share batches, the value a result cell
// takes from its matched source rows, and the recoding of a value from one
// variable's coding to another's.
#pragma once

#include <vector>

#include "nc/dataset/DataMergerOptions.h"

class NCDataSet;
class VariableInfo;
class DatasetProjectServices;

// 1, -1 or 0 for a > b, a < b, or a equal to b within epsilon scaled to the
// binary exponent of the operand of larger magnitude.
int floatcmp(double a, double b, double epsilon);

// True when the project is a batch project and a batch name of the second
// dataset is among the first dataset's batch names.
bool HasCommonBatches(const NCDataSet& first, const NCDataSet& second);

namespace DatasetMerge
{
// The tolerance the merge uses with floatcmp: 2^-23.
inline constexpr double kEpsilon = 1.1920928955078125e-7;

// The merged value of one cell: a1 and a2 are the source values at the
// match's rows (-99 where a row is absent). Qualitative values take the
// nearer neighbour; numeric values are interpolated linearly to distance 0
// in single precision and never extrapolated. bCheckSecondDistance: an
// unusable second distance also gives -99 (side by side).
float MergedValue(const DataMergerOptions::MatchResult& match, float a1, float a2, bool bQualitative,
                  bool bCheckSecondDistance);

// The ascending union of two lists of identifier-series numbers.
std::vector<int> SortedUnion(std::vector<int> a, std::vector<int> b);

// x recoded from the source variable's coding to the target's; a qualitative
// text the target lacks is added to the project's variable as a new setting.
float RecodeValue(float x, const VariableInfo* pFrom, const VariableInfo* pTo, DatasetProjectServices& project);
} // namespace DatasetMerge
