// One operand of a two- or three-operand formula function paired with
// another: the result's size, and the operand's name and value for any
// cell of it (a number or a one-column matrix repeats across the columns).
#pragma once

#include <memory>
#include <string>

#include "nc/genvar/parstr.h"

class GenVarAnyImpl
{
public:
    // Takes the first operand (freed also when the pairing throws Exception
    // "incorrect argument.", "Number of columns mismatch." or "Number of
    // rows mismatch."); only looks at the second.
    GenVarAnyImpl(GenVarAny* pFirst, const GenVarAny* pSecond);

    // The operand's name for a result column: a matrix's column name (its
    // only one, or that column's), a number as "%g" in the classic locale,
    // an integer by the lexical conversion under the global locale (digit
    // groups where that locale groups them).
    std::string GetName(int column) const;
    float GetValue(int row, int column) const
    {
        if (mpOperand->mpMatrix) {
            const GenVarMatrix* m = mpOperand->mpMatrix;
            return m->mppColumns[static_cast<std::size_t>(m->miNumColumns == 1 ? 1 : column)][row];
        }
        if (mpOperand->mpInteger)
            return static_cast<float>(*mpOperand->mpInteger);
        return *mpOperand->mpFloat;
    }
    const GenVarAny* Operand() const { return mpOperand.get(); }

    int miRows = 0;
    int miColumns = 0;

private:
    struct Deleter
    {
        void operator()(GenVarAny* p) const { DeleteGenAny(p); }
    };
    std::unique_ptr<GenVarAny, Deleter> mpOperand;
};
