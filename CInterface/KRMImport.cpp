// The import functions of the C interface: three starts, three finishes and
// the data and naming calls, each a thin layer over KRMImport.
#include "KRMImport.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "dvstream/StreamSourceInPlace.h"
#include "dvstream/TempFolderSource.h"
#include "handles/InternalHelpFunctions.h"
#include "handles/KRFrame.h"
#include "handles/KRImportServices.h"
#include "handles/KRSlot.h"
#include "handles/KRInternalTypedefs.h"
#include "handles/KRMImportClass.h"
#include "handles/KRProject.h"
#include "handles/KRUtilities.h"
#include "nc/project/ProjectFileSession.h"
#include "nc/util/MissingValue.h"
#include "utl/DIVFILE.h"
#include "utl/scope_exit.h"

using NCMissing::kMisInt;

namespace
{
using KRFrame::Check;
using KRFrame::Require;
using KRFrame::RequireOut;

// Turns the opaque handle into the object or leaves by exception with the import-specific code.
// Callers use the result at once without a null test, so they depend on Check not returning for a
// bad handle.
KRMImport* CheckImport(KR_Import hImport)
{
    return Check<KRMImport>(hImport, KR_E_INVALID_IMPORT_HANDLE, "hImport");
}

// The import in the caller's variable; the variable pointer must not be null.
KRMImport* CheckImportSlot(KR_Import* pImport)
{
    // Has to come before the dereference below: the caller passes the address of its variable, and
    // a null address must be refused before the handle in it is read.
    KRFrame::RequireSlot(pImport, KR_E_INVALID_IMPORT_HANDLE, "pImport");
    return CheckImport(*pImport);
}

// The exchange object in the caller's variable szArgument.
template <class T, class Handle>
T* CheckExchange(Handle* pSlot, const char* szArgument)
{
    // The same two steps as for an import slot, first the address and then the handle, but with
    // the general handle code. szArgument names the caller's parameter, so one template serves
    // every list and matrix argument.
    KRFrame::RequireSlot(pSlot, KR_E_INVALID_HANDLE, szArgument);
    return Check<T>(*pSlot, KR_E_INVALID_HANDLE, szArgument);
}

// Runs an operation that refuses by its result: a code other than 0 becomes
// the function's code, without a message of its own.
void Forward(int iCode)
{
    // Throwing, rather than returning the code, ends the calling lambda at once. Statements placed
    // after Forward, such as deleting the import, therefore run only when the operation gave
    // KR_OK.
    if (iCode != KR_OK)
        throw KRErrorException(iCode);
}

// Takes over a raw pointer that the callers have just released from its unique_ptr, so nothing
// else owns the object from here on. The slot is overwritten only after ToHandle has returned.
void StoreImport(KRMImport* pNew, KR_Import* pSlot)
{
    *pSlot = ToOpaque<KR_Import>(KRMImport::ToHandle(pNew, pSlot));
}

// Copies a 0-based list into a 1-based vector: the values {4, 7} become out(1) = 4 and out(2) = 7.
// The numbers themselves are not shifted or checked, and an empty list gives a vector of size 0.
NCIntegralVector<int, kMisInt> ToIntegralVector(const KRIntVector& v)
{
    NCIntegralVector<int, kMisInt> out(static_cast<int>(v.mValues.size()));
    for (std::size_t i = 0; i < v.mValues.size(); ++i)
        out(static_cast<int>(i) + 1) = v.mValues[i];
    return out;
}

} // namespace

// ---- starts ----

extern "C" KR_ErrorCode KR_InitImport(const char* szProjectPath, const char* szTempFolder, KR_Import* pImport)
{
    return KRFrame::Call(KR_FN(KR_InitImport), [&] {
        Init();
        // The path is tested before the out-pointer, so a call with both null reports
        // KR_E_UNKNOWN_EXCEPTION. szTempFolder is not tested here and is handed on as it came,
        // null included.
        if (!szProjectPath)
            throw KRErrorException(KR_E_UNKNOWN_EXCEPTION);
        RequireOut(pImport);
        // The import is built completely before StoreImport runs. An exception during creation
        // leaves the caller's variable as it was.
        StoreImport(KRImportServices::CreateProjectImport(szProjectPath, szTempFolder).release(), pImport);
    });
}

// Starts an import without a path: the project is created on a compound file held in memory
// instead of one on disk.
extern "C" KR_ErrorCode KR_InitImportNoDkp(KR_Import* pImport)
{
    return KRFrame::Call(KR_FN(KR_InitImportNoDkp), [&] {
        Init();
        RequireOut(pImport);
        auto pSource = std::make_shared<MemCompoundFileStreamSource>();
        // The source is opened before a project is created on it. Both it and the new import are
        // held by smart pointers until the release below, so an exception on the way frees them.
        pSource->Open();
        auto pNew = std::make_unique<KRMImport>();
        pNew->SetProject(KRImportServices::CreateProject(pSource));
        StoreImport(pNew.release(), pImport);
    });
}

// Starts an import into a project that is already open. The import works on the project object
// shared with the handle and also records the handle itself.
extern "C" KR_ErrorCode KR_InitImportDataset(KR_Project hProject, const char* szDatasetName, KR_Import* pImport)
{
    return KRFrame::Call("InitImportDataset()", [&] {
        KRProject* pProject = Check<KRProject>(hProject, KR_E_INVALID_PROJECT_HANDLE, "hProject");
        RequireOut(pImport);
        pProject->GetProject();
        // The batch property is asked of both the handle object and the project behind it, and
        // either one is enough to refuse. The code is the one for an invalid project handle
        // although the handle resolved, so the message is what tells the two cases apart.
        if (pProject->IsBatchProject() || pProject->GetSharedProject()->IsBatch())
            throw KRErrorException(KR_E_INVALID_PROJECT_HANDLE,
                                   ExceptionMessage("Batch projects not allowed for import."));
        auto pNew = std::make_unique<KRMImport>();
        pNew->SetProject(pProject->GetSharedProject());
        pNew->SetProjectHandle(hProject);
        pNew->SetDataSetName(szDatasetName);
        StoreImport(pNew.release(), pImport);
    });
}

// ---- finishes ----

extern "C" KR_ErrorCode KR_FinishImport(KR_Import* pImport, KR_Project* pProject)
{
    return KRFrame::Call("FinishImport()", [&] {
        KRMImport* p = CheckImportSlot(pImport);
        RequireOut(pProject);
        // A failed finish of a project that the import's start created
        // removes that project's file: no project without its dataset stays.
        bool bDone = false;
        // Registered after the two argument checks, so a bad import handle or a null pProject
        // leaves the import alive. From here on success and failure alike end the import and clear
        // the caller's variable. bDone is captured by reference, so EndImport sees its value at
        // the time of leaving, not the false it starts with.
        scope_exit release([&] {
            KRImportServices::EndImport(p, bDone);
            *pImport = nullptr;
        });
        // A slot holding a live handle of another kind fails the finish
        // (code 2) as any other failure does, and keeps that handle.
        KRSlot::RequireOwnKind<KRProject>(*pProject, KR_E_INVALID_PROJECT_HANDLE);
        KRImportServices::FinishImport(*p, *pProject);
        // Comes before bDone is set, so an exception here still counts as a failed finish.
        p->DropStreamSource();
        bDone = true;
    });
}

// Unlike KR_FinishImport, this consumes the import only on success. If CreateDataSet throws or
// returns no number, the handle stays valid in the caller's variable and the caller still has to
// deal with it.
extern "C" KR_ErrorCode KR_FinishImportDataset(KR_Import* pImport, int* piDatasetNumber)
{
    return KRFrame::Call("FinishImportDataset()", [&] {
        KRMImport* p = CheckImportSlot(pImport);
        RequireOut(piDatasetNumber);
        // The result is a list, of which the caller gets only the first number: {3, 4} would
        // report 3. The empty test must stay ahead of front(), which is undefined on an empty
        // vector.
        const std::vector<int> numbers = p->CreateDataSet(true);
        if (numbers.empty())
            throw KRErrorException(KR_E_UNKNOWN_EXCEPTION, ExceptionMessage("The data set could not be created."));
        KRHandleBase::DeleteHandle(p);
        *pImport = nullptr;
        *piDatasetNumber = numbers.front();
    });
}

extern "C" KR_ErrorCode KR_FinishImportMerge(KR_Import* pImport, int iDatasetNumber)
{
    return KRFrame::Call("FinishImportMerge()", [&] {
        KRMImport* p = CheckImportSlot(pImport);
        // A refusal leaves here by exception, before the import is deleted, so the caller keeps
        // its handle after a failed merge.
        Forward(p->MergeToDataSet(iDatasetNumber));
        KRHandleBase::DeleteHandle(p);
        *pImport = nullptr;
    });
}

// ---- data and naming ----

extern "C" KR_ErrorCode KR_Reserve(KR_Import hImport, int iObservations, int iValuesPerObservation, int iUnused)
{
    return KRFrame::Call(KR_FN_NOPREFIX(KR_Reserve), [&] {
        Forward(CheckImport(hImport)->Reserve(iObservations, iValuesPerObservation, iUnused));
    });
}

extern "C" KR_ErrorCode KR_SetMissingValueRepresentation(KR_Import hImport, float fValue)
{
    // The member called here is overloaded: a float selects the numeric form and the function
    // below selects the text form.
    return KRFrame::Call(KR_FN_NOPREFIX(KR_SetMissingValueRepresentation),
                         [&] { Forward(CheckImport(hImport)->SetMissingValueRepresentation(fValue)); });
}

extern "C" KR_ErrorCode KR_SetMissingValueStringRepresentation(KR_Import hImport, const char* szText)
{
    // A null szText is replaced before the call, so the member does not receive a null pointer
    // from here.
    return KRFrame::Call(KR_FN_NOPREFIX(KR_SetMissingValueStringRepresentation),
                         [&] { Forward(CheckImport(hImport)->SetMissingValueRepresentation(szText ? szText : "")); });
}

extern "C" KR_ErrorCode KR_AddQuantitativeVariables(KR_Import hImport, KR_FloatMatrix* pValues, KR_StringMatrix* pNames,
                                                    int iPrimaryVariableSeries)
{
    return KRFrame::Call(KR_FN_NOPREFIX(KR_AddQuantitativeVariables), [&] {
        KRMImport* p = CheckImport(hImport);
        // The names are checked before the values, against the parameter order, so when both are
        // bad the error names pNames.
        const KRStringMatrix* pNameMatrix = CheckExchange<KRStringMatrix>(pNames, "pNames");
        const KRFloatMatrix* pValueMatrix = CheckExchange<KRFloatMatrix>(pValues, "pValues");
        Forward(p->AddQuantitativeVariables(pValueMatrix->mpMatrix, pNameMatrix->mpRows.get(), iPrimaryVariableSeries));
    });
}

extern "C" KR_ErrorCode KR_AddQualitativeVariables(KR_Import hImport, KR_StringMatrix* pValues, KR_StringMatrix* pNames,
                                                   int iPrimaryVariableSeries)
{
    // Differs from the quantitative form in that the values are text too, so both matrices are
    // passed as their rows.
    return KRFrame::Call(KR_FN_NOPREFIX(KR_AddQualitativeVariables), [&] {
        KRMImport* p = CheckImport(hImport);
        const KRStringMatrix* pNameMatrix = CheckExchange<KRStringMatrix>(pNames, "pNames");
        const KRStringMatrix* pValueMatrix = CheckExchange<KRStringMatrix>(pValues, "pValues");
        Forward(
            p->AddQualitativeVariables(pValueMatrix->mpRows.get(), pNameMatrix->mpRows.get(), iPrimaryVariableSeries));
    });
}

extern "C" KR_ErrorCode KR_SetObservationNames(KR_Import hImport, KR_StringMatrix* pNames,
                                               int iPrimaryObservationSeries)
{
    return KRFrame::Call(KR_FN_NOPREFIX(KR_SetObservationNames), [&] {
        KRMImport* p = CheckImport(hImport);
        const KRStringMatrix* pMatrix = CheckExchange<KRStringMatrix>(pNames, "pNames");
        Forward(p->SetObservationNames(pMatrix->mpRows.get(), iPrimaryObservationSeries));
    });
}

extern "C" KR_ErrorCode KR_SetVariableIDSeriesNames(KR_Import hImport, KR_StringVector* pNames)
{
    return KRFrame::Call(KR_FN_NOPREFIX(KR_SetVariableIDSeriesNames), [&] {
        KRMImport* p = CheckImport(hImport);
        // Passes the address of the strings inside the caller's list object, without a copy at
        // this level. The list remains the caller's.
        Forward(p->SetVarIDSeriesNames(&CheckExchange<KRStringVector>(pNames, "pNames")->mStrings));
    });
}

extern "C" KR_ErrorCode KR_SetObservationIDSeriesNames(KR_Import hImport, KR_StringVector* pNames)
{
    return KRFrame::Call(KR_FN_NOPREFIX(KR_SetObservationIDSeriesNames), [&] {
        KRMImport* p = CheckImport(hImport);
        Forward(p->SetObsIDSeriesNames(&CheckExchange<KRStringVector>(pNames, "pNames")->mStrings));
    });
}

namespace
{
// The two column lists share their frame: the caller's integers as a
// 1-based vector handed to one operation.
template <class Op>
KR_ErrorCode SetColumnList(const char* szName, KR_Import hImport, KR_IntVector* pColumns, Op op)
{
    // op is a pointer to a KRMImport member, which lets both column functions share the checks and
    // the conversion. The converted vector is local and ends with the call, so a member passed as
    // op must copy what it needs and not keep the pointer.
    return KRFrame::Call(szName, [&] {
        KRMImport* p = CheckImport(hImport);
        const NCIntegralVector<int, kMisInt> columns =
            ToIntegralVector(*CheckExchange<KRIntVector>(pColumns, "pColumns"));
        Forward((p->*op)(&columns));
    });
}
} // namespace

extern "C" KR_ErrorCode KR_SetYColumns(KR_Import hImport, KR_IntVector* pColumns)
{
    return SetColumnList(KR_FN_NOPREFIX(KR_SetYColumns), hImport, pColumns, &KRMImport::SetYColumns);
}

extern "C" KR_ErrorCode KR_SetDateTimeColumns(KR_Import hImport, KR_IntVector* pColumns)
{
    return SetColumnList(KR_FN_NOPREFIX(KR_SetDateTimeColumns), hImport, pColumns, &KRMImport::SetDateTimeColumns);
}

extern "C" KR_ErrorCode KR_SetDataSetName(KR_Import hImport, const char* szName)
{
    return KRFrame::Call(KR_FN_NOPREFIX(KR_SetDataSetName),
                         [&] { Forward(CheckImport(hImport)->SetDataSetName(szName)); });
}

extern "C" KR_ErrorCode KR_AddLocalCenteringData(KR_Import hImport, int iSeries, KR_StringVector* pVariableNames,
                                                 float fCenter)
{
    // One fCenter goes with the whole list of names, so variables with different centres need
    // separate calls. iSeries is handed on unchecked, and its validity is left to the member's
    // result code.
    return KRFrame::Call(KR_FN_NOPREFIX(KR_AddLocalCenteringData), [&] {
        KRMImport* p = CheckImport(hImport);
        Forward(p->AddLocalCenteringData(
            iSeries, &CheckExchange<KRStringVector>(pVariableNames, "pVariableNames")->mStrings, fCenter));
    });
}
