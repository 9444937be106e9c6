// The prediction handle of the C interface: one model's predictions for the
// rows a caller passed in.
//
// 1. Each row lives in the project's observation table as a temporary
//    observation under the identifier at its position in GetTempObsIDs().
// 2. A prediction that owns its rows (one made by a prepare-prediction
//    object) removes them when it dies, in this order: the observations from
//    the table, their identifiers from the project handle's in-use set, then
//    itself from its model handle's register. A prediction owned by a batch
//    prediction touches none of these.
// 3. The destructor never fails: a project that is already closed only
//    loses the registration.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "handles/KRHandleBase.h"

class KRModel;
class NCPredictions;

class KRPredictionBase : public KRHandleBase
{
public:
    explicit KRPredictionBase(std::vector<std::uint32_t> tempObsIDs) : mTempObsIDs(std::move(tempObsIDs)) {}
    ~KRPredictionBase() override = default;

    // The temporary observation identifiers of the rows, in row order.
    const std::vector<std::uint32_t>& GetTempObsIDs() const noexcept { return mTempObsIDs; }

protected:
    std::vector<std::uint32_t> mTempObsIDs;
};

class KRPrediction : public KRPredictionBase
{
public:
    // Records the identifiers as in use at the model's project handle; the
    // creator registers an owning prediction with the model handle.
    KRPrediction(KRModel* pModel, std::shared_ptr<const NCPredictions> pPredictions,
                 std::vector<std::uint32_t> tempObsIDs, bool bReleaseTempObs);
    ~KRPrediction() override;

    // Prepares the caller's slot, which holds a handle value, by the slot rule
    // (KRSlot.h): a live prediction there that owns its rows is deleted (one
    // owned by a batch prediction, or the new prediction itself, is left
    // alone), a live handle of another kind refused. Returns pPrediction for
    // the caller to store.
    static KRPrediction* ToHandle(KRPrediction* pPrediction, KRPrediction** ppSlot);

    // A prediction owned by a batch prediction goes with its owner.
    bool IsOwnedByCaller() const noexcept override { return mbReleaseTempObs; }

    KRModel& GetModelHandle() const { return *mpModelHandle; }
    const std::shared_ptr<const NCPredictions>& GetPredictions() const { return mpPredictions; }
    bool ReleasesTempObs() const noexcept { return mbReleaseTempObs; }

private:
    KRModel* mpModelHandle;
    std::shared_ptr<const NCPredictions> mpPredictions;
    bool mbReleaseTempObs;
};
