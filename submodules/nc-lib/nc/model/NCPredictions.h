// NCPredictions: a fitted projection model applied to one set of new,
// preprocessed observations. It keeps the scores of every predicted
// component with what the statistics need (observation infos, X terms, the
// model, the options, which rows were training rows, the missing-value
// counts) and computes DModX, PModX, T2, residuals and the X data on demand.
//
// 1. Only the model's Predict makes one, through the subclass's static
//    Create, and hands it out as a shared pointer; callers and the project's
//    cache share it read-only.
// 2. The subclass constructor computes the scores and residuals; afterwards
//    only Concat and RemoveObservations change the set of observations, and
//    both empty every cache.
// 3. Const getters fill the DModX caches and the cross-validated score sets:
//    one object must not be used by two threads at the same time (the matrix
//    cache guards itself).
// 4. Statistics that cannot be formed are -99; component numbers beyond
//    what the object holds are caller errors.
#pragma once

#include <map>
#include <memory>
#include <string>
#include <vector>

#include "nc/mat/BoolVector.h"
#include "nc/model/MatrixCache.h"
#include "nc/model/ModelBase.h"
#include "nc/model/ModelOptions.h"
#include "nc/model/PredictionModelCalculations.h"
#include "nc/util/MissingValue.h"

class ProjectionModel;
class PSData;

class NCPredictions : public PredictionModelCalculations,
                      public ModelPredictionBase,
                      public std::enable_shared_from_this<NCPredictions>
{
public:
    using MatrixVector = std::vector<std::shared_ptr<NCDataMatrix<float>>>;

    NCPredictions(const NCPredictions&) = delete;
    NCPredictions& operator=(const NCPredictions&) = delete;
    ~NCPredictions() override;

    // ---- ModelPredictionBase ---------------------------------------------------------------------
    const ObservationInfoVector& GetObservationInfoVector() const override { return mObservations; }
    // Empty once the project is gone.
    std::shared_ptr<ModelProject> GetProject() const override { return mpProject.lock(); }
    int SizeObservations() const override { return mObservations.Size(); }
    int GetComponents() const override { return miComponents; }
    int SizeXTerms() const override;
    const ColumnTerms* GetXTerms() const override { return mpXTerms.get(); }
    // The model's own number (asked of the model object).
    int GetModelNumber() const override;
    NCDataMatrix<float> GetT() const override { return mT; }
    int SizeYTerms() const override;
    const ColumnTerms* GetYTerms() const override { return mpYTerms.get(); }
    // Observed Y of a batch PCA prediction, through the model's Y pipe as
    // asked; NCInternalError for any other prediction.
    NCDataMatrix<float> GetYVariables(bool bUnscaled, bool bBackTransformed) const override;
    const BatchAligner* GetBatchAligner() const override;
    // The first column of the unscaled, back-transformed observed Y; empty
    // without observed Y.
    NCDataVector<float> GetBatchYVarTreated() const override;

    // ---- X-side statistics -------------------------------------------------------------------------
    // Hotelling's T2 of the first a components against the model's scores.
    virtual NCDataVector<float> GetT2(int a) const;
    // Sum over the first a components of the score-loading products, through
    // the pipe as asked (defaults from the prediction options).
    virtual NCDataMatrix<float> GetXPred(int a, TriState::State eUnscaled, TriState::State eBackTransformed) const;

    NCDataVector<float> GetDModX(int a, TriState::State eWeighted, TriState::State eNormalised) const;
    // DModX that also penalises scores beyond the model's score range
    // widened by half a score standard deviation.
    NCDataVector<float> GetDModXCombined(int a, TriState::State eWeighted, TriState::State eNormalised) const;
    NCDataVector<float> GetPModX(int a) const;
    NCDataVector<float> GetPModXCombined(int a) const;
    // Fills rResult (one element per observation) from absolute DModX
    // values; elements without a probability keep their value.
    void GetPModX(int a, const NCDataVector<float>& rDModX, NCDataVector<float>& rResult) const;
    // T2(a2) - T2(a1 - 1); T2(a2) when a1 <= 1.
    NCDataVector<float> GetT2Range(int a1, int a2) const;
    NCDataMatrix<float> GetXResiduals(int a, bool bUnscaled, bool bBackTransformed, TriState::State eStandardise) const;
    NCDataMatrix<float> GetXVariables(bool bUnscaled, bool bBackTransformed, TriState::State eStandardise) const;
    NCDataMatrix<float> GetCodedXMatrix() const;

    // ---- subclass operations ------------------------------------------------------------------------
    // Removes the listed observations (1-based, ascending).
    virtual void RemoveObservations(const NCIntegralVector<int, NCMissing::kMisInt>& rObs) = 0;
    // Computes every cross-validated score set.
    virtual void UpdateTCV() const = 0;
    virtual bool CanConcat(const NCPredictions& rOther) const = 0;
    virtual void DoConcat(const NCPredictions& rOther) = 0;
    // X residuals after a components in the preprocessed space (a = 0: X).
    virtual NCDataMatrix<float> GetRawXResiduals(int a) const = 0;

    // Appends the other object's observations; NCError "Cannot concatenate
    // different types of predictions." when CanConcat refuses.
    void Concat(const NCPredictions& rOther);

    // ---- accessors -------------------------------------------------------------------------------------
    // The stored title, or the translated "Untitled".
    std::string GetTitle() const;
    int SizeCVRounds() const { return miCVRounds; }
    int GetPhase() const { return miPhase; }
    void SetPhase(int iPhase) { miPhase = iPhase; }
    const NCPredictionOptions& GetPredictionOptions() const { return mOptions; }
    const BoolVector& GetInWorksetFlags() const { return mInWorkset; }
    // Observation index -> present X values, for rows with a missing value.
    const std::map<int, int>& GetMissingValueCounts() const { return mMissingCounts; }
    const ProjectionModel& GetModel() const { return *mpModel; }
    NCDataMatrix<float> GetP(TriState::State eReconstruct) const;
    float GetR2VXCum(int a, int k) const;
    NCDataVector<float> GetXVarAverage() const;
    float GetCVStdDevDF(int a) const;
    // The cross-validated score set of component a (rounds x observations),
    // computed on first need; null above the number of sets.
    std::shared_ptr<const NCDataMatrix<float>> GetTCVSet(int a) const;
    // Jack-knife deviation of each observation's cross-validated scores.
    NCDataVector<float> GetTCVStdDev(int a) const;

protected:
    // For the subclass constructors: the model, its number, the preprocessed
    // data, the project, the options (null: defaults) and the title (may be null).
    NCPredictions(std::shared_ptr<const ProjectionModel> pModel, int iModelNumber, const PSData* pData,
                  std::shared_ptr<ModelProject> pProject, const NCPredictionOptions* pOptions, const char* szTitle);

    // The parts of the operations every subclass runs first.
    bool CanConcatBase(const NCPredictions& rOther) const;
    void DoConcatBase(const NCPredictions& rOther);
    void RemoveObservationsBase(const NCIntegralVector<int, NCMissing::kMisInt>& rObs);

    std::shared_ptr<const ModelProject> ConstProject() const { return mpProject.lock(); }
    const MatrixCache& Cache() const { return mMatrixCache; }
    // The model's degrees of freedom used by a components.
    int DFDueToComp(int a) const;
    // Whether a tri-state switch of residuals means standardised.
    bool Standardise(TriState::State e) const;

    int miModelNumber = 0;
    int miPhase = 0;
    NCDataMatrix<float> mT;
    std::weak_ptr<ModelProject> mpProject;
    int miComponents = 0;
    ObservationInfoVector mObservations;
    std::unique_ptr<ColumnTerms> mpXTerms;
    NCPredictionOptions mOptions;
    mutable std::map<int, NCDataVector<float>> mDModXCache;
    mutable std::map<int, NCDataVector<float>> mDModXWeightedCache;
    mutable std::unique_ptr<MatrixVector> mpCrossValidationTCache;
    std::shared_ptr<const ProjectionModel> mpModel;
    BoolVector mInWorkset;
    std::map<int, int> mMissingCounts;
    std::unique_ptr<std::string> mpTitle;
    int miCVRounds = 0;
    std::unique_ptr<NCDataMatrix<float>> mpObservedY;
    std::unique_ptr<ColumnTerms> mpYTerms;
    mutable MatrixCache mMatrixCache;

private:
    // Absolute DModX of a components from the cache, computed when absent.
    const NCDataVector<float>& AbsoluteDModX(int a, bool bWeighted) const;
    // Divides d by the model's residual standard deviation (weighted or not).
    void NormaliseDModX(NCDataVector<float>& d, int a, bool bWeighted) const;
};
