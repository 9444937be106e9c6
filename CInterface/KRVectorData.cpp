/*
 * Answers questions about a result table by handing out its matrix, names and aliases as handles.
 * The table keeps its items on its column side, so the public rows are read from the internal
 * columns (GetColumnNames, mColumnIDs) and the public columns from the internal rows. Each getter
 * resolves the table handle, then checks the out-slot, and only then asks the table for anything.
 * Views are passed on as the table's own pointers, while copies are new objects whose ownership
 * goes to the handle.
 */
#include "KRVectorData.h"

#include "handles/KRFrame.h"
#include "handles/KRInternalTypedefs.h"
#include "handles/KRVectorDataClass.h"
#include "nc/results/ProjectData.h"

namespace
{
KRVectorDataClass* Get(KR_VectorData h)
{
    return KRFrame::Check<KRVectorDataClass>(h, KR_E_INVALID_HANDLE, "hTable");
}

// A getter without a slot has nowhere to put its answer: a bad parameter,
// and the table stays as it is (not even transposed).
void RequireOutSlot(const void* pSlot)
{
    KRFrame::RequireSlot(pSlot, KR_E_INVALID_PARAMETER, "pSlot");
}

// Upper bound of the alias positions, which run from 1 to this count; 0 if the items have no
// aliases.
int AliasCount(const KRVectorDataClass& table)
{
    return static_cast<int>(table.GetProjectData().mColumnIDs.GetUsedAliases().size());
}
} // namespace

extern "C" KR_ErrorCode KR_GetDataMatrix(KR_VectorData hTable, KR_FloatMatrix* pSlot)
{
    return KRFrame::Call(KR_FN(KR_GetDataMatrix), [&] {
        KRVectorDataClass* p = Get(hTable);
        // Must stay ahead of GetMatrix, which can rearrange the table.
        RequireOutSlot(pSlot);
        KRFloatMatrix::ToHandle(p->GetMatrix(), pSlot);
    });
}

extern "C" KR_ErrorCode KR_GetDataMatrixCopy(KR_VectorData hTable, KR_FloatMatrix* pSlot)
{
    return KRFrame::Call(KR_FN(KR_GetDataMatrixCopy), [&] {
        const KRVectorDataClass* p = Get(hTable);
        RequireOutSlot(pSlot);
        KRFloatMatrix::ToHandle(p->GetMatrixCopy().release(), pSlot);
    });
}

extern "C" KR_ErrorCode KR_GetRowNames(KR_VectorData hTable, KR_StringVector* pSlot)
{
    return KRFrame::Call(KR_FN(KR_GetRowNames), [&] {
        const KRVectorDataClass* p = Get(hTable);
        RequireOutSlot(pSlot);
        // The crossed names are needed here and in KR_GetColumnNames: uncrossed, the items would
        // be labelled with the names of the result vectors.
        KRStringVector::ToHandle(p->GetColumnNames(), pSlot);
    });
}

extern "C" KR_ErrorCode KR_GetColumnNames(KR_VectorData hTable, KR_StringVector* pSlot)
{
    return KRFrame::Call(KR_FN(KR_GetColumnNames), [&] {
        const KRVectorDataClass* p = Get(hTable);
        RequireOutSlot(pSlot);
        KRStringVector::ToHandle(p->GetRowNames(), pSlot);
    });
}

extern "C" KR_ErrorCode KR_GetRowAliases(KR_VectorData hTable, KR_StringVector* pSlot)
{
    return KRFrame::Call(KR_FN(KR_GetRowAliases), [&] {
        const KRVectorDataClass* p = Get(hTable);
        RequireOutSlot(pSlot);
        const int n = AliasCount(*p);
        std::vector<std::string> names;
        names.reserve(static_cast<std::size_t>(n));
        // GetIDName counts from 1. A table without aliases gives an empty vector, not an error.
        for (int k = 1; k <= n; ++k)
            names.push_back(p->GetProjectData().mColumnIDs.GetIDName(k, false));
        KRStringVector::ToHandle(new KRStringVector(std::move(names)), pSlot);
    });
}

extern "C" KR_ErrorCode KR_GetRowNames2(KR_VectorData hTable, int iAlias, KR_StringVector* pSlot)
{
    return KRFrame::Call(KR_FN(KR_GetRowNames2), [&] {
        const KRVectorDataClass* p = Get(hTable);
        RequireOutSlot(pSlot);
        const int n = AliasCount(*p);
        // With two aliases, 0 and 3 are refused, the latter as "Alias index 3 is not between 1 and
        // 2".
        if (iAlias < 1 || iAlias > n)
            throw KRErrorException(KR_E_INVALID_ID_INDEX,
                                   ExceptionMessage("Alias index {1} is not between 1 and {2}") % iAlias % n);
        const auto pNames = p->GetProjectData().mColumnIDs.GetNames(iAlias);
        // A position in range can still lack names; the code is the same, only the text differs.
        if (!pNames)
            throw KRErrorException(KR_E_INVALID_ID_INDEX, ExceptionMessage("No alias names for alias {1}") % iAlias);
        KRStringVector::ToHandle(new KRStringVector(*pNames), pSlot);
    });
}

extern "C" KR_ErrorCode KR_ClearVectorData(KR_VectorData* pSlot)
{
    return KRFrame::Call(KR_FN(KR_ClearVectorData), [&] {
        if (!pSlot)
            return;
        // Get comes first, so a stale handle fails and stays in the variable.
        KRHandleBase::DeleteHandle(Get(*pSlot));
        *pSlot = nullptr;
    });
}
