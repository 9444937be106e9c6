// Helpers shared by the formula functions (not a public header).
#pragma once

#include <cstdint>
#include <limits>
#include <locale>
#include <string>
#include <utility>
#include <vector>

#include "utl/Exception.h"

#include "nc/genvar/GenVarPhaseInfo.h"
#include "nc/genvar/ParsSprintf.h"
#include "nc/genvar/VariableSource.h"
#include "nc/genvar/parstr.h"

namespace GenVarDetail
{
inline GenVarPhaseInfo* PhaseInfo(void* scanner)
{
    GenVarParseContext* p = GenVarContext(scanner);
    return p ? p->mpPhaseInfo : nullptr;
}

inline VariableSource* Source(void* scanner)
{
    GenVarParseContext* p = GenVarContext(scanner);
    return p ? p->mpSource : nullptr;
}

inline bool IsObsSelected(void* scanner, int row)
{
    const GenVarPhaseInfo* p = PhaseInfo(scanner);
    return !p || p->IsObsSelected(row);
}

inline int TargetRows(void* scanner)
{
    const VariableSource* p = Source(scanner);
    return p ? p->SizeTargetValues() : 0;
}

inline float& At(GenVarMatrix* m, int row, int column)
{
    return m->mppColumns[static_cast<std::size_t>(column)][row];
}

inline std::string& Name(GenVarMatrix* m, int column)
{
    return m->mpColumnNames[static_cast<std::size_t>(column)];
}

// A translated message rendered in the global locale.
inline std::string Text(const ExceptionMessage& message)
{
    return message.ToString(std::locale());
}

// The runs a column function works on: the phase segments (with bSelected
// only those whose phase is selected) of batch data, else rows 1..nRows.
// Pairs of first row and length. A segment reaching beyond rows 1..nRows is
// cut to them; pbOutside, when given, tells whether one was.
std::vector<std::pair<int, int>> Runs(void* scanner, int nRows, bool bSelected, bool* pbOutside = nullptr);

// Runs f(); an exception is reported through yyerror (its text) and false
// returned. A failed allocation is not reported but held: the evaluation
// ends with it (GenVarHoldException).
template <class F>
bool Reporting(void* scanner, F&& f)
{
    try {
        f();
        return true;
    } catch (const Exception& e) {
        try {
            yyerror(scanner, e.Why(std::locale()));
        } catch (...) {
        }
    } catch (const std::bad_alloc&) {
        GenVarHoldException(scanner);
    } catch (const std::exception& e) {
        yyerror(scanner, e.what());
    } catch (...) {
        yyerror(scanner, "Internal error in a formula function.");
    }
    return false;
}
// A number of a formula used as an int (a variable, component, phase, model
// or dataset number, a lag, a count). One that no int holds is refused with
// outOfRange, its {1} the number: its low 32 bits would be another number,
// and the formula would quietly read or compute something else.
inline int RequireInt(std::int64_t value, const ExceptionMessage& outOfRange)
{
    if (value < std::numeric_limits<int>::min() || value > std::numeric_limits<int>::max())
        throw Exception(ExceptionMessage(outOfRange) % std::to_string(value));
    return static_cast<int>(value);
}
inline void RequireInts(const IntegerSet& values, const ExceptionMessage& outOfRange)
{
    for (const std::int64_t value : values)
        RequireInt(value, outOfRange);
}
// RequireInt, reported: false after the report, out unchanged.
inline bool ToInt(void* scanner, std::int64_t value, const ExceptionMessage& outOfRange, int& out)
{
    return Reporting(scanner, [&] { out = RequireInt(value, outOfRange); });
}

// A new column of the target rows, every value the same; null after a report.
inline GenVarMatrix* ConstantColumn(void* scanner, const char* szName, float value)
{
    GenVarMatrix* m = nullptr;
    if (!Reporting(scanner, [&] {
            m = NewGenVarMatrix(TargetRows(scanner), 1);
            Name(m, 1) = szName;
            for (int r = 1; r <= m->miNumRows; ++r)
                At(m, r, 1) = value;
        })) {
        DeleteGenVarMatrix(m);
        return nullptr;
    }
    return m;
}
} // namespace GenVarDetail
