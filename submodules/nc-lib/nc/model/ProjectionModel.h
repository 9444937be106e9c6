// ProjectionModel: what every fitted projection model (PCA, PLS, OPLS, O2PLS
// and the batch models built on them) shares: identity and options, the
// observations and X terms it was fitted on, scores and loadings, sums of
// squares per component and per variable, the cross-validation results per
// component, iteration counts and significance verdicts, the observation
// cross-validation groups and a cache of derived matrices.
//
// 1. Per-component vectors are 1-based by component number; sums of squares
//    have A + 1 elements (element 1 holds the total before any component);
//    scores and loadings keep one row per component.
// 2. The concrete model computes components and hands each one to
//    PostComponent, in component order; Clear returns to the unfitted state.
// 3. The model holds its project weakly and takes a strong reference for the
//    length of a call (GetProject fails once the project is gone).
// 4. One thread changes a model at a time; getters may run on several
//    threads: GetXVariables is serialised by mMutex, the cache has its own
//    lock.
//
// Stream "PModel" version 4 (3 readable; 1 and 2 are converted with old
// projects and are an internal error here).
#pragma once

#include <list>
#include <memory>
#include <mutex>
#include <vector>

#include "dvstream/UStream.h"
#include "nc/model/MatrixCache.h"
#include "nc/model/ModelBase.h"
#include "nc/model/ModelOptions.h"
#include "nc/model/PredictionModelCalculations.h"
#include "nc/util/MissingValue.h"

class NCPredictions;
class NCVariables;
class PSData;
class PSPipe;

class ProjectionModel : public virtual UStreamBase,
                        public PredictionModelCalculations,
                        public ModelBase,
                        public std::enable_shared_from_this<ProjectionModel>
{
    DV_USTREAMABLE_DECLARE(UStreamBase)

public:
    // Members of the older model streams that belong to derived classes.
    struct OldMembers
    {
        int miComputedComponents = 0;
        NCDataMatrix<float> mDModX;
    };

    ProjectionModel(int iModelNumber, std::shared_ptr<ModelProject> pProject, const NCModelOptions* pOptions);
    ProjectionModel(const ProjectionModel&) = delete;
    ProjectionModel& operator=(const ProjectionModel&) = delete;
    ~ProjectionModel() override;

    // ---- ModelPredictionBase / ModelBase ---------------------------------------------------------
    const ObservationInfoVector& GetObservationInfoVector() const override { return mObservations; }
    std::shared_ptr<ModelProject> GetProject() const override;
    int SizeObservations() const override { return mObservations.Size(); }
    int GetComponents() const override { return miNumComponents; }
    int SizeXTerms() const override;
    const ColumnTerms* GetXTerms() const override { return mpXTerms.get(); }
    int GetModelNumber() const override { return miModelNumber; }
    NCDataMatrix<float> GetT() const override;
    std::shared_ptr<const NCDataContainerBase> GetModelDataContainer() const override;
    const NCModelOptions& GetModelOptions() const override { return mModelOptions; }
    void SetModelOptions(const NCModelOptions* pOptions) override;
    int GetCVRounds() const override;
    NCIntegralVector<int, NCMissing::kMisInt> GetObservationCVGroupsVector() const override;
    void LoadWSData() override;
    void ClearCache() const override { mMatrixCache.ClearCache(); }
    // The model's cache of derived matrices and of the result tables it has
    // handed out; ClearCache (a refit, a component, new options) empties it.
    MatrixCache& Cache() const { return mMatrixCache; }
    MatrixCache* KeptTablesCache() const override { return &mMatrixCache; }
    const UStreamBase& GetUstream() const override { return *this; }
    UStreamBase& GetUstream() override { return *this; }
    const NCIntegralVector<int, NCMissing::kMisInt>* GetClasses() const override { return mpClasses.get(); }
    NCDataMatrix<float> GetXVariables(bool bUnscaled, bool bBackTransformed, TriState::State eScale,
                                      TriState::State eReconstruct) const override;
    DatasetComponents* SetHierarchicalBaseModel(std::shared_ptr<CompoundDataset> pSource, int iParts) override;
    // Unfitted models only; the options' rounds become iRounds.
    void SetObservationCVGroups(const NCIntegralVector<int, NCMissing::kMisInt>* pGroups, int iRounds) override;

    std::shared_ptr<const PSPipe> GetPSPipe() const;
    bool IsCentered() const { return mbCentered; }
    const std::vector<std::uint32_t>& GetWaveletFilterIDs() const { return mWaveletFilterIDs; }
    int GetNumPresentValues() const { return miNumPresentValues; }
    const NCIntegralVector<int, NCMissing::kMisInt>& GetSignificanceVector() const { return mSignificance; }
    const NCIntegralVector<int, NCMissing::kMisInt>& GetIterations() const { return mIterations; }
    float GetQ2(int a) const { return mQ2[a]; }
    float GetQ2Cum(int a) const { return mQ2Cum[a]; }
    float GetQ2Lim(int a) const { return mQ2Lim[a]; }
    const NCDataVector<float>& GetSSX() const { return mSSX; }
    const NCDataMatrix<float>& GetSSVarX() const { return mSSVarX; }
    const NCDataVector<float>& GetTMean() const { return mTMean; }
    const NCDataVector<float>& GetTMax() const { return mTMax; }
    const NCDataVector<float>& GetTMin() const { return mTMin; }
    // Sums of squares of the scores about their means, per component.
    const NCDataVector<float>& GetTSS() const { return mTSS; }
    std::uint8_t GetHierarchicalParts() const { return mHierarchicalParts; }

    // ---- virtual operations of projection models -----------------------------------------------------
    virtual void Clear();
    virtual NCDataVector<float> GetDModX(int a, TriState::State eWeighted, TriState::State eNormalised) const = 0;
    virtual NCDataVector<float> GetPModX(int a) const = 0;
    virtual float GetR2X(int a) const;
    virtual float GetR2XAdj(int a) const;
    virtual float GetR2VX(int a, int k) const;
    virtual NCDataVector<float> GetR2VXAdj(int a) const;
    virtual NCDataMatrix<float> GetXPred(int a, TriState::State eUnscaled, TriState::State eBackTransformed,
                                         TriState::State eReconstruct) const = 0;
    virtual NCDataMatrix<float> GetXResiduals(int a, bool bUnscaled, bool bBackTransformed, TriState::State eNormalise,
                                              TriState::State eReconstruct) const;
    virtual NCDataMatrix<float> GetTCorr(const std::list<int>* pComps, const std::vector<bool>* pIncluded) const;
    virtual NCDataVector<float> GetT2(int a) const;
    virtual float GetT2Crit(int a, float p) const;
    virtual NCDataVector<float> GetT2Range(int a1, int a2) const;
    virtual std::shared_ptr<NCPredictions> Predict(PSData* pData, const char* szName) const = 0;
    // Degrees of freedom taken by a components (one each here).
    virtual int GetDFDueToComp(int a) const { return a; }
    virtual void LoadData(const PSData& rData);
    // X residuals after a components in the preprocessed space (a = 0: X).
    virtual NCDataMatrix<float> GetRawXResiduals(int a) const = 0;
    // The significance verdict of the component just computed.
    virtual int GetSignificance() = 0;
    virtual void PostComponent(int a, const NCDataMatrix<float>& T, const NCDataMatrix<float>* pLoadingsCV,
                               const NCDataMatrix<float>* pScoresCV, float fQ2, float fQ2Cum, float fQ2Lim,
                               int iIterations);
    virtual float CalculateEigenValue(int a);
    virtual void SetOldMembersToDerivedClass(OldMembers& rOld) = 0;

    // ---- X statistics and limits ------------------------------------------------------------------------
    float GetR2XCum(int a) const;
    float GetR2XAdjCum(int a) const;
    float GetR2VXCum(int a, int k) const;
    NCDataVector<float> GetR2VXAdjCum(int a) const;
    // SS[a+1] / degrees of freedom (less one per missing value, at least 1);
    // -99 outside 0..A or without degrees of freedom.
    float GetXResidualVariance(int a, float* pDF = nullptr) const;
    NCDataVector<float> GetS2VarX(int a) const;
    NCDataVector<float> GetModelingPower(int a) const;
    float GetMpowWeightedXResidualVariance(int a, const NCDataVector<float>* pMpow = nullptr,
                                           const NCDataMatrix<float>* pE = nullptr) const;
    float GetEigenValue(int a) const;
    float GetTStandardDeviation(int a, float* pDF = nullptr) const;
    // Score variances tss / (N - 1); -99 for each when N < 2.
    void GetTVariance(NCDataVector<float>& rVar, NCDataVector<float>* pDF, NCDataVector<float>* pMean) const;
    NCDataMatrix<float> GetOLevX() const;
    // The cross-validated scores of component a (rounds by observations);
    // null when the model holds no score sets, else 1 <= a <= the stored
    // sets is a precondition.
    std::shared_ptr<const NCDataMatrix<float>> GetTCVSet(int a) const;
    // The number of stored score sets (0 without any).
    int SizeTCVSets() const;
    NCDataMatrix<float> GetPCVSet(int a, TriState::State eReconstruct) const;
    NCDataVector<float> GetPCVStdDev(int a, TriState::State eReconstruct) const;
    NCDataVector<float> GetTCVStdDev(int a) const;
    float GetCVStdDevDF(int a) const;
    float GetDModModelDF(int a) const;
    // NCError when a lies outside 0..A; level -99 takes the options' level.
    float GetDModXCrit(int a, float fLevel, TriState::State eNormalised) const;

    // ---- X data access ------------------------------------------------------------------------------------
    bool ReconstructWavelets(TriState::State eReconstruct) const;
    NCDataMatrix<float> ReconstructMatrix(NCDataMatrix<float> M, int iKind, bool bByColumns, bool bKeepFirst) const;
    NCDataMatrix<float> GetP(TriState::State eReconstruct) const;
    NCDataVector<float> GetXScalingWeights(TriState::State eReconstruct) const;
    NCDataVector<float> GetXOffsets(TriState::State eReconstruct) const;
    NCDataVector<float> GetXVarAverage() const;
    NCDataMatrix<float> GetXVarFrom_T(const NCDataMatrix<float>& T,
                                      const NCIntegralVector<int, NCMissing::kMisInt>& comps, bool bUnscaled,
                                      bool bBackTransformed) const;
    NCDataMatrix<float> GetPCorr() const;
    static NCDataMatrix<float> GetScoresCorr(const std::list<int>* pComps, const NCDataMatrix<float>& T,
                                             const NCDataMatrix<float>& PCorr);

    // ---- helpers on the X terms ----------------------------------------------------------------------------
    static void GetDefaultVarCVGroups(NCIntegralVector<int, NCMissing::kMisInt>& rGroups, int& rNumGroups,
                                      const ColumnTerms& terms, const NCVariables* pVariables, int iMaxGroups);
    int NumberOfQuantitativeVars(const NCVariables* pVariables) const;

    // Per column sums of squares of X about 0 into row iRow of rSSVar (a new
    // last row when iRow < 1, rSSVar made X's width) and their total into
    // element iRow of rSS.
    static void UpdateSS(const NCDataMatrix<float>& X, NCDataMatrix<float>& rSSVar, NCDataVector<float>& rSS, int iRow);
    static void WriteMatrixVector(std::ostream& os, const std::vector<std::shared_ptr<NCDataMatrix<float>>>* pVec);
    static std::unique_ptr<std::vector<std::shared_ptr<NCDataMatrix<float>>>> ReadMatrixVector(std::istream& is);

protected:
    // Writes the whole model to its stream in the project; NCError "Could not
    // save the model." when the stream cannot be opened or fails.
    void SaveToProject() const;
    // Whether the model has at least one posted component.
    bool IsFitted() const { return mQ2.Size() > 0; }
    bool NormaliseResiduals(TriState::State e) const;
    NCDataVector<float> ScalingVector(int iKind, bool bOffsets, TriState::State eReconstruct) const;

    int miModelNumber = 0;
    int miNumComponents = 0;
    ObservationInfoVector mObservations;
    std::unique_ptr<ColumnTerms> mpXTerms;
    NCDataVector<float> mSSX;
    NCDataMatrix<float> mSSVarX;
    NCDataVector<float> mQ2, mQ2Cum, mQ2Lim, mEigenValues, mTMax, mTMin, mTSS, mTMean;
    std::unique_ptr<std::vector<std::shared_ptr<NCDataMatrix<float>>>> mpTCVSets, mpPCVSets;
    NCIntegralVector<int, NCMissing::kMisInt> mIterations;
    std::unique_ptr<NCIntegralVector<int, NCMissing::kMisInt>> mpClasses;
    bool mbCentered = false;
    std::vector<std::uint32_t> mWaveletFilterIDs;
    int miNumPresentValues = 0;
    NCModelOptions mModelOptions;
    NCIntegralVector<int, NCMissing::kMisInt> mSignificance;
    std::uint8_t mHierarchicalParts = 0;
    std::unique_ptr<NCIntegralVector<int, NCMissing::kMisInt>> mpObsCVGroups;
    mutable MatrixCache mMatrixCache;
    NCDataVector<float> mSSXCentered;
    NCDataMatrix<float> mP;
    NCDataMatrix<float> mT;

private:
    // What the X variables held in the cache were formed with: the switches
    // as given and the two that follow the options as they resolved.
    struct XVarCacheArgs
    {
        bool bUnscaled = false, bBackTransformed = false, bScale = false, bReconstruct = false;
        bool operator==(const XVarCacheArgs& o) const = default;
    };
    bool ReadDirectory(std::istream& is, std::uint16_t nVersion);

    mutable XVarCacheArgs mXVarCacheArgs;
    mutable bool mbXVarCacheArgsSet = false;
    mutable std::mutex mMutex;
    std::weak_ptr<ModelProject> mpProject;
};
