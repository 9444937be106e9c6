// The dataset functions of the C interface.
#include "KRDataSet.h"

#include "handles/InternalHelpFunctions.h"
#include "handles/KRCallerText.h"
#include "handles/KRDataset.h"
#include "handles/KRFrame.h"
#include "handles/KRInternalTypedefs.h"
#include "handles/KRProject.h"
#include "handles/KRVectorDataClass.h"
#include "nc/dataset/AliasAccess.h"
#include "nc/dataset/DataContainerBase.h"
#include "nc/results/GetProjectData.h"
#include "nc/results/ProjectData.h"

namespace
{
using KRFrame::Check;
using KRFrame::Require;

// The exports that take a dataset handle call this first, so a bad handle is reported as
// KR_E_INVALID_DATASET_HANDLE even when another argument is wrong too.
KRDataset* CheckDataset(KR_Dataset hDataset)
{
    return Check<KRDataset>(hDataset, KR_E_INVALID_DATASET_HANDLE, "hDataset");
}

// The handle is checked as a KRDatasetTypeList but used as a plain vector of ints. A bad one gives
// the general KR_E_INVALID_HANDLE, not the dataset code.
std::vector<int>* CheckTypes(KR_DatasetTypeVector pTypes)
{
    return Check<KRDatasetTypeList>(pTypes, KR_E_INVALID_HANDLE, "pTypes");
}

// The label of series position iIDIndex (1..n of the list, else 12).
std::string SeriesLabel(const VarObs& table, const std::vector<int>& series, int iIDIndex)
{
    // The index goes on to AliasAccess unshifted, so this is the only range check here. With two
    // series, 1 and 2 pass while 0 and 3 are refused; with an empty list every index is refused.
    Require(iIDIndex >= 1 && iIDIndex <= static_cast<int>(series.size()), KR_E_INVALID_ID_INDEX);
    return AliasAccess(table, series).GetRawAliasName(iIDIndex);
}

// The caller's selection as a list checked against 1..iMaximum; null for
// no selection. A value in the slot that is no live integer vector is
// refused rather than read.
std::shared_ptr<IntegerList> Selection(KR_IntVector* pSelection, int iMaximum)
{
    // Both levels may be null: the pointer itself, or the handle it points to. The second test
    // relies on the first having ruled out a null pointer.
    if (!pSelection || !*pSelection)
        return nullptr;
    const KRIntVector* pVector = Check<KRIntVector>(*pSelection, KR_E_INVALID_PARAMETER, "pSelection");
    return GetIntegerList(pVector, iMaximum);
}
} // namespace

extern "C" KR_ErrorCode KR_GetDataSetName(KR_Dataset hDataset, char* szBuffer, int iLength)
{
    // The body returns no value: Check and Require report its failures, and what Call returns is
    // the result code the caller sees.
    return KRFrame::Call(KR_FN(KR_GetDataSetName), [&] {
        const KRDataset* p = CheckDataset(hDataset);
        KRCallerText::Copy(p->GetInfo().GetName(), szBuffer, iLength);
    });
}

extern "C" KR_ErrorCode KR_GetDataSetTypes(KR_Dataset hDataset, KR_DatasetTypeVector* pTypes)
{
    return KRFrame::Call(KR_FN(KR_GetDataSetTypes), [&] {
        KRDataset* p = CheckDataset(hDataset);
        // This has to come before GetDatasetTypes, which replaces the list handed out earlier. A
        // call refused for a null pTypes thus leaves the earlier list usable.
        Require(pTypes != nullptr, KR_E_INVALID_PARAMETER);
        *pTypes = ToOpaque<KR_DatasetTypeVector>(&p->GetDatasetTypes());
    });
}

extern "C" KR_ErrorCode KR_GetSizeOfDatasetTypeVector(KR_DatasetTypeVector pTypes, int* piSize)
{
    return KRFrame::Call(KR_FN(KR_GetSizeOfDatasetTypeVector), [&] {
        const std::vector<int>* p = CheckTypes(pTypes);
        Require(piSize != nullptr, KR_E_INVALID_PARAMETER);
        *piSize = static_cast<int>(p->size());
    });
}

extern "C" KR_ErrorCode KR_GetDataFromDatasetTypeVector(KR_DatasetTypeVector pTypes, int iIndex,
                                                        KR_DatasetTypeEnum* peType)
{
    return KRFrame::Call(KR_FN(KR_GetDataFromDatasetTypeVector), [&] {
        const std::vector<int>* p = CheckTypes(pTypes);
        // Positions are 1-based for the caller and shifted down by one for the vector: with three
        // kinds, index 3 reads element 2, while 0 and 4 are refused. An empty list refuses every
        // index.
        Require(iIndex >= 1 && iIndex <= static_cast<int>(p->size()), KR_E_INVALID_PARAMETER);
        Require(peType != nullptr, KR_E_INVALID_PARAMETER);
        *peType = static_cast<KR_DatasetTypeEnum>((*p)[static_cast<std::size_t>(iIndex - 1)]);
    });
}

extern "C" KR_ErrorCode KR_GetNumberOfVariableIDs(KR_Dataset hDataset, int* piCount)
{
    return KRFrame::Call(KR_FN(KR_GetNumberOfVariableIDs), [&] {
        const KRDataset* p = CheckDataset(hDataset);
        // The count comes from the same alias list that KR_GetDataSetVariableIDName checks its
        // index against, so it is also the highest index accepted there.
        Require(piCount != nullptr, KR_E_INVALID_PARAMETER);
        *piCount = static_cast<int>(p->GetInfo().GetUsedVarAliases().size());
    });
}

extern "C" KR_ErrorCode KR_GetNumberOfObservationIDs(KR_Dataset hDataset, int* piCount)
{
    return KRFrame::Call(KR_FN(KR_GetNumberOfObservationIDs), [&] {
        const KRDataset* p = CheckDataset(hDataset);
        Require(piCount != nullptr, KR_E_INVALID_PARAMETER);
        *piCount = static_cast<int>(p->GetInfo().GetUsedObsAliases().size());
    });
}

extern "C" KR_ErrorCode KR_GetDataSetVariableIDName(KR_Dataset hDataset, int iIDIndex, char* szBuffer, int iLength)
{
    return KRFrame::Call(KR_FN(KR_GetDataSetVariableIDName), [&] {
        const KRDataset* p = CheckDataset(hDataset);
        // The label is complete before the buffer is used, so a wrong index is reported ahead of a
        // bad buffer or length and leaves the buffer untouched.
        const std::string strLabel =
            SeriesLabel(p->GetProjectHandle().GetProject().GetVariables(), p->GetInfo().GetUsedVarAliases(), iIDIndex);
        KRCallerText::Copy(strLabel, szBuffer, iLength);
    });
}

extern "C" KR_ErrorCode KR_GetDataSetObservationIDName(KR_Dataset hDataset, int iIDIndex, char* szBuffer, int iLength)
{
    return KRFrame::Call(KR_FN(KR_GetDataSetObservationIDName), [&] {
        const KRDataset* p = CheckDataset(hDataset);
        const std::string strLabel = SeriesLabel(p->GetProjectHandle().GetProject().GetObservations(),
                                                 p->GetInfo().GetUsedObsAliases(), iIDIndex);
        KRCallerText::Copy(strLabel, szBuffer, iLength);
    });
}

extern "C" KR_ErrorCode KR_GetDataSetVariableNames(KR_Dataset hDataset, KR_VariableVector* pVariables)
{
    return KRFrame::Call(KR_FN(KR_GetDataSetVariableNames), [&] {
        KRDataset* p = CheckDataset(hDataset);
        Require(pVariables != nullptr, KR_E_INVALID_PARAMETER);
        *pVariables = ToVariableVector(p->GetDatasetVariables().get());
    });
}

extern "C" KR_ErrorCode KR_GetOriginalDataSetVariableNames(KR_Dataset hDataset, KR_VariableVector* pVariables)
{
    return KRFrame::Call(KR_FN(KR_GetOriginalDataSetVariableNames), [&] {
        KRDataset* p = CheckDataset(hDataset);
        // The data type is a set of flags, so one bit is tested instead of comparing the whole
        // value; a dataset may carry other kinds as well. Coming first, this refusal wins over a
        // null pVariables.
        Require((p->GetDataType() & NCDataContainerBase::eSpectral) != 0, KR_E_NOT_SPECTRA_DATASET);
        Require(pVariables != nullptr, KR_E_INVALID_PARAMETER);
        *pVariables = ToVariableVector(p->GetOriginalDatasetVariables().get());
    });
}

extern "C" KR_ErrorCode KR_GetDataSetObservationNames(KR_Dataset hDataset, int iIDIndex, KR_StringVector* pNames)
{
    return KRFrame::Call(KR_FN(KR_GetDataSetObservationNames), [&] {
        const KRDataset* p = CheckDataset(hDataset);
        const NCDataContainerBase& info = p->GetInfo();
        // The index is checked even if the dataset has no observations. With a valid index and no
        // rows, the loop below does not run and the caller gets an empty vector.
        Require(iIDIndex >= 1 && iIDIndex <= static_cast<int>(info.GetUsedObsAliases().size()), KR_E_INVALID_ID_INDEX);
        Require(pNames != nullptr, KR_E_INVALID_PARAMETER);
        const int n = info.GetObservationInfoVector().Size();
        std::vector<std::string> names;
        names.reserve(static_cast<std::size_t>(n));
        // Observation numbers start at 1, so the name of observation k lands at element k - 1 of
        // the vector.
        for (int k = 1; k <= n; ++k)
            names.push_back(info.GetObservationID(k, iIDIndex));
        KRStringVector::ToHandle(new KRStringVector(std::move(names), true), pNames);
    });
}

extern "C" KR_ErrorCode KR_GetDataSetObservations(KR_Dataset hDataset, KR_IntVector* pSelection, KR_VectorData* pTable)
{
    return KRFrame::Call(KR_FN(KR_GetDataSetObservations), [&] {
        const KRDataset* p = CheckDataset(hDataset);
        Require(pTable != nullptr, KR_E_INVALID_PARAMETER);
        // The selection is checked against the number of observations, since it picks table
        // columns here. pList stays in a local variable because GetObsDS receives only a raw
        // pointer, which is null when no selection was given.
        const auto pList = Selection(pSelection, p->GetNumObservations());
        auto pData = GetProjectData(p->GetProjectHandle().GetProject()).GetObsDS(p->GetDatasetNumber(), pList.get());
        KRVectorDataClass::CreateVectorData(std::move(pData), pTable);
    });
}

extern "C" KR_ErrorCode KR_GetDataSetVariables(KR_Dataset hDataset, KR_IntVector* pSelection, KR_VectorData* pTable)
{
    return KRFrame::Call(KR_FN(KR_GetDataSetVariables), [&] {
        const KRDataset* p = CheckDataset(hDataset);
        Require(pTable != nullptr, KR_E_INVALID_PARAMETER);
        // The limit here is the number of variables. Null and empty selections must stay distinct:
        // a null pointer asks for every variable, whereas an empty list gives a table without
        // columns.
        const auto pList = Selection(pSelection, p->GetNumVariables());
        auto pData =
            GetProjectData(p->GetProjectHandle().GetProject()).GetVarDS(p->GetDatasetNumber(), pList.get(), 0, 0);
        KRVectorDataClass::CreateVectorData(std::move(pData), pTable);
    });
}
