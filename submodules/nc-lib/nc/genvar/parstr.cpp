// The values of the formula language, their conversions and the error
// channel of an evaluation.
#include "nc/genvar/parstr.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>
#include <locale>
#include <new>

#include <boost/lexical_cast.hpp>

#include "utl/DvString.h"
#include "utl/Exception.h"
#include "utl/UserComm.h"

#include "nc/mat/SystemMemory.h"

#include "nc/genvar/ParsSprintf.h"

using NCMissing::kMis;

namespace
{
// A rows x columns result; with bZero every entry 0, otherwise only entry 0
// of each column (the caller writes the rest).
GenVarMatrix* MakeGenVarMatrix(int rows, int columns, bool bZero)
{
    // Negative counts are treated as 0, which still gives valid arrays holding just the unused
    // entry 0.
    rows = std::max(0, rows);
    columns = std::max(0, columns);
    auto* m = new GenVarMatrix;
    m->miNumRows = rows;
    try {
        m->mpColumnNames.assign(static_cast<std::size_t>(columns) + 1, std::string());
        // All pointers start as null, so the handler below can delete a matrix whose columns are
        // only partly allocated.
        m->mppColumns.assign(static_cast<std::size_t>(columns) + 1, nullptr);
        for (int k = 1; k <= columns; ++k) {
            float* p =
                bZero ? new float[static_cast<std::size_t>(rows) + 1]() : new float[static_cast<std::size_t>(rows) + 1];
            p[0] = 0.0f;
            m->mppColumns[static_cast<std::size_t>(k)] = p;
            m->miNumColumns = k;
        }
    } catch (...) {
        DeleteGenVarMatrix(m);
        throw;
    }
    return m;
}
} // namespace

GenVarMatrix* NewGenVarMatrix(int rows, int columns)
{
    return MakeGenVarMatrix(rows, columns, true);
}

GenVarMatrix* NewGenVarMatrixToFill(int rows, int columns)
{
    return MakeGenVarMatrix(rows, columns, false);
}

void DeleteGenVarMatrix(GenVarMatrix* pMatrix)
{
    if (!pMatrix)
        return;
    // Walks the whole pointer array and not miNumColumns, so columns beyond a count lowered by
    // CopyRows are freed too. Entry 0 is null, which delete[] accepts.
    for (float* p : pMatrix->mppColumns)
        delete[] p;
    delete pMatrix;
}

// Takes over the matrix: DeleteGenAny frees it together with the wrapper.
GenVarAny* NewGenAnyM(GenVarMatrix* pMatrix)
{
    auto* p = new GenVarAny;
    p->mpMatrix = pMatrix;
    return p;
}

GenVarAny* NewGenAnyI(int i)
{
    auto* p = new GenVarAny;
    p->mpInteger = new std::int64_t(i);
    return p;
}

GenVarAny* NewGenAnyD(float f)
{
    auto* p = new GenVarAny;
    p->mpFloat = new float(f);
    return p;
}

void DeleteGenAny(GenVarAny* pAny)
{
    if (!pAny)
        return;
    // The members that are not in use are null, so no check of which kind the value has is needed.
    delete pAny->mpFloat;
    delete pAny->mpInteger;
    DeleteGenVarMatrix(pAny->mpMatrix);
    delete pAny;
}

// Puts the copies of each column directly behind it: columns a, b with copies = 1 become a, a, b,
// b. The new arrays are built aside and moved in at the end, so m is unchanged if an allocation
// fails. A null matrix or a count of 0 or less does nothing.
void CopyColumns(GenVarMatrix* m, int copies)
{
    if (!m || copies <= 0)
        return;
    const int c = m->miNumColumns;
    const std::size_t total = static_cast<std::size_t>(copies + 1) * static_cast<std::size_t>(c) + 1;
    std::vector<std::string> names(total);
    std::vector<float*> columns(total, nullptr);
    // Entry 0 is counted, so it is copied along with the rows.
    const std::size_t nRows = static_cast<std::size_t>(m->miNumRows) + 1;
    try {
        std::size_t p = 1;
        for (int l = 1; l <= c; ++l) {
            names[p] = m->mpColumnNames[static_cast<std::size_t>(l)];
            columns[p] = m->mppColumns[static_cast<std::size_t>(l)];
            for (int j = 1; j <= copies; ++j) {
                names[p + static_cast<std::size_t>(j)] = names[p];
                columns[p + static_cast<std::size_t>(j)] = new float[nRows];
                std::copy(columns[p], columns[p] + nRows, columns[p + static_cast<std::size_t>(j)]);
            }
            p += static_cast<std::size_t>(copies) + 1;
        }
    } catch (...) {
        // Only the copies are freed: the originals still belong to m.
        for (std::size_t p = 1; p < total; ++p)
            if ((p - 1) % (static_cast<std::size_t>(copies) + 1) != 0)
                delete[] columns[p];
        throw;
    }
    m->mpColumnNames = std::move(names);
    m->mppColumns = std::move(columns);
    m->miNumColumns = (copies + 1) * c;
}

// Moves rows first..last to the top of the target: 3..5 land in rows 1..3 and miNumRows becomes 3.
// The target's arrays must already be large enough, as only the counts are changed; column names
// are not copied.
void CopyRows(GenVarMatrix* pTarget, const GenVarMatrix* pSource, int first, int last)
{
    for (int k = 1; k <= pSource->miNumColumns; ++k) {
        const float* s = pSource->mppColumns[static_cast<std::size_t>(k)];
        float* t = pTarget->mppColumns[static_cast<std::size_t>(k)];
        for (int r = first; r <= last; ++r)
            t[r - first + 1] = s[r];
    }
    pTarget->miNumRows = last - first + 1;
    pTarget->miNumColumns = pSource->miNumColumns;
}

std::int64_t ConvertToInt64(const char* szText)
{
    // A null text is converted as an empty one, which throws boost::bad_lexical_cast like other
    // text that is no number.
    return boost::lexical_cast<std::int64_t>(szText ? szText : "");
}

float ConvertToFloat(const char* szText)
{
    // Unlike ConvertToInt64 this does not throw on bad text: null or unreadable input becomes the
    // missing value.
    float f = kMis;
    if (!szText || !DvString::ToFloat(szText, f))
        return kMis;
    return f;
}

bool GenVarMoreThanTheSystemGives(long double bytes)
{
    constexpr long double kAskedFrom = 64.0L * 1024.0L * 1024.0L;
    // The size test comes first, so the system is asked only above 67,108,864 bytes.
    return bytes > kAskedFrom && bytes > static_cast<long double>(NCSystemMemory::AvailableBytes());
}

IntegerSet* CreateSet(int i)
{
    return new IntegerSet{i};
}

IntegerSet* CreateSetRange(int first, int last, void* scanner)
{
    return CreateSetRange64(first, last, scanner);
}

IntegerSet* CreateSetRange64(std::int64_t first, std::int64_t last, void* scanner)
{
    // Equal ends are allowed and give a set of one value.
    if (last < first) {
        yyerror(
            scanner,
            ExceptionMessage("The first value in a range must be less than the second value.").ToString(std::locale()));
        return nullptr;
    }
    // The span in unsigned arithmetic: last - first may exceed the int64 range.
    const std::uint64_t span = static_cast<std::uint64_t>(last) - static_cast<std::uint64_t>(first);
    if (span >= IntegerSet().max_size()) {
        // Its count (span + 1) is more than a set can hold, or than 64 bits count.
        yyerror(scanner, (ExceptionMessage("The range from {1} to {2} has more values than a set can hold.") %
                          std::to_string(first) % std::to_string(last))
                             .ToString(std::locale()));
        return nullptr;
    }
    // Every value is a node of the set: a range the memory the system can
    // still give cannot hold is refused before anything is made.
    constexpr long double kBytesPerValue = 48.0L;
    // For 1..10,000,000 this is 480,000,000 bytes, so the system is asked and a refusal names 480
    // MB. For 1..1,000,000 it is 48,000,000 bytes, below the limit from which the system is asked.
    const long double needed = (static_cast<long double>(span) + 1.0L) * kBytesPerValue;
    if (GenVarMoreThanTheSystemGives(needed)) {
        yyerror(scanner, (ExceptionMessage("The range from {1} to {2} needs about {3} MB of memory, more than is "
                                           "available.") %
                          std::to_string(first) % std::to_string(last) %
                          std::to_string(static_cast<long long>(std::ceil(needed / 1e6L))))
                             .ToString(std::locale()));
        return nullptr;
    }
    IntegerSet* p = nullptr;
    try {
        p = new IntegerSet;
        // The end test stands after the insertion because last may be the largest 64-bit value; a
        // v <= last condition would then need ++v to overflow before it could fail.
        for (std::int64_t v = first;; ++v) {
            // The values arrive in ascending order, so the end position is the right hint and
            // spares a search from the root for each value.
            p->insert(p->end(), v);
            if (v == last)
                break;
        }
    } catch (...) {
        delete p;
        GenVarHoldException(scanner);
        return nullptr;
    }
    return p;
}

// Adds the other set to the target and frees it, even when the target is null, so the caller must
// not use pOther afterwards. The two must be different sets. Values in both appear once: {1, 2}
// and {2, 5} give {1, 2, 5}.
void SetUnion(IntegerSet* pTarget, IntegerSet* pOther)
{
    if (pTarget && pOther)
        pTarget->insert(pOther->begin(), pOther->end());
    delete pOther;
}

void DeleteGenVarSet(IntegerSet* pSet)
{
    delete pSet;
}

// The values come out in ascending order, whatever order the formula gave them in. A null or empty
// set gives "[]".
std::string GetIntegerSetString(const IntegerSet* pSet)
{
    if (pSet && pSet->size() == 1)
        return std::to_string(*pSet->begin());
    std::string s = "[";
    if (pSet) {
        bool bFirst = true;
        for (const std::int64_t v : *pSet) {
            if (!bFirst)
                s += ", ";
            s += std::to_string(v);
            bFirst = false;
        }
    }
    return s + "]";
}

// Only checks and reports; operands stay with the caller, which must free them when this returns
// false.
bool GenVarCheckSize(void* scanner, std::int64_t rows, std::int64_t columns)
{
    constexpr std::int64_t kMaxCount = std::numeric_limits<int>::max();
    if (rows < 0 || columns < 0 || rows > kMaxCount || columns > kMaxCount) {
        yyerror(scanner, (ExceptionMessage("The result would have too many values: it would have {1} rows and {2} "
                                           "columns, and a result holds at most {3} of each.") %
                          std::to_string(rows) % std::to_string(columns) % std::to_string(kMaxCount))
                             .ToString(std::locale()));
        return false;
    }
    // The values of the result (single precision) beside what the system can
    // still give.
    const long double needed =
        static_cast<long double>(rows) * static_cast<long double>(columns) * static_cast<long double>(sizeof(float));
    if (GenVarMoreThanTheSystemGives(needed)) {
        yyerror(scanner, (ExceptionMessage("The result would have too many values: its {1} rows and {2} columns "
                                           "need about {3} MB of memory, more than is available.") %
                          std::to_string(rows) % std::to_string(columns) %
                          std::to_string(static_cast<long long>(std::ceil(needed / 1e6L))))
                             .ToString(std::locale()));
        return false;
    }
    return true;
}

// Once the exception is stored, yyerror stays silent and GenerateVariable rethrows it after the
// parse. Outside a catch block std::current_exception is null and nothing would be held.
void GenVarHoldException(void* scanner)
{
    GenVarParseContext* pContext = GenVarContext(scanner);
    if (pContext && !pContext->mpHeldException)
        pContext->mpHeldException = std::current_exception();
}

namespace
{
std::string Trim(const std::string& s)
{
    const char* ws = " \t\r\n\f\v";
    const std::size_t b = s.find_first_not_of(ws);
    if (b == std::string::npos)
        return std::string();
    return s.substr(b, s.find_last_not_of(ws) - b + 1);
}

// The search resumes behind the inserted text, so a replacement that contains the searched text is
// not replaced again. The searched text must not be empty, since an empty one is found at every
// position.
void ReplaceAll(std::string& s, const std::string& from, const std::string& to)
{
    for (std::size_t p = s.find(from); p != std::string::npos; p = s.find(from, p + to.size()))
        s.replace(p, from.size(), to);
}

bool EqualsNoCase(const std::string& a, const char* b)
{
    const std::size_t n = std::strlen(b);
    if (a.size() != n)
        return false;
    // The casts to unsigned char are required: std::tolower is undefined for negative char values
    // other than EOF.
    for (std::size_t i = 0; i < n; ++i)
        if (std::tolower(static_cast<unsigned char>(a[i])) != std::tolower(static_cast<unsigned char>(b[i])))
            return false;
    return true;
}
} // namespace

// Discards the result, records the first error in the context and, unless quiet, tells the
// thread's message sink. It may throw, for instance when memory runs out; the overload for C
// strings below catches that for the parser.
void yyerror(void* scanner, const std::string& strText)
{
    const std::string text = Trim(strText);
    GenVarParseContext* pContext = GenVarContext(scanner);
    if (!pContext)
        return;
    // Done before the early returns below, so even an empty text or a failure after a held
    // exception leaves no result behind.
    if (pContext->mpResult) {
        DeleteGenVarMatrix(pContext->mpResult);
        pContext->mpResult = nullptr;
    }
    // The evaluation ends with a held exception: what fails after it is its
    // consequence, not an error of the formula.
    if (text.empty() || pContext->mpHeldException)
        return;
    // In quiet mode only the first error matters, so later ones need no message.
    if (pContext->mbErrorReported && pContext->mbHasError)
        return;
    ExceptionMessage message;
    // Only the bare text gets the general message. A longer one keeps its details: "syntax error,
    // unexpected $end" becomes "Invalid expression, unexpected end of line".
    if (EqualsNoCase(text, "syntax error")) {
        message = ExceptionMessage("The formula is not a valid expression for new variables.");
    } else {
        std::string s = text;
        ReplaceAll(s, "$end", "end of line");
        ReplaceAll(s, "syntax error", "Invalid expression");
        message = ExceptionMessage("{1}");
        message % s;
    }
    if (!pContext->mbHasError) {
        pContext->mbHasError = true;
        GenVarError& error = pContext->mFirstError;
        error.mstrMessage = message.ToString(std::locale());
        const std::string formula = pContext->mpFormula ? pContext->mpFormula : "";
        // Negative values are raised to 0 before the cast, which would otherwise turn them into
        // huge offsets.
        const auto start = static_cast<std::size_t>(std::max(0, pContext->miTokenStart));
        const auto length = static_cast<std::size_t>(std::max(0, pContext->miTokenLength));
        error.miPosition = pContext->miTokenStart + 1;
        // For "v1 + * 2" with the scanner on "*", the offset is 5, so the position is 6 and the
        // token "*". The comparison is needed because substr throws when the start lies beyond the
        // end of the text.
        error.mstrToken = start < formula.size() ? formula.substr(start, length) : std::string();
    }
    // Comes after the recording, so that a quiet evaluation still fills mFirstError.
    if (pContext->mbErrorReported)
        return;
    if (UserComm* pSink = UserComm::GetUserComm())
        pSink->FatalError(UserCommMessage(message),
                          UserCommMessage(ExceptionMessage("Dialog caption", "Generate Variables")));
}

void yyerror(void* scanner, const char* szText)
{
    try {
        // The std::string argument selects the overload above; passing szText itself would call
        // this function again without end. Null counts as an empty text, which only discards the
        // result.
        yyerror(scanner, std::string(szText ? szText : ""));
    } catch (...) {
        // The error channel itself never throws into the parser.
    }
}
