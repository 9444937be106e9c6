// OnionModel: models fitted one component at a time that keep every
// component they computed (PCA, PLS and the older OPLS). Adds the count of
// computed components (which may exceed the number in use), the absolute
// DModX of the training observations after each number of components, the
// automatic choice of the number of components and the DModX, PModX and
// predicted-X getters built on the stored DModX.
//
// Invariant: once data are loaded the DModX table has (computed count + 1)
// rows: LoadData appends row 1 (no components), every PostComponent the next.
// Stream "OnMo" version 1 after the "PModel" part.
#pragma once

#include "nc/model/ProjectionModel.h"

class OnionModel : public ProjectionModel
{
    DV_USTREAMABLE_DECLARE(ProjectionModel)

public:
    OnionModel(int iModelNumber, std::shared_ptr<ModelProject> pProject, const NCModelOptions* pOptions,
               bool bDeferSave);

    void Clear() override;
    void LoadData(const PSData& rData) override;
    void PostComponent(int a, const NCDataMatrix<float>& T, const NCDataMatrix<float>* pLoadingsCV,
                       const NCDataMatrix<float>* pScoresCV, float fQ2, float fQ2Cum, float fQ2Lim,
                       int iIterations) override;
    void SetZeroComponentModel() override;
    // Fits components one by one, cuts back at the first non-significant one
    // (verdicts NS, N3, N4, NA, NB1; an NA on the last component keeps all)
    // and saves once. A break, or a failure (its store among them), goes
    // back to the components the call began with (those fitted stay
    // computed for a later call) and throws CancelException or the failure.
    void AutoFit(NCProgress* pProgress) override;
    NCDataVector<float> GetDModX(int a, TriState::State eWeighted, TriState::State eNormalised) const override;
    NCDataVector<float> GetPModX(int a) const override;
    NCDataMatrix<float> GetXPred(int a, TriState::State eUnscaled, TriState::State eBackTransformed,
                                 TriState::State eReconstruct) const override;
    void SetOldMembersToDerivedClass(OldMembers& rOld) override;

    // Computes (or re-activates) one more component; false when none can be
    // fitted.
    virtual bool NextComponent(NCProgress* pProgress, bool b1, bool b2) = 0;
    // Lowers the number of components in use (raising it is a programming
    // error), saves the model and notifies the project.
    virtual void SetNumberOfComponents(int n);
    virtual void PrivateSetNumberOfComponents(int n, bool bNoSave);
    // After a fit that failed, its store among other things: back to the
    // iStart components the stored model holds. With bStoredBefore the model
    // is stored again; otherwise a record the failed store began is removed.
    // The project is not told.
    void BackToStoredComponents(int iStart, bool bStoredBefore);

    int GetComputedComponents() const { return miComputedComponents; }
    const NCDataMatrix<float>& GetDModXTable() const { return mDModX; }
    bool IsSaveDeferred() const { return mbDeferSave; }

    // Appends the DModX row of the computed component count.
    void CalcDModX();
    // Writes the model to its stream; unless bNoNotify, tells the project
    // that the components changed. A store that fails leaves the record as
    // it was (StoreModelStream).
    void PostFitSave(bool bNoNotify);

protected:
    // Removes the model's stream (the record stores of a failed fit made).
    void RemoveModelRecord() const;

    int miComputedComponents = 0;
    NCDataMatrix<float> mDModX;
    bool mbDeferSave = false;
};
