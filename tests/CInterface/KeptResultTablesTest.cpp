// Result tables a model keeps for the next call of the same request: a warm
// call hands out the kept table, whose values and names equal a table formed
// anew from the project; a refit, a change of the terms or the observations,
// a component added or removed, or the project's cache switch turned off
// give the new table; names are formed from the project when asked.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <functional>
#include <list>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "CInterface/KRFloatMatrix.h"
#include "CInterface/KRMModel.h"
#include "CInterface/KRMWorkset.h"
#include "CInterface/KRModel.h"
#include "CInterface/KRModelParameters.h"
#include "CInterface/KRModelResults.h"
#include "CInterface/KRProjectFunctions.h"
#include "CInterface/KRStringVector.h"
#include "CInterface/KRVectorData.h"
#include "CInterface/KRVectors.h"
#include "CapiTestUtil.h"
#include "FittedModelFixture.h"
#include "ProjectFileFixture.h"
#include "handles/KRProject.h"
#include "handles/KRVectorDataClass.h"
#include "nc/dataset/Observations.h"
#include "nc/dataset/VariableInfo.h"
#include "nc/dataset/Variables.h"
#include "nc/model/ModelBase.h"
#include "nc/model/ModelInfo.h"
#include "nc/model/NCModelSignals.h"
#include "nc/results/GetProjectData.h"
#include "nc/results/ProjectData.h"
#include "nc/project/ProjectOptions.h"
#include "nc/results/ResultCatalogue.h"
#include "utl/Exception.h"

namespace kr_test_KeptResultTablesTest
{

using namespace capi_test;

namespace
{
constexpr int kRows = 30;

// Smooth rows of six X variables and the response y, with a second
// response z beside it.
DataSetSpec TwoResponses()
{
    DataSetSpec spec = SmoothSpec(kRows, 6, true);
    spec.mVariables.push_back("z");
    spec.mYColumns.push_back(7);
    for (std::size_t r = 0; r < spec.mValues.size(); ++r) {
        std::vector<float>& row = spec.mValues[r];
        row.push_back(0.5f * row[0] - row[3] + 0.1f * static_cast<float>(std::cos(1.3 * static_cast<double>(r))));
    }
    return spec;
}

// What a caller sees of a table: the values items by vectors (bit
// patterns), the item names and the vector names.
struct Seen
{
    std::vector<std::uint32_t> mBits;
    int miItems = 0;
    std::vector<std::string> mItems;
    std::vector<std::string> mVectors;
    bool operator==(const Seen&) const = default;
};

std::uint32_t Bits(float f)
{
    std::uint32_t u = 0;
    std::memcpy(&u, &f, sizeof u);
    return u;
}

Seen SeenThroughTheInterface(KR_VectorData t)
{
    const TableView view = ReadTable(t);
    Seen s;
    s.miItems = static_cast<int>(view.mValues.size());
    for (const std::vector<float>& row : view.mValues)
        for (const float f : row)
            s.mBits.push_back(Bits(f));
    s.mItems = view.mRowNames;
    s.mVectors = view.mColumnNames;
    return s;
}

// The same of a table formed anew by the table layer.
Seen SeenOfAFreshTable(const ProjectData& table)
{
    Seen s;
    const NCFloatMatrix& v = table.mData;
    s.miItems = v.SizeColumns();
    for (int i = 1; i <= v.SizeColumns(); ++i)
        for (int j = 1; j <= v.SizeRows(); ++j)
            s.mBits.push_back(Bits(v[j][i]));
    s.mItems = *table.mColumnIDs.GetNames(1);
    s.mVectors = *table.mRowIDs.GetNames(1);
    return s;
}

// One request: the C function and the table layer's call for the same table.
struct Request
{
    const char* szName;
    std::function<KR_ErrorCode(KR_Model, KR_VectorData*)> call;
    std::function<std::unique_ptr<ProjectData>(const GetProjectData&, int)> fresh;
};

std::vector<Request> Requests()
{
    using namespace ResultCatalogue;
    return {
        {"CoefficientsCS",
         [](KR_Model h, KR_VectorData* p) {
             return KR_GetCoefficientsCS(h, 2, nullptr, KR_Reconstruct_No, KR_ResolveHierachical_No, p);
         },
         [](const GetProjectData& d, int m) {
             return d.GetCoefficientsCenterdScaled(m, 2, nullptr, TriState::No, TriState::No);
         }},
        {"P", [](KR_Model h, KR_VectorData* p) { return KR_GetP(h, nullptr, KR_Reconstruct_No, p); },
         [](const GetProjectData& d, int m) { return d.GetVariableQuantity(Variable::P, m, nullptr, TriState::No); }},
        {"T", [](KR_Model h, KR_VectorData* p) { return KR_GetT(h, nullptr, p); },
         [](const GetProjectData& d, int m) { return d.GetObservationQuantity(Observation::T, m, nullptr, -1); }},
        {"DModX",
         [](KR_Model h, KR_VectorData* p) {
             return KR_GetDModX(h, nullptr, KR_Normalized_No, KR_ModelingPowerWeighted_No, p);
         },
         [](const GetProjectData& d, int m) {
             return d.GetDistanceQuantity(Distance::DModX, m, nullptr, TriState::No, TriState::No, -1);
         }},
        {"VIP", [](KR_Model h, KR_VectorData* p) { return KR_GetVIP(h, nullptr, KR_Reconstruct_No, p); },
         [](const GetProjectData& d, int m) { return d.GetVIP(m, nullptr, TriState::No); }},
        {"YPred",
         [](KR_Model h, KR_VectorData* p) {
             return KR_GetYPred(h, 2, KR_Unscaled_No, KR_Backtransformed_No, nullptr, p);
         },
         [](const GetProjectData& d, int m) {
             return d.GetTermQuantity(Term::YPred, m, 2, TriState::No, TriState::No, nullptr, -1.0f, -1);
         }},
    };
}

class KeptResultTables : public ::testing::Test
{
protected:
    void SetUp() override
    {
        CaptureMessages();
        mstrPath = mFolder.Path("kept.dkp");
        MakeProjectFile(mstrPath, [](KRXProject& project) { AddDataSet(project, 1, TwoResponses()); });
        ASSERT_NO_FATAL_FAILURE(OpenWithDefaultWorkset(mstrPath, mhProject, mhWorkset));
        KR_IntVector hNumbers = nullptr;
        ASSERT_EQ(KR_CreateModel(mhWorkset, 0, KR_PLS, &hNumbers), KR_OK) << LastError();
        ASSERT_EQ(KR_GetDataFromIntVector(hNumbers, 1, &miModel), KR_OK);
        KR_ClearIntVector(&hNumbers);
        ASSERT_EQ(KR_GetModel(mhProject, miModel, &mhModel), KR_OK) << LastError();
        ASSERT_EQ(KR_AutofitModel(mhModel), KR_OK) << LastError();
        // Three components, so that one can be removed while the requests
        // still ask for component 2.
        ASSERT_EQ(KR_GetNumberOfComponents(mhModel, &miComponents), KR_OK);
        for (; miComponents < 3; ++miComponents)
            ASSERT_EQ(KR_CalculateNextComponent(mhModel), KR_OK) << LastError();
    }
    void TearDown() override
    {
        for (KR_VectorData& t : mTables)
            KR_ClearVectorData(&t);
        if (KRHandleBase::IsHandleValid(mhWorkset)) {
            EXPECT_EQ(KR_ReleaseWorkset(mhWorkset), KR_OK);
        }
        if (mhProject) {
            EXPECT_EQ(KR_CloseProject(&mhProject), KR_OK);
        }
    }

    NCProject& Project() const { return KRHandleBase::Find<KRProject>(mhProject)->GetProject(); }

    // A call of the request into a new slot (kept until the end of the test).
    KR_VectorData Call(const Request& r)
    {
        mTables.push_back(nullptr);
        EXPECT_EQ(r.call(mhModel, &mTables.back()), KR_OK) << r.szName << ": " << LastError();
        return mTables.back();
    }
    static const ProjectData* TableOf(KR_VectorData t)
    {
        return &KRHandleBase::Find<KRVectorDataClass>(t)->GetProjectData();
    }
    Seen Fresh(const Request& r) const
    {
        const GetProjectData data(static_cast<const KRXProject&>(Project()));
        try {
            return SeenOfAFreshTable(*r.fresh(data, miModel));
        } catch (const Exception& e) {
            ADD_FAILURE() << r.szName << ": " << e.GetInvariantText();
        }
        return {};
    }
    // Refits the model with as many components as it had first, after a
    // change of its workset.
    void UpdateAndRefit()
    {
        ASSERT_EQ(KR_UpdateModel(mhWorkset), KR_OK) << LastError();
        for (int a = 1; a <= miComponents; ++a)
            ASSERT_EQ(KR_CalculateNextComponent(mhModel), KR_OK) << LastError();
        int n = 0;
        ASSERT_EQ(KR_GetNumberOfComponents(mhModel, &n), KR_OK);
        ASSERT_EQ(n, miComponents);
    }

    TestFolder mFolder;
    std::string mstrPath;
    KR_Project mhProject = nullptr;
    KR_Workset mhWorkset = nullptr;
    KR_Model mhModel = nullptr;
    int miModel = 0;
    int miComponents = 0;
    std::vector<KR_VectorData> mTables;
};
} // namespace

TEST_F(KeptResultTables, AWarmCallHandsOutTheKeptTableEqualToAFreshOne)
{
    for (const Request& r : Requests()) {
        const KR_VectorData first = Call(r);
        const KR_VectorData second = Call(r);
        ASSERT_NE(first, second) << r.szName;
        EXPECT_EQ(TableOf(first), TableOf(second)) << r.szName << ": the warm call forms no table";
        const Seen fresh = Fresh(r);
        EXPECT_FALSE(fresh.mBits.empty()) << r.szName;
        EXPECT_EQ(SeenThroughTheInterface(first), fresh) << r.szName;
        EXPECT_EQ(SeenThroughTheInterface(second), fresh) << r.szName;
    }
    // Requests differing in one argument keep tables apart.
    KR_VectorData a = nullptr, b = nullptr, c = nullptr;
    ASSERT_EQ(KR_GetCoefficientsCS(mhModel, 1, nullptr, KR_Reconstruct_No, KR_ResolveHierachical_No, &a), KR_OK);
    ASSERT_EQ(KR_GetCoefficientsCS(mhModel, 2, nullptr, KR_Reconstruct_No, KR_ResolveHierachical_No, &b), KR_OK);
    KR_IntVector hTerms = nullptr;
    ASSERT_EQ(KR_InitIntVector(&hTerms, 1), KR_OK);
    ASSERT_EQ(KR_SetDataInIntVector(hTerms, 1, 2), KR_OK);
    ASSERT_EQ(KR_GetCoefficientsCS(mhModel, 2, &hTerms, KR_Reconstruct_No, KR_ResolveHierachical_No, &c), KR_OK);
    EXPECT_NE(TableOf(a), TableOf(b));
    EXPECT_NE(TableOf(b), TableOf(c));
    EXPECT_EQ(SeenThroughTheInterface(c).mVectors.size(), 1u);
    EXPECT_EQ(SeenThroughTheInterface(b).mVectors.size(), 2u);
    KR_ClearIntVector(&hTerms);
    for (KR_VectorData* p : {&a, &b, &c})
        KR_ClearVectorData(p);
}

// The matrix view of one handle is its own: a write through it reaches no
// other table's view or copy, and the kept values stay as they were for
// the next call.
TEST_F(KeptResultTables, TheMatrixViewLeavesTheKeptTableAsItIs)
{
    const Request r = Requests()[1]; // loadings: 3 or more components by 6 terms
    const KR_VectorData first = Call(r);
    const Seen before = SeenThroughTheInterface(first);
    const KR_VectorData other = Call(r);
    KR_FloatMatrix hOtherView = nullptr;
    ASSERT_EQ(KR_GetDataMatrix(other, &hOtherView), KR_OK);
    KR_FloatMatrix hView = nullptr;
    ASSERT_EQ(KR_GetDataMatrix(first, &hView), KR_OK);
    int rows = 0;
    KR_GetNumRowsInFloatMatrix(hView, &rows);
    EXPECT_EQ(rows, before.miItems);
    ASSERT_EQ(KR_SetDataInFloatMatrix(hView, 2, 1, 1234.5f), KR_OK);
    float f = 0.0f;
    KR_GetDataFromFloatMatrix(hView, 2, 1, &f);
    EXPECT_EQ(f, 1234.5f);
    // Item 2, vector 1 of the other table's view and copy: as before.
    const std::size_t uVectors = before.mBits.size() / static_cast<std::size_t>(before.miItems);
    KR_GetDataFromFloatMatrix(hOtherView, 2, 1, &f);
    EXPECT_EQ(Bits(f), before.mBits[uVectors]);
    EXPECT_EQ(SeenThroughTheInterface(other), before);
    const KR_VectorData second = Call(r);
    EXPECT_EQ(TableOf(first), TableOf(second));
    KR_FloatMatrix hCopy = nullptr;
    ASSERT_EQ(KR_GetDataMatrixCopy(second, &hCopy), KR_OK);
    KR_GetNumRowsInFloatMatrix(hCopy, &rows);
    EXPECT_EQ(rows, before.miItems);
    KR_ClearFloatMatrix(&hCopy);
    EXPECT_FALSE(KRHandleBase::Find<KRVectorDataClass>(second)->IsTransposed());
    EXPECT_EQ(SeenThroughTheInterface(second), before);
}

TEST_F(KeptResultTables, ARefitATermChangeAndAComponentChangeGiveTheNewTable)
{
    const std::vector<Request> requests = Requests();
    auto checkAll = [&](const char* szStep, std::vector<Seen>* pSeen) {
        for (std::size_t k = 0; k < requests.size(); ++k) {
            const Seen fresh = Fresh(requests[k]);
            const KR_VectorData t = Call(requests[k]);
            EXPECT_EQ(SeenThroughTheInterface(t), fresh) << szStep << ": " << requests[k].szName;
            EXPECT_EQ(TableOf(Call(requests[k])), TableOf(t)) << szStep << ": " << requests[k].szName;
            if (pSeen)
                (*pSeen)[k] = fresh;
        }
    };
    std::vector<Seen> start(requests.size()), seen(requests.size());
    checkAll("start", &start);

    // A refit on fewer observations: new values.
    ASSERT_EQ(KR_RemoveObservation(mhWorkset, 3), KR_OK) << LastError();
    ASSERT_NO_FATAL_FAILURE(UpdateAndRefit());
    checkAll("refit", &seen);
    EXPECT_NE(seen[0].mBits, start[0].mBits);
    EXPECT_EQ(seen[2].miItems, kRows - 1); // the scores run over the observations left

    // A term less: the coefficients and loadings lose a column.
    const std::vector<Seen> refit = seen;
    ASSERT_EQ(KR_RemoveVariable(mhWorkset, 0, 1), KR_OK) << LastError();
    ASSERT_NO_FATAL_FAILURE(UpdateAndRefit());
    checkAll("terms", &seen);
    EXPECT_EQ(seen[0].miItems, refit[0].miItems - 1);
    EXPECT_EQ(seen[1].miItems, refit[1].miItems - 1);

    // One component less, then one more again.
    const std::vector<Seen> terms = seen;
    ASSERT_EQ(KR_RemoveComponent(mhModel), KR_OK) << LastError();
    checkAll("component removed", &seen);
    EXPECT_EQ(seen[1].mVectors.size() + 1, terms[1].mVectors.size()); // P of every component
    ASSERT_EQ(KR_CalculateNextComponent(mhModel), KR_OK) << LastError();
    checkAll("component added", &seen);
    EXPECT_EQ(seen[1], terms[1]);
}

// Names are formed when asked: a renamed variable shows its new name in a
// table handed out before and in a warm one.
TEST_F(KeptResultTables, NamesAreFormedFromTheProjectWhenAsked)
{
    const Request r = Requests()[0];
    const KR_VectorData before = Call(r);
    NCVariables& variables = Project().GetVariables();
    VarObsInfo* pV1 = nullptr;
    for (const auto& [uID, pInfo] : variables.GetInfos())
        if (pInfo->GetUserID(1) == "v1")
            pV1 = variables.GetInfo(uID);
    ASSERT_NE(pV1, nullptr);
    pV1->SetUserID("v1 renamed", 1, &variables);
    const KR_VectorData warm = Call(r);
    EXPECT_EQ(TableOf(before), TableOf(warm));
    const Seen fresh = Fresh(r);
    EXPECT_NE(std::find(fresh.mItems.begin(), fresh.mItems.end(), "v1 renamed"), fresh.mItems.end());
    EXPECT_EQ(SeenThroughTheInterface(before), fresh);
    EXPECT_EQ(SeenThroughTheInterface(warm), fresh);
}

// With the project's cache switch off every call forms its table.
TEST_F(KeptResultTables, NothingIsKeptWithTheCacheSwitchOff)
{
    NCProjectOptions options = Project().GetProjectOptions();
    options.mbCacheState = false;
    Project().SetProjectOptions(options);
    for (const Request& r : Requests()) {
        const KR_VectorData first = Call(r);
        const KR_VectorData second = Call(r);
        EXPECT_NE(TableOf(first), TableOf(second)) << r.szName;
        EXPECT_EQ(SeenThroughTheInterface(second), Fresh(r)) << r.szName;
    }
}
} // namespace kr_test_KeptResultTablesTest

namespace kr_test_KeptResultTablesTest
{
namespace
{
// The item names of a table as the caller reads them.
std::vector<std::string> ItemNames(KR_VectorData t)
{
    KR_StringVector hNames = nullptr;
    EXPECT_EQ(KR_GetRowNames(t, &hNames), KR_OK);
    return Strings(hNames);
}

// Renames the item of the container whose name is strOld (through the
// container, as every rename of the project goes).
template <class Container>
void Rename(Container& container, const std::string& strOld, const std::string& strNew)
{
    VarObsInfo* p = nullptr;
    for (const auto& [uID, pInfo] : container.GetInfos())
        if (pInfo->GetUserID(1) == strOld)
            p = container.GetInfo(uID);
    ASSERT_NE(p, nullptr) << strOld;
    p->SetUserID(strNew, 1, &container);
}
} // namespace

// The names of a kept table are formed once for every table sharing it; a
// rename of a variable or of an observation after a names request shows
// the new name in the next table's names, equal to a fresh table's.
TEST_F(KeptResultTables, KeptNamesFollowARenameOfAVariableOrAnObservation)
{
    const std::vector<Request> requests = Requests();
    const Request& loadings = requests[1]; // items: the X terms
    const Request& scores = requests[2];   // items: the observations
    const std::vector<std::string> first = ItemNames(Call(loadings));
    ASSERT_NE(std::find(first.begin(), first.end(), "v1"), first.end());
    EXPECT_EQ(ItemNames(Call(loadings)), first) << "a warm names request";
    ASSERT_NO_FATAL_FAILURE(Rename(Project().GetVariables(), "v1", "v1 renamed"));
    const KR_VectorData after = Call(loadings);
    const std::vector<std::string> renamed = ItemNames(after);
    EXPECT_NE(std::find(renamed.begin(), renamed.end(), "v1 renamed"), renamed.end());
    EXPECT_EQ(std::find(renamed.begin(), renamed.end(), "v1"), renamed.end());
    EXPECT_EQ(SeenThroughTheInterface(after), Fresh(loadings));

    const KR_VectorData t = Call(scores);
    const std::vector<std::string> observations = ItemNames(t);
    ASSERT_FALSE(observations.empty());
    const std::string strSecond = observations[1];
    ASSERT_NO_FATAL_FAILURE(Rename(Project().GetObservations(), strSecond, "second renamed"));
    const std::vector<std::string> later = ItemNames(Call(scores));
    ASSERT_EQ(later.size(), observations.size());
    EXPECT_EQ(later[1], "second renamed");
    EXPECT_EQ(SeenThroughTheInterface(Call(scores)), Fresh(scores));
    // The renamed observation leaves the variables' lists as they were.
    EXPECT_EQ(ItemNames(Call(loadings)), renamed);
}

// A call into a slot that holds a table releases it as the slot rule says:
// its value and its views' values name nothing afterwards, and the slot
// holds a new value whose table is the request's, whatever the old table was.
TEST_F(KeptResultTables, ACallIntoASlotHoldingATableReleasesItAndItsViews)
{
    const std::vector<Request> requests = Requests();
    KR_VectorData hSlot = nullptr;
    const std::size_t uLive = KRHandleBase::CountLive();
    for (int round = 0; round < 2; ++round)
        for (const Request& r : requests) {
            const KR_VectorData hOld = hSlot;
            KR_FloatMatrix hView = nullptr;
            KR_StringVector hRows = nullptr, hColumns = nullptr;
            if (hOld) {
                ASSERT_EQ(KR_GetDataMatrix(hOld, &hView), KR_OK);
                ASSERT_EQ(KR_GetRowNames(hOld, &hRows), KR_OK);
                ASSERT_EQ(KR_GetColumnNames(hOld, &hColumns), KR_OK);
            }
            ASSERT_EQ(r.call(mhModel, &hSlot), KR_OK) << r.szName << ": " << LastError();
            ASSERT_NE(hSlot, nullptr);
            EXPECT_NE(hSlot, hOld) << r.szName;
            for (const void* h : {static_cast<const void*>(hOld), static_cast<const void*>(hView),
                                  static_cast<const void*>(hRows), static_cast<const void*>(hColumns)})
                EXPECT_TRUE(h == nullptr || !KRHandleBase::IsHandleValid(h)) << r.szName;
            if (hOld) {
                KR_FloatMatrix hStale = nullptr;
                EXPECT_EQ(KR_GetDataMatrix(hOld, &hStale), KR_E_INVALID_HANDLE) << r.szName;
            }
            EXPECT_EQ(KRHandleBase::CountLive(), uLive + 1) << r.szName;
            EXPECT_EQ(SeenThroughTheInterface(hSlot), Fresh(r)) << r.szName;
        }
    // A slot holding a handle of another kind is refused and keeps it.
    KR_IntVector hInts = nullptr;
    ASSERT_EQ(KR_InitIntVector(&hInts, 1), KR_OK);
    auto hForeign = reinterpret_cast<KR_VectorData>(hInts);
    EXPECT_EQ(requests[1].call(mhModel, &hForeign), KR_E_INVALID_HANDLE);
    EXPECT_EQ(hForeign, reinterpret_cast<KR_VectorData>(hInts));
    EXPECT_TRUE(KRHandleBase::IsHandleValid(hInts));
    KR_ClearIntVector(&hInts);
    KR_ClearVectorData(&hSlot);
    EXPECT_EQ(KRHandleBase::CountLive(), uLive);
}

// Component lists longer than a key holds in place: lists that differ only
// at their end keep tables apart, each equal to the table of its list.
TEST_F(KeptResultTables, LongComponentListsKeepTablesApart)
{
    constexpr int kLength = 40;
    auto call = [&](int iLast) {
        KR_IntVector hList = nullptr;
        EXPECT_EQ(KR_InitIntVector(&hList, kLength), KR_OK);
        std::list<int> list;
        for (int k = 1; k <= kLength; ++k) {
            const int c = k == kLength ? iLast : 1 + k % 2;
            EXPECT_EQ(KR_SetDataInIntVector(hList, k, c), KR_OK);
            list.push_back(c);
        }
        mTables.push_back(nullptr);
        EXPECT_EQ(KR_GetP(mhModel, &hList, KR_Reconstruct_No, &mTables.back()), KR_OK) << LastError();
        KR_ClearIntVector(&hList);
        const GetProjectData data(static_cast<const KRXProject&>(Project()));
        const Seen fresh =
            SeenOfAFreshTable(*data.GetVariableQuantity(ResultCatalogue::Variable::P, miModel, &list, TriState::No));
        EXPECT_EQ(SeenThroughTheInterface(mTables.back()), fresh) << "last component " << iLast;
        return mTables.back();
    };
    const KR_VectorData a = call(3), b = call(1), c = call(3);
    EXPECT_NE(TableOf(a), TableOf(b));
    EXPECT_EQ(TableOf(a), TableOf(c)) << "the same long list is the same request";
}
} // namespace kr_test_KeptResultTablesTest

namespace kr_test_KeptResultTablesTest
{
namespace
{
std::vector<std::uint32_t> BitsOf(KR_VectorData t)
{
    return SeenThroughTheInterface(t).mBits;
}
} // namespace

// The same request again into the slot that holds its table (the common
// warm loop): the slot rule holds as for any other table (a new value, the
// old value and its views released), and the views of the new value are
// made anew: names asked after a rename show the new name.
TEST_F(KeptResultTables, TheSameRequestIntoItsOwnSlotReleasesTheOldValueAndItsViews)
{
    const std::vector<Request> requests = Requests();
    const std::size_t uLive = KRHandleBase::CountLive();
    for (const Request& r : requests) {
        KR_VectorData hSlot = nullptr;
        ASSERT_EQ(r.call(mhModel, &hSlot), KR_OK) << r.szName << ": " << LastError();
        const ProjectData* pKept = TableOf(hSlot);
        for (int round = 0; round < 3; ++round) {
            const KR_VectorData hOld = hSlot;
            KR_FloatMatrix hView = nullptr;
            KR_StringVector hRows = nullptr, hColumns = nullptr;
            ASSERT_EQ(KR_GetDataMatrix(hOld, &hView), KR_OK);
            ASSERT_EQ(KR_GetRowNames(hOld, &hRows), KR_OK);
            ASSERT_EQ(KR_GetColumnNames(hOld, &hColumns), KR_OK);
            ASSERT_EQ(r.call(mhModel, &hSlot), KR_OK) << r.szName << ": " << LastError();
            EXPECT_NE(hSlot, hOld) << r.szName;
            EXPECT_EQ(TableOf(hSlot), pKept) << r.szName << ": the kept table";
            for (const void* h : {static_cast<const void*>(hOld), static_cast<const void*>(hView),
                                  static_cast<const void*>(hRows), static_cast<const void*>(hColumns)})
                EXPECT_FALSE(KRHandleBase::IsHandleValid(h)) << r.szName << " round " << round;
            EXPECT_EQ(KRHandleBase::CountLive(), uLive + 1) << r.szName;
            EXPECT_EQ(SeenThroughTheInterface(hSlot), Fresh(r)) << r.szName << " round " << round;
        }
        KR_ClearVectorData(&hSlot);
    }
    // A rename between two calls of one request into one slot: the names
    // of the new value are the project's.
    const Request& loadings = requests[1];
    KR_VectorData hSlot = nullptr;
    ASSERT_EQ(loadings.call(mhModel, &hSlot), KR_OK);
    const std::vector<std::string> before = SeenThroughTheInterface(hSlot).mItems;
    ASSERT_NE(std::find(before.begin(), before.end(), "v2"), before.end());
    ASSERT_NO_FATAL_FAILURE(Rename(Project().GetVariables(), "v2", "v2 renamed"));
    ASSERT_EQ(loadings.call(mhModel, &hSlot), KR_OK);
    const Seen after = SeenThroughTheInterface(hSlot);
    EXPECT_NE(std::find(after.mItems.begin(), after.mItems.end(), "v2 renamed"), after.mItems.end());
    EXPECT_EQ(after, Fresh(loadings));
    KR_ClearVectorData(&hSlot);
    EXPECT_EQ(KRHandleBase::CountLive(), uLive);
}

// The descriptor and the loaded model read together are the ones the
// project hands out one by one, for a listed model, the model numbers it
// does not know, and after a new descriptor.
TEST_F(KeptResultTables, TheDescribedModelIsTheDescriptorAndTheLoadedModel)
{
    NCProject& project = Project();
    const auto pModel = project.GetModel(miModel);
    ASSERT_NE(pModel, nullptr);
    struct Case
    {
        int iModel;
        bool bInfo;
        bool bLoaded;
    };
    for (const Case& c : {Case{miModel, true, true}, Case{0, false, false}, Case{miModel + 50, false, false},
                          Case{-miModel - 50, false, false}}) {
        const NCProject::DescribedModel described = project.GetDescribedModel(c.iModel);
        EXPECT_EQ(described.mpInfo != nullptr, c.bInfo) << c.iModel;
        EXPECT_EQ(described.mpLoaded != nullptr, c.bLoaded) << c.iModel;
        EXPECT_EQ(described.mpInfo, project.GetModelInfo(c.iModel)) << c.iModel;
        EXPECT_EQ(described.mpLoaded, project.GetLoadedModel(c.iModel)) << c.iModel;
    }
    EXPECT_EQ(project.GetDescribedModel(miModel).mpLoaded, pModel);
    auto pCopy = project.GetModelInfoCopy(miModel);
    ASSERT_NE(pCopy, nullptr);
    pCopy->mstrName = "described anew";
    project.SaveModelInfo(pCopy.get(), ModelChangeInfo::NameOrDescription | ModelChangeInfo::Silent);
    const NCProject::DescribedModel renamed = project.GetDescribedModel(miModel);
    ASSERT_NE(renamed.mpInfo, nullptr);
    EXPECT_EQ(renamed.mpInfo->mstrName, "described anew");
    EXPECT_EQ(renamed.mpInfo, project.GetModelInfo(miModel));
    EXPECT_EQ(renamed.mpLoaded, pModel);
}

// Warm calls on one thread while another renames the model (a new
// descriptor each time) and empties its caches (as a refit does): every
// call succeeds with the model's values, whichever kept or new table it
// hands out. Under ThreadSanitizer a read of the project's descriptors,
// model map, data containers or the model's cache without its lock is
// reported here.
TEST_F(KeptResultTables, ConcurrentRenamesAndCacheClearsLeaveWarmCallsWhole)
{
    const std::vector<Request> requests = Requests();
    const Request& scores = requests[2];
    KR_VectorData hFirst = nullptr;
    ASSERT_EQ(scores.call(mhModel, &hFirst), KR_OK) << LastError();
    const std::vector<std::uint32_t> expected = BitsOf(hFirst);
    ASSERT_FALSE(expected.empty());
    NCProject& project = Project();
    const auto pModel = project.GetModel(miModel);
    ASSERT_NE(pModel, nullptr);
    // At least kCalls calls, and on until the writer has made kWrites
    // changes (bounded, should the writer stop early).
    constexpr int kCalls = 300;
    constexpr int kWrites = 40;
    std::atomic<bool> bDone{false};
    std::atomic<int> nWrites{0};
    std::thread writer([&] {
        for (int i = 0; !bDone.load(); ++i) {
            auto pCopy = project.GetModelInfoCopy(miModel);
            if (!pCopy)
                break;
            pCopy->mstrName = "renamed " + std::to_string(i);
            project.SaveModelInfo(pCopy.get(), ModelChangeInfo::NameOrDescription | ModelChangeInfo::Silent);
            pModel->ClearCache();
            nWrites.fetch_add(1);
        }
    });
    int nFailed = 0, nOther = 0;
    KR_VectorData hSlot = nullptr;
    for (int i = 0; (i < kCalls || nWrites.load() < kWrites) && i < 200 * kCalls; ++i) {
        if (scores.call(mhModel, &hSlot) != KR_OK) {
            ++nFailed;
            continue;
        }
        const ProjectData& table = KRHandleBase::Find<KRVectorDataClass>(hSlot)->GetProjectData();
        std::vector<std::uint32_t> bits;
        for (int c = 1; c <= table.mData.SizeColumns(); ++c)
            for (int r = 1; r <= table.mData.SizeRows(); ++r)
                bits.push_back(Bits(table.mData[r][c]));
        nOther += bits != expected ? 1 : 0;
    }
    bDone = true;
    writer.join();
    EXPECT_EQ(nFailed, 0) << LastError();
    EXPECT_EQ(nOther, 0);
    EXPECT_GE(nWrites.load(), kWrites);
    EXPECT_EQ(BitsOf(hSlot), expected);
    KR_ClearVectorData(&hSlot);
    KR_ClearVectorData(&hFirst);
}
} // namespace kr_test_KeptResultTablesTest
