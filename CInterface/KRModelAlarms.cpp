// The online alarm limits of a model at the C boundary: the host's JSON
// text in, checked and stored at once; the stored limits out.
#include "KRModel.h"

#include "handles/KRAlarmLimits.h"
#include "handles/KRCallerText.h"
#include "handles/KRFrame.h"
#include "handles/KRModelClass.h"

namespace
{
KRModel* AlarmModel(KR_Model hModel)
{
    return KRFrame::Check<KRModel>(hModel, KR_E_INVALID_MODEL_HANDLE, "hModel");
}
} // namespace

extern "C" KR_ErrorCode KR_SetModelAlarmLimits(KR_Model hModel, const char* szLimits)
{
    return KRFrame::Call(KR_FN(KR_SetModelAlarmLimits), [&] {
        const KRModel* p = AlarmModel(hModel);
        if (!szLimits)
            throw Exception(ExceptionMessage("No alarm limits given."));
        KRAlarmLimits::Store(*p, szLimits);
    });
}

extern "C" KR_ErrorCode KR_GetModelAlarmLimits(KR_Model hModel, char* szBuffer, int iLength)
{
    return KRFrame::Call(KR_FN(KR_GetModelAlarmLimits), [&] {
        const KRModel* p = AlarmModel(hModel);
        if (!szBuffer || iLength < 1)
            throw KRErrorException(KR_E_INVALID_PARAMETER);
        KRCallerText::Copy(KRAlarmLimits::Read(*p), szBuffer, iLength);
    });
}
