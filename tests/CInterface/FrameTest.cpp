// The boundary frame: codes, reports, last-error texts and the name families.
#include <gtest/gtest.h>

#include <cstring>
#include <new>
#include <stdexcept>

#include "CapiTestUtil.h"
#include "handles/ErrorMessageHandler.h"
#include "handles/KRFrame.h"

using namespace capi_test;

namespace
{
struct NotAnException
{};

const char* kName = "KR_Example()";
} // namespace

TEST(Frame, CodedFailureIsReportedWithCodeTextAndDetailAndStoredAsLastError)
{
    CaptureMessages();
    const int iCode = KRFrame::Run(kName, [] {
        throw KRErrorException(KR_E_COMPONENT_ZERO_INVALID,
                               ExceptionMessage("Component 0 is not valid for this vector."));
    });
    EXPECT_EQ(iCode, 25);
    ASSERT_EQ(Lines().size(), 1u);
    EXPECT_EQ(Lines()[0].first, "Returning from KR_Example() with error code: 25 Message: Component 0 is not valid "
                                "for this vector. (Component 0 is not valid for this vector.)");
    EXPECT_EQ(Lines()[0].second, 1);
    EXPECT_EQ(LastError(), "Component 0 is not valid for this vector.:In KR_Example()");
}

// A failure without a text of its own reports an empty detail to the sink,
// but its last error carries the reason the sink is told: the code's text.
TEST(Frame, CodeOnlyFailureCarriesTheTextOfItsCode)
{
    CaptureMessages();
    EXPECT_EQ(KRFrame::Run(kName, [] { throw KRErrorException(KR_E_INVALID_MODEL_HANDLE); }), 9);
    ASSERT_EQ(Lines().size(), 1u);
    EXPECT_EQ(Lines()[0].first,
              "Returning from KR_Example() with error code: 9 Message: The model handle supplied is invalid. ()");
    EXPECT_EQ(LastError(), "The model handle supplied is invalid.:In KR_Example()");
    // The detail of an inner frame of the same call goes before the code's.
    EXPECT_EQ(KRFrame::Run(kName,
                           [] {
                               KRFrame::Run("Inner()", [] { throw Exception(ExceptionMessage("No such model.")); });
                               throw KRErrorException(KR_E_MODEL_NOT_FOUND);
                           }),
              KR_E_MODEL_NOT_FOUND);
    EXPECT_EQ(LastError(), "No such model.:In KR_Example()");
}

TEST(Frame, ExceptionReportsTheWholeChainButStoresOnlyItsOwnMessages)
{
    CaptureMessages();
    const Exception inner(ExceptionMessage("inner cause"));
    EXPECT_EQ(KRFrame::Run(kName, [&] { throw Exception(ExceptionMessage("outer"), inner); }), 1);
    ASSERT_EQ(Lines().size(), 1u);
    EXPECT_EQ(Lines()[0].first.rfind("Exception in KR_Example(): outer", 0), 0u) << Lines()[0].first;
    EXPECT_NE(Lines()[0].first.find("inner cause"), std::string::npos);
    EXPECT_EQ(LastError(), "outer:In KR_Example()");
}

TEST(Frame, StandardExceptionsExhaustedMemoryIncludedGiveOne)
{
    CaptureMessages();
    EXPECT_EQ(KRFrame::Run(kName, [] { throw std::runtime_error("disk gone"); }), 1);
    EXPECT_EQ(Lines().back().first, "Exception in KR_Example(): disk gone");
    EXPECT_EQ(LastError(), "disk gone:In KR_Example()");
    EXPECT_EQ(KRFrame::Run(kName, [] { throw std::bad_alloc(); }), 1);
    EXPECT_EQ(LastError(), std::string(std::bad_alloc().what()) + ":In KR_Example()");
    EXPECT_EQ(Lines().back().first, std::string("Exception in KR_Example(): ") + std::bad_alloc().what());
}

TEST(Frame, UnknownExceptionIsReportedAndNeverRethrownIntoTheHost)
{
    CaptureMessages();
    int iCode = -1;
    EXPECT_NO_THROW(iCode = KRFrame::Run(kName, [] { throw NotAnException(); }));
    EXPECT_EQ(iCode, 1);
    ASSERT_EQ(Lines().size(), 1u);
    EXPECT_EQ(Lines()[0].first, "Exception in KR_Example()");
    EXPECT_EQ(LastError(), "Unknown Exception :In KR_Example()");
}

TEST(Frame, SuccessLeavesTheLastErrorAndSendsNothing)
{
    CaptureMessages();
    KRFrame::Run(kName, [] { throw KRErrorException(KR_E_INVALID_HANDLE); });
    Lines().clear();
    EXPECT_EQ(KRFrame::Run("KR_Other()", [] {}), 0);
    EXPECT_EQ(KRFrame::Run("KR_Other()", [] { return 0; }), 0);
    EXPECT_TRUE(Lines().empty());
    EXPECT_EQ(LastError(), "The handle supplied is invalid.:In KR_Example()");
}

// A code the body returns is a failure: the last error names the function,
// without a second report to the sink. The detail of an inner frame that
// failed in the same call is passed on; that of an earlier call is not, the
// code's text is.
TEST(Frame, ReturnedCodeIsAFailureNamingTheFunction)
{
    CaptureMessages();
    KRFrame::Run(kName, [] { throw KRErrorException(KR_E_INVALID_HANDLE, ExceptionMessage("Earlier.")); });
    Lines().clear();
    EXPECT_EQ(KRFrame::Run("KR_Other()", [] { return 7; }), 7);
    EXPECT_EQ(LastError(), "Invalid project version.:In KR_Other()");
    EXPECT_TRUE(Lines().empty());
    const int iCode = KRFrame::Run("KR_Outer()", [] {
        return KRFrame::Run("Inner()", [] { throw KRErrorException(KR_E_OPEN_PROJECT, ExceptionMessage("No file.")); });
    });
    EXPECT_EQ(iCode, KR_E_OPEN_PROJECT);
    EXPECT_EQ(LastError(), "No file.:In KR_Outer()");
}

// A handle check names the argument: null, or not a live handle of the kind.
TEST(Frame, HandleErrorNamesTheArgument)
{
    int iNotAHandle = 0;
    EXPECT_EQ(KRFrame::Run(kName, [] { KRFrame::Check<KRHandleBase>(nullptr, KR_E_INVALID_MODEL_HANDLE, "hModel"); }),
              KR_E_INVALID_MODEL_HANDLE);
    EXPECT_EQ(LastError(), "The argument hModel is null.:In KR_Example()");
    EXPECT_EQ(KRFrame::Run(kName, [&] { KRFrame::Check<KRHandleBase>(&iNotAHandle, KR_E_INVALID_HANDLE, "hTable"); }),
              KR_E_INVALID_HANDLE);
    EXPECT_EQ(LastError(), "The argument hTable is not a live handle of its kind.:In KR_Example()");
}

TEST(Frame, NameFamilies)
{
    EXPECT_STREQ(KR_FN(KR_GetP), "KR_GetP()");
    EXPECT_STREQ(KR_FN_BARE(KR_SetData), "KR_SetData");
    EXPECT_STREQ(KR_FN_NOPREFIX(KR_Encrypt), "Encrypt()");
    EXPECT_STREQ(KR_FN_NOPREFIX(KR_OpenFileReader), "OpenFileReader()");
    EXPECT_STREQ(KR_FN_NOPREFIX(KR_FileReader_PredictFromFile), "PredictFromFile()");
}

TEST(ErrorCodes, EveryCodeBelowTheLastHasItsTextExceptTheReservedOnes)
{
    char sz[256];
    int iKnown = 0;
    for (int i = -1; i <= KR_E_ERROR_LAST; ++i) {
        ASSERT_EQ(KR_GetErrorDescription(i, sz, sizeof sz), KR_OK);
        if (std::strcmp(sz, "Unknown error code.") != 0)
            ++iKnown;
    }
    EXPECT_EQ(iKnown, 70);
    for (int i : {-1, 30, 31, 32, 35, 60, 75, 76}) {
        KR_GetErrorDescription(i, sz, sizeof sz);
        EXPECT_STREQ(sz, "Unknown error code.") << i;
    }
    KR_GetErrorDescription(48, sz, sizeof sz);
    EXPECT_STREQ(sz, "Invalid array index.");
    KR_GetErrorDescription(74, sz, sizeof sz);
    EXPECT_STREQ(sz, "The function is only available for a Batch Level Model.");
}

TEST(ErrorCodes, BufferIsCutAndTerminated)
{
    struct Case
    {
        int iLength;
        const char* szExpected;
    };
    for (const Case& c : {Case{10, "Success"}, Case{5, "Succ"}, Case{1, ""}}) {
        char sz[16];
        std::memset(sz, 'x', sizeof sz);
        ASSERT_EQ(KR_GetErrorDescription(0, sz, c.iLength), KR_OK);
        EXPECT_STREQ(sz, c.szExpected);
        // Zero bytes to the end of the length given, nothing after it.
        for (int k = static_cast<int>(std::strlen(c.szExpected)) + 1; k < 16; ++k)
            EXPECT_EQ(sz[k], k < c.iLength ? '\0' : 'x') << c.iLength << " " << k;
    }
    char sz[4] = {'x', 'x', 'x', 'x'};
    // A length of 0 asks for nothing: 0, the buffer untouched (a null one
    // too).
    EXPECT_EQ(KR_GetErrorDescription(0, sz, 0), KR_OK);
    EXPECT_EQ(KR_GetLastError(sz, 0), KR_OK);
    EXPECT_EQ(KR_GetErrorDescription(0, nullptr, 0), KR_OK);
    EXPECT_EQ(KR_GetLastError(nullptr, 0), KR_OK);
    EXPECT_EQ(sz[0], 'x');
    EXPECT_EQ(KR_GetErrorDescription(0, nullptr, 4), KR_E_INVALID_PARAMETER);
    EXPECT_EQ(KR_GetErrorDescription(0, sz, -1), KR_E_INVALID_PARAMETER);
    EXPECT_EQ(KR_GetLastError(nullptr, 4), KR_E_INVALID_PARAMETER);
    EXPECT_EQ(KR_GetLastError(sz, -2), KR_E_INVALID_PARAMETER);
    EXPECT_EQ(sz[0], 'x');
}
