/*
 * Sorts the entries of a prediction cache into one batch-level prediction and a map of phase
 * predictions keyed by model number. The constructor calls ShareProjectLock first, wraps the
 * entries, and only then records the temporary identifiers and registers with the batch-level
 * handle. The destructor takes back those records before it drops the predictions and the cache.
 */
#include "handles/KRBatchPredictionClass.h"

#include <algorithm>

#include "CInterface/KRErrorCodes.h"
#include "handles/KRErrorException.h"
#include "handles/KRModelClass.h"
#include "handles/KRProject.h"

KRBatchPrediction::KRBatchPrediction(KRModel* pBLM, const std::vector<int>& bemNumbers, PredictionCachePtr pCache,
                                     std::vector<std::uint32_t> tempObsIDs)
    : KRPredictionBase(std::move(tempObsIDs)), mpBLM(pBLM), mpCache(std::move(pCache))
{
    ShareProjectLock(*mpBLM);
    KRProject& project = mpBLM->GetProjectHandle();
    const int iBLM = mpBLM->GetModelNumber();
    if (mpCache) {
        for (const auto& [key, pPredictions] : *mpCache) {
            const int iModel = key.first;
            if (iModel == iBLM) {
                mpBLMPrediction =
                    std::make_unique<KRPrediction>(mpBLM, pPredictions, std::vector<std::uint32_t>{}, false);
            } else if (std::find(bemNumbers.begin(), bemNumbers.end(), iModel) != bemNumbers.end()) {
                KRModel* pBEM = nullptr;
                // A throw here leaves before the identifiers are recorded and before
                // AddPrediction, so the batch-level handle never holds a pointer to a half-built
                // object.
                if (const int iCode = project.GetModel(iModel, &pBEM); iCode != KR_OK)
                    throw KRErrorException(iCode);
                mBEMPredictions[iModel] =
                    std::make_unique<KRPrediction>(pBEM, pPredictions, std::vector<std::uint32_t>{}, false);
            }
        }
    }
    project.AddTempObservationID(mTempObsIDs);
    mpBLM->AddPrediction(this);
}

KRBatchPrediction::~KRBatchPrediction()
{
    KRProject& project = mpBLM->GetProjectHandle();
    if (const std::shared_ptr<KRXProject>& pProject = project.GetSharedProject()) {
        pProject->GetXObservations().ClearTemporaryInfos(mTempObsIDs);
        project.RemoveTempObservationID(mTempObsIDs);
    }
    mpBLM->RemovePrediction(this);
    // The prediction objects end before this object gives up its hold on the cache they were made
    // from.
    mpBLMPrediction.reset();
    mBEMPredictions.clear();
    mpCache.reset();
}

KRPrediction* KRBatchPrediction::GetBEMPrediction(int iModel) const noexcept
{
    const auto it = mBEMPredictions.find(iModel);
    return it == mBEMPredictions.end() ? nullptr : it->second.get();
}
