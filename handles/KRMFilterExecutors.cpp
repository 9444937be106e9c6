#include "handles/KRMFilterExecutors.h"

#include <locale>

#include "nc/dataset/FullCompoundDataset.h"
#include "nc/spectral/PreprocessDataSelection.h"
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

KRMFilterWDTS::KRMFilterWDTS(std::shared_ptr<FullCompoundDataset> pDataset) : FWDTS(std::move(pDataset)) {}

KRMFilterWDTS::~KRMFilterWDTS() = default;

int KRMFilterWDTS::Execute(const std::shared_ptr<SpectralModel>& pFilter, PreprocessDataSourceAdapter& adapter,
                           const std::string& strName, const std::vector<int>& datasets)
{
    const std::string strDataset = strName.empty() ? std::string("WDTS") : strName;
    const UserCommMessage caption(ExceptionMessage("WDTS filtering error"));
    try {
        return CreateSpectralDataset(strDataset.c_str(), GetProject(), &adapter, pFilter, datasets, nullptr);
    } catch (const Exception& e) {
        if (UserComm* pSink = UserComm::GetUserComm())
            pSink->FatalError(UserCommMessage(e.GetMessageList()), caption);
        throw;
    } catch (const SpectralProject::ErrorType&) {
        throw Exception(ExceptionMessage("Unknown exception thrown in WDTS filter"));
    }
}
