// The model handles of batch projects and the batch model handle.
//
// 1. KRBEModel stands for one batch evolution (phase) model, KRBLModel for a
//    batch-level model and the phase models it is built on. Both live in the
//    project handle's model-handle map like every model handle and answer
//    false to Test().
// 2. A KRBLModel does not own its phase handles: they are model handles of
//    the same project handle. Its phase names are computed once.
// 3. KRBatchModel stands for one batch model of a batch project: a group of
//    phase models (negative number) or a single batch evolution model (its
//    own number), with the batch-level models made from it. Its number
//    lists are fixed when it is made; it belongs to the batch project handle
//    (IsOwnedByCaller is false).
//
// Calls on one project handle, and on the handles made from it, run one at
// a time under the project's lock (KRHandleBase, invariant 5).
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "handles/KRHandleBase.h"
#include "handles/KRModelClass.h"
#include "nc/dataset/VarObsInfo.h"

class KRBatchProject;
class KRBEModel;
class KRPrepareBatchPrediction;
class KRVariableList;

class KRBLModel : public KRModel
{
public:
    KRBLModel(std::shared_ptr<ModelBase> pModel, KRProject* pProject, std::vector<KRBEModel*> bemodels);
    ~KRBLModel() override;

    bool Test() const override { return false; }
    // The live batch-level model handle of that value, else null.
    static KRBLModel* FromHandle(const void* hModel) noexcept { return KRHandleBase::Find<KRBLModel>(hModel); }

    // The model number of each phase model, in phase order.
    std::vector<int> GetBEMNumbers() const;
    const std::vector<KRBEModel*>& GetBEModels() const { return mBEModels; }
    // The phase names of the phase models, computed on first request.
    const std::vector<std::string>& GetPhaseNames();
    // A new prepare-batch-prediction object over the model's variables and
    // phase models, registered here: 0, or the code of the failure (*ppOut
    // untouched).
    int GetPrepareBatchPrediction(KRPrepareBatchPrediction** ppOut);

private:
    std::vector<std::string> mPhaseNames;
    std::vector<KRBEModel*> mBEModels;
};

class KRBEModel : public KRModel
{
public:
    KRBEModel(std::shared_ptr<ModelBase> pModel, KRProject* pProject);
    ~KRBEModel() override;

    bool Test() const override { return false; }
    static KRBEModel* FromHandle(const void* hModel) noexcept { return KRHandleBase::Find<KRBEModel>(hModel); }

    // The name of the model's phase: "-" for class 0, the stored name, else
    // the number as text.
    std::string GetPhaseName() const;

    // The variables for prediction that have a default centre in the
    // project's local-centering data, and those centres in the same order;
    // computed on first request and kept while not empty.
    KRVariableList& GetLocalCenteringVariables();
    const std::vector<float>& GetLocalCenteringDefaultValues();
    // iCount placeholder observations without name, batch or phase, with the
    // identifiers 0xC271D502, 0xC271D503, ... (above the stored identifiers,
    // below the temporary ones); rOwner receives them, the result points at
    // them. Never entered into the observation table. std::length_error
    // "vector::reserve" for a negative count.
    static ObservationInfoVector
    CreateTemporaryObservationInfoVector(int iCount, std::vector<std::unique_ptr<ObservationInfo>>& rOwner);
    // Forgets the local-centering lists, then re-points the handle.
    void ResetModel(int iModelNumber) override;
    // Enters one temporary observation of this phase in a new batch
    // ("Obs1_KRBatch<n>_<phase>", the batch and phase identifiers, the
    // phase's number as class) into the project's observation table and
    // returns its identifier; the caller removes it again.
    std::uint32_t CreateTemporaryObsID();

private:
    void InitLocalCentering();

    std::shared_ptr<KRVariableList> mpLocalCenteringVariables;
    std::vector<float> mLocalCenteringDefaults;
};

class KRBatchModel : public KRHandleBase
{
public:
    // Reads the phase model and batch-level model numbers of iNumber; the
    // core's exceptions pass on.
    KRBatchModel(int iNumber, KRBatchProject* pProject);
    ~KRBatchModel() override;

    bool IsOwnedByCaller() const noexcept override { return false; }

    int GetNumber() const noexcept { return miNumber; }
    int GetNumberofBEM() const noexcept { return static_cast<int>(mBEMNumbers.size()); }
    int GetNumberofBLM() const noexcept { return static_cast<int>(mBLMNumbers.size()); }
    const std::vector<int>& GetBEMNumbers() const noexcept { return mBEMNumbers; }
    const std::vector<int>& GetBLMNumbers() const noexcept { return mBLMNumbers; }
    // 0 and the number at the 1-based index; 8 outside 1..count (*piNumber
    // untouched).
    int GetBEMModelNumber(int iIndex, int* piNumber) const;
    int GetBLMModelNumber(int iIndex, int* piNumber) const;
    // The model handles of the batch project (codes as there); a batch-level
    // model another batch model owns is made over that one's phase models.
    int GetModel(int iNumber, KRBLModel** ppModel);
    int GetModel(int iNumber, KRBEModel** ppModel);

private:
    void Init();

    KRBatchProject* mpProject;
    int miNumber;
    std::vector<int> mBEMNumbers;
    std::vector<int> mBLMNumbers;
};
