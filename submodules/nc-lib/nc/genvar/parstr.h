// The values of the formula language and the function library its grammar
// calls while it evaluates a formula.
//
// 1. A GenVarMatrix is 1-based and column-major: entry 0 of the name and
//    column arrays, and entry 0 of every column, are unused. Every column
//    has its own array; -99 is the missing value.
// 2. Every function owns the matrices, sets and GenVarAny operands passed to
//    it: it returns one of them (changed in place) or a new matrix and frees
//    the rest, on success and on failure alike.
// 3. A function that fails reports why through yyerror and returns null or
//    0; no exception leaves these functions (the parser cannot unwind one).
//    An allocation that fails, and an integer literal that no 64-bit integer
//    holds, are not reported: the exception is held in the parse context
//    (GenVarHoldException), the parse stops and frees its stack, and
//    GenerateVariable throws it again to its caller.
// 4. Sizes that a formula sets (ranges, lag sets, bin counts) are refused
//    only where they cannot be formed: a range whose count overflows, a
//    result whose column count or column length no int holds, and a range or
//    result above 64 MiB that the memory the system can still give cannot
//    hold (asked before anything is allocated).
//
// The functions keep C linkage (the names the grammar calls) but are not
// exported from the shared library: only KR_ functions are.
#pragma once

#include <cstdint>
#include <exception>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "nc/util/MissingValue.h"

class VariableSource;
class GenVarPhaseInfo;

struct GenVarMatrix
{
    int miNumRows = 0;
    int miNumColumns = 0;
    // miNumColumns + 1 names; entry 0 unused.
    std::vector<std::string> mpColumnNames;
    // miNumColumns + 1 owned arrays of miNumRows + 1 floats; entry 0 null.
    std::vector<float*> mppColumns;
};

// Exactly one of the three is present; all owned.
struct GenVarAny
{
    GenVarMatrix* mpMatrix = nullptr;
    std::int64_t* mpInteger = nullptr;
    float* mpFloat = nullptr;
};

using IntegerSet = std::set<std::int64_t>;

// The scanner's extra data for one evaluation.
// The first error of one evaluation: the text yyerror was given (as the
// sink is told it), and where the scanner stood: the 1-based character
// position and the text of the last token it read (empty before the first
// token, or at the end of the formula).
struct GenVarError
{
    std::string mstrMessage;
    int miPosition = 0;
    std::string mstrToken;
};

struct GenVarParseContext
{
    const char* mpCursor = nullptr;
    const char* mpFormula = nullptr;
    GenVarMatrix* mpResult = nullptr;
    int miPosition = 0;
    int mbErrorReported = 0;
    VariableSource* mpSource = nullptr;
    GenVarPhaseInfo* mpPhaseInfo = nullptr;
    // The last token read: its offset in the formula and its length.
    int miTokenStart = 0;
    int miTokenLength = 0;
    // Filled by the first error, reported or not.
    GenVarError mFirstError;
    bool mbHasError = false;
    // The exception that ends the evaluation (see 3. above); once set no
    // further error is recorded or reported.
    std::exception_ptr mpHeldException;
};

// The parse context of a scanner handle.
GenVarParseContext* GenVarContext(void* scanner);

// Called inside a catch block: holds the exception being handled in the
// scanner's parse context (the first one stays), so that the evaluation
// ends with it.
void GenVarHoldException(void* scanner);

// Reports a formula error (see yyerror below) for the C++ callers.
void yyerror(void* scanner, const std::string& strText);

// The set's text: "7" for one element, else "[1, 2, 5]".
std::string GetIntegerSetString(const IntegerSet* pSet);

// Rand() and RandN() seed each column's generator from the system's random
// device. SeedRandomColumns(s) makes the following columns repeatable
// instead: the n-th column drawn after it is seeded with s + n (n from 0),
// until SeedRandomColumns(std::nullopt) goes back to the device.
void SeedRandomColumns(std::optional<std::uint32_t> seed);

// Whether bytes of work space exceed what the system can still give. Sizes
// below 64 MiB are left to the allocation itself, so that small results do
// not ask the system each time.
bool GenVarMoreThanTheSystemGives(long double bytes);

// Whether a result of rows x columns can be formed: both counts fit the
// matrix's int counts and, above 64 MiB, the memory the system can still
// give holds its values. Reports "The result would have too many values"
// with the reason otherwise.
bool GenVarCheckSize(void* scanner, std::int64_t rows, std::int64_t columns);

// NewGenVarMatrix without zeroing entries 1..rows of the columns, for a
// caller that writes every one of them (entry 0 is zero).
GenVarMatrix* NewGenVarMatrixToFill(int rows, int columns);

extern "C" {
// ---- values ------------------------------------------------------------------------------------
GenVarMatrix* NewGenVarMatrix(int rows, int columns);
void DeleteGenVarMatrix(GenVarMatrix* pMatrix);
GenVarAny* NewGenAnyM(GenVarMatrix* pMatrix);
GenVarAny* NewGenAnyI(int i);
GenVarAny* NewGenAnyD(float f);
void DeleteGenAny(GenVarAny* pAny);
void CopyColumns(GenVarMatrix* pMatrix, int copies);
void CopyRows(GenVarMatrix* pTarget, const GenVarMatrix* pSource, int first, int last);
float ConvertToFloat(const char* szText);
// An optional sign and decimal digits as a signed 64-bit value; a text that is
// no such number, or whose value needs more than 64 bits, throws
// boost::bad_lexical_cast (the scanner holds it: the evaluation throws it).
std::int64_t ConvertToInt64(const char* szText);
IntegerSet* CreateSet(int i);
// first..last; null after the report of an inverted range or of one whose
// count or memory cannot be formed.
IntegerSet* CreateSetRange(int first, int last, void* scanner);
void SetUnion(IntegerSet* pTarget, IntegerSet* pOther);
void DeleteGenVarSet(IntegerSet* pSet);
void yyerror(void* scanner, const char* szText);

// ---- scanner -----------------------------------------------------------------------------------
int yylex_init_extra(GenVarParseContext* pContext, void** pScanner);
int yylex_destroy(void* scanner);
void LexError(void* scanner);
int yywrap(void* scanner);

// ---- arithmetic and element-wise functions -----------------------------------------------------
void AddScalar(GenVarMatrix* m, float value);
void MultiplyScalar(GenVarMatrix* m, int bDivision, float factor);
int ExponentiateScalar(GenVarMatrix* m, float power);
int ScalarDivide(GenVarMatrix* m, float value);
int ExpScalarMatrix(GenVarMatrix* m, float base);
int AddMatrix(GenVarMatrix* first, GenVarMatrix* second, void* scanner);
int SubtractMatrix(GenVarMatrix* first, GenVarMatrix* second, void* scanner);
int MultiplyMatrix(GenVarMatrix* first, GenVarMatrix* second, void* scanner);
int DivideMatrix(GenVarMatrix* first, GenVarMatrix* second, void* scanner);
int ExponentiateMatrix(GenVarMatrix* first, GenVarMatrix* second, void* scanner);
int Log10(GenVarMatrix* m, void* scanner);
int Ln(GenVarMatrix* m, void* scanner);
int Abs(GenVarMatrix* m, void* scanner);
int Sqrt(GenVarMatrix* m, void* scanner);
int Exp(GenVarMatrix* m, void* scanner);
void AddBraces(GenVarMatrix* m);
GenVarMatrix* OneMatrix(void* scanner, float value);
GenVarMatrix* ConcatMatrix(GenVarMatrix* first, GenVarMatrix* second, void* scanner);
int Exponentiate(float* pDestination, float base, float power);
float FMod(float a, float b);

// ---- statistics, column functions, running numbers, phases ------------------------------------
GenVarMatrix* GetAvg(GenVarMatrix* m, void* scanner);
GenVarMatrix* GetSum(GenVarMatrix* m, void* scanner);
GenVarMatrix* GetMin(GenVarMatrix* m, void* scanner);
GenVarMatrix* GetMax(GenVarMatrix* m, void* scanner);
GenVarMatrix* GetMedian(GenVarMatrix* m, void* scanner);
GenVarMatrix* GetStdDev(GenVarMatrix* m, void* scanner);
float GetColumnAvg(GenVarMatrix* m, void* scanner);
int CumSum(GenVarMatrix* m, void* scanner);
int Diff2(GenVarMatrix* m, void* scanner);
int Distance(GenVarMatrix* rates, GenVarMatrix* times, void* scanner);
GenVarMatrix* IndexMatrix(void* scanner, float start);
GenVarMatrix* IndexByBatchMatrix(void* scanner, float start);
GenVarMatrix* IndexByPhaseMatrix(void* scanner, float start);
GenVarMatrix* SelectPhase(GenVarMatrix* m, IntegerSet* phases, void* scanner);
GenVarMatrix* SelectPhase2(GenVarMatrix* m, IntegerSet* phases, void* scanner, float fill);
void SelectAllPhases(void* scanner);

// ---- variable references -----------------------------------------------------------------------
GenVarMatrix* GetVariableMatrix(IntegerSet* numbers, int dataset, void* scanner);
GenVarMatrix* GetVariableIDMatrix(std::int64_t id, int dataset, void* scanner);
GenVarMatrix* GetVariableIDsMatrix(const std::vector<unsigned int>* ids, int dataset, void* scanner);

// ---- logic, comparisons, remainder, IF ---------------------------------------------------------
GenVarMatrix* Or(void* a, void* b, void* scanner);
GenVarMatrix* And(void* a, void* b, void* scanner);
GenVarMatrix* Xor(void* a, void* b, void* scanner);
GenVarMatrix* Less(void* a, void* b, void* scanner);
GenVarMatrix* Greater(void* a, void* b, void* scanner);
GenVarMatrix* Equal(void* a, void* b, void* scanner);
GenVarMatrix* LessEqual(void* a, void* b, void* scanner);
GenVarMatrix* GreaterEqual(void* a, void* b, void* scanner);
GenVarMatrix* NotEqual(void* a, void* b, void* scanner);
GenVarMatrix* Modulo(void* a, void* b, void* scanner);
GenVarMatrix* If(void* condition, void* thenValue, void* elseValue, void* scanner);

// ---- bins, rounding, missing and random values -------------------------------------------------
GenVarMatrix* OneBin(GenVarMatrix* x, int bin, int count, void* scanner);
GenVarMatrix* Bins(GenVarMatrix* x, int count, void* scanner);
GenVarMatrix* Round(GenVarMatrix* x, void* scanner);
GenVarMatrix* IsNA(GenVarMatrix* x, void* scanner);
GenVarMatrix* GetNan(void* scanner);
GenVarMatrix* Rando(void* scanner);
GenVarMatrix* RandoN(void* scanner);

// ---- time series -------------------------------------------------------------------------------
// Lag and Delta take their lags and distances with all 64 bits and refuse
// one that no int holds, naming it ("The lag {1} is out of range; ...").
int LagMatrix(GenVarMatrix* m, IntegerSet* lags, void* scanner);
int Delta(GenVarMatrix* m, IntegerSet* distances, int bDiff1, void* scanner);
int Shift(GenVarMatrix* m, void* scanner);
int Normalize(GenVarMatrix* m, void* scanner);
int GetEWMA(GenVarMatrix* m, int subgroupSize, void* scanner, int bPredictive, float lambda);

// ---- model vectors -----------------------------------------------------------------------------
// kind: the vector's keyword as the grammar reads it ("T", "DModX" ...);
// component -1 for the vectors without one; items: components or variables.
// Dispatches to the functions below.
GenVarMatrix* GetModelVector(int model, const char* szKind, int component, IntegerSet* items, void* scanner);
GenVarMatrix* GetModelRangeVector(int model, const char* szKind, int first, int last, void* scanner);

// Per variable of the target (numbers are positions in the target dataset).
GenVarMatrix* GetVarSC(int model, IntegerSet* variables, void* scanner);
GenVarMatrix* GetVarST(int model, IntegerSet* variables, void* scanner);
GenVarMatrix* GetSErrLPS(int model, IntegerSet* variables, void* scanner);
GenVarMatrix* GetSErrUPS(int model, IntegerSet* variables, void* scanner);
GenVarMatrix* GetVarPredPS(int model, IntegerSet* variables, void* scanner);
GenVarMatrix* GetVarPredPSSc(int model, IntegerSet* variables, void* scanner);
// Per component.
GenVarMatrix* GetDModX(int model, IntegerSet* components, void* scanner);
GenVarMatrix* GetDModY(int model, IntegerSet* components, void* scanner);
GenVarMatrix* GetOLevX(int model, IntegerSet* components, void* scanner);
GenVarMatrix* GetOLevY(int model, IntegerSet* components, void* scanner);
GenVarMatrix* GetPModX(int model, IntegerSet* components, void* scanner);
GenVarMatrix* GetPModY(int model, IntegerSet* components, void* scanner);
GenVarMatrix* GetS2OX(int model, IntegerSet* components, void* scanner);
GenVarMatrix* GetS2OY(int model, IntegerSet* components, void* scanner);
GenVarMatrix* GetSSOX(int model, IntegerSet* components, void* scanner);
GenVarMatrix* GetSSOY(int model, IntegerSet* components, void* scanner);
GenVarMatrix* GetT(int model, IntegerSet* components, void* scanner);
GenVarMatrix* GetTSquare(int model, IntegerSet* components, void* scanner);
GenVarMatrix* GetU(int model, IntegerSet* components, void* scanner);
GenVarMatrix* GetTPS(int model, IntegerSet* components, void* scanner);
GenVarMatrix* GetTSquarePS(int model, IntegerSet* components, void* scanner);
GenVarMatrix* GetTo(int model, IntegerSet* components, void* scanner);
GenVarMatrix* GetUo(int model, IntegerSet* components, void* scanner);
GenVarMatrix* GetToPS(int model, IntegerSet* components, void* scanner);
GenVarMatrix* GetTS2Range(int model, int first, int last, void* scanner);
GenVarMatrix* GetTS2RangePS(int model, int first, int last, void* scanner);
// Per variable and component.
GenVarMatrix* GetSerrL(int model, int component, IntegerSet* variables, void* scanner);
GenVarMatrix* GetSerrU(int model, int component, IntegerSet* variables, void* scanner);
GenVarMatrix* GetVarPred(int model, int component, IntegerSet* variables, void* scanner);
GenVarMatrix* GetVarPredSc(int model, int component, IntegerSet* variables, void* scanner);
GenVarMatrix* GetVarRes(int model, int component, IntegerSet* variables, void* scanner);
GenVarMatrix* GetVarResSc(int model, int component, IntegerSet* variables, void* scanner);
GenVarMatrix* GetVarResSt(int model, int component, IntegerSet* variables, void* scanner);
GenVarMatrix* GetVarResPS(int model, int component, IntegerSet* variables, void* scanner);
GenVarMatrix* GetVarResPSSc(int model, int component, IntegerSet* variables, void* scanner);
GenVarMatrix* GetVarResPSSt(int model, int component, IntegerSet* variables, void* scanner);
// One statistic of the prediction set.
GenVarMatrix* GetDModXPS(int model, void* scanner);
GenVarMatrix* GetDModYPS(int model, void* scanner);
GenVarMatrix* GetPModXPS(int model, void* scanner);
GenVarMatrix* GetPModYPS(int model, void* scanner);
// The Y block of a PLS-type model by Y number.
GenVarMatrix* GetYVar(int model, IntegerSet* numbers, void* scanner);
GenVarMatrix* GetYVarPred(int model, IntegerSet* numbers, void* scanner);
GenVarMatrix* GetYVarPredPS(int model, IntegerSet* numbers, void* scanner);
}

// CreateSetRange over the whole 64-bit range (the grammar's ranges: every
// number of a set is kept whole, and the functions refuse one that does not
// fit them); null after a report, or with the allocation failure held.
IntegerSet* CreateSetRange64(std::int64_t first, std::int64_t last, void* scanner);

// Kernels of the column functions (C++ only).
void CalculateDelta(float* pFirst, int n, int lag);
void ShiftHelper(GenVarMatrix* m, int first, int last, int column, void* scanner);
void NormalizeHelper(GenVarMatrix* m, int first, int last, int column, void* scanner);
std::string GetSumEtcVarName(const char* szFunction, const GenVarMatrix* m);
int Comp(float a, float b);
