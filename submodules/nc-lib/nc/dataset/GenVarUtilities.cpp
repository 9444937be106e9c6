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
// and for a division by zero, which the formula itself refuses. Read with
// stacks of its own, so that no nesting is too deep for it.
class IntegerExpression
{
public:
    static bool Evaluate(const std::string& strText, long long& rValue)
    {
        IntegerExpression e(strText);
        std::uint64_t v = 0;
        if (!e.Read(v))
            return false;
        rValue = static_cast<long long>(v);
        return true;
    }

private:
    // An open bracket, a unary minus waiting for its operand, or a binary
    // operator waiting for its right operand.
    enum Mark : char
    {
        kOpen = '(',
        kNegate = '~'
    };

    explicit IntegerExpression(const std::string& s) : ms(s) {}

    static int Precedence(char c) { return c == '+' || c == '-' ? 1 : 2; }
    static bool IsBinary(char c) { return c == '+' || c == '-' || c == '*' || c == 'x' || c == '/' || c == '%'; }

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

    // Sum := Product {(+|-) Product}, Product := Unary {(*|x|/|%) Unary},
    // Unary := - Unary | ( Sum ) | number; operators of one level from the
    // left.
    bool Read(std::uint64_t& rValue)
    {
        for (;;) {
            // An operand: its unary minuses and open brackets, then a number.
            for (char c = Next(); c == '-' || c == '('; c = Next()) {
                mMarks.push_back(c == '-' ? kNegate : kOpen);
                ++mPos;
            }
            std::uint64_t v = 0;
            if (!Number(v))
                return false;
            mValues.push_back(v);
            Negate();
            // Its operators: closing brackets end their groups.
            char c = Next();
            for (; c == ')'; c = Next()) {
                if (!ReduceTo(0) || mMarks.empty() || mMarks.back() != kOpen)
                    return false; // a ')' that closes nothing
                mMarks.pop_back();
                ++mPos;
                Negate();
            }
            if (!IsBinary(c))
                break;
            if (!ReduceTo(Precedence(c)))
                return false;
            mMarks.push_back(c);
            ++mPos;
        }
        if (!ReduceTo(0) || !mMarks.empty() || mPos != ms.size())
            return false; // a '(' left open, or text after the expression
        rValue = mValues.back();
        return true;
    }

    // Applies the unary minuses that wait for the operand just completed.
    void Negate()
    {
        while (!mMarks.empty() && mMarks.back() == kNegate) {
            mMarks.pop_back();
            mValues.back() = 0 - mValues.back();
        }
    }

    // Applies the waiting binary operators of at least that precedence
    // (0: all of them) back to the innermost open bracket.
    bool ReduceTo(int iPrecedence)
    {
        while (!mMarks.empty() && IsBinary(mMarks.back()) && Precedence(mMarks.back()) >= iPrecedence) {
            const char op = mMarks.back();
            mMarks.pop_back();
            const std::uint64_t w = mValues.back();
            mValues.pop_back();
            std::uint64_t& v = mValues.back();
            const auto a = static_cast<long long>(v), b = static_cast<long long>(w);
            if ((op == '/' || op == '%') && b == 0)
                return false;
            if (op == '+')
                v += w;
            else if (op == '-')
                v -= w;
            else if (op == '*' || op == 'x')
                v *= w;
            else if (b == -1)
                v = op == '/' ? 0 - v : 0;
            else
                v = static_cast<std::uint64_t>(op == '/' ? a / b : a % b);
        }
        return true;
    }

    bool Number(std::uint64_t& v)
    {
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
    std::vector<char> mMarks;
    std::vector<std::uint64_t> mValues;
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
// the inner one, and its value missing in predictions. The brackets are
// followed with a stack of their own, so that no nesting is too deep.
class RecipeReach
{
public:
    explicit RecipeReach(const std::string& s) : ms(s), mnOther(s.size() + 1, 0)
    {
        for (std::size_t i = 0; i < s.size(); ++i)
            mnOther[i + 1] = mnOther[i] + (InDistance(s[i]) ? 0 : 1);
    }

    // The look-back; -1 when it is unbounded (it cannot be read, or the
    // window of that many rows and the current one is more rows than an int
    // counts).
    long long Read()
    {
        long long top = 0;
        std::vector<Group> open;
        std::size_t pos = 0;
        while (pos < ms.size()) {
            const char c = ms[pos];
            if (!open.empty() && (c == ',' || c == ')' || c == ']')) {
                // The end of an argument: ',' starts the next one, any
                // closing bracket closes the innermost group.
                open.back().EndArgument(pos);
                ++pos;
                if (c == ',') {
                    open.back().StartArgument(pos);
                    continue;
                }
                const long long r = Close(open.back(), true);
                open.pop_back();
                Merge(open, top, r);
            } else if (c == '(' || c == '[') {
                open.push_back(Group{});
                open.back().StartArgument(++pos);
            } else if (const long long call = Call(pos, open); call == kNoCall) {
                ++pos;
            } else if (call != kOpened) {
                Merge(open, top, call); // a call without brackets: its own look-back
            }
        }
        // Brackets the recipe leaves open end with it, innermost first.
        while (!open.empty()) {
            open.back().EndArgument(ms.size());
            const long long r = Close(open.back(), false);
            open.pop_back();
            Merge(open, top, r);
        }
        return mbUnbounded || top > kLongest ? -1 : top;
    }

private:
    // A window of W earlier rows and the current one counts its rows in an int.
    static constexpr long long kLongest = std::numeric_limits<int>::max() - 1;

    enum class Kind
    {
        Plain, // brackets that belong to no function that reads earlier rows
        Shifted,
        Weighted,
        Differenced
    };

    // An open bracket: the reach of its arguments so far.
    struct Group
    {
        Kind meKind = Kind::Plain;
        long long mnOwn = 0;      // Diff1 and Diff2: 1 and 2
        long long mnFirst = 0;    // the first argument's reach
        long long mnOthers = 0;   // the furthest of the other arguments
        long long mnCurrent = 0;  // the argument being read
        int mnArguments = 0;      // the arguments begun
        std::size_t mnStart = 0;  // where the argument being read begins
        std::size_t mnSecond = 0; // the second argument's text
        std::size_t mnSecondEnd = 0;

        void StartArgument(std::size_t pos)
        {
            ++mnArguments;
            mnCurrent = 0;
            mnStart = pos;
        }
        void EndArgument(std::size_t pos)
        {
            if (mnArguments == 1)
                mnFirst = mnCurrent;
            else
                mnOthers = std::max(mnOthers, mnCurrent);
            if (mnArguments == 2) {
                mnSecond = mnStart;
                mnSecondEnd = pos;
            }
        }
    };

    // a + b, or unbounded beyond the limit.
    long long Add(long long a, long long b)
    {
        if (a > kLongest - b) {
            mbUnbounded = true;
            return 0;
        }
        return a + b;
    }

    // A reach into the argument being read, or into the recipe's.
    static void Merge(std::vector<Group>& open, long long& rTop, long long r)
    {
        long long& into = open.empty() ? rTop : open.back().mnCurrent;
        into = std::max(into, r);
    }

    // Whether the character may stand in a distance (an integer expression
    // or a bracketed list of them and of ranges). A second argument with any
    // other is no distance: it is not copied to be read, so that arguments
    // nested in arguments cost no more than their text.
    static bool InDistance(char c) { return c != '\0' && (IsDigit(c) || std::strchr(" \t\n+-*x/%()[]:,", c)); }
    static bool IsBlank(char c) { return c == ' ' || c == '\t' || c == '\n'; }

    // The look-back a Lag or Delta names; -1 when it names none.
    long long Distance(const Group& g) const
    {
        if (g.mnArguments < 2 || mnOther[g.mnSecondEnd] != mnOther[g.mnSecond])
            return -1;
        return LookBack(ms.substr(g.mnSecond, g.mnSecondEnd - g.mnSecond));
    }

    // The rows of an EWMA's weight: its second argument without blanks.
    long long WeightRows(const Group& g)
    {
        std::size_t b = g.mnSecond, e = g.mnSecondEnd;
        if (g.mnArguments < 2)
            b = e = 0;
        while (b < e && IsBlank(ms[b]))
            ++b;
        while (e > b && IsBlank(ms[e - 1]))
            --e;
        // The number parser reads no more than 63 characters: a longer
        // weight is never read whole.
        if (e - b > 63)
            return 0;
        return EWMARows(ms.substr(b, e - b));
    }

    // The reach of a group whose arguments are all read; bClosed when its
    // closing bracket stands in the recipe.
    long long Close(const Group& g, bool bClosed)
    {
        if (g.meKind == Kind::Plain)
            return std::max(g.mnFirst, g.mnOthers);
        long long own = g.mnOwn;
        if (g.meKind == Kind::Shifted) {
            const long long back = bClosed ? Distance(g) : -1;
            if (back < 0 || back > kLongest) {
                mbUnbounded = true;
                return 0;
            }
            own = back;
        } else if (g.meKind == Kind::Weighted && bClosed) {
            own = WeightRows(g);
        }
        return std::max(Add(g.mnFirst, own), g.mnOthers);
    }

    // A function that reads earlier rows called at pos: with its bracket, a
    // group for its arguments is opened, pos ends inside it and the answer
    // is kOpened; without, pos ends after its name and the answer is its
    // look-back. kNoCall when none is called there.
    static constexpr long long kNoCall = -2;
    static constexpr long long kOpened = -1;
    long long Call(std::size_t& pos, std::vector<Group>& open)
    {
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
            return kNoCall;
        }
        const std::size_t bracket = OpenAfter(ms, pos + len);
        if (bracket == std::string::npos) {
            pos += len;
            return own;
        }
        pos = bracket + 1;
        open.push_back(Group{eKind, own});
        open.back().StartArgument(pos);
        return kOpened;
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
        if (!(rows <= static_cast<double>(kLongest))) {
            mbUnbounded = true;
            return 0;
        }
        return static_cast<long long>(rows);
    }

    const std::string& ms;
    // The characters before each position that can stand in no distance.
    std::vector<std::size_t> mnOther;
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
    // The variables being expanded: a variable while its own recipe is, so
    // that a reference side by side is no recursion.
    std::set<std::int64_t> chain;
    if (pExpanding)
        for (const int k : *pExpanding)
            if (k >= 1 && k <= ids.Size())
                chain.insert(ids[k]);
    // The recipes being expanded, outermost first, each with the position
    // its scan has reached; a reference to a generated variable opens the
    // variable's recipe above it, and the finished expansion replaces the
    // reference (start to pos) in the recipe below.
    struct Level
    {
        std::string s;
        int pos = 0;
        int start = 0;
        std::int64_t id = 0;
    };
    std::vector<Level> levels;
    levels.push_back(Level{std::move(strRecipe)});
    for (;;) {
        Level& level = levels.back();
        std::string& s = level.s;
        int& pos = level.pos;
        if (pos >= static_cast<int>(s.size())) {
            if (levels.size() == 1)
                return std::move(s);
            const std::string replacement = '(' + s + ")";
            levels.pop_back();
            Level& below = levels.back();
            chain.erase(below.id);
            // Positions in a formula are ints: a longer text cannot be read.
            // Memory that cannot hold a shorter one fails its allocation.
            const std::size_t nReference = static_cast<std::size_t>(below.pos - below.start);
            if (below.s.size() - nReference + replacement.size() >
                static_cast<std::size_t>(std::numeric_limits<int>::max()))
                throw NCError(ExceptionMessage("The expanded recipe of the generated variable is too long: a formula "
                                               "holds at most {1} characters.") %
                              std::to_string(std::numeric_limits<int>::max()));
            below.s.replace(static_cast<std::size_t>(below.start), nReference, replacement);
            below.pos = below.start + static_cast<int>(replacement.size());
            continue;
        }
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
        chain.insert(id);
        level.start = start;
        level.id = id;
        levels.push_back(Level{strOwn}); // level is no longer valid from here
    }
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
