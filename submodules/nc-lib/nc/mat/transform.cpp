/*
 * Transforms matrix columns in place, one TransformStruct per column, and can undo, print and
 * store those transforms. The column calls feed cells to the value functions, which put the
 * missing marker in place of a result that does not fit and return an error kind. The column loop
 * gathers these kinds into an error list that stays null when nothing failed. The matrix calls
 * then either throw the first error or collect the errors over the columns. Transforms are
 * numbered from 1 like the columns, so the list holds an extra slot 0, which the sizes, loops and
 * stream counts below must allow for.
 */
#include "nc/mat/transform.h"

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <cstdint>
#include <istream>
#include <ostream>
#include <sstream>

#include "dvstream/BinaryIO.h"
#include "dvstream/GenericStreamFuncs.h"
#include "dvstream/StreamDirectory.h"
#include "dvstream/StreamRecord.h"
#include "nc/util/MissingValue.h"
#include "utl/ConfigurationSection.h"
#include "utl/Locales.h"
#include "utl/Precondition.h"

DV_USTREAMABLE_DEFINE_RECORD(TransformStruct, 1, 1, "TS");
DV_USTREAMABLE_DEFINE_DATA(NCTransform, 2, "NCT");

namespace
{
using Err = NCTransformError::Error;
using NCMissing::kMis;
using NCMissing::kMisInt;

bool Valid(double r)
{
    // Rejects infinity, NaN and nonzero results too small for a normal double, which have lost
    // precision. An exact 0 passes.
    return std::isfinite(r) && (r == 0 || std::fabs(r) >= 2.2250738585072014e-308);
}

bool Storable(double r)
{
    // Only the upper magnitude is limited: 1e39 is refused, while 1e-50 is accepted and becomes 0
    // when cast to float.
    return Valid(r) && r >= -3.4028234663852886e38 && r <= 3.4028234663852886e38;
}

// Stores r when storable, else marks the value failed.
Err Store(float* pValue, double r)
{
    if (!Storable(r)) {
        *pValue = kMis;
        // The missing marker is already in place here, so a caller that ignores the return value
        // still does not see a bad number.
        return NCTransformError::ValueFailed;
    }
    *pValue = static_cast<float>(r);
    return NCTransformError::NoError;
}

// For cases found before there is a result to hand to Store, such as a zero denominator. It leaves
// the same state as a rejected Store.
Err Fail(float* pValue)
{
    *pValue = kMis;
    return NCTransformError::ValueFailed;
}

std::string Number(float f)
{
    // Default stream formatting gives six significant digits, so 0.5 prints as 0.5 and 1234567 as
    // 1.23457e+06.
    std::ostringstream os;
    os << f;
    return os.str();
}

std::string Format(std::string strText, const std::string& a, const std::string& b = std::string())
{
    // The search resumes behind the inserted text, so a placeholder inside a is not expanded again
    // and the loop ends. "%1%*x" with a = "2" gives "2*x".
    for (size_t pos = strText.find("%1%"); pos != std::string::npos; pos = strText.find("%1%", pos + a.size()))
        strText.replace(pos, 3, a);
    // Runs on the result of the first pass. With b left out, a "%2%" in the text is simply
    // removed.
    for (size_t pos = strText.find("%2%"); pos != std::string::npos; pos = strText.find("%2%", pos + b.size()))
        strText.replace(pos, 3, b);
    return strText;
}
} // namespace

bool TransformE::IsValid(std::int64_t iType) noexcept
{
    // The range test holds because the codes run from 1 to 7 without gaps. The wide parameter lets
    // a stored number be tested before it is narrowed to the enum.
    return iType >= None && iType <= Power;
}

std::string TransformE::GetTransformName(Transform eType)
{
    // Rows must follow the order of the enum, since eType - 1 is the row index: Log is 3 and uses
    // row 2.
    static const char* const names[][2] = {
        {"No transform", "None"},         {"Linear transform", "Linear"},
        {"Logarithmic transform", "Log"}, {"Negative Logarithmic transform", "NegLog"},
        {"Logit transform", "Logit"},     {"Exponential transform", "Exponential"},
        {"Power transform", "Power"}};
    DV_PRECONDITION(eType >= None && eType <= Power);
    return dv3::pgettext(names[eType - 1][0], names[eType - 1][1], std::locale());
}

// Takes the row before the column, while the members are declared the other way round. Both are
// plain integers, so swapped arguments would compile unnoticed.
NCTransformError::NCTransformError(int iRow, int iColumn, Error eKind, const ExceptionMessage& msg)
    : NCError(msg, NCError::Level2), miColumn(iColumn), miRow(iRow), meKind(eKind)
{}

NCTransformError* NCTransformError::Clone() const
{
    // The copy keeps the derived type with its row, column and kind, and belongs to the caller.
    return new NCTransformError(*this);
}

NCTransformError NCTransformErrors::GetTransformError(const Error& rError)
{
    // Builds the exception from one recorded error; the direction flag selects only the wording.
    return NCTransformError(rError.miRow, rError.miColumn, rError.meKind,
                            ExceptionMessage(rError.mbForward ? "Value could not be transformed."
                                                              : "Value could not be back-transformed."));
}

std::vector<ExceptionMessage> NCTransformErrors::GetErrorMessage() const
{
    // The result is a flat sequence of text pieces: two for the heading, three per listed error
    // and perhaps a closing count.
    std::vector<ExceptionMessage> result;
    result.emplace_back("Unable to transform all values. The matrix might be partly transformed.\n");
    result.emplace_back("\n\n");
    const size_t n = mErrors.size();
    // Lists at most 100 errors so that a badly fitting transform does not flood the message. With
    // 250 errors, 100 are listed and the closing line counts 150 more.
    for (size_t i = 0; i < std::min<size_t>(n, 100); ++i) {
        const Error& e = mErrors[i];
        result.push_back(ExceptionMessage("row:{1}, column:{2} ") % static_cast<int>(e.miRow) %
                         static_cast<int>(e.miColumn));
        result.emplace_back(e.mbForward ? "Value could not be transformed." : "Value could not be back-transformed.");
        result.emplace_back("\n");
    }
    if (n > 100)
        result.push_back(
            ExceptionMessage("At the end of a list of errors. {1} is the number of errors that we don't list",
                             "\n({1} more errors)\n") %
            static_cast<int>(n - 100));
    return result;
}

// The pointer is dereferenced at once, so it must not be null.
TransformStruct::TransformStruct(const TransformStruct* pOther) : TransformStruct(*pOther) {}

TransformStruct::TransformStruct(const TransformStruct& rOther) : UStreamBase(rOther), meType(rOther.meType)
{
    std::copy(rOther.mfConstants, rOther.mfConstants + 4, mfConstants);
}

TransformStruct& TransformStruct::operator=(const TransformStruct& rOther)
{
    // Copies only the constants and the type; the stream base of the target is not assigned.
    // Erasing from a vector of these shifts entries through this operator.
    std::copy(rOther.mfConstants, rOther.mfConstants + 4, mfConstants);
    meType = rOther.meType;
    return *this;
}

// Works on u = C1*x + C2, except for Logit, which uses C1 and C2 as its two limits. C3 is the
// exponent of Power, and constant 0 takes no part. With C1 = 2 and C2 = 1, x = 49.5 gives u = 100,
// so Log yields 2 and NegLog -2.
NCTransformError::Error TransformStruct::TransformValue(float* pValue) const
{
    const float x = *pValue;
    // A missing value stays missing and does not count as an error.
    if (x == kMis)
        return NCTransformError::NoError;
    const float C1 = mfConstants[1], C2 = mfConstants[2], C3 = mfConstants[3];
    const float uf = C1 * x + C2;
    const double u = uf;
    switch (meType) {
    case TransformE::None:
        return NCTransformError::NoError;
    case TransformE::Linear:
        // Single precision; a product beyond the float range is a failed
        // value, not an infinity in the data.
        return Store(pValue, u);
    case TransformE::Log:
        // u = 0 gives minus infinity and a negative u gives NaN; Store turns both into a failed
        // value.
        return Store(pValue, std::log10(u));
    case TransformE::NegLog: {
        const Err e = Store(pValue, std::log10(u));
        // A failed value holds the missing marker, which must keep its sign, so only a stored
        // logarithm is negated.
        if (e == NCTransformError::NoError)
            *pValue = -*pValue;
        return e;
    }
    case TransformE::Logit: {
        const float num = x - C1;
        const float den = C2 - x;
        // x equal to C2 would divide by zero. x equal to C1 gets past this test but gives the
        // logarithm of 0, which Store rejects.
        if (den == 0.0f)
            return Fail(pValue);
        // With C1 = 0 and C2 = 11, x = 10 gives log10(10 / 1) = 1. A value outside the two limits
        // makes the ratio negative and fails.
        return Store(pValue, std::log10(static_cast<double>(num) / static_cast<double>(den)));
    }
    case TransformE::Exponential:
        // The result soon leaves the float range: u = 100 gives about 2.7e43 and fails.
        return Store(pValue, std::exp(u));
    case TransformE::Power:
        // A negative u with a fractional exponent gives NaN, and u = 0 with a negative exponent
        // gives infinity; both fail in Store.
        return Store(pValue, std::pow(u, static_cast<double>(C3)));
    }
    // Reached only when the type holds a code outside the enum.
    return Fail(pValue);
}

// Solves the forward formula for x: first it undoes the outer function to get b, then it computes
// (b - C2) / C1. Missing values pass through as in the forward direction.
NCTransformError::Error TransformStruct::BackTransformValue(float* pValue) const
{
    const float y = *pValue;
    if (y == kMis)
        return NCTransformError::NoError;
    const float C1 = mfConstants[1], C2 = mfConstants[2], C3 = mfConstants[3];
    const double c1 = C1, c2 = C2, yd = y;
    switch (meType) {
    case TransformE::None:
        return NCTransformError::NoError;
    case TransformE::Linear:
        if (C1 == 0.0f)
            return NCTransformError::ValueFailed;
        // Single precision as the forward transform; a quotient beyond the
        // float range is a failed value, not an infinity in the data.
        return Store(pValue, static_cast<double>((y - C2) / C1));
    case TransformE::Log:
    case TransformE::NegLog: {
        // NegLog differs from Log only in the sign of the exponent. With C1 = 2 and C2 = 1, a Log
        // value of 2 gives b = 100 and x = 99 / 2 = 49.5.
        const double b = std::pow(10.0, meType == TransformE::Log ? yd : -yd);
        if (!Valid(b) || C1 == 0.0f)
            return Fail(pValue);
        return Store(pValue, (b - c2) / c1);
    }
    case TransformE::Logit: {
        const double b = std::pow(10.0, yd);
        if (!Valid(b) || b == -1)
            return Fail(pValue);
        // Solves b = (x - C1) / (C2 - x) for x. With C1 = 0, C2 = 11 and y = 1, b is 10 and x is
        // 110 / 11 = 10.
        return Store(pValue, (c2 * b + c1) / (b + 1));
    }
    case TransformE::Exponential: {
        const double b = std::log(yd);
        // The logarithm of 0 or of a negative value is not finite and stops here. A C1 of 0 is
        // caught later, because the quotient is then infinite or NaN and Store rejects it.
        if (!Valid(b))
            return Fail(pValue);
        return Store(pValue, (b - c2) / c1);
    }
    case TransformE::Power: {
        // The root does not recover a sign lost in an even power: u = -3 with C3 = 2 was stored as
        // 9 and comes back as 3.
        const double b = std::pow(yd, 1.0 / static_cast<double>(C3));
        if (!Valid(b) || C1 == 0.0f)
            return Fail(pValue);
        return Store(pValue, (b - c2) / c1);
    }
    }
    return Fail(pValue);
}

namespace
{
// A column of no transform is left as it is: its values are what the
// operation would write back, and none of them fails.
template <class Op>
std::unique_ptr<NCTransformErrors> ColumnOperation(NCDataMatrix<float>& rMatrix, int iColumn, bool bForward,
                                                   bool bIdentity, Op op)
{
    // Stays null until the first failure, so callers test the pointer instead of an empty list.
    std::unique_ptr<NCTransformErrors> pErrors;
    const int R = rMatrix.SizeRows();
    // Comes before the column check, so a matrix without rows accepts whatever column number is
    // given.
    if (R == 0)
        return pErrors;
    // Placed ahead of the identity shortcut, so a wrong column number is noticed for a None
    // transform too.
    DV_PRECONDITION(iColumn >= 1 && iColumn <= rMatrix.SizeColumns());
    if (bIdentity)
        return pErrors;
    // Goes on after a failure, so the rest of the column is still converted and the errors are
    // recorded in row order.
    for (int k = 1; k <= R; ++k) {
        float v = rMatrix[k][iColumn];
        const Err e = op(&v);
        rMatrix(k, iColumn, v);
        if (e != NCTransformError::NoError) {
            if (!pErrors)
                pErrors = std::make_unique<NCTransformErrors>();
            pErrors->mErrors.push_back({k, iColumn, e, bForward});
        }
    }
    return pErrors;
}
} // namespace

std::unique_ptr<NCTransformErrors> TransformStruct::TransformColumn(NCDataMatrix<float>& rMatrix, int iColumn) const
{
    // The flags passed along set the direction noted in each error and skip the loop for None.
    return ColumnOperation(rMatrix, iColumn, true, meType == TransformE::None,
                           [this](float* p) { return TransformValue(p); });
}

std::unique_ptr<NCTransformErrors> TransformStruct::BackTransformColumn(NCDataMatrix<float>& rMatrix, int iColumn)
{
    return ColumnOperation(rMatrix, iColumn, false, meType == TransformE::None,
                           [this](float* p) { return BackTransformValue(p); });
}

std::string TransformStruct::ToString(bool bHtml) const
{
    const float C1 = mfConstants[1], C2 = mfConstants[2], C3 = mfConstants[3];
    // Builds the linear part that the formulas other than Logit wrap. C1 = 2 and C2 = -1 give "2*x
    // - 1"; a factor of 1 is dropped, and the sign of C2 goes into the operator.
    std::string L = C1 == 1.0f ? "x" : (C1 == 0.0f ? "0" : Format("%1%*x", Number(C1)));
    if (C2 > 0)
        L += Format(" + %1%", Number(C2));
    else if (C2 < 0)
        L += Format(" - %1%", Number(-C2));
    // True when the linear part is just "x" or "0", which needs no brackets: "x^2" as against
    // "(2*x + 1)^2".
    const bool bSimple = (C1 == 1.0f || C1 == 0.0f) && C2 == 0.0f;
    switch (meType) {
    case TransformE::None:
        return std::string();
    case TransformE::Linear:
        return L;
    case TransformE::Log:
        return Format(bHtml ? "log<sub>10</sub>(%1%)" : "10log(%1%)", L);
    case TransformE::NegLog:
        return Format(bHtml ? "-log<sub>10</sub>(%1%)" : "-10log(%1%)", L);
    case TransformE::Logit:
        if (!bHtml)
            return Format("10log((%1% - x)/(x - %2%))", Number(C1), Number(C2));
        return Format("<table style='display: inline; margin-top: 0pt; margin-bottom: 0pt; text-align: center; "
                      "vertical-align: middle;' cellpadding='0' cellspacing='0'><tr><td rowspan='2' "
                      "nowrap='nowrap'>log<sub>10</sub></td><td nowrap='nowrap'>%1% - x</td></tr><tr><td "
                      "style='border-top: 1px solid black;' nowrap='nowrap'>x - %2%</td></tr></table>",
                      Number(C1), Number(C2));
    case TransformE::Exponential:
        if (bHtml)
            return Format("e<sup>%1%</sup>", L);
        return Format(bSimple ? "e^%1%" : "e^(%1%)", L);
    case TransformE::Power:
        // Exponents 1 and 0 are reduced to the plain linear part and to "1".
        if (C3 == 1.0f)
            return L;
        if (C3 == 0.0f)
            return "1";
        if (bHtml)
            return Format(C1 == 1.0f && C2 == 0.0f ? "%1%<sup>%2%</sup>" : "(%1%)<sup>%2%</sup>", L, Number(C3));
        return Format(bSimple ? "%1%^%2%" : "(%1%)^%2%", L, Number(C3));
    }
    return std::string();
}

void TransformStruct::Save(ConfigurationSection* pSection) const
{
    pSection->WriteInt("TransformType", static_cast<int>(meType));
    // The section reads positions 1..4 of the buffer.
    float buffer[5] = {0, mfConstants[0], mfConstants[1], mfConstants[2], mfConstants[3]};
    pSection->WriteFloatVector("Constants", buffer, 4);
}

void TransformStruct::Load(ConfigurationSection* pSection)
{
    // Type and constants are read independently, so an unusable type does not keep the constants
    // from loading.
    int iType = 0;
    // A type code outside the known transforms is treated like a value that
    // does not parse: the type stays as it was.
    if (pSection->ReadInt("TransformType", iType) && TransformE::IsValid(iType))
        meType = static_cast<TransformE::Transform>(iType);
    float buffer[5] = {0, 0, 0, 0, 0};
    const int n = pSection->ReadFloatVector("Constants", buffer, 4);
    // Replaces only as many constants as were read: with n = 2, the last two keep their values.
    // The shift by one mirrors the buffer in Save.
    for (int i = 0; i < n && i < 4; ++i)
        mfConstants[i] = buffer[i + 1];
}

bool TransformStruct::UStreamableWrite(std::ostream& os)
{
    // Item 0 is the type and item 1 the constants; ReadStreamDirectory relies on the same
    // numbering.
    return StreamRecord::WriteDirectory(os, 2, [&](OutputStreamDirectory& dir) {
        WriteToStreamDir(static_cast<std::uint16_t>(meType), dir, 0);
        WriteFourBytes(mfConstants, 4, dir.GetOutput(1));
    });
}

// The walk has checked the stored version (the record's readable range).
bool TransformStruct::UStreamableRead(std::istream& is)
{
    return UStreamableReadBases(is) && ReadStreamDirectory(is);
}

bool TransformStruct::ReadStreamDirectory(std::istream& is)
{
    return StreamRecord::ReadDirectory(is, [&](InputStreamDirectory& dir) {
        // Starts at 0, a code that IsValid rejects, so a type that was not filled in makes the
        // read fail.
        std::uint16_t nType = 0;
        float constants[4];
        ReadFromStreamDir(nType, dir, 0, true);
        std::istream* pItem = dir.GetInput(1);
        // The members are assigned only after these checks, so a failed read leaves the transform
        // as it was.
        if (!pItem || !ReadFourBytes(constants, 4, *pItem) || !TransformE::IsValid(nType))
            return false;
        meType = static_cast<TransformE::Transform>(nType);
        std::copy(constants, constants + 4, mfConstants);
        return true;
    });
}

NCTransform::NCTransform(int n)
{
    SetSize(n);
}

NCTransform::NCTransform(const NCTransform& rOther) : UStreamBase(rOther)
{
    *this = rOther;
}

NCTransform& NCTransform::operator=(const NCTransform& rOther)
{
    // Without this test, the assign below would wipe the source before it is copied.
    if (this == &rOther)
        return *this;
    // Starts from default entries and copies from index 1, so slot 0 is always a None transform
    // afterwards.
    mTransforms.assign(rOther.mTransforms.size(), TransformStruct());
    for (size_t i = 1; i < rOther.mTransforms.size(); ++i)
        mTransforms[i] = rOther.mTransforms[i];
    return *this;
}

void NCTransform::SetSize(int n)
{
    // -1 gives a list without even slot 0, and 0 gives slot 0 alone; Size reports 0 for both.
    // Growing keeps the existing entries and adds None transforms.
    DV_PRECONDITION(n >= -1);
    mTransforms.resize(static_cast<size_t>(n + 1));
}

void NCTransform::RemoveValues(int iFirst, int iCount)
{
    // Removing nothing is allowed with any iFirst, so this precedes the range check.
    if (iCount == 0)
        return;
    DV_PRECONDITION(iFirst >= 1 && iCount > 0 && iFirst + iCount - 1 <= Size());
    // Because of slot 0, begin() + iFirst is variable iFirst itself. With five variables, iFirst =
    // 2 and iCount = 3 leave the old 1 and 5.
    mTransforms.erase(mTransforms.begin() + iFirst, mTransforms.begin() + iFirst + iCount);
}

void NCTransform::Remove(const NCIntegralVector<int, kMisInt>& rVariables)
{
    // Runs backwards so that an erase does not shift the entries still to be removed. This needs
    // ascending numbers without duplicates: for 2 and 4, entry 4 goes first and 2 still names the
    // same variable.
    for (int i = rVariables.Size(); i >= 1; --i) {
        const int k = rVariables[i];
        DV_PRECONDITION(k >= 1 && k <= Size());
        mTransforms.erase(mTransforms.begin() + k);
    }
}

void NCTransform::TransformMatrix(NCDataMatrix<float>& rMatrix) const
{
    const int C = rMatrix.SizeColumns();
    // Checked before a cell is touched. Three columns need four entries because of slot 0.
    if (mTransforms.size() != static_cast<size_t>(C) + 1)
        throw NCTransformError(0, 0, NCTransformError::WrongSize, ExceptionMessage("Matrix is of wrong size."));
    for (int j = 1; j <= C; ++j) {
        const auto pErrors = mTransforms[static_cast<size_t>(j)].TransformColumn(rMatrix, j);
        // By now the failing column and those before it have been changed, so the caller cannot
        // treat the matrix as untouched after the exception.
        if (pErrors)
            throw NCTransformErrors::GetTransformError(pErrors->mErrors.front());
    }
}

std::unique_ptr<NCTransformErrors> NCTransform::TransformMatrixNoBreak(NCDataMatrix<float>& rMatrix) const
{
    const int C = rMatrix.SizeColumns();
    std::unique_ptr<NCTransformErrors> pAll;
    if (mTransforms.size() != static_cast<size_t>(C) + 1) {
        pAll = std::make_unique<NCTransformErrors>();
        // A size mismatch is returned as a single record at row 0, column 0, instead of being
        // thrown, and the matrix is unchanged.
        pAll->mErrors.push_back({0, 0, NCTransformError::WrongSize, true});
        return pAll;
    }
    for (int j = 1; j <= C; ++j) {
        const auto pErrors = mTransforms[static_cast<size_t>(j)].TransformColumn(rMatrix, j);
        if (!pErrors)
            continue;
        if (!pAll)
            pAll = std::make_unique<NCTransformErrors>();
        // Errors end up ordered by column and, within a column, by row.
        pAll->mErrors.insert(pAll->mErrors.end(), pErrors->mErrors.begin(), pErrors->mErrors.end());
    }
    return pAll;
}

bool NCTransform::ReadTransforms(std::istream& is)
{
    std::int32_t n = 0;
    // -1 is the smallest count accepted and stands for a list without slot 0, matching SetSize.
    if (!ReadFourBytes(&n, 1, is) || n < -1)
        return false;
    // 20 bytes per variable must still be in the stream before the list grows.
    if (n > 0 && !DvStreamBounds::CountMayFit(is, static_cast<std::uint64_t>(n), 20))
        return false;
    // Read into a new list, so that a failed read leaves this one as it was.
    std::vector<TransformStruct> list(static_cast<size_t>(n + 1));
    // This layout counts variables only and does not store slot 0, so filling starts at 1.
    for (int k = 1; k <= n; ++k) {
        std::int32_t iType = 0;
        if (!ReadFourBytes(&iType, 1, is) || !TransformE::IsValid(iType) ||
            !ReadFourBytes(list[static_cast<size_t>(k)].mfConstants, 4, is))
            return false;
        list[static_cast<size_t>(k)].meType = static_cast<TransformE::Transform>(iType);
    }
    mTransforms.swap(list);
    return is.good();
}

bool NCTransform::UStreamableWrite(std::ostream& os)
{
    return StreamRecord::WriteDirectory(os, 1, [&](OutputStreamDirectory& dir) {
        std::ostream& o = dir.GetOutput(0);
        // Unlike the layout in ReadTransforms, this count includes slot 0: three variables are
        // written as 4 entries.
        const auto n = static_cast<std::uint32_t>(mTransforms.size());
        WriteFourBytes(&n, 1, o);
        for (TransformStruct& t : mTransforms) {
            t.UStreamableReset();
            o << static_cast<const UStreamBase&>(t);
        }
    });
}

bool NCTransform::UStreamableRead(std::istream& is)
{
    // Cleared up front, so a failed read leaves an empty list and not the old one.
    mTransforms.clear();
    if (!UStreamableReadBases(is))
        return false;
    if (!StreamRecord::ReadableVersion(MyStreamableData.GetUStreamVersionNumber(), 2, 2))
        return false;
    return ReadStreamDirectory(is);
}

bool NCTransform::ReadStreamDirectory(std::istream& is)
{
    return StreamRecord::ReadDirectory(is, [&](InputStreamDirectory& dir) {
        std::istream* pItem = dir.GetInput(0);
        std::uint32_t n = 0;
        if (!pItem || !StreamRecord::ReadCount(*pItem, n, 7))
            return false;
        std::vector<TransformStruct> list;
        // The reservation is capped, so a huge stored count cannot claim memory before its entries
        // have been read. Longer lists grow as they are filled.
        list.reserve(std::min<std::uint32_t>(n, 4096));
        for (std::uint32_t i = 0; i < n; ++i) {
            TransformStruct t;
            *pItem >> static_cast<UStreamBase&>(t);
            // Tested after each entry, so reading stops at the first bad one and the partial list
            // is dropped.
            if (!pItem->good())
                return false;
            list.push_back(t);
        }
        mTransforms.swap(list);
        return true;
    });
}
