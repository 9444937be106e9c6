// Helpers shared by the identifier and table sources: bounded printf-style
// rendering of numbers, the check of a caller's float format and the batch
// runs among observation columns.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "nc/mat/IntegralVector.h"

class ColumnIDs;
class ColumnTerm;
class NCObservations;
class NCVariables;

namespace ColumnIDsDetail
{
// snprintf of one double / one int with the format; any length.
std::string PrintFloat(const char* szFormat, double d);
std::string PrintInt(const char* szFormat, int i);

// |a - b| <= t * 2^e, e the binary exponent (frexp) of the one of larger
// magnitude.
bool NearlyEqual(double a, double b, double t);

// The term of one variable: no lags, no qualitative settings.
std::unique_ptr<ColumnTerm> SimpleTerm(unsigned int uVariable);
// The variable of a term with exactly one mother variable, else 0 with false.
bool SingleMother(const ColumnTerm& term, unsigned int& ruVariable);

// The display name of a term; an empty text when the variables no longer
// hold one of its mothers.
std::string TermName(const ColumnTerm& term, const NCVariables& variables, int iAlias,
                     const std::vector<int>& usedAliases);

// Whether the text is a float format that printf can apply to one double:
// any literal text ("%%" included) and exactly one conversion of the kinds
// e, E, f, F, g, G, a or A, with flags, a width and a precision of at most
// two digits each and no length modifier, '*' or positional argument.
bool IsSafeFloatFormat(const char* szFormat);

// The batches among observation columns: the first position of each batch
// (each batch is one contiguous run) and the batch series among the
// columns' aliases (below 1, with no beginnings, when they have none).
struct BatchRuns
{
    std::unique_ptr<NCIntVector> pBeginnings;
    int iAlias = -1;
};
BatchRuns GetBatchRuns(const NCObservations& observations, const ColumnIDs& obs);
// The same with the observations of the columns' project (none without one).
BatchRuns GetBatchRuns(const ColumnIDs& obs);
} // namespace ColumnIDsDetail
