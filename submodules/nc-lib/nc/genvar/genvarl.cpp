// The scanner of the formula language, written by hand behind the three
// entry points of a reentrant scanner (yylex_init_extra, yylex,
// yylex_destroy): keywords without regard to case (a lower-case x standing
// alone is the multiplication), number literals, operators, and the longest
// token at every position. An unrecognised character is reported once per
// evaluation. No exception leaves yylex: one raised while scanning (an
// integer literal too large for 64 bits) is held in the parse context.
#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstring>
#include <new>
#include <string>

#include "utl/Exception.h"

#include "genvary.hpp"
#include "nc/genvar/parstr.h"

namespace
{
struct Scanner
{
    GenVarParseContext* mpContext = nullptr;
};

struct Keyword
{
    const char* mszSpelling;
    int miToken;
};

// Spellings and their tokens; matching ignores case.
constexpr Keyword kKeywords[] = {
    {"V", TK_K_V},
    {"VID", TK_K_VID},
    {"D", TK_K_D},
    {"M", TK_K_M},
    {"C", TK_K_C},
    {"MisVal", TK_K_MISVAL},
    {"VarSc", TK_K_VARSC},
    {"VarSt", TK_K_VARST},
    {"DModX", TK_K_DMODX},
    {"DModY", TK_K_DMODY},
    {"OLevX", TK_K_OLEVX},
    {"OLevY", TK_K_OLEVY},
    {"PModX", TK_K_PMODX},
    {"PModY", TK_K_PMODY},
    {"S2OX", TK_K_S2OX},
    {"S2OY", TK_K_S2OY},
    {"SSOX", TK_K_SSOX},
    {"SSOY", TK_K_SSOY},
    {"T", TK_K_T},
    {"T2Range", TK_K_T2RANGE},
    {"T2RangePS", TK_K_T2RANGEPS},
    {"U", TK_K_U},
    {"SerrL", TK_K_SERRL},
    {"SerrU", TK_K_SERRU},
    {"VarPred", TK_K_VARPRED},
    {"VarPredSC", TK_K_VARPREDSC},
    {"VarRes", TK_K_VARRES},
    {"VarResSC", TK_K_VARRESSC},
    {"VarResST", TK_K_VARRESST},
    {"DModXPS", TK_K_DMODXPS},
    {"DModYPS", TK_K_DMODYPS},
    {"PModXPS", TK_K_PMODXPS},
    {"PModYPS", TK_K_PMODYPS},
    {"SErrLPS", TK_K_SERRLPS},
    {"SerrUPS", TK_K_SERRUPS},
    {"VarPredPS", TK_K_VARPREDPS},
    {"VarPredPSSC", TK_K_VARPREDPSSC},
    {"TPS", TK_K_TPS},
    {"TSquarePS", TK_K_TSQUAREPS},
    {"VarResPS", TK_K_VARRESPS},
    {"VarResPSSC", TK_K_VARRESPSSC},
    {"VarResPSST", TK_K_VARRESPSST},
    {"YVar", TK_K_YVAR},
    {"To", TK_K_TO},
    {"Uo", TK_K_UO},
    {"ToPS", TK_K_TOPS},
    {"Bins", TK_K_BINS},
    {"Bin", TK_K_BIN},
    {"Lag", TK_K_LAG},
    {"Index", TK_K_INDEX},
    {"IndexByPhase", TK_K_INDEXBYPHASE},
    {"IndexByBatch", TK_K_INDEXBYBATCH},
    {"Shift", TK_K_SHIFT},
    {"Norm", TK_K_NORM},
    {"Smooth", TK_K_SMOOTH},
    {"Ones", TK_K_ONES},
    {"Avg", TK_K_AVG},
    {"Median", TK_K_MEDIAN},
    {"Min", TK_K_MIN},
    {"Max", TK_K_MAX},
    {"CAvg", TK_K_CAVG},
    {"Sum", TK_K_SUM},
    {"CumSum", TK_K_CUMSUM},
    {"Distance", TK_K_DISTANCE},
    {"Delta", TK_K_DELTA},
    {"Diff1", TK_K_DIFF1},
    {"Diff2", TK_K_DIFF2},
    {"Log10", TK_K_LOG10},
    {"Ln", TK_K_LN},
    {"Exp", TK_K_EXP},
    {"Abs", TK_K_ABS},
    {"Sqrt", TK_K_SQRT},
    {"Phase", TK_K_PHASE},
    {"EWMA", TK_K_EWMA},
    {"IF", TK_K_IF},
    {"AND", TK_K_AND},
    {"OR", TK_K_OR},
    {"XOR", TK_K_XOR},
    {"NAN", TK_K_NAN},
    {"ROUND", TK_K_ROUND},
    {"RAND", TK_K_RAND},
    {"RANDN", TK_K_RANDN},
    {"TSquare", TK_K_T2},
    {"YPred", TK_K_YVARPRED},
    {"YPredPS", TK_K_YVARPREDPS},
    {"StDev", TK_K_STDDEV},
    {"CuSum", TK_K_CUMSUM},
    {"EWMAP", TK_K_EWMA},
    {"EWMAF", TK_K_EWMAF},
    {"ISNAN", TK_K_ISNA},
};

bool IsDigit(char c)
{
    return c >= '0' && c <= '9';
}

// Length of the keyword at p (without regard to case), 0 when it is not there.
std::size_t KeywordLength(const char* p, const char* szKeyword)
{
    std::size_t n = 0;
    for (; szKeyword[n]; ++n)
        if (!p[n] ||
            std::tolower(static_cast<unsigned char>(p[n])) != std::tolower(static_cast<unsigned char>(szKeyword[n])))
            return 0;
    return n;
}

// Length of a number literal at p (0 when none) and whether it is a float.
std::size_t NumberLength(const char* p, bool& bFloat)
{
    bFloat = false;
    std::size_t n = 0;
    while (IsDigit(p[n]))
        ++n;
    const std::size_t digits = n;
    if (digits == 0) {
        // A point followed by a digit.
        if (p[0] != '.' || !IsDigit(p[1]))
            return 0;
        n = 1;
        while (IsDigit(p[n]))
            ++n;
        bFloat = true;
    } else if (p[n] == '.') {
        ++n;
        while (IsDigit(p[n]))
            ++n;
        bFloat = true;
    }
    // An exponent needs at least one digit.
    if (p[n] == 'e' || p[n] == 'E') {
        std::size_t e = n + 1;
        if (p[e] == '+' || p[e] == '-')
            ++e;
        if (IsDigit(p[e])) {
            while (IsDigit(p[e]))
                ++e;
            n = e;
            bFloat = true;
        }
    }
    return n;
}

struct Operator
{
    const char* mszText;
    int miToken;
};

constexpr Operator kOperators[] = {
    {"<=", TK_LE},    {">=", TK_GE},    {"==", TK_EQ},     {"!=", TK_NE},   {",", TK_COMMA},
    {"*", TK_STAR},   {"/", TK_SLASH},  {"-", TK_MINUS},   {"+", TK_PLUS},  {"(", TK_LPAREN},
    {")", TK_RPAREN}, {"[", TK_LBRACK}, {"]", TK_RBRACK},  {":", TK_COLON}, {"&", TK_AMP},
    {"<", TK_LT},     {">", TK_GT},     {"%", TK_PERCENT}, {"^", TK_K_EXP},
};

int NextToken(YYSTYPE* pValue, void* scanner)
{
    GenVarParseContext* pContext = GenVarContext(scanner);
    for (;;) {
        const char* p = pContext->mpCursor;
        if (!p || !*p) {
            // The end of the formula: no token text.
            pContext->miTokenStart = pContext->miPosition;
            pContext->miTokenLength = 0;
            return yywrap(scanner) ? TK_END : TK_UNRECOGNIZED;
        }
        if (*p == ' ' || *p == '\t' || *p == '\n') {
            std::size_t n = 0;
            if (*p == '\n')
                n = 1;
            else
                while (p[n] == ' ' || p[n] == '\t')
                    ++n;
            pContext->mpCursor += n;
            pContext->miPosition += static_cast<int>(n);
            continue;
        }
        // The longest of: a number, a keyword, the lone x, an operator.
        std::size_t best = 0;
        int token = TK_UNRECOGNIZED;
        bool bFloat = false;
        if (const std::size_t n = NumberLength(p, bFloat); n > best) {
            best = n;
            token = bFloat ? TK_FLOAT : TK_INTEGER;
        }
        for (const Keyword& k : kKeywords)
            if (const std::size_t n = KeywordLength(p, k.mszSpelling); n > best) {
                best = n;
                token = k.miToken;
            }
        if (best == 0 && *p == 'x') {
            best = 1;
            token = TK_STAR;
        }
        for (const Operator& o : kOperators) {
            const std::size_t n = std::strlen(o.mszText);
            if (n > best && std::strncmp(p, o.mszText, n) == 0) {
                best = n;
                token = o.miToken;
            }
        }
        pContext->miTokenStart = static_cast<int>(p - pContext->mpFormula);
        pContext->miTokenLength = static_cast<int>(best == 0 ? 1 : best);
        if (best == 0) {
            // Matched alone, reported, and scanning resumes after it.
            LexError(scanner);
            pContext->mpCursor += 1;
            return TK_UNRECOGNIZED;
        }
        const std::string text(p, best);
        pContext->mpCursor += best;
        pContext->miPosition += static_cast<int>(best);
        if (token == TK_FLOAT) {
            pValue->f = ConvertToFloat(text.c_str());
        } else if (token == TK_INTEGER) {
            // Throws for a literal that no 64-bit integer holds (see yylex).
            pValue->i = ConvertToInt64(text.c_str());
        }
        return token;
    }
}
} // namespace

GenVarParseContext* GenVarContext(void* scanner)
{
    return scanner ? static_cast<Scanner*>(scanner)->mpContext : nullptr;
}

int yylex_init_extra(GenVarParseContext* pContext, void** pScanner)
{
    if (!pScanner) {
        errno = EINVAL;
        return 1;
    }
    auto* p = new (std::nothrow) Scanner;
    if (!p) {
        errno = ENOMEM;
        return 1;
    }
    p->mpContext = pContext;
    *pScanner = p;
    return 0;
}

int yylex_destroy(void* scanner)
{
    delete static_cast<Scanner*>(scanner);
    return 0;
}

int yywrap(void*)
{
    return 1;
}

void LexError(void* scanner)
{
    GenVarParseContext* pContext = GenVarContext(scanner);
    if (!pContext || pContext->mbErrorReported)
        return;
    try {
        std::string formula = pContext->mpFormula ? pContext->mpFormula : "";
        const std::size_t at = std::min(formula.size(), static_cast<std::size_t>(std::max(0, pContext->miPosition)));
        formula.insert(at, ExceptionMessage("   [fail location]   ").ToString(std::locale()));
        yyerror(scanner, ExceptionMessage("Parse error: unrecognized function name or argument type found.\n\n")
                                 .ToString(std::locale()) +
                             formula);
    } catch (...) {
        GenVarHoldException(scanner);
    }
    pContext->mbErrorReported = 1;
}

int yylex(YYSTYPE* pValue, void* scanner)
{
    try {
        return NextToken(pValue, scanner);
    } catch (...) {
        // An integer literal too large for 64 bits, or memory ran out: the
        // exception cannot pass through the generated parser, which would
        // leave the values on its stack unfreed. It is held; the token
        // makes the parser stop and free its stack, and GenerateVariable
        // throws it again.
        GenVarHoldException(scanner);
        return TK_UNRECOGNIZED;
    }
}
