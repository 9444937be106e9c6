#include "KRStringMatrix.h"

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "handles/KRCallerSizes.h"
#include "handles/KRFrame.h"
#include "handles/KRInternalTypedefs.h"
#include "handles/KRStringCopies.h"

namespace
{
using KRFrame::Require;
using Rows = KRStringMatrix::Rows;

KRStringMatrix* Get(KR_StringMatrix h, const char* szArgument = "hMatrix")
{
    KRStringMatrix* p = KRFrame::Check<KRStringMatrix>(h, KR_E_INVALID_HANDLE, szArgument);
    Require(p->mpRows != nullptr, KR_E_INVALID_HANDLE);
    return p;
}

std::size_t Row(const KRStringMatrix* p, int iRow, int iCode)
{
    Require(iRow >= 1 && iRow <= p->SizeRows(), iCode);
    return static_cast<std::size_t>(iRow) - 1;
}

std::size_t Column(const KRStringMatrix* p, int iColumn, int iCode)
{
    Require(iColumn >= 1 && iColumn <= p->SizeColumns(), iCode);
    return static_cast<std::size_t>(iColumn) - 1;
}

const char* Text(const char* sz)
{
    return sz ? sz : "";
}
} // namespace

extern "C" KR_ErrorCode KR_InitStringMatrix(KR_StringMatrix* pSlot, int iRows, int iColumns)
{
    return KRFrame::Call(KR_FN(KR_InitStringMatrix), [&] {
        KRFrame::RequireSlot(pSlot, KR_E_INVALID_HANDLE, "pSlot");
        const bool bEmpty = iRows == 0 && iColumns == 0;
        Require(bEmpty || (iRows >= 1 && iColumns >= 1), KR_E_INVALID_PARAMETER);
        // Every row is a list of its own.
        const std::uint64_t uBytes =
            KRCallerSizes::Bytes(iRows, iColumns, sizeof(std::string), sizeof(std::vector<std::string>));
        auto pRows = KRCallerSizes::Allocate("A string matrix", iRows, iColumns, uBytes, [&] {
            return std::make_unique<Rows>(static_cast<std::size_t>(iRows),
                                          std::vector<std::string>(static_cast<std::size_t>(iColumns)));
        });
        auto p = std::make_unique<KRStringMatrix>(std::move(pRows));
        KRStringMatrix::ToHandle(p.release(), pSlot);
    });
}

extern "C" KR_ErrorCode KR_CopyStringMatrix(KR_StringMatrix hSource, KR_StringMatrix* pSlot)
{
    return KRFrame::Call(KR_FN(KR_CopyStringMatrix), [&] {
        const KRStringMatrix* pSource = Get(hSource, "hSource");
        Require(pSlot != nullptr, KR_E_INVALID_PARAMETER);
        auto p = std::make_unique<KRStringMatrix>(std::make_unique<Rows>(*pSource->mpRows));
        KRStringMatrix::ToHandle(p.release(), pSlot);
    });
}

extern "C" KR_ErrorCode KR_ClearStringMatrix(KR_StringMatrix* pSlot)
{
    return KRFrame::Call(KR_FN(KR_ClearStringMatrix), [&] { KRSlot::Clear<KRStringMatrix>(pSlot); });
}

extern "C" KR_ErrorCode KR_SetStringInMatrix(KR_StringMatrix hMatrix, int iRow, int iColumn, const char* szText)
{
    return KRFrame::Call(KR_FN(KR_SetStringInMatrix), [&] {
        KRStringMatrix* p = Get(hMatrix);
        const std::size_t r = Row(p, iRow, KR_E_INVALID_ARRAY_INDEX);
        const std::size_t c = Column(p, iColumn, KR_E_INVALID_ARRAY_INDEX);
        (*p->mpRows)[r][c] = Text(szText);
    });
}

extern "C" KR_ErrorCode KR_GetStringFromMatrix(KR_StringMatrix hMatrix, int iRow, int iColumn, char** pszText)
{
    return KRFrame::Call(KR_FN(KR_GetStringFromMatrix), [&] {
        Require(pszText != nullptr, KR_E_INVALID_PARAMETER);
        *pszText = nullptr;
        const KRStringMatrix* p = Get(hMatrix);
        const std::size_t r = Row(p, iRow, KR_E_INVALID_ARRAY_INDEX);
        const std::size_t c = Column(p, iColumn, KR_E_INVALID_ARRAY_INDEX);
        *pszText = KRStringCopies::Duplicate((*p->mpRows)[r][c]);
    });
}

extern "C" KR_ErrorCode KR_SetRowStringsInMatrix(KR_StringMatrix hMatrix, int iRow, const char** pszTexts)
{
    return KRFrame::Call(KR_FN(KR_SetRowStringsInMatrix), [&] {
        KRStringMatrix* p = Get(hMatrix);
        Require(pszTexts != nullptr, KR_E_INVALID_PARAMETER);
        auto& row = (*p->mpRows)[Row(p, iRow, KR_E_INVALID_ARRAY_INDEX)];
        for (std::size_t c = 0; c < row.size(); ++c)
            row[c] = Text(pszTexts[c]);
    });
}

extern "C" KR_ErrorCode KR_SetColumnStringsInMatrix(KR_StringMatrix hMatrix, int iColumn, const char** pszTexts)
{
    return KRFrame::Call(KR_FN(KR_SetColumnStringsInMatrix), [&] {
        KRStringMatrix* p = Get(hMatrix);
        Require(pszTexts != nullptr, KR_E_INVALID_PARAMETER);
        const std::size_t c = Column(p, iColumn, KR_E_INVALID_ARRAY_INDEX);
        for (std::size_t r = 0; r < p->mpRows->size(); ++r)
            (*p->mpRows)[r][c] = Text(pszTexts[r]);
    });
}

extern "C" KR_ErrorCode KR_SetStringMatrix(KR_StringMatrix hMatrix, const char** pszTexts)
{
    return KRFrame::Call(KR_FN(KR_SetStringMatrix), [&] {
        KRStringMatrix* p = Get(hMatrix);
        Require(pszTexts != nullptr, KR_E_INVALID_PARAMETER);
        const std::size_t n = static_cast<std::size_t>(p->SizeColumns());
        for (std::size_t r = 0; r < p->mpRows->size(); ++r)
            for (std::size_t c = 0; c < n; ++c)
                (*p->mpRows)[r][c] = Text(pszTexts[r * n + c]);
    });
}

extern "C" KR_ErrorCode KR_GetRowStringsFromMatrix(KR_StringMatrix hMatrix, int iRow, char*** ppszTexts)
{
    return KRFrame::Call(KR_FN(KR_GetRowStringsFromMatrix), [&] {
        const KRStringMatrix* p = Get(hMatrix);
        const auto& row = (*p->mpRows)[Row(p, iRow, KR_E_INVALID_ARRAY_INDEX)];
        Require(ppszTexts != nullptr, KR_E_INVALID_PARAMETER);
        *ppszTexts = KRStringCopies::Array(row.size(), [&](std::size_t c) { return row[c]; });
    });
}

extern "C" KR_ErrorCode KR_GetColumnStringsFromMatrix(KR_StringMatrix hMatrix, int iColumn, char*** ppszTexts)
{
    return KRFrame::Call(KR_FN(KR_GetColumnStringsFromMatrix), [&] {
        const KRStringMatrix* p = Get(hMatrix);
        const std::size_t c = Column(p, iColumn, KR_E_INVALID_PARAMETER);
        Require(ppszTexts != nullptr, KR_E_INVALID_PARAMETER);
        *ppszTexts = KRStringCopies::Array(p->mpRows->size(), [&](std::size_t r) { return (*p->mpRows)[r][c]; });
    });
}

extern "C" KR_ErrorCode KR_GetStringMatrix(KR_StringMatrix hMatrix, char*** ppszTexts)
{
    return KRFrame::Call(KR_FN(KR_GetStringMatrix), [&] {
        const KRStringMatrix* p = Get(hMatrix);
        Require(ppszTexts != nullptr, KR_E_INVALID_PARAMETER);
        // An empty matrix hands out nothing: the target keeps what it held.
        if (p->mpRows->empty())
            return;
        const std::size_t n = static_cast<std::size_t>(p->SizeColumns());
        *ppszTexts =
            KRStringCopies::Array(p->mpRows->size() * n, [&](std::size_t k) { return (*p->mpRows)[k / n][k % n]; });
    });
}

extern "C" KR_ErrorCode KR_GetNumRowsInStringMatrix(KR_StringMatrix hMatrix, int* piRows)
{
    return KRFrame::Call(KR_FN(KR_GetNumRowsInStringMatrix), [&] {
        const KRStringMatrix* p = Get(hMatrix);
        Require(piRows != nullptr, KR_E_INVALID_PARAMETER);
        *piRows = p->SizeRows();
    });
}

extern "C" KR_ErrorCode KR_GetNumColumnsInStringMatrix(KR_StringMatrix hMatrix, int* piColumns)
{
    return KRFrame::Call(KR_FN(KR_GetNumColumnsInStringMatrix), [&] {
        const KRStringMatrix* p = Get(hMatrix);
        Require(piColumns != nullptr, KR_E_INVALID_PARAMETER);
        *piColumns = p->SizeColumns();
    });
}
