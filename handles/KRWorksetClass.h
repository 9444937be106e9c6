// The workset handle of the C interface: a workset specification a host
// edits before it creates and fits a model from it.
//
// 1. The workset is the handle's own: a copy of a model's workset, or a new
//    one over a list of datasets; editing it never changes a stored workset.
// 2. The handle keeps the core project alive, not the project handle: the
//    host releases its worksets before it closes their project.
// 3. The caller owns the handle until it releases it.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "handles/KRHandleBase.h"

class KRProject;
class KRXProject;
class ModelBase;
class ModelTerm;
class NCVariables;
class PSPipe;
class WorksetSpec;

class KRWorksetClass : public KRHandleBase
{
public:
    // A copy of the project's workset of the model (NCError when the model
    // has none).
    KRWorksetClass(KRProject* pProject, const ModelBase& model);
    // A new workset over the listed datasets (in the order given) with the
    // project's workset options; the compound dataset refuses what it
    // cannot combine.
    KRWorksetClass(KRProject* pProject, const std::vector<int>& datasets);
    ~KRWorksetClass() override;

    // Prepares the caller's slot, which holds a handle value, by the slot rule
    // (KRSlot.h): a live workset there is deleted, a live handle of another
    // kind refused. Returns pNew for the caller to store.
    static KRWorksetClass* ToHandle(KRWorksetClass* pNew, KRWorksetClass** ppSlot);

    WorksetSpec& GetWorkset() const { return *mpWorkset; }
    const std::shared_ptr<WorksetSpec>& GetSharedWorkset() const { return mpWorkset; }
    KRProject* GetProjectHandle() const { return mpProjectHandle; }
    const std::shared_ptr<KRXProject>& GetCoreProject() const { return mpProject; }
    const std::string& GetDescription() const { return mstrDescription; }
    void SetDescription(std::string strText) { mstrDescription = std::move(strText); }

    // The current total scaling weight and offset of workset term iTerm
    // (1-based, X terms first; the caller checks the range): sums over the
    // term's expanded columns, an unscaled column counting weight 1 and
    // offset 0. Both outputs stay untouched when the workset gives no pipe.
    void CalcFreezeWeights(int iTerm, float* pfWeight, float* pfOffset) const;

private:
    std::shared_ptr<WorksetSpec> mpWorkset;
    std::string mstrDescription;
    std::shared_ptr<KRXProject> mpProject;
    KRProject* mpProjectHandle;
};

// The sums of the first X and first Y scale segments' weights and offsets
// over the expanded columns of the term (a column term in both keeps its X
// entry; an unscaled column adds weight 1 and offset 0).
void SumTermScaling(const PSPipe& pipe, const ModelTerm& term, const NCVariables& variables, float& rfWeight,
                    float& rfOffset);
