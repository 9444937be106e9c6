#include "nc/dataset/GenVarUtilities.h"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstring>
#include <limits>

#include <boost/lexical_cast.hpp>

#include "utl/DvString.h"
#include "utl/Exception.h"

#include "nc/dataset/DataContainerBase.h"
#include "nc/dataset/ProjectServices.h"
#include "nc/dataset/VariableInfo.h"
#include "nc/dataset/Variables.h"
#include "nc/util/MissingValue.h"
#include "nc/util/NCError.h"

using NCMissing::kMisInt;

namespace
{
bool IsAlpha(char c)
{
    return std::isalpha(static_cast<unsigned char>(c)) != 0;
}

bool IsDigit(char c)
{
    return c >= '0' && c <= '9';
}

// The length of the digit run at pos.
std::size_t DigitRun(const std::string& s, std::size_t pos)
{
    std::size_t n = 0;
    while (pos + n < s.size() && IsDigit(s[pos + n]))
        ++n;
    return n;
}

const VariableInfo* InfoOf(const NCVariables& variables, unsigned int id)
{
    return variables.GetVariableInfo(id);
}

// ASCII case-insensitive search from pos.
std::size_t FindNoCase(const std::string& s, const char* szWhat, std::size_t pos = 0)
{
    const std::size_t n = std::strlen(szWhat);
    for (std::size_t i = pos; i + n <= s.size(); ++i) {
        std::size_t j = 0;
        while (j < n && std::tolower(static_cast<unsigned char>(s[i + j])) ==
                            std::tolower(static_cast<unsigned char>(szWhat[j])))
            ++j;
        if (j == n)
            return i;
    }
    return std::string::npos;
}

// The top-level arguments of the call whose "(" is at open; false when the
// parentheses do not close.
bool CallArguments(const std::string& s, std::size_t open, std::vector<std::string>& args)
{
    args.clear();
    int depth = 0;
    std::string current;
    for (std::size_t i = open; i < s.size(); ++i) {
        const char c = s[i];
        if (c == '(' || c == '[') {
            if (depth++ > 0)
                current += c;
        } else if (c == ')' || c == ']') {
            if (--depth == 0) {
                args.push_back(current);
                return true;
            }
            current += c;
        } else if (c == ',' && depth == 1) {
            args.push_back(current);
            current.clear();
        } else {
            current += c;
        }
    }
    return false;
}

std::string Trim(const std::string& s)
{
    const std::size_t b = s.find_first_not_of(" \t\n");
    if (b == std::string::npos)
        return std::string();
    return s.substr(b, s.find_last_not_of(" \t\n") - b + 1);
}

// The largest look-back of a lag argument: a signed decimal integer or a
// bracketed list of integers and ranges, read as the parser reads them.
// -1 for anything else (an integer expression): treated as unbounded.
long long LookBack(const std::string& strArgument)
{
    const std::string a = Trim(strArgument);
    auto readInt = [](const std::string& t, long long& v) {
        const std::string s = Trim(t);
        std::size_t i = 0;
        bool neg = false;
        if (i < s.size() && (s[i] == '-' || s[i] == '+'))
            neg = s[i++] == '-';
        while (i < s.size() && (s[i] == ' ' || s[i] == '\t'))
            ++i;
        if (i >= s.size() || DigitRun(s, i) != s.size() - i || s.size() - i > 18)
            return false;
        v = std::stoll(s.substr(i));
        if (neg)
            v = -v;
        return true;
    };
    long long v = 0;
    if (readInt(a, v))
        return std::max(0LL, v);
    if (a.size() < 2 || a.front() != '[' || a.back() != ']')
        return -1;
    long long best = 0;
    std::size_t start = 1;
    const std::string inner = a.substr(1, a.size() - 2);
    start = 0;
    while (start <= inner.size()) {
        std::size_t end = inner.find(',', start);
        if (end == std::string::npos)
            end = inner.size();
        const std::string item = inner.substr(start, end - start);
        const std::size_t colon = item.find(':');
        long long x = 0;
        long long y = 0;
        if (colon == std::string::npos) {
            if (!readInt(item, x))
                return -1;
            best = std::max(best, x);
        } else {
            if (!readInt(item.substr(0, colon), x) || !readInt(item.substr(colon + 1), y))
                return -1;
            best = std::max({best, x, y});
        }
        start = end + 1;
    }
    return best;
}

// The 1-based position of the identifier in the list; -1 when absent or unknown.
int PositionOf(const GenVarUtilities::IdList& ids, unsigned int id)
{
    if (id != UNIQUEID_UNKNOWN)
        for (int k = 1; k <= ids.Size(); ++k)
            if (ids[k] == id)
                return k;
    return -1;
}

// The "(" right after a function name at pos (blanks allowed), or npos.
std::size_t OpenAfter(const std::string& s, std::size_t pos)
{
    while (pos < s.size() && (s[pos] == ' ' || s[pos] == '\t'))
        ++pos;
    return pos < s.size() && s[pos] == '(' ? pos : std::string::npos;
}
} // namespace

int GenVarUtilities::GetMaxLag(const char* szRecipe)
{
    if (!szRecipe || !*szRecipe)
        return 0;
    const std::string s = szRecipe;
    if (FindNoCase(s, "CuSum") != std::string::npos || FindNoCase(s, "CumSum") != std::string::npos ||
        FindNoCase(s, "Distance") != std::string::npos)
        return -1;
    if (FindNoCase(s, "Shift") != std::string::npos)
        return -2;
    long long r = 0;
    bool unbounded = false;
    std::vector<std::string> args;
    // Every EWMA: the rows after which its weight has fallen to 1/100.
    for (std::size_t p = FindNoCase(s, "EWMA"); p != std::string::npos; p = FindNoCase(s, "EWMA", p + 4)) {
        std::size_t q = p + 4;
        if (q < s.size() && (s[q] == 'p' || s[q] == 'P' || s[q] == 'f' || s[q] == 'F'))
            ++q;
        const std::size_t open = OpenAfter(s, q);
        if (open == std::string::npos || !CallArguments(s, open, args))
            continue;
        double lambda = 0.2;
        if (args.size() >= 2) {
            const std::string t = Trim(args[1]);
            char* end = nullptr;
            lambda = DvString::dvstrtod(t.c_str(), &end);
            if (!end || *end != '\0' || t.empty())
                continue;
        }
        if (!(lambda > 0.0 && lambda < 1.0))
            continue; // refused by the formula itself
        const double rows = std::ceil(-2.0 / std::log10(1.0 - lambda));
        if (!(rows <= kMaxLagRows))
            unbounded = true;
        else
            r = std::max(r, static_cast<long long>(rows));
    }
    // Every Lag and Delta: the largest distance they look back. Each
    // occurrence counts, not only the first: a window sized by the first
    // alone would leave a later, longer lag without its rows, and its values
    // missing in predictions.
    for (const char* szName : {"Lag", "Delta"}) {
        const std::size_t len = std::strlen(szName);
        for (std::size_t p = FindNoCase(s, szName); p != std::string::npos; p = FindNoCase(s, szName, p + len)) {
            const std::size_t open = OpenAfter(s, p + len);
            if (open == std::string::npos || !CallArguments(s, open, args) || args.size() < 2) {
                unbounded = unbounded || open != std::string::npos;
                continue;
            }
            const long long back = LookBack(args[1]);
            if (back < 0 || back > kMaxLagRows)
                unbounded = true;
            else
                r = std::max(r, back);
        }
    }
    if (FindNoCase(s, "Diff1") != std::string::npos)
        r = std::max(r, 1LL);
    if (FindNoCase(s, "Diff2") != std::string::npos)
        r = std::max(r, 2LL);
    if (unbounded || r > kMaxLagRows)
        return -1;
    return static_cast<int>(r);
}

bool GenVarUtilities::ExtractVariable(const std::string& s, int& pos, bool& bByID, unsigned int& id, int& index)
{
    index = -1;
    id = UNIQUEID_UNKNOWN;
    bByID = false;
    const auto p = static_cast<std::size_t>(std::max(0, pos));
    if (p >= s.size()) {
        ++pos;
        return false;
    }
    if ((p > 0 && IsAlpha(s[p - 1])) || s[p] != 'v') {
        ++pos;
        return false;
    }
    if (s.compare(p, 3, "vid") == 0 && DigitRun(s, p + 3) > 0) {
        const std::size_t n = DigitRun(s, p + 3);
        const auto v = boost::lexical_cast<std::int64_t>(s.substr(p + 3, n));
        bByID = true;
        id = (v <= 0 || v > 4294967295LL) ? UNIQUEID_UNKNOWN : static_cast<unsigned int>(v);
        pos = static_cast<int>(p + 3 + n);
        return true;
    }
    if (DigitRun(s, p + 1) > 0) {
        const std::size_t n = DigitRun(s, p + 1);
        const auto v = boost::lexical_cast<std::int64_t>(s.substr(p + 1, n));
        index = v > std::numeric_limits<int>::max() ? std::numeric_limits<int>::max() : static_cast<int>(v);
        pos = static_cast<int>(p + 1 + n);
        return true;
    }
    ++pos;
    return false;
}

std::string GenVarUtilities::ParseVariable(const std::string& s, std::size_t& pos, const IdList& ids,
                                           const NCVariables& variables)
{
    if (pos >= s.size() || s[pos] != 'v')
        return std::string();
    int p = static_cast<int>(pos);
    bool bByID = false;
    unsigned int id = UNIQUEID_UNKNOWN;
    int index = -1;
    if (!ExtractVariable(s, p, bByID, id, index)) {
        ++pos;
        return "v";
    }
    if (!bByID)
        id = (index >= 1 && index <= ids.Size()) ? ids[index] : UNIQUEID_UNKNOWN;
    const VariableInfo* pInfo = id != UNIQUEID_UNKNOWN ? InfoOf(variables, id) : nullptr;
    if (!pInfo) {
        ++pos;
        return "v";
    }
    pos = static_cast<std::size_t>(p);
    return pInfo->GetUserID(1);
}

std::string GenVarUtilities::GetExpandedVariableNames(const NCProjectBase& project, const std::string& s,
                                                      const IdList& ids, const NCVariables& variables)
{
    const auto* pProject = dynamic_cast<const DatasetProjectServices*>(&project);
    std::string out;
    std::size_t i = 0;
    while (i < s.size()) {
        const char c = s[i];
        if (c == 'v') {
            out += ParseVariable(s, i, ids, variables);
            continue;
        }
        if (c == 'D' && !(i > 0 && IsAlpha(s[i - 1])) && DigitRun(s, i + 1) > 0) {
            const std::size_t n = DigitRun(s, i + 1);
            const std::string digits = s.substr(i + 1, n);
            std::size_t next = i + 1 + n;
            if (next >= s.size()) {
                out += "D" + digits;
                i = next;
                continue;
            }
            if (s[next] != ':') {
                out += "D" + digits + s[next];
                i = next + 1;
                continue;
            }
            out += "D" + digits + ":";
            i = next + 1;
            // A number no int holds raises bad_lexical_cast, as the digits of
            // a variable reference do.
            const int number = boost::lexical_cast<int>(digits);
            const auto pInfo = (pProject && number >= 1) ? pProject->GetDataSetInfo(number) : nullptr;
            if (pInfo && i < s.size() && s[i] == 'v') {
                const IdList other = pInfo->GetVarIDs();
                out += ParseVariable(s, i, other, variables);
            }
            continue;
        }
        out += c;
        ++i;
    }
    return out;
}

std::shared_ptr<NCIntegralVector<int, kMisInt>> GenVarUtilities::GetIndexInDatasetForRecipe(std::string s,
                                                                                            const IdList& ids)
{
    std::shared_ptr<NCIntegralVector<int, kMisInt>> result;
    std::vector<int> positions;
    int pos = 0;
    while (pos < static_cast<int>(s.size())) {
        bool bByID = false;
        unsigned int id = 0;
        int index = -1;
        if (s[static_cast<std::size_t>(pos)] != 'v') {
            ++pos;
            continue;
        }
        if (!ExtractVariable(s, pos, bByID, id, index))
            continue;
        if (bByID)
            index = PositionOf(ids, id);
        positions.push_back(index);
    }
    if (positions.empty())
        return nullptr;
    result = std::make_shared<NCIntegralVector<int, kMisInt>>(static_cast<int>(positions.size()));
    for (std::size_t k = 0; k < positions.size(); ++k)
        (*result)(static_cast<int>(k) + 1) = positions[k];
    return result;
}

std::string GenVarUtilities::GetOriginalRecipe(const std::string& s, const IdList& ids)
{
    std::string out;
    int pos = 0;
    while (pos < static_cast<int>(s.size())) {
        const char c = s[static_cast<std::size_t>(pos)];
        if (c != 'v') {
            out += c;
            ++pos;
            continue;
        }
        const int start = pos;
        bool bByID = false;
        unsigned int id = 0;
        int index = -1;
        if (!ExtractVariable(s, pos, bByID, id, index)) {
            out += s.substr(static_cast<std::size_t>(start), static_cast<std::size_t>(pos - start));
            continue;
        }
        if (bByID)
            index = PositionOf(ids, id);
        // Plain digits whatever the global locale: a grouped position (v1,234)
        // would show another formula.
        out += "v" + std::to_string(index);
    }
    return out;
}

std::string GenVarUtilities::ExpandRecipe(std::string strRecipe, const IdList& ids, const NCVariables& variables,
                                          const std::set<int>* pExpanding)
{
    std::set<std::int64_t> chain;
    if (pExpanding)
        for (const int k : *pExpanding)
            if (k >= 1 && k <= ids.Size())
                chain.insert(ids[k]);
    return Expand(strRecipe, ids, variables, chain, 0);
}

std::string GenVarUtilities::Expand(const std::string& strRecipe, const IdList& ids, const NCVariables& variables,
                                    std::set<std::int64_t>& chain, int depth)
{
    if (depth > kMaxExpansionDepth)
        throw NCError(ExceptionMessage("The generated variable refers to generated variables nested too deeply."));
    std::string s = strRecipe;
    int pos = 0;
    while (pos < static_cast<int>(s.size())) {
        if (s[static_cast<std::size_t>(pos)] != 'v') {
            ++pos;
            continue;
        }
        const int start = pos;
        bool bByID = false;
        unsigned int id = 0;
        int index = -1;
        if (!ExtractVariable(s, pos, bByID, id, index))
            continue;
        if (bByID) {
            if (id == UNIQUEID_UNKNOWN || !InfoOf(variables, id))
                throw NCError(
                    ExceptionMessage("Invalid generated variable, possible due to a deleted source variable."));
        } else {
            if (index < 1 || index > ids.Size() || !InfoOf(variables, ids[index]))
                throw NCError(ExceptionMessage(
                    "Invalid variable identifier, possible due to incorrect conversion of the project."));
            id = ids[index];
        }
        const VariableInfo* pInfo = InfoOf(variables, id);
        const std::string& strOwn = pInfo->GetSecondText();
        if (chain.count(id)) {
            ExceptionMessage message("Illegal recursion in generated variable: {1}");
            message % (strOwn.empty() ? pInfo->GetUserID(1) : strOwn);
            throw Exception(message);
        }
        if (strOwn.empty())
            continue;
        // The chain holds the variables being expanded: this one while its
        // own recipe is, so that a reference side by side is no recursion.
        // One set serves every level (a copy per level would grow with the
        // square of the chain's length).
        chain.insert(id);
        const std::string expanded = Expand(strOwn, ids, variables, chain, depth + 1);
        chain.erase(id);
        const std::string replacement = "(" + expanded + ")";
        if (s.size() - static_cast<std::size_t>(pos - start) + replacement.size() > kMaxExpansionBytes)
            throw NCError(ExceptionMessage("The expanded recipe of the generated variable is too long."));
        s.replace(static_cast<std::size_t>(start), static_cast<std::size_t>(pos - start), replacement);
        pos = start + static_cast<int>(replacement.size());
    }
    return s;
}

NCIntegralVector<unsigned int, 0u>* GenVarUtilities::GetSourceOfGeneratedVariable(unsigned int id, const IdList& ids,
                                                                                  const NCVariables& variables)
{
    if (id == UNIQUEID_UNKNOWN)
        return nullptr;
    const VariableInfo* pInfo = InfoOf(variables, id);
    if (!pInfo)
        return nullptr;
    if (pInfo->GetSecondText().empty()) {
        auto* p = new NCIntegralVector<unsigned int, 0u>(1);
        (*p)(1) = id;
        return p;
    }
    std::string expanded;
    try {
        expanded = ExpandRecipe(pInfo->GetSecondText(), ids, variables, nullptr);
    } catch (const Exception&) {
        return nullptr;
    }
    const auto positions = GetIndexInDatasetForRecipe(expanded, ids);
    if (!positions)
        return nullptr;
    std::vector<unsigned int> found;
    for (int k = 1; k <= positions->Size(); ++k) {
        const int p = (*positions)[k];
        if (p < 1 || p > ids.Size())
            continue;
        if (std::find(found.begin(), found.end(), ids[p]) == found.end())
            found.push_back(ids[p]);
    }
    auto* result = new NCIntegralVector<unsigned int, 0u>(static_cast<int>(found.size()));
    for (std::size_t k = 0; k < found.size(); ++k)
        (*result)(static_cast<int>(k) + 1) = found[k];
    return result;
}
