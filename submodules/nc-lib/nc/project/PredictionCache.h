// The cache of one prediction request and the request itself as the
// preparation of prediction data sees it.
//
// One cache serves one request: it maps (model number, digest of the
// prediction data's values) to the model's predictions on those data, and is
// handed unchanged through every level of preparation, so that a base model
// that several inputs need is predicted once per request and data.
#pragma once

#include <map>
#include <memory>
#include <utility>

#include "dvstream/MD5.h"

class NCPredictions;
class PredictionData;

using PredictionCacheKey = std::pair<int, MD5::RawDigest>;
using PredictionCache = std::map<PredictionCacheKey, std::shared_ptr<const NCPredictions>>;
using PredictionCachePtr = std::shared_ptr<PredictionCache>;

// The project's prediction request. A project that predicts models for
// prepared data implements it; preparing hierarchical inputs asks it for the
// base models' predictions on the same data (nested requests run on the
// calling thread and take the data's recursive lock again).
class PredictionRequester
{
public:
    virtual ~PredictionRequester() = default;
    // The predictions of the model on the data, looked up in and added to the
    // cache; null when the model yields none. fTolerance -FLT_MAX and
    // iTriState 2 take the model's own settings.
    virtual std::shared_ptr<const NCPredictions> GetPredictions(int iModel, PredictionData& rData, float fTolerance,
                                                                int iTriState, const PredictionCachePtr& pCache) = 0;
};
