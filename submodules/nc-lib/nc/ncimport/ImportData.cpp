/*
 * Stores an imported spreadsheet as rows of small cells, each holding either a float or an index
 * into a pool of distinct strings or 64-bit integers. Text is first classified as missing, number,
 * large integer or string, and the matching setter then fills the cell; the getters follow the
 * index back into the pool. Columns and rows count from 1. Inserting, removing and transposing
 * move only cells, while the pools never shrink, so the indexes held by cells stay valid.
 */
#include "nc/ncimport/ImportData.h"

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <limits>
#include <locale>
#include <sstream>
#include <unordered_map>
#include <vector>

#include <boost/algorithm/string/classification.hpp>
#include <boost/algorithm/string/trim.hpp>

#include "nc/util/MissingValue.h"
#include "nc/util/NCError.h"
#include "utl/DvStdString.h"
#include "utl/DvString.h"

void ReadSpreadSheetData::Set(int iColumn, int iRow, double dValue)
{
    Set(iColumn, iRow, static_cast<float>(dValue));
}

// A float holds whole numbers exactly only up to 2^24, so 16777217 is passed on as 16777216.
void ReadSpreadSheetData::Set(int iColumn, int iRow, long lValue)
{
    Set(iColumn, iRow, static_cast<float>(lValue));
}

void ReadSpreadSheetData::Set(int iColumn, int iRow, int iValue)
{
    Set(iColumn, iRow, static_cast<float>(iValue));
}

// Does not look at the row count, so the caller has to check the result against it.
int ReadSpreadSheetData::GetNextRow(int iRow) const
{
    return iRow + 1;
}

// ---- the cell ----------------------------------------------------------------------------------

namespace
{
using NCMissing::kMissing;

float FromBits(std::uint32_t u)
{
    // Copying the bytes is the defined way to reinterpret them; a pointer cast would break the
    // aliasing rules.
    float f = 0;
    std::memcpy(&f, &u, sizeof f);
    return f;
}

std::uint32_t ToBits(float f)
{
    std::uint32_t u = 0;
    std::memcpy(&u, &f, sizeof u);
    return u;
}

// -99 supplied as data stays apart from a missing cell.
float RemapMissing(float f)
{
    // The replacement lies 13 float steps from -99, a difference of about 0.0001, which is enough
    // for the exact bit test in IsMissing to tell them apart.
    return f == kMissing ? FromBits(0xC2C6000Du) : f;
}
} // namespace

void NCFloatIndex::SetFloat(float fValue)
{
    // NaN and infinity become missing, while values too small for a normal float, and also -0,
    // become plain 0. kMissing itself passes through unchanged and makes the cell missing, so
    // callers that mean -99 as data must remap it first.
    const float m = std::fabs(fValue);
    if (std::isnan(m) || m > std::numeric_limits<float>::max())
        fValue = kMissing;
    else if (m < std::numeric_limits<float>::min())
        fValue = 0.0f;
    muPayload = ToBits(fValue);
    meType = Float;
}

float NCFloatIndex::GetFloat() const
{
    // The payload of an int64 cell is a pool index, which would read as a meaningless float; only
    // the grid can look up the number. A string cell reads as missing instead of failing.
    if (meType == Int64)
        throw NCError(ExceptionMessage("The cell does not contain a floating point value."));
    return meType == String ? kMissing : FromBits(muPayload);
}

void NCFloatIndex::SetStrIx(std::uint32_t uIndex)
{
    muPayload = uIndex;
    meType = String;
}

std::uint32_t NCFloatIndex::GetStrIx() const
{
    if (meType != String)
        throw NCError(ExceptionMessage("The cell does not contain a string."));
    return muPayload;
}

void NCFloatIndex::SetInt64Ix(std::uint32_t uIndex)
{
    muPayload = uIndex;
    meType = Int64;
}

std::uint32_t NCFloatIndex::GetInt64Ix() const
{
    if (meType != Int64)
        throw NCError(ExceptionMessage("The cell does not contain an int64 value."));
    return muPayload;
}

bool NCFloatIndex::IsMissing() const noexcept
{
    // Compares bits, not values, and only for float cells: a string or int64 cell whose index
    // happened to equal this pattern is not missing.
    return meType == Float && muPayload == 0xC2C60000u;
}

// The grid holds one of these for every cell, so the size matters; large integers and texts are
// pooled to keep it at a 32-bit payload plus the type.
static_assert(sizeof(NCFloatIndex) == 8);

// ---- the grid ----------------------------------------------------------------------------------

namespace
{
// A pool of distinct values: index to value by position, value to index by
// lookup. Values are never removed, so positions stay valid.
template <class T, class Key>
class Pool
{
public:
    // Returns the position of an equal value or appends a new one: adding "a", "b", "a" gives 0,
    // 1, 0.
    std::uint32_t Add(Key value)
    {
        if (const auto it = mIndex.find(value); it != mIndex.end())
            return it->second;
        if (mValues.size() >= std::numeric_limits<std::uint32_t>::max())
            throw NCError(ExceptionMessage("Too many different values in the grid."));
        const auto u = static_cast<std::uint32_t>(mValues.size());
        mValues.emplace_back(value);
        // The key is built from the stored element, not from the argument: for strings it is a
        // view, and the caller's characters may be gone after this call.
        mIndex.emplace(Key(mValues.back()), u);
        return u;
    }
    const T& Get(std::uint32_t u) const
    {
        if (u >= mValues.size())
            throw NCInternalError("NCImportData: pool index");
        return mValues[u];
    }
    std::size_t Size() const { return mValues.size(); }

private:
    std::deque<T> mValues; // stable addresses: the keys of mIndex may view them
    std::unordered_map<Key, std::uint32_t> mIndex;
};

// Digits without grouping, the global locale's decimal point.
class PlainNumbers : public std::numpunct<char>
{
public:
    explicit PlainNumbers(char cPoint) : mcPoint(cPoint) {}

protected:
    char do_decimal_point() const override { return mcPoint; }
    std::string do_grouping() const override { return std::string(); }

private:
    char mcPoint;
};

bool IsBlank(std::string_view s)
{
    return std::all_of(s.begin(), s.end(), [](char c) { return std::isspace(static_cast<unsigned char>(c)) != 0; });
}

bool IsAscii(std::string_view s)
{
    return std::all_of(s.begin(), s.end(), [](char c) { return static_cast<unsigned char>(c) < 0x80; });
}

[[noreturn]] void ThrowInvalidText()
{
    throw NCError(ExceptionMessage("The text is not valid UTF-8 or holds a zero byte."));
}

// What a text becomes in a cell.
struct Classified
{
    NCFloatIndex::ValueType eType = NCFloatIndex::Float;
    float fValue = kMissing;
    std::int64_t iValue = 0;
    std::string strText;
};

// Blank text gives a missing cell, text that is a number throughout gives a float or int64, and
// anything else gives a string. Throws on a zero byte or invalid UTF-8 before any cell has been
// touched.
Classified ToValue(std::string_view text)
{
    Classified out;
    if (IsBlank(text))
        return out;
    // The number parsers below work on zero-terminated text and would stop at such a byte,
    // ignoring the rest.
    if (text.find('\0') != std::string_view::npos)
        ThrowInvalidText();
    // Composed form without no-break spaces; a text of ASCII characters is
    // valid and its own composed form.
    std::string working(text);
    if (!IsAscii(text)) {
        if (!DvStdString::IsValidUTF8(working))
            ThrowInvalidText();
        working = DvStdString::Normalize(working);
        DvStdString::Replace(working, "\xC2\xA0", " ");
    }
    // Must be cleared first, because a successful parse does not reset an error left by an earlier
    // call.
    errno = 0;
    char* pEnd = nullptr;
    const double d = DvString::dvstrtod(working.c_str(), &pEnd);
    // Text whose parse reports an error is kept as a string with its outer blanks, unlike the
    // trimmed string below.
    if (errno != 0) {
        out.eType = NCFloatIndex::String;
        out.strText = std::move(working);
        return out;
    }
    const std::size_t nUsed = pEnd ? static_cast<std::size_t>(pEnd - working.c_str()) : 0;
    // Only blanks may follow the number: "12 " is a number, but in "12 kg" the rest makes the
    // whole text a string.
    if (nUsed == 0 || !IsBlank(std::string_view(working).substr(nUsed))) {
        out.eType = NCFloatIndex::String;
        out.strText = boost::algorithm::trim_copy_if(working, boost::algorithm::is_space(std::locale()));
        return out;
    }
    // A float would round large whole numbers: 123456789 would become 123456792. The second parse
    // must use up the whole text, so "1234567" becomes an int64, while "1234567.5" and a value too
    // big for 64 bits stay floats. Negative numbers do not enter this branch.
    if (d > 999990.0) {
        char* pIntEnd = nullptr;
        const long long i = std::strtoll(working.c_str(), &pIntEnd, 10);
        if (errno == 0 && pIntEnd && IsBlank(pIntEnd)) {
            out.eType = NCFloatIndex::Int64;
            out.iValue = i;
            return out;
        }
    }
    // Text "-99" is therefore data, not a missing cell.
    out.fValue = RemapMissing(static_cast<float>(d));
    return out;
}
} // namespace

struct NCImportData::Impl
{
    using Row = std::vector<NCFloatIndex>;
    std::vector<Row> mRows;
    Pool<std::int64_t, std::int64_t> mInt64s;
    Pool<std::string, std::string_view> mStrings;

    // All rows have the same length, so the first one speaks for all. Without rows the width is
    // not remembered: a grid sized 5 columns by 0 rows reports 0 columns.
    int Columns() const { return mRows.empty() ? 0 : static_cast<int>(mRows.front().size()); }
    // Turns 1-based positions into vector indexes without a range check; callers run CheckIndex or
    // keep within the counts themselves.
    NCFloatIndex& Cell(int c, int r) { return mRows[static_cast<std::size_t>(r - 1)][static_cast<std::size_t>(c - 1)]; }
    const NCFloatIndex& Cell(int c, int r) const
    {
        return mRows[static_cast<std::size_t>(r - 1)][static_cast<std::size_t>(c - 1)];
    }
};

namespace
{
void RequireCount(int iCount)
{
    // Checked before the counts are cast to an unsigned size, where -1 would become a huge number.
    if (iCount < 0)
        throw NCError(ExceptionMessage("A count below 0 was given."));
}

[[noreturn]] void ThrowColumnRange()
{
    throw NCError(ExceptionMessage("Column index out of range."));
}
} // namespace

NCImportData::NCImportData() : impl(std::make_unique<Impl>()) {}

NCImportData::NCImportData(const NCImportData& other)
    : SpreadSheetDataBase(), SpreadsheetData(), impl(std::make_unique<Impl>(*other.impl))
{}

NCImportData& NCImportData::operator=(const NCImportData& other)
{
    if (this != &other) {
        NCImportData copy(other);
        swap(copy);
    }
    return *this;
}

NCImportData::~NCImportData() = default;

void NCImportData::swap(NCImportData& other) noexcept
{
    // Exchanges only the pointers, so no cell is copied and nothing can throw.
    impl.swap(other.impl);
}

int NCImportData::GetNumberOfColumns() const
{
    return impl->Columns();
}

int NCImportData::GetNumberOfRows() const
{
    return static_cast<int>(impl->mRows.size());
}

bool NCImportData::IsEmpty() const
{
    return impl->mRows.empty();
}

// In an empty grid both counts are 0, so every position is refused.
void NCImportData::CheckIndex(int iColumn, int iRow) const
{
    if (iRow < 1 || iRow > GetNumberOfRows())
        throw NCError(ExceptionMessage("Row index is out of range."));
    if (iColumn < 1 || iColumn > GetNumberOfColumns())
        throw NCError(ExceptionMessage("Column index is out of range."));
}

void NCImportData::Set(int iColumn, int iRow, float fValue)
{
    CheckIndex(iColumn, iRow);
    // The remapping keeps a supplied -99 as data; NaN and infinity still end up missing inside
    // SetFloat.
    impl->Cell(iColumn, iRow).SetFloat(RemapMissing(fValue));
}

// Stores the value without remapping, so kMissing marks the cell as missing. This is the float
// setter to use for clearing a cell.
void NCImportData::SetIgnoreMisval(int iColumn, int iRow, float fValue)
{
    CheckIndex(iColumn, iRow);
    impl->Cell(iColumn, iRow).SetFloat(fValue);
}

void NCImportData::Set(int iColumn, int iRow, const char* szText)
{
    // A null pointer counts as empty text and so makes the cell missing.
    SetText(iColumn, iRow, szText ? std::string_view(szText) : std::string_view());
}

void NCImportData::SetText(int iColumn, int iRow, std::string_view text)
{
    // The position is checked here because SetInt64 and SetString do not check it themselves.
    // Classification comes before any store, so invalid text leaves the old cell in place.
    CheckIndex(iColumn, iRow);
    Classified value = ToValue(text);
    switch (value.eType) {
    case NCFloatIndex::String:
        SetString(iColumn, iRow, value.strText);
        break;
    case NCFloatIndex::Int64:
        SetInt64(iColumn, iRow, value.iValue);
        break;
    default:
        impl->Cell(iColumn, iRow).SetFloat(value.fValue);
        break;
    }
}

void NCImportData::SetInt64(int iColumn, int iRow, std::int64_t iValue)
{
    impl->Cell(iColumn, iRow).SetInt64Ix(impl->mInt64s.Add(iValue));
}

// The caller must have checked the position. The string that the cell held before stays in the
// pool, since other cells may share it.
void NCImportData::SetString(int iColumn, int iRow, std::string_view text)
{
    impl->Cell(iColumn, iRow).SetStrIx(impl->mStrings.Add(text));
}

void NCImportData::SetValue(int iColumn, int iRow, const NCImportData& source, int iSourceColumn, int iSourceRow)
{
    CheckIndex(iColumn, iRow);
    source.CheckIndex(iSourceColumn, iSourceRow);
    const NCFloatIndex& cell = source.impl->Cell(iSourceColumn, iSourceRow);
    // An index has meaning only in the pools of its own grid, so strings and integers are looked
    // up in the source and added here again. Floats are copied without remapping, which keeps a
    // missing cell missing.
    switch (cell.GetType()) {
    case NCFloatIndex::String:
        SetString(iColumn, iRow, source.impl->mStrings.Get(cell.GetStrIx()));
        break;
    case NCFloatIndex::Int64:
        SetInt64(iColumn, iRow, source.impl->mInt64s.Get(cell.GetInt64Ix()));
        break;
    default:
        impl->Cell(iColumn, iRow).SetFloat(cell.GetFloat());
        break;
    }
}

void NCImportData::AddCol(int iColumn, const SpreadsheetData& source, int iSourceColumn)
{
    if (iColumn < 1)
        ThrowColumnRange();
    const int iSourceRows = source.GetNumberOfRows();
    // The source's cells first, so that a failure leaves the cells as they
    // were (pools only ever grow).
    std::vector<NCFloatIndex> cells(static_cast<std::size_t>(iSourceRows));
    Impl& grid = *impl;
    for (int k = 1; k <= iSourceRows; ++k) {
        NCFloatIndex& cell = cells[static_cast<std::size_t>(k - 1)];
        if (source.IsFloat(iSourceColumn, k))
            cell.SetFloat(source.GetFloatData(iSourceColumn, k));
        else if (source.IsInt64(iSourceColumn, k))
            cell.SetInt64Ix(grid.mInt64s.Add(source.GetInt64(iSourceColumn, k)));
        else if (source.IsString(iSourceColumn, k))
            cell.SetStrIx(grid.mStrings.Add(source.GetStringValue(iSourceColumn, k)));
    }
    const int iColumns = grid.Columns();
    // A position past the end appends without leaving a gap: with 3 columns, asking for column 9
    // inserts column 4.
    const int iAt = (grid.mRows.empty() || iColumn > iColumns) ? iColumns + 1 : iColumn;
    // New rows get the old width, so that the insertion below leaves all rows equally long.
    while (static_cast<int>(grid.mRows.size()) < iSourceRows)
        grid.mRows.emplace_back(static_cast<std::size_t>(iColumns));
    for (std::size_t r = 0; r < grid.mRows.size(); ++r) {
        Impl::Row& row = grid.mRows[r];
        // Rows beyond the end of the source get a default cell.
        const NCFloatIndex cell = r < cells.size() ? cells[r] : NCFloatIndex();
        row.insert(row.begin() + (iAt - 1), cell);
    }
}

float NCImportData::GetFloatData(int iColumn, int iRow) const
{
    CheckIndex(iColumn, iRow);
    const NCFloatIndex& cell = impl->Cell(iColumn, iRow);
    // An int64 is looked up in the pool and may be rounded: 123456789 reads as 123456792. String
    // cells read as kMissing.
    if (cell.GetType() == NCFloatIndex::Int64)
        return static_cast<float>(impl->mInt64s.Get(cell.GetInt64Ix()));
    return cell.GetFloat();
}

// Strings and integers come back exactly, and a missing cell gives an empty string. Floats are
// written with the stream's default six significant digits, so 0.1234567 reads as "0.123457".
std::string NCImportData::GetStringValue(int iColumn, int iRow) const
{
    CheckIndex(iColumn, iRow);
    const NCFloatIndex& cell = impl->Cell(iColumn, iRow);
    switch (cell.GetType()) {
    case NCFloatIndex::String:
        return impl->mStrings.Get(cell.GetStrIx());
    case NCFloatIndex::Int64:
        return std::to_string(impl->mInt64s.Get(cell.GetInt64Ix()));
    default:
        break;
    }
    if (cell.IsMissing())
        return std::string();
    const std::locale global;
    const char cPoint = std::use_facet<std::numpunct<char>>(global).decimal_point();
    std::ostringstream os;
    // The locale takes ownership of the new facet and deletes it. Without the facet, a global
    // locale with grouping could write 100000 as "100,000".
    os.imbue(std::locale(global, new PlainNumbers(cPoint)));
    os << static_cast<double>(cell.GetFloat());
    return os.str();
}

// Makes no search: reports column 1 and row 1 and answers false. Either pointer may be null.
bool NCImportData::GetFirstDataCell(int* piColumn, int* piRow) const
{
    if (piColumn)
        *piColumn = 1;
    if (piRow)
        *piRow = 1;
    return false;
}

bool NCImportData::IsFloat(int iColumn, int iRow) const
{
    CheckIndex(iColumn, iRow);
    const NCFloatIndex& cell = impl->Cell(iColumn, iRow);
    // An int64 cell counts as a float too, since GetFloatData can convert it, so this and IsInt64
    // can both be true for one cell. Missing cells are neither float nor string.
    return cell.GetType() == NCFloatIndex::Int64 || (cell.GetType() == NCFloatIndex::Float && !cell.IsMissing());
}

bool NCImportData::IsMisVal(int iColumn, int iRow) const
{
    CheckIndex(iColumn, iRow);
    return impl->Cell(iColumn, iRow).IsMissing();
}

bool NCImportData::IsString(int iColumn, int iRow) const
{
    CheckIndex(iColumn, iRow);
    return impl->Cell(iColumn, iRow).GetType() == NCFloatIndex::String;
}

bool NCImportData::IsInt64(int iColumn, int iRow) const
{
    CheckIndex(iColumn, iRow);
    return impl->Cell(iColumn, iRow).GetType() == NCFloatIndex::Int64;
}

std::int64_t NCImportData::GetInt64(int iColumn, int iRow) const
{
    CheckIndex(iColumn, iRow);
    // Throws for a cell of another type, so test it with IsInt64 first.
    return impl->mInt64s.Get(impl->Cell(iColumn, iRow).GetInt64Ix());
}

// Cells inside both the old and the new size keep their place and value, cells outside are
// dropped, and added ones are default cells.
void NCImportData::SetDataSize(int iColumns, int iRows)
{
    RequireCount(iColumns);
    RequireCount(iRows);
    impl->mRows.resize(static_cast<std::size_t>(iRows));
    for (Impl::Row& row : impl->mRows)
        row.resize(static_cast<std::size_t>(iColumns));
}

void NCImportData::AddRows(int iRow, int iCount)
{
    if (iRow < 1)
        throw NCError(ExceptionMessage("Row index out of range."));
    RequireCount(iCount);
    // A row past the end means append: with 4 rows, row 10 is treated as row 5. Rows added to an
    // empty grid have no columns.
    const int iAt = std::min(iRow, GetNumberOfRows() + 1);
    impl->mRows.insert(impl->mRows.begin() + (iAt - 1), static_cast<std::size_t>(iCount),
                       Impl::Row(static_cast<std::size_t>(GetNumberOfColumns())));
}

void NCImportData::AddCols(int iColumn, int iCount)
{
    if (iColumn < 1)
        ThrowColumnRange();
    RequireCount(iCount);
    const int iAt = std::min(iColumn, GetNumberOfColumns() + 1);
    // Without rows there is nothing to widen, so the call has no effect on an empty grid.
    for (Impl::Row& row : impl->mRows)
        row.insert(row.begin() + (iAt - 1), static_cast<std::size_t>(iCount), NCFloatIndex());
}

void NCImportData::RemoveRow(int iRow, int iCount)
{
    // The last removed row may be the last of the grid but not beyond: with 5 rows, removing 2
    // from row 4 is allowed, and removing 3 throws. Nothing has been removed when it throws.
    if (iCount < 0 || iRow < 1 || iRow + iCount > GetNumberOfRows() + 1)
        throw NCError(ExceptionMessage("Row index out of range"));
    impl->mRows.erase(impl->mRows.begin() + (iRow - 1), impl->mRows.begin() + (iRow - 1 + iCount));
}

void NCImportData::RemoveColumn(int iColumn, int iCount)
{
    if (iCount < 0 || iColumn < 1 || iColumn + iCount > GetNumberOfColumns() + 1)
        ThrowColumnRange();
    // Removing every column leaves the rows in place with a width of 0.
    for (Impl::Row& row : impl->mRows)
        row.erase(row.begin() + (iColumn - 1), row.begin() + (iColumn - 1 + iCount));
}

void NCImportData::Transpose()
{
    const int iRows = GetNumberOfRows();
    if (iRows == 0)
        return;
    const int iColumns = GetNumberOfColumns();
    std::vector<Impl::Row> rows(static_cast<std::size_t>(iColumns), Impl::Row(static_cast<std::size_t>(iRows)));
    // Cells are copied as they are, indexes included, because the pools stay with this grid. The
    // new rows replace the old ones only once complete. A grid with rows but no columns ends up
    // without rows.
    for (int r = 1; r <= iRows; ++r)
        for (int c = 1; c <= iColumns; ++c)
            rows[static_cast<std::size_t>(c - 1)][static_cast<std::size_t>(r - 1)] = impl->Cell(c, r);
    impl->mRows = std::move(rows);
}

// The copy of a string or int64 cell carries only a pool index, which must not be used with
// another grid.
NCFloatIndex NCImportData::GetCell(int iColumn, int iRow) const
{
    CheckIndex(iColumn, iRow);
    return impl->Cell(iColumn, iRow);
}

// Counts the distinct strings ever stored, including those that no cell refers to any more.
std::size_t NCImportData::SizeStringPool() const
{
    return impl->mStrings.Size();
}

std::size_t NCImportData::SizeInt64Pool() const
{
    return impl->mInt64s.Size();
}
