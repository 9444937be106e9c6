// The model handle of the C interface: one model of an open project.
//
// 1. A model handle belongs to its project handle (IsOwnedByCaller is
//    false); the caller never deletes it.
// 2. It keeps a register of the prepare-prediction and prediction objects
//    made for its model. When the model is reset or refreshed, or the
//    handle dies, it deletes the predictions still registered, newest first,
//    then the prepare-predictions, newest first; each entry leaves the
//    register before it is deleted. An object deleted first by the caller
//    unregisters itself.
// 3. The variables for prediction are built on first request and attached
//    only once complete; a failed build leaves none attached, and the next
//    request tries again. Reset and refresh drop them.
//
// Error convention: GetPreparePrediction is its own error boundary and
// returns a code; the other operations pass the core's exceptions on.
#pragma once

#include <memory>
#include <vector>

#include "handles/KRHandleBase.h"

class KRPredictionBase;
class KRPreparePrediction;
class KRPreparePredictionBase;
class KRProject;
class KRVariablesForPredict;
class ModelBase;
class ModelInfo;
class PSPipe;
class WorksetSpec;

class KRModel : public KRHandleBase
{
public:
    // Keeps the model and its project handle; fetches the model's pipe and
    // workset from the project.
    KRModel(std::shared_ptr<ModelBase> pModel, KRProject* pProject);
    ~KRModel() override;

    bool IsOwnedByCaller() const noexcept override { return false; }
    // Model handles belong to their project: the slot is left alone.
    static KRModel* ToHandle(KRModel* pModel, KRModel** /*ppSlot*/) { return pModel; }

    int GetModelNumber() const;
    // The project's descriptor of the model.
    std::shared_ptr<const ModelInfo> GetNCModelInfo() const;
    const std::shared_ptr<ModelBase>& GetModel() const { return mpModel; }
    KRProject& GetProjectHandle() const { return *mpProject; }
    const std::shared_ptr<const PSPipe>& GetPipe() const { return mpPipe; }
    const std::shared_ptr<const WorksetSpec>& GetWSSpec() const { return mpWSSpec; }

    // The variables a prediction needs, built on first use (exceptions of
    // the build pass on, and nothing is attached then).
    std::shared_ptr<KRVariablesForPredict> GetVariablesForPredict();

    // A new prepare-prediction object for the model, registered here: 0, or
    // the code of the failure (*ppOut untouched).
    int GetPreparePrediction(KRPreparePrediction** ppOut);

    // Registers a prediction once; removing an unregistered object does nothing.
    void AddPrediction(KRPredictionBase* pPrediction);
    void RemovePrediction(KRPredictionBase* pPrediction);
    void AddPreparePrediction(KRPreparePredictionBase* pPreparePrediction);
    void RemovePreparePrediction(KRPreparePredictionBase* pPreparePrediction);
    const std::vector<KRPredictionBase*>& GetPredictions() const { return mPredictions; }
    const std::vector<KRPreparePredictionBase*>& GetPreparePredictions() const { return mPreparePredictions; }

    // Re-points the handle at the model of that number after it was
    // replaced; KRErrorException 14 (nothing changed) when there is none.
    virtual void ResetModel(int iModelNumber);
    // Refreshes the handle after the model changed in place.
    void ClearCache();
    // True for a plain model handle.
    virtual bool Test() const { return true; }

protected:
    virtual void InitVariablesForPredict();

private:
    // Drops the variables for prediction, then deletes the registered
    // predictions and prepare-predictions, newest first.
    void Refresh();

    std::shared_ptr<ModelBase> mpModel;
    KRProject* mpProject;
    std::shared_ptr<const PSPipe> mpPipe;
    std::shared_ptr<const WorksetSpec> mpWSSpec;
    std::shared_ptr<KRVariablesForPredict> mpVariablesForPredict;
    std::vector<KRPreparePredictionBase*> mPreparePredictions;
    std::vector<KRPredictionBase*> mPredictions;
};
