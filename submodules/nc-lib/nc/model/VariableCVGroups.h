// Helpers of projection models on their X column terms: the default grouping
// of X columns for cross-validation over variables, and the count of the
// leading plain quantitative terms.
#pragma once

#include "nc/mat/IntegralVector.h"
#include "nc/util/MissingValue.h"

class ColumnTerms;
class NCVariables;

namespace VariableCVGroups
{
// One group per column term in rGroups. rNumGroups holds the requested number
// of groups on entry and the number used on return: at most the number of
// distinct model terms and iMaxGroups. All columns of one model term share a
// group; the groups run 1, 2, ..., G - 1, 0, 1, ... over the model terms in
// the order of their first column; with one group every column is in group 0.
void GetDefaultVarCVGroups(NCIntegralVector<int, NCMissing::kMisInt>& rGroups, int& rNumGroups,
                           const ColumnTerms& terms, const NCVariables* pVariables, int iMaxGroups);

// The number of leading one-variable terms that are not qualitative (a
// variable unknown to pVariables counts); qualitative terms are skipped, and
// the count stops at the first term with lags or more than one variable.
int NumberOfQuantitativeVars(const ColumnTerms& terms, const NCVariables* pVariables);
} // namespace VariableCVGroups
