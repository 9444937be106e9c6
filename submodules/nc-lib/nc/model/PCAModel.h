// NCPCModel: the principal-component model of a project. It is fitted one
// component at a time by the PCA core on the preprocessed X of its workset,
// cross-validates each component over groups of observations and of
// variables, keeps every computed component (lowering the count and
// re-admitting a component computes nothing) and predicts new observations
// through NCPCPredictions.
//
// 1. Made only by Create, owned by a shared pointer (Predict hands a shared
//    reference to itself to the predictions).
// 2. The core is never stored: after a read it is rebuilt from the stored
//    scores and loadings and the recomputed residuals when a further
//    component is asked for.
// 3. NextComponent never throws NCError: a failed step restores the model
//    from its stored stream (or reloads the workset), reports to the calling
//    thread's user-message sink and returns false.
// 4. One thread uses a model at a time.
//
// Stream "PCA" version 4 after the "OnMo" part: directory entry 2 the Q2V
// matrix, 3 the cumulative Q2V matrix (both only when cross-validated), 4 the
// variable cross-validation groups.
#pragma once

#include <memory>

#include "nc/model/OnionModel.h"
#include "nc/util/MissingValue.h"

class NCPCA;

// How the cross-validation set-up reaches a PCA model without its class.
class CVGroups_NCPCModelAccess
{
public:
    virtual ~CVGroups_NCPCModelAccess() = default;
    virtual void SetVariableCVVector(const NCIntegralVector<int, NCMissing::kMisInt>& rGroups, int iGroups) = 0;
};

class NCPCModel : public OnionModel, public CVGroups_NCPCModelAccess
{
    DV_USTREAMABLE_DECLARE(OnionModel)

public:
    static std::shared_ptr<NCPCModel> Create(int iModelNumber, std::shared_ptr<ModelProject> pProject,
                                             const NCModelOptions* pOptions);
    ~NCPCModel() override;

    // Empties the variable groups when the rounds change (even when the base
    // then refuses the change for a fitted model).
    void SetModelOptions(const NCModelOptions* pOptions) override;
    // The stored groups, or i mod min(N, K, rounds) for the i-th observation.
    NCIntegralVector<int, NCMissing::kMisInt> GetObservationCVGroupsVector() const override;
    void Clear() override;
    std::shared_ptr<NCPredictions> Predict(PSData* pData, const char* szName) const override;
    void LoadData(const PSData& rData) override;
    // The workset's preprocessed X minus the first a components (cached).
    NCDataMatrix<float> GetRawXResiduals(int a) const override;
    int GetSignificance() override;
    bool NextComponent(NCProgress* pProgress, bool bQuiet, bool bUnused) override;

    // Iterations of the core's latest component; 0 without a core.
    virtual int GetIterationsUsed() const;
    // Unfitted models only: the groups of the X terms and the rounds.
    void SetVariableCVVector(const NCIntegralVector<int, NCMissing::kMisInt>& rGroups, int iGroups) override;

    // Makes sure the core exists (rebuilt from the stored components, or the
    // workset reloaded for a model without components).
    void GetPCAObject();

    const NCDataMatrix<float>* GetQ2V() const { return mpQ2V.get(); }
    const NCDataMatrix<float>* GetQ2VCum() const { return mpQ2VCum.get(); }
    const NCIntegralVector<int, NCMissing::kMisInt>& GetVariableCVGroups() const { return mVarCVGroups; }

protected:
    NCPCModel(int iModelNumber, std::shared_ptr<ModelProject> pProject, const NCModelOptions* pOptions);

private:
    // Steps of NextComponent under its recovery; true when a component was
    // added or re-admitted.
    void AddComponent(NCProgress& rProgress);
    void EnsureDefaultCVGroups();
    // Reads the model back from its stream, or clears and reloads it.
    void Restore();

    std::unique_ptr<NCPCA> mpPCA;
    std::unique_ptr<NCDataMatrix<float>> mpQ2V;
    std::unique_ptr<NCDataMatrix<float>> mpQ2VCum;
    NCIntegralVector<int, NCMissing::kMisInt> mVarCVGroups;
};
