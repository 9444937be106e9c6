// The three control-chart handle kinds: ownership of values and chart, the
// slot rule, and kinds that never stand in for one another.
#include <gtest/gtest.h>

#include <memory>

#include "handles/KRControlChartClass.h"
#include "handles/KRHandleBase.h"
#include "nc/util/NCError.h"

namespace
{
template <class Chart>
std::unique_ptr<Chart> Make(ControlChartEnum::ControlType eType)
{
    auto pValues = std::make_unique<NCDataVector<float>>();
    for (float v : {1.0f, 2.0f, 4.0f, 3.0f})
        pValues->push_back(v);
    auto pChart = std::make_unique<ControlChart>(eType, *pValues, 2, ControlChartEnum::None);
    return std::make_unique<Chart>(std::move(pValues), std::move(pChart));
}
} // namespace

TEST(ControlChartHandle, SlotRuleReleasesThePreviousChart)
{
    const std::size_t live = KRHandleBase::CountLive();
    KR_ShewhartControlChart slot = nullptr;
    auto pFirst = Make<KRShewhartControlChart>(ControlChartEnum::MeanRange);
    KRShewhartControlChart* pKept = pFirst.get();
    EXPECT_EQ(KRShewhartControlChart::ToHandle(pFirst.release(), &slot), pKept);
    EXPECT_EQ(KRHandleBase::Find<KRShewhartControlChart>(slot), pKept);
    const KR_ShewhartControlChart first = slot;
    EXPECT_EQ(pKept->GetChart().GetSubgroupMeans().Size(), 2);

    auto pSecond = Make<KRShewhartControlChart>(ControlChartEnum::MeanStdDev);
    KRShewhartControlChart::ToHandle(pSecond.get(), &slot);
    KRShewhartControlChart* pNow = pSecond.release();
    EXPECT_FALSE(KRHandleBase::IsHandleValid(first));
    EXPECT_EQ(KRHandleBase::Find<KRShewhartControlChart>(slot), pNow);
    EXPECT_EQ(KRHandleBase::CountLive(), live + 1);

    // The slot holding the new chart itself is refused, the chart kept.
    EXPECT_THROW(KRShewhartControlChart::ToHandle(pNow, &slot), NCInternalError);
    EXPECT_TRUE(KRHandleBase::IsHandleValid(slot));
    // A null slot stores nothing and releases nothing.
    auto pThird = Make<KRShewhartControlChart>(ControlChartEnum::MeanRange);
    EXPECT_EQ(KRShewhartControlChart::ToHandle(pThird.get(), nullptr), pThird.get());
    EXPECT_TRUE(KRHandleBase::IsHandleValid(slot));
    pThird.reset();
    KRHandleBase::DeleteHandle(pNow);
    EXPECT_EQ(KRHandleBase::CountLive(), live);
}

TEST(ControlChartHandle, KindsAreDistinct)
{
    auto pEWMA = Make<KREWMAControlChart>(ControlChartEnum::EWMA);
    auto pCusum = Make<KRCusumControlChart>(ControlChartEnum::CuSum);
    const auto hEWMA = ToOpaque<KR_EWMAControlChart>(pEWMA.get());
    const auto hCusum = ToOpaque<KR_CusumControlChart>(pCusum.get());
    EXPECT_EQ(KRHandleBase::Find<KREWMAControlChart>(hEWMA), pEWMA.get());
    EXPECT_EQ(KRHandleBase::Find<KRCusumControlChart>(hEWMA), nullptr);
    EXPECT_EQ(KRHandleBase::Find<KRShewhartControlChart>(hEWMA), nullptr);
    EXPECT_EQ(KRHandleBase::Find<KREWMAControlChart>(hCusum), nullptr);
    EXPECT_EQ(KRHandleBase::Find<KRCusumControlChart>(hCusum), pCusum.get());
}
