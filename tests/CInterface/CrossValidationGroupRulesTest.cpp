// The grouping rules of the cross-validation setters on an observation
// identifier series, and what bounds the cross-validation rounds of each
// model kind, as a host meets them: a project imported through the C
// interface, groups read back with KR_GetCVGroups and compared with groups
// the test forms itself.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <map>
#include <numeric>
#include <string>
#include <vector>

#include "CInterface/KRMModel.h"
#include "CInterface/KRMWorkset.h"
#include "CInterface/KRModel.h"
#include "CInterface/KRProjectFunctions.h"
#include "CInterface/KRVectorData.h"
#include "CInterface/KRVectors.h"
#include "CapiTestUtil.h"
#include "ImportedProject.h"
#include "ProjectFileFixture.h"

namespace kr_test_cross_validation_group_rules
{
using capi_test::LastError;

constexpr int kRows = 24;

// Series 2 of observation r (1-based): a number written as text, but for
// every third row, whose identifier is a word (no numeric value).
std::string NumericId(int r)
{
    if (r % 3 == 0)
        return "lot" + std::to_string(r);
    char sz[32];
    std::snprintf(sz, sizeof sz, "%.1f", static_cast<double>((r * 7) % kRows) + 0.5);
    return sz;
}

// Series 3: batch names, two rows each (B1 .. B12), none of them a number.
std::string BatchName(int r)
{
    return 'B' + std::to_string((r - 1) / 2 + 1);
}

// Series 2 as the grouping rules read it: its numeric value, missing (-99)
// for a word.
float NumericValue(int r)
{
    return r % 3 == 0 ? -99.0f : std::stof(NumericId(r));
}

// The groups, counted from 1, that the similar rule gives values (-99
// missing): the present values in ascending order (ties in input order)
// fill group 1, 2, ... G, the first n mod G groups with one more; the
// missing ones, in input order, go to G, G - 1, ..., 1, G again.
std::vector<int> Similar(const std::vector<float>& v, int G)
{
    std::vector<int> present, missing, groups(v.size(), 0);
    for (int i = 0; i < static_cast<int>(v.size()); ++i)
        (v[static_cast<std::size_t>(i)] == -99.0f ? missing : present).push_back(i);
    std::stable_sort(present.begin(), present.end(), [&](int a, int b) { return v[a] < v[b]; });
    const int n = static_cast<int>(present.size());
    int k = 0;
    for (int g = 0; g < G; ++g)
        for (int s = 0; s < n / G + (g < n % G ? 1 : 0); ++s)
            groups[static_cast<std::size_t>(present[static_cast<std::size_t>(k++)])] = g + 1;
    for (std::size_t m = 0; m < missing.size(); ++m)
        groups[static_cast<std::size_t>(missing[m])] = G - static_cast<int>(m % static_cast<std::size_t>(G));
    return groups;
}

// The dissimilar rule: the same order, the missing values last in input
// order, dealt round-robin: the k-th (from 0) to group k mod G + 1.
std::vector<int> Dissimilar(const std::vector<float>& v, int G)
{
    std::vector<int> order(v.size());
    std::iota(order.begin(), order.end(), 0);
    std::stable_sort(order.begin(), order.end(), [&](int a, int b) {
        const bool am = v[a] == -99.0f, bm = v[b] == -99.0f;
        return am != bm ? bm : (!am && v[a] < v[b]);
    });
    std::vector<int> groups(v.size(), 0);
    for (std::size_t k = 0; k < order.size(); ++k)
        groups[static_cast<std::size_t>(order[k])] = static_cast<int>(k % static_cast<std::size_t>(G)) + 1;
    return groups;
}

// One group per distinct text, numbered by the texts' byte order.
std::vector<int> SameTexts(const std::vector<std::string>& texts)
{
    std::map<std::string, int> rank;
    for (const auto& s : texts)
        rank.emplace(s, 0);
    int g = 0;
    for (auto& [text, number] : rank)
        number = ++g;
    std::vector<int> groups;
    for (const auto& s : texts)
        groups.push_back(rank[s]);
    return groups;
}

// A project of kRows rows of x1, x2, x3 and y, with three observation
// identifier series (the names, NumericId, BatchName); an unfitted PLS
// model of all four, an OPLS model of the same and a PCA model of x1..x3.
class CrossValidationGroupRules : public ::testing::Test
{
protected:
    void SetUp() override
    {
        capi_test::CaptureMessages();
        capi_test::ImportTable table;
        table.mVariables = {"x1", "x2", "x3", "y"};
        table.mYColumns = {4};
        for (int r = 1; r <= kRows; ++r) {
            const float x1 = std::sin(0.9f * r), x2 = std::cos(1.3f * r), x3 = static_cast<float>(r % 5);
            table.mRows.push_back({x1, x2, x3, x1 + 0.5f * x2 - 0.2f * x3 + 0.05f * std::sin(7.0f * r)});
            table.mObservationNames.push_back({'o' + std::to_string(r), NumericId(r), BatchName(r)});
        }
        mhProject = capi_test::ImportProject(mFolder.Path("cv.dkp"), table);
        ASSERT_NE(mhProject, nullptr);
        KR_Workset hWorkset = capi_test::NewDefaultWorkset(mhProject);
        miPLS = capi_test::StoreModel(hWorkset, KR_PLS);
        miOPLS = capi_test::StoreModel(hWorkset, KR_OPLS);
        ASSERT_EQ(KR_RemoveVariable(hWorkset, 1, -1), KR_OK) << LastError();
        miPCA = capi_test::StoreModel(hWorkset, KR_PCA_X);
        ASSERT_EQ(KR_ReleaseWorkset(hWorkset), KR_OK);
    }
    void TearDown() override { EXPECT_EQ(KR_CloseProject(&mhProject), KR_OK); }

    KR_Model Model(int iModel)
    {
        KR_Model h = nullptr;
        EXPECT_EQ(KR_GetModel(mhProject, iModel, &h), KR_OK) << LastError();
        return h;
    }
    // The groups of the model's observations, counted from 1.
    std::vector<int> Groups(int iModel)
    {
        KR_VectorData hTable = nullptr;
        EXPECT_EQ(KR_GetCVGroups(Model(iModel), &hTable), KR_OK) << LastError();
        const capi_test::TableView view = capi_test::ReadTable(hTable);
        KR_ClearVectorData(&hTable);
        std::vector<int> groups;
        for (const auto& row : view.mValues)
            groups.push_back(static_cast<int>(row.at(0)));
        return groups;
    }
    // The rounds the model ran for its first component.
    int RoundsOfTheFirstComponent(int iModel)
    {
        const KR_Model h = Model(iModel);
        if (iModel == miOPLS) {
            KR_ComponentVector hComponents = nullptr;
            EXPECT_EQ(KR_InitComponentVector(&hComponents, 1), KR_OK);
            EXPECT_EQ(KR_SetDataInComponentVector(hComponents, 1, 1, 0, 0), KR_OK);
            EXPECT_EQ(KR_CalculateOPLSComponents(h, hComponents), KR_OK) << LastError();
            KR_ClearComponentVector(&hComponents);
        } else {
            EXPECT_EQ(KR_CalculateNextComponent(h), KR_OK) << LastError();
        }
        int iRounds = -1;
        EXPECT_EQ(KR_GetCrossValidationRounds(Model(iModel), &iRounds), KR_OK);
        return iRounds;
    }

    capi_test::TestFolder mFolder;
    KR_Project mhProject = nullptr;
    int miPLS = 0, miOPLS = 0, miPCA = 0;
};

TEST_F(CrossValidationGroupRules, SimilarAndDissimilarTakeEachIdentifiersNumericValue)
{
    std::vector<float> values;
    for (int r = 1; r <= kRows; ++r)
        values.push_back(NumericValue(r));
    for (const int G : {3, 5}) {
        SCOPED_TRACE(G);
        ASSERT_EQ(KR_SetCVGroupObservationBasedOnObservationID(Model(miPLS), G, 2, KR_CVGroupBy_Similar), KR_OK)
            << LastError();
        EXPECT_EQ(Groups(miPLS), Similar(values, G));
        ASSERT_EQ(KR_SetCVGroupObservationBasedOnObservationID(Model(miPLS), G, 2, KR_CVGroupBy_Dissimilar), KR_OK)
            << LastError();
        EXPECT_EQ(Groups(miPLS), Dissimilar(values, G));
    }
}

// Batch names have no numeric value: under similar and dissimilar every
// observation is missing, and they are dealt round-robin, so that every
// batch has its rows in several groups. Any other rule value gives each
// distinct name a group of its own.
TEST_F(CrossValidationGroupRules, TextBatchNamesAreMissingValuesUnlessTheRuleTakesTheTexts)
{
    const std::vector<float> allMissing(kRows, -99.0f);
    ASSERT_EQ(KR_SetCVGroupObservationBasedOnObservationID(Model(miPLS), 4, 3, KR_CVGroupBy_Similar), KR_OK)
        << LastError();
    const std::vector<int> similar = Groups(miPLS);
    EXPECT_EQ(similar, Similar(allMissing, 4));
    EXPECT_EQ(similar[0], 4);
    EXPECT_EQ(similar[1], 3);
    ASSERT_EQ(KR_SetCVGroupObservationBasedOnObservationID(Model(miPLS), 4, 3, KR_CVGroupBy_Dissimilar), KR_OK)
        << LastError();
    EXPECT_EQ(Groups(miPLS), Dissimilar(allMissing, 4));
    // Nothing reaches the message sink about the missing values.
    for (const auto& [strLine, iLevel] : capi_test::Lines())
        EXPECT_EQ(strLine.find("missing values"), std::string::npos) << strLine;

    std::vector<std::string> names;
    for (int r = 1; r <= kRows; ++r)
        names.push_back(BatchName(r));
    for (const int iRule : {static_cast<int>(KR_CVGroupBy_SameValues), 7, -1}) {
        SCOPED_TRACE(iRule);
        ASSERT_EQ(KR_SetCVGroupObservationBasedOnObservationID(Model(miPLS), 2, 3, iRule), KR_OK) << LastError();
        const std::vector<int> groups = Groups(miPLS);
        EXPECT_EQ(groups, SameTexts(names));
        EXPECT_EQ(*std::max_element(groups.begin(), groups.end()), 12);
        // "B10" sorts before "B2".
        EXPECT_EQ(groups[2 * 9], 2);
    }
}

// The rounds are the groups. A PLS or OPLS model runs as many as its
// observations allow, whatever its X terms: 12 batches give 12 rounds on 3
// X terms. A PCA model runs at most as many as its X terms: more groups are
// refused when they are set, and the default 7 becomes 3. A refused setting
// leaves the model's rounds as they were.
TEST_F(CrossValidationGroupRules, RoundsAreBoundByTheObservationsAndForPCAAlsoByTheXTerms)
{
    int nX = 0;
    ASSERT_EQ(KR_GetColumnXSize(Model(miPLS), &nX), KR_OK);
    ASSERT_EQ(nX, 3);
    for (const int iModel : {miPLS, miOPLS}) {
        SCOPED_TRACE(iModel);
        ASSERT_EQ(KR_SetCVGroupObservationBasedOnObservationID(Model(iModel), 2, 3, KR_CVGroupBy_SameValues), KR_OK)
            << LastError();
        EXPECT_EQ(RoundsOfTheFirstComponent(iModel), 12);
    }
    EXPECT_EQ(KR_SetCVGroupObservationBasedOnObservationID(Model(miPCA), 4, 2, KR_CVGroupBy_Similar),
              KR_E_UNKNOWN_EXCEPTION);
    EXPECT_EQ(LastError(), "Cannot set the number of cross validation groups. The maximum number allowed for this "
                           "model is 3.:In KR_SetCVGroupObservationBasedOnObservationID()");
    EXPECT_EQ(KR_SetCVGroupObservationBasedOnObservationID(Model(miPCA), 7, 3, KR_CVGroupBy_SameValues),
              KR_E_UNKNOWN_EXCEPTION);
    EXPECT_NE(LastError().find("calls for 12 groups but the maximum number can only be 3."), std::string::npos)
        << LastError();
    // A refused setting changes nothing: two groups asked for do not
    // become the next fit's rounds.
    EXPECT_EQ(KR_SetCVGroupObservationBasedOnObservationID(Model(miPCA), 2, 3, KR_CVGroupBy_SameValues),
              KR_E_UNKNOWN_EXCEPTION);
    EXPECT_NE(LastError().find("calls for 12 groups but the maximum number can only be 3."), std::string::npos)
        << LastError();
    EXPECT_EQ(RoundsOfTheFirstComponent(miPCA), 3);
}
} // namespace kr_test_cross_validation_group_rules
