#include "KRStringVector.h"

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

KRStringVector* Get(KR_StringVector h, const char* szArgument = "hVector")
{
    return KRFrame::Check<KRStringVector>(h, KR_E_INVALID_HANDLE, szArgument);
}
} // namespace

extern "C" KR_ErrorCode KR_InitStringVector(KR_StringVector* pSlot, int iCount)
{
    return KRFrame::Call(KR_FN(KR_InitStringVector), [&] {
        KRFrame::RequireSlot(pSlot, KR_E_INVALID_HANDLE, "pSlot");
        Require(iCount >= 0, KR_E_INVALID_PARAMETER);
        auto p = KRCallerSizes::Allocate(
            "A string vector", iCount, -1, KRCallerSizes::Bytes(iCount, 1, sizeof(std::string)), [&] {
                return std::make_unique<KRStringVector>(std::vector<std::string>(static_cast<std::size_t>(iCount)));
            });
        KRStringVector::ToHandle(p.release(), pSlot);
    });
}

extern "C" KR_ErrorCode KR_CopyStringVector(KR_StringVector hSource, KR_StringVector* pSlot)
{
    return KRFrame::Call(KR_FN(KR_CopyStringVector), [&] {
        const KRStringVector* pSource = Get(hSource, "hSource");
        Require(pSlot != nullptr, KR_E_INVALID_PARAMETER);
        auto p = std::make_unique<KRStringVector>(pSource->mStrings);
        KRStringVector::ToHandle(p.release(), pSlot);
    });
}

extern "C" KR_ErrorCode KR_ClearStringVector(KR_StringVector* pSlot)
{
    return KRFrame::Call(KR_FN(KR_ClearStringVector), [&] { KRSlot::Clear<KRStringVector>(pSlot); });
}

extern "C" KR_ErrorCode KR_SetStringInVector(KR_StringVector hVector, int iPosition, const char* szText)
{
    return KRFrame::Call(KR_FN(KR_SetStringInVector), [&] {
        KRStringVector* p = Get(hVector);
        Require(iPosition >= 1 && static_cast<std::size_t>(iPosition) <= p->mStrings.size(), KR_E_INVALID_ARRAY_INDEX);
        p->mStrings[static_cast<std::size_t>(iPosition) - 1] = szText ? szText : "";
    });
}

extern "C" KR_ErrorCode KR_SetStringVector(KR_StringVector hVector, const char** pszTexts)
{
    return KRFrame::Call(KR_FN(KR_SetStringVector), [&] {
        KRStringVector* p = Get(hVector);
        Require(pszTexts != nullptr, KR_E_INVALID_PARAMETER);
        for (std::size_t k = 0; k < p->mStrings.size(); ++k)
            p->mStrings[k] = pszTexts[k] ? pszTexts[k] : "";
    });
}

extern "C" KR_ErrorCode KR_GetStringVector(KR_StringVector hVector, char*** ppszTexts)
{
    return KRFrame::Call(KR_FN(KR_GetStringVector), [&] {
        const KRStringVector* p = Get(hVector);
        Require(ppszTexts != nullptr, KR_E_INVALID_PARAMETER);
        *ppszTexts = KRStringCopies::Array(p->mStrings.size(), [&](std::size_t k) { return p->mStrings[k]; });
    });
}

extern "C" KR_ErrorCode KR_GetStringFromVector(KR_StringVector hVector, int iPosition, char* szBuffer, int iLength)
{
    return KRFrame::Call(KR_FN(KR_GetStringFromVector), [&] {
        const KRStringVector* p = Get(hVector);
        Require(iPosition >= 1 && static_cast<std::size_t>(iPosition) <= p->mStrings.size(), KR_E_INVALID_PARAMETER);
        // A length of 0 asks for nothing: nothing is written.
        Require(szBuffer != nullptr && iLength >= 0, KR_E_INVALID_ARRAY_INDEX);
        KRStringCopies::ToBuffer(p->mStrings[static_cast<std::size_t>(iPosition) - 1], szBuffer,
                                 static_cast<std::size_t>(iLength));
    });
}

extern "C" KR_ErrorCode KR_GetNumStringsInVector(KR_StringVector hVector, int* piCount)
{
    return KRFrame::Call(KR_FN(KR_GetNumStringsInVector), [&] {
        KRFrame::RequireSlot(hVector, KR_E_INVALID_HANDLE, "hVector");
        Require(piCount != nullptr, KR_E_INVALID_PARAMETER);
        *piCount = static_cast<int>(Get(hVector)->mStrings.size());
    });
}
