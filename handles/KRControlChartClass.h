// The objects behind the three control-chart handles. Each owns the values
// it charts and the chart computed from them; destroying the handle
// destroys both. The three families are distinct handle kinds: a handle of
// one family is never accepted where another family's is expected.
#pragma once

#include <memory>

#include "CInterface/KRTypes.h"
#include "handles/KRHandleBase.h"
#include "nc/mat/DataVector.h"
#include "nc/mat/charts/controlchart.h"

class KRControlChartBase : public KRHandleBase
{
public:
    KRControlChartBase(std::unique_ptr<NCDataVector<float>> pValues, std::unique_ptr<ControlChart> pChart)
        : mpValues(std::move(pValues)), mpChart(std::move(pChart))
    {}
    // The chart is destroyed before the values.
    ~KRControlChartBase() override
    {
        mpChart.reset();
        mpValues.reset();
    }

    const ControlChart& GetChart() const { return *mpChart; }

private:
    std::unique_ptr<NCDataVector<float>> mpValues;
    std::unique_ptr<ControlChart> mpChart;
};

// ToHandle: stores the new chart in the caller's slot (a null slot stores
// nothing) after releasing a live caller-owned handle found there; the
// slot holding the new chart itself is an internal error. Returns the chart.
class KRShewhartControlChart final : public KRControlChartBase
{
public:
    using KRControlChartBase::KRControlChartBase;
    static KRShewhartControlChart* ToHandle(KRShewhartControlChart* pChart, KR_ShewhartControlChart* pSlot);
};

class KREWMAControlChart final : public KRControlChartBase
{
public:
    using KRControlChartBase::KRControlChartBase;
    static KREWMAControlChart* ToHandle(KREWMAControlChart* pChart, KR_EWMAControlChart* pSlot);
};

class KRCusumControlChart final : public KRControlChartBase
{
public:
    using KRControlChartBase::KRControlChartBase;
    static KRCusumControlChart* ToHandle(KRCusumControlChart* pChart, KR_CusumControlChart* pSlot);
};
