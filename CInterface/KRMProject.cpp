// The project options and the deletion of models through the C interface.
#include "KRMProject.h"

#include <cstddef>
#include <cstring>
#include <vector>

#include "handles/KRFrame.h"
#include "handles/KRModelClass.h"
#include "handles/KRModelServices.h"
#include "handles/KRProject.h"
#include "nc/project/ProjectOptions.h"
#include "nc/util/NCError.h"

static_assert(sizeof(KR_ProjectOptions) == 36, "nine 4-byte fields");
static_assert(offsetof(KR_ProjectOptions, iMaxIterations) == 4);
static_assert(offsetof(KR_ProjectOptions, fMissingValueToleranceObs) == 8);
static_assert(offsetof(KR_ProjectOptions, fMissingValueToleranceVar) == 12);
static_assert(offsetof(KR_ProjectOptions, fConfidenceLevel) == 16);
static_assert(offsetof(KR_ProjectOptions, fSignificanceLevel) == 20);
static_assert(offsetof(KR_ProjectOptions, iLowVariationCount) == 24);
static_assert(offsetof(KR_ProjectOptions, eDefaultXScaling) == 28);
static_assert(offsetof(KR_ProjectOptions, eDefaultYScaling) == 32);

namespace
{
using KRFrame::Check;
using KRFrame::Require;

// A default scaling type as the int the caller's field holds: 0 to 5, else -1.
int ScaleType(const KR_POScaleTypes& rField)
{
    int iValue = 0;
    std::memcpy(&iValue, &rField, sizeof iValue);
    return iValue >= KR_POScale_None && iValue <= KR_POScale_Ctr ? iValue : -1;
}
} // namespace

extern "C" KR_ErrorCode KR_GetProjectOptions(KR_Project hProject, KR_ProjectOptions* pOptions)
{
    return KRFrame::Call(KR_FN(KR_GetProjectOptions), [&] {
        const KRProject* pProject = Check<KRProject>(hProject, KR_E_INVALID_PROJECT_HANDLE, "hProject");
        Require(pOptions != nullptr, KR_E_INVALID_PARAMETER);
        NCProjectOptions options;
        options = pProject->GetProject().GetProjectOptions();
        KR_ProjectOptions out;
        out.iNumCVGroups = options.miCVRounds;
        out.iMaxIterations = options.miMaxIterations;
        out.fMissingValueToleranceObs = options.mfObsMissingTolerance;
        out.fMissingValueToleranceVar = options.mfVarMissingTolerance;
        out.fConfidenceLevel = options.mfSecondConfidenceLevel;
        out.fSignificanceLevel = 1.0f - options.mfConfidenceLevel;
        out.iLowVariationCount = options.miMinDifferingValues;
        out.eDefaultXScaling = static_cast<KR_POScaleTypes>(NCWSOptions::ToScale(options.meDefaultXScale));
        out.eDefaultYScaling = static_cast<KR_POScaleTypes>(NCWSOptions::ToScale(options.meDefaultYScale));
        *pOptions = out;
    });
}

namespace
{
// The caller's options set over the project's: every field the caller's
// form holds; 8 for a scale type of no caller's value (before the project
// is asked for).
void SetFromCaller(const KRProject& rProject, const KR_ProjectOptions& in)
{
    const int iX = ScaleType(in.eDefaultXScaling);
    const int iY = ScaleType(in.eDefaultYScaling);
    if (iX < 0 || iY < 0)
        throw KRErrorException(KR_E_INVALID_PARAMETER, ExceptionMessage("Invalid scale type."));
    KRXProject& project = rProject.GetProject();
    NCProjectOptions options(project.GetProjectOptions());
    options.miCVRounds = in.iNumCVGroups;
    options.mfConfidenceLevel = 1.0f - in.fSignificanceLevel;
    options.mfSecondConfidenceLevel = in.fConfidenceLevel;
    options.miMaxIterations = in.iMaxIterations;
    options.mfObsMissingTolerance = in.fMissingValueToleranceObs;
    options.mfVarMissingTolerance = in.fMissingValueToleranceVar;
    options.miMinDifferingValues = in.iLowVariationCount;
    options.SetDefaultScaleTypes(NCWSOptions::ToScale(iX), NCWSOptions::ToScale(iY));
    project.SetProjectOptions(options);
}
} // namespace

extern "C" KR_ErrorCode KR_SetProjectOptions(KR_Project hProject, const KR_ProjectOptions* pOptions)
{
    return KRFrame::Call(KR_FN(KR_SetProjectOptions), [&] {
        const KRProject* pProject = Check<KRProject>(hProject, KR_E_INVALID_PROJECT_HANDLE, "hProject");
        Require(pOptions != nullptr, KR_E_INVALID_PARAMETER);
        SetFromCaller(*pProject, *pOptions);
    });
}

extern "C" KR_ErrorCode KR_DeleteModel(KR_Model hModel)
{
    return KRFrame::Call(KR_FN(KR_DeleteModel), [&] {
        const KRModel* pModel = Check<KRModel>(hModel, KR_E_INVALID_MODEL_HANDLE, "hModel");
        KRModelServices::DeleteModel(pModel->GetProjectHandle(), pModel->GetModelNumber());
    });
}
