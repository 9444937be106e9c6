// Formula arithmetic: numbers with matrices, matrices with matrices, the
// element-wise functions under the range rule, constant columns and joins.
#include <cfloat>
#include <cmath>
#include <tuple>

#include "nc/genvar/GenVarDetail.h"

using NCMissing::kMis;

using namespace GenVarDetail;

namespace
{
// Stores d as float when it is finite, within the float range and either
// zero or a normal double; -99 otherwise.
float RangeRule(double d)
{
    // The test runs on the double, before the cast, so no infinity reaches a column: exp(89),
    // about 4.5e38, lies above the largest float and becomes -99, while exp(88), about 1.7e38, is
    // kept.
    if (std::isnan(d) || std::isinf(d) || std::fabs(d) > 3.4028234663852886e38)
        return kMis;
    // Subnormal results such as exp(-740) count as missing, but an exact 0 is kept. A normal
    // double too small for a float also passes and becomes 0 in the cast, as exp(-200) does.
    if (d != 0.0 && std::fabs(d) < 2.2250738585072014e-308)
        return kMis;
    return static_cast<float>(d);
}

// Returns the value that Exponentiate writes through its pointer, so that the power can be handed
// to ForPresent and Combine as a plain function. The status is dropped because Exponentiate
// returns 1 whatever the outcome.
float Power(float base, float power)
{
    float y = 0;
    Exponentiate(&y, base, power);
    return y;
}

// Changes the matrix in place, with rows and columns counted from 1. Missing cells are skipped and
// so stay missing; f can make a present cell missing by returning kMis.
template <class F>
void ForPresent(GenVarMatrix* m, F&& f)
{
    for (int k = 1; k <= m->miNumColumns; ++k)
        for (int r = 1; r <= m->miNumRows; ++r)
            if (float& x = At(m, r, k); x != kMis)
                x = f(x);
}

// Like ForPresent, but a row outside the scanner's selection keeps its old value. The selection is
// asked about present cells only, because the missing test comes first.
template <class F>
void ForSelectedPresent(GenVarMatrix* m, void* scanner, F&& f)
{
    for (int k = 1; k <= m->miNumColumns; ++k)
        for (int r = 1; r <= m->miNumRows; ++r)
            if (float& x = At(m, r, k); x != kMis && IsObsSelected(scanner, r))
                x = f(x);
}

// The name is both source and destination. This works because make_tuple holds a copy of the
// string while ParsSprintf overwrites the original.
void Rename(GenVarMatrix* m, const char* szFormat)
{
    for (int k = 1; k <= m->miNumColumns; ++k)
        ParsSprintf(Name(m, k), szFormat, std::make_tuple(Name(m, k)));
}

// The checks and the element loop of the matrix-with-matrix operators.
template <class F>
int Combine(GenVarMatrix* first, GenVarMatrix* second, void* scanner, const char* szRows, const char* szColumns,
            bool bAnyWidth, const char* szName, F&& f)
{
    // The early returns below leave the lambda normally, without an exception, so the outcome is
    // carried by this flag and not by what Reporting returns.
    int ok = 0;
    Reporting(scanner, [&] {
        if (first->miNumRows != second->miNumRows) {
            yyerror(scanner, Text(ExceptionMessage(szRows)));
            return;
        }
        const bool bOneColumn = second->miNumColumns == 1;
        // With three columns in first, a second of one column is used for all three. A second of
        // three is paired column by column, but only if bAnyWidth is set; a width of two is
        // refused.
        if (!bOneColumn && !(bAnyWidth && second->miNumColumns == first->miNumColumns)) {
            yyerror(scanner, Text(ExceptionMessage(szColumns)));
            return;
        }
        for (int k = 1; k <= first->miNumColumns; ++k) {
            const int k2 = bOneColumn ? 1 : k;
            ParsSprintf(Name(first, k), szName, std::make_tuple(Name(first, k), Name(second, k2)));
            for (int r = 1; r <= first->miNumRows; ++r) {
                float& x = At(first, r, k);
                const float y = At(second, r, k2);
                // first doubles as the result, so x is overwritten cell by cell. A missing value
                // on either side wins before f is called, which keeps -99 out of the arithmetic.
                x = (x == kMis || y == kMis) ? kMis : f(x, y);
            }
        }
        ok = 1;
    });
    // second is used up on success and on failure. first survives only on success, so a caller
    // that gets 0 must not touch either matrix again.
    DeleteGenVarMatrix(second);
    if (!ok)
        DeleteGenVarMatrix(first);
    return ok;
}
} // namespace

int Exponentiate(float* pDestination, float base, float power)
{
    // The power is taken in double and narrowed before the test, so results beyond the float range
    // are caught too. (-8)^0.5 gives NaN and 0^-1 gives infinity; both are stored as missing.
    const float f = static_cast<float>(std::pow(static_cast<double>(base), static_cast<double>(power)));
    *pDestination = (std::isnan(f) || std::isinf(f)) ? kMis : f;
    return 1;
}

float FMod(float a, float b)
{
    // A zero divisor gives missing instead of the NaN of std::fmod. Otherwise the result takes the
    // sign of a: FMod(-7, 3) is -1.
    if (b == kMis || b == 0.0f || a == kMis)
        return kMis;
    return std::fmod(a, b);
}

int Comp(float a, float b)
{
    // The missing code is compared here like an ordinary number, so callers have to sort out
    // missing operands first.
    return a < b ? -1 : (a > b ? 1 : 0);
}

void AddScalar(GenVarMatrix* m, float value)
{
    ForPresent(m, [value](float x) { return x + value; });
    // A negative value brings its own sign into the text: adding 2 to x gives "x+2", adding -2
    // gives "x-2".
    for (int k = 1; k <= m->miNumColumns; ++k)
        ParsSprintf(Name(m, k), value >= 0 ? "%s+%g" : "%s%g", std::make_tuple(Name(m, k), value));
}

// For a division the factor is already the reciprocal, and bDivision affects the name alone: x/4
// comes in as 0.25, the cells are multiplied by it, and the name shows 1/0.25 = 4.
void MultiplyScalar(GenVarMatrix* m, int bDivision, float factor)
{
    ForPresent(m, [factor](float x) { return x * factor; });
    for (int k = 1; k <= m->miNumColumns; ++k) {
        if (factor == -1.0f)
            ParsSprintf(Name(m, k), "-%s", std::make_tuple(Name(m, k)));
        else if (bDivision)
            ParsSprintf(Name(m, k), "%s/%g", std::make_tuple(Name(m, k), 1.0f / factor));
        else
            ParsSprintf(Name(m, k), "%s*%g", std::make_tuple(Name(m, k), factor));
    }
}

int ExponentiateScalar(GenVarMatrix* m, float power)
{
    ForPresent(m, [power](float x) { return Power(x, power); });
    for (int k = 1; k <= m->miNumColumns; ++k)
        ParsSprintf(Name(m, k), "%s^%g", std::make_tuple(Name(m, k), power));
    return 1;
}

// The cells are the divisors here, so a cell of 0 becomes missing instead of infinite.
int ScalarDivide(GenVarMatrix* m, float value)
{
    ForPresent(m, [value](float x) { return x == 0.0f ? kMis : value / x; });
    for (int k = 1; k <= m->miNumColumns; ++k)
        ParsSprintf(Name(m, k), "%g/%s", std::make_tuple(value, Name(m, k)));
    return 1;
}

// Mirror image of ExponentiateScalar: the scalar is the base and the cell the exponent, so base 2
// turns a cell of 3 into 8.
int ExpScalarMatrix(GenVarMatrix* m, float base)
{
    ForPresent(m, [base](float x) { return Power(base, x); });
    for (int k = 1; k <= m->miNumColumns; ++k)
        ParsSprintf(Name(m, k), "%g^%s", std::make_tuple(base, Name(m, k)));
    return 1;
}

int AddMatrix(GenVarMatrix* first, GenVarMatrix* second, void* scanner)
{
    return Combine(first, second, scanner, "The arguments to a '+' operator must have the same number of rows.",
                   "The arguments to a '+' operator must either have\nthe same number of columns or the second "
                   "argument\nmust have one column.",
                   true, "%s+%s", [](float x, float y) { return x + y; });
}

int SubtractMatrix(GenVarMatrix* first, GenVarMatrix* second, void* scanner)
{
    return Combine(first, second, scanner, "The arguments to a '-' operator must have the same number of observations.",
                   "The arguments to a '-' operator must either have\nthe same number of columns or the second "
                   "argument\nmust have one column.",
                   true, "%s-%s", [](float x, float y) { return x - y; });
}

int MultiplyMatrix(GenVarMatrix* first, GenVarMatrix* second, void* scanner)
{
    // Passing false for bAnyWidth makes a one-column second operand compulsory, even when both
    // matrices have the same width. Division and power follow the same rule, addition and
    // subtraction do not.
    return Combine(first, second, scanner, "Different number of observations.",
                   "The second operand to a '*' operator can not be a matrix.", false, "%s*%s",
                   [](float x, float y) { return x * y; });
}

int DivideMatrix(GenVarMatrix* first, GenVarMatrix* second, void* scanner)
{
    return Combine(first, second, scanner, "Different number of observations.",
                   "The second argument to a '/' operator can not be a matrix.", false, "%s/%s",
                   [](float x, float y) { return y == 0.0f ? kMis : x / y; });
}

int ExponentiateMatrix(GenVarMatrix* first, GenVarMatrix* second, void* scanner)
{
    return Combine(first, second, scanner, "Different number of observations.",
                   "The second argument to a '^' operator can not be a matrix.", false, "%s^%s", Power);
}

int Log10(GenVarMatrix* m, void* scanner)
{
    Rename(m, "Log10(%s)");
    // Zero and negative values become missing before the logarithm is taken; 1000 becomes 3.
    ForSelectedPresent(m, scanner, [](float x) { return x <= 0 ? kMis : RangeRule(std::log10(double{x})); });
    return 1;
}

int Ln(GenVarMatrix* m, void* scanner)
{
    Rename(m, "Ln(%s)");
    ForSelectedPresent(m, scanner, [](float x) { return x <= 0 ? kMis : RangeRule(std::log(double{x})); });
    return 1;
}

int Abs(GenVarMatrix* m, void* scanner)
{
    Rename(m, "Abs(%s)");
    ForSelectedPresent(m, scanner, [](float x) { return std::fabs(x); });
    return 1;
}

int Sqrt(GenVarMatrix* m, void* scanner)
{
    Rename(m, "Sqrt(%s)");
    // Zero is allowed, unlike in the logarithms; only negative values become missing.
    ForSelectedPresent(m, scanner, [](float x) { return x < 0 ? kMis : std::sqrt(x); });
    return 1;
}

int Exp(GenVarMatrix* m, void* scanner)
{
    Rename(m, "Exp(%s)");
    ForSelectedPresent(m, scanner, [](float x) { return RangeRule(std::exp(double{x})); });
    return 1;
}

// Touches the names alone. It keeps grouping readable when names are joined later: "a+b" becomes
// "(a+b)", and multiplying by 2 then gives "(a+b)*2".
void AddBraces(GenVarMatrix* m)
{
    Rename(m, "(%s)");
}

GenVarMatrix* OneMatrix(void* scanner, float value)
{
    return ConstantColumn(scanner, "Ones()", value);
}

GenVarMatrix* ConcatMatrix(GenVarMatrix* first, GenVarMatrix* second, void* scanner)
{
    bool ok = false;
    Reporting(scanner, [&] {
        if (first->miNumRows != second->miNumRows) {
            yyerror(scanner,
                    Text(ExceptionMessage("The arguments to a '&' operator must have the same number of rows.")));
            return;
        }
        // The sum is formed in 64 bits so that it cannot overflow int before the size is checked.
        if (!GenVarCheckSize(scanner, first->miNumRows,
                             static_cast<std::int64_t>(first->miNumColumns) + second->miNumColumns))
            return;
        // Both vectors get their room up front, so the push_backs below neither reallocate nor
        // throw halfway through the move of a column.
        first->mpColumnNames.reserve(first->mpColumnNames.size() + static_cast<std::size_t>(second->miNumColumns));
        first->mppColumns.reserve(first->mppColumns.size() + static_cast<std::size_t>(second->miNumColumns));
        for (int k = 1; k <= second->miNumColumns; ++k) {
            first->mpColumnNames.push_back(std::move(Name(second, k)));
            first->mppColumns.push_back(second->mppColumns[static_cast<std::size_t>(k)]);
            // The column array now belongs to first. Without this null, deleting second below
            // would free memory that first still uses.
            second->mppColumns[static_cast<std::size_t>(k)] = nullptr;
        }
        first->miNumColumns += second->miNumColumns;
        ok = true;
    });
    DeleteGenVarMatrix(second);
    if (!ok) {
        DeleteGenVarMatrix(first);
        return nullptr;
    }
    return first;
}
