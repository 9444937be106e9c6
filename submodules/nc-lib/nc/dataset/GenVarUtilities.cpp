#include "nc/dataset/GenVarUtilities.h"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <string>
#include <vector>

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

std::string Trim(const std::string& s)
{
    const std::size_t b = s.find_first_not_of(" \t\n");
    if (b == std::string::npos)
        return std::string();
    return s.substr(b, s.find_last_not_of(" \t\n") - b + 1);
}

// The value of an integer expression of the formula language (decimal
// numbers, + - * / % and x for times, unary minus, parentheses), computed
// as the parser computes it: 64 bits that wrap. False for any other text
// and for a division by zero, which the formula itself refuses.
class IntegerExpression
{
public:
    static bool Evaluate(const std::string& strText, long long& rValue)
    {
        IntegerExpression e(strText);
        std::uint64_t v = 0;
        if (!e.Sum(v, 0))
            return false;
        e.Blanks();
        if (e.mPos != e.ms.size())
            return false;
        rValue = static_cast<long long>(v);
        return true;
    }

private:
    static constexpr int kMaxDepth = 1000;
    explicit IntegerExpression(const std::string& s) : ms(s) {}

    void Blanks()
    {
        while (mPos < ms.size() && (ms[mPos] == ' ' || ms[mPos] == '\t' || ms[mPos] == '\n'))
            ++mPos;
    }
    char Next()
    {
        Blanks();
        return mPos < ms.size() ? ms[mPos] : '\0';
    }
    bool Sum(std::uint64_t& v, int depth)
    {
        if (!Product(v, depth))
            return false;
        for (char c = Next(); c == '+' || c == '-'; c = Next()) {
            ++mPos;
            std::uint64_t w = 0;
            if (!Product(w, depth))
                return false;
            v = c == '+' ? v + w : v - w;
        }
        return true;
    }
    bool Product(std::uint64_t& v, int depth)
    {
        if (!Unary(v, depth))
            return false;
        for (char c = Next(); c == '*' || c == 'x' || c == '/' || c == '%'; c = Next()) {
            ++mPos;
            std::uint64_t w = 0;
            if (!Unary(w, depth))
                return false;
            const auto a = static_cast<long long>(v), b = static_cast<long long>(w);
            if ((c == '/' || c == '%') && b == 0)
                return false;
            if (c == '*' || c == 'x')
                v *= w;
            else if (b == -1)
                v = c == '/' ? 0 - v : 0;
            else
                v = static_cast<std::uint64_t>(c == '/' ? a / b : a % b);
        }
        return true;
    }
    bool Unary(std::uint64_t& v, int depth)
    {
        if (depth > kMaxDepth)
            return false;
        const char c = Next();
        if (c == '-') {
            ++mPos;
            if (!Unary(v, depth + 1))
                return false;
            v = 0 - v;
            return true;
        }
        if (c == '(') {
            ++mPos;
            if (!Sum(v, depth + 1) || Next() != ')')
                return false;
            ++mPos;
            return true;
        }
        const std::size_t n = DigitRun(ms, mPos);
        // A number with a point or an exponent is no integer.
        if (n == 0 || n > 18 ||
            (mPos + n < ms.size() && (ms[mPos + n] == '.' || ms[mPos + n] == 'e' || ms[mPos + n] == 'E')))
            return false;
        v = std::stoull(ms.substr(mPos, n));
        mPos += n;
        return true;
    }

    const std::string& ms;
    std::size_t mPos = 0;
};

// The largest look-back of a lag argument: an integer expression or a
// bracketed list of them and of ranges, as the parser reads them; -1 for
// anything else.
long long LookBack(const std::string& strArgument)
{
    const std::string a = Trim(strArgument);
    long long v = 0;
    if (IntegerExpression::Evaluate(a, v))
        return std::max(0LL, v);
    if (a.size() < 2 || a.front() != '[' || a.back() != ']')
        return -1;
    long long best = 0;
    const std::string inner = a.substr(1, a.size() - 2);
    std::size_t start = 0;
    while (start <= inner.size()) {
        std::size_t end = inner.find(',', start);
        if (end == std::string::npos)
            end = inner.size();
        const std::string item = inner.substr(start, end - start);
        const std::size_t colon = item.find(':');
        long long x = 0;
        long long y = 0;
        if (colon == std::string::npos) {
            if (!IntegerExpression::Evaluate(item, x))
                return -1;
        } else if (!IntegerExpression::Evaluate(item.substr(0, colon), x) ||
                   !IntegerExpression::Evaluate(item.substr(colon + 1), y)) {
            return -1;
        }
        best = std::max({best, x, y});
        start = end + 1;
    }
    return best;
}

// The "(" right after a function name at pos (blanks allowed), or npos.
std::size_t OpenAfter(const std::string& s, std::size_t pos)
{
    while (pos < s.size() && (s[pos] == ' ' || s[pos] == '\t'))
        ++pos;
    return pos < s.size() && s[pos] == '(' ? pos : std::string::npos;
}

// Whether the name stands at pos, ASCII case ignored.
bool NameAt(const std::string& s, std::size_t pos, const char* szName)
{
    const std::size_t n = std::strlen(szName);
    if (pos + n > s.size())
        return false;
    for (std::size_t j = 0; j < n; ++j)
        if (std::tolower(static_cast<unsigned char>(s[pos + j])) != std::tolower(static_cast<unsigned char>(szName[j])))
            return false;
    return true;
}

// How many earlier rows a recipe reads, in one pass over it. A look-back
// adds up along a nesting: Lag(x, k) and Delta(x, k) read k rows before
// those x reads, EWMA(x, l) the rows after which its weight has fallen to
// 1/100, Diff1 and Diff2 one and two; side by side, the furthest counts.
// A window of any less would leave the outer call without the history of
// the inner one, and its value missing in predictions.
class RecipeReach
{
public:
    explicit RecipeReach(const std::string& s) : ms(s) {}

    // The look-back; -1 when it is unbounded (it cannot be read, or it
    // exceeds GenVarUtilities::kMaxLagRows).
    long long Read()
    {
        std::size_t pos = 0;
        const long long r = Sequence(pos, 0, false);
        return mbUnbounded || r > GenVarUtilities::kMaxLagRows ? -1 : r;
    }

private:
    // Calls nested deeper than this are taken for an unbounded look-back.
    static constexpr int kMaxDepth = 256;

    struct Argument
    {
        long long mReach = 0;
        std::size_t mBegin = 0;
        std::size_t mEnd = 0;
    };

    // a + b, or unbounded beyond the limit.
    long long Add(long long a, long long b)
    {
        if (a > GenVarUtilities::kMaxLagRows - b) {
            mbUnbounded = true;
            return 0;
        }
        return a + b;
    }

    // From pos to the end, or (bArgument) to the ',' or closing bracket
    // that ends the argument, which is left for the caller.
    long long Sequence(std::size_t& pos, int depth, bool bArgument)
    {
        if (depth > kMaxDepth) {
            mbUnbounded = true;
            pos = ms.size();
            return 0;
        }
        long long r = 0;
        while (pos < ms.size()) {
            const char c = ms[pos];
            if (bArgument && (c == ',' || c == ')' || c == ']'))
                break;
            if (c == '(' || c == '[') {
                bool bClosed = false;
                for (const Argument& a : Arguments(pos, depth, bClosed))
                    r = std::max(r, a.mReach);
            } else if (const long long call = Call(pos, depth); call >= 0) {
                r = std::max(r, call);
            } else {
                ++pos;
            }
        }
        return r;
    }

    // The arguments of the bracket at pos; pos ends after its closing one.
    std::vector<Argument> Arguments(std::size_t& pos, int depth, bool& rbClosed)
    {
        std::vector<Argument> args;
        rbClosed = false;
        ++pos;
        while (true) {
            Argument a;
            a.mBegin = pos;
            a.mReach = Sequence(pos, depth + 1, true);
            a.mEnd = pos;
            args.push_back(a);
            if (pos >= ms.size())
                return args;
            if (ms[pos++] != ',') {
                rbClosed = true;
                return args;
            }
        }
    }

    std::string Text(const Argument& a) const { return ms.substr(a.mBegin, a.mEnd - a.mBegin); }

    // The look-back of the call of a function that reads earlier rows at
    // pos, pos then after it; -1 when none stands there.
    long long Call(std::size_t& pos, int depth)
    {
        enum class Kind
        {
            Shifted,
            Weighted,
            Differenced
        };
        Kind eKind = Kind::Shifted;
        std::size_t len = 0;
        long long own = 0;
        if (NameAt(ms, pos, "Lag")) {
            len = 3;
        } else if (NameAt(ms, pos, "Delta")) {
            len = 5;
        } else if (NameAt(ms, pos, "EWMA")) {
            eKind = Kind::Weighted;
            len = 4;
            if (pos + len < ms.size() && std::strchr("pPfF", ms[pos + len]) != nullptr)
                ++len;
        } else if (NameAt(ms, pos, "Diff1") || NameAt(ms, pos, "Diff2")) {
            eKind = Kind::Differenced;
            len = 5;
            own = ms[pos + 4] - '0';
        } else {
            return -1;
        }
        const std::size_t open = OpenAfter(ms, pos + len);
        if (open == std::string::npos) {
            pos += len;
            return own;
        }
        pos = open;
        bool bClosed = false;
        const std::vector<Argument> args = Arguments(pos, depth, bClosed);
        long long others = 0;
        for (std::size_t k = 1; k < args.size(); ++k)
            others = std::max(others, args[k].mReach);
        if (eKind == Kind::Shifted) {
            const long long back = bClosed && args.size() >= 2 ? LookBack(Text(args[1])) : -1;
            if (back < 0 || back > GenVarUtilities::kMaxLagRows) {
                mbUnbounded = true;
                return 0;
            }
            own = back;
        } else if (eKind == Kind::Weighted && bClosed) {
            own = EWMARows(args.size() >= 2 ? Trim(Text(args[1])) : std::string());
        }
        return std::max(Add(args.front().mReach, own), others);
    }

    // The rows after which the weight (1 - lambda)^r has fallen to 1/100;
    // 0 for a weight the formula itself refuses or that cannot be read.
    long long EWMARows(const std::string& strLambda)
    {
        double lambda = 0.2;
        if (!strLambda.empty()) {
            char* end = nullptr;
            lambda = DvString::dvstrtod(strLambda.c_str(), &end);
            if (!end || *end != '\0')
                return 0;
        }
        if (!(lambda > 0.0 && lambda < 1.0))
            return 0;
        const double rows = std::ceil(-2.0 / std::log10(1.0 - lambda));
        if (!(rows <= GenVarUtilities::kMaxLagRows)) {
            mbUnbounded = true;
            return 0;
        }
        return static_cast<long long>(rows);
    }

    const std::string& ms;
    bool mbUnbounded = false;
};

// The 1-based position of the identifier in the list; -1 when absent or unknown.
int PositionOf(const GenVarUtilities::IdList& ids, unsigned int id)
{
    if (id != UNIQUEID_UNKNOWN)
        for (int k = 1; k <= ids.Size(); ++k)
            if (ids[k] == id)
                return k;
    return -1;
}

} // namespace

int GenVarUtilities::GetMaxLag(const char* szRecipe)
{
    if (!szRecipe || !*szRecipe)
        return 0;
    const std::string s = szRecipe;
    // A cumulative sum (CumSum) reads every earlier row, as CuSum and
    // Distance do.
    if (FindNoCase(s, "CuSum") != std::string::npos || FindNoCase(s, "CumSum") != std::string::npos ||
        FindNoCase(s, "Distance") != std::string::npos)
        return -1;
    if (FindNoCase(s, "Shift") != std::string::npos)
        return -2;
    return static_cast<int>(RecipeReach(s).Read());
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
                out += 'D' + digits;
                i = next;
                continue;
            }
            if (s[next] != ':') {
                out += 'D' + digits + s[next];
                i = next + 1;
                continue;
            }
            out += 'D' + digits + ":";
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
        out += 'v' + std::to_string(index);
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
        const std::string replacement = '(' + expanded + ")";
        // Positions in a formula are ints: a longer text cannot be read.
        // Memory that cannot hold a shorter one fails its allocation.
        if (s.size() - static_cast<std::size_t>(pos - start) + replacement.size() >
            static_cast<std::size_t>(std::numeric_limits<int>::max()))
            throw NCError(ExceptionMessage("The expanded recipe of the generated variable is too long: a formula "
                                           "holds at most {1} characters.") %
                          std::to_string(std::numeric_limits<int>::max()));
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
