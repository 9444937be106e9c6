// Conversions of the interface's enumerations, component checks and the
// selection lists built from the caller's vectors.
#include <gtest/gtest.h>

#include "CInterface/KRVectors.h"
#include "handles/InternalHelpFunctions.h"
#include "handles/KRAlignedResults.h"
#include "handles/KRConversions.h"
#include "handles/KRErrorException.h"
#include "handles/KRInternalTypedefs.h"
#include "nc/mat/IntegralVector.h"
#include "nc/model/ModelInfo.h"
#include "nc/workset/ModelType.h"

namespace
{
// The code a call throws, 0 when it returns.
template <class F>
int CodeOf(F f)
{
    // Only KRErrorException is turned into a code. An exception of another type leaves CodeOf and
    // fails the running test, so a 0 means that the call returned normally.
    try {
        f();
    } catch (const KRErrorException& e) {
        return e.GetErrorCode();
    }
    return 0;
}

// Each call creates a new vector that the caller owns and must release with KR_ClearIntVector, as
// the tests do at their end.
KR_IntVector Vector(std::vector<int> values)
{
    KR_IntVector h = nullptr;
    KR_InitIntVector(&h, static_cast<int>(values.size()));
    // An empty std::vector may return null from data(), so the copy is skipped and the handle
    // stays a live vector of size 0. That is a different input from a null handle.
    if (!values.empty())
        KR_SetIntVector(h, values.data());
    return h;
}
} // namespace

TEST(Conversions, ModelTypesBothWays)
{
    // Each pair holds the interface's number first and the internal one second. Checking a row in
    // both directions shows that neither conversion loses it: 7 gives 1282 and 1282 gives 7 again.
    const std::pair<int, int> table[] = {{1, 257}, {2, 513},  {3, 769},   {4, 1025}, {5, 1026},  {6, 2},     {7, 1282},
                                         {8, 8},   {9, 1288}, {10, 1032}, {11, 16},  {12, 1296}, {13, 1040}, {14, 32}};
    for (auto [api, nc] : table) {
        EXPECT_EQ(KRModelTypeToNCModelType(static_cast<KR_ModelTypeEnum>(api)), nc) << api;
        EXPECT_EQ(NCModelTypeToKRModelType(static_cast<ModelTypeE::CombinedType>(nc)), api) << nc;
    }
    EXPECT_EQ(NCModelTypeToKRModelType(ModelTypeE::OPLSPre12), 8);
    EXPECT_EQ(NCModelTypeToKRModelType(ModelTypeE::OPLSPre12_Class), 10);
    // 0x102 is 258, which no row of the table holds. Unknown values give 0 in both directions
    // instead of throwing; 0 and 15 lie just outside the table's 1..14.
    EXPECT_EQ(NCModelTypeToKRModelType(static_cast<ModelTypeE::CombinedType>(0x102)), 0);
    EXPECT_EQ(KRModelTypeToNCModelType(static_cast<KR_ModelTypeEnum>(0)), 0);
    EXPECT_EQ(KRModelTypeToNCModelType(static_cast<KR_ModelTypeEnum>(15)), 0);
    // 1028 is not in the table above but still has to count as an OPLS type.
    for (int t : {1288, 1028, 16})
        EXPECT_TRUE(IsOPLSType(t)) << t;
    for (int t : {32, 1282, 257})
        EXPECT_FALSE(IsOPLSType(t)) << t;
}

TEST(Conversions, TriStatesBooleansAndScaling)
{
    EXPECT_EQ(GetTriState(KR_Unscaled_No), TriState::No);
    EXPECT_EQ(GetTriState(KR_Normalized_Yes), TriState::Yes);
    // Numbers other than the No and Yes values fall back to Default and are not refused.
    for (int v : {2, 7, -1})
        EXPECT_EQ(GetTriState(static_cast<KR_TriStateReconstructState>(v)), TriState::Default) << v;
    EXPECT_TRUE(GetBoolValue(KR_Reconstruct_Default));
    EXPECT_FALSE(GetBoolValue(KR_Unscaled_No));
    EXPECT_TRUE(GetBoolValue(static_cast<KR_BoolEnum>(5)));
    // The round trip checks that the two conversions are inverses for 0..5 without fixing the
    // internal values. The neighbours 6 and -1 must throw.
    for (int v = 0; v <= 5; ++v)
        EXPECT_EQ(GetRPOScaleTypes(GetNCWSOptionsScaleTypes(static_cast<KR_POScaleTypes>(v))), v);
    EXPECT_EQ(CodeOf([] { GetNCWSOptionsScaleTypes(static_cast<KR_POScaleTypes>(6)); }), 8);
    EXPECT_EQ(CodeOf([] { GetNCWSOptionsScaleTypes(static_cast<KR_POScaleTypes>(-1)); }), 8);
}

TEST(ComponentChecks, Table)
{
    struct Case
    {
        // The number of components the model has, which is the upper limit for iComponent.
        int iCount;
        // Whether component 0 is an acceptable request.
        bool bZero;
        int iComponent;
        int iCode;
    };
    // With 3 components, 0 gives 25 unless zero is allowed, while 4 and -1 give 26. With no
    // components and zero not allowed, even a request for 1 gives 25, not 26.
    const Case cases[] = {{3, false, 0, 25},  {3, false, 1, 0}, {3, false, 3, 0}, {3, false, 4, 26},
                          {3, false, -1, 26}, {3, true, 0, 0},  {3, true, 3, 0},  {0, false, 0, 25},
                          {0, false, 1, 25},  {0, true, 0, 0},  {0, true, 1, 26}};
    for (const Case& c : cases)
        EXPECT_EQ(CodeOf([&] { CheckComponentCount(c.iCount, c.bZero, c.iComponent); }), c.iCode)
            << c.iCount << " " << c.bZero << " " << c.iComponent;
    // Here just the last component passes, plus 0 where allowed. Asking for 2 of 3 gives 27 if
    // zero is allowed and 28 if not, so the code tells which choices were open.
    const Case o2[] = {{3, true, 0, 0},  {3, true, 3, 0},   {3, true, 2, 27},
                       {3, false, 3, 0}, {3, false, 0, 25}, {3, false, 2, 28}};
    for (const Case& c : o2)
        EXPECT_EQ(CodeOf([&] { CheckO2PLSComponentCount(c.iCount, c.bZero, c.iComponent); }), c.iCode)
            << c.bZero << " " << c.iComponent;
}

// The component of an aligned DModX: models fitted as OPLS or O2PLS take
// their last component whatever is asked; every other kind, the OPLS
// models of the earliest releases included, is checked against 0..A.
TEST(ComponentChecks, AlignedDModXComponent)
{
    struct Case
    {
        std::uint16_t eType;
        int iComponent;
        int iCode;
        int iResult;
    };
    const Case cases[] = {{ModelTypeE::PLS, 0, 0, 0},        {ModelTypeE::PLS, 2, 0, 2},
                          {ModelTypeE::PLS, 3, 26, 0},       {ModelTypeE::OPLS, -5, 0, 2},
                          {ModelTypeE::OPLS, 0, 0, 2},       {ModelTypeE::O2PLS, 7, 0, 2},
                          {ModelTypeE::OPLSPre12, 0, 0, 0},  {ModelTypeE::OPLSPre12, 1, 0, 1},
                          {ModelTypeE::OPLSPre12, 3, 26, 0}, {ModelTypeE::OPLSPre12, -5, 26, 0}};
    for (const Case& c : cases) {
        ModelInfo info;
        info.meModelType = c.eType;
        info.miNumPredictiveComponents = 2;
        // No case expects -1, so a result that was never assigned cannot pass for a right one.
        int iResult = -1;
        EXPECT_EQ(CodeOf([&] { iResult = KRAlignedResults::DModXComponent(info, c.iComponent); }), c.iCode)
            << c.eType << " " << c.iComponent;
        // When the call throws, the assignment to iResult never happens, so the result column has
        // no meaning for those rows.
        if (c.iCode == 0) {
            EXPECT_EQ(iResult, c.iResult) << c.eType << " " << c.iComponent;
        }
    }
}

TEST(SelectionLists, ComponentLists)
{
    KR_IntVector none = nullptr;
    KR_IntVector empty = Vector({});
    KR_IntVector sel = Vector({3, 1, 3});
    // No slot, a slot with a null handle and a live vector of size 0 all mean that nothing was
    // selected, and the answer is a null list.
    EXPECT_EQ(GetComponentList(nullptr, 3, false), nullptr);
    EXPECT_EQ(GetComponentList(&none, 3, false), nullptr);
    EXPECT_EQ(GetComponentList(&empty, 3, false), nullptr);
    // Order and duplicates are kept as the caller gave them.
    EXPECT_EQ(*GetComponentList(&sel, 3, false), (IntegerList{3, 1, 3}));
    KR_IntVector zero = Vector({0}), four = Vector({4});
    EXPECT_EQ(CodeOf([&] { GetComponentList(&zero, 3, false); }), 25);
    EXPECT_EQ(*GetComponentList(&zero, 3, true), (IntegerList{0}));
    EXPECT_EQ(CodeOf([&] { GetComponentList(&four, 3, false); }), 26);
    // A model without components fails even when nothing is selected, unless zero is allowed.
    EXPECT_EQ(CodeOf([&] { GetComponentList(nullptr, 0, false); }), 43);
    EXPECT_EQ(GetComponentList(nullptr, 0, true), nullptr);
    // The last-component-only form.
    KR_IntVector one = Vector({1});
    // Without a selection this form returns the last component itself, not null as
    // GetComponentList does.
    EXPECT_EQ(*GetOPLSComponentList(nullptr, 2, false), (IntegerList{2}));
    EXPECT_EQ(CodeOf([&] { GetOPLSComponentList(&one, 2, false); }), 28);
    EXPECT_EQ(CodeOf([&] { GetOPLSComponentList(&one, 2, true); }), 27);
    EXPECT_EQ(CodeOf([&] { GetOPLSComponentList(&zero, 2, false); }), 28);
    EXPECT_EQ(*GetOPLSComponentList(&zero, 2, true), (IntegerList{0}));
    // A slot holding something that is not a live integer vector.
    KR_IntVector stale = Vector({1});
    // The copy keeps the old handle value after the vector is cleared through stale, so the lookup
    // meets a handle that is no longer live.
    KR_IntVector released = stale;
    KR_ClearIntVector(&stale);
    EXPECT_EQ(CodeOf([&] { GetComponentList(&released, 3, false); }), 15);
    for (KR_IntVector* p : {&empty, &sel, &zero, &four, &one})
        KR_ClearIntVector(p);
}

TEST(SelectionLists, PredictiveAndOrthogonalForm)
{
    KR_IntVector sel = Vector({1, 2});
    KR_BoolVector kinds = nullptr;
    KR_InitBoolVector(&kinds, 2);
    // Positions count from 1. The second element is left unset and is expected to read as false,
    // that is orthogonal.
    KR_SetDataInBoolVector(kinds, 1, KR_TRUE);
    IntegerList list;
    std::vector<bool> predictive;
    // The limits are 2 predictive and 3 orthogonal components. Both output lists are replaced, not
    // appended to, as the later calls that reuse them show.
    GetComponentList(&sel, &kinds, 2, 3, list, predictive);
    EXPECT_EQ(list, (IntegerList{1, 2}));
    EXPECT_EQ(predictive, (std::vector<bool>{true, false}));
    KR_IntVector three = Vector({3});
    KR_BoolVector orth = nullptr;
    KR_InitBoolVector(&orth, 1);
    GetComponentList(&three, &orth, 2, 3, list, predictive);
    EXPECT_EQ(list, (IntegerList{3}));
    EXPECT_EQ(predictive, (std::vector<bool>{false}));
    // Without kinds the selection counts as predictive, so 3 exceeds the limit of 2, although it
    // was accepted as orthogonal just before.
    EXPECT_EQ(CodeOf([&] { GetComponentList(&three, nullptr, 2, 3, list, predictive); }), 26);
    KR_IntVector four = Vector({4});
    EXPECT_EQ(CodeOf([&] { GetComponentList(&four, &orth, 2, 3, list, predictive); }), 26);
    // With no selection the result is every predictive component, here 1 and 2, and no orthogonal
    // one.
    GetComponentList(nullptr, nullptr, 2, 3, list, predictive);
    EXPECT_EQ(list, (IntegerList{1, 2}));
    EXPECT_EQ(predictive, (std::vector<bool>{true, true}));
    KR_ClearIntVector(&sel);
    KR_ClearIntVector(&three);
    KR_ClearIntVector(&four);
    KR_ClearBoolVector(&kinds);
    KR_ClearBoolVector(&orth);
}

TEST(SelectionLists, IntegerListsAndSettingAVector)
{
    KR_IntVector empty = Vector({}), zero = Vector({0}), sel = Vector({2, 2, 1});
    EXPECT_EQ(GetIntegerList(nullptr, 5), nullptr);
    // Unlike GetComponentList, an empty vector gives an empty list here; null is returned for a
    // missing vector.
    ASSERT_NE(GetIntegerList(KRHandleBase::Find<KRIntVector>(empty), 5), nullptr);
    EXPECT_TRUE(GetIntegerList(KRHandleBase::Find<KRIntVector>(empty), 5)->empty());
    // The second argument is the highest value accepted: 2, 2, 1 passes with 2 but throws with 1,
    // and 0 is too low.
    EXPECT_EQ(*GetIntegerList(KRHandleBase::Find<KRIntVector>(sel), 2), (IntegerList{2, 2, 1}));
    EXPECT_EQ(CodeOf([&] { GetIntegerList(KRHandleBase::Find<KRIntVector>(zero), 5); }), 8);
    EXPECT_EQ(CodeOf([&] { GetIntegerList(KRHandleBase::Find<KRIntVector>(sel), 1); }), 8);
    NCIntVector values(3);
    // NCIntVector is indexed from 1, so values(3) = 30 is read back as out[2].
    for (int i = 1; i <= 3; ++i)
        values(i) = 10 * i;
    const KR_IntVector before = sel;
    // A live handle is refilled in place and keeps its value, so copies the caller holds stay
    // usable. A null handle, as with fresh below, receives a new vector that the caller must
    // clear.
    SetKRIntVector(&sel, &values);
    EXPECT_EQ(sel, before);
    int out[3];
    KR_GetIntVector(sel, out);
    EXPECT_EQ(out[2], 30);
    KR_IntVector fresh = nullptr;
    SetKRIntVector(&fresh, &values);
    int n = 0;
    KR_GetIntVectorSize(fresh, &n);
    EXPECT_EQ(n, 3);
    for (KR_IntVector* p : {&empty, &zero, &sel, &fresh})
        KR_ClearIntVector(p);
}
