// The term order of a block: simple unlagged terms, then simple lagged terms,
// then expanded terms by ascending order (within one order the higher
// repetition of a mother first), mothers by their column in the data
// container. Blocks keep and search their terms with this order only.
#pragma once

#include <memory>
#include <utility>
#include <vector>

class ModelTerm;
class NCDataContainerBase;

class TermSorter
{
public:
    enum EUseLags
    {
        DontUseLags = 0,
        UseLags = 1
    };

    TermSorter() = default;
    // Rebuilds the (identifier, column) table from the container's variables.
    void SetDataSetAndModel(const std::shared_ptr<const NCDataContainerBase>& pContainer);

    int GetMaxRep(const ModelTerm* pTerm, EUseLags eUseLags) const;
    // 0: a goes first, 1: b goes first, 2: equal in this order. Throws
    // NCInternalError "TermSorter::CompareTerms" for a mother the table lacks
    // that is not above every identifier of the table.
    int CompareTerms(const ModelTerm* a, const ModelTerm* b, EUseLags eUseLags) const;
    bool operator()(const ModelTerm* a, const ModelTerm* b) const { return CompareTerms(a, b, UseLags) == 0; }

    // The 1-based column of the variable, or 0 when the table lacks it.
    int Position(unsigned int uID) const;
    const std::shared_ptr<const std::vector<std::pair<unsigned int, int>>>& GetTable() const
    {
        return mpVariablePositions;
    }
    void SetTable(std::shared_ptr<const std::vector<std::pair<unsigned int, int>>> p)
    {
        mpVariablePositions = std::move(p);
    }

private:
    std::shared_ptr<const std::vector<std::pair<unsigned int, int>>> mpVariablePositions;
};
