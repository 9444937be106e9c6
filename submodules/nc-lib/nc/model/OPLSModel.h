// NCOPLSModel: the OPLS model of the releases before 12 (type code 4). A PLS
// model whose first fitting step computes a whole block of A predictive
// components with the OPLS core, activated one at a time, and whose later
// steps add one Y-orthogonal component each, after which the core has
// refitted the predictive block. For every number of orthogonal components
// (level) the model keeps the predictive weights, loadings and scores, so
// that it presents itself as a model of any number of components without
// refitting.
//
// Components 1..A are predictive, A+1.. orthogonal in fitting order; the
// active T, P, W, C and U of the model bases are assembled for the number
// in use (SetComponent). The PLS core of the base stays unused.
//
// Stream "OPLS" version 1 after the "PLS" part: a directory of 19 entries
// (per-level lists, orthogonal matrices, cross-validation state, sums of
// squares, the predictive count, the cache of Y sums of squares). A stored
// version of 2 or more is refused; any lower one reads as version 1.
#pragma once

#include <map>
#include <memory>
#include <vector>

#include "nc/mat/OPLSCrossValidation.h"
#include "nc/model/PLSModel.h"

class NCOPLS;

class NCOPLSModel : public NCPLSModel
{
    DV_USTREAMABLE_DECLARE(NCPLSModel)

public:
    using MatrixList = std::vector<NCDataMatrix<float>>;

    static std::shared_ptr<NCOPLSModel> Create(int iModelNumber, std::shared_ptr<ModelProject> pProject,
                                               const NCModelOptions* pOptions);
    ~NCOPLSModel() override;

    void Clear() override;
    std::shared_ptr<NCPredictions> Predict(PSData* pData, const char* szName) const override;
    NCDataMatrix<float> GetRawXResiduals(int n) const override;
    NCDataMatrix<float> GetRawYResiduals(int n) const override;
    NCDataMatrix<float> GetRawCoefficients(int n) const override;
    NCDataMatrix<float> GetRawCVPredictionErrors(int n) const override;
    bool ValidateModel(NCDataMatrix<float>& rCorr, NCDataMatrix<float>& rR2, NCDataMatrix<float>& rQ2,
                       NCDataVector<float>& rR2Intercepts, NCDataVector<float>& rQ2Intercepts, int P,
                       const NCIntegralVector<unsigned int, 0u>* pYVarIDs, bool bReset) const override;
    // The verdict of the component just added (recorded by AddComponent).
    int GetSignificance() override;
    bool NextComponent(NCProgress* pProgress, bool bQuiet, bool bNoQuestion) override;
    // Below A the request snaps so that the predictive block is never split.
    void SetNumberOfComponents(int n) override;
    void PrivateSetNumberOfComponents(int n, bool bNoSave) override;
    void ModelObjectZeroComponentInit(const NCDataMatrix<float>& X, const NCDataMatrix<float>& Y) override;

    // Level, predictive and orthogonal counts of a model of n components.
    void SizeCompTypes(int n, int& rLevel, int& rPredictive, int& rOrthogonal) const;
    int SizePredictiveComponents() const;
    int SizeOrthogonalComponents() const;
    int GetNumPredictive() const { return miPredictiveComponents; }
    const OPLSCrossvalidationData& GetCVData() const { return mCVData; }
    const MatrixList& GetWMatrices() const { return mWMatrices; }
    const MatrixList& GetPMatrices() const { return mPMatrices; }
    const MatrixList& GetCMatrices() const { return mCMatrices; }
    const MatrixList& GetTMatrices() const { return mTMatrices; }
    const MatrixList& GetUMatrices() const { return mUMatrices; }
    const std::vector<MatrixList>& GetTCVSetsByLevel() const { return mTCVSetsByLevel; }
    const MatrixList& GetToCVSets() const { return mToCVSets; }
    const MatrixList& GetCVPredictionErrorsByRun() const { return mCVPredictionErrors; }
    const NCDataMatrix<float>& GetUo() const { return mUo; }
    const NCDataVector<float>& GetSSYVPredictive() const { return mSSYVPredictive; }
    const std::map<int, float>& GetSSYAfterCompCache() const { return mSSYAfterCompCache; }
    const NCDataMatrix<float>& GetWo() const { return mWo; }
    const NCDataMatrix<float>& GetPo() const { return mPo; }
    const NCDataMatrix<float>& GetCo() const { return mCo; }
    const NCDataMatrix<float>& GetTo() const { return mTo; }
    const NCDataVector<float>& GetSSXPredictive() const { return mSSXPredictive; }
    const NCDataVector<float>& GetSSYPredictive() const { return mSSYPredictive; }

    // The matrix of a model of n components: the predictive rows of the
    // level's entry, then the orthogonal rows.
    NCDataMatrix<float> GetModelMatrix(int n, const MatrixList& rLevels, const NCDataMatrix<float>& rOrth) const;
    // Makes the model present n components (active matrices, statistics,
    // cross-validation sets, sums of squares, eigenvalues).
    void SetComponent(int n);
    // Residual sums of squares of M after 1..n components into ss and ssv
    // (entry and row 1, no components, untouched).
    static void CalcSS(const NCDataMatrix<float>& M, const NCDataMatrix<float>& L, const NCDataMatrix<float>& T,
                       NCDataVector<float>& rSS, NCDataMatrix<float>& rSSV, int n);
    float GetSSYAfterComp(int n) const;
    int GetSignificance(int c);
    // Makes sure the core exists (rebuilt from the stored state).
    void GetOPLSObject() const;

protected:
    // The active matrices hold the components in use.
    int StoredComponentRows() const override { return miNumComponents; }

    NCOPLSModel(int iModelNumber, std::shared_ptr<ModelProject> pProject, const NCModelOptions* pOptions);

private:
    bool PrivateNextComponent(NCProgress* pProgress, bool bQuiet);
    void AddComponent(const OPLSCrossValidation* pCV);
    void LoadXY() const;
    // The predictive components the core has fitted (0 before its first step).
    int CorePredictive() const;
    void RebuildCore() const;

    mutable std::unique_ptr<NCOPLS> mpOPLS;
    MatrixList mWMatrices, mPMatrices, mCMatrices, mTMatrices, mUMatrices;
    std::vector<MatrixList> mTCVSetsByLevel;
    MatrixList mToCVSets;
    NCDataMatrix<float> mWo, mPo, mCo, mTo, mUo;
    mutable NCDataMatrix<float> mX, mY;
    MatrixList mCVPredictionErrors;
    OPLSCrossvalidationData mCVData;
    NCDataVector<float> mSSYVPredictive;
    NCDataVector<float> mSSXPredictive;
    NCDataVector<float> mSSYPredictive;
    int miPredictiveComponents = 0;
    mutable std::map<int, float> mSSYAfterCompCache;
};
