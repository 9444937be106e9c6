// Creating, updating and fitting models through the C interface, on a
// project file with one dataset of 30 observations, six X variables and
// two Y variables.
#include <gtest/gtest.h>

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstring>
#include <fstream>
#include <functional>
#include <map>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "CInterface/KRCommon.h"
#include "CInterface/KRMModel.h"
#include "CInterface/KRModel.h"
#include "CInterface/KRModelStatistics.h"
#include "CInterface/KRMProject.h"
#include "CInterface/KRMWorkset.h"
#include "CInterface/KRPreparePrediction.h"
#include "CInterface/KRProjectFunctions.h"
#include "CInterface/KRVariable.h"
#include "CInterface/KRVectors.h"
#include "CapiTestUtil.h"
#include "ProjectFileFixture.h"
#include "handles/KRModelClass.h"
#include "dvstream/StreamSourceInPlace.h"
#include "handles/KRWorksetClass.h"
#include "nc/dataset/DataSetInfo.h"
#include "nc/dataset/VariableInfo.h"
#include "nc/dataset/dataset.h"
#include "nc/model/ModelBase.h"
#include "nc/model/ModelInfo.h"
#include "nc/model/NCModelSignals.h"
#include "nc/model/ModelOptions.h"
#include "nc/workset/BlockData.h"
#include "nc/workset/ModelTerm.h"
#include "nc/workset/ModelType.h"
#include "nc/workset/PSData.h"
#include "nc/workset/WSSpec.h"
#include "utl/UserComm.h"

namespace kr_test_ModelCreationTest
{

using namespace capi_test;

namespace
{
// Several tests split this count into three classes of ten rows and then expect the literals 10, 1
// to 3 and 21 to 30, so a new value here also means a new class formula and new expected counts.
constexpr int kRows = 30;

// Builds the table from three signals a, b and c, so the values are the same on every run. Without
// the small 0.05 term, X column k would be k(a - b + 0.3c) + 7b, and six columns would have rank
// two. That term gives the later components something to fit, which the tests that calculate three
// or four components need.
DataSetSpec Process()
{
    DataSetSpec spec;
    spec.mstrName = "process";
    spec.mVariables = {"x1", "x2", "x3", "x4", "x5", "x6", "y1", "y2"};
    // Zero-based positions in mVariables: 6 is y1 and 7 is y2. The C interface counts the same
    // variables from 1, so y1 is variable 7 where MakeTopModel adds it.
    spec.mYColumns = {6, 7};
    for (int r = 1; r <= kRows; ++r) {
        spec.mObservations.push_back('o' + std::to_string(r));
        const double a = std::sin(0.37 * r), b = std::cos(0.23 * r * r), c = std::sin(1.7 * r + 0.4);
        std::vector<float> row;
        // The weights run in opposite directions: column 1 is a + 6b + 0.3c and column 6 is 6a + b
        // + 1.8c, each plus its small term. No two columns are copies of one another.
        for (int k = 1; k <= 6; ++k)
            row.push_back(static_cast<float>(k * a + (7 - k) * b + 0.3 * k * c + 0.05 * std::sin(2.9 * r * k)));
        // The two responses are appended after the six X values, so they land at positions 6 and 7
        // as mYColumns says. Both are mixtures of the signals behind X, which lets a PLS model
        // find significant components.
        row.push_back(static_cast<float>(2.0 * a - b + 0.1 * std::cos(5.1 * r)));
        row.push_back(static_cast<float>(a + 0.5 * c + 0.1 * std::sin(4.3 * r)));
        spec.mValues.push_back(row);
    }
    return spec;
}

// Creates one model of the type from the workset; its number.
int CreateModelFrom(KR_Workset hWorkset, KR_ModelType eType, KR_IntVector* pNumbers)
{
    // The checks here are EXPECT, not ASSERT, because a googletest ASSERT cannot be used in a
    // function that returns a value. After a failed creation the caller goes on with whatever
    // number was read, 0 if none was. The result vector stays in the caller's slot, and the caller
    // clears it.
    EXPECT_EQ(KR_CreateModel(hWorkset, 0, eType, pNumbers), KR_OK) << LastError();
    int n = 0, iModel = 0;
    EXPECT_EQ(KR_GetIntVectorSize(*pNumbers, &n), KR_OK);
    // One number is expected, so this helper suits requests that make a single model. Tests of
    // class groups call KR_CreateModel themselves and read the vector with Numbers.
    EXPECT_EQ(n, 1);
    EXPECT_EQ(KR_GetDataFromIntVector(*pNumbers, 1, &iModel), KR_OK);
    return iModel;
}

KR_Model ModelHandle(KR_Project hProject, int iModel)
{
    // Stays null if the call fills in nothing, so a failed lookup reaches the caller as a null
    // handle beside the recorded failure.
    KR_Model h = nullptr;
    EXPECT_EQ(KR_GetModel(hProject, iModel, &h), KR_OK) << LastError();
    return h;
}

// Each test works on its own project file in its own folder, with a default workset open on it.
// The tests share the slots mhProject, mhWorkset and mhNumbers with SetUp and TearDown, so a test
// that releases or reopens one of them must leave the slot in a state that TearDown can handle.
class ModelCreation : public ::testing::Test
{
protected:
    void SetUp() override
    {
        CaptureMessages();
        mstrPath = mFolder.Path("models.dkp");
        MakeProjectFile(mstrPath, [](KRXProject& project) { AddDataSet(project, 1, Process()); });
        ASSERT_NO_FATAL_FAILURE(OpenWithDefaultWorkset(mstrPath, mhProject, mhWorkset));
    }
    void TearDown() override
    {
        KR_ClearIntVector(&mhNumbers);
        // KR_ReleaseWorkset takes the handle by value, so after a test has released the workset
        // itself the member still holds the old address. Asking whether the handle is live avoids
        // a second release. The project is closed through its slot's address, so there a null
        // check is enough.
        if (KRHandleBase::IsHandleValid(mhWorkset)) {
            EXPECT_EQ(KR_ReleaseWorkset(mhWorkset), KR_OK);
        }
        if (mhProject) {
            EXPECT_EQ(KR_CloseProject(&mhProject), KR_OK);
        }
    }

    // Creates a model of the type from the workset; its number.
    int Create(KR_ModelType eType) { return CreateModelFrom(mhWorkset, eType, &mhNumbers); }

    KR_Model Model(int iModel) { return ModelHandle(mhProject, iModel); }

    // A fresh project and workset (the released workset's slot emptied, so
    // that a new handle at the same address is no stale one).
    void Restart()
    {
        // The order matters: the project must be closed before SetUp writes the file again at the
        // same path. Model numbers start at 1 again after this, which is why the looping tests can
        // expect fixed numbers in each of their cases.
        TearDown();
        mhWorkset = nullptr;
        SetUp();
    }

    // Borrows the model behind the handle, so the reference lasts no longer than the handle's
    // model does. The tests call this again after each fit instead of keeping the reference, and
    // so read what the handle holds at that moment.
    static ModelBase& Core(KR_Model h) { return *KRHandleBase::Find<KRModel>(h)->GetModel(); }
    const NCProject& Project() const { return KRHandleBase::Find<KRProject>(mhProject)->GetProject(); }
    // Project() gives the same object as const for reading. This one is for steps that go past the
    // C interface, such as deleting a model without closing its handle or holding a dataset open.
    NCProject& MutableProject() const { return KRHandleBase::Find<KRProject>(mhProject)->GetProject(); }
    // This is the workset behind the handle, not the copy stored with a model, which
    // Project().GetWSSpec returns. A change made here reaches the project with the next
    // KR_CreateModel or KR_UpdateModel.
    WorksetSpec& Spec() const { return KRHandleBase::Find<KRWorksetClass>(mhWorkset)->GetWorkset(); }

    TestFolder mFolder;
    std::string mstrPath;
    KR_Project mhProject = nullptr;
    KR_Workset mhWorkset = nullptr;
    KR_IntVector mhNumbers = nullptr;
};

// The values of a matrix, row by row.
std::vector<float> Values(const NCDataMatrix<float>& m)
{
    // Matrix indices start at 1 and include both sizes. The flat list runs row by row, so two
    // lists compare equal when their values match in order; the shape itself is not recorded.
    std::vector<float> v;
    for (int r = 1; r <= m.SizeRows(); ++r)
        for (int c = 1; c <= m.SizeColumns(); ++c)
            v.push_back(m[r][c]);
    return v;
}
} // namespace

TEST_F(ModelCreation, TypeZeroChoosesPCAWithoutYAndPLSWithY)
{
    // The default workset has both X and Y terms, so the type left open becomes PLS. The same
    // request after the Y terms are gone gives PCA of X.
    const int iPLS = Create(KR_ModelType_None);
    EXPECT_EQ(iPLS, 1);
    EXPECT_EQ(Project().GetModelInfo(iPLS)->meModelType, ModelTypeE::PLS);
    EXPECT_EQ(Spec().GetModelNumber(), iPLS); // the handle now stands for the model
    EXPECT_EQ(Project().GetActiveModel(), iPLS);
    // Block 1 is the Y side and block 0 the X side; -1 in place of a variable index removes the
    // whole block.
    ASSERT_EQ(KR_RemoveVariable(mhWorkset, 1, -1), KR_OK);
    // Kept so that the next creation into the same slot can be shown to have released the earlier
    // vector and not just overwritten the pointer.
    const KR_IntVector hFirst = mhNumbers;
    // The workset handle already stands for model 1, yet creating from it again adds model 2 and
    // leaves model 1 in place. Replacing a stored model is the work of KR_UpdateModel.
    const int iPCA = Create(KR_ModelType_None);
    EXPECT_FALSE(KRHandleBase::IsHandleValid(hFirst)); // the slot's earlier vector went
    EXPECT_EQ(iPCA, 2);
    EXPECT_EQ(Project().GetModelInfo(iPCA)->meModelType, ModelTypeE::PCA_X);
    EXPECT_EQ(Project().GetActiveModel(), iPCA);
    EXPECT_FALSE(Project().IsModelFitted(iPCA));
    // Null result slot: refused before anything is stored.
    EXPECT_EQ(KR_CreateModel(mhWorkset, 0, KR_PCA_X, nullptr), KR_E_INVALID_PARAMETER);
    // Two models were stored, so 3 is still free: the refused request used up no number.
    EXPECT_EQ(Project().GetNextFreeModelNumber(), 3);
    EXPECT_EQ(KR_CreateModel(nullptr, 0, KR_PCA_X, &mhNumbers), KR_E_INVALID_HANDLE);
}

namespace
{
// The numbers in a result vector.
std::vector<int> Numbers(KR_IntVector h)
{
    int n = 0;
    EXPECT_EQ(KR_GetIntVectorSize(h, &n), KR_OK);
    std::vector<int> v(static_cast<std::size_t>(std::max(n, 0)));
    // An empty std::vector may return a null data pointer, so the copy is made only when there is
    // something to copy. The size is also clamped to 0 above, because a negative count cast to
    // size_t would ask for a huge vector.
    if (n > 0) {
        EXPECT_EQ(KR_GetIntVector(h, v.data()), KR_OK);
    }
    return v;
}

// Rows 1-10 in class 1, 11-20 in class 2, 21-30 in class 3.
void GiveThreeClasses(WorksetSpec& spec)
{
    // Integer division makes the blocks: row 10 gives 9 / 10 + 1 = 1, row 11 gives 10 / 10 + 1 = 2
    // and row 30 gives 29 / 10 + 1 = 3. The classes go straight into the workset's specification,
    // without a call of the C interface.
    NCIntVector classes(kRows, 1);
    for (int r = 1; r <= kRows; ++r)
        classes(r) = (r - 1) / 10 + 1;
    spec.SetClasses(&classes);
}
} // namespace

TEST_F(ModelCreation, ClassWorksetsBecomeAGroupOfOneModelPerClass)
{
    // One request and the type its class models must have. With the type left open the choice
    // follows the Y terms: PLS class models when there are some, PCA class models when there are
    // none.
    struct Case
    {
        int iMother;
        KR_ModelType eType;
        bool bWithY;
        std::uint16_t uExpected;
    };
    for (const Case c :
         {Case{1, KR_PCA_Class, true, ModelTypeE::PCA_Class}, Case{1, KR_ModelType_None, true, ModelTypeE::PLS_Class},
          Case{1, KR_ModelType_None, false, ModelTypeE::PCA_Class}}) {
        SCOPED_TRACE(c.eType);
        Restart();
        if (!c.bWithY) {
            // Removes the Y terms one at a time from the last to the first, so that a removal does
            // not shift the index of a term still to be removed.
            for (int i = Spec().SizeY(-1); i >= 1; --i)
                ASSERT_EQ(KR_RemoveVariable(mhWorkset, 1, i), KR_OK) << LastError();
        }
        GiveThreeClasses(Spec());
        // The second argument asks for a mother workset with number 1. The class models then take
        // the ordinary numbers 1 to 3, while the mother is kept apart under -1.
        ASSERT_EQ(KR_CreateModel(mhWorkset, c.iMother, c.eType, &mhNumbers), KR_OK) << LastError();
        const std::vector<int> numbers = Numbers(mhNumbers);
        ASSERT_EQ(numbers, (std::vector<int>{1, 2, 3}));
        // The mother is stored under the negative mother number.
        EXPECT_EQ(Spec().GetModelNumber(), -1);
        const auto pMother = Project().GetWSSpec(-1);
        ASSERT_TRUE(pMother);
        EXPECT_TRUE(pMother->IsMotherWorkset());
        for (const int m : numbers) {
            const auto pInfo = Project().GetModelInfo(m);
            ASSERT_TRUE(pInfo);
            EXPECT_EQ(pInfo->meModelType, c.uExpected);
            EXPECT_EQ(pInfo->miClassNumber, m); // classes 1, 2, 3 in turn
            // The class models point back to the mother through the workset's unique ID, not
            // through a model number. This link is what makes them one group.
            EXPECT_EQ(pInfo->muWorksetID, pMother->GetUniqueID());
            EXPECT_EQ(Project().GetWSSpec(m)->SizeObservations(), 10);
            EXPECT_FALSE(Project().IsModelFitted(m));
        }
        // The first model of the group becomes the active one, not the last one made.
        EXPECT_EQ(Project().GetActiveModel(), 1);
    }

    // Discriminant analysis of the classes is one model over every row.
    Restart();
    // The same classes on a fresh workset, but with a type that models them together: no group is
    // made, and the single model keeps all 30 rows.
    GiveThreeClasses(Spec());
    ASSERT_EQ(KR_CreateModel(mhWorkset, 0, KR_PLS_DA, &mhNumbers), KR_OK) << LastError();
    ASSERT_EQ(Numbers(mhNumbers), std::vector<int>{1});
    EXPECT_EQ(Project().GetModelInfo(1)->miNumObservations, kRows);
}

// A class that only a term names (no observation carries it) makes no
// group on an ordinary workset: the class type stores one model, that of
// the class, over every workset row, and no second model of the same class
// is built beside it.
TEST_F(ModelCreation, AClassThatOnlyATermNamesMakesOneModel)
{
    for (const KR_ModelType eType : {KR_PCA_Class, KR_PLS_Class}) {
        SCOPED_TRACE(eType);
        Restart();
        ASSERT_EQ(KR_SetVariableClass(mhWorkset, 0, 1, 1), KR_OK) << LastError();
        // Checks the setup: class 1 counts as used in the workset although just a term carries it.
        // Without this the test would pass on a workset that has no classes at all.
        ASSERT_EQ(Spec().GetUsedClassNums(), std::set<int>{1});
        ASSERT_EQ(KR_CreateModel(mhWorkset, 0, eType, &mhNumbers), KR_OK) << LastError();
        EXPECT_EQ(Numbers(mhNumbers), std::vector<int>{1});
        int nModels = 0;
        ASSERT_EQ(KR_GetNumberOfModels(mhProject, &nModels), KR_OK);
        EXPECT_EQ(nModels, 1);
        // A negative index means the project does not list the model. Together with the count and
        // the next free number it shows that no second model was built and then left out of the
        // result vector.
        EXPECT_LT(Project().GetModelIndex(2), 0);
        EXPECT_EQ(Project().GetNextFreeModelNumber(), 2);
        const auto pInfo = Project().GetModelInfo(1);
        ASSERT_TRUE(pInfo);
        EXPECT_EQ(pInfo->miClassNumber, 1);
        // The model is labelled with class 1 but keeps all 30 rows, because no observation belongs
        // to a class that could narrow the list.
        EXPECT_EQ(pInfo->miNumObservations, kRows);
        EXPECT_EQ(Project().GetActiveModel(), 1);
    }
}

// A type that is neither a class type nor discriminant analysis, on a
// workset whose observations have classes (set as a host does), still
// makes one model per class: the stored model takes the first class's
// rows, and the group builder adds a model of that type for every class.
// Only the stored model is handed out (the others are no class models) and
// it stays the active one.
TEST_F(ModelCreation, AnotherTypeOnAClassWorksetMakesAModelOfItsTypePerClass)
{
    for (const auto& [eType, uExpected] : {std::pair{KR_PLS, ModelTypeE::PLS}, std::pair{KR_OPLS, ModelTypeE::OPLS},
                                           std::pair{KR_PCA_X, ModelTypeE::PCA_X}}) {
        SCOPED_TRACE(eType);
        Restart();
        // The classes are set here through the C interface, one observation at a time and with
        // indices from 1, giving the same three blocks of ten as GiveThreeClasses.
        for (int i = 1; i <= kRows; ++i)
            ASSERT_EQ(KR_SetObservationClass(mhWorkset, i, (i - 1) / 10 + 1), KR_OK) << LastError();
        ASSERT_EQ(KR_CreateModel(mhWorkset, 0, eType, &mhNumbers), KR_OK) << LastError();
        ASSERT_EQ(Numbers(mhNumbers), std::vector<int>{1});
        EXPECT_EQ(Project().GetActiveModel(), 1);
        // The mother number passed was 0, so the group exists without a mother workset and nothing
        // is stored under -1.
        EXPECT_FALSE(Project().GetWSSpec(-1));
        int nModels = 0;
        ASSERT_EQ(KR_GetNumberOfModels(mhProject, &nModels), KR_OK);
        // Four models: the stored one plus one for each of the three classes. The result vector
        // names just the first, so the count has to be asked of the project.
        ASSERT_EQ(nModels, 4);
        const auto pFirst = Project().GetModelInfo(1);
        ASSERT_TRUE(pFirst);
        EXPECT_EQ(pFirst->meModelType, uExpected);
        EXPECT_EQ(pFirst->miNumObservations, 10);
        // Models 2 to 4 serve classes 1 to 3, each of its ten rows, in the
        // first model's group.
        for (int m = 2; m <= 4; ++m) {
            SCOPED_TRACE(m);
            const auto pInfo = Project().GetModelInfo(m);
            ASSERT_TRUE(pInfo);
            EXPECT_EQ(pInfo->meModelType, uExpected);
            // The group's models begin one number after the stored model, so model 2 serves class
            // 1 and model 4 serves class 3.
            EXPECT_EQ(pInfo->miClassNumber, m - 1);
            EXPECT_EQ(pInfo->muWorksetID, pFirst->muWorksetID);
            EXPECT_EQ(pInfo->miNumObservations, 10);
            EXPECT_EQ(Project().GetWSSpec(m)->SizeObservations(), 10);
            EXPECT_FALSE(Project().IsModelFitted(m));
        }
        // Fitting shows that the stored model can be used on its ten rows, and that its descriptor
        // still reports ten afterwards and not the workset's 30.
        ASSERT_EQ(KR_AutofitModel(Model(1)), KR_OK) << LastError();
        KR_ModelInfo info{};
        ASSERT_EQ(KR_GetModelInfo(mhProject, 1, &info), KR_OK);
        EXPECT_EQ(info.iNumObservations, 10);
    }
}

// A request that would store another kind of model than asked, or hand out
// a number the project lists no model under, is refused with 68 and its
// reason before the workset changes: nothing stored, no number given, the
// workset neither numbered nor made a mother.
TEST_F(ModelCreation, CreationThatGivesNoModelOfTheTypeAskedIsRefused)
{
    // One refused request: how the workset is prepared, what is asked for and the exact reason
    // expected. bTermClass comes last with a default, so the cases that do not need it can leave
    // it out.
    struct Case
    {
        const char* szWhat;
        int iMother;
        KR_ModelType eType;
        bool bWithY;
        bool bClasses;
        const char* szReason;
        bool bTermClass = false; // the first X term serves class 1 alone
    };
    // The last error reads as the reason, then ":In " and the name of the C function. The whole
    // text is compared, so a change of wording in the interface shows up here.
    const char* szNoY = "The model type needs Y terms, and the workset has none.:In KR_CreateModel";
    const char* szNoClasses = "A mother workset makes one class model per class, and the workset's observations "
                              "have no classes.:In KR_CreateModel";
    const std::vector<Case> cases{
        {"PLS without Y", 0, KR_PLS, false, false, szNoY},
        {"OPLS without Y", 0, KR_OPLS, false, false, szNoY},
        {"O2PLS without Y", 0, KR_O2PLS, false, false, szNoY},
        {"PLS class models without Y", 0, KR_PLS_Class, false, true, szNoY},
        {"PCA of Y without Y", 0, KR_PCA_Y, false, false, szNoY},
        {"PCA of X and Y without Y", 0, KR_PCA_XY, false, false, szNoY},
        {"a mother whose terms alone have classes", 1, KR_PCA_Class, true, false, szNoClasses, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.szWhat);
        Restart();
        if (!c.bWithY) {
            ASSERT_EQ(KR_RemoveVariable(mhWorkset, 1, -1), KR_OK);
        }
        if (c.bClasses)
            GiveThreeClasses(Spec());
        if (c.bTermClass) {
            ASSERT_EQ(KR_SetVariableClass(mhWorkset, 0, 1, 1), KR_OK) << LastError();
        }
        // Read after the workset has been prepared and just before the request, so the later
        // comparison covers the refused call alone.
        const int iNumberBefore = Spec().GetModelNumber();
        EXPECT_EQ(KR_CreateModel(mhWorkset, c.iMother, c.eType, &mhNumbers), KR_E_MODEL_TYPE_NOT_SETTABLE);
        EXPECT_EQ(LastError(), c.szReason);
        // Restart cleared the slot, so a null slot here shows that the refusal handed out no
        // result vector, not even an empty one.
        EXPECT_EQ(mhNumbers, nullptr);
        EXPECT_EQ(Spec().GetModelNumber(), iNumberBefore);
        EXPECT_FALSE(Spec().IsMotherWorkset());
        EXPECT_FALSE(Project().GetWSSpec(-1));
        // The project is fresh in each case, so 1 must still be free. A model that was stored and
        // then withdrawn without giving its number back would show as 2.
        EXPECT_EQ(Project().GetNextFreeModelNumber(), 1);
        KR_Model hModel = nullptr;
        EXPECT_EQ(KR_GetModel(mhProject, 1, &hModel), KR_E_MODEL_NOT_FOUND);
    }
    // The same worksets make the models asked for once they can.
    Restart();
    // The counterpart of the refusals: with its Y terms in place the same kind of request
    // succeeds, so the refusals above come from the missing terms or classes and not from the type
    // itself.
    ASSERT_EQ(KR_CreateModel(mhWorkset, 0, KR_PLS, &mhNumbers), KR_OK) << LastError();
    EXPECT_EQ(Project().GetModelInfo(1)->meModelType, ModelTypeE::PLS);
    Restart();
    GiveThreeClasses(Spec());
    ASSERT_EQ(KR_CreateModel(mhWorkset, 1, KR_PLS_Class, &mhNumbers), KR_OK) << LastError();
    // Each number handed out must open a model, which is the other half of the rule: a number
    // without a listed model is not given to the caller.
    for (const int m : Numbers(mhNumbers)) {
        KR_Model hModel = nullptr;
        EXPECT_EQ(KR_GetModel(mhProject, m, &hModel), KR_OK) << m;
    }
}

// A mother workset that makes no class models (its workset has no classes,
// or discriminant analysis models the classes together) is stored alone
// under the negative of its number, and that number is the only result.
TEST_F(ModelCreation, AMotherWithoutClassModelsIsStoredAloneAndReportsItsNumber)
{
    struct Case
    {
        const char* szWhat;
        KR_ModelType eType;
        bool bClasses;
        unsigned uStoredType;
    };
    // In these cases uStoredType is the type recorded for the mother itself. The open type becomes
    // PLS because the default workset has Y terms.
    const std::vector<Case> cases{
        {"the chosen type without classes", KR_ModelType_None, false, ModelTypeE::PLS},
        {"PCA of X without classes", KR_PCA_X, false, ModelTypeE::PCA_X},
        {"discriminant analysis of three classes", KR_PLS_DA, true, ModelTypeE::PLS_DA},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.szWhat);
        Restart();
        if (c.bClasses)
            GiveThreeClasses(Spec());
        ASSERT_EQ(KR_CreateModel(mhWorkset, 1, c.eType, &mhNumbers), KR_OK) << LastError();
        // The caller receives the positive number 1 although the mother is stored under -1. To
        // look it up in the project the sign has to be turned, as the checks below do.
        EXPECT_EQ(Numbers(mhNumbers), std::vector<int>{1});
        EXPECT_TRUE(Spec().IsMotherWorkset());
        EXPECT_EQ(Spec().GetModelNumber(), -1);
        const auto pMother = Project().GetWSSpec(-1);
        ASSERT_TRUE(pMother);
        EXPECT_TRUE(pMother->IsMotherWorkset());
        ASSERT_TRUE(Project().GetModelInfo(-1));
        EXPECT_EQ(Project().GetModelInfo(-1)->meModelType, c.uStoredType);
        EXPECT_LT(Project().GetModelIndex(1), 0);
        // A mother under a negative number takes no ordinary number, so the next model can still
        // become model 1.
        EXPECT_EQ(Project().GetNextFreeModelNumber(), 1);
    }

    // Model 1 of the project is another, ordinary model: it keeps its
    // place, and the active model stays the one that was.
    Restart();
    // Two ordinary models come first, so that number 1 is taken and the active model is 2 when the
    // mother with number 1 is made.
    EXPECT_EQ(Create(KR_PLS), 1);
    EXPECT_EQ(Create(KR_PLS), 2);
    ASSERT_EQ(Project().GetActiveModel(), 2);
    ASSERT_EQ(KR_CreateModel(mhWorkset, 1, KR_ModelType_None, &mhNumbers), KR_OK) << LastError();
    // The result is again 1, but it names the mother stored under -1 and not the ordinary model 1,
    // whose type and place the next checks find unchanged.
    EXPECT_EQ(Numbers(mhNumbers), std::vector<int>{1});
    EXPECT_TRUE(Project().GetWSSpec(-1));
    EXPECT_EQ(Project().GetModelInfo(1)->meModelType, ModelTypeE::PLS);
    EXPECT_EQ(Project().GetActiveModel(), 2);
}

TEST_F(ModelCreation, ClassModelsAreFittedOrCreatedWithTheGroupsType)
{
    GiveThreeClasses(Spec());
    ASSERT_EQ(KR_CreateModel(mhWorkset, 1, KR_PCA_Class, &mhNumbers), KR_OK) << LastError();
    ASSERT_EQ(Numbers(mhNumbers), (std::vector<int>{1, 2, 3}));
    // Class 3 loses its model; fitting the group makes a new one.
    KR_Model hThird = Model(3);
    // Deleting the last model frees number 3. The refused calls below must leave it free, and the
    // successful fit then uses it for the new model of class 3.
    ASSERT_EQ(KR_DeleteModel(hThird), KR_OK) << LastError();
    const KR_Model hFirst = Model(1);

    KR_IntVector hClasses = nullptr;
    KR_ComponentVector hComponents = nullptr;
    // The component vector has a proper size here, so the empty class list is the one thing the
    // call can object to.
    ASSERT_EQ(KR_InitIntVector(&hClasses, 0), KR_OK);
    ASSERT_EQ(KR_InitComponentVector(&hComponents, 3), KR_OK);
    EXPECT_EQ(KR_AutofitClassModels(hFirst, hClasses, hComponents), KR_E_NO_CLASSES);
    // Fewer component entries than classes: refused before any fit.
    ASSERT_EQ(KR_InitIntVector(&hClasses, 3), KR_OK);
    for (int k = 1; k <= 3; ++k)
        ASSERT_EQ(KR_SetDataInIntVector(hClasses, k, k), KR_OK);
    // Three classes with two component entries: there would be no count for class 3. The checks
    // that follow show that class 1 was not fitted and no model 3 was made before the sizes were
    // compared.
    ASSERT_EQ(KR_InitComponentVector(&hComponents, 2), KR_OK);
    EXPECT_EQ(KR_AutofitClassModels(hFirst, hClasses, hComponents), KR_E_INVALID_ARRAY_SIZE);
    EXPECT_FALSE(Project().IsModelFitted(1));
    EXPECT_EQ(Project().GetNextFreeModelNumber(), 3);

    // Class 1: two components; class 2 asks for more than ten rows of six
    // variables give and keeps what it reached; class 3: a new model.
    ASSERT_EQ(KR_InitComponentVector(&hComponents, 3), KR_OK);
    // The last three arguments are the predictive, the X-side orthogonal and the Y-side orthogonal
    // components, as the OPLS test below reads them back. A PCA class model uses the first one,
    // and the other two stay 0.
    ASSERT_EQ(KR_SetDataInComponentVector(hComponents, 1, 2, 0, 0), KR_OK);
    ASSERT_EQ(KR_SetDataInComponentVector(hComponents, 2, 50, 0, 0), KR_OK);
    ASSERT_EQ(KR_SetDataInComponentVector(hComponents, 3, 1, 0, 0), KR_OK);
    ASSERT_EQ(KR_AutofitClassModels(hFirst, hClasses, hComponents), KR_OK) << LastError();
    EXPECT_EQ(Project().GetActiveModel(), 1);
    EXPECT_EQ(Project().GetModelInfo(1)->SizePredictiveComponents(), 2);
    // How far class 2 gets depends on the data, so the number is read back and bounded between one
    // component and the six variables. It is used again below as the count that asks for no
    // change.
    const int iReached = Project().GetModelInfo(2)->SizePredictiveComponents();
    EXPECT_GE(iReached, 1);
    EXPECT_LE(iReached, 6);
    EXPECT_TRUE(Project().IsModelFitted(2));
    const auto pNew = Project().GetModelInfo(3);
    ASSERT_TRUE(pNew);
    EXPECT_EQ(pNew->meModelType, ModelTypeE::PCA_Class); // the group's type, not a PLS model
    EXPECT_EQ(pNew->miClassNumber, 3);
    EXPECT_EQ(pNew->SizePredictiveComponents(), 1);
    EXPECT_EQ(pNew->miNumObservations, 10);

    // Counts equal to a fitted model's leave it alone; fewer cut it back.
    ASSERT_EQ(KR_SetDataInComponentVector(hComponents, 1, 1, 0, 0), KR_OK);
    // The entry for class 3 is still 1 from before, which is what its model has. Of the three
    // classes just the first asks for a change, from two components to one.
    ASSERT_EQ(KR_SetDataInComponentVector(hComponents, 2, iReached, 0, 0), KR_OK);
    // Holds the descriptor itself, so the comparison after the fit is one of identity. A model
    // written again would come back with another descriptor even if its numbers were equal.
    const auto pSecond = Project().GetModelInfo(2);
    ASSERT_EQ(KR_AutofitClassModels(hFirst, hClasses, hComponents), KR_OK) << LastError();
    EXPECT_EQ(Project().GetModelInfo(1)->SizePredictiveComponents(), 1);
    EXPECT_EQ(Project().GetModelInfo(2), pSecond); // not written again
    EXPECT_EQ(Project().GetNextFreeModelNumber(), 4);
    KR_ClearIntVector(&hClasses);
    KR_ClearComponentVector(&hComponents);
}

// Walks through the order of the checks in the fitting functions. Several calls break two rules at
// once, and the expected code tells which rule is looked at first, so moving a check inside a
// function can fail here even if both checks remain.
TEST_F(ModelCreation, FittingFunctionsFollowTheModelFamily)
{
    const int iPLS = Create(KR_PLS);
    const int iOPLS = Create(KR_OPLS);
    const KR_Model hPLS = Model(iPLS);
    const KR_Model hOPLS = Model(iOPLS);

    // PLS: one component at a time, and back.
    EXPECT_EQ(KR_RemoveComponent(hPLS), KR_E_NO_COMPONENTS);
    EXPECT_EQ(LastError(), "There are no components to remove:In KR_RemoveComponent()");
    ASSERT_EQ(KR_CalculateNextComponent(hPLS), KR_OK) << LastError();
    ASSERT_EQ(KR_CalculateNextComponent(hPLS), KR_OK) << LastError();
    EXPECT_EQ(Core(hPLS).GetComponents(), 2);
    EXPECT_EQ(Project().GetActiveModel(), iPLS);
    ASSERT_EQ(KR_RemoveComponent(hPLS), KR_OK);
    EXPECT_EQ(Core(hPLS).GetComponents(), 1);
    ASSERT_EQ(KR_RemoveComponent(hPLS), KR_OK);
    EXPECT_EQ(Core(hPLS).GetComponents(), 0);
    EXPECT_EQ(KR_RemoveComponent(hPLS), KR_E_NO_COMPONENTS);

    // OPLS: no onion steps; an unfitted one has nothing to remove first.
    EXPECT_EQ(KR_RemoveComponent(hOPLS), KR_E_NO_COMPONENTS);
    // The same unfitted OPLS model gets two different refusals: removing a component reports that
    // there are none, while calculating the next one already reports the model family. Once the
    // model is fitted, further below, removal reports the family too.
    EXPECT_EQ(KR_CalculateNextComponent(hOPLS), KR_E_NOT_VALID_FOR_OPLS);
    EXPECT_EQ(LastError(), "Calculate next component is not valid for OPLS models:In KR_CalculateNextComponent()");
    // A PLS model is refused for its family even though the component vector is null as well, so
    // the family is checked before the vector. The next call has the right family and is refused
    // for the null vector, with the code also used for a null model handle.
    EXPECT_EQ(KR_CalculateOPLSComponents(hPLS, nullptr), KR_E_ONLY_VALID_FOR_OPLS);
    EXPECT_EQ(KR_CalculateOPLSComponents(hOPLS, nullptr), KR_E_INVALID_MODEL_HANDLE);
    KR_ComponentVector hComponents = nullptr;
    ASSERT_EQ(KR_InitComponentVector(&hComponents, 0), KR_OK);
    EXPECT_EQ(KR_CalculateOPLSComponents(hOPLS, hComponents), KR_E_INVALID_ARRAY_SIZE);
    // Two entries on purpose: the fit uses the first, one predictive and one X-side component, and
    // the 9, 9, 9 of the second must leave no trace in the counts read below.
    ASSERT_EQ(KR_InitComponentVector(&hComponents, 2), KR_OK);
    ASSERT_EQ(KR_SetDataInComponentVector(hComponents, 1, 1, 1, 0), KR_OK);
    ASSERT_EQ(KR_SetDataInComponentVector(hComponents, 2, 9, 9, 9), KR_OK);
    ASSERT_EQ(KR_CalculateOPLSComponents(hOPLS, hComponents), KR_OK) << LastError();
    const auto pInfo = Project().GetModelInfo(iOPLS);
    EXPECT_EQ(pInfo->SizePredictiveComponents(), 1);
    EXPECT_EQ(pInfo->SizeXSideOrthogonalComponents(), 1);
    EXPECT_EQ(pInfo->SizeYSideOrthogonalComponents(), 0);
    EXPECT_EQ(Project().GetActiveModel(), iOPLS);
    EXPECT_EQ(KR_RemoveComponent(hOPLS), KR_E_NOT_VALID_FOR_OPLS);
    EXPECT_EQ(LastError(), "Remove component is not valid for OPLS models:In KR_RemoveComponent()");

    // Class-model fitting: a PLS model is no class model.
    KR_IntVector hClasses = nullptr;
    ASSERT_EQ(KR_InitIntVector(&hClasses, 1), KR_OK);
    // Null vectors are refused before the model is asked whether it is a class model. When both
    // vectors are given, the third call reaches that question and gets its own code and text.
    EXPECT_EQ(KR_AutofitClassModels(hPLS, hClasses, nullptr), KR_E_INVALID_MODEL_HANDLE);
    EXPECT_EQ(KR_AutofitClassModels(hPLS, nullptr, hComponents), KR_E_INVALID_MODEL_HANDLE);
    EXPECT_EQ(KR_AutofitClassModels(hPLS, hClasses, hComponents), KR_E_NOT_CLASS_MODEL);
    EXPECT_EQ(LastError(), "The model is not a class model.:In KR_AutofitClassModels()");
    // The three functions have the same signature, so one loop can check their answer to a null
    // handle.
    for (const auto fit : {&KR_AutofitModel, &KR_CalculateNextComponent, &KR_RemoveComponent})
        EXPECT_EQ(fit(nullptr), KR_E_INVALID_MODEL_HANDLE);
    KR_ClearIntVector(&hClasses);
    KR_ClearComponentVector(&hComponents);
}

TEST_F(ModelCreation, AutofitRefreshesTheHandleAndSurvivesSaveAndReopen)
{
    const int iPCA = Create(KR_PCA_X); // the Y terms stay out of a PCA of X
    const int iPLS = Create(KR_PLS);
    const int iOPLS = Create(KR_OPLS);
    std::vector<int> components;
    std::vector<std::vector<float>> scores;
    // All three models exist before the first fit, with the last one created being active. That
    // the active model equals iModel after each fit shows that fitting, and not just creation,
    // moves it.
    for (const int iModel : {iPCA, iPLS, iOPLS}) {
        const KR_Model h = Model(iModel);
        ASSERT_EQ(KR_AutofitModel(h), KR_OK) << LastError();
        EXPECT_EQ(Project().GetActiveModel(), iModel);
        EXPECT_TRUE(Project().IsModelFitted(iModel));
        components.push_back(Core(h).GetComponents());
        EXPECT_GT(components.back(), 0) << iModel;
        // The handle's copies are the project's current ones.
        EXPECT_EQ(KRHandleBase::Find<KRModel>(h)->GetWSSpec(), Project().GetWSSpec(iModel));
        // Values copies the scores out of the model, so they outlast the closing of the project
        // and can be compared with what the reopened file gives.
        scores.push_back(Values(Core(h).GetT()));
    }
    // The workset is released while its project is still open, the same order that TearDown keeps.
    // TearDown later finds the handle dead and skips it.
    ASSERT_EQ(KR_ReleaseWorkset(mhWorkset), KR_OK);
    ASSERT_EQ(KR_Save(mhProject), KR_OK) << LastError();
    ASSERT_EQ(KR_CloseProject(&mhProject), KR_OK);
    ASSERT_EQ(KR_OpenProject(mstrPath.c_str(), nullptr, &mhProject), KR_OK) << LastError();
    int n = 0;
    ASSERT_EQ(KR_GetNumberOfModels(mhProject, &n), KR_OK);
    EXPECT_EQ(n, 3);
    int k = 0;
    for (const int iModel : {iPCA, iPLS, iOPLS}) {
        const KR_Model h = Model(iModel);
        EXPECT_EQ(Core(h).GetComponents(), components[static_cast<std::size_t>(k)]);
        // Exact equality with no tolerance: saving and loading must keep the scores as the same
        // single-precision values and not recalculate or round them.
        EXPECT_EQ(Values(Core(h).GetT()), scores[static_cast<std::size_t>(k)]) << iModel;
        ++k;
    }
}

TEST_F(ModelCreation, UpdateReplacesTheStoredWorksetUntilTheModelIsDeleted)
{
    const int iModel = Create(KR_PLS);
    const KR_Model h = Model(iModel);
    ASSERT_EQ(KR_RemoveVariable(mhWorkset, 0, 1), KR_OK);
    ASSERT_EQ(KR_SetWorksetDescription(mhWorkset, "five X"), KR_OK);
    ASSERT_EQ(KR_UpdateModel(mhWorkset), KR_OK) << LastError();
    // The stored copy has followed the workset: five X terms instead of six. Before KR_UpdateModel
    // the change lived in the handle's workset alone.
    EXPECT_EQ(Project().GetWSSpec(iModel)->SizeX(-1), 5);
    EXPECT_EQ(Project().GetModelInfo(iModel)->mstrDescription, "five X");
    // The model handle of the number follows the stored model.
    EXPECT_TRUE(KRHandleBase::IsHandleValid(h));
    EXPECT_EQ(KRHandleBase::Find<KRModel>(Model(iModel))->GetWSSpec()->SizeX(-1), 5);

    bool bAsked = false;
    // Deletes through the project and not through KR_DeleteModel, so the workset handle stays live
    // and still carries the number of a model that is gone. That is the state the next update must
    // refuse.
    ASSERT_TRUE(KRHandleBase::Find<KRProject>(mhProject)->GetProject().DeleteModel(iModel, bAsked, false));
    EXPECT_EQ(KR_UpdateModel(mhWorkset), KR_E_UNKNOWN_EXCEPTION);
    EXPECT_EQ(LastError(), "The model number is no longer valid:In KR_UpdateModel");
    // The refused update must not bring the model back under its old number.
    EXPECT_EQ(Project().GetModelIndex(iModel), -1);
    EXPECT_EQ(KR_UpdateModel(nullptr), KR_E_INVALID_HANDLE);
}

TEST_F(ModelCreation, WorksetCopyOfAModelIsIndependentAndUndescribed)
{
    // Given before the model is created, so the model has a description and the empty text read
    // from the copy below is a real difference.
    ASSERT_EQ(KR_SetWorksetDescription(mhWorkset, "original"), KR_OK);
    const int iModel = Create(KR_PLS);
    KR_Workset hCopy = nullptr;
    ASSERT_EQ(KR_GetWorksetCopy(Model(iModel), &hCopy), KR_OK) << LastError();
    char sz[16];
    ASSERT_EQ(KR_GetWorksetDescription(hCopy, sz, sizeof sz), KR_OK);
    EXPECT_STREQ(sz, "");
    WorksetSpec& copy = KRHandleBase::Find<KRWorksetClass>(hCopy)->GetWorkset();
    // The copy keeps the model's number, so it still stands for that model even though its terms
    // can be changed apart from the stored ones.
    EXPECT_EQ(copy.GetModelNumber(), iModel);
    EXPECT_EQ(copy.SizeX(-1), 6);
    // Empties the Y block of the copy. The stored workset keeps its two Y terms, which shows that
    // the two do not share their term lists.
    ASSERT_EQ(KR_RemoveVariable(hCopy, 1, -1), KR_OK);
    EXPECT_EQ(Project().GetWSSpec(iModel)->SizeY(-1), 2);
    // A second copy into the slot releases the first.
    const KR_Workset hFirst = hCopy;
    ASSERT_EQ(KR_GetWorksetCopy(Model(iModel), &hCopy), KR_OK);
    EXPECT_FALSE(KRHandleBase::IsHandleValid(hFirst));
    EXPECT_EQ(KR_ReleaseWorkset(hCopy), KR_OK);
}

// Autofit gives the same bits with one thread and with every thread.
TEST_F(ModelCreation, AutofitThreadCountGivesIdenticalModels)
{
    // hardware_concurrency may return 0 when the count is unknown, and 1 on a single core. The
    // lower bound of 2 makes sure that the second run really asks for several threads.
    const int nThreads = static_cast<int>(std::max(2u, std::thread::hardware_concurrency()));
    std::vector<std::vector<float>> results[2];
    for (const int iRun : {0, 1}) {
        ASSERT_EQ(KR_UseMultiThreading(iRun == 0 ? 0 : 1, iRun == 0 ? 1 : nThreads), KR_OK);
        // The same three types are created anew in both runs, so the second run fits unfitted
        // models of its own, and results[0][k] and results[1][k] belong to the same type.
        for (const KR_ModelType eType : {KR_PCA_X, KR_PLS, KR_OPLS}) {
            const KR_Model h = Model(Create(eType));
            ASSERT_EQ(KR_AutofitModel(h), KR_OK) << LastError();
            results[iRun].push_back(Values(Core(h).GetT()));
        }
    }
    // The setting belongs to no project or handle, so it would outlive this test. It is put back
    // to a single thread before the results are compared.
    KR_UseMultiThreading(0, 1);
    for (std::size_t k = 0; k < results[0].size(); ++k)
        EXPECT_EQ(results[0][k], results[1][k]) << k;
}

TEST_F(ModelCreation, ObservationsThatPlainLagsCannotServeLeaveTheWorkset)
{
    // An observation can serve a lag of s steps only if the container has the one s places before
    // it. With lag 3 and a list from 2, observations 2 and 3 leave and 4 is the first kept. With a
    // list from 4 nothing leaves, since 4 - 3 = 1 exists. The lag 0.95 counts as one step.
    struct Case
    {
        float fLag;
        int iFirstKept; // first container observation of the list
        int nExcluded;  // by the creation
        int iSteps;     // the lag the message names
    };
    for (const Case c : {Case{2.0f, 1, 2, 2}, Case{0.95f, 1, 1, 1}, Case{3.0f, 4, 0, 3}, Case{3.0f, 2, 2, 3}}) {
        // Starts each case from the default terms and observations again. Otherwise the lagged
        // term and the shortened list of the case before would still be in the workset and change
        // the largest lag.
        ASSERT_EQ(KR_CreateDefaultWorkset(mhWorkset), KR_OK);
        KR_IntVector hVariables = nullptr;
        KR_FloatVector hLags = nullptr;
        ASSERT_EQ(KR_InitIntVector(&hVariables, 1), KR_OK);
        ASSERT_EQ(KR_SetDataInIntVector(hVariables, 1, 2), KR_OK);
        ASSERT_EQ(KR_InitFloatVector(&hLags, 1), KR_OK);
        ASSERT_EQ(KR_SetDataInFloatVector(hLags, 1, c.fLag), KR_OK);
        int iIndex = 0;
        // Adds the lagged x2 as a further X term beside the plain one; the 0 selects the X block.
        ASSERT_EQ(KR_AddVariable(mhWorkset, 1, hVariables, &hLags, nullptr, nullptr, 0, &iIndex), KR_OK);
        ASSERT_GE(iIndex, 1);
        KR_ClearIntVector(&hVariables);
        KR_ClearFloatVector(&hLags);
        // For a first kept observation of 4 the size is 30 - 4 + 1 = 27, with list(1) = 4 and
        // list(27) = 30, so the list runs to the last row without a gap.
        NCIntVector list(kRows - c.iFirstKept + 1);
        for (int i = 1; i <= list.Size(); ++i)
            list(i) = c.iFirstKept + i - 1;
        Spec().SetObservations(&list);

        // Drops the messages collected so far, so a text found below comes from this creation and
        // not from an earlier case.
        Lines().clear();
        Create(KR_PLS);
        // The message names the largest lag, not the number of observations that left. In the last
        // case it says 3 although two are excluded, which is why iSteps and nExcluded are kept
        // apart.
        const std::string strText =
            "The first " + std::to_string(c.iSteps) + " (max. lag) observation has been excluded from the workset.";
        bool bTold = false;
        for (const auto& line : Lines())
            bTold = bTold || line.first.find(strText) != std::string::npos;
        EXPECT_EQ(bTold, c.nExcluded > 0) << c.fLag;
        // Read from the workset behind the handle: creation shortens its own list too, not just
        // the copy stored with the model, whose size is compared at the end.
        const NCIntVector& kept = Spec().GetObservations();
        ASSERT_EQ(kept.Size(), list.Size() - c.nExcluded) << c.fLag;
        EXPECT_EQ(kept[1], c.iFirstKept + c.nExcluded);
        EXPECT_EQ(kept[kept.Size()], kRows);
        EXPECT_EQ(Project().GetWSSpec(Spec().GetModelNumber())->SizeObservations(), kept.Size());
    }
}

// The variables a model with lagged terms asks for: the lagged variable
// carries its steps, the others none, and no variable has dynamic lags.
TEST_F(ModelCreation, PredictionVariablesCarryTheLagsOfTheirTerms)
{
    // x2 lagged two steps, then one step.
    for (const float fLag : {2.0f, 1.0f}) {
        // Each round adds one lagged term for the same variable. The longer lag goes in first, so
        // the ascending order expected later cannot come from the order of adding.
        KR_IntVector hVariables = nullptr;
        KR_FloatVector hLags = nullptr;
        ASSERT_EQ(KR_InitIntVector(&hVariables, 1), KR_OK);
        ASSERT_EQ(KR_SetDataInIntVector(hVariables, 1, 2), KR_OK);
        ASSERT_EQ(KR_InitFloatVector(&hLags, 1), KR_OK);
        ASSERT_EQ(KR_SetDataInFloatVector(hLags, 1, fLag), KR_OK);
        int iIndex = 0;
        ASSERT_EQ(KR_AddVariable(mhWorkset, 1, hVariables, &hLags, nullptr, nullptr, 0, &iIndex), KR_OK) << LastError();
        KR_ClearIntVector(&hVariables);
        KR_ClearFloatVector(&hLags);
    }
    // The model is fitted before the prediction request is made from it.
    const KR_Model hModel = Model(Create(KR_PLS));
    ASSERT_EQ(KR_AutofitModel(hModel), KR_OK) << LastError();
    KR_PreparePrediction hRequest = nullptr;
    ASSERT_EQ(KR_GetPreparePrediction(hModel, &hRequest), KR_OK) << LastError();
    KR_VariableVector pList = nullptr;
    ASSERT_EQ(KR_GetVariablesForPrediction(hRequest, &pList), KR_OK);
    const std::vector<std::string> names = ListNames(pList);
    // The dataset has eight variables. x2 appears in three terms, but the count of lagged entries
    // at the end requires it to be listed once, with its steps gathered on that entry.
    ASSERT_GE(names.size(), 8u);
    int nLagged = 0;
    for (std::size_t k = 0; k < names.size(); ++k) {
        KR_Variable hVariable = nullptr;
        ASSERT_EQ(KR_GetVariableFromVector(pList, static_cast<int>(k) + 1, &hVariable), KR_OK);
        const char* sz = names[k].c_str();
        // Both start at -1, a value neither answer should have, so a call that returned success
        // without writing its result would be noticed.
        int iLagged = -1, iDynamic = -1;
        ASSERT_EQ(KR_IsLagged(hVariable, &iLagged), KR_OK);
        ASSERT_EQ(KR_HasDynamicLags(hVariable, &iDynamic), KR_OK);
        EXPECT_EQ(iDynamic, 0) << sz;
        KR_IntVector hSteps = nullptr;
        ASSERT_EQ(KR_GetLagSteps(hVariable, &hSteps), KR_OK);
        const std::vector<int> steps = IntVectorValues(hSteps);
        KR_ClearIntVector(&hSteps);
        if (std::string(sz) == "x2") {
            ++nLagged;
            EXPECT_EQ(iLagged, 1);
            EXPECT_EQ(steps, (std::vector<int>{1, 2})); // ascending
        } else {
            EXPECT_EQ(iLagged, 0) << sz;
            EXPECT_TRUE(steps.empty()) << sz;
        }
    }
    // Without this count the test would also pass if x2 were missing from the list, since the
    // checks for lagged variables would then not run.
    EXPECT_EQ(nLagged, 1);
    KR_ClearPreparePrediction(&hRequest);
}

// ---- cross-validation groups ----

namespace
{
// The table and the groups numpy assigned by each rule
// (tests/fixtures/capi/make_cv_group_references.py).
struct CVReference
{
    DataSetSpec mTable;
    std::map<std::string, std::pair<int, std::vector<int>>> mCases; // name -> (G, groups)
};

// Reads the file as plain words: a label with the row and column counts, the column names, the
// rows, then one entry per case made of a name, G, a length and that many groups. The names must
// not contain spaces, since the stream splits at them.
CVReference ReadCVReference()
{
    CVReference ref;
    std::ifstream in(std::string(KR_TEST_DATA_DIR) + "/capi/cv_groups.txt");
    EXPECT_TRUE(in.good());
    std::string strLabel;
    int nRows = 0, nColumns = 0;
    in >> strLabel >> nRows >> nColumns;
    ref.mTable.mstrName = "cv";
    ref.mTable.mVariables.resize(static_cast<std::size_t>(nColumns));
    for (auto& strName : ref.mTable.mVariables)
        in >> strName;
    // The last column is the response. With six columns the index is 5, counted from 0, and the
    // five columns before it form the X block.
    ref.mTable.mYColumns = {nColumns - 1};
    for (int r = 1; r <= nRows; ++r) {
        ref.mTable.mObservations.push_back('o' + std::to_string(r));
        std::vector<float> row(static_cast<std::size_t>(nColumns));
        for (float& v : row)
            in >> v;
        ref.mTable.mValues.push_back(row);
    }
    int G = 0, n = 0;
    // The loop ends when no further heading can be read, which is the normal end of the file. A
    // missing file gives an empty table, and the row count asserted in SetUp then stops the test.
    while (in >> strLabel >> G >> n) {
        std::vector<int> groups(static_cast<std::size_t>(n));
        for (int& g : groups)
            in >> g;
        ref.mCases[strLabel] = {G, groups};
    }
    return ref;
}

// A project with the table (x1..x4, tag in X, y in Y) and a second dataset
// the models do not use; an unfitted PLS model of the table and a PCA
// model of x1..x4 fitted with one component.
class CVGroupSetters : public ::testing::Test
{
protected:
    // Prepares two models from one workset, in this order: first the PLS model with its response,
    // then the PCA model after y and tag have been taken out. Taking the terms out does not touch
    // the first model, because creation stored its own copy.
    void SetUp() override
    {
        CaptureMessages();
        mReference = ReadCVReference();
        ASSERT_EQ(mReference.mTable.mValues.size(), 24u);
        const std::string strPath = mFolder.Path("cv.dkp");
        MakeProjectFile(strPath, [this](KRXProject& project) {
            AddDataSet(project, 1, mReference.mTable);
            // The unused dataset raises the project's variable count above that of the model's
            // data. The refusal test needs an index that the project knows and the model's data do
            // not have.
            DataSetSpec other;
            other.mstrName = "other";
            other.mVariables = {"u1", "u2"};
            other.mObservations = {"p1", "p2", "p3"};
            other.mValues = {{1.0f, 2.0f}, {2.0f, 1.0f}, {3.0f, 5.0f}};
            AddDataSet(project, 2, other);
        });
        ASSERT_EQ(KR_OpenProject(strPath.c_str(), nullptr, &mhProject), KR_OK) << LastError();
        KR_Workset hWorkset = NewWorkset();
        miPLS = CreateFrom(hWorkset);
        // The score model: x1..x4 only.
        ASSERT_EQ(KR_RemoveVariable(hWorkset, 1, -1), KR_OK);
        // The fifth X term is tag, so x1 to x4 remain. With no Y terms left, the open type in
        // CreateFrom gives a PCA model.
        ASSERT_EQ(KR_RemoveVariable(hWorkset, 0, 5), KR_OK);
        miPCA = CreateFrom(hWorkset);
        ASSERT_EQ(KR_ReleaseWorkset(hWorkset), KR_OK);
        // The grouping by scores needs a fitted model as its source. The PLS model stays unfitted,
        // because groups can be set for unfitted models only.
        ASSERT_EQ(KR_CalculateNextComponent(Model(miPCA)), KR_OK) << LastError();
        mhPLS = Model(miPLS);
    }
    void TearDown() override
    {
        KR_ClearIntVector(&mhNumbers);
        EXPECT_EQ(KR_CloseProject(&mhProject), KR_OK);
    }

    // Gives a workset that already has its default terms and observations. The caller releases it.
    // A test that wants to see a workset still empty has to build it by hand.
    KR_Workset NewWorkset()
    {
        KR_IntVector hDatasets = nullptr;
        EXPECT_EQ(KR_InitIntVector(&hDatasets, 1), KR_OK);
        EXPECT_EQ(KR_SetDataInIntVector(hDatasets, 1, 1), KR_OK);
        KR_Workset h = nullptr;
        EXPECT_EQ(KR_GetNewWorkset(mhProject, hDatasets, &h), KR_OK) << LastError();
        EXPECT_EQ(KR_ClearIntVector(&hDatasets), KR_OK);
        EXPECT_EQ(KR_CreateDefaultWorkset(h), KR_OK);
        return h;
    }
    int CreateFrom(KR_Workset h) { return CreateModelFrom(h, KR_ModelType_None, &mhNumbers); }
    KR_Model Model(int iModel) { return ModelHandle(mhProject, iModel); }
    // The groups the project gives the PLS model's observations now.
    std::pair<int, std::vector<int>> Groups() const
    {
        // Filled in by GetCVGroupsVector through a reference. The count is returned beside the
        // groups, so a comparison fails on a wrong G even when the groups themselves agree.
        int G = 0;
        const auto groups = KRHandleBase::Find<KRProject>(mhProject)->GetProject().GetCVGroupsVector(miPLS, G, false);
        std::vector<int> v;
        for (int i = 1; i <= groups.Size(); ++i)
            v.push_back(groups[i]);
        return {G, v};
    }

    TestFolder mFolder;
    CVReference mReference;
    KR_Project mhProject = nullptr;
    KR_IntVector mhNumbers = nullptr;
    KR_Model mhPLS = nullptr;
    int miPLS = 0, miPCA = 0;
};
} // namespace

TEST_F(CVGroupSetters, EveryRuleGivesNumpysGroups)
{
    ASSERT_NE(miPLS, miPCA);
    struct Case
    {
        const char* szWhat;
        std::function<KR_ErrorCode()> set;
        // The sign of a principal component is arbitrary, and turning it reverses the order of the
        // scores. The score rules therefore have a reference for either sign, and matching one of
        // them is enough.
        std::vector<std::string> references; // one must match (a component's sign is free)
    };
    // The lambdas capture these local copies by reference. They stay valid because the cases run
    // inside this same function.
    const int iPCA = miPCA;
    const KR_Model h = mhPLS;
    // The arguments after the handle are the number of groups, the dataset, the variable counted
    // from 1 and the rule: variable 5 is tag and variable 2 is x2. Rules 2 and 7 are tried with
    // different counts against the same reference, because grouping by equal values takes its
    // groups from the values and not from the count.
    const std::vector<Case> cases = {
        {"every 5th", [&] { return KR_SetCVGroupAsEveryNthObservation(h, 5); }, {"every_nth"}},
        {"tag similar (missing last, downwards)",
         [&] { return KR_SetCVGroupObservationBasedOnVariable(h, 4, 1, 5, 0); },
         {"tag_similar"}},
        {"tag dissimilar", [&] { return KR_SetCVGroupObservationBasedOnVariable(h, 4, 1, 5, 1); }, {"tag_dissimilar"}},
        {"tag same values (rule 2)",
         [&] { return KR_SetCVGroupObservationBasedOnVariable(h, 3, 1, 5, 2); },
         {"tag_same"}},
        {"tag same values (rule 7)",
         [&] { return KR_SetCVGroupObservationBasedOnVariable(h, 2, 1, 5, 7); },
         {"tag_same"}},
        {"x2 similar", [&] { return KR_SetCVGroupObservationBasedOnVariable(h, 5, 1, 2, 0); }, {"x2_similar"}},
        {"x2 dissimilar", [&] { return KR_SetCVGroupObservationBasedOnVariable(h, 7, 1, 2, 1); }, {"x2_dissimilar"}},
        {"scores similar",
         [&] { return KR_SetCVGroupObservationBasedOnScores(h, 3, iPCA, 0); },
         {"scores_similar_plus", "scores_similar_minus"}},
        {"scores dissimilar",
         [&] { return KR_SetCVGroupObservationBasedOnScores(h, 3, iPCA, 1); },
         {"scores_dissimilar_plus", "scores_dissimilar_minus"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.szWhat);
        ASSERT_EQ(c.set(), KR_OK) << LastError();
        const auto actual = Groups();
        bool bMatched = false;
        for (const std::string& strName : c.references) {
            // Needed before the lookup below: operator[] on a map adds an empty entry for an
            // unknown name, so a misspelt reference would show up as a wrong grouping and not as a
            // missing one.
            ASSERT_EQ(mReference.mCases.count(strName), 1u) << strName;
            bMatched = bMatched || actual == mReference.mCases[strName];
        }
        EXPECT_TRUE(bMatched) << "G " << actual.first << ": " << ::testing::PrintToString(actual.second);
    }
}

// Observation i is in group (i mod G) + 1 as KR_GetCVGroups counts them,
// for every count the model allows.
TEST_F(CVGroupSetters, EveryNthObservationReadsBackAsIModGPlusOne)
{
    // 24 is the number of observations and the largest count allowed, which puts each observation
    // in a group of its own. With G = 5 observation 1 is in group 2, observation 4 in group 5 and
    // observation 5 in group 1.
    for (const int G : {2, 5, 7, 24}) {
        SCOPED_TRACE(G);
        ASSERT_EQ(KR_SetCVGroupAsEveryNthObservation(mhPLS, G), KR_OK) << LastError();
        KR_VectorData hTable = nullptr;
        ASSERT_EQ(KR_GetCVGroups(mhPLS, &hTable), KR_OK) << LastError();
        const TableView groups = ReadTable(hTable);
        KR_ClearVectorData(&hTable);
        ASSERT_EQ(groups.mValues.size(), 24u);
        for (std::size_t i = 1; i <= groups.mValues.size(); ++i)
            EXPECT_EQ(groups.mValues[i - 1].at(0), static_cast<float>(static_cast<int>(i) % G + 1))
                << "observation " << i;
    }
}

// The autofit of a PLS model of one response with 24 observations (Q2 limit
// 0.05) keeps exactly the components before the first whose Q2 is not above
// the limit, or that explains less than 0.01 of Y, or that reaches
// min(N - 3, K) = 5 components.
TEST_F(CVGroupSetters, AutofitKeepsTheComponentsBeforeTheFirstNotSignificantOne)
{
    // Takes the table function as a pointer, so the same steps read Q2 and R2Y. Each row of the
    // table is one component, and its first column holds the value.
    const auto column = [](KR_ErrorCode (*get)(KR_Model, KR_VectorData*), KR_Model h) {
        KR_VectorData hTable = nullptr;
        EXPECT_EQ(get(h, &hTable), KR_OK) << LastError();
        const TableView t = ReadTable(hTable);
        KR_ClearVectorData(&hTable);
        std::vector<float> v;
        for (const auto& row : t.mValues)
            v.push_back(row.at(0));
        return v;
    };
    ASSERT_EQ(KR_AutofitModel(mhPLS), KR_OK) << LastError();
    const std::vector<float> q2 = column(&KR_GetQ2, mhPLS);
    // One Q2 value is stored per component, so the length of the list is the number of components
    // the autofit kept.
    const int A = static_cast<int>(q2.size());
    ASSERT_GE(A, 1);
    for (int a = 1; a <= A; ++a)
        EXPECT_GT(q2[static_cast<std::size_t>(a - 1)], 0.05f) << "kept component " << a;
    // The next component, fitted by hand, is the one the autofit judged.
    if (A < 5) {
        ASSERT_EQ(KR_CalculateNextComponent(mhPLS), KR_OK) << LastError();
        const std::vector<float> next = column(&KR_GetQ2, mhPLS), r2y = column(&KR_GetR2Y, mhPLS);
        ASSERT_EQ(next.size(), static_cast<std::size_t>(A + 1));
        // The last entries belong to the component just added. If the autofit kept two, this is
        // the third, and it must have Q2 of at most 0.05 or R2Y under 0.01. If it kept four, the
        // fifth reaches the limit of five and passes whatever its values are.
        const float q = next.back(), r = r2y.back();
        EXPECT_TRUE(q <= 0.05f || r < 0.01f || A + 1 >= 5) << "component " << A + 1 << ": Q2 " << q << ", R2Y " << r;
    }
}

// A new workset holds no observation until the default workset (or
// KR_AddObservations) gives it some.
TEST_F(CVGroupSetters, NewWorksetHoldsNoObservationUntilGiven)
{
    // The workset is made here step by step because the fixture's NewWorkset already calls
    // KR_CreateDefaultWorkset, and the state before that call is what this test looks at.
    KR_IntVector hDatasets = nullptr;
    ASSERT_EQ(KR_InitIntVector(&hDatasets, 1), KR_OK);
    ASSERT_EQ(KR_SetDataInIntVector(hDatasets, 1, 1), KR_OK);
    KR_Workset h = nullptr;
    ASSERT_EQ(KR_GetNewWorkset(mhProject, hDatasets, &h), KR_OK) << LastError();
    KR_ClearIntVector(&hDatasets);
    // Starts at -1, so the 0 expected below must have been written by the call.
    int n = -1;
    ASSERT_EQ(KR_GetWorksetObservationSize(h, &n), KR_OK) << LastError();
    EXPECT_EQ(n, 0);
    ASSERT_EQ(KR_CreateDefaultWorkset(h), KR_OK) << LastError();
    ASSERT_EQ(KR_GetWorksetObservationSize(h, &n), KR_OK);
    EXPECT_EQ(n, 24);
    EXPECT_EQ(KR_ReleaseWorkset(h), KR_OK);
}

TEST_F(CVGroupSetters, RefusedSettingsStoreNothing)
{
    // Gives the model a known grouping that differs from an unset one. Each refused call is then
    // compared with it, so a setting stored before the refusal would be seen.
    ASSERT_EQ(KR_SetCVGroupAsEveryNthObservation(mhPLS, 5), KR_OK) << LastError();
    const auto before = Groups();
    ASSERT_EQ(before, mReference.mCases["every_nth"]);
    const KR_Model h = mhPLS;
    const KR_Model hFitted = Model(miPCA);
    const int iPLS = miPLS;
    const int nVariables = KRHandleBase::Find<KRProject>(mhProject)->GetProject().GetVariables().SizeInfos();
    // Index 7 has to pass the check against the project's variables and fail the later one against
    // the model's six columns. With fewer project variables the case would get the plain index
    // error.
    ASSERT_GT(nVariables, 7);
    struct Case
    {
        std::function<KR_ErrorCode()> set;
        KR_ErrorCode eCode;
        std::string strLast;
    };
    // The number in the text is the model's observation count. 25 is therefore the first count
    // refused from above, and 1 the first from below.
    const std::string strMax = "Cannot set the number of cross validation groups. The maximum number allowed for "
                               "this model is 24.";
    const std::string strMin = "The number of cross validation groups must be greater than 1.";
    // The calls with several wrong arguments fix the order of the checks: a null handle is
    // reported before an unknown model number, and a fitted model before the grouping is tried.
    // The handle of another kind gets the same code as a null one but a different text.
    const std::vector<Case> cases = {
        {[&] { return KR_SetCVGroupAsEveryNthObservation(h, 1); }, KR_E_UNKNOWN_EXCEPTION,
         strMin + ":In KR_SetCVGroupAsEveryNthObservation()"},
        {[&] { return KR_SetCVGroupAsEveryNthObservation(h, 25); }, KR_E_UNKNOWN_EXCEPTION,
         strMax + ":In KR_SetCVGroupAsEveryNthObservation()"},
        {[&] { return KR_SetCVGroupObservationBasedOnVariable(h, 1, 1, 2, 1); }, KR_E_UNKNOWN_EXCEPTION,
         strMin + ":In KR_SetCVGroupObservationBasedOnVariable()"},
        {[&] { return KR_SetCVGroupObservationBasedOnScores(h, 3, 99, 0); }, KR_E_MODEL_NOT_FOUND,
         ":In KR_SetCVGroupObservationBasedOnScores()"},
        {[&] { return KR_SetCVGroupObservationBasedOnScores(h, 3, iPLS, 0); }, KR_E_MODEL_NOT_FITTED,
         "Can not set CVGroupObservation based on scores from an unfitted model.:In "
         "KR_SetCVGroupObservationBasedOnScores()"},
        {[&] { return KR_SetCVGroupObservationBasedOnVariable(h, 3, 0, 2, 0); }, KR_E_DATASET_NOT_FOUND,
         "Could not find the dataset:In KR_SetCVGroupObservationBasedOnVariable()"},
        {[&] { return KR_SetCVGroupObservationBasedOnVariable(h, 3, 3, 2, 0); }, KR_E_DATASET_NOT_FOUND,
         "Could not find the dataset:In KR_SetCVGroupObservationBasedOnVariable()"},
        {[&] { return KR_SetCVGroupObservationBasedOnVariable(h, 3, 1, 0, 0); }, KR_E_INVALID_INDEX,
         "Invalid variable index.:In KR_SetCVGroupObservationBasedOnVariable()"},
        // The index is bound by the project's variables, the grouping by
        // the model's data (6 columns).
        {[&] { return KR_SetCVGroupObservationBasedOnVariable(h, 3, 2, nVariables + 1, 0); }, KR_E_INVALID_INDEX,
         "Invalid variable index.:In KR_SetCVGroupObservationBasedOnVariable()"},
        {[&] { return KR_SetCVGroupObservationBasedOnVariable(h, 3, 2, 7, 0); }, KR_E_UNKNOWN_EXCEPTION,
         "The variable 7 used for the cross-validation groups is outside the model's data, which has 6 "
         "variables.:In KR_SetCVGroupObservationBasedOnVariable()"},
        {[&] { return KR_SetCVGroupObservationBasedOnVariable(h, 3, 1, INT_MIN, 2); }, KR_E_INVALID_INDEX,
         "Invalid variable index.:In KR_SetCVGroupObservationBasedOnVariable()"},
        {[&] { return KR_SetCVGroupObservationBasedOnObservationID(h, 3, 1, 2); }, KR_E_INVALID_ID_INDEX,
         "Invalid observation id (1), the project contains 1 observation ids. Primary ID is also not allowed.:In "
         "KR_SetCVGroupObservationBasedOnObservationID()"},
        {[&] { return KR_SetCVGroupObservationBasedOnObservationID(h, 3, 2, 0); }, KR_E_INVALID_ID_INDEX,
         "Invalid observation id (2), the project contains 1 observation ids. Primary ID is also not allowed.:In "
         "KR_SetCVGroupObservationBasedOnObservationID()"},
        {[&] { return KR_SetCVGroupAsEveryNthObservation(hFitted, 2); }, KR_E_MODEL_IS_FITTED,
         "CV groups can only be set for unfitted models.:In KR_SetCVGroupAsEveryNthObservation()"},
        {[&] { return KR_SetCVGroupObservationBasedOnVariable(hFitted, 2, 1, 2, 2); }, KR_E_MODEL_IS_FITTED,
         "CV groups can only be set for unfitted models.:In KR_SetCVGroupObservationBasedOnVariable()"},
        {[&] { return KR_SetCVGroupAsEveryNthObservation(nullptr, 3); }, KR_E_INVALID_MODEL_HANDLE,
         "The argument hModel is null.:In KR_SetCVGroupAsEveryNthObservation()"},
        {[&] { return KR_SetCVGroupObservationBasedOnScores(nullptr, 3, 99, 0); }, KR_E_INVALID_MODEL_HANDLE,
         "The argument hModel is null.:In KR_SetCVGroupObservationBasedOnScores()"},
        {[&] { return KR_SetCVGroupObservationBasedOnVariable(reinterpret_cast<KR_Model>(mhNumbers), 3, 0, 0, 0); },
         KR_E_INVALID_MODEL_HANDLE,
         "The argument hModel is not a live handle of its kind.:In KR_SetCVGroupObservationBasedOnVariable()"},
        {[&] { return KR_SetCVGroupObservationBasedOnObservationID(nullptr, 3, 1, 0); }, KR_E_INVALID_MODEL_HANDLE,
         "The argument hModel is null.:In KR_SetCVGroupObservationBasedOnObservationID()"},
    };
    for (std::size_t k = 0; k < cases.size(); ++k) {
        SCOPED_TRACE(k);
        EXPECT_EQ(cases[k].set(), cases[k].eCode);
        EXPECT_EQ(LastError(), WithReason(cases[k].eCode, cases[k].strLast));
        // Compared after each case and not once at the end, so the trace names the very call that
        // changed the groups.
        EXPECT_EQ(Groups(), before);
    }
}

// The exact-values rule takes any count: one group or fewer leaves the
// model's groups as they were, and the setting is stored (its groups are
// those of the values, whatever the count).
TEST_F(CVGroupSetters, EqualValuesWithOneGroupOrFewerLeaveTheModelsGroups)
{
    ASSERT_EQ(KR_SetCVGroupAsEveryNthObservation(mhPLS, 5), KR_OK) << LastError();
    // Reads the groups held by the loaded model, while Groups() asks the project to give them for
    // the current setting. The two may differ, and this test is about that difference.
    const auto modelGroups = [this] {
        const auto pModel = KRHandleBase::Find<KRProject>(mhProject)->GetProject().GetModel(miPLS);
        EXPECT_TRUE(pModel);
        std::vector<int> v;
        if (pModel)
            for (const int g : pModel->GetObservationCVGroupsVector())
                v.push_back(g);
        return v;
    };
    const std::vector<int> before = modelGroups();
    ASSERT_EQ(before.size(), 24u);
    // The same-values rule takes these counts, which the other rules refuse as too small. The
    // loaded model keeps the groups of every fifth observation, while the project already answers
    // with those of the tag values.
    for (const int G : {1, 0, -3}) {
        SCOPED_TRACE(G);
        ASSERT_EQ(KR_SetCVGroupObservationBasedOnVariable(mhPLS, G, 1, 5, KR_CVGroupBy_SameValues), KR_OK)
            << LastError();
        EXPECT_EQ(modelGroups(), before);
        EXPECT_EQ(Groups(), mReference.mCases["tag_same"]);
    }
}

// ---- project options and model deletion ----

namespace
{
KR_ProjectOptions ReadOptions(KR_Project h)
{
    KR_ProjectOptions o;
    // Fills the whole structure with a fixed pattern before the call. A field left unwritten then
    // shows as an odd value, and the padding bytes are the same in each result, which the byte
    // comparison in SameOptions relies on.
    std::memset(&o, 0x5A, sizeof o);
    EXPECT_EQ(KR_GetProjectOptions(h, &o), KR_OK) << LastError();
    return o;
}

bool SameOptions(const KR_ProjectOptions& a, const KR_ProjectOptions& b)
{
    // Compares bytes and not fields, so two floats must agree to the last bit. Both sides must
    // come from ReadOptions or be copied from such a result, since padding bytes count as well.
    return std::memcmp(&a, &b, sizeof a) == 0;
}
} // namespace

TEST_F(ModelCreation, ProjectOptionsReadBackAndReachUnfittedModelsAndNewWorksets)
{
    const KR_ProjectOptions defaults = ReadOptions(mhProject);
    EXPECT_EQ(defaults.iNumCVGroups, 7);
    EXPECT_EQ(defaults.iMaxIterations, 200);
    EXPECT_EQ(defaults.fMissingValueToleranceObs, 0.5f);
    EXPECT_EQ(defaults.fMissingValueToleranceVar, 0.5f);
    EXPECT_EQ(defaults.fConfidenceLevel, 0.95f);
    // In single precision 1.0f - 0.95f is about 0.050000012 and not 0.05f, so the expected value
    // is written as the same subtraction.
    EXPECT_EQ(defaults.fSignificanceLevel, 1.0f - 0.95f); // single precision, as numpy's float32
    EXPECT_EQ(defaults.iLowVariationCount, 3);
    EXPECT_EQ(defaults.eDefaultXScaling, KR_POScale_UV);
    EXPECT_EQ(defaults.eDefaultYScaling, KR_POScale_UV);

    // The values just read change nothing.
    ASSERT_FALSE(Project().IsDirty());
    ASSERT_EQ(KR_SetProjectOptions(mhProject, &defaults), KR_OK) << LastError();
    // Writing back equal values must not mark the project as changed, or merely opening and
    // confirming the options would make it ask to be saved.
    EXPECT_FALSE(Project().IsDirty());

    // A new count of groups reaches the unfitted model only.
    const KR_Model hFitted = Model(Create(KR_PLS));
    // One component is enough to make this model count as fitted. It must keep the seven groups it
    // was fitted with when the option changes to five.
    ASSERT_EQ(KR_CalculateNextComponent(hFitted), KR_OK) << LastError();
    const KR_Model hUnfitted = Model(Create(KR_PLS));
    KR_ProjectOptions changed = defaults;
    changed.iNumCVGroups = 5;
    changed.fSignificanceLevel = 0.01f;
    changed.eDefaultXScaling = KR_POScale_Par;
    changed.iMaxIterations = 150;
    ASSERT_EQ(KR_SetProjectOptions(mhProject, &changed), KR_OK) << LastError();
    EXPECT_TRUE(Project().IsDirty());
    EXPECT_EQ(Core(hUnfitted).GetModelOptions().miCVRounds, 5);
    EXPECT_EQ(Core(hUnfitted).GetModelOptions().miMaxIterations, 150);
    EXPECT_EQ(Core(hFitted).GetModelOptions().miCVRounds, 7);
    KR_ProjectOptions expected = changed;
    // The level is kept as a confidence level, so reading it back subtracts twice. For 0.01f the
    // result differs from 0.01f in its last digits, and the inequality below makes sure that this
    // case really shows the difference.
    expected.fSignificanceLevel = 1.0f - (1.0f - 0.01f);
    EXPECT_TRUE(SameOptions(ReadOptions(mhProject), expected));
    EXPECT_NE(ReadOptions(mhProject).fSignificanceLevel, 0.01f);

    // Worksets made afterwards take the new default scaling; the older one keeps its own.
    KR_IntVector hDatasets = nullptr;
    ASSERT_EQ(KR_InitIntVector(&hDatasets, 1), KR_OK);
    ASSERT_EQ(KR_SetDataInIntVector(hDatasets, 1, 1), KR_OK);
    KR_Workset hNew = nullptr;
    ASSERT_EQ(KR_GetNewWorkset(mhProject, hDatasets, &hNew), KR_OK);
    ASSERT_EQ(KR_ClearIntVector(&hDatasets), KR_OK);
    ASSERT_EQ(KR_CreateDefaultWorkset(hNew), KR_OK);
    // The older workset gets default terms again after the options have changed, and still scales
    // by unit variance. The default scaling is thus taken when the workset is made, not when its
    // default terms are.
    ASSERT_EQ(KR_CreateDefaultWorkset(mhWorkset), KR_OK);
    KR_Scaling s;
    ASSERT_EQ(KR_GetScaling(hNew, 0, 1, &s), KR_OK) << LastError();
    EXPECT_EQ(s.eScalingType, KR_Scaling_Pareto);
    EXPECT_EQ(s.eCenteringType, KR_Centering_Auto);
    ASSERT_EQ(KR_GetScaling(hNew, 1, 1, &s), KR_OK);
    EXPECT_EQ(s.eScalingType, KR_Scaling_UnitVariance);
    ASSERT_EQ(KR_GetScaling(mhWorkset, 0, 1, &s), KR_OK);
    EXPECT_EQ(s.eScalingType, KR_Scaling_UnitVariance);
    EXPECT_EQ(KR_ReleaseWorkset(hNew), KR_OK);

    // A scaling type outside 0 to 5 is refused before anything changes.
    for (const int iBad : {6, -1, 1000}) {
        KR_ProjectOptions bad = defaults;
        // A valid change that travels with the invalid scaling type. If the options were stored
        // field by field before the check, the group count of 3 would show in the comparison
        // below.
        bad.iNumCVGroups = 3;
        // Copies the bytes of the number into the field instead of casting it to the enumeration.
        // Even values go to the X field and odd ones to the Y field: 6 and 1000 test X, and -1,
        // whose remainder is -1 and so counts as true, tests Y.
        std::memcpy(iBad % 2 ? &bad.eDefaultYScaling : &bad.eDefaultXScaling, &iBad, sizeof iBad);
        EXPECT_EQ(KR_SetProjectOptions(mhProject, &bad), KR_E_INVALID_PARAMETER) << iBad;
        EXPECT_EQ(LastError(), "Invalid scale type.:In KR_SetProjectOptions()");
        EXPECT_TRUE(SameOptions(ReadOptions(mhProject), expected)) << iBad;
    }
    KR_ProjectOptions untouched;
    std::memset(&untouched, 0x5A, sizeof untouched);
    const KR_ProjectOptions before = untouched;
    EXPECT_EQ(KR_GetProjectOptions(mhProject, nullptr), KR_E_INVALID_PARAMETER);
    EXPECT_EQ(KR_SetProjectOptions(mhProject, nullptr), KR_E_INVALID_PARAMETER);
    EXPECT_EQ(KR_GetProjectOptions(nullptr, &untouched), KR_E_INVALID_PROJECT_HANDLE);
    EXPECT_EQ(KR_SetProjectOptions(reinterpret_cast<KR_Project>(mhWorkset), &defaults), KR_E_INVALID_PROJECT_HANDLE);
    // The structure passed with a null project handle must come back byte for byte as it was
    // filled, so a refused read writes nothing to the caller.
    EXPECT_TRUE(SameOptions(untouched, before));
}

TEST_F(ModelCreation, DeletingAModelClosesItsHandleAlsoWhenTheProjectNoLongerHasIt)
{
    const int iFirst = Create(KR_PLS);
    const int iSecond = Create(KR_PCA_X);
    const KR_Model hFirst = Model(iFirst);
    const KR_Model hSecond = Model(iSecond);
    ASSERT_EQ(KR_DeleteModel(hFirst), KR_OK) << LastError();
    EXPECT_EQ(Project().GetModelIndex(iFirst), -1);
    EXPECT_FALSE(KRHandleBase::IsHandleValid(hFirst));
    // A second deletion with the same handle is refused as an invalid handle. The variable still
    // holds the old address, since KR_DeleteModel takes the handle by value.
    EXPECT_EQ(KR_DeleteModel(hFirst), KR_E_INVALID_MODEL_HANDLE);
    EXPECT_EQ(KR_DeleteModel(nullptr), KR_E_INVALID_MODEL_HANDLE);
    EXPECT_NE(Project().GetModelIndex(iSecond), -1);

    // A model the project no longer has is told to the sink, and its handle
    // goes.
    bool bAsked = false;
    // Deleting through the project leaves hSecond open on a model that is gone. KR_DeleteModel
    // must then still succeed and close the handle, so a caller can get rid of it.
    ASSERT_TRUE(KRHandleBase::Find<KRProject>(mhProject)->GetProject().DeleteModel(iSecond, bAsked, true));
    CaptureMessages();
    EXPECT_EQ(KR_DeleteModel(hSecond), KR_OK) << LastError();
    EXPECT_FALSE(KRHandleBase::IsHandleValid(hSecond));
    const std::string strMissing = "Model " + std::to_string(iSecond) + " does not exist.";
    EXPECT_TRUE(std::any_of(Lines().begin(), Lines().end(),
                            [&](const auto& line) { return line.first.find(strMissing) != std::string::npos; }));
}

TEST_F(ModelCreation, TitleLevelsAndCentreOfScoresAreStoredWithTheModel)
{
    const int iModel = Create(KR_PLS);
    const KR_Model h = Model(iModel);
    float fCentre = 0.0f;
    ASSERT_EQ(KR_GetCenterOfScores(h, &fCentre), KR_OK);
    EXPECT_EQ(fCentre, -99.0f);
    // The starting value -99 and a huge negative number are stored like any other, so no range is
    // enforced. The last value, -1e30, is the one the later checks find in the options and in
    // fCentre.
    for (const float f : {2.5f, -99.0f, -1e30f}) {
        ASSERT_EQ(KR_SetCenterOfScores(h, f), KR_OK) << LastError();
        ASSERT_EQ(KR_GetCenterOfScores(h, &fCentre), KR_OK);
        EXPECT_EQ(fCentre, f);
    }
    ASSERT_EQ(KR_SetModelConfidenceLevel(h, 0.9f), KR_OK) << LastError();
    ASSERT_EQ(KR_SetModelSignificanceLevel(h, 0.05f), KR_OK) << LastError();
    // Read through the project's copy of the model: both stayed with it.
    const NCModelOptions& options = Project().GetModel(iModel)->GetModelOptions();
    // The confidence level goes to mfSecondConfidenceLevel as given. The significance level goes
    // to mfConfidenceLevel as 1 minus its value, so the two calls write different fields and
    // neither overwrites the other.
    EXPECT_EQ(options.mfSecondConfidenceLevel, 0.9f);
    EXPECT_EQ(options.mfConfidenceLevel, 1.0f - 0.05f);
    EXPECT_EQ(1.0f - options.mfConfidenceLevel, 1.0f - (1.0f - 0.05f)); // 0.050000012, not 0.05
    EXPECT_NE(1.0f - options.mfConfidenceLevel, 0.05f);
    EXPECT_EQ(options.mfT2ScoreCentre, -1e30f);

    ASSERT_EQ(KR_SetModelTitle(h, "Reactor A"), KR_OK) << LastError();
    EXPECT_EQ(Project().GetModelInfo(iModel)->GetDescription(), "Reactor A");
    // An empty title is accepted, and the description then reads "Untitled". A null pointer,
    // tested next, is refused.
    ASSERT_EQ(KR_SetModelTitle(h, ""), KR_OK) << LastError();
    EXPECT_EQ(Project().GetModelInfo(iModel)->GetDescription(), "Untitled");

    EXPECT_EQ(KR_SetModelTitle(h, nullptr), KR_E_INVALID_PARAMETER);
    EXPECT_EQ(KR_GetCenterOfScores(h, nullptr), KR_E_INVALID_PARAMETER);
    const KR_Model hNone = nullptr;
    for (const KR_ErrorCode e : {KR_SetModelTitle(hNone, "x"), KR_SetModelConfidenceLevel(hNone, 0.5f),
                                 KR_SetModelSignificanceLevel(hNone, 0.5f), KR_SetCenterOfScores(hNone, 1.0f),
                                 KR_GetCenterOfScores(hNone, &fCentre)})
        EXPECT_EQ(e, KR_E_INVALID_MODEL_HANDLE);
    // The refused read with a null handle left the caller's variable at the value of the last
    // successful read.
    EXPECT_EQ(fCentre, -1e30f);
}

TEST_F(ModelCreation, ChangingTheTypeKeepsNumberTitleAndHandle)
{
    const int iModel = Create(KR_PCA_X);
    const KR_Model h = Model(iModel);
    ASSERT_EQ(KR_SetModelTitle(h, "Reactor"), KR_OK);
    // Asks the project anew on each call, because a change of type may store a new descriptor. The
    // cast gives both sides of the comparisons the same unsigned type.
    const auto typeOf = [&](int i) { return static_cast<unsigned>(Project().GetModelInfo(i)->meModelType); };
    ASSERT_EQ(typeOf(iModel), static_cast<unsigned>(ModelTypeE::PCA_X));
    // Unknown types and the model's own type change nothing.
    for (const int iType : {0, 15}) { // within the enumeration's value range
        EXPECT_EQ(KR_ChangeModelType(h, static_cast<KR_ModelType>(iType), 0), KR_E_UNKNOWN_EXCEPTION) << iType;
        EXPECT_EQ(LastError(), "Unknown model type:In KR_ChangeModelType()");
    }
    // Asking for the type the model already has succeeds and does nothing, even with a class
    // number that this type has no use for.
    EXPECT_EQ(KR_ChangeModelType(h, KR_PCA_X, 3), KR_OK);
    EXPECT_EQ(typeOf(iModel), static_cast<unsigned>(ModelTypeE::PCA_X));

    // PCA-X to PLS (a class number is ignored for it): same number and title.
    ASSERT_EQ(KR_ChangeModelType(h, KR_PLS, 4), KR_OK) << LastError();
    EXPECT_EQ(typeOf(iModel), static_cast<unsigned>(ModelTypeE::PLS));
    EXPECT_EQ(Project().GetModelInfo(iModel)->GetDescription(), "Reactor");
    EXPECT_TRUE(KRHandleBase::IsHandleValid(h));
    // The handle opened for the PCA model now gives the PLS model of the same number, so a caller
    // need not fetch it again.
    EXPECT_EQ(Core(h).GetModelNumber(), iModel);
    EXPECT_EQ(Project().GetActiveModel(), iModel);

    // A fitted model keeps its type.
    ASSERT_EQ(KR_CalculateNextComponent(h), KR_OK) << LastError();
    EXPECT_EQ(KR_ChangeModelType(h, KR_OPLS, 0), KR_E_MODEL_IS_FITTED);
    EXPECT_EQ(LastError(), "Can not change model type for a fitted model.:In KR_ChangeModelType()");
    EXPECT_EQ(typeOf(iModel), static_cast<unsigned>(ModelTypeE::PLS));
    EXPECT_EQ(KR_ChangeModelType(nullptr, KR_PLS, 0), KR_E_INVALID_MODEL_HANDLE);
}

TEST_F(ModelCreation, HierarchicalBaseModelsAreCheckedBeforeTheyChange)
{
    const int iModel = Create(KR_PLS);
    const KR_Model h = Model(iModel);
    // The setting 0 is valid, so the missing fit is the one reason to refuse. After the fit below
    // the same function gets as far as checking the setting.
    EXPECT_EQ(KR_SetHierarchicalBaseModel(h, 0), KR_E_MODEL_NOT_FITTED);
    EXPECT_EQ(KR_SetNonHierarchicalBaseModel(h), KR_E_MODEL_NOT_FITTED);
    ASSERT_EQ(KR_CalculateNextComponent(h), KR_OK) << LastError();
    for (const int iInclude : {3, -1, INT_MIN}) {
        EXPECT_EQ(KR_SetHierarchicalBaseModel(h, iInclude), KR_E_UNKNOWN_EXCEPTION);
        EXPECT_EQ(LastError(), "Not a valid setting in eIncludeVar.:In KR_SetHierarchicalBaseModel()");
    }
    // -1 means that the model exports no dataset. The refused settings must not have begun an
    // export.
    EXPECT_EQ(Project().GetDatasetNum(NCDataContainerBase::eHierarchical, iModel), -1);
    EXPECT_EQ(KR_SetHierarchicalBaseModel(nullptr, 0), KR_E_INVALID_MODEL_HANDLE);
    EXPECT_EQ(KR_SetNonHierarchicalBaseModel(nullptr), KR_E_INVALID_MODEL_HANDLE);
    // A model that exports nothing: ending the export changes nothing.
    EXPECT_EQ(KR_SetNonHierarchicalBaseModel(h), KR_OK) << LastError();
    EXPECT_EQ(Project().GetDatasetNum(NCDataContainerBase::eHierarchical, iModel), -1);
}

namespace
{
// Answers every yes/no question with the scripted answer and keeps the
// texts it was asked.
class ScriptedSink : public MuteUserComm
{
public:
    // Installs itself as the message sink when built and puts the earlier one back when destroyed,
    // so a test limits it with a block. mpPrevious is declared last and therefore initialised
    // last: the sink is registered once the answer and the list are ready. Copying is deleted
    // because a copy's destructor would restore the sink a second time.
    explicit ScriptedSink(int iAnswer) : miAnswer(iAnswer), mpPrevious(UserComm::SetUserComm(this)) {}
    ~ScriptedSink() override { UserComm::SetUserComm(mpPrevious); }
    ScriptedSink(const ScriptedSink&) = delete;
    ScriptedSink& operator=(const ScriptedSink&) = delete;
    int AskUserYesNo(const UserCommMessage& question, const UserCommMessage& text, const UserCommMessage& caption,
                     int) override
    {
        // Joins caption, question and text with bars into one string, so a test can compare the
        // whole dialogue and, by the size of the list, how often it was asked.
        mAsked.push_back(caption.ToString(std::locale()) + "|" + question.ToString(std::locale()) + "|" +
                         text.ToString(std::locale()));
        return miAnswer;
    }
    int miAnswer;
    std::vector<std::string> mAsked;

private:
    // Borrowed, not owned. It must outlive this object, which holds when sinks are created and
    // destroyed in nested order.
    UserComm* mpPrevious;
};

// A top model: y1 of dataset 1 on the first two columns that base model
// iBase exports, fitted with one component; its number.
int MakeTopModel(KR_Project hProject, const NCProject& project, int iBase, KR_IntVector* pNumbers)
{
    // The base model must be exporting already. Without an export this is -1, and the workset
    // below could not be made from it.
    const int iExport = project.GetDatasetNum(NCDataContainerBase::eHierarchical, iBase);
    KR_IntVector hDatasets = nullptr, hVariable = nullptr;
    KR_Workset hTopWorkset = nullptr;
    EXPECT_EQ(KR_InitIntVector(&hDatasets, 2), KR_OK);
    EXPECT_EQ(KR_SetDataInIntVector(hDatasets, 1, 1), KR_OK);
    EXPECT_EQ(KR_SetDataInIntVector(hDatasets, 2, iExport), KR_OK);
    EXPECT_EQ(KR_GetNewWorkset(hProject, hDatasets, &hTopWorkset), KR_OK) << LastError();
    // Every observation of both, then only the terms of the top model.
    EXPECT_EQ(KR_CreateDefaultWorkset(hTopWorkset), KR_OK) << LastError();
    // The default workset supplies the observations. Taking out both term blocks leaves them in
    // place, so the terms of the top model can be added to an otherwise complete workset.
    EXPECT_EQ(KR_RemoveVariable(hTopWorkset, 0, -1), KR_OK);
    EXPECT_EQ(KR_RemoveVariable(hTopWorkset, 1, -1), KR_OK);
    EXPECT_EQ(KR_InitIntVector(&hVariable, 1), KR_OK);
    int iIndex = 0;
    // Columns 1 and 2 of the export become X terms. The base model must therefore export at least
    // two columns: one that exports scores needs two components.
    for (const int iScore : {1, 2}) {
        EXPECT_EQ(KR_SetDataInIntVector(hVariable, 1, iScore), KR_OK);
        EXPECT_EQ(KR_AddVariable(hTopWorkset, iExport, hVariable, nullptr, nullptr, nullptr, 0, &iIndex), KR_OK);
        EXPECT_GT(iIndex, 0) << LastError();
    }
    // Variable 7 of dataset 1 is y1, counted from 1, and the last 1 in the next call puts it in
    // the Y block.
    EXPECT_EQ(KR_SetDataInIntVector(hVariable, 1, 7), KR_OK);
    EXPECT_EQ(KR_AddVariable(hTopWorkset, 1, hVariable, nullptr, nullptr, nullptr, 1, &iIndex), KR_OK);
    const int iTop = CreateModelFrom(hTopWorkset, KR_PLS, pNumbers);
    KR_ReleaseWorkset(hTopWorkset);
    KR_ClearIntVector(&hDatasets);
    KR_ClearIntVector(&hVariable);
    EXPECT_EQ(KR_CalculateNextComponent(ModelHandle(hProject, iTop)), KR_OK) << LastError();
    const auto pInfo = project.GetModelInfo(iTop);
    // The model records which models its data come from. This list of one entry marks it as
    // dependent on the base, and the questions and deletions tested below follow from that
    // dependence.
    EXPECT_TRUE(pInfo && pInfo->mSourceModels.Size() == 1 && pInfo->mSourceModels[1] == iBase);
    return iTop;
}
} // namespace

// A PCA model of x1..x6 exports its scores and X residuals as a dataset; a
// PLS model of y1 on the exported scores depends on it. Refitting the base
// model, a new setting and a new description replace or end the export
// after the question about the top model.
TEST_F(ModelCreation, HierarchicalBaseModelExportsAndItsTopModelsFollow)
{
    const int iBase = Create(KR_PCA_X);
    const KR_Model hBase = Model(iBase);
    ASSERT_EQ(KR_CalculateNextComponent(hBase), KR_OK) << LastError();
    ASSERT_EQ(KR_CalculateNextComponent(hBase), KR_OK) << LastError();
    // Asked again at each use, because replacing the export may give the dataset another number.
    const auto exported = [&] { return Project().GetDatasetNum(NCDataContainerBase::eHierarchical, iBase); };
    const auto columnTypes = [&](int iDataSet) {
        std::vector<int> types;
        const auto pData = Project().GetDataSet(iDataSet);
        for (int k = 1; pData && k <= pData->SizeVariables(); ++k)
            types.push_back(static_cast<int>(pData->GetVariableInfo(k)->GetVariableType()));
        return types;
    };

    // Scores (type 14), X residuals (15) alone and after the scores.
    const std::vector<int> scores(2, VariableInfo::HIERARCHICAL_SCORE),
        residuals(6, VariableInfo::HIERARCHICAL_XRESIDUAL);
    std::vector<int> both = scores;
    both.insert(both.end(), residuals.begin(), residuals.end());
    // The setting 0 comes last on purpose: the steps after the loop need an export made of the two
    // scores alone.
    for (const auto& [iInclude, expected] :
         std::vector<std::pair<int, std::vector<int>>>{{1, residuals}, {2, both}, {0, scores}}) {
        ASSERT_EQ(KR_SetHierarchicalBaseModel(hBase, iInclude), KR_OK) << LastError();
        const int iDataSet = exported();
        ASSERT_GT(iDataSet, 0) << iInclude;
        // The process data and one export: a new setting takes the place of the previous export
        // and does not add a dataset beside it.
        EXPECT_EQ(Project().GetNumDataSets(), 2) << "the old export stays";
        EXPECT_EQ(columnTypes(iDataSet), expected) << iInclude;
        EXPECT_EQ(Project().GetDataSetSummary(iDataSet)->GetName(), "$M" + std::to_string(iBase) + "Hierarchical");
        EXPECT_EQ(Project().GetDataSet(iDataSet)->SizeObservations(), kRows);
        // The project keeps the setting shifted by one, so 0 is free to mean no export: scores are
        // 1, residuals 2 and both 3. The check after the export has ended reads that 0.
        EXPECT_EQ(Project().GetHierarchicalParts(iBase), iInclude + 1);
    }

    const auto makeTop = [&] { return MakeTopModel(mhProject, Project(), iBase, &mhNumbers); };
    const auto asked = [&](int iTop) {
        return "Change Hierarchical Base Model Type|Do you want to continue?|Model " + std::to_string(iTop) +
               " directly or indirectly depends on hierarchical data exported by model " + std::to_string(iBase) +
               ".\nIt will be deleted if you change the hierarchical data exported by model " + std::to_string(iBase) +
               ".";
    };

    const int iTop = makeTop();
    const KR_Model hTop = Model(iTop);
    const int iScores = exported();
    {
        // Declined: the top model and the old export stay, the descriptor
        // follows the refit all the same; a new setting is reported.
        ScriptedSink no(0);
        ASSERT_EQ(KR_CalculateNextComponent(hBase), KR_OK) << LastError();
        // The refit itself went through and the model has three components, although the export
        // still holds the two old scores. Declining concerns the dependent data, not the fit.
        EXPECT_EQ(Project().GetNumComponents(iBase), 3);
        EXPECT_EQ(exported(), iScores);
        EXPECT_EQ(columnTypes(iScores), scores);
        EXPECT_TRUE(Project().GetModelInfo(iTop));
        EXPECT_EQ(KR_SetHierarchicalBaseModel(hBase, 1), KR_E_UNKNOWN_EXCEPTION);
        EXPECT_EQ(LastError(), "The hierarchical base model setting of model " + std::to_string(iBase) +
                                   " was not changed: the deletion of the models that depend on its hierarchical "
                                   "data was declined.:In KR_SetHierarchicalBaseModel()");
        EXPECT_EQ(KR_SetNonHierarchicalBaseModel(hBase), KR_E_UNKNOWN_EXCEPTION);
        EXPECT_NE(LastError().find("was declined.:In KR_SetNonHierarchicalBaseModel()"), std::string::npos);
        EXPECT_EQ(columnTypes(exported()), scores);
        EXPECT_EQ(Project().GetHierarchicalParts(iBase), 1);
        // The refit, the new setting and the ending of the export each asked once, with the same
        // text. The deletion that follows adds the fourth question.
        EXPECT_EQ(no.mAsked, std::vector<std::string>(3, asked(iTop)));
        // A deletion declined deletes nothing, says so and keeps the handle.
        EXPECT_EQ(KR_DeleteModel(hBase), KR_E_UNKNOWN_EXCEPTION);
        EXPECT_EQ(LastError(), "Model " + std::to_string(iBase) + " was not deleted.:In KR_DeleteModel()");
        EXPECT_EQ(no.mAsked.size(), 4u);
        EXPECT_TRUE(KRHandleBase::IsHandleValid(hBase));
        EXPECT_TRUE(Project().GetModelInfo(iBase));
        EXPECT_TRUE(Project().GetModelInfo(iTop));
    }
    {
        // Agreed: the refit deletes the top model, and the export holds the
        // four scores of the refit.
        ScriptedSink yes(1);
        // The third component was kept when the question was declined, so this is the fourth. The
        // export is made again from the current model and has four score columns, not three.
        ASSERT_EQ(KR_CalculateNextComponent(hBase), KR_OK) << LastError();
        EXPECT_EQ(yes.mAsked, std::vector<std::string>{asked(iTop)});
        EXPECT_FALSE(Project().GetModelInfo(iTop));
        // The top model was deleted as a consequence of the refit, not by a call on its own
        // handle, and yet that handle is no longer accepted.
        EXPECT_EQ(KR_SetHierarchicalBaseModel(hTop, 0), KR_E_INVALID_MODEL_HANDLE);
        EXPECT_EQ(Project().GetNumComponents(iBase), 4);
        EXPECT_EQ(columnTypes(exported()), std::vector<int>(4, VariableInfo::HIERARCHICAL_SCORE));
        EXPECT_EQ(Project().GetNumDataSets(), 2);
    }
    {
        // A new setting deletes the next top model; its handle is gone.
        const int iNext = makeTop();
        const KR_Model hNext = Model(iNext);
        // Installed after the top model has been made, so mAsked holds just what the new setting
        // asks.
        ScriptedSink yes(1);
        ASSERT_EQ(KR_SetHierarchicalBaseModel(hBase, 1), KR_OK) << LastError();
        EXPECT_EQ(yes.mAsked, std::vector<std::string>{asked(iNext)});
        EXPECT_FALSE(Project().GetModelInfo(iNext));
        int n = -7;
        EXPECT_EQ(KR_GetNumberOfComponents(hNext, &n), KR_E_INVALID_MODEL_HANDLE);
        EXPECT_EQ(KR_SetHierarchicalBaseModel(hNext, 0), KR_E_INVALID_MODEL_HANDLE);
        EXPECT_EQ(columnTypes(exported()), std::vector<int>(6, VariableInfo::HIERARCHICAL_XRESIDUAL));
    }

    // Ending the export removes the dataset; a new description on a base
    // model ends it too, after the question about its top models.
    ASSERT_EQ(KR_SetNonHierarchicalBaseModel(hBase), KR_OK) << LastError();
    EXPECT_EQ(exported(), -1);
    EXPECT_EQ(Project().GetHierarchicalParts(iBase), 0);
    ASSERT_EQ(KR_SetHierarchicalBaseModel(hBase, 2), KR_OK) << LastError();
    ASSERT_GT(exported(), 0);
    // The export now holds scores followed by residuals, so the first two columns used by the top
    // model are still scores.
    const int iLast = makeTop();
    const std::string strBefore = Project().GetModelInfo(iBase)->mstrDescription;
    {
        ScriptedSink no(0);
        // Called on the project, where declining leaves the description, the export and the top
        // model as they were. The next block makes the same change through the C interface, which
        // also has to report it as an error.
        MutableProject().SetModelDescription("Reactor", iBase);
        EXPECT_EQ(no.mAsked, std::vector<std::string>{"Change Description|Do you want to continue?|All hierarchical "
                                                      "top models depending on this model will be removed\nif you "
                                                      "change the description."});
        EXPECT_TRUE(Project().GetModelInfo(iLast));
        EXPECT_GT(exported(), 0);
        EXPECT_EQ(Project().GetModelInfo(iBase)->mstrDescription, strBefore);
    }
    {
        // Through the interface a declined title is a failure with its reason.
        ScriptedSink no(0);
        EXPECT_EQ(KR_SetModelTitle(hBase, "Reactor"), KR_E_UNKNOWN_EXCEPTION);
        EXPECT_EQ(no.mAsked.size(), 1u);
        EXPECT_NE(LastError().find("The title of model " + std::to_string(iBase) + " was not changed"),
                  std::string::npos)
            << LastError();
        EXPECT_TRUE(Project().GetModelInfo(iLast));
        EXPECT_GT(exported(), 0);
        EXPECT_EQ(Project().GetModelInfo(iBase)->mstrDescription, strBefore);
    }
    // The default sink agrees.
    MutableProject().SetModelDescription("Reactor", iBase);
    // With consent the three effects come together: the top model is deleted, the export is
    // removed and the description is changed.
    EXPECT_FALSE(Project().GetModelInfo(iLast));
    EXPECT_EQ(exported(), -1);
    EXPECT_EQ(Project().GetHierarchicalParts(iBase), 0);
    EXPECT_EQ(Project().GetModelInfo(iBase)->mstrDescription, "Reactor");
}

// A model deleted with its base model takes its handle with it: model
// numbers are handed out again, and a handle kept under the freed number
// would stand for another model.
TEST_F(ModelCreation, DeletingABaseModelClosesTheHandlesOfTheModelsDeletedWithIt)
{
    const int iBase = Create(KR_PLS);
    const KR_Model hBase = Model(iBase);
    // Two components are needed because MakeTopModel uses the first two exported columns. With the
    // setting 0 there is one exported column per component.
    ASSERT_EQ(KR_CalculateNextComponent(hBase), KR_OK) << LastError();
    ASSERT_EQ(KR_CalculateNextComponent(hBase), KR_OK) << LastError();
    ASSERT_EQ(KR_SetHierarchicalBaseModel(hBase, 0), KR_OK) << LastError();
    const int iTop = MakeTopModel(mhProject, Project(), iBase, &mhNumbers);
    const KR_Model hTop = Model(iTop);
    // Set to a type other than the expected PLS, so the check below cannot pass on the starting
    // value.
    KR_ModelType eType = KR_PCA_X;
    ASSERT_EQ(KR_GetModelType(hTop, &eType), KR_OK) << LastError();
    ASSERT_EQ(eType, KR_PLS);
    {
        ScriptedSink yes(1);
        ASSERT_EQ(KR_DeleteModel(hBase), KR_OK) << LastError();
        EXPECT_EQ(yes.mAsked.size(), 1u);
    }
    EXPECT_FALSE(Project().GetModelInfo(iBase));
    EXPECT_FALSE(Project().GetModelInfo(iTop));
    EXPECT_FALSE(KRHandleBase::IsHandleValid(hBase));
    EXPECT_FALSE(KRHandleBase::IsHandleValid(hTop));
    EXPECT_EQ(KR_GetModelType(hTop, &eType), KR_E_INVALID_MODEL_HANDLE);
    int n = -7;
    EXPECT_EQ(KR_GetNumberOfComponents(hTop, &n), KR_E_INVALID_MODEL_HANDLE);

    // New models take the freed numbers; the one under the top model's
    // number has a handle of its own that shows its type.
    int iNew = 0;
    // Deletion freed two numbers, and the loop creates models until one gets the top model's
    // number. With base 1 and top 2 that takes two creations. The limit of three keeps a different
    // numbering from looping on, and the assertion then reports it.
    for (int k = 0; k < 3 && iNew != iTop; ++k)
        iNew = Create(KR_PCA_X);
    ASSERT_EQ(iNew, iTop);
    // Set to the type of the deleted model, so a call that left the old answer standing would be
    // seen as PLS where PCA of X is expected.
    eType = KR_PLS;
    const KR_Model hNew = Model(iNew);
    ASSERT_EQ(KR_GetModelType(hNew, &eType), KR_OK) << LastError();
    EXPECT_EQ(eType, KR_PCA_X);
    n = -7;
    ASSERT_EQ(KR_GetModelNumber(hNew, &n), KR_OK) << LastError();
    EXPECT_EQ(n, iTop);
}

// A base model whose stream cannot be read changes nothing: its export and
// the models that use it stay.
TEST_F(ModelCreation, HierarchicalBaseModelThatCannotBeLoadedKeepsItsExport)
{
    const int iBase = Create(KR_PCA_X);
    const KR_Model hBase = Model(iBase);
    ASSERT_EQ(KR_CalculateNextComponent(hBase), KR_OK) << LastError();
    ASSERT_EQ(KR_SetHierarchicalBaseModel(hBase, 0), KR_OK) << LastError();
    const int iExport = Project().GetDatasetNum(NCDataContainerBase::eHierarchical, iBase);
    ASSERT_GT(iExport, 0);
    ASSERT_EQ(KR_ReleaseWorkset(mhWorkset), KR_OK);
    // The slot is emptied because the address of the released workset could be given to a later
    // handle, which TearDown would then take for a live workset of its own.
    mhWorkset = nullptr;
    ASSERT_EQ(KR_Save(mhProject), KR_OK) << LastError();
    ASSERT_EQ(KR_CloseProject(&mhProject), KR_OK);
    {
        // Overwrites the stored model in the project file itself. The project has to be closed
        // before this, and the stream is let go before the file is closed, so that the replaced
        // contents are in place when the project is opened again.
        auto pSource = std::make_shared<PureCompoundFileStreamSource>();
        ASSERT_TRUE(pSource->Open(mstrPath, false));
        auto pOut = pSource->GetOStream(NCProject::StaticGetStreamName(9, static_cast<unsigned int>(iBase)));
        *pOut << "no model";
        pOut.reset();
        pSource->Close();
    }
    // The project still opens, because the damaged model is read when it is needed and not on
    // opening. The failure appears in the calls below.
    ASSERT_EQ(KR_OpenProject(mstrPath.c_str(), nullptr, &mhProject), KR_OK) << LastError();
    // One request changes what is exported and the other, 0, would end the export. Neither may
    // remove the dataset when the model behind it cannot be read.
    for (const int iParts : {2, 0}) {
        NCProject::HierarchicalRefusal eRefusal = NCProject::HierarchicalRefusal::None;
        EXPECT_FALSE(MutableProject().SetHierarchicalBaseModel(iBase, iParts, ModelChangeInfo::Silent, &eRefusal));
        EXPECT_EQ(eRefusal, NCProject::HierarchicalRefusal::NoModel);
        EXPECT_EQ(Project().GetDatasetNum(NCDataContainerBase::eHierarchical, iBase), iExport);
    }
    // A number the project has no model under is refused as well, here without asking for the
    // reason.
    EXPECT_FALSE(MutableProject().SetHierarchicalBaseModel(iBase + 7, 1, 0));
}

// The class dataset a discriminant model makes goes with the model; while a
// holder keeps it open it stays, and goes when the holder lets it go.
TEST_F(ModelCreation, TheClassDatasetOfADiscriminantModelGoesWithTheModel)
{
    // Finds the dataset by the bit in its data type and not by its number or name. It returns 0
    // when there is none, which cannot be mistaken for a dataset here because they are numbered
    // from 1.
    const auto classDataset = [this]() {
        for (const int n : Project().GetDataSets())
            if (const auto pInfo = Project().GetDataSetInfo(n);
                pInfo && (pInfo->GetDataType() & NCDataContainerBase::ePLSDA) != 0)
                return n;
        return 0;
    };
    for (const bool bHeldOpen : {false, true}) {
        SCOPED_TRACE(bHeldOpen);
        Restart();
        GiveThreeClasses(Spec());
        const int iModel = Create(KR_PLS_DA);
        ASSERT_EQ(KR_CalculateNextComponent(Model(iModel)), KR_OK) << LastError();
        const int iClasses = classDataset();
        ASSERT_GT(iClasses, 1);
        const int nDataSets = static_cast<int>(Project().GetDataSets().size());
        // Holding this pointer is what keeps the dataset open in the second run. In the first run
        // it is null, and the reset below does nothing.
        std::shared_ptr<NCDataSet> pHolder = bHeldOpen ? MutableProject().GetDataSet(iClasses) : nullptr;
        ASSERT_EQ(KR_DeleteModel(Model(iModel)), KR_OK) << LastError();
        EXPECT_EQ(classDataset(), bHeldOpen ? iClasses : 0);
        // In the held run the dataset goes at this moment, when the last holder lets go, and not
        // during the deletion of the model. Both runs must end in the same state.
        pHolder.reset();
        EXPECT_EQ(classDataset(), 0);
        // The count was taken with the class dataset present, so exactly one dataset less means
        // that nothing else was removed with it.
        EXPECT_EQ(static_cast<int>(Project().GetDataSets().size()), nDataSets - 1);
        EXPECT_TRUE(Project().GetDataSetInfo(1)); // the data the model was made from stay
    }
}

// A variable that goes from the dataset takes the class models that use it
// and its term of the group's mother workset; a member without it stays.
TEST_F(ModelCreation, AGroupMotherLosesTheTermsOfARemovedVariable)
{
    GiveThreeClasses(Spec());
    ASSERT_EQ(KR_CreateModel(mhWorkset, 1, KR_PCA_Class, &mhNumbers), KR_OK) << LastError();
    ASSERT_EQ(Numbers(mhNumbers), (std::vector<int>{1, 2, 3}));
    const int iMother = Project().GetModelInfo(1)->miMotherModel;
    // The mother is stored under a negative number. Taking the absolute value first gives that
    // number whichever sign the descriptor uses.
    const auto pMotherBefore = Project().GetWSSpec(-std::abs(iMother));
    ASSERT_TRUE(pMotherBefore);
    const int nTerms = pMotherBefore->SizeTerms();
    // The variable of the mother's last term; class 3 is stored without it.
    const unsigned int uGone = pMotherBefore->GetModelTerm(nTerms)->GetMotherVariables()[1];
    // A term can be built from more than one variable, so each of its source variables is compared
    // and not just the first.
    const auto usesGone = [uGone](const WorksetSpec& spec) {
        for (int t = 1; t <= spec.SizeTerms(); ++t)
            for (const unsigned int id : spec.GetModelTerm(t)->GetMotherVariables())
                if (id == uGone)
                    return true;
        return false;
    };
    // Works on a copy, since the project hands out its stored workset for reading. The changed
    // copy takes effect when SaveWorkSet stores it for model 3.
    auto pThird = WorksetSpec::Create(*Project().GetWSSpec(3));
    // Runs from the last term to the first, so removing one does not move those still to be looked
    // at.
    for (int t = pThird->SizeTerms(); t >= 1; --t)
        for (const unsigned int id : pThird->GetModelTerm(t)->GetMotherVariables())
            if (id == uGone) {
                // After the removal the list of variables being walked belongs to a term that is
                // no longer there, so the inner loop has to be left at once.
                pThird->RemoveTerm(t);
                break;
            }
    const auto pData = Project().GetPSData(3);
    ASSERT_TRUE(
        MutableProject().SaveWorkSet(pThird, Project().GetPSPipe(3), pData.get(), 0, nullptr, nullptr, 0, true, 0));
    // Checks the setup: if class 3 still used the variable, it would be deleted with the others
    // and the test would show nothing about members without it.
    ASSERT_FALSE(usesGone(*Project().GetWSSpec(3)));

    NCIntegralVector<unsigned int, 0u> ids{uGone};
    // With a list of variables the deletion is limited to the models that use one of them: classes
    // 1 and 2 go, and class 3 stays.
    ASSERT_TRUE(MutableProject().DeleteAllModels(1, &ids));
    EXPECT_FALSE(Project().GetModelInfo(1));
    EXPECT_FALSE(Project().GetModelInfo(2));
    EXPECT_TRUE(Project().GetModelInfo(3));
    const auto pMotherAfter = Project().GetWSSpec(-std::abs(iMother));
    ASSERT_TRUE(pMotherAfter);
    // One term less and no more. The mother is corrected in place, since it still serves the
    // remaining class model, and is not deleted with the two members.
    EXPECT_EQ(pMotherAfter->SizeTerms(), nTerms - 1);
    EXPECT_FALSE(usesGone(*pMotherAfter));
    EXPECT_TRUE(Project().GetModelInfo(-std::abs(iMother)));
}
} // namespace kr_test_ModelCreationTest

namespace kr_test_ModelCreationTest
{
namespace
{
// Copies the one-based vector into a std::vector, so two of them compare by value and a failed
// check prints their contents.
std::vector<int> Items(const NCIntVector& v)
{
    std::vector<int> items;
    for (int i = 1; i <= v.Size(); ++i)
        items.push_back(v[i]);
    return items;
}

// Two data of a model field by field: blocks (values bit for bit, terms,
// centring), rows, classes, filters and source models.
void ExpectSameData(const PSData& a, const PSData& b)
{
    for (const auto& [pA, pB] : {std::pair{a.GetXBlock(), b.GetXBlock()}, std::pair{a.GetYBlock(), b.GetYBlock()}}) {
        // A model without Y has no Y block. Either both data lack the block, and it is skipped, or
        // both must have it.
        ASSERT_EQ(pA == nullptr, pB == nullptr);
        if (!pA)
            continue;
        const std::vector<float> va = Values(pA->mMatrix), vb = Values(pB->mMatrix);
        // Asserted before the memory comparison, which reads as many values from the second list
        // as the first one has.
        ASSERT_EQ(va.size(), vb.size());
        // Compares bits and not values: equal NaN patterns count as the same, while 0 and -0
        // differ, unlike with the float comparison used for the scores elsewhere.
        EXPECT_EQ(std::memcmp(va.data(), vb.data(), va.size() * sizeof(float)), 0);
        EXPECT_EQ(pA->mMatrix.GetNumMisVal(), pB->mMatrix.GetNumMisVal());
        EXPECT_TRUE(pA->mColumnTerms == pB->mColumnTerms);
        EXPECT_EQ(pA->mbCentered, pB->mbCentered);
    }
    EXPECT_TRUE(a.GetObservationInfos() == b.GetObservationInfos());
    ASSERT_EQ(a.GetClasses() == nullptr, b.GetClasses() == nullptr);
    if (a.GetClasses()) {
        EXPECT_EQ(Items(*a.GetClasses()), Items(*b.GetClasses()));
    }
    EXPECT_EQ(a.GetOlderIdentifiers(), b.GetOlderIdentifiers());
    EXPECT_EQ(Items(a.GetSourceModels()), Items(b.GetSourceModels()));
}
} // namespace

TEST_F(ModelCreation, AModelsFirstLoadTakesTheDataItsSaveStoredAndLaterLoadsReadTheStream)
{
    const int iModel = Create(KR_PLS);
    // The first request is the copy the save kept, the second a stream read:
    // the same data.
    const auto pKept = Project().GetPSData(iModel);
    // The order of the two requests matters: the kept copy is handed out once, so swapping or
    // adding a request before these would change which of them reads the stream.
    const auto pRead = Project().GetPSData(iModel);
    ASSERT_TRUE(pKept && pRead);
    // Two separate objects. If both requests returned the same one, the comparison that follows
    // would prove nothing about the stream.
    ASSERT_NE(pKept.get(), pRead.get());
    ASSERT_NO_FATAL_FAILURE(ExpectSameData(*pKept, *pRead));
    EXPECT_EQ(pKept->GetXBlock()->mMatrix.SizeColumns(), 6);

    // A replaced workset's first load has the new data, not the old kept.
    ASSERT_EQ(KR_RemoveVariable(mhWorkset, 0, 1), KR_OK);
    // The update saves again and so keeps new data for this number. The data kept earlier must not
    // be handed out afterwards, which the five columns below show.
    ASSERT_EQ(KR_UpdateModel(mhWorkset), KR_OK) << LastError();
    const auto pAfterUpdate = Project().GetPSData(iModel);
    ASSERT_TRUE(pAfterUpdate);
    EXPECT_EQ(pAfterUpdate->GetXBlock()->mMatrix.SizeColumns(), 5);
    EXPECT_EQ(Core(Model(iModel)).GetXTerms()->Size(), 5);

    // The kept data are the saved model's only: another model's load reads
    // its own stream.
    const int iSecond = Create(KR_PCA_X);
    ASSERT_NE(iSecond, iModel);
    const auto pFirstAgain = Project().GetPSData(iModel);
    // The Y block tells the two models apart: the PCA model saved last has none, so finding one
    // shows that its kept data were not handed out under the first model's number.
    ASSERT_TRUE(pFirstAgain && pFirstAgain->GetYBlock());
    EXPECT_EQ(pFirstAgain->GetXBlock()->mMatrix.SizeColumns(), 5);
    // A deleted model's are gone with it.
    bool bAsked = false;
    const int iThird = Create(KR_PLS);
    ASSERT_TRUE(MutableProject().DeleteModel(iThird, bAsked, false));
    // Saving the third model kept its data too, and nothing had asked for them yet. After the
    // deletion the request must give nothing, not the left-over copy.
    EXPECT_FALSE(Project().GetPSData(iThird));

    // A model fitted on a kept first load is the one a reopened project's
    // stream read gives, bit for bit.
    const int iFourth = Create(KR_PLS);
    const KR_Model hFit = Model(iFourth);
    ASSERT_EQ(KR_AutofitModel(hFit), KR_OK) << LastError();
    const std::vector<float> scores = Values(Core(hFit).GetT());
    ASSERT_EQ(KR_ReleaseWorkset(mhWorkset), KR_OK);
    ASSERT_EQ(KR_Save(mhProject), KR_OK) << LastError();
    ASSERT_EQ(KR_CloseProject(&mhProject), KR_OK);
    ASSERT_EQ(KR_OpenProject(mstrPath.c_str(), nullptr, &mhProject), KR_OK) << LastError();
    const KR_Model hReopened = Model(iFourth);
    // After reopening no kept copy from the earlier save is left, so these scores come from the
    // file. They are compared bit for bit with those of the model that was fitted on the kept
    // data.
    const std::vector<float> again = Values(Core(hReopened).GetT());
    ASSERT_EQ(again.size(), scores.size());
    EXPECT_EQ(std::memcmp(again.data(), scores.data(), scores.size() * sizeof(float)), 0);
}
} // namespace kr_test_ModelCreationTest
