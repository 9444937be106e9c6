/*
 * Orders the terms of a block by looking each mother up in a table of (identifier, column) pairs.
 * SetDataSetAndModel must have filled the table, or SetTable handed one over, before known
 * variables can be told from unknown ones. CompareTerms then settles the order by term order,
 * repetition, presence of a lag, column and lag, in that sequence.
 */
#include "nc/workset/BlockSpecSup.h"

#include <algorithm>
#include <map>

#include "nc/dataset/DataContainerBase.h"
#include "nc/util/NCError.h"
#include "nc/workset/ModelTerm.h"

void TermSorter::SetDataSetAndModel(const std::shared_ptr<const NCDataContainerBase>& pContainer)
{
    auto table = std::make_shared<std::vector<std::pair<unsigned int, int>>>();
    if (pContainer) {
        const NCUIntVector ids = pContainer->GetVarIDs();
        table->reserve(static_cast<size_t>(ids.Size()));
        for (int k = 1; k <= ids.Size(); ++k)
            table->emplace_back(ids[k], k);
        // Position searches by identifier, so the table is sorted by it. The stable sort keeps the
        // lowest column first among equal identifiers, and lower_bound finds that one.
        std::stable_sort(table->begin(), table->end(), [](const auto& a, const auto& b) { return a.first < b.first; });
    }
    mpVariablePositions = std::move(table);
}

int TermSorter::Position(unsigned int uID) const
{
    if (!mpVariablePositions)
        return 0;
    const auto& t = *mpVariablePositions;
    const auto it =
        std::lower_bound(t.begin(), t.end(), uID, [](const auto& e, unsigned int v) { return e.first < v; });
    return it != t.end() && it->first == uID ? it->second : 0;
}

int TermSorter::GetMaxRep(const ModelTerm* pTerm, EUseLags eUseLags) const
{
    const int n = pTerm->GetTermOrder();
    if (n == 0)
        return 1;
    int best = 1;
    for (int i = 1; i <= n; ++i) {
        int count = 0;
        const TermLagInfo li = eUseLags == UseLags && pTerm->HasLags() ? pTerm->GetLag(i) : TermLagInfo();
        for (int j = 1; j <= n; ++j) {
            const TermLagInfo lj = eUseLags == UseLags && pTerm->HasLags() ? pTerm->GetLag(j) : TermLagInfo();
            // A repetition needs the same mother and, with UseLags, the same lag: A*A*B gives 2,
            // while A*A.L1 gives 1.
            if (pTerm->GetMotherVariables()[i] == pTerm->GetMotherVariables()[j] && li == lj)
                ++count;
        }
        best = std::max(best, count);
    }
    return best;
}

int TermSorter::CompareTerms(const ModelTerm* a, const ModelTerm* b, EUseLags eUseLags) const
{
    const int na = a->GetTermOrder(), nb = b->GetTermOrder();
    if (na != nb)
        return na < nb ? 0 : 1;
    if (na > 1) {
        const int ra = GetMaxRep(a, eUseLags), rb = GetMaxRep(b, eUseLags);
        if (ra != rb)
            return ra > rb ? 0 : 1;
    }
    // The table is ascending by identifier, so its last entry holds the largest.
    const unsigned int maxID =
        mpVariablePositions && !mpVariablePositions->empty() ? mpVariablePositions->back().first : 0u;
    for (int i = 1; i <= na; ++i) {
        const unsigned int ida = a->GetMotherVariables()[i], idb = b->GetMotherVariables()[i];
        const int pa = Position(ida), pb = Position(idb);
        // A mother that the table lacks goes ahead of one it has.
        if (pa == 0) {
            if (pb != 0 || ida < idb)
                return 0;
            if (ida == idb)
                return 2;
            return 1;
        }
        if (pb == 0) {
            if (idb > maxID)
                return 1;
            throw NCInternalError("TermSorter::CompareTerms");
        }
        const TermLagInfo la = eUseLags == UseLags ? a->GetLag(i) : TermLagInfo();
        const TermLagInfo lb = eUseLags == UseLags ? b->GetLag(i) : TermLagInfo();
        // Tested before the columns, so an unlagged mother in column 9 goes ahead of a lagged one
        // in column 2.
        if (eUseLags == UseLags && la.IsZero() != lb.IsZero())
            return la.IsZero() ? 0 : 1;
        if (pa != pb)
            return pa < pb ? 0 : 1;
        if (eUseLags == UseLags) {
            if (la < lb)
                return 0;
            if (lb < la)
                return 1;
        }
    }
    return 2;
}
