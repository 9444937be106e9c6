#include "handles/KRMFilterExecutors.h"

#include <locale>

#include "CInterface/KRErrorCodes.h"
#include "handles/KRErrorException.h"
#include "nc/dataset/FullCompoundDataset.h"
#include "nc/spectral/SpectralModel.h"
#include "nc/spectral/PreprocessDataSelection.h"
#include "utl/UserComm.h"

namespace
{
// The dataset write of an executor: an Exception is shown to the calling
// thread's sink under the caption and raised again; the framework's error
// code becomes an Exception of the unknown-error text.
template <typename Write>
int ReportedWrite(const char* szCaption, const char* szUnknown, Write write)
{
    const UserCommMessage caption{ExceptionMessage(szCaption)};
    try {
        return write();
    } catch (const Exception& e) {
        if (UserComm* pSink = UserComm::GetUserComm())
            pSink->FatalError(UserCommMessage(e.GetMessageList()), caption);
        throw;
    } catch (const SpectralProject::ErrorType&) {
        throw Exception(ExceptionMessage(szUnknown));
    }
}
} // namespace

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

KRMFilterWDTS::KRMFilterWDTS(std::shared_ptr<FullCompoundDataset> pDataset) : FWDTS(std::move(pDataset)) {}

KRMFilterWDTS::~KRMFilterWDTS() = default;

int KRMFilterWDTS::Execute(const std::shared_ptr<SpectralModel>& pFilter, PreprocessDataSourceAdapter& adapter,
                           const std::string& strName, const std::vector<int>& datasets)
{
    const std::string strDataset = strName.empty() ? std::string("WDTS") : strName;
    return ReportedWrite("WDTS filtering error", "Unknown exception thrown in WDTS filter", [&] {
        return CreateSpectralDataset(strDataset.c_str(), GetProject(), &adapter, pFilter, datasets, nullptr);
    });
}

KRMFilterChained::KRMFilterChained(std::shared_ptr<FullCompoundDataset> pDataset, std::shared_ptr<SpectralModel> pChain)
    : SpectralProject(std::move(pDataset)), mpChain(std::move(pChain))
{}

KRMFilterChained::~KRMFilterChained() = default;

void KRMFilterChained::InitFiltering(int nObservations, int nXVariables, int nYVariables) const
{
    if (!mpChain)
        throw Exception(ExceptionMessage("Chained model not created. Call InitFiltering()"));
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

int KRMFilterChained::Execute(PreprocessDataSourceAdapter& adapter, const std::string& strName,
                              const std::vector<int>& datasets)
{
    if (!mpChain)
        throw Exception(ExceptionMessage("Chained model not created. Call InitFiltering()"));
    return ReportedWrite("Chained filtering error", "Unknown exception thrown in Chained filter", [&] {
        return CreateSpectralDataset(strName.c_str(), GetProject(), &adapter, mpChain, datasets, nullptr);
    });
}
