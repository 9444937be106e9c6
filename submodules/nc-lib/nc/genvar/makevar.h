// The entry points of the formula language: one formula evaluated against a
// variable source, and the identifiers proposed for its result columns.
#pragma once

#include <memory>
#include <string>

#include "nc/genvar/parstr.h"

class NCProjectBase;
class NCStringVector;
class VariableSource;

// Evaluates the formula. The result (owned by the caller, freed with
// DeleteGenVarMatrix) or null: after a formula error (reported to the
// calling thread's user-message sink unless bQuiet), and at once, without a
// report, when called from inside another evaluation on the same thread.
// Exceptions of the project or dataset layers propagate, and so do
// boost::bad_lexical_cast for an integer literal that no 64-bit integer
// holds and std::bad_alloc when memory runs out (after the parse has freed
// every value it held); the re-entry guard is restored on every path.
// Evaluations on different threads are independent.
// pError, when given, receives the evaluation's first error (reported or
// not; left as it was when there was none).
GenVarMatrix* GenerateVariable(const char* szFormula, VariableSource& source, bool bQuiet,
                               GenVarError* pError = nullptr);

// The formula as typed, ready to evaluate: leading and trailing white space
// removed (Exception "Variable expression is empty." when nothing is left),
// then the blanks a formula may carry around its operators, brackets and
// separators taken away by twelve replacements in a fixed order, each once
// from left to right over the text (so three blanks in a row become two).
std::string GenVarCleanExpression(const std::string& strExpression);

// Entries 1..A (A identifier series used by dataset iDataset) of the
// identifiers of the result's columns as new variables; entry 0 unused.
std::unique_ptr<std::unique_ptr<NCStringVector>[]> GenerateVariableNames(std::shared_ptr<const NCProjectBase> pProject,
                                                                         int iDataset, const GenVarMatrix* pMatrix);
