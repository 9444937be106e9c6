// NCO2PLSModel: the fitted model of every OPLS and O2PLS model of a project.
// X is split into predictive components (shared with Y), X-side orthogonal
// components and a residual; Y likewise into the predictive part, Y-side
// orthogonal components and a residual. An OPLS model is the same object
// without Y-side orthogonal components; no operation tests the model kind.
//
// 1. Counts: A predictive components (the projection base's count), Ao X-side
//    and Ayo Y-side orthogonal components. Of these the last
//    miNumXResidualPCAComponents (and miNumYResidualPCAComponents) rows were
//    found by PCA on the residuals after the O2PLS fit proper; they take part
//    in residuals, DModX and T2 but not in coefficients, W* or VIP.
// 2. Every model matrix holds one row per component; score rows have one
//    value per workset observation, weight and loading rows one per term.
// 3. A cross-validation set is an owned list of shared matrices, null when
//    the model was not cross-validated: per component (one matrix per
//    component, one row per round; round g leaves out group g - 1) or, for
//    the inner relations Bt and Bu, per round (one A x A matrix per round).
//    A stored model is checked on read: every set it holds has the shapes
//    the counts say, before any getter indexes it.
// 4. Sums of squares by component triple (predictive, X-orthogonal,
//    Y-orthogonal) are memoised in tables that are stored with the model; an
//    entry, once present, is never replaced (the fit pre-fills some that a
//    fresh computation would answer differently).
// 5. Const getters write those memos and the rotated cross-validation caches
//    without a lock: calls on one model are serialised by the caller (the
//    matrix caches of the bases guard themselves).
// 6. A fit stores the model in the project's model stream at once and tells
//    the project; a failed fit leaves a stored zero-component model and then
//    refits the former counts. Copies made for permutation validation
//    (GetModelCopy) are fitted in memory only and never stored.
//
// Stream "O2" version 1: the projection part, the predictive part, then a
// directory of the entries 1 to 44 (36 to 44 optional). A stored version 2 or
// higher reads as false, without an exception.
#pragma once

#include <map>
#include <memory>
#include <string>
#include <vector>

#include <boost/tuple/tuple.hpp>
#include <boost/tuple/tuple_comparison.hpp>

#include "nc/model/PredictiveModel.h"
#include "nc/model/ProjectionModel.h"
#include "nc/util/MissingValue.h"

class NCO2PLS;
class NCO2PLSYPred;
class O2PLSCVResults;

class NCO2PLSModel : public ProjectionModel, public PredictiveModel
{
    DV_USTREAMABLE_DECLARE(ProjectionModel, PredictiveModel)

public:
    using MatrixSet = PredictiveModel::MatrixVector;
    // (predictive, X-orthogonal, Y-orthogonal) component counts.
    using Triple = boost::tuples::tuple<int, int, int>;

    NCO2PLSModel(int iModelNumber, std::shared_ptr<ModelProject> pProject, const NCModelOptions* pOptions);
    ~NCO2PLSModel() override;

    // A new unfitted model owned by a shared pointer (the link through which
    // Predict and GetPredictiveModel hand out further references).
    static std::shared_ptr<NCO2PLSModel> Create(int iModelNumber, std::shared_ptr<ModelProject> pProject,
                                                const NCModelOptions* pOptions);
    // The model object the project makes for a stored model of the given
    // kind: the project's default options with the PCA on residuals switched
    // off for OPLS kinds and on for O2PLS kinds (a stored value replaces it).
    static std::shared_ptr<ModelBase> CreateForProject(int iModelNumber, const std::shared_ptr<ModelProject>& pProject,
                                                       bool bO2PLS);

    // ---- identity and state -------------------------------------------------------------------------
    int GetComponents() const override { return ProjectionModel::GetComponents(); }
    int SizeYTerms() const override { return PredictiveModel::SizeYTerms(); }
    const ColumnTerms* GetYTerms() const override { return PredictiveModel::GetYTerms(); }
    NCDataMatrix<float> GetYVariables(bool bUnscaled, bool bBackTransformed) const override
    {
        return PredictiveModel::GetYVariables(bUnscaled, bBackTransformed);
    }
    std::shared_ptr<PredictiveModel> GetPredictiveModel() override;
    std::shared_ptr<const PredictiveModel> GetPredictiveModel() const override;

    // Empties every own member except the copy flag, and both bases.
    void Clear() override;
    // Both caches: the projection side's and the Y side's, so that a result
    // of either is formed anew after a fit, a clear or new options.
    void ClearCache() const override;
    // Reloads the workset (zero components) and stores the model; notifies
    // the project when bNotify. The overload notifies unless this is a copy.
    void SetZeroComponentModel() override { SetZeroComponentModel(!mbIsModelCopy); }
    void SetZeroComponentModel(bool bNotify);
    void CalculatePCAOnResiduals(bool b) { mModelOptions.mbSecondStageOrthogonal = b; }
    bool GetCalculatePCAOnResiduals() const { return mModelOptions.mbSecondStageOrthogonal; }
    bool IsModelCopy() const { return mbIsModelCopy; }
    void SetOldMembersToDerivedClass(OldMembers& rOld) override;
    void LoadData(const PSData& rData) override;
    int GetSignificance() override;
    // The prediction object of the new rows; the model must be owned by a
    // shared pointer (std::bad_weak_ptr otherwise).
    std::shared_ptr<NCPredictions> Predict(PSData* pData, const char* szName) const override;

    int GetXSideOrthogonalComponents() const { return miXSideOrthogonalComponents; }
    int GetYSideOrthogonalComponents() const { return miYSideOrthogonalComponents; }
    int GetNumXResidualPCAComponents() const { return miNumXResidualPCAComponents; }
    int GetNumYResidualPCAComponents() const { return miNumYResidualPCAComponents; }

    // ---- hierarchical base model ------------------------------------------------------------------------
    // One column this model adds to the dataset of a hierarchical base model
    // beyond those every projection model exports: the short name (before
    // the model's prefix), one value per workset observation, the variable
    // type and the context (-1 for residuals, the component for scores).
    struct HierarchicalColumn
    {
        std::string mstrShortName;
        NCDataVector<float> mValues;
        int miVariableType = 0;
        int miContext = -1;
    };
    // The columns of type bit 4 (X less its predictive part, needs A > 0),
    // bit 8 (X less its X-orthogonal part) and bit 16 (X-orthogonal scores),
    // in that order, each only when the model has X-orthogonal components.
    // Residuals are in the model's scaled space. NCError for a type outside
    // 0..63.
    std::vector<HierarchicalColumn> GetHierarchicalColumns(int iParts) const;

    // ---- degrees of freedom ----------------------------------------------------------------------------
    int GetDFDueToComp(int a) const override { return a == 0 ? 0 : a + miXSideOrthogonalComponents; }
    int GetDFDueToPredictions(int a) const override
    {
        return a == 0 ? 0 : a + miXSideOrthogonalComponents - miNumXResidualPCAComponents;
    }
    int GetDModYDFDueToComp(int a) const override
    {
        return a + miXSideOrthogonalComponents - miNumXResidualPCAComponents;
    }

    // ---- fitting ------------------------------------------------------------------------------------------
    // Counts A (predictive), Ax and Ay (orthogonal of the O2PLS fit), Px and
    // Py (PCA components on the residuals); -1 chooses a count by
    // cross-validation. NCError for counts the workset cannot hold; any
    // failure of the fit leaves a stored zero-component model, refits the
    // former counts and is passed on.
    void Fit(NCProgress* pProgress, int A, int Ax, int Ay, int Px, int Py);
    void AutoFit(NCProgress* pProgress) override { Fit(pProgress, -1, -1, -1, -1, -1); }
    // Fit; false when it threw an NCError.
    bool TryFit(NCProgress* pProgress, int A, int Ax, int Ay, int Px, int Py);

    // ---- X side -----------------------------------------------------------------------------------------
    NCDataMatrix<float> GetRawXResiduals(int a, int ao, int ayo) const;
    NCDataMatrix<float> GetRawXResiduals(int a) const override;
    NCDataMatrix<float> GetXResiduals(int a, int ao, int ayo, bool bUnscaled, bool bBackTransformed,
                                      TriState::State eStandardise, TriState::State eReconstruct) const;
    using ProjectionModel::GetXResiduals;
    float GetSSX(int a, int ao, int ayo) const;
    NCDataVector<float> GetSSXPredictiveOnly() const;
    NCDataVector<float> GetSSXXSideOrthogonalOnly() const;
    float GetR2X(int a) const override;
    float GetR2XAdj(int a) const override;
    float GetR2VX(int a, int k) const override;
    // GetR2VX (1, k) of every X term k from one residual after the
    // X-orthogonal components.
    NCDataVector<float> GetR2VXOfFirstComponent() const;
    NCDataVector<float> GetR2VXAdj(int a) const override;
    float CalculateEigenValue(int a) override;
    NCDataVector<float> GetYPredEigenValues() const;
    NCDataVector<float> GetSSYPredModel() const;
    void GetToVarianceAndMean(NCDataVector<float>& rVariances, NCDataVector<float>& rMeans) const;
    void GetToVariance(NCDataVector<float>& rVariances, NCDataVector<float>* pDF, NCDataVector<float>* pMeans) const;
    NCDataVector<float> GetToMean() const;
    NCDataVector<float> GetT2(int a) const override;
    // Centres and sums of squares about them of the score rows T2 measures
    // against: the predictive rows (as posted), then the X-orthogonal rows.
    void GetT2Reference(NCDataVector<float>& rCentres, NCDataVector<float>& rSS) const;
    NCDataMatrix<float> GetWWoStar() const;
    NCDataMatrix<float> GetWStar(TriState::State eReconstruct) const override;
    NCDataMatrix<float> GetWoStar(TriState::State eReconstruct) const;
    NCDataMatrix<float> GetSCorr() const;
    NCDataMatrix<float> GetPoCorr() const;
    NCDataMatrix<float> GetToTCorr(const std::list<int>* pComps, const std::vector<bool>* pPredictive) const;
    NCDataMatrix<float> GetToCorr(const std::list<int>* pComps, const std::vector<bool>* pPredictive) const;
    NCDataMatrix<float> GetTCorr(const std::list<int>* pComps, const std::vector<bool>* pPredictive) const override;
    NCDataMatrix<float> GetRawCoefficients(int a) const override;
    NCDataMatrix<float> ShuffleY(const int* pOrder) override;

    // ---- results of the model object --------------------------------------------------------------------
    NCDataVector<float> GetDModX(int a, TriState::State eWeighted, TriState::State eNormalised) const override;
    NCDataVector<float> GetPModX(int a) const override;
    NCDataMatrix<float> GetXPred(TriState::State eUnscaled, TriState::State eBackTransformed,
                                 TriState::State eReconstruct) const;
    NCDataMatrix<float> GetXPred(int a, TriState::State eUnscaled, TriState::State eBackTransformed,
                                 TriState::State eReconstruct) const override;
    NCDataMatrix<float> GetYPred(TriState::State eUnscale, TriState::State eBackTransform) const;
    NCDataMatrix<float> GetYPred(int a, TriState::State eUnscale, TriState::State eBackTransform) const override;
    NCDataMatrix<float> GetPo(TriState::State eReconstruct) const;
    NCDataMatrix<float> GetWo(TriState::State eReconstruct) const;
    const NCDataMatrix<float>& GetTo() const { return mTo; }
    const NCDataMatrix<float>& GetUo() const { return mUo; }
    const NCDataMatrix<float>& GetQ() const { return mQ; }
    const NCDataMatrix<float>& GetS() const { return mS; }
    const NCDataMatrix<float>& GetR() const { return mR; }
    const NCDataMatrix<float>& GetCo() const { return mCo; }
    const NCDataMatrix<float>& GetQo() const { return mQo; }
    const NCDataMatrix<float>& GetBt() const { return mBt; }
    const NCDataMatrix<float>& GetBu() const { return mBu; }
    const NCDataMatrix<float>& GetXData() const { return mXData; }
    const NCDataMatrix<float>& GetYData() const { return mYData; }
    const NCDataMatrix<float>& GetDModXTable() const { return mDModX; }
    const NCIntegralVector<int, NCMissing::kMisInt>& GetPredictiveSignificance() const
    {
        return mPredictiveSignificance;
    }
    const NCIntegralVector<int, NCMissing::kMisInt>& GetXOrthogonalSignificance() const
    {
        return mXOrthogonalSignificance;
    }
    const NCIntegralVector<int, NCMissing::kMisInt>& GetYOrthogonalSignificance() const
    {
        return mYOrthogonalSignificance;
    }
    const NCDataVector<float>& GetXOrthogonalEigenValues() const { return mXOrthogonalEigenValues; }
    const NCDataVector<float>& GetYOrthogonalEigenValues() const { return mYOrthogonalEigenValues; }

    std::shared_ptr<const NCDataMatrix<float>> GetToCVSet(int c) const;
    std::shared_ptr<const NCDataMatrix<float>> GetUoCVSet(int c) const;
    std::shared_ptr<const NCDataMatrix<float>> GetCoCVSet(int c) const;
    std::shared_ptr<const NCDataMatrix<float>> GetQoCVSet(int c) const;
    std::shared_ptr<const NCDataMatrix<float>> GetUCVSet(int c) const;
    NCDataMatrix<float> GetPoCVSet(int c, TriState::State eReconstruct) const;
    NCDataMatrix<float> GetWoCVSet(int c, TriState::State eReconstruct) const;
    NCDataVector<float> GetToCVStdDev(int c) const;
    NCDataVector<float> GetPoCVStdDev(int c, TriState::State eReconstruct) const;
    NCDataVector<float> GetWoCVStdDev(int c, TriState::State eReconstruct) const;
    NCDataVector<float> GetCoCVStdDev(int c) const;
    NCDataVector<float> GetQoCVStdDev(int c) const;

    NCDataVector<float> GetQ2CumProgression() const;
    NCDataVector<float> GetR2CumProgression() const;
    NCDataMatrix<float> GetRMSEcvProgression() const;

    // The number of cross-validation rounds whose models are stored.
    int GetStoredCVRounds() const { return mpBtCVSet ? static_cast<int>(mpBtCVSet->size()) : 0; }
    // The Y prediction of preprocessed rows x by the model of round g (1-based).
    std::unique_ptr<NCO2PLSYPred> GetRawCVPredictionsObject(int g, const NCDataMatrix<float>& x) const;
    NCDataMatrix<float> GetRawCVCoefficients(int g, int a) const override;

    // ---- cross-validation results and VIP ------------------------------------------------------------
    NCDataMatrix<float> GetTocvExcluded() const;
    NCDataMatrix<float> GetUocvExcluded() const;
    NCDataMatrix<float> GetUcvExcluded() const;
    NCDataMatrix<float> GetRawCVPredictionErrorsOrPredictions(int a, bool bPredictions) const;
    NCDataMatrix<float> GetRawCVPredictions(int a) const override
    {
        return GetRawCVPredictionErrorsOrPredictions(a, true);
    }
    NCDataMatrix<float> GetRawCVPredictionErrors(int a) const override
    {
        return GetRawCVPredictionErrorsOrPredictions(a, false);
    }
    NCDataMatrix<float> GetCVPredictionErrorStdDev() const;
    NCDataMatrix<float> CalculateRMSEcvProgression(const std::vector<NCDataMatrix<float>>& rPredictions) const;
    NCDataMatrix<float> GetWStarCVSet(int a, TriState::State eReconstruct) const override;
    NCDataVector<float> GetVIPPred(TriState::State eReconstruct) const;
    NCDataVector<float> GetVIPOrth(TriState::State eReconstruct) const;
    NCDataVector<float> GetVIPTot(TriState::State eReconstruct) const;
    NCDataVector<float> GetVIP(int a, TriState::State eReconstruct) const;
    NCDataMatrix<float> GetVIPTotCVSet(TriState::State eReconstruct) const;
    NCDataMatrix<float> GetVIPCVSet(int a, TriState::State eReconstruct) const;

    // ---- Y side -----------------------------------------------------------------------------------------
    NCDataMatrix<float> GetRawYResiduals(int a, int ao, int ayo) const;
    NCDataMatrix<float> GetRawYResiduals(int a) const override;
    NCDataMatrix<float> GetYResiduals(int a, int ao, int ayo, bool bUnscaled, bool bBackTransformed,
                                      TriState::State eStandardise) const;
    NCDataMatrix<float> GetYResiduals(int a, bool bUnscaled, bool bBackTransformed,
                                      TriState::State eStandardise) const override;
    float GetSSY(int a, int ao, int ayo) const;
    float GetSSY(int a) const override;
    NCDataVector<float> GetSSYPredictiveOnly() const;
    NCDataVector<float> GetSSYXSideOrthogonalOnly() const;
    NCDataVector<float> GetSSYYSideOrthogonalOnly() const;
    float GetR2Y(int a) const override;
    NCDataVector<float> GetSSVarY(int a, int ao, int ayo) const;
    NCDataVector<float> GetSSVarY(int a) const override;
    float GetR2VYCum(int a, int m) const override;
    float GetR2VY(int a, int m) const override;
    NCDataMatrix<float> GetCRotated() const;
    NCDataMatrix<float> GetQRotated() const;
    static NCDataMatrix<float> CalculateQRotated(const NCDataMatrix<float>& Q, const NCDataMatrix<float>& R);
    NCDataMatrix<float> GetURotated() const;
    std::shared_ptr<const NCDataMatrix<float>> GetCRotatedCVSet(int a) const;
    std::shared_ptr<const NCDataMatrix<float>> GetQRotatedCVSet(int a) const;
    NCDataVector<float> GetCRotatedCVStdDev(int a) const;
    NCDataVector<float> GetQRotatedCVStdDev(int a) const;
    NCDataMatrix<float> GetUcvRotatedExcluded() const;
    NCDataMatrix<float> GetYRelatedProfiles() const;

    // ---- hierarchical base model ----------------------------------------------------------------------
    DatasetComponents* SetHierarchicalBaseModel(std::shared_ptr<CompoundDataset> pSource, int iParts) override;

    // ---- permutation validation -----------------------------------------------------------------------
    std::shared_ptr<PredictiveModel> GetModelCopy() const override;
    void FitModelCopy(PredictiveModel& rCopy, NCProgress& rProgress) const override;

    // A new owned list of shared copies of the matrices (never null).
    static std::unique_ptr<MatrixSet> ConvertToMatrixVector(const std::vector<NCDataMatrix<float>>& rMatrices);

private:
    struct FitCounts;

    void ClearOwnMembers();
    // Checks the stored counts and set shapes against each other; NCError.
    void CheckStoredShapes() const;
    bool ReadDirectory(std::istream& is);

    void DoFit(NCProgress& rProgress, int A, int Ax, int Ay, int Px, int Py);
    void FitCore(NCProgress& rProgress, NCO2PLS& rCore, int& A, int& Ax, int& Ay, bool bQuiet);
    int CheckR2Y(const NCO2PLS& rCore, O2PLSCVResults& rCV) const;
    void AllignModels(bool bCrossValidated, int A, int Ax, int Ay, NCO2PLS& rCore, O2PLSCVResults* pCV) const;
    bool OrthogonalConsistency(const NCO2PLS& rCore, const O2PLSCVResults& rCV, int& Ax, int& Ay) const;
    void TakeCrossValidation(const O2PLSCVResults& rCV);
    void TakeCore(const NCO2PLS& rCore, const NCDataMatrix<float>& Xc, const NCDataMatrix<float>& Yc, int A, int Ax,
                  int Ay, const O2PLSCVResults* pCV);
    void CalculatePCAOnResiduals(int Px, int Py, NCProgress& rProgress);
    void R2CumProgression(const NCDataMatrix<float>& Xc, const NCDataMatrix<float>& Yc, int Ax);
    void SaveSSXandSSY();

    // Û: the predictive Y scores predicted from T through Bt (A x N).
    NCDataMatrix<float> PredictedUScores() const;
    // The per-component sets of round g as k-row matrices.
    NCDataMatrix<float> RoundMatrix(int g, int k, const MatrixSet* pSet) const;
    NCIntegralVector<int, NCMissing::kMisInt> GroupsFor(int G) const;
    NCDataMatrix<float> ExcludedScores(const MatrixSet* pSet, int iCount, const char* szUnavailable) const;
    // Raised where a model asked for its left-out u scores holds no u set.
    static constexpr const char* kUcvNotStored =
        "Ucv is not available for OPLS models created with KALTRA 12 or earlier.\nRefit the model to plot or list ucv.";

    NCDataMatrix<float> mXData;
    NCDataMatrix<float> mYData;
    NCDataMatrix<float> mQ;
    NCDataMatrix<float> mTo;
    NCDataMatrix<float> mUo;
    NCDataMatrix<float> mR;
    NCDataMatrix<float> mS;
    NCDataMatrix<float> mPo;
    NCDataMatrix<float> mWo;
    NCDataMatrix<float> mCo;
    NCDataMatrix<float> mQo;
    NCDataMatrix<float> mBt;
    NCDataMatrix<float> mBu;
    NCDataMatrix<float> mDModX;
    int miXSideOrthogonalComponents = 0;
    int miYSideOrthogonalComponents = 0;
    mutable std::map<Triple, float> mSSYTable;
    mutable std::map<Triple, float> mSSXTable;
    mutable std::map<Triple, NCDataVector<float>> mSSVarYTable;
    NCDataVector<float> mXOrthogonalEigenValues;
    NCDataVector<float> mYOrthogonalEigenValues;
    NCIntegralVector<int, NCMissing::kMisInt> mPredictiveSignificance;
    NCIntegralVector<int, NCMissing::kMisInt> mXOrthogonalSignificance;
    NCIntegralVector<int, NCMissing::kMisInt> mYOrthogonalSignificance;
    std::unique_ptr<MatrixSet> mpToCVSet, mpWoCVSet, mpPoCVSet, mpSCVSet, mpUoCVSet, mpCoCVSet, mpQoCVSet, mpRCVSet,
        mpBtCVSet, mpBuCVSet, mpQCVSet, mpUCVSet;
    int miNumXResidualPCAComponents = 0;
    int miNumYResidualPCAComponents = 0;
    NCDataVector<float> mQ2CumProgression;
    NCDataVector<float> mR2CumProgression;
    NCDataMatrix<float> mRMSEcvProgression;
    std::vector<NCDataVector<float>> mCVSSYProgression;
    std::vector<NCDataVector<float>> mCVSSXProgression;
    mutable std::unique_ptr<MatrixSet> mpQRotatedCVSet, mpCRotatedCVSet;
    bool mbIsModelCopy = false;
};
