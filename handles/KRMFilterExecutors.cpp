#include "handles/KRMFilterExecutors.h"

#include <locale>
#include <utility>

#include "CInterface/KRErrorCodes.h"
#include "handles/KRErrorException.h"
#include "nc/dataset/FullCompoundDataset.h"
#include "nc/spectral/PreprocessDataSelection.h"
#include "nc/spectral/SpectralModel.h"
#include "utl/UserComm.h"

KRMDataSourceAdapter::~KRMDataSourceAdapter() = default;

void KRMDataSourceAdapter::TransformData(NCDataMatrix<float>& X, NCDataMatrix<float>& Y, int, NCProgress*) const
{
    const NCDataMatrix<float>& data = mData();
    const PreprocessDataSelection& s = mrSelection;
    const int n = s.mObs.Size();
    X = NCDataMatrix<float>(n, s.mX.Size());
    Y = NCDataMatrix<float>(n, s.mY.Size());
    for (int i = 1; i <= n; ++i) {
        const int r = s.mObs[i];
        for (int k = 1; k <= s.mX.Size(); ++k)
            X(i, k, data[r][s.mX[k]]);
        for (int k = 1; k <= s.mY.Size(); ++k)
            Y(i, k, data[r][s.mY[k]]);
    }
}

KRMFilterBase::KRMFilterBase(std::shared_ptr<FullCompoundDataset> pDataset, std::shared_ptr<SpectralFilterList> pList,
                             NCProject& project, std::string strName)
    : ChainedFilterCreator(std::move(pDataset), std::move(pList), project, strName), mstrName(std::move(strName))
{}

KRMFilterBase::~KRMFilterBase() = default;

int KRMFilterBase::ReportedWrite(const char* szCaption, const char* szUnknown, const std::function<int()>& write)
{
    const UserCommMessage caption{ExceptionMessage(szCaption)};
    const auto show = [&](const UserCommMessage& message) {
        if (UserComm* pSink = UserComm::GetUserComm())
            pSink->FatalError(message, caption);
    };
    const auto text = [&](const std::string& strText) -> Exception {
        if (!strText.empty())
            show(UserCommMessage(ExceptionMessage("{1}") % strText));
        return Exception(ExceptionMessage("{1}") % strText);
    };
    try {
        return write();
    } catch (const Exception& e) {
        show(UserCommMessage(e.GetMessageList()));
        throw;
    } catch (const std::string& strText) {
        throw text(strText);
    } catch (const char* szText) {
        throw text(szText ? szText : "");
    } catch (...) {
        throw Exception(ExceptionMessage(szUnknown));
    }
}

KRMFilterWDTS::KRMFilterWDTS(std::shared_ptr<FullCompoundDataset> pDataset, std::shared_ptr<SpectralFilterList> pList,
                             NCProject& project, const std::string& strName)
    : KRMFilterBase(std::move(pDataset), std::move(pList), project, strName.empty() ? std::string("WDTS") : strName)
{}

KRMFilterWDTS::~KRMFilterWDTS() = default;

int KRMFilterWDTS::Execute()
{
    return ReportedWrite("WDTS filtering error", "Unknown exception thrown in WDTS filter",
                         [&] { return WriteSpectralFilter(0, FitSpectralFilter(0, nullptr), mstrName, nullptr); });
}

KRMFilterChained::KRMFilterChained(std::shared_ptr<FullCompoundDataset> pDataset,
                                   std::shared_ptr<SpectralFilterList> pList, NCProject& project,
                                   const std::string& strName)
    : KRMFilterBase(std::move(pDataset), std::move(pList), project, strName)
{}

KRMFilterChained::~KRMFilterChained() = default;

void KRMFilterChained::InitFiltering(int nObservations, int nXVariables, int nYVariables)
{
    mpChain = FitSpectralFilter(0, nullptr);
    RequireCounts(nObservations, nXVariables, nYVariables, mpChain->GetMinNumObservations(),
                  mpChain->GetMinNumXVariables(), mpChain->GetMinNumYVariables());
}

void KRMFilterChained::RequireCounts(int nObservations, int nXVariables, int nYVariables, int iMinObservations,
                                     int iMinXVariables, int iMinYVariables)
{
    const auto require = [](int n, int iMin, int iCode, const char* szWhat) {
        if (n < iMin)
            throw KRErrorException(
                iCode, ExceptionMessage("KRMFilter Chained: The number of selected {1} must be at least {2}") %
                           std::string(szWhat) % iMin);
    };
    require(nObservations, iMinObservations, KR_E_FILTER_OBSERVATIONS, "observations");
    require(nXVariables, iMinXVariables, KR_E_FILTER_X_VARIABLES, "X variables");
    require(nYVariables, iMinYVariables, KR_E_FILTER_Y_VARIABLES, "Y variables");
}

int KRMFilterChained::Execute()
{
    return ReportedWrite("Chained filtering error", "Unknown exception thrown in Chained filter", [&] {
        if (!mpChain)
            throw Exception(ExceptionMessage("Chained model not created. Call InitFiltering()"));
        if (mCheck)
            mCheck();
        return WriteSpectralFilter(0, mpChain, mstrName, nullptr);
    });
}
