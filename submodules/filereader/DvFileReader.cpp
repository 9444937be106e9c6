// The data-file reader library: delimited UTF-8 text into a grid of cells.
//
// 1. No exception leaves an exported function: every failure becomes 0 and
//    the calling thread's latest error text.
// 2. A matrix owns its cells; cell slots point into it and die with it.
// 3. Numbers are parsed with std::from_chars, which ignores the process
//    locale: "1.5" is one and a half whatever the host's locale is.
#include "DvFileReader.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstring>
#include <fstream>
#include <iterator>
#include <memory>
#include <new>
#include <string>
#include <string_view>
#include <cstdint>
#include <stdexcept>
#include <vector>

#include <emmintrin.h>
#include <tinyxml2.h>

#define DVFR_EXPORT extern "C" __attribute__((visibility("default")))

namespace
{
// A cell's text lies in its file's text (the bytes as they stood in the
// file; a quoted field's text, without its quotes and with each doubled
// quote made one, is written over the field's own bytes), which never moves.
// The length keeps the numeric flag in its top bit: 16 bytes a cell.
struct Cell
{
    static constexpr std::uint32_t kNumeric = 0x80000000u;

    std::string_view Text() const { return {mpText, Length()}; }
    std::uint32_t Length() const { return mnBits & ~kNumeric; }
    bool IsNumeric() const { return (mnBits & kNumeric) != 0; }

    const char* mpText = "";
    std::uint32_t mnBits = 0;
    float mfValue = 0.0f;
};

// The cells of every row one after the other; row r (0-based) holds the
// cells [mRowStart[r], mRowStart[r + 1]).
struct Matrix
{
    std::size_t SizeRows() const { return mRowStart.size() - 1; }
    std::size_t RowLength(std::size_t r) const { return mRowStart[r + 1] - mRowStart[r]; }
    const Cell* Row(std::size_t r) const { return mCells.data() + mRowStart[r]; }

    std::vector<Cell> mCells;
    std::vector<std::size_t> mRowStart{0};
    std::size_t mnColumns = 0;
    Cell mEmpty;
    // The texts of the files read.
    std::vector<std::unique_ptr<std::string>> mTexts;
};

struct Settings
{
    std::string mstrDelimiter = ",";
    bool mbMergeDelimiters = false;
};

// The text of the calling thread's latest failure. Once the C library has
// destroyed it (the thread's end; at exit, before the host's exit handlers,
// which may still call), a failure keeps no text and the flag says so.
struct LatestError
{
    std::string mstrText;
    ~LatestError() { tbGone = true; }
    static thread_local bool tbGone;
};

// In the static TLS block that the loader sets aside for libraries it loads
// later (a string's few bytes fit it): no dynamic TLS of this library for
// every thread to set up on first use, and none for a leak checker to walk.
thread_local bool LatestError::tbGone __attribute__((tls_model("initial-exec"))) = false;
thread_local LatestError tLatestError __attribute__((tls_model("initial-exec")));

int Fail(std::string strWhy)
{
    if (!LatestError::tbGone)
        tLatestError.mstrText = std::move(strWhy);
    return 0;
}

// Exact powers of ten in double.
constexpr double kPowersOfTen[] = {1e0,  1e1,  1e2,  1e3,  1e4,  1e5,  1e6,  1e7,  1e8,  1e9,  1e10, 1e11,
                                   1e12, 1e13, 1e14, 1e15, 1e16, 1e17, 1e18, 1e19, 1e20, 1e21, 1e22};

// [-]digits[.digits] of at most 15 digits in all (at least one), into rd:
// the digits as a whole number and the power of ten of the fraction are both
// exact in double, so their quotient is the correctly rounded value, the one
// std::from_chars gives. False for any other form.
bool ParsePlainDecimal(const char* b, const char* e, double& rd)
{
    const char* p = b;
    const bool bNegative = p < e && *p == '-';
    p += bNegative ? 1 : 0;
    std::uint64_t m = 0;
    int nDigits = 0, nFraction = 0;
    bool bPoint = false;
    for (; p < e; ++p) {
        const char c = *p;
        if (c >= '0' && c <= '9') {
            m = m * 10 + static_cast<std::uint64_t>(c - '0');
            ++nDigits;
            nFraction += bPoint ? 1 : 0;
        } else if (c == '.' && !bPoint) {
            bPoint = true;
        } else {
            return false;
        }
    }
    if (nDigits == 0 || nDigits > 15)
        return false;
    const double d = static_cast<double>(m) / kPowersOfTen[nFraction];
    rd = bNegative ? -d : d;
    return true;
}

// A whole finite number from std::from_chars over [b, e) exactly.
bool ParseWhole(const char* b, const char* e, float& rfValue)
{
    double d = 0.0;
    if (!ParsePlainDecimal(b, e, d)) {
        const auto result = std::from_chars(b, e, d);
        if (result.ec != std::errc() || result.ptr != e || !std::isfinite(d))
            return false;
    }
    rfValue = static_cast<float>(d);
    return std::isfinite(rfValue);
}

// Whole finite numbers only; leading and trailing blanks are allowed.
bool ParseNumber(std::string_view strText, float& rfValue)
{
    if (strText.empty())
        return false;
    const char first = strText.front(), last = strText.back();
    // Most numbers stand without blanks or a plus sign.
    if (first != ' ' && first != '\t' && first != '+' && last != ' ' && last != '\t')
        return ParseWhole(strText.data(), strText.data() + strText.size(), rfValue);
    std::size_t b = strText.find_first_not_of(" \t");
    if (b == std::string::npos)
        return false;
    std::size_t e = strText.find_last_not_of(" \t") + 1;
    const char* p = strText.data() + b;
    if (*p == '+')
        ++p;
    return ParseWhole(p, strText.data() + e, rfValue);
}

bool ReadSettings(const char* szSettings, Settings& rSettings)
{
    if (!szSettings || !*szSettings)
        return true;
    tinyxml2::XMLDocument doc;
    if (doc.Parse(szSettings) != tinyxml2::XML_SUCCESS || !doc.FirstChildElement("Settings"))
        return Fail("The settings are no <Settings> document.") != 0;
    const tinyxml2::XMLElement* pRoot = doc.FirstChildElement("Settings");
    if (const char* sz = pRoot->Attribute("Delimiter"); sz && *sz)
        rSettings.mstrDelimiter = sz;
    if (const char* sz = pRoot->Attribute("IgnoreConsecutiveDelimiters"))
        rSettings.mbMergeDelimiters = std::strcmp(sz, "1") == 0;
    return true;
}

Cell MakeCell(const char* pText, std::size_t nLength)
{
    if (nLength >= Cell::kNumeric)
        throw std::length_error("cell text");
    Cell cell;
    cell.mpText = pText;
    cell.mnBits = static_cast<std::uint32_t>(nLength);
    if (ParseNumber(cell.Text(), cell.mfValue))
        cell.mnBits |= Cell::kNumeric;
    return cell;
}

// How many bytes of p[0, n) are a and how many are b, sixteen bytes at a
// time: each lane counts its matches in a byte (at most 255 blocks), then the
// lanes are added up.
void CountTwo(const char* p, std::size_t n, char a, char b, std::size_t& rA, std::size_t& rB)
{
    const __m128i va = _mm_set1_epi8(a), vb = _mm_set1_epi8(b), zero = _mm_setzero_si128();
    std::size_t i = 0;
    while (i + 16 <= n) {
        __m128i ca = zero, cb = zero;
        for (int block = 0; block < 255 && i + 16 <= n; ++block, i += 16) {
            const __m128i x = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + i));
            ca = _mm_sub_epi8(ca, _mm_cmpeq_epi8(x, va));
            cb = _mm_sub_epi8(cb, _mm_cmpeq_epi8(x, vb));
        }
        const __m128i sa = _mm_sad_epu8(ca, zero), sb = _mm_sad_epu8(cb, zero);
        rA += static_cast<std::size_t>(_mm_cvtsi128_si64(sa)) +
              static_cast<std::size_t>(_mm_cvtsi128_si64(_mm_unpackhi_epi64(sa, sa)));
        rB += static_cast<std::size_t>(_mm_cvtsi128_si64(sb)) +
              static_cast<std::size_t>(_mm_cvtsi128_si64(_mm_unpackhi_epi64(sb, sb)));
    }
    for (; i < n; ++i) {
        rA += p[i] == a ? 1 : 0;
        rB += p[i] == b ? 1 : 0;
    }
}

// Splits a file's text into rows of cells appended to the matrix, as CSV
// readers do (RFC 4180): a field that starts with a quote runs to the quote
// that closes it, a doubled quote inside stands for one quote, and
// delimiters and line ends inside the quotes belong to the field; anything
// between the closing quote and the next delimiter is kept as it stands.
// Rows end at "\n" or "\r\n"; the line end of the last row is optional.
// False (and the latest error) for a quote that the file never closes. A
// field without quotes is its cell's text where it stands; a quoted field's
// text is written over the field's own bytes (it is never longer than they).
bool ParseRows(std::string& strText, const std::string& strPath, const Settings& settings, Matrix& rMatrix)
{
    char* pText = strText.data();
    const std::string& d = settings.mstrDelimiter;
    const std::size_t n = strText.size();
    // The bytes that end a field of a one-byte delimiter.
    bool stop[256] = {};
    stop[static_cast<unsigned char>('\n')] = stop[static_cast<unsigned char>('\r')] = true;
    if (d.size() == 1) {
        stop[static_cast<unsigned char>(d[0])] = true;
        // Room for every cell (one a delimiter or line end, and one more) and
        // every row, counted in one pass.
        std::size_t nDelimiters = 0, nLines = 0;
        CountTwo(pText, n, d[0], '\n', nDelimiters, nLines);
        rMatrix.mCells.reserve(rMatrix.mCells.size() + nDelimiters + nLines + 1);
        rMatrix.mRowStart.reserve(rMatrix.mRowStart.size() + nLines + 1);
    }
    auto atLineEnd = [&](std::size_t pos) {
        return pos >= n || pText[pos] == '\n' || (pText[pos] == '\r' && (pos + 1 == n || pText[pos + 1] == '\n'));
    };
    std::size_t pos = 0;
    while (pos < n) {
        const std::size_t nRowStart = rMatrix.mCells.size();
        while (true) {
            char* pField = pText + pos;
            std::size_t nField = 0;
            bool bQuoted = false;
            if (pText[pos] == '"') {
                // The text goes over the field's bytes from its opening quote.
                bQuoted = true;
                char* pTo = pText + pos;
                ++pos;
                while (true) {
                    const std::size_t quote = strText.find('"', pos);
                    if (quote == std::string::npos)
                        return Fail("A quoted field is not closed: '" + strPath + "'.") != 0;
                    std::memmove(pTo + nField, pText + pos, quote - pos);
                    nField += quote - pos;
                    pos = quote + 1;
                    if (pos < n && pText[pos] == '"') {
                        pTo[nField++] = '"';
                        ++pos;
                        continue;
                    }
                    break;
                }
            }
            // The rest of the field up to the delimiter or the line end, taken
            // at once.
            const std::size_t start = pos;
            if (d.size() == 1) {
                const char c = d[0];
                while (pos < n && !stop[static_cast<unsigned char>(pText[pos])])
                    ++pos;
                while (!atLineEnd(pos) && pText[pos] != c)
                    for (++pos; pos < n && !stop[static_cast<unsigned char>(pText[pos])]; ++pos) {
                    }
            } else {
                while (!atLineEnd(pos) && strText.compare(pos, d.size(), d) != 0)
                    ++pos;
            }
            if (bQuoted) {
                std::memmove(pField + nField, pText + start, pos - start);
                nField += pos - start;
            } else {
                nField = pos - start;
            }
            rMatrix.mCells.push_back(MakeCell(pField, nField));
            if (atLineEnd(pos))
                break;
            pos += d.size();
            if (settings.mbMergeDelimiters)
                while (strText.compare(pos, d.size(), d) == 0)
                    pos += d.size();
        }
        pos += pos < n && pText[pos] == '\r' ? 2 : 1;
        rMatrix.mRowStart.push_back(rMatrix.mCells.size());
        rMatrix.mnColumns = std::max(rMatrix.mnColumns, rMatrix.mCells.size() - nRowStart);
    }
    return true;
}

bool HasText(const Matrix& m, std::size_t r)
{
    const Cell* p = m.Row(r);
    for (std::size_t c = 0; c < m.RowLength(r); ++c)
        if (p[c].Length() > 0)
            return true;
    return false;
}

// One file's rows appended to the matrix. A file that cannot be read, holds a
// zero byte (no text file: UTF-16 or binary data) or holds no cell with text
// fails (the matrix is then of no use).
bool ReadFile(const std::string& strPath, const Settings& settings, Matrix& rMatrix)
{
    std::ifstream in(strPath, std::ios::binary);
    if (!in)
        return Fail("The file '" + strPath + "' cannot be opened.") != 0;
    // The whole file in one read where its size is known, else piece by piece.
    auto pText = std::make_unique<std::string>();
    std::string& strText = *pText;
    in.seekg(0, std::ios::end);
    const std::streamoff size = in.tellg();
    in.seekg(0, std::ios::beg);
    if (size > 0 && in) {
        strText.resize(static_cast<std::size_t>(size));
        in.read(strText.data(), static_cast<std::streamsize>(size));
        strText.resize(static_cast<std::size_t>(in.gcount()));
        if (in.gcount() == size)
            in.clear();
    } else {
        in.clear();
        in.seekg(0, std::ios::beg);
        strText.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    }
    if (in.bad())
        return Fail("The file '" + strPath + "' cannot be read.") != 0;
    if (strText.find('\0') != std::string::npos)
        return Fail("Not a text file (a zero byte): '" + strPath + "'.") != 0;
    // A byte-order mark at the start of the file is no part of a cell.
    if (strText.compare(0, 3, "\xEF\xBB\xBF") == 0)
        strText.erase(0, 3);
    const std::size_t nFirstRow = rMatrix.SizeRows();
    const std::size_t nColumnsBefore = rMatrix.mnColumns;
    rMatrix.mnColumns = 0;
    if (!ParseRows(strText, strPath, settings, rMatrix))
        return false;
    // Blank lines at the end of a file make no rows.
    while (rMatrix.SizeRows() > nFirstRow && rMatrix.RowLength(rMatrix.SizeRows() - 1) == 1 &&
           !HasText(rMatrix, rMatrix.SizeRows() - 1)) {
        rMatrix.mRowStart.pop_back();
        rMatrix.mCells.resize(rMatrix.mRowStart.back());
    }
    bool bText = false;
    for (std::size_t r = nFirstRow; r < rMatrix.SizeRows() && !bText; ++r)
        bText = HasText(rMatrix, r);
    if (!bText)
        return Fail("No data in the file '" + strPath + "'.") != 0;
    // The width of the file's rows, blank end lines left out.
    std::size_t nColumns = 0;
    for (std::size_t r = nFirstRow; r < rMatrix.SizeRows(); ++r)
        nColumns = std::max(nColumns, rMatrix.RowLength(r));
    rMatrix.mnColumns = std::max(nColumnsBefore, nColumns);
    rMatrix.mTexts.push_back(std::move(pText));
    return true;
}

// "folder;name1;name2" or a single path.
std::vector<std::string> FilePaths(const std::string& strList)
{
    std::vector<std::string> parts;
    std::size_t pos = 0;
    while (true) {
        const std::size_t next = strList.find(';', pos);
        parts.push_back(strList.substr(pos, next == std::string::npos ? std::string::npos : next - pos));
        if (next == std::string::npos)
            break;
        pos = next + 1;
    }
    if (parts.size() == 1)
        return parts;
    std::string strFolder = parts.front();
    if (!strFolder.empty() && strFolder.back() != '/')
        strFolder += '/';
    std::vector<std::string> paths;
    for (std::size_t i = 1; i < parts.size(); ++i)
        paths.push_back(strFolder + parts[i]);
    return paths;
}

Matrix* MatrixOf(void** ppMatrix)
{
    return ppMatrix ? static_cast<Matrix*>(*ppMatrix) : nullptr;
}

const Cell* CellOf(void** ppCell)
{
    return ppCell ? static_cast<const Cell*>(*ppCell) : nullptr;
}
} // namespace

DVFR_EXPORT int DVFR_LoadFile(const char* szFiles, const char* szSettings, const char*, void** ppMatrix)
{
    try {
        if (!ppMatrix)
            return Fail("No matrix slot was given.");
        if (!szFiles || !*szFiles)
            return Fail("No file was given.");
        Settings settings;
        if (!ReadSettings(szSettings, settings))
            return 0;
        auto pMatrix = std::make_unique<Matrix>();
        for (const std::string& strPath : FilePaths(szFiles))
            if (!ReadFile(strPath, settings, *pMatrix))
                return 0;
        delete MatrixOf(ppMatrix);
        *ppMatrix = pMatrix.release();
        return 1;
    } catch (const std::bad_alloc&) {
        return Fail("Out of memory while reading the file.");
    } catch (...) {
        return Fail("The file could not be read.");
    }
}

DVFR_EXPORT int DVFR_GetLatestError(char* szBuffer, int* piSize)
{
    if (!szBuffer || !piSize || *piSize < 1)
        return 0;
    const std::string_view text = LatestError::tbGone ? std::string_view() : std::string_view(tLatestError.mstrText);
    const std::size_t n = std::min(text.size(), static_cast<std::size_t>(*piSize - 1));
    text.copy(szBuffer, n);
    szBuffer[n] = '\0';
    return 1;
}

DVFR_EXPORT int DVFR_GetNumRowsInMatrix(void** ppMatrix, int* piRows)
{
    const Matrix* p = MatrixOf(ppMatrix);
    if (!p || !piRows)
        return Fail("No matrix is loaded.");
    *piRows = static_cast<int>(p->SizeRows());
    return 1;
}

DVFR_EXPORT int DVFR_GetNumColumnsInMatrix(void** ppMatrix, int* piColumns)
{
    const Matrix* p = MatrixOf(ppMatrix);
    if (!p || !piColumns)
        return Fail("No matrix is loaded.");
    *piColumns = static_cast<int>(p->mnColumns);
    return 1;
}

DVFR_EXPORT int DVFR_GetDataFromMatrix(void** ppMatrix, int iRow, int iColumn, void** ppCell)
{
    Matrix* p = MatrixOf(ppMatrix);
    if (!p || !ppCell)
        return Fail("No matrix is loaded.");
    if (iRow < 1 || static_cast<std::size_t>(iRow) > p->SizeRows() || iColumn < 1 ||
        static_cast<std::size_t>(iColumn) > p->mnColumns)
        return Fail("The cell lies outside the matrix.");
    const std::size_t r = static_cast<std::size_t>(iRow - 1);
    *ppCell = static_cast<std::size_t>(iColumn) <= p->RowLength(r) ? const_cast<Cell*>(p->Row(r) + (iColumn - 1))
                                                                   : &p->mEmpty;
    return 1;
}

DVFR_EXPORT int DVFR_GetFloatsOfRow(void** ppMatrix, int iRow, const int* piColumns, int nColumns, float* pfValues,
                                    int* piIsFloat)
{
    const Matrix* p = MatrixOf(ppMatrix);
    if (!p)
        return Fail("No matrix is loaded.");
    if (nColumns < 0 || (nColumns > 0 && (!piColumns || !pfValues || !piIsFloat)))
        return Fail("No column list was given.");
    if (iRow < 1 || static_cast<std::size_t>(iRow) > p->SizeRows())
        return Fail("The cell lies outside the matrix.");
    for (int i = 0; i < nColumns; ++i)
        if (piColumns[i] < 0 || static_cast<std::size_t>(piColumns[i]) > p->mnColumns)
            return Fail("The cell lies outside the matrix.");
    const std::size_t r = static_cast<std::size_t>(iRow - 1);
    const Cell* pRow = p->Row(r);
    const std::size_t nLength = p->RowLength(r);
    for (int i = 0; i < nColumns; ++i) {
        const std::size_t c = static_cast<std::size_t>(piColumns[i]);
        const bool bNumber = c >= 1 && c <= nLength && pRow[c - 1].IsNumeric();
        piIsFloat[i] = bNumber ? 1 : 0;
        if (bNumber)
            pfValues[i] = pRow[c - 1].mfValue;
    }
    return 1;
}

DVFR_EXPORT int DVFR_IsFloat(void** ppCell, int* piIsFloat)
{
    const Cell* p = CellOf(ppCell);
    if (!p || !piIsFloat)
        return Fail("No cell was given.");
    *piIsFloat = p->IsNumeric() ? 1 : 0;
    return 1;
}

DVFR_EXPORT int DVFR_IsString(void** ppCell, int* piIsString)
{
    const Cell* p = CellOf(ppCell);
    if (!p || !piIsString)
        return Fail("No cell was given.");
    *piIsString = p->IsNumeric() ? 0 : 1;
    return 1;
}

DVFR_EXPORT int DVFR_GetFloat(void** ppCell, float* pfValue)
{
    const Cell* p = CellOf(ppCell);
    if (!p || !pfValue)
        return Fail("No cell was given.");
    if (!p->IsNumeric())
        return Fail("The cell holds no number.");
    *pfValue = p->mfValue;
    return 1;
}

DVFR_EXPORT int DVFR_GetString(void** ppCell, char* szBuffer, int* piSize)
{
    const Cell* p = CellOf(ppCell);
    if (!p || !szBuffer || !piSize)
        return Fail("No cell was given.");
    const std::size_t nLength = p->Length();
    if (*piSize < 1 || nLength >= static_cast<std::size_t>(*piSize)) {
        *piSize = static_cast<int>(std::min<std::size_t>(nLength + 1, 0x7FFFFFFF));
        return Fail("The cell text is longer than the buffer.");
    }
    std::memcpy(szBuffer, p->mpText, nLength);
    szBuffer[nLength] = '\0';
    return 1;
}

DVFR_EXPORT int DVFR_DeleteMatrix(void** ppMatrix)
{
    if (!ppMatrix)
        return Fail("No matrix slot was given.");
    delete MatrixOf(ppMatrix);
    *ppMatrix = nullptr;
    return 1;
}
