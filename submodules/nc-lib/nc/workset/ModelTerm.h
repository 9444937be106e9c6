// Model terms: the rows of a workset block as the user defines them.
//
// A model term is a variable, a square, a cross term or an interaction of up
// to three mother variables, each possibly lagged, before any qualitative
// expansion, with the classes it belongs to. It records how many model-matrix
// columns it expands into (the product of the setting counts of its
// qualitative mothers, fixed when the mothers are set) and makes the column
// term of each column on demand, the last qualitative mother varying fastest.
//
// Two orders exist: operator< (mothers, lags, expanded count, classes) orders
// the collections of model terms; operator== ignores classes and the
// expanded count, so two terms that differ only in their classes are equal
// but not equivalent. Collections of model terms are searched with their own
// order only.
#pragma once

#include <cstdint>
#include <iosfwd>
#include <set>
#include <string>
#include <vector>

#include "dvstream/UStream.h"
#include "nc/mat/IntegralVector.h"
#include "nc/workset/ColumnTerm.h"

class NCVariables;
class InputStreamDirectory;

class ModelTerm : public UStreamBase
{
    DV_USTREAMABLE_VERSIONED(UStreamBase)

public:
    ModelTerm();
    ModelTerm(const NCUIntVector* pMothers, const TermLagInfoVector& lags, const NCVariables* pVariables);
    ModelTerm(const NCUIntVector* pMothers, const NCIntVector* pLags, const NCVariables* pVariables);
    ModelTerm(const ColumnTerm& term, const NCVariables* pVariables);
    ModelTerm(const ModelTerm& other, bool bDropLags);
    ModelTerm(const ModelTerm& other) : ModelTerm(other, false) {}
    ModelTerm& operator=(const ModelTerm& other);
    ~ModelTerm() override;

    const NCUIntVector& GetMotherVariables() const noexcept { return mMotherVariables; }
    int GetNumExpandedColumns() const noexcept { return miNumExpandedColumns; }
    const std::set<std::int32_t>& GetClasses() const noexcept { return mClasses; }
    const TermLagInfoVector& GetLags() const noexcept { return mLags; }
    bool HasLags() const noexcept { return !mLags.empty(); }
    int GetTermOrder() const noexcept { return mMotherVariables.Size(); }

    // Takes the mothers (sharing storage; null empties them) and recounts the
    // expanded columns from the variables: the product of the numbers of
    // settings of the qualitative mothers, so 0 when one of them has none.
    // The lags are left alone.
    void SetMotherVariables(const NCUIntVector* pMothers, const NCVariables* pVariables);

    TermLagInfo GetLag(int i) const;
    bool HasSameMothersAndLags(const ColumnTerm& term) const;
    bool operator==(const ModelTerm& o) const;
    bool operator!=(const ModelTerm& o) const { return !(*this == o); }
    bool operator<(const ModelTerm& o) const;
    bool CompLessWithoutClasses(const ModelTerm& o) const;

    bool BelongsToClass(int iClass) const;
    bool ExplicitelyBelongsToClass(int iClass) const;
    void SetClass(int iClass);
    void AddClass(int iClass);
    void SetClasses(const std::set<std::int32_t>* pClasses);

    // The column term of expanded column i (1..GetNumExpandedColumns()).
    std::unique_ptr<ColumnTerm> GetColumnTerm(int iIndex, const NCVariables* pVariables) const;
    // The unexpanded column term: mothers and lags, no settings.
    ColumnTerm GetUnexpandedColumnTerm() const;

    std::string GetUserID(const NCVariables* pVariables, const std::vector<int>& rUsedAliases, int iAlias) const;
    std::string GetPrimaryUserID(const NCVariables* pVariables) const;

private:
    // -1, 0, 1 over mothers, lags and the expanded count.
    int CompareWithoutClasses(const ModelTerm& o) const;
    std::string Name(const NCVariables& variables, int iSeries) const;
    bool ReadStreamDirectory3(InputStreamDirectory& dir);
    bool ReadStreamDirectory4(InputStreamDirectory& dir);

    NCUIntVector mMotherVariables;
    std::int32_t miNumExpandedColumns = 0;
    std::set<std::int32_t> mClasses;
    TermLagInfoVector mLags;
};

// Orders pointers to model terms by the model-term order.
struct ModelTermLess
{
    template <class P, class Q>
    bool operator()(const P& a, const Q& b) const
    {
        return *a < *b;
    }
};
