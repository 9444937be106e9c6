// The result of one batch prediction: one prediction object for the
// batch-level model and one per phase model the run predicted, over the
// run's prediction cache.
//
// 1. The batch prediction belongs to the caller until its clear (or until
//    its batch-level model handle deletes it); it registers with that handle.
// 2. Its prediction objects belong to it (IsOwnedByCaller is false): a slot
//    that holds one never deletes it, and they end with the batch
//    prediction, whose end makes their handles invalid.
// 3. It holds the temporary observations of the batch's rows: their
//    identifiers are recorded with the project handle while it lives, and
//    the observations leave the table when it ends.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <vector>

#include "handles/KRPredictionClass.h"
#include "nc/project/PredictionCache.h"

class KRModel;

class KRBatchPrediction : public KRPredictionBase
{
public:
    // Wraps every prediction of the cache whose model is pBLM's (the
    // batch-level prediction) or one of the phase models (handles made
    // through the project handle); predictions of other models are left
    // out. Registers with pBLM and records the identifiers.
    KRBatchPrediction(KRModel* pBLM, const std::vector<int>& bemNumbers, PredictionCachePtr pCache,
                      std::vector<std::uint32_t> tempObsIDs);
    ~KRBatchPrediction() override;

    // The batch-level prediction, or null.
    KRPrediction* GetBLMPrediction() const noexcept { return mpBLMPrediction.get(); }
    // The prediction of that phase model number, or null.
    KRPrediction* GetBEMPrediction(int iModel) const noexcept;
    KRModel& GetModelHandle() const noexcept { return *mpBLM; }

private:
    KRModel* mpBLM;
    PredictionCachePtr mpCache;
    std::map<int, std::unique_ptr<KRPrediction>> mBEMPredictions;
    std::unique_ptr<KRPrediction> mpBLMPrediction;
};
