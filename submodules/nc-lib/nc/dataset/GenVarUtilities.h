// Recipes of generated variables: the formula text stored with a variable,
// in which "v"k names the k-th variable of the dataset's list of unique
// identifiers, "vid"n the variable with unique identifier n, and "D"n":" a
// variable of dataset n. Reading, expanding and rewriting recipes.
//
// Expansion is bounded by kMaxExpansionDepth levels, so that a chain of
// generated variables cannot exhaust the stack of the recursion. Its text
// may grow as far as a formula's int positions reach; memory that cannot
// hold it fails the allocation (std::bad_alloc).
#pragma once

#include <cstdint>
#include <memory>
#include <set>
#include <string>

#include "nc/mat/IntegralVector.h"
#include "nc/util/MissingValue.h"

class NCProjectBase;
class NCVariables;

class GenVarUtilities
{
public:
    GenVarUtilities() = delete;

    using IdList = NCIntegralVector<unsigned int, 0u>;

    // How many earlier rows the recipe reads: 0 or more; -1 for an unbounded
    // window (CuSum, CumSum, Distance, a look-back that cannot be read, or
    // one whose window with the current row is more rows than an int
    // counts), -2 for Shift. Every Lag, Delta, EWMA, Diff1 and
    // Diff2 counts, a distance given as an integer expression by its value,
    // and the look-backs of nested calls add up.
    static int GetMaxLag(const char* szRecipe);
    // The name of the variable referenced at pos ("v" or "" when none).
    static std::string ParseVariable(const std::string& strText, std::size_t& pos, const IdList& ids,
                                     const NCVariables& variables);
    // The text with its references replaced by the variables' names; a
    // digit run of a reference or dataset number that does not fit raises
    // boost::bad_lexical_cast.
    static std::string GetExpandedVariableNames(const NCProjectBase& project, const std::string& strText,
                                                const IdList& ids, const NCVariables& variables);
    // Reads a reference at pos; true when one was read.
    static bool ExtractVariable(const std::string& strText, int& pos, bool& bByID, unsigned int& id, int& index);
    // The positions of every reference, or null when there is none.
    static std::shared_ptr<NCIntegralVector<int, NCMissing::kMisInt>> GetIndexInDatasetForRecipe(std::string strText,
                                                                                                 const IdList& ids);
    // The recipe with positional references only, for messages.
    static std::string GetOriginalRecipe(const std::string& strRecipe, const IdList& ids);
    // The recipe with every generated variable it references replaced by its
    // own expanded recipe in parentheses, however deep the references go.
    // Throws NCError for an unknown variable or a text longer than a formula
    // can be, Exception for a variable reached again inside its own
    // expansion.
    static std::string ExpandRecipe(std::string strRecipe, const IdList& ids, const NCVariables& variables,
                                    const std::set<int>* pExpanding);
    // The ordinary variables a generated variable is computed from (owned by
    // the caller), or null.
    static NCIntegralVector<unsigned int, 0u>* GetSourceOfGeneratedVariable(unsigned int id, const IdList& ids,
                                                                            const NCVariables& variables);
};
