// The online alarm limits of a model at the C boundary: the host's JSON
// text in, checked and stored at once; the stored limits out.
#include "KRModel.h"

#include "handles/KRAlarmLimits.h"
#include "handles/KRCallerText.h"
#include "handles/KRFrame.h"
#include "handles/KRModelClass.h"
#include "handles/KRProject.h"
#include "nc/model/ModelInfo.h"
#include "nc/online/AlarmsAndLimits.h"
#include "nc/online/OnlineUtilities.h"
#include "utl/DvStreamSource.h"

namespace
{
KRModel* AlarmModel(KR_Model hModel)
{
    return KRFrame::Check<KRModel>(hModel, KR_E_INVALID_MODEL_HANDLE, "hModel");
}

DvStreamSource& Source(const NCProject& project)
{
    DvStreamSource* pSource = project.GetDataSource();
    if (!pSource)
        throw Exception(ExceptionMessage("The project has no storage for alarm limits."));
    return *pSource;
}
} // namespace

extern "C" KR_ErrorCode KR_SetModelAlarmLimits(KR_Model hModel, const char* szLimits)
{
    return KRFrame::Call(KR_FN(KR_SetModelAlarmLimits), [&] {
        const KRModel* p = AlarmModel(hModel);
        if (!szLimits)
            throw Exception(ExceptionMessage("No alarm limits given."));
        const json_value host = OnlineUtilities::ParseJsonText(szLimits);
        const NCProject& project = p->GetProjectHandle().GetProject();
        const int iModel = p->GetModelNumber();
        // Translation and checks finish before anything is written.
        const json_value stored = KRAlarmLimits::TermEncodeJson(project, iModel, host);
        const auto pInfo = p->GetNCModelInfo();
        const AlarmsAndLimits::VariableTranslator translator(&project.GetVariables());
        AlarmsAndLimits::Limits::IsValidLimits(stored, true, translator, pInfo && pInfo->mbIsBatchModel);
        DvStreamSource& source = Source(project);
        if (source.IsReadOnly() ||
            !AlarmsAndLimits::SaveLimits(iModel, source, AlarmsAndLimits::Limits(stored), project))
            throw Exception(ExceptionMessage("The project is read-only: the alarm limits cannot be stored."));
    });
}

extern "C" KR_ErrorCode KR_GetModelAlarmLimits(KR_Model hModel, char* szBuffer, int iLength)
{
    return KRFrame::Call(KR_FN(KR_GetModelAlarmLimits), [&] {
        const KRModel* p = AlarmModel(hModel);
        if (!szBuffer || iLength < 1)
            throw KRErrorException(KR_E_INVALID_PARAMETER);
        const NCProject& project = p->GetProjectHandle().GetProject();
        bool bReadable = true;
        const auto pLimits = AlarmsAndLimits::GetLimits(p->GetModelNumber(), Source(project), project, bReadable);
        if (!bReadable)
            throw Exception(ExceptionMessage("The stored alarm limits of model {1} cannot be read.") %
                            p->GetModelNumber());
        const std::string strText = KRAlarmLimits::HostView(project, pLimits->GetDocument()).to_string();
        KRCallerText::Copy(strText, szBuffer, iLength);
    });
}
