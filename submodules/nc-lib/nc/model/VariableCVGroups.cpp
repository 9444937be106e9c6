#include "nc/model/VariableCVGroups.h"

#include <algorithm>
#include <set>
#include <vector>

#include "nc/dataset/VariableInfo.h"
#include "nc/dataset/Variables.h"
#include "nc/util/MissingValue.h"
#include "nc/workset/ColumnTerm.h"
#include "nc/workset/ModelTerm.h"

using NCMissing::kMisInt;

void VariableCVGroups::GetDefaultVarCVGroups(NCIntegralVector<int, kMisInt>& rGroups, int& rNumGroups,
                                             const ColumnTerms& terms, const NCVariables* pVariables, int iMaxGroups)
{
    const int K = terms.Size();
    std::set<ModelTerm> seen;
    std::vector<int> expandedColumns; // of each distinct model term, in order of first column
    for (int k = 1; k <= K; ++k) {
        ModelTerm mt(terms[k], pVariables);
        const int nColumns = std::max(1, mt.GetNumExpandedColumns());
        if (seen.insert(std::move(mt)).second)
            expandedColumns.push_back(nColumns);
    }
    rNumGroups = std::min({rNumGroups, static_cast<int>(expandedColumns.size()), iMaxGroups});
    rGroups = NCIntegralVector<int, kMisInt>(K, 0);
    if (rNumGroups <= 1)
        return;
    int g = 1, pos = 1;
    for (int nColumns : expandedColumns) {
        for (int c = 0; c < nColumns; ++c)
            rGroups(pos++) = g;
        g = (g + 1) % rNumGroups;
    }
}

int VariableCVGroups::NumberOfQuantitativeVars(const ColumnTerms& terms, const NCVariables* pVariables)
{
    int n = 0;
    for (int k = 1; k <= terms.Size(); ++k) {
        const ColumnTerm& t = terms[k];
        if (t.HasLags() || t.GetTermOrder() > 1)
            break;
        if (t.GetTermOrder() != 1)
            continue;
        const VariableInfo* pInfo = pVariables ? pVariables->GetVariableInfo(t.GetMother(1)) : nullptr;
        if (pInfo && pInfo->AsQualitativeVariableInfo())
            continue;
        ++n;
    }
    return n;
}
