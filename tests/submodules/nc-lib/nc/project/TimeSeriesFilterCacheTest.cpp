// The project's time-series filters: read from their streams on first
// request, the same object handed out while anybody holds it, read again
// afterwards; absent and damaged streams give no filter.
#include <gtest/gtest.h>

#include <sstream>

#include "ProjectTestSupport.h"
#include "nc/dataset/ProjectStreamNames.h"
#include "nc/project/MemoryStreamSource.h"
#include "nc/project/Project.h"
#include "nc/spectral/WCTSModel.h"
#include "nc/spectral/WDSModel.h"

using namespace ProjectTest;

namespace
{
// Streams the filter with its own operator into a string, which gives the tests the same bytes a
// stored filter would be read from.
std::string FilterBytes(SpectralModel& filter)
{
    std::ostringstream os;
    os << filter;
    return os.str();
}
} // namespace

TEST(TimeSeriesFilterCache, ReadOnceSharedWhileHeldAndDamageRefused)
{
    // Filled in by NewMemoryProject. The test keeps it so that it can put streams behind the
    // project's back.
    std::shared_ptr<MemoryStreamSource> pSource;
    auto pProject = NewMemoryProject(pSource);
    ASSERT_TRUE(pProject);
    const auto vars = AddQuantitativeVariables(*pProject, {"flow", "temp"});
    const ObservationInfoVector rows = AddObservations(*pProject, 4, RowName);
    const VariableInfo* pTarget = dynamic_cast<const VariableInfo*>(pProject->GetVariables().GetInfo(vars[1]));
    ASSERT_NE(pTarget, nullptr);

    WaveletOptions o;
    const NCIntVector kept{1, 2};
    auto wdts = WDTSModel::Create(pProject, &kept, nullptr, &o, 70.0f, nullptr, 2, pTarget, {});
    wdts->SetObservationInfos(rows, {1});
    NCDataVector<float> means(2, 1.5f);
    auto wcts = WCTSModel::Create(pProject, means, o, nullptr, 80.0f, 6, pTarget, {});
    wcts->SetObservationInfos(rows, {1});
    // The bytes go straight into the source and no filter is saved through the project, so the
    // first request has to read the stream. The number in the name goes with the filter type: 22
    // for the eWDTS filter, 21 for the eWCTS one.
    pSource->SetBytes(NCProject::StaticGetStreamName(22, wdts->GetFilterID()), FilterBytes(*wdts));
    pSource->SetBytes(NCProject::StaticGetStreamName(21, wcts->GetFilterID()), FilterBytes(*wcts));

    auto first = pProject->GetTimeSeriesFilter(wdts->GetFilterID());
    ASSERT_TRUE(first);
    EXPECT_EQ(first->GetFilterType(), SpectralModel::eWDTS);
    EXPECT_EQ(std::dynamic_pointer_cast<const WDTSModel>(first)->GetDecimation(), 2);
    // While first is still held, a second request must give the identical object, so the raw
    // pointers are compared and not just the IDs.
    EXPECT_EQ(pProject->GetTimeSeriesFilter(wdts->GetFilterID()).get(), first.get());
    auto compression = pProject->GetTimeSeriesFilter(wcts->GetFilterID());
    ASSERT_TRUE(compression);
    EXPECT_EQ(compression->GetFilterType(), SpectralModel::eWCTS);
    // Released by everybody: read again, a new object.
    first.reset();
    // Comparing addresses would prove nothing here, because a freed address may be handed out
    // again. The filter ID shows that the right stream was read.
    auto again = pProject->GetTimeSeriesFilter(wdts->GetFilterID());
    ASSERT_TRUE(again);
    EXPECT_EQ(again->GetFilterID(), wdts->GetFilterID());

    // No stream was stored under this ID, and the answer is an empty pointer, not an exception.
    EXPECT_FALSE(pProject->GetTimeSeriesFilter(12345u));
    // Half of a valid filter begins correctly and then breaks off, so the read fails part way and
    // must not give out a half-filled object.
    std::string damaged = FilterBytes(*wdts);
    damaged.resize(damaged.size() / 2);
    pSource->SetBytes(NCProject::StaticGetStreamName(22, 777u), damaged);
    EXPECT_FALSE(pProject->GetTimeSeriesFilter(777u));
}
