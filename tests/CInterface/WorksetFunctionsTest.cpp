// Workset handles and workset terms through the C interface, on a project
// file with two datasets: "train" (12 observations, four X variables and one
// Y variable) and "extra" (4 further observations of the same variables).
#include <gtest/gtest.h>

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstdint>
#include <limits>
#include <cstring>
#include <set>
#include <string>
#include <vector>

#include "CInterface/KRMModel.h"
#include "CInterface/KRMWorkset.h"
#include "CInterface/KRModel.h"
#include "CInterface/KRPrediction.h"
#include "CInterface/KRPreparePrediction.h"
#include "CInterface/KRProjectFunctions.h"
#include "CInterface/KRVectors.h"
#include "CapiTestUtil.h"
#include "MemoryLimit.h"
#include "ProjectFileFixture.h"
#include "handles/KRProject.h"
#include "handles/KRWorksetClass.h"
#include "nc/dataset/CompoundDataset.h"
#include "nc/dataset/DataContainerBase.h"
#include "nc/dataset/DataSetInfo.h"
#include "nc/dataset/FullCompoundDataset.h"
#include "nc/mat/transform.h"
#include "nc/model/ModelInfo.h"
#include "nc/workset/WSSpec.h"
#include "utl/DvStreamSource.h"

using namespace capi_test;

namespace
{
// A table computed from the row number alone, so calling it again with the same arguments gives
// the same values. Starting "extra" at row 13 continues the rows of "train": its four observations
// are o13 to o16 and follow the same formulas. TrainMeanAndWeight relies on this to recompute the
// data without opening the project.
DataSetSpec Table(const std::string& strName, int nRows, int iFirstRow)
{
    DataSetSpec spec;
    spec.mstrName = strName;
    spec.mVariables = {"v1", "v2", "v3", "v4", "y"};
    // Column numbers count from 0 here, so 4 is the fifth column, y. Through the C interface the
    // same variable is number 5.
    spec.mYColumns = {4};
    for (int r = iFirstRow; r < iFirstRow + nRows; ++r) {
        spec.mObservations.push_back('o' + std::to_string(r));
        std::vector<float> row;
        for (int c = 1; c <= 4; ++c)
            row.push_back(static_cast<float>(std::sin(0.7 * r * c) + 0.1 * r - 0.3 * c));
        // y is v1 minus twice v3 plus a small cosine term, so a model of y on the X variables has
        // a real relation to find without an exact fit.
        row.push_back(row[0] - 2.0f * row[2] + 0.05f * static_cast<float>(std::cos(3.0 * r)));
        spec.mValues.push_back(row);
    }
    return spec;
}

// An open project file with the two datasets; worksets made in a test are
// released by the test.
class WorksetFunctions : public ::testing::Test
{
protected:
    // Writes a fresh project file for each test and opens it through the C interface. The messages
    // are captured first, so that LastError can report why the opening failed. A failed ASSERT in
    // SetUp keeps the test body from running on a null project.
    void SetUp() override
    {
        CaptureMessages();
        const std::string strPath = mFolder.Path("worksets.dkp");
        MakeProjectFile(strPath, [](KRXProject& project) {
            AddDataSet(project, 1, Table("train", 12, 1));
            AddDataSet(project, 2, Table("extra", 4, 13));
        });
        ASSERT_EQ(KR_OpenProject(strPath.c_str(), nullptr, &mhProject), KR_OK) << LastError();
    }
    // The number vector goes before the project is closed. The close must answer KR_OK, so a test
    // that closes or damages the fixture's project fails here even if its own checks passed.
    void TearDown() override
    {
        KR_ClearIntVector(&mhNumbers);
        EXPECT_EQ(KR_CloseProject(&mhProject), KR_OK);
    }

    // Fills the one vector held in mhNumbers and returns its handle. The next call replaces that
    // vector, so a handle from an earlier call is dead by then: use the result at once and never
    // hold two. An empty list becomes a live vector of size 0, and the array call is skipped
    // because data() may be null, which KR_SetIntVector refuses.
    KR_IntVector Numbers(const std::vector<int>& values)
    {
        EXPECT_EQ(KR_InitIntVector(&mhNumbers, static_cast<int>(values.size())), KR_OK);
        if (!values.empty()) {
            EXPECT_EQ(KR_SetIntVector(mhNumbers, values.data()), KR_OK);
        }
        return mhNumbers;
    }

    // A new workset over the given datasets, reset to its default terms and observations. The
    // caller owns it and has to pass it to KR_ReleaseWorkset. Failures are recorded with EXPECT,
    // so the handle comes back even when a step failed.
    KR_Workset NewDefault(const std::vector<int>& datasets)
    {
        KR_Workset h = nullptr;
        EXPECT_EQ(KR_GetNewWorkset(mhProject, Numbers(datasets), &h), KR_OK) << LastError();
        EXPECT_EQ(KR_CreateDefaultWorkset(h), KR_OK) << LastError();
        return h;
    }

    // Looks behind the handle at the library's own workset, to check state the C functions do not
    // show or to set it directly. The reference belongs to the handle's object and must not be
    // used after that handle is released.
    static WorksetSpec& Spec(KR_Workset h) { return KRHandleBase::Find<KRWorksetClass>(h)->GetWorkset(); }
    static std::vector<int> Datasets(KR_Workset h)
    {
        return Spec(h).GetDataContainer()->GetCompoundDataset()->GetDatasets();
    }

    TestFolder mFolder;
    KR_Project mhProject = nullptr;
    // Owned by the fixture: Numbers refills it and TearDown clears it. One test also uses it as a
    // live handle that is no workset.
    KR_IntVector mhNumbers = nullptr;
};

std::string Description(KR_Workset h, int iLength)
{
    // Four extra bytes lie behind the length passed on, and the whole buffer starts as 'x'. For
    // "Reactor" with length 5 the result must be R, e, a, c, a zero at position 4, and then four
    // untouched x. This catches a write past the given length as well as a missing terminator.
    std::vector<char> buffer(static_cast<std::size_t>(iLength) + 4, 'x');
    EXPECT_EQ(KR_GetWorksetDescription(h, buffer.data(), iLength), KR_OK);
    // The text, then zeros to the end of the length given, nothing beyond.
    const std::size_t uEnd = std::strlen(buffer.data());
    EXPECT_LT(uEnd, static_cast<std::size_t>(iLength));
    // Begins after the terminator: positions still inside the given length must be zero, and those
    // behind it must be x.
    for (std::size_t k = uEnd + 1; k < buffer.size(); ++k)
        EXPECT_EQ(buffer[k], k < static_cast<std::size_t>(iLength) ? '\0' : 'x') << iLength << " at " << k;
    return buffer.data();
}
} // namespace

// A new workset has datasets but no terms, observations or model number until
// KR_CreateDefaultWorkset fills it. Block 0 of the size call is X and block 1 is Y.
TEST_F(WorksetFunctions, NewWorksetStartsEmptyOverTheKnownDatasetsAndResetsToItsDefault)
{
    KR_Workset h = nullptr;
    // The project has no dataset 99. The number is dropped without an error and the workset is
    // made over dataset 1 alone.
    ASSERT_EQ(KR_GetNewWorkset(mhProject, Numbers({1, 99}), &h), KR_OK) << LastError();
    EXPECT_EQ(Datasets(h), std::vector<int>{1});
    EXPECT_EQ(Spec(h).SizeTerms(), 0);
    EXPECT_EQ(Spec(h).SizeObservations(), 0);
    EXPECT_EQ(Spec(h).GetModelNumber(), -1);
    int n = -1;
    ASSERT_EQ(KR_GetVariableSize(h, 0, &n), KR_OK);
    EXPECT_EQ(n, 0);

    ASSERT_EQ(KR_CreateDefaultWorkset(h), KR_OK) << LastError();
    EXPECT_EQ(Spec(h).SizeObservations(), 12);
    ASSERT_EQ(KR_GetVariableSize(h, 0, &n), KR_OK);
    EXPECT_EQ(n, 4);
    ASSERT_EQ(KR_GetVariableSize(h, 1, &n), KR_OK);
    EXPECT_EQ(n, 1); // the Y mark of the data
    // A second reset starts afresh.
    ASSERT_EQ(KR_RemoveVariable(h, 0, -1), KR_OK);
    // The X terms were just removed with index -1, which stands for the whole block. The second
    // reset has to bring all four back, so it rebuilds the terms rather than adding what it finds
    // missing.
    ASSERT_EQ(KR_CreateDefaultWorkset(h), KR_OK);
    ASSERT_EQ(KR_GetVariableSize(h, 0, &n), KR_OK);
    EXPECT_EQ(n, 4);

    // A new workset in the same slot releases the earlier one.
    const KR_Workset hFirst = h;
    ASSERT_EQ(KR_GetNewWorkset(mhProject, Numbers({2}), &h), KR_OK);
    EXPECT_FALSE(KRHandleBase::IsHandleValid(hFirst));
    EXPECT_EQ(Datasets(h), std::vector<int>{2});
    EXPECT_EQ(KR_ReleaseWorkset(h), KR_OK);
}

// A refused call must leave both the slot and the workset in it alone. The handle is therefore
// kept in hKept and compared after the first group of refusals, together with a check that it is
// still live.
TEST_F(WorksetFunctions, BadHandlesSlotsAndReleasesAreRefusedAndLeaveTheSlot)
{
    KR_Workset h = nullptr;
    ASSERT_EQ(KR_GetNewWorkset(mhProject, Numbers({1}), &h), KR_OK);
    const KR_Workset hKept = h;
    KR_IntVector hNone = nullptr;
    EXPECT_EQ(KR_GetNewWorkset(mhProject, hNone, &h), KR_E_INVALID_HANDLE);
    EXPECT_EQ(KR_GetNewWorkset(nullptr, Numbers({1}), &h), KR_E_INVALID_HANDLE);
    EXPECT_EQ(KR_GetNewWorkset(mhProject, Numbers({1}), nullptr), KR_E_INVALID_PARAMETER);
    // A null model handle has a code of its own, distinct from the general invalid handle code
    // used for projects, vectors and worksets.
    EXPECT_EQ(KR_GetWorksetCopy(nullptr, &h), KR_E_INVALID_MODEL_HANDLE);
    EXPECT_EQ(h, hKept);
    EXPECT_TRUE(KRHandleBase::IsHandleValid(h));

    // Every function refuses what is not a live workset with 15.
    const auto notWorkset = reinterpret_cast<KR_Workset>(mhNumbers);
    int n = 0;
    char sz[8];
    // notWorkset is the fixture's number vector under another pointer type. It is live and
    // registered, so the refusal has to come from its kind and not from its address.
    EXPECT_EQ(KR_CreateDefaultWorkset(notWorkset), KR_E_INVALID_HANDLE);
    EXPECT_EQ(KR_AddDataset(nullptr, 2), KR_E_INVALID_HANDLE);
    EXPECT_EQ(KR_SetWorksetDescription(notWorkset, "x"), KR_E_INVALID_HANDLE);
    EXPECT_EQ(KR_GetWorksetDescription(nullptr, sz, 8), KR_E_INVALID_HANDLE);
    EXPECT_EQ(KR_GetVariableSize(notWorkset, 0, &n), KR_E_INVALID_HANDLE);
    EXPECT_EQ(KR_RemoveVariable(nullptr, 0, -1), KR_E_INVALID_HANDLE);
    EXPECT_EQ(KR_GetVariableWorksetName(notWorkset, 0, 1, 1, sz, 8), KR_E_INVALID_HANDLE);

    // Released once; the second release and a null handle are refused, not freed again.
    EXPECT_EQ(KR_ReleaseWorkset(h), KR_OK);
    // KR_ReleaseWorkset takes the handle by value and cannot null the caller's variable, so h
    // still holds the old address. The registry recognises it as released and refuses it; the
    // clear functions of the vectors, which take the slot's address, answer KR_OK in that
    // situation.
    EXPECT_EQ(KR_ReleaseWorkset(h), KR_E_INVALID_HANDLE);
    EXPECT_EQ(KR_ReleaseWorkset(nullptr), KR_E_INVALID_HANDLE);
    EXPECT_EQ(LastError(), "The argument hWorkset is null.:In KR_ReleaseWorkset()");
    EXPECT_EQ(KR_CreateDefaultWorkset(h), KR_E_INVALID_HANDLE);
}

// Lengths count bytes and include the terminating zero. The text has 17 bytes, since \xC3\xA9 is
// one character of two bytes in UTF-8, so length 64 holds it whole and length 5 leaves room for
// four bytes.
TEST_F(WorksetFunctions, DescriptionIsCopiedCutAndTerminated)
{
    KR_Workset h = NewDefault({1});
    EXPECT_EQ(Description(h, 4), "");
    ASSERT_EQ(KR_SetWorksetDescription(h, "Reactor run \xC3\xA9t\xC3\xA9"), KR_OK);
    EXPECT_EQ(Description(h, 64), "Reactor run \xC3\xA9t\xC3\xA9");
    EXPECT_EQ(Description(h, 5), "Reac");
    EXPECT_EQ(Description(h, 1), "");
    // Length 14 leaves 13 bytes of text. The first twelve are "Reactor run " and the thirteenth
    // would be the first half of a two-byte character, so the cut moves back to twelve. Length 15
    // has room for both halves.
    EXPECT_EQ(Description(h, 14), "Reactor run "); // cut at a whole character
    EXPECT_EQ(Description(h, 15), "Reactor run \xC3\xA9");
    // A null text, a null buffer and lengths below 1 change nothing.
    EXPECT_EQ(KR_SetWorksetDescription(h, nullptr), KR_E_UNKNOWN_EXCEPTION);
    // Four characters without a terminator, which is why they are compared as a string of fixed
    // length 4. The refused calls below must not even write a zero into the buffer.
    char sz[4] = {'a', 'b', 'c', 'd'};
    EXPECT_EQ(KR_GetWorksetDescription(h, nullptr, 8), KR_E_INVALID_PARAMETER);
    for (const int iLength : {0, -1, -1000}) {
        EXPECT_EQ(KR_GetWorksetDescription(h, sz, iLength), KR_E_INVALID_PARAMETER) << iLength;
        EXPECT_EQ(std::string(sz, 4), "abcd");
    }
    // Repeats the read after the refusals: the null text did not replace the description, and
    // length 13 holds exactly the twelve bytes before the two-byte character.
    EXPECT_EQ(Description(h, 13), "Reactor run ");
    ASSERT_EQ(KR_SetWorksetDescription(h, ""), KR_OK);
    EXPECT_EQ(Description(h, 4), "");
    EXPECT_EQ(KR_ReleaseWorkset(h), KR_OK);
}

TEST_F(WorksetFunctions, AddedDatasetBringsItsObservationsAndKeepsRemovedOnesOut)
{
    KR_Workset h = NewDefault({1});
    // Observation 3 leaves the workset.
    NCIntVector kept(11);
    // o runs over the data observations and i over the places in kept, which counts from 1.
    // Observation 3 is passed over without advancing i, so observation 4 lands in kept(3) and the
    // vector ends with eleven entries.
    for (int i = 1, o = 1; o <= 12; ++o)
        if (o != 3)
            kept(i++) = o;
    Spec(h).SetObservations(&kept);
    ASSERT_EQ(KR_AddDataset(h, 2), KR_OK) << LastError();
    EXPECT_EQ(Datasets(h), (std::vector<int>{1, 2}));
    // Eleven observations were left and dataset 2 brings its four, giving 15. A total of 16 would
    // mean that adding the dataset had brought the removed observation back, which the loop over
    // the names checks directly.
    EXPECT_EQ(Spec(h).SizeObservations(), 15);
    for (int i = 1; i <= Spec(h).SizeObservations(); ++i)
        EXPECT_NE(Spec(h).GetObservationName(i, 1), "o3");
    int n = 0;
    ASSERT_EQ(KR_GetVariableSize(h, 0, &n), KR_OK);
    EXPECT_EQ(n, 4); // terms stay as they were

    // A dataset already there, or one the project lacks: 29, nothing changed.
    for (const int iDataset : {1, 2, 7, 0, -1}) {
        // Dataset 2 was a valid number one call earlier and is refused now because the workset
        // already has it. The dataset list is compared after each refusal, so a partial change
        // would be tied to its number.
        EXPECT_EQ(KR_AddDataset(h, iDataset), KR_E_INVALID_INDEX) << iDataset;
        EXPECT_EQ(Datasets(h), (std::vector<int>{1, 2}));
    }
    EXPECT_EQ(KR_ReleaseWorkset(h), KR_OK);
}

namespace
{
// A term description of dataset 1 (or iDataset) for the term functions.
struct TermCase
{
    // The lists run in parallel, one entry per variable of the term, with variable numbers counted
    // from 1 in the dataset. An empty list leaves that part out. {{1, 2}} is the product v1*v2,
    // {{1}, {2.0f}} is v1 lagged by 2, and {{1}, {1.0f}, {2}, {3}} also names a time and a speed
    // variable for the lag.
    std::vector<int> mVariables{};
    std::vector<float> mLags{};
    std::vector<int> mTimes{};
    std::vector<int> mSpeeds{};
    int miDataset = 1;
};

// The caller's vectors of a description, released at the end of the scope.
class TermVectors
{
public:
    // Turns the four lists into live vectors. Lists that are empty become vectors of size 0 rather
    // than null handles, so the term functions see a present but empty part. Calls with the parts
    // truly absent are written out in the tests that need them.
    explicit TermVectors(const TermCase& c) : miDataset(c.miDataset)
    {
        Init(mhVariables, c.mVariables);
        Init(mhTimes, c.mTimes);
        Init(mhSpeeds, c.mSpeeds);
        EXPECT_EQ(KR_InitFloatVector(&mhLags, static_cast<int>(c.mLags.size())), KR_OK);
        if (!c.mLags.empty()) {
            EXPECT_EQ(KR_SetFloatVector(mhLags, c.mLags.data()), KR_OK);
        }
    }
    // Releases the vectors whatever the test did with them. A test may clear one early, as the lag
    // vector is in the refusal test; KR_ClearFloatVector is then called once more on that slot.
    ~TermVectors()
    {
        KR_ClearIntVector(&mhVariables);
        KR_ClearIntVector(&mhTimes);
        KR_ClearIntVector(&mhSpeeds);
        KR_ClearFloatVector(&mhLags);
    }
    // The variable list is passed by value because it is required; the lags, times and speeds go
    // by address because a null pointer means they are left out. The index starts at -12345, so a
    // returned -12345 proves that a refused call wrote no answer.
    int Add(KR_Workset h, int iBlock, KR_ErrorCode eExpected = KR_OK)
    {
        int iIndex = -12345;
        EXPECT_EQ(KR_AddVariable(h, miDataset, mhVariables, &mhLags, &mhTimes, &mhSpeeds, iBlock, &iIndex), eExpected)
            << LastError();
        return iIndex;
    }
    // The answer depends on the block asked for: block 1 gives the place within Y, block 0 the
    // index in the whole workset, where Y terms follow the X terms. A term that is not found gives
    // a value below 1 with KR_OK, so a miss is no error.
    int Find(KR_Workset h, int iBlock)
    {
        int iIndex = -12345;
        EXPECT_EQ(KR_GetVariableWorksetIndex(h, miDataset, mhVariables, &mhLags, &mhTimes, &mhSpeeds, iBlock, &iIndex),
                  KR_OK)
            << LastError();
        return iIndex;
    }

    int miDataset;
    KR_IntVector mhVariables = nullptr;
    KR_IntVector mhTimes = nullptr;
    KR_IntVector mhSpeeds = nullptr;
    KR_FloatVector mhLags = nullptr;

private:
    static void Init(KR_IntVector& h, const std::vector<int>& values)
    {
        // Size and values are set in two steps, and the second is skipped for an empty list, whose
        // data pointer may be null.
        EXPECT_EQ(KR_InitIntVector(&h, static_cast<int>(values.size())), KR_OK);
        if (!values.empty()) {
            EXPECT_EQ(KR_SetIntVector(h, values.data()), KR_OK);
        }
    }
};

// Copies the vector out and leaves it alive, so the caller still has to clear the handle. The size
// check keeps the call away from the possibly null data pointer of an empty std::vector.
std::vector<int> IntValues(KR_IntVector h)
{
    int n = 0;
    EXPECT_EQ(KR_GetIntVectorSize(h, &n), KR_OK);
    std::vector<int> v(static_cast<std::size_t>(n));
    if (n > 0) {
        EXPECT_EQ(KR_GetIntVector(h, v.data()), KR_OK);
    }
    return v;
}

// The buffer is exactly iLength bytes, so passing a small length tests the cut: "v1*v2" with
// length 5 comes back as "v1*v". The 1 chooses the first identifier series.
std::string TermName(KR_Workset h, int iBlock, int iIndex, int iLength = 64)
{
    std::vector<char> sz(static_cast<std::size_t>(iLength));
    EXPECT_EQ(KR_GetVariableWorksetName(h, iBlock, iIndex, 1, sz.data(), iLength), KR_OK) << LastError();
    return sz.data();
}
} // namespace

TEST_F(WorksetFunctions, TermDescriptionsAreCheckedInOrder)
{
    KR_Workset h = NewDefault({1});
    struct Refusal
    {
        // One refused term, the code expected and the detail text in front of ":In
        // KR_AddVariable". The rows with an empty detail rely on WithReason to supply the text
        // that belongs to the code.
        TermCase mTerm;
        KR_ErrorCode eCode;
        std::string strDetail;
    };
    // The rows follow the order of the checks: the number of variables, the lengths of the lag
    // lists, the dataset, the lag variables and then the variables. Dataset 2 exists in the
    // project but not in this workset, so it is refused like 99. The data have five variables, so
    // 6 and 0 lie just outside. In the last two rows variable 9 is wrong as well, but the lag
    // variable's message must win.
    const std::vector<Refusal> refusals = {
        {{{1, 2, 3, 4}},
         KR_E_UNKNOWN_EXCEPTION,
         "Interaction terms can only be the product of a maximum of three variables."},
        {{{}}, KR_E_UNKNOWN_EXCEPTION, "The number of variables in a modelterm must be 1, 2 or 3."},
        {{{1, 2}, {1.0f}}, KR_E_UNKNOWN_EXCEPTION, "The number of lags must be the same as number of variables"},
        {{{1}, {1.0f}, {1, 2}},
         KR_E_UNKNOWN_EXCEPTION,
         "The number of lag vars must be the same as number of variables"},
        {{{1}, {1.0f}, {}, {2, 2}},
         KR_E_UNKNOWN_EXCEPTION,
         "The number of lag vars must be the same as number of variables"},
        {{{1}, {}, {}, {}, 2}, KR_E_INVALID_DATASET_NUMBER, ""},
        {{{1}, {}, {}, {}, 99}, KR_E_INVALID_DATASET_NUMBER, ""},
        {{{6}}, KR_E_UNKNOWN_EXCEPTION, "Illegal variable index."},
        {{{1, 0}}, KR_E_UNKNOWN_EXCEPTION, "Illegal variable index."},
        // The lag variables are checked before the variables.
        {{{9}, {1.0f}, {6}}, KR_E_UNKNOWN_EXCEPTION, "Illegal lag variable index."},
        {{{9}, {1.0f}, {0}, {7}}, KR_E_UNKNOWN_EXCEPTION, "Illegal lag variable index."},
    };
    for (const Refusal& r : refusals) {
        TermVectors term(r.mTerm);
        EXPECT_EQ(term.Add(h, 0, r.eCode), -12345) << r.strDetail;
        EXPECT_EQ(LastError(), WithReason(r.eCode, r.strDetail + ":In KR_AddVariable"));
        int iIndex = 0;
        // Looking a term up runs the same checks as adding it and has to answer the same code for
        // each row.
        EXPECT_EQ(KR_GetVariableWorksetIndex(h, term.miDataset, term.mhVariables, &term.mhLags, &term.mhTimes,
                                             &term.mhSpeeds, 0, &iIndex),
                  r.eCode);
        // The default workset has four X terms and one Y term. Still five after a refusal means
        // nothing was added.
        EXPECT_EQ(Spec(h).SizeTerms(), 5);
    }
    // The variable list must be a live vector; the optional parts too.
    TermVectors term({{1}});
    int iIndex = 0;
    // Each absent optional part is a null pointer here, which is allowed; the null variable list
    // is what gets refused, with a message naming that vector.
    EXPECT_EQ(KR_AddVariable(h, 1, nullptr, nullptr, nullptr, nullptr, 0, &iIndex), KR_E_INVALID_HANDLE);
    EXPECT_EQ(LastError(), "Indices vector has an invalid handle:In KR_AddVariable");
    // Keeps the handle value before the clear so that the optional lag part can be tested with a
    // released vector. Being optional covers a null pointer, not a pointer to a dead handle.
    KR_FloatVector hStale = term.mhLags;
    KR_ClearFloatVector(&term.mhLags);
    EXPECT_EQ(KR_AddVariable(h, 1, term.mhVariables, &hStale, nullptr, nullptr, 0, &iIndex), KR_E_INVALID_HANDLE);
    EXPECT_EQ(KR_AddVariable(h, 1, term.mhVariables, nullptr, nullptr, nullptr, 0, nullptr), KR_E_INVALID_PARAMETER);
    EXPECT_EQ(Spec(h).SizeTerms(), 5);
    EXPECT_EQ(KR_ReleaseWorkset(h), KR_OK);
}

// A term with dynamic lags makes its model a dataset of its own, which a
// stored workset may hold (as files of earlier releases have it): a copy of
// that workset leaves it out, keeps the model's number, terms and
// observations and has no description; the live workset in the slot goes
// first.
TEST_F(WorksetFunctions, WorksetCopyLeavesTheModelsOwnDatasetOut)
{
    // The lag of v1 is taken along v2 with v3 as its speed variable. That makes it a dynamic lag,
    // and creating the model from this workset then adds a dataset of the model's own to the
    // project.
    KR_Workset h = NewDefault({1});
    TermVectors dynamic({{1}, {1.0f}, {2}, {3}});
    ASSERT_GE(dynamic.Add(h, 0), 1);
    ASSERT_EQ(KR_SetWorksetDescription(h, "dynamic"), KR_OK);
    KR_IntVector hModels = nullptr;
    ASSERT_EQ(KR_CreateModel(h, 0, KR_PLS, &hModels), KR_OK) << LastError();
    const std::vector<int> models = IntValues(hModels);
    KR_ClearIntVector(&hModels);
    ASSERT_EQ(models.size(), 1u);
    KRXProject& project = KRHandleBase::Find<KRProject>(mhProject)->GetProject();
    int iOwn = 0;
    // Finds that dataset by its dynamic-lag type bit rather than by an assumed number. The project
    // started with datasets 1 and 2, so a number above 2 confirms that it was created along with
    // the model.
    for (const int n : project.GetDataSets())
        if (const auto pInfo = project.GetDataSetInfo(n);
            pInfo && (pInfo->GetDataType() & NCDataContainerBase::eDynamicLag) != 0)
            iOwn = n;
    ASSERT_GT(iOwn, 2);
    // The stored workset over the data and the model's own dataset.
    const auto pStored = project.GetWSSpec(models[0]);
    ASSERT_TRUE(pStored);
    // The stored workset is const to callers, so the test casts that away to put the model's own
    // dataset into its container, keeping the phase iterations it had. The ASSERT on the dataset
    // list below checks that this starting state was reached before the copy is tested.
    const_cast<WorksetSpec&>(*pStored).UpdateDataConteinerWithoutReset(std::make_shared<const FullCompoundDataset>(
        project.GetSelf(), std::vector<int>{1, iOwn}, pStored->GetDataContainer()->GetPhaseIterations()));
    const std::vector<int> stored{1, iOwn};
    ASSERT_EQ(project.GetWSSpec(models[0])->GetDataContainer()->GetDatasets(), stored);

    KR_Model hModel = nullptr;
    ASSERT_EQ(KR_GetModel(mhProject, models[0], &hModel), KR_OK) << LastError();
    // The slot deliberately holds a workset over dataset 2. After the copy its handle must be
    // dead, and the dataset list must come from the model, not from what the slot held.
    KR_Workset hCopy = NewDefault({2});
    const KR_Workset hEarlier = hCopy;
    ASSERT_EQ(KR_GetWorksetCopy(hModel, &hCopy), KR_OK) << LastError();
    EXPECT_FALSE(KRHandleBase::IsHandleValid(hEarlier));
    EXPECT_EQ(Datasets(hCopy), std::vector<int>{1});
    // The copy remembers the model it came from, whereas a workset made from scratch has model
    // number -1. Terms and observations are compared by count with the stored workset, and the
    // description "dynamic" must not come along.
    EXPECT_EQ(Spec(hCopy).GetModelNumber(), models[0]);
    EXPECT_EQ(Spec(hCopy).SizeTerms(), pStored->SizeTerms());
    EXPECT_EQ(Spec(hCopy).SizeObservations(), pStored->SizeObservations());
    EXPECT_EQ(Description(hCopy, 16), "");
    // The model's own workset keeps its datasets.
    EXPECT_EQ(project.GetWSSpec(models[0])->GetDataContainer()->GetDatasets(), stored);
    EXPECT_EQ(KR_ReleaseWorkset(hCopy), KR_OK);
    EXPECT_EQ(KR_ReleaseWorkset(h), KR_OK);
}

// The live workset in the slot goes before the copy is made, and the slot
// stays null when the copy then fails (here the model's stored workset is
// gone); a bad model handle leaves the slot alone.
TEST_F(WorksetFunctions, AFailedWorksetCopyLeavesTheSlotNull)
{
    // A model is made and its workset released before anything is deleted, so what the project
    // stores is the model's sole workset when the copy is asked for.
    KR_Workset h = NewDefault({1});
    KR_IntVector hModels = nullptr;
    ASSERT_EQ(KR_CreateModel(h, 0, KR_PLS, &hModels), KR_OK) << LastError();
    const std::vector<int> models = IntValues(hModels);
    KR_ClearIntVector(&hModels);
    ASSERT_EQ(models.size(), 1u);
    ASSERT_EQ(KR_ReleaseWorkset(h), KR_OK);
    KRXProject& project = KRHandleBase::Find<KRProject>(mhProject)->GetProject();
    // Deletes the stored workset straight from the project's data source, and the next line
    // confirms that the project finds none. KR_GetModel still succeeds afterwards, so the failure
    // tested here comes from the copy itself.
    project.GetDataSource()->DeleteSource(project.GetStreamName(6, static_cast<unsigned int>(models[0])));
    ASSERT_EQ(project.GetWSSpec(models[0]), nullptr);
    KR_Model hModel = nullptr;
    ASSERT_EQ(KR_GetModel(mhProject, models[0], &hModel), KR_OK) << LastError();

    KR_Workset hSlot = NewDefault({1});
    const KR_Workset hEarlier = hSlot;
    EXPECT_EQ(KR_GetWorksetCopy(hModel, &hSlot), KR_E_UNKNOWN_EXCEPTION);
    EXPECT_EQ(LastError(), "Model " + std::to_string(models[0]) + " has no workset.:In KR_GetWorksetCopy()");
    // The earlier workset was released before the copy failed, so leaving its handle in the slot
    // would give the caller a dead one. Null makes that visible.
    EXPECT_EQ(hSlot, nullptr);
    EXPECT_FALSE(KRHandleBase::IsHandleValid(hEarlier));

    hSlot = NewDefault({1});
    const KR_Workset hKept = hSlot;
    // The model handle is checked before the slot is touched. A caller's workset is therefore lost
    // when copying fails, but not when the model argument was wrong.
    EXPECT_EQ(KR_GetWorksetCopy(nullptr, &hSlot), KR_E_INVALID_MODEL_HANDLE);
    EXPECT_EQ(hSlot, hKept);
    EXPECT_TRUE(KRHandleBase::IsHandleValid(hKept));
    EXPECT_EQ(KR_ReleaseWorkset(hSlot), KR_OK);
}

TEST_F(WorksetFunctions, TermsAreAddedFoundDescribedNamedAndRemoved)
{
    KR_Workset h = NewDefault({1}); // X: v1..v4, Y: y
    // Optional parts left out, empty, or lags of zeros: the plain term v1.
    for (const TermCase& c : {TermCase{{1}}, TermCase{{1}, {0.0f}, {2}, {3}}})
        EXPECT_EQ(TermVectors(c).Find(h, 0), 1);

    TermVectors product({{1, 2}});
    // Four X terms are there, so the first added one gets index 5, and a search in block 0 must
    // agree with the index that the add reported.
    EXPECT_EQ(product.Add(h, 0), 5);
    EXPECT_EQ(product.Find(h, 0), 5);
    EXPECT_EQ(product.Find(h, 1), -1); // in X, not Y
    // The workset keeps lagged terms before product terms: the index
    // answered is where the term went.
    TermVectors lagged({{1}, {2.0f}});
    // Adding the lagged term may move the product term, so its index is searched again afterwards
    // instead of reusing the 5. The two together must occupy the places 5 and 6.
    const int iLagged = lagged.Add(h, 0);
    EXPECT_EQ(iLagged, lagged.Find(h, 0));
    const int iProduct = product.Find(h, 0);
    EXPECT_EQ(std::set<int>({iLagged, iProduct}), std::set<int>({5, 6}));
    // A lagged product term is refused: an index below 1, nothing added.
    TermVectors mixed({{3, 4}, {0.0f, 2.0f}});
    EXPECT_LT(mixed.Add(h, 0), 1);
    int nX = 0, nY = 0;
    ASSERT_EQ(KR_GetVariableSize(h, 0, &nX), KR_OK);
    // Four variables plus the product and the lagged term; the refused lagged product has left no
    // trace.
    EXPECT_EQ(nX, 6);
    EXPECT_EQ(TermName(h, 0, iProduct), "v1*v2");
    EXPECT_EQ(TermName(h, 0, iLagged), "v1.L2");
    EXPECT_EQ(TermName(h, 0, iProduct, 5), "v1*v");
    EXPECT_EQ(TermName(h, 1, 1), "y");
    EXPECT_EQ(TermName(h, 0, 7), "y"); // a workset index past X names a Y term
    char sz[8];
    // Six X terms and one Y term make seven indexes in the workset, so 8 is the first one past the
    // end. In block 1 the place 2 is already too high, as Y has one term.
    EXPECT_EQ(KR_GetVariableWorksetName(h, 0, 8, 1, sz, 8), KR_E_INVALID_INDEX);
    EXPECT_EQ(KR_GetVariableWorksetName(h, 1, 2, 1, sz, 8), KR_E_INVALID_INDEX);
    EXPECT_EQ(KR_GetVariableWorksetName(h, 0, 1, 1, sz, 0), KR_E_INVALID_PARAMETER);

    // The term described back in the same form.
    struct Described
    {
        // One term by block and index, with the variables and lags that KR_GetVariable has to give
        // back. A term without lags must answer explicit zeros, one per variable, not an empty
        // vector.
        int iBlock, iIndex;
        std::vector<int> variables;
        std::vector<float> lags;
    };
    // The last two rows ask for the Y term through block 1 and block 2 and expect the same answer:
    // for this function a block other than 0 counts within Y too. The scaling functions differ,
    // taking a workset index for block 2.
    for (const Described& d :
         {Described{0, iProduct, {1, 2}, {0.0f, 0.0f}}, Described{0, iLagged, {1}, {2.0f}},
          Described{0, 4, {4}, {0.0f}}, Described{1, 1, {5}, {0.0f}}, Described{2, 1, {5}, {0.0f}}}) {
        int iDataset = 0;
        KR_IntVector hVariables = nullptr, hTimes = nullptr, hSpeeds = nullptr;
        KR_FloatVector hLags = nullptr;
        ASSERT_EQ(KR_GetVariable(h, d.iBlock, d.iIndex, &iDataset, &hVariables, &hLags, &hTimes, &hSpeeds), KR_OK)
            << LastError();
        EXPECT_EQ(iDataset, 1);
        EXPECT_EQ(IntValues(hVariables), d.variables) << d.iIndex;
        int n = 0;
        ASSERT_EQ(KR_GetFloatVectorSize(hLags, &n), KR_OK);
        std::vector<float> lags(static_cast<std::size_t>(n));
        ASSERT_EQ(KR_GetFloatVector(hLags, lags.data()), KR_OK);
        EXPECT_EQ(lags, d.lags);
        // Terms without a time or speed variable answer -1 for each of their variables, so the
        // vectors keep the length of the variable list.
        EXPECT_EQ(IntValues(hTimes), std::vector<int>(d.variables.size(), -1));
        EXPECT_EQ(IntValues(hSpeeds), std::vector<int>(d.variables.size(), -1));
        KR_ClearIntVector(&hVariables);
        KR_ClearIntVector(&hTimes);
        KR_ClearIntVector(&hSpeeds);
        KR_ClearFloatVector(&hLags);
    }
    // Out of range: 29, and the caller's slots stay untouched.
    int iDataset = -7;
    KR_IntVector hSlot = nullptr;
    KR_FloatVector hLagSlot = nullptr;
    // KR_GetVariable keeps to the block it is given: index 7 in block 0 is refused, although the
    // name function accepts it and goes on into Y. In block 2 the place 5 is too high because it
    // counts within Y.
    for (const auto& [iBlock, iIndex] : std::vector<std::pair<int, int>>{{0, 0}, {0, 7}, {1, 2}, {1, 0}, {2, 5}}) {
        // One int slot is passed for three results. That works here since a refused call writes
        // none of them, which the checks below confirm.
        EXPECT_EQ(KR_GetVariable(h, iBlock, iIndex, &iDataset, &hSlot, &hLagSlot, &hSlot, &hSlot), KR_E_INVALID_INDEX)
            << iBlock << "," << iIndex;
        EXPECT_EQ(iDataset, -7);
        EXPECT_EQ(hSlot, nullptr);
    }

    // Y positions; an X term added again in Y moves there.
    TermVectors y({{5}});
    // The same term has two addresses: place 1 within Y and index 7 in the whole workset, behind
    // the six X terms.
    EXPECT_EQ(y.Find(h, 1), 1);
    EXPECT_EQ(y.Find(h, 0), 7);
    // A term exists once in a workset, so adding y to X takes it out of Y. Afterwards X has seven
    // terms and Y none; adding it to Y again reverses this and answers the place within Y.
    const int iMoved = y.Add(h, 0); // y moves into X
    EXPECT_EQ(iMoved, y.Find(h, 0));
    ASSERT_EQ(KR_GetVariableSize(h, 0, &nX), KR_OK);
    ASSERT_EQ(KR_GetVariableSize(h, 1, &nY), KR_OK);
    EXPECT_EQ(nX, 7);
    EXPECT_LE(iMoved, 7);
    EXPECT_EQ(nY, 0);
    EXPECT_EQ(y.Add(h, 1), 1); // and back
    EXPECT_EQ(y.Find(h, 1), 1);

    // Removing: a Y position past Y removes nothing; a workset index past X a Y term.
    ASSERT_EQ(KR_RemoveVariable(h, 1, 5), KR_OK);
    // The removal before this named place 5 of a block with one term. It was answered with KR_OK
    // but took nothing away, so the count has to be checked instead of the code.
    ASSERT_EQ(KR_GetVariableSize(h, 1, &nY), KR_OK);
    EXPECT_EQ(nY, 1);
    // Index 7 lies past the six X terms and therefore reaches y, although the block given is X.
    ASSERT_EQ(KR_RemoveVariable(h, 0, 7), KR_OK);
    ASSERT_EQ(KR_GetVariableSize(h, 1, &nY), KR_OK);
    EXPECT_EQ(nY, 0);
    // The product term is removed by a freshly searched index, because earlier additions and
    // removals can have shifted it.
    ASSERT_EQ(KR_RemoveVariable(h, 0, product.Find(h, 0)), KR_OK);
    EXPECT_LT(product.Find(h, 0), 1);
    ASSERT_EQ(KR_RemoveVariable(h, 0, -1), KR_OK);
    ASSERT_EQ(KR_GetVariableSize(h, 0, &nX), KR_OK);
    EXPECT_EQ(nX, 0);
    EXPECT_EQ(KR_ReleaseWorkset(h), KR_OK);
}

// ---- scaling ----

namespace
{
// In a scaling structure NaN stands for a value that is not given or does not apply. It never
// equals itself, so tests compare such fields through SameFloat or std::isnan.
const float kNaN = std::numeric_limits<float>::quiet_NaN();
const float kInf = std::numeric_limits<float>::infinity();

// Builds a setting from plain numbers. Scaling types 0 to 8 are none, unit variance, Pareto,
// frozen, lagged, expanded, percent of centre, inverse standard deviation and standard deviation;
// centring 0 to 3 is none, automatic, fixed and frozen, as the table of names further down shows.
// The defaults mean no weight or centre given, modifier 1 and no block scaling. The types are
// copied as bytes so that values outside the enumerations can be passed too.
KR_Scaling Scaling(int iType, int iCentering, float fWeight = kNaN, float fCenter = kNaN, float fPercent = 1.0f,
                   int iBlockType = 0, int iBlock = 0)
{
    KR_Scaling s;
    std::memcpy(&s.eScalingType, &iType, sizeof iType); // any int a C caller may pass
    std::memcpy(&s.eCenteringType, &iCentering, sizeof iCentering);
    std::memcpy(&s.eBlockScalingType, &iBlockType, sizeof iBlockType);
    s.fWeight = fWeight;
    s.fCenter = fCenter;
    s.fPercentOfCenter = fPercent;
    s.iScalingBlock = iBlock;
    return s;
}

// Field-wise equality, NaN equal to NaN.
bool SameFloat(float a, float b)
{
    // The == alone would call two NaN fields different. Weights and centres read back unchanged in
    // these tests, so no tolerance is allowed.
    return (std::isnan(a) && std::isnan(b)) || a == b;
}

::testing::AssertionResult SameScaling(const KR_Scaling& a, const KR_Scaling& b)
{
    // Returns an AssertionResult instead of a bool so that a failing EXPECT_TRUE prints both
    // settings in full, field by field.
    if (a.eScalingType == b.eScalingType && a.eCenteringType == b.eCenteringType &&
        a.eBlockScalingType == b.eBlockScalingType && a.iScalingBlock == b.iScalingBlock &&
        SameFloat(a.fWeight, b.fWeight) && SameFloat(a.fCenter, b.fCenter) &&
        SameFloat(a.fPercentOfCenter, b.fPercentOfCenter))
        return ::testing::AssertionSuccess();
    auto text = [](const KR_Scaling& s) {
        return '{' + std::to_string(s.eScalingType) + ", w " + std::to_string(s.fWeight) + ", c" +
               std::to_string(s.eCenteringType) + " " + std::to_string(s.fCenter) + ", pct " +
               std::to_string(s.fPercentOfCenter) + ", b" + std::to_string(s.eBlockScalingType) + "/" +
               std::to_string(s.iScalingBlock) + "}";
    };
    return ::testing::AssertionFailure() << text(a) << " != " << text(b);
}

KR_Scaling ReadScaling(KR_Workset h, int iBlock, int iIndex)
{
    // Starts with types of -1, which no successful read gives, so a call that left the structure
    // alone could not pass for a real setting.
    KR_Scaling s = Scaling(-1, -1);
    EXPECT_EQ(KR_GetScaling(h, iBlock, iIndex, &s), KR_OK) << LastError();
    return s;
}

// Mean and 1/sd (n - 1) of column c (0-based) of the "train" table.
std::pair<double, double> TrainMeanAndWeight(int c)
{
    // Calculates the expected values from the same table the project was filled with,
    // independently of the library. Twelve rows give a mean over 12 and a variance over 11; the
    // weight is the reciprocal of the standard deviation.
    const DataSetSpec spec = Table("train", 12, 1);
    double dSum = 0.0;
    for (const auto& row : spec.mValues)
        dSum += row[static_cast<std::size_t>(c)];
    const double dMean = dSum / 12.0;
    double dSquares = 0.0;
    for (const auto& row : spec.mValues)
        dSquares += (row[static_cast<std::size_t>(c)] - dMean) * (row[static_cast<std::size_t>(c)] - dMean);
    return {dMean, 1.0 / std::sqrt(dSquares / 11.0)};
}
} // namespace

TEST_F(WorksetFunctions, ScalingIsSetAndReadBackInTheCallersVocabulary)
{
    KR_Workset h = NewDefault({1}); // X: v1..v4, Y: y
    struct Case
    {
        // What is set, and what must be read back for it. The two differ wherever the workset
        // stores a setting in another form.
        const char* szWhat;
        KR_Scaling set;
        KR_Scaling read;
        bool bXOnly = false; // a block-scaling block serves one variable block
    };
    // How settings are converted: a centre of -99 means the mean, so it reads as automatic
    // centring. Inverse standard deviations and standard deviations become frozen weights: 0.5
    // stays 0.5, while a deviation of 4 becomes 1/4 = 0.25. An inverse of 1 is no scaling, and a
    // weight of 0 or NaN asks for the deviation to be computed, which reads as unit variance with
    // the centre frozen at the value given. Frozen settings read back with a NaN modifier.
    const Case cases[] = {
        {"UV, mean centred", Scaling(1, 1), Scaling(1, 1, kNaN, kNaN, 1.0f)},
        {"fixed centre -99 is the mean", Scaling(1, 2, kNaN, -99.0f), Scaling(1, 1)},
        {"Pareto at a fixed centre, modifier", Scaling(2, 2, kNaN, 3.5f, 2.0f), Scaling(2, 2, kNaN, 3.5f, 2.0f)},
        {"no scaling, frozen centre", Scaling(0, 3, kNaN, 1.5f), Scaling(0, 3, kNaN, 1.5f)},
        {"no scaling, no centring", Scaling(0, 0, 7.0f, 7.0f), Scaling(0, 0)},
        {"lagged mother ignores the centring", Scaling(4, 0), Scaling(4, 1)},
        {"expanded stores none", Scaling(5, 2, kNaN, 4.0f), Scaling(0, 0)},
        {"square root block scaling", Scaling(1, 1, kNaN, kNaN, 1.0f, 1, 2), Scaling(1, 1, kNaN, kNaN, 1.0f, 1, 2),
         true},
        {"fourth root block scaling", Scaling(2, 0, kNaN, kNaN, 1.0f, 2, 3), Scaling(2, 0, kNaN, kNaN, 1.0f, 2, 3),
         true},
        {"frozen given weight and centre", Scaling(3, 0, 0.5f, 5.0f), Scaling(3, 3, 0.5f, 5.0f, kNaN)},
        {"inverse sd 1 is no scaling", Scaling(7, 0, 1.0f, -99.0f), Scaling(0, 1)},
        {"inverse sd 0.5", Scaling(7, 0, 0.5f, -99.0f), Scaling(3, 1, 0.5f, kNaN, kNaN)},
        {"sd 4", Scaling(8, 0, 4.0f, -99.0f), Scaling(3, 1, 0.25f, kNaN, kNaN)},
        {"sd to compute, centre frozen at 5", Scaling(7, 0, 0.0f, 5.0f), Scaling(1, 3, kNaN, 5.0f)},
        {"sd NaN to compute", Scaling(8, 0, kNaN, 5.0f), Scaling(1, 3, kNaN, 5.0f)},
        {"percent of the mean", Scaling(6, 0, kNaN, -99.0f, 10.0f), Scaling(6, 1, kNaN, kNaN, 10.0f)},
        {"percent of a frozen centre", Scaling(6, 0, kNaN, 2.0f, 10.0f), Scaling(6, 3, kNaN, 2.0f, 10.0f)},
        // A frozen term reads back with a modifier that does not apply (NaN):
        // given back with another type it modifies nothing.
        {"a NaN modifier is none", Scaling(2, 1, kNaN, kNaN, kNaN), Scaling(2, 1)},
        {"a NaN modifier of a lagged setting", Scaling(4, 0, kNaN, kNaN, kNaN), Scaling(4, 1)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.szWhat);
        using Places = std::vector<std::pair<int, int>>;
        // Index 2 in block 0, place 1 in block 1 and workset index 5 in block 2 reach an X term,
        // y, and y again. Cases with a scaling block stay inside X, at terms 2 and 3, because one
        // scaling block cannot span X and Y.
        for (const auto& [iBlock, iIndex] : c.bXOnly ? Places{{0, 2}, {2, 3}} : Places{{0, 2}, {1, 1}, {2, 5}}) {
            ASSERT_EQ(KR_SetScaling(h, iBlock, iIndex, &c.set), KR_OK) << LastError();
            EXPECT_TRUE(SameScaling(ReadScaling(h, iBlock, iIndex), c.read)) << iBlock << "," << iIndex;
        }
        // Block 1 counts within Y, other blocks take a workset index.
        EXPECT_TRUE(SameScaling(ReadScaling(h, 0, 5), ReadScaling(h, 1, 1)));
    }
    EXPECT_EQ(KR_ReleaseWorkset(h), KR_OK);
}

TEST_F(WorksetFunctions, FrozenScalingTakesTheCurrentWeightAndCentreForAnyNaN)
{
    KR_Workset h = NewDefault({1});
    // Column 2 counted from 0 is v3, which the C calls below address as term 3 of X.
    const auto [dMean, dWeight] = TrainMeanAndWeight(2);
    float fNegativeNaN = kNaN;
    const std::uint32_t uNegative = 0xFFC00000u;
    // Copying the bits yields a NaN with its sign bit set, which a literal would not reliably
    // give. A check comparing against one particular NaN pattern would miss it; the ASSERT
    // confirms that this one really is a NaN and negative.
    std::memcpy(&fNegativeNaN, &uNegative, sizeof uNegative);
    ASSERT_TRUE(std::isnan(fNegativeNaN) && std::signbit(fNegativeNaN));
    for (const float fNotGiven : {kNaN, fNegativeNaN}) {
        const KR_Scaling uv = Scaling(1, 1);
        // Puts the term back to unit variance in each pass. Otherwise the second pass would find
        // the values frozen by the first and would not show that the current weight and centre are
        // computed from the data.
        ASSERT_EQ(KR_SetScaling(h, 0, 3, &uv), KR_OK);
        const KR_Scaling frozen = Scaling(3, 0, fNotGiven, fNotGiven);
        ASSERT_EQ(KR_SetScaling(h, 0, 3, &frozen), KR_OK) << LastError();
        const KR_Scaling s = ReadScaling(h, 0, 3);
        EXPECT_EQ(s.eScalingType, KR_Scaling_Frozen);
        EXPECT_EQ(s.eCenteringType, KR_Centering_Frozen);
        EXPECT_TRUE(std::isnan(s.fPercentOfCenter));
        // The library works with floats and the expectation with doubles, hence a relative
        // tolerance. For the centre it never falls below 1e-5, since a mean near zero would
        // otherwise leave almost no room.
        EXPECT_NEAR(s.fWeight, dWeight, 1e-5 * dWeight);
        EXPECT_NEAR(s.fCenter, dMean, 1e-5 * std::max(1.0, std::fabs(dMean)));
    }
    // One value given, the other frozen where it is.
    const KR_Scaling uv = Scaling(1, 1);
    // Back to unit variance again, so that the centre to freeze is the mean of the data. The
    // weight of 0.5 is then taken as given and the centre alone is filled in.
    ASSERT_EQ(KR_SetScaling(h, 0, 3, &uv), KR_OK);
    const KR_Scaling halfWeight = Scaling(3, 0, 0.5f, kNaN);
    ASSERT_EQ(KR_SetScaling(h, 0, 3, &halfWeight), KR_OK) << LastError();
    const KR_Scaling s = ReadScaling(h, 0, 3);
    EXPECT_EQ(s.fWeight, 0.5f);
    EXPECT_NEAR(s.fCenter, dMean, 1e-5 * std::max(1.0, std::fabs(dMean)));
    EXPECT_EQ(KR_ReleaseWorkset(h), KR_OK);
}

namespace
{
// Adds the X terms v1*v2 and v3.L1; their workset indexes once both are in.
std::pair<int, int> AddProductAndLaggedTerms(KR_Workset h)
{
    // The indexes are searched after both additions and not taken from Add. The product first
    // lands at 5, and the lagged term, which is kept before products, then pushes it to 6. An
    // index remembered from the first addition would point at the wrong term.
    TermVectors product({{1, 2}});
    TermVectors lagged({{3}, {1.0f}});
    EXPECT_GE(product.Add(h, 0), 1);
    EXPECT_GE(lagged.Add(h, 0), 1);
    return {product.Find(h, 0), lagged.Find(h, 0)};
}
} // namespace

TEST_F(WorksetFunctions, ProductAndLaggedTermsKeepTheirKindOfScaling)
{
    KR_Workset h = NewDefault({1});
    // The workset now has a product term and a lagged term next to the plain ones. The two kinds
    // are refused the same scaling types but with different messages.
    const auto [iProduct, iLagged] = AddProductAndLaggedTerms(h);
    ASSERT_GE(iProduct, 1);
    ASSERT_GE(iLagged, 1);
    // A product term always reads as expanded, with its modifier.
    const KR_Scaling expanded = ReadScaling(h, 0, iProduct);
    EXPECT_EQ(expanded.eScalingType, KR_Scaling_Expanded);
    EXPECT_EQ(expanded.eCenteringType, KR_Centering_None);
    EXPECT_TRUE(std::isnan(expanded.fWeight) && std::isnan(expanded.fCenter));
    // Weights from a percentage, an inverse sd or an sd apply to plain
    // variable terms only: both other kinds are refused and keep their setting.
    const KR_Scaling lagBefore = ReadScaling(h, 0, iLagged);
    // Types 6, 7 and 8 with values that a plain variable would accept, so that the kind of term is
    // the reason for the refusal. Both terms are compared with their settings from before after
    // each attempt.
    for (const KR_Scaling& set :
         {Scaling(6, 0, kNaN, 2.0f, 10.0f), Scaling(7, 0, 0.5f, -99.0f), Scaling(8, 0, 4.0f, -99.0f)}) {
        SCOPED_TRACE(set.eScalingType);
        EXPECT_EQ(KR_SetScaling(h, 0, iProduct, &set), KR_E_UNKNOWN_EXCEPTION);
        EXPECT_EQ(LastError(), "The scaling type cannot be set for expanded terms.:In KR_SetScaling");
        EXPECT_EQ(KR_SetScaling(h, 0, iLagged, &set), KR_E_UNKNOWN_EXCEPTION);
        EXPECT_EQ(LastError(), "The scaling type cannot be set for lagged terms.:In KR_SetScaling");
        EXPECT_TRUE(SameScaling(ReadScaling(h, 0, iProduct), expanded));
        EXPECT_TRUE(SameScaling(ReadScaling(h, 0, iLagged), lagBefore));
    }
    EXPECT_EQ(KR_ReleaseWorkset(h), KR_OK);
}

// The scaling an added term takes, as KRMWorkset.h states beside
// KR_AddVariable: the project's default (unit variance) only for the terms
// of the default workset; a new plain term none, a new lagged term the
// lagged scaling, a product term none of its own; a term added again keeps
// the scaling it had; KR_SetScaling gives a new term unit variance.
TEST_F(WorksetFunctions, AnAddedTermTakesNoScalingUnlessItReplacesOne)
{
    KR_Workset h = NewDefault({1});
    // Kept as the reference for the rest of the test. Term 1 comes from the default workset, which
    // is where unit variance with automatic centring is given without asking.
    const KR_Scaling uv = ReadScaling(h, 0, 1);
    EXPECT_EQ(uv.eScalingType, KR_Scaling_UnitVariance);
    EXPECT_EQ(uv.eCenteringType, KR_Centering_Auto);
    // Term 1 added again replaces itself and keeps unit variance.
    TermVectors first({{1}});
    // The term is already in X, so this addition replaces it, and the existing scaling is carried
    // over. Its index is taken from the answer because the replaced term need not come back in the
    // same place.
    const int iFirst = first.Add(h, 0);
    ASSERT_GE(iFirst, 1);
    EXPECT_TRUE(SameScaling(ReadScaling(h, 0, iFirst), uv));
    // Removed and added anew it is neither scaled nor centred.
    ASSERT_EQ(KR_RemoveVariable(h, 0, iFirst), KR_OK);
    // The same description, added when the term is no longer there. The workset has nothing to
    // carry over, so the term starts without scaling or centring. A caller who rebuilds a workset
    // term by term therefore has to set the scaling as well.
    const int iNew = first.Add(h, 0);
    ASSERT_GE(iNew, 1);
    const KR_Scaling none = ReadScaling(h, 0, iNew);
    EXPECT_EQ(none.eScalingType, KR_Scaling_None);
    EXPECT_EQ(none.eCenteringType, KR_Centering_None);
    const auto [iProduct, iLagged] = AddProductAndLaggedTerms(h);
    EXPECT_EQ(ReadScaling(h, 0, iProduct).eScalingType, KR_Scaling_Expanded);
    const KR_Scaling lagged = ReadScaling(h, 0, iLagged);
    EXPECT_EQ(lagged.eScalingType, KR_Scaling_Lagged);
    EXPECT_EQ(lagged.eCenteringType, KR_Centering_Auto);
    // The way the header gives to unit variance.
    KR_Scaling set = none;
    // Only the two types are changed in the setting that was read, so the modifier and the block
    // fields stay as the library gave them.
    set.eScalingType = KR_Scaling_UnitVariance;
    set.eCenteringType = KR_Centering_Auto;
    ASSERT_EQ(KR_SetScaling(h, 0, iNew, &set), KR_OK) << LastError();
    EXPECT_TRUE(SameScaling(ReadScaling(h, 0, iNew), uv));
    EXPECT_EQ(KR_ReleaseWorkset(h), KR_OK);
}

TEST_F(WorksetFunctions, RefusedScalingsChangeNothing)
{
    KR_Workset h = NewDefault({1}); // five terms
    // A recognisable setting on term 1: Pareto with a fixed centre of 3. After each refusal the
    // term must still read exactly so, which default values could not show as clearly.
    const KR_Scaling pareto = Scaling(2, 2, kNaN, 3.0f, 1.0f);
    ASSERT_EQ(KR_SetScaling(h, 0, 1, &pareto), KR_OK);
    struct Case
    {
        int iBlock, iIndex;
        KR_Scaling set;
        KR_ErrorCode eCode;
        std::string strDetail;
    };
    // With five terms index 6 is the first too high, as is place 2 in Y. INT_MAX in block 1 would
    // overflow if the four X terms were added before the range check. Index 0 gives different
    // messages by type: frozen and computed weights look at the term first and complain about the
    // index, plain unit variance fails on setting. The rows with NaN or infinity cover the fields
    // that the type in question uses.
    const Case cases[] = {
        {0, 6, Scaling(1, 1), KR_E_UNKNOWN_EXCEPTION, "Workset variable index out of range."},
        {1, 2, Scaling(1, 1), KR_E_UNKNOWN_EXCEPTION, "Workset variable index out of range."},
        {1, INT_MAX, Scaling(1, 1), KR_E_UNKNOWN_EXCEPTION, "Workset variable index out of range."},
        {0, 0, Scaling(1, 1), KR_E_UNKNOWN_EXCEPTION, "Could not set scale."},
        {0, 0, Scaling(3, 0, 1.0f, 1.0f), KR_E_UNKNOWN_EXCEPTION, "Workset index out of range."},
        {0, -3, Scaling(7, 0, 0.5f, 1.0f), KR_E_UNKNOWN_EXCEPTION, "Workset index out of range."},
        {0, 1, Scaling(9, 1), KR_E_UNKNOWN_EXCEPTION, "Unknown scaling type."},
        {0, 1, Scaling(-1, 1), KR_E_UNKNOWN_EXCEPTION, "Unknown scaling type."},
        {0, 1, Scaling(1, 4), KR_E_UNKNOWN_EXCEPTION, "Unknown centering type."},
        {0, 1, Scaling(0, -2), KR_E_UNKNOWN_EXCEPTION, "Unknown centering type."},
        {0, 1, Scaling(1, 1, kNaN, kNaN, 1.0f, 3, 1), KR_E_UNKNOWN_EXCEPTION, "Unknown block scaling type."},
        {0, 1, Scaling(4, 1, kNaN, kNaN, 1.0f, -1, 1), KR_E_UNKNOWN_EXCEPTION, "Unknown block scaling type."},
        {0, 1, Scaling(6, 0, kNaN, 0.0f, 10.0f), KR_E_UNKNOWN_EXCEPTION,
         "The center value can not be zero if a percentage of it is to be used as the scaling weight."},
        {0, 1, Scaling(6, 0, kNaN, 2.0f, 0.0f), KR_E_UNKNOWN_EXCEPTION, "Invalid value in fPercentOfCenter."},
        {0, 1, Scaling(6, 0, kNaN, 2.0f, kNaN), KR_E_UNKNOWN_EXCEPTION, "Invalid value in fPercentOfCenter."},
        {0, 1, Scaling(6, 0, kNaN, kNaN, 10.0f), KR_E_UNKNOWN_EXCEPTION, "Invalid value in fCenter."},
        {0, 1, Scaling(7, 0, -1.0f, 1.0f), KR_E_UNKNOWN_EXCEPTION, "Invalid value in fWeight."},
        {0, 1, Scaling(8, 0, 0.0f, 0.0f), KR_E_UNKNOWN_EXCEPTION, "fWeight and fCenter can not both be zero."},
        // Numbers that are none: a NaN centre where a centre is used, and an
        // infinity anywhere, would make the term's values NaN.
        {0, 1, Scaling(7, 0, 0.5f, kNaN), KR_E_UNKNOWN_EXCEPTION, "Invalid value in fCenter."},
        {0, 1, Scaling(8, 0, kNaN, kNaN), KR_E_UNKNOWN_EXCEPTION, "Invalid value in fCenter."},
        {0, 1, Scaling(8, 0, 2.0f, kInf), KR_E_UNKNOWN_EXCEPTION, "Invalid value in fCenter."},
        {0, 1, Scaling(7, 0, kInf, -99.0f), KR_E_UNKNOWN_EXCEPTION, "Invalid value in fWeight."},
        {0, 1, Scaling(8, 0, kInf, -99.0f), KR_E_UNKNOWN_EXCEPTION, "Invalid value in fWeight."},
        {0, 1, Scaling(6, 0, kNaN, 2.0f, kInf), KR_E_UNKNOWN_EXCEPTION, "Invalid value in fPercentOfCenter."},
        {0, 1, Scaling(6, 0, kNaN, -kInf, 10.0f), KR_E_UNKNOWN_EXCEPTION, "Invalid value in fCenter."},
        {0, 1, Scaling(1, 2, kNaN, kNaN), KR_E_UNKNOWN_EXCEPTION, "Invalid value in fCenter."},
        {0, 1, Scaling(0, 3, kNaN, kNaN), KR_E_UNKNOWN_EXCEPTION, "Invalid value in fCenter."},
        {0, 1, Scaling(2, 2, kNaN, kInf), KR_E_UNKNOWN_EXCEPTION, "Invalid value in fCenter."},
        {0, 1, Scaling(1, 1, kNaN, kNaN, kInf), KR_E_UNKNOWN_EXCEPTION, "Invalid value in fPercentOfCenter."},
        {0, 1, Scaling(4, 1, kNaN, kNaN, -kInf), KR_E_UNKNOWN_EXCEPTION, "Invalid value in fPercentOfCenter."},
        {0, 1, Scaling(3, 0, kInf, 1.0f), KR_E_UNKNOWN_EXCEPTION, "Invalid value in fWeight."},
        {0, 1, Scaling(3, 0, 0.5f, kInf), KR_E_UNKNOWN_EXCEPTION, "Invalid value in fCenter."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.strDetail + " " + std::to_string(c.iIndex));
        EXPECT_EQ(KR_SetScaling(h, c.iBlock, c.iIndex, &c.set), c.eCode);
        EXPECT_EQ(LastError(), c.strDetail + ":In KR_SetScaling");
        // Reads term 1 whichever term the row addressed, so a refused call that hit the wrong term
        // would be noticed too.
        EXPECT_TRUE(SameScaling(ReadScaling(h, 0, 1), Scaling(2, 2, kNaN, 3.0f, 1.0f)));
    }
    KR_Scaling s = Scaling(0, 0);
    // Reading distinguishes an index below 1 from one that is too high by message, while the code
    // is the same for both.
    EXPECT_EQ(KR_GetScaling(h, 0, 0, &s), KR_E_UNKNOWN_EXCEPTION);
    EXPECT_EQ(LastError(), "Workset index out of range.:In KR_GetScaling");
    EXPECT_EQ(KR_GetScaling(h, 0, 6, &s), KR_E_UNKNOWN_EXCEPTION);
    EXPECT_EQ(LastError(), "Workset variable index out of range.:In KR_GetScaling");
    EXPECT_EQ(KR_GetScaling(h, 0, 1, nullptr), KR_E_INVALID_PARAMETER);
    EXPECT_EQ(KR_SetScaling(h, 0, 1, nullptr), KR_E_INVALID_PARAMETER);
    EXPECT_EQ(KR_ReleaseWorkset(h), KR_OK);
    // The structure pointer is valid here, so the code comes from the released handle. The last
    // call has a null handle and a null structure, and the handle's code must win.
    EXPECT_EQ(KR_GetScaling(h, 0, 1, &s), KR_E_INVALID_HANDLE);
    EXPECT_EQ(KR_SetScaling(h, 0, 1, &s), KR_E_INVALID_HANDLE);
    EXPECT_EQ(KR_GetScaling(nullptr, 0, 1, nullptr), KR_E_INVALID_HANDLE); // the handle first
}

// A block-scaled term stays in the workset: removing it, alone or with its
// block, is a failure with its reason; the other terms of the block go.
TEST_F(WorksetFunctions, ABlockScaledTermThatStaysIsAFailedRemoval)
{
    KR_Workset h = NewDefault({1}); // X: v1..v4, Y: y
    // Unit variance with square root block scaling in scaling block 2, put on v2. The other three
    // X terms stay unblocked, so the removals below have both kinds to deal with.
    const KR_Scaling blockScaled = Scaling(1, 1, kNaN, kNaN, 1.0f, 1, 2);
    ASSERT_EQ(KR_SetScaling(h, 0, 2, &blockScaled), KR_OK) << LastError();
    int nX = 0;
    // A single removal that cannot be done is a failure, and the message gives the index of the
    // term. Count and scaling are then read again to show that the attempt did not strip the block
    // scaling off.
    EXPECT_EQ(KR_RemoveVariable(h, 0, 2), KR_E_UNKNOWN_EXCEPTION);
    EXPECT_EQ(LastError(), "Term 2 of the workset was not removed: it, or an expanded term built on it, is block "
                           "scaled.:In KR_RemoveVariable");
    ASSERT_EQ(KR_GetVariableSize(h, 0, &nX), KR_OK);
    EXPECT_EQ(nX, 4);
    EXPECT_TRUE(SameScaling(ReadScaling(h, 0, 2), blockScaled));

    // Removing the whole X block takes the three free terms and leaves v2, and the call still
    // fails. A caller must not assume from the error that nothing changed: the message tells how
    // many terms stayed.
    EXPECT_EQ(KR_RemoveVariable(h, 0, -1), KR_E_UNKNOWN_EXCEPTION);
    EXPECT_EQ(LastError(), "1 term of the workset was not removed: it, or an expanded term built on it, is block "
                           "scaled.:In KR_RemoveVariable");
    ASSERT_EQ(KR_GetVariableSize(h, 0, &nX), KR_OK);
    EXPECT_EQ(nX, 1);
    // With the others gone, v2 has moved from index 2 to index 1 and is still block scaled.
    EXPECT_TRUE(SameScaling(ReadScaling(h, 0, 1), blockScaled));
    // Y, without block scaling, goes as asked.
    EXPECT_EQ(KR_RemoveVariable(h, 1, -1), KR_OK) << LastError();
    EXPECT_EQ(KR_ReleaseWorkset(h), KR_OK);
}

TEST(ScalingNames, LongAndShortNamesDescribeTheSetting)
{
    CaptureMessages();
    struct Case
    {
        // The names depend on the structure alone. No project or workset is needed, which is why
        // this test does not use the fixture.
        KR_Scaling s;
        const char* szLong;
        const char* szShort;
    };
    // The long name adds centring, modifier and block scaling where they apply. A modifier of 1 is
    // left out, while 2, 0.25 and NaN are shown, except for frozen and percent settings, which do
    // not print one. Numbers keep six significant digits, so 1234567 becomes 1.23457e+06. The
    // lagged type ignores centring altogether, so even the value 9 passes. The short name marks
    // missing centring with an N for unit variance and Pareto, and no scaling with automatic
    // centring is "Centered".
    const Case cases[] = {
        {Scaling(0, 0), "None, no centering", "None"},
        {Scaling(0, 1), "None, auto (mean) centering", "Centered"},
        {Scaling(1, 0), "Unit variance, no centering", "UVN"},
        {Scaling(1, 2, kNaN, 2.5f), "Unit variance, center fixed=2.5", "UV"},
        {Scaling(2, 1), "Pareto, auto (mean) centering", "Pareto"},
        {Scaling(2, 1, kNaN, kNaN, 2.0f), "Pareto, auto (mean) centering, Modifier=2", "Pareto"},
        {Scaling(2, 0, kNaN, kNaN, 0.25f), "Pareto, no centering, Modifier=0.25", "ParetoN"},
        {Scaling(3, 3, 0.5f, 5.0f, kNaN), "Frozen (weight=0.5, center=5), center frozen at=5", "Frozen"},
        {Scaling(4, 9, kNaN, kNaN, 1.0f), "Lag", "Lag"},
        {Scaling(5, 0, kNaN, kNaN, 1.0f, 1, 2), "Expanded, Square root block scaling (block=2)", "Expanded"},
        {Scaling(1, 1, kNaN, kNaN, 1.0f, 2, 7),
         "Unit variance, auto (mean) centering, Fourth root block "
         "scaling (block=7)",
         "UV"},
        {Scaling(6, 1, kNaN, kNaN, 10.0f), "Percent of center (weight=nan, % of center=10), auto (mean) centering",
         "%OfCenter"},
        {Scaling(7, 0, 1e-07f, 1234567.0f),
         "Inverse Standard deviation (weight=1e-07, center=1.23457e+06), no "
         "centering",
         "InvStdDev"},
        {Scaling(8, 3, 4.0f, -1.5f, kNaN),
         "Standard deviation (weight=4, center=-1.5), center frozen at=-1.5, "
         "Modifier=nan",
         "StdDev"},
    };
    for (const Case& c : cases) {
        char sz[256];
        ASSERT_EQ(KR_GetLongScalingName(&c.s, sz, sizeof sz), KR_OK) << LastError();
        EXPECT_STREQ(sz, c.szLong);
        ASSERT_EQ(KR_GetShortScalingName(&c.s, sz, sizeof sz), KR_OK) << LastError();
        EXPECT_STREQ(sz, c.szShort);
    }
    // Cut by bytes and terminated, the rest of the buffer zero.
    char sz[8];
    std::memset(sz, 'x', sizeof sz);
    const KR_Scaling paretoN = Scaling(2, 0);
    // Length 5 is smaller than the buffer of 8: four characters and the terminator are written,
    // and the byte at position 5 must stay as it was.
    ASSERT_EQ(KR_GetShortScalingName(&paretoN, sz, 5), KR_OK);
    EXPECT_STREQ(sz, "Pare");
    EXPECT_EQ(sz[5], 'x');

    // Refusals leave the buffer as it was.
    struct Refusal
    {
        KR_Scaling s;
        const char* szLong;
        const char* szShort; // null: the short name succeeds
    };
    // An unknown base type fails for both names, and the two messages differ by the final stop.
    // Unknown centring or block scaling is noticed by the long name alone, since the short name
    // does not use the block type and names unit variance without looking for a valid centring.
    const Refusal refusals[] = {
        {Scaling(9, 0), "Unknown base scaling type", "Unknown base scaling type."},
        {Scaling(-4, 0), "Unknown base scaling type", "Unknown base scaling type."},
        {Scaling(1, 4), "Unknown centering type", nullptr},
        {Scaling(1, 1, kNaN, kNaN, 1.0f, 3, 1), "Unknown block scaling type.", nullptr},
    };
    for (const Refusal& r : refusals) {
        // Refilled in each pass, because a short name that succeeded in an earlier pass has
        // written into the same buffer.
        std::memset(sz, 'x', sizeof sz);
        EXPECT_EQ(KR_GetLongScalingName(&r.s, sz, sizeof sz), KR_E_UNKNOWN_EXCEPTION);
        EXPECT_EQ(LastError(), std::string(r.szLong) + ":In KR_GetLongScalingName");
        EXPECT_EQ(KR_GetShortScalingName(&r.s, sz, sizeof sz), r.szShort ? KR_E_UNKNOWN_EXCEPTION : KR_OK);
        if (r.szShort) {
            EXPECT_EQ(LastError(), std::string(r.szShort) + ":In KR_GetShortScalingName");
            EXPECT_EQ(std::string(sz, sizeof sz), std::string(sizeof sz, 'x'));
        }
    }
    EXPECT_EQ(KR_GetLongScalingName(nullptr, sz, 8), KR_E_INVALID_PARAMETER);
    EXPECT_EQ(KR_GetShortScalingName(&paretoN, nullptr, 8), KR_E_INVALID_PARAMETER);
    EXPECT_EQ(KR_GetShortScalingName(&paretoN, sz, 0), KR_E_INVALID_PARAMETER);
}

// ---- observations and tolerances ----

namespace
{
// A table of the variables x1..x4 and the observations o1..on, its values
// still to come.
DataSetSpec FourVariables(const std::string& strName, int n)
{
    // The values are left to the caller, who must add one row of four numbers for each of the n
    // observations before the table is stored.
    DataSetSpec spec;
    spec.mstrName = strName;
    spec.mVariables = {"x1", "x2", "x3", "x4"};
    for (int r = 1; r <= n; ++r)
        spec.mObservations.push_back('o' + std::to_string(r));
    return spec;
}

// A project file of the table alone in the folder; its path.
std::string FileOf(const TestFolder& folder, const DataSetSpec& spec)
{
    // The file takes its name from the table, so two tables of the same name in one folder would
    // share a path. The folder has to outlive the use of the returned path.
    const std::string strPath = folder.Path(spec.mstrName + ".dkp");
    MakeProjectFile(strPath, [&spec](KRXProject& project) { AddDataSet(project, 1, spec); });
    return strPath;
}

std::vector<int> DatasetIndexes(KR_Workset h)
{
    // Walks the workset in its own order and gives the position of each observation in the data.
    // The size starts at -1, so a failed size call yields an empty list and no loop over a random
    // count.
    int n = -1;
    EXPECT_EQ(KR_GetWorksetObservationSize(h, &n), KR_OK);
    std::vector<int> v;
    for (int i = 1; i <= n; ++i) {
        int d = -1;
        EXPECT_EQ(KR_GetObservationDatasetIndex(h, i, &d), KR_OK);
        v.push_back(d);
    }
    return v;
}

int WorksetIndexOf(KR_Workset h, int iDatasetIndex)
{
    // The way back from a position in the data to a place in the workset. An observation that is
    // not in the workset gives 0 with KR_OK; -1 can only remain if the call wrote nothing.
    int i = -1;
    EXPECT_EQ(KR_GetObservationWorksetIndex(h, iDatasetIndex, &i), KR_OK);
    return i;
}

int DatasetIndexAt(KR_Workset h, int iIndex)
{
    // Gives 0 with KR_OK for a place the workset does not have, so the code alone does not tell a
    // hit from a miss.
    int d = -1;
    EXPECT_EQ(KR_GetObservationDatasetIndex(h, iIndex, &d), KR_OK);
    return d;
}
} // namespace

TEST_F(WorksetFunctions, ObservationsAreListedMappedAndRemoved)
{
    KR_Workset h = NewDefault({1}); // 12 observations o1..o12
    std::vector<int> all(12);
    for (int i = 0; i < 12; ++i)
        all[static_cast<std::size_t>(i)] = i + 1;
    EXPECT_EQ(DatasetIndexes(h), all);
    for (int d = 1; d <= 12; ++d)
        EXPECT_EQ(WorksetIndexOf(h, d), d);
    // Keep 1..5, then take out workset index 2.
    for (int i = 12; i > 5; --i)
        ASSERT_EQ(KR_RemoveObservation(h, i), KR_OK);
    // The loop before this removed from the end downwards, so the indexes still to come were not
    // shifted. Taking out place 2 now moves observations 3, 4 and 5 down to the places 2, 3 and 4.
    ASSERT_EQ(KR_RemoveObservation(h, 2), KR_OK);
    EXPECT_EQ(DatasetIndexes(h), (std::vector<int>{1, 3, 4, 5}));
    struct Lookup
    {
        int iDatasetIndex, iWorksetIndex;
    };
    // Observation 2 was removed by place and 6 with the tail, so both answer 0, as do positions
    // that never existed. Observation 5 is found at place 4, one lower than its number because of
    // the gap.
    for (const Lookup& l : {Lookup{1, 1}, Lookup{2, 0}, Lookup{3, 2}, Lookup{5, 4}, Lookup{6, 0}, Lookup{0, 0},
                            Lookup{-7, 0}, Lookup{INT_MAX, 0}})
        EXPECT_EQ(WorksetIndexOf(h, l.iDatasetIndex), l.iWorksetIndex) << l.iDatasetIndex;
    // The same pairs read in the other direction. Place 5 is the first past the end, and negative
    // places down to INT_MIN answer 0 instead of an error.
    for (const Lookup& l :
         {Lookup{3, 2}, Lookup{0, 0}, Lookup{4, 3}, Lookup{5, 4}, Lookup{0, 5}, Lookup{0, -1}, Lookup{0, INT_MIN}})
        EXPECT_EQ(DatasetIndexAt(h, l.iWorksetIndex), l.iDatasetIndex) << l.iWorksetIndex;

    // Names by identifier series; out-of-range series give an empty text.
    char sz[8];
    std::memset(sz, 'x', sizeof sz);
    // Place 2 holds observation 3. Its name fills three bytes with the terminator, and the other
    // five bytes of the buffer must have been turned from x to zero.
    ASSERT_EQ(KR_GetWorksetObservationName(h, 2, 1, sz, sizeof sz), KR_OK);
    EXPECT_STREQ(sz, "o3");
    EXPECT_EQ(std::string(sz + 3, 5), std::string(5, '\0'));
    // An empty text: the whole buffer zero.
    for (const int iAlias : {0, 2, -1}) {
        std::memset(sz, 'x', sizeof sz);
        ASSERT_EQ(KR_GetWorksetObservationName(h, 1, iAlias, sz, sizeof sz), KR_OK);
        EXPECT_EQ(std::string(sz, sizeof sz), std::string(sizeof sz, '\0')) << iAlias;
    }
    std::memset(sz, 'x', sizeof sz);
    // Place 4 is o5, but a length of 2 leaves room for one character and the terminator. The third
    // byte must still be x.
    ASSERT_EQ(KR_GetWorksetObservationName(h, 4, 1, sz, 2), KR_OK);
    EXPECT_EQ(std::string(sz, 3), std::string("o\0x", 3));

    // Refusals change nothing.
    for (const int iIndex : {0, 5, -2, INT_MIN}) {
        // Unlike the mapping functions, the removal and the name treat a bad place as an error.
        // The value -1 is missing from this list on purpose, since for the removal it means all
        // observations.
        EXPECT_EQ(KR_RemoveObservation(h, iIndex), KR_E_INVALID_INDEX) << iIndex;
        EXPECT_EQ(LastError(), "Workset observation index out of range.:In KR_RemoveObservation");
        std::memset(sz, 'x', sizeof sz);
        EXPECT_EQ(KR_GetWorksetObservationName(h, iIndex, 1, sz, sizeof sz), KR_E_INVALID_INDEX);
        EXPECT_EQ(sz[0], 'x');
    }
    EXPECT_EQ(DatasetIndexes(h), (std::vector<int>{1, 3, 4, 5}));
    int n = 0;
    EXPECT_EQ(KR_GetWorksetObservationSize(h, nullptr), KR_E_INVALID_PARAMETER);
    EXPECT_EQ(KR_GetObservationWorksetIndex(h, 1, nullptr), KR_E_INVALID_PARAMETER);
    EXPECT_EQ(KR_GetObservationDatasetIndex(h, 1, nullptr), KR_E_INVALID_PARAMETER);
    EXPECT_EQ(KR_GetWorksetObservationName(h, 1, 1, nullptr, 8), KR_E_INVALID_PARAMETER);
    EXPECT_EQ(KR_GetWorksetObservationName(h, 1, 1, sz, 0), KR_E_INVALID_PARAMETER);

    // -1 empties the workset.
    ASSERT_EQ(KR_RemoveObservation(h, -1), KR_OK);
    EXPECT_EQ(KR_GetWorksetObservationSize(h, &n), KR_OK);
    EXPECT_EQ(n, 0);
    // In an emptied workset the mappings still answer 0 with KR_OK, whereas removing place 1 has
    // become an index error.
    EXPECT_EQ(WorksetIndexOf(h, 1), 0);
    EXPECT_EQ(DatasetIndexAt(h, 1), 0);
    EXPECT_EQ(KR_RemoveObservation(h, 1), KR_E_INVALID_INDEX);
    EXPECT_EQ(KR_ReleaseWorkset(h), KR_OK);
    for (const KR_ErrorCode e :
         {KR_GetWorksetObservationSize(h, &n), KR_RemoveObservation(h, -1), KR_GetObservationWorksetIndex(h, 1, &n),
          KR_GetObservationDatasetIndex(h, 1, &n), KR_GetWorksetObservationName(h, 1, 1, sz, 8)})
        EXPECT_EQ(e, KR_E_INVALID_HANDLE);
}

TEST_F(WorksetFunctions, TolerancesAndTheLowVarianceSwitchAreStoredAsGiven)
{
    KR_Workset h = NewDefault({1});
    // Negative start values tell an unwritten result from the default tolerance of 0.5 that a new
    // workset must give for observations and variables alike.
    float fObs = -1.0f, fVar = -1.0f;
    ASSERT_EQ(KR_GetMissingValueToleranceObs(h, &fObs), KR_OK);
    ASSERT_EQ(KR_GetMissingValueToleranceVar(h, &fVar), KR_OK);
    EXPECT_EQ(fObs, 0.5f);
    EXPECT_EQ(fVar, 0.5f);
    // Each setter changes its own field only; no range check.
    for (const float f : {0.25f, 1.5f, -0.1f, 0.0f}) {
        // 1.5 and -0.1 are no meaningful fractions but are stored as they are, so a caller gets no
        // warning. The variable tolerance is read in every pass to show that the two fields do not
        // share storage.
        ASSERT_EQ(KR_SetMissingValueToleranceObs(h, f), KR_OK);
        ASSERT_EQ(KR_GetMissingValueToleranceObs(h, &fObs), KR_OK);
        ASSERT_EQ(KR_GetMissingValueToleranceVar(h, &fVar), KR_OK);
        EXPECT_EQ(fObs, f);
        EXPECT_EQ(fVar, 0.5f);
    }
    ASSERT_EQ(KR_SetMissingValueToleranceVar(h, 0.75f), KR_OK);
    ASSERT_EQ(KR_GetMissingValueToleranceVar(h, &fVar), KR_OK);
    ASSERT_EQ(KR_GetMissingValueToleranceObs(h, &fObs), KR_OK);
    EXPECT_EQ(fVar, 0.75f);
    // The last value of the loop was 0, and setting the variable tolerance must not have disturbed
    // it.
    EXPECT_EQ(fObs, 0.0f);
    ASSERT_EQ(KR_SetMissingValueToleranceVar(h, kNaN), KR_OK);
    ASSERT_EQ(KR_GetMissingValueToleranceVar(h, &fVar), KR_OK);
    EXPECT_TRUE(std::isnan(fVar));
    // On for exactly 1.
    for (const auto& [iValue, bOn] :
         std::vector<std::pair<int, bool>>{{1, true}, {2, false}, {1, true}, {-1, false}, {1, true}, {0, false}}) {
        // A 1 comes before each of the other values, so the switch is on when 2, -1 and 0 arrive.
        // Each of them then has to turn it off, which starting from the off state would not show.
        ASSERT_EQ(KR_SetKeepLowVarianceVariables(h, iValue), KR_OK);
        EXPECT_EQ(Spec(h).GetOptions().mbKeepLowVarianceVariables, bOn) << iValue;
    }
    EXPECT_EQ(KR_GetMissingValueToleranceObs(h, nullptr), KR_E_INVALID_PARAMETER);
    EXPECT_EQ(KR_GetMissingValueToleranceVar(h, nullptr), KR_E_INVALID_PARAMETER);
    EXPECT_EQ(KR_ReleaseWorkset(h), KR_OK);
    for (const KR_ErrorCode e : {KR_GetMissingValueToleranceObs(h, &fObs), KR_GetMissingValueToleranceVar(h, &fVar),
                                 KR_SetMissingValueToleranceObs(h, 0.1f), KR_SetMissingValueToleranceVar(h, 0.1f),
                                 KR_SetKeepLowVarianceVariables(h, 1)})
        EXPECT_EQ(e, KR_E_INVALID_HANDLE);
}

// The tolerances reach the data check of a model created from the workset:
// of eight observations of four X variables, o3 misses two values (half) and
// o5 three; an observation above the tolerance leaves the model's workset,
// one at it stays.
TEST(MissingValueTolerances, TheModelsDataCheckKeepsAnObservationAtTheTolerance)
{
    CaptureMessages();
    TestFolder folder;
    DataSetSpec spec = FourVariables("gaps", 8);
    for (int r = 1; r <= 8; ++r) {
        std::vector<float> row;
        for (int c = 1; c <= 4; ++c)
            row.push_back(static_cast<float>(std::sin(0.9 * r * c) + c));
        // Observation 3 loses its first two values and observation 5 its first three, out of four.
        // Their missing fractions are 0.5 and 0.75; -99 is the mark for a missing value in the
        // data.
        const int nMissing = r == 3 ? 2 : r == 5 ? 3 : 0;
        for (int c = 0; c < nMissing; ++c)
            row[static_cast<std::size_t>(c)] = -99.0f;
        spec.mValues.push_back(row);
    }
    const std::string strPath = FileOf(folder, spec);
    // An observation goes when its missing fraction exceeds the tolerance. The default behaves
    // like 0.5: o3 at exactly 0.5 stays and o5 at 0.75 goes, leaving 7. At 0.25 both go, leaving
    // 6. At 0.75 o5 is at the limit and stays, so all 8 remain. A comparison with >= instead would
    // change the first, second and last rows.
    const struct
    {
        float fTolerance; // NaN: the default
        int nKept;
    } cases[] = {{kNaN, 7}, {0.5f, 7}, {0.25f, 6}, {1.0f, 8}, {0.75f, 8}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.fTolerance);
        // The file as it was: nothing is saved.
        KR_Project hProject = nullptr;
        KR_Workset h = nullptr;
        // The helper contains fatal checks of its own, which would end only the helper. The
        // wrapper stops this test too if one fails, before the handles are used.
        ASSERT_NO_FATAL_FAILURE(OpenWithDefaultWorkset(strPath, hProject, h));
        if (!std::isnan(c.fTolerance)) {
            ASSERT_EQ(KR_SetMissingValueToleranceObs(h, c.fTolerance), KR_OK);
        }
        KR_IntVector hNumbers = nullptr;
        ASSERT_EQ(KR_CreateModel(h, 0, KR_PCA_X, &hNumbers), KR_OK) << LastError();
        int iModel = 0;
        ASSERT_EQ(KR_GetDataFromIntVector(hNumbers, 1, &iModel), KR_OK);
        const KRXProject& project = KRHandleBase::Find<KRProject>(hProject)->GetProject();
        // The count is read from the workset stored with the model. The check happens when the
        // model is created, and the caller's workset is not what is asked here.
        EXPECT_EQ(project.GetWSSpec(iModel)->SizeObservations(), c.nKept);
        EXPECT_EQ(KR_ReleaseWorkset(h), KR_OK);
        EXPECT_EQ(KR_ClearIntVector(&hNumbers), KR_OK);
        EXPECT_EQ(KR_CloseProject(&hProject), KR_OK);
    }
}

// ---- classes ----

namespace
{
std::vector<int> WorksetClasses(KR_Workset h)
{
    // KR_GetWorksetClasses fills a vector that the caller owns, so it is copied out and cleared
    // here. The list names the classes in use, in ascending order and without repeats.
    KR_IntVector hClasses = nullptr;
    EXPECT_EQ(KR_GetWorksetClasses(h, &hClasses), KR_OK) << LastError();
    std::vector<int> v = IntValues(hClasses);
    KR_ClearIntVector(&hClasses);
    return v;
}

std::vector<int> ObservationClasses(KR_Workset h)
{
    // Asks observation by observation, in workset order, with 0 for one that has no class. The
    // result therefore always has as many entries as the workset has observations, unlike the
    // class list.
    int n = 0;
    EXPECT_EQ(KR_GetWorksetObservationSize(h, &n), KR_OK);
    std::vector<int> v;
    for (int i = 1; i <= n; ++i) {
        int c = -1;
        EXPECT_EQ(KR_GetObservationClass(h, i, &c), KR_OK) << LastError();
        v.push_back(c);
    }
    return v;
}

std::vector<int> TermClasses(KR_Workset h, int iBlock, int iIndex)
{
    // The classes a term is specific to. An empty list means the term has none set, which is also
    // what it has in a default workset.
    KR_IntVector hClasses = nullptr;
    EXPECT_EQ(KR_GetVariableClass(h, iBlock, iIndex, &hClasses), KR_OK) << LastError();
    std::vector<int> v = IntValues(hClasses);
    KR_ClearIntVector(&hClasses);
    return v;
}

std::string ClassName(KR_Workset h, int iClass)
{
    // Meant for names shorter than 32 bytes; a longer one would come back cut to the buffer.
    char sz[32];
    EXPECT_EQ(KR_GetWorksetClassName(h, iClass, sz, sizeof sz), KR_OK) << LastError();
    return sz;
}
} // namespace

// Setting one class at a time leaves the workset as setting the whole vector
// so changed would: the same vector (or none when all are zero) and the same
// class list, through emptied and refilled classes.
TEST_F(WorksetFunctions, OneObservationClassAtATimeMatchesTheWholeVector)
{
    KR_Workset h = NewDefault({1}); // 12 observations
    KR_Workset hWhole = NewDefault({1});
    // A plain copy of the classes the workset should have, changed in step with it. The second
    // workset is set from this list in one call and serves as the reference.
    std::vector<int> model(12, 0);
    // A fixed start value makes the sequence the same in each run, so a failing step can be
    // repeated by its number. The arithmetic is unsigned and wraps without undefined behaviour,
    // and the higher bits are used for the draws.
    std::uint32_t seed = 12345;
    for (int step = 0; step < 400; ++step) {
        seed = seed * 1664525u + 1013904223u;
        const int i = 1 + static_cast<int>((seed >> 8) % 12);
        const int r = static_cast<int>((seed >> 20) % 10);
        // r runs from 0 to 9: values below 5 give class 0 and 5 to 9 give the classes 1 to 5, so r
        // = 7 sets class 3. With zeros that frequent, classes lose their last observation and come
        // back again.
        const int iClass = r < 5 ? 0 : r - 4; // zeros half the time, so the vector empties
        SCOPED_TRACE(step);
        ASSERT_EQ(KR_SetObservationClass(h, i, iClass), KR_OK) << LastError();
        model[static_cast<std::size_t>(i - 1)] = iClass;
        NCIntVector whole(12, 0);
        for (int k = 1; k <= 12; ++k)
            whole(k) = model[static_cast<std::size_t>(k - 1)];
        Spec(hWhole).SetClasses(&whole);

        const NCIntVector* pOne = Spec(h).GetObsClasses();
        const NCIntVector* pWhole = Spec(hWhole).GetObsClasses();
        // Both worksets must agree on whether a class vector exists at all. This has to be fatal,
        // because the next block reads both pointers after testing only one.
        ASSERT_EQ(pOne == nullptr, pWhole == nullptr);
        if (pOne) {
            EXPECT_EQ(std::vector<int>(pOne->begin(), pOne->end()), std::vector<int>(pWhole->begin(), pWhole->end()));
        }
        // Compares the library's own class numbers and then the list given through the C
        // interface, since either could keep a class that no observation has any more.
        EXPECT_EQ(Spec(h).GetClassNums(), Spec(hWhole).GetClassNums());
        EXPECT_EQ(WorksetClasses(h), WorksetClasses(hWhole));
    }
}

TEST_F(WorksetFunctions, ObservationClassesAreSetListedAndCleared)
{
    KR_Workset h = NewDefault({1}); // 12 observations
    EXPECT_EQ(ObservationClasses(h), std::vector<int>(12, 0));
    EXPECT_TRUE(WorksetClasses(h).empty());
    // One class, then none again: no class vector is left.
    ASSERT_EQ(KR_SetObservationClass(h, 3, 2), KR_OK) << LastError();
    EXPECT_EQ(WorksetClasses(h), std::vector<int>{2});
    // Class 0 takes the observation out of its class. It was the only one with a class, so the
    // list empties and the vector itself is dropped instead of staying behind full of zeros.
    ASSERT_EQ(KR_SetObservationClass(h, 3, 0), KR_OK);
    EXPECT_TRUE(WorksetClasses(h).empty());
    EXPECT_EQ(Spec(h).GetObsClasses(), nullptr);
    // Classes 3, 0, 1, 3 list 1, 3.
    const int given[] = {3, 0, 1, 3};
    for (int i = 1; i <= 4; ++i)
        ASSERT_EQ(KR_SetObservationClass(h, i, given[i - 1]), KR_OK);
    EXPECT_EQ(WorksetClasses(h), (std::vector<int>{1, 3}));
    // Kept for comparison after the refused calls below, which must not change any class.
    const std::vector<int> classes = ObservationClasses(h);
    EXPECT_EQ(std::vector<int>(classes.begin(), classes.begin() + 5), (std::vector<int>{3, 0, 1, 3, 0}));

    // Refusals: the index before the class; nothing changes.
    struct Refusal
    {
        // The second row is wrong in both arguments, place 13 of 12 and class -1. It must answer
        // with the index code, which fixes the order of the two checks.
        int iIndex, iClass;
        KR_ErrorCode eCode;
        const char* szLast;
    };
    for (const Refusal& r :
         {Refusal{1, -1, KR_E_UNKNOWN_EXCEPTION,
                  "Class numbers must be larger than or equal to 0.:In KR_SetObservationClass"},
          Refusal{13, -1, KR_E_INVALID_INDEX, "Workset observation index out of range.:In KR_SetObservationClass"},
          Refusal{0, 1, KR_E_INVALID_INDEX, "Workset observation index out of range.:In KR_SetObservationClass"}}) {
        EXPECT_EQ(KR_SetObservationClass(h, r.iIndex, r.iClass), r.eCode);
        EXPECT_EQ(LastError(), r.szLast);
    }
    int c = -5;
    EXPECT_EQ(KR_GetObservationClass(h, 13, &c), KR_E_INVALID_INDEX);
    EXPECT_EQ(c, -5);
    EXPECT_EQ(KR_GetObservationClass(h, 1, nullptr), KR_E_INVALID_PARAMETER);
    EXPECT_EQ(ObservationClasses(h), classes);

    // All at once: one value per observation of the data, checked first.
    KR_IntVector hValues = nullptr;
    // Eleven values for twelve observations. The length is compared before anything is stored, so
    // the classes set one by one remain.
    ASSERT_EQ(KR_InitIntVector(&hValues, 11), KR_OK);
    EXPECT_EQ(KR_SetObservationClasses(h, &hValues), KR_E_UNKNOWN_EXCEPTION);
    EXPECT_EQ(LastError(),
              "Number of classes must be equal to the number of rows in the dataset.:In KR_SetObservationClasses");
    EXPECT_EQ(ObservationClasses(h), classes);
    // The values are stored unchecked, in order: a negative number too.
    std::vector<int> all = {1, 2, 1, 2, 5, 5, 1, 1, 2, 2, 5, -1};
    ASSERT_EQ(KR_InitIntVector(&hValues, 12), KR_OK);
    ASSERT_EQ(KR_SetIntVector(hValues, all.data()), KR_OK);
    ASSERT_EQ(KR_SetObservationClasses(h, &hValues), KR_OK) << LastError();
    // The whole-vector call accepts -1, which the single call refused above. The number then
    // appears in the class list like the others and sorts first.
    EXPECT_EQ(ObservationClasses(h), all);
    EXPECT_EQ(WorksetClasses(h), (std::vector<int>{-1, 1, 2, 5}));
    // The same vector is used twice more before it is cleared, so hStale becomes stale only at
    // that clear. The refused call with it must leave the classes of the last successful one.
    KR_IntVector hStale = hValues;
    all.back() = 5;
    ASSERT_EQ(KR_SetIntVector(hValues, all.data()), KR_OK);
    ASSERT_EQ(KR_SetObservationClasses(h, &hValues), KR_OK) << LastError();
    EXPECT_EQ(ObservationClasses(h), all);
    EXPECT_EQ(WorksetClasses(h), (std::vector<int>{1, 2, 5}));
    ASSERT_EQ(KR_ClearIntVector(&hValues), KR_OK);
    EXPECT_EQ(KR_SetObservationClasses(h, &hStale), KR_E_INVALID_HANDLE);
    EXPECT_EQ(ObservationClasses(h), all);

    // Removing the observations of class 5 takes it off the list.
    for (const int i : {12, 11, 6, 5})
        ASSERT_EQ(KR_RemoveObservation(h, i), KR_OK);
    EXPECT_EQ(WorksetClasses(h), (std::vector<int>{1, 2}));
    // Null removes every class.
    ASSERT_EQ(KR_SetObservationClasses(h, nullptr), KR_OK);
    EXPECT_TRUE(WorksetClasses(h).empty());
    // Four of the twelve observations were removed, so eight remain, and all of them now have
    // class 0.
    EXPECT_EQ(ObservationClasses(h), std::vector<int>(8, 0));
    EXPECT_EQ(KR_GetWorksetClasses(h, nullptr), KR_E_INVALID_PARAMETER);
    EXPECT_EQ(KR_ReleaseWorkset(h), KR_OK);
    // Null values are allowed for a live workset, so this error can only come from the released
    // handle.
    EXPECT_EQ(KR_SetObservationClasses(h, nullptr), KR_E_INVALID_HANDLE);
}

// A negative class is a class like any other: a workset that has one is
// stored and read back, and one of its class models is that class's.
TEST_F(WorksetFunctions, ANegativeClassIsStoredAndReadBack)
{
    KR_Workset h = NewDefault({1}); // 12 observations
    // Three classes with four observations each: -1 at 5, 6, 11 and 12, class 1 at 1, 3, 7 and 8,
    // class 2 at 2, 4, 9 and 10. Equal sizes let one expected count of 4 serve for all three
    // models.
    const std::vector<int> classes = {1, 2, 1, 2, -1, -1, 1, 1, 2, 2, -1, -1};
    KR_IntVector hValues = nullptr;
    ASSERT_EQ(KR_InitIntVector(&hValues, 12), KR_OK);
    ASSERT_EQ(KR_SetIntVector(hValues, classes.data()), KR_OK);
    ASSERT_EQ(KR_SetObservationClasses(h, &hValues), KR_OK) << LastError();
    KR_ClearIntVector(&hValues);
    KR_IntVector hModels = nullptr;
    ASSERT_EQ(KR_CreateModel(h, 0, KR_PCA_Class, &hModels), KR_OK) << LastError();
    const std::vector<int> models = IntValues(hModels);
    KR_ClearIntVector(&hModels);
    // The worksets are read back from the models below, after the caller's own has gone, so the
    // classes can only come from what the project stored.
    ASSERT_EQ(KR_ReleaseWorkset(h), KR_OK);
    ASSERT_EQ(models.size(), 3u);
    // The models come in ascending order of class, with the negative class first. The type text
    // gives the class in brackets.
    const char* const types[] = {"PCA-Class(-1)", "PCA-Class(1)", "PCA-Class(2)"};
    const int own[] = {-1, 1, 2};
    for (std::size_t k = 0; k < models.size(); ++k) {
        KR_Model hModel = nullptr;
        ASSERT_EQ(KR_GetModel(mhProject, models[k], &hModel), KR_OK) << LastError();
        char sz[32] = "";
        ASSERT_EQ(KR_GetModelTypeString(hModel, sz, sizeof sz), KR_OK);
        EXPECT_STREQ(sz, types[k]);
        int n = 0;
        ASSERT_EQ(KR_GetNumberOfObservations(hModel, &n), KR_OK) << LastError();
        EXPECT_EQ(n, 4) << types[k];
        KR_Workset hCopy = nullptr;
        ASSERT_EQ(KR_GetWorksetCopy(hModel, &hCopy), KR_OK) << LastError();
        // Each class model's stored workset reads back with its class.
        const std::vector<int> read = WorksetClasses(hCopy);
        // Searches for the model's own class in the copied workset and does not demand that it is
        // the only one there.
        EXPECT_NE(std::find(read.begin(), read.end(), own[k]), read.end()) << types[k];
        EXPECT_EQ(KR_ReleaseWorkset(hCopy), KR_OK);
    }
}

// A class that only a class-specific term serves gives the one (hierarchical)
// model of that class: the workset's observations have no classes to make a
// group of.
TEST_F(WorksetFunctions, AClassOfATermAloneMakesOneClassModel)
{
    KR_Workset h = NewDefault({1}); // X: v1..v4, Y: y
    // Gives class 2 to the second X term and none to the observations. The class is therefore
    // known to the workset through the term alone when the class models are created.
    ASSERT_EQ(KR_SetVariableClass(h, 0, 2, 2), KR_OK) << LastError();
    KR_IntVector hModels = nullptr;
    ASSERT_EQ(KR_CreateModel(h, 0, KR_PCA_Class, &hModels), KR_OK) << LastError();
    const std::vector<int> models = IntValues(hModels);
    KR_ClearIntVector(&hModels);
    ASSERT_EQ(KR_ReleaseWorkset(h), KR_OK);
    ASSERT_EQ(models.size(), 1u);
    KR_Model hModel = nullptr;
    ASSERT_EQ(KR_GetModel(mhProject, models[0], &hModel), KR_OK) << LastError();
    char sz[32] = "";
    ASSERT_EQ(KR_GetModelTypeString(hModel, sz, sizeof sz), KR_OK);
    EXPECT_STREQ(sz, "PCA-Hierarchical(2)");
    KRXProject& project = KRHandleBase::Find<KRProject>(mhProject)->GetProject();
    // The length of the returned list could hide an extra model, so the project is asked as well,
    // and the model's class numbers must be exactly the one class.
    EXPECT_EQ(project.GetNumModels(), 1);
    const auto pInfo = project.GetModelInfo(models[0]);
    ASSERT_TRUE(pInfo);
    EXPECT_EQ(std::vector<int>(pInfo->mClassNumbers.begin(), pInfo->mClassNumbers.end()), std::vector<int>{2});
}

TEST_F(WorksetFunctions, ClassNamesFillGapsWithNumbersAndRefuseOtherClasses)
{
    KR_Workset h = NewDefault({1});
    char sz[8] = "xxxxxxx";
    // Seven visible characters in a buffer of 8. A new workset has no names, so even class 1 is
    // refused, and the text must survive the refusal.
    EXPECT_EQ(KR_GetWorksetClassName(h, 1, sz, sizeof sz), KR_E_UNKNOWN_EXCEPTION);
    EXPECT_EQ(LastError(), "Not a valid class number.:In KR_GetWorksetClassName");
    EXPECT_STREQ(sz, "xxxxxxx");
    ASSERT_EQ(KR_SetWorksetClassName(h, 1, "A"), KR_OK);
    // The list of names has no holes: naming class 4 after class 1 fills the places 2 and 3 with
    // their numbers as text. A filled-in name can be replaced later, as happens to class 3 next.
    ASSERT_EQ(KR_SetWorksetClassName(h, 4, "D"), KR_OK);
    EXPECT_EQ(Spec(h).GetClasses(), (std::vector<std::string>{"A", "2", "3", "D"}));
    ASSERT_EQ(KR_SetWorksetClassName(h, 3, "third"), KR_OK);
    EXPECT_EQ(ClassName(h, 3), "third");
    EXPECT_EQ(ClassName(h, 1), "A");
    EXPECT_EQ(ClassName(h, 2), "2");
    for (const int iClass : {0, -1, 5, INT_MIN})
        EXPECT_EQ(KR_GetWorksetClassName(h, iClass, sz, sizeof sz), KR_E_UNKNOWN_EXCEPTION) << iClass;
    // Class numbers below 1 are refused before the list grows, also one that
    // observations use (the whole vector stores negative classes unchanged).
    std::vector<int> given(static_cast<std::size_t>(Spec(h).GetDataContainer()->SizeObservations()), 0);
    // Class -3 is given to the first observation through the whole-vector call, the way that
    // stores negative numbers. It is then a class in use, and naming it must still be refused,
    // since names are kept in a list that begins at class 1.
    given[0] = -3;
    KR_IntVector hGiven = nullptr;
    ASSERT_EQ(KR_InitIntVector(&hGiven, static_cast<int>(given.size())), KR_OK);
    ASSERT_EQ(KR_SetIntVector(hGiven, given.data()), KR_OK);
    ASSERT_EQ(KR_SetObservationClasses(h, &hGiven), KR_OK) << LastError();
    KR_ClearIntVector(&hGiven);
    ASSERT_EQ(WorksetClasses(h), std::vector<int>{-3});
    for (const int iClass : {0, -3, INT_MIN}) {
        EXPECT_EQ(KR_SetWorksetClassName(h, iClass, "x"), KR_E_UNKNOWN_EXCEPTION) << iClass;
        EXPECT_EQ(LastError(), "Not a valid class number.:In KR_SetWorksetClassName");
    }
    EXPECT_EQ(KR_SetWorksetClassName(h, 2, nullptr), KR_E_INVALID_PARAMETER);
    EXPECT_EQ(KR_GetWorksetClassName(h, 1, sz, 0), KR_E_INVALID_PARAMETER);
    // Compares the full list after the refusals: no place was added and "third" is still where it
    // was put.
    EXPECT_EQ(Spec(h).GetClasses(), (std::vector<std::string>{"A", "2", "third", "D"}));
    EXPECT_EQ(KR_ReleaseWorkset(h), KR_OK);
}

// A class number is named whatever its size, used by observations or not:
// the list grows to it with the numbers of the classes before it. Only a list
// that memory cannot hold is refused, and the names stay as they were.
TEST_F(WorksetFunctions, ClassNamesOfAnySizeAreNamedWhileMemoryHoldsTheList)
{
    KR_Workset h = NewDefault({1});
    // The class is used by an observation before it is named, while 100001 below is used by none.
    // Both can be named.
    ASSERT_EQ(KR_SetObservationClass(h, 2, 150000), KR_OK) << LastError();
    ASSERT_EQ(KR_SetWorksetClassName(h, 150000, "large"), KR_OK) << LastError();
    EXPECT_EQ(ClassName(h, 150000), "large");
    // Lies inside the list that naming 150000 has already made, so the size must stay at 150000
    // and one entry alone changes from its number to a name.
    ASSERT_EQ(KR_SetWorksetClassName(h, 100001, "unused"), KR_OK) << LastError();
    const std::vector<std::string> names = Spec(h).GetClasses();
    ASSERT_EQ(names.size(), 150000u);
    for (const int iClass : {1, 100000, 100002, 149999})
        EXPECT_EQ(names[static_cast<std::size_t>(iClass - 1)], std::to_string(iClass));
    // The list counts from 0 and classes from 1, so class 100001 is at position 100000 and the
    // last class at 149999. The four numbers checked before are both ends of the filled stretches.
    EXPECT_EQ(names[100000], "unused");
    EXPECT_EQ(names[149999], "large");

    // INT_MAX names take 2^31 - 1 string objects: where memory cannot hold
    // them (a child with little room to grow), the allocation's failure is
    // the call's, and the names stay as they were.
    // (Under a sanitizer the address-space limit cannot be tried.)
    if (kr_test::kAddressSpaceLimitWorks) {
        // Allows 256 MiB of further address space, far less than 2^31 - 1 string objects need. The
        // callback puts the code, the message and the state of the names into one text, because
        // the outcome of the child has to come back as a string.
        const std::string strOutcome = kr_test::WithAddressSpaceHeadroom(std::size_t{256} << 20, [&] {
            const KR_ErrorCode eCode = KR_SetWorksetClassName(h, INT_MAX, "x");
            return std::to_string(eCode) + " " + LastError() +
                   (Spec(h).GetClasses() == names ? " unchanged" : " changed");
        });
        const std::string strStart = "1 A class-name list of 2147483647 elements (";
        const std::string strEnd =
            " bytes) could not be allocated: std::bad_alloc.:In KR_SetWorksetClassName unchanged";
        // rfind with start position 0 matches at the beginning of the text alone. The number of
        // bytes between the two parts is left unchecked, since it depends on the size of
        // std::string in the library used.
        EXPECT_EQ(strOutcome.rfind(strStart, 0), 0u) << strOutcome;
        EXPECT_TRUE(capi_test::EndsAfter(strOutcome, strEnd)) << strOutcome;
    }
    EXPECT_EQ(KR_ReleaseWorkset(h), KR_OK);
}

TEST_F(WorksetFunctions, TermClassesGrowAndResetAndMoveATermBetweenBlocks)
{
    KR_Workset h = NewDefault({1}); // X: v1..v4, Y: y
    EXPECT_TRUE(TermClasses(h, 0, 2).empty());
    ASSERT_EQ(KR_SetVariableClass(h, 0, 2, 2), KR_OK) << LastError();
    ASSERT_EQ(KR_SetVariableClass(h, 0, 2, 1), KR_OK);
    ASSERT_EQ(KR_SetVariableClass(h, 0, 2, 2), KR_OK);
    // Class 2 was set, then 1, then 2 again: a term collects classes, keeps them sorted and takes
    // each number once. Class 0 is the way to drop them all, not to remove one.
    EXPECT_EQ(TermClasses(h, 0, 2), (std::vector<int>{1, 2}));
    ASSERT_EQ(KR_SetVariableClass(h, 0, 2, 0), KR_OK);
    EXPECT_TRUE(TermClasses(h, 0, 2).empty());
    // Block 1 counts in Y; block 0 past X reaches the Y term and moves it to X.
    ASSERT_EQ(KR_SetVariableClass(h, 1, 1, 3), KR_OK);
    EXPECT_EQ(TermClasses(h, 1, 1), std::vector<int>{3});
    int nX = 0, nY = 0;
    // X has four terms, so index 5 in block 0 is the Y term. Setting a class through block 0 puts
    // the term back into X. It brings its class 3 along and gains 4, so the later read gives 3 and
    // 4.
    ASSERT_EQ(KR_SetVariableClass(h, 0, 5, 4), KR_OK);
    ASSERT_EQ(KR_GetVariableSize(h, 0, &nX), KR_OK);
    ASSERT_EQ(KR_GetVariableSize(h, 1, &nY), KR_OK);
    EXPECT_EQ(nX, 5);
    EXPECT_EQ(nY, 0);
    EXPECT_EQ(TermName(h, 0, 5), "y");
    EXPECT_EQ(TermClasses(h, 0, 5), (std::vector<int>{3, 4}));
    KR_IntVector hSlot = nullptr;
    // Y has been emptied by the move, so place 1 in block 1, valid a few lines earlier, is now out
    // of range. X has five terms, which makes 6 the first index too high.
    for (const auto& [iBlock, iIndex] : std::vector<std::pair<int, int>>{{0, 0}, {0, 6}, {1, 1}, {1, INT_MAX}}) {
        EXPECT_EQ(KR_SetVariableClass(h, iBlock, iIndex, 1), KR_E_INVALID_INDEX);
        EXPECT_EQ(LastError(), "Variable index out of range.:In KR_SetVariableClass");
        EXPECT_EQ(KR_GetVariableClass(h, iBlock, iIndex, &hSlot), KR_E_INVALID_INDEX);
        EXPECT_EQ(hSlot, nullptr);
    }
    EXPECT_EQ(KR_GetVariableClass(h, 0, 1, nullptr), KR_E_INVALID_PARAMETER);

    // A block other than 0 and 1 hands the term back for Y, where the
    // workset refuses a product term: the class is not set, and the call says so.
    TermVectors product({{1, 2}});
    const int iProduct = product.Add(h, 0);
    ASSERT_GE(iProduct, 1);
    // The term index is valid and the failure arises when the term is handed back for Y. The
    // product must still be in X at its old index and without a class, so the refused change has
    // not cost the workset its term.
    EXPECT_EQ(KR_SetVariableClass(h, 2, iProduct, 1), KR_E_UNKNOWN_EXCEPTION);
    EXPECT_EQ(LastError(), "The class of term " + std::to_string(iProduct) +
                               " was not set: the workset refused the term in its Y block.:In KR_SetVariableClass");
    EXPECT_EQ(product.Find(h, 0), iProduct);
    EXPECT_TRUE(TermClasses(h, 0, iProduct).empty());
    EXPECT_EQ(KR_ReleaseWorkset(h), KR_OK);
}

TEST(WorksetClassesFromAQualitativeVariable, SettingsBecomeClassesAndUnclassedObservationsLeave)
{
    CaptureMessages();
    // This test opens its own project without the fixture, so it has a local version of the
    // function of the same name.
    auto Spec = [](KR_Workset h) -> WorksetSpec& { return KRHandleBase::Find<KRWorksetClass>(h)->GetWorkset(); };
    TestFolder folder;
    const std::string strPath = folder.Path("qualitative.dkp");
    // Column 1 counted from 0, "grade", is qualitative with the settings L and H. A value of 1
    // means L, 2 means H, and -99 is missing. The other two columns are ordinary numbers derived
    // from the row.
    auto spec = [](const std::vector<float>& grades) {
        DataSetSpec s;
        s.mstrName = "graded";
        s.mVariables = {"x", "grade", "z"};
        s.mQualitative = {{1, {"L", "H"}}};
        for (std::size_t r = 0; r < grades.size(); ++r) {
            s.mObservations.push_back('g' + std::to_string(r + 1));
            s.mValues.push_back({static_cast<float>(r) * 0.5f, grades[r], static_cast<float>(r * r)});
        }
        return s;
    };
    MakeProjectFile(strPath, [&](KRXProject& project) {
        AddDataSet(project, 1, spec({1.0f, 2.0f, -99.0f, 2.0f}));
        AddDataSet(project, 2, spec({-99.0f, -99.0f}));
    });
    KR_Project hProject = nullptr;
    ASSERT_EQ(KR_OpenProject(strPath.c_str(), nullptr, &hProject), KR_OK) << LastError();
    // The vector of dataset numbers is cleared before the workset is returned, so the workset does
    // not depend on it afterwards. The caller releases the workset.
    auto workset = [&](int iDataset) {
        KR_IntVector hDatasets = nullptr;
        EXPECT_EQ(KR_InitIntVector(&hDatasets, 1), KR_OK);
        EXPECT_EQ(KR_SetDataInIntVector(hDatasets, 1, iDataset), KR_OK);
        KR_Workset h = nullptr;
        EXPECT_EQ(KR_GetNewWorkset(hProject, hDatasets, &h), KR_OK) << LastError();
        EXPECT_EQ(KR_CreateDefaultWorkset(h), KR_OK) << LastError();
        KR_ClearIntVector(&hDatasets);
        return h;
    };
    KR_Workset h = workset(1);
    int n = 0;
    ASSERT_EQ(KR_GetWorksetObservationSize(h, &n), KR_OK);
    ASSERT_EQ(n, 4);
    // Refusals first: nothing changes.
    TermVectors cross({{1, 3}});
    ASSERT_GE(cross.Add(h, 0), 1);
    // The three indexes are searched after the product term was added, so that no later addition
    // can shift them before they are used.
    const int iCross = cross.Find(h, 0);
    TermVectors x({{1}});
    TermVectors grade({{2}});
    const int iX = x.Find(h, 0);
    const int iGrade = grade.Find(h, 0);
    ASSERT_GE(iGrade, 1);
    struct Refusal
    {
        int iBlock, iIndex;
        const char* szLast;
    };
    // The first row is an existing but numeric variable, the second a product term, the others
    // places that do not exist. A product is answered as if its index were out of range. None of
    // them may change the observations or leave class names behind.
    for (const Refusal& r : {Refusal{0, iX,
                                     "The variable is not qualitative therefore no classes can be auto "
                                     "generated.:In KR_AutogenerateClasses"},
                             Refusal{0, iCross, "Variable index out of range.:In KR_AutogenerateClasses"},
                             Refusal{0, 0, "Variable index out of range.:In KR_AutogenerateClasses"},
                             Refusal{1, 9, "Variable index out of range.:In KR_AutogenerateClasses"}}) {
        EXPECT_EQ(KR_AutogenerateClasses(h, r.iBlock, r.iIndex), KR_E_UNKNOWN_EXCEPTION);
        EXPECT_EQ(LastError(), r.szLast);
    }
    ASSERT_EQ(KR_GetWorksetObservationSize(h, &n), KR_OK);
    EXPECT_EQ(n, 4);
    EXPECT_TRUE(Spec(h).GetClasses().empty());

    // The grades are L, H, missing, H. Observation 3 has no setting to become a class and leaves
    // the workset; the others get the classes 1, 2 and 2, numbered by the order of the settings,
    // whose texts become the class names.
    ASSERT_EQ(KR_AutogenerateClasses(h, 0, iGrade), KR_OK) << LastError();
    EXPECT_EQ(Spec(h).GetClasses(), (std::vector<std::string>{"L", "H"}));
    EXPECT_EQ(DatasetIndexes(h), (std::vector<int>{1, 2, 4}));
    EXPECT_EQ(ObservationClasses(h), (std::vector<int>{1, 2, 2}));
    EXPECT_EQ(WorksetClasses(h), (std::vector<int>{1, 2}));
    EXPECT_EQ(ClassName(h, 2), "H");
    EXPECT_EQ(KR_ReleaseWorkset(h), KR_OK);

    // Every value missing: no classes and no observations remain.
    h = workset(2);
    // Variable 2 of dataset 2 is the same grade column, here without any value. The call succeeds
    // and empties the workset, yet the names L and H are kept, since they come from the settings
    // and not from the observations.
    ASSERT_EQ(KR_AutogenerateClasses(h, 0, TermVectors({{2}, {}, {}, {}, 2}).Find(h, 0)), KR_OK) << LastError();
    EXPECT_EQ(Spec(h).GetObsClasses(), nullptr);
    ASSERT_EQ(KR_GetWorksetObservationSize(h, &n), KR_OK);
    EXPECT_EQ(n, 0);
    EXPECT_EQ(Spec(h).GetClasses(), (std::vector<std::string>{"L", "H"}));
    EXPECT_EQ(KR_ReleaseWorkset(h), KR_OK);
    EXPECT_EQ(KR_AutogenerateClasses(h, 0, 1), KR_E_INVALID_HANDLE);
    EXPECT_EQ(KR_CloseProject(&hProject), KR_OK);
}

// ---- transforms ----

namespace
{
// Types 0 to 6 are none, linear, logarithm, negative logarithm, logit, exponential and power, as
// the table of names below shows. The exponent index matters for power alone; its default of 6 is
// what the other types read back. The type is copied as bytes so that numbers outside the
// enumeration can be passed.
KR_Transform Transform(int iType, float f1 = 0.0f, float f2 = 0.0f, int iExponent = 6)
{
    KR_Transform t;
    std::memcpy(&t.eTransformType, &iType, sizeof iType);
    t.fConstant1 = f1;
    t.fConstant2 = f2;
    t.iExponentIndex = iExponent;
    return t;
}

::testing::AssertionResult SameTransform(const KR_Transform& a, const KR_Transform& b)
{
    // Compares the constants exactly and prints both structures on failure. A NaN constant would
    // never match, so the tests that use it give only finite ones.
    if (a.eTransformType == b.eTransformType && a.fConstant1 == b.fConstant1 && a.fConstant2 == b.fConstant2 &&
        a.iExponentIndex == b.iExponentIndex)
        return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure() << a.eTransformType << " " << a.fConstant1 << " " << a.fConstant2 << " "
                                         << a.iExponentIndex << " != " << b.eTransformType << " " << b.fConstant1 << " "
                                         << b.fConstant2 << " " << b.iExponentIndex;
}

KR_Transform ReadTransform(KR_Workset h, int iBlock, int iIndex)
{
    // The starting values are ones no test expects, so a field that the call left unwritten shows
    // up in the comparison.
    KR_Transform t = Transform(0, 7.0f, 7.0f, -3);
    EXPECT_EQ(KR_GetTransform(h, iBlock, iIndex, &t), KR_OK) << LastError();
    return t;
}
} // namespace

TEST_F(WorksetFunctions, TransformsAreSetAndReadBackWithTheirExponentIndex)
{
    KR_Workset h = NewDefault({1}); // X: v1..v4, Y: y
    const KR_Transform none = Transform(0, 0.0f, 0.0f, 6);
    // Reading a transform is lenient: places 99, 5 and -4 do not exist, yet they answer "none"
    // with KR_OK. Setting one there is an index error, as the next test shows.
    for (const auto& [iBlock, iIndex] : std::vector<std::pair<int, int>>{{0, 1}, {1, 1}, {0, 99}, {1, 5}, {0, -4}})
        EXPECT_TRUE(SameTransform(ReadTransform(h, iBlock, iIndex), none)) << iBlock << "," << iIndex;
    struct Case
    {
        KR_Transform set, read;
    };
    // An exponent index given with another type is not kept: 3 or 0 reads back as 6. Setting type
    // 0 drops its constants too, so a term without a transform always reads the same. That row
    // comes last and also clears the term.
    const Case cases[] = {
        {Transform(1, 2.0f, -1.0f, 3), Transform(1, 2.0f, -1.0f, 6)},
        {Transform(2, 1.0f, 0.5f, 0), Transform(2, 1.0f, 0.5f, 6)},
        {Transform(3, 1.0f, 2.0f), Transform(3, 1.0f, 2.0f)},
        {Transform(4, -1.0f, 5.0f), Transform(4, -1.0f, 5.0f)},
        {Transform(5, 0.1f, 0.0f), Transform(5, 0.1f, 0.0f)},
        {Transform(0, 3.0f, 4.0f), none},
    };
    for (const Case& c : cases) {
        ASSERT_EQ(KR_SetTransform(h, 0, 2, &c.set), KR_OK) << LastError();
        EXPECT_TRUE(SameTransform(ReadTransform(h, 0, 2), c.read));
    }
    for (int k = 0; k <= 7; ++k) {
        // Index 0 to 7 covers the whole table of exponents. The transform is set as place 1 of Y
        // and read as workset index 5, which must be the same term.
        const KR_Transform power = Transform(6, 1.0f, 1.0f, k);
        ASSERT_EQ(KR_SetTransform(h, 1, 1, &power), KR_OK) << LastError();
        EXPECT_TRUE(SameTransform(ReadTransform(h, 0, 5), power)) << k;
    }
    // A stored exponent between the table's reads as the next index up.
    TransformStruct stored;
    // Bypasses the C call to store exponents it could not set. The constants count from 1 here,
    // and the third is the exponent itself, not its index.
    stored.meType = TransformE::Power;
    stored.mfConstants[1] = 1.0f;
    stored.mfConstants[2] = 0.0f;
    for (const auto& [fExponent, iIndex] :
         std::vector<std::pair<float, int>>{{0.3f, 5}, {-3.0f, 0}, {0.0f, 4}, {-0.6f, 1}, {kNaN, 7}, {1.5f, 7}}) {
        // The library has to turn the exponent back into an index and takes the first table entry
        // that is not smaller. Anything below the table reads as 0, as -3 does; 1.5 and NaN, for
        // which no entry qualifies, read as the last index, 7.
        stored.mfConstants[3] = fExponent;
        Spec(h).SetTransform(3, &stored);
        EXPECT_EQ(ReadTransform(h, 0, 3).iExponentIndex, iIndex) << fExponent;
    }
    EXPECT_EQ(KR_GetTransform(h, 0, 1, nullptr), KR_E_INVALID_PARAMETER);
    EXPECT_EQ(KR_ReleaseWorkset(h), KR_OK);
}

TEST_F(WorksetFunctions, RefusedTransformsChangeNothingAndLaggedTermsFollowTheirMother)
{
    KR_Workset h = NewDefault({1});
    const auto [iProduct, iLagged] = AddProductAndLaggedTerms(h);
    ASSERT_GE(iProduct, 1);
    ASSERT_GE(iLagged, 1);
    // A logarithm on term 1 as the setting to watch. It must still be there after each refusal,
    // whichever term the row aimed at.
    const KR_Transform log = Transform(2, 1.0f, 0.5f);
    ASSERT_EQ(KR_SetTransform(h, 0, 1, &log), KR_OK);
    struct Refusal
    {
        int iBlock, iIndex;
        KR_Transform set;
        bool bNull;
        KR_ErrorCode eCode;
        std::string strDetail;
    };
    // Four plain X terms, the two added ones and y make seven, so 8 is out of range. In the first
    // row both the index and the structure are wrong and the index has to win, while row five has
    // a valid index and a null structure. The exponent indexes 8 and -1 lie directly outside the
    // table.
    const Refusal refusals[] = {
        {0, 0, log, true, KR_E_INVALID_INDEX, "Workset index out of range."}, // the index before the struct
        {0, 8, log, false, KR_E_INVALID_INDEX, "Workset index out of range."},
        {1, 2, log, false, KR_E_INVALID_INDEX, "Workset index out of range."},
        {1, INT_MAX, log, false, KR_E_INVALID_INDEX, "Workset index out of range."},
        {0, 1, log, true, KR_E_INVALID_PARAMETER, ""},
        {0, 1, Transform(7), false, KR_E_UNKNOWN_EXCEPTION, "Unknown transform type."},
        {0, 1, Transform(-1), false, KR_E_UNKNOWN_EXCEPTION, "Unknown transform type."},
        {0, 1, Transform(6, 1.0f, 0.0f, 8), false, KR_E_UNKNOWN_EXCEPTION, "Invalid exponent for power transform."},
        {0, 1, Transform(6, 1.0f, 0.0f, -1), false, KR_E_UNKNOWN_EXCEPTION, "Invalid exponent for power transform."},
        {0, iProduct, log, false, KR_E_UNKNOWN_EXCEPTION, "Expanded variables cannot be transformed."},
        {0, iLagged, log, false, KR_E_UNKNOWN_EXCEPTION,
         "Lagged variables cannot be transformed. They are always transformed as their mother term."},
    };
    for (const Refusal& r : refusals) {
        SCOPED_TRACE(r.strDetail + " " + std::to_string(r.iIndex));
        EXPECT_EQ(KR_SetTransform(h, r.iBlock, r.iIndex, r.bNull ? nullptr : &r.set), r.eCode);
        EXPECT_EQ(LastError(), WithReason(r.eCode, r.strDetail + ":In KR_SetTransform"));
        EXPECT_TRUE(SameTransform(ReadTransform(h, 0, 1), log));
    }
    // None is fine on a product term; a transform of v3 reaches its lagged term.
    const KR_Transform none = Transform(0);
    // Taking a transform off is allowed for a product term, although it cannot have one. Code that
    // resets the transforms of all terms needs no exception for products.
    EXPECT_EQ(KR_SetTransform(h, 0, iProduct, &none), KR_OK) << LastError();
    const KR_Transform linear = Transform(1, 2.0f, 3.0f);
    // The transform is set on v3 and read on v3.L1, which cannot be set itself. Removing it from
    // v3 must reach the lag as well.
    ASSERT_EQ(KR_SetTransform(h, 0, 3, &linear), KR_OK) << LastError();
    EXPECT_TRUE(SameTransform(ReadTransform(h, 0, iLagged), linear));
    ASSERT_EQ(KR_SetTransform(h, 0, 3, &none), KR_OK);
    EXPECT_TRUE(SameTransform(ReadTransform(h, 0, iLagged), Transform(0, 0.0f, 0.0f, 6)));

    // The automatic transformation drops a hand-set transform of a variable
    // that is not positive and skewed.
    ASSERT_EQ(KR_SetAutoTransformAll(h, 0), KR_OK) << LastError();
    EXPECT_TRUE(SameTransform(ReadTransform(h, 0, 1), Transform(0, 0.0f, 0.0f, 6)));
    EXPECT_EQ(KR_ReleaseWorkset(h), KR_OK);
    KR_Transform t = log;
    for (const KR_ErrorCode e :
         {KR_GetTransform(h, 0, 1, &t), KR_SetTransform(h, 0, 1, &t), KR_SetAutoTransformAll(h, 1)})
        EXPECT_EQ(e, KR_E_INVALID_HANDLE);
}

// Twelve observations of x1 (three decades, strongly right-skewed), x2 (x1
// with a zero), x3 (symmetric about 0.5, negative values too) and x4
// (positive, symmetric): the automatic transformation takes the log of the
// skewed two, a hand-set transform of x3 goes, and only the flag 1 logs the
// other terms too, shifted to positive values.
TEST(AutomaticTransforms, SkewedPositiveTermsTakeTheLogAndOnlyTheFlagOneTakesTheRest)
{
    CaptureMessages();
    TestFolder folder;
    DataSetSpec spec = FourVariables("skewed", 12);
    for (int r = 1; r <= 12; ++r) {
        // Rises from 10^0.25, about 1.8, to 10^3 = 1000 in even steps of the logarithm. That makes
        // x1 strongly skewed as it stands and symmetric after taking the logarithm.
        const auto fDecades = static_cast<float>(std::pow(10.0, r / 4.0));
        spec.mValues.push_back(
            {fDecades, r == 1 ? 0.0f : fDecades, static_cast<float>(std::sin(r) + 0.5), static_cast<float>(r + 5)});
    }
    float fMinX3 = spec.mValues[0][2];
    for (const auto& row : spec.mValues)
        fMinX3 = std::min(fMinX3, row[2]);
    // The later expectation for x3 is about shifting negative values, so the test makes sure that
    // the data contain one.
    ASSERT_LT(fMinX3, 0.0f);
    // x2 is zero in the first row, so its smallest positive value is in the second, 10^0.5, about
    // 3.16. Half of it, about 1.58, is the constant expected in front of the logarithm, which
    // could not take the zero.
    const float fSmallestX2 = spec.mValues[1][1];
    KR_Project hProject = nullptr;
    KR_Workset h = nullptr;
    ASSERT_NO_FATAL_FAILURE(OpenWithDefaultWorkset(FileOf(folder, spec), hProject, h));

    const KR_Transform none = Transform(0, 0.0f, 0.0f, 6);
    const KR_Transform linear = Transform(1, 2.0f, 1.0f);
    // 0, 2 and -1 must behave alike: the flag counts as set for exactly 1. The linear transform of
    // x3 is set anew in each pass because the call before has dropped it.
    for (const int iFlag : {0, 2, -1}) {
        SCOPED_TRACE(iFlag);
        ASSERT_EQ(KR_SetTransform(h, 0, 3, &linear), KR_OK) << LastError();
        ASSERT_EQ(KR_SetAutoTransformAll(h, iFlag), KR_OK) << LastError();
        EXPECT_TRUE(SameTransform(ReadTransform(h, 0, 1), Transform(2, 1.0f, 0.0f)));
        EXPECT_TRUE(SameTransform(ReadTransform(h, 0, 2), Transform(2, 1.0f, 0.5f * fSmallestX2)));
        EXPECT_TRUE(SameTransform(ReadTransform(h, 0, 3), none));
        EXPECT_TRUE(SameTransform(ReadTransform(h, 0, 4), none));
    }
    ASSERT_EQ(KR_SetAutoTransformAll(h, 1), KR_OK) << LastError();
    EXPECT_TRUE(SameTransform(ReadTransform(h, 0, 1), Transform(2, 1.0f, 0.0f)));
    EXPECT_TRUE(SameTransform(ReadTransform(h, 0, 2), Transform(2, 1.0f, 0.5f * fSmallestX2)));
    // The constant is half the size of the minimum plus what lifts the minimum to zero. With a
    // minimum near -0.5 it is about 0.25 + 0.5 = 0.75, so the smallest value becomes about 0.25
    // and has a logarithm. x4 starts at 6 and needs no shift.
    EXPECT_TRUE(SameTransform(ReadTransform(h, 0, 3), Transform(2, 1.0f, 0.5f * std::fabs(fMinX3) - fMinX3)));
    EXPECT_TRUE(SameTransform(ReadTransform(h, 0, 4), Transform(2, 1.0f, 0.0f)));
    EXPECT_EQ(KR_ReleaseWorkset(h), KR_OK);
    EXPECT_EQ(KR_CloseProject(&hProject), KR_OK);
}

TEST(TransformNames, FormulasAndShortNamesOfEveryType)
{
    CaptureMessages();
    struct Case
    {
        KR_Transform t;
        const char* szLong;
        const char* szShort;
    };
    // The formulas are built from the numbers as given. A plus sign is written for a constant that
    // is not below zero, so -0.0 appears as "+-0", while a NaN gets no sign. In the logit the
    // first constant is subtracted, so -1 shows as X+1. Exponent index 2 stands for -0.5, and
    // index 9, outside the table, prints as nan. Unknown types are named "Unknown" with KR_OK,
    // whereas the scaling names refuse them.
    const Case cases[] = {
        {Transform(0, 3.0f, 4.0f), "None", "None"},
        {Transform(1, 2.0f, 3.5f), "2*X+3.5", "Linear"},
        {Transform(1, 2.0f, -3.5f), "2*X-3.5", "Linear"},
        {Transform(2, 1.0f, -2.0f), "Log10(1*X-2))", "Log"},
        {Transform(2, 1.0f, 2.0f), "Log10(1*X+2))", "Log"},
        {Transform(2, 1.0f, -0.0f), "Log10(1*X+-0))", "Log"},
        {Transform(3, 0.5f, 0.0f), "-Log10(0.5*X+0))", "Neg Log"},
        {Transform(4, -1.0f, 5.0f), "Log10((X+1)/(5-X))", "LogIt"},
        {Transform(4, 0.0f, 100.0f), "Log10((X-0)/(100-X))", "LogIt"},
        {Transform(5, 1.0f, -1.0f), "e^(1X-1)", "Exponential"},
        {Transform(6, 1.0f, 2.0f, 2), "(1*X+2)^-0.5", "Power"},
        {Transform(6, 1.0f, 2.0f, 9), "(1*X+2)^nan", "Power"},
        {Transform(2, 1.0f, kNaN), "Log10(1*Xnan))", "Log"},
        {Transform(7, 1.0f, 2.0f), "Unknown", "Unknown"},
        {Transform(-2), "Unknown", "Unknown"},
    };
    for (const Case& c : cases) {
        char sz[64];
        ASSERT_EQ(KR_GetLongTransformName(&c.t, sz, sizeof sz), KR_OK) << LastError();
        EXPECT_STREQ(sz, c.szLong);
        ASSERT_EQ(KR_GetShortTransformName(&c.t, sz, sizeof sz), KR_OK);
        EXPECT_STREQ(sz, c.szShort);
    }
    char sz[8];
    const KR_Transform t = Transform(3);
    // Length 4 holds three characters and the terminator, so "Neg Log" is cut after its first
    // word.
    ASSERT_EQ(KR_GetShortTransformName(&t, sz, 4), KR_OK);
    EXPECT_STREQ(sz, "Neg");
    EXPECT_EQ(KR_GetLongTransformName(nullptr, sz, 8), KR_E_INVALID_PARAMETER);
    EXPECT_EQ(KR_GetShortTransformName(&t, nullptr, 8), KR_E_INVALID_PARAMETER);
    EXPECT_EQ(KR_GetShortTransformName(&t, sz, 0), KR_E_INVALID_PARAMETER);
}

// ---- adding observations ----

namespace
{
// Keeps the listed data-container observations of a one-dataset workset.
void KeepObservations(KR_Workset h, const std::vector<int>& keep)
{
    // Goes from the last place down, so a removal does not shift the places still to be visited.
    // The list has to be in ascending order and contain observations that are present, or the
    // final comparison fails. The ASSERT macros need a function returning void, which is why
    // nothing is returned.
    for (int i = static_cast<int>(DatasetIndexes(h).size()); i >= 1; --i)
        if (std::find(keep.begin(), keep.end(), DatasetIndexAt(h, i)) == keep.end()) {
            ASSERT_EQ(KR_RemoveObservation(h, i), KR_OK);
        }
    ASSERT_EQ(DatasetIndexes(h), keep);
}
} // namespace

TEST_F(WorksetFunctions, AddedObservationsAnswerTheirPlaceAtInsertion)
{
    struct Case
    {
        std::vector<int> before, added, answers, after;
    };
    // Each answer is the place at the moment of that insertion and is not corrected later. With 1,
    // 4, 6 in the workset, adding 6 answers 3, where it already is; adding 2 then answers 2 and
    // pushes 6 to place 4, but the first answer stays 3. A repeated observation, like the second
    // 9, answers its present place and is not added twice.
    const Case cases[] = {
        {{1, 4, 6}, {6, 2}, {3, 2}, {1, 2, 4, 6}},
        {{1, 5}, {7, 3}, {3, 2}, {1, 3, 5, 7}},
        {{2}, {9, 9, 1}, {2, 2, 1}, {1, 2, 9}},
        {{3}, {}, {}, {3}},
    };
    KR_IntVector hAnswer = nullptr;
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::PrintToString(c.added));
        KR_Workset h = NewDefault({1});
        KeepObservations(h, c.before);
        KR_IntVector hPrevious = nullptr;
        // The slot starts with a live vector, so the call has to release it and put its own in
        // place. Even an empty list of additions gives a new, empty vector.
        ASSERT_EQ(KR_InitIntVector(&hPrevious, 1), KR_OK);
        hAnswer = hPrevious;
        ASSERT_EQ(KR_AddObservations(h, 1, Numbers(c.added), &hAnswer), KR_OK) << LastError();
        EXPECT_EQ(IntValues(hAnswer), c.answers);
        EXPECT_EQ(DatasetIndexes(h), c.after);
        EXPECT_NE(hAnswer, hPrevious);
        EXPECT_FALSE(KRHandleBase::IsHandleValid(hPrevious)); // the slot's old vector went
        KR_ClearIntVector(&hAnswer);
        EXPECT_EQ(KR_ReleaseWorkset(h), KR_OK);
    }

    // Refusals. A dataset the project lacks changes nothing. A position
    // outside the dataset is refused in its turn: the data stay widened, the
    // observations as they were, and the slot holds the answers before it.
    struct Refusal
    {
        int iDataset;
        std::vector<int> positions;
        std::vector<int> answers; // empty: the slot keeps its vector
        std::vector<int> datasets, observations;
    };
    // Adding from dataset 2 first widens the workset to that dataset, whose four observations
    // follow the twelve of dataset 1 as 13 to 16. They stay even when a position is refused
    // afterwards.
    const std::vector<int> widened{1, 4, 6, 13, 14, 15, 16};
    for (const Refusal& r : {Refusal{1, {2, 0}, {2}, {1}, {1, 4, 6}}, Refusal{1, {3, 13}, {2}, {1}, {1, 4, 6}},
                             Refusal{1, {0, 3}, {}, {1}, {1, 4, 6}}, Refusal{2, {1, 5}, {4}, {1, 2}, widened},
                             Refusal{9, {1}, {}, {1}, {1, 4, 6}}}) {
        SCOPED_TRACE(::testing::PrintToString(r.positions));
        KR_Workset hRefused = NewDefault({1});
        KeepObservations(hRefused, {1, 4, 6});
        KR_IntVector hBefore = nullptr;
        ASSERT_EQ(KR_InitIntVector(&hBefore, 2), KR_OK);
        KR_IntVector hSlot = hBefore;
        // Positions are handled in turn until one is wrong. In {3, 13} the 3 is answered with
        // place 2, then 13 exceeds the twelve rows: the answer 2 is kept, but observation 3 is not
        // in the workset afterwards. In dataset 2 the position 1 is answered with place 4 before 5
        // is refused.
        EXPECT_EQ(KR_AddObservations(hRefused, r.iDataset, Numbers(r.positions), &hSlot), KR_E_INVALID_INDEX);
        // The unknown dataset is noticed before the slot is touched. In the other cases the old
        // vector has been replaced, even where the first position was already wrong and the new
        // vector is empty.
        if (r.iDataset == 9) {
            EXPECT_EQ(hSlot, hBefore);
            EXPECT_TRUE(KRHandleBase::IsHandleValid(hBefore));
        } else {
            EXPECT_NE(hSlot, hBefore);
            EXPECT_FALSE(KRHandleBase::IsHandleValid(hBefore));
            EXPECT_EQ(IntValues(hSlot), r.answers);
        }
        EXPECT_EQ(Datasets(hRefused), r.datasets);
        EXPECT_EQ(DatasetIndexes(hRefused), r.observations);
        KR_ClearIntVector(&hSlot);
        EXPECT_EQ(KR_ReleaseWorkset(hRefused), KR_OK);
    }
    KR_Workset h = NewDefault({1});
    KeepObservations(h, {1, 4, 6});
    KR_IntVector hKept = nullptr;
    ASSERT_EQ(KR_InitIntVector(&hKept, 2), KR_OK);
    // The vector of positions is required, and null for it is a handle error; a null slot for the
    // answers is a parameter error.
    EXPECT_EQ(KR_AddObservations(h, 1, nullptr, &hKept), KR_E_INVALID_HANDLE);
    EXPECT_EQ(LastError(), "Observation indices vector has an invalid handle:In KR_AddObservations()");
    EXPECT_EQ(KR_AddObservations(h, 1, Numbers({2}), nullptr), KR_E_INVALID_PARAMETER);

    // A second dataset widens the data (which brings its observations in);
    // the earlier observations stay.
    KR_IntVector hAnswer2 = hKept;
    ASSERT_EQ(KR_AddObservations(h, 2, Numbers({4, 1}), &hAnswer2), KR_OK) << LastError();
    EXPECT_EQ(Datasets(h), (std::vector<int>{1, 2}));
    // Position 4 of dataset 2 is observation 16 of the data and stands at place 7; position 1 is
    // observation 13 at place 4. Both were brought in when the data were widened, so the call
    // finds them and adds nothing more. The name o16 at place 7 confirms the mapping.
    EXPECT_EQ(IntValues(hAnswer2), (std::vector<int>{7, 4}));
    EXPECT_EQ(DatasetIndexes(h), (std::vector<int>{1, 4, 6, 13, 14, 15, 16}));
    char sz[8];
    ASSERT_EQ(KR_GetWorksetObservationName(h, 7, 1, sz, sizeof sz), KR_OK);
    EXPECT_STREQ(sz, "o16");
    KR_ClearIntVector(&hAnswer2);
    EXPECT_EQ(KR_ReleaseWorkset(h), KR_OK);
    EXPECT_EQ(KR_AddObservations(h, 1, Numbers({1}), &hAnswer2), KR_E_INVALID_HANDLE);
}

// A dynamic lag is a distance along its time variable, and in milliseconds
// an ordinary one passes a thousand million: here 2e9 ms (about 23 days)
// along a clock that ticks every 2e8 ms, ten rows back. The model keeps the
// lag through a save and a reopening, and a prediction with it answers (or
// refuses with a reason), never ends the host.
TEST_F(WorksetFunctions, ALargeDynamicLagSurvivesSaveAndReopen)
{
    // A dataset of its own with a time column: 40 rows, so that enough remain when a lag reaches
    // ten rows back. The file and the project are separate from those of the fixture, which stay
    // open meanwhile.
    DataSetSpec spec;
    spec.mstrName = "clock";
    spec.mVariables = {"t", "x1", "x2", "y"};
    spec.mYColumns = {3};
    for (int r = 1; r <= 40; ++r) {
        spec.mObservations.push_back('c' + std::to_string(r));
        const float x1 = static_cast<float>(std::sin(0.9 * r));
        const float x2 = static_cast<float>(std::cos(0.4 * r));
        // The clock advances by 2e8 per row. A lag of 2e9 therefore reaches ten rows back, from
        // row 11 to row 1 for example.
        spec.mValues.push_back({2.0e8f * static_cast<float>(r), x1, x2, x1 - 0.5f * x2});
    }
    const std::string strPath = mFolder.Path("clock.dkp");
    MakeProjectFile(strPath, [&spec](KRXProject& project) { AddDataSet(project, 1, spec); });
    KR_Project hProject = nullptr;
    ASSERT_EQ(KR_OpenProject(strPath.c_str(), nullptr, &hProject), KR_OK) << LastError();
    KR_Workset h = nullptr;
    ASSERT_EQ(KR_GetNewWorkset(hProject, Numbers({1}), &h), KR_OK) << LastError();
    ASSERT_EQ(KR_CreateDefaultWorkset(h), KR_OK) << LastError();
    // 2e9 has an exact float representation, so the value read after saving and reopening can be
    // compared for equality.
    constexpr float fLag = 2.0e9f;
    // x1 is variable 2 of this table, lagged along variable 1, the clock. The speed list holds 0,
    // meaning that no speed variable is named: the same 0 is accepted here and below.
    TermVectors lagged({{2}, {fLag}, {1}, {0}});
    const int iTerm = lagged.Add(h, 0);
    ASSERT_GE(iTerm, 1);
    KR_IntVector hModels = nullptr;
    ASSERT_EQ(KR_CreateModel(h, 0, KR_PLS, &hModels), KR_OK) << LastError();
    const std::vector<int> models = IntValues(hModels);
    KR_ClearIntVector(&hModels);
    ASSERT_EQ(models.size(), 1u);
    EXPECT_EQ(KR_ReleaseWorkset(h), KR_OK);
    // Saved and closed before opening the same path again. All that the second half reads, the lag
    // included, has then passed through the file.
    ASSERT_EQ(KR_Save(hProject), KR_OK) << LastError();
    ASSERT_EQ(KR_CloseProject(&hProject), KR_OK);

    ASSERT_EQ(KR_OpenProject(strPath.c_str(), nullptr, &hProject), KR_OK) << LastError();
    KR_Model hModel = nullptr;
    ASSERT_EQ(KR_GetModel(hProject, models[0], &hModel), KR_OK) << LastError();
    KR_Workset hCopy = nullptr;
    ASSERT_EQ(KR_GetWorksetCopy(hModel, &hCopy), KR_OK) << LastError();
    int iFound = 0;
    // The vectors in lagged belong to the test and not to the closed project, so the same
    // description can be used to find the term in the reopened one. The copy numbers its terms
    // itself, so the old index iTerm is not relied on.
    EXPECT_EQ(KR_GetVariableWorksetIndex(hCopy, 1, lagged.mhVariables, &lagged.mhLags, &lagged.mhTimes,
                                         &lagged.mhSpeeds, 0, &iFound),
              KR_OK)
        << LastError();
    ASSERT_GE(iFound, 1);
    int iDataset = 0;
    KR_IntVector hVariables = nullptr, hTimes = nullptr, hSpeeds = nullptr;
    KR_FloatVector hLags = nullptr;
    ASSERT_EQ(KR_GetVariable(hCopy, 0, iFound, &iDataset, &hVariables, &hLags, &hTimes, &hSpeeds), KR_OK)
        << LastError();
    float fBack = 0.0f;
    ASSERT_EQ(KR_GetDataFromFloatVector(hLags, 1, &fBack), KR_OK);
    EXPECT_EQ(fBack, fLag);
    EXPECT_EQ(IntValues(hTimes), std::vector<int>{1});
    KR_ClearIntVector(&hVariables);
    KR_ClearIntVector(&hTimes);
    KR_ClearIntVector(&hSpeeds);
    KR_ClearFloatVector(&hLags);
    EXPECT_EQ(KR_ReleaseWorkset(hCopy), KR_OK);

    ASSERT_EQ(KR_AutofitModel(hModel), KR_OK) << LastError();
    KR_PreparePrediction hRequest = nullptr;
    ASSERT_EQ(KR_GetPreparePrediction(hModel, &hRequest), KR_OK) << LastError();
    KR_VariableVector pList = nullptr;
    // The list of variables is fetched but left unfilled. The prediction is requested from that
    // state on purpose, to see how the large lag is handled without values.
    ASSERT_EQ(KR_GetVariablesForPrediction(hRequest, &pList), KR_OK) << LastError();
    KR_Prediction hPrediction = nullptr;
    // Both outcomes are accepted. A success has to give a prediction that can be cleared, and a
    // failure has to leave a message; what matters is that the call returns.
    const KR_ErrorCode eCode = KR_GetPrediction(hRequest, &hPrediction);
    if (eCode == KR_OK)
        EXPECT_EQ(KR_ClearPrediction(&hPrediction), KR_OK);
    else
        EXPECT_FALSE(LastError().empty());
    // The request goes before the project it was made from is closed.
    KR_ClearPreparePrediction(&hRequest);
    EXPECT_EQ(KR_CloseProject(&hProject), KR_OK);
}

// A lagged term is transformed as its mother term. When the mother has left
// the workset, a new lag of the variable takes the transform of the lag that
// stayed, as a new unlagged term would.
TEST_F(WorksetFunctions, ANewLagTakesTheTransformOfAnEarlierLagWhenItsMotherIsGone)
{
    KR_Workset h = NewDefault({1});
    // The transform is set on v1 before any lag exists, so the first lag takes it over at the
    // moment it is added.
    const KR_Transform log = Transform(2, 1.0f, 0.5f);
    ASSERT_EQ(KR_SetTransform(h, 0, 1, &log), KR_OK) << LastError();
    TermVectors lag1({{1}, {1.0f}});
    ASSERT_GE(lag1.Add(h, 0), 1);
    EXPECT_TRUE(SameTransform(ReadTransform(h, 0, lag1.Find(h, 0)), log));
    TermVectors mother({{1}});
    // Removes the unlagged v1 and leaves its lag behind. The index is searched because the lag was
    // added after the workset was made. The checks that follow show the lag still in place and
    // still with the logarithm, although the term it came from is gone.
    ASSERT_EQ(KR_RemoveVariable(h, 0, mother.Find(h, 0)), KR_OK) << LastError();
    EXPECT_LT(mother.Find(h, 0), 1);
    ASSERT_GE(lag1.Find(h, 0), 1);
    EXPECT_TRUE(SameTransform(ReadTransform(h, 0, lag1.Find(h, 0)), log));

    TermVectors lag2({{1}, {2.0f}});
    // The second lag finds no mother term to follow and has to take the logarithm from the lag of
    // 1. Both lags of one variable then remain consistent.
    ASSERT_GE(lag2.Add(h, 0), 1);
    EXPECT_TRUE(SameTransform(ReadTransform(h, 0, lag2.Find(h, 0)), log));
    // A lag of a variable that has neither mother nor lag takes none.
    TermVectors other({{2}});
    // v2 is removed with no lag of it in the workset, so nothing is left that could hand on a
    // transform. Its new lag must read as none and must not pick up the logarithm of v1.
    ASSERT_EQ(KR_RemoveVariable(h, 0, other.Find(h, 0)), KR_OK) << LastError();
    TermVectors otherLag({{2}, {1.0f}});
    ASSERT_GE(otherLag.Add(h, 0), 1);
    EXPECT_TRUE(SameTransform(ReadTransform(h, 0, otherLag.Find(h, 0)), Transform(0, 0.0f, 0.0f, 6)));
    EXPECT_EQ(KR_ReleaseWorkset(h), KR_OK);
}
