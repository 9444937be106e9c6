// Operand pairing and the element-wise logic, comparison, remainder and IF
// functions of the formula language.
#include <algorithm>
#include <tuple>

#include <boost/lexical_cast.hpp>

#include "nc/genvar/GenVarAnyImpl.h"
#include "nc/genvar/GenVarDetail.h"

using NCMissing::kMis;

using namespace GenVarDetail;

// Pairs the first operand with the second to find the size of the result. Only the first is held
// as the operand; the second is consulted for its shape. At least one of them must be a matrix,
// since a scalar has no number of rows.
GenVarAnyImpl::GenVarAnyImpl(GenVarAny* pFirst, const GenVarAny* pSecond) : mpOperand(pFirst)
{
    const GenVarMatrix* a = pFirst ? pFirst->mpMatrix : nullptr;
    const GenVarMatrix* b = pSecond ? pSecond->mpMatrix : nullptr;
    if (a) {
        miRows = a->miNumRows;
        miColumns = a->miNumColumns;
        if (!b)
            return;
    } else {
        if (!b)
            throw Exception(ExceptionMessage("incorrect argument."));
        miRows = b->miNumRows;
        miColumns = b->miNumColumns;
        return;
    }
    // Widths may differ if one of them is 1: 3 with 1 passes and gives 3 columns, 3 with 2 is
    // refused.
    if (a->miNumColumns > 1 && b->miNumColumns > 1 && a->miNumColumns != b->miNumColumns)
        throw Exception(ExceptionMessage("Number of columns mismatch."));
    if (a->miNumRows != b->miNumRows)
        throw Exception(ExceptionMessage("Number of rows mismatch."));
    miColumns = std::max(a->miNumColumns, b->miNumColumns);
}

std::string GenVarAnyImpl::GetName(int column) const
{
    // A one-column matrix gives its single name for every result column, which matches the way a
    // single column is spread over a wider partner.
    if (const GenVarMatrix* m = mpOperand->mpMatrix)
        return m->mpColumnNames[static_cast<std::size_t>(m->miNumColumns == 1 ? 1 : column)];
    std::string s;
    if (mpOperand->mpInteger)
        // The lexical conversion follows the global locale: one that groups
        // digits writes its group separator ("1,000").
        return boost::lexical_cast<std::string>(*mpOperand->mpInteger);
    // Reached when the operand is neither a matrix nor an integer, so the float must be set.
    ParsSprintf(s, "%g", std::make_tuple(*mpOperand->mpFloat));
    return s;
}

namespace
{
bool IsTrue(float x)
{
    // Missing counts as false. Any other value except 0 is true, negative ones included.
    return x != 0.0f && x != kMis;
}

// The two-operand family: pairs a with b and b with a, builds the result
// cell by cell; every operand is freed on every path.
template <class F>
GenVarMatrix* Binary(void* pa, void* pb, void* scanner, const char* szFormat, F&& cell)
{
    auto* a = static_cast<GenVarAny*>(pa);
    auto* b = static_cast<GenVarAny*>(pb);
    GenVarMatrix* result = nullptr;
    std::unique_ptr<GenVarAnyImpl> A;
    std::unique_ptr<GenVarAnyImpl> B;
    const bool ok = Reporting(scanner, [&] {
        // The pointer is moved to a local and cleared before the pairing takes it over, so that
        // the clean-up at the end does not free the same operand twice if the constructor throws.
        GenVarAny* first = a;
        a = nullptr;
        A = std::make_unique<GenVarAnyImpl>(first, b);
        GenVarAny* second = b;
        b = nullptr;
        // a is already cleared, so the first operand is reached through its pairing. The size
        // rules are symmetric, and both pairings therefore arrive at the same rows and columns.
        B = std::make_unique<GenVarAnyImpl>(second, A->Operand());
        result = NewGenVarMatrix(A->miRows, A->miColumns);
        for (int k = 1; k <= A->miColumns; ++k) {
            ParsSprintf(Name(result, k), szFormat, std::make_tuple(A->GetName(k), B->GetName(k)));
            for (int r = 1; r <= A->miRows; ++r)
                At(result, r, k) = cell(A->GetValue(r, k), B->GetValue(r, k));
        }
    });
    // Operands not yet handed to a pairing (make_unique may throw before).
    DeleteGenAny(a);
    DeleteGenAny(b);
    if (!ok) {
        // The result may exist half filled if a name or a cell threw, so it is freed before null
        // is returned.
        DeleteGenVarMatrix(result);
        return nullptr;
    }
    return result;
}

// cmp receives the -1, 0 or 1 of Comp and decides which outcomes count as true. A missing operand
// gives 0 before that, so missing == missing is 0 as well.
template <class Cmp>
GenVarMatrix* Compare(void* a, void* b, void* scanner, const char* szFormat, Cmp&& cmp)
{
    return Binary(a, b, scanner, szFormat, [&cmp](float x, float y) {
        if (x == kMis || y == kMis)
            return 0.0f;
        return cmp(Comp(x, y)) ? 1.0f : 0.0f;
    });
}
} // namespace

GenVarMatrix* Or(void* a, void* b, void* scanner)
{
    // The result is 1 or 0 even with missing operands: missing OR 1 is 1, missing OR 0 is 0.
    return Binary(a, b, scanner, "%s OR %s", [](float x, float y) { return IsTrue(x) || IsTrue(y) ? 1.0f : 0.0f; });
}

GenVarMatrix* And(void* a, void* b, void* scanner)
{
    return Binary(a, b, scanner, "%s AND %s", [](float x, float y) { return IsTrue(x) && IsTrue(y) ? 1.0f : 0.0f; });
}

GenVarMatrix* Xor(void* a, void* b, void* scanner)
{
    // Compares truth and not value, so 2 XOR 3 is 0 because both are true.
    return Binary(a, b, scanner, "%s XOR %s", [](float x, float y) { return IsTrue(x) != IsTrue(y) ? 1.0f : 0.0f; });
}

GenVarMatrix* Less(void* a, void* b, void* scanner)
{
    return Compare(a, b, scanner, "%s < %s", [](int c) { return c < 0; });
}

GenVarMatrix* Greater(void* a, void* b, void* scanner)
{
    return Compare(a, b, scanner, "%s > %s", [](int c) { return c > 0; });
}

GenVarMatrix* Equal(void* a, void* b, void* scanner)
{
    return Compare(a, b, scanner, "%s == %s", [](int c) { return c == 0; });
}

GenVarMatrix* LessEqual(void* a, void* b, void* scanner)
{
    return Compare(a, b, scanner, "%s <= %s", [](int c) { return c <= 0; });
}

GenVarMatrix* GreaterEqual(void* a, void* b, void* scanner)
{
    return Compare(a, b, scanner, "%s >= %s", [](int c) { return c >= 0; });
}

// Does not go through Compare, which would answer 0 for a missing operand. Here missing gives 1,
// so the result stays the opposite of Equal.
GenVarMatrix* NotEqual(void* a, void* b, void* scanner)
{
    return Binary(a, b, scanner, "%s != %s", [](float x, float y) {
        if (x == kMis || y == kMis)
            return 1.0f;
        return Comp(x, y) != 0 ? 1.0f : 0.0f;
    });
}

GenVarMatrix* Modulo(void* a, void* b, void* scanner)
{
    // The doubled percent sign puts a single one in the name. Missing operands stay missing
    // through FMod, in contrast to the comparisons.
    return Binary(a, b, scanner, "%s %% %s", [](float x, float y) { return FMod(x, y); });
}

GenVarMatrix* If(void* pc, void* pt, void* pe, void* scanner)
{
    auto* c = static_cast<GenVarAny*>(pc);
    auto* t = static_cast<GenVarAny*>(pt);
    auto* e = static_cast<GenVarAny*>(pe);
    GenVarMatrix* result = nullptr;
    std::unique_ptr<GenVarAnyImpl> C;
    std::unique_ptr<GenVarAnyImpl> T;
    std::unique_ptr<GenVarAnyImpl> E;
    const bool ok = Reporting(scanner, [&] {
        // Noted before c is handed over, because the later pairings depend on it after the pointer
        // has been cleared.
        const bool bCondMatrix = c && c->mpMatrix;
        GenVarAny* x = c;
        c = nullptr;
        // The condition takes its size from the then-operand if that is a matrix, otherwise from
        // the else-operand. A scalar condition can thus be combined with matrix branches.
        C = std::make_unique<GenVarAnyImpl>(x, (t && t->mpMatrix) ? t : e);
        x = t;
        t = nullptr;
        T = std::make_unique<GenVarAnyImpl>(x, bCondMatrix ? C->Operand() : e);
        x = e;
        e = nullptr;
        E = std::make_unique<GenVarAnyImpl>(x, bCondMatrix ? C->Operand() : T->Operand());
        const GenVarMatrix* pElse = E->Operand()->mpMatrix;
        // The pairings compare two operands at a time and can miss a mismatch between the
        // branches. With a condition of 1 column, a then of 3 and an else of 2, both pairs pass,
        // but the loop would ask the else-matrix for a third column.
        if (pElse && pElse->miNumColumns > 1 && pElse->miNumColumns < C->miColumns)
            throw Exception(ExceptionMessage("Number of columns mismatch."));
        // A then-matrix narrower than the result is read the same way.
        const GenVarMatrix* pThen = T->Operand()->mpMatrix;
        if (pThen && pThen->miNumColumns > 1 && pThen->miNumColumns < C->miColumns)
            throw Exception(ExceptionMessage("Number of columns mismatch."));
        result = NewGenVarMatrix(C->miRows, C->miColumns);
        for (int k = 1; k <= C->miColumns; ++k) {
            ParsSprintf(Name(result, k), "IF(%s, %s, %s)",
                        std::make_tuple(C->GetName(k), T->GetName(k), E->GetName(k)));
            for (int r = 1; r <= C->miRows; ++r) {
                const float cv = C->GetValue(r, k);
                // A missing condition chooses the else value, as 0 does. Only the chosen branch is
                // read, so a missing value in the other one has no effect.
                At(result, r, k) = (cv == 0.0f || cv == kMis) ? E->GetValue(r, k) : T->GetValue(r, k);
            }
        }
    });
    // Non-null here only for operands whose pairing was not started because an earlier step threw.
    DeleteGenAny(c);
    DeleteGenAny(t);
    DeleteGenAny(e);
    if (!ok) {
        DeleteGenVarMatrix(result);
        return nullptr;
    }
    return result;
}
