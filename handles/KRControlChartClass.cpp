#include "handles/KRControlChartClass.h"

#include "handles/KRInternalTypedefs.h"
#include "nc/util/NCError.h"

namespace
{
template <class Handle>
void Store(KRHandleBase* pChart, Handle* pSlot)
{
    if (!pSlot)
        return;
    if (KRHandleBase::Find<KRHandleBase>(*pSlot) == pChart)
        throw NCInternalError("KRControlChart::ToHandle", ExceptionMessage("pPrevChart != pChart"));
    KRSlot::Store(pChart, pSlot);
}
} // namespace

KRShewhartControlChart* KRShewhartControlChart::ToHandle(KRShewhartControlChart* pChart, KR_ShewhartControlChart* pSlot)
{
    Store(pChart, pSlot);
    return pChart;
}

KREWMAControlChart* KREWMAControlChart::ToHandle(KREWMAControlChart* pChart, KR_EWMAControlChart* pSlot)
{
    Store(pChart, pSlot);
    return pChart;
}

KRCusumControlChart* KRCusumControlChart::ToHandle(KRCusumControlChart* pChart, KR_CusumControlChart* pSlot)
{
    Store(pChart, pSlot);
    return pChart;
}
