// Generated variables of a model's dataset computed for the rows of a
// prediction request and merged into its data as columns.
//
// 1. Without external lags (or for batch data, or a phase above 1) every
//    recipe runs once over all rows (the whole-data road).
// 2. With external lags each row is computed on a window of the W rows
//    before it (from the caller's history) and itself, W the largest
//    look-back of the recipes (the lag-window road); recipes without a
//    bounded look-back (CuSum, Distance, Shift) are not computed there.
// 3. A recipe that is dropped or fails leaves its column out and the
//    prediction goes on; neither is reported (the failure text stays in the
//    runner). On the lag-window road a recipe that gives a value in some
//    rows only keeps its column, with -99 in the rows where it failed.
// 5. A window that cannot be formed (more earlier rows than placeholder
//    observations have IDs for, or work space the memory the system can
//    still give cannot hold) fails the run with the reason (NCError) before
//    anything is made; nothing is merged.
// Nothing is kept between requests; runs on the caller's thread.
#pragma once

#include <memory>

#include "nc/genvar/GenVarAsDS.h"

class PredictionData;

class GenVarAsDSPrediction
{
public:
    GenVarAsDSPrediction() = delete;

    // ids: the variables of the model's dataset in column order (positions
    // in recipes refer to them); phase 0 when the request is for no phase.
    static void GenerateVariablesAsDS(const NCIntegralVector<unsigned int, 0u>& ids, PredictionData& data, int phase,
                                      bool bBatch);
    static void GenerateWithoutExternalLags(const NCIntegralVector<unsigned int, 0u>& ids, PredictionData& data,
                                            int phase, bool bBatch, std::shared_ptr<DSGenVarList> recipes);
};
