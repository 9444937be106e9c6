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

#include <tinyxml2.h>

#define DVFR_EXPORT extern "C" __attribute__((visibility("default")))

namespace
{
// A cell's text lies in its file's text store (the bytes as they stood in
// the file, quoted fields without their quotes), which never moves.
struct Cell
{
    std::string_view Text() const { return {mpText, mnLength}; }

    const char* mpText = "";
    std::uint32_t mnLength = 0;
    float mfValue = 0.0f;
    bool mbNumeric = false;
};

struct Matrix
{
    std::vector<std::vector<Cell>> mRows;
    std::size_t mnColumns = 0;
    Cell mEmpty;
    // The text stores of the files read, each allocated once.
    std::vector<std::unique_ptr<char[]>> mTexts;
};

struct Settings
{
    std::string mstrDelimiter = ",";
    bool mbMergeDelimiters = false;
};

thread_local std::string tLatestError;

int Fail(std::string strWhy)
{
    tLatestError = std::move(strWhy);
    return 0;
}

// Whole finite numbers only; leading and trailing blanks are allowed.
bool ParseNumber(std::string_view strText, float& rfValue)
{
    std::size_t b = strText.find_first_not_of(" \t");
    if (b == std::string::npos)
        return false;
    std::size_t e = strText.find_last_not_of(" \t") + 1;
    const char* p = strText.data() + b;
    if (*p == '+')
        ++p;
    double d = 0.0;
    const auto result = std::from_chars(p, strText.data() + e, d);
    if (result.ec != std::errc() || result.ptr != strText.data() + e || !std::isfinite(d))
        return false;
    rfValue = static_cast<float>(d);
    return std::isfinite(rfValue);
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
    if (nLength > 0xFFFFFFFFu)
        throw std::length_error("cell text");
    Cell cell;
    cell.mpText = pText;
    cell.mnLength = static_cast<std::uint32_t>(nLength);
    cell.mbNumeric = ParseNumber(cell.Text(), cell.mfValue);
    return cell;
}

// Splits a file's text into rows of cells as CSV readers do (RFC 4180): a
// field that starts with a quote runs to the quote that closes it, a doubled
// quote inside stands for one quote, and delimiters and line ends inside the
// quotes belong to the field; anything between the closing quote and the
// next delimiter is kept as it stands. Rows end at "\n" or "\r\n"; the line
// end of the last row is optional. False (and the latest error) for a quote
// that the file never closes. The cells' texts are written to pStore, which
// holds as many bytes as strText (a field never has more bytes than it takes
// from the file).
bool ParseRows(const std::string& strText, const std::string& strPath, const Settings& settings, char* pStore,
               Matrix& rMatrix)
{
    std::size_t nStored = 0;
    const std::string& d = settings.mstrDelimiter;
    const std::size_t n = strText.size();
    auto atLineEnd = [&](std::size_t pos) {
        return pos >= n || strText[pos] == '\n' || (strText[pos] == '\r' && (pos + 1 == n || strText[pos + 1] == '\n'));
    };
    std::size_t pos = 0;
    while (pos < n) {
        std::vector<Cell> cells;
        cells.reserve(rMatrix.mnColumns);
        while (true) {
            char* pField = pStore + nStored;
            std::size_t nField = 0;
            auto append = [&](std::size_t from, std::size_t count) {
                std::memcpy(pField + nField, strText.data() + from, count);
                nField += count;
            };
            if (strText[pos] == '"') {
                ++pos;
                while (true) {
                    const std::size_t quote = strText.find('"', pos);
                    if (quote == std::string::npos)
                        return Fail("A quoted field is not closed: '" + strPath + "'.") != 0;
                    append(pos, quote - pos);
                    pos = quote + 1;
                    if (pos < n && strText[pos] == '"') {
                        append(pos, 1);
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
                while (pos < n && strText[pos] != c && strText[pos] != '\n' && strText[pos] != '\r')
                    ++pos;
                while (!atLineEnd(pos) && strText[pos] != c)
                    for (++pos; pos < n && strText[pos] != c && strText[pos] != '\n' && strText[pos] != '\r'; ++pos) {
                    }
            } else {
                while (!atLineEnd(pos) && strText.compare(pos, d.size(), d) != 0)
                    ++pos;
            }
            append(start, pos - start);
            nStored += nField;
            cells.push_back(MakeCell(pField, nField));
            if (atLineEnd(pos))
                break;
            pos += d.size();
            if (settings.mbMergeDelimiters)
                while (strText.compare(pos, d.size(), d) == 0)
                    pos += d.size();
        }
        pos += pos < n && strText[pos] == '\r' ? 2 : 1;
        rMatrix.mnColumns = std::max(rMatrix.mnColumns, cells.size());
        rMatrix.mRows.push_back(std::move(cells));
    }
    return true;
}

bool HasText(const std::vector<Cell>& row)
{
    for (const Cell& cell : row)
        if (cell.mnLength > 0)
            return true;
    return false;
}

// One file's rows appended to the matrix. A file that cannot be read, holds a
// zero byte (no text file: UTF-16 or binary data) or holds no cell with text
// fails.
bool ReadFile(const std::string& strPath, const Settings& settings, Matrix& rMatrix)
{
    std::ifstream in(strPath, std::ios::binary);
    if (!in)
        return Fail("The file '" + strPath + "' cannot be opened.") != 0;
    // The whole file in one read where its size is known, else piece by piece.
    std::string strText;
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
    Matrix file;
    auto pStore = std::make_unique<char[]>(strText.size() + 1);
    if (!ParseRows(strText, strPath, settings, pStore.get(), file))
        return false;
    // Blank lines at the end of a file make no rows.
    while (!file.mRows.empty() && !HasText(file.mRows.back()) && file.mRows.back().size() == 1)
        file.mRows.pop_back();
    if (std::none_of(file.mRows.begin(), file.mRows.end(), HasText))
        return Fail("No data in the file '" + strPath + "'.") != 0;
    rMatrix.mTexts.push_back(std::move(pStore));
    rMatrix.mnColumns = std::max(rMatrix.mnColumns, file.mnColumns);
    for (auto& row : file.mRows)
        rMatrix.mRows.push_back(std::move(row));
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
    const std::size_t n = std::min(tLatestError.size(), static_cast<std::size_t>(*piSize - 1));
    std::memcpy(szBuffer, tLatestError.data(), n);
    szBuffer[n] = '\0';
    return 1;
}

DVFR_EXPORT int DVFR_GetNumRowsInMatrix(void** ppMatrix, int* piRows)
{
    const Matrix* p = MatrixOf(ppMatrix);
    if (!p || !piRows)
        return Fail("No matrix is loaded.");
    *piRows = static_cast<int>(p->mRows.size());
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
    if (iRow < 1 || static_cast<std::size_t>(iRow) > p->mRows.size() || iColumn < 1 ||
        static_cast<std::size_t>(iColumn) > p->mnColumns)
        return Fail("The cell lies outside the matrix.");
    const auto& row = p->mRows[static_cast<std::size_t>(iRow - 1)];
    *ppCell = static_cast<std::size_t>(iColumn) <= row.size()
                  ? const_cast<Cell*>(&row[static_cast<std::size_t>(iColumn - 1)])
                  : &p->mEmpty;
    return 1;
}

DVFR_EXPORT int DVFR_IsFloat(void** ppCell, int* piIsFloat)
{
    const Cell* p = CellOf(ppCell);
    if (!p || !piIsFloat)
        return Fail("No cell was given.");
    *piIsFloat = p->mbNumeric ? 1 : 0;
    return 1;
}

DVFR_EXPORT int DVFR_IsString(void** ppCell, int* piIsString)
{
    const Cell* p = CellOf(ppCell);
    if (!p || !piIsString)
        return Fail("No cell was given.");
    *piIsString = p->mbNumeric ? 0 : 1;
    return 1;
}

DVFR_EXPORT int DVFR_GetFloat(void** ppCell, float* pfValue)
{
    const Cell* p = CellOf(ppCell);
    if (!p || !pfValue)
        return Fail("No cell was given.");
    if (!p->mbNumeric)
        return Fail("The cell holds no number.");
    *pfValue = p->mfValue;
    return 1;
}

DVFR_EXPORT int DVFR_GetString(void** ppCell, char* szBuffer, int* piSize)
{
    const Cell* p = CellOf(ppCell);
    if (!p || !szBuffer || !piSize)
        return Fail("No cell was given.");
    if (*piSize < 1 || p->mnLength >= static_cast<std::size_t>(*piSize)) {
        *piSize = static_cast<int>(std::min<std::size_t>(std::size_t(p->mnLength) + 1, 0x7FFFFFFF));
        return Fail("The cell text is longer than the buffer.");
    }
    std::memcpy(szBuffer, p->mpText, p->mnLength);
    szBuffer[p->mnLength] = '\0';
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
