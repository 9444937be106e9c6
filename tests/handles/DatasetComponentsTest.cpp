#include <gtest/gtest.h>

#include <algorithm>
#include <limits>
#include <set>
#include <string_view>
#include <thread>

#include "handles/KRDatasetComponents.h"
#include "handles/KRPredictionData.h"
#include "nc/util/NCError.h"
#include "nc/workset/BlockData.h"
#include "nc/workset/BlockSpec.h"
#include "nc/workset/ColumnTerm.h"
#include "nc/workset/ExcludeValuesContainer.h"
#include "nc/workset/PipeFront.h"

#include "HandleTestSupport.h"

using namespace HandleTest;

namespace
{
// The serial number of a generated name "From R_<serial>_Obs<row>", 0 for
// any other name. Plain parsing: the test calls it on two threads at once.
std::uint64_t SerialOf(const std::string& strName, int iRow)
{
    const std::string strHead = "From R_";
    const std::string strMiddle = "_Obs";
    const auto digits = [](std::string_view s) {
        return !s.empty() && std::all_of(s.begin(), s.end(), [](char c) { return c >= '0' && c <= '9'; });
    };
    if (strName.compare(0, strHead.size(), strHead) != 0)
        return 0;
    const std::size_t uMiddle = strName.find(strMiddle, strHead.size());
    if (uMiddle == std::string::npos)
        return 0;
    const std::string_view serial(strName.data() + strHead.size(), uMiddle - strHead.size());
    const std::string_view row(strName.data() + uMiddle + strMiddle.size(),
                               strName.size() - uMiddle - strMiddle.size());
    if (!digits(serial) || !digits(row) || std::stoi(std::string(row)) != iRow)
        return 0;
    return std::stoull(std::string(serial));
}

// Three new rows (first[k], 10 k) appended to the components, each a
// temporary observation of the project.
std::vector<std::shared_ptr<ObservationInfo>> AppendThreeRows(TestProject& t, KRDatasetComponents& components,
                                                              const std::vector<float>& first)
{
    ObservationInfoFactory factory;
    std::vector<std::shared_ptr<ObservationInfo>> infos;
    for (int k = 1; k <= 3; ++k) {
        infos.push_back(t.mpProject->GetXObservations().AddTemporary(factory.CreateObservationInfo(*t.mpHandle, k, 1)));
        NCDataVector<float> row(2);
        row(1, first[static_cast<size_t>(k - 1)]);
        row(2, static_cast<float>(10 * k));
        components.AppendObservation(infos.back().get(), row);
    }
    return infos;
}
} // namespace

TEST(DatasetComponents, RowsKeepTheirInformationsAndValues)
{
    KRDatasetComponents components(NCIntegralVector<unsigned int, 0u>{7u, 9u});
    EXPECT_EQ(components.GetValues().SizeRows(), 0);
    EXPECT_EQ(components.GetValues().SizeColumns(), 2);
    ObservationInfo first("a", 3262250000u);
    ObservationInfo second("b", 3262250001u);
    NCDataVector<float> row(2, 1.0f);
    row(2, 2.0f);
    components.AppendObservation(&first, row);
    row(1, 3.0f);
    row(2, -99.0f);
    components.AppendObservation(&second, row);
    ASSERT_EQ(components.GetObservationInfos().Size(), 2);
    EXPECT_EQ(components.GetObservationInfos()[2], &second);
    EXPECT_EQ(components.GetValues()[2][1], 3.0f);
    EXPECT_EQ(components.GetValues().GetNumMisVal(), 1);
}

TEST(DatasetComponents, NewRowsAreTemporaryObservationsWithGeneratedNames)
{
    TestProject t;
    ObservationInfoFactory factory;
    const auto pFirst = factory.CreateObservationInfo(*t.mpHandle, 1, 3);
    const auto pSecond = factory.CreateObservationInfo(*t.mpHandle, 2, 1);
    EXPECT_EQ(pFirst->GetUniqueID(), KRProject::kFirstTempObsID);
    EXPECT_EQ(pSecond->GetUniqueID(), KRProject::kFirstTempObsID + 1);
    EXPECT_EQ(pFirst->GetUserIDs(), (std::vector<std::string>{pFirst->GetUserID(1), "A", "A"}));
    EXPECT_EQ(pSecond->SizeUserIDs(), 1);
    EXPECT_EQ(pFirst->GetObsInteger(), 0);
    // The second row carries the next serial number and its own row number.
    const std::uint64_t uSerial = SerialOf(pFirst->GetUserID(1), 1);
    ASSERT_NE(uSerial, 0u);
    EXPECT_EQ(SerialOf(pSecond->GetUserID(1), 2), uSerial + 1);
}

// Two projects drawing names on two threads never share a number.
TEST(DatasetComponents, NameCountersAreDistinctAcrossThreads)
{
    TestProject a;
    TestProject b;
    constexpr int kPerThread = 2000;
    std::vector<std::uint64_t> serials[2];
    std::vector<std::string> names[2];
    auto draw = [&](KRProject& project, std::vector<std::uint64_t>& rSerials, std::vector<std::string>& rNames) {
        ObservationInfoFactory factory;
        for (int i = 1; i <= kPerThread; ++i) {
            rSerials.push_back(SerialOf(factory.CreateObservationInfo(project, i, 1)->GetUserID(1), i));
            rNames.push_back(KRPredictionData::CreateName());
        }
    };
    std::thread first(draw, std::ref(*a.mpHandle), std::ref(serials[0]), std::ref(names[0]));
    std::thread second(draw, std::ref(*b.mpHandle), std::ref(serials[1]), std::ref(names[1]));
    first.join();
    second.join();
    std::set<std::uint64_t> allSerials(serials[0].begin(), serials[0].end());
    allSerials.insert(serials[1].begin(), serials[1].end());
    EXPECT_EQ(allSerials.size(), 2u * kPerThread);
    EXPECT_EQ(allSerials.count(0), 0u);
    std::set<std::string> allNames(names[0].begin(), names[0].end());
    allNames.insert(names[1].begin(), names[1].end());
    EXPECT_EQ(allNames.size(), 2u * kPerThread);
}

namespace
{
constexpr int kAnyDepth = std::numeric_limits<int>::max();
} // namespace

TEST(DatasetComponents, LagBlockHoldsLagLInRowDPlusOneMinusL)
{
    const KRDatasetComponents::LagData lags{{7u, {{1, 5.0f}, {3, 4.0f}}}};
    const NCDataMatrix<float> block = BuildExternalLagBlock(lags, {7u, 8u}, kAnyDepth);
    ASSERT_EQ(block.SizeRows(), 3);
    ASSERT_EQ(block.SizeColumns(), 2);
    EXPECT_EQ(block[1][1], 4.0f);
    EXPECT_EQ(block[2][1], -99.0f);
    EXPECT_EQ(block[3][1], 5.0f);
    for (int r = 1; r <= 3; ++r)
        EXPECT_EQ(block[r][2], -99.0f);
}

TEST(DatasetComponents, LagBlockEdgeCases)
{
    // Lags of a variable no column names still decide the depth.
    const NCDataMatrix<float> deep = BuildExternalLagBlock({{7u, {{1, 5.0f}}}, {9u, {{4, 1.0f}}}}, {7u}, kAnyDepth);
    ASSERT_EQ(deep.SizeRows(), 4);
    EXPECT_EQ(deep[4][1], 5.0f);
    // No columns, no lags, or only lags below 1: no block.
    EXPECT_EQ(BuildExternalLagBlock({{7u, {{2, 1.0f}}}}, {}, kAnyDepth).SizeRows(), 0);
    EXPECT_EQ(BuildExternalLagBlock({}, {7u}, kAnyDepth).SizeRows(), 0);
    EXPECT_EQ(BuildExternalLagBlock({{7u, {{0, 1.0f}, {-3, 2.0f}}}}, {7u}, kAnyDepth).SizeRows(), 0);
    // A lag below 1 beside proper ones has no row and is left out, never
    // written outside the block.
    const NCDataMatrix<float> mixed =
        BuildExternalLagBlock({{7u, {{-2, 9.0f}, {0, 8.0f}, {2, 3.0f}}}}, {7u}, kAnyDepth);
    ASSERT_EQ(mixed.SizeRows(), 2);
    EXPECT_EQ(mixed[1][1], 3.0f);
    EXPECT_EQ(mixed[2][1], -99.0f);
    // No deeper than the reader reaches: a lag of 2^31 - 1 sizes nothing,
    // the lags within reach keep their rows.
    const NCDataMatrix<float> reached =
        BuildExternalLagBlock({{7u, {{1, 5.0f}, {2, 6.0f}, {std::numeric_limits<int>::max(), 7.0f}}}}, {7u}, 2);
    ASSERT_EQ(reached.SizeRows(), 2);
    EXPECT_EQ(reached[1][1], 6.0f);
    EXPECT_EQ(reached[2][1], 5.0f);
    EXPECT_EQ(BuildExternalLagBlock({{7u, {{1, 5.0f}}}}, {7u}, 0).SizeRows(), 0);
}

TEST(DatasetComponents, PredictionDataPresentTheRowsAsOrdinaryData)
{
    TestProject t;
    const auto v = t.AddVariables(2);
    KRDatasetComponents components(NCIntegralVector<unsigned int, 0u>{v[0], v[1]});
    ObservationInfoFactory factory;
    std::vector<std::shared_ptr<ObservationInfo>> infos;
    NCDataVector<float> row(2, 1.5f);
    for (int k = 1; k <= 3; ++k) {
        infos.push_back(t.mpProject->GetXObservations().AddTemporary(factory.CreateObservationInfo(*t.mpHandle, k, 1)));
        row(2, static_cast<float>(k));
        components.AppendObservation(infos.back().get(), row);
    }
    const KRPredictionData first(t.mpProject, components);
    const KRPredictionData second(t.mpProject, components);
    // One process-wide counter: the second name carries the next number.
    const std::string strFirst = first.GetName();
    ASSERT_EQ(strFirst.rfind("KRPredictionData_", 0), 0u);
    EXPECT_EQ(second.GetName(), "KRPredictionData_" + std::to_string(std::stoull(strFirst.substr(17)) + 1));
    EXPECT_EQ(first.GetNumber(), -1);
    EXPECT_EQ(first.GetDataType(), 1);
    EXPECT_EQ(first.GetBatchInfoVector(), nullptr);
    EXPECT_EQ(first.SizeObservations(), 3);
    EXPECT_EQ(first.GetObservationInfo(2), infos[1].get());
    EXPECT_EQ(first.GetVarID(2), v[1]);
    EXPECT_FALSE(first.HasExternalLags());
    EXPECT_EQ(first.GetExternalLagData({{1, 0.0}, {2, 0.0}}, 0), nullptr);

    components.SetLagData({{v[1], {{2, 7.0f}}}});
    EXPECT_TRUE(first.HasExternalLags());
    // Columns in ascending order; the doubles are not read, the steps asked
    // bound the depth.
    const auto pBlock = first.GetExternalLagData({{2, 0.0}, {1, 50.0}}, 9);
    ASSERT_TRUE(pBlock);
    ASSERT_EQ(pBlock->SizeRows(), 2);
    ASSERT_EQ(pBlock->SizeColumns(), 2);
    EXPECT_EQ((*pBlock)[1][1], -99.0f);
    EXPECT_EQ((*pBlock)[1][2], 7.0f);
    EXPECT_EQ(first.GetExternalLagData({}, 2), nullptr);
    const auto pShallow = first.GetExternalLagData({{2, 0.0}}, 1);
    ASSERT_TRUE(pShallow);
    ASSERT_EQ(pShallow->SizeRows(), 1);
    EXPECT_EQ((*pShallow)[1][1], -99.0f);

    // Plain lags read the rows; a lag along a time variable cannot use lagged
    // values given by step: an error, not an assertion.
    EXPECT_EQ(first.GetLaggedValue(2, TermLagInfo(1.0), 3), 2.0f);
    EXPECT_EQ(first.GetLaggedValue(2, TermLagInfo(1.0), 1), -99.0f);
    EXPECT_THROW(first.GetLaggedValue(2, TermLagInfo(v[0], UNIQUEID_UNKNOWN, 4.0), 3), NCInternalError);
    t.mpProject->GetXObservations().ClearTemporaryInfos();
}

// The caller's lagged values reach the pipe front as the rows before the
// first new observation: lag 1 is the row just before it.
TEST(DatasetComponents, CallerLagsFeedThePipeFrontBeforeTheFirstRow)
{
    TestProject t;
    const auto v = t.AddVariables(2);
    KRDatasetComponents components(NCIntegralVector<unsigned int, 0u>{v[0], v[1]});
    const auto infos = AppendThreeRows(t, components, {1, 2, 3});
    // v2 at lags 1 and 3 (lag 2 not given); v1 has none.
    components.SetLagData({{v[1], {{1, 7.0f}, {3, 5.0f}}}});
    const KRPredictionData data(t.mpProject, components);

    ColumnTerms terms;
    terms.AppendTerm(ColumnTerm(NCUIntVector{v[1]}, TermLagInfoVector{TermLagInfo(1.0)}, nullptr));
    terms.AppendTerm(ColumnTerm(NCUIntVector{v[1]}, TermLagInfoVector{TermLagInfo(3.0)}, nullptr));
    terms.AppendTerm(ColumnTerm(NCUIntVector{v[0]}, TermLagInfoVector{TermLagInfo(1.0)}, nullptr));
    const PipeFront front(terms);
    const NCLookupMap lookup{{v[0], 1}, {v[1], 2}};
    const NCDataMatrix<float> values = data.GetData(false, nullptr);
    const auto pBlock =
        front.Load(&data, &values, &lookup, &t.mpProject->GetVariables(), &data.GetObservationInfoVector(), nullptr,
                   t.mpProject, nullptr, nullptr, false, nullptr);
    ASSERT_TRUE(pBlock);
    const std::vector<std::vector<float>> expected{{7, 5, -99}, {10, -99, 1}, {20, 7, 2}};
    for (int r = 1; r <= 3; ++r)
        for (int c = 1; c <= 3; ++c)
            EXPECT_EQ(pBlock->mMatrix[r][c], expected[static_cast<size_t>(r - 1)][static_cast<size_t>(c - 1)])
                << r << "," << c;
    t.mpProject->GetXObservations().ClearTemporaryInfos();
}

// Reads before the first new row come from the caller's lagged values, by
// the steps before that row, as the block of the pipe front holds them;
// reads past the last row are missing, whatever lags below 1 the caller gave.
TEST(DatasetComponents, CallerLagsAnswerReadsBeforeTheFirstRow)
{
    TestProject t;
    const auto v = t.AddVariables(2);
    KRDatasetComponents components(NCIntegralVector<unsigned int, 0u>{v[0], v[1]});
    const std::vector<float> first{50, 3, 60};
    const auto infos = AppendThreeRows(t, components, first);
    // v1: lag 1 (just before the first row) 70, lag 2 4; v2: lag 2 6 and a
    // lag below 1.
    components.SetLagData({{v[0], {{1, 70.0f}, {2, 4.0f}}}, {v[1], {{2, 6.0f}, {-1, 8.0f}}}});
    const KRPredictionData data(t.mpProject, components);

    struct Read
    {
        int iCol;
        double dLag;
        int iRow;
        float fExpected;
    };
    const std::vector<Read> reads = {
        {1, 1.0, 1, 70.0f},   {1, 2.0, 1, 4.0f},   {1, 3.0, 2, 4.0f},  {1, 3.0, 1, -99.0f},
        {2, 1.0, 1, -99.0f},  {2, 3.0, 2, 6.0f},   {2, 1.0, 3, 20.0f}, {2, 2.0, 3, 10.0f},
        {2, -1.0, 3, -99.0f}, {2, -1.0, 2, 30.0f}, {1, 0.0, 2, 3.0f},
    };
    for (const Read& r : reads) {
        int iSteps = 0;
        EXPECT_EQ(data.GetLaggedValue(r.iCol, TermLagInfo(r.dLag), r.iRow, &iSteps), r.fExpected)
            << "column " << r.iCol << ", lag " << r.dLag << ", row " << r.iRow;
        EXPECT_EQ(iSteps, static_cast<int>(r.dLag));
    }

    // A value above 10 takes the last good value: the first row finds it in
    // the caller's history (70 is above the limit, 4 is not).
    NCIntegralVector<unsigned int, 0u> mothers(1);
    mothers(1) = v[0];
    const ColumnTerm term(mothers, TermLagInfoVector(), nullptr);
    VariableExcludeStructVecMap rules;
    rules[v[0]].push_back(ExcludeStruct(&term, 10.0f, -99.0f, 100.0f, 0.0f, -99.0f, -99.0f, ExcludeStruct::Value,
                                        ExcludeStruct::Value, ExcludeStruct::LastGood, ExcludeStruct::DoNothing,
                                        nullptr, 0, -1, -1, {}));
    BlockData block;
    block.mMatrix = NCDataMatrix<float>(3, 1);
    for (int r = 1; r <= 3; ++r)
        block.mMatrix(r, 1, first[static_cast<size_t>(r - 1)]);
    block.mColumnTerms.AppendTerm(term);
    NCIntVector beginnings(1);
    beginnings(1) = 1;
    ApplyQuickInfoTrimming(&rules, &block.mColumnTerms, nullptr, block, &data, beginnings,
                           data.GetObservationInfoVector(), t.mpProject->GetObservations());
    EXPECT_EQ(block.mMatrix[1][1], 4.0f);
    EXPECT_EQ(block.mMatrix[2][1], 3.0f);
    EXPECT_EQ(block.mMatrix[3][1], 3.0f);
    t.mpProject->GetXObservations().ClearTemporaryInfos();
}
