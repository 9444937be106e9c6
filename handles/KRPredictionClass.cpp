/*
 * Binds a prediction to the temporary observations behind its rows: the constructor marks their
 * identifiers as in use at the project handle, and the destructor of an owning prediction undoes
 * that and takes it off the model handle's register.
 */
#include "handles/KRPredictionClass.h"

#include "handles/KRModelClass.h"
#include "handles/KRProject.h"
#include "handles/KRSlot.h"

KRPrediction::KRPrediction(KRModel* pModel, std::shared_ptr<const NCPredictions> pPredictions,
                           std::vector<std::uint32_t> tempObsIDs, bool bReleaseTempObs)
    : KRPredictionBase(std::move(tempObsIDs)),
      mpModelHandle(pModel),
      mpPredictions(std::move(pPredictions)),
      mbReleaseTempObs(bReleaseTempObs)
{
    ShareProjectLock(*mpModelHandle);
    mpModelHandle->GetProjectHandle().AddTempObservationID(mTempObsIDs);
}

KRPrediction::~KRPrediction()
{
    if (mbReleaseTempObs) {
        KRProject& project = mpModelHandle->GetProjectHandle();
        if (const std::shared_ptr<KRXProject>& pProject = project.GetSharedProject()) {
            pProject->GetXObservations().ClearTemporaryInfos(mTempObsIDs);
            project.RemoveTempObservationID(mTempObsIDs);
        }
        // Outside the project test, because the register belongs to the model handle and not to
        // the project.
        mpModelHandle->RemovePrediction(this);
    }
    mpPredictions.reset();
}

KRPrediction* KRPrediction::ToHandle(KRPrediction* pPrediction, KRPrediction** ppSlot)
{
    // Without a slot address there is nothing to release.
    if (ppSlot)
        KRSlot::Release<KRPrediction>(static_cast<const void*>(*ppSlot), pPrediction, KR_E_INVALID_HANDLE);
    return pPrediction;
}
