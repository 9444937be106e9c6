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
#include <string>

#include "nc/model/ModelBase.h"
#include "nc/util/MissingValue.h"

class BatchInfoVector;
class BatchYVarTreatment;
class ModelProject;
class NCObservations;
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
    // The same with the runs' and the batches' beginnings among the
    // observations already found (BatchUtilities::GetPhaseBeginnings and
    // GetBatchBeginnings).
    static NCDataMatrix<float>
    RearrangeAlignedToPhaseIterations(const NCDataMatrix<float>& oBatchVectors, const std::list<int>* pBatches,
                                      const std::list<int>* pRows,
                                      const NCIntegralVector<int, NCMissing::kMisInt>& phaseBegs,
                                      const NCIntegralVector<int, NCMissing::kMisInt>& batchBegs,
                                      const NCDataVector<float>& rValues, bool bUnalignedStats);

    // The batches' beginnings among the observations (BatchUtilities::
    // GetBatchBeginnings; null without a batch series), taken from their
    // runs' beginnings (GetPhaseBeginnings, may be null) when there is no
    // phase series, where the two are the same.
    static std::unique_ptr<NCIntegralVector<int, NCMissing::kMisInt>>
    BatchBeginnings(const NCObservations& rObservations, const ObservationInfoVector& rObsInfo,
                    const NCIntegralVector<int, NCMissing::kMisInt>* pPhaseBegs);

    // The batch evolution model of the given number over the model kind in
    // the low byte of the combined type (OPLS/O2PLS bits 8 and 16, PLS 2 and
    // 4, PCA 1); empty, neither loaded nor fitted. Another kind is a
    // PreconditionViolation ("not implemented batch model type", source
    // nc/model/BatchModel). The pointer owns the whole object.
    static std::shared_ptr<ProjectionModel> Create(int iModelNumber, unsigned int uCombinedType,
                                                   std::shared_ptr<ModelProject> pProject,
                                                   const NCModelOptions* pOptions);

    // The verdict on the newest component A of a PLS batch evolution model,
    // judged by explained X (K X terms, N observations): r2x = R2X(A) alone,
    // r2xCum1 = R2Xcum(A - 1), r2xCum2 = R2Xcum(A - 2) (0 below component 1).
    // Verdict codes: 3 NS, 4 N3, 8 RB1, 9 RB2, 10 NB1.
    static int PLSSignificance(int A, int K, int N, float r2x, float r2xCum1, float r2xCum2);

    // The beginnings (1-based) of the runs (BatchUtilities::
    // GetPhaseBeginnings) and of the batches (GetBatchBeginnings) among the
    // model's observations, for the batch, phase and phase-iteration series
    // they were found with; kept with the aligned results and found again
    // after the caches are emptied or when the project's series change.
    struct RunBeginnings
    {
        NCIntegralVector<int, NCMissing::kMisInt> runs;
        NCIntegralVector<int, NCMissing::kMisInt> batches;
        int iBatchSeries = 0, iPhaseSeries = 0, iIterationSeries = 0;
    };
    virtual std::shared_ptr<const RunBeginnings> GetRunBeginnings() const = 0;

    // The batch information of the model's data (kept for the model's life).
    virtual const BatchInfoVector* GetBatchInfoVector() const = 0;
    // For each batch of the model's observations, in observation order, its
    // 1-based position among the batches in use of GetBatchInfoVector.
    virtual NCIntegralVector<int, NCMissing::kMisInt> GetBatchIndexes() const = 0;
    // The name of the ix-th model batch (1-based, in the numbering of
    // GetBatchIndexes); NCError outside 1..model batches.
    virtual std::string GetBatchName(int ix) const = 0;
    // The model position of the batch of that name (case ignored), -1 when
    // no model batch bears it.
    virtual int GetBatchIndex(const char* szName) const = 0;
    // The treatment of the maturity: that of the Y block's batch
    // preprocessing, else a treatment without steps completed from the raw
    // maturity (kept for the model's life).
    virtual const BatchYVarTreatment& GetYVarTreatment() const = 0;
    // The master maturity grid of the Y block's batch preprocessing (a new
    // copy), or null.
    virtual std::unique_ptr<NCDataVector<float>> GetMasterMaturity() const = 0;
    // The raw maturity of each model observation, read from the model's data.
    virtual NCDataVector<float> GetBatchYVarDS() const = 0;
    // One result value per model observation aligned to the maturity grid,
    // one row per model batch (runs side by side), with the average and
    // standard-deviation trajectories.
    virtual NCDataMatrix<float> Align(const NCDataVector<float>& values, NCDataVector<float>& rAverage,
                                      NCDataVector<float>& rStdDev) const = 0;

    // The X variables of the model's observations (ProjectionModel::
    // GetXVariables with no standardisation or reconstruction) one row per
    // X term, so that a term's values are read without walking the
    // observations; cached with the model's other matrices.
    virtual std::shared_ptr<const NCDataMatrix<float>> GetXVariablesByTerm(bool bUnscaled,
                                                                           bool bBackTransformed) const = 0;

    // ---- aligned results (pointers into the model's caches, valid until the
    // caches are emptied; the caller never frees them) ------------------------
    // Scores of component 1..A (OPLS: A+1..A+Ax are the orthogonal scores).
    virtual const NCDataMatrix<float>* GetAlignedT(int iComponent) const = 0;
    virtual const NCDataVector<float>* GetAlignedTAverage(int iComponent) const = 0;
    virtual const NCDataVector<float>* GetAlignedTStdDev(int iComponent) const = 0;
    // The same scores aligned run by run (one row per run of one batch, phase
    // and phase iteration, in observation order), before the layout by phase
    // iteration: what ModelUtilities::GetAlignMatrix gives without the
    // rearrangement, kept with the aligned scores.
    virtual const NCDataMatrix<float>* GetAlignedTRuns(int iComponent) const = 0;
    // Orthogonal scores 1..Ax of an OPLS-based model.
    virtual const NCDataMatrix<float>* GetAlignedTo(int iComponent) const = 0;
    virtual const NCDataVector<float>* GetAlignedToAverage(int iComponent) const = 0;
    virtual const NCDataVector<float>* GetAlignedToStdDev(int iComponent) const = 0;
    // DModX of component 0..A; one entry per component, recomputed in place
    // for other switches.
    virtual const NCDataMatrix<float>* GetAlignedDModX(int iComponent, TriState::State eNormalized,
                                                       TriState::State eWeighted) const = 0;
    virtual const NCDataVector<float>* GetAlignedDModXAverage(int iComponent, TriState::State eNormalized,
                                                              TriState::State eWeighted) const = 0;
    virtual const NCDataVector<float>* GetAlignedDModXStdDev(int iComponent, TriState::State eNormalized,
                                                             TriState::State eWeighted) const = 0;
    // The fitted maturity (first Y column) of component 0..A; null for a
    // PCA-based model, which predicts no Y.
    virtual const NCDataMatrix<float>* GetAlignedYPred(int iComponent, TriState::State eUnscaled,
                                                       TriState::State eBackTransformed) const = 0;
    virtual const NCDataVector<float>* GetAlignedYPredAverage(int iComponent, TriState::State eUnscaled,
                                                              TriState::State eBackTransformed) const = 0;
    virtual const NCDataVector<float>* GetAlignedYPredStdDev(int iComponent, TriState::State eUnscaled,
                                                             TriState::State eBackTransformed) const = 0;
    // Hotelling's T2 of every model observation for components 1..a.
    virtual NCDataVector<float> GetT2(int a) const = 0;
    // The critical T2 over the batch runs R (runs of one batch, phase and
    // phase iteration) at upper-tail probability p; -99 when a + 1 >= R.
    virtual float GetT2Crit(int a, float p) const = 0;

protected:
    NCBatchModel() = default;
};
