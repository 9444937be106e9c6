/*
 * Keeps a model handle in step with the project it reads from, and owns the prediction objects
 * registered on it. The pipe and workset are fetched by model number and held as shared pointers,
 * so they go stale when the model changes; ResetModel and ClearCache fetch them again. Both end in
 * Refresh, as does the destructor, which destroys the registered objects, so pointers to them held
 * elsewhere dangle afterwards. The project handle is a plain pointer that is not owned here and
 * must outlive its use.
 */
#include "handles/KRModelClass.h"

#include <algorithm>

#include "CInterface/KRErrorCodes.h"
#include "handles/KRErrorException.h"
#include "handles/KRFrame.h"
#include "handles/KRPredictionClass.h"
#include "handles/KRPreparePredictionClass.h"
#include "handles/KRProject.h"
#include "handles/KRVariablesForPredict.h"
#include "nc/model/ModelBase.h"
#include "nc/model/ModelInfo.h"
#include "nc/workset/PSPipe.h"
#include "nc/workset/WSSpec.h"

KRModel::KRModel(std::shared_ptr<ModelBase> pModel, KRProject* pProject)
    : mpModel(std::move(pModel)), mpProject(pProject)
{
    ShareProjectLock(*mpProject);
    const KRXProject& project = mpProject->GetProject();
    const int iNumber = mpModel->GetModelNumber();
    mpPipe = project.GetPSPipe(iNumber);
    mpWSSpec = project.GetWSSpec(iNumber);
}

KRModel::~KRModel()
{
    Refresh();
}

int KRModel::GetModelNumber() const
{
    return mpModel->GetModelNumber();
}

std::shared_ptr<const ModelInfo> KRModel::GetNCModelInfo() const
{
    return mpProject->GetProject().GetModelInfo(GetModelNumber());
}

std::shared_ptr<KRVariablesForPredict> KRModel::GetVariablesForPredict()
{
    // Virtual, so a derived handle can fill the list its own way. The result is shared: a holder
    // keeps its list alive after Refresh has dropped the one attached here.
    InitVariablesForPredict();
    return mpVariablesForPredict;
}

void KRModel::InitVariablesForPredict()
{
    // Attached only when complete: every user of the list expects all of it.
    if (!mpVariablesForPredict)
        mpVariablesForPredict = KRVariablesForPredict::Build(*this);
}

int KRModel::GetPreparePrediction(KRPreparePrediction** ppOut)
{
    return KRFrame::Run("GetPreparePrediction()", [&]() -> int {
        if (!ppOut)
            return KR_E_INVALID_PARAMETER;
        InitVariablesForPredict();
        auto pNew = std::make_unique<KRPreparePrediction>(mpVariablesForPredict, this);
        // Registered while the unique_ptr still owns the object: if the list cannot grow, the
        // object is freed and the caller's pointer stays unwritten.
        mPreparePredictions.push_back(pNew.get());
        *ppOut = pNew.release();
        return KR_OK;
    });
}

void KRModel::AddPrediction(KRPredictionBase* pPrediction)
{
    if (std::find(mPredictions.begin(), mPredictions.end(), pPrediction) == mPredictions.end())
        mPredictions.push_back(pPrediction);
}

namespace
{
template <class T>
void RemoveFirst(std::vector<T*>& rList, T* p)
{
    if (const auto it = std::find(rList.begin(), rList.end(), p); it != rList.end())
        rList.erase(it);
}

// Newest first; each entry leaves the list before it is deleted, so that its
// own unregistering finds nothing.
template <class T>
void DeleteNewestFirst(std::vector<T*>& rList)
{
    // The list is read afresh on each pass, so a deletion may unregister other entries too. With
    // A, B, C registered, C goes first; if that also removes B, the next pass takes A.
    while (!rList.empty()) {
        T* p = rList.back();
        rList.pop_back();
        KRHandleBase::DeleteHandle(p);
    }
}
} // namespace

void KRModel::RemovePrediction(KRPredictionBase* pPrediction)
{
    RemoveFirst(mPredictions, pPrediction);
}

void KRModel::AddPreparePrediction(KRPreparePredictionBase* pPreparePrediction)
{
    if (std::find(mPreparePredictions.begin(), mPreparePredictions.end(), pPreparePrediction) ==
        mPreparePredictions.end())
        mPreparePredictions.push_back(pPreparePrediction);
}

void KRModel::RemovePreparePrediction(KRPreparePredictionBase* pPreparePrediction)
{
    RemoveFirst(mPreparePredictions, pPreparePrediction);
}

void KRModel::Refresh()
{
    mpVariablesForPredict.reset();
    DeleteNewestFirst(mPredictions);
    DeleteNewestFirst(mPreparePredictions);
}

void KRModel::ResetModel(int iModelNumber)
{
    KRXProject& project = mpProject->GetProject();
    std::shared_ptr<ModelBase> pModel = project.GetModel(iModelNumber);
    // Checked before the member is replaced, so a throw leaves the old model, pipe and registered
    // predictions in place.
    if (!pModel)
        throw KRErrorException(KR_E_MODEL_NOT_FOUND);
    mpModel = std::move(pModel);
    ClearCache();
}

void KRModel::ClearCache()
{
    const KRXProject& project = mpProject->GetProject();
    // The number comes from the model held now, which is why ResetModel swaps the model before
    // calling this.
    const int iNumber = GetModelNumber();
    mpPipe = project.GetPSPipe(iNumber);
    mpWSSpec = project.GetWSSpec(iNumber);
    Refresh();
}
