// PredictiveModel: the Y side of a fitted model with responses, a mix-in
// beside its ProjectionModel part (the owner, the same object). It keeps the
// X weights W, the Y weights C, the Y scores U, the Y terms, their
// cross-validation sets and per-Y cross-validation results, the permutation
// test results and the caches of the coefficients; it asks the owner for
// everything of the projection side.
//
// 1. W, C and U may hold more rows than the owner's component count A;
//    readers take the first A rows.
// 2. The concrete model implements the pure operations (its residual sums of
//    squares of Y, raw Y residuals, raw coefficients, refits ...).
// 3. No locks of its own: one thread changes a model at a time; the matrix
//    cache guards itself.
//
// Stream "PMo" version 1.
#pragma once

#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <vector>

#include "dvstream/UStream.h"
#include "nc/model/MatrixCache.h"
#include "nc/model/TriState.h"
#include "nc/util/MissingValue.h"

class ColumnTerm;
class ColumnTerms;
class DatasetComponents;
class NCVariables;
class ModelProject;
class NCProgress;
class ProjectionModel;
class PSData;
class PSPipe;

class PredictiveModel : public virtual UStreamBase
{
    DV_USTREAMABLE_DECLARE(UStreamBase)

public:
    using MatrixVector = std::vector<std::shared_ptr<NCDataMatrix<float>>>;

    enum CoefficientType
    {
        CoeffUnscaled = 0,
        CoeffCenterd = 1,
        CoeffCS = 2,
        CoeffMLR = 3
    };

    PredictiveModel(std::shared_ptr<ModelProject> pProject, ProjectionModel& rOwner);
    PredictiveModel(const PredictiveModel&) = delete;
    PredictiveModel& operator=(const PredictiveModel&) = delete;
    ~PredictiveModel() override;

    virtual void Clear();
    virtual int GetDFDueToPredictions(int a) const { return a; }
    virtual float GetR2VY(int a, int y) const = 0;
    virtual float GetR2VYCum(int a, int y) const = 0;
    virtual NCDataVector<float> GetR2VYAdj(int a) const;
    virtual float GetR2Y(int a) const;
    virtual float GetR2YAdj(int a) const;
    // Residual sum of squares of the scaled Y after a components (0: total).
    virtual float GetSSY(int a) const = 0;
    virtual NCDataVector<float> GetSSVarY(int a) const = 0;
    virtual NCDataMatrix<float> GetWStar(TriState::State eReconstruct) const;
    virtual NCDataMatrix<float> GetWStarCVSet(int a, TriState::State eReconstruct) const;
    // The observed Y of the workset observations. Unscaled and
    // back-transformed, it is read from the model's data (GetDSVariables)
    // when the descriptor allows it (CanWeOptimizeYVariables); otherwise the
    // preprocessed Y goes back through the pipe.
    virtual NCDataMatrix<float> GetYVariables(bool bUnscaled, bool bBackTransformed) const;
    virtual NCDataMatrix<float> GetYResiduals(int a, bool bUnscaled, bool bBackTransformed,
                                              TriState::State eNormalise) const = 0;
    // Hands f(a, GetYResiduals(a, true, true, TriState::No)) for a = aFirst
    // to aLast in turn; a model whose residuals are the Y data less the
    // predictions reads the Y data once for all of them.
    virtual void ForEachUnscaledYResiduals(int aFirst, int aLast,
                                           const std::function<void(int, const NCDataMatrix<float>&)>& f) const;
    virtual NCDataMatrix<float> GetYPred(int a, TriState::State eUnscale, TriState::State eBackTransform) const = 0;
    virtual int GetDModYDFDueToComp(int a) const = 0;
    // Scaled Y residuals after a components (a = 0: the preprocessed Y).
    virtual NCDataMatrix<float> GetRawYResiduals(int a) const = 0;
    // Coefficients of the preprocessed space, X terms by Y terms.
    virtual NCDataMatrix<float> GetRawCoefficients(int a) const = 0;
    virtual NCDataMatrix<float> GetRawCVCoefficients(int g, int a) const = 0;
    // Scaled cross-validated prediction errors (observed - predicted) and predictions.
    virtual NCDataMatrix<float> GetRawCVPredictionErrors(int a) const = 0;
    virtual NCDataMatrix<float> GetRawCVPredictions(int a) const = 0;

    int GetComponents() const;
    void LoadData(const PSData& rData);
    // X and Y become copies of the blocks of the model's preprocessed data;
    // NCError "Could not load the workset." when the project has none.
    static void GetWSData(NCDataMatrix<float>& X, NCDataMatrix<float>& Y, const ModelProject& rProject, int iModel);
    // The same, false (X and Y untouched) when the project has none.
    static bool TryGetWSData(NCDataMatrix<float>& X, NCDataMatrix<float>& Y, const ModelProject& rProject, int iModel);
    // The Y values of the workset observations straight from the model's
    // full data container, observations by Y terms. Throws NCError "Primary
    // dataset could not be loaded." when the container is missing, and
    // NCError when a Y term is not one plain variable of the container or a
    // workset observation is not in it.
    NCDataMatrix<float> GetDSVariables() const;
    NCDataMatrix<float> GetW(TriState::State eReconstruct) const;
    NCDataMatrix<float> GetC() const;
    NCDataMatrix<float> GetU() const;
    std::shared_ptr<const NCDataMatrix<float>> GetCCVSet(int a) const;
    NCDataMatrix<float> GetWCVSet(int a, TriState::State eReconstruct) const;
    NCDataVector<float> GetYScalingWeights() const;
    NCDataVector<float> GetYOffsets() const;
    const NCIntegralVector<int, NCMissing::kMisInt>& GetNonMissingInYCol() const;
    // True when every Y term is a single class variable of a discriminant
    // model (variable type 16), and for an empty Y block; a term of a
    // variable the project does not know is no class variable.
    bool IsPLSDA() const;
    const ColumnTerms* GetYTerms() const { return mpYTerms.get(); }
    int SizeYTerms() const;
    bool IsYCentered() const { return mbYCentered; }

    // ---- Y fit statistics -----------------------------------------------------------------------------
    float GetR2YCum(int a) const;
    float GetR2YAdjCum(int a) const;
    float GetYResidualVariance(int a, float* pDF = nullptr) const;
    NCDataVector<float> GetS2VarY(int a) const;
    NCDataVector<float> GetR2VYAdjCum(int a) const;
    // a = -1 means A. RMSEE divides by m - D - 1 (as MBEE does).
    NCDataVector<float> GetRMSEE(int a) const;
    NCDataVector<float> GetMBEE(int a) const;

    // ---- Y distances and leverages -----------------------------------------------------------------------
    NCDataVector<float> GetDModY(int a, TriState::State eNormalized) const;
    NCDataVector<float> GetPModY(int a) const;
    NCDataMatrix<float> GetOLevY() const;
    float GetUStandardDeviation(int a, float* pDF = nullptr) const;
    NCDataVector<float> GetSerrL(int a, int y, TriState::State eUnscale, TriState::State eBackTransform) const;
    NCDataVector<float> GetSerrU(int a, int y, TriState::State eUnscale, TriState::State eBackTransform) const;
    NCDataVector<float> CalculateSerr(int a, int y, TriState::State eUnscale, TriState::State eBackTransform,
                                      bool bUpper) const;

    // ---- cross-validated Y ---------------------------------------------------------------------------------
    NCDataMatrix<float> GetCVPredictions(int a, TriState::State eUnscale, TriState::State eBackTransform) const;
    NCDataMatrix<float> GetCVPredictionErrors(int a, TriState::State eUnscale, TriState::State eBackTransform) const;
    NCDataVector<float> GetRMSEcv(int a) const;
    NCDataVector<float> GetMBEcv(int a) const;
    NCDataVector<float> GetORisk(int a) const;
    NCDataVector<float> GetORisk(int a, int y) const;
    NCDataMatrix<float> GetTcvExcluded() const;

    // ---- weights and VIP --------------------------------------------------------------------------------------
    NCDataMatrix<float> GetWCorr() const;
    NCDataMatrix<float> GetWStarCorr() const;
    NCDataMatrix<float> GetCCorr() const;
    static NCDataVector<float> CalculateVIPSums(const NCDataMatrix<float>& W, const NCDataVector<float>& SS, int a,
                                                float total);
    void WaveletReconstructVIP(NCDataVector<float>& vip, TriState::State eReconstruct) const;
    NCDataVector<float> GetWCVStdDev(int a, TriState::State eReconstruct) const;
    NCDataVector<float> GetWStarCVStdDev(int a, TriState::State eReconstruct) const;
    NCDataVector<float> GetCCVStdDev(int a) const;

    // ---- regression coefficients ---------------------------------------------------------------------------
    NCDataMatrix<float> GetRegressionCoefficients(int a, CoefficientType eType, TriState::State eReconstruct,
                                                  TriState::State eResolve) const;
    void UnscaleETC_COefficients(NCDataMatrix<float>& B, CoefficientType eType, TriState::State eReconstruct) const;
    // The three conversions of a raw (or resolved) matrix B, with the pipe's
    // X scaling, the Y offsets o and the Y weights v: uncentred X and Y in
    // the units of the data (constant row in front); centred X (the offsets
    // in front); the single-term-scaled X of a multiple linear regression
    // (o becomes the constant row).
    void CalcCoeffXUnscaledUncenterdYUnscaledUncenterd(std::shared_ptr<const PSPipe> pPipe, NCDataVector<float>& o,
                                                       NCDataVector<float>& v, NCDataMatrix<float>& B) const;
    void CalcCoeffXUnscaledCenterdYUnscaledUncenterd(std::shared_ptr<const PSPipe> pPipe, NCDataVector<float>& o,
                                                     NCDataVector<float>& v, NCDataMatrix<float>& B) const;
    void CalcCoeffMLR(std::shared_ptr<const PSPipe> pPipe, NCDataVector<float>& o, NCDataVector<float>& v,
                      NCDataMatrix<float>& B) const;
    NCDataMatrix<float> GetRegressionCoefficientsRotated(int a, CoefficientType eType,
                                                         TriState::State eReconstruct) const;
    static void RotateCoefficients(NCDataMatrix<float>& B);
    NCDataMatrix<float> GetRegressionCoefficientCVSet(int a, int y, TriState::State eReconstruct) const;
    NCDataVector<float> GetRegressionCoefficientCVStdDev(int a, int y, TriState::State eReconstruct) const;
    static NCDataMatrix<float> GetCVMatrixPerCVGroup(int g, int a, const MatrixVector* pSets);
    NCDataVector<float> GetImpulseResponse(int a, const ColumnTerm& rXTerm, int y, double dLagFrom,
                                           double dLagTo) const;

    const NCDataMatrix<float>* GetQ2VYCum() const { return mpQ2VYCum.get(); }
    // Per-component Q2 of each Y variable, one row per cross-validated
    // component; null when the model was never cross-validated.
    const NCDataMatrix<float>* GetQ2VY() const { return mpQ2VY.get(); }

    // ---- hierarchical coefficients -----------------------------------------------------------------------
    // Whether resolution applies: asked (or the options' default) and an X
    // term is a score of a base model.
    bool ResolveHierarchicalCoefficients(TriState::State eResolve) const;
    // Rewrites B (rows = terms) so that every score of a base model is
    // replaced by the base model's X terms weighted by its W* (or P), level
    // by level. NCInternalError for a score whose model is missing or not a
    // projection model, NCError when base models refer to each other in a cycle.
    static void ResolveHierarchicalCoefficients(NCDataMatrix<float>& B, ColumnTerms& terms,
                                                const std::shared_ptr<ModelProject>& pProject);
    NCDataMatrix<float> GetResolvedHierarchicalCoeff(int a) const;
    const ColumnTerms* GetResolvedHierarchicalCoeffColumnTerms() const;
    // With the part 0x20 and at least one component: appends the fitted Y of
    // every Y term, in data units, as columns "YPred(<term>)" (type 20) to
    // the dataset of a hierarchical base model.
    void SetHierarchicalBaseModel(DatasetComponents& rComponents, int iParts) const;

    // ---- permutation validation ---------------------------------------------------------------------------
    // A new unfitted model of the same kind, workset and options.
    virtual std::shared_ptr<PredictiveModel> GetModelCopy() const = 0;
    // Before any component: row i of Y takes row pOrder[i] (1-based); returns
    // the permuted Y block.
    virtual NCDataMatrix<float> ShuffleY(const int* pOrder) = 0;
    // Fits the copy up to this model's component count (CancelException on a break).
    virtual void FitModelCopy(PredictiveModel& rCopy, NCProgress& rProgress) const = 0;
    // Refits copies on P permutations of Y; the results stay in the model.
    // False when a refit failed (the stored results are dropped).
    virtual bool ValidateModel(NCDataMatrix<float>& rCorr, NCDataMatrix<float>& rR2, NCDataMatrix<float>& rQ2,
                               NCDataVector<float>& rR2Intercepts, NCDataVector<float>& rQ2Intercepts, int P,
                               const NCIntegralVector<unsigned int, 0u>* pYVarIDs, bool bReset) const;
    void ResetValidateModelData() const;
    static void SetLockValidateModelRandomGenerator(bool b) { sbLockValidateModelRandomGenerator = b; }
    static void SetListValidateModelPermutations(bool b) { sbListValidateModelPermutations = b; }
    ProjectionModel& GetProjectionPart() const { return mrProjectionModel; }

protected:
    // Drops every result the Y side keeps in its cache; the owner's
    // ClearCache calls it beside its own.
    void ClearYSideCache() const { mMatrixCache.ClearCache(); }

    NCDataMatrix<float> mW, mC, mU;
    std::unique_ptr<ColumnTerms> mpYTerms;
    ProjectionModel& mrProjectionModel;
    mutable MatrixCache mMatrixCache;
    std::unique_ptr<MatrixVector> mpCCVSets;
    std::unique_ptr<NCDataMatrix<float>> mpCVSSY;
    std::unique_ptr<MatrixVector> mpWCVSets;
    bool mbYCentered = false;
    std::unique_ptr<NCDataMatrix<float>> mpQ2VY, mpQ2VYCum;
    int miNumPresentYValues = 0;
    NCDataMatrix<float> mTwoColumnY;
    mutable std::unique_ptr<NCDataMatrix<float>> mpPermCorrelations, mpPermR2, mpPermQ2;
    static inline bool sbLockValidateModelRandomGenerator = false;
    static inline bool sbListValidateModelPermutations = false;
    mutable NCIntegralVector<int, NCMissing::kMisInt> mNonMissingInYCol;
    mutable std::unique_ptr<ColumnTerms> mpResolvedCoeffTerms;
    mutable std::map<int, NCDataMatrix<float>> mResolvedCoeff;

private:
    std::shared_ptr<const PSPipe> Pipe() const;
    // GetDSVariables; none when a Y term or a workset observation cannot be
    // matched in the container.
    std::optional<NCDataMatrix<float>> DSVariables() const;
    // Resolves the (unscale, back-transform) pair of a getter with the
    // model options' defaults; back-transformation implies unscaling.
    void ResolveUnits(TriState::State eUnscale, TriState::State eBackTransform, bool& rUnscale, bool& rBack) const;
    NCDataVector<float> YOffsetsOfFirstScaler(const PSPipe& pipe) const;
    NCDataVector<float> YScalingVector(int iKind, bool bOffsets) const;
    NCDataVector<float> CachedSerr(int iKind, int a, int y, TriState::State eUnscale, TriState::State eBackTransform,
                                   bool bUpper) const;
    NCDataMatrix<float> CorrelationsWith(int iKind, bool bXSide, bool bDeflated) const;
};
