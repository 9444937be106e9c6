#include <gtest/gtest.h>

#include "DatasetTestUtil.h"
#include "nc/dataset/AliasAccess.h"
#include "nc/dataset/Observations.h"
#include "nc/dataset/VariableInfo.h"
#include "nc/dataset/Variables.h"
#include "utl/Precondition.h"

namespace
{
// Three series: names, a series with one word among numbers, and a fully
// numeric spectral series.
struct ThreeSeries : ::testing::Test
{
    ThreeSeries()
    {
        obs.AddSecondaryID("Mixed");
        obs.AddSecondaryID("Wave");
        obs.Add(std::make_unique<ObservationInfo>(std::vector<std::string>{"A", "1,5", "400"}, 1u), nullptr);
        obs.Add(std::make_unique<ObservationInfo>(std::vector<std::string>{"B", "w", "500"}, 2u), nullptr);
        obs.Add(std::make_unique<ObservationInfo>(std::vector<std::string>{"C", "3"}, 3u), nullptr);
    }
    NCObservations obs;
    const NCIntegralVector<unsigned int, 0u> ids{1u, 2u};
};
} // namespace

TEST_F(ThreeSeries, LabelsAndIdentifiers)
{
    AliasAccess access(obs);
    EXPECT_EQ(access.SizeAliases(), 3);
    EXPECT_EQ(access.GetRawAliasName(2), "Mixed");
    EXPECT_EQ(access.GetRawAliasName(0), "");
    EXPECT_EQ(access.GetRawAliasName(4), "");
    EXPECT_EQ(access.GetAliasNameWithDescription(3), "Obs ID (Wave)");
    const ObservationInfo& a = *obs.GetInfo(1u)->AsObservationInfo();
    const ObservationInfo& c = *obs.GetInfo(3u)->AsObservationInfo();
    EXPECT_EQ(access.GetAlias(2, a), "1,5");
    EXPECT_EQ(access.GetAlias(3, c), "");
    EXPECT_EQ(access.GetAliasAsFloat(2, a), 1.5f);
    EXPECT_EQ(access.GetAliasAsFloat(1, a), -99.0f);
    EXPECT_EQ(access.GetPreferredAlias(2, a), "1,5");
    EXPECT_EQ(access.GetPreferredAlias(7, a), "A");
    EXPECT_TRUE(access.IsAliasNumeral(2));
    EXPECT_FALSE(access.IsAliasNumeral(1));
    EXPECT_FALSE(access.IsVariable());
    EXPECT_EQ(ToStd(access.GetNumeralValues(9, NCIntegralVector<unsigned int, 0u>{1u, 2u, 3u})),
              (std::vector<float>{-99, -99, -99}));

    QuantitativeVariableInfo v("A", 9u, "", -1, -1, VariableInfo::REGULAR_VARIABLE);
    EXPECT_THROW(access.GetAlias(1, v), PreconditionViolation);
}

TEST_F(ThreeSeries, NumericReadingTakesOneWholeSeries)
{
    AliasAccess access(obs);
    EXPECT_FALSE(access.HasSpectralID());
    EXPECT_EQ(ToStd(access.TryGetNumericalVector(3, ids)), (std::vector<float>{400, 500}));
    // Series 2 has a word: without a spectral series the others are tried in order.
    EXPECT_EQ(ToStd(access.TryGetNumericalVector(2, ids)), (std::vector<float>{400, 500}));
    obs.SetRawSpectralID(3);
    EXPECT_TRUE(access.HasSpectralID());
    EXPECT_EQ(access.GetSpectralID(), 3);
    EXPECT_EQ(ToStd(access.GetSpectralID(ids)), (std::vector<float>{400, 500}));
    EXPECT_EQ(ToStd(access.TryGetNumericalVector(2, ids)), (std::vector<float>{400, 500}));
    // No series fully numeric: the last reading tried is returned whole.
    const NCIntegralVector<unsigned int, 0u> all{1u, 2u, 3u};
    EXPECT_EQ(ToStd(access.TryGetNumericalVector(3, all)), (std::vector<float>{1.5f, -99, 3}));
    EXPECT_EQ(ToStd(access.TryGetNumericalVector(2, all, NCIntegralVector<int, -99>{3, 1})),
              (std::vector<float>{3, 1.5f}));

    AliasAccess shown(obs, {1, 2});
    EXPECT_FALSE(shown.HasSpectralID());
    EXPECT_EQ(shown.GetSpectralID(), -1);
}
