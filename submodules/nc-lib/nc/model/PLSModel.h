// NCPLSModel: the PLS regression model of a project. It is fitted one
// component at a time by the PLS core on the preprocessed X and Y of its
// workset, cross-validated per component over groups of observations, keeps
// every computed component (lowering the count and re-admitting a component
// computes nothing), answers the Y-side results of its workset (predicted Y,
// coefficients, residuals, VIP, explained variation, cross-validated
// predictions) and predicts new observations through NCPLSPredictions.
//
// 1. Made only by Create, owned by a shared pointer (Predict and
//    GetPredictiveModel hand out shared references to itself).
// 2. The core is never stored: after a read it is rebuilt from the workset
//    deflated by the stored components when a further one is asked for.
// 3. NextComponent throws NCError only when the core cannot be rebuilt from
//    the workset (the model is then unchanged); a failed step after that
//    restores the model (reread from its stream, or cleared and reloaded),
//    reports to the calling thread's user-message sink and returns false.
// 4. One thread uses a model at a time.
//
// Stream "PLS" version 5 after the "OnMo" and "PMo" parts: directory
// entry 6 the Y sums of squares, 7 the Y sums of squares per Y term.
#pragma once

#include <cstdint>

#include <memory>
#include <vector>

#include "nc/model/OnionModel.h"
#include "nc/model/PredictiveModel.h"
#include "nc/util/MissingValue.h"

class NCPLS;

class NCPLSModel : public OnionModel, public PredictiveModel
{
    DV_USTREAMABLE_DECLARE(OnionModel, PredictiveModel)

public:
    static std::shared_ptr<NCPLSModel> Create(int iModelNumber, std::shared_ptr<ModelProject> pProject,
                                              const NCModelOptions* pOptions, bool bDeferSave);
    ~NCPLSModel() override;

    // ---- the model bases ------------------------------------------------------------------------------------
    int GetComponents() const override { return ProjectionModel::GetComponents(); }
    int SizeYTerms() const override { return PredictiveModel::SizeYTerms(); }
    const ColumnTerms* GetYTerms() const override { return PredictiveModel::GetYTerms(); }
    NCDataMatrix<float> GetYVariables(bool bUnscaled, bool bBackTransformed) const override
    {
        return PredictiveModel::GetYVariables(bUnscaled, bBackTransformed);
    }
    std::shared_ptr<PredictiveModel> GetPredictiveModel() override;
    std::shared_ptr<const PredictiveModel> GetPredictiveModel() const override;
    void Clear() override;
    // Both caches: the projection side's and the Y side's.
    void ClearCache() const override;
    std::shared_ptr<NCPredictions> Predict(PSData* pData, const char* szName) const override;
    void LoadData(const PSData& rData) override;
    NCDataMatrix<float> GetRawXResiduals(int a) const override;
    int GetSignificance() override;
    // bQuiet: no progress of the core and no components-changed notice;
    // bNoQuestion: do not ask about batch-level data made from the scores.
    bool NextComponent(NCProgress* pProgress, bool bQuiet, bool bNoQuestion) override;
    void SetNumberOfComponents(int n) override;
    void PrivateSetNumberOfComponents(int n, bool bNoSave) override;

    // ---- results of the workset ------------------------------------------------------------------------------
    NCDataMatrix<float> GetYResiduals(int a, bool bUnscaled, bool bBackTransformed,
                                      TriState::State eStandardise) const override;
    void ForEachUnscaledYResiduals(int aFirst, int aLast,
                                   const std::function<void(int, const NCDataMatrix<float>&)>& f) const override;
    float GetR2VYCum(int a, int k) const override;
    NCDataVector<float> GetSSVarY(int a) const override;
    NCDataVector<float> GetVIP(int a, TriState::State eReconstruct) const;
    // Rounds x X terms: the VIP of each round's sub-model.
    NCDataMatrix<float> GetVIPCVSet(int a, TriState::State eReconstruct) const;
    // Y terms x components.
    NCDataMatrix<float> GetCVPredictionErrorStdDev() const;
    float GetR2VY(int a, int k) const override;
    // a = -1: all components in use.
    NCDataMatrix<float> GetYPred(int a, TriState::State eUnscale, TriState::State eBackTransform) const override;
    // The core of the model: X and Y of the workset with no components.
    virtual void ModelObjectZeroComponentInit(const NCDataMatrix<float>& X, const NCDataMatrix<float>& Y);
    float GetSSY(int a) const override;
    NCDataMatrix<float> GetRawCVPredictionErrors(int a) const override;
    NCDataMatrix<float> GetRawCVPredictions(int a) const override;
    NCDataMatrix<float> GetRawYResiduals(int a) const override;
    NCDataMatrix<float> GetRawCoefficients(int a) const override;
    NCDataMatrix<float> GetRawCVCoefficients(int g, int a) const override;
    int GetDModYDFDueToComp(int a) const override { return a; }
    std::shared_ptr<PredictiveModel> GetModelCopy() const override;
    NCDataMatrix<float> ShuffleY(const int* pOrder) override;
    void FitModelCopy(PredictiveModel& rCopy, NCProgress& rProgress) const override;

    // Σ t_b c_b' of the first a components (a = -1: A) into rResult (sized by
    // the caller), taken back through the pipe unless kept scaled.
    void CalcPred(const NCDataMatrix<float>& T, const NCDataMatrix<float>& C, NCDataMatrix<float>& rResult, int a,
                  bool bKeepScaled, bool bBackTransform) const;
    NCDataMatrix<float> GetRawCVPredictionsOrErrors(int a, bool bPredictions) const;
    // Per component the cross-validated predictions (or errors) of the
    // workset: each observation by the sub-model fitted without its group.
    static std::unique_ptr<std::vector<std::shared_ptr<NCDataMatrix<float>>>>
    CalcCVPredictionOrErrors(const MatrixVector& rWCV, const MatrixVector& rCCV,
                             const std::shared_ptr<const ModelProject>& pProject, int iModel,
                             const NCIntegralVector<int, NCMissing::kMisInt>* pGroups, const NCDataMatrix<float>& P,
                             const NCDataMatrix<float>& W, bool bPredictions);
    // Reads the model back from its stream in the project.
    static void ReloadFromDisk(NCPLSModel* pModel, const std::shared_ptr<ModelProject>& pProject, int iModel);

    // Makes sure the core exists before a further component.
    void GetPLSObject();
    bool HasCore() const { return mpPLS != nullptr; }
    // Times a PLS model has read its workset back from the project to form
    // the Y block or its residuals (all models of the process).
    static std::uint64_t WorksetYReads();

protected:
    // Rows of the stored component results (W, C, P, T, Y sums of squares
    // less one) a read stream must hold: every computed component here.
    virtual int StoredComponentRows() const { return miComputedComponents; }

    NCPLSModel(int iModelNumber, std::shared_ptr<ModelProject> pProject, const NCModelOptions* pOptions,
               bool bDeferSave);

private:
    // Asks before a change of the component count when batch-level data
    // were made from the scores (bNeedsDatasets: and the model still lists
    // a batch-level dataset); false when the answer is not Yes.
    bool AskAboutBatchLevelData(const char* szCaption, bool bNeedsDatasets) const;
    // Steps of NextComponent after the guards; false when the core failed
    // (already reported).
    bool AddComponent(NCProgress* pProgress, bool bQuiet);
    void Restore();
    // The workset's preprocessed block (0 X, 1 Y) minus the first a
    // components. Without preprocessed data in the project: NCError "Model
    // residuals could not be loaded." for the residuals (bResiduals), "Could
    // not load the workset." for the rebuild of the core.
    NCDataMatrix<float> DeflatedWorkset(int a, bool bY, bool bResiduals) const;

    std::unique_ptr<NCPLS> mpPLS;
    // The workset's preprocessed Y block as the fit loaded it; empty when the
    // model was read from the project and not fitted since.
    NCDataMatrix<float> mFitY;
    bool mbHoldsFitY = false;

protected:
    NCDataVector<float> mSSY;
    NCDataMatrix<float> mSSVarY;
};
