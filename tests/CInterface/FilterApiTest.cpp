// Filters through the C interface: creation and release codes, the frame's
// codes and texts, the settings and their refusals, the data checks with
// their announcements, and a chain [SNV, derivative] finished into a
// dataset equal to numpy's SNV followed by scipy's Savitzky-Golay first
// derivative (tests/fixtures/filterapi/make_snv_derivative.py).
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <deque>
#include <filesystem>
#include <sys/stat.h>
#include <unistd.h>
#include <fstream>
#include <functional>
#include <limits>
#include <locale>
#include <memory>
#include <set>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

#include "CInterface/KRCommon.h"
#include "CInterface/KRDataSet.h"
#include "CInterface/KRMFilter.h"
#include "CInterface/KRMProject.h"
#include "CInterface/KRProjectFunctions.h"
#include "CInterface/KRStringVector.h"
#include "CInterface/KRVariable.h"
#include "CInterface/KRVectors.h"
#include "CapiTestUtil.h"
#include "FittedModelFixture.h"
#include "ScriptTransferFixture.h"
#include "handles/KRErrorException.h"
#include "handles/KRMFilterClass.h"
#include "handles/KRMFilterExecutors.h"
#include "handles/KRProject.h"
#include "nc/dataset/DataSetInfo.h"
#include "nc/dataset/FullCompoundDataset.h"
#include "nc/mat/wavelet/WaveletFilters.h"
#include "nc/mat/wavelet/WaveletTransform.h"
#include "nc/project/TrustedPlugins.h"
#include "nc/spectral/ChainedFilterSettings.h"
#include "nc/spectral/ChainedSModel.h"
#include "nc/spectral/FilterDataSourceAdapter.h"
#include "nc/spectral/SpectralFilterLoader.h"
#include "nc/model/PredictivePredictions.h"
#include "nc/model/TriState.h"
#include "nc/predict/PredictionDataSource.h"
#include "nc/spectral/WCSModel.h"
#include "nc/spectral/WaveletFilterCalc.h"
#include "nc/spectral/oscmodel.h"
#include "nc/mat/yopls.h"
#include "utl/UserComm.h"
#include "submodules/nc-lib/nc/project/GasolineChain.h"
#include "submodules/nc-lib/nc/spectral/RowStatsPlugin.h"

namespace
{
using namespace capi_test;

// Columns v1..vN (and a response "y" when given) over rows o1..oR.
DataSetSpec Spec(const std::vector<std::vector<float>>& rows, bool bWithY)
{
    // The width is taken from the first row, so the rows have to be equally long; without rows
    // there are no columns. With 8 columns and a response the names are v1 to v7 and y, in the
    // order of the values.
    DataSetSpec spec;
    spec.mstrName = "spectra";
    const std::size_t n = rows.empty() ? 0 : rows[0].size();
    for (std::size_t c = 1; c <= n; ++c)
        spec.mVariables.push_back(bWithY && c == n ? "y" : 'v' + std::to_string(c));
    // Variables are named from 1 here, but a response column is given by its zero-based position:
    // the last of 8 columns is entered as 7.
    if (bWithY)
        spec.mYColumns = {static_cast<int>(n) - 1};
    for (std::size_t r = 1; r <= rows.size(); ++r)
        spec.mObservations.push_back('o' + std::to_string(r));
    spec.mValues = rows;
    return spec;
}

// Makes a live list handle that the caller owns and has to clear; Filtered::Keep does so through
// its destructor. A refused call shows as a test failure, yet the handle is still returned,
// because an ASSERT cannot be used in a function that returns a value.
KR_IntVector Ints(const std::vector<int>& values)
{
    KR_IntVector h = nullptr;
    EXPECT_EQ(KR_InitIntVector(&h, static_cast<int>(values.size())), KR_OK);
    // The C interface counts list positions from 1, the std::vector from 0, hence the + 1.
    for (std::size_t i = 0; i < values.size(); ++i)
        EXPECT_EQ(KR_SetDataInIntVector(h, static_cast<int>(i) + 1, values[i]), KR_OK);
    return h;
}

// Both ends are included: Range(1, 6) gives the six numbers 1 to 6, which match the interface's
// 1-based variable and observation numbers. A last number below the first gives an empty list.
std::vector<int> Range(int iFirst, int iLast)
{
    std::vector<int> v;
    for (int i = iFirst; i <= iLast; ++i)
        v.push_back(i);
    return v;
}

// An open project of one dataset and a filter on it.
class Filtered
{
public:
    // The rows become dataset 1 of a new project, the number that Chain and TimeSeries pass on.
    // The lambda holds rows and bWithY by reference, so it may only run while the constructor's
    // arguments are alive. Two projects in one folder need different names, which is why some
    // tests pass their own strName.
    Filtered(const TestFolder& folder, const std::vector<std::vector<float>>& rows, bool bWithY = false,
             const std::string& strName = "filter.kdp")
        : mProject(folder, strName, [&](KRXProject& p) { AddDataSet(p, 1, Spec(rows, bWithY)); })
    {}
    // The body runs before the members are destroyed, so the list handles and the filter are given
    // back while mProject still exists.
    ~Filtered()
    {
        for (KR_IntVector& h : mVectors)
            KR_ClearIntVector(&h);
        // Several tests release the filter themselves. The release takes the handle by value and
        // leaves the old number in mhFilter, so the handle is checked first; releasing it blindly
        // would only earn an invalid-handle code.
        if (KRHandleBase::IsHandleValid(mhFilter))
            KR_ReleaseFilterHandle(mhFilter);
    }
    // Adds the members in the order given, which is the order in which the chain applies them. An
    // empty list is allowed and leaves a chain without members, to be filled later, for instance
    // with a plug-in. Creation writes into mhFilter, so the destructor takes care of the release.
    KR_Filter Chain(const std::vector<KR_FilterType>& members)
    {
        EXPECT_EQ(KR_CreateSpectralFilter(mProject.Handle(), 1, &mhFilter), KR_OK);
        for (KR_FilterType e : members)
            EXPECT_EQ(KR_SetChainOrder(mhFilter, e), KR_OK);
        return mhFilter;
    }
    KR_Filter TimeSeries()
    {
        EXPECT_EQ(KR_CreateTimeSeriesFilter(mProject.Handle(), KR_TSFilterWDTS, 1, &mhFilter), KR_OK);
        return mhFilter;
    }
    // Stores the handle and returns the address of the stored slot, since KR_SetData wants
    // pointers to handles. The address has to stay good while further lists are added: SetData
    // calls Keep up to three times within one argument list.
    KR_IntVector* Keep(const std::vector<int>& values)
    {
        mVectors.push_back(Ints(values));
        return &mVectors.back();
    }
    // Only an empty Y list becomes a null pointer, meaning no response. Empty X and observation
    // lists are passed as real lists of size 0, so that the filter's own minimum counts are what
    // refuses them.
    int SetData(const std::vector<int>& x, const std::vector<int>& y, const std::vector<int>& obs)
    {
        return KR_SetData(mhFilter, Keep(x), y.empty() ? nullptr : Keep(y), Keep(obs));
    }
    // The result of the lookup is dereferenced at once, so this may be called only while mhFilter
    // is a live handle. It gives access to the object behind the handle, to check state that the C
    // interface does not return.
    KRMFilter& Object() const { return *KRHandleBase::Find<KRMFilter>(mhFilter); }
    // Needs the project handle to be open, as the lookup's result is used without a check; a test
    // that closes the project must not call this afterwards.
    KRXProject& Project() const { return KRHandleBase::Find<KRProject>(mProject.Handle())->GetProject(); }
    KR_Project Handle() const { return mProject.Handle(); }

    // Public because tests pass it on, release it or set it back to null before another filter is
    // created in the same slot.
    KR_Filter mhFilter = nullptr;

private:
    // Declared before the lists and so destroyed after them.
    OpenProject mProject;
    // A deque, not a vector: push_back on a deque leaves references to existing elements valid,
    // and Keep hands out pointers to them. A vector could move its elements when it grows and
    // leave the earlier pointers dangling.
    std::deque<KR_IntVector> mVectors;
};

// Data without missing values in which the columns vary over the rows. Row 1, column 1 is sin(1.0)
// + 0.1, about 0.941. Since sin(0.3c + 0.7r) splits into two products of a row term and a column
// term and 0.1rc adds a third, the matrix has rank 3 at most, whatever its size.
std::vector<std::vector<float>> Smooth(int nRows, int nCols)
{
    std::vector<std::vector<float>> rows;
    for (int r = 1; r <= nRows; ++r) {
        std::vector<float> row;
        for (int c = 1; c <= nCols; ++c)
            row.push_back(static_cast<float>(std::sin(0.3 * c + 0.7 * r) + 0.1 * r * c));
        rows.push_back(row);
    }
    return rows;
}

// Looks through the captured lines, so CaptureMessages has to be called before the action that
// announces something. The prefix and the line end are part of the search, so the given text has
// to match from its start to its end, including the trailing space that the announcements carry.
bool Announced(const std::string& strInformation)
{
    for (const Line& line : Lines())
        if (line.first.find("User information: " + strInformation + "\n") != std::string::npos)
            return true;
    return false;
}

// Follows one slot through refused, failed and successful creations. The count of live handles is
// taken before the first filter exists and compared again at the end, so a filter left behind by a
// refusal or by a replacement would show.
TEST(FilterApi, CreationCodesAndRelease)
{
    TestFolder folder;
    Filtered f(folder, Smooth(6, 8));
    KR_Filter h = nullptr;
    // Null project: 15, slot untouched.
    EXPECT_EQ(KR_CreateSpectralFilter(nullptr, 1, &h), KR_E_INVALID_HANDLE);
    // The slot started as null, so null here means that the refused call did not write to it.
    EXPECT_EQ(h, nullptr);
    // Denoising without time series is refused; unknown kinds are bad
    // parameters; nothing is made.
    const std::size_t nLive = KRHandleBase::CountLive();
    // A known but unsupported kind and an unknown kind get different codes: the first is a filter
    // type error, the second a bad parameter.
    EXPECT_EQ(KR_CreateTimeSeriesFilter(f.Handle(), KR_TSFilterWDS, 1, &h), KR_E_FILTER_TYPE);
    EXPECT_EQ(KR_CreateTimeSeriesFilter(f.Handle(), static_cast<KR_TSFilterType>(2), 1, &h), KR_E_INVALID_PARAMETER);
    EXPECT_EQ(KRHandleBase::CountLive(), nLive);
    EXPECT_EQ(h, nullptr);

    // A null slot is a bad out-pointer, refused before anything is made and
    // named in the last error; so in the time-series creation.
    EXPECT_EQ(KR_CreateSpectralFilter(f.Handle(), 1, nullptr), KR_E_INVALID_PARAMETER);
    EXPECT_EQ(LastError(), "The argument pFilter is null.:In KR_CreateSpectralFilter()");
    EXPECT_EQ(KR_CreateTimeSeriesFilter(f.Handle(), KR_TSFilterWDTS, 1, nullptr), KR_E_INVALID_PARAMETER);
    EXPECT_EQ(LastError(), "The argument pFilter is null.:In KR_CreateTimeSeriesFilter()");
    // This kind is refused with the filter type code when the slot is good. With a null slot the
    // answer is the parameter code, which shows that the slot is looked at before the kind.
    EXPECT_EQ(KR_CreateTimeSeriesFilter(f.Handle(), KR_TSFilterWDS, 1, nullptr), KR_E_INVALID_PARAMETER);
    EXPECT_EQ(KRHandleBase::CountLive(), nLive);
    ASSERT_EQ(KR_CreateSpectralFilter(f.Handle(), 1, &h), KR_OK);
    // The slot is overwritten further down, so the first handle is kept apart to ask later whether
    // it is still live.
    const KR_Filter hFirst = h;
    // A null name fails as the text it cannot be made into and keeps the name.
    ASSERT_EQ(KR_SetDatasetName(h, "kept"), KR_OK);
    EXPECT_EQ(KR_SetDatasetName(h, nullptr), KR_E_UNKNOWN_EXCEPTION);
    EXPECT_EQ(LastError(), "The argument szName is null.:In KR_SetDatasetName");
    EXPECT_EQ(KRHandleBase::Find<KRMFilter>(h)->GetDatasetName(), "kept");
    // A failed creation (no dataset 7) keeps the filter in the slot.
    EXPECT_EQ(KR_CreateSpectralFilter(f.Handle(), 7, &h), KR_E_UNKNOWN_EXCEPTION);
    EXPECT_EQ(h, hFirst);
    EXPECT_TRUE(KRHandleBase::IsHandleValid(h));
    // A creation into the slot releases the filter it held.
    ASSERT_EQ(KR_CreateTimeSeriesFilter(f.Handle(), KR_TSFilterWDTS, 1, &h), KR_OK);
    EXPECT_FALSE(KRHandleBase::IsHandleValid(hFirst));
    EXPECT_EQ(KRHandleBase::Find<KRMFilter>(h)->GetKind(), KRMI_FilterWDTS);
    // Release checks its handle: a second release is 15.
    EXPECT_EQ(KR_ReleaseFilterHandle(h), KR_OK);
    // The release takes the handle by value, so h still holds the number of the released filter
    // and can serve as a stale handle here.
    EXPECT_EQ(KR_ReleaseFilterHandle(h), KR_E_INVALID_HANDLE);
    EXPECT_EQ(KR_ReleaseFilterHandle(nullptr), KR_E_INVALID_HANDLE);
    EXPECT_EQ(KRHandleBase::CountLive(), nLive);
}

// Checks which argument is refused first when several are bad, and the exact last error for it.
// The texts consist of a reason and the name of the call, joined by ":In ", and hosts may see them
// as they stand, so a changed order or wording is a change of the interface.
TEST(FilterApi, FrameCodesAndTexts)
{
    TestFolder folder;
    Filtered f(folder, Smooth(6, 8));
    const KR_Filter h = f.Chain({KR_FilterSNV});
    float v = 0;
    int n = 0;
    // Out-pointers before the handle.
    EXPECT_EQ(KR_GetAngle(nullptr, nullptr), KR_E_INVALID_PARAMETER);
    EXPECT_EQ(LastError(), WithReason(KR_E_INVALID_PARAMETER, ":In KR_GetAngle"));
    EXPECT_EQ(KR_GetDetailLevelData(nullptr, 1, nullptr, &v), KR_E_INVALID_PARAMETER);
    EXPECT_EQ(KR_GetDetailLevelNumOfIndexes(nullptr, nullptr), KR_E_INVALID_PARAMETER);
    EXPECT_EQ(KR_SetVarianceCoeffs(nullptr, 1, nullptr), KR_E_INVALID_PARAMETER);
    EXPECT_EQ(KR_GetRemainingSS(nullptr, &v), KR_E_INVALID_HANDLE);
    EXPECT_EQ(KR_GetDetailLevelNumOfIndexes(nullptr, &n), KR_E_INVALID_HANDLE);
    // All four arguments are null, and the error names the filter handle: it comes before the
    // lists.
    EXPECT_EQ(KR_SetData(nullptr, nullptr, nullptr, nullptr), KR_E_INVALID_HANDLE);
    EXPECT_EQ(LastError(), "The argument hFilter is null.:In KR_SetData");
    // A handle error names the argument, lists included.
    KR_IntVector stale = nullptr;
    ASSERT_EQ(KR_InitIntVector(&stale, 1), KR_OK);
    // Clearing goes through the address of the variable, so the number is copied beforehand; the
    // copy is then a handle that was live once and is not any more.
    KR_IntVector kept = stale;
    ASSERT_EQ(KR_ClearIntVector(&stale), KR_OK);
    // The X and observation lists are null as well, yet the error names the Y list, so the stale
    // list is what is reported here.
    EXPECT_EQ(KR_SetData(h, nullptr, &kept, nullptr), KR_E_INVALID_HANDLE);
    EXPECT_EQ(LastError(), "The argument pYVariables is not a live handle of its kind.:In KR_SetData");
    EXPECT_EQ(KR_SetDetailLevelIndexes(h, kept), KR_E_INVALID_HANDLE);
    EXPECT_EQ(LastError(), "The argument hLevels is not a live handle of its kind.:In KR_SetDetailLevelIndexes");
    // The project is checked first, then the slot, before anything is made.
    EXPECT_EQ(KR_CreateSpectralFilter(nullptr, 1, nullptr), KR_E_INVALID_HANDLE);
    EXPECT_EQ(LastError(), "The argument hProject is null.:In KR_CreateSpectralFilter()");
    // A null project, a kind that is refused and a null slot together still give the
    // invalid-handle code: the project comes before both other checks.
    EXPECT_EQ(KR_CreateTimeSeriesFilter(nullptr, KR_TSFilterWDS, 1, nullptr), KR_E_INVALID_HANDLE);
    EXPECT_EQ(KR_CreateSpectralFilter(f.Handle(), 1, nullptr), KR_E_INVALID_PARAMETER);
    EXPECT_EQ(LastError(), "The argument pFilter is null.:In KR_CreateSpectralFilter()");
    KR_Filter hNone = nullptr;
    EXPECT_EQ(KR_CreateSpectralFilter(nullptr, 1, &hNone), KR_E_INVALID_HANDLE);
    EXPECT_EQ(LastError(), "The argument hProject is null.:In KR_CreateSpectralFilter()");
    // Refusals of the filter: 1, the reason and the name literal.
    struct Case
    {
        int iCode;
        std::string strLast;
    };
    // The calls run while the array is being filled, in the order of the entries, because elements
    // of a braced list are evaluated from left to right. Once the array exists, the last error
    // belongs to its last entry; this is why the texts of the others are compared with separate
    // calls further down.
    const Case cases[] = {
        {KR_SetDetrendMode(h, KR_FilterDetrendMean),
         "SetDetrendMode is only applicable on some kind of Wavelet or a combination of that filter.:In "
         "KR_SetDetrendMode"},
        {KR_SetDerivateOrder(h, KR_FilterDerivateFirst),
         "SetDerivateOrder is only applicable on Derivate or a combination of that filter.:In "
         "KRMFDER_SetDerivateOrder"},
        {KR_SetDeltaX(h, 0.5f),
         "SetDeltaX is only applicable on Derivate or a combination of that filter.:In KRMFDER_SetDeltaX"},
        {KR_GetAngle(h, &v), "StartFiltering must be called before GetAngle:In KR_GetAngle"},
        {KR_FinishFiltering(h), "StartFiltering must be called before FinishFiltering:In KR_FinishFiltering"},
        {KR_SetDataset(h, 1), "Selecting dataset is forbidden when not doing WDTS filtering.:In KR_SetDataset"},
        {KR_SetChainOrder(h, KR_FilterSNV), "Cannot have two of the same filter:In KR_SetChainOrder"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(c.iCode, KR_E_UNKNOWN_EXCEPTION) << c.strLast;
        (void)c;
    }
    // Only the final entry can be compared at this point: the duplicate SNV member, whose refusal
    // has overwritten the texts of the six calls before it.
    EXPECT_EQ(LastError(), cases[std::size(cases) - 1].strLast);
    // The last error of each case, one at a time.
    EXPECT_EQ(KR_SetDetrendMode(h, KR_FilterDetrendMean), KR_E_UNKNOWN_EXCEPTION);
    EXPECT_EQ(LastError(), cases[0].strLast);
    EXPECT_EQ(KR_SetDerivateOrder(h, KR_FilterDerivateFirst), KR_E_UNKNOWN_EXCEPTION);
    EXPECT_EQ(LastError(), cases[1].strLast);
    EXPECT_EQ(KR_SetDeltaX(h, 0.5f), KR_E_UNKNOWN_EXCEPTION);
    EXPECT_EQ(LastError(), cases[2].strLast);
    EXPECT_EQ(KR_GetAngle(h, &v), KR_E_UNKNOWN_EXCEPTION);
    EXPECT_EQ(LastError(), cases[3].strLast);
    EXPECT_EQ(KR_FinishFiltering(h), KR_E_UNKNOWN_EXCEPTION);
    EXPECT_EQ(LastError(), cases[4].strLast);
    EXPECT_EQ(KR_SetDataset(h, 1), KR_E_UNKNOWN_EXCEPTION);
    EXPECT_EQ(LastError(), cases[5].strLast);
    // The lambda setter has no test; its name literal shows in a handle error.
    EXPECT_EQ(KR_SetLambdaValue(nullptr, 0.3f), KR_E_INVALID_HANDLE);
    EXPECT_EQ(LastError(), "The argument hFilter is null.:In KRMFEWMA_SetLambdaValue");
    // Bad kinds and types are 8 and change nothing; a success leaves the
    // last error.
    EXPECT_EQ(KR_SetChainOrder(h, static_cast<KR_FilterType>(8)), KR_E_INVALID_PARAMETER);
    EXPECT_EQ(KR_SetChainOrder(h, static_cast<KR_FilterType>(-1)), KR_E_INVALID_PARAMETER);
    // the type is refused before the filter is looked at
    EXPECT_EQ(KR_SetChainOrder(nullptr, static_cast<KR_FilterType>(8)), KR_E_INVALID_PARAMETER);
    EXPECT_EQ(KR_SetEWMAType(h, static_cast<KR_EWMAType>(2)), KR_E_INVALID_PARAMETER);
    // The refused value 2 left the type at 1. The accepted call that follows sets it to 0, which
    // shows that the getter does reflect the setter.
    EXPECT_EQ(f.Object().GetEWMAType(), 1);
    EXPECT_EQ(KR_SetEWMAType(h, KR_EWMA_Filter), KR_OK);
    EXPECT_EQ(f.Object().GetEWMAType(), 0);
    // The text still names the refused KR_SetEWMAType call although a successful one came after
    // it. A host must therefore look at the return code first; the last error alone does not say
    // that the latest call failed.
    EXPECT_EQ(LastError(), WithReason(KR_E_INVALID_PARAMETER, ":In KR_SetEWMAType"));
    // One member is left from the start: neither the duplicate SNV nor the unknown kinds were
    // added.
    EXPECT_EQ(f.Object().GetChain().size(), 1u);
    // Released handles are 15 everywhere.
    const KR_Filter hOld = h;
    // The release gets the number from the fixture, and hOld keeps a copy to call with. The
    // fixture's destructor then finds the handle invalid and leaves it alone.
    EXPECT_EQ(KR_ReleaseFilterHandle(f.mhFilter), KR_OK);
    EXPECT_EQ(KR_StartFiltering(hOld), KR_E_INVALID_HANDLE);
    EXPECT_EQ(KR_SetDatasetName(hOld, "x"), KR_E_INVALID_HANDLE);
    EXPECT_EQ(KR_SetVarianceUsePadding(hOld, 1), KR_E_INVALID_HANDLE);
}

// The settings of a chain apply to the kinds of members it holds. With SNV and a derivative, the
// derivative settings are accepted, and the wavelet, time-series and OSC ones are refused.
TEST(FilterApi, ChainMembersAndSettings)
{
    TestFolder folder;
    Filtered f(folder, Smooth(6, 8));
    const KR_Filter h = f.Chain({KR_FilterSNV, KR_FilterDerivative});
    KRMFilter& o = f.Object();
    // GetChain counts from 0, in the order in which the members were added.
    EXPECT_EQ(o.GetChain()[0].meType, SpectralModel::eSNV);
    EXPECT_EQ(o.GetChain()[1].meType, SpectralModel::eDerivative);
    // Setting: (call, expected code, what it leaves).
    EXPECT_EQ(KR_SetDerivateOrder(h, static_cast<KR_FilterDerivateOrderEnum>(4)), KR_E_UNKNOWN_EXCEPTION);
    EXPECT_EQ(LastError(), "Unknown derivate order:In KRMFDER_SetDerivateOrder");
    EXPECT_EQ(KR_SetDerivateOrder(h, KR_FilterDerivateSecond), KR_OK);
    EXPECT_EQ(o.GetDerivativeOrder(), 2);
    // Zero is refused as well as a negative distance: a derivative per unit of distance has to
    // divide by it.
    EXPECT_EQ(KR_SetDeltaX(h, 0.0f), KR_E_UNKNOWN_EXCEPTION);
    EXPECT_EQ(KR_SetDeltaX(h, -1.0f), KR_E_UNKNOWN_EXCEPTION);
    EXPECT_EQ(LastError(), "SetDeltaX: The distance between each point must be larger than 0.:In KRMFDER_SetDeltaX");
    EXPECT_EQ(KR_SetDeltaX(h, 0.5f), KR_OK);
    EXPECT_EQ(o.GetDeltaX(), 0.5f);
    // Target 1 sets the derivative's order, any other Savitzky-Golay's.
    EXPECT_EQ(KR_SetPolynomialOrder(h, KR_FilterPolynomialCubic, 1), KR_OK);
    EXPECT_EQ(o.GetDerivPolynomialOrder(), 3);
    EXPECT_EQ(o.GetSGPolynomialOrder(), 2);
    EXPECT_EQ(KR_SetPolynomialOrder(h, KR_FilterPolynomialCubic, 0), KR_OK);
    EXPECT_EQ(o.GetSGPolynomialOrder(), 3);
    EXPECT_EQ(KR_SetPolynomialOrder(h, static_cast<KR_FilterPolynomialOrderEnum>(4), 1), KR_E_UNKNOWN_EXCEPTION);
    EXPECT_EQ(LastError(), "Unknown polynomial order:In KR_SetPolynomialOrder");
    // Window points: with no variables selected every value is refused;
    // with 6 selected, 5 is taken, 3, 4 and 7 refused.
    EXPECT_EQ(KR_SetSubModelPoints(h, 5, 1), KR_E_UNKNOWN_EXCEPTION);
    ASSERT_EQ(f.SetData(Range(1, 6), {}, Range(1, 6)), KR_OK);
    const std::string strOdd =
        "SetSubModelPoints: You must select an odd number of points and at least 5 for each sub-model.";
    const std::string strMany =
        "SetSubModelPoints: The number of points can not be larger than / equal to the number of variables.";
    // With six variables selected, 3 is odd but below 5, 4 is even, and 7 is odd and large enough
    // but exceeds the six. The first two get the odd-number reason and the last the too-many
    // reason; 5 is the single value that passes.
    for (const auto& [iPoints, strWhy] :
         std::vector<std::pair<int, std::string>>{{3, strOdd}, {4, strOdd}, {7, strMany}}) {
        EXPECT_EQ(KR_SetSubModelPoints(h, iPoints, 1), KR_E_UNKNOWN_EXCEPTION) << iPoints;
        EXPECT_EQ(LastError(), strWhy + ":In KR_SetSubModelPoints") << iPoints;
    }
    EXPECT_EQ(KR_SetSubModelPoints(h, 5, 1), KR_OK);
    EXPECT_EQ(o.GetDerivSubModelPoints(), 5);
    // No wavelet member: every wavelet setting is refused; padding and the
    // EWMA settings take any handle.
    EXPECT_EQ(KR_SetWaveletFunction(h, KR_WaveletDaubechies, 4), KR_E_UNKNOWN_EXCEPTION);
    EXPECT_EQ(KR_SetEnergyRetainedByDetailLevel(h), KR_E_UNKNOWN_EXCEPTION);
    EXPECT_EQ(KR_SetEnergyRetainedByVariance(h, KR_FilterCompressionBestBasis), KR_E_UNKNOWN_EXCEPTION);
    EXPECT_EQ(KR_SetTargetVariable(h, 1), KR_E_UNKNOWN_EXCEPTION);
    EXPECT_EQ(LastError(), "SetTargetVariable is only applicable on WDTS filters:In KR_SetTargetVariable");
    EXPECT_EQ(KR_SetVarianceUsePadding(h, 1), KR_OK);
    EXPECT_TRUE(o.GetWaveletOptions().GetUsePadding());
    // The value 2 turns padding off after 1 has turned it on, so the argument is not treated as
    // true for every non-zero number.
    EXPECT_EQ(KR_SetVarianceUsePadding(h, 2), KR_OK);
    EXPECT_FALSE(o.GetWaveletOptions().GetUsePadding());
    EXPECT_EQ(KR_SetLambdaValue(h, 0.25f), KR_OK);
    EXPECT_EQ(o.GetEWMALambda(), 0.25f);
    // Scaling and transformation need an OSC member.
    KR_WSTransformInfo power{6, 1.0f, 0.0f, 0};
    // The list is valid and variable 1 is selected, so the refusal comes from the chain having no
    // OSC member and not from the arguments.
    EXPECT_EQ(KR_SetScale(h, *f.Keep({1}), 1, KR_FilterScaleNone), KR_E_UNKNOWN_EXCEPTION);
    EXPECT_EQ(KR_SetTransformation(h, *f.Keep({1}), 1, power), KR_E_UNKNOWN_EXCEPTION);
}

// Each accepted setter is checked through the options object of the filter, each refused one
// through the last error. The order matters near the end: choosing a dataset is possible only
// until SetData has been called.
TEST(FilterApi, WaveletSettingsOfATimeSeriesFilter)
{
    TestFolder folder;
    Filtered f(folder, Smooth(6, 8));
    const KR_Filter h = f.TimeSeries();
    // A reference to the options inside the filter object, not a copy, so the later checks see
    // what the C calls change.
    const WaveletOptions& w = f.Object().GetWaveletOptions();
    EXPECT_EQ(w.GetDetrend(), Wavelet::DetrendNone);
    EXPECT_EQ(KR_SetDetrendMode(h, static_cast<KR_FilterDetrendModeEnum>(3)), KR_E_UNKNOWN_EXCEPTION);
    EXPECT_EQ(LastError(), "Unknown detrend mode:In KR_SetDetrendMode");
    EXPECT_EQ(KR_SetDetrendMode(h, KR_FilterDetrendLinear), KR_OK);
    EXPECT_EQ(w.GetDetrend(), Wavelet::DetrendLinearMode);
    // Function and order: (function, order, code, order position after).
    struct Case
    {
        KR_FilterWaveletFunctionEnum eFunction;
        int iOrder;
        int iCode;
        // The options keep the position of the order in the function's own list and not the order
        // itself: Daubechies with order 8 is read back as 3, Beylkin with 17 as 1.
        int iPosition;
    };
    // The cases run one after the other on the same filter. The last one is refused because
    // Daubechies has no order 5: its expected position 4 is what the Coiflet case left, whereas
    // the function is expected to be Daubechies already. A refusal of the order thus keeps the old
    // position but not the old function.
    const Case cases[] = {{KR_WaveletDaubechies, 8, KR_OK, 3},
                          {KR_WaveletBeylkin, 17, KR_OK, 1},
                          {KR_WaveletBiorthogonal6, 2, KR_OK, 1},
                          {KR_WaveletCoiflet, 5, KR_OK, 4},
                          {KR_WaveletDaubechies, 5, KR_E_UNKNOWN_EXCEPTION, 4}};
    for (const Case& c : cases) {
        EXPECT_EQ(KR_SetWaveletFunction(h, c.eFunction, c.iOrder), c.iCode) << c.eFunction << " " << c.iOrder;
        EXPECT_EQ(w.GetWaveletFunction(), static_cast<int>(c.eFunction));
        EXPECT_EQ(w.GetWaveletOrder(), c.iPosition) << c.eFunction << " " << c.iOrder;
    }
    EXPECT_EQ(LastError(), "Not a correct order specified for function 'Daubechies':In KR_SetWaveletFunction");
    EXPECT_EQ(KR_SetWaveletFunction(h, static_cast<KR_FilterWaveletFunctionEnum>(10), 4), KR_E_UNKNOWN_EXCEPTION);
    EXPECT_EQ(LastError(), "Unknown wavelet function:In KR_SetWaveletFunction");
    // Detail levels and variance exclude each other; the two calls switch one flag back and forth,
    // and the variance call also sets the best-basis flag.
    EXPECT_EQ(KR_SetEnergyRetainedByDetailLevel(h), KR_OK);
    EXPECT_TRUE(w.GetIsCoefficientsByDetails());
    EXPECT_EQ(KR_SetEnergyRetainedByVariance(h, KR_FilterCompressionBestBasis), KR_OK);
    EXPECT_FALSE(w.GetIsCoefficientsByDetails());
    EXPECT_TRUE(w.GetIsBestBasis());
    EXPECT_EQ(KR_SetTargetVariable(h, 2), KR_OK);
    EXPECT_EQ(w.GetTargetVariable(), 2);
    EXPECT_EQ(KR_SetChainOrder(h, KR_FilterWCS), KR_E_UNKNOWN_EXCEPTION);
    EXPECT_EQ(LastError(), "SetChainOrder is only applicable on Chained filters:In KR_SetChainOrder");
    // Decimation needs a started detail-level calculator.
    EXPECT_EQ(KR_SetDetailLevelDecimation(h, 2), KR_E_UNKNOWN_EXCEPTION);
    // Dataset switching: transform state 0 keeps dataset 1 only.
    EXPECT_EQ(KR_SetDataset(h, 1), KR_OK);
    // The project has a single dataset, so number 2 cannot be chosen, while choosing dataset 1
    // again is accepted.
    EXPECT_EQ(KR_SetDataset(h, 2), KR_E_UNKNOWN_EXCEPTION);
    EXPECT_EQ(LastError(), "Can not change to the requested dataset.:In KR_SetDataset");
    ASSERT_EQ(f.SetData(Range(1, 3), {}, Range(1, 6)), KR_OK);
    // Dataset 1 was accepted a moment ago. Now that a selection exists, the same call is refused,
    // since the selected numbers refer to the dataset that was current.
    EXPECT_EQ(KR_SetDataset(h, 1), KR_E_UNKNOWN_EXCEPTION);
    EXPECT_EQ(LastError(), "SetDataset is only applicable before StartFiltering and SetData:In KR_SetDataset");
}

// The defaults the header gives: the derivative and Savitzky-Golay members
// (order 2 over 5 points, first derivative, distance 1) and the wavelet
// settings (Daubechies 4, no detrending, padding, compression by variance).
TEST(FilterApi, DefaultSettings)
{
    TestFolder folder;
    Filtered f(folder, Smooth(6, 8));
    f.Chain({KR_FilterSNV, KR_FilterDerivative});
    const KRMFilter& o = f.Object();
    EXPECT_EQ(o.GetDerivPolynomialOrder(), 2);
    EXPECT_EQ(o.GetDerivSubModelPoints(), 5);
    EXPECT_EQ(o.GetDerivativeOrder(), 1);
    EXPECT_EQ(o.GetDeltaX(), 1.0f);
    EXPECT_EQ(o.GetSGPolynomialOrder(), 2);
    EXPECT_EQ(o.GetSGSubModelPoints(), 5);
    // A second project in the same folder needs a file name of its own.
    Filtered g(folder, Smooth(6, 8), false, "series.kdp");
    g.TimeSeries();
    const WaveletOptions& w = g.Object().GetWaveletOptions();
    EXPECT_EQ(w.GetWaveletFunction(), static_cast<int>(KR_WaveletDaubechies));
    // GetWaveletOrder returns a position, which has to be translated for the function before it
    // can be compared with the order a host would give.
    EXPECT_STREQ(Wavelet::GetFunctionOrderName(w.GetWaveletFunction(), w.GetWaveletOrder()), "4");
    EXPECT_EQ(w.GetDetrend(), Wavelet::DetrendNone);
    EXPECT_TRUE(w.GetUsePadding());
    EXPECT_FALSE(w.GetIsCoefficientsByDetails());
    EXPECT_FALSE(w.GetIsBestBasis());
}

// The start fits the OSC member's first component: the angle, the
// remaining sum of squares and the eigenvalue answer at once. The angle is
// in degrees (45 to 90 by its formula), the remaining SS in percent.
TEST(FilterApi, StartFitsTheFirstOSCComponent)
{
    TestFolder folder;
    Filtered f(folder, Smooth(6, 8));
    const KR_Filter h = f.Chain({KR_FilterOSC});
    // Column 7 is an ordinary variable of the dataset. It becomes the response only through its
    // place in the Y list of SetData.
    ASSERT_EQ(f.SetData(Range(1, 6), {7}, Range(1, 6)), KR_OK) << LastError();
    ASSERT_EQ(KR_StartFiltering(h), KR_OK) << LastError();
    float fAngle = 0.0f, fRemaining = 0.0f, fEigen = 0.0f;
    ASSERT_EQ(KR_GetAngle(h, &fAngle), KR_OK) << LastError();
    ASSERT_EQ(KR_GetRemainingSS(h, &fRemaining), KR_OK) << LastError();
    ASSERT_EQ(KR_GetEigenvalue(h, &fEigen), KR_OK) << LastError();
    EXPECT_GE(fAngle, 45.0f);
    EXPECT_LE(fAngle, 90.0f);
    EXPECT_GT(fRemaining, 0.0f);
    EXPECT_LT(fRemaining, 100.0f);
    // Without a component the filter leaves all of X.
    ASSERT_EQ(KR_RemoveFilterComponent(h), KR_OK) << LastError();
    ASSERT_EQ(KR_GetRemainingSS(h, &fRemaining), KR_OK) << LastError();
    EXPECT_FLOAT_EQ(fRemaining, 100.0f);
    EXPECT_EQ(KR_GetAngle(h, &fAngle), KR_E_UNKNOWN_EXCEPTION);
}

// After the start, a transformation is accepted but does not show in the handle's selection,
// whereas a scaling does. Code that reads the selection after the start must not expect the two
// calls to behave alike.
TEST(FilterApi, ATransformationAfterStartLeavesTheHandlesSelection)
{
    TestFolder folder;
    Filtered f(folder, Smooth(6, 8));
    const KR_Filter h = f.Chain({KR_FilterOSC});
    ASSERT_EQ(f.SetData(Range(1, 6), {7}, Range(1, 6)), KR_OK) << LastError();
    ASSERT_EQ(KR_StartFiltering(h), KR_OK) << LastError();
    // Refers to the live selection of the filter, so later calls are visible through it without
    // fetching it again.
    const PreprocessDataSelection& s = f.Object().GetSelection();
    const TransformE::Transform eBefore = s.mXTransform[1].meType;
    // Guards the comparison below: if the transform were a logarithm from the beginning, an
    // unchanged type would prove nothing.
    ASSERT_NE(eBefore, TransformE::Log);
    EXPECT_EQ(KR_SetTransformation(h, *f.Keep({1}), 1, KR_WSTransformInfo{2, 1.0f, 0.0f, 0}), KR_OK) << LastError();
    EXPECT_EQ(s.mXTransform[1].meType, eBefore);
    // A scaling reaches the handle's selection as well.
    EXPECT_EQ(KR_SetScale(h, *f.Keep({2}), 1, KR_FilterScalePareto), KR_OK) << LastError();
    EXPECT_EQ(s.mXScale.GetType(2), NCScale::Pareto);
}

// The selection is either taken over as a whole or not at all. A refused call leaves the filter
// without X variables, as it was, so a host may correct its lists and call again.
TEST(FilterApi, SelectionRefusalsChangeNothing)
{
    TestFolder folder;
    Filtered f(folder, Smooth(6, 8));
    f.TimeSeries();
    struct Case
    {
        std::vector<int> x, obs;
        std::string strWhy;
    };
    // The dataset has 8 variables and 6 observations, numbered from 1. Numbers 0 and 9 lie just
    // outside the variables and 7 just outside the observations; the first two cases fall one
    // short of the minimum counts, 3 observations and 1 variable.
    const Case cases[] = {
        {{1, 2}, {1, 2}, "There are too few observations defined, the minimum is 3"},
        {{}, {1, 2, 3}, "There are too few x-variables defined, the minimum is 1"},
        {{0}, {1, 2, 3}, "XVariable index out of range."},
        {{9}, {1, 2, 3}, "XVariable index out of range."},
        {{1}, {1, 2, 7}, "Observation index out of range."},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(f.SetData(c.x, {}, c.obs), KR_E_UNKNOWN_EXCEPTION) << c.strWhy;
        EXPECT_EQ(LastError(), c.strWhy + ":In KR_SetData");
        EXPECT_EQ(f.Object().GetSelection().mX.Size(), 0);
    }
    // An invalid list handle is 15.
    KR_IntVector stale = Ints({1});
    const KR_IntVector hStale = stale;
    KR_ClearIntVector(&stale);
    KR_IntVector hCopy = hStale;
    EXPECT_EQ(KR_SetData(f.mhFilter, &hCopy, nullptr, f.Keep(Range(1, 6))), KR_E_INVALID_HANDLE);
    // A count beyond the list is 8, before anything changes.
    Filtered g(folder, Smooth(6, 8), false, "second.kdp");
    const KR_Filter h = g.Chain({KR_FilterOSC});
    ASSERT_EQ(g.SetData(Range(1, 6), {7}, Range(1, 6)), KR_OK);
    // The list has one entry but the count says two. Relying on the count would read past the
    // list.
    EXPECT_EQ(KR_SetScale(h, *g.Keep({1}), 2, KR_FilterScaleNone), KR_E_INVALID_PARAMETER);
    EXPECT_EQ(KR_SetScale(h, nullptr, 1, KR_FilterScaleNone), KR_E_INVALID_HANDLE);
    // The scaling is still centring, the type the variable had before both refused calls.
    EXPECT_EQ(g.Object().GetSelection().mXScale.GetType(1), NCScale::Center);
}

// Rule of value counts (a time-series handle): too few values, none at
// all, an empty observation, and no variance.
TEST(FilterApi, ValueCountAndVarianceChecks)
{
    TestFolder folder;
    // The value that stands for a missing one in these rows.
    const float m = -99.0f;
    // Columns: v1 fine, v2 2 values, v3 none, v4 fine, v5 constant 1.5,
    // v6 1.5 and 1.5000001; row 5 empty in the selected columns.
    std::vector<std::vector<float>> rows = {
        {1, 1, m, 1, 1.5f, 1.5f},  {2, m, m, 4, 1.5f, 1.5f}, {3, 3, m, 9, 1.5f, 1.5000001f},
        {4, m, m, 16, 1.5f, 1.5f}, {m, m, m, m, m, m},       {6, m, m, 36, m, 1.5f},
    };
    Filtered f(folder, rows);
    f.TimeSeries();
    // Has to come before SetData, because the checks run and announce their findings inside that
    // call.
    CaptureMessages();
    ASSERT_EQ(f.SetData(Range(1, 6), {}, Range(1, 6)), KR_OK);
    EXPECT_TRUE(Announced("Variable 2 (v2) has only 2 values. At least 3 values are needed. "));
    EXPECT_TRUE(Announced("Variable 3 (v3) has 100.0% missing values. At least 3 values are needed. "));
    EXPECT_TRUE(Announced("Observation 5 (o5) has 100.0% missing values. At least 1 value is needed. "));
    EXPECT_TRUE(Announced("Variable v5 has no variance. "));
    const PreprocessDataSelection& s = f.Object().GetSelection();
    // The selection keeps the dataset's variable numbers, so the gaps left by v2, v3 and v5 are
    // visible here. The call itself succeeded: columns that fail a check are dropped, they do not
    // refuse the selection.
    EXPECT_EQ(std::vector<int>(s.mX.begin(), s.mX.end()), (std::vector<int>{1, 4, 6}));
    EXPECT_EQ(std::vector<int>(s.mObs.begin(), s.mObs.end()), (std::vector<int>{1, 2, 3, 4, 6}));
    // Scaling types are indexed by position in the selection, not by variable number: position 3
    // belongs to v6.
    EXPECT_EQ(s.mXScale.GetType(3), NCScale::Center);
}

// Rule of the project's tolerances (a chain with OSC), at 0.5.
TEST(FilterApi, ToleranceChecks)
{
    TestFolder folder;
    const float m = -99.0f;
    // X v1..v4, y1, y2 (selected as Y). v2 misses 3 of 5 (60.00 %), v3 2 of
    // 5 (40.00 %); o4 misses both Y values (100.00 %) and o5 1 of 2 Y.
    std::vector<std::vector<float>> rows = {
        {1, m, 2, 1, 1, 5}, {2, m, m, 3, 2, 4}, {3, m, m, 2, 3, 3}, {4, 4, 5, 5, m, m}, {5, 6, 1, 4, m, 1},
    };
    Filtered f(folder, rows);
    f.Chain({KR_FilterSNV, KR_FilterOSC});
    CaptureMessages();
    // An OSC member makes at least one Y variable necessary. The refusal comes from SetData
    // itself, before a start is tried.
    EXPECT_EQ(f.SetData(Range(1, 4), {}, Range(1, 5)), KR_E_UNKNOWN_EXCEPTION);
    EXPECT_EQ(LastError(), "There are too few y-variables defined, the minimum is 1:In KR_SetData");
    ASSERT_EQ(f.SetData(Range(1, 4), {5, 6}, Range(1, 5)), KR_OK);
    EXPECT_TRUE(Announced("Variable v2 contains 60.00% missing values. This is more than allowed by the project "
                          "options. "));
    EXPECT_FALSE(Announced("Variable v3 contains 40.00% missing values. This is more than allowed by the project "
                           "options. "));
    EXPECT_TRUE(Announced("Observation o4 in the Y-block contains 100.00% missing values. This is more than allowed "
                          "by the project options. "));
    const PreprocessDataSelection& s = f.Object().GetSelection();
    // Variable 2 is gone from X and observation 4 from the observations. An observation is dropped
    // from both blocks even if, like o4, it is complete in X.
    EXPECT_EQ(std::vector<int>(s.mX.begin(), s.mX.end()), (std::vector<int>{1, 3, 4}));
    EXPECT_EQ(std::vector<int>(s.mObs.begin(), s.mObs.end()), (std::vector<int>{1, 2, 3, 5}));
    EXPECT_EQ(f.Object().GetMinYVariables(), 1);
    // Scaling and transformation of selected variables.
    const KR_Filter h = f.mhFilter;
    // One list may address both blocks. With X = {1, 3, 4} and Y = {5, 6}, variable 3 is at X
    // position 2 and variable 6 at Y position 2, which is where the two checks below look.
    EXPECT_EQ(KR_SetScale(h, *f.Keep({3, 6}), 2, KR_FilterScalePareto), KR_OK);
    EXPECT_EQ(s.mXScale.GetType(2), NCScale::Pareto);
    EXPECT_EQ(s.mYScale.GetType(2), NCScale::Pareto);
    // Variable 2 was in the X list passed to SetData but was excluded by the tolerance check. What
    // counts is the selection after the checks.
    EXPECT_EQ(KR_SetScale(h, *f.Keep({2}), 1, KR_FilterScalePareto), KR_E_UNKNOWN_EXCEPTION);
    EXPECT_EQ(LastError(), "Variable with index 2 is not included in SetData, or SetData is not called before:In "
                           "KR_SetScale");
    EXPECT_EQ(KR_SetScale(h, *f.Keep({1}), 1, static_cast<KR_FilterScalingTypeEnum>(5)), KR_E_UNKNOWN_EXCEPTION);
    EXPECT_EQ(LastError(), "Unknown scaling type:In KR_SetScale");
    // Kind 6 is the power transform, and its last field is a code for the exponent, not the
    // exponent: code 0 is stored as -2 in constant 3.
    EXPECT_EQ(KR_SetTransformation(h, *f.Keep({1}), 1, KR_WSTransformInfo{6, 1.0f, 0.0f, 0}), KR_OK);
    EXPECT_EQ(s.mXTransform[1].meType, TransformE::Power);
    EXPECT_EQ(s.mXTransform[1].mfConstants[3], -2.0f);
    // Variable 4 is the third selected X variable, so its transform is found at position 3. For
    // the linear kind the last field given, 3, does not reach constant 3, which holds the missing
    // value -99.
    EXPECT_EQ(KR_SetTransformation(h, *f.Keep({4}), 1, KR_WSTransformInfo{1, 2.0f, 1.0f, 3}), KR_OK);
    EXPECT_EQ(s.mXTransform[3].meType, TransformE::Linear);
    EXPECT_EQ(s.mXTransform[3].mfConstants[3], -99.0f);
    // Kind 7 is one past the power transform. The next call has a good kind but an exponent code,
    // 8, that does not exist; the two refusals have separate reasons.
    EXPECT_EQ(KR_SetTransformation(h, *f.Keep({1}), 1, KR_WSTransformInfo{7, 1.0f, 0.0f, 0}), KR_E_UNKNOWN_EXCEPTION);
    EXPECT_EQ(LastError(), "Unknown transform type.:In KR_SetTransformation");
    EXPECT_EQ(KR_SetTransformation(h, *f.Keep({1}), 1, KR_WSTransformInfo{6, 1.0f, 0.0f, 8}), KR_E_UNKNOWN_EXCEPTION);
    EXPECT_EQ(LastError(), "Invalid exponent for power transform.:In KR_SetTransformation");
}

// The tolerance rule with every Y variable excluded: the empty Y block of
// the observations is skipped, not divided by.
TEST(FilterApi, ToleranceSkipsAnEmptyBlock)
{
    TestFolder folder;
    const float m = -99.0f;
    // The response has a value in one row of four, so 75 percent is missing and the column is
    // dropped. The Y block then has no columns, and a share of missing values per observation
    // would be zero divided by zero.
    std::vector<std::vector<float>> rows = {{1, 2, 3, m}, {2, 1, 4, m}, {3, 5, 1, m}, {4, 4, 2, 1}};
    Filtered f(folder, rows);
    f.Chain({KR_FilterOSC});
    CaptureMessages();
    ASSERT_EQ(f.SetData(Range(1, 3), {4}, Range(1, 4)), KR_OK);
    const PreprocessDataSelection& s = f.Object().GetSelection();
    EXPECT_EQ(s.mY.Size(), 0);
    // All four observations stay, including the three that had no Y value: once the Y column is
    // gone they are judged by X alone.
    EXPECT_EQ(s.mObs.Size(), 4);
}

// Three matrices from one reference run: the raw spectra, the expected result with a derivative
// and the expected result with smoothing. The input is kept as float, as the project stores it,
// the references as double, so that the comparison does not round them first.
struct Reference
{
    std::vector<std::vector<float>> input;
    std::vector<std::vector<double>> filtered;
    std::vector<std::vector<double>> smoothed;
};

// Reads three blocks in a fixed order. Each begins with a word and its row and column counts,
// followed by the values row by row. The word is read but not compared, so the order of the blocks
// in the fixture must not change.
Reference ReadReference()
{
    std::ifstream in(std::string(KR_TEST_DATA_DIR) + "/../fixtures/filterapi/snv_derivative.txt");
    Reference ref;
    std::string word;
    // If the file cannot be opened, the counts stay 0 and the matrices empty. The callers' checks
    // for 8 rows then stop the test before an element is used.
    int rows = 0, cols = 0;
    in >> word >> rows >> cols;
    ref.input.assign(static_cast<std::size_t>(rows), std::vector<float>(static_cast<std::size_t>(cols)));
    for (auto& row : ref.input)
        for (float& v : row)
            in >> v;
    in >> word >> rows >> cols;
    ref.filtered.assign(static_cast<std::size_t>(rows), std::vector<double>(static_cast<std::size_t>(cols)));
    for (auto& row : ref.filtered)
        for (double& v : row)
            in >> v;
    in >> word >> rows >> cols;
    ref.smoothed.assign(static_cast<std::size_t>(rows), std::vector<double>(static_cast<std::size_t>(cols)));
    for (auto& row : ref.smoothed)
        for (double& v : row)
            in >> v;
    return ref;
}

// Runs the whole road of a chain: select, set the window, start, finish, read back. In between it
// checks that the chain is closed for new members after the start and that an OSC query names the
// real obstacle once the start is no longer missing.
TEST(FilterApi, SnvDerivativeChainEqualsNumpyAndScipy)
{
    const Reference ref = ReadReference();
    ASSERT_EQ(ref.input.size(), 8u);
    const int nCols = static_cast<int>(ref.input[0].size());
    TestFolder folder;
    Filtered f(folder, ref.input);
    const KR_Filter h = f.Chain({KR_FilterSNV, KR_FilterDerivative});
    ASSERT_EQ(f.SetData(Range(1, nCols), {}, Range(1, 8)), KR_OK);
    // After SetData, because the window is checked against the number of selected variables. The
    // value 11 has to agree with the window used for the reference.
    ASSERT_EQ(KR_SetSubModelPoints(h, 11, 1), KR_OK);
    ASSERT_EQ(KR_SetDatasetName(h, "SNV_Derivatives"), KR_OK);
    float v = 0;
    ASSERT_EQ(KR_StartFiltering(h), KR_OK) << LastError();
    EXPECT_EQ(KR_SetChainOrder(h, KR_FilterMSC), KR_E_UNKNOWN_EXCEPTION);
    EXPECT_EQ(LastError(), "SetChainOrder is only applicable before StartFiltering:In KR_SetChainOrder");
    EXPECT_EQ(KR_GetAngle(h, &v), KR_E_UNKNOWN_EXCEPTION);
    // The same call before a start complains about the missing start; now that the chain has
    // started, the reason is that it has no OSC member.
    EXPECT_EQ(LastError(), "GetAngle is only applicable on OSC filters:In KR_GetAngle");
    ASSERT_EQ(KR_FinishFiltering(h), KR_OK) << LastError();
    const int iDataset = f.Object().GetFilteredDataset();
    // Dataset 1 holds the raw data, so a written result has a number above 1; 0 stands for nothing
    // written.
    ASSERT_GT(iDataset, 1);
    KRXProject& project = f.Project();
    FullCompoundDataset data(project.GetSelf(), {iDataset}, {});
    EXPECT_EQ(data.SizeVariables(), nCols);
    ASSERT_EQ(data.SizeObservations(), 8);
    // The matrix is indexed from 1 and the reference vectors from 0, which explains the shifted
    // indexes in the comparison.
    const NCDataMatrix<float> values = data.DoGetData(false, nullptr);
    for (int r = 1; r <= 8; ++r)
        for (int c = 1; c <= nCols; ++c)
            EXPECT_NEAR(values[r][c], ref.filtered[r - 1][c - 1], 1e-5) << r << "," << c;
    ASSERT_EQ(KR_ReleaseFilterHandle(h), KR_OK);
}

// The filtered dataset of a finished chain against a reference.
void ExpectDataset(const Filtered& f, const std::vector<std::vector<double>>& reference)
{
    FullCompoundDataset data(f.Project().GetSelf(), {f.Object().GetFilteredDataset()}, {});
    const NCDataMatrix<float> values = data.DoGetData(false, nullptr);
    ASSERT_EQ(values.SizeRows(), static_cast<int>(reference.size()));
    ASSERT_EQ(values.SizeColumns(), static_cast<int>(reference[0].size()));
    for (int r = 1; r <= values.SizeRows(); ++r)
        for (int c = 1; c <= values.SizeColumns(); ++c)
            EXPECT_NEAR(values[r][c], reference[r - 1][c - 1], 1e-5) << r << "," << c;
}

// Differs from the derivative chain in the member addressed: target 0 for the window and the
// polynomial. Seven points and the cubic polynomial both replace defaults (5 and 2), so the
// numbers match only if both settings reach the calculation.
TEST(FilterApi, SnvSavitzkyGolayChainEqualsNumpyAndScipy)
{
    const Reference ref = ReadReference();
    ASSERT_EQ(ref.smoothed.size(), 8u);
    const int nCols = static_cast<int>(ref.input[0].size());
    TestFolder folder;
    Filtered f(folder, ref.input);
    const KR_Filter h = f.Chain({KR_FilterSNV, KR_FilterSavitzkyGolay});
    ASSERT_EQ(f.SetData(Range(1, nCols), {}, Range(1, 8)), KR_OK);
    ASSERT_EQ(KR_SetSubModelPoints(h, 7, 0), KR_OK);
    ASSERT_EQ(KR_SetPolynomialOrder(h, KR_FilterPolynomialCubic, 0), KR_OK);
    ASSERT_EQ(KR_StartFiltering(h), KR_OK) << LastError();
    ASSERT_EQ(KR_FinishFiltering(h), KR_OK) << LastError();
    ExpectDataset(f, ref.smoothed);
}

// The chain's own minimum counts, checked when it finishes after the data
// checks have excluded variables: 70.
TEST(FilterApi, FinishRefusesTooFewVariablesLeft)
{
    TestFolder folder;
    std::vector<std::vector<float>> rows;
    // Columns 2 and 3 are constant. SetData accepts the four variables and then drops those two
    // for lack of variance, which leaves two where the chain needs three.
    for (int r = 1; r <= 5; ++r)
        rows.push_back({static_cast<float>(r), 2.0f, 3.0f, static_cast<float>(r * r)});
    Filtered f(folder, rows);
    const KR_Filter h = f.Chain({KR_FilterSNV});
    ASSERT_EQ(f.SetData(Range(1, 4), {}, Range(1, 5)), KR_OK);
    EXPECT_EQ(f.Object().GetSelection().mX.Size(), 2);
    // The start passes with two variables. The chain's minimum is looked at in KR_FinishFiltering,
    // so a host has to be ready for this refusal at the last step.
    ASSERT_EQ(KR_StartFiltering(h), KR_OK);
    EXPECT_EQ(KR_FinishFiltering(h), KR_E_FILTER_X_VARIABLES);
    EXPECT_EQ(LastError(),
              "KRMFilter Chained: The number of selected X variables must be at least 3:In KR_FinishFiltering");
    EXPECT_EQ(f.Object().GetFilteredDataset(), 0);
}

// The chain's own minimum counts hold at finish: a derivative needs six X
// variables, more than the handle's three, and five are refused with 70
// and the count in the message; no dataset is written. Eight are enough.
TEST(FilterApi, FinishHoldsTheSelectionToTheChainsOwnMinimum)
{
    TestFolder folder;
    Filtered f(folder, Smooth(6, 8));
    const KR_Filter h = f.Chain({KR_FilterSNV, KR_FilterDerivative});
    ASSERT_EQ(f.SetData(Range(1, 5), {}, Range(1, 6)), KR_OK) << LastError();
    ASSERT_EQ(KR_StartFiltering(h), KR_OK) << LastError();
    // Counted after the start and compared after the refusal, so that a dataset added and then
    // left behind would show.
    const int nBefore = f.Project().GetNumDataSets();
    EXPECT_EQ(KR_FinishFiltering(h), KR_E_FILTER_X_VARIABLES);
    EXPECT_EQ(LastError(),
              "KRMFilter Chained: The number of selected X variables must be at least 6:In KR_FinishFiltering");
    EXPECT_EQ(f.Object().GetFilteredDataset(), 0);
    EXPECT_EQ(f.Project().GetNumDataSets(), nBefore);
    // A started filter accepts a new selection. It has to be started again afterwards, as done
    // below; the refused finish has not made the handle unusable.
    ASSERT_EQ(f.SetData(Range(1, 8), {}, Range(1, 6)), KR_OK) << LastError();
    ASSERT_EQ(KR_SetSubModelPoints(h, 5, 1), KR_OK) << LastError();
    ASSERT_EQ(KR_StartFiltering(h), KR_OK) << LastError();
    ASSERT_EQ(KR_FinishFiltering(h), KR_OK) << LastError();
    // One dataset more than before both attempts: only the second finish has written.
    EXPECT_EQ(f.Project().GetNumDataSets(), nBefore + 1);
}

// The chain's minimums are held at finish, not at start: an OSC member
// fitted on four observations starts and steps its components, and the
// finish refuses with 72 (OSC needs five) and writes nothing.
TEST(FilterApi, OscChainStartsWithFewerObservationsThanOscNeedsAndFinishRefusesWith72)
{
    TestFolder folder;
    Filtered f(folder, Smooth(4, 7), true);
    const KR_Filter h = f.Chain({KR_FilterOSC});
    // Four observations are enough for SetData, whose minimum is three, but one short of the five
    // that the chain with an OSC member requires.
    ASSERT_EQ(f.SetData(Range(1, 6), {7}, Range(1, 4)), KR_OK) << LastError();
    ASSERT_EQ(KR_StartFiltering(h), KR_OK) << LastError();
    ASSERT_NE(f.Object().GetOSCModel(), nullptr);
    EXPECT_EQ(f.Object().GetOSCModel()->GetComponents(), 1);
    // Stepping down to zero components and up again works on these few rows, so interactive work
    // with the components is not held back by the minimum that the finish applies.
    EXPECT_EQ(KR_RemoveFilterComponent(h), KR_OK) << LastError();
    EXPECT_EQ(f.Object().GetOSCModel()->GetComponents(), 0);
    EXPECT_EQ(KR_NextFilterComponent(h), KR_OK) << LastError();
    EXPECT_EQ(f.Object().GetOSCModel()->GetComponents(), 1);
    const int nBefore = f.Project().GetNumDataSets();
    EXPECT_EQ(KR_FinishFiltering(h), KR_E_FILTER_OBSERVATIONS);
    EXPECT_EQ(LastError(),
              "KRMFilter Chained: The number of selected observations must be at least 5:In KR_FinishFiltering");
    EXPECT_EQ(f.Object().GetFilteredDataset(), 0);
    EXPECT_EQ(f.Project().GetNumDataSets(), nBefore);
}

// After a wavelet compression the OSC member is fitted at finish, and the
// chain's minimum holds there too: four observations give 72.
TEST(FilterApi, WaveletThenOscChainWithFourObservationsFinishesWith72)
{
    TestFolder folder;
    Filtered f(folder, Smooth(4, 9), true);
    const KR_Filter h = f.Chain({KR_FilterWCS, KR_FilterOSC});
    ASSERT_EQ(f.SetData(Range(1, 8), {9}, Range(1, 4)), KR_OK) << LastError();
    // The start succeeds because it does not touch the OSC member: its input, the kept wavelet
    // coefficients, is not settled yet. In a chain without the compression the OSC model would
    // exist from here on.
    ASSERT_EQ(KR_StartFiltering(h), KR_OK) << LastError();
    EXPECT_EQ(KR_FinishFiltering(h), KR_E_FILTER_OBSERVATIONS);
    EXPECT_EQ(LastError(),
              "KRMFilter Chained: The number of selected observations must be at least 5:In KR_FinishFiltering");
    EXPECT_EQ(f.Object().GetFilteredDataset(), 0);
}

// A wavelet compression member with two X variables left by the data
// checks: its calculator is made at start, and the finish refuses with 70.
TEST(FilterApi, WaveletChainStartsWithTwoVariablesLeftAndFinishRefusesWith70)
{
    TestFolder folder;
    std::vector<std::vector<float>> rows;
    for (int r = 1; r <= 6; ++r)
        rows.push_back({static_cast<float>(r), 2.0f, 3.0f, static_cast<float>(r * r)});
    Filtered f(folder, rows);
    const KR_Filter h = f.Chain({KR_FilterWCS});
    ASSERT_EQ(f.SetData(Range(1, 4), {}, Range(1, 6)), KR_OK) << LastError();
    // Of the four columns, the constant second and third are dropped; r and r squared remain.
    ASSERT_EQ(f.Object().GetSelection().mX.Size(), 2);
    ASSERT_EQ(KR_StartFiltering(h), KR_OK) << LastError();
    EXPECT_TRUE(f.Object().IsStarted());
    const int nBefore = f.Project().GetNumDataSets();
    EXPECT_EQ(KR_FinishFiltering(h), KR_E_FILTER_X_VARIABLES);
    EXPECT_EQ(LastError(),
              "KRMFilter Chained: The number of selected X variables must be at least 3:In KR_FinishFiltering");
    EXPECT_EQ(f.Object().GetFilteredDataset(), 0);
    EXPECT_EQ(f.Project().GetNumDataSets(), nBefore);
}

// Row centring alone: every row of the filtered dataset has mean 0; a
// chain without a dataset name names its dataset after its members.
TEST(FilterApi, RowCenterChainAndDefaultName)
{
    TestFolder folder;
    Filtered f(folder, Smooth(5, 6));
    const KR_Filter h = f.Chain({KR_FilterRowCenter});
    ASSERT_EQ(f.SetData(Range(1, 6), {}, Range(1, 5)), KR_OK);
    ASSERT_EQ(KR_StartFiltering(h), KR_OK) << LastError();
    ASSERT_EQ(KR_FinishFiltering(h), KR_OK) << LastError();
    const int iDataset = f.Object().GetFilteredDataset();
    FullCompoundDataset data(f.Project().GetSelf(), {iDataset}, {});
    const NCDataMatrix<float> values = data.DoGetData(false, nullptr);
    ASSERT_EQ(values.SizeRows(), 5);
    for (int r = 1; r <= 5; ++r) {
        // Summed as double so that the accumulated rounding stays well under the tolerance of
        // 1e-6, which is meant for the float values themselves.
        double sum = 0;
        for (int c = 1; c <= 6; ++c)
            sum += values[r][c];
        EXPECT_NEAR(sum / 6, 0.0, 1e-6) << r;
    }
    // No name was set, so this one was supplied by the filter.
    EXPECT_FALSE(f.Project().GetDataSet(iDataset)->GetName().empty());
}

// A filter whose project handle the host closed first: refused, never a
// dangling project.
TEST(FilterApi, FilterOutlivesItsProjectHandle)
{
    TestFolder folder;
    Filtered f(folder, Smooth(6, 8));
    const KR_Filter h = f.Chain({KR_FilterSNV});
    // A copy of the handle, because closing works through the address of the variable it is given.
    // The filter itself is not told about the closing.
    KR_Project hProject = f.Handle();
    ASSERT_EQ(KR_CloseProject(&hProject), KR_OK);
    EXPECT_EQ(f.SetData(Range(1, 8), {}, Range(1, 6)), KR_E_UNKNOWN_EXCEPTION);
    EXPECT_EQ(LastError(), "Dataset 1 does not exist.:In KR_SetData");
    // The result is deliberately left open: whether the start already fails is not part of the
    // rule. What has to hold is that the finish does not succeed and that the handle can still be
    // released.
    KR_StartFiltering(h);
    EXPECT_NE(KR_FinishFiltering(h), KR_OK);
    EXPECT_EQ(KR_ReleaseFilterHandle(h), KR_OK);
}

// Puts the two kinds of filter side by side. A chain without members goes through to a written
// dataset, while a time-series filter holds its minimum of three X variables at the start and not,
// as a chain does, at the finish.
TEST(FilterApi, StartRefusals)
{
    TestFolder folder;
    Filtered f(folder, Smooth(6, 8));
    // A chain without members starts and writes the selected data as they
    // are.
    KR_Filter h = f.Chain({});
    ASSERT_EQ(f.SetData(Range(1, 8), {}, Range(1, 6)), KR_OK);
    EXPECT_EQ(KR_StartFiltering(h), KR_OK) << LastError();
    ASSERT_EQ(KR_FinishFiltering(h), KR_OK) << LastError();
    FullCompoundDataset data(f.Project().GetSelf(), {f.Object().GetFilteredDataset()}, {});
    const NCDataMatrix<float> values = data.DoGetData(false, nullptr);
    const auto rows = Smooth(6, 8);
    ASSERT_EQ(values.SizeRows(), 6);
    ASSERT_EQ(values.SizeColumns(), 8);
    // Compared for equality and not within a tolerance: without a member no arithmetic is done on
    // the values.
    for (int r = 1; r <= 6; ++r)
        for (int c = 1; c <= 8; ++c)
            EXPECT_EQ(values[r][c], rows[r - 1][c - 1]) << r << "," << c;
    Filtered g(folder, Smooth(6, 8), false, "second.kdp");
    h = g.TimeSeries();
    // Two variables pass SetData, where one is enough for this kind of filter; the larger minimum
    // belongs to the start.
    ASSERT_EQ(g.SetData(Range(1, 2), {}, Range(1, 6)), KR_OK);
    EXPECT_EQ(KR_StartFiltering(h), KR_E_UNKNOWN_EXCEPTION);
    EXPECT_EQ(LastError(), "KRMFilter WDTS: The number of selected X variables must be at least 3:In "
                           "KR_StartFiltering");
    EXPECT_FALSE(g.Object().IsStarted());
}

TEST(FilterApi, PluginListingWithoutPlugins)
{
    // A value that is neither null nor a handle, so that null after the call proves the function
    // wrote to the slot. It must not be used as a handle.
    KR_StringVector names = reinterpret_cast<KR_StringVector>(1);
    // Filled with letters so that a write by a refused call would be noticed. There is no
    // terminating zero, so the buffer must not be read as a string.
    char sz[4] = {'a', 'b', 'c', 'd'};
    ASSERT_EQ(KR_SetPluginPath(""), KR_OK);
    EXPECT_EQ(KR_GetPluginFilterNames(&names), KR_OK);
    EXPECT_EQ(names, nullptr);
    EXPECT_EQ(KR_GetPluginFilterNames(nullptr), KR_E_INVALID_PARAMETER);
    // A null buffer and a size of 0 are bad parameters even though no plug-in has this name
    // either: the buffer is checked before the name is looked up.
    EXPECT_EQ(KR_GetPluginFilterOptions(nullptr, "none", nullptr, 4), KR_E_INVALID_PARAMETER);
    EXPECT_EQ(KR_GetPluginFilterOptions(nullptr, "none", sz, 0), KR_E_INVALID_PARAMETER);
    // No plug-in of the name: 1, and the last error names each call.
    EXPECT_EQ(KR_GetPluginFilterOptions(nullptr, "none", sz, 4), KR_E_UNKNOWN_EXCEPTION);
    EXPECT_EQ(LastError(), "No plug-in filter of that name is registered.:In KR_GetPluginFilterOptions");
    EXPECT_EQ(KR_SetPluginFilterOptions(nullptr, "none", "x"), KR_E_UNKNOWN_EXCEPTION);
    EXPECT_EQ(LastError(), "No plug-in filter of that name is registered.:In KR_SetPluginFilterOptions");
    EXPECT_EQ(sz[0], 'a');
}

#ifdef KR_TEST_PLUGIN
// A new folder that holds the test plug-in as "doubler.so".
std::string NewPluginFolder()
{
    // An array and not a pointer to a literal, because mkdtemp replaces the six X characters in
    // place.
    char szFolder[] = "/tmp/kr_filter_plugins_XXXXXX";
    // mkdtemp creates the folder for its owner alone. The mode is then widened to 0755, readable
    // by others and writable by the owner only; the copied library gets the same mode.
    const std::string folder = ::mkdtemp(szFolder);
    ::chmod(folder.c_str(), 0755);
    const std::string path = folder + "/doubler.so";
    std::filesystem::copy_file(KR_TEST_PLUGIN, path);
    ::chmod(path.c_str(), 0755);
    return folder;
}

// The test plug-in (it doubles every value) in the registry: its name
// listed, found without regard to case, its settings read and replaced, one
// plug-in member per chain, and a chain of it finished.
TEST(FilterApi, PluginFilters)
{
    // Registering works on state shared by the whole process. The test therefore ends by emptying
    // the path and clearing the loader before it deletes the folder, so that later tests do not
    // find this plug-in.
    const std::string folder = NewPluginFolder();
    const std::string path = folder + "/doubler.so";
    ASSERT_EQ(KR_SetPluginPath(folder.c_str()), KR_OK) << LastError();

    KR_StringVector names = nullptr;
    ASSERT_EQ(KR_GetPluginFilterNames(&names), KR_OK);
    ASSERT_NE(names, nullptr);
    int n = 0;
    ASSERT_EQ(KR_GetNumStringsInVector(names, &n), KR_OK);
    ASSERT_EQ(n, 1);
    char szName[128] = "";
    ASSERT_EQ(KR_GetStringFromVector(names, 1, szName, sizeof szName), KR_OK);
    KR_ClearStringVector(&names);
    // The same letters in upper case. This spelling is used for lookups in turn with the original
    // one, to show that both reach the same plug-in.
    std::string strUpper = szName;
    for (char& ch : strUpper)
        ch = static_cast<char>(std::toupper(static_cast<unsigned char>(ch)));

    // Size 1 writes one zero; a larger size the text and zero bytes to the
    // end of the size, nothing after it.
    char sz[6] = {'x', 'x', 'x', 'x', 'x', 'x'};
    EXPECT_EQ(KR_GetPluginFilterOptions(nullptr, strUpper.c_str(), sz, 1), KR_OK);
    EXPECT_EQ(sz[0], '\0');
    EXPECT_EQ(sz[1], 'x');
    ASSERT_EQ(KR_SetPluginFilterOptions(nullptr, szName, "abcdefgh"), KR_OK);
    // The size counts the terminating zero: of the eight letters, size 6 takes five and the zero.
    // The text is cut without an error, so a host that gets a full buffer cannot tell whether it
    // has everything.
    EXPECT_EQ(KR_GetPluginFilterOptions(nullptr, strUpper.c_str(), sz, 6), KR_OK);
    EXPECT_EQ(std::string(sz), "abcde");
    char szLong[16];
    std::fill(std::begin(szLong), std::end(szLong), 'x');
    EXPECT_EQ(KR_GetPluginFilterOptions(nullptr, szName, szLong, 16), KR_OK);
    char szShorter[16];
    std::fill(std::begin(szShorter), std::end(szShorter), 'x');
    // The buffer is larger than the size given, to make the end of the write visible: eight
    // letters, four zeros up to size 12, then the untouched x characters.
    EXPECT_EQ(KR_GetPluginFilterOptions(nullptr, szName, szShorter, 12), KR_OK);
    EXPECT_EQ(std::string(szLong), "abcdefgh");
    // Built with an explicit length of 16, since a string made from the pointer alone would end at
    // the first zero and skip the part that matters.
    EXPECT_EQ(std::string(szShorter, 16), std::string("abcdefgh\0\0\0\0xxxx", 16));
    EXPECT_EQ(szLong[9], '\0');
    EXPECT_EQ(szLong[15], '\0');
    // A null settings text fails as the text it cannot be made into, and
    // the settings stay.
    EXPECT_EQ(KR_SetPluginFilterOptions(nullptr, szName, nullptr), KR_E_UNKNOWN_EXCEPTION);
    EXPECT_EQ(LastError(), "The argument szSettings is null.:In KR_SetPluginFilterOptions");
    EXPECT_EQ(KR_GetPluginFilterOptions(nullptr, szName, szLong, 16), KR_OK);
    // The buffer had the same text from the earlier read, and the call before this one has written
    // it again from the stored settings.
    EXPECT_EQ(std::string(szLong), "abcdefgh");
    EXPECT_EQ(KR_SetPluginFilterOptions(nullptr, szName, "factor=2"), KR_OK);

    TestFolder tests;
    const auto rows = Smooth(6, 8);
    Filtered f(tests, rows);
    const KR_Filter h = f.Chain({});
    EXPECT_EQ(KR_SetChainOrderPlugin(h, "no such filter"), KR_E_UNKNOWN_EXCEPTION);
    EXPECT_EQ(LastError(), "No plug-in filter of that name is registered.:In KR_SetChainOrderPlugin");
    ASSERT_EQ(KR_SetChainOrderPlugin(h, strUpper.c_str()), KR_OK) << LastError();
    // The two spellings name one plug-in. The second is refused with the same reason as a repeated
    // built-in member, and the chain keeps its one member.
    EXPECT_EQ(KR_SetChainOrderPlugin(h, szName), KR_E_UNKNOWN_EXCEPTION);
    EXPECT_EQ(LastError(), "Cannot have two of the same filter:In KR_SetChainOrderPlugin");
    ASSERT_EQ(f.Object().GetChain().size(), 1u);
    ASSERT_EQ(f.SetData(Range(1, 8), {}, Range(1, 6)), KR_OK);
    ASSERT_EQ(KR_StartFiltering(h), KR_OK) << LastError();
    ASSERT_EQ(KR_FinishFiltering(h), KR_OK) << LastError();
    FullCompoundDataset data(f.Project().GetSelf(), {f.Object().GetFilteredDataset()}, {});
    const NCDataMatrix<float> values = data.DoGetData(false, nullptr);
    ASSERT_EQ(values.SizeRows(), 6);
    ASSERT_EQ(values.SizeColumns(), 8);
    // Doubling a float only changes its exponent, so the results are exact and can be compared for
    // equality.
    for (int r = 1; r <= 6; ++r)
        for (int c = 1; c <= 8; ++c)
            EXPECT_EQ(values[r][c], 2.0f * rows[r - 1][c - 1]) << r << "," << c;

    // The project lists the plug-in filter of its new dataset: a compiled
    // one, so among all plug-ins and not among the scripts.
    using Trusted = ProjectUtilities::TrustedPlugins;
    // The flag asks for scripts only: with false the compiled plug-in appears, paired with the
    // dataset that its chain made, and with true the list is empty. HasPluginFilterScripts has to
    // give the same answers.
    const auto listing = Trusted::GetPluginFilterScripts(f.Project(), false);
    ASSERT_EQ(listing.first.size(), 1u);
    EXPECT_EQ(listing.first[0].first->GetNumber(), f.Object().GetFilteredDataset());
    EXPECT_TRUE(listing.second.empty());
    EXPECT_TRUE(Trusted::GetPluginFilterScripts(f.Project(), true).first.empty());
    EXPECT_TRUE(Trusted::HasPluginFilterScripts(f.Project(), false));
    EXPECT_FALSE(Trusted::HasPluginFilterScripts(f.Project(), true));

    // The data entering an OSC or MSC member cannot be formed through a
    // plug-in before it: an OSC member refuses the start, an MSC member the
    // finish; a plug-in after them is applied.
    const std::pair<std::vector<KR_FilterType>, bool> chains[] = {
        {{KR_FilterOSC}, true}, {{KR_FilterMSC}, false}, {{KR_FilterSNV, KR_FilterOSC}, true}};
    int iChain = 0;
    for (const auto& [after, bStart] : chains) {
        // The counter gives each project a file of its own, since the three cases share one
        // folder.
        Filtered g(tests, rows, false, "plugin-first" + std::to_string(++iChain) + ".kdp");
        const KR_Filter hFirst = g.Chain({});
        ASSERT_EQ(KR_SetChainOrderPlugin(hFirst, szName), KR_OK) << LastError();
        for (KR_FilterType e : after)
            ASSERT_EQ(KR_SetChainOrder(hFirst, e), KR_OK);
        ASSERT_EQ(g.SetData(Range(1, 6), {7}, Range(1, 6)), KR_OK) << LastError();
        // Where the refusal belongs to the finish, the start has to succeed first; otherwise the
        // finish would fail for want of a start, which is another reason.
        if (!bStart) {
            ASSERT_EQ(KR_StartFiltering(hFirst), KR_OK) << LastError();
        }
        EXPECT_EQ(bStart ? KR_StartFiltering(hFirst) : KR_FinishFiltering(hFirst), KR_E_UNKNOWN_EXCEPTION);
        EXPECT_EQ(LastError(), std::string("Illegal filter in chained filters:In ") +
                                   (bStart ? "KR_StartFiltering" : "KR_FinishFiltering"));
        EXPECT_EQ(g.Object().GetFilteredDataset(), 0);
    }
    Filtered last(tests, rows, false, "plugin-last.kdp");
    // The same member kinds with the plug-in behind them. The data for OSC and MSC can now be
    // formed from built-in steps alone, so both the start and the finish succeed.
    const KR_Filter hLast = last.Chain({KR_FilterOSC, KR_FilterMSC});
    ASSERT_EQ(KR_SetChainOrderPlugin(hLast, szName), KR_OK) << LastError();
    ASSERT_EQ(last.SetData(Range(1, 6), {7}, Range(1, 6)), KR_OK) << LastError();
    ASSERT_EQ(KR_StartFiltering(hLast), KR_OK) << LastError();
    EXPECT_EQ(KR_FinishFiltering(hLast), KR_OK) << LastError();

    ASSERT_EQ(KR_SetPluginPath(""), KR_OK);
    SpectralFilterLoader::Instance().Clear();
    std::filesystem::remove_all(folder);
}

// The filtered dataset is written with the selection after the whole
// chain, which cannot follow a plug-in that makes new variables: such a
// chain starts but refuses its finish, wherever the plug-in stands, and
// writes nothing; a plug-in that keeps its variables is finished.
TEST(FilterApi, APlugInMakingNewVariablesRefusesTheFinish)
{
    TestFolder tests;
    const auto rows = Smooth(6, 8);
    // Four chains: the plug-in makes new variables or keeps them, and stands before or after the
    // SNV member. The outcome depends on the first property alone.
    for (const bool bNewVariables : {true, false}) {
        // This plug-in is an object of the test itself, not a library loaded from a folder, so no
        // plug-in path is set here.
        const RowStatsPlugin plugin(bNewVariables);
        const std::string strName = RowStatsPlugin::ShortName();
        ASSERT_FALSE(strName.empty());
        for (const bool bFirst : {true, false}) {
            SCOPED_TRACE(std::string(bNewVariables ? "new variables" : "kept variables") +
                         (bFirst ? ", plug-in first" : ", plug-in last"));
            Filtered f(tests, rows, false,
                       "rowstats" + std::to_string(bNewVariables) + std::to_string(bFirst) + ".kdp");
            const KR_Filter h = f.Chain({});
            // The loop runs over the two values in the order wanted: for bFirst = true it adds the
            // plug-in and then SNV, for false SNV and then the plug-in.
            for (const bool bPlugin : {bFirst, !bFirst})
                if (bPlugin) {
                    ASSERT_EQ(KR_SetChainOrderPlugin(h, strName.c_str()), KR_OK) << LastError();
                } else {
                    ASSERT_EQ(KR_SetChainOrder(h, KR_FilterSNV), KR_OK);
                }
            ASSERT_EQ(f.SetData(Range(1, 8), {}, Range(1, 6)), KR_OK) << LastError();
            ASSERT_EQ(KR_StartFiltering(h), KR_OK) << LastError();
            if (!bNewVariables) {
                ASSERT_EQ(KR_FinishFiltering(h), KR_OK) << LastError();
                FullCompoundDataset data(f.Project().GetSelf(), {f.Object().GetFilteredDataset()}, {});
                EXPECT_EQ(data.DoGetData(false, nullptr).SizeColumns(), 8);
                continue;
            }
            EXPECT_EQ(KR_FinishFiltering(h), KR_E_UNKNOWN_EXCEPTION);
            EXPECT_EQ(LastError(), "Plug-in that transforms to new variables is not supported.:In KR_FinishFiltering");
            EXPECT_EQ(f.Object().GetFilteredDataset(), 0);
            // The raw dataset is still the only one, so the refusal comes before anything is added
            // to the project.
            EXPECT_EQ(f.Project().GetNumDataSets(), 1);
        }
    }
}

// Opening a project in place names, in one information, the compiled
// plug-in filters of its datasets first and then its script transfers;
// opening it through a temporary folder names none.
TEST(FilterApi, OpeningInPlaceNamesThePluginFiltersAndTransfersTheProjectUses)
{
    const std::string folder = NewPluginFolder();
    const std::string path = folder + "/doubler.so";
    ASSERT_EQ(KR_SetPluginPath(folder.c_str()), KR_OK) << LastError();

    TestFolder tests;
    std::string strFile, strTransfer;
    {
        const auto rows = Smooth(6, 8);
        Filtered f(tests, rows);
        const KR_Filter h = f.Chain({});
        ASSERT_EQ(KR_SetChainOrderPlugin(h, "Doubler"), KR_OK) << LastError();
        ASSERT_EQ(f.SetData(Range(1, 8), {}, Range(1, 6)), KR_OK);
        ASSERT_EQ(KR_StartFiltering(h), KR_OK) << LastError();
        ASSERT_EQ(KR_FinishFiltering(h), KR_OK) << LastError();
        auto pTransfer = ScriptTransfer();
        ASSERT_NE(pTransfer, nullptr);
        // The name is taken before the transfer is moved into the project; afterwards pTransfer is
        // empty.
        strTransfer = pTransfer->GetFullName();
        f.Project().SetCalibrationTransfer(std::move(pTransfer), {});
        ASSERT_EQ(KR_Save(f.Handle()), KR_OK) << LastError();
        strFile = tests.Path("filter.kdp");
    }
    ASSERT_FALSE(strTransfer.empty());
    // Keeps only the messages about plug-ins from the captured lines, so other messages of the
    // opening do not disturb the comparison.
    const auto Informations = [] {
        std::vector<std::string> texts;
        for (const Line& line : Lines())
            if (line.second == 0 && line.first.find("Using plug-in dll") != std::string::npos)
                texts.push_back(line.first);
        return texts;
    };
    // Starts the capture after the project has been built and saved, so that the lines collected
    // are those of the opening.
    CaptureMessages();
    KR_Project hProject = nullptr;
    ASSERT_EQ(KR_OpenProject(strFile.c_str(), nullptr, &hProject), KR_OK) << LastError();
    // Compared as a whole list: exactly one message, holding the path of the library first and the
    // name of the transfer second.
    EXPECT_EQ(Informations(),
              std::vector<std::string>{"User information: Using plug-in dll (" + path + ", " + strTransfer + ")."});
    ASSERT_EQ(KR_CloseProject(&hProject), KR_OK);
    // The message of the first opening would otherwise still be found and make the check for an
    // empty list fail.
    Lines().clear();
    ASSERT_EQ(KR_OpenProjectTempDir(strFile.c_str(), 0, tests.Root().c_str(), nullptr, &hProject), KR_OK)
        << LastError();
    EXPECT_TRUE(Informations().empty());
    ASSERT_EQ(KR_CloseProject(&hProject), KR_OK);

    ASSERT_EQ(KR_SetPluginPath(""), KR_OK);
    SpectralFilterLoader::Instance().Clear();
    std::filesystem::remove_all(folder);
}

// A chain of the plug-in alone needs one X variable: three selected, one
// of them constant, leave two, and the finish writes the doubled data.
TEST(FilterApi, APluginChainFinishesWithFewerVariablesThanTheHandleSelects)
{
    const std::string folder = NewPluginFolder();
    ASSERT_EQ(KR_SetPluginPath(folder.c_str()), KR_OK) << LastError();
    {
        TestFolder tests;
        std::vector<std::vector<float>> rows;
        // The middle column is 4 in every row and is dropped by the checks, so the two columns
        // left are r and r squared.
        for (int r = 1; r <= 5; ++r)
            rows.push_back({static_cast<float>(r), 4.0f, static_cast<float>(r * r)});
        Filtered f(tests, rows);
        const KR_Filter h = f.Chain({});
        ASSERT_EQ(KR_SetChainOrderPlugin(h, "Doubler"), KR_OK) << LastError();
        ASSERT_EQ(f.SetData(Range(1, 3), {}, Range(1, 5)), KR_OK) << LastError();
        ASSERT_EQ(f.Object().GetSelection().mX.Size(), 2);
        ASSERT_EQ(KR_StartFiltering(h), KR_OK) << LastError();
        ASSERT_EQ(KR_FinishFiltering(h), KR_OK) << LastError();
        FullCompoundDataset data(f.Project().GetSelf(), {f.Object().GetFilteredDataset()}, {});
        const NCDataMatrix<float> values = data.DoGetData(false, nullptr);
        ASSERT_EQ(values.SizeRows(), 5);
        ASSERT_EQ(values.SizeColumns(), 2);
        for (int r = 1; r <= 5; ++r) {
            EXPECT_EQ(values[r][1], 2.0f * rows[r - 1][0]) << r;
            // Column 2 of the result comes from the third input column, index 2, because the
            // constant one between them is missing from the dataset.
            EXPECT_EQ(values[r][2], 2.0f * rows[r - 1][2]) << r;
        }
    }
    ASSERT_EQ(KR_SetPluginPath(""), KR_OK);
    SpectralFilterLoader::Instance().Clear();
    std::filesystem::remove_all(folder);
}

// The working directory holds plug-ins for the host that names it as the
// plug-in folder; without a folder of the host's nothing is loaded from it.
TEST(FilterApi, AWorkingDirectoryTheHostNamesIsScanned)
{
    // Counts the registered plug-ins at the moment of the call. Without any, the listing gives a
    // null list instead of an empty one, so the count stays 0 and there is nothing to clear.
    const auto Count = [] {
        KR_StringVector names = nullptr;
        EXPECT_EQ(KR_GetPluginFilterNames(&names), KR_OK);
        int n = 0;
        if (names) {
            EXPECT_EQ(KR_GetNumStringsInVector(names, &n), KR_OK);
            KR_ClearStringVector(&names);
        }
        return n;
    };
    const std::string folder = NewPluginFolder();
    // The working directory belongs to the whole process. It is put back before the counts are
    // compared and before the folder is deleted, so the process does not go on in a directory that
    // no longer exists.
    const std::filesystem::path previous = std::filesystem::current_path();
    std::filesystem::current_path(folder);
    ASSERT_EQ(KR_SetPluginPath(""), KR_OK);
    // Forgets what has been loaded before, so the first count can come only from an unwanted look
    // into the working directory.
    SpectralFilterLoader::Instance().Clear();
    const int nUnnamed = Count();
    // The same directory as before, this time named by the host. The pair of counts, 0 and 1,
    // shows that the naming makes the difference and not the content.
    ASSERT_EQ(KR_SetPluginPath("."), KR_OK) << LastError();
    const int nNamed = Count();
    std::filesystem::current_path(previous);
    EXPECT_EQ(nUnnamed, 0);
    EXPECT_EQ(nNamed, 1);

    ASSERT_EQ(KR_SetPluginPath(""), KR_OK);
    SpectralFilterLoader::Instance().Clear();
    std::filesystem::remove_all(folder);
}
#endif
} // namespace

// ---- the time-series denoising filter on R's airquality -----------------------------------------

namespace
{
// R's airquality (tests/fixtures/filterapi/make_airquality.R): 153 days of
// Ozone, Solar.R, Wind, Temp, Month, Day; NA as -99.
std::vector<std::vector<float>> Airquality()
{
    std::ifstream in(std::string(KR_TEST_DATA_DIR) + "/../fixtures/filterapi/airquality.txt");
    std::string strHeader;
    // The first line holds the column names and would stop the number reading at once, so it is
    // taken off beforehand.
    std::getline(in, strHeader);
    std::vector<std::vector<float>> rows;
    std::vector<float> row;
    float v = 0;
    while (in >> v) {
        row.push_back(v);
        // Six numbers make a day, regardless of the line breaks in the file. An incomplete group
        // at the end is not added, and the check for 153 rows in the detail-level test would show
        // it.
        if (row.size() == 6) {
            rows.push_back(row);
            row.clear();
        }
    }
    return rows;
}

constexpr int kDays = 153;

// A started time-series filter on Ozone, Solar.R, Wind and Temp with Temp as
// its target; by detail level or by variance.
KR_Filter StartAirquality(Filtered& f, bool bByDetails)
{
    const KR_Filter h = f.TimeSeries();
    if (bByDetails)
        EXPECT_EQ(KR_SetEnergyRetainedByDetailLevel(h), KR_OK);
    else
        EXPECT_EQ(KR_SetEnergyRetainedByVariance(h, KR_FilterCompressionVariance), KR_OK);
    // The target is the position among the four selected variables, here equal to the column
    // number because the selection starts at column 1.
    EXPECT_EQ(KR_SetTargetVariable(h, 4), KR_OK);
    EXPECT_EQ(f.SetData(Range(1, 4), {}, Range(1, kDays)), KR_OK) << LastError();
    EXPECT_EQ(KR_StartFiltering(h), KR_OK) << LastError();
    return h;
}

// The length of the transformed series. With padding, 153 days are extended to the next power of
// two, 256; without it the length is that of the data.
int Coefficients(const KRMFilter& filter)
{
    return filter.GetWaveletOptions().GetUsePadding() ? Wavelet::NextPowerOfTwo(kDays) : kDays;
}
} // namespace

// Goes through the detail-level road in order: refusals before the start, the share of energy per
// level, refused levels and decimations, then a finish with every level kept, whose result can be
// compared with the raw series.
TEST(FilterApi, DetailLevelsOfATimeSeriesFilter)
{
    const auto rows = Airquality();
    ASSERT_EQ(rows.size(), static_cast<std::size_t>(kDays));
    TestFolder folder;
    Filtered f(folder, rows);
    const KR_Filter h = f.TimeSeries();
    int n = 0;
    float pct = 0;
    EXPECT_EQ(KR_GetDetailLevelData(h, 1, &n, &pct), KR_E_UNKNOWN_EXCEPTION);
    EXPECT_EQ(LastError(), "StartFiltering must be called before GetDetailLevelData:In KR_GetDetailLevelData");
    ASSERT_EQ(KR_ReleaseFilterHandle(h), KR_OK);
    // The released number is removed from the slot, so that StartAirquality creates its filter in
    // an empty one.
    f.mhFilter = nullptr;

    StartAirquality(f, true);
    const KR_Filter g = f.mhFilter;
    int L = 0;
    ASSERT_EQ(KR_GetDetailLevelNumOfIndexes(g, &L), KR_OK);
    ASSERT_GE(L, 3);
    const int K = Coefficients(f.Object());
    // The expected number of coefficients per level, computed apart from the filter from the
    // series length and the number of levels; it is indexed from 1 like the levels.
    const auto counts = Wavelet::GetNumInDetails(K, L);
    double total = 0;
    for (int l = 1; l <= L; ++l) {
        ASSERT_EQ(KR_GetDetailLevelData(g, l, &n, &pct), KR_OK) << LastError();
        EXPECT_EQ(n, counts[l]) << l;
        EXPECT_GE(pct, 0.0f);
        total += pct;
    }
    // The shares are percentages of the energy in the details, so together they make 100.
    EXPECT_NEAR(total, 100.0, 1e-3);
    for (const int bad : {0, L + 1}) {
        EXPECT_EQ(KR_GetDetailLevelData(g, bad, &n, &pct), KR_E_UNKNOWN_EXCEPTION);
        EXPECT_EQ(LastError(), "Detail level index is out of range:In KR_GetDetailLevelData");
    }
    // A level the filter does not have is refused, alone or beside good ones.
    for (const std::vector<int>& bad : {std::vector<int>{L + 1}, std::vector<int>{1, 0}, std::vector<int>{2, -1, 1}}) {
        EXPECT_EQ(KR_SetDetailLevelIndexes(g, *f.Keep(bad)), KR_E_UNKNOWN_EXCEPTION) << bad.size();
        EXPECT_EQ(LastError(), "Detail level index is out of range:In KR_SetDetailLevelIndexes") << bad.size();
    }
    float fRetained = 0;
    // The filter was started for detail levels. Choosing a count of coefficients belongs to the
    // variance mode and is refused with a reason that says so.
    EXPECT_EQ(KR_SetVarianceCoeffs(g, 3, &fRetained), KR_E_UNKNOWN_EXCEPTION);
    EXPECT_EQ(LastError(), "SetVarianceCoeffs is only applicable on Wavelet variance filters:In KR_SetVarianceCoeffs");

    // Decimation: 1, 2 or 4 only.
    EXPECT_EQ(KR_SetDetailLevelDecimation(g, 3), KR_E_UNKNOWN_EXCEPTION);
    EXPECT_EQ(LastError(), "The decimation number must be 1, 2 or 4:In KR_SetDetailLevelDecimation");
    // The refused 3 did not replace the default of 1, which keeps every row.
    EXPECT_EQ(f.Object().GetDecimation(), 1);
    ASSERT_EQ(KR_SetDetailLevelDecimation(g, 2), KR_OK);

    // Every level kept: the retained energy is whole and the denoised
    // series of a variable without missing values is the series itself.
    ASSERT_EQ(KR_SetDetailLevelIndexes(g, *f.Keep(Range(1, L))), KR_OK);
    ASSERT_EQ(KR_GetDetailLevelTotalRetained(g, &fRetained), KR_OK);
    EXPECT_NEAR(fRetained, 100.0f, 1e-3f);
    ASSERT_EQ(KR_FinishFiltering(g), KR_OK) << LastError();
    const int iDataset = f.Object().GetFilteredDataset();
    ASSERT_GT(iDataset, 1);
    EXPECT_EQ(f.Project().GetDataSetInfo(iDataset)->GetName(), "WDTS");
    FullCompoundDataset data(f.Project().GetSelf(), {iDataset}, {});
    // Decimation by 2 keeps the days 1, 3, 5 and so on: (153 + 1) / 2 = 77 rows, the last being
    // day 153.
    ASSERT_EQ(data.SizeObservations(), (kDays + 1) / 2);
    ASSERT_EQ(data.SizeVariables(), 4);
    const NCDataMatrix<float> values = data.DoGetData(false, nullptr);
    for (int i = 1; i <= data.SizeObservations(); ++i) {
        // Row i of the result is day 2i - 1: row 1 is day 1, row 2 day 3 and row 77 day 153.
        const int day = 2 * i - 1;
        EXPECT_EQ(data.GetObservationID(i, 1), "WDTS:o" + std::to_string(day));
        // Wind and Temp have no missing days, so keeping every level has to give them back. Ozone
        // and Solar.R do have gaps and are left out, as their result at a gap has no raw value to
        // be compared with.
        for (const int c : {3, 4})
            EXPECT_NEAR(values[i][c], rows[static_cast<std::size_t>(day - 1)][static_cast<std::size_t>(c - 1)], 1e-3)
                << i << "," << c;
    }
}

// The counterpart for the variance mode: coefficients are kept by count and not by level. The
// level queries and the decimation, which belong to the other mode, are refused.
TEST(FilterApi, VarianceCoefficientsOfATimeSeriesFilter)
{
    TestFolder folder;
    Filtered f(folder, Airquality());
    const KR_Filter h = StartAirquality(f, false);
    const int K = Coefficients(f.Object());
    int L = 0;
    EXPECT_EQ(KR_GetDetailLevelNumOfIndexes(h, &L), KR_E_UNKNOWN_EXCEPTION);
    EXPECT_EQ(LastError(), "GetDetailLevelNumOfIndexes is only applicable on Wavelet detail levels filters:In "
                           "KR_GetDetailLevelNumOfIndexes");
    EXPECT_EQ(KR_SetDetailLevelDecimation(h, 2), KR_E_UNKNOWN_EXCEPTION);
    float fRetained = 0;
    // The count is not checked: none retains nothing, more than there are
    // keeps every coefficient.
    for (const int none : {0, -1}) {
        EXPECT_EQ(KR_SetVarianceCoeffs(h, none, &fRetained), KR_OK) << none;
        // The answer for nothing retained is 0 less the fixed 0.005, so it is slightly negative.
        // The subtraction is done in double and then narrowed, to match the returned float
        // exactly.
        EXPECT_EQ(fRetained, static_cast<float>(0.0 - 0.005)) << none;
    }
    // A filter that keeps nothing makes no dataset.
    EXPECT_EQ(KR_FinishFiltering(h), KR_E_UNKNOWN_EXCEPTION);
    EXPECT_EQ(LastError(), "No wavelet coefficient is kept.:In KR_FinishFiltering");
    EXPECT_EQ(f.Object().GetFilteredDataset(), 0);
    // One more than there are coefficients is taken as all of them: 100 percent less 0.005.
    EXPECT_EQ(KR_SetVarianceCoeffs(h, K + 1, &fRetained), KR_OK);
    EXPECT_NEAR(fRetained, 99.995f, 1e-4f);
    // The answer is the retained percent less 0.005, growing with the count.
    float fPrevious = -1;
    for (const int n : {1, 2, 8, 32, K}) {
        ASSERT_EQ(KR_SetVarianceCoeffs(h, n, &fRetained), KR_OK) << LastError();
        EXPECT_GE(fRetained, fPrevious) << n;
        fPrevious = fRetained;
    }
    EXPECT_NEAR(fRetained, 99.995f, 1e-4f);
    // The loop ended with all coefficients kept; eight are chosen again so that the finish has
    // real denoising to do.
    ASSERT_EQ(KR_SetVarianceCoeffs(h, 8, &fRetained), KR_OK);
    ASSERT_EQ(KR_FinishFiltering(h), KR_OK) << LastError();
    FullCompoundDataset data(f.Project().GetSelf(), {f.Object().GetFilteredDataset()}, {});
    // No decimation in this mode, so all 153 days are written.
    EXPECT_EQ(data.SizeObservations(), kDays);
    EXPECT_EQ(data.SizeVariables(), 4);
}

// The original variables of a dataset that a time-series filter made: the
// filter is found among the project's time-series filters (no spectral
// filter has its number), and a filter that made no new variables gives an
// empty list.
TEST(FilterApi, ATimeSeriesDatasetFindsItsFilterForItsOriginalVariables)
{
    TestFolder folder;
    Filtered f(folder, Airquality());
    const KR_Filter h = StartAirquality(f, true);
    int L = 0;
    ASSERT_EQ(KR_GetDetailLevelNumOfIndexes(h, &L), KR_OK);
    // Levels are chosen before the finish; all of them here, since the test is about the variables
    // and not the values.
    ASSERT_EQ(KR_SetDetailLevelIndexes(h, *f.Keep(Range(1, L))), KR_OK);
    ASSERT_EQ(KR_FinishFiltering(h), KR_OK) << LastError();
    const int iDataset = f.Object().GetFilteredDataset();
    KR_Dataset hDataset = nullptr;
    ASSERT_EQ(KR_GetDataset(f.Handle(), iDataset, &hDataset), KR_OK) << LastError();
    KR_DatasetTypeVector pKinds = nullptr;
    ASSERT_EQ(KR_GetDataSetTypes(hDataset, &pKinds), KR_OK);
    int nKinds = 0;
    KR_DatasetTypeEnum eKind{};
    ASSERT_EQ(KR_GetSizeOfDatasetTypeVector(pKinds, &nKinds), KR_OK);
    // A single kind, numbered 1, describes the dataset that the time-series filter made.
    ASSERT_EQ(nKinds, 1);
    ASSERT_EQ(KR_GetDataFromDatasetTypeVector(pKinds, 1, &eKind), KR_OK);
    EXPECT_EQ(static_cast<int>(eKind), 1);
    KR_VariableVector pOriginal = nullptr;
    ASSERT_EQ(KR_GetOriginalDataSetVariableNames(hDataset, &pOriginal), KR_OK) << LastError();
    KR_VariableVector pVariables = nullptr;
    ASSERT_EQ(KR_GetDataSetVariableNames(hDataset, &pVariables), KR_OK) << LastError();
    // The denoised series keep their variables: the filter made no new
    // variable, so no column names a variable it came from.
    int n = -1;
    ASSERT_EQ(KR_GetNumVariablesInVector(pOriginal, &n), KR_OK);
    EXPECT_EQ(n, 0);
    EXPECT_EQ(ListNames(pVariables), (std::vector<std::string>{"v1", "v2", "v3", "v4"}));
    // The same list on every request.
    KR_VariableVector pAgain = nullptr;
    ASSERT_EQ(KR_GetOriginalDataSetVariableNames(hDataset, &pAgain), KR_OK);
    // The same handle is returned, not an equal list, so a host that asks twice does not get a
    // second list to look after.
    EXPECT_EQ(pAgain, pOriginal);
}

// The setter takes any target, since the selection may still change. The finish checks it against
// the four selected variables, and a refused finish leaves the filter started, so another target
// can be tried.
TEST(FilterApi, TimeSeriesFilterRefusesATargetOutsideItsVariables)
{
    TestFolder folder;
    Filtered f(folder, Airquality());
    const KR_Filter h = f.TimeSeries();
    ASSERT_EQ(KR_SetEnergyRetainedByVariance(h, KR_FilterCompressionVariance), KR_OK);
    ASSERT_EQ(f.SetData(Range(1, 4), {}, Range(1, kDays)), KR_OK);
    ASSERT_EQ(KR_StartFiltering(h), KR_OK) << LastError();
    const int nBefore = f.Project().GetNumDataSets();
    for (const int t : {0, 5}) {
        ASSERT_EQ(KR_SetTargetVariable(h, t), KR_OK);
        EXPECT_EQ(KR_FinishFiltering(h), KR_E_UNKNOWN_EXCEPTION);
        EXPECT_EQ(LastError(), "The target variable must be one of the selected X variables.:In KR_FinishFiltering");
    }
    EXPECT_EQ(f.Project().GetNumDataSets(), nBefore);
    // A response is refused at start.
    Filtered g(folder, Airquality(), false, "second.kdp");
    const KR_Filter k = g.TimeSeries();
    // SetData accepts the response for this kind of filter as well; the start is the step that
    // refuses it.
    ASSERT_EQ(g.SetData(Range(1, 4), {5}, Range(1, kDays)), KR_OK);
    EXPECT_EQ(KR_StartFiltering(k), KR_E_UNKNOWN_EXCEPTION);
    EXPECT_EQ(LastError(), "KRMFilter WDTS: No Y is permitted.:In KR_StartFiltering");
}

// ---- OSC in a chain ------------------------------------------------------------------------------

namespace
{
// R pls's gasoline: 401 spectra columns, then octane.
std::vector<std::vector<float>> GasolineWithOctane()
{
    // The spectra and the octane numbers come from two files and are joined row by row. The loop
    // ends with the shorter of the two, and octane becomes the last column, number 402, which the
    // tests select as the response.
    auto rows = GasolineChain::ReadRows("gasoline_nir.txt");
    const auto octane = GasolineChain::ReadRows("gasoline_octane.txt");
    for (std::size_t r = 0; r < rows.size() && r < octane.size(); ++r)
        rows[r].push_back(octane[r][0]);
    return rows;
}
} // namespace

// A failed restart must not leave the previous fit in use. The filter first gets a good fit with
// two components, then a selection that cannot be fitted, and from then on has to behave like one
// that was never started.
TEST(FilterApi, AChainWhoseStartFailsIsNotStarted)
{
    // Column 5 holds one value in every row; column 7 is the response.
    auto rows = Smooth(12, 7);
    for (auto& row : rows)
        row[4] = 2.0f;
    TestFolder folder;
    Filtered f(folder, rows, true);
    const KR_Filter h = f.Chain({KR_FilterSNV, KR_FilterOSC});
    ASSERT_EQ(f.SetData(Range(1, 4), {7}, Range(1, 12)), KR_OK) << LastError();
    ASSERT_EQ(KR_StartFiltering(h), KR_OK) << LastError();
    ASSERT_EQ(KR_NextFilterComponent(h), KR_OK) << LastError();
    // Only the constant column: the checks leave no X variable, and the OSC
    // member cannot be fitted again.
    ASSERT_EQ(f.SetData({5, 5, 5}, {7}, Range(1, 12)), KR_OK) << LastError();
    EXPECT_NE(KR_StartFiltering(h), KR_OK);
    // The earlier model had two components and could have been stepped. The refusal names the
    // missing start, so that model is no longer reachable.
    EXPECT_EQ(KR_NextFilterComponent(h), KR_E_UNKNOWN_EXCEPTION);
    EXPECT_EQ(LastError(), "StartFiltering must be called before NextComponent:In KR_NextFilterComponent");
    EXPECT_EQ(KR_FinishFiltering(h), KR_E_UNKNOWN_EXCEPTION);
    EXPECT_EQ(LastError(), "StartFiltering must be called before FinishFiltering:In KR_FinishFiltering");
    // A good selection starts it again.
    ASSERT_EQ(f.SetData(Range(1, 4), {7}, Range(1, 12)), KR_OK) << LastError();
    ASSERT_EQ(KR_StartFiltering(h), KR_OK) << LastError();
    ASSERT_NE(f.Object().GetOSCModel(), nullptr);
    // One component and not two: a new start fits from the beginning and does not carry over the
    // component count of the earlier fit.
    EXPECT_EQ(f.Object().GetOSCModel()->GetComponents(), 1);
}

// Compares the answers of the C calls with the OSC model inside the filter while components are
// added and removed, then checks that the written dataset equals what the stored chain makes of
// the raw spectra.
TEST(FilterApi, OscComponentsOfAChainAreSteppedThroughTheHandle)
{
    const auto rows = GasolineWithOctane();
    ASSERT_EQ(rows.size(), 60u);
    ASSERT_EQ(rows[0].size(), 402u);
    TestFolder folder;
    Filtered f(folder, rows, true);
    const KR_Filter h = f.Chain({KR_FilterSNV, KR_FilterOSC});
    float v = 0;
    EXPECT_EQ(KR_GetRemainingSS(h, &v), KR_E_UNKNOWN_EXCEPTION);
    EXPECT_EQ(LastError(), "StartFiltering must be called before GetRemainingSS:In KR_GetRemainingSS");
    ASSERT_EQ(f.SetData(Range(1, 401), {402}, Range(1, 60)), KR_OK) << LastError();
    ASSERT_EQ(KR_StartFiltering(h), KR_OK) << LastError();
    // Fetched once and read after every step below: stepping changes this model in place, so the
    // pointer stays good as long as the filter is not started again.
    const OSCModel* pOSC = f.Object().GetOSCModel();
    ASSERT_NE(pOSC, nullptr);
    EXPECT_EQ(pOSC->GetComponents(), 1);

    float ss1 = 0, ss2 = 0, fAngle = 0, fEigen = 0;
    ASSERT_EQ(KR_GetRemainingSS(h, &ss1), KR_OK);
    // The C call answers in percent, the model in sums of squares. Index 0 is the sum before any
    // component, so the first component's answer is 100 times sum 1 over sum 0.
    EXPECT_NEAR(ss1, 100.0 * pOSC->GetRemainingSS(1) / pOSC->GetRemainingSS(0), 1e-3);
    EXPECT_LT(ss1, 100.0f);
    ASSERT_EQ(KR_GetAngle(h, &fAngle), KR_OK);
    EXPECT_NEAR(fAngle, pOSC->GetTAngle(1), 1e-4);
    ASSERT_EQ(KR_GetEigenvalue(h, &fEigen), KR_OK);
    EXPECT_NEAR(fEigen, pOSC->GetEigenValue(1), 1e-4);

    ASSERT_EQ(KR_NextFilterComponent(h), KR_OK) << LastError();
    EXPECT_EQ(pOSC->GetComponents(), 2);
    ASSERT_EQ(KR_GetRemainingSS(h, &ss2), KR_OK);
    EXPECT_LT(ss2, ss1);
    EXPECT_NEAR(ss2, 100.0 * pOSC->GetRemainingSS(2) / pOSC->GetRemainingSS(0), 1e-3);
    ASSERT_EQ(KR_RemoveFilterComponent(h), KR_OK) << LastError();
    EXPECT_EQ(pOSC->GetComponents(), 1);
    ASSERT_EQ(KR_GetRemainingSS(h, &v), KR_OK);
    // Adding a component and removing it again leads back to the earlier value, so the removal
    // undoes the step and does not merely lower the count.
    EXPECT_FLOAT_EQ(v, ss1);

    // Finished, the dataset is the stored chain's transform of the raw data.
    ASSERT_EQ(KR_NextFilterComponent(h), KR_OK);
    ASSERT_EQ(KR_FinishFiltering(h), KR_OK) << LastError();
    const int iDataset = f.Object().GetFilteredDataset();
    ASSERT_GT(iDataset, 1);
    KRXProject& project = f.Project();
    const auto pInfo = project.GetDataSetSummary(iDataset);
    // The dataset's summary carries the identifier of its source, which is how the stored filter
    // is found from a dataset number.
    const auto pFilter = project.GetSpectralFilter(pInfo->GetSourceID(), true);
    ASSERT_NE(pFilter, nullptr);
    ASSERT_NE(pFilter->GetOSCModel(), nullptr);
    EXPECT_EQ(pFilter->GetOSCModel()->GetComponents(), 2);
    NCDataMatrix<float> raw(60, 401);
    for (int r = 1; r <= 60; ++r)
        for (int c = 1; c <= 401; ++c)
            raw(r, c, rows[static_cast<std::size_t>(r - 1)][static_cast<std::size_t>(c - 1)]);
    FullCompoundDataset data(project.GetSelf(), {iDataset}, {});
    // The stored chain is applied to the untouched raw values. This shows that the filter kept in
    // the project, which later predictions rely on, is the one that made the dataset, with both
    // components.
    const NCDataMatrix<float> expected = pFilter->Transform(&raw, data.GetObservationInfoVector(), false, nullptr);
    const NCDataMatrix<float> values = data.DoGetData(false, nullptr);
    ASSERT_EQ(values.SizeRows(), 60);
    ASSERT_GE(values.SizeColumns(), 401);
    // Only the largest deviation is reported; 60 rows by 401 columns would otherwise give up to
    // 24060 separate messages.
    double worst = 0;
    for (int r = 1; r <= 60; ++r)
        for (int c = 1; c <= 401; ++c)
            worst = std::max(worst, static_cast<double>(std::abs(values[r][c] - expected[r][c])));
    EXPECT_LT(worst, 1e-5);
}

// Covers the lower end of the component count. Zero components is a valid state of a started
// filter, in which a further removal and the angle are refused with reasons of their own.
TEST(FilterApi, ComponentOperationsNeedAnOscMember)
{
    TestFolder folder;
    Filtered f(folder, Smooth(8, 12), true);
    const KR_Filter h = f.Chain({KR_FilterSNV, KR_FilterOSC});
    // An OSC member needs a response already in the selection.
    EXPECT_EQ(f.SetData(Range(1, 11), {}, Range(1, 8)), KR_E_UNKNOWN_EXCEPTION);
    ASSERT_EQ(f.SetData(Range(1, 11), {12}, Range(1, 8)), KR_OK);
    ASSERT_EQ(KR_StartFiltering(h), KR_OK) << LastError();
    ASSERT_EQ(KR_RemoveFilterComponent(h), KR_OK);
    float v = 0;
    EXPECT_EQ(f.Object().GetOSCModel()->GetComponents(), 0);
    EXPECT_EQ(KR_RemoveFilterComponent(h), KR_E_UNKNOWN_EXCEPTION);
    EXPECT_EQ(LastError(), "RemoveComponent: the OSC filter has no component.:In KR_RemoveFilterComponent");
    EXPECT_EQ(KR_GetAngle(h, &v), KR_E_UNKNOWN_EXCEPTION);
    EXPECT_EQ(LastError(), "GetAngle: the OSC filter has no component.:In KR_GetAngle");
}

// With a compression in front, the OSC member works on the kept coefficients, so it cannot exist
// before their number is chosen. Stepping is refused until then, and the finish fits one component
// by itself.
TEST(FilterApi, WaveletCompressionThenOscFinishesWithOneOscComponent)
{
    const auto rows = GasolineWithOctane();
    TestFolder folder;
    Filtered f(folder, rows, true);
    const KR_Filter h = f.Chain({KR_FilterWCS, KR_FilterOSC});
    ASSERT_EQ(KR_SetEnergyRetainedByVariance(h, KR_FilterCompressionVariance), KR_OK);
    // The first 256 columns, a power of two, are the spectra part; the response still is column
    // 402, since the selection refers to columns of the dataset.
    ASSERT_EQ(f.SetData(Range(1, 256), {402}, Range(1, 60)), KR_OK) << LastError();
    ASSERT_EQ(KR_StartFiltering(h), KR_OK) << LastError();
    // The OSC member is fitted at finish, on the kept coefficients.
    EXPECT_EQ(f.Object().GetOSCModel(), nullptr);
    EXPECT_EQ(KR_NextFilterComponent(h), KR_E_UNKNOWN_EXCEPTION);
    EXPECT_EQ(LastError(), "NextComponent is only applicable on OSC filters:In KR_NextFilterComponent");
    float fRetained = 0;
    ASSERT_EQ(KR_SetVarianceCoeffs(h, 20, &fRetained), KR_OK) << LastError();
    EXPECT_GT(fRetained, 0.0f);
    EXPECT_LT(fRetained, 100.0f);
    ASSERT_EQ(KR_FinishFiltering(h), KR_OK) << LastError();
    const int iDataset = f.Object().GetFilteredDataset();
    ASSERT_GT(iDataset, 1);
    const auto pInfo = f.Project().GetDataSetSummary(iDataset);
    const auto pFilter = f.Project().GetSpectralFilter(pInfo->GetSourceID(), true);
    ASSERT_NE(pFilter, nullptr);
    ASSERT_NE(pFilter->GetOSCModel(), nullptr);
    EXPECT_EQ(pFilter->GetOSCModel()->GetComponents(), 1);
    // Twenty coefficients were kept, and each has become one variable of the new dataset. The OSC
    // member after the compression does not change that number.
    EXPECT_EQ(pInfo->SizeVariables(), 20);
}

TEST(FilterApi, AModelOnTheFilteredDatasetPredictsRawRows)
{
    // [SNV, Savitzky-Golay 11, first derivative 11] fitted on samples 1-50,
    // a PLS model of octane on the kept columns, samples 51-60 given raw:
    // scikit-learn's PLSRegression(3, scale=True) on the same filtered
    // columns (tests/fixtures/spectral/gen_filtered_pls_reference.py).
    const auto rows = GasolineWithOctane();
    TestFolder folder;
    Filtered f(folder, rows, true);
    const KR_Filter h = f.Chain({KR_FilterSNV, KR_FilterSavitzkyGolay, KR_FilterDerivative});
    // Only the first 50 samples are filtered. The other ten are kept back and enter below as raw
    // rows, so the prediction has to apply the stored filter by itself.
    ASSERT_EQ(f.SetData(Range(1, 401), {}, Range(1, 50)), KR_OK) << LastError();
    ASSERT_EQ(KR_SetSubModelPoints(h, 11, 0), KR_OK);
    ASSERT_EQ(KR_SetSubModelPoints(h, 11, 1), KR_OK);
    ASSERT_EQ(KR_StartFiltering(h), KR_OK) << LastError();
    ASSERT_EQ(KR_FinishFiltering(h), KR_OK) << LastError();
    const int iFiltered = f.Object().GetFilteredDataset();
    KRXProject& project = f.Project();
    const auto raw = project.GetDataSetInfo(1)->GetVarIDs();
    ASSERT_EQ(raw.Size(), 402);
    // An empty text means that the fit succeeded; otherwise the text shows in the failure. Columns
    // 11 to 391 leave ten out at either end, 5 + 5 for the half-widths of the two 11-point
    // windows. The response is given by its identifier in the raw dataset.
    ASSERT_EQ(GasolineChain::FitModel(project, iFiltered, 11, 391, raw[402], 50, 3), "");

    NCDataMatrix<float> values(10, 401);
    ObservationInfoVector infos;
    for (int r = 1; r <= 10; ++r) {
        // For r = 1 the index 49 + r is 50, which is sample 51 when counted from 1; r = 10 gives
        // the last, sample 60.
        for (int c = 1; c <= 401; ++c)
            values(r, c, rows[static_cast<std::size_t>(49 + r)][static_cast<std::size_t>(c - 1)]);
        infos.push_back(project.GetObservations().Add(
            std::make_unique<ObservationInfo>(std::vector<std::string>{"new" + std::to_string(r)},
                                              project.GenerateUniqueID()),
            nullptr));
    }
    // The new rows are labelled with the identifiers of the raw spectra columns, not with those of
    // the filtered dataset. The octane column is left out, as its value is what is asked for.
    NCIntegralVector<unsigned int, 0u> spectra(401);
    for (int c = 1; c <= 401; ++c)
        spectra(c) = raw[c];
    PredictionDataSource data("new", project.GetSelf(), values, spectra, infos, {1}, {1});
    const auto pPredictions = std::dynamic_pointer_cast<const PredictivePredictions>(
        project.GetPredictions(1, data, std::numeric_limits<float>::lowest(), TriState::No, nullptr));
    // The cast gives null both for missing predictions and for another kind of prediction; either
    // would make the next line unusable.
    ASSERT_NE(pPredictions, nullptr);
    const NCDataMatrix<float> yhat = pPredictions->GetYPred(3, TriState::Yes, TriState::Yes);
    ASSERT_EQ(yhat.SizeRows(), 10);

    std::ifstream in(std::string(KR_TEST_DATA_DIR) + "/spectral/filtered_pls.txt");
    std::string strBlock;
    int nR = 0, nC = 0;
    std::vector<double> expected;
    // The file holds several named blocks, each with its size. The blocks are read through to the
    // end and only the one needed is kept, so their order does not matter here.
    while (in >> strBlock >> nR >> nC) {
        std::vector<double> block(static_cast<std::size_t>(nR * nC));
        for (double& d : block)
            in >> d;
        if (strBlock == "octane_predicted")
            expected = block;
    }
    ASSERT_EQ(expected.size(), 10u);
    // The tolerance is relative: 1e-4 of the size of the first expected value, used for all ten
    // rows.
    for (int r = 1; r <= 10; ++r)
        EXPECT_NEAR(yhat[r][1], expected[static_cast<std::size_t>(r - 1)], 1e-4 * std::abs(expected[0])) << r;
}

// The detail-level calls work for a compression inside a chain as they do for a time-series
// filter. Here the coefficients themselves become the variables, so the size of the result can be
// foretold from the levels chosen.
TEST(FilterApi, DetailLevelsOfAChainsWaveletCompression)
{
    TestFolder folder;
    Filtered f(folder, GasolineWithOctane(), true);
    const KR_Filter h = f.Chain({KR_FilterSNV, KR_FilterWCS});
    ASSERT_EQ(KR_SetEnergyRetainedByDetailLevel(h), KR_OK);
    ASSERT_EQ(f.SetData(Range(1, 256), {}, Range(1, 60)), KR_OK) << LastError();
    ASSERT_EQ(KR_StartFiltering(h), KR_OK) << LastError();
    int L = 0, n = 0;
    float pct = 0, fRetained = 0;
    ASSERT_EQ(KR_GetDetailLevelNumOfIndexes(h, &L), KR_OK) << LastError();
    ASSERT_GE(L, 3);
    double total = 0;
    int nCoefficients = 0;
    for (int l = 1; l <= L; ++l) {
        ASSERT_EQ(KR_GetDetailLevelData(h, l, &n, &pct), KR_OK) << LastError();
        total += pct;
        nCoefficients += n;
    }
    EXPECT_NEAR(total, 100.0, 1e-3);
    // The levels do not account for more than the 256 input columns. The approximation coefficient
    // belongs to no level and is not in this sum.
    EXPECT_LE(nCoefficients, 256);
    EXPECT_EQ(KR_SetVarianceCoeffs(h, 3, &fRetained), KR_E_UNKNOWN_EXCEPTION);
    // The two coarsest levels kept: their share of the energy is retained.
    ASSERT_EQ(KR_SetDetailLevelIndexes(h, *f.Keep({L - 1, L})), KR_OK) << LastError();
    float fShare = 0;
    int nKept = 0;
    for (const int l : {L - 1, L}) {
        ASSERT_EQ(KR_GetDetailLevelData(h, l, &n, &pct), KR_OK);
        fShare += pct;
        nKept += n;
    }
    ASSERT_EQ(KR_GetDetailLevelTotalRetained(h, &fRetained), KR_OK);
    EXPECT_NEAR(fRetained, fShare, 1e-3);
    ASSERT_EQ(KR_FinishFiltering(h), KR_OK) << LastError();
    const auto pInfo = f.Project().GetDataSetSummary(f.Object().GetFilteredDataset());
    // The approximation coefficient and those of the kept levels.
    EXPECT_EQ(pInfo->SizeVariables(), 1 + nKept);
}

// ---- what a finished filter writes ---------------------------------------------------------------

namespace
{
// FNV-1a over what a finished filter wrote: the new dataset's name, its
// variable and observation identifiers, the bits of its values and the
// bytes of the stored filter.
struct Digest
{
    // The recorded digests depend on this start value and on the multiplier below. Changing either
    // one makes every recorded text wrong although the filters still write the same.
    std::uint64_t h = 1469598103934665603ull;
    void Add(const void* p, std::size_t n)
    {
        const auto* b = static_cast<const unsigned char*>(p);
        // Each byte is mixed in before the multiplication, so the order of the bytes counts and
        // not just their sum.
        for (std::size_t i = 0; i < n; ++i)
            h = (h ^ b[i]) * 1099511628211ull;
    }
    void Add(const std::string& s)
    {
        Add(s.data(), s.size());
        // The line end separates the texts: without it the names "ab" and "c" would give the same
        // digest as "a" and "bc".
        Add("\n", 1);
    }
};

// Sums up the result of a finished filter as 16 hexadecimal digits. The two answers for a missing
// dataset or filter are plain words and cannot equal such a digest, so a comparison with a
// recorded one fails readably.
std::string Written(const Filtered& f)
{
    const int iDataset = f.Object().GetFilteredDataset();
    if (iDataset <= 1)
        return "nothing written";
    KRXProject& project = f.Project();
    Digest d;
    const auto pInfo = project.GetDataSetSummary(iDataset);
    d.Add(pInfo->GetName());
    FullCompoundDataset data(project.GetSelf(), {iDataset}, {});
    for (int c = 1; c <= data.SizeVariables(); ++c)
        d.Add(data.GetVariableID(c, 1));
    for (int r = 1; r <= data.SizeObservations(); ++r)
        d.Add(data.GetObservationID(r, 1));
    const NCDataMatrix<float> values = data.DoGetData(false, nullptr);
    for (int r = 1; r <= values.SizeRows(); ++r)
        for (int c = 1; c <= values.SizeColumns(); ++c) {
            // A named copy, because the digest needs an address. The four bytes are taken as they
            // are, so a difference in the last bit of one value changes the result; there is no
            // tolerance.
            const float v = values[r][c];
            d.Add(&v, sizeof v);
        }
    // Chains are found among the spectral filters, the denoising filter only among the time-series
    // ones, so the second lookup runs when the first finds nothing.
    auto pFilter = project.GetSpectralFilter(pInfo->GetSourceID(), true);
    if (!pFilter)
        pFilter = project.GetTimeSeriesFilter(pInfo->GetSourceID());
    if (!pFilter)
        return "no stored filter";
    std::ostringstream os;
    os << *pFilter;
    // The filter identifiers are drawn at random: masked.
    std::vector<std::uint32_t> ids{pFilter->GetFilterID()};
    if (const auto* pChain = dynamic_cast<const ChainedSModel*>(pFilter.get()))
        for (int i = 1; i <= pChain->GetNumberOfMembers(); ++i)
            ids.push_back(pChain->GetChainedModel(i)->GetFilterID());
    std::string bytes = os.str();
    for (const std::uint32_t id : ids) {
        char le[4];
        // The bytes are taken in the machine's own order, so they are found in the stored text
        // only if the identifiers were written in that order too.
        std::memcpy(le, &id, 4);
        // Replaces each occurrence by four zeros, which keeps the length. The search goes on
        // behind the replaced bytes, so it ends even for an identifier that is zero itself.
        for (std::size_t at = bytes.find(std::string(le, 4)); at != std::string::npos;
             at = bytes.find(std::string(le, 4), at + 4))
            bytes.replace(at, 4, std::string(4, '\0'));
    }
    d.Add(bytes);
    char sz[32];
    std::snprintf(sz, sizeof sz, "%016llx", static_cast<unsigned long long>(d.h));
    return sz;
}
} // namespace

// Every finish road writes the bytes it wrote before the handle's writers
// became the framework's filter session (recorded digests).
TEST(FilterApi, FinishedFiltersWriteTheirRecordedBytes)
{
    const auto gasoline = GasolineWithOctane();
    // A case sets up and finishes its own filter. The name is more than a label: its beginning
    // decides which data the case gets.
    struct Case
    {
        const char* szName;
        std::function<void(Filtered&)> run;
        const char* szDigest;
    };
    // An ASSERT in this lambda ends the lambda only. If a start fails, the case goes on, and its
    // finish and its digest then fail as well.
    const auto start = [](KR_Filter h) { ASSERT_EQ(KR_StartFiltering(h), KR_OK) << LastError(); };
    const std::vector<Case> cases{
        {"WDTS by detail levels, every second row",
         [&](Filtered& f) {
             const KR_Filter h = StartAirquality(f, true);
             int L = 0;
             ASSERT_EQ(KR_GetDetailLevelNumOfIndexes(h, &L), KR_OK);
             // Leaves out the level between the two, so a mistake that treats the choice as a
             // continuous range would change the bytes.
             ASSERT_EQ(KR_SetDetailLevelIndexes(h, *f.Keep({L - 2, L})), KR_OK);
             ASSERT_EQ(KR_SetDetailLevelDecimation(h, 2), KR_OK);
             ASSERT_EQ(KR_FinishFiltering(h), KR_OK) << LastError();
         },
         "afa5bacd0d681901"},
        {"WDTS by variance, named",
         [&](Filtered& f) {
             const KR_Filter h = StartAirquality(f, false);
             float v = 0;
             ASSERT_EQ(KR_SetVarianceCoeffs(h, 12, &v), KR_OK);
             ASSERT_EQ(KR_SetDatasetName(h, "denoised"), KR_OK);
             ASSERT_EQ(KR_FinishFiltering(h), KR_OK) << LastError();
         },
         "112c4a3f14327955"},
        {"SNV, derivative",
         [&](Filtered& f) {
             const KR_Filter h = f.Chain({KR_FilterSNV, KR_FilterDerivative});
             ASSERT_EQ(f.SetData(Range(1, 401), {}, Range(1, 60)), KR_OK) << LastError();
             ASSERT_EQ(KR_SetSubModelPoints(h, 7, 1), KR_OK);
             ASSERT_EQ(KR_SetDerivateOrder(h, KR_FilterDerivateSecond), KR_OK);
             start(h);
             ASSERT_EQ(KR_FinishFiltering(h), KR_OK) << LastError();
         },
         "84ec0271a091354d"},
        {"MSC, row centre, Savitzky-Golay",
         [&](Filtered& f) {
             const KR_Filter h = f.Chain({KR_FilterMSC, KR_FilterRowCenter, KR_FilterSavitzkyGolay});
             ASSERT_EQ(f.SetData(Range(1, 401), {}, Range(1, 50)), KR_OK) << LastError();
             ASSERT_EQ(KR_SetSubModelPoints(h, 9, 0), KR_OK);
             start(h);
             ASSERT_EQ(KR_FinishFiltering(h), KR_OK) << LastError();
         },
         "e92ffe3c383ab150"},
        {"SNV, wavelet compression by detail levels",
         [&](Filtered& f) {
             const KR_Filter h = f.Chain({KR_FilterSNV, KR_FilterWCS});
             ASSERT_EQ(KR_SetEnergyRetainedByDetailLevel(h), KR_OK);
             ASSERT_EQ(f.SetData(Range(1, 256), {}, Range(1, 60)), KR_OK) << LastError();
             start(h);
             int L = 0;
             ASSERT_EQ(KR_GetDetailLevelNumOfIndexes(h, &L), KR_OK);
             ASSERT_EQ(KR_SetDetailLevelIndexes(h, *f.Keep({L - 1, L})), KR_OK);
             ASSERT_EQ(KR_FinishFiltering(h), KR_OK) << LastError();
         },
         "a9260acfe677b8c6"},
        {"SNV, OSC with two components",
         [&](Filtered& f) {
             const KR_Filter h = f.Chain({KR_FilterSNV, KR_FilterOSC});
             ASSERT_EQ(f.SetData(Range(1, 401), {402}, Range(1, 60)), KR_OK) << LastError();
             start(h);
             ASSERT_EQ(KR_NextFilterComponent(h), KR_OK) << LastError();
             ASSERT_EQ(KR_FinishFiltering(h), KR_OK) << LastError();
         },
         "b5446d549052a5f5"},
        {"wavelet compression by variance, OSC",
         [&](Filtered& f) {
             const KR_Filter h = f.Chain({KR_FilterWCS, KR_FilterOSC});
             ASSERT_EQ(KR_SetEnergyRetainedByVariance(h, KR_FilterCompressionVariance), KR_OK);
             ASSERT_EQ(f.SetData(Range(1, 256), {402}, Range(1, 60)), KR_OK) << LastError();
             start(h);
             float v = 0;
             ASSERT_EQ(KR_SetVarianceCoeffs(h, 20, &v), KR_OK);
             ASSERT_EQ(KR_FinishFiltering(h), KR_OK) << LastError();
         },
         "bdaf4b65e39dcb27"}};
    const auto air = Airquality();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.szName);
        TestFolder folder;
        // Names beginning with WDTS run on the air quality data without a response column; the
        // others get the gasoline spectra with octane as the response.
        const bool bAir = std::string(c.szName).rfind("WDTS", 0) == 0;
        Filtered f(folder, bAir ? air : gasoline, !bAir);
        // Leaves a finished filter in f, which Written then looks up through the fixture. The
        // folder and the project are new for every case, so dataset numbers do not depend on the
        // order of the cases.
        c.run(f);
        EXPECT_EQ(Written(f), c.szDigest);
    }
}

// ---- OSC steps before a wavelet compression ------------------------------------------------------

// An OSC-then-WCS chain: every OSC step makes the compression's calculator
// again on the data after the current components, keeping the caller's
// coefficient count or detail levels, so that the retained variance, the
// detail-level answers, the kept coefficients and the written dataset are
// those of the same chain whose OSC member has that count from the start.
TEST(FilterApi, OscStepsRecalculateTheWaveletCompressionAfterIt)
{
    const auto rows = GasolineWithOctane();
    for (const bool bByDetails : {false, true}) {
        SCOPED_TRACE(bByDetails ? "by detail levels" : "by variance");
        TestFolder folder;
        Filtered f(folder, rows, true);
        const KR_Filter h = f.Chain({KR_FilterOSC, KR_FilterWCS});
        if (bByDetails)
            ASSERT_EQ(KR_SetEnergyRetainedByDetailLevel(h), KR_OK);
        else
            ASSERT_EQ(KR_SetEnergyRetainedByVariance(h, KR_FilterCompressionVariance), KR_OK);
        ASSERT_EQ(f.SetData(Range(1, 256), {402}, Range(1, 60)), KR_OK) << LastError();
        ASSERT_EQ(KR_StartFiltering(h), KR_OK) << LastError();
        float fRetained = 0;
        int L = 0;
        if (bByDetails) {
            ASSERT_EQ(KR_GetDetailLevelNumOfIndexes(h, &L), KR_OK);
            ASSERT_GE(L, 3);
            // The choice is made before any step, on the calculator that the start has made. It
            // has to survive the three recalculations that follow, which is the point of the
            // comparison.
            ASSERT_EQ(KR_SetDetailLevelIndexes(h, *f.Keep({L - 2, L})), KR_OK);
        } else {
            ASSERT_EQ(KR_SetVarianceCoeffs(h, 12, &fRetained), KR_OK);
        }
        // Three components, then back to two.
        ASSERT_EQ(KR_NextFilterComponent(h), KR_OK) << LastError();
        ASSERT_EQ(KR_NextFilterComponent(h), KR_OK) << LastError();
        ASSERT_EQ(KR_RemoveFilterComponent(h), KR_OK) << LastError();
        ASSERT_EQ(f.Object().GetOSCModel()->GetComponents(), 2);

        // The reference chain: its OSC member fitted with two components
        // before its calculator is made.
        const auto pProject = f.Project().GetSelf();
        const auto pData = std::make_shared<FullCompoundDataset>(pProject, std::vector<int>{1}, std::set<int>{-5});
        auto pList = std::make_shared<SpectralFilterList>();
        // Taken from the handle after its checks, so the reference works on exactly the same
        // variables and observations.
        pList->mDataSelection = f.Object().GetSelection();
        pList->mvecXDatasets = {1};
        SpectralFilterDefines wcs(SpectralFilterDefines::WCS);
        wcs.mWaveletOptions = f.Object().GetWaveletOptions();
        // The same count and the same levels as given to the handle above; the two places have to
        // be changed together.
        wcs.miNumCoefficients = 12;
        if (bByDetails)
            wcs.mSelectedDetails = NCIntegralVector<int, NCMissing::kMisInt>{L - 2, L};
        pList->mlstFilters = {{SpectralFilterDefines(SpectralFilterDefines::OSC), wcs}};
        // A reference into the list. The model fitted through it stays in the list, where both the
        // calculator and the complete reference chain below find it.
        auto& chain = pList->mlstFilters.front();
        {
            FilterDataSourceAdapter adapter(pData, pList, 0, "reference", pProject);
            // Creating the model gives its first component, and NextComponent adds the second,
            // directly and without the detour through three.
            chain[0].CreateChainedOSModel(pProject, adapter, *pData)->NextComponent();
        }
        // A new adapter, made after the OSC model has its two components, so the calculator sees
        // the data as they leave that model.
        FilterDataSourceAdapter adapter(pData, pList, 0, "reference", pProject);
        const auto pCalc = chain[1].CreateWaveletFilter(pProject, adapter);
        ASSERT_NE(pCalc, nullptr);

        if (bByDetails) {
            // The cast on a reference throws if the calculator is of the other kind, so a wrong
            // mode cannot pass unnoticed.
            const auto& reference = dynamic_cast<const WaveletDetailsFilterCalc&>(*pCalc);
            int n = 0;
            float pct = 0;
            for (int l = 1; l <= L; ++l) {
                ASSERT_EQ(KR_GetDetailLevelData(h, l, &n, &pct), KR_OK) << LastError();
                // The calculator gives a level's energy as a fraction and the C call as a
                // percentage.
                EXPECT_NEAR(pct, 100.0f * reference.GetLevelEnergy(l), 1e-3f) << l;
            }
            ASSERT_EQ(KR_GetDetailLevelTotalRetained(h, &fRetained), KR_OK);
            EXPECT_NEAR(fRetained, reference.GetRetainedVariance(), 1e-3);
        } else {
            ASSERT_EQ(KR_SetVarianceCoeffs(h, 12, &fRetained), KR_OK);
            // The C call answers 0.005 less than the calculator's percentage, so the same amount
            // is taken off the reference.
            EXPECT_NEAR(fRetained, pCalc->GetRetainedVariance() - 0.005, 1e-3);
        }
        ASSERT_EQ(KR_FinishFiltering(h), KR_OK) << LastError();

        // The written dataset: the reference's kept coefficients, with the
        // reference chain's values.
        const auto pReference = ChainedSModel::SetupChainedFilter(pList, pData, 0, "reference", pProject, nullptr);
        // The positions of the coefficients that the reference keeps, counted from 1. The written
        // variables have to carry their names in the same order, which is stricter than comparing
        // the number alone.
        const auto* pKept = pCalc->GetSelectedWCIndex();
        ASSERT_NE(pKept, nullptr);
        const int iDataset = f.Object().GetFilteredDataset();
        ASSERT_GT(iDataset, 1);
        FullCompoundDataset written(pProject, {iDataset}, {});
        ASSERT_EQ(written.SizeVariables(), pKept->Size());
        for (int k = 1; k <= pKept->Size(); ++k)
            EXPECT_EQ(written.GetVariableID(k, 1), "OSC:$" + WCSModel::GetVarName((*pKept)[k])) << k;
        NCDataMatrix<float> raw(60, 256);
        for (int r = 1; r <= 60; ++r)
            for (int c = 1; c <= 256; ++c)
                raw(r, c, rows[static_cast<std::size_t>(r - 1)][static_cast<std::size_t>(c - 1)]);
        const NCDataMatrix<float> expected =
            pReference->Transform(&raw, written.GetObservationInfoVector(), false, nullptr);
        const NCDataMatrix<float> values = written.DoGetData(false, nullptr);
        ASSERT_EQ(values.SizeRows(), expected.SizeRows());
        ASSERT_EQ(values.SizeColumns(), expected.SizeColumns());
        // The deviation is judged against the largest expected value, because the size of wavelet
        // coefficients depends on the data and a fixed tolerance would have no meaning.
        double worst = 0, scale = 0;
        for (int r = 1; r <= values.SizeRows(); ++r)
            for (int c = 1; c <= values.SizeColumns(); ++c) {
                worst = std::max(worst, static_cast<double>(std::abs(values[r][c] - expected[r][c])));
                scale = std::max(scale, static_cast<double>(std::abs(expected[r][c])));
            }
        EXPECT_LT(worst, 1e-4 * scale);
    }
}

// ---- the reasons of failures ---------------------------------------------------------------------

// An OSC fit that fails for a reason of its own gives that reason on the C
// road, not an unknown error: X values of the order of 1e-20 have close to
// zero variance once centred.
TEST(FilterApi, OscFitFailureKeepsItsReason)
{
    std::vector<std::vector<float>> rows;
    for (int r = 1; r <= 8; ++r) {
        std::vector<float> row;
        // For r = 2 and c = 3 the value is (6 % 7 + 2) times 1e-20, that is 8e-20. A float can
        // hold this, but its square, about 1e-38 or less, is at the lower edge of the range of a
        // normal float.
        for (int c = 1; c <= 6; ++c)
            row.push_back(static_cast<float>(1e-20 * ((r * c) % 7 + r)));
        row.push_back(static_cast<float>(r * r));
        rows.push_back(row);
    }
    TestFolder folder;
    Filtered f(folder, rows, true);
    const KR_Filter h = f.Chain({KR_FilterOSC});
    ASSERT_EQ(f.SetData(Range(1, 6), {7}, Range(1, 8)), KR_OK) << LastError();
    // All six columns pass the variance check of SetData, since their values do differ. The
    // refusal therefore has to come from the OSC fit itself.
    ASSERT_EQ(f.Object().GetSelection().mX.Size(), 6);
    EXPECT_EQ(KR_StartFiltering(h), KR_E_UNKNOWN_EXCEPTION);
    EXPECT_EQ(LastError(), "The X-matrix has close to zero variance after transformation and scaling.:In "
                           "KR_StartFiltering");
    EXPECT_FALSE(f.Object().IsStarted());
}

namespace
{
// Records the fatal errors of the calling thread as "caption: message".
class CaptionSink : public RelayUserComm
{
public:
    void FatalError(const UserCommMessage& message, const UserCommMessage& caption) override
    {
        // The classic locale keeps the text the same whatever language or number format the
        // machine uses.
        mErrors.push_back(caption.ToString(std::locale::classic()) + ": " + message.ToString(std::locale::classic()));
    }
    std::vector<std::string> mErrors;
};
} // namespace

// The error frame of the writers: an Exception is shown once under the
// caption and passes on with its kind (an API code kept); a failure given
// as text is shown and raised as an Exception; anything else becomes the
// writer's unknown-failure text, not shown.
TEST(FilterApi, WriterErrorFrameConvertsEveryFailure)
{
    const char* szCaption = "Chained filtering error";
    const char* szUnknown = "Unknown exception thrown in Chained filter";
    struct Case
    {
        const char* szName;
        std::function<int()> write;
        std::string strRaised;
        std::string strShown;
    };
    // In the first three cases the thrown object has no text meant for a user, so neither the
    // standard exception's wording nor the number 3 gets out. The last case is the odd one: an
    // empty text is raised as an empty Exception and not shown, rather than replaced by the
    // unknown-failure text.
    const std::vector<Case> cases{
        {"standard exception", []() -> int { throw std::out_of_range("vector::_M_range_check"); }, szUnknown, ""},
        {"framework code", []() -> int { throw SpectralProject::eDataNotFound; }, szUnknown, ""},
        {"foreign type", []() -> int { throw 3; }, szUnknown, ""},
        {"Exception", []() -> int { throw Exception(ExceptionMessage("The filter failed.")); }, "The filter failed.",
         "Chained filtering error: The filter failed."},
        {"text", []() -> int { throw std::string("Plain text failure"); }, "Plain text failure",
         "Chained filtering error: Plain text failure"},
        {"empty text", []() -> int { throw std::string(); }, "", ""}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.szName);
        // A new sink for every case, so the list of errors starts empty and holds what this one
        // write has shown.
        UserCommSwitcher<CaptionSink> sink;
        try {
            KRMFilterBase::ReportedWrite(szCaption, szUnknown, c.write);
            // Reached only if the write returned normally, which would mean that a failure was
            // swallowed.
            ADD_FAILURE() << "nothing raised";
        } catch (const Exception& e) {
            EXPECT_EQ(e.GetInvariantText(), c.strRaised);
        } catch (...) {
            // Whatever the write throws, it has to arrive as an Exception; the raw object passing
            // through would end here.
            ADD_FAILURE() << "not raised as an Exception";
        }
        EXPECT_EQ(sink.Get().mErrors,
                  c.strShown.empty() ? std::vector<std::string>{} : std::vector<std::string>{c.strShown});
    }
    // An API error keeps its code; a write that succeeds answers its number.
    UserCommSwitcher<CaptionSink> sink;
    try {
        KRMFilterBase::ReportedWrite(szCaption, szUnknown, []() -> int {
            throw KRErrorException(KR_E_FILTER_OBSERVATIONS, ExceptionMessage("Too few."));
        });
        ADD_FAILURE() << "nothing raised";
    } catch (const KRErrorException& e) {
        EXPECT_EQ(e.GetErrorCode(), KR_E_FILTER_OBSERVATIONS);
    }
    EXPECT_EQ(sink.Get().mErrors, std::vector<std::string>{"Chained filtering error: Too few."});
    // Without a failure the frame hands on what the write returns, which for the writers is the
    // number of the new dataset.
    EXPECT_EQ(KRMFilterBase::ReportedWrite(szCaption, szUnknown, [] { return 4; }), 4);
}

// A chain writer asked to write before its chain is fitted: refused inside
// its error frame, so shown once under its caption; nothing is written.
TEST(FilterApi, ChainWriterWithoutItsFittedChainIsRefusedUnderItsCaption)
{
    TestFolder folder;
    Filtered f(folder, Smooth(6, 8));
    // The filter list is built by hand here, without a handle: the selection, the dataset numbers
    // and one chain with a single SNV member.
    auto pList = std::make_shared<SpectralFilterList>();
    // Room for 8 X variables, no Y variable and 6 observations; the lists below fill it with
    // matching numbers.
    pList->mDataSelection.Allocate(8, 0, 6);
    pList->mDataSelection.mX = NCIntVector{1, 2, 3, 4, 5, 6, 7, 8};
    pList->mDataSelection.mObs = NCIntVector{1, 2, 3, 4, 5, 6};
    pList->mvecXDatasets = {1};
    pList->mlstFilters = {{SpectralFilterDefines(SpectralFilterDefines::SNV)}};
    const auto pData =
        std::make_shared<FullCompoundDataset>(f.Project().GetSelf(), std::vector<int>{1}, std::set<int>{-5});
    KRMFilterChained writer(pData, pList, f.Project(), "snv");
    const int nBefore = f.Project().GetNumDataSets();
    UserCommSwitcher<CaptionSink> sink;
    try {
        // Only constructed so far. The reason names the call that has to come first,
        // InitFiltering.
        writer.Execute();
        ADD_FAILURE() << "written without a fitted chain";
    } catch (const Exception& e) {
        EXPECT_EQ(e.GetInvariantText(), "Chained model not created. Call InitFiltering()");
    }
    EXPECT_EQ(sink.Get().mErrors,
              std::vector<std::string>{"Chained filtering error: Chained model not created. Call InitFiltering()"});
    EXPECT_EQ(f.Project().GetNumDataSets(), nBefore);
    // Fitted, it writes.
    writer.InitFiltering(6, 8, 0);
    EXPECT_GT(writer.Execute(), 1);
    EXPECT_EQ(f.Project().GetNumDataSets(), nBefore + 1);
}

namespace
{
// Six rows of twelve values of full rank (a fixed pseudo-random sequence)
// and a response.
std::vector<std::vector<float>> SixFullRows()
{
    // A small generator of its own with a fixed start, so the rows are the same on every platform,
    // which the standard distributions do not promise. The unsigned arithmetic wraps at 2 to the
    // power of 32 by rule.
    std::uint32_t state = 12345;
    std::vector<std::vector<float>> rows(6);
    for (auto& row : rows)
        for (int c = 1; c <= 13; ++c) {
            state = state * 1664525u + 1013904223u;
            // Dropping 8 bits leaves 24, which a float holds exactly, and the division by 2 to the
            // power of 24 brings the value into the range from 0 to below 1. The first value is
            // 342300 / 16777216, about 0.0204.
            row.push_back(static_cast<float>(state >> 8) / static_cast<float>(1 << 24));
        }
    return rows;
}
} // namespace

// OSC takes no more components than the data hold: with six centred rows
// and one Y component, four. The fifth is refused with code 1 and the
// limit, the filter as it was: its finish writes what a finish at four
// writes. A component that removes nothing is refused too.
TEST(FilterApi, OscRefusesComponentsPastWhatTheDataHold)
{
    const auto rows = SixFullRows();
    // Runs one filter up to four components, asks nRefused times for a fifth, finishes and returns
    // the digest of what was written. The checks use EXPECT because the lambda returns a value.
    const auto finish = [&](int nRefused) {
        TestFolder folder;
        Filtered f(folder, rows, true);
        const KR_Filter h = f.Chain({KR_FilterOSC});
        EXPECT_EQ(f.SetData(Range(1, 12), {13}, Range(1, 6)), KR_OK) << LastError();
        EXPECT_EQ(KR_StartFiltering(h), KR_OK) << LastError();
        const OSCModel* pOSC = f.Object().GetOSCModel();
        // The start has fitted the first component, so the loop begins with the second. The
        // eigenvalues are checked to be clearly above zero: all four components take something out
        // of X.
        for (int a = 2; a <= 4; ++a) {
            EXPECT_EQ(KR_NextFilterComponent(h), KR_OK) << a << ": " << LastError();
            float fEigen = 0;
            EXPECT_EQ(KR_GetEigenvalue(h, &fEigen), KR_OK);
            EXPECT_GT(fEigen, 1e-6f) << a;
        }
        EXPECT_EQ(pOSC->GetComponents(), 4);
        float fSS = 0;
        EXPECT_EQ(KR_GetRemainingSS(h, &fSS), KR_OK);
        for (int i = 0; i < nRefused; ++i) {
            EXPECT_EQ(KR_NextFilterComponent(h), KR_E_UNKNOWN_EXCEPTION);
            // The limit is 6 observations - 1 for the centring - 1 Y component = 4, and the
            // message states the same sum.
            EXPECT_EQ(LastError(), "OSC can take at most 4 components of these data (6 observations, less 1 for the "
                                   "centring and 1 for the Y PCA components).:In KR_NextFilterComponent");
            EXPECT_EQ(pOSC->GetComponents(), 4);
            float fAfter = 0;
            EXPECT_EQ(KR_GetRemainingSS(h, &fAfter), KR_OK);
            // Equal to the last bit, not just close: the refused step must not have touched the
            // residual.
            EXPECT_EQ(fAfter, fSS);
        }
        EXPECT_EQ(KR_FinishFiltering(h), KR_OK) << LastError();
        return Written(f);
    };
    const std::string strAtFour = finish(0);
    // The second run had two refused steps before its finish. Equal digests mean that neither the
    // values nor the stored filter carry a trace of them.
    EXPECT_EQ(finish(2), strAtFour);

    // At the limit what is left of X lies along the Y component: its part
    // orthogonal to Y, where a fifth component would be looked for, is the
    // rounding of the data.
    TestFolder folder;
    Filtered f(folder, rows, true);
    const KR_Filter h = f.Chain({KR_FilterOSC});
    ASSERT_EQ(f.SetData(Range(1, 12), {13}, Range(1, 6)), KR_OK) << LastError();
    ASSERT_EQ(KR_StartFiltering(h), KR_OK) << LastError();
    // The handle gives read access only, and the residual and the scores are reached through a
    // call on the model that needs the cast. The model is only read here; changing it this way
    // would bypass the filter.
    OSCModel& osc = *const_cast<OSCModel*>(f.Object().GetOSCModel());
    EXPECT_EQ(osc.GetMaxComponents(), 4);
    for (int a = 2; a <= 4; ++a)
        ASSERT_EQ(KR_NextFilterComponent(h), KR_OK) << LastError();
    const NCDataMatrix<float>& E = *osc.GetOSC().mpXRes;
    const NCDataMatrix<float>& Ty = *osc.GetOSC().mpYPCAScores;
    ASSERT_EQ(Ty.SizeRows(), 6);
    ASSERT_EQ(Ty.SizeColumns(), 1);
    double tt = 0, orthogonal = 0;
    // The squared length of the Y score vector, the divisor of the projection below.
    for (int i = 1; i <= 6; ++i)
        tt += static_cast<double>(Ty[i][1]) * Ty[i][1];
    for (int k = 1; k <= E.SizeColumns(); ++k) {
        double te = 0;
        for (int i = 1; i <= 6; ++i)
            te += static_cast<double>(Ty[i][1]) * E[i][k];
        for (int i = 1; i <= 6; ++i) {
            // For every X column, te / tt is the slope of the residual on the Y scores. Taking
            // that part away leaves what is orthogonal to Y, and the squares of it are summed over
            // all columns.
            const double r = E[i][k] - Ty[i][1] * te / tt;
            orthogonal += r * r;
        }
    }
    // More than a thousandth of X is still there, so the limit was not reached because X ran
    // empty. The line below shows that practically none of it is orthogonal to Y.
    EXPECT_GT(osc.GetRemainingSS(4), 1e-3f * osc.GetRemainingSS(0));
    EXPECT_LT(orthogonal, 1e-10 * osc.GetRemainingSS(0));
}

// A component that removes nothing is refused where the limit would allow
// it: X of rank 3 (each column a sum of sin(r), cos(r) and r terms) on
// twelve rows gives three components.
TEST(FilterApi, OscRefusesAComponentThatRemovesNothing)
{
    TestFolder folder;
    // Twelve rows would allow 12 - 1 - 1 = 10 components, far more than the three that X can give,
    // so the refusal here has to come from the data and not from the limit on the count.
    Filtered f(folder, Smooth(12, 13), true);
    const KR_Filter h = f.Chain({KR_FilterOSC});
    ASSERT_EQ(f.SetData(Range(1, 12), {13}, Range(1, 12)), KR_OK) << LastError();
    ASSERT_EQ(KR_StartFiltering(h), KR_OK) << LastError();
    const OSCModel* pOSC = f.Object().GetOSCModel();
    // Counts the component fitted at the start and adds one for each accepted step. The bound of
    // 10 ends the loop should no step be refused; the comparison after it would then fail.
    int a = 1;
    while (a < 10 && KR_NextFilterComponent(h) == KR_OK)
        ++a;
    EXPECT_EQ(a, 3);
    EXPECT_EQ(pOSC->GetComponents(), 3);
    // The last error belongs to the step that ended the loop, the attempt at component 4.
    EXPECT_EQ(LastError(),
              "OSC component 4 removes nothing from X: these data hold 3 OSC components.:In KR_NextFilterComponent");
    EXPECT_LT(pOSC->GetRemainingSS(3), 1e-10f * pOSC->GetRemainingSS(0));
}
