// The batch evolution model interface. A batch evolution model is a PCA, PLS
// or OPLS model fitted on the observations of many batches whose results are
// also laid out aligned to maturity: one row per batch, one block of
// grid-length columns per phase iteration, plus average and
// standard-deviation rows on request.
//
// Row lists hold 1-based batch numbers (the position of a batch among the
// batches of the given observations, in observation order), -1 for an
// average row and 0 for a standard-deviation row. Inconsistent arguments are
// NCInternalErrors; nothing is changed by a failed call.
#pragma once

#include <list>
#include <memory>

#include "nc/model/ModelBase.h"

class ModelProject;
class NCModelOptions;
class ProjectionModel;

class NCBatchModel : public ModelPredictionBase
{
public:
    // The aligned runs (one row per run of one batch, phase and phase
    // iteration, all of the grid's width) laid out one row per entry of the
    // row list, I x C columns wide (I the largest run count of a batch, C the
    // runs' width); block s holds each batch's (s+1)-th run, later blocks of
    // a batch with fewer runs stay -99. The batch list names the batches
    // whose runs the aligned rows hold, in row order (default 1..nB); the row
    // list defaults to 1..nB. Average and deviation rows come from the
    // unaligned values (constant over all blocks) when bUnalignedStats is
    // set, else from the aligned columns (first block only; the runs must
    // then be every run of the observations).
    static NCDataMatrix<float>
    RearrangeAlignedToPhaseIterations(const ModelProject& rProject, const NCDataMatrix<float>& oBatchVectors,
                                      const std::list<int>* pBatches, const std::list<int>* pRows,
                                      const ObservationInfoVector& rObsInfo, const NCDataVector<float>& rValues,
                                      bool bUnalignedStats);

protected:
    NCBatchModel() = default;
};
