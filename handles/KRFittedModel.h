// The fitted model of a model-handle call: the handle (9) and fitted (17)
// checks, the counts of the model's descriptor, the model tests in the order
// a function makes them, and the slot a result table is handed out through.
#pragma once

#include <memory>
#include <utility>

#include "CInterface/KRErrorCodes.h"
#include "handles/KRConversions.h"
#include "handles/KRFrame.h"
#include "handles/KRModelClass.h"
#include "handles/KRProject.h"
#include "handles/KRVectorDataClass.h"
#include "nc/model/ModelInfo.h"
#include "nc/results/GetProjectData.h"
#include "nc/results/ProjectData.h"
#include "nc/workset/ModelType.h"

struct FittedModel
{
    const KRModel* mpHandle;
    int miModel;
    const KRXProject& mrProject;
    std::shared_ptr<const ModelInfo> mpInfo;
    // The model object when it was loaded at the check (read with the
    // descriptor, under the same lock), else null.
    std::shared_ptr<ModelBase> mpLoaded = nullptr;

    int Kind() const { return mpInfo ? ModelTypeE::Kind(mpInfo->meModelType) : 0; }
    bool IsOPLS() const { return mpInfo && IsOPLSType(mpInfo->meModelType); }
    bool IsPredictive() const { return (Kind() & 0x1E) != 0; }
    int Components() const { return mpInfo ? mpInfo->SizeComponents() : 0; }
    int Predictive() const { return mpInfo ? mpInfo->SizePredictiveComponents() : 0; }
    int XOrthogonal() const { return mpInfo ? mpInfo->SizeXSideOrthogonalComponents() : 0; }
    int YOrthogonal() const { return mpInfo ? mpInfo->SizeYSideOrthogonalComponents() : 0; }
    // The components a T2 range may use.
    int T2RangeComponents() const { return IsOPLS() ? Predictive() + XOrthogonal() : Components(); }
    GetProjectData Accessor() const { return GetProjectData(mrProject); }

    // The model tests, in the order a function makes them.
    const FittedModel& Predictive18() const
    {
        KRFrame::Require(IsPredictive(), KR_E_NOT_PREDICTIVE_MODEL);
        return *this;
    }
    const FittedModel& OPLS21() const
    {
        KRFrame::Require(IsOPLS(), KR_E_NOT_OPLS_MODEL);
        return *this;
    }
    const FittedModel& XSide33() const
    {
        if (XOrthogonal() < 1)
            throw KRErrorException(KR_E_NO_X_SIDE_COMPONENTS,
                                   ExceptionMessage("This vector is only valid if the model has X side components"));
        return *this;
    }
    const FittedModel& YSide34() const
    {
        if (YOrthogonal() < 1)
            throw KRErrorException(KR_E_NO_Y_SIDE_COMPONENTS,
                                   ExceptionMessage("This vector is only valid if the model has Y side components"));
        return *this;
    }
};

// The model of a handle after the handle (9) and fitted (17) checks.
inline FittedModel Fitted(KR_Model hModel)
{
    const KRModel* p = KRFrame::Check<KRModel>(hModel, KR_E_INVALID_MODEL_HANDLE, "hModel");
    const int iModel = p->GetModelNumber();
    KRXProject& project = p->GetProjectHandle().GetProject();
    // One read of the descriptor and the loaded model serves the fitted
    // check and the call.
    auto described = project.GetDescribedModel(iModel);
    KRFrame::Require(described.mpInfo && described.mpInfo->IsModelFitted(project), KR_E_MODEL_NOT_FITTED);
    return FittedModel{p, iModel, project, std::move(described.mpInfo), std::move(described.mpLoaded)};
}

// Hands a result table out through the caller's slot.
inline void StoreTable(std::unique_ptr<ProjectData> pTable, KR_VectorData* pResult)
{
    KRVectorDataClass::CreateVectorData(std::move(pTable), pResult);
}
